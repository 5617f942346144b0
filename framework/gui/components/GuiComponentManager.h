#pragma once

#include <juce_graphics/juce_graphics.h>

/** The framework's named-component manager. What stands here is its font factory, which the font
    caches of the look-and-feel manager and the text-width measurements build on; the named-component
    factories join it. */
class GuiComponentManager
{
public:
    /** A font of the framework's fancy face (the embedded "zem-fancy.ttf") at height - 2, from a new
        typeface made from the embedded bytes on every call (no cache of its own: the look-and-feel
        manager's getFancyFont caches it). [any] */
    [[nodiscard]] static juce::Font createFont (float height);
};
