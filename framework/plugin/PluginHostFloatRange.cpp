/*
 * Maps host float parameters between a real value and a 0..1 proportion, and snaps values to a
 * step grid. The limits, step and centre are first condensed into a Shape, which holds the skew
 * and, where the step is one over a whole number, the steps per unit. A Shape can then map values
 * itself against an end given per call, or be turned into a JUCE range. Both routes use the same
 * static functions, so they agree on exact decimal steps. Nothing here keeps state between calls.
 */
#include "framework/plugin/PluginHostFloatRange.h"

#include <cmath>

namespace
{
// ln (0.5) in single precision, as JUCE's own centre-skew computation uses it.
constexpr float lnHalf = -0.6931472f;
// The interval counts as 1 / perUnit when it is that close to it (float intervals are not exact).
constexpr double reciprocalTolerance = 1.0e-6;
// start * perUnit within this of a whole number: the grid is anchored on a decimal start value.
constexpr double gridAnchorTolerance = 0.001;
} // namespace

// Solves t^skew = 0.5, where t is the centre's linear position in the range. For 0..3000 with
// centre 400, t is 0.1333 and the skew about 0.344. The centre must lie strictly between min and
// max: at min the skew becomes 0, at max the logarithm is 0 and the division gives infinity.
float PluginHostFloatRange::skewForCentre (float min, float max, float centre) noexcept
{
    return lnHalf / std::log ((centre - min) / (max - min));
}

float PluginHostFloatRange::snapToDecimalStep (
    float start, float end, float interval, double perUnit, float value) noexcept
{
    if (! std::isfinite (value))
        return start;

    // Counts whole steps from start, rounding to the nearest. The float error in this quotient is
    // harmless as long as it stays under half a step.
    const float steps = std::floor ((value - start) / interval + 0.5f);
    const double base = static_cast<double> (start) * perUnit;
    const double baseSteps = std::round (base); // halves away from zero

    float result;
    // On a decimal start, the step count and the start are added as whole numbers and divided
    // once. With start 0.1, perUnit 100 and value 0.17, this is (7 + 10) / 100, rounded to float
    // only at the end. A start such as 0.005 gives base 0.5, which is not on the grid, so the
    // steps are added to start instead.
    if (std::abs (base - baseSteps) < gridAnchorTolerance)
        result = static_cast<float> ((static_cast<double> (steps) + baseSteps) / perUnit);
    else
        result = interval * steps + start;

    // Limits are returned as passed in, not recomputed, so they compare equal to the range's own
    // and an end between two grid points stays reachable. Testing start first makes an empty or
    // reversed range give start.
    if (result <= start || start >= end)
        return start;
    if (result >= end)
        return end;
    return result;
}

float PluginHostFloatRange::valueFromProportion (
    float start, float end, float skew, bool symmetric, float proportion) noexcept
{
    float p = std::isfinite (proportion) ? juce::jlimit (0.0f, 1.0f, proportion) : 0.0f;

    if (symmetric)
    {
        // Works on the signed distance from the middle, so both halves bend alike. For -24..24
        // with skew 0.5, proportion 0.75 gives d = 0.5, then 0.25, and the value 6. A d of 0 skips
        // the logarithm.
        float d = 2.0f * p - 1.0f;
        if (skew != 1.0f && d != 0.0f)
            d = (d < 0.0f ? -1.0f : 1.0f) * std::exp (std::log (std::abs (d)) / skew);
        return start + (end - start) * (d + 1.0f) / 2.0f;
    }

    if (skew != 1.0f && p > 0.0f)
        p = std::exp (std::log (p) / skew);
    return start + (end - start) * p;
}

float PluginHostFloatRange::proportionFromValue (
    float start, float end, float skew, bool symmetric, float value) noexcept
{
    if (! std::isfinite (value))
        return 0.0f;

    const float p = juce::jlimit (0.0f, 1.0f, (value - start) / (end - start));
    // With value equal to start in an empty range the quotient is 0 / 0, and the resulting NaN
    // passes through jlimit unchanged.
    if (! std::isfinite (p))
        return 0.0f; // empty range

    if (skew == 1.0f)
        return p;
    if (! symmetric)
        return std::pow (p, skew);

    // Undoes the symmetric mapping: in -24..24 with skew 0.5, the value 6 gives d = 0.25, then
    // 0.5, and the proportion 0.75.
    const float d = 2.0f * p - 1.0f;
    return ((d < 0.0f ? -1.0f : 1.0f) * std::pow (std::abs (d), skew) + 1.0f) / 2.0f;
}

PluginHostFloatRange::Shape
PluginHostFloatRange::describe (float min, float max, float interval, float centre, bool symmetric) noexcept
{
    Shape shape;
    shape.start = min;
    shape.end = max;
    shape.interval = interval > 0.0f ? interval : 0.0f;
    if (std::isfinite (centre))
    {
        shape.skew = skewForCentre (min, max, centre);
        shape.symmetric = false;
    }
    else
    {
        shape.skew = symmetric ? 0.5f : 1.0f;
        shape.symmetric = symmetric;
    }
    if (interval > 0.0f)
    {
        // Accepts only steps that are one over a whole number. For 0.01f the reciprocal rounds to
        // 100 and the product is within tolerance of 1. For 0.3 it rounds to 3, the product is
        // 0.9, and perUnit stays 0, which selects plain rounding.
        const double perUnit = std::round (1.0 / static_cast<double> (interval));
        if (perUnit >= 1.0 &&
            std::abs (static_cast<double> (interval) * perUnit - 1.0) <= reciprocalTolerance)
            shape.perUnit = perUnit;
    }
    return shape;
}

float PluginHostFloatRange::Shape::snap (float v, float rangeEnd) const noexcept
{
    if (perUnit > 0.0)
        return snapToDecimalStep (start, rangeEnd, interval, perUnit, v);
    // JUCE's plain rounding, with a value that is not finite giving the start.
    if (! std::isfinite (v))
        return start;
    if (interval > 0.0f)
        v = start + interval * std::floor ((v - start) / interval + 0.5f);
    return (v <= start || rangeEnd <= start) ? start : (v >= rangeEnd ? rangeEnd : v);
}

float PluginHostFloatRange::Shape::toProportion (float v, float rangeEnd) const noexcept
{
    // Snapping first also turns an empty range into its start, so the proportion is then 0.
    return proportionFromValue (start, rangeEnd, skew, symmetric, snap (v, rangeEnd));
}

float PluginHostFloatRange::Shape::fromProportion (float proportion, float rangeEnd) const noexcept
{
    return snap (valueFromProportion (start, rangeEnd, skew, symmetric, proportion), rangeEnd);
}

juce::NormalisableRange<float> PluginHostFloatRange::toRange (const Shape& shape)
{
    if (shape.perUnit <= 0.0)
        return { shape.start, shape.end, shape.interval, shape.skew, shape.symmetric };

    const auto skew = shape.skew;
    const auto symmetric = shape.symmetric;
    const auto interval = shape.interval;
    const auto perUnit = shape.perUnit;
    // The lambdas capture copies, so the range does not depend on the lifetime of the shape. They
    // take start and end from the range on each call.
    juce::NormalisableRange<float> range (
        shape.start,
        shape.end,
        [skew, symmetric] (float start, float end, float p) {
            return valueFromProportion (start, end, skew, symmetric, p);
        },
        [skew, symmetric] (float start, float end, float v) {
            return proportionFromValue (start, end, skew, symmetric, v);
        },
        [interval, perUnit] (float start, float end, float v) {
            return snapToDecimalStep (start, end, interval, perUnit, v);
        });
    // The constructor that takes functions leaves these fields at their defaults. They are filled
    // in for code that reads them from the range; the conversions themselves go through the
    // lambdas.
    range.interval = interval;
    range.skew = skew;
    range.symmetricSkew = symmetric;
    return range;
}

juce::NormalisableRange<float>
PluginHostFloatRange::create (float min, float max, float interval, float centre, bool symmetric)
{
    return toRange (describe (min, max, interval, centre, symmetric));
}
