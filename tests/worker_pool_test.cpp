// The threads work leaves the GUI thread on: jobs in order, none lost by finish, none run
// after stop, idle threads told so, and threads that start again after either.
#include "threads/worker_pool.h"

#include <gtest/gtest.h>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace glimm {
namespace {

TEST(WorkerPool, OneThreadRunsJobsInTheOrderTheyCameAndFinishRunsThemAll)
{
    WorkerPool pool(1);
    std::mutex mutex;
    std::vector<int> ran;
    for (int job = 0; job < 200; ++job) {
        pool.run([&, job] {
            EXPECT_TRUE(pool.runsHere());
            const std::lock_guard lock(mutex);
            ran.push_back(job);
        });
    }
    pool.finish();
    ASSERT_EQ(ran.size(), 200u);
    for (int job = 0; job < 200; ++job) {
        EXPECT_EQ(ran[static_cast<std::size_t>(job)], job);
    }
    EXPECT_FALSE(pool.runsHere());
}

TEST(WorkerPool, StopDropsWhatHasNotBegunAndWaitsForWhatHas)
{
    WorkerPool pool(1);
    std::latch begun(1);
    std::latch release(1);
    bool firstEnded = false;
    bool laterRan = false;
    pool.run([&] {
        begun.count_down();
        release.wait();
        firstEnded = true;
    });
    // Lets the test know when the job it is in has gone, run or dropped.
    std::latch gone(1);
    struct Token {
        std::latch& gone;
        ~Token() { gone.count_down(); }
    };
    auto token = std::shared_ptr<Token>(new Token{gone});
    pool.run([&laterRan, token] { laterRan = true; });
    token.reset();
    begun.wait();
    std::thread stopping([&pool] { pool.stop(); });
    // Dropped while the first job still holds the one thread: it can have gone no other way.
    gone.wait();
    release.count_down();
    stopping.join();
    EXPECT_TRUE(firstEnded);
    EXPECT_FALSE(laterRan);

    // Stopped threads start again with the next job.
    bool ranAfter = false;
    pool.run([&] { ranAfter = true; });
    pool.finish();
    EXPECT_TRUE(ranAfter);
}

TEST(WorkerPool, EveryThreadIsToldWhenItFindsNothingToDo)
{
    constexpr int Threads = 3;
    std::mutex mutex;
    std::vector<std::thread::id> idle;
    WorkerPool pool(Threads, [&] {
        const std::lock_guard lock(mutex);
        idle.push_back(std::this_thread::get_id());
    });
    std::latch allBusy(Threads);
    for (int job = 0; job < Threads; ++job) {
        pool.run([&allBusy] { allBusy.arrive_and_wait(); });
    }
    pool.finish();
    // Each told at its start and again after its job, on its own thread.
    std::sort(idle.begin(), idle.end());
    EXPECT_EQ(std::unique(idle.begin(), idle.end()) - idle.begin(), Threads);
    EXPECT_EQ(std::find(idle.begin(), idle.end(), std::this_thread::get_id()), idle.end());
}

} // namespace
} // namespace glimm
