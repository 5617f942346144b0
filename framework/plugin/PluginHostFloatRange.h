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
    /** What a host range is made of. Every mapping takes the end as an argument, so that a parameter
        whose end moves (PluginAudioParameterFloat) maps with one end read once. */
    struct Shape
    {
        float start = 0.0f;
        float end = 1.0f;
        float interval = 0.0f;
        float skew = 1.0f;
        bool symmetric = false;
        /** Steps per unit when the interval is the reciprocal of a whole number (exact decimal steps);
            0 for JUCE's plain interval rounding. */
        double perUnit = 0.0;

        /** The legal value nearest to `v`: snapped, limited to [start, rangeEnd]; a value that is not
            finite gives the start. [any] */
        float snap (float v, float rangeEnd) const noexcept;
        /** Proportion 0..1 of a value (snapped first). [any] */
        float toProportion (float v, float rangeEnd) const noexcept;
        /** Value of a proportion (clamped to 0..1), snapped. [any] */
        float fromProportion (float proportion, float rangeEnd) const noexcept;
    };

    /** The shape of a float host parameter: a finite `centre` sets the skew (and the range is then
        never symmetric); otherwise the skew is 0.5 when `symmetric`, else 1. [any] */
    static Shape describe (float min, float max, float interval, float centre, bool symmetric) noexcept;

    /** JUCE's range of a shape: with its own mapping and snap functions for exact decimal steps, a plain
        JUCE range otherwise. [message] */
    static juce::NormalisableRange<float> toRange (const Shape& shape);

    /** Skew of JUCE's mapping that puts `centre` at proportion 0.5. [any] */
    static float skewForCentre (float min, float max, float centre) noexcept;

    /** toRange (describe (...)): the range of a float host parameter. When the interval is the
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
