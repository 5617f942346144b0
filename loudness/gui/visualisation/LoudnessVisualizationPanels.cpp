#include "loudness/gui/visualisation/LoudnessVisualizationPanels.h"

#include "framework/core/dsp/PluginDsp.h"
#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParams.h"
#include "loudness/gui/model/LoudnessRenderFrame.h"
#include "loudness/gui/render/LoudnessRasterItem.h"

#include <algorithm>
#include <cmath>

namespace LoudnessVisualizationPanelsDetail
{
namespace vm = LoudnessVisualizationMath;
namespace vg = LoudnessVisualizationGeometry;

/** Automatic ranges show at most this many dB below their top. */
constexpr float autoRangeDepthDb = 120.0f;
/** An automatic range of the target curve spans at least this many dB either side of 0 dB. */
constexpr float targetMinimumExtentDb = 6.0f;
/** The share of a target curve (from its low end) its automatic range is taken over: the top of the
    band, where the curve leaves the audible range, does not widen the axis. */
constexpr double targetRangeShare = 0.95;

/** A channel's values as stored: the linear value of a bin is values[bin] / divisor, counted where it is
    not negative (positive, for `positiveOnly`); a bin at or beyond `count`, or a lane without values,
    holds nothing. */
struct Lane
{
    const float* values = nullptr;
    int count = 0;
    float divisor = 1.0f;
    bool positiveOnly = false;

    /** The bin's linear value, or -1 where the lane holds nothing there. */
    [[nodiscard]] float at (int bin) const noexcept
    {
        if (bin >= count)
            return -1.0f;
        const float v = values[bin] / divisor;
        return positiveOnly ? (v > 0.0f ? v : -1.0f) : v;
    }
};

/** A moving sum of spectra and its weight as a lane: nothing while absent or of no weight. */
template <typename Sums>
Lane laneOfSums (const Sums& lane) noexcept
{
    if (! lane.present || lane.weight <= 0.0f)
        return {};
    return { lane.sum.data(), (int) lane.sum.size(), std::max (1.0f, lane.weight), false };
}

/** Where a row's values come from in a frame. The target row draws the contour filter's response per
    channel (linear gains, at the bins of the filter's own transform); the other rows the history's
    moving sums divided by their weights. */
struct RowSource
{
    const LoudnessRenderFrame& frame;
    int row;

    [[nodiscard]] bool isTarget() const noexcept { return row == LOUDNESS_ROW_TARGET; }
    [[nodiscard]] int numLanes() const noexcept
    {
        return isTarget() ? (int) frame.curves.size() : (int) frame.spectra[(size_t) row].size();
    }
    /** Bins of a lane (the curve's length for the target row). */
    [[nodiscard]] int numBins() const noexcept { return isTarget() ? frame.curveSize : frame.numBins; }
    /** The transform size the bins come from. */
    [[nodiscard]] int transformSize() const noexcept
    {
        return isTarget() ? std::max (0, (frame.curveSize - 1) * 2) : frame.fftSize;
    }
    /** A channel's values (a curve of zeros is one the filter never computed: nothing counts). */
    [[nodiscard]] Lane lane (int channel) const noexcept
    {
        if (isTarget())
        {
            const auto& curve = frame.curves[(size_t) channel];
            return { curve.data(), (int) curve.size(), 1.0f, true };
        }
        return laneOfSums (frame.spectra[(size_t) row][(size_t) channel]);
    }
};

/** A measurement type's held snapshot in a frame: the stored sums divided by their weights, at the bins
    of the transform they were taken with. */
struct SnapshotSource
{
    const LoudnessRenderFrame& frame;
    int row;

    [[nodiscard]] int numLanes() const noexcept { return (int) frame.snapshots[(size_t) row].size(); }
    [[nodiscard]] int numBins() const noexcept { return frame.snapshotBins[(size_t) row]; }
    [[nodiscard]] int transformSize() const noexcept { return std::max (0, (numBins() - 1) * 2); }
    [[nodiscard]] Lane lane (int channel) const noexcept
    {
        return laneOfSums (frame.snapshots[(size_t) row][(size_t) channel]);
    }
};

/** The snapshot switches of a row ("snapshotEnable*", "snapshotFill*", "snapshotShow*"); -1 for Normal. */
int snapshotParameter (int firstSourceIndex, int row) noexcept
{
    switch (row)
    {
        case LOUDNESS_ROW_SOURCE:
            return firstSourceIndex;
        case LOUDNESS_ROW_TARGET:
            return firstSourceIndex + 1;
        case LOUDNESS_ROW_OUTPUT:
            return firstSourceIndex + 2;
        default:
            return -1;
    }
}

vm::ValueRange unite (vm::ValueRange a, vm::ValueRange b) noexcept
{
    if (! std::isfinite (a.low) || ! std::isfinite (a.high))
        return b;
    if (! std::isfinite (b.low) || ! std::isfinite (b.high))
        return a;
    return { std::min (a.low, b.low), std::max (a.high, b.high) };
}
} // namespace LoudnessVisualizationPanelsDetail

using namespace LoudnessVisualizationPanelsDetail;

void LoudnessVisualizationPanels::clearFrame()
{
    panels.clear();
    transferRect = {};
}

vm::ValueRange LoudnessVisualizationPanels::getAxisRange (int row) const noexcept
{
    return vg::widenRange (state.params.getBool (PARAM_BOOL_RANGE_PER_PANEL)
                               ? panelRanges[(size_t) row].displayed
                               : panelRanges[LOUDNESS_ROW_NORMAL].displayed);
}

void LoudnessVisualizationPanels::updateDisplayRanges (const LoudnessRenderFrame& frame, double nowMs)
{
    const auto& params = state.params;
    const bool spectral = params.getInt (PARAM_INT_RASTER_TYPE) == 1;
    const bool automatic = spectral && params.getBool (PARAM_BOOL_RANGE_AUTO);
    const vm::PanelModes raw { params.getInt (PARAM_INT_LAYOUT_SOURCE_MODE),
                               params.getInt (PARAM_INT_LAYOUT_TARGET_MODE),
                               params.getInt (PARAM_INT_LAYOUT_OUTPUT_MODE) };
    const auto mapped = vm::mapAutoModes (raw);
    panelModes = { mapped.source, 0, mapped.target, mapped.output };
    // The rows each panel shows; the Normal entry holds every row a panel shows.
    panelRows = vm::getPanelRows (raw, spectral && params.getBool (PARAM_BOOL_SHOW_CONTOUR));
    const auto shows = [this] (int panel, int row) { return (panelRows[(size_t) panel] & (1u << row)) != 0; };

    vm::RangeStep step;
    step.adapt = automatic;
    step.nowMs = nowMs;
    step.lastMs = rangeClockMs;
    step.labelRoom = vm::getLabelRoom ((float) state.frameHeight,
                                       state.font.getHeight() + LoudnessVisualizationState::labelPadding);

    const vm::ValueRange manual { params.getFloat (PARAM_FLOAT_LOUDNESS_MIN),
                                  params.getFloat (PARAM_FLOAT_LOUDNESS_MAX) };
    const vm::ValueRange manualDelta { params.getFloat (PARAM_FLOAT_DELTA_MIN),
                                       params.getFloat (PARAM_FLOAT_DELTA_MAX) };
    constexpr int levelRows[] = { LOUDNESS_ROW_SOURCE, LOUDNESS_ROW_TARGET, LOUDNESS_ROW_OUTPUT };
    for (const int row : levelRows)
    {
        vm::ValueRange target = manual;
        if (automatic && ! shows (LOUDNESS_ROW_NORMAL, row))
        {
            // A row no panel shows widens nothing (the target row's curve is symmetric around 0 dB).
            target = row == LOUDNESS_ROW_TARGET
                         ? vm::ValueRange { vm::negativeInfinity, vm::positiveInfinity }
                         : vm::ValueRange { vm::positiveInfinity, vm::negativeInfinity };
        }
        else if (automatic)
        {
            // The row's own level range over the channels that hold data: the spectrum's, or for the
            // target row the curve's (its lower 95 %), made symmetric around 0 dB.
            vm::ValueRange r { vm::positiveInfinity, vm::negativeInfinity };
            const RowSource source { frame, row };
            const auto [first, end] = state.getDrawnChannels (frame.numChannels, source.numLanes());
            const int bins = source.isTarget()
                                 ? std::max (1, (int) std::lround (targetRangeShare * source.numBins()))
                                 : source.numBins();
            for (int c = first; c < end; ++c)
            {
                const auto lane = source.lane (c);
                const int begin = source.isTarget() ? 0 : 1;
                const int stop = std::min ({ bins, source.numBins(), lane.count });
                if (lane.values == nullptr || stop <= begin)
                    continue;
                const auto laneRange =
                    vm::getDisplayDbRange (lane.values + begin, stop - begin, lane.divisor);
                if (std::isfinite (laneRange.low))
                    r = { std::min (r.low, laneRange.low), std::max (r.high, laneRange.high) };
            }
            if (source.isTarget() && std::isfinite (r.low))
            {
                const float extent =
                    std::max ({ std::abs (r.low), std::abs (r.high), targetMinimumExtentDb });
                r = { -extent, extent };
            }
            target = vm::padAutomaticRange (r);
            if (! std::isfinite (target.low) || ! std::isfinite (target.high))
                target = manual;
        }
        vm::stepDisplayRange (rowRanges[(size_t) row], false, target.low, target.high, step);
    }
    // The delta ranges of the target and output rows always move toward the manual delta range.
    for (const int row : { (int) LOUDNESS_ROW_TARGET, (int) LOUDNESS_ROW_OUTPUT })
        vm::stepDisplayRange (rowDeltaRanges[(size_t) row], true, manualDelta.low, manualDelta.high, step);

    for (const int panel : { (int) LOUDNESS_ROW_SOURCE,
                             (int) LOUDNESS_ROW_NORMAL,
                             (int) LOUDNESS_ROW_TARGET,
                             (int) LOUDNESS_ROW_OUTPUT })
    {
        // A panel's level range is the union of its rows' (a panel that shows none keeps its own row's);
        // its delta range the union of the delta ranges of the target and output rows it shows.
        vm::ValueRange level { vm::positiveInfinity, vm::negativeInfinity };
        vm::ValueRange delta { vm::positiveInfinity, vm::negativeInfinity };
        for (const int row : levelRows)
            if (shows (panel, row))
            {
                level = unite (level, rowRanges[(size_t) row].target);
                if (row != LOUDNESS_ROW_SOURCE)
                    delta = unite (delta, rowDeltaRanges[(size_t) row].target);
            }
        if (panelRows[(size_t) panel] == 0)
            level = panel == LOUDNESS_ROW_NORMAL ? manual : rowRanges[(size_t) panel].target;
        if (automatic && std::isfinite (level.high))
        {
            level.high = std::max (level.high, -autoRangeDepthDb);
            level.low = std::max (level.low, level.high - autoRangeDepthDb);
        }
        vm::stepDisplayRange (panelRanges[(size_t) panel], false, level.low, level.high, step);
        if (std::isfinite (delta.low))
            vm::stepDisplayRange (panelDeltaRanges[(size_t) panel], true, delta.low, delta.high, step);
        else
            panelDeltaRanges[(size_t) panel] = {};
    }
    rangeClockMs = nowMs;
}

bool LoudnessVisualizationPanels::isSettling (float toleranceDb) const noexcept
{
    const auto apart = [toleranceDb] (float shown, float target) {
        return std::isfinite (shown) && std::isfinite (target) && std::abs (shown - target) > toleranceDb;
    };
    // The delta ranges are drawn nowhere: their moves call for no frame.
    for (const auto* ranges : { &rowRanges, &panelRanges })
        for (const auto& r : *ranges)
            if (apart (r.displayed.low, r.target.low) || apart (r.displayed.high, r.target.high))
                return true;
    return false;
}

void LoudnessVisualizationPanels::layoutPanels()
{
    const auto& params = state.params;
    const int frameHeight = state.frameHeight;
    const float sx = (float) state.frameWidth / (float) state.editorWidth;
    const float sy = (float) frameHeight / (float) state.editorHeight;
    const auto plot = state.getPlotRect();
    const bool stripWanted =
        params.getInt (PARAM_INT_DYNAMICS_TYPE) != 0 || params.getBool (PARAM_BOOL_SHOW_TRANSFER);
    const vm::PanelModes mapped { panelModes[LOUDNESS_ROW_SOURCE],
                                  panelModes[LOUDNESS_ROW_TARGET],
                                  panelModes[LOUDNESS_ROW_OUTPUT] };
    // Laid out in editor coordinates, where the label strips are measured; the panels and the strip
    // then go to render-target pixels (y from the bottom) for the raster and threshold layers.
    plotLayout = vg::layoutPlot ({ plot.getX(), plot.getY(), plot.getWidth(), plot.getHeight() },
                                 state.getAxisLabelMargins(),
                                 params.getBool (PARAM_BOOL_RANGE_PER_PANEL),
                                 stripWanted,
                                 transferStripWidth,
                                 mapped);
    const auto toGL = [sx, sy, frameHeight] (vm::Box r) {
        return vm::Box { r.x * sx, (float) frameHeight - (r.y + r.h) * sy, r.w * sx, r.h * sy };
    };
    if (plotLayout.transfer.hasArea())
        transferRect = toGL (plotLayout.transfer);
    for (const int row : { (int) LOUDNESS_ROW_SOURCE, (int) LOUDNESS_ROW_TARGET, (int) LOUDNESS_ROW_OUTPUT })
        if (plotLayout.panels[(size_t) row].hasArea())
            panels.push_back ({ row, toGL (plotLayout.panels[(size_t) row]) });
}

void LoudnessVisualizationPanels::drawHistogram (const LoudnessRenderFrame& frame,
                                                 const LoudnessVisualizationPanel& panel,
                                                 int type)
{
    const auto& params = state.params;
    const auto colour = state.getThemeColour (type);
    // The held snapshot first, beneath the live layer, while its type's snapshot is enabled and shown:
    // the type colour less saturated and brighter, an outline unless "snapshotFill*" is on.
    const int enable = snapshotParameter (PARAM_BOOL_SNAPSHOT_ENABLE_SRC, type);
    if (enable >= 0 && params.getBool (enable) &&
        params.getBool (snapshotParameter (PARAM_BOOL_SNAPSHOT_SHOW_SRC, type)))
    {
        const bool fill = params.getBool (snapshotParameter (PARAM_BOOL_SNAPSHOT_FILL_SRC, type));
        const auto held = juce::Colour::fromHSV (colour.getHue(),
                                                 std::min (1.0f, colour.getSaturation() * 0.8f),
                                                 std::min (1.0f, colour.getBrightness() * 1.3f),
                                                 fill ? 0.65f : 0.8f);
        drawLayer (frame, panel, type, SnapshotSource { frame, type }, held, ! fill, false);
    }
    drawLayer (frame, panel, type, RowSource { frame, type }, colour, false, true);
}

template <typename Source>
void LoudnessVisualizationPanels::drawLayer (const LoudnessRenderFrame& frame,
                                             const LoudnessVisualizationPanel& panel,
                                             int type,
                                             const Source& source,
                                             juce::Colour colour,
                                             bool outline,
                                             bool live)
{
    const auto& params = state.params;
    const int numBins = source.numBins();
    const int transformSize = source.transformSize();
    if (numBins <= 1 || transformSize <= 0 || frame.sampleRate <= 0.0)
        return;
    // Orientation 1 runs the frequency axis up the panel and the level across it.
    const bool rotated = params.getInt (PARAM_INT_RASTER_ORIENTATION) == 1;
    const int n = std::min (vm::getBucketCount (rotated ? panel.rect.h : panel.rect.w,
                                                std::max (1.0f, params.getFloat (PARAM_FLOAT_BUCKET_SIZE))),
                            std::max (1, state.frameWidth));
    const int scale = params.getInt (PARAM_INT_FFT_SCALE_TYPE_V2);
    const auto freq = PluginDsp::getDisplayFrequencyRange (frame.sampleRate);
    const auto range = getAxisRange (panel.row);
    const float span = range.high - range.low;
    if (! std::isfinite (span) || span <= 0.0f)
        return;

    auto& data = state.nextItemData ((size_t) n * 4);
    bool anyValue = false;
    const auto mouse = state.getMousePosition();
    const auto drawn = state.getDrawnChannels (frame.numChannels, source.numLanes());
    // The drawn channels' lanes, looked up once: the loop below visits every bin of every one.
    std::vector<Lane> lanes;
    lanes.reserve ((size_t) std::max (0, drawn.second - drawn.first));
    for (int c = drawn.first; c < drawn.second; ++c)
        if (const auto lane = source.lane (c); lane.values != nullptr)
            lanes.push_back (lane);
    const int numLanes = (int) lanes.size();
    float f1 = PluginDsp::denormaliseInRange (freq, scale, 0.0f);
    for (int b = 0; b < n; ++b)
    {
        const float f0 = f1;
        f1 = PluginDsp::denormaliseInRange (freq, scale, (float) (b + 1) / (float) n);
        const int bin0 =
            (int) std::floor (PluginDsp::frequencyToBin (transformSize, numBins, frame.sampleRate, f0));
        const int bin1 = std::max (
            bin0,
            (int) std::floor (PluginDsp::frequencyToBin (transformSize, numBins, frame.sampleRate, f1)));
        float best = 0.0f;
        for (int bin = bin0; bin <= bin1 && bin < numBins; ++bin)
        {
            float sum = 0.0f;
            int channels = 0;
            for (int k = 0; k < numLanes; ++k)
            {
                const float v = lanes[(size_t) k].at (bin);
                if (! (v >= 0.0f))
                    continue;
                sum += v;
                ++channels;
            }
            if (channels > 0)
                best = std::max (best, sum / (float) channels);
        }
        const float db = vm::toDisplayDb (best);
        const float t = std::isfinite (db) ? std::clamp ((db - range.low) / span, 0.0f, 1.0f) : 0.0f;
        anyValue = anyValue || std::isfinite (db);
        data[(size_t) b * 4 + 1] = t;

        // Tooltip of the bucket under the mouse.
        const vm::Box bucket = rotated ? vm::Box { panel.rect.x,
                                                   panel.rect.y + panel.rect.h * (float) b / (float) n,
                                                   panel.rect.w,
                                                   panel.rect.h / (float) n }
                                       : vm::Box { panel.rect.x + panel.rect.w * (float) b / (float) n,
                                                   panel.rect.y,
                                                   panel.rect.w / (float) n,
                                                   panel.rect.h };
        if (live && std::isfinite (mouse.x) && ! params.getBool (PARAM_BOOL_MILK_MODE))
        {
            const auto c = state.toComponent (bucket);
            if (mouse.x >= c.getX() && mouse.x < c.getRight() && mouse.y >= c.getY() &&
                mouse.y < c.getBottom())
            {
                static constexpr std::array<const char*, LOUDNESS_NUM_ROWS> names {
                    "source", "normal", "target", "output"
                };
                // The channel drawn: its name when one is, "all channels" for an average of several.
                std::string channel = "all channels";
                if (drawn.second - drawn.first == 1)
                {
                    const auto index = (size_t) drawn.first;
                    channel = index < frame.channelNames.size() && ! frame.channelNames[index].empty()
                                  ? frame.channelNames[index]
                                  : "channel " + std::to_string (drawn.first + 1);
                }
                const std::string text =
                    std::string (names[(size_t) type]) + " " + vm::formatBucketEdges (f0, f1) + " " +
                    vm::getNoteName (std::sqrt ((double) f0 * f1)) + " " + channel + " @ " +
                    (std::isfinite (db) ? juce::String (db, 2).toStdString() : std::string ("-inf")) + " dB";
                state.addTooltipLine (juce::String (text));
                state.tooltipAnchor = c;
                // The crosshair: across the panel at the pointer, and at the bucket's level.
                const auto panelArea = state.toComponent (panel.rect);
                auto& hover = state.hover;
                hover.highlight = panelArea;
                hover.colour = state.getThemeColour (3);
                if (rotated)
                {
                    hover.crosshairY = mouse.y;
                    hover.crosshairX = std::isfinite (db) ? panelArea.getX() + t * panelArea.getWidth()
                                                          : vm::positiveInfinity;
                }
                else
                {
                    hover.crosshairX = mouse.x;
                    hover.crosshairY = std::isfinite (db) ? panelArea.getBottom() - t * panelArea.getHeight()
                                                          : vm::positiveInfinity;
                }
            }
        }
    }
    // Silence draws no trace.
    if (! anyValue)
        return;
    LoudnessRasterItem item;
    item.overscan = item.inner = { panel.rect.x, panel.rect.y, panel.rect.w, panel.rect.h };
    item.colour = colour;
    item.noFill = outline;
    item.bucketCount = (float) n;
    item.data = data.data();
    item.hasData = true;
    item.rotated = rotated;
    state.drawItem (item);
}
