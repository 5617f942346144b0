// The visualisation's view geometry by table: the five tooltip candidates and which wins at the edges of
// the plot, the axis-label strips and what they take from an area, the panels' columns, what each panel
// draws and the primary measurement, the channel range, and the small rectangle helpers.

#include "loudness/gui/visualisation/LoudnessVisualizationGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace MARIVANE_UNITY_ID
{
namespace vg = LoudnessVisualizationGeometry;

// Compares results of the vg functions with boxes worked out by hand, side by side with a text
// that names the table row in a failure, since many rows share one call. The tests hold no common
// state, so they can run in any order. Apart from the tiling test they are tables of inputs and
// exact results. The tiling test chains the functions instead: mapped modes and label margins go
// into layoutPlot, and the layout that comes back is held against rules that have to be true for
// any input.
void expectBox (const vg::Box& got, const vg::Box& want, const char* what)
{
    EXPECT_FLOAT_EQ (got.x, want.x) << what;
    EXPECT_FLOAT_EQ (got.y, want.y) << what;
    EXPECT_FLOAT_EQ (got.w, want.w) << what;
    EXPECT_FLOAT_EQ (got.h, want.h) << what;
}

// Each candidate but the placed one changes a single coordinate and keeps the other from the
// placed box. The avoided box spans x 100 to 104 and y 20 to 220, so right starts at 104 + 12 =
// 116, left at 100 - 12 - 100 = -12, below at 220 + 12 = 232 and above at 20 - 12 - 40 = -32. The
// negative results are expected as they stand: the candidates know no plot bounds, and pulling
// them inside is left to placeTooltip.
TEST (LoudnessVisualizationGeometry, TooltipCandidatesSitBesideTheAvoidedRectangle)
{
    const vg::Box placed { 50.0f, 60.0f, 100.0f, 40.0f };
    const vg::Box avoid { 100.0f, 20.0f, 4.0f, 200.0f };
    const auto c = vg::getTooltipCandidates (placed, avoid);
    expectBox (c[vg::TOOLTIP_CANDIDATE_PLACED], placed, "placed");
    expectBox (
        c[vg::TOOLTIP_CANDIDATE_RIGHT], { 116.0f, 60.0f, 100.0f, 40.0f }, "right: its right edge + 12");
    expectBox (
        c[vg::TOOLTIP_CANDIDATE_LEFT], { -12.0f, 60.0f, 100.0f, 40.0f }, "left: left edge - 12 - width");
    expectBox (c[vg::TOOLTIP_CANDIDATE_BELOW], { 50.0f, 232.0f, 100.0f, 40.0f }, "below: bottom + 12");
    expectBox (c[vg::TOOLTIP_CANDIDATE_ABOVE], { 50.0f, -32.0f, 100.0f, 40.0f }, "above: top - 12 - height");
}

// A candidate is first moved inside the bounds and then judged by how much of it lies clear of the
// avoided box. In the row where none is whole, the right candidate would start at 350 + 12 = 362;
// it is moved back to 300, and the 50 px from 350 to 400 stay clear. Judging it before the move
// would leave 38 px instead.
TEST (LoudnessVisualizationGeometry, TheFirstTooltipShownWholeWinsElseTheOneShowingMost)
{
    // A plot of 400 x 300 and a tooltip of 100 x 40 placed above the pointer (x - 50, y - 10).
    const vg::Box bounds { 0.0f, 0.0f, 400.0f, 300.0f };
    // The box stays centred on x for any width, so at (200, 110, 500) spans -50 to 450 and sticks
    // out of the plot on both sides, which the last row needs.
    const auto at = [] (float x, float y, float w = 100.0f) {
        return vg::Box { x - w / 2.0f, y - 10.0f, w, 40.0f };
    };
    struct Case
    {
        // The first box is the tooltip as asked for, before any move; the last is the result after
        // the move into the plot.
        vg::Box placed, avoid;
        int candidate;
        vg::Box box;
        const char* what;
    };
    // The order of the candidates decides two rows. Beside the column at 100 to 104, right at 116
    // is whole, and so is left once moved from -12 to 0, where it ends exactly at 100; right comes
    // first. For the row at 100 to 120, below at 132 and above at 48 are both whole, and below
    // wins. Reordering the candidate indices therefore changes where tooltips appear.
    const Case cases[] = {
        { at (100.0f, 100.0f),
          {},
          vg::TOOLTIP_CANDIDATE_PLACED,
          { 50.0f, 90.0f, 100.0f, 40.0f },
          "nothing to avoid" },
        { at (20.0f, 5.0f),
          {},
          vg::TOOLTIP_CANDIDATE_PLACED,
          { 0.0f, 0.0f, 100.0f, 40.0f },
          "nothing to avoid, pulled inside at the top-left corner" },
        { at (102.0f, 150.0f),
          { 100.0f, 0.0f, 4.0f, 300.0f },
          vg::TOOLTIP_CANDIDATE_RIGHT,
          { 116.0f, 140.0f, 100.0f, 40.0f },
          "a bucket column: right of it" },
        { at (382.0f, 150.0f),
          { 380.0f, 0.0f, 4.0f, 300.0f },
          vg::TOOLTIP_CANDIDATE_LEFT,
          { 268.0f, 140.0f, 100.0f, 40.0f },
          "a column at the right edge: left of it" },
        { at (200.0f, 110.0f),
          { 0.0f, 100.0f, 400.0f, 20.0f },
          vg::TOOLTIP_CANDIDATE_BELOW,
          { 150.0f, 132.0f, 100.0f, 40.0f },
          "a row across the plot: below it" },
        { at (200.0f, 280.0f),
          { 0.0f, 270.0f, 400.0f, 20.0f },
          vg::TOOLTIP_CANDIDATE_ABOVE,
          { 150.0f, 218.0f, 100.0f, 40.0f },
          "a row at the bottom edge: above it" },
        { at (200.0f, 10.0f),
          { 0.0f, 0.0f, 400.0f, 20.0f },
          vg::TOOLTIP_CANDIDATE_BELOW,
          { 150.0f, 32.0f, 100.0f, 40.0f },
          "a row at the top edge: below it" },
        { at (175.0f, 150.0f),
          { 0.0f, 0.0f, 350.0f, 300.0f },
          vg::TOOLTIP_CANDIDATE_RIGHT,
          { 300.0f, 140.0f, 100.0f, 40.0f },
          "none whole: the right one shows 50 px of 100" },
        { at (200.0f, 150.0f),
          bounds,
          vg::TOOLTIP_CANDIDATE_PLACED,
          { 150.0f, 140.0f, 100.0f, 40.0f },
          "all covered: the earliest wins the tie" },
        { at (200.0f, 110.0f, 500.0f),
          { 0.0f, 100.0f, 400.0f, 20.0f },
          vg::TOOLTIP_CANDIDATE_BELOW,
          { 0.0f, 132.0f, 400.0f, 40.0f },
          "wider than the plot: limited to its width" },
    };
    for (const auto& c : cases)
    {
        const auto placement = vg::placeTooltip (c.placed, bounds, c.avoid);
        EXPECT_EQ (placement.candidate, c.candidate) << c.what;
        expectBox (placement.box, c.box, c.what);
    }
    // The area counts the clear part alone: 50 px of the width times the full height of 40, so
    // 2000 and not the box's 4000.
    EXPECT_FLOAT_EQ (vg::placeTooltip (at (175.0f, 150.0f), bounds, { 0.0f, 0.0f, 350.0f, 300.0f }).shownArea,
                     50.0f * 40.0f);
}

// The bounds reach from 10 to 210 in x and from 20 to 120 in y. A box at 205 with a width of 20
// would end at 225 and moves back to 190. An oversized box is cut to the bounds' size before it is
// moved; otherwise no position could hold it.
TEST (LoudnessVisualizationGeometry, LimitingMovesABoxInsideAndNeverGrowsIt)
{
    const vg::Box bounds { 10.0f, 20.0f, 200.0f, 100.0f };
    struct Case
    {
        vg::Box box, want;
        const char* what;
    };
    const Case cases[] = {
        { { 50.0f, 50.0f, 20.0f, 10.0f }, { 50.0f, 50.0f, 20.0f, 10.0f }, "inside: unchanged" },
        { { 0.0f, 0.0f, 20.0f, 10.0f }, { 10.0f, 20.0f, 20.0f, 10.0f }, "above-left: moved in" },
        { { 205.0f, 115.0f, 20.0f, 10.0f }, { 190.0f, 110.0f, 20.0f, 10.0f }, "below-right: moved in" },
        { { 0.0f, 0.0f, 300.0f, 300.0f }, { 10.0f, 20.0f, 200.0f, 100.0f }, "bigger: the bounds' size" },
    };
    for (const auto& c : cases)
        expectBox (vg::limitToBounds (c.box, bounds), c.want, c.what);
    // Bounds without area mean no limit. Treating them as a real rectangle would shrink the box to
    // nothing.
    expectBox (
        vg::limitToBounds ({ -5.0f, -5.0f, 3.0f, 3.0f }, {}), { -5.0f, -5.0f, 3.0f, 3.0f }, "no bounds");
}

// Orientation 0 gives the axis labels a strip by width and the alternative axis a strip by height;
// orientation 1 swaps the two. Other values, here 2 and -1, reserve nothing even with both axes
// on.
TEST (LoudnessVisualizationGeometry, AxisLabelStripsFollowOrientationAndTheShownAxes)
{
    constexpr float width = 70.0f, height = 19.0f;
    struct Case
    {
        int orientation;
        bool axis, altAxis;
        // The height stands before the width, the same order in which the margins are filled
        // further down, so swapped numbers compile without a warning.
        float stripHeight, stripWidth;
    };
    const Case cases[] = {
        { 0, true, false, 0.0f, width },  { 0, false, true, height, 0.0f }, { 0, true, true, height, width },
        { 1, true, false, height, 0.0f }, { 1, false, true, 0.0f, width },  { 1, false, false, 0.0f, 0.0f },
        { 2, true, true, 0.0f, 0.0f },    { -1, true, true, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto m = vg::getAxisLabelMargins (c.orientation, c.axis, c.altAxis, width, height);
        SCOPED_TRACE (testing::Message()
                      << "orientation " << c.orientation << " axis " << c.axis << " alt " << c.altAxis);
        EXPECT_FLOAT_EQ (m.height, c.stripHeight);
        EXPECT_FLOAT_EQ (m.width, c.stripWidth);
        // The origin stays at 5, 6 because the strips are taken from the right and the bottom.
        // With both shown, 300 x 200 becomes 230 x 181.
        const auto area = vg::removeAxisLabelMargins ({ 5.0f, 6.0f, 300.0f, 200.0f }, m);
        expectBox (
            area, { 5.0f, 6.0f, 300.0f - c.stripWidth, 200.0f - c.stripHeight }, "area less the strips");
    }
    // Here 40 - 70 and 10 - 19 would both be negative; each side stops at 0 on its own.
    expectBox (vg::removeAxisLabelMargins ({ 1.0f, 2.0f, 40.0f, 10.0f }, { height, width }),
               { 1.0f, 2.0f, 0.0f, 0.0f },
               "an area smaller than the strips keeps no negative size");
}

namespace
{
// Area shared by two boxes. Boxes that merely touch give a side of 0 and count as apart. Both
// sides are tested before multiplying, because two boxes apart in both directions have two
// negative sides, say -5 and -4, whose product of 20 would look like an overlap.
float overlap (const vg::Box& a, const vg::Box& b)
{
    const float w = std::min (a.x + a.w, b.x + b.w) - std::max (a.x, b.x);
    const float h = std::min (a.y + a.h, b.y + b.h) - std::max (a.y, b.y);
    return w > 0.0f && h > 0.0f ? w * h : 0.0f;
}

// The tolerance of a thousandth of a pixel is for sums such as x + w, which can round to just past
// the outer edge when the columns come from a division.
bool inside (const vg::Box& inner, const vg::Box& outer)
{
    constexpr float e = 1.0e-3f;
    return inner.x >= outer.x - e && inner.y >= outer.y - e && inner.x + inner.w <= outer.x + outer.w + e &&
           inner.y + inner.h <= outer.y + outer.h + e;
}
} // namespace

// Runs 2 label sizes x 8 axis settings x 2 range settings x 2 transfer settings x 4 mode sets, 256
// layouts in all. No positions are written down; a new combination can join the tables as long as
// the rules below hold for it.
TEST (LoudnessVisualizationGeometry, PanelsAndTheTransferStripTileThePlotBesideTheLabelStrips)
{
    // Label metrics at an axis scale of 100 % and at the largest, 150 %.
    struct Metrics
    {
        float width, height;
    };
    const Metrics metrics[] = { { 70.0f, 19.0f }, { 105.0f, 25.5f } };
    struct Axes
    {
        int orientation;
        bool axis, altAxis;
    };
    const Axes axes[] = { { 0, true, true }, { 0, true, false }, { 0, false, true }, { 0, false, false },
                          { 1, true, true }, { 1, true, false }, { 1, false, true }, { 2, true, true } };
    // In the order source, target, output these give two panels, one, three and none. The first
    // set becomes { 4, 2, 0 } by the mapping, so its output panel drops out.
    const vg::PanelModes modes[] = { { 1, 1, 1 }, { 2, 0, 0 }, { 2, 3, 4 }, { 0, 0, 0 } };
    // The plot has to stay wide enough for the transfer strip in each combination, since its area
    // is expected whenever it is asked for. The widest shared labels leave 800 - 105 = 695 px,
    // well over the 150 needed.
    const vg::Box plot { 12.0f, 40.0f, 800.0f, 300.0f };
    constexpr float stripWidth = 150.0f;

    for (const auto& m : metrics)
        for (const auto& a : axes)
            for (const bool perPanel : { false, true })
                for (const bool transfer : { false, true })
                    for (const auto& raw : modes)
                    {
                        // The layout and the panel count both take the mapped modes. Handing one
                        // of them the raw modes would let the two disagree about an Auto output.
                        const auto mapped = LoudnessVisualizationMath::mapAutoModes (raw);
                        const auto margins =
                            vg::getAxisLabelMargins (a.orientation, a.axis, a.altAxis, m.width, m.height);
                        SCOPED_TRACE (testing::Message()
                                      << "label " << m.width << " x " << m.height << ", orientation "
                                      << a.orientation << " axes " << a.axis << a.altAxis << ", per panel "
                                      << perPanel << ", transfer " << transfer << ", modes " << raw.source
                                      << raw.target << raw.output);
                        const auto layout =
                            vg::layoutPlot (plot, margins, perPanel, transfer, stripWidth, mapped);

                        // A hidden panel keeps its place in the array as a box without area, so
                        // the index still tells which measurement it is; this list drops the
                        // hidden ones.
                        std::vector<vg::Box> parts;
                        for (const auto& p : layout.panels)
                            if (p.hasArea())
                                parts.push_back (p);
                        // Counted before the transfer strip joins the list, or the count would be
                        // one too high. The same order makes the first part a panel whenever one
                        // is shown, which the width comparison below relies on.
                        const int shown = (int) parts.size();
                        EXPECT_EQ (shown, LoudnessVisualizationMath::countPanels (mapped));
                        EXPECT_FALSE (layout.panels[1].hasArea()) << "Normal has no panel";
                        EXPECT_EQ (layout.transfer.hasArea(), transfer);
                        if (layout.transfer.hasArea())
                        {
                            EXPECT_FLOAT_EQ (layout.transfer.w, stripWidth);
                            parts.push_back (layout.transfer);
                        }

                        // No panel and no transfer strip under a label strip; the strips are the
                        // labels' measured size.
                        float stripArea = 0.0f;
                        for (int i = 0; i < layout.numStrips; ++i)
                        {
                            const auto& strip = layout.strips[(size_t) i];
                            stripArea += strip.rect.w * strip.rect.h;
                            EXPECT_TRUE (inside (strip.rect, plot));
                            if (strip.bottom)
                            {
                                EXPECT_FLOAT_EQ (strip.rect.h, margins.height);
                            }
                            else
                            {
                                EXPECT_FLOAT_EQ (strip.rect.w, margins.width);
                                // Row 1 belongs to Normal, which has no panel, so the number is
                                // free to mark the strip that all panels share. With ranges per
                                // panel a right strip carries another row.
                                EXPECT_EQ (strip.row == 1, ! perPanel)
                                    << "the right strip is the shared one exactly when ranges are shared";
                            }
                            for (const auto& part : parts)
                                EXPECT_FLOAT_EQ (overlap (strip.rect, part), 0.0f) << "strip " << i;
                        }
                        // Reached with both axes off and with orientation 2, where the margins are
                        // 0 in both directions.
                        if (margins.width <= 0.0f && margins.height <= 0.0f)
                        {
                            EXPECT_EQ (layout.numStrips, 0) << "no labels, no strips";
                        }

                        // The parts lie apart, inside the plot, clear of the bottom strip's height; with
                        // every column drawn they and the strips fill the plot.
                        float partArea = 0.0f;
                        for (size_t i = 0; i < parts.size(); ++i)
                        {
                            EXPECT_TRUE (inside (parts[i], plot));
                            // The height of the bottom labels is kept free under the transfer
                            // strip too, not just under the panels, so all parts end on one line.
                            EXPECT_LE (parts[i].y + parts[i].h, plot.y + plot.h - margins.height + 1.0e-3f);
                            partArea += parts[i].w * parts[i].h;
                            for (size_t j = i + 1; j < parts.size(); ++j)
                                EXPECT_FLOAT_EQ (overlap (parts[i], parts[j]), 0.0f);
                        }
                        if (shown > 0)
                        {
                            // A gap would pass the overlap and bounds checks, but it lowers this
                            // sum. Half a square pixel out of 800 x 300 = 240000 allows for
                            // rounding. Without a panel the columns' room stays empty, hence the
                            // condition around it.
                            EXPECT_NEAR (partArea + stripArea, plot.w * plot.h, 0.5f);
                            // Equal columns of the room left, in the order source, target, output.
                            float lastX = -1.0f;
                            for (const int row : { 0, 2, 3 })
                                if (const auto& p = layout.panels[(size_t) row]; p.hasArea())
                                {
                                    EXPECT_GT (p.x, lastX);
                                    EXPECT_FLOAT_EQ (p.w, parts.front().w);
                                    lastX = p.x;
                                }
                        }
                        for (const auto& p : parts)
                            if (! perPanel)
                            {
                                EXPECT_LE (p.x + p.w, plot.x + plot.w - margins.width + 1.0e-3f)
                                    << "the shared labels stand right of everything";
                            }
                    }
}

// The labels take 70 px of width and 19 of height first, then the transfer strip its 150, and the
// panels get the rest. At 219 px there are 149 left, one too few, and the panel takes them. At 220
// the strip fits exactly and the panel ends up with nothing.
TEST (LoudnessVisualizationGeometry, PlotLayoutEdges)
{
    const vg::AxisLabelMargins margins { 19.0f, 70.0f };
    const vg::PanelModes one { 2, 0, 0 };
    // A plot narrower than the strip after the labels gets no strip; one exactly as wide gives it all.
    auto l = vg::layoutPlot ({ 0.0f, 0.0f, 219.0f, 100.0f }, margins, false, true, 150.0f, one);
    EXPECT_FALSE (l.transfer.hasArea());
    expectBox (l.panels[0], { 0.0f, 0.0f, 149.0f, 81.0f }, "the panel takes what the labels leave");
    l = vg::layoutPlot ({ 0.0f, 0.0f, 220.0f, 100.0f }, margins, false, true, 150.0f, one);
    expectBox (l.transfer, { 0.0f, 0.0f, 150.0f, 81.0f }, "the strip, above the bottom labels");
    EXPECT_FALSE (l.panels[0].hasArea()) << "nothing left for the panel";
    // Smaller than the labels: sizes reach 0, never below.
    l = vg::layoutPlot ({ 5.0f, 5.0f, 50.0f, 10.0f }, margins, true, false, 150.0f, one);
    EXPECT_FALSE (l.panels[0].hasArea());
    // The number of strips is left open here; those reported must not have a negative size,
    // although the plot of 50 x 10 is smaller than the labels in both directions.
    for (int i = 0; i < l.numStrips; ++i)
    {
        EXPECT_GE (l.strips[(size_t) i].rect.w, 0.0f);
        EXPECT_GE (l.strips[(size_t) i].rect.h, 0.0f);
    }
    // An empty plot lays out nothing.
    l = vg::layoutPlot ({}, margins, false, true, 150.0f, one);
    EXPECT_EQ (l.numStrips, 0);
    EXPECT_FALSE (l.transfer.hasArea());
}

// A column is the number of shown panels before this one, or -1 for a hidden panel. With { 2, 0, 2
// } the output panel is in column 1, not 2, because the target is hidden.
TEST (LoudnessVisualizationGeometry, PanelColumnsContentsAndThePrimaryMeasurement)
{
    constexpr int source = 0, normal = 1, target = 2, output = 3;
    struct Case
    {
        vg::PanelModes raw;
        int sourceColumn, targetColumn, outputColumn;
        int primary;
        const char* what;
    };
    const Case cases[] = {
        { { 0, 0, 0 }, -1, -1, -1, output, "all None: nothing shown, Output primary" },
        { { 1, 1, 1 }, 0, 1, -1, source, "all Auto: source and target" },
        { { 0, 2, 4 }, -1, 0, 1, output, "target only, output over target" },
        { { 2, 0, 2 }, 0, -1, 1, output, "source only, output only" },
        { { 2, 3, 3 }, 0, 1, 2, output, "output over source wins the primary" },
        { { 3, 2, 0 }, 0, 1, -1, source, "source over target" },
        { { 0, 3, 0 }, -1, 0, -1, target, "target over source alone" },
    };
    for (const auto& c : cases)
    {
        const auto mapped = LoudnessVisualizationMath::mapAutoModes (c.raw);
        EXPECT_EQ (vg::getPanelColumn (mapped, source), c.sourceColumn) << c.what;
        EXPECT_EQ (vg::getPanelColumn (mapped, target), c.targetColumn) << c.what;
        EXPECT_EQ (vg::getPanelColumn (mapped, output), c.outputColumn) << c.what;
        EXPECT_EQ (vg::getPanelColumn (mapped, normal), -1) << c.what;
        // Takes the raw modes, unlike the columns. Output wins if it is shown and also if nothing
        // is; otherwise Source comes before Target. An Auto output counts as hidden, so { 1, 1, 1
        // } gives source.
        EXPECT_EQ (vg::getPrimaryMeasurementType (c.raw), c.primary) << c.what;
    }

    // What a panel draws, by its raw mode; each row lists the measurements drawn (the rest are not).
    struct Shows
    {
        int panel, mode;
        std::array<bool, 4> drawn; // Source, Normal, Target, Output
    };
    // Mode 2 draws the panel's own measurement alone. Mode 3 adds Source, or Target on the source
    // panel, and mode 4 adds Output, or Target on the output panel. Auto acts as 4 for source, as
    // 2 for target and as hidden for output.
    const Shows shows[] = {
        { source, 1, { true, false, false, true } },   { source, 2, { true, false, false, false } },
        { source, 3, { true, false, true, false } },   { source, 4, { true, false, false, true } },
        { target, 1, { false, false, true, false } },  { target, 3, { true, false, true, false } },
        { target, 4, { false, false, true, true } },   { output, 1, { false, false, false, false } },
        { output, 2, { false, false, false, true } },  { output, 3, { true, false, false, true } },
        { output, 4, { false, false, true, true } },   { source, 0, { false, false, false, false } },
        { normal, 2, { false, false, false, false } },
    };
    for (const auto& s : shows)
    {
        // The assignment below picks one member by reference. The Normal panel has no mode of its
        // own and falls through to the output member; its row expects that nothing is drawn even
        // so.
        vg::PanelModes raw;
        (s.panel == source ? raw.source : s.panel == target ? raw.target : raw.output) = s.mode;
        for (int m = 0; m < 4; ++m)
            EXPECT_EQ (vg::panelShows (raw, s.panel, m), s.drawn[(size_t) m])
                << "panel " << s.panel << " mode " << s.mode << " measurement " << m;
    }
}

// The range is half open: first is included, end is not. Mode 0 or the all flag takes every
// channel. Mode 1 takes one, with the index pulled into range, so 5 of 2 gives 1 to 2 and -3 gives
// 0 to 1. Mode 2 gives the first channel although the index is 1. Without channels the result is 0
// to 0, so a loop over it does nothing.
TEST (LoudnessVisualizationGeometry, ChannelRangeByModeAndIndex)
{
    struct Case
    {
        bool all;
        int mode, index, count, first, end;
    };
    const Case cases[] = {
        { false, 0, 0, 2, 0, 2 }, { true, 1, 1, 6, 0, 6 },   { false, 1, 0, 2, 0, 1 },
        { false, 1, 5, 2, 1, 2 }, { false, 1, -3, 2, 0, 1 }, { false, 2, 1, 2, 0, 1 },
        { false, 0, 0, 0, 0, 0 }, { false, 1, 1, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        const auto [first, end] = vg::getChannelRange (c.all, c.mode, c.index, c.count);
        EXPECT_EQ (first, c.first) << "mode " << c.mode << " index " << c.index << " of " << c.count;
        EXPECT_EQ (end, c.end) << "mode " << c.mode << " index " << c.index << " of " << c.count;
    }
}

TEST (LoudnessVisualizationGeometry, SubdivisionsChipsAndRanges)
{
    const vg::Box area { 10.0f, 20.0f, 90.0f, 30.0f };
    expectBox (vg::subdivide (area, 1, 3, false), { 40.0f, 20.0f, 30.0f, 30.0f }, "second column");
    expectBox (vg::subdivide (area, 2, 3, true), { 10.0f, 40.0f, 90.0f, 10.0f }, "third row");
    // An index outside the count gives an empty box. LoudnessVisualizationMath::splitBox differs
    // here: it pulls the index to the nearest part.
    expectBox (vg::subdivide (area, 3, 3, false), {}, "index past the count");
    expectBox (vg::subdivide (area, -1, 3, false), {}, "negative index");
    // The third of three cells starts at 10 + 2 x 30 = 70; one pixel off each side leaves 71 and a
    // width of 28. In a cell of 1 px the width would be -1 and stops at 0.
    expectBox (vg::getChipBounds (area, 2, 3), { 71.0f, 21.0f, 28.0f, 28.0f }, "third chip, inset 1 px");
    expectBox (
        vg::getChipBounds ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0, 1), { 1.0f, 1.0f, 0.0f, 0.0f }, "never negative");
    expectBox (vg::getChipBounds (area, 0, 0), {}, "no chips");
    expectBox (vg::getChipBounds ({ 0.0f, 0.0f, 0.0f, 10.0f }, 0, 2), {}, "no width");

    struct Norm
    {
        float low, high;
        bool clamp;
        float x, want;
    };
    // The result is (x - low) / (high - low): 6 on -60 to 0 gives 66 / 60 = 1.1 unless clamped. A
    // range without span gives 0 instead of dividing by 0.
    const Norm norms[] = {
        { -60.0f, 0.0f, false, -30.0f, 0.5f }, { -60.0f, 0.0f, false, 6.0f, 1.1f },
        { -60.0f, 0.0f, true, 6.0f, 1.0f },    { -60.0f, 0.0f, true, -90.0f, 0.0f },
        { 5.0f, 5.0f, true, 5.0f, 0.0f },
    };
    for (const auto& n : norms)
        EXPECT_FLOAT_EQ (vg::normalizeInRange ({ n.low, n.high }, n.clamp, n.x), n.want)
            << n.low << ".." << n.high << " at " << n.x;

    // Each end moves out by a tenth of the span, here 6.
    const auto wide = vg::widenRange ({ -60.0f, 0.0f });
    EXPECT_FLOAT_EQ (wide.low, -66.0f);
    EXPECT_FLOAT_EQ (wide.high, 6.0f);
    // A reversed range has a span of -10, so the lower end moves up to 1 and the upper one would
    // fall to -11; it is raised to the lower end.
    const auto reversed = vg::widenRange ({ 0.0f, -10.0f });
    EXPECT_FLOAT_EQ (reversed.low, 1.0f);
    EXPECT_FLOAT_EQ (reversed.high, 1.0f) << "the upper end never below the new lower end";
    // An infinite span widens nothing. Adding a tenth of it would push the upper end to infinity
    // as well.
    const auto open = vg::widenRange ({ -std::numeric_limits<float>::infinity(), 0.0f });
    EXPECT_TRUE (std::isinf (open.low));
    EXPECT_FLOAT_EQ (open.high, 0.0f);
}
} // namespace MARIVANE_UNITY_ID
