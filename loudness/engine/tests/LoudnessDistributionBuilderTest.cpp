// The distribution record's builder and queries: the scaled list between two percentiles, the rebuild
// from the sorted lists, the bounds and level queries, the move and the cache update from an analysis.

#include "EngineTestEngine.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

namespace MARIVANE_UNITY_ID
{

namespace
{
std::vector<float> ramp (int count, float first = 0.0f)
{
    std::vector<float> values ((std::size_t) count);
    std::iota (values.begin(), values.end(), first);
    return values;
}
} // namespace

TEST (LoudnessDistributionBuilder, ScaledListBetweenPercentiles)
{
    struct Case
    {
        std::vector<float> sorted;
        float pMin, pMax;
        bool built;
        float lower, upper;
        std::size_t entries;
        float first, last;
        const char* label;
    };
    const Case cases[] = {
        { ramp (101), 0.1f, 0.95f, true, 10.0f, 95.0f, 86, 0.0f, 1.0f, "defaults over 0..100" },
        { ramp (101), 0.95f, 0.1f, true, 10.0f, 95.0f, 86, 0.0f, 1.0f, "percentiles in either order" },
        { ramp (101), -1.0f, 2.0f, true, 0.0f, 100.0f, 101, 0.0f, 1.0f, "percentiles clamped" },
        { { -20.0f, -20.0f, -20.0f, -20.0f }, 0.1f, 0.95f, true, -20.0f, -20.0f, 4, 0.5f, 0.5f, "all equal" },
        { { -12.0f }, 0.1f, 0.95f, true, -12.0f, -12.0f, 1, 0.5f, 0.5f, "one value" },
        { {}, 0.1f, 0.95f, false, 0.0f, 0.0f, 0, 0.0f, 0.0f, "empty" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        float lower = 0.0f, upper = 0.0f;
        std::vector<float> scaled { 7.0f };
        EXPECT_EQ (
            LoudnessReferenceDistribution::buildScaledList (c.sorted, &lower, &upper, scaled, c.pMin, c.pMax),
            c.built);
        ASSERT_EQ (scaled.size(), c.entries);
        if (! c.built)
            continue;
        EXPECT_FLOAT_EQ (lower, c.lower);
        EXPECT_FLOAT_EQ (upper, c.upper);
        EXPECT_FLOAT_EQ (scaled.front(), c.first);
        EXPECT_FLOAT_EQ (scaled.back(), c.last);
        EXPECT_TRUE (std::is_sorted (scaled.begin(), scaled.end()));
    }

    // Values are placed between the bounds: 0..100 between 10 and 95 puts 52.5 at one half.
    float lower = 0.0f, upper = 0.0f;
    std::vector<float> scaled;
    ASSERT_TRUE (
        LoudnessReferenceDistribution::buildScaledList (ramp (101), &lower, &upper, scaled, 0.1f, 0.95f));
    EXPECT_FLOAT_EQ (scaled[40], 40.0f / 85.0f); // value 50

    // Bounds that are not finite fail the build (after writing them).
    const std::vector<float> infinite { -std::numeric_limits<float>::infinity(), 0.0f };
    EXPECT_FALSE (
        LoudnessReferenceDistribution::buildScaledList (infinite, &lower, &upper, scaled, 0.0f, 1.0f));
    EXPECT_FALSE (std::isfinite (lower));
}

TEST (LoudnessDistributionBuilder, RebuildBoundsAndLevels)
{
    LoudnessReferenceDistribution d;
    d.sortedValues[LOUDNESS_TYPE_MOMENTARY] = ramp (101, -60.0f);
    d.sortedValues[LOUDNESS_TYPE_PEAK] = ramp (11, -20.0f);

    // Every type: the two types with values are rebuilt although the others make the result false.
    EXPECT_FALSE (d.rebuildScaledLists (true, 0, 0.1f, 0.95f));
    EXPECT_TRUE (d.hasTypeDistribution (LOUDNESS_TYPE_MOMENTARY, 0));
    EXPECT_TRUE (d.hasTypeDistribution (LOUDNESS_TYPE_PEAK, 0));
    EXPECT_FALSE (d.hasTypeDistribution (LOUDNESS_TYPE_RMS, 0));
    EXPECT_FALSE (d.hasAllTypeDistributions (true, 0));
    EXPECT_TRUE (d.hasAllTypeDistributions (false, LOUDNESS_TYPE_PEAK));
    EXPECT_FALSE (d.hasAllTypeDistributions (false, LOUDNESS_TYPE_AUTO)) << "13 is not resolved here";
    EXPECT_FLOAT_EQ (d.percentileMin[LOUDNESS_TYPE_MOMENTARY], -50.0f);
    EXPECT_FLOAT_EQ (d.percentileMax[LOUDNESS_TYPE_MOMENTARY], 35.0f);

    // One type alone; a type above 11 or without values fails and changes nothing.
    EXPECT_TRUE (d.rebuildScaledLists (false, LOUDNESS_TYPE_PEAK, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ (d.percentileMin[LOUDNESS_TYPE_PEAK], -20.0f);
    EXPECT_FLOAT_EQ (d.percentileMax[LOUDNESS_TYPE_PEAK], -10.0f);
    EXPECT_FALSE (d.rebuildScaledLists (false, 12, 0.0f, 1.0f));
    EXPECT_FALSE (d.rebuildScaledLists (false, LOUDNESS_TYPE_RMS, 0.0f, 1.0f));

    float lo = 0.0f, hi = 0.0f;
    EXPECT_TRUE (d.getPercentileBounds (LOUDNESS_TYPE_AUTO, LOUDNESS_TYPE_PEAK, &lo, &hi));
    EXPECT_FLOAT_EQ (lo, -20.0f);
    EXPECT_FLOAT_EQ (hi, -10.0f);
    EXPECT_FALSE (d.getPercentileBounds (LOUDNESS_TYPE_RMS, 0, &lo, &hi));
    EXPECT_FALSE (d.getPercentileBounds (12, 0, &lo, &hi));

    // The level at a fraction follows the scaled list; without a distribution it is linear and clamped.
    EXPECT_FLOAT_EQ (d.levelAtFraction (LOUDNESS_TYPE_PEAK, 0, 0.5f, -30.0f, -10.0f), -20.0f);
    EXPECT_FLOAT_EQ (d.levelAtFraction (LOUDNESS_TYPE_RMS, 0, 0.25f, -30.0f, -10.0f), -25.0f);
    EXPECT_FLOAT_EQ (d.levelAtFraction (LOUDNESS_TYPE_RMS, 0, 1.5f, -30.0f, -10.0f), -10.0f);

    // The move takes the lists and exchanges the texts; scratch values are emptied.
    LoudnessReferenceDistribution target;
    target.fileName = "old.wav";
    target.scratchValues = { 1.0f };
    d.fileName = "new.wav";
    target.moveFrom (d);
    EXPECT_EQ (target.fileName, "new.wav");
    EXPECT_EQ (d.fileName, "old.wav");
    EXPECT_TRUE (target.scratchValues.empty());
    EXPECT_EQ (target.sortedValues[LOUDNESS_TYPE_MOMENTARY].size(), 101u);
    EXPECT_TRUE (target.hasTypeDistribution (LOUDNESS_TYPE_PEAK, 0));
    EXPECT_FLOAT_EQ (target.percentileMax[LOUDNESS_TYPE_PEAK], -10.0f);
}

TEST (LoudnessDistributionBuilder, CachesFollowTheAnalysisDistribution)
{
    TestEngine engine (2);
    engine.analysisDistribution.sortedValues[LOUDNESS_TYPE_SHORT_TERM] = ramp (101, -60.0f);
    ASSERT_TRUE (
        engine.analysisDistribution.rebuildScaledLists (false, LOUDNESS_TYPE_SHORT_TERM, 0.1f, 0.95f));

    // Nothing before an analysis.
    engine.updateDistributionCacheFromAnalysis (LOUDNESS_TYPE_AUTO);
    EXPECT_EQ (engine.getDistributionCacheMin (LOUDNESS_TYPE_SHORT_TERM), -160.0f);

    engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    engine.updateDistributionCacheFromAnalysis (LOUDNESS_TYPE_AUTO);
    for (int c : { 0, 1 })
    {
        EXPECT_FLOAT_EQ (engine.getDistributionCacheMin (LOUDNESS_TYPE_SHORT_TERM, c), -50.0f);
        EXPECT_FLOAT_EQ (engine.getDistributionCacheMax (LOUDNESS_TYPE_SHORT_TERM, c), 35.0f);
        EXPECT_FLOAT_EQ (engine.getDistributionCacheLoudness (LOUDNESS_TYPE_SHORT_TERM, c), -7.5f);
        EXPECT_FLOAT_EQ (engine.getDistributionCacheRange (LOUDNESS_TYPE_SHORT_TERM, c), 85.0f);
    }
    // A type without a distribution keeps its caches.
    EXPECT_EQ (engine.getDistributionCacheMin (LOUDNESS_TYPE_MOMENTARY), -160.0f);
    EXPECT_EQ (engine.getDistributionCacheMax (LOUDNESS_TYPE_MOMENTARY), 40.0f);
}
} // namespace MARIVANE_UNITY_ID
