#include "threads/worker_pool.h"

#include <algorithm>

namespace glimm {
namespace {

// The pool the calling thread works for, if any.
thread_local const WorkerPool* workingFor = nullptr;

} // namespace

WorkerPool::WorkerPool(int threads, std::function<void()> whenIdle)
    : threadCount_(std::max(1, threads))
    , whenIdle_(std::move(whenIdle))
{
}

WorkerPool::~WorkerPool()
{
    stop();
}

void WorkerPool::run(std::function<void()> job)
{
    {
        const std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (threads_.empty()) {
            stopping_ = false;
            threads_.reserve(static_cast<std::size_t>(threadCount_));
            for (int i = 0; i < threadCount_; ++i) {
                threads_.emplace_back(&WorkerPool::work, this);
            }
        }
    }
    wake_.notify_one();
}

void WorkerPool::finish()
{
    endThreads();
}

void WorkerPool::stop()
{
    {
        const std::lock_guard lock(mutex_);
        jobs_.clear();
    }
    endThreads();
}

void WorkerPool::endThreads()
{
    {
        const std::lock_guard lock(mutex_);
        if (threads_.empty()) {
            return;
        }
        stopping_ = true;
    }
    wake_.notify_all();
    // Left in place while they end: a job queued meanwhile waits for the next start
    // rather than starting threads beside the ending ones.
    for (std::thread& thread : threads_) {
        thread.join();
    }
    const std::lock_guard lock(mutex_);
    threads_.clear();
}

bool WorkerPool::runsHere() const
{
    return workingFor == this;
}

void WorkerPool::work()
{
    workingFor = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (jobs_.empty() && whenIdle_) {
            lock.unlock();
            whenIdle_();
            lock.lock();
        }
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        // Whatever the job held goes here, off the thread that queued it.
        job = nullptr;
        lock.lock();
    }
}

} // namespace glimm
