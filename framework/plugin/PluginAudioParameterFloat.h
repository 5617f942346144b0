#pragma once

/** A float host parameter whose range may end elsewhere later, read safely from any thread.

    JUCE's AudioParameterFloat keeps its NormalisableRange as a plain member that every conversion reads;
    changing that range while the host automates the parameter on the audio thread (or reads it on
    another) is a data race. This parameter keeps the start, interval, skew and mapping functions of its
    range fixed for its whole life and holds the end as an atomic: every conversion the host or the
    processor makes (getValue, setValue, getText, getValueForText and the snapping and proportion
    functions below) reads the atomic end, so a change of the end is seen whole by any thread and never
    overlaps a read. The NormalisableRange returned by getNormalisableRange carries the end as well, but
    only for message-thread code (editors, the traits dump): its end is written on the message thread.

    Values are snapped to the range (its own snap function, or JUCE's interval rounding) and limited to
    [start, end], exactly as JUCE's parameter does; text shows as many decimals as the interval has.

    Threads: setRangeEnd and getNormalisableRange [message]; everything else [any].
*/

#include "framework/plugin/PluginHostFloatRange.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class PluginAudioParameterFloat : public juce::RangedAudioParameter
{
public:
    /** `shape` must have start <= end (PluginHostFloatRange::describe); `defaultValue` is snapped into
        it. [message] */
    PluginAudioParameterFloat (const juce::ParameterID& parameterId,
                               const juce::String& parameterName,
                               const PluginHostFloatRange::Shape& shape,
                               float defaultValue,
                               const juce::AudioProcessorParameterWithIDAttributes& attributes);

    /** The value in parameter units. [any] */
    float get() const noexcept { return value.load (std::memory_order_relaxed); }
    operator float() const noexcept { return get(); }
    /** Sets the value with host notification (as JUCE's float parameter does). [any] */
    PluginAudioParameterFloat& operator= (float newValue);

    /** The fixed start, interval and skew, and the current end. [any] */
    float getRangeStart() const noexcept { return shape.start; }
    float getRangeEnd() const noexcept { return end.load (std::memory_order_acquire); }
    float getInterval() const noexcept { return shape.interval; }

    /** Moves the end of the range (a value below the start, or not finite, is ignored). The value
        stays; its proportion follows the new end. The host learns of the new mapping through the usual
        value notification (the processor sends it). [message] */
    void setRangeEnd (float newEnd) noexcept;

    /** The legal value nearest to `v` with the current end: snapped, then limited to [start, end]; a
        value that is not finite gives the start. [any] */
    float snapToLegalValue (float v) const noexcept;
    /** Proportion 0..1 of a value (snapped first) with the current end. [any] */
    float toProportion (float v) const noexcept;
    /** Value of a proportion (clamped to 0..1), snapped, with the current end. [any] */
    float fromProportion (float proportion) const noexcept;

    /** The range with the current end. [message] */
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    //==============================================================================
    // juce::AudioProcessorParameter, on the atomic end. [any]
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    juce::String getText (float proportion, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;

private:
    /** Start, interval and skew never change; the shape's own end is unused (the atomic holds it). */
    const PluginHostFloatRange::Shape shape;
    /** JUCE's form of the shape for message-thread readers; its end changes on the message thread. */
    juce::NormalisableRange<float> range;
    std::atomic<float> end;
    std::atomic<float> value;
    const float defaultValue;
    const int decimalPlaces;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginAudioParameterFloat)
};
