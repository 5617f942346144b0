/*
 * Handles the pointer itself instead of passing events on to juce::Slider, whose setters still
 * place the thumbs. A press records which part was hit, the pair and the press point; each drag
 * event then computes the pair afresh from those records, so rounding doesn't build up. Thumb
 * moves are announced asynchronously through the slider's own notification. A drag therefore
 * relies on a mouseDown before it, while a double click does its own hit test.
 */
#include "loudness/gui/widgets/LoudnessRangeSlider.h"

#include "framework/core/params/PluginParams.h"

#include <cmath>

namespace LoudnessRangeSliderDetail
{
/** The vertical pairs: the source percentiles and the distribution range. */
constexpr int percentileMin = 98, distributionMin = 107;
/** Text box size (none shown). */
constexpr int textBoxWidth = 90, textBoxHeight = 22;
/** Span growth per pixel across the axis with Ctrl or Shift. */
constexpr double widenPerPixel = 0.1;
} // namespace LoudnessRangeSliderDetail

LoudnessRangeSlider::LoudnessRangeSlider (int minIndex, int maxIndex, float resetLow, float resetHigh)
    : minParameter (minIndex),
      maxParameter (maxIndex),
      resetMin (resetLow),
      resetMax (resetHigh),
      vertical (minIndex == LoudnessRangeSliderDetail::percentileMin ||
                minIndex == LoudnessRangeSliderDetail::distributionMin)
{
    using namespace LoudnessRangeSliderDetail;
    setSliderStyle (vertical ? TwoValueVertical : TwoValueHorizontal);
    setTextBoxStyle (NoTextBox, false, textBoxWidth, textBoxHeight);
    // The dBFS pairs share the LUFS pairs' description.
    constexpr int sourceMinDbfs = 33, targetMinDbfs = 35;
    if (minIndex != sourceMinDbfs && minIndex != targetMinDbfs)
        setTooltip (juce::String (PluginParams::getFloatDescription (minIndex)));
}

int LoudnessRangeSlider::hitTest (int m, int maxPosition, int p, bool isVertical, bool modifier) noexcept
{
    const int big = maxPosition;
    const int lo = std::min (m, big), hi = std::max (m, big);
    const int tol = thumbTolerance;
    // Tested first so that close or coinciding thumbs can still be widened: with thumbs at 100 and
    // 110, a press at 95 with the modifier takes the span, without it the min thumb.
    if (modifier && hi - lo <= shortSpan && p >= lo - tol && p <= hi + tol)
        return DRAG_SPAN;
    if (m == big && p >= m - tol && p <= m + tol)
        return DRAG_BOTH;
    // With m = 100 and the max at 200, pixels 94 to 105 take the min thumb, 106 to 194 the span
    // and 195 to 206 the max. Where the two zones overlap, the min thumb wins because it is tested
    // first.
    if (! isVertical)
    {
        if (p < m - tol)
            return DRAG_NONE;
        if (p < m + tol)
            return DRAG_MIN;
        if (p <= big - tol)
            return DRAG_SPAN;
        if (p <= big + tol)
            return DRAG_MAX;
        return DRAG_NONE;
    }
    // Pixels grow downwards, so the max thumb has the smaller position and the tests run in
    // mirrored order; here the max thumb wins an overlap.
    if (p < big - tol)
        return DRAG_NONE;
    if (p < big + tol)
        return DRAG_MAX;
    if (p <= m - tol)
        return DRAG_SPAN;
    if (p <= m + tol)
        return DRAG_MIN;
    return DRAG_NONE;
}

std::pair<double, double> LoudnessRangeSlider::dragValues (double t,
                                                           double pressProportion,
                                                           double startMinProportion,
                                                           double low,
                                                           double high,
                                                           double rangeMin,
                                                           double rangeMax) noexcept
{
    constexpr double tenths = 10.0;
    // Example: range -60 to 0, pair (-30, -20), pressed at proportion 0.6 with the min thumb at
    // 0.5. The grab offset is 0.1, so t = 0.7 puts the min at 0.6, which is -24, and the max
    // follows to -14.
    const double newMin =
        std::round (tenths *
                    ((t - (pressProportion - startMinProportion)) * (rangeMax - rangeMin) + rangeMin)) /
        tenths;
    return { newMin, high - low + newMin };
}

int LoudnessRangeSlider::hitTestThumb (const juce::MouseEvent& e) const
{
    // Positions are cut to whole pixels, so thumbs with slightly different values can count as
    // coinciding.
    const int m = (int) getPositionOfValue (getMinValue());
    const int big = (int) getPositionOfValue (getMaxValue());
    const int p = vertical ? e.getPosition().y : e.getPosition().x;
    return hitTest (m, big, p, vertical, e.mods.isCtrlDown() || e.mods.isShiftDown());
}

double LoudnessRangeSlider::proportionAt (juce::Point<int> p) const noexcept
{
    // Measured from the bottom, so that up means more: y = 50 in a height of 200 gives 0.75. An
    // empty component gives 0 instead of dividing by zero.
    if (vertical)
        return getHeight() > 0 ? (double) (getHeight() - p.y) / (double) getHeight() : 0.0;
    return getWidth() > 0 ? (double) p.x / (double) getWidth() : 0.0;
}

void LoudnessRangeSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    // A press with Ctrl already held starts in fine mode, anchored at the press point.
    fineLatched = e.mods.isCtrlDown();
    fineAnchor = pressPosition = e.getPosition();
    dragPart = hitTestThumb (e);
    startMin = getMinValue();
    startMax = getMaxValue();
    startValue = proportionOfLengthToValue (proportionAt (e.getPosition()));
}

void LoudnessRangeSlider::mouseDrag (const juce::MouseEvent& e)
{
    if (! isEnabled())
        return;
    double t = 0.0;
    int across = 0;
    if (e.mods.isCtrlDown())
    {
        // The anchor is set only by the first event with Ctrl held; later ones keep it, which
        // freezes t while movement across the axis still counts.
        if (! fineLatched)
            fineAnchor = e.getPosition();
        fineLatched = true;
        t = proportionAt (fineAnchor);
        across = vertical ? e.getPosition().x - fineAnchor.x : e.getPosition().y - fineAnchor.y;
    }
    else
    {
        fineLatched = false;
        t = proportionAt (e.getPosition());
        across = vertical ? e.getPosition().x - pressPosition.x : e.getPosition().y - pressPosition.y;
    }
    auto [newMin, newMax] = dragValues (t,
                                        valueToProportionOfLength (startValue),
                                        valueToProportionOfLength (startMin),
                                        startMin,
                                        startMax,
                                        getMinimum(),
                                        getMaximum());
    switch (dragPart)
    {
        case DRAG_BOTH:
        {
            // Positive means towards higher values: right, or up when vertical. Coinciding thumbs
            // block each other, so only the max can go up and only the min down. With no movement
            // along the axis the choice stays open for the next event.
            const int direction =
                vertical ? pressPosition.y - e.getPosition().y : e.getPosition().x - pressPosition.x;
            if (direction < 0)
            {
                dragPart = DRAG_MIN;
                setMinValue (newMin, juce::sendNotificationAsync, false);
            }
            else if (direction > 0)
            {
                dragPart = DRAG_MAX;
                setMaxValue (newMax, juce::sendNotificationAsync, false);
            }
            break;
        }
        case DRAG_SPAN:
            if (e.mods.isCtrlDown() || e.mods.isShiftDown())
            {
                // Moving 20 pixels across turns (-30, -20) into (-32, -18); a negative distance
                // narrows the span instead.
                newMin -= LoudnessRangeSliderDetail::widenPerPixel * across;
                newMax += LoudnessRangeSliderDetail::widenPerPixel * across;
            }
            setMinValue (newMin, juce::sendNotificationAsync, false);
            setMaxValue (newMax, juce::sendNotificationAsync, false);
            break;
        case DRAG_MIN:
            setMinValue (newMin, juce::sendNotificationAsync, false);
            break;
        case DRAG_MAX:
            // The max has moved by the same amount as the min would have, so the grab offset holds
            // for this thumb too.
            setMaxValue (newMax, juce::sendNotificationAsync, false);
            break;
        default:
            break;
    }
}

void LoudnessRangeSlider::mouseDoubleClick (const juce::MouseEvent& e)
{
    switch (hitTestThumb (e))
    {
        case DRAG_MIN:
            setMinValue (resetMin, juce::sendNotificationAsync, false);
            break;
        case DRAG_MAX:
            setMaxValue (resetMax, juce::sendNotificationAsync, false);
            break;
        case DRAG_BOTH:
        case DRAG_SPAN:
            // The order keeps juce::Slider from clamping the first thumb against the other's old value.
            if (resetMin > getMaxValue())
            {
                // From (-60, -50) with reset values (-30, -10), setting the min first would stop
                // it at -50.
                setMaxValue (resetMax, juce::sendNotificationAsync, false);
                setMinValue (resetMin, juce::sendNotificationAsync, false);
            }
            else
            {
                setMinValue (resetMin, juce::sendNotificationAsync, false);
                setMaxValue (resetMax, juce::sendNotificationAsync, false);
            }
            break;
        default:
            break;
    }
}
