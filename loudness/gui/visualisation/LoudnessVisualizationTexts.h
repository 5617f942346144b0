#pragma once

/** The texts of the visualisation: the state lines ("bypassed", "delta", the vibe check's phase), the
    information lines (the status text, the values around a range or threshold the user just edited with
    "showParamContext", the look-ahead's filling while it is neither nearly empty nor nearly full) and
    the tooltip (a widget's pending one, else the hovered bands' and bucket's lines), placed as rounded
    boxes in the plot's text area (the tooltip clear of what it describes), and the hover crosshair.
    While the calibration signal plays, a centred notice naming it stands in for every other box.

    Per frame on the render thread: the raster pass collects the lines (collectLines); the threshold pass
    settles the tooltip and places every box (finish), which the frame's record then publishes; the HUD
    pass paints the crosshair and the boxes (paint) exactly as placed.

    Threads: [render]. */

#include "loudness/gui/visualisation/LoudnessVisualizationState.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <string>
#include <vector>

class PluginParams;
struct LoudnessRenderFrame;

class LoudnessVisualizationTexts
{
public:
    explicit LoudnessVisualizationTexts (LoudnessVisualizationState& state) : state (state) {}

    /** Empties the frame's lines (keeping their storage). */
    void clearFrame();
    /** The state and information lines of the frame (`suspended`: the processor is, so nothing fills). */
    void collectLines (const LoudnessRenderFrame* frame, const std::string& statusText, bool suspended);

    /** The information line for a user's edit of float parameter `touched` (the kind-1 interaction):
        the source or target range's average and span, or the threshold, in the ranges of the unit of
        `loudnessType`; empty for any other parameter. */
    [[nodiscard]] static juce::String
    getParamContextLine (const PluginParams& params, int touched, int loudnessType);
    /** The look-ahead's filling as an information line, when at least `minimumSeconds` are buffered and
        at least as much is still missing (empty otherwise, and for no latency). */
    [[nodiscard]] static juce::String getBufferingLine (double latencySamples,
                                                        double filledSamples,
                                                        double sampleRate,
                                                        double minimumSeconds = 0.4);
    /** Settles the tooltip (the pending drag tooltip wins over the frame's hover lines), writes the lines,
        the anchor and the point into `record`, and places the boxes in the text area with the state's
        font; the tooltip's box and placement candidate go into `record` too. */
    void finish (const LoudnessPendingTooltip& pending, LoudnessVisualizationRecord& record);
    /** The hover crosshair of the frame (none in a capture frame or with the pointer outside). */
    void paintCrosshair (juce::Graphics& g) const;
    /** The boxes placed by the last finish. */
    void paint (juce::Graphics& g) const;

    /** What the plot shows when the editor cannot use OpenGL. */
    static constexpr const char* openGLErrorText = "Error: Incompatible OpenGL. Unable to draw visualization";
    /** Paints, with whatever graphics the caller has (the component's software paint), the plot filled
        with the theme's background and the OpenGL error text in a rounded box centred in the text area,
        in the text colour turned to an alert hue. Returns the box. [message] */
    juce::Rectangle<float> paintOpenGLError (juce::Graphics& g, const juce::Font& font) const;

private:
    struct TextBox
    {
        juce::StringArray rows;
        juce::Rectangle<float> area;
        juce::Colour colour;
    };

    /** Places a box for `text` at (x, y) by placement mode `mode` (10: a tooltip, kept inside `area` and
        off `anchor`) and returns its width. */
    float placeBox (const juce::String& text,
                    float x,
                    float y,
                    int mode,
                    juce::Colour colour,
                    juce::Rectangle<float> area,
                    LoudnessVisualizationRecord& record);

    LoudnessVisualizationState& state;
    std::array<juce::StringArray, 3> lines; ///< state, information, tooltip
    std::vector<TextBox> boxes;
    int boxesUsed = 0;
    /** The calibration notice: its rows, box and the colour of its second row (none: no rows). */
    juce::StringArray noticeRows;
    juce::Rectangle<float> noticeArea;
};
