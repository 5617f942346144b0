/*
 * Checks per-channel statistics that keep the newest values in a ring, with a running sum and mean
 * over that window and a separate mean over everything counted since the last restart. The tests
 * push values, compare the incremental sum with one added up afresh, and then change the length,
 * recompute or reset in mid-stream. Two quantities must be kept apart: how many values the ring
 * holds and how many of them the sum covers. They differ after recomputeSums with a small number,
 * and from then on only covered values may be subtracted when they leave.
 */
#include "framework/core/dsp/PluginRunningStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Sum of the finite values among the newest `length` entries of `values`, added oldest first.
double directWindowSum (const std::vector<double>& values, std::size_t length)
{
    double sum = 0.0;
    // Guards the unsigned subtraction: with 2 values and a length of 4 it would wrap to a huge
    // index, so the sum starts at 0 instead.
    const auto first = values.size() > length ? values.size() - length : 0;
    for (auto i = first; i < values.size(); ++i)
        if (std::isfinite (values[i]))
            sum += values[i];
    return sum;
}
} // namespace

TEST (RunningStatistics, WindowSumAndMeanFollowTheNewestValues)
{
    struct Case
    {
        std::vector<double> pushed;
        double expectedSum;
        double expectedMean;
        const char* label;
    };
    // The window is 4 long and the mean divides by 4 however few values are in it: 1 and 2 give 3
    // / 4 = 0.75. Non-finite values take up a place without adding to the sum, so 1, not-a-number
    // and 3 give 4 / 4 = 1. If one were ever added, subtracting it later would leave not-a-number
    // for good, which the rows that push it out again would reveal.
    const std::vector<Case> cases {
        { { 1, 2 }, 3.0, 0.75, "filling window divides by the full length" },
        { { 1, 2, 3, 4 }, 10.0, 2.5, "full window" },
        { { 1, 2, 3, 4, 5 }, 14.0, 3.5, "oldest value leaves" },
        { { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, 30.0, 7.5, "ring wrapped twice" },
        { { -inf, 2, 3 }, 5.0, 1.25, "negative infinity never enters the sum" },
        { { -inf, 2, 3, 4, 5 }, 14.0, 3.5, "leaving infinity subtracts nothing" },
        { { 1, notANumber, 3 }, 4.0, 1.0, "not-a-number never enters the sum" },
        { { 1, notANumber, 3, 4, 5, 6 }, 18.0, 4.5, "window is exact again once not-a-number left" },
        { { inf, -inf, notANumber }, 0.0, 0.0, "only non-finite values" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Variant 0 uses push and variant 1 pushUnchecked; both must give the same results,
        // non-finite values included.
        for (int variant = 0; variant < 2; ++variant)
        {
            PluginRunningStatistics stats;
            // Two channels, of which only channel 1 is fed, so that writing to the wrong one shows
            // up in channel 0.
            stats.prepare (4, 2);
            for (auto v : c.pushed)
            {
                if (variant == 0)
                    stats.push (1, v);
                else
                    stats.pushUnchecked (1, v);
            }
            EXPECT_DOUBLE_EQ (stats.getSum (1), c.expectedSum);
            EXPECT_DOUBLE_EQ (stats.getMean (1), c.expectedMean);
            EXPECT_EQ (stats.getSum (0), 0.0) << "other channels are untouched";
            EXPECT_EQ (stats.getNumHeld (1), std::min<std::size_t> (4, c.pushed.size()))
                << "non-finite values are still held in the ring";
        }
    }
}

TEST (RunningStatistics, RunningSumMatchesDirectSumForRandomSignals)
{
    std::mt19937 rng (1234);
    std::uniform_real_distribution<double> uniform (0.0, 1.0);

    // From the shortest window to one that just fills with the 4410 values of a pass. The odd
    // length of 7 makes the ring wrap at uneven points.
    for (std::size_t length : { 1u, 2u, 7u, 480u, 4410u })
    {
        SCOPED_TRACE ("length " + std::to_string (length));
        PluginRunningStatistics stats;
        stats.prepare (length, 3);

        // The second pass begins with a ring still full of old values that recomputeSums(0) took
        // out of the sum. As they are overwritten they must not be subtracted, which is why
        // `pushed` starts empty in each pass.
        for (int pass = 0; pass < 2; ++pass)
        {
            std::vector<std::vector<double>> pushed (3);
            for (int s = 0; s < 4410; ++s)
            {
                for (std::size_t ch = 0; ch < 3; ++ch)
                {
                    const auto v = uniform (rng);
                    pushed[ch].push_back (v);
                    stats.push (ch, v);
                    ASSERT_NEAR (stats.getSum (ch), directWindowSum (pushed[ch], length), 1e-9)
                        << "pass " << pass << " sample " << s;
                }
            }
            for (std::size_t ch = 0; ch < 3; ++ch)
            {
                double total = 0.0;
                for (auto v : pushed[ch])
                    total += v;
                // Divides by all 4410 values of the pass, whatever the window length, since this
                // mean does not forget old values.
                EXPECT_NEAR (stats.getTotalMean (ch), total / 4410.0, 1e-12);
            }
            // Restart the sums; the held values stay but no longer count.
            stats.recomputeSums (0);
            for (std::size_t ch = 0; ch < 3; ++ch)
            {
                EXPECT_EQ (stats.getSum (ch), 0.0);
                EXPECT_EQ (stats.getCount (ch), 0.0);
                EXPECT_EQ (stats.getTotalMean (ch), 0.0);
            }
        }
    }
}

TEST (RunningStatistics, TotalMeanCountsOnlyFiniteValues)
{
    PluginRunningStatistics stats;
    stats.prepare (3, 1);
    // Three of the six values are finite, so the mean is (2 + 4 + 6) / 3 = 4. The 2 has already
    // left the window of 3 by then but still counts.
    for (double v : { 2.0, -inf, 4.0, notANumber, 6.0, inf })
        stats.push (0, v);
    EXPECT_EQ (stats.getCount (0), 3.0);
    EXPECT_DOUBLE_EQ (stats.getTotalMean (0), 4.0);

    // Clears values and counts but keeps the prepared length, so pushing can go on without another
    // prepare.
    stats.reset();
    EXPECT_EQ (stats.getCount (0), 0.0);
    EXPECT_EQ (stats.getTotalMean (0), 0.0);
    EXPECT_EQ (stats.getNumHeld (0), 0u);
    stats.push (0, 1.0);
    EXPECT_EQ (stats.getSum (0), 1.0) << "reset window fills again";
}

TEST (RunningStatistics, ZeroLengthWindowHoldsAndSumsNothing)
{
    // With no window, getMean must return 0 without dividing by the length. The total mean goes on
    // regardless: (1 + 2 + 3) / 3 = 2.
    PluginRunningStatistics stats;
    stats.prepare (0, 2);
    for (double v : { 1.0, 2.0, 3.0, notANumber })
        stats.push (0, v);
    EXPECT_EQ (stats.getSum (0), 0.0);
    EXPECT_EQ (stats.getMean (0), 0.0);
    EXPECT_EQ (stats.getNumHeld (0), 0u);
    EXPECT_DOUBLE_EQ (stats.getTotalMean (0), 2.0);

    // Growing from nothing: the window fills before it drops values.
    stats.setLength (2);
    stats.push (0, 5.0);
    stats.push (0, 7.0);
    // The third push into a window of 2 drops the 5, which leaves 7 + 9 = 16.
    stats.push (0, 9.0);
    EXPECT_EQ (stats.getSum (0), 16.0);
    stats.setLength (0);
    EXPECT_EQ (stats.getSum (0), 0.0);
    stats.push (0, 1.0);
    EXPECT_EQ (stats.getSum (0), 0.0);
}

TEST (RunningStatistics, SetLengthKeepsNewestValuesAndTheirSum)
{
    struct Case
    {
        std::size_t numPushed;
        std::size_t oldLength;
        std::size_t newLength;
        std::size_t recomputeFirst; // 0: no recomputeSums before setLength
        const char* label;
    };
    // In the sixth row the ring holds 10 values but the sum covers the newest 3. Shrinking to 6
    // discards 4 that were never in the sum, so it must stay as it is; shrinking to 2 in the next
    // row does remove one summed value.
    const std::vector<Case> cases {
        { 10, 10, 6, 0, "shrink a full window" },
        { 10, 10, 14, 0, "grow a full window: warm-up is the free room" },
        { 3, 10, 6, 0, "shrink a filling window above its fill" },
        { 8, 10, 5, 0, "shrink a filling window below its fill" },
        { 25, 10, 4, 0, "shrink a wrapped ring" },
        { 10, 10, 6, 3, "shrink after recomputing over 3: only summed values leave" },
        { 10, 10, 2, 3, "shrink below the recomputed span" },
        { 10, 10, 12, 3, "grow after recomputing over 3" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginRunningStatistics stats;
        stats.prepare (c.oldLength, 1);
        std::vector<double> pushed;
        for (std::size_t i = 0; i < c.numPushed; ++i)
        {
            pushed.push_back (static_cast<double> (i + 1) * 1.5);
            stats.push (0, pushed.back());
        }
        // The values the window is known to cover before the change.
        auto inWindow = std::min (c.numPushed, c.oldLength);
        if (c.recomputeFirst > 0)
        {
            stats.recomputeSums (c.recomputeFirst);
            inWindow = std::min (inWindow, c.recomputeFirst);
        }
        stats.setLength (c.newLength);
        EXPECT_EQ (stats.getLength(), c.newLength);
        // The number held ignores recomputeSums: in the sixth row it is 6, although the sum covers
        // 3.
        EXPECT_EQ (stats.getNumHeld (0), std::min (std::min (c.numPushed, c.oldLength), c.newLength));

        auto covered = std::min (inWindow, c.newLength);
        ASSERT_NEAR (stats.getSum (0), directWindowSum (pushed, covered), 1e-9);

        // Keep pushing: the window grows back to the new length, then slides.
        for (int i = 0; i < 30; ++i)
        {
            pushed.push_back (100.0 + i);
            stats.push (0, pushed.back());
            // Coverage grows by one per push up to the new length. Values that are held but not
            // covered leave unnoticed in the meantime.
            covered = std::min (covered + 1, c.newLength);
            ASSERT_NEAR (stats.getSum (0), directWindowSum (pushed, covered), 1e-9) << "after push " << i;
        }
    }
}

// recomputeSums rebuilds sum, count and total mean from the newest n values held. In the first row
// these are -inf, 81.25 and 64.25, so the sum is 145.5, the count 2 and the mean 72.75.
TEST (RunningStatistics, RecomputeSumsRestartsFromNewestValues)
{
    struct Case
    {
        std::size_t numPushed;
        std::size_t n;
        const char* label;
    };
    const std::vector<Case> cases {
        { 10, 3, "three newest of a full window" },
        { 10, 10, "whole window" },
        { 5, 20, "more than held: counts only the values summed" },
        { 14, 0, "nothing" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginRunningStatistics stats;
        stats.prepare (10, 1);
        std::vector<double> pushed;
        for (std::size_t i = 0; i < c.numPushed; ++i)
        {
            pushed.push_back (static_cast<double> (i * i) + 0.25);
            stats.push (0, pushed.back());
        }
        stats.push (0, -inf); // non-finite values in the span are left out of the rebuilt sum
        pushed.push_back (-inf);

        stats.recomputeSums (c.n);
        // Limited three ways: by what was pushed, by the ring length of 10 and by n. Five pushes
        // plus the infinity hold 6 values, so asking for 20 covers 6 and counts 5.
        auto covered = std::min (std::min (pushed.size(), std::size_t { 10 }), c.n);
        double finiteCount = 0;
        for (auto i = pushed.size() - covered; i < pushed.size(); ++i)
            finiteCount += std::isfinite (pushed[i]) ? 1.0 : 0.0;

        const auto expectedSum = directWindowSum (pushed, covered);
        EXPECT_NEAR (stats.getSum (0), expectedSum, 1e-9);
        EXPECT_EQ (stats.getCount (0), finiteCount);
        EXPECT_NEAR (stats.getTotalMean (0), finiteCount > 0 ? expectedSum / finiteCount : 0.0, 1e-9)
            << "the total mean is not biased by values that were never summed";

        for (int i = 0; i < 15; ++i)
        {
            pushed.push_back (-3.0 - i);
            stats.push (0, pushed.back());
            // Grows to 10 and not to n, because recomputing moves the starting point of the sum
            // and leaves the window length alone.
            covered = std::min<std::size_t> (covered + 1, 10);
            ASSERT_NEAR (stats.getSum (0), directWindowSum (pushed, covered), 1e-9) << "after push " << i;
        }
    }
}
} // namespace MARIVANE_UNITY_ID
