#pragma once

#include <juce_core/juce_core.h>

namespace LoudnessFileCheck
{
/** [any] Formats a JSON value as multi-line text with two-space indentation, object properties in
    their stored order. Unlike JUCE 7's writer, text is written as UTF-8 (JUCE 7 escapes every
    non-ASCII character as one 16-bit \\u escape, which corrupts characters outside the Basic
    Multilingual Plane); numbers use the shortest form that reads back exactly, with at most 15
    decimal places and ".0" after whole doubles; void, undefined and non-finite numbers are null.
    Values that JSON cannot carry (methods, binary data, other objects) are written as null.
    Lines end in a bare line feed (JUCE's writer uses CR LF), so the report printed to standard
    output reads naturally in a shell; files saved by the command line get CR LF on writing. */
[[nodiscard]] juce::String toJsonText (const juce::var& value);
} // namespace LoudnessFileCheck
