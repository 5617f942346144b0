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
            ASSERT_NE (storage, nullptr);
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (storage) % 64, 0u);
            // Windows go out last-offset-first, each on its own 64-byte boundary.
            for (int w = 2; w >= 0; --w)
            {
                auto* window = pool.acquireWindow (ch, true);
                ASSERT_EQ (window, storage + w * c.expectedPadded);
                EXPECT_EQ (reinterpret_cast<std::uintptr_t> (window) % 64, 0u);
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

    pool.releaseWindow (0, first);
    EXPECT_EQ (pool.acquireWindow (0, true), first) << "the released window comes back";

    // Handing back a pointer that is not a window start, or a window twice, must not duplicate windows.
    pool.releaseWindow (0, second);
    pool.releaseWindow (0, second);
    pool.releaseWindow (0, second + 1);
    EXPECT_EQ (pool.getBuffer (0).getNumFree(), 1);

    // Preparing with the same values only resets: every window is free again.
    pool.prepare (8, 4, 2, 1);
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
    EXPECT_EQ (historyOf (pool, 0), (std::vector<float> { 4, 5, 6, 7, 8, 100, 101, 102 }))
        << "older values shift to the front";

    const auto twenty = ramp (20, 200.0f);
    pool.write (0, twenty.data(), 20);
    EXPECT_EQ (historyOf (pool, 0), ramp (8, 212.0f)) << "a long block keeps only its last interval samples";

    const std::vector<double> doubles { 0.5, -0.25 };
    pool.writeDoubles (0, doubles.data(), 2);
    EXPECT_EQ (historyOf (pool, 0), (std::vector<float> { 214, 215, 216, 217, 218, 219, 0.5f, -0.25f }));

    auto* window = pool.acquireWindow (0, true);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (std::vector<float> (window, window + 8), historyOf (pool, 0)) << "a window copies the history";
    pool.write (0, three.data(), 3);
    EXPECT_EQ (window[7], -0.25f) << "later writes do not change a window already taken";

    EXPECT_EQ (historyOf (pool, 1), std::vector<float> (8, 0.0f)) << "channels are independent";

    pool.write (0, nullptr, 3);
    EXPECT_EQ (historyOf (pool, 0), std::vector<float> (8, 0.0f)) << "no source zeroes the history";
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
        const int count = 1 + (step * 7) % (2 * interval);
        const auto block = ramp (count, next);
        next += (float) count;
        pool.write (0, block.data(), count);
        expected.insert (expected.end(), block.begin(), block.end());
        expected.erase (expected.begin(), expected.end() - interval);
        ASSERT_EQ (historyOf (pool, 0), expected) << "after a write of " << count;
    }
    auto* window = pool.acquireWindow (0, true);
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (std::vector<float> (window, window + interval), expected);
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
    EXPECT_EQ (historyOf (pool, 0)[15], 4.0f) << "writes still update the history without storage";
}

TEST (WindowPool, StorageBeyondIntOffsetsIsRefusedNotWrapped)
{
    // 4096 windows of 2^20 floats: offsets up to 2^32 do not fit the int free list. The pool must refuse
    // the storage (as if the allocation had failed) instead of handing out wrapped offsets.
    static constexpr int interval = 1 << 20;
    PluginWindowPool pool;
    pool.prepare (interval, 512, 4096, 1);
    EXPECT_FALSE (pool.getBuffer (0).hasStorage());
    EXPECT_EQ (pool.getBuffer (0).getNumFree(), 0);
    EXPECT_EQ (pool.acquireWindow (0, true), nullptr);
    EXPECT_EQ (pool.acquireWindow (0, false), nullptr);
    const auto samples = ramp (4, 1.0f);
    pool.write (0, samples.data(), 4);
    EXPECT_EQ (historyOf (pool, 0)[interval - 1], 4.0f);
}
} // namespace MARIVANE_UNITY_ID
