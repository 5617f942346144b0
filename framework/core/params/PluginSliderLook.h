#pragma once

#include <cstdint>

/** How a float row's control is drawn (the slider-style column of the table): the slider's form and
    where its value box sits. */
enum class PluginSliderStyle : std::uint8_t
{
    linear,           ///< horizontal, value box on the left, 90 x 22
    linearBoxRight,   ///< horizontal, value box on the right, 90 x 22
    textBoxOnly,      ///< the value box alone, 100 x 22
    verticalBoxBelow, ///< vertical, value box below, 90 x 22
    verticalBoxAbove, ///< vertical, value box above, 90 x 22
    rotary,           ///< rotary, value box below, 90 x 20
    rotaryWide,       ///< rotary, value box below, 110 x 20
    knob,             ///< a knob: rotary with the knob settings (velocity dragging), value box below, 90 x 20
    knobWide          ///< a knob with a value box 110 x 20
};

/** The slider-style column of a float row. */
struct PluginSliderLook
{
    PluginSliderStyle style = PluginSliderStyle::linear;
    /** The slider's minimum is drawn as a level relative to its range (the thresholds). */
    bool minRelative = false;
};
