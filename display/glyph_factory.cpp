#include "glyph_factory.h"

#include "glyph_renderer.h"

#include <QCoreApplication>
#include <QGlobalStatic>
#include <QTimer>
#include <exception>
#include <thread>

namespace glimm {
namespace {

qint64 pixelsOf(int pitch)
{
    const qint64 side = qint64{pitch} * FontRows;
    return side * side;
}

// Renders codeUnits[first, end) with a renderer of its own.
void renderRange(const std::vector<char16_t>& codeUnits, std::size_t first, std::size_t end,
                 int pitch, std::vector<TFontData>& into)
{
    if (first >= end) {
        return;
    }
    GlyphRenderer renderer(pitch * FontRows);
    for (std::size_t i = first; i < end; ++i) {
        into[i] = renderer.glyph(codeUnits[i]);
    }
}

} // namespace

std::vector<TFontData> GlyphFactory::renderAll(const std::vector<char16_t>& codeUnits, int pitch)
{
    std::vector<TFontData> glyphs(codeUnits.size());
    if (codeUnits.size() < 2) {
        renderRange(codeUnits, 0, codeUnits.size(), pitch, glyphs);
        return glyphs;
    }
    // The second half on a thread of its own, which writes only its own slots and is
    // joined before anything reads them.
    const std::size_t half = codeUnits.size() / 2;
    std::exception_ptr helperFailure;
    std::thread helper([&codeUnits, &glyphs, &helperFailure, half, pitch] {
        try {
            renderRange(codeUnits, half, codeUnits.size(), pitch, glyphs);
        } catch (...) {
            helperFailure = std::current_exception();
        }
    });
    std::exception_ptr ownFailure;
    try {
        renderRange(codeUnits, 0, half, pitch, glyphs);
    } catch (...) {
        ownFailure = std::current_exception();
    }
    helper.join();
    for (const std::exception_ptr& failure : {ownFailure, helperFailure}) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    return glyphs;
}

TFontData GlyphFactory::renderNow(char16_t codeUnit, int pitch, GlyphCache& cache)
{
    if (cache[codeUnit].isNull()) {
        cache.store(codeUnit, GlyphRenderer(pitch * FontRows).glyph(codeUnit));
    }
    return cache[codeUnit];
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

namespace {
} // namespace

GlyphFactory& Glyphs()
{
    static const bool connected = [] {
        FontList().setSource({
            [](char16_t codeUnit) { return FontCache()[codeUnit]; },
            [](char16_t codeUnit, int pitch) {
                return GlyphFactory::renderNow(codeUnit, pitch, FontCache());
            },
        });
        return true;
    }();
    (void)connected;
    return *processFactory;
}

} // namespace glimm
