/*
 * Lays out, paints and hit-tests two rows of equally wide chips, some of which carry an on/off
 * switch at their left end. The free functions hold the geometry, and drawing and hit testing both
 * derive it from getChipBounds and getChipToggleBounds, so what is drawn is also what reacts. The
 * component keeps the row rectangles, the active flag and the selected code. A click runs from
 * clickChip through chipAt and hitTestChipRow to a chip code, then either flips the chip or
 * changes the selection; painting turns the same codes into ChipLabel records for drawChipRow. The
 * setters only report whether something changed, so repainting is left to the caller.
 */
#include "loudness/gui/optional/LoudnessChipRow.h"

#include <algorithm>
#include <cmath>

namespace LoudnessChips
{
// Each chip gives up 1 px on every side of its cell, which leaves 2 px between neighbours. In a
// row 200 px wide with 4 chips the cell is 50 px, so chip 1 starts 51 px from the row's left and
// is 48 px wide. The index is not range-checked.
juce::Rectangle<float> getChipBounds (juce::Rectangle<float> row, int index, int count) noexcept
{
    if (count <= 0)
        return {};
    const auto cw = row.getWidth() / (float) count;
    // Written as a negated comparison so that a NaN width is rejected along with zero and negative
    // ones.
    if (! (cw > 0.0f))
        return {};
    return { row.getX() + (float) index * cw + 1.0f,
             row.getY() + 1.0f,
             std::max (cw - 2.0f, 0.0f),
             std::max (row.getHeight() - 2.0f, 0.0f) };
}

juce::Rectangle<float> getChipToggleBounds (juce::Rectangle<float> chip) noexcept
{
    const auto w = chip.getWidth(), h = chip.getHeight();
    if (! (w > 0.0f) || ! (h > 0.0f))
        return {};
    const auto b = 0.38f * w, d = 0.92f * h;
    // Narrow chips get a proportional area; once that reaches 18 px it never falls below 18, even on
    // low chips, and grows to at most 30 px and 0.92 of the height.
    float width = b;
    // A chip of 100 x 24 gives b = 38 and d = 22.08, so the area is 22.08 px wide; at 18 px high d
    // is 16.56 and the width stays 18. A chip 40 px wide stays below the step and gets 15.2.
    if (b >= 18.0f)
        width = d < 18.0f ? 18.0f : std::min ({ b, 30.0f, d });
    return { chip.getX(), chip.getY(), width, h };
}

juce::Rectangle<float> getChipLabelBounds (juce::Rectangle<float> chip, bool hasSwitch) noexcept
{
    // Below the minimum width a chip shows no switch and its label takes the whole chip;
    // hitTestChipRow and drawChipRow apply the same limit and must stay in step with it.
    if (! hasSwitch || chip.getWidth() < minimumSwitchChipWidth)
        return chip;
    const auto tw = getChipToggleBounds (chip).getWidth();
    return { chip.getX() + tw, chip.getY(), std::max (chip.getWidth() - tw, 0.0f), chip.getHeight() };
}

int getChipIndexAt (juce::Rectangle<float> row, int count, juce::Point<float> point) noexcept
{
    if (count <= 0 || ! row.contains (point))
        return -1;
    const auto cw = row.getWidth() / (float) count;
    if (! (cw > 0.0f))
        return -1;
    // A point just inside the right edge can round up to `count` in the division; the clamp keeps
    // it on the last chip.
    return std::clamp ((int) std::floor ((point.x - row.getX()) / cw), 0, count - 1);
}

Hit hitTestChipRow (juce::Rectangle<float> row,
                    int count,
                    bool hasSwitches,
                    juce::Point<float> point) noexcept
{
    const auto index = getChipIndexAt (row, count, point);
    if (index < 0)
        return {};
    const auto chip = getChipBounds (row, index, count);
    // The index covers whole cells, so a point in the gap between two chips still has one; this
    // test turns it into a miss.
    if (chip.isEmpty() || ! chip.contains (point))
        return {};
    const bool onSwitch = hasSwitches && chip.getWidth() >= minimumSwitchChipWidth &&
                          getChipToggleBounds (chip).contains (point);
    return { index, onSwitch ? PART_SWITCH : PART_LABEL };
}

void drawChipRow (juce::Graphics& g,
                  juce::Rectangle<float> row,
                  const std::vector<ChipLabel>& chips,
                  juce::Colour a,
                  juce::Colour b)
{
    if (! (row.getWidth() > 0.0f) || ! (row.getHeight() > 0.0f) || chips.empty())
        return;
    const auto n = (int) chips.size();
    // Full contrast yields plain black or white, whichever stands out against `a`.
    const auto ink = a.contrasting (1.0f);
    const auto font = juce::Font (12.0f);
    for (int i = 0; i < n; ++i)
    {
        const auto& chip = chips[(size_t) i];
        const auto c = getChipBounds (row, i, n);
        if (c.isEmpty())
            continue;
        const float op = chip.enabled ? 1.0f : 0.38f;
        // Only chips of kind 1 fade while off. An enabled one gets a body alpha of 0.98 * 0.68,
        // about 0.67, and a disabled one about 0.25.
        const float k = (chip.kind == 1 && ! chip.on) ? 0.68f : 1.0f;
        const bool showSwitch = chip.kind != 0 && c.getWidth() >= minimumSwitchChipWidth;

        auto fill = a.interpolatedWith (ink, chip.on ? 0.15f : 0.10f);
        // Selection outranks the on state, so a chip that is both gets the 0.18 tint only. An idle
        // chip is darkened only if its kind has a switch.
        if (chip.selected)
            fill = fill.interpolatedWith (b, 0.18f);
        else if (chip.on)
            fill = fill.interpolatedWith (b, 0.08f);
        else if (chip.kind != 0)
            fill = fill.interpolatedWith (juce::Colours::black, 0.08f);

        // The shadow lies 1 px lower and has to be drawn before the body, which covers all but its
        // lower rim.
        g.setColour (juce::Colours::black.withAlpha (0.18f * op));
        g.fillRoundedRectangle (c.translated (0.0f, 1.0f), 6.0f);

        const auto bodyAlpha = 0.98f * op * k;
        g.setGradientFill (
            juce::ColourGradient (fill.interpolatedWith (ink, 0.05f).withAlpha (bodyAlpha),
                                  c.getX(),
                                  c.getY(),
                                  fill.interpolatedWith (juce::Colours::black, 0.07f).withAlpha (bodyAlpha),
                                  c.getX(),
                                  c.getBottom(),
                                  false));
        g.fillRoundedRectangle (c, 6.0f);

        g.setColour (ink.withAlpha ((chip.on ? 0.12f : 0.06f) * op));
        g.fillRoundedRectangle (c, 6.0f);

        g.setColour (a.contrasting ((chip.selected || chip.on) ? 0.34f * op : 0.22f * op));
        g.drawRoundedRectangle (c, 6.0f, 1.0f);

        if (chip.selected)
        {
            g.setColour (b.withAlpha (0.62f * op));
            // The 0.6 px inset is half the 1.2 px stroke, so the ring's outer edge meets the
            // chip's edge; the corner radius shrinks by the same 0.6.
            g.drawRoundedRectangle ({ c.getX() + 0.6f,
                                      c.getY() + 0.6f,
                                      std::max (c.getWidth() - 1.2f, 0.0f),
                                      std::max (c.getHeight() - 1.2f, 0.0f) },
                                    5.4f,
                                    1.2f);
        }

        auto label = c;
        if (showSwitch)
        {
            const auto t = getChipToggleBounds (c);
            const auto tw = t.getWidth();
            label = {
                c.getX() + tw + 1.0f, c.getY(), std::max (c.getWidth() - tw - 2.0f, 0.0f), c.getHeight()
            };

            g.setColour (chip.on ? b.interpolatedWith (fill, 0.22f).withAlpha (0.3f * op)
                                 : a.interpolatedWith (ink, 0.10f).withAlpha (0.12f * op));
            // The plate is inset by 2 px for looks only: the full toggle area takes clicks.
            g.fillRoundedRectangle ({ t.getX() + 2.0f,
                                      t.getY() + 2.0f,
                                      std::max (t.getWidth() - 4.0f, 0.0f),
                                      std::max (t.getHeight() - 4.0f, 0.0f) },
                                    4.0f);
            g.setColour (a.contrasting ((chip.on ? 0.34f : 0.18f) * op));
            g.drawVerticalLine (juce::roundToInt (t.getRight()), c.getY() + 4.0f, c.getBottom() - 4.0f);

            const auto dk = 0.42f * t.getHeight();
            // Limits the knob to 6..9 px: a 20 px high chip gives 8.4, a 24 px one 10.08 and so 9.
            const auto diameter = dk >= 9.0f ? 9.0f : (dk > 6.0f ? dk : 6.0f);
            const auto r = diameter / 2.0f;
            const juce::Rectangle<float> knob { t.getCentreX() - r, t.getCentreY() - r, diameter, diameter };
            if (chip.on)
            {
                g.setColour (b.interpolatedWith (juce::Colours::white, chip.selected ? 0.32f : 0.18f)
                                 .withAlpha (0.88f * op));
                g.fillEllipse (knob);
                g.setColour (a.contrasting (0.7f * op));
                g.drawLine (knob.getCentreX(), knob.getY() - 2.0f, knob.getCentreX(), knob.getY() + r, 1.1f);
            }
            else
            {
                g.setColour (fill.contrasting (0.34f).withAlpha (0.42f * op));
                g.drawEllipse (knob, 1.2f);
            }
        }

        g.setColour (fill.contrasting ((chip.selected || chip.on ? 0.9f : 0.66f) * op * k));
        g.setFont (font);
        // No ellipsis is used, so an overlong text is simply cut off.
        g.drawText (chip.text, label.toNearestInt(), juce::Justification::centred, false);
    }
}
} // namespace LoudnessChips

//==============================================================================
LoudnessChipRowsComponent::LoudnessChipRowsComponent() = default;

LoudnessChipRowsComponent::~LoudnessChipRowsComponent()
{
    onChipSelected = nullptr;
}

bool LoudnessChipRowsComponent::setRowBounds (juce::Rectangle<float> row0, juce::Rectangle<float> row1)
{
    if (row0 == row0Bounds && row1 == row1Bounds)
        return false;
    row0Bounds = row0;
    row1Bounds = row1;
    return true;
}

juce::Rectangle<float> LoudnessChipRowsComponent::getRowBounds (int row) const noexcept
{
    return row == 0 ? row0Bounds : (row == 1 ? row1Bounds : juce::Rectangle<float>());
}

bool LoudnessChipRowsComponent::setActive (bool shouldBeActive) noexcept
{
    if (active == shouldBeActive)
        return false;
    active = shouldBeActive;
    return true;
}

bool LoudnessChipRowsComponent::setSelectedChip (int code) noexcept
{
    // Normalising comes before the comparison, so a code that maps to the current selection counts
    // as no change.
    code = normaliseChip (code);
    if (code == selected)
        return false;
    selected = code;
    return true;
}

// Unlike setSelectedChip this notifies, but only on a real change, and the callback receives the
// normalised code.
void LoudnessChipRowsComponent::selectChip (int code)
{
    if (setSelectedChip (code) && onChipSelected)
        onChipSelected (selected);
}

int LoudnessChipRowsComponent::getChipCount (int row) const noexcept
{
    // An inactive component reports empty rows, which is what stops chipAt from finding chips and
    // makeChipLabels from building labels.
    if (! active || row < 0 || row > 1)
        return 0;
    return (int) getRowCodes (row).size();
}

int LoudnessChipRowsComponent::getChipCode (int row, int index) const noexcept
{
    if (row < 0 || row > 1)
        return -1;
    const auto& codes = getRowCodes (row);
    return index >= 0 && index < (int) codes.size() ? codes[(size_t) index] : -1;
}

// `part` is always written, PART_NONE on a miss, so callers may pass it uninitialised. Where the
// rows overlap, row 0 wins.
int LoudnessChipRowsComponent::chipAt (juce::Point<float> point, LoudnessChips::Part& part) const noexcept
{
    part = LoudnessChips::PART_NONE;
    for (int row = 0; row < 2; ++row)
    {
        const auto hit = LoudnessChips::hitTestChipRow (
            getRowBounds (row), getChipCount (row), rowHasToggles (row), point);
        if (hit.index >= 0)
        {
            part = hit.part;
            return getChipCode (row, hit.index);
        }
    }
    return -1;
}

bool LoudnessChipRowsComponent::clickChip (juce::Point<float> point)
{
    if (! active)
        return false;
    LoudnessChips::Part part;
    const auto code = chipAt (point, part);
    if (code < 0)
        return false;
    // The switch flips the chip and leaves the selection alone. A click on the label selects, and
    // on the chip already selected it asks for -1 instead.
    if (part == LoudnessChips::PART_SWITCH)
        setChipOn (code, ! isChipOn (code));
    else
        selectChip (code == selected ? -1 : code);
    // Called after the state has changed, for switch and label clicks alike; a miss never gets
    // here.
    chipClicked();
    return true;
}

std::vector<ChipLabel> LoudnessChipRowsComponent::makeChipLabels (int row) const
{
    std::vector<ChipLabel> chips;
    const auto count = getChipCount (row);
    chips.reserve ((size_t) count);
    for (int i = 0; i < count; ++i)
    {
        const auto code = getChipCode (row, i);
        // The values are matched to ChipLabel by position, so reordering its fields requires a
        // change here.
        chips.push_back (
            { code, getChipText (code), code == selected, isChipOn (code), true, getRowKind (row) });
    }
    return chips;
}

void LoudnessChipRowsComponent::paintChipRows (juce::Graphics& g, juce::Colour a, juce::Colour b) const
{
    if (! active)
        return;
    for (int row = 0; row < 2; ++row)
        LoudnessChips::drawChipRow (g, getRowBounds (row), makeChipLabels (row), a, b);
}

// Tests the row rectangles grown by 2 px, so the gaps between chips count too, and `active` is not
// consulted.
bool LoudnessChipRowsComponent::isNearRow (juce::Point<float> point) const noexcept
{
    return row0Bounds.expanded (2.0f).contains (point) || row1Bounds.expanded (2.0f).contains (point);
}
