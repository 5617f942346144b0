#pragma once

/** What the parts of the visualisation share: the component's view of itself that the message thread
    writes and the render thread reads (atomics), the services of the editor hosting it, and the frame in
    progress on the render thread (its geometry, the hover it collects, the raster items' data rows and
    the label font).

    The parts (LoudnessVisualizationPanels, LoudnessTransferStrip, LoudnessThresholds,
    LoudnessVisualizationAxes, LoudnessVisualizationTexts) each hold a reference to one state, which the
    component owns and outlives them with.

    Threads, per member group (see the comments on the members):
      view      written on the message thread, read anywhere (atomics)
      frame     the render thread only (set by the raster pass, read by the later passes of the frame)
    The state holds no lock: what crosses the threads goes through the atomics here or through the
    component's handovers (LoudnessVisualizationHandover). */

#include "loudness/gui/visualisation/LoudnessVisualizationGeometry.h"
#include "loudness/gui/visualisation/LoudnessVisualizationMath.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <string>
#include <utility>
#include <vector>

class LoudnessRenderHost;
class PluginParams;
struct LoudnessFrameInputs;
struct LoudnessRasterItem;
struct LoudnessRenderFrame;

/** Measurement types, as the visualisation's panels and display ranges are indexed. */
enum LoudnessMeasurementRow : int
{
    LOUDNESS_ROW_SOURCE = 0,
    LOUDNESS_ROW_NORMAL = 1,
    LOUDNESS_ROW_TARGET = 2,
    LOUDNESS_ROW_OUTPUT = 3,
    LOUDNESS_NUM_ROWS = 4
};

/** What the pointer hovers, for the crosshair the HUD pass paints (editor coordinates): the highlighted
    rectangle (a band's row or column, or the hovered panel), its colour, and the crosshair's lines
    (positive infinity: no line). */
struct LoudnessHoverContext
{
    juce::Rectangle<float> highlight;
    juce::Colour colour;
    float crosshairX = LoudnessVisualizationMath::positiveInfinity;
    float crosshairY = LoudnessVisualizationMath::positiveInfinity;
};

/** A labelled threshold band, kept for the mouse (threshold drags and tooltips). */
struct LoudnessThresholdLabel
{
    int kind = 0;
    std::string label, unit;
    LoudnessVisualizationMath::ValueRange axis;
    float low = 0.0f, high = 0.0f;
    juce::Rectangle<float> band;              ///< editor coordinates, the visible part
    juce::Rectangle<float> panel;             ///< editor coordinates
    int clampMode = 0;                        ///< 1: only an upper value, 2: only a lower one
    int minParameter = -1, maxParameter = -1; ///< float parameters a drag writes (-1: none)
    bool vertical = true;                     ///< the level axis runs along y
};

/** One panel of the frame: its measurement type and its rectangle in render-target pixels (y from the
    bottom). */
struct LoudnessVisualizationPanel
{
    int row = LOUDNESS_ROW_SOURCE;
    LoudnessVisualizationMath::Box rect;
};

/** What one frame of the visualisation hands on: its texts as the HUD shows them, where the tooltip went,
    the hover, the panels, the transfer strip, the displayed ranges and the labelled bands. Written by
    the render thread once a frame (the threshold pass), read by the mouse on the message thread and by
    tests (LoudnessVisualizationComponent's published handover). */
struct LoudnessVisualizationRecord
{
    /** State lines ("bypassed"), information lines (the status text), the tooltip. */
    std::array<juce::StringArray, 3> lines;
    /** The rectangle the tooltip keeps clear of, and the point a dragged band's tooltip sits at
        (positive infinity: the tooltip follows the pointer). */
    juce::Rectangle<float> tooltipAnchor;
    juce::Point<float> tooltipPoint { LoudnessVisualizationMath::positiveInfinity,
                                      LoudnessVisualizationMath::positiveInfinity };
    /** Where the tooltip box went (empty: none) and which placement candidate won. */
    juce::Rectangle<float> tooltipBox;
    int tooltipCandidate = -1;
    LoudnessHoverContext hover;
    /** Render-target pixels, y from the bottom, by row (empty: no panel). */
    std::array<LoudnessVisualizationMath::Box, LOUDNESS_NUM_ROWS> panels {};
    LoudnessVisualizationMath::Box transfer;
    std::array<LoudnessVisualizationMath::ValueRange, LOUDNESS_NUM_ROWS> ranges {};
    /** The displayed delta range of each panel row (LoudnessVisualizationPanels::getDeltaDisplayed). */
    std::array<LoudnessVisualizationMath::ValueRange, LOUDNESS_NUM_ROWS> deltaRanges {};
    std::vector<LoudnessThresholdLabel> labels;
    /** The calibration notice while the calibration signal plays (empty: none) and its box. */
    juce::StringArray notice;
    juce::Rectangle<float> noticeBox;
};

/** The tooltip of a threshold drag as the mouse sets it: a text at a point, clear of an anchor (empty
    text or a point that is not finite: none). Written on the message thread, read by the frame. */
struct LoudnessPendingTooltip
{
    juce::String text;
    juce::Point<float> point { LoudnessVisualizationMath::positiveInfinity,
                               LoudnessVisualizationMath::positiveInfinity };
    juce::Rectangle<float> anchor;
};

class LoudnessVisualizationState
{
public:
    /** The label font's point height at an axis scale of 100 %, and the label padding. */
    static constexpr float fontHeight = 13.0f;
    static constexpr float labelPadding = 6.0f;

    /** `host` and `params` outlive the state. [message] */
    LoudnessVisualizationState (LoudnessRenderHost& host, const PluginParams& params);

    LoudnessRenderHost& host;
    const PluginParams& params;

    //==============================================================================
    // The view: written on the message thread, read anywhere.

    std::atomic<float> mouseX { LoudnessVisualizationMath::positiveInfinity },
        mouseY { LoudnessVisualizationMath::positiveInfinity }; ///< editor coordinates
    std::atomic<bool> dragActive { false };
    std::array<std::atomic<float>, 4> plotRect {}; ///< component coordinates of the editor
    std::atomic<int> componentWidth { 0 }, componentHeight { 0 };
    /** Label font factor and label metrics (LoudnessVisualizationComponent::updateFontMetrics). */
    std::atomic<float> axisScale { 1.0f }, labelWidth { 0.0f }, labelHeight { 0.0f };

    /** The mouse position (positive infinity: outside). [any] */
    [[nodiscard]] juce::Point<float> getMousePosition() const noexcept
    {
        return { mouseX.load(), mouseY.load() };
    }
    /** The plot rectangle in component coordinates. [any] */
    [[nodiscard]] juce::Rectangle<float> getPlotRect() const noexcept;
    /** The label strips of the shown axes by "rasterOrientation", "showAxis" and "showAltAxis". [any] */
    [[nodiscard]] LoudnessVisualizationGeometry::AxisLabelMargins getAxisLabelMargins() const noexcept;
    /** `area` less those strips (sizes never below 0). [any] */
    [[nodiscard]] juce::Rectangle<float> removeAxisLabelMargins (juce::Rectangle<float> area) const noexcept;
    /** Theme colour slot 0..3 of the host's theme (fixed fall-backs without one). [any] */
    [[nodiscard]] juce::Colour getThemeColour (int slot) const noexcept;
    /** The unit of the selected loudness type (" LUFS", " dBFS", ...). [any] */
    [[nodiscard]] const char* getUnit() const noexcept;
    /** [first, end) of the channels the spectra draw, by "channelMode" and "channelIndex". [any] */
    [[nodiscard]] std::pair<int, int> getDrawnChannels (int numChannels, int numLanes) const noexcept;

    //==============================================================================
    // The frame in progress: the render thread only.

    int frameWidth = 0, frameHeight = 0;   ///< render target
    int editorWidth = 0, editorHeight = 0; ///< editor component units
    /** The frame's inputs (null outside a frame) and the analysis the editor's model collected. */
    [[nodiscard]] const LoudnessFrameInputs* getFrameInputs() const noexcept;
    const LoudnessRenderFrame* analysis = nullptr;
    /** A capture run's frame (no hover then). */
    [[nodiscard]] bool isCaptureFrame() const noexcept;
    /** The frame's clock in ms (outside a frame, the steady clock since the first call). */
    [[nodiscard]] double getClockMs() const noexcept;
    /** A rectangle in render-target pixels (y from the bottom) in editor coordinates. */
    [[nodiscard]] juce::Rectangle<float> toComponent (LoudnessVisualizationMath::Box glRect) const noexcept;

    /** The hover the raster and threshold parts collect in one frame: tooltip lines (each once), the
        rectangle the tooltip keeps clear of, and the crosshair. */
    juce::StringArray uniqueTooltips;
    juce::Rectangle<float> tooltipAnchor;
    LoudnessHoverContext hover;
    /** Adds a tooltip line unless the frame has it already. */
    void addTooltipLine (const juce::String& line);

    /** The next raster item's data row, `values` floats set to 0; storage is kept from frame to frame. */
    std::vector<float>& nextItemData (std::size_t values);
    /** Draws an item through the canvas and counts it (the data row is then taken). */
    void drawItem (const LoudnessRasterItem& item);
    int itemsUsed = 0;

    /** The label font of the HUD, rebuilt when the published axis scale changed: the manager's
        render-thread font (PluginLookAndFeelManager::getRenderThreadFont), whose typeface no text of
        the message thread touches. */
    juce::Font font { fontHeight };
    float fontScale = 0.0f; ///< the factor `font` was built for (0: none yet)
    /** Builds `font` again when the axis scale moved since it was built. */
    void updateFont();

private:
    std::vector<std::vector<float>> itemData; ///< one data row per raster item, reused
};
