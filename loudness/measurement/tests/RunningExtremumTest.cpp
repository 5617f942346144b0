#include "loudness/measurement/RunningExtremum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// 1.2 s at 48 kHz (the short-term window of the meter's lanes) in blocks of 10 ms.
constexpr int windowSamples = 57600;
constexpr int blockSamples = 480;
constexpr int rmsWindowSamples = 14400;

// Reference maximum over the last n samples, from the full list of pushed (blockLength, value).
float bruteForceMaximum (const std::vector<std::pair<int, float>>& pushes, int window, int n)
{
    const auto span = std::min (std::max (n, 1), std::max (window, 1));
    int64_t total = 0;
    for (const auto& p : pushes)
        total += p.first;
    float best = -inf;
    int64_t end = 0;
    for (const auto& p : pushes)
    {
        end += p.first;
        if (end > total - span && std::isfinite (p.second))
            best = std::max (best, p.second);
    }
    return best;
}
} // namespace

TEST (RunningExtremumTest, HighBlockExpiresExactlyAtWindowEdge)
{
    RunningExtremum lane;
    lane.setWindow (windowSamples);
    lane.push (blockSamples, -1.0f);
    lane.push (blockSamples, 0.0f); // the high block

    for (int i = 1; i <= 120; ++i)
    {
        lane.push (blockSamples, -10.0f);
        SCOPED_TRACE (i);
        // Full window: the high entry's time equals total - window after the 120th low block.
        EXPECT_EQ (lane.query (RunningExtremum::QUERY_WINDOW, windowSamples), i < 120 ? 0.0f : -10.0f);
        // RMS-length interval: the high value leaves after 30 low blocks.
        EXPECT_EQ (lane.query (RunningExtremum::QUERY_WINDOW_SHORT, rmsWindowSamples),
                   i < 30 ? 0.0f : -10.0f);
        // Intervals longer than the window behave like the window.
        EXPECT_EQ (lane.query (RunningExtremum::QUERY_WINDOW, 10 * windowSamples),
                   lane.query (RunningExtremum::QUERY_WINDOW, windowSamples));
    }
    EXPECT_EQ (lane.query (RunningExtremum::QUERY_HELD, 0), 0.0f); // held survives expiry
    EXPECT_EQ (lane.query (RunningExtremum::QUERY_CURRENT, 0), -10.0f);
    EXPECT_EQ (lane.query (7, windowSamples), -inf);

    lane.clearHeld();
    EXPECT_EQ (lane.query (RunningExtremum::QUERY_HELD, 0), -inf);
    lane.push (blockSamples, -20.0f);
    EXPECT_EQ (lane.query (RunningExtremum::QUERY_HELD, 0), -20.0f);
}

TEST (RunningExtremumTest, EqualValuesKeepTheNewerEntry)
{
    RunningExtremum lane;
    lane.setWindow (3);
    lane.push (1, 1.0f);
    lane.push (1, 1.0f);
    EXPECT_EQ (lane.getNumEntries(), 1u);
    lane.push (1, 0.0f);
    lane.push (1, 0.0f);
    // The first 1.0 would have expired now; the newer one is still inside the last 3 samples.
    EXPECT_EQ (lane.query (RunningExtremum::QUERY_WINDOW, 3), 1.0f);
    lane.push (1, 0.0f);
    EXPECT_EQ (lane.query (RunningExtremum::QUERY_WINDOW, 3), 0.0f);
}

TEST (RunningExtremumTest, NonFiniteValuesOnlyAdvanceTime)
{
    RunningExtremum lane;
    lane.setWindow (100);
    for (float bad : { -inf, inf, notANumber })
    {
        SCOPED_TRACE (bad);
        EXPECT_TRUE (std::isnan (bad) ? std::isnan (lane.push (10, bad)) : lane.push (10, bad) == bad);
        for (int mode : { 1, 2, 3 })
            EXPECT_EQ (lane.query (mode, 100), -inf);
    }
    EXPECT_EQ (lane.getTotal(), 30);

    lane.push (10, -6.0f);
    for (int i = 0; i < 9; ++i)
        lane.push (10, notANumber);
    EXPECT_EQ (lane.query (RunningExtremum::QUERY_WINDOW, 100), -6.0f);
    lane.push (10, -inf); // time alone expires the finite entry
    EXPECT_EQ (lane.query (RunningExtremum::QUERY_WINDOW, 100), -inf);
    EXPECT_EQ (lane.query (RunningExtremum::QUERY_HELD, 0), -6.0f);

    EXPECT_EQ (lane.push (0, 5.0f), 5.0f); // empty block: nothing changes
    EXPECT_EQ (lane.getTotal(), 140);
    lane.reset();
    EXPECT_EQ (lane.getWindow(), 1);
    EXPECT_EQ (lane.query (RunningExtremum::QUERY_HELD, 0), -inf);
    EXPECT_EQ (lane.query (RunningExtremum::QUERY_CURRENT, 0), -inf);
}

TEST (RunningExtremumTest, RandomBlocksMatchBruteForce)
{
    // Varying block lengths (1 to 700 samples), window changes and shrinking steps.
    std::mt19937 rng (1234);
    std::uniform_int_distribution<int> lengthDist (1, 700);
    std::uniform_real_distribution<float> valueDist (-60.0f, 0.0f);
    std::vector<std::pair<int, float>> pushes;
    RunningExtremum lane;
    int window = 4000;
    lane.setWindow (window);

    for (int i = 0; i < 3000; ++i)
    {
        const int n = i < 200 ? 700 : lengthDist (rng);
        const float v = (i % 17 == 0) ? -inf : valueDist (rng);
        lane.push (n, v);
        pushes.emplace_back (n, v);
        if (i == 1500)
        {
            window = 2500; // shrinking keeps the newest entries
            lane.setWindow (window);
        }
        for (int query : { 1, 333, 2500, 4000, 100000 })
        {
            SCOPED_TRACE (testing::Message() << "push " << i << " query " << query);
            ASSERT_EQ (lane.query (RunningExtremum::QUERY_WINDOW, query),
                       bruteForceMaximum (pushes, window, query));
        }
        ASSERT_LE (lane.getNumEntries(), static_cast<size_t> (window + 1));
    }
}

TEST (RunningExtremumTest, ReservedLaneDoesNotGrowForBlocksOfThatLength)
{
    RunningExtremum lane;
    lane.setWindow (windowSamples);
    lane.reserveForBlockLength (64);
    const auto capacity = lane.getCapacity();
    EXPECT_GE (capacity, static_cast<size_t> (windowSamples / 64 + 1));
    for (int i = 0; i < 5000; ++i)
        lane.push (64, static_cast<float> (-(i % 1000)));
    EXPECT_EQ (lane.getCapacity(), capacity);
}

TEST (RunningExtremumTest, CapacityFollowsTheWindowNotTheBlocks)
{
    // A window longer than the default capacity, fed one-sample blocks of falling values (the worst
    // case: every block stays in the deque). The capacity never changes on push, and a maximum is
    // never forgotten before the exact answer forgets it.
    constexpr int window = 20000;
    RunningExtremum lane;
    lane.setWindow (window);
    const auto capacity = lane.getCapacity();
    EXPECT_EQ (capacity, static_cast<size_t> (RunningExtremum::maxDefaultEntries + 1));

    std::vector<std::pair<int, float>> pushes;
    for (int i = 0; i < 50000; ++i)
    {
        const int n = i % 3 == 0 ? 1 : 1 + i % 7;
        const float v = static_cast<float> (-(i % 25000)) * 0.001f;
        lane.push (n, v);
        pushes.emplace_back (n, v);
        if (i % 997 == 0)
            for (int query : { 1, 500, window })
            {
                SCOPED_TRACE (testing::Message() << "push " << i << " query " << query);
                ASSERT_GE (lane.query (RunningExtremum::QUERY_WINDOW, query),
                           bruteForceMaximum (pushes, window, query));
            }
        ASSERT_EQ (lane.getCapacity(), capacity);
    }
    EXPECT_EQ (lane.query (RunningExtremum::QUERY_HELD, 0), 0.0f);

    // Windows within the default capacity stay exact for any block length (see RandomBlocksMatchBruteForce).
    RunningExtremum small;
    small.setWindow (100);
    EXPECT_EQ (small.getCapacity(), 101u);
}

TEST (RunningCountBankTest, MaximumBankWindowChanges)
{
    RunningMaximumBank bank;
    bank.reset (3, 2);
    ASSERT_EQ (bank.getNumLanes(), 2u);
    EXPECT_EQ (bank.getLane (0).getCurrent(), -inf);

    struct Step
    {
        float value;
        float expectedFront;
    };
    for (const Step& s : std::vector<Step> { { 5, 5 }, { 1, 5 }, { 2, 5 }, { 3, 3 } })
    {
        bank.push (0, s.value);
        SCOPED_TRACE (s.value);
        EXPECT_EQ (bank.getLane (0).getCurrent(), s.expectedFront);
    }
    EXPECT_EQ (bank.getLane (0).getHeld(), 5.0f);
    EXPECT_EQ (bank.getLane (1).getCurrent(), -inf); // lanes are independent

    bank.setWindow (10);
    EXPECT_EQ (bank.getLane (0).getCurrent(), 3.0f);
    bank.push (0, 1.0f);
    bank.push (0, 2.0f);
    EXPECT_EQ (bank.getLane (0).getCurrent(), 3.0f);
    bank.setWindow (2); // keeps only the last two pushes: 1, 2
    EXPECT_EQ (bank.getLane (0).getCurrent(), 2.0f);
    bank.push (0, 0.0f);
    EXPECT_EQ (bank.getLane (0).getCurrent(), 2.0f);
    bank.push (0, 0.0f);
    EXPECT_EQ (bank.getLane (0).getCurrent(), 0.0f);

    bank.push (0, notANumber); // skipped, but it counts as a step
    bank.push (0, -1.0f);
    EXPECT_EQ (bank.getLane (0).getCurrent(), -1.0f);
    EXPECT_EQ (bank.getLane (0).getCounter(), 10u);
}

TEST (RunningCountBankTest, MinimumBankMirrorsMaximum)
{
    RunningMinimumBank bank;
    bank.reset (3, 1);
    EXPECT_EQ (bank.getLane (0).getCurrent(), inf);
    EXPECT_EQ (bank.getLane (0).getHeld(), inf);
    bank.push (0, 7.0f);
    EXPECT_EQ (bank.getLane (0).getCurrent(), 7.0f);
    EXPECT_EQ (bank.getLane (0).getHeld(), 7.0f);
    for (float v : { -5.0f, 1.0f, 2.0f, 3.0f })
        bank.push (0, v);
    EXPECT_EQ (bank.getLane (0).getCurrent(), 1.0f); // -5 left after three further pushes
    EXPECT_EQ (bank.getLane (0).getHeld(), -5.0f);
    bank.push (0, -inf); // an infinite value is an ordinary extreme here
    EXPECT_EQ (bank.getLane (0).getCurrent(), -inf);
}

TEST (RunningCountBankTest, RandomPushesMatchBruteForce)
{
    std::mt19937 rng (99);
    std::uniform_real_distribution<float> valueDist (-100.0f, 100.0f);
    RunningMaximumBank maxBank;
    RunningMinimumBank minBank;
    maxBank.reset (50, 1);
    minBank.reset (50, 1);
    // Reference: the values still alive in the lane (a value never returns once it has left).
    std::vector<std::pair<uint64_t, float>> alive;
    uint64_t window = 50;
    for (uint64_t i = 1; i <= 2000; ++i)
    {
        if (i == 700)
            window = 13;
        if (i == 1300)
            window = 77;
        maxBank.setWindow (window);
        minBank.setWindow (window);
        const float x = valueDist (rng);
        maxBank.push (0, x);
        minBank.push (0, x);
        alive.emplace_back (i, x);
        std::erase_if (alive, [&] (const auto& a) { return i - a.first >= window; });
        float hi = -inf, lo = inf;
        for (const auto& a : alive)
        {
            hi = std::max (hi, a.second);
            lo = std::min (lo, a.second);
        }
        SCOPED_TRACE (i);
        ASSERT_EQ (maxBank.getLane (0).getCurrent(), hi);
        ASSERT_EQ (minBank.getLane (0).getCurrent(), lo);
    }
}
} // namespace MARIVANE_UNITY_ID
