#pragma once

/** The limiter chips: a frame around two chip rows. Row 0 holds the six loudness types (integrated,
    short term, momentary, RMS, peak, true peak) as switch chips: the switch turns the type's limiter on
    or off, the label selects the type. Row 1 holds "Gain & Response" and "Compensation", which only
    select. The on states are read from the engine's parameters at every paint; the component keeps no
    copy.

    An optional feature this product compiles disabled: nothing in the product constructs it. A host
    creates it with an interface observer as owner, places it with setFrameBounds and setRowBounds and
    sets onChipSelected. Clicks outside the rows pass through to the components below.
    Threads: [message]. */

#include "loudness/gui/optional/LoudnessChipRow.h"

class LoudnessInterfaceObserver;

class LoudnessLimiterChipComponent : public LoudnessChipRowsComponent
{
public:
    /** Chip codes: 0..5 the base loudness types; then these. */
    static constexpr int CHIP_GAIN_RESPONSE = 6;
    static constexpr int CHIP_COMPENSATION = 7;
    /** Row 0's type order. */
    static const std::vector<int>& getTypeOrder();

    /** Reaches the engine's parameters and the theme through `owner`'s interface pointers. */
    explicit LoudnessLimiterChipComponent (LoudnessInterfaceObserver& owner);
    ~LoudnessLimiterChipComponent() override;

    /** The rectangle outlined around both rows; repaints only on a change. */
    void setFrameBounds (juce::Rectangle<float> frame);
    [[nodiscard]] juce::Rectangle<float> getFrameBounds() const noexcept { return frameBounds; }
    /** Both rows; repaints only on a change. */
    void setRows (juce::Rectangle<float> row0, juce::Rectangle<float> row1);
    /** Repaints only on a change. */
    void setComponentActive (bool shouldBeActive);
    /** Stores the selection (codes above 7 become -1) without notification; repaints on a change. */
    void setSelection (int code);

    /** The type's enable flag (bool 54 + type); false above 5 or without an engine. */
    [[nodiscard]] bool isTypeEnabled (int type) const;
    /** Writes a changed enable flag and tells the engine's listeners; true when it changed. */
    bool setTypeEnabled (int type, bool on);
    /** The click behaviour of mouseDown without the button test. */
    void handleClick (juce::Point<float> point) { clickChip (point); }

    [[nodiscard]] bool isChipOn (int code) const override;
    bool setChipOn (int code, bool on) override;
    [[nodiscard]] juce::String getChipText (int code) const override;

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

protected:
    [[nodiscard]] int getMaxChipCode() const noexcept override { return CHIP_COMPENSATION; }
    [[nodiscard]] const std::vector<int>& getRowCodes (int row) const noexcept override;
    void chipClicked() override { repaint(); }

private:
    LoudnessInterfaceObserver& owner;
    juce::Rectangle<float> frameBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessLimiterChipComponent)
};
