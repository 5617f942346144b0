#pragma once

/** The virtual camera of one capture stream. While a scripted capture renders the editor to frames,
    parts of the editor announce focus regions (a named rectangle, refreshed every frame it stays
    interesting); the camera moves like a damped spring toward a crop rectangle that covers the live
    regions with a margin, never zooms in beyond `maxZoom`, and matches the stream's aspect ratio. The
    editor owns one per stream and advances it once per rendered frame with dt = 1/60 s.

    It lives in the GUI framework, not with the capture's frame ring and video writer in the standalone
    layer, because its owner is the editor, which the plug-in builds too (the standalone layer is the
    application's alone). Pure arithmetic: no JUCE GUI, no threads of its own; used by the editor's
    render thread ([render]). */

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string>
#include <vector>

class PluginCaptureCamera
{
public:
    /** One live focus region. */
    struct Region
    {
        std::string name;
        juce::Point<float> position;
        juce::Point<float> size;
        /** Seconds of life left. */
        double remaining = 0.0;
    };

    /** Announces or refreshes region `name` (compared byte for byte) with `focusLifetime` seconds of life.
        Ignored while disabled, for a negative position or a size that is not positive. */
    void setRegion (const char* name, juce::Point<float> position, juce::Point<float> size);

    /** Advances the camera by dt seconds toward the target for the view and the stream's aspect ratio
        (width / height), and returns the new crop rectangle. */
    juce::Rectangle<float>
    update (double dt, juce::Point<float> viewPosition, juce::Point<float> viewSize, float aspect);

    /** `current` = rect, velocity 0, no regions. */
    void reset (juce::Rectangle<float> rect);

    // The steps of update.
    /** Takes dt from every region's remaining life and drops those at 0 or below, keeping the order. */
    void pruneRegions (double dt);
    /** The live regions' union with focusMargin around it, at least the minimum size, centred on the
        union; the padded view when no region lives. */
    [[nodiscard]] juce::Rectangle<float> computeTarget (juce::Point<float> viewPosition,
                                                        juce::Point<float> viewSize) const;
    /** Grows a rectangle with positive sides around its centre to `aspect` (when positive). */
    [[nodiscard]] static juce::Rectangle<float> fitAspect (juce::Rectangle<float> target, float aspect);
    /** One semi-implicit Euler step of the damped spring toward `target`; updates `velocity`. */
    [[nodiscard]] juce::Rectangle<float> step (juce::Rectangle<float> target, double dt);
    /** Keeps `current` when a value is not finite; otherwise holds width and height at 1 or more (their
        velocities 0 when held) and makes the result `current`. */
    juce::Rectangle<float> validateRect (juce::Rectangle<float> rect);

    /** Regions are accepted only while true (set by the owner for streams that use the camera). */
    bool enabled = false;
    /** Seconds a region lives after its last announcement. */
    double focusLifetime = 2.0;
    /** Pixels around the union of the live regions on every side. */
    float focusMargin = 20.0f;
    /** Pixels around the whole view when no region lives, and for the first rectangle. */
    float viewMargin = 0.0f;
    /** Smallest target width while regions live, in pixels. */
    float minWidth = 256.0f;
    /** While regions live the target is at least the view divided by this factor (by 1 when 1 or less). */
    float maxZoom = 2.0f;
    /** Natural frequency (Hz) and damping ratio of the motion. */
    float springFrequency = 1.0f;
    float dampingRatio = 0.9f;

    /** The crop rectangle in the editor's pixels. */
    juce::Rectangle<float> current;
    /** Rate of change of x, y, width and height per second. */
    std::array<float, 4> velocity {};
    /** The live regions in the order first announced. */
    std::vector<Region> regions;
};
