// The look-ahead statistics: the exact evaluation against the table of modes, the incremental window
// against the exact one over long random runs, and the target mapping (alone and the engine's).

#include "loudness/engine/LoudnessLookahead.h"
#include "EngineTestSupport.h"
#include "framework/core/params/PluginParamTexts.h"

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
constexpr int momentary = LOUDNESS_TYPE_MOMENTARY;

/** A ring of one channel whose momentary entries hold `values` (one row per value). */
LoudnessTimeline ringOf (const std::vector<float>& values)
{
    LoudnessTimeline ring;
    // The `at` calls below reach rows that were not reserved, and the ring ends up with one block
    // per value. The missing-row check further down depends on that block count.
    EXPECT_TRUE (ring.initialize (1, 0));
    for (int row = 0; row < (int) values.size(); ++row)
        ring.at (row, momentary, 0)->values[0] = values[(std::size_t) row];
    return ring;
}

// The reader keeps only a pointer, so the ring must outlive it. Channel, floor and wrapping stay
// at their defaults; a test that needs other settings changes the returned copy.
LoudnessLookaheadReader readerOf (const LoudnessTimeline& ring, int base, int length)
{
    LoudnessLookaheadReader reader;
    reader.source = &ring;
    reader.base = base;
    reader.length = length;
    reader.loudnessType = momentary;
    return reader;
}

// Chains the exact evaluation and the reduction to a primary and a secondary lane. `base` is the
// current row and the reader's length equals the number of values, so a negative block count needs
// a base far enough from row 0, or the window wraps round to the last rows.
LoudnessLookaheadResult statistic (int mode, int blockCount, const std::vector<float>& values, int base = 0)
{
    const auto ring = ringOf (values);
    std::vector<float> scratch;
    return combineLookaheadResults (
        mode,
        computeLookaheadStatistic (mode, blockCount, readerOf (ring, base, (int) values.size()), scratch));
}
} // namespace

TEST (LoudnessLookahead, StatisticsTable)
{
    struct Case
    {
        int mode;
        // A window holds the current hop and this many more, so 3 covers four values. A negative
        // count looks back instead of ahead.
        int blockCount;
        std::vector<float> values;
        // The lanes differ only in the percentile row: of -20 and -10 it gives the larger as
        // primary and the smaller as secondary.
        float primary, secondary;
        const char* label;
    };
    // The trend values are those of a least-squares line at the window's last position. For -10,
    // -10, -10, 20 the mean is -2.5 and the slope 9 per hop, so the line ends at -2.5 + 1.5 * 9 =
    // 11. For -10, -10, 20, 20 it would end at 5 + 1.5 * 12 = 23, which is lowered to 20. The
    // trimmed mean drops a tenth of the values at each end, rounded down: none of 5, one of 10.
    const Case cases[] = {
        { LOUDNESS_LOOKAHEAD_OFF, 3, { -20, -10, -5, -1 }, -20, -20, "off: current hop" },
        { LOUDNESS_LOOKAHEAD_OFFSET, 3, { -20, -10, -5, -1 }, -1, -1, "offset: far end" },
        { LOUDNESS_LOOKAHEAD_AVERAGE, 3, { -20, -10, -6, -4 }, -10, -10, "average" },
        { LOUDNESS_LOOKAHEAD_AVERAGE, 3, { -20, -inf, -10, -inf }, -15, -15, "average skips missing" },
        { LOUDNESS_LOOKAHEAD_PEAK, 3, { -20, -10, -5, -30 }, -5, -5, "peak" },
        { LOUDNESS_LOOKAHEAD_PEAK, 2, { -20, -inf, -inf }, -20, -20, "peak with missing positions" },
        { LOUDNESS_LOOKAHEAD_FLOOR, 3, { -20, -10, -25, -30 }, -30, -30, "floor" },
        { LOUDNESS_LOOKAHEAD_FLOOR, 2, { -20, -10, -inf }, -inf, -inf, "floor with a missing position" },
        { LOUDNESS_LOOKAHEAD_PERCENTILE, 1, { -20, -10 }, -10, -20, "pctile of two: larger, smaller" },
        { LOUDNESS_LOOKAHEAD_TRIMMED_MEAN, 4, { 1, 2, 3, 4, 100 }, 22, 22, "trmean of 5 trims none" },
        { LOUDNESS_LOOKAHEAD_TRIMMED_MEAN,
          9,
          { 100, 1, 2, 3, 4, 5, 6, 7, 8, -100 },
          4.5f,
          4.5f,
          "trmean of 10 trims one" },
        { LOUDNESS_LOOKAHEAD_WEIGHTED_AVERAGE, 1, { -30, -12 }, -18, -18, "wtdavg forward (a + 2b) / 3" },
        { LOUDNESS_LOOKAHEAD_WEIGHTED_AVERAGE, -1, { -30, -12 }, -18, -18, "wtdavg backward (2a + b) / 3" },
        { LOUDNESS_LOOKAHEAD_TREND, 3, { -7, -7, -7, -7 }, -7, -7, "trend of a constant" },
        { LOUDNESS_LOOKAHEAD_TREND, 3, { -10, -9, -8, -7 }, -7, -7, "trend rising 1 dB per hop" },
        { LOUDNESS_LOOKAHEAD_TREND, 3, { -10, -10, -10, 20 }, 11, 11, "trend inside the window's range" },
        { LOUDNESS_LOOKAHEAD_TREND,
          3,
          { -10, -10, 20, 20 },
          20,
          20,
          "trend lowered to the window's largest" },
        { 42, 3, { -20, -10, -5, -1 }, -20, -20, "unknown mode acts as off" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Backward cases have their current hop in row 1, so a count of -1 reaches row 0 without
        // wrapping. In both weighted rows the later hop, -12, has weight 2: (-30 - 24) / 3 = -18.
        const auto r = statistic (c.mode, c.blockCount, c.values, c.blockCount < 0 ? 1 : 0);
        for (const auto& [got, expected] :
             { std::pair { r.primary, c.primary }, { r.secondary, c.secondary } })
        {
            // Infinities are compared exactly, because the difference of two equal infinities is
            // NaN and a tolerance means nothing there.
            if (std::isinf (expected))
            {
                EXPECT_EQ (got, expected);
            }
            else
            {
                EXPECT_NEAR (got, expected, 1e-4f);
            }
        }
    }

    // TrMean of 20 values trims two at each end; with blockCount 0 every mode returns the current
    // value, and a missing current value gives -inf.
    std::vector<float> twenty;
    for (int i = 0; i < 20; ++i)
        twenty.push_back ((float) i);
    // The outliers cancel in the sum, so the mean reveals how many values were dropped: 2 to 17
    // sum to 152, and 152 / 16 = 9.5, while dropping only one per end would give 152 / 18, about
    // 8.44.
    twenty[0] = -1000.0f;
    twenty[19] = 1000.0f;
    twenty[1] = -500.0f;
    twenty[18] = 500.0f;
    EXPECT_NEAR (statistic (LOUDNESS_LOOKAHEAD_TRIMMED_MEAN, 19, twenty).primary, 9.5f, 1e-4f);
    for (int mode = 0; mode < numLoudnessLookaheadModes; ++mode)
    {
        SCOPED_TRACE (mode);
        // The -3 in the next row lies outside a window of count 0. It must not leak into the
        // result, nor stand in for a missing current value.
        EXPECT_EQ (statistic (mode, 0, { -17.0f, -3.0f }).primary, -17.0f);
        EXPECT_EQ (statistic (mode, 0, { -inf, -3.0f }).primary, -inf);
    }
}

TEST (LoudnessLookahead, BackwardWindowNeverReadsBeforeTheFloor)
{
    const auto ring = ringOf ({ -1, -2, -3, -4, -5 });
    auto reader = readerOf (ring, 4, 5);
    std::vector<float> scratch;
    // Two hops written since the reset: positions below base - 2 are raised to it.
    reader.hasFloor = true;
    // The floor is a row position, and anything below it reads the floor row itself: base 4 with
    // offset -4 gives 0, raised to row 2, which holds -3.
    reader.floor = 2;
    EXPECT_EQ (reader.read (-4), -3.0f);
    // Raised positions still count as positions. The window reads rows 4, 3, 2, 2, 2, so the
    // divisor stays 5 and the mean is -18 / 5 = -3.6.
    EXPECT_FLOAT_EQ (computeLookaheadStatistic (LOUDNESS_LOOKAHEAD_AVERAGE, -4, reader, scratch).primary,
                     (-5.0f - 4.0f - 3.0f - 3.0f - 3.0f) / 5.0f);
    // Circular rows wrap, a row past the ring's block count is missing, a non-circular source clamps.
    EXPECT_EQ (readerOf (ring, 4, 5).read (2), -2.0f);
    // Base 4 plus offset 2 is row 6. A length of 5 wraps it to row 1, but a length of 7 leaves it
    // at 6, and the ring has only five blocks.
    EXPECT_EQ (readerOf (ring, 4, 7).read (2), -inf);
    auto clamped = readerOf (ring, 4, 5);
    clamped.circular = false;
    EXPECT_EQ (clamped.read (3), -5.0f);
    EXPECT_EQ (readerOf (ring, 0, 0).read (0), -inf);
}

TEST (LoudnessLookahead, TargetMapping)
{
    struct Case
    {
        // A lane of -99 acts as a marker: only a level inside the source range may return the
        // lane, so -99 in any other result would show that the wrong branch ran.
        float level, lane;
        int lowLevel;
        float expected;
        const char* label;
    };
    // Source range -40 .. -20, target -30 .. -10, gain in force -6 dB.
    const Case cases[] = {
        { -15, -99, 0, -5, "above: keeps its distance to the target maximum" },
        { -30, -22, 0, -22, "inside: the second lane" },
        { -45, -99, 0, -35, "below, Makeup: distance to the target minimum" },
        { -45, -99, 1, -51, "below, Hold: level + gain" },
        { -45, -99, 2, -45, "below, Bypass: level" },
        { -45, -99, 3, -160, "below, Gate: at most -160" },
        { -200, -99, 3, -200, "below, Gate: lower levels stay" },
        { std::numeric_limits<float>::quiet_NaN(),
          -99,
          2,
          std::numeric_limits<float>::quiet_NaN(),
          "not comparable" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // -15 lies 5 above the source maximum and gives -10 + 5 = -5. -45 lies 5 below the source
        // minimum and gives -30 - 5 = -35 under Makeup, or -45 - 6 = -51 under Hold.
        const float r = mapLookaheadToTarget (c.level, c.lane, -40, -20, -30, -10, c.lowLevel, -6);
        if (std::isnan (c.expected))
        {
            EXPECT_TRUE (std::isnan (r));
        }
        else
        {
            EXPECT_FLOAT_EQ (r, c.expected);
        }
    }
}

// The block processing's ring: one row written per detector hop at writeRow, read from outputRow,
// both wrapping at the ring's length. The incremental window must give what the exact evaluation
// gives at every hop, through mode, count and channel changes, missing values and rewrites.
TEST (LoudnessLookahead, IncrementalWindowMatchesExactEvaluation)
{
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> level (-60.0f, 0.0f);
    std::uniform_int_distribution<int> chance (0, 99);

    for (const int ringRows : { 1, 2, 5, 64 })
    {
        SCOPED_TRACE (ringRows);
        LoudnessTimeline ring;
        ASSERT_TRUE (ring.initialize (2, 0));
        ring.reserveBlocks (ringRows);
        LoudnessRingWriteLog writes;
        LoudnessLookaheadWindow window;
        window.reserve (ringRows);
        std::vector<float> scratch;
        scratch.reserve ((std::size_t) ringRows);
        int writeRow = 0, outputRow = 0, mode = LOUDNESS_LOOKAHEAD_AVERAGE, blockCount = ringRows - 1,
            channel = 0;
        std::int64_t hopsWritten = 0;
        // Starting the writer early fills the ring before the first read. With 5 rows, hop 4
        // writes row 4 while row 0 is read; after that each write lands on the row the output has
        // just left.
        const int lead = ringRows - 1; // detector hops measured before the first output hop
        for (int hop = 0; hop < 4000; ++hop)
        {
            const int roll = chance (random);
            // Of 100 rolls, 8 give a missing value and 2 give +inf, which a running sum cannot
            // take out again, since inf - inf is NaN. Channel 1 stays finite.
            const float value = roll < 8 ? -inf : (roll < 10 ? inf : level (random));
            for (int c = 0; c < 2; ++c)
                ring.at (writeRow, momentary, c)->values[0] = c == 0 ? value : level (random);
            // Rows are reused as the ring wraps, and the window carries state from hop to hop, so
            // every write has to reach the log it is given.
            writes.note (writeRow);
            if (hop % 500 == 499)
            {
                mode = chance (random) % numLoudnessLookaheadModes;
                // The magnitude stays below the ring's length, so a window never covers the same
                // row twice. A ring of one row allows only a count of 0.
                blockCount =
                    ringRows > 1 ? (chance (random) % ringRows) * (chance (random) < 30 ? -1 : 1) : 0;
                channel = chance (random) % 2;
            }
            if (hop >= lead)
            {
                LoudnessLookaheadReader reader = readerOf (ring, outputRow, ringRows);
                reader.channel = channel;
                if (blockCount < 0 && hopsWritten < -blockCount)
                {
                    reader.hasFloor = true;
                    reader.floor = outputRow - (int) hopsWritten;
                }
                const auto exact = computeLookaheadStatistic (mode, blockCount, reader, scratch);
                const auto fast = window.evaluate (mode, blockCount, reader, writes, scratch);
                // A second request in the same hop (another channel of a linked type) sees the same.
                const auto again = window.evaluate (mode, blockCount, reader, writes, scratch);
                for (const auto& [e, f] :
                     { std::pair { exact.primary, fast.primary }, { exact.secondary, fast.secondary } })
                {
                    // Sums built up over many hops may round differently from a fresh evaluation,
                    // hence the tolerance. Non-finite results must match exactly.
                    if (std::isfinite (e))
                    {
                        ASSERT_NEAR (f, e, 1e-3f)
                            << "hop " << hop << " mode " << mode << " count " << blockCount;
                    }
                    else
                    {
                        ASSERT_EQ (f, e) << "hop " << hop << " mode " << mode << " count " << blockCount;
                    }
                }
                ASSERT_EQ (again.primary, fast.primary);
                outputRow = outputRow >= ringRows - 1 ? 0 : outputRow + 1;
                ++hopsWritten;
            }
            writeRow = writeRow >= ringRows - 1 ? 0 : writeRow + 1;
        }
        // Only configuration changes rebuild: at most one per change, plus the first hop.
        EXPECT_LE (window.getRebuildCount(), 2u * 8u + 2u + 64u);
    }
}

// The engine's target mapping reads both lanes of the stream's ring and the ranges of the selected
// loudness type.
TEST (LoudnessLookahead, TargetLoudnessOfTheEngine)
{
    Loudness engine;
    setIntParam (engine, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY);
    setLufsRanges (engine, -40.0f, -20.0f, -30.0f, -10.0f);
    setIntParam (engine, PARAM_INT_LOW_LEVEL_TYPE_V3, 1);
    setIntParam (engine, PARAM_INT_LOOKAHEAD_MODE_V2, LOUDNESS_LOOKAHEAD_OFF);
    LoudnessLookaheadState state;
    ASSERT_TRUE (state.ring.initialize (1, 0));
    state.ringRows = 1;
    // The pointer is reused by every call of the lambda, so the ring must not grow after this
    // line.
    auto* entry = state.ring.at (0, LOUDNESS_TYPE_MOMENTARY, 0);
    const auto targetOf = [&] (float main, float lane) {
        entry->values[0] = main;
        entry->values[2] = lane;
        float level = 0.0f;
        const float target =
            engine.getLookaheadTargetLoudness (state, LOUDNESS_TYPE_SELECTED, 0, -6.0f, &level);
        EXPECT_EQ (level, main);
        return target;
    };
    EXPECT_FLOAT_EQ (targetOf (-15.0f, -99.0f), -5.0f);
    EXPECT_FLOAT_EQ (targetOf (-30.0f, -22.0f), -22.0f);
    EXPECT_FLOAT_EQ (targetOf (-45.0f, -99.0f), -51.0f) << "Low-Level Hold adds the gain";
}
} // namespace MARIVANE_UNITY_ID
