// Parameter ramps, jitter and quantisation.

#include "loudness/contour/LoudnessRamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace MARIVANE_UNITY_ID
{

TEST (ContourRamp, StepsAndLimits)
{
    RampConfig config { 100, 1000, 2000, 1 };
    float inc = 0.0f;
    // Rising moves take the release time, falling moves the attack time.
    EXPECT_FLOAT_EQ (LoudnessRampProcessor::rampStep (inc, config, 0.0f, 10.0f), 0.5f);
    EXPECT_FLOAT_EQ (inc, 0.005f);
    EXPECT_FLOAT_EQ (LoudnessRampProcessor::rampStep (inc, config, 0.0f, -10.0f), -1.0f);
    // Never past the target; a difference below 0.001 is never closed.
    RampConfig quick { 100, 10, 10, 1 };
    EXPECT_FLOAT_EQ (LoudnessRampProcessor::rampStep (inc, quick, 9.9f, 10.0f), 10.0f);
    EXPECT_FLOAT_EQ (LoudnessRampProcessor::rampStep (inc, config, 9.9f, 10.0f), 9.905f);
    EXPECT_FLOAT_EQ (LoudnessRampProcessor::rampStep (inc, config, 1.0f, 1.0005f), 1.0f);
    EXPECT_EQ (inc, 0.0f);
    RampConfig oneStep { 2000, 2000, 2000, 1 };
    EXPECT_FLOAT_EQ (LoudnessRampProcessor::rampStep (inc, oneStep, 1.0f, 1.002f), 1.002f);
    // Attack and release of 0 samples jump.
    RampConfig immediate { 100, 0, 0, 1 };
    EXPECT_FLOAT_EQ (LoudnessRampProcessor::rampStep (inc, immediate, 0.0f, 42.0f), 42.0f);
    // Inertial types never slow down while moving one way, and restart after a reversal.
    RampConfig inertial { 100, 1000, 1000, 3 };
    inc = 0.0f;
    const auto first = LoudnessRampProcessor::rampStep (inc, inertial, 0.0f, 100.0f);
    EXPECT_FLOAT_EQ (first, 10.0f);
    const auto fast = inc;
    LoudnessRampProcessor::rampStep (inc, inertial, first, 20.0f);
    EXPECT_FLOAT_EQ (inc, fast);
    LoudnessRampProcessor::rampStep (inc, inertial, 20.0f, 10.0f);
    EXPECT_FLOAT_EQ (inc, -0.01f);
}

TEST (ContourRamp, DitherAndQuantisation)
{
    EXPECT_TRUE (LoudnessRampProcessor::isDitherActive (0, 0.04f));
    EXPECT_TRUE (LoudnessRampProcessor::isDitherActive (2, 1.0f));
    EXPECT_FALSE (LoudnessRampProcessor::isDitherActive (1, 0.04f));
    EXPECT_FALSE (LoudnessRampProcessor::isDitherActive (3, 0.04f));
    EXPECT_FALSE (LoudnessRampProcessor::isDitherActive (0, 0.0f));
    EXPECT_FLOAT_EQ (LoudnessRampProcessor::ditherStep (0.04f), 0.01f);
    EXPECT_FLOAT_EQ (LoudnessRampProcessor::ditherStep (1.0f), 0.25f);

    EXPECT_EQ (LoudnessRampProcessor::seedFor (0), 0x9E3779B9u ^ 0xA5A5A5A5u);
    // (index + 1) x 0x9E3779B9 = 0xA5A5A5A5 would seed 0: 0xA5A5A5A5 instead. 0x144CBC89 is the
    // inverse of 0x9E3779B9 modulo 2^32.
    const auto index = (int) (0xA5A5A5A5u * 0x144CBC89u - 1u);
    EXPECT_EQ (0x9E3779B9u * 0x144CBC89u, 1u);
    EXPECT_EQ (LoudnessRampProcessor::seedFor (index), 0xA5A5A5A5u);

    DitherState dither;
    const auto j1 = LoudnessRampProcessor::drawJitter (dither, 7, 0, 0.25f);
    EXPECT_EQ (LoudnessRampProcessor::drawJitter (dither, 7, 0, 0.25f), j1);
    const auto j2 = LoudnessRampProcessor::drawJitter (dither, 8, 0, 0.25f);
    EXPECT_NE (j2, j1);
    for (int token = 9; token < 1000; ++token)
    {
        const auto j = LoudnessRampProcessor::drawJitter (dither, token, 0, 0.25f);
        ASSERT_GT (j, -0.125f);
        ASSERT_LT (j, 0.125f);
    }

    EXPECT_FLOAT_EQ (LoudnessRampProcessor::quantizeToStep (1.0f, 1.26f, 0.25f, 0.0f), 1.25f);
    EXPECT_FLOAT_EQ (LoudnessRampProcessor::quantizeToStep (1.0f, 1.125f, 0.25f, 0.0f), 1.25f); // half away
    const auto inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (LoudnessRampProcessor::quantizeToStep (-inf, 3.3f, 0.25f, 0.0f), 3.3f);
    EXPECT_EQ (LoudnessRampProcessor::quantizeToStep (1.0f, inf, 0.25f, 0.0f), inf);
}

TEST (ContourRamp, ContourSettingsRamp)
{
    ContourSettingsValues current, target;
    current.referenceLevel = -std::numeric_limits<float>::infinity();
    target = { 83.0f, 0.3f, 0.0f, -6.0f, 0.0f };
    ContourRampState state;
    RampConfig config { 100, 1000, 1000, 0 };
    // An infinite current takes the target first.
    LoudnessRampProcessor::rampContourSettings (current, target, state, config, 1, 0, 0.04f, nullptr);
    EXPECT_TRUE (contourValuesEqual (current, target));
    // Quantised to 0.01 steps around the current value, then ramped 100 samples of 1000.
    target.marivaneGain = -16.0f;
    target.contourWeight = 0.9f;
    LoudnessRampProcessor::rampContourSettings (current, target, state, config, 2, 0, 0.04f, nullptr);
    EXPECT_NEAR (current.marivaneGain, -7.0f, 0.002f);
    EXPECT_NEAR (current.contourWeight, 0.3f + 0.06f, 1e-5f);
    // Linked channels share one jitter through the shared dither state.
    ContourRampState other;
    LoudnessRampProcessor::rampContourSettings (current, target, other, config, 3, 0, 0.04f, &state.dither);
    EXPECT_EQ (state.dither.token, 3);
    LoudnessRampProcessor::resetContourRamp (state);
    EXPECT_EQ (state.dither.token, -1);
    EXPECT_EQ (state.dither.state, 0u);
    EXPECT_EQ (state.increments[3], 0.0f);

    // The general procedure: the first call copies, later calls ramp.
    float now[2] = { 0.0f, 0.0f }, goal[2] = { 1.0f, 2.0f }, increments[2] = {};
    const bool quantised[2] = { true, false };
    bool initialised = false;
    DitherState dither;
    LoudnessRampProcessor::rampValues (
        now, goal, increments, 2, quantised, initialised, config, 1, 0, 0.0f, dither);
    EXPECT_TRUE (initialised);
    EXPECT_EQ (now[1], 2.0f);
}
} // namespace MARIVANE_UNITY_ID
