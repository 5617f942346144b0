/*
 * Checks the plain functions around the loudness distribution: percentiles of a sorted list, the
 * rank of a position among a type's scaled values, clearing, and resizing the per-channel
 * statistics. The distributions are filled by hand, so no audio is analysed. The rank is tested
 * first on a bare distribution with the selected type passed in, then through an engine that takes
 * that type from its own parameter.
 */
#include "EngineTestEngine.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

TEST (LoudnessReferenceDistribution, PercentileOfSorted)
{
    struct Case
    {
        std::vector<float> values;
        float p, expected;
        const char* label;
    };
    const Case cases[] = {
        { {}, 0.3f, 0.5f, "empty" },
        { { -7.0f }, 0.9f, -7.0f, "one value" },
        { { 0.0f, 10.0f }, 0.25f, 2.5f, "interpolated" },
        { { 0.0f, 10.0f }, -1.0f, 0.0f, "p below 0" },
        { { 0.0f, 10.0f }, 3.0f, 10.0f, "p above 1" },
        { { 0.0f, 10.0f }, std::nanf (""), 0.0f, "NaN p" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // An empty list gives 0.5 whatever p is. Otherwise p is held to 0 .. 1, with NaN counting
        // as 0, and scaled to the last index: p = 0.25 over two values is index 0.25, so 0 + 0.25
        // x 10 = 2.5.
        EXPECT_FLOAT_EQ (percentileOfSorted (c.values, c.p), c.expected);
    }
}

TEST (LoudnessReferenceDistribution, RankAndClear)
{
    LoudnessReferenceDistribution d;
    // Without a distribution the rank is the clamped position.
    EXPECT_EQ (distributionRank (d, 0, 0, 0.25f), 0.25f);
    EXPECT_EQ (distributionRank (d, 0, 0, 1.7f), 1.0f);
    EXPECT_EQ (distributionRank (d, 0, 0, -0.3f), 0.0f);

    d.scaledValues[2] = { 0.1f, 0.2f, 0.5f, 0.9f };
    d.hasDistribution[2] = true;
    EXPECT_EQ (distributionRank (d, 2, 0, 0.1f), 0.0f) << "equal to the smallest";
    // The rank is the share of values strictly below the position: 0.1 and 0.2 lie below 0.3, so 2
    // / 4 = 0.5.
    EXPECT_EQ (distributionRank (d, 2, 0, 0.3f), 0.5f);
    EXPECT_EQ (distributionRank (d, 2, 0, 1.0f), 1.0f) << "above every value";
    EXPECT_EQ (distributionRank (d, LOUDNESS_TYPE_AUTO, 2, 0.3f), 0.5f) << "13 stands for the selected type";
    // Type 12 has no distribution of its own and does not borrow the selected type's, so the
    // position itself comes back.
    EXPECT_EQ (distributionRank (d, 12, 2, 0.3f), 0.3f);

    d.scratchValues = { 1.0f, 2.0f };
    d.sortedValues[2] = { -20.0f };
    d.fileName = "x.wav";
    // Taken before clear() to show that the vector is emptied in place: the capacity, and with it
    // the address, must survive.
    const auto* storage = d.scaledValues[2].data();
    d.clear();
    EXPECT_FALSE (d.hasTypeDistribution (2, 0));
    EXPECT_TRUE (d.scaledValues[2].empty());
    EXPECT_EQ (d.scaledValues[2].data(), storage) << "storage kept";
    EXPECT_EQ (d.scratchValues.size(), 2u);
    EXPECT_EQ (d.percentileMin[5], -160.0f);
    EXPECT_EQ (d.percentileMax[5], 40.0f);
    EXPECT_TRUE (d.fileName.isEmpty());

    // The engine's rank reads its analysis distribution with the selected type for 13.
    TestEngine engine;
    EXPECT_EQ (engine.getAnalysisRank (0, 0.25f), 0.25f);
    EXPECT_EQ (engine.getAnalysisRank (0, 1.7f), 1.0f);
    EXPECT_EQ (engine.getAnalysisRank (0, -0.3f), 0.0f);
    // The selected type has to match the filled slot 2; with another type selected the last check
    // would get back the plain position 0.3.
    engine.setInt (PARAM_INT_LOUDNESS_TYPE_V2, 2, false, nullptr);
    engine.analysisDistribution.scaledValues[2] = { 0.1f, 0.2f, 0.5f, 0.9f };
    engine.analysisDistribution.hasDistribution[2] = true;
    EXPECT_EQ (engine.getAnalysisRank (LOUDNESS_TYPE_AUTO, 0.3f), 0.5f);
}

TEST (LoudnessEngineHelpers, ChannelStatisticsResizeOnlyForAnotherCount)
{
    LoudnessChannelStatistics statistics;
    resizeChannelStatistics (statistics, 2);
    ASSERT_EQ (statistics.levels.size(), 2u);
    EXPECT_EQ (statistics.levels[1].first, -std::numeric_limits<float>::infinity());
    statistics.primarySmoothing[0].active = true;
    statistics.levels[0].first = -3.0f;
    resizeChannelStatistics (statistics, 2); // same count: nothing changes
    EXPECT_TRUE (statistics.primarySmoothing[0].active);
    resizeChannelStatistics (statistics, 3); // another count: every entry replaced
    EXPECT_FALSE (statistics.primarySmoothing[0].active);
    EXPECT_EQ (statistics.levels[0].first, -std::numeric_limits<float>::infinity());
    EXPECT_EQ (statistics.secondarySmoothing[2].lastValue, -std::numeric_limits<float>::infinity());
    EXPECT_EQ (statistics.secondarySmoothing[2].statistics[4], 0.0f);
    // A negative count empties the lists; converted unchecked to an unsigned size it would ask for
    // a huge allocation.
    resizeChannelStatistics (statistics, -1);
    EXPECT_TRUE (statistics.levels.empty());
}
} // namespace MARIVANE_UNITY_ID
