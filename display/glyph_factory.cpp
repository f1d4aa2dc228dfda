#include "glyph_factory.h"

#include "font_warning_filter.h"

#include <QCoreApplication>
#include <QGlobalStatic>
#include <QSocketNotifier>
#include <QThread>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace glimm {

GlyphFactory::GlyphFactory(GlyphRun& run, GlyphCache& cache)
    : run_(run)
    , cache_(cache)
    // As many workers as cores: the GUI thread mostly waits for the next step.
    , workers_(QThread::idealThreadCount(),
               [this](GlyphWorkers::Result result) { deliver(std::move(result)); })
{
}

void GlyphFactory::deliver(GlyphWorkers::Result result)
{
    bool first = false;
    {
        const std::lock_guard lock(deliveredMutex_);
        first = delivered_.empty();
        delivered_.push_back(std::move(result));
    }
    // One wake-up for a batch that piles up while the GUI thread is busy. The descriptor
    // outlives every worker (see endSession).
    if (first) {
        const std::uint64_t one = 1;
        (void)::write(wakeDescriptor_, &one, sizeof one);
    }
}

void GlyphFactory::receiveDelivered()
{
    std::uint64_t count = 0;
    (void)::read(wakeDescriptor_, &count, sizeof count);
    std::vector<GlyphWorkers::Result> results;
    {
        const std::lock_guard lock(deliveredMutex_);
        results.swap(delivered_);
    }
    for (GlyphWorkers::Result& result : results) {
        receive(std::move(result));
    }
}

void GlyphFactory::ensureSession()
{
    if (receiver_ != nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    // Whatever rendering changes process-wide is in place before any worker starts.
    prepareRendering();
    wakeDescriptor_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeDescriptor_ < 0) {
        // No session: glyphs are rendered when they are about to be seen.
        return;
    }
    receiver_ = new QSocketNotifier(wakeDescriptor_, QSocketNotifier::Read);
    QObject::connect(receiver_, &QSocketNotifier::activated, receiver_,
                     [this] { receiveDelivered(); });
    // Post routines run once, as their application goes: each session registers its own.
    qAddPostRoutine(&GlyphFactory::endProcessSession);
    for (char16_t unit = 0;; ++unit) {
        if (requestedPitch_[unit] != 0 && cache_[unit].isNull()) {
            ++outstanding_;
            workers_.request(unit, requestedPitch_[unit]);
        }
        if (unit == 0xFFFF) {
            break;
        }
    }
}

void GlyphFactory::endSession()
{
    workers_.stop();
    // Results not taken in go with the session; their glyphs stay asked for and are asked
    // again in the next session.
    delete receiver_;
    receiver_ = nullptr;
    ::close(wakeDescriptor_);
    wakeDescriptor_ = -1;
    delivered_.clear();
    outstanding_ = 0;
    ownRenderer_.reset();
}

void GlyphFactory::endProcessSession()
{
    Glyphs().endSession();
}

void GlyphFactory::request(char16_t codeUnit, int pitch)
{
    requestedPitch_[codeUnit] = static_cast<std::uint8_t>(pitch);
    if (receiver_ != nullptr) {
        ++outstanding_;
        workers_.request(codeUnit, pitch);
    }
}

void GlyphFactory::appendCopy(const QString& text, int pitch)
{
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (const TFontData& glyph = cache_[unit]; !glyph.isNull()) {
            run_.append(glyph);
            continue;
        }
        if (requestedPitch_[unit] == 0) {
            request(unit, pitch);
        }
        run_.appendPending(unit, requestedPitch_[unit]);
    }
}

void GlyphFactory::receive(GlyphWorkers::Result result)
{
    --outstanding_;
    if (outstanding_ == 0) {
        ownRenderer_.reset();
    }
    if (!result.glyph.isNull()) {
        cache_.store(result.codeUnit, result.glyph);
    }
    // A glyph that failed is asked for again by the next copy that meets it; its records
    // are rendered at once when they are about to be seen, where a failure reaches the
    // marquee's step and its handler.
    requestedPitch_[result.codeUnit] = 0;
    run_.settleAvailable();
}

TFontData GlyphFactory::renderNow(char16_t codeUnit, int pitch)
{
    if (cache_[codeUnit].isNull()) {
        const int side = pitch * FontRows;
        if (!ownRenderer_ || ownRenderer_->side() != side) {
            ownRenderer_.reset();
            ownRenderer_.emplace(side);
        }
        TFontData glyph = ownRenderer_->glyph(codeUnit);
        if (outstanding_ == 0) {
            ownRenderer_.reset();
        }
        cache_.store(codeUnit, glyph);
    }
    return cache_[codeUnit];
}

namespace {

Q_GLOBAL_STATIC_WITH_ARGS(GlyphFactory, processFactory, (FontList(), FontCache()))

} // namespace

GlyphFactory& Glyphs()
{
    static const bool connected = [] {
        FontList().setSource({
            [](char16_t codeUnit) { return FontCache()[codeUnit]; },
            [](char16_t codeUnit, int pitch) { return processFactory->renderNow(codeUnit, pitch); },
        });
        return true;
    }();
    (void)connected;
    return *processFactory;
}

} // namespace glimm
