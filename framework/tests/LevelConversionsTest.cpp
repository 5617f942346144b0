// Level conversions in dB and LUFS (ITU-R BS.1770 offset 0.691), float and double.
#include "framework/core/PluginLevelConversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Names the function a table row calls, so that one table can serve all four functions in both
// precisions through apply().
enum class Fn
{
    levelToGain,
    gainToLevel,
    addOffset,
    removeOffset
};

struct Case
{
    Fn fn;
    bool isLufs;
    double input;
    double expected; // negative infinity where the result must be exactly that
    // Ignored where an infinity is expected. Zero demands equality, which suits values a float
    // holds exactly, such as -23; -22.309 is rounded on the way to float and needs a small
    // allowance even when no offset is applied.
    double tolerance;
    const char* label;
};

constexpr double minusInf = -std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// T chooses between the float and double versions of the functions, as the value is passed on
// without conversion.
template <typename T>
T apply (Fn fn, bool isLufs, T value)
{
    switch (fn)
    {
        case Fn::levelToGain:
            return levelToGain (isLufs, value);
        case Fn::gainToLevel:
            return gainToLevel (isLufs, value);
        case Fn::addOffset:
            return addLufsOffset (isLufs, value);
        case Fn::removeOffset:
        // Shares the last case so that every path returns a value.
        default:
            return removeLufsOffset (isLufs, value);
    }
}

// Worked through: in dB the gain is 10^(level / 20), so -6.0206 gives 0.5. In LUFS 0.691 is added
// first: -20.691 becomes -20 and gives 0.1. The two modes treat a negative gain differently: dB
// reads it as silence, LUFS takes its magnitude.
const Case cases[] = {
    { Fn::levelToGain, false, 0.0, 1.0, 1e-7, "0 dB is unity" },
    { Fn::levelToGain, false, -6.0206, 0.5, 1e-4, "-6 dB is half" },
    { Fn::levelToGain, false, 20.0, 10.0, 1e-5, "+20 dB" },
    { Fn::levelToGain, false, minusInf, 0.0, 0.0, "dB silence" },
    { Fn::levelToGain, false, notANumber, 0.0, 0.0, "dB NaN reads as silence" },
    { Fn::levelToGain, true, -0.691, 1.0, 1e-6, "LUFS -0.691 is unity" },
    { Fn::levelToGain, true, -20.691, 0.1, 1e-6, "LUFS 20 LU down is a tenth" },
    { Fn::levelToGain, true, minusInf, 0.0, 0.0, "LUFS silence" },
    { Fn::levelToGain, true, notANumber, 0.0, 0.0, "LUFS NaN reads as silence" },
    { Fn::gainToLevel, false, 1.0, 0.0, 1e-6, "unity is 0 dB" },
    { Fn::gainToLevel, false, 0.5, -6.0206, 1e-4, "half is -6 dB" },
    { Fn::gainToLevel, false, 0.0, minusInf, 0.0, "zero is silence" },
    { Fn::gainToLevel, false, -1.0, minusInf, 0.0, "negative magnitude in dB is silence" },
    { Fn::gainToLevel, false, notANumber, minusInf, 0.0, "NaN is silence" },
    { Fn::gainToLevel, true, 1.0, -0.691, 1e-6, "unity is -0.691 LUFS" },
    { Fn::gainToLevel, true, -1.0, -0.691, 1e-6, "negative value counts as its magnitude" },
    { Fn::gainToLevel, true, 0.0, minusInf, 0.0, "LUFS zero is silence" },
    { Fn::gainToLevel, true, notANumber, minusInf, 0.0, "LUFS NaN is silence" },
    { Fn::gainToLevel, true, 0.1, -20.691, 1e-5, "a tenth is 20 LU down" },
    { Fn::addOffset, true, -23.0, -22.309, 1e-5, "add offset in LUFS" },
    { Fn::addOffset, false, -23.0, -23.0, 0.0, "no offset in dB" },
    { Fn::removeOffset, true, -22.309, -23.0, 1e-5, "remove offset in LUFS" },
    { Fn::removeOffset, false, -22.309, -22.309, 1e-6, "no offset removed in dB" },
};

// Inputs are narrowed to T before the call and results widened to double after it, so the
// tolerances must also allow for float rounding.
template <typename T>
void checkCases()
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const T actual = apply<T> (c.fn, c.isLufs, (T) c.input);
        // Infinities need a branch of their own: the difference of two equal infinities is NaN, so
        // they cannot be compared by distance.
        if (std::isinf (c.expected))
        {
            EXPECT_EQ (actual, (T) c.expected);
        }
        else
        {
            EXPECT_NEAR ((double) actual, c.expected, c.tolerance);
        }
    }
}
} // namespace

TEST (LevelConversions, FloatTable)
{
    checkCases<float>();
}

TEST (LevelConversions, DoubleTable)
{
    checkCases<double>();
}

// Goes from level to gain and back over about -120 to 20.6 in steps of 3.7, which keeps clear of a
// grid of round numbers.
TEST (LevelConversions, GainToLevelInvertsLevelToGain)
{
    for (bool isLufs : { false, true })
        for (double level = -120.0; level <= 24.0; level += 3.7)
        {
            SCOPED_TRACE (std::string (isLufs ? "LUFS " : "dB ") + std::to_string (level));
            EXPECT_NEAR (gainToLevel (isLufs, levelToGain (isLufs, level)), level, 1e-9);
            // Compared with the level already rounded to float, so only the error of the two
            // conversions counts against the tolerance.
            EXPECT_NEAR (gainToLevel (isLufs, levelToGain (isLufs, (float) level)), (float) level, 2e-4f);
            // In dB both calls return their input; in LUFS the offset is added and taken off
            // again, leaving only rounding.
            EXPECT_NEAR (removeLufsOffset (isLufs, addLufsOffset (isLufs, level)), level, 1e-12);
        }
}

// The magnitudes are all positive, since zero gives minus infinity in both modes and a negative
// value is silence in dB only. At 1.0 the levels are 0 and -0.691, which differ by 0.691.
TEST (LevelConversions, LufsAndDbDifferOnlyByTheOffsetForEnergies)
{
    // For the same magnitude a dB level and a LUFS level differ by exactly the 0.691 offset.
    for (double magnitude : { 1e-4, 0.01, 0.3, 1.0, 4.0 })
    {
        SCOPED_TRACE (magnitude);
        EXPECT_NEAR (gainToLevel (false, magnitude) - gainToLevel (true, magnitude), 0.691, 1e-9);
    }
}

// Checks rampLevel against a sample by sample model: the level moves by the slope per sample, is
// held at the target, and is turned into a gain applied to the input.
TEST (LevelConversions, RampLevelStepsTowardItsTargetAndStopsThere)
{
    struct RampCase
    {
        bool isLufs;
        int count;
        float start, slope, target;
        // The level after the last sample, which the function returns so that a next block could
        // continue from it.
        float expectedEnd;
        const char* label;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // In the second case the levels run -1, -2, -3 and then stay at -3.5, as -4 would pass the
    // target. A slope of zero or NaN ignores the target. In the last case 4001 dB is a gain of
    // about 10^200, beyond float, so it becomes infinite and zeros are written.
    const RampCase cases[] = {
        { false, 8, 0.0f, -1.0f, -8.0f, -8.0f, "falling dB ramp reaches its target" },
        { false, 8, 0.0f, -1.0f, -3.5f, -3.5f, "falling dB ramp held at a target inside the block" },
        { true, 8, -0.691f, 0.5f, 1.0f, 1.0f, "rising LUFS ramp held at its target" },
        { false, 8, -6.0f, 0.0f, -60.0f, -6.0f, "slope 0 keeps the start level" },
        { false,
          8,
          -6.0f,
          std::numeric_limits<float>::quiet_NaN(),
          0.0f,
          -6.0f,
          "a NaN slope keeps the start" },
        { false, 0, -6.0f, -1.0f, -20.0f, -6.0f, "no samples: the start level" },
        { false, 4, 4000.0f, 1.0f, inf, 4004.0f, "an infinite gain writes zeros" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // The extra element guards the end of the output and keeps both vectors filled when the
        // count is 0. An input of 1 makes each output equal its gain, and -1 is a value no gain
        // can have.
        std::vector<float> input ((std::size_t) c.count + 1, 1.0f), output ((std::size_t) c.count + 1, -1.0f);
        const float end =
            rampLevel (c.isLufs, input.data(), output.data(), c.count, c.start, c.slope, c.target);
        EXPECT_EQ (end, c.expectedEnd);
        EXPECT_EQ (output[(std::size_t) c.count], -1.0f); // nothing written past the count
        for (int i = 0; i < c.count; ++i)
        {
            // Stays at the start level when the slope is zero or NaN, since NaN fails both
            // comparisons below.
            float level = c.start;
            // The first sample is already one step along: at i = 0 the level is start + slope. It
            // is worked out from the index and not summed up, so rounding does not build up, and
            // the grouping matters because the outputs are compared exactly.
            if (c.slope > 0.0f)
                level = std::min ((float) i * c.slope + (c.slope + c.start), c.target);
            else if (c.slope < 0.0f)
                level = std::max ((float) i * c.slope + (c.slope + c.start), c.target);
            const float gain = levelToGain (c.isLufs, level);
            // The model's infinite gain becomes 0 here, matching the silence expected from the
            // ramp in place of infinite samples.
            EXPECT_EQ (output[(std::size_t) i], std::isinf (gain) ? 0.0f : gain) << i;
        }
    }
}
} // namespace MARIVANE_UNITY_ID
