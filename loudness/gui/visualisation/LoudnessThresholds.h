#pragma once

/** The threshold bands of the visualisation: the source and target ranges and the threshold of each
    panel, drawn as translucent bands across it, hovered for tooltips, and dragged with the mouse to move
    the parameters they show.

    Render side (the raster pass queues, the threshold pass draws): queueBands places each band of a panel
    on its level axis (the panel's display range), with its strength (always with "showThresholds", else
    the fade of the engine's parameter-context record, which the model copied into the frame), records a
    label item for the mouse when it has a kind, and runs the hover test on it (which sets the frame's
    tooltip lines and highlight); emitQuads then adds each band's fill and edges to the threshold quads.

    Message side (the mouse): beginDrag takes the nearest edge or band of the labels the last frame
    published, dragTo writes the moved values to their float parameters (snapped to their host ranges)
    and gives the drag's tooltip, endDrag forgets the drag.

    Threads: [render] for the render side, [message] for the drag. */

#include "loudness/gui/visualisation/LoudnessVisualizationMath.h"
#include "loudness/gui/visualisation/LoudnessVisualizationState.h"

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <utility>
#include <vector>

class PluginAudioProcessor;
class PluginGLVertexBuffer;
struct LoudnessRenderFrame;

class LoudnessThresholds
{
public:
    /** One band the raster pass queued for the threshold pass. */
    struct Band
    {
        LoudnessVisualizationMath::Box rect; ///< render-target pixels, y from the bottom
        juce::Colour fill;
        juce::Colour edge;
        float edgeWidth = 1.0f;
        bool edgeLow = false, edgeHigh = false, alongX = false;
    };

    /** `processor` receives the drags' parameter writes; both outlive the thresholds. */
    LoudnessThresholds (LoudnessVisualizationState& state, PluginAudioProcessor& processor);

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
    /** Adds every queued band's fill and edges to `quads`. */
    void emitQuads (PluginGLVertexBuffer& quads) const;
    /** Swaps the label items of the frame into `into` (which gives its storage back for the next frame). */
    void takeLabels (std::vector<LoudnessThresholdLabel>& into) noexcept { std::swap (into, labels); }
    [[nodiscard]] const std::vector<Band>& getBands() const noexcept { return bands; }

    //==============================================================================
    // Message side. [message]

    /** A press at `p` (editor coordinates) takes the band or edge it is on among `labels`: an edge before
        a whole band, and of two whole bands the narrower. True when it took one. */
    bool beginDrag (const std::vector<LoudnessThresholdLabel>& labels, juce::Point<float> p);
    /** The drag's move to `p`: writes the moved values and gives the tooltip line of the dragged band
        (empty when no drag runs or `p` is not finite). */
    [[nodiscard]] juce::String dragTo (juce::Point<float> p);
    /** The rectangle the dragged band's tooltip keeps clear of (editor coordinates). */
    [[nodiscard]] juce::Rectangle<float> getDragAnchor() const noexcept { return drag.item.band; }
    [[nodiscard]] bool isDragging() const noexcept { return drag.part != 0; }
    void endDrag() noexcept { drag = {}; }

private:
    /** A threshold drag in progress. */
    struct Drag
    {
        LoudnessThresholdLabel item;
        int part = 0; ///< 1 lower edge, 2 whole band, 3 upper edge
        float startValue = 0.0f;
    };

    void addBand (const LoudnessRenderFrame& frame,
                  const LoudnessVisualizationPanel& panel,
                  LoudnessVisualizationMath::ValueRange axis,
                  int kind,
                  const char* label,
                  int minParameter,
                  int maxParameter,
                  int clampMode,
                  juce::Colour colour);
    /** The value snapped to a float parameter's host range, then stored. */
    void writeParameter (int index, float value);

    LoudnessVisualizationState& state;
    PluginAudioProcessor& processor;
    std::vector<Band> bands;                    ///< [render]
    std::vector<LoudnessThresholdLabel> labels; ///< [render]
    Drag drag;                                  ///< [message]
};
