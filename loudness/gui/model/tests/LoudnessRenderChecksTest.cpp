// The render thread's check that it draws with no engine lock held: a draw is counted on the render
// thread under a mutex of an engine rank, and nowhere else; the render mark lasts its scope and nests.

#include "loudness/gui/model/LoudnessRenderChecks.h"

#include "loudness/engine/Loudness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace MARIVANE_UNITY_ID
{

TEST (LoudnessRenderChecks, ADrawIsCountedOnlyOnTheRenderThreadUnderAnEngineMutex)
{
    Loudness engine;
    struct Case
    {
        const char* name;
        bool renderThread;
        bool engineLock;
        bool editorsLock; ///< a mutex outside the engine's ranks
        int counted;
    };
    const Case cases[] = {
        { "another thread under the engine mutex", false, true, false, 0 },
        { "the render thread with no lock", true, false, false, 0 },
        { "the render thread under a mutex outside the engine's ranks", true, false, true, 0 },
        { "the render thread under the engine mutex", true, true, false, 1 },
    };
    LoudnessRankedMutex<LoudnessLockRank::LOUDNESS_LOCK_EDITORS> editorsMutex;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case on a thread of its own: the render mark is per thread.
        std::uint64_t counted = 0;
        std::thread worker ([&] {
            std::unique_ptr<LoudnessRenderChecks::ScopedRenderThread> mark;
            if (c.renderThread)
                mark = std::make_unique<LoudnessRenderChecks::ScopedRenderThread>();
            std::unique_lock engineLock (engine.engineMutex, std::defer_lock);
            std::unique_lock editorsLock (editorsMutex, std::defer_lock);
            if (c.engineLock)
                engineLock.lock();
            if (c.editorsLock)
                editorsLock.lock();
            const auto before = LoudnessRenderChecks::getViolationCount();
            LoudnessRenderChecks::checkDrawWork();
            counted = LoudnessRenderChecks::getViolationCount() - before;
        });
        worker.join();
        EXPECT_EQ (counted, (std::uint64_t) c.counted);
    }
}

TEST (LoudnessRenderChecks, TheMarkEndsWithItsScopeAndNests)
{
    Loudness engine;
    const std::lock_guard lock (engine.engineMutex);
    const auto before = LoudnessRenderChecks::getViolationCount();
    {
        const LoudnessRenderChecks::ScopedRenderThread outer;
        {
            const LoudnessRenderChecks::ScopedRenderThread inner;
        }
        LoudnessRenderChecks::checkDrawWork(); // still the render thread after the inner scope
    }
    EXPECT_EQ (LoudnessRenderChecks::getViolationCount(), before + 1);
    LoudnessRenderChecks::checkDrawWork(); // no longer the render thread
    EXPECT_EQ (LoudnessRenderChecks::getViolationCount(), before + 1);
}
} // namespace MARIVANE_UNITY_ID
