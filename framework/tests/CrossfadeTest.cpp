/*
 * Checks the linear mix of two sample arrays, from * (1 - ratio) + to * ratio, with a constant
 * ratio and with one that moves by a step per sample. Both calls report the ratio they ended on
 * through their last argument.
 */
#include "framework/core/dsp/PluginCrossfade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace MARIVANE_UNITY_ID
{

TEST (PluginCrossfade, ConstantRatioIsClampedAndReported)
{
    const std::vector<float> from { 2.0f, -2.0f, 4.0f };
    const std::vector<float> to { 0.0f, 2.0f, 8.0f };
    struct Case
    {
        float ratio;
        float applied;
    };
    // Ratios are limited to 0..1 and NaN falls to 0. With 0.25 the first sample is 2 * 0.75 + 0 *
    // 0.25 = 1.5.
    const Case cases[] = { { 0.25f, 0.25f }, { -1.0f, 0.0f }, { 3.0f, 1.0f }, { std::nanf (""), 0.0f } };
    for (const auto& c : cases)
    {
        std::vector<float> out (3);
        // Starts outside 0..1, so a call that leaves it unwritten fails the comparison.
        float current = -5.0f;
        PluginCrossfade::apply (from.data(), to.data(), out.data(), out.size(), c.ratio, current);
        EXPECT_EQ (current, c.applied) << c.ratio;
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ (out[i], from[i] * (1.0f - c.applied) + to[i] * c.applied);
    }
}

TEST (PluginCrossfade, RampHoldsItsTargetAndWorksInPlace)
{
    std::vector<float> samples (8, 1.0f);
    const std::vector<float> to (8, 0.0f);
    float current = 0.0f;
    // From 0 towards 0.5 in steps of 0.25: 0.25, then 0.5 held for the rest of the block.
    PluginCrossfade::applyRamp (
        samples.data(), to.data(), samples.data(), samples.size(), 0.0f, 0.25f, 0.5f, current);
    // The ratio advances before the first sample is mixed: 1 * 0.75 + 0 * 0.25.
    EXPECT_FLOAT_EQ (samples[0], 0.75f);
    for (size_t i = 1; i < samples.size(); ++i)
        EXPECT_FLOAT_EQ (samples[i], 0.5f);
    EXPECT_FLOAT_EQ (current, 0.5f);

    PluginCrossfade::applyRamp (nullptr, nullptr, nullptr, 0, 0.3f, 0.1f, 1.0f, current);
    EXPECT_FLOAT_EQ (current, 0.3f) << "no samples: the start ratio";

    std::vector<float> out (4);
    const std::vector<float> from (4, 0.0f);
    const std::vector<float> ones (4, 1.0f);
    PluginCrossfade::applyRamp (from.data(), ones.data(), out.data(), out.size(), 0.7f, 0.0f, 0.0f, current);
    EXPECT_FLOAT_EQ (current, 0.7f) << "a step of 0 is a constant crossfade at the start ratio";
    EXPECT_FLOAT_EQ (out[3], 0.7f);
}
} // namespace MARIVANE_UNITY_ID
