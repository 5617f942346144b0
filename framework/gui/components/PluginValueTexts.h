#pragma once

// Number-to-text and text-to-number pairs that control pages install on individual sliders (a
// juce::Slider's textFromValueFunction and valueFromTextFunction) where the toolkit's defaults do not
// fit. The JSON-safe double and the parameter category names (used by the parameter-traits dump) live
// in the plug-in layer beside that dump, and are re-exported here. No state; [any].

#include "framework/plugin/PluginJsonValues.h"

#include <juce_core/juce_core.h>

/** The value truncated toward zero, in decimal: 12.9 gives "12", -0.7 gives "0". */
[[nodiscard]] juce::String integerValueText (double value);
/** Two decimals then ":1": 2.5 gives "2.50:1". */
[[nodiscard]] juce::String ratioToOneText (double value);
/** Reads "%lf:1", else "%lf", else 0: "3:1" and "3" give 3; "1:2" gives 1. */
[[nodiscard]] double parseRatioToOne (const juce::String& text);
/** "1:" then two decimals: 2.5 gives "1:2.50". */
[[nodiscard]] juce::String oneToRatioText (double value);
/** Reads "1:%lf", else "%lf", else 0: "1:4" and "4" give 4. */
[[nodiscard]] double parseOneToRatio (const juce::String& text);
/** Reads "%02d:%02d:%02d" (each field at most two digits); hours x 3600 + minutes x 60 + seconds when
    all three are read, else 0. The reverse of formatClockTime below 100 hours. */
[[nodiscard]] double parseClockTime (const juce::String& text);
