#pragma once

// Small helpers that several windows share: the editor window's size, a clock-time text, and two
// comparisons used where audio files meet bus layouts.

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <vector>

/** Makes the editor resizable (with the corner resizer only inside a host, not in the standalone
    application, which has a resizable window of its own) with limits minWidth x minHeight to the largest
    int. [message] */
void setEditorResizable (juce::AudioProcessorEditor& editor, int minWidth, int minHeight);

/** Writes the editor's size into `size` when it is on the desktop and not full screen; otherwise leaves
    `size` as it is, so a full-screen size is never remembered as the normal one. [message] */
void getEditorNormalBounds (juce::Point<int>& size, const juce::Component& editor);

/** "hh:mm:ss" with each field at least two digits (hours may have more): 3725.9 gives "01:02:05".
    Negative or non-finite times read as 0. [any] */
[[nodiscard]] juce::String formatClockTime (double seconds);

/** The index of the first element equal to `value`, or -1 (always -1 for a negative value). [any] */
[[nodiscard]] int indexOfValue (const std::vector<int>& values, int value);

namespace PluginChannelLayout
{
/** False when either is empty; true for mono (centre alone) against stereo (left and right) either way;
    otherwise whether a channel type of `a` also occurs in `b`. [any] */
[[nodiscard]] bool matches (const std::optional<juce::AudioChannelSet>& a,
                            const std::optional<juce::AudioChannelSet>& b);
} // namespace PluginChannelLayout
