#pragma once

/** The visualisation's view geometry without drawing: where a tooltip goes so that it stays inside the
    plot and off the thing it describes, how much room the axis labels take, which column a panel takes
    and what it draws, which channels are drawn, and the small rectangle helpers of the chips. Free of GL,
    of the engine and of components, so tests check them by table. Nothing here allocates. [any] */

#include "loudness/gui/visualisation/LoudnessVisualizationMath.h"

#include <array>
#include <utility>

namespace LoudnessVisualizationGeometry
{
using Box = LoudnessVisualizationMath::Box;
using ValueRange = LoudnessVisualizationMath::ValueRange;
using PanelModes = LoudnessVisualizationMath::PanelModes;

//==============================================================================
// Tooltip placement.

/** Gap between a tooltip and the rectangle it keeps clear of. */
constexpr float tooltipGap = 12.0f;
/** The candidates, in the order they are tried. */
enum TooltipCandidate
{
    TOOLTIP_CANDIDATE_PLACED = 0, ///< where the placement mode put it (above the pointer)
    TOOLTIP_CANDIDATE_RIGHT,      ///< right of the avoided rectangle
    TOOLTIP_CANDIDATE_LEFT,       ///< left of it
    TOOLTIP_CANDIDATE_BELOW,      ///< below it
    TOOLTIP_CANDIDATE_ABOVE,      ///< above it
    NUM_TOOLTIP_CANDIDATES
};

/** `box` moved (never grown) to lie inside `bounds`; its size is limited to the bounds' size. A box that
    fits keeps its size and moves the least; bounds without area give the box unchanged. */
[[nodiscard]] Box limitToBounds (Box box, Box bounds) noexcept;
/** The five candidate positions of a tooltip box, before limiting: the placed box, then right of
    `avoid` (its right edge + gap), left (its left edge - gap - width), below (its bottom + gap) and
    above (its top - gap - height); right and left keep the placed y, below and above the placed x.
    Coordinates run downwards (component space). */
[[nodiscard]] std::array<Box, NUM_TOOLTIP_CANDIDATES> getTooltipCandidates (Box placed, Box avoid) noexcept;

/** Where a tooltip ends up. */
struct TooltipPlacement
{
    Box box;                                  ///< limited to the bounds
    int candidate = TOOLTIP_CANDIDATE_PLACED; ///< which candidate won
    float shownArea = 0.0f;                   ///< the box's area not covered by the avoided rectangle
};
/** Each candidate is limited to `bounds`; what it shows is its area outside `avoid`. The first candidate
    that shows the box whole wins; else the one showing most, earlier candidates winning ties. An avoided
    rectangle without area leaves the placed box (limited) as it is. */
[[nodiscard]] TooltipPlacement placeTooltip (Box placed, Box bounds, Box avoid) noexcept;

//==============================================================================
// Axis labels.

/** Room of the label strips: the height of the strip along the bottom (horizontal labels) and the width
    of the strip along the right (vertical labels). */
struct AxisLabelMargins
{
    float height = 0.0f;
    float width = 0.0f;
};
/** Orientation 0: (label height when `showAltAxis`, label width when `showAxis`); orientation 1: (label
    height when `showAxis`, label width when `showAltAxis`); any other orientation: none. */
[[nodiscard]] AxisLabelMargins getAxisLabelMargins (
    int rasterOrientation, bool showAxis, bool showAltAxis, float labelWidth, float labelHeight) noexcept;
/** `area` at the same position, losing the margins above in width and height, each loss at most the
    current size (never a negative size). */
[[nodiscard]] Box removeAxisLabelMargins (Box area, AxisLabelMargins margins) noexcept;

//==============================================================================
// Plot layout.

/** One axis-label strip beside a panel or the whole plot (y runs downwards). */
struct AxisStrip
{
    Box rect;
    /** The measurement type whose range the strip labels; 1 ("Normal") for the shared strip beside the
        whole plot. */
    int row = 1;
    /** true: the strip along the bottom edge (horizontal labels); false: the one along the right edge. */
    bool bottom = false;
};

/** Where the parts of the plot go (y runs downwards, the plot's own units). */
struct PlotLayout
{
    /** Panels by measurement type (0 Source, 2 Target, 3 Output); Normal and hidden panels are empty. A
        counted panel whose mode draws nothing (output "Auto") keeps its column but stays empty. */
    std::array<Box, 4> panels {};
    /** The transfer strip; empty when not wanted or when the room left is narrower than it. */
    Box transfer;
    /** The label strips, bottom strips before right strips per owner; `numStrips` are used. */
    std::array<AxisStrip, 8> strips {};
    int numStrips = 0;
};

/** Lays the plot out so that no panel and no transfer strip lies under an axis-label strip. The bottom
    strip (`margins.height`) runs along the whole plot: one part under each panel's column, one part
    (Normal) under the rest; everything else stands above it. With shared ranges (`rangePerPanel` off)
    the shared level labels then take `margins.width` at the right; otherwise each panel's column gives
    its own right strip. The transfer strip takes the right-most `transferWidth` of what is left when
    `transferWanted` and at least that much is left; the rest is split into equal columns, in the order
    source, target, output, for the counted panels of the mapped modes. Sizes never drop below 0; parts
    without room come back empty. Together the columns, the transfer strip and the strips tile the
    plot. */
[[nodiscard]] PlotLayout layoutPlot (Box plot,
                                     AxisLabelMargins margins,
                                     bool rangePerPanel,
                                     bool transferWanted,
                                     float transferWidth,
                                     PanelModes mapped) noexcept;

//==============================================================================
// Panels.

/** Column of the panel of `measurementType` (0 Source, 2 Target, 3 Output) for "Auto"-mapped modes:
    Source 0 when shown; Target 1 after a shown source, else 0; Output the number of shown source and
    target panels when its mode is 2 or more. -1 for a hidden panel and for any other type. */
[[nodiscard]] int getPanelColumn (PanelModes mapped, int measurementType) noexcept;
/** Whether the panel of `panelType` draws `measurement`, by the panel's raw layout mode (Auto included,
    see the implementation's table). Mode 0 and unknown types draw nothing. */
[[nodiscard]] bool panelShows (PanelModes raw, int panelType, int measurement) noexcept;
/** The measurement the visualisation is mostly about, from the raw modes: Output when the output mode is
    3; Source when the source mode is 1 or 4; Output when the output mode is 2 or 4; else Source when
    shown, Target when shown, and Output otherwise. */
[[nodiscard]] int getPrimaryMeasurementType (PanelModes raw) noexcept;

//==============================================================================
// Channels and small rectangles.

/** [first, end) of the channels drawn: every channel with `all` or "channelMode" 0; mode 1 the one
    channel `channelIndex`, limited to the last channel; any other mode the first channel only. A count
    below 1 gives an empty range. */
[[nodiscard]] std::pair<int, int>
getChannelRange (bool all, int channelMode, int channelIndex, int channelCount) noexcept;
/** The index-th of `count` equal parts of `box`, rows when `vertical`, else columns; empty for an index
    below 0 or not below the count. */
[[nodiscard]] Box subdivide (Box box, int index, int count, bool vertical) noexcept;
/** The index-th of `count` equal columns of `area`, inset by 1 px on each side (sizes at least 0); empty
    for a count below 1 or a column width that is not positive. */
[[nodiscard]] Box getChipBounds (Box area, int index, int count) noexcept;
/** x mapped to (x - low) / (high - low), clamped into the range first when `clamp`; 0 for an empty
    range. */
[[nodiscard]] float normalizeInRange (ValueRange range, bool clamp, float x) noexcept;
/** Each end moved outwards by 10 % of the width; the upper end never below the new lower end. Ends that
    are not finite come back unchanged. */
[[nodiscard]] ValueRange widenRange (ValueRange range) noexcept;
} // namespace LoudnessVisualizationGeometry
