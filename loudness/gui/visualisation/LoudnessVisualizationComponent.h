#pragma once

/** The editor's drawing surface for the loudness visualisation: one component over the plot area that
    draws into the editor's OpenGL context as one of its renderers, and the peak / gain-reduction meter
    beside it.

    The component is the shell: it owns the shared state (LoudnessVisualizationState) and the parts, each
    in its own file, and runs them in the renderer operations:
      panels          LoudnessVisualizationPanels   layout, display ranges, spectral histograms
      transfer strip  LoudnessTransferStrip         the level transfer curve beside the panels
      threshold bands LoudnessThresholds            bands, their label items and hover
      axes            LoudnessVisualizationAxes     grid lines and tick labels
      texts           LoudnessVisualizationTexts    state, information and tooltip boxes, the crosshair

    Per OpenGL frame (the editor's passes, under its render mutex, on the OpenGL thread):
      drawRasterFX      collects: empties the per-frame lists, reads the frame the editor's model copied
                        (spectra, publication values, the parameter-context record; no engine lock is
                        taken here, nor anything of the engine reached), moves the display ranges, lays out
                        the source, target and output panels and the transfer strip, draws the spectral
                        histograms as raster items and queues the threshold bands;
      renderThresholds  adds the bands' rectangles to the threshold quads, settles the frame's texts and
                        publishes the frame's record (the published handover);
      renderHud         paints the axis labels, the hover crosshair and the text boxes into the HUD image.
    Message thread: a 60 Hz timer first asks the editor whether it shows (LoudnessRenderHost::
    updateShownState; a hidden editor stops its frames and the engine's publication for it, and the timer
    then only looks again, 10 times a second); while shown it feeds the meter from the engine's published
    values (through the model's meter feed) and asks the editor for a frame only when one would differ:
    the editor's change stamp moved (new published data, a parameter, theme or settings change, a
    resize) or the last frame left an animation due (a display range still settling, a threshold band
    fading). The pointer asks for a frame itself (hover, crosshair). With nothing of that, no frame is
    drawn, and after half a second of it the timer rests at 10 ticks a second until it sees a change
    (or wake is called) and goes back to 60. The mouse callbacks store the mouse position (atomics) and never
   write a parameter (no band can be dragged); a right click in the plot asks onPlotMenuRequested for the
   visualizer menu, a double click asks onPlotDoubleClicked to toggle the full-size view; a transparent
   overlay (LoudnessThresholdOverlayComponent) lies over the component and lets every pointer event through to
    it; updateFontMetrics (the editor calls it on every settings notice) measures the axis labels in the
    font of the "scaleFactorAxis" setting.

    Shared between the threads, and how:
      mouse position, drag flag, plot rectangle, component size   atomics (message writes, render reads)
      axis scale, label width and height                          atomics (message writes, render reads)
      the frame's record: texts, tooltip box, hover, panels,      `published`: a double-buffered handover
        ranges, labelled bands                                    written by the render thread
      a tooltip a widget over the plot hands in                   `pendingTooltip`: a double-buffered
                                                                  handover written by the message thread
      meter pending block                                         the meter's mutex, held to copy five floats
    Everything else the parts keep is the render thread's alone (or, for the drag, the message thread's).
    The render thread never takes an engine lock: the editor's model copied the frame before the passes.

    Reaches: the hosting editor only through LoudnessRenderHost (loudness/gui/render), the engine only
    through the model (the frame, the meter feed), parameters through the store's atomic getters.

    Lifetime: the editor creates it after its content root and destroys it before the OpenGL context's
    renderers go; the destructor stops the timer and removes the renderer (which waits for a pass in
    progress through the editor's renderer-list mutex). */

#include "loudness/gui/render/LoudnessRenderPass.h"
#include "loudness/gui/visualisation/LoudnessThresholdOverlayComponent.h"
#include "loudness/gui/visualisation/LoudnessThresholds.h"
#include "loudness/gui/visualisation/LoudnessTransferStrip.h"
#include "loudness/gui/visualisation/LoudnessVisualizationAxes.h"
#include "loudness/gui/visualisation/LoudnessVisualizationGeometry.h"
#include "loudness/gui/visualisation/LoudnessVisualizationHandover.h"
#include "loudness/gui/visualisation/LoudnessVisualizationMath.h"
#include "loudness/gui/visualisation/LoudnessVisualizationPanels.h"
#include "loudness/gui/visualisation/LoudnessVisualizationState.h"
#include "loudness/gui/visualisation/LoudnessVisualizationTexts.h"
#include "loudness/gui/visualisation/PeakGRMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

class LoudnessMeterFeed;
class LoudnessRenderHost;
class PluginAudioProcessor;

class LoudnessVisualizationComponent : public juce::Component, private juce::Timer, public LoudnessRenderer
{
public:
    /** Measurement types, as the panels and rows are indexed. */
    using MeasurementRow = LoudnessMeasurementRow;
    static constexpr int ROW_SOURCE = LOUDNESS_ROW_SOURCE;
    static constexpr int ROW_NORMAL = LOUDNESS_ROW_NORMAL;
    static constexpr int ROW_TARGET = LOUDNESS_ROW_TARGET;
    static constexpr int ROW_OUTPUT = LOUDNESS_ROW_OUTPUT;
    static constexpr int NUM_ROWS = LOUDNESS_NUM_ROWS;

    /** Width of the transfer strip at the plot's right edge. */
    static constexpr float transferStripWidth = LoudnessVisualizationPanels::transferStripWidth;
    /** Pixels per histogram bucket. */
    static constexpr float bucketPixels = 4.0f;
    /** Width of the meter beside the plot. */
    static constexpr int meterWidth = 24;

    using Band = LoudnessThresholds::Band;
    using LabelItem = LoudnessThresholdLabel;
    using HoverContext = LoudnessHoverContext;

    /** Registers with `editor` as a renderer and starts the timer; `processor` gives the parameters,
       `meterFeed` the meter's values and its reset. All three outlive the component. [message] */
    LoudnessVisualizationComponent (LoudnessRenderHost& editor,
                                    PluginAudioProcessor& processor,
                                    LoudnessMeterFeed& meterFeed);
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
    /** The plot rectangle in the parent's (the editor's) coordinates, where the HUD paints. [any] */
    [[nodiscard]] juce::Rectangle<float> getPlotRect() const noexcept { return state.getPlotRect(); }
    /** The mouse position (positive infinity: outside). [any] */
    [[nodiscard]] juce::Point<float> getMousePosition() const noexcept { return state.getMousePosition(); }

    /** The timer's work: the engine's published peak values into the meter, then the meter's update. It
        does not ask for a frame (the timer does). A peak hold the meter's click reset is still waiting
        to see replaced by the engine is fed as none. True when the meter shows something new.
        [message] */
    bool feedMeter();
    /** The meter's click: empties the engine's output peak-hold windows (the model's meter feed), so the
        next published hold starts from the new signal; until the engine publishes a different hold, the
        one published at the click is not shown again. [message] */
    void resetPeakHold();

    /** Told when the plot is right-clicked (or Ctrl-clicked), with the point in this component's
        coordinates; the page sets it to open the visualizer menu (asynchronously). [message] */
    std::function<void (juce::Point<float>)> onPlotMenuRequested;
    /** Told when the plot is double-clicked with the left button (the point in this component's
        coordinates); the owner toggles the full-size view. [message] */
    std::function<void (juce::Point<float>)> onPlotDoubleClicked;
    /** The transparent overlay over the component (tests). */
    [[nodiscard]] LoudnessThresholdOverlayComponent& getOverlay() noexcept { return overlay; }

    /** Reads "scaleFactorAxis" from the host and measures the axis labels in the label font at 13 points
        times that factor: label height = font height + 6, label width = the width of " - -140.00 ". The
        OpenGL thread rebuilds its font from the published factor at its next frame. Called at
        construction and by the editor on every settings notice. [message] */
    void updateFontMetrics();
    /** The published label font factor, label width and label height. [any] */
    [[nodiscard]] float getAxisScale() const noexcept { return state.axisScale.load(); }
    [[nodiscard]] float getLabelWidth() const noexcept { return state.labelWidth.load(); }
    [[nodiscard]] float getLabelHeight() const noexcept { return state.labelHeight.load(); }
    /** The label strips of the shown axes by "rasterOrientation", "showAxis" and "showAltAxis". [any] */
    [[nodiscard]] LoudnessVisualizationGeometry::AxisLabelMargins getAxisLabelMargins() const noexcept
    {
        return state.getAxisLabelMargins();
    }
    /** `area` less those strips (sizes never below 0). [any] */
    [[nodiscard]] juce::Rectangle<float> removeAxisLabelMargins (juce::Rectangle<float> area) const noexcept
    {
        return state.removeAxisLabelMargins (area);
    }

    /** The hover context of the last frame, as the HUD pass painted it. [any] */
    [[nodiscard]] HoverContext getHoverContext() const;
    /** Where the last frame put its tooltip box (empty when none) and which candidate won. [any] */
    [[nodiscard]] std::pair<juce::Rectangle<float>, int> getTooltipBox() const;

    /** A non-empty text with a finite point becomes the pending tooltip, anything else clears it.
        [message] */
    void
    setPendingTooltip (const juce::String& text, juce::Rectangle<float> anchor, juce::Point<float> point);

    /** The calibration notice of the last frame (no rows: none) and its box, in the plot rectangle's
        coordinates. [any] */
    [[nodiscard]] std::pair<juce::StringArray, juce::Rectangle<float>> getNotice() const;
    /** What the last frame published (tests). [any] */
    [[nodiscard]] juce::StringArray getPublishedLines (int list) const;
    [[nodiscard]] std::vector<LabelItem> getLabelItems() const;
    /** The panel rectangles of the last frame in render-target pixels (y from the bottom), by row. [any] */
    [[nodiscard]] std::array<LoudnessVisualizationMath::Box, NUM_ROWS> getPanelRects() const;
    /** The transfer strip of the last frame (render-target pixels), empty when none. [any] */
    [[nodiscard]] LoudnessVisualizationMath::Box getTransferRect() const;
    /** The displayed level range of a panel row of the last frame. [any] */
    [[nodiscard]] LoudnessVisualizationMath::ValueRange getDisplayedRange (int row) const;
    /** The displayed delta range of a panel row of the last frame. [any] */
    [[nodiscard]] LoudnessVisualizationMath::ValueRange getDisplayedDeltaRange (int row) const;
    /** Raster items drawn in the last frame. [any] */
    [[nodiscard]] int getItemsDrawn() const noexcept { return itemsDrawn.load(); }
    [[nodiscard]] std::uint64_t getFramesCollected() const noexcept { return framesCollected.load(); }
    /** True when the last frame left something moving that the next frame draws elsewhere. [any] */
    [[nodiscard]] bool isAnimationDue() const noexcept { return animationDue.load(); }
    /** The timer's work (tests call it to tick without waiting): looks whether the editor shows, feeds
        the meter and asks for a frame when one is due (see the class comment). While shown it ticks 60
        times a second as long as something changes; after half a second with nothing new (no frame
        due, the meter still) it rests at 10 ticks a second, and the first change it sees brings the
        full rate back. Hidden, it ticks 10 times a second to see whether it shows again. [message] */
    void tick();
    /** Something happened that the frames will show (a parameter, an engine event, the pointer): the
        timer ticks at the full rate again. [message] */
    void wake();
    /** The timer's rate now, in ticks per second. [message] */
    [[nodiscard]] int getTickRateHz() const noexcept { return tickRateHz; }
    /** True while shown with nothing changing, ticking at the resting rate. [message] */
    [[nodiscard]] bool isResting() const noexcept;

    //==============================================================================
    // juce::Component
    void resized() override;
    /** Nothing while the editor's OpenGL frame draws the plot; when the editor cannot use OpenGL, the
        plot's background and the OpenGL error text (LoudnessVisualizationTexts::paintOpenGLError). */
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    //==============================================================================
    // LoudnessRenderer [render]
    void drawRasterFX (int meterTexture, int dataTexture) override;
    void renderThresholds() override;
    void drawOverlay() override {}
    void renderHud (juce::Graphics& g) override;
    void openGLContextClosing() override;
    void setStatusText (const std::string& text) override;

private:
    void timerCallback() override;
    /** Starts the timer at `hz` unless it already runs at that rate. [message] */
    void setTickRate (int hz);
    /** The pointer moved or acted: its position into the state and a frame asked for. [message] */
    void updateMouse (juce::Point<float> p);
    void clearPendingTooltip();
    /** The frame's texts, hover, panels, ranges and labels into the record, then the record handed on.
        [render] */
    void publishTexts();

    LoudnessRenderHost& editor;
    PluginAudioProcessor& processor;
    /** The editor's OpenGL-unusable flag as last painted (the timer repaints when it moves). [message] */
    bool openGLUnusablePainted = false;
    LoudnessMeterFeed& meterFeed;
    PeakGRMeter meter;

    LoudnessVisualizationState state;
    LoudnessVisualizationPanels panels { state };
    LoudnessTransferStrip transferStrip { state };
    LoudnessThresholds thresholds;
    LoudnessVisualizationAxes axes { state, panels };
    LoudnessVisualizationTexts texts { state };
    LoudnessThresholdOverlayComponent overlay { this };

    // Message thread only: the peak hold published when the meter was clicked, fed as none until the
    // engine publishes another (NaN: no reset pending).
    float staleHoldDb = std::numeric_limits<float>::quiet_NaN();

    // The render thread only: the status line, and the record the frame builds and publishes.
    std::string statusText;
    LoudnessVisualizationRecord current;

    /** A threshold drag's tooltip, from the mouse to the frame. */
    LoudnessHandover<LoudnessPendingTooltip, LoudnessHandoverWriter::messageThread> pendingTooltip;
    /** The frame's record, from the render thread to the mouse and to tests. */
    LoudnessHandover<LoudnessVisualizationRecord, LoudnessHandoverWriter::renderThread> published;

    std::atomic<int> itemsDrawn { 0 };
    std::atomic<std::uint64_t> framesCollected { 0 };
    /** Written by the render thread at the end of each frame's collection, read by the timer. */
    std::atomic<bool> animationDue { false };

    // Message thread only: the timer's view of the editor.
    bool shown = true;
    bool changeStampRead = false;
    std::uint64_t lastChangeStamp = 0;
    int tickRateHz = 0;
    int quietTicks = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessVisualizationComponent)
};
