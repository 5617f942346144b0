#pragma once

/** Chip rows: a horizontal strip divided into equal chips, each with a short label and, on switch rows,
    an on/off area with a small power knob at its left end. The free functions give the geometry, the
    hit test and the painter; LoudnessChipRowsComponent is the base of the two components built on two
    such rows (the limiter chips and the equalizer), which share its hit testing, click handling and
    selection.

    Both components belong to optional features that this product compiles disabled; nothing in the
    product constructs them. Threads: [message] throughout, the geometry functions [any]. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** One chip of a row as handed to the painter. */
struct ChipLabel
{
    int code = -1;
    juce::String text;
    bool selected = false;
    /** The chip's switch is on (or the chip shows an active state). */
    bool on = false;
    /** False draws the whole chip at 0.38 strength. */
    bool enabled = true;
    /** 0 plain; 1 switch chip whose body and label dim to 0.68 while off; 2 or more switch chip. */
    int kind = 0;
};

namespace LoudnessChips
{
/** Chips narrower than this never show a switch area. */
constexpr float minimumSwitchChipWidth = 40.0f;

/** The part of a chip a point lies on. */
enum Part
{
    PART_NONE = 0,
    PART_SWITCH = 1,
    PART_LABEL = 2
};

/** A row hit: the chip index (-1: none) and the part. */
struct Hit
{
    int index = -1;
    Part part = PART_NONE;
};

/** Chip i of n in `row`: equal widths, inset by 1 px on each side; empty for n <= 0. [any] */
juce::Rectangle<float> getChipBounds (juce::Rectangle<float> row, int index, int count) noexcept;
/** The switch area at the left end of a chip (empty for an empty chip). [any] */
juce::Rectangle<float> getChipToggleBounds (juce::Rectangle<float> chip) noexcept;
/** The label area: right of the switch for a switch chip at least 40 px wide, else the chip. [any] */
juce::Rectangle<float> getChipLabelBounds (juce::Rectangle<float> chip, bool hasSwitch) noexcept;
/** The index of the chip column under a point inside the row; -1 outside or for no chips. [any] */
int getChipIndexAt (juce::Rectangle<float> row, int count, juce::Point<float> point) noexcept;
/** The chip and part under a point: the point must lie on the chip itself (not on the 1 px gaps). [any] */
Hit hitTestChipRow (juce::Rectangle<float> row,
                    int count,
                    bool hasSwitches,
                    juce::Point<float> point) noexcept;
/** Paints a row of chips with the base colour `a` (body) and the accent `b` (selection, switches). */
void drawChipRow (juce::Graphics& g,
                  juce::Rectangle<float> row,
                  const std::vector<ChipLabel>& chips,
                  juce::Colour a,
                  juce::Colour b);
} // namespace LoudnessChips

/** Two chip rows with one selected chip shared by both. A derived component says how many chips each
    row holds, their codes, texts and on states, and what a switch does; this base hit-tests the rows,
    turns a click into a switch toggle or a selection, and paints both rows. */
class LoudnessChipRowsComponent : public juce::Component
{
public:
    LoudnessChipRowsComponent();
    ~LoudnessChipRowsComponent() override;

    /** Called with the new selected code (-1: none) when a click or selectChip changes it. */
    std::function<void (int)> onChipSelected;

    /** The two rows' rectangles (component coordinates); false when nothing changed. */
    bool setRowBounds (juce::Rectangle<float> row0, juce::Rectangle<float> row1);
    [[nodiscard]] juce::Rectangle<float> getRowBounds (int row) const noexcept;

    /** An inactive component has no chips. False when nothing changed. */
    bool setActive (bool shouldBeActive) noexcept;
    [[nodiscard]] bool isActive() const noexcept { return active; }

    /** The code, or -1 when it is not a chip code of this component. */
    [[nodiscard]] int normaliseChip (int code) const noexcept { return isValidChip (code) ? code : -1; }
    [[nodiscard]] bool isValidChip (int code) const noexcept { return code >= 0 && code <= getMaxChipCode(); }

    /** Stores the selection without notification; false when it did not change. */
    bool setSelectedChip (int code) noexcept;
    [[nodiscard]] int getSelectedChip() const noexcept { return selected; }
    /** Stores the selection and, when it changed, notifies onChipSelected. */
    void selectChip (int code);

    /** Chips in a row (0 for other rows and while inactive). */
    [[nodiscard]] int getChipCount (int row) const noexcept;
    /** The code of chip `index` of `row`; -1 otherwise. */
    [[nodiscard]] int getChipCode (int row, int index) const noexcept;
    /** True for the row whose chips carry switches (row 0). */
    [[nodiscard]] bool rowHasToggles (int row) const noexcept { return row == 0; }

    /** The chip code under `point` (row 0 first, then row 1) and the part hit; -1 on a miss. */
    int chipAt (juce::Point<float> point, LoudnessChips::Part& part) const noexcept;
    /** A click at `point` (no button test): a switch toggles the chip's on state, a label selects it, a
        label of the selected chip clears the selection; true when the click hit a chip. */
    bool clickChip (juce::Point<float> point);

    /** The chips of a row as the painter takes them. */
    [[nodiscard]] std::vector<ChipLabel> makeChipLabels (int row) const;
    /** Paints both rows with `a` (body) and `b` (accent); nothing while inactive. */
    void paintChipRows (juce::Graphics& g, juce::Colour a, juce::Colour b) const;

    /** The chip's on state (drawn lit and, for switch chips, its switch). */
    [[nodiscard]] virtual bool isChipOn (int code) const = 0;
    /** Sets the chip's on state; true when it changed. Chips without a switch ignore it. */
    virtual bool setChipOn (int code, bool on) = 0;
    /** The chip's label. */
    [[nodiscard]] virtual juce::String getChipText (int code) const = 0;

protected:
    /** Highest chip code of the component. */
    [[nodiscard]] virtual int getMaxChipCode() const noexcept = 0;
    /** The codes of a row in order (row 0, row 1). */
    [[nodiscard]] virtual const std::vector<int>& getRowCodes (int row) const noexcept = 0;
    /** The kind of the chips of a row (ChipLabel::kind). */
    [[nodiscard]] virtual int getRowKind (int row) const noexcept { return row == 0 ? 1 : 0; }
    /** Called after a click toggled a switch or changed the selection (repaint, notify...). */
    virtual void chipClicked() {}

    /** A point within 2 px of either row. */
    [[nodiscard]] bool isNearRow (juce::Point<float> point) const noexcept;

private:
    juce::Rectangle<float> row0Bounds, row1Bounds;
    int selected = -1;
    bool active = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessChipRowsComponent)
};
