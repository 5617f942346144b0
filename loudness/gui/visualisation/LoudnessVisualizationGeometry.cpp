/*
 * Works out where things go in the plot view and what is drawn there, as pure arithmetic on values
 * passed in and returned, with no state kept between calls. Tooltip placement generates candidate
 * boxes, limits each to the bounds and compares what the avoided rectangle leaves visible. The
 * plot layout cuts strips off a shrinking remainder before splitting it into columns, so the order
 * of those cuts decides who gets the room. Column count, column order and panel visibility follow
 * one rule: source and target count for non-zero modes, output from mode 2.
 */
#include "loudness/gui/visualisation/LoudnessVisualizationGeometry.h"

#include <algorithm>
#include <cmath>

namespace LoudnessVisualizationGeometry
{
namespace
{
constexpr int typeSource = 0, typeNormal = 1, typeTarget = 2, typeOutput = 3;
/** Fraction of a range's width each end moves outwards when widened. */
constexpr float widenFraction = 0.1f;

float overlapArea (Box a, Box b) noexcept
{
    // The overlap runs from the larger left edge to the smaller right edge: 0 to 10 against 6 to
    // 20 gives 10 - 6 = 4. Both extents must be positive before multiplying, because two negative
    // ones would give a positive area for boxes that lie apart.
    const float w = std::min (a.x + a.w, b.x + b.w) - std::max (a.x, b.x);
    const float h = std::min (a.y + a.h, b.y + b.h) - std::max (a.y, b.y);
    return w > 0.0f && h > 0.0f ? w * h : 0.0f;
}
} // namespace

//==============================================================================
Box limitToBounds (Box box, Box bounds) noexcept
{
    if (! bounds.hasArea())
        return box;
    // Size comes before position: the limits for x and y subtract the box's size, and a box still
    // larger than the bounds would put the upper limit under the lower one, which std::clamp does
    // not allow.
    box.w = std::clamp (box.w, 0.0f, bounds.w);
    box.h = std::clamp (box.h, 0.0f, bounds.h);
    box.x = std::clamp (box.x, bounds.x, bounds.x + bounds.w - box.w);
    box.y = std::clamp (box.y, bounds.y, bounds.y + bounds.h - box.h);
    return box;
}

std::array<Box, NUM_TOOLTIP_CANDIDATES> getTooltipCandidates (Box placed, Box avoid) noexcept
{
    return { placed,
             Box { avoid.x + avoid.w + tooltipGap, placed.y, placed.w, placed.h },
             Box { avoid.x - tooltipGap - placed.w, placed.y, placed.w, placed.h },
             Box { placed.x, avoid.y + avoid.h + tooltipGap, placed.w, placed.h },
             Box { placed.x, avoid.y - tooltipGap - placed.h, placed.w, placed.h } };
}

TooltipPlacement placeTooltip (Box placed, Box bounds, Box avoid) noexcept
{
    TooltipPlacement best;
    best.box = limitToBounds (placed, bounds);
    best.shownArea = best.box.w * best.box.h - overlapArea (best.box, avoid);
    if (! avoid.hasArea())
        return best;
    const auto candidates = getTooltipCandidates (placed, avoid);
    // Lies below the 0 of a fully covered box, so the placed candidate is taken even when it shows
    // nothing.
    best.shownArea = -1.0f;
    for (int i = 0; i < NUM_TOOLTIP_CANDIDATES; ++i)
    {
        // Coverage is measured after limiting, because limiting can push a candidate back over
        // `avoid`. With bounds 0 to 100, `avoid` 40 to 60 and a box 50 wide, the right candidate
        // starts at 72, is moved to 50 and again covers 10 units.
        const auto box = limitToBounds (candidates[(size_t) i], bounds);
        const float area = box.w * box.h;
        const float shown = area - overlapArea (box, avoid);
        if (shown > best.shownArea)
            best = { box, i, shown };
        // A box limited to no area shows 0 of 0 and counts as whole, so the loop ends there.
        if (shown >= area)
            break; // whole: the first such candidate wins
    }
    return best;
}

//==============================================================================
AxisLabelMargins getAxisLabelMargins (
    int rasterOrientation, bool showAxis, bool showAltAxis, float labelWidth, float labelHeight) noexcept
{
    // The level axis runs along y in orientation 0, so its labels ("showAxis") take a strip on the
    // right; orientation 1 turns the plot and swaps the two strips.
    if (rasterOrientation == 0)
        return { showAltAxis ? labelHeight : 0.0f, showAxis ? labelWidth : 0.0f };
    if (rasterOrientation == 1)
        return { showAxis ? labelHeight : 0.0f, showAltAxis ? labelWidth : 0.0f };
    return {};
}

Box removeAxisLabelMargins (Box area, AxisLabelMargins margins) noexcept
{
    // The inner max keeps the clamp limits in order when the size is already negative; the loss is
    // then 0 and the size stays as it was.
    area.w -= std::clamp (margins.width, 0.0f, std::max (0.0f, area.w));
    area.h -= std::clamp (margins.height, 0.0f, std::max (0.0f, area.h));
    return area;
}

//==============================================================================
PlotLayout layoutPlot (Box plot,
                       AxisLabelMargins margins,
                       bool rangePerPanel,
                       bool transferWanted,
                       float transferWidth,
                       PanelModes mapped) noexcept
{
    PlotLayout layout;
    if (! plot.hasArea())
        return layout;
    // Empty strips are dropped here, so the calls below need no checks. At most seven are
    // requested: three bottom, three right and the final rest when each panel has its own range.
    auto addStrip = [&layout] (Box rect, int row, bool bottom) {
        if (rect.hasArea() && layout.numStrips < (int) layout.strips.size())
            layout.strips[(size_t) layout.numStrips++] = { rect, row, bottom };
    };
    // Everything stands above the bottom strips, so the level axis has one length everywhere.
    const float labelHeight = std::clamp (margins.height, 0.0f, plot.h);
    Box rest { plot.x, plot.y, plot.w, plot.h - labelHeight };
    const float bottomY = rest.y + rest.h;
    const float labelWidth = std::clamp (margins.width, 0.0f, rest.w);
    if (! rangePerPanel)
    {
        // The shared level labels stand right of everything, the transfer strip included.
        rest.w -= labelWidth;
        addStrip ({ rest.x + rest.w, rest.y, labelWidth, rest.h }, typeNormal, false);
    }
    // The strip needs its full width: 90 left for a width of 100 floors to 0 and gives none. An
    // exact fit is granted and leaves no width for the panels.
    if (transferWanted && transferWidth > 0.0f && std::floor (rest.w / transferWidth) >= 1.0f)
    {
        rest.w -= transferWidth;
        layout.transfer = { rest.x + rest.w, rest.y, transferWidth, rest.h };
    }
    const int count = LoudnessVisualizationMath::countPanels (mapped);
    int column = 0;
    // This order sets the columns and must match getPanelColumn.
    for (const int row : { typeSource, typeTarget, typeOutput })
    {
        const int mode = row == typeSource   ? mapped.source
                         : row == typeTarget ? mapped.target
                                             : mapped.output;
        // Must stay the same test as in countPanels, which supplied `count`; otherwise columns
        // would overlap or leave a gap.
        const bool counted = row == typeOutput ? mode >= 2 : mode != 0;
        if (! counted || ! rest.hasArea())
            continue;
        Box panel = LoudnessVisualizationMath::splitBox (rest, column++, count, false);
        // Added before the right strip is cut from the panel, so the bottom strip spans the whole
        // column, right labels included.
        addStrip ({ panel.x, bottomY, panel.w, labelHeight }, row, true);
        if (rangePerPanel)
        {
            const float w = std::min (panel.w, labelWidth);
            panel.w -= w;
            addStrip ({ panel.x + panel.w, panel.y, w, panel.h }, row, false);
        }
        // These are the modes for which getPanelLayers returns layers.
        if (mode >= 2 && mode <= 4 && panel.hasArea())
            layout.panels[(size_t) row] = panel;
    }
    // The bottom strip's rest (under the transfer strip and the shared labels) is nobody's.
    const float end = count > 0 && rest.hasArea() ? rest.x + rest.w : plot.x;
    addStrip ({ end, bottomY, plot.x + plot.w - end, labelHeight }, typeNormal, true);
    return layout;
}

//==============================================================================
int getPanelColumn (PanelModes mapped, int measurementType) noexcept
{
    const bool source = mapped.source != 0, target = mapped.target != 0;
    switch (measurementType)
    {
        case typeSource:
            return source ? 0 : -1;
        case typeTarget:
            return target ? (source ? 1 : 0) : -1;
        case typeOutput:
            return mapped.output >= 2 ? (source ? 1 : 0) + (target ? 1 : 0) : -1;
        default:
            return -1;
    }
}

bool panelShows (PanelModes raw, int panelType, int measurement) noexcept
{
    // By the panel's raw mode 1 (Auto) .. 4: the measurements it draws, -1 for none.
    struct Shown
    {
        int first, second;
    };
    // Rows are indexed by mode - 1. The Auto rows agree with mapAutoModes: source Auto equals mode
    // 4, target Auto equals mode 2, and output Auto draws nothing.
    static constexpr Shown sourcePanel[] = {
        { typeSource, typeOutput }, { typeSource, -1 }, { typeSource, typeTarget }, { typeSource, typeOutput }
    };
    static constexpr Shown targetPanel[] = {
        { typeTarget, -1 }, { typeTarget, -1 }, { typeTarget, typeSource }, { typeTarget, typeOutput }
    };
    static constexpr Shown outputPanel[] = {
        { -1, -1 }, { typeOutput, -1 }, { typeOutput, typeSource }, { typeOutput, typeTarget }
    };
    const Shown* table = panelType == typeSource   ? sourcePanel
                         : panelType == typeTarget ? targetPanel
                         : panelType == typeOutput ? outputPanel
                                                   : nullptr;
    const int mode = panelType == typeSource ? raw.source : panelType == typeTarget ? raw.target : raw.output;
    // A negative measurement must be refused here, since it could match the -1 that marks an
    // unused entry.
    if (table == nullptr || mode < 1 || mode > 4 || measurement < 0)
        return false;
    const auto& shown = table[mode - 1];
    return shown.first == measurement || shown.second == measurement;
}

int getPrimaryMeasurementType (PanelModes raw) noexcept
{
    if (raw.output == 3)
        return typeOutput;
    // The order of these tests is the priority: source 1 with output 2 gives Source, while source
    // 1 with output 3 has already returned Output.
    if (raw.source == 1 || raw.source == 4)
        return typeSource;
    if (raw.output == 2 || raw.output == 4)
        return typeOutput;
    if (raw.source != 0)
        return typeSource;
    if (raw.target != 0)
        return typeTarget;
    return typeOutput;
}

//==============================================================================
std::pair<int, int> getChannelRange (bool all, int channelMode, int channelIndex, int channelCount) noexcept
{
    // Checked first because the clamp below would otherwise get an upper limit under 0.
    if (channelCount < 1)
        return { 0, 0 };
    if (all || channelMode == 0)
        return { 0, channelCount };
    if (channelMode == 1)
    {
        const int i = std::clamp (channelIndex, 0, channelCount - 1);
        return { i, i + 1 };
    }
    return { 0, 1 };
}

Box subdivide (Box box, int index, int count, bool vertical) noexcept
{
    // Unlike splitBox, which limits the index to the nearest part, an index out of range gives an
    // empty box here.
    if (count < 1 || index < 0 || index >= count)
        return {};
    if (vertical)
    {
        const float part = box.h / (float) count;
        return { box.x, box.y + part * (float) index, box.w, part };
    }
    const float part = box.w / (float) count;
    return { box.x + part * (float) index, box.y, part, box.h };
}

Box getChipBounds (Box area, int index, int count) noexcept
{
    if (count < 1)
        return {};
    const float column = area.w / (float) count;
    if (! (column > 0.0f))
        return {};
    constexpr float inset = 1.0f;
    // Four columns in a width of 100 are 25 each; chip 1 starts at 26 and is 23 wide, leaving 2
    // between neighbours.
    return { area.x + column * (float) index + inset,
             area.y + inset,
             std::max (0.0f, column - 2.0f * inset),
             std::max (0.0f, area.h - 2.0f * inset) };
}

float normalizeInRange (ValueRange range, bool clamp, float x) noexcept
{
    const float width = range.high - range.low;
    if (! (width != 0.0f) || ! std::isfinite (width))
        return 0.0f;
    // The limits are sorted because a reversed range is accepted: low 10, high 0 and x 7.5 give
    // -2.5 / -10 = 0.25.
    if (clamp)
        x = std::clamp (x, std::min (range.low, range.high), std::max (range.low, range.high));
    return (x - range.low) / width;
}

ValueRange widenRange (ValueRange range) noexcept
{
    const float pad = (range.high - range.low) * widenFraction;
    if (! std::isfinite (pad))
        return range;
    const float low = range.low - pad;
    // -20 to 0 becomes -22 to 2. A reversed range has a negative pad, so 10 to 0 moves low to 11
    // and the max lifts high to 11 as well.
    return { low, std::max (range.high + pad, low) };
}
} // namespace LoudnessVisualizationGeometry
