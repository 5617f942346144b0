// The process's worker pool: a bounded set of threads reused by every run, worker indices below the
// worker count and never shared by two tasks at once, polled runs that report progress, cancel, fail
// and say when no worker could take part, and nested runs that finish.

#include "loudness/contour/LoudnessTaskPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace MARIVANE_UNITY_ID
{

TEST (LoudnessTaskPool, ThreadsAreBoundedAndReused)
{
    const int hardware = LoudnessTaskPool::getHardwareWorkers();
    EXPECT_GE (hardware, 1);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    for (int run = 0; run < 20; ++run)
    {
        LoudnessTaskPool pool;
        ASSERT_EQ (pool.runPolled (64,
                                   [&] (int, int) {
                                       std::this_thread::sleep_for (std::chrono::microseconds (200));
                                       const std::lock_guard lock (mutex);
                                       threads.insert (std::this_thread::get_id());
                                       return true;
                                   },
                                   {}),
                   LoudnessTaskPool::Outcome::completed);
    }
    EXPECT_LE ((int) threads.size(), hardware) << "the same threads serve every run";
    EXPECT_LE (LoudnessTaskPool::getNumPoolThreads(), hardware);
}

TEST (LoudnessTaskPool, WorkerIndicesAreBoundedAndExclusive)
{
    for (const bool polled : { false, true })
    {
        SCOPED_TRACE (polled ? "polled" : "caller works");
        LoudnessTaskPool pool (3);
        std::vector<std::atomic<int>> busy ((std::size_t) pool.getNumWorkers());
        std::atomic<bool> clash { false }, outOfRange { false };
        std::atomic<int> ran { 0 };
        const auto task = [&] (int, int worker) {
            if (worker < 0 || worker >= pool.getNumWorkers())
            {
                outOfRange = true;
                return true;
            }
            if (busy[(std::size_t) worker]++ != 0)
                clash = true;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
            --busy[(std::size_t) worker];
            ++ran;
            return true;
        };
        if (polled)
        {
            EXPECT_EQ (pool.runPolled (100, task, {}), LoudnessTaskPool::Outcome::completed);
        }
        else
        {
            EXPECT_TRUE (pool.run (100, task));
        }
        EXPECT_EQ (ran.load(), 100);
        EXPECT_FALSE (clash.load());
        EXPECT_FALSE (outOfRange.load());
    }
}

TEST (LoudnessTaskPool, PolledRunsReportCancelAndFail)
{
    LoudnessTaskPool pool;
    // The poll runs on the waiting thread while tasks run elsewhere; false stops further tasks.
    std::atomic<int> started { 0 };
    int polls = 0;
    const auto waiting = std::this_thread::get_id();
    bool pollOnCaller = true;
    const auto outcome = pool.runPolled (
        10000,
        [&] (int, int) {
            ++started;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
            return true;
        },
        [&] {
            pollOnCaller = pollOnCaller && std::this_thread::get_id() == waiting;
            return ++polls < 3;
        });
    EXPECT_EQ (outcome, LoudnessTaskPool::Outcome::cancelled);
    EXPECT_EQ (polls, 3);
    EXPECT_TRUE (pollOnCaller);
    EXPECT_LT (started.load(), 10000);

    // A task that throws fails the run; the rest are skipped.
    EXPECT_EQ (pool.runPolled (50,
                               [] (int task, int) -> bool {
                                   if (task == 2)
                                       throw std::runtime_error ("task failure");
                                   return true;
                               },
                               {}),
               LoudnessTaskPool::Outcome::failed);

    // No worker can take part: nothing runs and the outcome says so at once.
    LoudnessTaskPool starved;
    starved.setThreadStartFailsForTesting (true);
    std::atomic<int> ran { 0 };
    EXPECT_EQ (starved.runPolled (5, [&] (int, int) { return ++ran > 0; }, {}),
               LoudnessTaskPool::Outcome::noWorkers);
    EXPECT_EQ (ran.load(), 0);
    EXPECT_EQ (starved.runPolled (0, [&] (int, int) { return ++ran > 0; }, {}),
               LoudnessTaskPool::Outcome::completed)
        << "nothing to do";
}

TEST (LoudnessTaskPool, NestedRunsFinish)
{
    // Every worker waits for a polled run of its own: the waiting workers work on their runs.
    LoudnessTaskPool outer;
    std::atomic<int> inner { 0 };
    const int tasks = outer.getNumWorkers() * 2;
    EXPECT_EQ (outer.runPolled (tasks,
                                [&] (int, int) {
                                    LoudnessTaskPool pool;
                                    return pool.runPolled (8,
                                                           [&] (int, int) {
                                                               std::this_thread::sleep_for (
                                                                   std::chrono::milliseconds (1));
                                                               return ++inner > 0;
                                                           },
                                                           {}) == LoudnessTaskPool::Outcome::completed;
                                },
                                {}),
               LoudnessTaskPool::Outcome::completed);
    EXPECT_EQ (inner.load(), tasks * 8);
}
} // namespace MARIVANE_UNITY_ID
