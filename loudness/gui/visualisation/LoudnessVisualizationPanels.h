#pragma once

/** The visualisation's panels: the source, target and output spectrum panels laid out in the plot
    (beside the transfer strip and clear of the axis-label strips), the display ranges their level axes
    show (smoothed toward a manual or automatic range), and the spectral histograms drawn into them as
    raster items, with the tooltip and crosshair of the bucket under the pointer.

    Per frame, on the render thread (the raster pass): updateDisplayRanges, layoutPanels, then
    drawHistogram for each layer of each panel. What a frame laid out (panels, the transfer strip, the
    label strips) is read by the later passes of the same frame (the threshold bands, the axes).

    Threads: [render], except the constants. */

#include "loudness/gui/visualisation/LoudnessVisualizationGeometry.h"
#include "loudness/gui/visualisation/LoudnessVisualizationMath.h"
#include "loudness/gui/visualisation/LoudnessVisualizationState.h"

#include <array>
#include <vector>

struct LoudnessRenderFrame;

class LoudnessVisualizationPanels
{
public:
    /** Width of the transfer strip at the plot's right edge. */
    static constexpr float transferStripWidth = 150.0f;

    explicit LoudnessVisualizationPanels (LoudnessVisualizationState& state) : state (state) {}

    /** Forgets the last frame's panels and transfer strip (the display ranges stay). */
    void clearFrame();
    /** One smoothing step of the display ranges toward the manual range ("loudnessMin" .. "loudnessMax")
        or, with "rangeAuto" on a spectral raster, toward each row's own spectrum level range; each panel
        takes the union of the rows it shows, the Normal entry the union of every row shown. The delta
        ranges step toward "deltaMin" .. "deltaMax" the same way. Also maps the panels' "Auto" modes. */
    void updateDisplayRanges (const LoudnessRenderFrame& frame, double nowMs);
    /** Lays the plot out (editor coordinates, where the label strips are measured) and keeps the panels
        and the transfer strip in render-target pixels, y from the bottom. */
    void layoutPanels();
    /** Draws the spectrum of measurement `type` into `panel` as one raster item (none for silence), and
        collects the hovered bucket's tooltip and crosshair. Beneath it, while the type's snapshot is
        enabled and shown, the held snapshot the frame carries as a second item (filled or an outline by
        "snapshotFill*", no tooltip of its own). */
    void drawHistogram (const LoudnessRenderFrame& frame, const LoudnessVisualizationPanel& panel, int type);

    /** The panels of the frame, in the order source, target, output. */
    [[nodiscard]] const std::vector<LoudnessVisualizationPanel>& getPanels() const noexcept { return panels; }
    /** The transfer strip of the frame (render-target pixels), empty when none. */
    [[nodiscard]] LoudnessVisualizationMath::Box getTransferRect() const noexcept { return transferRect; }
    /** The layout of the frame in editor coordinates (panels, strip, label strips). */
    [[nodiscard]] const LoudnessVisualizationGeometry::PlotLayout& getLayout() const noexcept
    {
        return plotLayout;
    }
    /** The "Auto"-mapped mode of a row's panel (Normal unused). */
    [[nodiscard]] int getPanelMode (int row) const noexcept { return panelModes[(size_t) row]; }
    /** The displayed level range of a panel row (unpadded). */
    [[nodiscard]] LoudnessVisualizationMath::ValueRange getDisplayed (int row) const noexcept
    {
        return panelRanges[(size_t) row].displayed;
    }
    /** The displayed delta range of a panel row: the union of the delta ranges of the target and output
        rows it shows, each smoothed toward "deltaMin" .. "deltaMax" ((-inf, +inf) while it shows neither). */
    [[nodiscard]] LoudnessVisualizationMath::ValueRange getDeltaDisplayed (int row) const noexcept
    {
        return panelDeltaRanges[(size_t) row].displayed;
    }
    /** The rows (bit 1 << row) a panel row shows; the Normal row: every row any panel shows. */
    [[nodiscard]] unsigned getPanelRows (int row) const noexcept { return panelRows[(size_t) row]; }
    /** The level axis of a row's panel as drawn: the row's own displayed range with "rangePerPanel", else
        the Normal row's, padded by 10 % each side. */
    [[nodiscard]] LoudnessVisualizationMath::ValueRange getAxisRange (int row) const noexcept;
    /** True while a displayed range still moves toward its target by more than `toleranceDb` at an end:
        the next frame would draw it elsewhere. */
    [[nodiscard]] bool isSettling (float toleranceDb = 0.005f) const noexcept;

private:
    /** One layer of a histogram from `source` (the live row or the held snapshot); only the live layer
        collects the hover. */
    template <typename Source>
    void drawLayer (const LoudnessRenderFrame& frame,
                    const LoudnessVisualizationPanel& panel,
                    int type,
                    const Source& source,
                    juce::Colour colour,
                    bool outline,
                    bool live);

    LoudnessVisualizationState& state;
    std::array<int, LOUDNESS_NUM_ROWS> panelModes {}; ///< "Auto" mapped, by row (Normal unused)
    std::vector<LoudnessVisualizationPanel> panels;
    LoudnessVisualizationGeometry::PlotLayout plotLayout; ///< editor coordinates
    LoudnessVisualizationMath::Box transferRect;
    std::array<LoudnessVisualizationMath::SmoothedRange, LOUDNESS_NUM_ROWS> rowRanges, panelRanges;
    /** The delta ranges: of the target and output rows (toward "deltaMin" .. "deltaMax") and of each
        panel (the union of those rows it shows). */
    std::array<LoudnessVisualizationMath::SmoothedRange, LOUDNESS_NUM_ROWS> rowDeltaRanges, panelDeltaRanges;
    std::array<unsigned, LOUDNESS_NUM_ROWS> panelRows {}; ///< the rows each panel shows (bit 1 << row)
    double rangeClockMs = -1.0e300;
};
