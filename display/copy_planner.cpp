#include "copy_planner.h"

#include <QPromise>
#include <QThreadPool>
#include <memory>

namespace glimm {

CopyPlanner::CopyPlanner(Ready ready)
    : ready_(std::move(ready))
{
    QObject::connect(&watcher_, &QFutureWatcherBase::finished, &watcher_, [this] { finished(); });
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
    auto promise = std::make_shared<QPromise<GlyphKeys>>();
    watcher_.setFuture(promise->future());
    promise->start();
    // The job holds its own text and direction: nothing of the planner is touched off the
    // GUI thread.
    QThreadPool::globalInstance()->start([promise, text = job.text, rightToLeft = job.rightToLeft] {
        try {
            promise->addResult(SharedGlyphKeysOf(text, rightToLeft));
        } catch (...) {
            // Said as no glyphs: the marquee works them out itself then, where a failure
            // reaches its handler.
            promise->addResult(GlyphKeys());
        }
        promise->finish();
    });
    current_ = std::move(job);
    ++planning_;
}

void CopyPlanner::finished()
{
    const GlyphKeys glyphs = watcher_.future().resultCount() > 0 ? watcher_.result() : nullptr;
    const Job done = *std::exchange(current_, std::nullopt);
    --planning_;
    if (waiting_) {
        start(*std::exchange(waiting_, std::nullopt));
        // The text it was asked for has changed since: nobody needs these glyphs.
        return;
    }
    ready_(done.text, done.rightToLeft, glyphs);
}

} // namespace glimm
