/*
 * Checks a pool that keeps, for each channel, a history of the latest samples and a finite set of
 * aligned windows. prepare lays out or resets the pool, write shifts samples into the history, and
 * acquiring takes a window that either copies the history at once or defers the copy. A deferred
 * window can be read or filled only while later writes stay within the slack given to prepare; a
 * filled or eager one keeps its samples. Releasing a window makes its offset available again. The
 * tests compare results exactly, which works because the sample values used are exact in a float.
 */
#include "framework/core/dsp/PluginWindowPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
std::vector<float> ramp (int count, float start)
{
    std::vector<float> v ((std::size_t) count);
    std::iota (v.begin(), v.end(), start);
    return v;
}

// Copies the history out, so the result stays as it was whatever is written later. The pointer is
// fetched anew on each call, and the interval values after it are in time order, oldest first.
std::vector<float> historyOf (const PluginWindowPool& pool, int channel)
{
    const auto& b = pool.getBuffer (channel);
    return { b.getHistory(), b.getHistory() + b.interval };
}
} // namespace

TEST (WindowPool, PrepareLaysOutAlignedPaddedWindows)
{
    struct Case
    {
        int interval;
        int expectedPadded;
    };
    // The expected sizes round the interval up to whole multiples of 32 floats: 33 needs two
    // multiples and gives 64, 1000 needs 32 of them and gives 1024, while 32 and 8192 stay as they
    // are.
    for (const auto& c :
         std::vector<Case> { { 8, 32 }, { 32, 32 }, { 33, 64 }, { 1000, 1024 }, { 8192, 8192 } })
    {
        SCOPED_TRACE ("interval " + std::to_string (c.interval));
        PluginWindowPool pool;
        pool.prepare (c.interval, 256, 3, 2);
        EXPECT_EQ (pool.getPaddedInterval(), c.expectedPadded);
        EXPECT_EQ (pool.getNumChannels(), 2);
        EXPECT_EQ (pool.getBlockSize(), 256);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* storage = pool.getBuffer (ch).getStorage();
            // Asserted rather than expected, because the window addresses below are computed from
            // this pointer.
            ASSERT_NE (storage, nullptr);
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (storage) % 64, 0u);
            // Windows go out last-offset-first, each on its own 64-byte boundary.
            for (int w = 2; w >= 0; --w)
            {
                auto* window = pool.acquireWindow (ch, true);
                ASSERT_EQ (window, storage + w * c.expectedPadded);
                EXPECT_EQ (reinterpret_cast<std::uintptr_t> (window) % 64, 0u);
                // Passing false returns the current window without taking another. If it took one,
                // the next pass would find its window one place further down than w says.
                EXPECT_EQ (pool.acquireWindow (ch, false), window);
            }
        }
    }
}

TEST (WindowPool, TakesAndReleasesWindowsFromAFiniteSet)
{
    PluginWindowPool pool;
    pool.prepare (8, 4, 2, 1);
    const auto* storage = pool.getBuffer (0).getStorage();

    auto* first = pool.acquireWindow (0, true);
    EXPECT_EQ (first, storage + 32) << "first window after a reset is at (count - 1) x padded interval";
    auto* second = pool.acquireWindow (0, true);
    EXPECT_EQ (second, storage);
    EXPECT_EQ (pool.acquireWindow (0, true), nullptr) << "all windows are out";
    EXPECT_EQ (pool.acquireWindow (0, false), nullptr) << "a failed take clears the current window";

    // The set is empty here, so the released offset is the only one the next take can return.
    pool.releaseWindow (0, first);
    EXPECT_EQ (pool.acquireWindow (0, true), first) << "the released window comes back";

    // Handing back a pointer that is not a window start, or a window twice, must not duplicate windows.
    pool.releaseWindow (0, second);
    pool.releaseWindow (0, second);
    pool.releaseWindow (0, second + 1);
    // The first window is out again after the take above, so only the second counts as free.
    // Counting the repeated release or the shifted pointer as well would give 2 or 3.
    EXPECT_EQ (pool.getBuffer (0).getNumFree(), 1);

    // Preparing with the same values only resets: every window is free again.
    pool.prepare (8, 4, 2, 1);
    // The storage pointer is unchanged, so the reset reuses the memory. The first window was still
    // out, yet the next take starts again from the highest offset.
    EXPECT_EQ (pool.getBuffer (0).getStorage(), storage);
    EXPECT_EQ (pool.acquireWindow (0, true), storage + 32);
}

TEST (WindowPool, HistoryKeepsTheMostRecentSamples)
{
    PluginWindowPool pool;
    pool.prepare (8, 4, 4, 2);

    const auto first = ramp (8, 1.0f); // 1..8
    pool.write (0, first.data(), 8);
    EXPECT_EQ (historyOf (pool, 0), first);

    const auto three = ramp (3, 100.0f);
    pool.write (0, three.data(), 3);
    // Three new samples push out 1, 2 and 3; the remaining five move to the front and 100 to 102
    // follow.
    EXPECT_EQ (historyOf (pool, 0), (std::vector<float> { 4, 5, 6, 7, 8, 100, 101, 102 }))
        << "older values shift to the front";

    const auto twenty = ramp (20, 200.0f);
    pool.write (0, twenty.data(), 20);
    // The block runs from 200 to 219, so its last eight samples start at 212 and nothing older is
    // left.
    EXPECT_EQ (historyOf (pool, 0), ramp (8, 212.0f)) << "a long block keeps only its last interval samples";

    // Both values are exact in single precision, so narrowing them from double cannot upset the
    // equality check.
    const std::vector<double> doubles { 0.5, -0.25 };
    pool.writeDoubles (0, doubles.data(), 2);
    EXPECT_EQ (historyOf (pool, 0), (std::vector<float> { 214, 215, 216, 217, 218, 219, 0.5f, -0.25f }));

    auto* window = pool.acquireWindow (0, true);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (std::vector<float> (window, window + 8), historyOf (pool, 0)) << "a window copies the history";
    pool.write (0, three.data(), 3);
    // Index 7 is the newest sample at the time of the take. The write just made ends in 102, which
    // would show here if the window shared memory with the history.
    EXPECT_EQ (window[7], -0.25f) << "later writes do not change a window already taken";

    EXPECT_EQ (historyOf (pool, 1), std::vector<float> (8, 0.0f)) << "channels are independent";

    // The count of 3 does not limit the clearing: all eight values become zero, not just the three
    // newest.
    pool.write (0, nullptr, 3);
    EXPECT_EQ (historyOf (pool, 0), std::vector<float> (8, 0.0f)) << "no source zeroes the history";
    // Puts non-zero values back first, so that the zeros checked next must come from the double
    // version.
    pool.write (0, first.data(), 8);
    pool.writeDoubles (0, nullptr, 8);
    EXPECT_EQ (historyOf (pool, 0), std::vector<float> (8, 0.0f));
}

TEST (WindowPool, HistoryMatchesAPlainShiftOverWritesOfEveryLength)
{
    // Writes of 1 .. 2 x interval samples in a shuffled order, against a history shifted by hand.
    constexpr int interval = 13;
    PluginWindowPool pool;
    pool.prepare (interval, 32, 1, 1);
    std::vector<float> expected ((std::size_t) interval, 0.0f);
    float next = 1.0f;
    for (int step = 0; step < 200; ++step)
    {
        // 7 and 26 share no factor, so each run of 26 steps visits every length from 1 to 26 once:
        // 1, 8, 15, 22, 3 and so on. Lengths below, equal to and above the interval therefore
        // follow one another in mixed order.
        const int count = 1 + (step * 7) % (2 * interval);
        const auto block = ramp (count, next);
        next += (float) count;
        pool.write (0, block.data(), count);
        expected.insert (expected.end(), block.begin(), block.end());
        // Drops everything but the last 13 values, which is the plain definition of the history
        // the pool has to match.
        expected.erase (expected.begin(), expected.end() - interval);
        ASSERT_EQ (historyOf (pool, 0), expected) << "after a write of " << count;
    }
    auto* window = pool.acquireWindow (0, true);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (std::vector<float> (window, window + interval), expected);
}

TEST (WindowPool, DeferredWindowsReadTheirSamplesUntilTheSlackIsWrittenOver)
{
    // Writes of every length against a plain record of every sample; at each step a deferred window is
    // taken, and read back (whole and in parts) while the samples written after it stay within the slack.
    constexpr int interval = 13;
    for (const int slack : { 0, 5, 40 })
    {
        SCOPED_TRACE ("slack " + std::to_string (slack));
        PluginWindowPool pool;
        pool.prepare (interval, 32, 3, 1, slack);
        EXPECT_EQ (pool.getBuffer (0).span, interval + slack);
        std::vector<float> all ((std::size_t) interval, 0.0f); // the zeroed history counts as written
        struct Taken
        {
            float* window;
            std::size_t end; ///< samples in `all` when it was taken
        };
        std::vector<Taken> taken;
        float next = 1.0f;
        for (int step = 0; step < 120; ++step)
        {
            // The moduli are 29, 39 and 109 for the three slacks. None shares a factor with 7, so
            // 120 steps reach every length, on both sides of the slack and beyond the whole span.
            const int count = 1 + (step * 7) % (2 * (interval + slack) + 3);
            const auto block = ramp (count, next);
            next += (float) count;
            pool.write (0, block.data(), count);
            all.insert (all.end(), block.begin(), block.end());
            ASSERT_EQ (historyOf (pool, 0), std::vector<float> (all.end() - interval, all.end()));

            for (auto& t : taken)
            {
                const std::vector<float> expected (all.begin() + (std::ptrdiff_t) (t.end - interval),
                                                   all.begin() + (std::ptrdiff_t) t.end);
                // The ramps and the zeroed history never hold -1, so a value of -1 left in the
                // copy proves that nothing was written there.
                std::vector<float> copy ((std::size_t) interval, -1.0f);
                // The span holds the latest interval + slack samples. With a slack of 5, five
                // later samples leave the window's oldest one in place and a sixth overwrites it.
                // With a slack of 0, any later write loses the window.
                const bool held = all.size() - t.end <= (std::size_t) slack;
                EXPECT_EQ (pool.copyWindowSamples (0, t.window, 0, interval, copy.data()), held)
                    << (all.size() - t.end) << " samples written since it was taken";
                if (held)
                {
                    EXPECT_EQ (copy, expected);
                    // A part, as a reader copying in bounded runs reads it.
                    std::vector<float> part (5, -1.0f);
                    ASSERT_TRUE (pool.copyWindowSamples (0, t.window, 4, 5, part.data()));
                    EXPECT_EQ (part, std::vector<float> (expected.begin() + 4, expected.begin() + 9));
                }
                else
                {
                    EXPECT_EQ (copy, std::vector<float> ((std::size_t) interval, -1.0f)) << "nothing copied";
                    EXPECT_FALSE (pool.fillWindow (0, t.window));
                }
                // Released whether or not its samples survived. Otherwise the three windows would
                // run out after three steps and the next take would return null.
                pool.releaseWindow (0, t.window);
            }
            taken.clear();
            auto* window = pool.acquireDeferredWindow (0);
            ASSERT_NE (window, nullptr);
            EXPECT_EQ (pool.acquireWindow (0, false), window) << "a deferred window is the current one";
            taken.push_back ({ window, all.size() });
        }

        // Filled, a deferred window holds its samples whatever is written afterwards.
        auto* window = taken.front().window;
        // Nothing has been written since the last window was taken, so its samples are the newest
        // 13 and filling succeeds even with a slack of 0.
        const std::vector<float> expected (all.end() - interval, all.end());
        ASSERT_TRUE (pool.fillWindow (0, window));
        EXPECT_EQ (std::vector<float> (window, window + interval), expected);
        // Three times the span, so none of the window's samples remain in the history and the copy
        // below can come only from the window itself.
        const auto lots = ramp (3 * (interval + slack), 5000.0f);
        pool.write (0, lots.data(), (int) lots.size());
        std::vector<float> copy ((std::size_t) interval);
        EXPECT_TRUE (pool.copyWindowSamples (0, window, 0, interval, copy.data()));
        EXPECT_EQ (copy, expected);
        pool.releaseWindow (0, window);

        // A zeroed history (a discontinuity) leaves no deferred window its samples.
        window = pool.acquireDeferredWindow (0);
        ASSERT_NE (window, nullptr);
        // A count of 1 would fit within a slack of 5 or 40, so the refusals there come from the
        // zeroing and not from the number of samples.
        pool.write (0, nullptr, 1);
        EXPECT_FALSE (pool.copyWindowSamples (0, window, 0, interval, copy.data()));
        EXPECT_FALSE (pool.fillWindow (0, window));
        EXPECT_EQ (historyOf (pool, 0), std::vector<float> ((std::size_t) interval, 0.0f));

        // What is not one of the pool's windows, or not within one, is refused; an eager window reads
        // from itself.
        float stranger[interval] = {};
        EXPECT_FALSE (pool.copyWindowSamples (0, stranger, 0, interval, copy.data()));
        EXPECT_TRUE (pool.fillWindow (0, stranger)) << "not the pool's: it holds what its owner put there";
        EXPECT_FALSE (pool.copyWindowSamples (0, window, 10, 4, copy.data()));
        EXPECT_FALSE (pool.copyWindowSamples (0, window, -1, 2, copy.data()));
        EXPECT_FALSE (pool.copyWindowSamples (1, window, 0, 1, copy.data())) << "no such channel";
        pool.releaseWindow (0, window);
        auto* eager = pool.acquireWindow (0, true);
        ASSERT_NE (eager, nullptr);
        // The history is all zeros at this point, so reading 42 back shows that the copy comes
        // from the window's own memory.
        eager[3] = 42.0f;
        ASSERT_TRUE (pool.copyWindowSamples (0, eager, 3, 1, copy.data()));
        EXPECT_EQ (copy[0], 42.0f);
    }
}

TEST (WindowPool, FillCheckAndReleaseAcrossChannels)
{
    // Every window taken holds exactly the block written just before it, in every channel.
    constexpr int interval = 64, blockSize = 64, numWindows = 5, numChannels = 3;
    PluginWindowPool pool;
    pool.prepare (interval, blockSize, numWindows, numChannels);

    std::vector<float*> taken (numWindows * numChannels, nullptr);
    std::vector<float> block (blockSize);
    for (int w = 0; w < numWindows; ++w)
    {
        std::fill (block.begin(), block.end(), (float) w);
        for (int ch = 0; ch < numChannels; ++ch)
        {
            pool.write (ch, block.data(), blockSize);
            // One slot per round and channel: round 2 of channel 1 is stored at 2 x 3 + 1 = 7. All
            // 15 windows are out together before any is checked, so an overlap between them would
            // show as a wrong value.
            taken[(std::size_t) (w * numChannels + ch)] = pool.acquireWindow (ch, true);
        }
    }
    for (int w = 0; w < numWindows; ++w)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* window = taken[(std::size_t) (w * numChannels + ch)];
            ASSERT_NE (window, nullptr);
            for (int i = 0; i < interval; ++i)
                ASSERT_EQ (window[i], (float) w) << "window " << w << " channel " << ch << " sample " << i;
            pool.releaseWindow (ch, window);
        }
    }
    // Each channel counts its own windows, so each must be back at five.
    for (int ch = 0; ch < numChannels; ++ch)
        EXPECT_EQ (pool.getBuffer (ch).getNumFree(), numWindows);
}

TEST (WindowPool, EmptyPoolHandsOutNothing)
{
    PluginWindowPool pool;
    pool.prepare (16, 4, 0, 1);
    EXPECT_FALSE (pool.getBuffer (0).hasStorage());
    EXPECT_EQ (pool.acquireWindow (0, true), nullptr);
    const auto samples = ramp (4, 1.0f);
    pool.write (0, samples.data(), 4);
    // Four samples enter a zeroed history of 16, so the newest, 4, sits at index 15.
    EXPECT_EQ (historyOf (pool, 0)[15], 4.0f) << "writes still update the history without storage";
}

TEST (WindowPool, StorageBeyondIntOffsetsIsRefusedNotWrapped)
{
    // 4096 windows of 2^20 floats: offsets up to 2^32 do not fit the int free list. The pool must refuse
    // the storage (as if the allocation had failed) instead of handing out wrapped offsets.
    static constexpr int interval = 1 << 20;
    PluginWindowPool pool;
    // The last window would start at 4095 x 2^20 = 4293918720, well above the largest 32-bit int,
    // 2147483647.
    pool.prepare (interval, 512, 4096, 1);
    EXPECT_FALSE (pool.getBuffer (0).hasStorage());
    EXPECT_EQ (pool.getBuffer (0).getNumFree(), 0);
    EXPECT_EQ (pool.acquireWindow (0, true), nullptr);
    EXPECT_EQ (pool.acquireWindow (0, false), nullptr);
    const auto samples = ramp (4, 1.0f);
    pool.write (0, samples.data(), 4);
    // Refusing the windows leaves the history working: the newest sample still lands at its last
    // index.
    EXPECT_EQ (historyOf (pool, 0)[interval - 1], 4.0f);
}
} // namespace MARIVANE_UNITY_ID
