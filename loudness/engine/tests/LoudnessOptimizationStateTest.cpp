/*
 * Checks the records that hold, per loudness type and channel, a pair of values in each of three
 * caches: minimum and maximum for the source and the distribution bounds, loudness and range for
 * the distribution shape. The first tests use the state object alone and cover its defaults of
 * -160 and 40, resizing, reads across channels and the choice of records a write reaches. The last
 * two go through an engine, which fills the distribution caches either from the source records,
 * once the state allows it, or from the distribution parameters.
 */
#include "EngineTestEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
using Cache = LoudnessOptimizationState::Cache;
constexpr int momentary = LOUDNESS_TYPE_MOMENTARY;
} // namespace

TEST (LoudnessOptimizationState, EmptyCachesAnswerTheMetersRange)
{
    LoudnessOptimizationState state;
    EXPECT_EQ (state.getCacheFirst (Cache::source, momentary, -1), -160.0f);
    EXPECT_EQ (state.getCacheSecond (Cache::distributionShape, momentary, 0), 40.0f);
    // With no records the write must be a no-op that also creates none, which the channel count on
    // the next line confirms.
    state.setDistributionCacheMin (momentary, -30.0f); // no records: nothing to write
    EXPECT_EQ (state.getNumCacheChannels(), 0);
    EXPECT_EQ (state.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_NONE);
    state.startOptimizing();
    EXPECT_EQ (state.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING);
    state.finishOptimization();
    EXPECT_EQ (state.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    state.resetOptimization();
    EXPECT_EQ (state.getOptimizationState(), LOUDNESS_OPTIMIZATION_STATE_NONE);
}

TEST (LoudnessOptimizationState, ResizeKeepsRecordsAndAddsTheDefaultRange)
{
    LoudnessOptimizationState state;
    state.resizeChannelCaches (1);
    state.setCacheFirst (Cache::source, momentary, 0, -31.0f);
    state.resizeChannelCaches (3);
    EXPECT_EQ (state.getCacheFirst (Cache::source, momentary, 0), -31.0f);
    EXPECT_EQ (state.getCacheFirst (Cache::source, momentary, 2), -160.0f);
    EXPECT_EQ (state.getCacheSecond (Cache::source, momentary, 2), 40.0f);
    // A negative count acts like 0 and drops the records instead of being used as a size.
    state.resizeChannelCaches (-4);
    EXPECT_EQ (state.getNumCacheChannels(), 0);
}

TEST (LoudnessOptimizationState, ReadsOverChannelsPassOverNaN)
{
    LoudnessOptimizationState state;
    state.resizeChannelCaches (3);
    // Channel -1 takes the smallest first value and the largest second value. The NaN sits in the
    // middle of one row and at the end of the other, so a fold that let NaN replace its running
    // result would miss -25 or -2.
    const float firsts[] = { -20.0f, std::nanf (""), -25.0f };
    const float seconds[] = { -5.0f, -2.0f, std::nanf ("") };
    for (int c = 0; c < 3; ++c)
    {
        state.setCacheFirst (Cache::distributionBounds, LOUDNESS_TYPE_RMS, c, firsts[c]);
        state.setCacheSecond (Cache::distributionBounds, LOUDNESS_TYPE_RMS, c, seconds[c]);
    }
    EXPECT_EQ (state.getCacheFirst (Cache::distributionBounds, LOUDNESS_TYPE_RMS, -1), -25.0f);
    EXPECT_EQ (state.getCacheSecond (Cache::distributionBounds, LOUDNESS_TYPE_RMS, -1), -2.0f);
    // A read of one channel returns the stored value as it is, NaN included; only the read across
    // channels skips it. Channels 3 and -2 name no record and give the defaults.
    EXPECT_TRUE (std::isnan (state.getCacheFirst (Cache::distributionBounds, LOUDNESS_TYPE_RMS, 1)));
    EXPECT_EQ (state.getCacheFirst (Cache::distributionBounds, LOUDNESS_TYPE_RMS, 3), -160.0f);
    EXPECT_EQ (state.getCacheSecond (Cache::distributionBounds, LOUDNESS_TYPE_RMS, -2), 40.0f);

    for (int c = 0; c < 3; ++c)
        state.setCacheFirst (Cache::source, momentary, c, std::nanf (""));
    // With every value skipped, the fold returns its starting point: +inf for a minimum and,
    // below, -inf for a maximum. That differs from having no records at all, which gives -160 and
    // 40.
    EXPECT_EQ (state.getCacheFirst (Cache::source, momentary, -1), inf) << "every value NaN";
    for (int c = 0; c < 3; ++c)
        state.setCacheSecond (Cache::source, momentary, c, std::nanf (""));
    EXPECT_EQ (state.getCacheSecond (Cache::source, momentary, -1), -inf);
}

TEST (LoudnessOptimizationState, WritesChooseTypesAndChannels)
{
    struct Case
    {
        int type, channel;
        std::vector<std::pair<int, int>> written; // (type, channel)
        const char* label;
    };
    const Case cases[] = {
        { momentary, 1, { { momentary, 1 } }, "one type, one channel" },
        { momentary,
          -1,
          { { momentary, 0 }, { momentary, 1 }, { momentary, 2 } },
          "channel -1: every channel" },
        { LOUDNESS_TYPE_RMS_LINKED,
          2,
          { { LOUDNESS_TYPE_RMS_LINKED, 0 },
            { LOUDNESS_TYPE_RMS_LINKED, 1 },
            { LOUDNESS_TYPE_RMS_LINKED, 2 } },
          "a linked type: every channel" },
        { momentary, 3, {}, "channel past the records" },
        { momentary, -2, {}, "channel below -1" },
        { 12, 0, {}, "type 12" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Each case starts from fresh records, and the loops below visit every type and channel,
        // so a write that also hit a neighbouring record would be noticed.
        LoudnessOptimizationState state;
        state.resizeChannelCaches (3);
        state.setDistributionCacheLoudness (c.type, c.channel, -18.0f);
        for (int t = 0; t < numLoudnessTypes; ++t)
            for (int ch = 0; ch < 3; ++ch)
            {
                const bool expected =
                    std::find (c.written.begin(), c.written.end(), std::pair { t, ch }) != c.written.end();
                EXPECT_EQ (state.getCacheFirst (Cache::distributionShape, t, ch), expected ? -18.0f : -160.0f)
                    << t << " " << ch;
            }
    }

    // LOUDNESS_TYPE_AUTO writes every type; min and max always write every channel.
    LoudnessOptimizationState state;
    state.resizeChannelCaches (2);
    // Channel 1 is named, yet linked types take the value in both channels. That is why the check
    // on channel 0 below expects 9 for a linked type and the untouched default of 40 for the
    // others.
    state.setDistributionCacheRange (LOUDNESS_TYPE_AUTO, 1, 9.0f);
    state.setDistributionCacheMax (LOUDNESS_TYPE_AUTO, -3.0f);
    state.setDistributionCacheMin (14, -99.0f); // not a type: nothing
    for (int t = 0; t < numLoudnessTypes; ++t)
    {
        EXPECT_EQ (state.getCacheSecond (Cache::distributionShape, t, 1), 9.0f);
        EXPECT_EQ (state.getCacheSecond (Cache::distributionShape, t, 0),
                   isLinkedLoudnessType (t) ? 9.0f : 40.0f);
        EXPECT_EQ (state.getCacheSecond (Cache::distributionBounds, t, 0), -3.0f);
        EXPECT_EQ (state.getCacheFirst (Cache::distributionBounds, t, -1), -160.0f);
    }
}

TEST (LoudnessEngineRecords, DistributionCacheFollowsTheSourceCache)
{
    // The two channels hold -31 to -15 and -25 to -11, so neither has both extremes: a result of
    // -31 to -11 can come only from combining them.
    TestEngine engine (2);
    for (int c = 0; c < 2; ++c)
    {
        engine.setCacheFirst (Cache::source, momentary, c, c == 0 ? -31.0f : -25.0f);
        engine.setCacheSecond (Cache::source, momentary, c, c == 0 ? -15.0f : -11.0f);
    }
    engine.updateDistributionCache (momentary, -1);
    EXPECT_EQ (engine.getDistributionCacheMin (momentary), -160.0f) << "nothing before an analysis";

    // The same call did nothing a moment ago; the state decides whether the source records are
    // copied. The combined bounds then give the shape: loudness (-31 - 11) / 2 = -21 and range -11
    // + 31 = 20.
    engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    engine.updateDistributionCache (momentary, -1);
    EXPECT_EQ (engine.getSourceCacheMin (momentary), -31.0f);
    EXPECT_EQ (engine.getSourceCacheMax (momentary), -11.0f);
    EXPECT_EQ (engine.getDistributionCacheMin (momentary), -31.0f);
    EXPECT_EQ (engine.getDistributionCacheMax (momentary), -11.0f);
    EXPECT_EQ (engine.getDistributionCacheLoudness (momentary), -21.0f);
    EXPECT_EQ (engine.getDistributionCacheRange (momentary), 20.0f);

    // A channel without a source record widens to the meters' range.
    engine.updateDistributionCache (momentary, 5);
    // Channel 5 has no record, so the source reads give -160 and 40, and these replace the bounds
    // found before.
    EXPECT_EQ (engine.getDistributionCacheMin (momentary), -160.0f);
    EXPECT_EQ (engine.getDistributionCacheMax (momentary), 40.0f);

    // Type 13 reads the selected type.
    engine.setInt (PARAM_INT_LOUDNESS_TYPE_V2, momentary, false, nullptr);
    EXPECT_EQ (engine.getSourceCacheMin (LOUDNESS_TYPE_AUTO), -31.0f);
    EXPECT_EQ (engine.getSourceCacheMin (momentary, 1), -25.0f);

    // No channel at all.
    TestEngine empty;
    // The engine has no channels, but one record exists to receive the result. The minimum search
    // starts at 40 and the maximum search at -160, and with no channel to visit they stay
    // inverted: loudness (40 - 160) / 2 = -60, range -160 - 40 = -200.
    empty.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_OPTIMIZING);
    empty.resizeChannelCaches (1);
    empty.updateDistributionCache (momentary, -1);
    EXPECT_EQ (empty.getDistributionCacheMin (momentary), 40.0f);
    EXPECT_EQ (empty.getDistributionCacheMax (momentary), -160.0f);
    EXPECT_EQ (empty.getDistributionCacheLoudness (momentary), -60.0f);
    EXPECT_EQ (empty.getDistributionCacheRange (momentary), -200.0f);
}

TEST (LoudnessEngineRecords, DistributionParametersWriteTheCaches)
{
    TestEngine engine (2);
    engine.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SHORT_TERM, false, nullptr);
    engine.setFloat (PARAM_FLOAT_DISTRIBUTION_MIN, false, nullptr, -30.0f);
    engine.setFloat (PARAM_FLOAT_DISTRIBUTION_MAX, false, nullptr, -10.0f);
    // Applying either bound uses both: -30 and -10 also yield the loudness -20 and the range 20,
    // written to both channels of the selected type.
    engine.applyDistributionParameter (PARAM_FLOAT_DISTRIBUTION_MAX);
    EXPECT_EQ (engine.getDistributionCacheMin (LOUDNESS_TYPE_SHORT_TERM, 1), -30.0f);
    EXPECT_EQ (engine.getDistributionCacheLoudness (LOUDNESS_TYPE_SHORT_TERM, 0), -20.0f);
    EXPECT_EQ (engine.getDistributionCacheRange (LOUDNESS_TYPE_SHORT_TERM), 20.0f);
    EXPECT_EQ (engine.getDistributionCacheMin (momentary), -160.0f) << "only the selected type";

    engine.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_AUTO, false, nullptr);
    engine.setFloat (PARAM_FLOAT_DISTRIBUTION_LOUDNESS, false, nullptr, -16.0f);
    engine.setFloat (PARAM_FLOAT_DISTRIBUTION_RANGE, false, nullptr, 8.0f);
    // The opposite direction: loudness and range determine the bounds, -16 - 4 = -20 and -16 + 4 =
    // -12. With AUTO selected, every type receives them.
    engine.applyDistributionParameter (PARAM_FLOAT_DISTRIBUTION_RANGE);
    for (int t = 0; t < numLoudnessTypes; ++t)
    {
        EXPECT_EQ (engine.getDistributionCacheMin (t), -20.0f);
        EXPECT_EQ (engine.getDistributionCacheMax (t), -12.0f);
    }
    engine.applyDistributionParameter (PARAM_FLOAT_BLOCK_SIZE); // not a distribution parameter
    EXPECT_EQ (engine.getDistributionCacheMin (momentary), -20.0f);
}
} // namespace MARIVANE_UNITY_ID
