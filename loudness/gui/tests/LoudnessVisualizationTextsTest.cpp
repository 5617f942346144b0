// The visualisation's information lines by table: the values around the range or threshold the user
// is editing, in the ranges of the selected loudness type's unit, and the look-ahead's filling, shown
// only while it is neither nearly empty nor nearly full.

#include "loudness/gui/visualisation/LoudnessVisualizationTexts.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/core/params/PluginParams.h"

#include <gtest/gtest.h>

#include <string_view>

namespace MARIVANE_UNITY_ID
{
namespace
{
/** The first loudness type whose unit is `unit`. */
int typeWithUnit (std::string_view unit)
{
    // The lowest matching index wins. The unit is compared as text, including its leading space,
    // so callers pass " LUFS" and not "LUFS".
    for (int type = 0; type < numLoudnessTypes; ++type)
        if (std::string_view (getLoudnessTypeUnit (type)) == unit)
            return type;
    // This failure is not fatal: the test is marked failed but goes on with type 0. The message
    // needs no space before the unit because the unit brings its own.
    ADD_FAILURE() << "no loudness type in" << unit;
    return 0;
}
} // namespace

TEST (LoudnessVisualizationTexts, ParamContextLineShowsTheEditedRangeInTheTypesUnit)
{
    PluginParams params;
    params.resetParams (true, true, true);
    // Every LUFS value differs from its dBFS counterpart, so a line built from the wrong pair
    // shows other numbers. The source range, for instance, averages -20 with a width of 20 in
    // LUFS, but -21.5 with a width of 37 in dBFS.
    params.setFloat (PARAM_FLOAT_SOURCE_MIN_LUFS, false, nullptr, -30.0f);
    params.setFloat (PARAM_FLOAT_SOURCE_MAX_LUFS, false, nullptr, -10.0f);
    params.setFloat (PARAM_FLOAT_SOURCE_MIN_DBFS, false, nullptr, -40.0f);
    params.setFloat (PARAM_FLOAT_SOURCE_MAX_DBFS, false, nullptr, -3.0f);
    params.setFloat (PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, -24.0f);
    params.setFloat (PARAM_FLOAT_TARGET_MAX_LUFS, false, nullptr, -14.5f);
    params.setFloat (PARAM_FLOAT_TARGET_MIN_DBFS, false, nullptr, -20.0f);
    params.setFloat (PARAM_FLOAT_TARGET_MAX_DBFS, false, nullptr, -6.0f);
    params.setFloat (PARAM_FLOAT_THRESHOLD_LUFS, false, nullptr, -50.0f);
    params.setFloat (PARAM_FLOAT_THRESHOLD_DBFS, false, nullptr, -45.5f);
    const int lufs = typeWithUnit (" LUFS");
    const int dbfs = typeWithUnit (" dBFS");
    struct Case
    {
        int touched;
        int type;
        const char* line;
    };
    // The touched parameter chooses between source, target and threshold, while the type alone
    // chooses the unit: touching the LUFS source maximum under a dBFS type still prints the dBFS
    // range. The percentile maximum counts as source and the distribution range as target. A
    // parameter outside these groups, or -1 for none, gives an empty line.
    const Case cases[] = {
        { PARAM_FLOAT_SOURCE_MIN_LUFS, lufs, "source [avg: -20.00, rng: 20.00]" },
        { PARAM_FLOAT_SOURCE_MAX_PERCENTILE, lufs, "source [avg: -20.00, rng: 20.00]" },
        { PARAM_FLOAT_SOURCE_MAX_LUFS, dbfs, "source [avg: -21.50, rng: 37.00]" },
        { PARAM_FLOAT_TARGET_MIN_DBFS, lufs, "target [avg: -19.25, rng: 9.50]" },
        { PARAM_FLOAT_DISTRIBUTION_RANGE, dbfs, "target [avg: -13.00, rng: 14.00]" },
        { PARAM_FLOAT_THRESHOLD_DBFS, lufs, "threshold [-50.00]" },
        { PARAM_FLOAT_THRESHOLD_LUFS, dbfs, "threshold [-45.50]" },
        { PARAM_FLOAT_BUCKET_SIZE, lufs, "" },
        { -1, lufs, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessVisualizationTexts::getParamContextLine (params, c.touched, c.type),
                   juce::String (c.line))
            << "parameter " << c.touched << ", type " << c.type;
}

TEST (LoudnessVisualizationTexts, BufferingLineShowsOnlyBetweenTheFirstAndTheLastFourTenths)
{
    // The limit is in samples, 0.4 * 48000 = 19200, and applies at both ends of the buffer.
    constexpr double rate = 48000.0, minimum = 19200.0; // 0.4 s
    struct Case
    {
        double latency, filled;
        const char* line;
    };
    // Both limits are inclusive: 19200 of 96000 still prints 20 % and 76800 prints 80 %, while one
    // sample further out on either side gives nothing. A latency of 30000 would need a filling of
    // at least 19200 and at most 10800, which cannot happen.
    const Case cases[] = {
        { 96000.0, minimum - 1.0, "" },
        { 96000.0, minimum, "buffer 20.00% ..." },
        { 96000.0, 48000.0, "buffer 50.00% ..." },
        { 96000.0, 96000.0 - minimum, "buffer 80.00% ..." },
        { 96000.0, 96000.0 - minimum + 1.0, "" },
        { 96000.0, 96000.0, "" },
        { 30000.0, 15000.0, "" }, // shorter than 0.8 s: never shown
        { 0.0, 0.0, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessVisualizationTexts::getBufferingLine (c.latency, c.filled, rate),
                   juce::String (c.line))
            << c.latency << " / " << c.filled;
    // The half-full buffer that printed 50 % above yields an empty line once the sample rate is
    // zero.
    EXPECT_EQ (LoudnessVisualizationTexts::getBufferingLine (96000.0, 48000.0, 0.0), juce::String());
}
} // namespace MARIVANE_UNITY_ID
