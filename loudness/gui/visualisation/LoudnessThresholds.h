#pragma once

/** The threshold bands of the visualisation: the source and target ranges and the threshold of each
    panel, drawn as translucent bands across it and hovered for tooltips. The pointer never takes a
    band: the parameters they show are edited with their controls, never by dragging on the plot (a
    press, drag or release on the plot writes no parameter and opens no host gesture).

    Render side (the raster pass queues, the threshold pass draws): queueBands places each band of a panel
    on its level axis (the panel's display range), with its strength (always with "showThresholds", else
    the fade of the engine's parameter-context record, which the model copied into the frame), records a
    label item for the mouse when it has a kind, and runs the hover test on it (which sets the frame's
    tooltip lines and highlight); emitQuads then adds each band's fill and edges to the threshold quads.

    Threads: [render]. */

#include "loudness/gui/visualisation/LoudnessVisualizationMath.h"
#include "loudness/gui/visualisation/LoudnessVisualizationState.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <utility>
#include <vector>

class PluginGLVertexBuffer;
struct LoudnessRenderFrame;

class LoudnessThresholds
{
public:
    /** One band the raster pass queued for the threshold pass, with how it is drawn. */
    struct Band
    {
        LoudnessVisualizationMath::Box rect; ///< render-target pixels, y from the bottom
        juce::Colour colour;                 ///< the band's colour, before its fill and edge blends
        float strength = 1.0f;               ///< 0 .. 1: how strongly the band shows (its fade)
        float fillWeight = 1.0f;             ///< (1 - thickness ratio)^2: thin bands fill stronger
        float edgeWidth = 1.0f;              ///< the edge lines' width in pixels
        int clampMode = 0;                   ///< 0 two-sided; 1 reaches the axis low, 2 the axis high
        bool alongX = false;                 ///< the level axis runs along x (the band is a column)
        bool striped = false;                ///< three thin stripes and a faint centre bar, no edges
        bool highlighted = false;            ///< the band of the control being edited: faint, no edges
        bool endCaps = false;                ///< short caps across both ends of a solid two-sided band
    };
    /** One rectangle of a band's drawing. */
    struct Quad
    {
        LoudnessVisualizationMath::Box rect;
        juce::Colour colour;
    };
    /** The rectangles that draw `band`, bottom first, into `out` (appended; nothing for a band without
        area or strength). A solid band: its fill (saturation x 0.75, brightness x 1.05, alpha 0.25 + 0.25
        q), then each of its edges (the inner one of a one-sided band) as a glow (the colour toward white
        by 0.8, alpha 0.45 a, reaching 0.9 edge widths inward), a body (toward white by 0.55, alpha a,
        one edge width) and a 1 px core (toward black by 0.7, alpha 0.85 a), with a = 0.72 (0.7 + 0.25
        sqrt q) x strength; with end caps, caps of up to four edge widths across both ends. A striped or
        highlighted band fills at alpha 0.03 + 0.11 q and draws no edge; a striped one at 0.82 of that,
        then a centre bar (0.22 of its thickness, at least 2 px) at alpha 0.1 and three stripes at 0, 2
        and 4 sixths of it. Every rectangle lies inside the band. */
    static void getQuads (const Band& band, std::vector<Quad>& out);

    explicit LoudnessThresholds (LoudnessVisualizationState& state);

    //==============================================================================
    // Render side. [render]

    /** Forgets the last frame's bands and label items. */
    void clearFrame();
    /** The bands of `panel` over its level axis `axis` (padded display range): the source range in the
        source panel, the target range in the others, and the threshold in each. */
    void queueBands (const LoudnessRenderFrame& frame,
                     const LoudnessVisualizationPanel& panel,
                     LoudnessVisualizationMath::ValueRange axis);
    /** True (and the frame's highlight set) when the pointer lies on `band` inside `clip`: within its
        span along the level axis (x when `alongX`, else y). Never in a capture frame. */
    bool hoverTest (const LoudnessVisualizationMath::Box& band,
                    bool alongX,
                    const LoudnessVisualizationMath::Box& clip);
    /** Adds every queued band's rectangles (getQuads) to `target`. */
    void emitQuads (PluginGLVertexBuffer& target);
    /** Swaps the label items of the frame into `into` (which gives its storage back for the next frame). */
    void takeLabels (std::vector<LoudnessThresholdLabel>& into) noexcept { std::swap (into, labels); }
    [[nodiscard]] const std::vector<Band>& getBands() const noexcept { return bands; }

private:
    void addBand (const LoudnessRenderFrame& frame,
                  const LoudnessVisualizationPanel& panel,
                  LoudnessVisualizationMath::ValueRange axis,
                  int kind,
                  const char* label,
                  int minParameter,
                  int maxParameter,
                  int clampMode,
                  juce::Colour colour);

    std::vector<Quad> quads; ///< scratch of emitQuads

    LoudnessVisualizationState& state;
    std::vector<Band> bands;
    std::vector<LoudnessThresholdLabel> labels;
};
