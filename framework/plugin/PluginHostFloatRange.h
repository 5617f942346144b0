#pragma once

#include <juce_core/juce_core.h>

/** Host ranges of float parameters with exact decimal steps.

    A host value travels between the host, the parameter store and the saved state tree. With JUCE's
    plain interval rounding, `start + steps * interval` accumulates float error (0.1 + 7 * 0.01 is not
    the float nearest to 0.17), so the same setting would compare unequal in the three places. These
    ranges snap to the single-precision number nearest to the decimal grid point instead.
*/
struct PluginHostFloatRange
{
    /** Skew of JUCE's mapping that puts `centre` at proportion 0.5. [any] */
    static float skewForCentre (float min, float max, float centre) noexcept;

    /** The range of a float host parameter. A finite `centre` sets the skew (and the range is then
        never symmetric); otherwise the skew is 0.5 when `symmetric`, else 1. When the interval is the
        reciprocal of a whole number (1, 0.01, 0.001, ...), the range carries its own mapping and snap
        functions (exact decimal steps); otherwise it is a plain JUCE range. [message] */
    static juce::NormalisableRange<float>
    create (float min, float max, float interval, float centre, bool symmetric);

    /** Snaps `value` to the decimal grid start + k / perUnit and limits it to [start, end]; a
        non-finite value gives start. [any] */
    static float
    snapToDecimalStep (float start, float end, float interval, double perUnit, float value) noexcept;

    /** JUCE's skewed mapping from proportion (clamped to [0, 1]; non-finite counts as 0) to value. [any] */
    static float
    valueFromProportion (float start, float end, float skew, bool symmetric, float proportion) noexcept;

    /** The inverse of valueFromProportion, clamped to [0, 1]; a non-finite value gives 0. [any] */
    static float
    proportionFromValue (float start, float end, float skew, bool symmetric, float value) noexcept;
};
