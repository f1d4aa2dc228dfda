#include "glyphs/glyph_factory.h"

#include "glyphs/font_warning_filter.h"

#include <QCoreApplication>
#include <QGlobalStatic>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdint>

namespace glimm {
namespace {

// The factories whose workers run under the application, and whether it has been told to
// end them as it goes. The GUI thread's alone; never destroyed, as the process's factory,
// destroyed among the statics at exit, still looks itself up in it.
std::vector<GlyphFactory*>& inSession()
{
    static auto* const factories = new std::vector<GlyphFactory*>;
    return *factories;
}
bool endsSessionsAsItGoes = false;

} // namespace

GlyphFactory::GlyphFactory(GlyphRun& run, GlyphCache& cache, const BoardFace& face)
    : run_(run)
    , face_(face)
    , cache_(cache)
    // As many workers as cores: the GUI thread mostly waits for the next step.
    , workers_(QThread::idealThreadCount(), face,
               [this](GlyphWorkers::Result result) { deliver(std::move(result)); })
{
}

GlyphFactory::~GlyphFactory()
{
    // No worker may deliver to a factory that has gone.
    endSession();
}

void GlyphFactory::deliver(GlyphWorkers::Result result)
{
    // The inbox outlives every worker (see endSession).
    delivered_->slot().leave(std::move(result));
}

void GlyphFactory::ensureSession()
{
    if (delivered_ || QCoreApplication::instance() == nullptr) {
        return;
    }
    // Whatever rendering changes process-wide is in place before any worker starts.
    prepareRendering();
    delivered_ = std::make_unique<GuiInbox<GlyphWorkers::Result>>(
        [this](std::vector<GlyphWorkers::Result> results) {
            for (GlyphWorkers::Result& result : results) {
                receive(std::move(result));
            }
        });
    if (!delivered_->canWake()) {
        // No session: glyphs are rendered when they are about to be seen.
        delivered_.reset();
        return;
    }
    sliceTimer_ = new QTimer;
    // A zero interval: between steps and paints, never holding the event loop for long.
    sliceTimer_->setInterval(0);
    QObject::connect(sliceTimer_, &QTimer::timeout, sliceTimer_, [this] {
        appendSlice();
        if (coming_.empty()) {
            sliceTimer_->stop();
        }
    });
    if (!coming_.empty()) {
        sliceTimer_->start();
    }
    // Post routines run once, as their application goes: each application's first session
    // registers one for every factory's.
    inSession().push_back(this);
    if (!endsSessionsAsItGoes) {
        endsSessionsAsItGoes = true;
        qAddPostRoutine(&GlyphFactory::endProcessSession);
    }
    for (char16_t unit = 0;; ++unit) {
        if (requestedPitch_[unit] != 0 && cache_[unit].isNull()) {
            ++outstanding_;
            workers_.request({unit, {}}, requestedPitch_[unit]);
        }
        if (unit == 0xFFFF) {
            break;
        }
    }
    for (const Requested& asked : std::as_const(requestedClusters_)) {
        if (cache_[asked.key].isNull()) {
            ++outstanding_;
            workers_.request(asked.key, asked.pitch);
        }
    }
}

bool GlyphFactory::anyBusy()
{
    return std::any_of(inSession().begin(), inSession().end(), [](const GlyphFactory* factory) {
        return factory->hasPending() || factory->hasComing();
    });
}

void GlyphFactory::endSession()
{
    std::erase(inSession(), this);
    workers_.stop();
    // Results not taken in go with the session; their glyphs stay asked for and are asked
    // again in the next session.
    delivered_.reset();
    // Copies still coming stay, for the steps or the next session to append.
    delete sliceTimer_;
    sliceTimer_ = nullptr;
    outstanding_ = 0;
    ownRenderer_.reset();
}

void GlyphFactory::endProcessSession()
{
    endsSessionsAsItGoes = false;
    for (const std::vector<GlyphFactory*> factories = inSession();
         GlyphFactory * factory : factories) {
        factory->endSession();
    }
}

void GlyphFactory::request(const GlyphKey& key, int pitch)
{
    if (key.cluster) {
        requestedClusters_.insert(*key.cluster, {key, pitch});
    } else {
        requestedPitch_[key.codeUnit] = static_cast<std::uint8_t>(pitch);
    }
    if (delivered_) {
        ++outstanding_;
        workers_.request(key, pitch);
    }
}

void GlyphFactory::prepare(int pitch)
{
    if (delivered_ && pitch > 0 && pitch != prepared_) {
        prepared_ = pitch;
        workers_.prepare(pitch);
    }
}

void GlyphFactory::forgetRequest(const GlyphKey& key)
{
    if (key.cluster) {
        requestedClusters_.remove(*key.cluster);
        if (requestedClusters_.isEmpty()) {
            // A hash keeps the room it once took: a long text's hundreds of thousands of
            // clusters would hold tens of megabytes for the rest of the sign's life.
            requestedClusters_ = {};
        }
    } else {
        requestedPitch_[key.codeUnit] = 0;
    }
}

void GlyphFactory::addRun(GlyphRun& run)
{
    run.setSource(sourceOf(*this));
    ownRuns_.push_back(&run);
}

void GlyphFactory::removeRun(GlyphRun& run)
{
    std::erase(ownRuns_, &run);
    std::erase_if(coming_, [&run](const ComingCopy& copy) { return copy.run == &run; });
}

void GlyphFactory::appendCopy(GlyphRun& run, GlyphKeys glyphs, int pitch)
{
    const bool runHasOneComing =
        std::any_of(coming_.begin(), coming_.end(),
                    [&run](const ComingCopy& copy) { return copy.run == &run; });
    if (glyphs->size() <= SliceRecords && !runHasOneComing) {
        appendRange(run, *glyphs, 0, glyphs->size(), pitch);
        return;
    }
    run.promise(static_cast<qsizetype>(glyphs->size()));
    coming_.push_back({&run, run.clearCount(), std::move(glyphs), 0, pitch});
    // The first slice now, so that the board has the start of its copy at once.
    appendSlice();
    if (!coming_.empty() && sliceTimer_ != nullptr) {
        sliceTimer_->start();
    }
}

void GlyphFactory::appendSlice()
{
    // Copies whose run was cleared since were cleared with it.
    while (!coming_.empty() && coming_.front().run->clearCount() != coming_.front().clears) {
        coming_.pop_front();
    }
    if (coming_.empty()) {
        return;
    }
    ComingCopy copy = coming_.front();
    const std::size_t from = copy.next;
    const std::size_t to = std::min(copy.glyphs->size(), from + SliceRecords);
    if (to == copy.glyphs->size()) {
        coming_.pop_front();
    } else {
        coming_.front().next = to;
    }
    copy.run->fulfil(static_cast<qsizetype>(to - from));
    appendRange(*copy.run, *copy.glyphs, from, to, copy.pitch);
}

void GlyphFactory::appendRange(GlyphRun& run, const std::vector<GlyphKey>& glyphs, std::size_t from,
                               std::size_t to, int pitch)
{
    cache_.beginCopy();
    for (std::size_t index = from; index < to; ++index) {
        const GlyphKey& key = glyphs[index];
        if (key.isCodeUnit()) {
            // The path nearly every glyph takes: no hashing, no key kept.
            if (const Glyph& glyph = cache_.glyphOf(key.codeUnit); !glyph.isNull()) {
                run.append(glyph);
                continue;
            }
        } else if (Glyph glyph = cache_[key]; !glyph.isNull()) {
            run.append(std::move(glyph));
            continue;
        }
        int asked = requestedPitch(key);
        if (asked == 0) {
            request(key, pitch);
            asked = pitch;
        }
        run.appendPending(key, asked);
    }
}

void GlyphFactory::receive(GlyphWorkers::Result result)
{
    --outstanding_;
    if (outstanding_ == 0) {
        ownRenderer_.reset();
    }
    if (!result.glyph.isNull()) {
        cache_.store(result.key, result.glyph);
    }
    // A glyph that failed is asked for again by the next copy that meets it; its records
    // are rendered at once when they are about to be seen, where a failure reaches the
    // marquee's step and its handler.
    forgetRequest(result.key);
    run_.settleAvailable();
    for (GlyphRun* run : ownRuns_) {
        run->settleAvailable();
    }
}

Glyph GlyphFactory::renderNow(const GlyphKey& key, int pitch)
{
    if (cache_[key].isNull()) {
        const int side = pitch * FontRows;
        if (!ownRenderer_ || ownRenderer_->side() != side) {
            ownRenderer_.reset();
            ownRenderer_.emplace(side, face_);
        }
        const Glyph glyph = ownRenderer_->glyph(key);
        if (outstanding_ == 0) {
            ownRenderer_.reset();
        }
        cache_.store(key, glyph);
    }
    return cache_[key];
}

namespace {

Q_GLOBAL_STATIC_WITH_ARGS(GlyphFactory, processFactory, (FontList(), FontCache()))

} // namespace

GlyphRun::Source GlyphFactory::sourceOf(GlyphFactory& factory)
{
    return {
        [&factory](const GlyphKey& key) { return factory.cache_[key]; },
        [&factory](const GlyphKey& key, int pitch) { return factory.renderNow(key, pitch); },
    };
}

GlyphFactory& Glyphs()
{
    static const bool connected = [] {
        FontList().setSource(GlyphFactory::sourceOf(*processFactory));
        return true;
    }();
    (void)connected;
    return *processFactory;
}

} // namespace glimm
