#include "loudness/measurement/LoudnessLockOrder.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace MARIVANE_UNITY_ID
{

TEST (LoudnessLockOrder, TakingLocksInOrderCountsNothing)
{
    LoudnessEngineMutex engine;
    LoudnessOptimisationMutex optimisation;
    LoudnessPublicationMutex publication;
    LoudnessSnapshotMutex snapshot;
    const auto before = LoudnessLockOrder::getViolationCount();
    {
        const std::lock_guard a (engine);
        const std::lock_guard b (optimisation);
        const std::lock_guard c (publication);
        const std::lock_guard d (snapshot);
        EXPECT_TRUE (LoudnessLockOrder::isHeld (LoudnessLockRank::LOUDNESS_LOCK_PUBLICATION));
    }
    {
        // Skipping ranks is fine; so is releasing in any order.
        std::unique_lock a (engine);
        std::unique_lock d (snapshot);
        a.unlock();
        d.unlock();
    }
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), before);
    EXPECT_FALSE (LoudnessLockOrder::isHeld (LoudnessLockRank::LOUDNESS_LOCK_ENGINE));
}

TEST (LoudnessLockOrder, ReversedBlockingLockIsCounted)
{
    LoudnessEngineMutex engine;
    LoudnessSnapshotMutex snapshot;
    LoudnessPublicationMutex first, second;
    const auto before = LoudnessLockOrder::getViolationCount();
    {
        const std::lock_guard inner (snapshot);
        const std::lock_guard outer (engine); // the renderer's order reversed: a deadlock waiting to happen
    }
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), before + 1);
    {
        const std::lock_guard a (first);
        const std::lock_guard b (second); // two of one rank
    }
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), before + 2);

    // A try_lock never waits, so it is allowed in any order.
    {
        const std::lock_guard inner (snapshot);
        ASSERT_TRUE (engine.try_lock());
        engine.unlock();
    }
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), before + 2);

    // Ranks are per thread: another thread's locks do not count here.
    const std::lock_guard held (snapshot);
    std::thread other ([&] {
        const std::lock_guard lock (engine);
        EXPECT_FALSE (LoudnessLockOrder::isHeld (LoudnessLockRank::LOUDNESS_LOCK_SNAPSHOT));
    });
    other.join();
    EXPECT_EQ (LoudnessLockOrder::getViolationCount(), before + 2);
}
} // namespace MARIVANE_UNITY_ID
