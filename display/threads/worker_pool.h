#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace glimm {

// Threads that run jobs handed over by value: the one way work leaves the GUI thread (what
// comes back goes through a GuiInbox). Every hand-over is under a std::mutex, so that
// ThreadSanitizer sees it. Jobs start in the order they came; on a pool of one thread each
// ends before the next starts. Threads start with the first job after a start or a stop.
//
// `whenIdle` runs on a thread each time it finds no job waiting, before it sleeps: what a
// thread keeps for its jobs (a glyph raster of tens of megabytes) need not outlive them.
class WorkerPool {
public:
    // `threads` at least one.
    explicit WorkerPool(int threads, std::function<void()> whenIdle = {});
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    // Stops it.
    ~WorkerPool();

    // Queues `job`; from any thread.
    void run(std::function<void()> job);

    // Runs every job queued, then ends the threads. Never from one of them.
    void finish();
    // Drops the jobs not yet begun, waits for those running and ends the threads. Never
    // from one of them.
    void stop();

    // Whether the calling thread is one of the pool's.
    bool runsHere() const;

private:
    void work();
    // Ends the threads once they have nothing left to run.
    void endThreads();

    const int threadCount_;
    const std::function<void()> whenIdle_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

} // namespace glimm
