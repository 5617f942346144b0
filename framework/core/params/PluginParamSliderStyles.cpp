// The slider-style column of the float rows. Rows not named here are plain linear sliders with the value
// box on the left. Data only; the lookup is PluginParams::getFloatSliderLook.

#include "PluginParamTable.h"

#include <utility>

namespace
{
using Style = PluginSliderStyle;

/** A row's style by its identifier. */
struct StyleEntry
{
    // Position of the row in the float table, used as it stands as the subscript into the array
    // makeSliderLooks builds. It must lie in 0 to numPluginParamFloats - 1: nothing here checks
    // the range, and the cast to std::size_t would turn a negative value into a huge subscript.
    // Because the index travels with the style, entries can be grouped by look and need not follow
    // the order of the parameters.
    int index;
    Style style;
};

// clang-format off
constexpr StyleEntry styleEntries[] = {
    // Knobs (rotary, knob settings, value box 90 x 20 below).
    { PARAM_FLOAT_ATTACK, Style::knob },
    { PARAM_FLOAT_ATTACK_BEATS_NUM, Style::knob },
    { PARAM_FLOAT_ATTACK_BEATS_DEN, Style::knob },
    { PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, Style::knob },
    { PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, Style::knob },
    { PARAM_FLOAT_RELEASE, Style::knob },
    { PARAM_FLOAT_RELEASE_BEATS_NUM, Style::knob },
    { PARAM_FLOAT_RELEASE_BEATS_DEN, Style::knob },
    { PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO, Style::knob },
    { PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, Style::knob },
    { PARAM_FLOAT_KNEE, Style::knob },
    { PARAM_FLOAT_ATTACK_RATE, Style::knob },
    { PARAM_FLOAT_RELEASE_RATE, Style::knob },
    { PARAM_FLOAT_ATTACK_HOLD, Style::knob },
    { PARAM_FLOAT_ATTACK_HOLD_MS, Style::knob },
    { PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO, Style::knob },
    { PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, Style::knob },
    { PARAM_FLOAT_RELEASE_HOLD, Style::knob },
    { PARAM_FLOAT_RELEASE_HOLD_MS, Style::knob },
    { PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO, Style::knob },
    { PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT, Style::knob },
    { PARAM_FLOAT_MARIVANE, Style::knob },
    { PARAM_FLOAT_MARIVANE_V2, Style::knob },
    { PARAM_FLOAT_MARIVANE_V3, Style::knob },
    { PARAM_FLOAT_DISTRIBUTION_SKEW, Style::knob },
    { PARAM_FLOAT_GATE_ATTACK_MS, Style::knob },
    { PARAM_FLOAT_GATE_RELEASE_MS, Style::knob },
    { PARAM_FLOAT_GATE_ATTACK_HOLD_MS, Style::knob },
    { PARAM_FLOAT_GATE_RELEASE_HOLD_MS, Style::knob },
    { PARAM_FLOAT_SYNC_OFFSET, Style::knobWide },

    // Rotary sliders without the knob settings (value box 90 x 20 below).
    { PARAM_FLOAT_ATTACK_MS, Style::rotary },
    { PARAM_FLOAT_RELEASE_MS, Style::rotary },
    { PARAM_FLOAT_OUTPUT_GAIN_V2, Style::rotary },
    { PARAM_FLOAT_DRY_WET, Style::rotary },
    { PARAM_FLOAT_RATIO_COMPRESS, Style::rotary },
    { PARAM_FLOAT_RATIO_EXPAND, Style::rotary },
    { PARAM_FLOAT_DISTRIBUTION_LOUDNESS, Style::rotary },
    { PARAM_FLOAT_DISTRIBUTION_RANGE, Style::rotary },
    { PARAM_FLOAT_EQ_UTIL_LP_FREQ, Style::rotary },
    { PARAM_FLOAT_EQ_UTIL_HP_FREQ, Style::rotary },
    { PARAM_FLOAT_EQ_UTIL_LP_Q, Style::rotary },
    { PARAM_FLOAT_EQ_UTIL_HP_Q, Style::rotary },
    { PARAM_FLOAT_EQ_BAND1_FREQ, Style::rotary },
    { PARAM_FLOAT_EQ_BAND2_FREQ, Style::rotary },
    { PARAM_FLOAT_EQ_BAND3_FREQ, Style::rotary },
    { PARAM_FLOAT_EQ_BAND4_FREQ, Style::rotary },
    { PARAM_FLOAT_EQ_BAND5_FREQ, Style::rotary },
    { PARAM_FLOAT_EQ_BAND6_FREQ, Style::rotary },
    { PARAM_FLOAT_EQ_BAND7_FREQ, Style::rotary },
    { PARAM_FLOAT_EQ_BAND8_FREQ, Style::rotary },
    { PARAM_FLOAT_EQ_BAND1_GAIN, Style::rotary },
    { PARAM_FLOAT_EQ_BAND2_GAIN, Style::rotary },
    { PARAM_FLOAT_EQ_BAND3_GAIN, Style::rotary },
    { PARAM_FLOAT_EQ_BAND4_GAIN, Style::rotary },
    { PARAM_FLOAT_EQ_BAND5_GAIN, Style::rotary },
    { PARAM_FLOAT_EQ_BAND6_GAIN, Style::rotary },
    { PARAM_FLOAT_EQ_BAND7_GAIN, Style::rotary },
    { PARAM_FLOAT_EQ_BAND8_GAIN, Style::rotary },
    { PARAM_FLOAT_EQ_BAND1_Q, Style::rotary },
    { PARAM_FLOAT_EQ_BAND2_Q, Style::rotary },
    { PARAM_FLOAT_EQ_BAND3_Q, Style::rotary },
    { PARAM_FLOAT_EQ_BAND4_Q, Style::rotary },
    { PARAM_FLOAT_EQ_BAND5_Q, Style::rotary },
    { PARAM_FLOAT_EQ_BAND6_Q, Style::rotary },
    { PARAM_FLOAT_EQ_BAND7_Q, Style::rotary },
    { PARAM_FLOAT_EQ_BAND8_Q, Style::rotary },
    { PARAM_FLOAT_TARGET_LOUDNESS, Style::rotaryWide },
    { PARAM_FLOAT_TARGET_LOUDNESS_V2, Style::rotaryWide },
    { PARAM_FLOAT_TARGET_TOLERANCE, Style::rotaryWide },
    { PARAM_FLOAT_SECONDARY_LOUDNESS, Style::rotaryWide },
    { PARAM_FLOAT_SECONDARY_TOLERANCE, Style::rotaryWide },

    // The range pairs: their value boxes alone (the two-thumb range sliders draw the range).
    { PARAM_FLOAT_SOURCE_MIN_LUFS, Style::textBoxOnly },
    { PARAM_FLOAT_SOURCE_MAX_LUFS, Style::textBoxOnly },
    { PARAM_FLOAT_TARGET_MIN_LUFS, Style::textBoxOnly },
    { PARAM_FLOAT_TARGET_MAX_LUFS, Style::textBoxOnly },
    { PARAM_FLOAT_SOURCE_MIN_DBFS, Style::textBoxOnly },
    { PARAM_FLOAT_SOURCE_MAX_DBFS, Style::textBoxOnly },
    { PARAM_FLOAT_TARGET_MIN_DBFS, Style::textBoxOnly },
    { PARAM_FLOAT_TARGET_MAX_DBFS, Style::textBoxOnly },
    { PARAM_FLOAT_LOUDNESS_MIN, Style::textBoxOnly },
    { PARAM_FLOAT_LOUDNESS_MAX, Style::textBoxOnly },
    { PARAM_FLOAT_DELTA_MIN, Style::textBoxOnly },
    { PARAM_FLOAT_DELTA_MAX, Style::textBoxOnly },

    // Vertical faders.
    { PARAM_FLOAT_INPUT_GAIN_V2, Style::verticalBoxBelow },
    { PARAM_FLOAT_THRESHOLD_LUFS, Style::verticalBoxBelow },
    { PARAM_FLOAT_THRESHOLD_DBFS, Style::verticalBoxBelow },
    { PARAM_FLOAT_LOW_LEVEL_THRESHOLD, Style::verticalBoxBelow },
    { PARAM_FLOAT_SIDECHAIN_THRESHOLD, Style::verticalBoxBelow },
    { PARAM_FLOAT_LOOKAHEAD_PERCENT, Style::verticalBoxBelow },
    { PARAM_FLOAT_SOURCE_MIN_PERCENTILE, Style::verticalBoxAbove },
    { PARAM_FLOAT_SOURCE_MAX_PERCENTILE, Style::verticalBoxAbove },
    { PARAM_FLOAT_DISTRIBUTION_MIN, Style::verticalBoxAbove },
    { PARAM_FLOAT_DISTRIBUTION_MAX, Style::verticalBoxAbove },

    { PARAM_FLOAT_SYNC_ALIGNMENT_MS, Style::linearBoxRight },
};

/** The thresholds: their slider's minimum is drawn relative to the range. */
constexpr int minRelativeRows[] = {
    PARAM_FLOAT_THRESHOLD_LUFS,
    PARAM_FLOAT_THRESHOLD_DBFS,
    PARAM_FLOAT_ADAPTIVE_THRESHOLD,
    PARAM_FLOAT_LOW_LEVEL_THRESHOLD,
    PARAM_FLOAT_SIDECHAIN_THRESHOLD,
};
// clang-format on

constexpr std::array<PluginSliderLook, numPluginParamFloats> makeSliderLooks()
{
    // The empty braces give every row the defaults of PluginSliderLook before either list is read,
    // so a parameter in neither list still has a defined look. They also keep the function usable
    // at compile time: before C++20 a constexpr function may not declare an uninitialised local.
    std::array<PluginSliderLook, numPluginParamFloats> looks {};
    // Writes the style alone and leaves the rest of the look at its default. The order of the
    // entries does not matter as long as each parameter appears once; if one were listed twice,
    // the later entry would silently win. PARAM_FLOAT_SYNC_OFFSET, for example, has a single entry
    // and ends as knobWide.
    for (const auto& entry : styleEntries)
        looks[(std::size_t) entry.index].style = entry.style;
    // A separate pass, since this flag is independent of the style: each loop writes a different
    // field, so neither undoes the other. PARAM_FLOAT_THRESHOLD_LUFS is in both lists and ends as
    // verticalBoxBelow with minRelative true, while PARAM_FLOAT_ADAPTIVE_THRESHOLD is only in this
    // one and keeps the default style with minRelative true. Listing a row twice here changes
    // nothing.
    for (const int index : minRelativeRows)
        looks[(std::size_t) index].minRelative = true;
    return looks;
}
} // namespace

// One look per float row, subscripted by the same PARAM_FLOAT_ values the lists use. With every
// index in range the initialiser is a constant expression, so the array is filled before any
// dynamic initialisation runs and constructors of static objects elsewhere can read it. Keep
// makeSliderLooks and both lists constexpr to preserve that. After that it is never written, so
// threads can read it without a lock. A namespace-scope const has internal linkage by default, so
// other source files can link to it only when an extern declaration is visible here.
const std::array<PluginSliderLook, numPluginParamFloats> pluginParamSliderLooks = makeSliderLooks();
