#include "glyph_factory.h"

#include "glyph_renderer.h"

#include <QCoreApplication>
#include <QGlobalStatic>
#include <QTimer>
#include <exception>
#include <iterator>

namespace glimm {
namespace {

qint64 pixelsOf(int pitch)
{
    const qint64 side = qint64{pitch} * FontRows;
    return side * side;
}

} // namespace

GlyphRenderer& GlyphFactory::ownRenderer(int pitch)
{
    const int side = pitch * FontRows;
    if (!ownRenderer_ || ownRenderer_->side() != side) {
        ownRenderer_.reset();
        ownRenderer_.emplace(side);
    }
    return *ownRenderer_;
}

void GlyphFactory::releaseIdleRenderers()
{
    if (queue_.empty()) {
        ownRenderer_.reset();
    }
}

std::vector<TFontData> GlyphFactory::renderAll(const std::vector<char16_t>& codeUnits, int pitch)
{
    if (codeUnits.empty()) {
        return {};
    }
    // The second half on the second thread, the first here; the second thread's glyphs
    // come back by value once it is done.
    const auto half = static_cast<std::ptrdiff_t>(codeUnits.size() / 2);
    const bool shared = half > 0;
    if (shared) {
        second_.start({codeUnits.begin() + half, codeUnits.end()}, pitch, !queue_.empty());
    }
    std::vector<TFontData> glyphs;
    glyphs.reserve(codeUnits.size());
    std::exception_ptr ownFailure;
    try {
        GlyphRenderer& renderer = ownRenderer(pitch);
        const auto mine = shared ? codeUnits.begin() + half : codeUnits.end();
        for (auto unit = codeUnits.begin(); unit != mine; ++unit) {
            glyphs.push_back(renderer.glyph(*unit));
        }
    } catch (...) {
        ownFailure = std::current_exception();
    }
    releaseIdleRenderers();
    if (shared) {
        SecondRenderer::Result theirs = second_.finish();
        if (!ownFailure && theirs.failure) {
            ownFailure = theirs.failure;
        }
        std::move(theirs.glyphs.begin(), theirs.glyphs.end(), std::back_inserter(glyphs));
    }
    if (ownFailure) {
        std::rethrow_exception(ownFailure);
    }
    return glyphs;
}

TFontData GlyphFactory::renderNow(char16_t codeUnit, int pitch, GlyphCache& cache)
{
    if (cache[codeUnit].isNull()) {
        TFontData glyph = ownRenderer(pitch).glyph(codeUnit);
        releaseIdleRenderers();
        cache.store(codeUnit, glyph);
    }
    return cache[codeUnit];
}

void GlyphFactory::shutDown()
{
    second_.stop();
    ownRenderer_.reset();
}

void GlyphFactory::appendCopy(const QString& text, int pitch, GlyphRun& run, GlyphCache& cache)
{
    // The new glyphs of this copy, each once, in the order the text meets them.
    std::vector<char16_t> fresh;
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (cache[unit].isNull() && requestedPitch_[unit] == 0) {
            requestedPitch_[unit] = static_cast<std::uint8_t>(pitch);
            fresh.push_back(unit);
        }
    }
    if (static_cast<qint64>(fresh.size()) * pixelsOf(pitch) <= PixelsAtOnce) {
        std::vector<TFontData> glyphs;
        try {
            glyphs = renderAll(fresh, pitch);
        } catch (...) {
            // Nothing of this copy is appended; its glyphs are asked for again next time.
            for (const char16_t unit : fresh) {
                requestedPitch_[unit] = 0;
            }
            throw;
        }
        for (std::size_t i = 0; i < fresh.size(); ++i) {
            cache.store(fresh[i], glyphs[i]);
            requestedPitch_[fresh[i]] = 0;
        }
    } else {
        for (const char16_t unit : fresh) {
            queue_.push_back({unit, pitch});
        }
    }
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (const TFontData& glyph = cache[unit]; !glyph.isNull()) {
            run.append(glyph);
        } else {
            run.appendPending(unit, requestedPitch_[unit]);
        }
    }
}

bool GlyphFactory::renderSlice(GlyphRun& run, GlyphCache& cache)
{
    // The requests still wanted, at one pitch, up to a slice's worth of pixels. A glyph
    // that was rendered at once meanwhile, for a record about to be seen, is done.
    std::vector<char16_t> slice;
    int pitch = 0;
    while (!queue_.empty()) {
        const Request next = queue_.front();
        if (!cache[next.codeUnit].isNull()) {
            requestedPitch_[next.codeUnit] = 0;
            queue_.pop_front();
            continue;
        }
        if ((pitch != 0 && next.pitch != pitch) ||
            static_cast<qint64>(slice.size() + 1) * pixelsOf(next.pitch) > PixelsAtOnce) {
            if (!slice.empty()) {
                break;
            }
        }
        pitch = next.pitch;
        slice.push_back(next.codeUnit);
        queue_.pop_front();
    }
    const std::vector<TFontData> glyphs = renderAll(slice, pitch);
    for (std::size_t i = 0; i < slice.size(); ++i) {
        cache.store(slice[i], glyphs[i]);
        requestedPitch_[slice[i]] = 0;
    }
    run.settleAvailable();
    return !queue_.empty();
}

namespace {

Q_GLOBAL_STATIC(GlyphFactory, processFactory)

bool sliceScheduled = false;

} // namespace

void RenderPendingInSlices()
{
    if (sliceScheduled || !Glyphs().hasPending() || QCoreApplication::instance() == nullptr) {
        return;
    }
    // Each slice comes from the event loop, so that steps, paints and input go on
    // between slices; one that would outlive the application is dropped with it.
    sliceScheduled = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        sliceScheduled = false;
        try {
            Glyphs().renderSlice(FontList(), FontCache());
        } catch (...) {
            // The records whose glyphs failed are rendered at once when they are about
            // to be seen; a failure then reaches that marquee's step and its handler.
        }
        RenderPendingInSlices();
    });
}

GlyphFactory& Glyphs()
{
    static const bool connected = [] {
        // Renderers hold fonts and images, which must go before the application does.
        qAddPostRoutine([] { processFactory->shutDown(); });
        FontList().setSource({
            [](char16_t codeUnit) { return FontCache()[codeUnit]; },
            [](char16_t codeUnit, int pitch) {
                return processFactory->renderNow(codeUnit, pitch, FontCache());
            },
        });
        return true;
    }();
    (void)connected;
    return *processFactory;
}

} // namespace glimm
