#include "copy_planner.h"

#include "background_thread.h"

#include <QSocketNotifier>
#include <cstdint>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace glimm {

// The glyphs go over by value under a std::mutex and the GUI thread is woken through an
// eventfd: plain system primitives, so that ThreadSanitizer sees the hand-over.
struct CopyPlanner::Inbox {
    Inbox()
        : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;
    ~Inbox()
    {
        if (wake >= 0) {
            ::close(wake);
        }
    }

    void leave(GlyphKeys keys)
    {
        {
            const std::lock_guard lock(mutex);
            glyphs = std::move(keys);
            done = true;
        }
        const std::uint64_t one = 1;
        (void)::write(wake, &one, sizeof one);
    }

    // The glyphs left, once the job has finished.
    std::optional<GlyphKeys> take()
    {
        std::uint64_t count = 0;
        (void)::read(wake, &count, sizeof count);
        const std::lock_guard lock(mutex);
        if (!std::exchange(done, false)) {
            return std::nullopt;
        }
        return std::move(glyphs);
    }

    const int wake;
    std::mutex mutex;
    GlyphKeys glyphs;
    bool done = false;
};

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
        inbox_ = std::make_shared<Inbox>();
        if (inbox_->wake >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(inbox_->wake, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                             [this] { finished(); });
        }
    }
    if (!notifier_) {
        // No way to be woken: worked out here, at once.
        ready_(job.text, job.rightToLeft, SharedGlyphKeysOf(job.text, job.rightToLeft));
        return;
    }
    // The job holds its own text and direction and the inbox: nothing of the planner is
    // touched off the GUI thread.
    RunInBackground([inbox = inbox_, text = job.text, rightToLeft = job.rightToLeft] {
        GlyphKeys glyphs;
        try {
            glyphs = SharedGlyphKeysOf(text, rightToLeft);
        } catch (...) {
            // Said as no glyphs: the marquee works them out itself then, where a failure
            // reaches its handler.
        }
        inbox->leave(std::move(glyphs));
    });
    current_ = std::move(job);
    ++planning_;
}

void CopyPlanner::finished()
{
    std::optional<GlyphKeys> glyphs = inbox_->take();
    if (!glyphs || !current_) {
        return;
    }
    const Job done = *std::exchange(current_, std::nullopt);
    --planning_;
    if (waiting_) {
        start(*std::exchange(waiting_, std::nullopt));
        // The text it was asked for has changed since: nobody needs these glyphs.
        return;
    }
    ready_(done.text, done.rightToLeft, std::move(*glyphs));
}

} // namespace glimm
