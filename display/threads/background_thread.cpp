#include "threads/background_thread.h"

#include "threads/worker_pool.h"

#include <QCoreApplication>

namespace glimm {
namespace {

// Set once the thread's pool has been destroyed, as the process ends: what other objects
// let go of later (the process's glyph factory, with keys of copies still coming) is let
// go of at once, on the thread that ends the process.
bool backgroundThreadGone = false;

struct BackgroundThread {
    ~BackgroundThread()
    {
        pool.finish();
        backgroundThreadGone = true;
    }
    // One thread: jobs run one after another, in the order they came.
    WorkerPool pool{1};
};

BackgroundThread& processThread()
{
    static BackgroundThread thread;
    return thread;
}

} // namespace

void RunInBackground(std::function<void()> job)
{
    // A job that queues another (a key's last holder letting go of a long text's keys)
    // runs it at once.
    if (backgroundThreadGone || processThread().pool.runsHere()) {
        job();
        return;
    }
    // Jobs may use what the application provides (fonts, text layout): they are done
    // before it goes. Post routines run once an application; each registers its own.
    static bool registered = false;
    if (QCoreApplication::instance() != nullptr && !registered) {
        registered = true;
        qAddPostRoutine([] {
            processThread().pool.finish();
            registered = false;
        });
    }
    processThread().pool.run(std::move(job));
}

} // namespace glimm
