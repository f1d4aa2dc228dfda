#include "board/copy_planner.h"

#include "threads/background_thread.h"

namespace glimm {

CopyPlanner::CopyPlanner(Ready ready)
    : ready_(std::move(ready))
{
}

CopyPlanner::~CopyPlanner()
{
    if (current_) {
        --planning_;
    }
}

void CopyPlanner::plan(const QString& text, bool rightToLeft)
{
    Job job{text, rightToLeft};
    if (current_ == job) {
        waiting_.reset();
        return;
    }
    if (current_) {
        waiting_ = std::move(job);
        return;
    }
    start(std::move(job));
}

void CopyPlanner::start(Job job)
{
    if (!inbox_) {
        // One job at a time: what comes in is that job's glyphs.
        inbox_ = std::make_unique<GuiInbox<GlyphKeys>>(
            [this](std::vector<GlyphKeys> glyphs) { finished(std::move(glyphs.back())); });
    }
    if (!inbox_->canWake()) {
        // No way to be woken: worked out here, at once.
        ready_(job.text, job.rightToLeft, SharedGlyphKeysOf(job.text, job.rightToLeft));
        return;
    }
    // The job holds its own text and direction and the inbox's slot: nothing of the planner
    // is touched off the GUI thread.
    RunInBackground([slot = inbox_->slot(), text = job.text, rightToLeft = job.rightToLeft] {
        GlyphKeys glyphs;
        try {
            glyphs = SharedGlyphKeysOf(text, rightToLeft);
        } catch (...) {
            // Said as no glyphs: the marquee works them out itself then, where a failure
            // reaches its handler.
        }
        slot.leave(std::move(glyphs));
    });
    current_ = std::move(job);
    ++planning_;
}

void CopyPlanner::finished(GlyphKeys glyphs)
{
    if (!current_) {
        return;
    }
    const Job done = *std::exchange(current_, std::nullopt);
    --planning_;
    if (waiting_) {
        start(*std::exchange(waiting_, std::nullopt));
        // The text it was asked for has changed since: nobody needs these glyphs.
        return;
    }
    ready_(done.text, done.rightToLeft, std::move(glyphs));
}

} // namespace glimm
