#pragma once

// Mouse events made by a test and handed straight to a component's mouse callbacks.

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

/** An event of the main mouse source at `at` (the component's coordinates), with `modifiers` and
    `clicks`, stamped now, for `component` as both the event and the originating component. The mouse
    went down at `down` (the component's coordinates; none: at `at`); an event away from its mouse-down
    point is a drag. */
inline juce::MouseEvent makeMouseEvent (juce::Component& component,
                                        juce::Point<float> at,
                                        juce::ModifierKeys modifiers = {},
                                        int clicks = 1,
                                        std::optional<juce::Point<float>> down = std::nullopt)
{
    const auto now = juce::Time::getCurrentTime();
    const auto downAt = down.value_or (at);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
                             at,
                             modifiers,
                             juce::MouseInputSource::defaultPressure,
                             0.0f,
                             0.0f,
                             0.0f,
                             0.0f,
                             &component,
                             &component,
                             now,
                             downAt,
                             now,
                             clicks,
                             downAt != at);
}
