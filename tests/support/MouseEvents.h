#pragma once

// Mouse events made by a test and handed straight to a component's mouse callbacks.

#include <juce_gui_basics/juce_gui_basics.h>

/** An event of the main mouse source at `at` (the component's coordinates, also the mouse-down
    position), with `modifiers` and `clicks`, stamped now, for `component` as both the event and the
    originating component. */
inline juce::MouseEvent makeMouseEvent (juce::Component& component,
                                        juce::Point<float> at,
                                        juce::ModifierKeys modifiers = {},
                                        int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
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
                             at,
                             now,
                             clicks,
                             false);
}
