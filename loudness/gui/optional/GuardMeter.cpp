/*
 * Draws a vertical percentile meter and lets the user drag its two guard thresholds. setData()
 * stages a snapshot under a mutex; refreshData() takes it, turns its history into a ribbon with
 * one cell per pixel row, and repaints if the result differs visibly from what is shown.
 * updateLayout(), run on every resize, derives the geometry that painting, percentileToY() and hit
 * testing share, so a handle is drawn and grabbed on the same scale. Mouse events choose a handle
 * and write its value to the engine's parameters, not to the snapshot; zones and handles are
 * painted from the snapshot.
 */
#include "loudness/gui/optional/GuardMeter.h"

#include "framework/core/params/PluginParamIds.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/visualisation/LoudnessVisualizationComponent.h"
#include "loudness/measurement/LoudnessParams.h"
#include "loudness/processor/LoudnessInterfaceManager.h"

#include <algorithm>
#include <cmath>

namespace guardmeter_detail
{
// Covers the two thresholds and the two pulse values in sameAs(); it absorbs float noise, not real
// moves.
constexpr float thresholdTolerance = 0.001f;
// In percent. A quarter of a percent is at most a quarter of a pixel row on a meter about 100 rows
// high, so smaller moves are not worth a repaint.
constexpr float currentTolerance = 0.25f;
// Compares ribbon weights, which run from 0 to 1.
constexpr float ribbonTolerance = 0.02f;
// In pixels, measured vertically from the handle's row. The reach rectangle in hitTestHandle()
// extends the meter by the same 8 pixels above and below, so the two must change together.
constexpr float nearHandle = 8.0f;

// The equality test comes first because two equal infinities subtract to NaN, which the tolerance
// test alone would reject.
bool withinTolerance (float a, float b, float tolerance) noexcept
{
    return a == b || std::abs (a - b) <= tolerance; // NaN never matches
}

const char* const tooltipText = "Guard meter\n"
                                "Vertical scale: rolling percentile\n"
                                "Center ribbon: recent percentile history\n"
                                "Bright bead: current percentile\n"
                                "Top/bottom tints: guarded zones\n"
                                "Drag an edge handle to adjust a threshold\n"
                                "Double click a handle to reset it";
} // namespace guardmeter_detail
using namespace guardmeter_detail;

// Decides whether a new snapshot would look the same as the one shown. The history is left out on
// purpose: refreshData() compares the ribbon made from it instead, since different histories can
// give the same picture.
bool GuardMeterData::sameAs (const GuardMeterData& o) const noexcept
{
    if (extraTag != o.extraTag || active != o.active || tailZone != o.tailZone ||
        transientZone != o.transientZone || emphasis != o.emphasis || extraFlag != o.extraFlag ||
        tailActive != o.tailActive || transientActive != o.transientActive)
        return false;
    if (! withinTolerance (pulseA, o.pulseA, thresholdTolerance) ||
        ! withinTolerance (pulseB, o.pulseB, thresholdTolerance) ||
        ! withinTolerance (tailThreshold, o.tailThreshold, thresholdTolerance) ||
        ! withinTolerance (transientThreshold, o.transientThreshold, thresholdTolerance))
        return false;
    if (hasCurrent != o.hasCurrent)
        return false;
    // The value counts only when there is one; with hasCurrent false on both sides, whatever is
    // left in current must not cause a repaint.
    return ! hasCurrent || withinTolerance (current, o.current, currentTolerance);
}

//==============================================================================
GuardMeter::GuardMeter (LoudnessInterfaceManager* managerToUse,
                        const LoudnessOptional::HostParameterLookup& lookupToUse)
    : LoudnessInterfaceObserver ("GuardMeter"),
      manager (managerToUse),
      lookup (lookupToUse)
{
    setComponentID ("GuardMeter");
    setName ("GuardMeter");
    setOpaque (true);
    setInterceptsMouseClicks (true, false);
    setTooltip (tooltipText);
    // Registration comes last, so a callback from the manager finds the component set up. The
    // destructor undoes it under the same null check.
    if (manager != nullptr)
        manager->addObserver (this);
}

GuardMeter::~GuardMeter()
{
    // The hover text is held by the visualization, not by this component, so it has to be
    // withdrawn here or it would outlast the meter.
    clearHoverText();
    if (manager != nullptr)
        manager->removeObserver (this);
}

LoudnessVisualizationComponent* GuardMeter::getVisualization() const
{
    return interfaces.editor != nullptr ? interfaces.editor->getVisualization() : nullptr;
}

//==============================================================================
void GuardMeter::setData (GuardMeterData&& data)
{
    // The lock guards staging and pending, the two members shared with refreshData(). Only the
    // latest snapshot is kept: a second call before the next refresh replaces the first.
    const std::lock_guard<std::mutex> lock (stagingMutex);
    staging = std::move (data);
    // A moved-from buffer is valid but its content is not promised; clearing it hands the caller
    // back an empty history.
    data.history.clear();
    pending = true;
}

// Turns the history into one cell per pixel row, with row 0 at the bottom. Each sample fills the
// rows between the previous sample's row and its own, so a jump shows as an unbroken bar. With
// height 11 and history 20, 50, 30 the rows hit are 2, 5 and 3 and the weights 0, 0.5 and 1: row 2
// ends at 0.5, rows 3 to 5 at 1. An empty history or a height of zero or less gives no present
// cells.
GuardMeter::Ribbon GuardMeter::computeRibbon (const boost::circular_buffer<float>& history, int height)
{
    Ribbon rows ((size_t) std::max (height, 0));
    if (rows.empty() || history.empty())
        return rows;
    const auto k = history.size();
    int previous = -1;
    for (size_t i = 0; i < k; ++i)
    {
        const auto value = history[i];
        if (! std::isfinite (value))
        {
            previous = -1; // a gap breaks the line
            continue;
        }
        // Later entries weigh more, from 0 for the first to 1 for the last. A lone sample gets 0,
        // which also avoids dividing by zero; drawRibbon() skips rows of weight 0, so it stays
        // invisible.
        const auto weight = k > 1 ? (float) i / (float) (k - 1) : 0.0f;
        // Clamping before scaling keeps the row within 0 and height - 1, which the unchecked index
        // below relies on. Adding 0.5 before the floor rounds to the nearest row.
        const auto cell =
            (int) std::floor ((float) (height - 1) * std::clamp (value, 0.0f, 100.0f) / 100.0f + 0.5f);
        const auto from = previous < 0 ? cell : std::min (previous, cell);
        const auto to = previous < 0 ? cell : std::max (previous, cell);
        for (int row = from; row <= to; ++row)
        {
            auto& r = rows[(size_t) row];
            r.present = true;
            // The maximum lets the most recent pass over a row win, including the row the previous
            // sample ended on.
            r.weight = std::max (r.weight, weight);
        }
        previous = cell;
    }
    return rows;
}

// Weights of absent rows are ignored, since nothing is drawn there. Ribbons of different height
// never match, so a resize that changes the row count always replaces the ribbon.
bool GuardMeter::sameRibbon (const Ribbon& a, const Ribbon& b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (a[i].present != b[i].present)
            return false;
        if (a[i].present && ! withinTolerance (a[i].weight, b[i].weight, ribbonTolerance))
            return false;
    }
    return true;
}

// Takes over the staged snapshot, if there is one, and repaints only on a visible change. It
// touches the layout, the hover state and the component itself, so it belongs on the message
// thread, unlike the staging step.
void GuardMeter::refreshData()
{
    GuardMeterData taken;
    {
        // The lock lasts only for the flag and the move; building the ribbon and repainting happen
        // outside it, so a caller of setData() is not held up by them.
        const std::lock_guard<std::mutex> lock (stagingMutex);
        if (! pending)
            return;
        pending = false;
        taken = std::move (staging);
        staging.history.clear();
    }
    const auto height = layout.columnPixels.getHeight();
    // An inactive meter gets a blank ribbon of full height rather than an empty one, so that it
    // compares equal to the next blank one and does not repaint again.
    scratch = taken.active ? computeRibbon (taken.history, height) : Ribbon ((size_t) std::max (height, 0));
    // The comparison is with the last accepted snapshot, which stays in place when this returns.
    // Slow drift therefore adds up: from 50.0, a value of 50.2 is skipped, but 50.3 is 0.3 away
    // and gets through.
    if (taken.sameAs (current) && sameRibbon (scratch, ribbon))
        return;
    current = std::move (taken);
    std::swap (ribbon, scratch);
    if (current.active)
    {
        // New data may come with moved thresholds, so a resting pointer can now be over another
        // handle, or over none.
        refreshHoverAfterChange();
    }
    else
    {
        hoverHandle = HANDLE_NONE;
        setHandleCursor (false);
        clearHoverText();
    }
    repaint();
}

void GuardMeter::resized()
{
    // The layout must be renewed first, as the ribbon needs one cell for each row of the new
    // column and the hover test uses the new handle positions.
    updateLayout();
    const auto height = layout.columnPixels.getHeight();
    scratch =
        current.active ? computeRibbon (current.history, height) : Ribbon ((size_t) std::max (height, 0));
    if (! sameRibbon (scratch, ribbon))
    {
        std::swap (ribbon, scratch);
        repaint();
    }
    refreshHoverAfterChange();
}

void GuardMeter::refreshHoverAfterChange()
{
    // mouseExit() stores an infinite position to say that the pointer is elsewhere. A drag is
    // followed regardless, because updateHover() then uses the dragged handle without a hit test.
    if (dragging || (std::isfinite (lastPosition.x) && std::isfinite (lastPosition.y)))
    {
        updateHover (lastPosition);
    }
    else
    {
        hoverHandle = HANDLE_NONE;
        setHandleCursor (false);
    }
}

//==============================================================================
GuardMeter::Palette GuardMeter::makePalette (const std::array<juce::Colour, 4>& theme)
{
    // The order of the theme colours is fixed here and must match the indices paint() asks for: 0
    // source, 1 normal, 2 target, 3 output.
    const auto source = theme[0], normal = theme[1], target = theme[2], output = theme[3];
    Palette p;
    p.base = normal;
    p.body = normal.interpolatedWith (output, 0.08f).withAlpha (0.97f);
    p.edge = output.interpolatedWith (normal, 0.62f);
    p.zone = target.interpolatedWith (output, 0.22f).withAlpha (0.96f);
    p.edgeActive = p.zone.interpolatedWith (output, 0.30f);
    p.midline = normal.contrasting (0.38f).withAlpha (0.24f);
    p.bead = source.interpolatedWith (output, 0.45f).withAlpha (0.96f);
    p.ribbon = output.interpolatedWith (source, 0.35f).withAlpha (0.74f);
    return p;
}

// Places the centre column between two side strips that leave room for the handles. For a width of
// 27 the side is min (8.91, 6.86) = 6.86, the padding 2.5 more, 9.36, and the column 8.28 wide.
// For a width of 12 only 0.08 would remain, so the column becomes 4.08 wide, centred, and overlaps
// the strips.
juce::Rectangle<float> GuardMeter::getColumnBounds (juce::Rectangle<float> inner) noexcept
{
    const auto w = inner.getWidth(), h = inner.getHeight();
    // Written as negated comparisons so that NaN sizes also give an empty rectangle.
    if (! (w > 0.0f) || ! (h > 0.0f))
        return {};
    const auto a = std::max (0.33f * w, 4.5f), b = 0.18f * w + 2.0f;
    const auto side = b < 4.5f ? 4.5f : std::min (a, b);
    const auto pad = std::min (0.08f * w + 0.5f, 2.5f) + side;
    const auto cw = w - 2.0f * pad;
    if (cw >= 5.0f)
        return { inner.getX() + pad, inner.getY() + 1.0f, cw, std::max (h - 2.0f, 0.0f) };
    const auto narrow = 0.34f * w > 4.0f ? 0.34f * w : 4.0f;
    return {
        inner.getX() + w / 2.0f - narrow / 2.0f, inner.getY() + 1.0f, narrow, std::max (h - 2.0f, 0.0f)
    };
}

void GuardMeter::updateLayout()
{
    // Everything is reset first, so an early return leaves innerPixels empty. paint(),
    // hitTestHandle() and mouseDrag() test for that and do nothing on a meter too small to use.
    layout = {};
    const auto x = 0, y = 0, w = getWidth(), h = getHeight();
    const auto f = w - 8, g = h - 10;
    layout.outer = { (float) x + 4.0f, (float) y + 5.0f, (float) std::max (f, 0), (float) std::max (g, 0) };
    // The component must be at least 16 wide and 26 high to get past this, after margins of 8 and
    // 10 pixels.
    if (f <= 0 || g <= 0 || f < 8 || g < 16)
        return;
    layout.inner = { (float) x + 5.5f, (float) y + 6.5f, (float) f - 3.0f, (float) g - 3.0f };
    layout.innerPixels = { juce::roundToInt (layout.inner.getX()),
                           juce::roundToInt (layout.inner.getY()),
                           juce::roundToInt (layout.inner.getWidth()),
                           juce::roundToInt (layout.inner.getHeight()) };
    if (layout.innerPixels.getWidth() <= 0 || layout.innerPixels.getHeight() <= 0)
        return;
    const auto t = layout.inner.getWidth();
    // The same side width as in getColumnBounds(). Change both together, or the handles and their
    // hit boxes no longer fit the gap beside the column.
    const auto a = std::max (0.33f * t, 4.5f), b = 0.18f * t + 2.0f;
    layout.sideWidth = b < 4.5f ? 4.5f : std::min (a, b);
    layout.column = getColumnBounds (layout.inner);
    const auto& col = layout.column;
    layout.columnPixels = { juce::roundToInt (col.getX()),
                            juce::roundToInt (col.getY()),
                            std::max (juce::roundToInt (col.getWidth()), 0),
                            std::max (juce::roundToInt (col.getHeight()), 0) };
    layout.track = { col.getX() - 1.0f,
                     col.getY() + 2.0f,
                     std::max (col.getWidth() + 2.0f, 0.0f),
                     std::max (col.getHeight() - 4.0f, 0.0f) };
    layout.stripWidth = std::clamp (0.1f * t + 0.5f, 2.0f, 4.0f);
    layout.outerCorner = 0.34f * (float) std::min (f, g);
    layout.clip.addRoundedRectangle (layout.inner, std::max (layout.outerCorner - 1.5f, 2.0f));
    layout.bottomRow = layout.innerPixels.getY() + layout.innerPixels.getHeight() - 1;
    // Pixel rows per percent. A component 114 high has an inner height of 101, so the scale is 1
    // and 50 percent lies 50 rows above bottomRow.
    layout.scale = (float) std::max (layout.innerPixels.getHeight() - 1, 0) * 0.01f;
    layout.beadInset = std::min (0.1f * col.getWidth(), 1.5f);
    layout.beadRadius = std::clamp (0.085f * (float) f + 1.2f, 2.5f, 4.0f);
    layout.handleLength = std::clamp (1.5f + layout.sideWidth, 5.0f, 9.0f);
    layout.handleHalfHeight = std::clamp (0.12f * (float) f + 2.5f, 4.0f, 7.0f);
}

// Maps 0 percent to the bottom row and 100 to the top one. NaN and infinities count as 0, because
// converting them to int would be undefined.
int GuardMeter::percentileToY (float percent) const noexcept
{
    const auto p = std::clamp (std::isfinite (percent) ? percent : 0.0f, 0.0f, 100.0f);
    const auto row = layout.bottomRow - (int) (p * layout.scale + 0.5f);
    // The upper bound is raised to the top row if needed, since std::clamp requires that its
    // bounds are not reversed.
    return std::clamp (
        row, layout.innerPixels.getY(), std::max (layout.bottomRow, layout.innerPixels.getY()));
}

int GuardMeter::percentileToY (GuardHandle handle) const
{
    return percentileToY (handle == HANDLE_NONE ? 0.0f : getThreshold (handle));
}

// The -1 for no handle is not a valid index; callers rule out HANDLE_NONE before they ask.
int GuardMeter::getThresholdParameter (GuardHandle handle) noexcept
{
    switch (handle)
    {
        case HANDLE_TAIL:
            return PARAM_FLOAT_TAIL_PERCENTILE;
        case HANDLE_TRANSIENT:
            return PARAM_FLOAT_TRANSIENT_PERCENTILE;
        default:
            return -1;
    }
}

float GuardMeter::getThreshold (GuardHandle handle) const
{
    if (handle == HANDLE_NONE)
        return 0.0f;
    // The engine's parameter comes first, so a drag sees the value it has just written; the
    // snapshot's threshold serves only while no engine parameters are connected.
    if (const auto* params = interfaces.engineParams)
        return params->getFloat (getThresholdParameter (handle));
    return handle == HANDLE_TAIL ? current.tailThreshold : current.transientThreshold;
}

// A handle can be grabbed only if setThreshold() could act on it, hence the same checks for the
// processor and the host parameter. The guard mode then selects: 1 allows the tail handle, 2 the
// transient handle, 3 both, and other values neither.
bool GuardMeter::isHandleAvailable (GuardHandle handle) const
{
    if (handle == HANDLE_NONE || interfaces.engineParams == nullptr || interfaces.processor == nullptr)
        return false;
    if (! lookup.findFloat (interfaces, getThresholdParameter (handle)))
        return false;
    const auto mode = interfaces.engineParams->getInt (PARAM_INT_GUARD_MODE);
    return mode == 3 || (mode == 1 && handle == HANDLE_TAIL) || (mode == 2 && handle == HANDLE_TRANSIENT);
}

// Finds the handle for a pointer position, by vertical distance first. The horizontal position
// matters only when both handles are within reach, so a single near handle can be grabbed across
// the full width.
GuardMeter::GuardHandle GuardMeter::hitTestHandle (juce::Point<float> pos) const
{
    const auto& outer = layout.outer;
    const auto& inner = layout.inner;
    if (layout.innerPixels.getWidth() < 1 || layout.innerPixels.getHeight() < 1)
        return HANDLE_NONE;
    // Reaches past the meter's edge so that handles at 0 and 100 percent can also be caught from
    // their outer side.
    const juce::Rectangle<float> reach { outer.getX() - 2.0f,
                                         outer.getY() - 8.0f,
                                         std::max (outer.getWidth() + 4.0f, 0.0f),
                                         std::max (outer.getHeight() + 16.0f, 0.0f) };
    if (! reach.contains (pos))
        return HANDLE_NONE;
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    const auto distance = [&] (GuardHandle h) {
        // An infinite distance keeps an unavailable handle out of the nearness tests below without
        // a separate case.
        if (! isHandleAvailable (h))
            return infinity;
        return std::abs (pos.y - (float) percentileToY (std::clamp (getThreshold (h), 0.0f, 100.0f)));
    };
    const auto dT = distance (HANDLE_TAIL), dR = distance (HANDLE_TRANSIENT);
    const bool tailNear = dT <= nearHandle, transientNear = dR <= nearHandle;
    if (! tailNear && ! transientNear)
        return HANDLE_NONE;
    if (tailNear != transientNear)
        return tailNear ? HANDLE_TAIL : HANDLE_TRANSIENT;

    // Both near: the box under the pointer decides, then the distance, then the half of the meter.
    const auto boxWidth = 3.0f + layout.sideWidth;
    const bool inBand = pos.y >= inner.getY() - 8.0f && pos.y < inner.getBottom() + 8.0f;
    // The boxes are 3 pixels wider than the side strips and stick out 1 pixel beyond the meter. On
    // a narrow meter they overlap: with an outer width of 8 each is 7.5 wide, the left one ending
    // at 6.5 and the right one starting at 1.5.
    const auto leftX = outer.getX() - 1.0f, rightX = outer.getRight() - boxWidth + 1.0f;
    const bool inLeft = inBand && pos.x >= leftX && pos.x < leftX + boxWidth;
    const bool inRight = inBand && pos.x >= rightX && pos.x < rightX + boxWidth;
    if (inLeft && ! inRight)
        return HANDLE_TAIL;
    if (inRight && ! inLeft)
        return HANDLE_TRANSIENT;
    // In the overlap the tail handle wins unless the transient handle is nearer by more than half
    // a pixel, which settles equal distances the same way each time.
    if (inLeft && inRight)
        return dR + 0.5f < dT ? HANDLE_TRANSIENT : HANDLE_TAIL;
    if (dR > dT + 0.5f)
        return HANDLE_TAIL;
    if (dT > dR + 0.5f)
        return HANDLE_TRANSIENT;
    return pos.x >= inner.getX() + inner.getWidth() / 2.0f ? HANDLE_TRANSIENT : HANDLE_TAIL;
}

// Brings the hovered handle, the cursor and the text into line with a position. During a drag the
// dragged handle is kept even when the pointer has left it, so the cursor and text do not flicker.
void GuardMeter::updateHover (juce::Point<float> pos)
{
    GuardHandle h = HANDLE_NONE;
    if (dragging)
        h = dragHandle;
    else if (std::isfinite (pos.x) && std::isfinite (pos.y))
        h = hitTestHandle (pos);
    hoverHandle = h;
    setHandleCursor (h != HANDLE_NONE);
    showHoverText (h, pos);
}

juce::String GuardMeter::getHoverText (GuardHandle handle) const
{
    if (handle == HANDLE_NONE)
        return {};
    return juce::String (handle == HANDLE_TAIL ? "tail threshold: " : "transient threshold: ") +
           juce::String (getThreshold (handle), 2) + "%";
}

void GuardMeter::showHoverText (GuardHandle handle, juce::Point<float> pos)
{
    auto* visualization = getVisualization();
    if (visualization == nullptr)
        return;
    // Passing empty values withdraws the text, so moving off a handle clears what an earlier call
    // set.
    if (handle == HANDLE_NONE)
    {
        visualization->setPendingTooltip ({}, {}, {});
        return;
    }
    // The visualization needs the area and the anchor in its own coordinates. The casts to int are
    // sound because a real handle arrives only with a finite position: updateHover() checks it,
    // and during a drag it comes from a mouse event.
    const auto area = visualization->getLocalArea (this, getLocalBounds()).toFloat();
    const auto anchor =
        visualization->getLocalPoint (this, juce::Point<int> ((int) pos.x, (int) pos.y)).toFloat();
    visualization->setPendingTooltip (getHoverText (handle), area, anchor);
}

void GuardMeter::clearHoverText()
{
    if (auto* visualization = getVisualization())
        visualization->setPendingTooltip ({}, {}, {});
}

// Returns false and changes nothing if the handle, the connections or the host parameter are
// missing. Callers may pass values outside the range, as a drag past the end does.
bool GuardMeter::setThreshold (GuardHandle handle, float value)
{
    auto* params = interfaces.engineParams;
    if (handle == HANDLE_NONE || params == nullptr || interfaces.processor == nullptr)
        return false;
    const auto index = getThresholdParameter (handle);
    const auto host = lookup.findFloat (interfaces, index);
    if (! host)
        return false;
    // Clipping first gives the snapping a value inside the host's range, so the engine receives
    // one that the host parameter can also represent.
    const auto limited = host->range.snapToLegalValue (host->range.getRange().clipValue (value));
    params->setFloat (index, false, nullptr, limited);
    return true;
}

bool GuardMeter::resetThreshold (GuardHandle handle)
{
    if (handle == HANDLE_NONE || interfaces.processor == nullptr)
        return false;
    const auto host = lookup.findFloat (interfaces, getThresholdParameter (handle));
    if (! host)
        return false;
    // The default takes the same path as a dragged value, so it is clipped and snapped too.
    return setThreshold (handle, host->defaultValue);
}

void GuardMeter::setHandleCursor (bool overHandle)
{
    setMouseCursor (overHandle ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

//==============================================================================
void GuardMeter::endDrag()
{
    dragging = false;
    dragHandle = HANDLE_NONE;
    dragStart = {};
    dragStartValue = 0.0f;
}

GuardMeter::GuardHandle GuardMeter::handleUnderLeftPress (const juce::MouseEvent& event) const
{
    // Presses without the left button yield no handle, so they neither start a drag nor reset a
    // threshold.
    return event.mods.isLeftButtonDown() ? hitTestHandle (event.position) : HANDLE_NONE;
}

void GuardMeter::mouseDown (const juce::MouseEvent& event)
{
    lastPosition = event.position;
    const auto h = handleUnderLeftPress (event);
    if (h == HANDLE_NONE)
        return;
    dragging = true;
    dragHandle = h;
    dragStart = event.position;
    // The start value and the start position together are the reference for the whole drag;
    // mouseDrag() computes from them rather than from the last step.
    dragStartValue = getThreshold (h);
    updateHover (event.position);
}

void GuardMeter::mouseDrag (const juce::MouseEvent& event)
{
    lastPosition = event.position;
    // The layout can become empty during a drag if the component shrinks; leaving here also avoids
    // dividing by an inner height of zero.
    if (! dragging || dragHandle == HANDLE_NONE || layout.innerPixels.isEmpty())
        return;
    // Moving up raises the threshold, and the full inner height equals 100 percent: with a height
    // of 200, 20 pixels up add 10. Because the sum starts from the press each time, snapping
    // errors do not build up, and a pointer that overshoots the range returns to the same value at
    // the same place.
    setThreshold (dragHandle,
                  dragStartValue + (dragStart.y - event.position.y) * 100.0f / layout.inner.getHeight());
    updateHover (event.position);
}

void GuardMeter::mouseUp (const juce::MouseEvent& event)
{
    lastPosition = event.position;
    // The drag must end before the hover update, which would otherwise keep the dragged handle
    // instead of testing what is under the pointer.
    endDrag();
    updateHover (event.position);
}

void GuardMeter::mouseDoubleClick (const juce::MouseEvent& event)
{
    lastPosition = event.position;
    const auto h = handleUnderLeftPress (event);
    if (h == HANDLE_NONE)
        return;
    // With the drag dropped first, further drag events cannot overwrite the default with a value
    // based on the old start.
    endDrag();
    resetThreshold (h);
    updateHover (event.position);
}

void GuardMeter::mouseMove (const juce::MouseEvent& event)
{
    lastPosition = event.position;
    updateHover (event.position);
}

void GuardMeter::mouseExit (const juce::MouseEvent& event)
{
    // While dragging the drag, its cursor and its text stay until the button is released.
    if (dragging)
    {
        lastPosition = event.position;
        return;
    }
    hoverHandle = HANDLE_NONE;
    // The infinite position tells refreshHoverAfterChange() that new data or a resize must not
    // bring the hover back while the pointer is away.
    lastPosition = { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity() };
    setHandleCursor (false);
    clearHoverText();
}

//==============================================================================
void GuardMeter::drawRibbon (juce::Graphics& g,
                             juce::Rectangle<int> col,
                             const Ribbon& rows,
                             juce::Colour colour)
{
    if (col.isEmpty())
        return;
    // Limits the loop to rows that exist in both the ribbon and the column, in case their heights
    // differ.
    const auto count = std::min ((int) rows.size(), col.getHeight());
    for (int j = 0; j < count; ++j)
    {
        const auto& row = rows[(size_t) j];
        const auto v = row.weight;
        if (! row.present || ! (v > 0.0f))
            continue;
        // Row 0 of the ribbon is the bottom pixel row, so the index counts upwards.
        const auto y = col.getY() + col.getHeight() - 1 - j;
        // The cube makes older rows fade quickly: at weight 0.5 and a colour alpha of 0.74 the
        // result is 23 of 255. The cast matters, as withAlpha() takes a uint8 as 0 to 255 but a
        // float as 0 to 1.
        const auto alpha = (juce::uint8) (v * v * v * colour.getFloatAlpha() * 255.0f);
        g.setColour (colour.withAlpha (alpha));
        // Rows also narrow with age, from the full column width at weight 1 to about two thirds
        // (0.675) at 0.5, centred in the column.
        const auto length = (0.35f + 0.65f * v) * (float) col.getWidth();
        const auto left = (float) col.getX() + ((float) col.getWidth() - length) / 2.0f;
        g.drawHorizontalLine (y, left, left + length);
    }
}

void GuardMeter::drawHandle (juce::Graphics& g, bool tail, GuardHandle highlighted, float pulse) const
{
    const auto& outer = layout.outer;
    const auto& inner = layout.inner;
    const auto handle = tail ? HANDLE_TAIL : HANDLE_TRANSIENT;
    // The handle's row comes from the snapshot, like the zone's edge in paint(), so the two stay
    // aligned. The guide line for a hovered or dragged handle uses getThreshold() instead.
    const auto y = (float) percentileToY (tail ? current.tailThreshold : current.transientThreshold);
    const bool emphasised = highlighted == handle || dragHandle == handle;
    const auto bar = emphasised ? 3.0f : 2.0f;
    const bool lit = tail ? (current.tailZone && current.tailActive != 0)
                          : (current.transientZone && current.transientActive != 0);
    float solid = 0.46f, halo = 0.08f;
    // An active zone takes precedence over hovering for the brightness; a hovered handle still
    // shows then by its thicker bar.
    if (lit)
    {
        solid = 0.92f;
        halo = 0.28f + 0.22f * pulse;
    }
    else if (highlighted == handle)
    {
        solid = 0.76f;
        halo = 0.16f;
    }
    const auto S = layout.handleLength, U = layout.handleHalfHeight;
    juce::Path triangle;
    float left = 0.0f, width = 0.0f;
    // The tail handle sits on the left and the transient one on the right, the sides
    // hitTestHandle() assigns to them, each with the triangle's tip towards the outer edge.
    if (tail)
    {
        triangle.addTriangle (inner.getX() + 1.25f, y, inner.getX() + S, y - U, inner.getX() + S, y + U);
        left = std::min (outer.getX() + 1.25f, inner.getX() + S);
        width = std::abs (inner.getX() + S - (outer.getX() + 1.25f));
    }
    else
    {
        const auto baseX = outer.getRight() - 1.25f - S;
        triangle.addTriangle (inner.getRight() - 1.25f, y, baseX, y - U, baseX, y + U);
        left = baseX;
        width = S;
    }
    const auto top = y - bar / 2.0f;
    g.setColour (palette.zone.withAlpha (halo));
    g.fillRoundedRectangle (
        { left - 0.5f, top - 1.0f, std::max (width + 1.0f, 0.0f), std::max (bar + 2.0f, 0.0f) }, 1.2f);
    g.setColour (palette.zone.withAlpha (solid));
    g.fillRoundedRectangle ({ left, top, width, bar }, 1.0f);
    g.fillPath (triangle);
}

void GuardMeter::paint (juce::Graphics& g)
{
    if (getWidth() <= 2 || getHeight() <= 2 || layout.innerPixels.getWidth() < 1 ||
        layout.innerPixels.getHeight() < 1)
        return;
    const std::array<juce::Colour, 4> theme { LoudnessOptional::getThemeColour (interfaces, 0),
                                              LoudnessOptional::getThemeColour (interfaces, 1),
                                              LoudnessOptional::getThemeColour (interfaces, 2),
                                              LoudnessOptional::getThemeColour (interfaces, 3) };
    // The palette is rebuilt only when the theme changes. The transparency test covers the first
    // paint, when a default palette would otherwise be used if the stored theme happened to match.
    if (theme != paletteSource || palette.base.isTransparent())
    {
        paletteSource = theme;
        palette = makePalette (theme);
    }
    const auto& outer = layout.outer;
    const auto& inner = layout.inner;
    // The component is declared opaque, so JUCE paints nothing behind it; this fill covers the
    // corners outside the rounded body.
    g.fillAll (palette.base);

    const bool tailLit = current.tailZone && current.tailActive != 0;
    const bool transientLit = current.transientZone && current.transientActive != 0;
    const bool framed = (tailLit || transientLit) && current.emphasis;
    // Grows with the distance between the two pulse values and reaches 1 at a distance of 3. The
    // root lifts small distances: 0.75 gives 0.25, and so a pulse of 0.5.
    const auto pulse = std::sqrt (std::min (std::abs (current.pulseB - current.pulseA) / 3.0f, 1.0f));

    g.setColour (palette.body);
    g.fillRoundedRectangle (outer, layout.outerCorner);
    const juce::Rectangle<float> frame { outer.getX() + 0.5f,
                                         outer.getY() + 0.5f,
                                         std::max (outer.getWidth() - 1.0f, 0.0f),
                                         std::max (outer.getHeight() - 1.0f, 0.0f) };
    if (framed)
    {
        g.setColour (palette.edgeActive.withAlpha (0.82f + 0.14f * pulse));
        g.drawRoundedRectangle (frame, std::max (layout.outerCorner - 0.5f, 2.0f), 1.5f);
    }
    else
    {
        g.setColour (palette.edge.withAlpha (0.58f));
        g.drawRoundedRectangle (frame, std::max (layout.outerCorner - 0.5f, 2.0f), 1.0f);
    }

    const auto j = dragging ? dragHandle : hoverHandle;
    {
        // The clip to the rounded inner shape ends with this scope. The handles are drawn after
        // it, because they reach into the rim and would be cut off.
        juce::Graphics::ScopedSaveState clipped (g);
        g.reduceClipRegion (layout.clip);

        const auto& track = layout.track;
        g.setColour (paletteSource[3].interpolatedWith (paletteSource[1], 0.82f).withAlpha (0.2f));
        g.fillRoundedRectangle (track, std::min (0.48f * track.getWidth(), 8.0f));

        const auto innerBottom = inner.getY() + inner.getHeight();
        if (current.tailZone)
        {
            const auto ty = (float) percentileToY (current.tailThreshold);
            const auto height = innerBottom - ty;
            g.setColour (palette.zone.darker (0.12f).withAlpha (tailLit ? 0.16f + 0.18f * pulse : 0.07f));
            if (inner.getWidth() > 0.0f && height > 0.0f)
                g.fillRect (inner.getX(), ty, inner.getWidth(), height);
            if (tailLit && layout.stripWidth > 0.0f && height > 0.0f)
            {
                g.setColour (palette.zone.withAlpha (0.4f + 0.3f * pulse));
                g.fillRect (inner.getX(), ty, layout.stripWidth, height);
            }
        }
        if (current.transientZone)
        {
            const auto ry = percentileToY (current.transientThreshold);
            // The extra 1 includes the threshold's own row, so a threshold at the very top still
            // tints one row.
            const auto height = (float) (ry - layout.innerPixels.getY() + 1);
            g.setColour (
                palette.zone.brighter (0.05f).withAlpha (transientLit ? 0.16f + 0.18f * pulse : 0.07f));
            if (height > 0.0f)
                g.fillRect (inner.getX(), inner.getY(), inner.getWidth(), height);
            if (transientLit && layout.stripWidth > 0.0f && height > 0.0f)
            {
                g.setColour (palette.zone.withAlpha (0.4f + 0.3f * pulse));
                g.fillRect (inner.getRight() - layout.stripWidth, inner.getY(), layout.stripWidth, height);
            }
        }

        g.setColour (palette.midline);
        g.drawHorizontalLine (percentileToY (50.0f),
                              inner.getX() + 0.35f * layout.sideWidth,
                              inner.getRight() - 0.35f * layout.sideWidth);

        drawRibbon (g, layout.columnPixels, ribbon, palette.ribbon);

        if (j != HANDLE_NONE)
        {
            g.setColour (palette.zone.withAlpha (dragging ? 0.28f : 0.16f));
            // The overload for handles reads the threshold through getThreshold(), so during a
            // drag the line shows the value just written, even before a new snapshot arrives.
            g.drawHorizontalLine (percentileToY (j), inner.getX() + 2.0f, inner.getRight() - 2.0f);
        }

        if (current.hasCurrent)
        {
            const auto& col = layout.column;
            const auto by = (float) percentileToY (current.current);
            const auto r = layout.beadRadius;
            // Drawn from back to front: a line across the column, a halo one pixel larger than the
            // bead, the bead, and a ring in the base colour that sets it off from the ribbon.
            g.setColour (palette.bead.withAlpha (0.52f));
            g.drawHorizontalLine ((int) by, col.getX() + layout.beadInset, col.getRight() - layout.beadInset);
            const auto cx = col.getCentreX();
            g.setColour (palette.bead.withAlpha (0.22f));
            g.fillEllipse (cx - r - 1.0f, by - r - 1.0f, 2.0f * r + 2.0f, 2.0f * r + 2.0f);
            g.setColour (palette.bead);
            g.fillEllipse (cx - r, by - r, 2.0f * r, 2.0f * r);
            g.setColour (palette.base.withAlpha (0.9f));
            g.drawEllipse (cx - r, by - r, 2.0f * r, 2.0f * r, 1.0f);
        }
    }

    if (current.tailZone)
        drawHandle (g, true, j, pulse);
    if (current.transientZone)
        drawHandle (g, false, j, pulse);
}
