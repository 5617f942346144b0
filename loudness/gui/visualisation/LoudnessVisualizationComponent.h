#pragma once

/** The editor's drawing surface for the loudness visualisation: one component over the plot area that
    draws into the editor's OpenGL context as one of its renderers, and the peak / gain-reduction meter
    beside it.

    Per OpenGL frame (the editor's passes, under its render mutex, on the OpenGL thread):
      drawRasterFX      collects: empties the per-frame lists, reads the frame the editor's model copied
                        (spectra, publication values; no engine lock is taken here), moves the display
                        ranges, lays out the source, target and output panels and the transfer strip,
                        and draws the spectral histograms as raster items;
      renderThresholds  adds the threshold bands' rectangles to the threshold quads, swaps the label lists
                        and publishes the frame's texts under the hover mutex;
      renderHud         paints axis labels, the hover crosshair and the texts (state lines, information
                        lines, tooltips placed clear of what they describe) into the HUD image.
    Message thread: a 60 Hz timer feeds the meter from the engine's published atomics and asks the context
    for a frame; the mouse callbacks store the mouse position (atomics) and the pending tooltip (hover
    mutex), and a right click in the plot asks onPlotMenuRequested for the visualizer menu; a settings
    notice (engine-event relay) measures the axis labels in the font of the "scaleFactorAxis" setting.

    Shared between the threads, and how:
      mouse position, drag flag, plot rectangle, component size   atomics (message writes, GL reads)
      axis scale, label width and height                          atomics (message writes, GL reads)
      hover context (crosshair)                                   GL-only; a copy published under the
                                                                  hover mutex each frame
      pending tooltip, published line lists                       hover mutex, held only to copy
      meter pending block                                         the meter's mutex, held to copy five floats
      threshold label lists                                       swapped under the labels mutex
    The OpenGL thread never takes an engine lock: the editor's model copied the frame before the passes.

    Lifetime: the editor creates it after its content root and destroys it before the OpenGL context's
    renderers go; the destructor stops the timer and removes the renderer (which waits for a pass in
    progress through the editor's renderer-list mutex). */

#include "loudness/engine/LoudnessListener.h"
#include "loudness/gui/editor/LoudnessEditorRenderer.h"
#include "loudness/gui/visualisation/LoudnessVisualizationGeometry.h"
#include "loudness/gui/visualisation/LoudnessVisualizationMath.h"
#include "loudness/gui/visualisation/PeakGRMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class Loudness;
class LoudnessAudioProcessor;
class LoudnessAudioProcessorEditor;
struct LoudnessRenderFrame;

class LoudnessVisualizationComponent : public juce::Component,
                                       private juce::Timer,
                                       private LoudnessListener,
                                       public LoudnessEditorRenderer::Renderer
{
public:
    /** Measurement types, as the panels and rows are indexed. */
    enum MeasurementRow
    {
        ROW_SOURCE = 0,
        ROW_NORMAL = 1,
        ROW_TARGET = 2,
        ROW_OUTPUT = 3,
        NUM_ROWS = 4
    };

    /** Width of the transfer strip at the plot's right edge. */
    static constexpr float transferStripWidth = 150.0f;
    /** Pixels per histogram bucket. */
    static constexpr float bucketPixels = 4.0f;
    /** Width of the meter beside the plot. */
    static constexpr int meterWidth = 24;

    /** One band the raster pass queued for the threshold pass. */
    struct Band
    {
        LoudnessVisualizationMath::Box rect; ///< render-target pixels, y from the bottom
        juce::Colour fill;
        juce::Colour edge;
        float edgeWidth = 1.0f;
        bool edgeLow = false, edgeHigh = false, alongX = false;
    };

    /** A labelled band, kept for the mouse (threshold drags and tooltips). */
    struct LabelItem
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

    /** What the pointer hovers, for the crosshair the HUD pass paints (editor coordinates): the
        highlighted rectangle (a band's row or column, or the hovered panel), its colour, and the
        crosshair's lines (positive infinity: no line). */
    struct HoverContext
    {
        juce::Rectangle<float> highlight;
        juce::Colour colour;
        float crosshairX = LoudnessVisualizationMath::positiveInfinity;
        float crosshairY = LoudnessVisualizationMath::positiveInfinity;
    };

    /** A threshold drag in progress (message thread). */
    struct Drag
    {
        LabelItem item;
        int part = 0; ///< 1 lower edge, 2 whole band, 3 upper edge
        float startValue = 0.0f;
    };

    /** Registers with `editor` as a renderer and starts the timer. [message] */
    LoudnessVisualizationComponent (LoudnessAudioProcessorEditor& editor, LoudnessAudioProcessor& processor);
    ~LoudnessVisualizationComponent() override;

    /** The meter; the owner places it. [message] */
    PeakGRMeter& getMeter() noexcept { return meter; }

    /** The plot's horizontal offset and width inside this component (component units). [message] */
    void setViewSpan (float x, float width);
    /** The room the axis labels take beside the plot: x the width of the vertical label strip, y the
        height of the horizontal one, each 0 while its axis is hidden (showAxis / showAltAxis, swapped
        by rasterOrientation 1; other orientations none). Measured again first when the
        "scaleFactorAxis" setting changed since the last measure, so a layout pass that runs before
        the settings notice reaches this component reserves the new strips. [message] */
    [[nodiscard]] juce::Point<float> getAxisLabelStrips();
    /** The plot rectangle in component coordinates. [any] */
    [[nodiscard]] juce::Rectangle<float> getPlotRect() const noexcept;
    /** The mouse position (positive infinity: outside). [any] */
    [[nodiscard]] juce::Point<float> getMousePosition() const noexcept
    {
        return { mouseX.load(), mouseY.load() };
    }

    /** The timer's work: the engine's published peak values into the meter, then the meter's update. It
        does not ask for a frame (the timer does). A peak hold the meter's click reset is still waiting
        to see replaced by the engine is fed as none. [message] */
    void feedMeter();
    /** The meter's click: empties the engine's output peak-hold windows under the engine mutex, so the
        next published hold starts from the new signal; until the engine publishes a different hold, the
        one published at the click is not shown again. [message] */
    void resetPeakHold();

    /** Told when the plot is right-clicked (or Ctrl-clicked), with the point in this component's
        coordinates; the page sets it to open the visualizer menu (asynchronously). [message] */
    std::function<void (juce::Point<float>)> onPlotMenuRequested;

    /** Reads "scaleFactorAxis" from the user settings and measures the axis labels in the label font at
        13 points times that factor: label height = font height + 6, label width = the width of
        " - -140.00 ". The OpenGL thread rebuilds its font from the published factor on its next HUD
        frame. Called at construction and on every settings notice. [message] */
    void updateFontMetrics();
    /** The published label font factor, label width and label height. [any] */
    [[nodiscard]] float getAxisScale() const noexcept { return axisScale.load(); }
    [[nodiscard]] float getLabelWidth() const noexcept { return labelWidth.load(); }
    [[nodiscard]] float getLabelHeight() const noexcept { return labelHeight.load(); }
    /** The label strips of the shown axes by "rasterOrientation", "showAxis" and "showAltAxis". [any] */
    [[nodiscard]] LoudnessVisualizationGeometry::AxisLabelMargins getAxisLabelMargins() const noexcept;
    /** `area` less those strips (sizes never below 0). [any] */
    [[nodiscard]] juce::Rectangle<float> removeAxisLabelMargins (juce::Rectangle<float> area) const noexcept;

    /** The hover context of the last frame, as the HUD pass painted it. [any] */
    [[nodiscard]] HoverContext getHoverContext() const;
    /** Where the last HUD pass put its tooltip box (empty when none) and which candidate won. [any] */
    [[nodiscard]] std::pair<juce::Rectangle<float>, int> getTooltipBox() const;

    /** Under the hover mutex: a non-empty text with a finite point becomes the pending tooltip, anything
        else clears it. [message] */
    void
    setPendingTooltip (const juce::String& text, juce::Rectangle<float> anchor, juce::Point<float> point);

    /** What the last frame published (tests). [any] */
    [[nodiscard]] juce::StringArray getPublishedLines (int list) const;
    [[nodiscard]] std::vector<LabelItem> getLabelItems() const;
    /** The panel rectangles of the last frame in render-target pixels (y from the bottom), by row. [any] */
    [[nodiscard]] std::array<LoudnessVisualizationMath::Box, NUM_ROWS> getPanelRects() const;
    /** The transfer strip of the last frame (render-target pixels), empty when none. [any] */
    [[nodiscard]] LoudnessVisualizationMath::Box getTransferRect() const;
    /** The displayed level range of a panel row of the last frame. [any] */
    [[nodiscard]] LoudnessVisualizationMath::ValueRange getDisplayedRange (int row) const;
    /** Raster items drawn in the last frame. [any] */
    [[nodiscard]] int getItemsDrawn() const noexcept { return itemsDrawn.load(); }
    [[nodiscard]] std::uint64_t getFramesCollected() const noexcept { return framesCollected.load(); }

    //==============================================================================
    // juce::Component
    void resized() override;
    void paint (juce::Graphics&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    //==============================================================================
    // Renderer [render]
    void drawRasterFX (int meterTexture, int dataTexture) override;
    void renderThresholds() override;
    void drawOverlay() override {}
    void renderHud (juce::Graphics& g) override;
    void openGLContextClosing() override;
    void setStatusText (const std::string& text) override;

private:
    struct Panel
    {
        int row = ROW_SOURCE;
        LoudnessVisualizationMath::Box rect; ///< render-target pixels, y from the bottom
    };

    void timerCallback() override;
    void settingsChanged() override;
    void updateMouse (juce::Point<float> p);
    void clearPendingTooltip();
    void collectLines (const LoudnessRenderFrame* frame);
    void updateDisplayRanges (const LoudnessRenderFrame& frame, double nowMs);
    void layoutPanels (const LoudnessRenderFrame* frame);
    void drawHistogram (const LoudnessRenderFrame& frame, const Panel& panel, int type);
    void drawTransferStrip (const LoudnessRenderFrame& frame, LoudnessVisualizationMath::Box strip);
    void queueBands (const Panel& panel);
    void addBand (const Panel& panel,
                  int kind,
                  const char* label,
                  int minParameter,
                  int maxParameter,
                  int clampMode,
                  juce::Colour colour);
    /** The value snapped to a float parameter's host range, then stored. [message] */
    void writeParameter (int index, float value);
    bool hoverTest (const LoudnessVisualizationMath::Box& band,
                    bool alongX,
                    const LoudnessVisualizationMath::Box& clip);
    void publishTexts();
    void paintAxes (juce::Graphics& g);
    void paintCrosshair (juce::Graphics& g);
    void paintTexts (juce::Graphics& g);
    juce::Rectangle<float> toComponent (LoudnessVisualizationMath::Box glRect) const noexcept;
    [[nodiscard]] double getClockMs() const noexcept;
    [[nodiscard]] juce::Colour getThemeColour (int slot) const noexcept;
    [[nodiscard]] const char* getUnit() const noexcept;
    /** [first, end) of the channels the spectra draw, by "channelMode" and "channelIndex". */
    [[nodiscard]] std::pair<int, int> getDrawnChannels (int numChannels, int numLanes) const noexcept;

    LoudnessAudioProcessorEditor& editor;
    LoudnessAudioProcessor& processor;
    Loudness& engine;
    PeakGRMeter meter;
    juce::Font font;

    // Written on the message thread, read on the OpenGL thread.
    std::atomic<float> mouseX { LoudnessVisualizationMath::positiveInfinity },
        mouseY { LoudnessVisualizationMath::positiveInfinity };
    std::atomic<bool> dragActive { false };
    std::array<std::atomic<float>, 4> plotRect {}; ///< component coordinates
    std::atomic<int> componentWidth { 0 }, componentHeight { 0 };
    /** Label font factor and label metrics, written by updateFontMetrics. */
    std::atomic<float> axisScale { 1.0f }, labelWidth { 0.0f }, labelHeight { 0.0f };

    // Message thread only: the peak hold published when the meter was clicked, fed as none until the
    // engine publishes another (NaN: no reset pending).
    float staleHoldDb = std::numeric_limits<float>::quiet_NaN();

    // OpenGL thread only (the passes of one frame).
    int frameWidth = 0, frameHeight = 0;     ///< render target
    int editorWidth = 0, editorHeight = 0;   ///< editor component units
    std::array<int, NUM_ROWS> panelModes {}; ///< "Auto" mapped, by row (Normal unused)
    std::vector<Panel> panels;
    LoudnessVisualizationGeometry::PlotLayout plotLayout; ///< editor coordinates: panels, strip, labels
    LoudnessVisualizationMath::Box transferRect;
    std::vector<Band> bands;
    std::vector<LabelItem> backLabels;
    std::vector<std::vector<float>> itemData; ///< one data row per raster item, reused
    int itemsUsed = 0;
    std::array<LoudnessVisualizationMath::SmoothedRange, NUM_ROWS> rowRanges, panelRanges;
    double rangeClockMs = -1.0e300;
    std::array<juce::StringArray, 3> lines; ///< state, information, tooltip
    juce::StringArray uniqueTooltips;
    juce::Rectangle<float> tooltipAnchor;
    std::string statusText;
    HoverContext hover;
    float hudFontScale = 0.0f; ///< the factor the OpenGL thread's font was built for (0: none yet)
    std::vector<LoudnessVisualizationMath::FrequencyTick> frequencyTicks; ///< of tickScale and tickRange
    int tickScale = -1;
    LoudnessVisualizationMath::ValueRange tickRange;

    Drag drag; ///< message thread

    // Labels: the back list fills during the raster pass, the front list is what the mouse reads.
    mutable std::mutex labelsMutex;
    std::vector<LabelItem> frontLabels; ///< labelsMutex

    // Hover block.
    mutable std::mutex hoverMutex;
    juce::String pendingTooltip; ///< hoverMutex
    juce::Point<float> pendingPoint { LoudnessVisualizationMath::positiveInfinity,
                                      LoudnessVisualizationMath::positiveInfinity }; ///< hoverMutex
    juce::Rectangle<float> pendingAnchor;                                            ///< hoverMutex
    std::array<juce::StringArray, 3> publishedLines;                                 ///< hoverMutex
    juce::Rectangle<float> publishedAnchor;                                          ///< hoverMutex
    juce::Point<float> publishedPoint { LoudnessVisualizationMath::positiveInfinity,
                                        LoudnessVisualizationMath::positiveInfinity }; ///< hoverMutex
    HoverContext publishedHover;                                                       ///< hoverMutex
    juce::Rectangle<float> publishedTooltipBox;                                        ///< hoverMutex
    int publishedTooltipCandidate = -1;                                                ///< hoverMutex
    std::array<LoudnessVisualizationMath::Box, NUM_ROWS> publishedPanels {};           ///< hoverMutex
    LoudnessVisualizationMath::Box publishedTransfer;                                  ///< hoverMutex
    std::array<LoudnessVisualizationMath::ValueRange, NUM_ROWS> publishedRanges {};    ///< hoverMutex

    std::atomic<int> itemsDrawn { 0 };
    std::atomic<std::uint64_t> framesCollected { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessVisualizationComponent)
};
