#include "threads/background_thread.h"

#include <QCoreApplication>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace glimm {
namespace {

// Set on the background thread itself, where a job that queues another (a key's last
// holder letting go of a long text's keys) runs it at once.
thread_local bool onBackgroundThread = false;
// Set once the thread's object has been destroyed, as the process ends: what other
// objects let go of later (the process's glyph factory, with keys of copies still coming)
// is let go of at once, on the thread that ends the process.
bool backgroundThreadGone = false;

class BackgroundThread {
public:
    BackgroundThread() = default;
    BackgroundThread(const BackgroundThread&) = delete;
    BackgroundThread& operator=(const BackgroundThread&) = delete;
    ~BackgroundThread()
    {
        finish();
        backgroundThreadGone = true;
    }

    void run(std::function<void()> job)
    {
        {
            const std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
            if (!thread_.joinable()) {
                stopping_ = false;
                thread_ = std::thread([this] { work(); });
            }
        }
        wake_.notify_one();
    }

    // Runs every job queued and ends the thread; the next job starts it again.
    void finish()
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

private:
    void work()
    {
        onBackgroundThread = true;
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                return;
            }
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            // Whatever the job held goes here, off the GUI thread.
            job = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

BackgroundThread& processThread()
{
    static BackgroundThread thread;
    return thread;
}

} // namespace

void RunInBackground(std::function<void()> job)
{
    if (onBackgroundThread || backgroundThreadGone) {
        job();
        return;
    }
    // Jobs may use what the application provides (fonts, text layout): they are done
    // before it goes. Post routines run once an application; each registers its own.
    static bool registered = false;
    if (QCoreApplication::instance() != nullptr && !registered) {
        registered = true;
        qAddPostRoutine([] {
            processThread().finish();
            registered = false;
        });
    }
    processThread().run(std::move(job));
}

} // namespace glimm
