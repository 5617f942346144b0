#pragma once

// Small drawing helpers shared by the look-and-feel's widget drawing (not part of its interface).

#include "framework/gui/lookandfeel/PluginLayerCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <bit>

namespace PluginDrawing
{
/** At and above this brightness a colour counts as light (a background, a theme's colour 1). */
inline constexpr float lightThreshold = 0.5f;

/** Plain black and white, as the widget drawing mixes them into the theme's colours. */
inline const juce::Colour black = juce::Colours::black, white = juce::Colours::white;

/** The kinds of widget art kept in the layer cache (the first value of every key). */
enum LayerKind : std::uint32_t
{
    layerLinearSlider = 1,
    layerRotarySlider,
    layerToggleButton,
    layerTextEditorBackground,
    layerTextEditorOutline,
    layerComboBoxBody,
    layerPopupMenuItem
};

/** The component's boolean property `name` (false when missing). */
inline bool flag (const juce::Component& component, const char* name)
{
    // Compared by text: making an Identifier of `name` would allocate on every paint.
    for (const auto& property : component.getProperties())
        if (property.name == juce::StringRef (name))
            return (bool) property.value;
    return false;
}

/** Adds to `key` the state of `component` that the widget drawing reads: its size, whether it is
    enabled, under the mouse, pressed or focused, and every property with its value (the flags and
    keys that steer the drawing). */
inline PluginLayerCache::Key& addComponentState (PluginLayerCache::Key& key, const juce::Component& component)
{
    key.add (component.getWidth())
        .add (component.getHeight())
        .add (component.isEnabled())
        .add (component.isMouseOver (true))
        .add (component.isMouseOverOrDragging (true))
        .add (component.isMouseButtonDown (true))
        .add (component.hasKeyboardFocus (true));
    for (const auto& property : component.getProperties())
    {
        // Identifiers are pooled: one address per name.
        key.add ((std::uint64_t) (std::uintptr_t) property.name.getCharPointer().getAddress());
        const auto& value = property.value;
        if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
            key.add (std::bit_cast<std::uint64_t> ((double) value));
        else if (value.isString())
            key.add ((std::uint64_t) value.toString().hashCode64());
        else
            key.add ((std::uint64_t) 0x5eedu);
    }
    return key;
}

/** (0, 0, max(0, width - 1), max(0, height - 1)): a component's bounds less the half-pixel stroke. */
inline juce::Rectangle<float> bodyOf (int width, int height)
{
    return { 0.0f, 0.0f, (float) juce::jmax (0, width - 1), (float) juce::jmax (0, height - 1) };
}

/** A rectangle with each size clamped at 0. */
inline juce::Rectangle<float> clamped (float x, float y, float w, float h)
{
    return { x, y, juce::jmax (0.0f, w), juce::jmax (0.0f, h) };
}

/** A rounded rectangle whose corners at a connected edge are square (edge flags as juce::Button's:
    left 1, right 2, top 4, bottom 8). */
inline juce::Path connectedRoundedRectangle (juce::Rectangle<float> r, float corner, int edges)
{
    const bool left = (edges & juce::Button::ConnectedOnLeft) != 0;
    const bool right = (edges & juce::Button::ConnectedOnRight) != 0;
    const bool top = (edges & juce::Button::ConnectedOnTop) != 0;
    const bool bottom = (edges & juce::Button::ConnectedOnBottom) != 0;
    juce::Path path;
    path.addRoundedRectangle (r.getX(),
                              r.getY(),
                              r.getWidth(),
                              r.getHeight(),
                              corner,
                              corner,
                              ! (left || top),
                              ! (right || top),
                              ! (left || bottom),
                              ! (right || bottom));
    return path;
}

inline juce::Path roundedRectangle (juce::Rectangle<float> r, float corner)
{
    juce::Path path;
    path.addRoundedRectangle (r, corner);
    return path;
}

inline void strokePath (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    g.strokePath (path, juce::PathStrokeType (thickness));
}

inline void strokeRounded (
    juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    g.drawRoundedRectangle (r, corner, thickness);
}

inline void fillRounded (juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::Colour colour)
{
    g.setColour (colour);
    g.fillRoundedRectangle (r, corner);
}

/** A gradient from `from` at p1 to `to` at p2 with one extra stop. */
inline juce::ColourGradient gradient (juce::Colour from,
                                      juce::Point<float> p1,
                                      juce::Colour to,
                                      juce::Point<float> p2,
                                      bool radial,
                                      double stop,
                                      juce::Colour stopColour)
{
    juce::ColourGradient result (from, p1, to, p2, radial);
    result.addColour (stop, stopColour);
    return result;
}

/** Fills `clip` (a rounded rectangle of `corner`) with a vertical white gloss from `alpha` to 0. */
inline void fillGloss (juce::Graphics& g, juce::Rectangle<float> area, float corner, float alpha)
{
    if (area.getHeight() <= 0.0f || area.getWidth() <= 0.0f)
        return;
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (roundedRectangle (area, corner));
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (alpha),
                                             area.getX(),
                                             area.getY(),
                                             juce::Colours::white.withAlpha (0.0f),
                                             area.getX(),
                                             area.getBottom(),
                                             false));
    g.fillRoundedRectangle (area, corner);
}

/** Rounds each of x, y, width and height to the nearest whole pixel. */
inline juce::Rectangle<float> rounded (juce::Rectangle<float> r)
{
    return {
        std::round (r.getX()), std::round (r.getY()), std::round (r.getWidth()), std::round (r.getHeight())
    };
}
} // namespace PluginDrawing
