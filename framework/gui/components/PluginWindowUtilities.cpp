/*
 * Stateless helpers for windows: they set an editor's resize limits, record its normal size,
 * format seconds as a clock time, look up a value in a list and compare two channel layouts.
 */
#include "framework/gui/components/PluginWindowUtilities.h"

#include <cmath>
#include <limits>

void setEditorResizable (juce::AudioProcessorEditor& editor, int minWidth, int minHeight)
{
    // The standalone application registers a JUCE application factory; a host process has none.
    const bool standalone = juce::JUCEApplicationBase::createInstance != nullptr;
    editor.setResizable (true, ! standalone);
    constexpr int unlimited = std::numeric_limits<int>::max();
    editor.setResizeLimits (minWidth, minHeight, unlimited, unlimited);
}

void getEditorNormalBounds (juce::Point<int>& size, const juce::Component& editor)
{
    // There is no peer while the editor is not on the desktop.
    if (auto* peer = editor.getPeer())
        if (! peer->isFullScreen())
            size = { editor.getWidth(), editor.getHeight() };
}

juce::String formatClockTime (double seconds)
{
    constexpr double secondsPerHour = 3600.0, secondsPerMinute = 60.0;
    // Far beyond any programme length, and within the range of a 64-bit integer.
    constexpr double maxSeconds = 1.0e15;
    if (! std::isfinite (seconds) || seconds < 0.0)
        seconds = 0.0;
    // Capped before the integer conversion in `field`, which a huge value would overflow. Infinity
    // has already become 0 above.
    seconds = std::min (seconds, maxSeconds);
    // Every step rounds down, so no field ever shows 60: 3725.9 gives 1 hour, rest 125.9, then 2
    // minutes, rest 5.9, then 5 seconds.
    const double hours = std::floor (seconds / secondsPerHour);
    double rest = seconds - secondsPerHour * hours;
    const double minutes = std::floor (rest / secondsPerMinute);
    rest -= secondsPerMinute * minutes;
    const double wholeSeconds = std::floor (rest);
    auto field = [] (double value) { return juce::String ((juce::int64) value).paddedLeft ('0', 2); };
    return field (hours) + ":" + field (minutes) + ":" + field (wholeSeconds);
}

int indexOfValue (const std::vector<int>& values, int value)
{
    // Negative values count as "no value", so -1 is not found even when the list contains it.
    if (value < 0)
        return -1;
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == value)
            return (int) i;
    return -1;
}

bool PluginChannelLayout::matches (const std::optional<juce::AudioChannelSet>& a,
                                   const std::optional<juce::AudioChannelSet>& b)
{
    if (! a.has_value() || ! b.has_value())
        return false;
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();
    // Mono holds only the centre channel and stereo only left and right, so the search for a
    // shared type below would reject this pair. Stereo against 5.1 passes there through the left
    // channel.
    if ((*a == mono && *b == stereo) || (*a == stereo && *b == mono))
        return true;
    for (const auto type : a->getChannelTypes())
        if (b->getChannelTypes().contains (type))
            return true;
    return false;
}
