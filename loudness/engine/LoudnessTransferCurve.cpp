/*
 * Computes the static curve that turns a measured loudness into the level wanted at the output.
 * compressLoudness picks the formula by dynamics type and hands the source-to-target type to
 * sourceToTarget, which also applies the low-level rules. Both build the curve from straight lines
 * and let interpolateKnee round the corners between them. Parameters are read afresh on each call,
 * and loudness types are resolved first so that peak types use the dBFS set and the others the
 * LUFS set.
 */
#include "loudness/engine/LoudnessTransferCurve.h"

#include "loudness/measurement/LoudnessParams.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Evaluates a quadratic Bezier curve by repeated linear interpolation; the control point sits at
// the corner being rounded, so the ends join the adjoining lines without a kink. With x from -25
// to -15 and y values -25, -20 and -17.5, an x of -20 gives t = 0.5, p = -22.5, q = -18.75 and a
// result of -20.625.
float interpolateKnee (float x0, float x1, float y0, float yControl, float y1, float x) noexcept
{
    float t = 0.0f;
    // A knee of zero width would divide by zero, so it becomes a step at x1.
    if (x0 == x1)
        t = x >= x1 ? 1.0f : 0.0f;
    else
        t = std::clamp ((x - x0) / (x1 - x0), 0.0f, 1.0f);
    const float p = y0 + (yControl - y0) * t;
    const float q = yControl + (y1 - yControl) * t;
    return p + (q - p) * t;
}

int LoudnessTransferCurve::resolveLoudnessType (int loudnessType) const noexcept
{
    return loudnessType == LOUDNESS_TYPE_SELECTED ? params.getLoudnessType() : loudnessType;
}

float LoudnessTransferCurve::rangeParameter (int loudnessType, int lufsIndex, int dbfsIndex) const noexcept
{
    return params.getFloat (isPeakLoudnessType (resolveLoudnessType (loudnessType)) ? dbfsIndex : lufsIndex);
}

float LoudnessTransferCurve::getSourceMin (int loudnessType) const noexcept
{
    return rangeParameter (loudnessType, PARAM_FLOAT_SOURCE_MIN_LUFS, PARAM_FLOAT_SOURCE_MIN_DBFS);
}

float LoudnessTransferCurve::getSourceMax (int loudnessType) const noexcept
{
    return rangeParameter (loudnessType, PARAM_FLOAT_SOURCE_MAX_LUFS, PARAM_FLOAT_SOURCE_MAX_DBFS);
}

float LoudnessTransferCurve::getTargetMin (int loudnessType) const noexcept
{
    return rangeParameter (loudnessType, PARAM_FLOAT_TARGET_MIN_LUFS, PARAM_FLOAT_TARGET_MIN_DBFS);
}

float LoudnessTransferCurve::getTargetMax (int loudnessType) const noexcept
{
    return rangeParameter (loudnessType, PARAM_FLOAT_TARGET_MAX_LUFS, PARAM_FLOAT_TARGET_MAX_DBFS);
}

float LoudnessTransferCurve::getThreshold (int loudnessType) const noexcept
{
    return rangeParameter (loudnessType, PARAM_FLOAT_THRESHOLD_LUFS, PARAM_FLOAT_THRESHOLD_DBFS);
}

bool LoudnessTransferCurve::isInSourceRange (int loudnessType, float level) const noexcept
{
    return isInRange (getSourceMin (loudnessType), getSourceMax (loudnessType), level);
}

bool LoudnessTransferCurve::isInRange (float minimum, float maximum, float level) noexcept
{
    // A range open at both ends accepts every finite level, even one below the minimum, but
    // rejects infinities and NaN. Otherwise both bounds are inclusive.
    if (minimum <= gateLevel && maximum >= unboundedRangeMax)
        return std::isfinite (level);
    return minimum <= level && level <= maximum;
}

float LoudnessTransferCurve::getEffectiveKnee() const noexcept
{
    float knee = params.getFloat (PARAM_FLOAT_KNEE);
    if (params.getInt (PARAM_INT_DYNAMICS_TYPE) == LOUDNESS_DYNAMICS_SOURCE_TO_TARGET)
    {
        // Two knees meet at most at the centre of the range, so they never overlap.
        const float halfRange =
            0.5f * (getSourceMax (LOUDNESS_TYPE_SELECTED) - getSourceMin (LOUDNESS_TYPE_SELECTED));
        // For a source range of -40 to -20 a knee of 15 is cut to 10, so the corners are rounded
        // from -45 to -35 and from -25 to -15.
        knee = std::min (knee, halfRange);
    }
    // A negative width (a negative "knee", or a source range whose maximum lies below its minimum) would
    // turn the knee branches inside out.
    return std::max (knee, 0.0f);
}

float LoudnessTransferCurve::ratioParameter (int index) const noexcept
{
    // The ratios have no range of their own: a ratio that is not positive (from a preset or a saved
    // state) would divide by zero or flip the curve, so it reads as 1, the identity.
    const float ratio = params.getFloat (index);
    // NaN fails this comparison too and reads as 1.
    return ratio > 0.0f ? ratio : 1.0f;
}

// Maps the source range onto the target range, with plain shifts outside it and knees at both
// ends. The value behind lowLevelHold is written only when a low-level rule decides the result;
// otherwise it keeps what the caller put there.
float LoudnessTransferCurve::sourceToTarget (float source,
                                             float hold,
                                             float* lowLevelHold,
                                             float gainDb) const noexcept
{
    const float kneeEff = getEffectiveKnee();
    const float h = 0.5f * kneeEff;
    const float sMin = getSourceMin (LOUDNESS_TYPE_SELECTED);
    const float sMax = getSourceMax (LOUDNESS_TYPE_SELECTED);
    const float tMin = getTargetMin (LOUDNESS_TYPE_SELECTED);
    const float tMax = getTargetMax (LOUDNESS_TYPE_SELECTED);
    const int lowLevelType = params.getInt (PARAM_INT_LOW_LEVEL_TYPE_V3);

    const auto decidedByRule = [lowLevelHold, hold] (float result) {
        if (lowLevelHold != nullptr)
            *lowLevelHold = hold;
        return result;
    };

    if (lowLevelType == LOUDNESS_LOW_LEVEL_HOLD)
    {
        // Hold takes over below the range itself, inside the lower knee too.
        if (source < sMin || source < sMin - kneeEff)
            return decidedByRule (hold + gainDb);
    }
    else if (source < sMin - kneeEff)
    {
        // Gate and Bypass start a full knee width below the range. With a minimum of -40 and a
        // knee of 10 they act below -50; from there up to -45 the shifted line applies, and then
        // the knee. Gate returns the held value only if it is already below the gate level.
        if (lowLevelType == LOUDNESS_LOW_LEVEL_GATE)
            return decidedByRule (std::min (hold, gateLevel));
        if (lowLevelType == LOUDNESS_LOW_LEVEL_BYPASS)
            return decidedByRule (hold);
    }

    const float offset = tMin - sMin;
    const float targetRange = tMax - tMin;
    const float sourceRange = sMax - sMin;
    float slope = 1.0f;
    // Keeps the slope positive and finite. A collapsed or inverted target range gives a nearly
    // flat line, a collapsed source range is divided by the minimum instead of zero, and if both
    // collapse the slope stays 1.
    if (targetRange > minimumRange)
        slope = targetRange / (sourceRange > minimumRange ? sourceRange : minimumRange);
    else if (sourceRange > minimumRange)
        slope = minimumRange / sourceRange;

    // Equal ranges under Makeup are a plain shift; the other rules keep the knees (they collapse onto
    // the same line at slope 1).
    if (lowLevelType == LOUDNESS_LOW_LEVEL_MAKEUP &&
        (slope == 1.0f || std::abs (slope - 1.0f) < minimumRange))
        return source + offset;

    // Above the upper knee the curve continues at slope 1: with a source maximum of -20 and a
    // target maximum of -18, a source of -10 becomes -8.
    if (source > sMax + h)
        return source - sMax + tMax;
    if (source > sMax - h)
        return interpolateKnee (sMax - h,
                                sMax + h,
                                (sMax - h - sMin) * slope + tMin,
                                sMax + (tMax - sMax),
                                (sMax + h - sMax) + tMax,
                                source);
    // Between the knees the source range is scaled: mapping -40 to -20 onto -30 to -20 gives slope
    // 0.5, so -30 becomes -25.
    if (source > sMin + h)
        return (source - sMin) * slope + tMin;
    if (source <= sMin - h)
        return source + offset;
    // The lower knee runs from the shifted line to the scaled one; its control point is the corner
    // where both meet, at the source and target minimum.
    return interpolateKnee (
        sMin - h, sMin + h, sMin - h + offset, sMin + offset, slope * (sMin + h - sMin) + tMin, source);
}

// Only the source-to-target type uses hold, lowLevelHold and gainDb; the other types ignore them
// and leave lowLevelHold unwritten.
float LoudnessTransferCurve::compressLoudness (float source,
                                               float hold,
                                               float* lowLevelHold,
                                               float gainDb) const noexcept
{
    const int dynamicsType = params.getInt (PARAM_INT_DYNAMICS_TYPE);
    if (dynamicsType == LOUDNESS_DYNAMICS_SOURCE_TO_TARGET)
        return sourceToTarget (source, hold, lowLevelHold, gainDb);

    const float h = 0.5f * getEffectiveKnee();
    const float threshold = getThreshold (LOUDNESS_TYPE_SELECTED);
    switch (dynamicsType)
    {
        case LOUDNESS_DYNAMICS_COMPRESS_DOWNWARD:
        case LOUDNESS_DYNAMICS_EXPAND_UPWARD:
        {
            // These two types share one formula that changes only levels above the threshold,
            // apart from the knee. At a threshold of -20, a source of -10 becomes -15 with ratio 2
            // and 0 with ratio 0.5.
            const float ratio = ratioParameter (dynamicsType == LOUDNESS_DYNAMICS_COMPRESS_DOWNWARD
                                                    ? PARAM_FLOAT_RATIO_COMPRESS
                                                    : PARAM_FLOAT_RATIO_EXPAND);
            if (source > threshold + h)
                return threshold + (source - threshold) / ratio;
            if (source <= threshold - h)
                return source;
            return interpolateKnee (
                threshold - h, threshold + h, threshold - h, threshold, threshold + h / ratio, source);
        }
        case LOUDNESS_DYNAMICS_COMPRESS_UPWARD:
        case LOUDNESS_DYNAMICS_EXPAND_DOWNWARD:
        {
            // The mirror image: levels below the threshold change. At a threshold of -20, a source
            // of -40 becomes -30 with ratio 2 and -60 with ratio 0.5.
            const float ratio =
                ratioParameter (dynamicsType == LOUDNESS_DYNAMICS_COMPRESS_UPWARD ? PARAM_FLOAT_RATIO_COMPRESS
                                                                                  : PARAM_FLOAT_RATIO_EXPAND);
            if (source < threshold - h)
                return threshold - (threshold - source) / ratio;
            if (source >= threshold + h)
                return source;
            return interpolateKnee (
                threshold - h, threshold + h, threshold - h / ratio, threshold, threshold + h, source);
        }
        case LOUDNESS_DYNAMICS_SOFT_LIMITING:
        {
            const float limit = threshold - softLimitMargin;
            if (source > limit + h)
                return limit;
            if (source <= limit - h)
                return source;
            // Control and end value are both the limit, so the knee flattens into it and never
            // rises above it.
            return interpolateKnee (limit - h, limit + h, limit - h, limit, limit, source);
        }
        default:
            // An unknown dynamics type has no curve, so callers must be ready for a result that is
            // not finite.
            return std::numeric_limits<float>::infinity();
    }
}
