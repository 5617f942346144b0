#pragma once

/** The guard meter: a small vertical meter of the engine's guard mode. On a scale of percentiles (0 % at
    the bottom, 100 % at the top) it shows the current rolling percentile as a bright bead, its recent
    history as a ribbon, and the two guard thresholds as tinted zones with draggable edge handles: the
    tail zone from the bottom up to `tailPercentile` (handle on the left), the transient zone from the top
    down to `transientPercentile` (handle on the right). `guardMode` decides which handles react.

    Data. A producer posts GuardMeterData records with setData from any thread (under the meter's own
    mutex, into a staging record with a pending flag); refreshData, on the message thread, takes a
    pending record, rebuilds the ribbon and repaints only when the record or the ribbon changed beyond the
    tolerances of sameAs and sameRibbon. Nothing in this product produces records: the meter is an
    optional feature it compiles disabled, and nothing constructs it.

    Layout is recomputed only on resize, the palette only when a theme colour changes. Hover texts go to
    the visualisation's tooltip. Threads: [message] except setData [any]. */

#include "loudness/gui/optional/LoudnessOptionalSupport.h"
#include "loudness/measurement/LoudnessInterfaces.h"

#include <boost/circular_buffer.hpp>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

class LoudnessInterfaceManager;
class LoudnessVisualizationComponent;

/** The record the guard meter draws from. */
struct GuardMeterData
{
    /** Two values whose distance (over 3 units at most) drives the pulse of lit zones. */
    float pulseA = 0.0f;
    float pulseB = 0.0f;
    std::uint8_t tailActive = 0;
    std::uint8_t transientActive = 0;
    /** Takes part in change detection only. */
    std::uint8_t extraFlag = 0;
    /** The current percentile 0..100 (the bead), valid when hasCurrent. */
    float current = 0.0f;
    bool hasCurrent = false;
    /** Recent percentiles, oldest first (the ribbon). */
    boost::circular_buffer<float> history;
    /** Takes part in change detection only. */
    std::int32_t extraTag = -1;
    /** The record is live. */
    bool active = false;
    bool tailZone = false;
    bool transientZone = false;
    /** With an acting zone, highlights the frame. */
    bool emphasis = false;
    float tailThreshold = 0.0f;
    float transientThreshold = 100.0f;

    /** Equal within the drawing tolerances (0.001 for pulses and thresholds, 0.25 for the current
        percentile); the history is compared through the ribbon. */
    [[nodiscard]] bool sameAs (const GuardMeterData& other) const noexcept;
};

class GuardMeter : public LoudnessInterfaceObserver,
                   public juce::Component,
                   public juce::SettableTooltipClient
{
public:
    /** Which handle. */
    enum GuardHandle
    {
        HANDLE_NONE = 0,
        HANDLE_TAIL = 1,
        HANDLE_TRANSIENT = 2
    };

    /** One ribbon row: its weight (newer samples are brighter) and whether a sample lies on it. */
    struct RibbonRow
    {
        float weight = 0.0f;
        bool present = false;
    };
    using Ribbon = std::vector<RibbonRow>;

    /** The derived colours of the four theme colours. */
    struct Palette
    {
        juce::Colour base, body, edge, zone, edgeActive, midline, bead, ribbon;
    };

    /** The layout values of the current bounds. */
    struct Layout
    {
        juce::Rectangle<float> outer, inner, column, track;
        juce::Rectangle<int> innerPixels, columnPixels;
        float sideWidth = 0.0f, stripWidth = 0.0f, outerCorner = 0.0f;
        juce::Path clip;
        int bottomRow = 0;
        float scale = 0.0f;
        float beadInset = 0.0f, beadRadius = 0.0f, handleLength = 0.0f, handleHalfHeight = 0.0f;
    };

    /** Registers with `manager` (the editor's interface manager; null: none) and reads host parameters
        through `lookup`. */
    explicit GuardMeter (
        LoudnessInterfaceManager* manager,
        const LoudnessOptional::HostParameterLookup& lookup = LoudnessOptional::getProcessorLookup());
    ~GuardMeter() override;

    //==============================================================================
    /** Replaces the staging record (its history moves over); a record not yet taken is dropped. [any] */
    void setData (GuardMeterData&& data);
    /** Takes a pending record, rebuilds the ribbon and repaints when anything changed. [message] */
    void refreshData();
    /** The record paint and the mouse read. */
    [[nodiscard]] const GuardMeterData& getData() const noexcept { return current; }
    [[nodiscard]] const Ribbon& getRibbon() const noexcept { return ribbon; }
    [[nodiscard]] const Layout& getLayout() const noexcept { return layout; }

    /** Ribbon rows of a column `height` rows high from a history in percent, oldest first. */
    [[nodiscard]] static Ribbon computeRibbon (const boost::circular_buffer<float>& history, int height);
    /** Same length, presence and weights within 0.02. */
    [[nodiscard]] static bool sameRibbon (const Ribbon& a, const Ribbon& b) noexcept;
    /** The palette of the four theme colours. */
    [[nodiscard]] static Palette makePalette (const std::array<juce::Colour, 4>& theme);

    //==============================================================================
    void updateLayout();
    /** The ribbon and bead area of an inner rectangle. */
    [[nodiscard]] static juce::Rectangle<float> getColumnBounds (juce::Rectangle<float> inner) noexcept;
    /** The pixel row of a percentile (limited to 0..100). */
    [[nodiscard]] int percentileToY (float percent) const noexcept;
    [[nodiscard]] int percentileToY (GuardHandle handle) const;
    /** The engine value of the handle's parameter; without an engine the record's threshold. */
    [[nodiscard]] float getThreshold (GuardHandle handle) const;
    [[nodiscard]] static int getThresholdParameter (GuardHandle handle) noexcept;
    [[nodiscard]] bool isHandleAvailable (GuardHandle handle) const;
    [[nodiscard]] GuardHandle hitTestHandle (juce::Point<float> position) const;
    void updateHover (juce::Point<float> position);
    void showHoverText (GuardHandle handle, juce::Point<float> position);
    [[nodiscard]] juce::String getHoverText (GuardHandle handle) const;
    bool setThreshold (GuardHandle handle, float value);
    bool resetThreshold (GuardHandle handle);
    void setHandleCursor (bool overHandle);
    void clearHoverText();
    [[nodiscard]] GuardHandle getHoverHandle() const noexcept { return hoverHandle; }
    [[nodiscard]] bool isDragging() const noexcept { return dragging; }

    static void
    drawRibbon (juce::Graphics& g, juce::Rectangle<int> column, const Ribbon& rows, juce::Colour colour);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

protected:
    /** The visualisation that shows the hover texts (the editor's); null: none. */
    [[nodiscard]] virtual LoudnessVisualizationComponent* getVisualization() const;

private:
    void refreshHoverAfterChange();
    /** Forgets the drag in progress (handle, start point and value). */
    void endDrag();
    /** The handle under a left-button press at `event` (HANDLE_NONE: another button, or no handle). */
    [[nodiscard]] GuardHandle handleUnderLeftPress (const juce::MouseEvent& event) const;
    void drawHandle (juce::Graphics& g, bool tail, GuardHandle highlighted, float pulse) const;

    LoudnessInterfaceManager* manager = nullptr;
    const LoudnessOptional::HostParameterLookup& lookup;

    GuardMeterData current;
    std::mutex stagingMutex;
    GuardMeterData staging; // written by the producer under stagingMutex
    bool pending = false;   // under stagingMutex

    Ribbon ribbon, scratch;
    Layout layout;
    std::array<juce::Colour, 4> paletteSource {};
    Palette palette;

    bool dragging = false;
    GuardHandle dragHandle = HANDLE_NONE;
    juce::Point<float> dragStart;
    float dragStartValue = 0.0f;
    GuardHandle hoverHandle = HANDLE_NONE;
    juce::Point<float> lastPosition { std::numeric_limits<float>::infinity(),
                                      std::numeric_limits<float>::infinity() };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GuardMeter)
};
