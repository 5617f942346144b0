#pragma once

/** The equalizer component: eight peaking bands and a high-pass and a low-pass utility filter of the
    engine's output equalizer, edited through two chip rows and a node editor.

    Chip row 0 holds "HP", "1".."8", "LP": switch chips bound to the filters' enable parameters that
    select the filter; row 1 holds "WT", "SPL", "ADP", "A/R", "OUT", which only select. In the graph
    rectangle every filter is a node: bands sit at (frequency, gain) with gain over -30..+30 dB across the
    full height, the utility filters at (frequency, Q) on a logarithmic Q axis around 0.707. Nodes are
    pressed (switching the filter on and selecting it), dragged (Alt: four times finer; Ctrl: Q only;
    Shift: frequency and Q), wheeled and double-clicked (host defaults, filter off).

    The component paints only the chip rows; its owner draws the node editor with paintGraph under the
    graph rectangle and repaints after onParametersChanged, onChipSelected and hover changes (the setters
    and mouse handlers here never repaint). An optional feature this product compiles disabled: nothing
    in the product constructs it. Every change goes through the engine's parameter store.
    Threads: [message]. */

#include "loudness/gui/optional/LoudnessChipRow.h"
#include "loudness/gui/optional/LoudnessOptionalSupport.h"

#include <functional>

class LoudnessInterfaceObserver;

class LoudnessEQComponent : public LoudnessChipRowsComponent
{
public:
    /** Chip and node codes: 0 HP, 1..8 the bands, 9 LP, then the plain chips. */
    enum Code
    {
        CODE_HP = 0,
        CODE_LP = 9,
        CODE_WT = 10,
        CODE_OUT = 14,
        numCodes = 15
    };
    /** Drag modes. */
    enum DragMode
    {
        DRAG_NONE = 0,
        DRAG_UTILITY = 1,
        DRAG_BAND = 2,
        DRAG_BAND_Q = 3
    };

    static constexpr float minGain = -15.0f, maxGain = 15.0f;
    static constexpr float minQ = 0.2f, maxQ = 20.0f, centreQ = 0.707f;
    static constexpr int maxSlope = 4;

    /** Reaches the engine's parameters, the theme and the processor through `owner`'s pointers; host
        defaults come from `lookup` (the processor's registered parameters by default). */
    explicit LoudnessEQComponent (
        LoudnessInterfaceObserver& owner,
        const LoudnessOptional::HostParameterLookup& lookup = LoudnessOptional::getProcessorLookup());
    ~LoudnessEQComponent() override;

    /** Called after a drag or a band's wheel step changed a parameter. */
    std::function<void()> onParametersChanged;

    //==============================================================================
    // Configuration (no repaint, no notification).
    void setGraphBounds (juce::Rectangle<float> graph) noexcept { graphBounds = graph; }
    [[nodiscard]] juce::Rectangle<float> getGraphBounds() const noexcept { return graphBounds; }
    void setColourSlot (int slot) noexcept { colourSlot = slot; }

    [[nodiscard]] bool isChipOn (int code) const override;
    bool setChipOn (int code, bool on) override;
    [[nodiscard]] juce::String getChipText (int code) const override;

    //==============================================================================
    // Parameters.
    [[nodiscard]] bool isBandEnabled (int band) const;
    void setBandEnabled (int band, bool on);
    [[nodiscard]] float getBandFrequency (int band) const;
    [[nodiscard]] float getBandGain (int band) const;
    [[nodiscard]] float getBandQ (int band) const;
    void setBandFrequency (int band, float hz);
    void setBandGain (int band, float db);
    void setBandQ (int band, float q);
    /** Limit and store unless within 0.01 Hz (0.001 for gain and Q) of the current value; true when
        stored. */
    bool changeBandFrequency (int band, float hz);
    bool changeBandGain (int band, float db);
    bool changeBandQ (int band, float q);
    /** Frequency, gain and Q to their host defaults; true when any changed. */
    bool resetBand (int band);

    [[nodiscard]] bool isUtilityEnabled (int code) const;
    void setUtilityEnabled (int code, bool on);
    /** HP and LP values; 1000 Hz, 0.707 and 0 for other codes. */
    [[nodiscard]] float getUtilityFrequency (int code) const;
    [[nodiscard]] float getUtilityQ (int code) const;
    [[nodiscard]] int getUtilitySlope (int code) const;
    void setUtilityFrequency (int code, float hz);
    void setUtilityQ (int code, float q);
    void setUtilitySlope (int code, int slope);
    bool changeUtilityFrequency (int code, float hz);
    bool changeUtilityQ (int code, float q);
    bool resetUtility (int code);

    /** The display range at the engine's sample rate ({10 Hz, 0.49 x rate}). */
    [[nodiscard]] juce::Range<float> getFrequencyRange() const;

    //==============================================================================
    // Graph geometry.
    [[nodiscard]] float frequencyToPosition (float hz) const;
    [[nodiscard]] float positionToFrequency (float position) const;
    [[nodiscard]] float xToFrequency (juce::Rectangle<float> g, float x) const;
    [[nodiscard]] static float gainToY (juce::Rectangle<float> g, float db) noexcept;
    [[nodiscard]] static float yToGain (juce::Rectangle<float> g, float y) noexcept;
    [[nodiscard]] static float qToY (juce::Rectangle<float> g, float q) noexcept;
    [[nodiscard]] static float yToQ (juce::Rectangle<float> g, float y) noexcept;
    /** A node's position in the graph rectangle (its centre for codes without a node). */
    [[nodiscard]] juce::Point<float> getNodePosition (int code) const;
    [[nodiscard]] juce::Point<float> getUtilityNodePosition (int code, juce::Rectangle<float> g) const;
    /** The node under a point: HP, then LP within 12 px, else the nearest band within 10 px; -1. */
    [[nodiscard]] int nodeAt (juce::Point<float> point) const;
    [[nodiscard]] int getHoverNode() const noexcept { return hoverNode; }
    [[nodiscard]] int getDragMode() const noexcept { return dragMode; }

    /** Draws the node editor: frame, 0 dB line, the bandwidth of the hovered (else selected) band, the
        utility triangles and the band dots. Only while visible and with a non-empty graph. */
    void paintGraph (juce::Graphics& g) const;

    //==============================================================================
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

protected:
    [[nodiscard]] int getMaxChipCode() const noexcept override { return CODE_OUT; }
    [[nodiscard]] const std::vector<int>& getRowCodes (int row) const noexcept override;

private:
    [[nodiscard]] static bool isBand (int code) noexcept { return code >= 1 && code <= 8; }
    [[nodiscard]] static bool isUtility (int code) noexcept { return code == CODE_HP || code == CODE_LP; }
    [[nodiscard]] float getFloatParam (int index) const;
    void setFloatParam (int index, float value);
    [[nodiscard]] float getHostDefault (int index) const;
    void anchorDrag (juce::Point<float> position);
    void drawBandwidth (juce::Graphics& g, int band, juce::Colour o) const;
    void drawUtilityNode (juce::Graphics& g, int code, juce::Colour o) const;
    void drawBandNode (juce::Graphics& g, int band, juce::Colour o) const;

    LoudnessInterfaceObserver& owner;
    const LoudnessOptional::HostParameterLookup& lookup;
    juce::Rectangle<float> graphBounds;
    int colourSlot = 3;
    int hoverNode = -1;
    int dragMode = DRAG_NONE;
    int dragNode = -1;
    juce::Point<float> downPosition;
    bool fine = false;
    float startFrequency = 1000.0f, startGain = 0.0f, startQ = centreQ;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessEQComponent)
};
