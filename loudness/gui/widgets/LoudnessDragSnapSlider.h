#pragma once

/** The single-value parameter slider: while the user drags it, a slider whose value suffix names decibels
    or loudness units ("dB", "LU") lands on multiples of 0.1; a typed value or any other slider keeps the
    exact value. */

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LoudnessDragSnapSlider : public juce::Slider
{
public:
    /** The 0.1 grid in single precision (slightly above one tenth), as the parameters store it. */
    static constexpr float snapStep = 0.1f;
    /** Height of a rotary slider's text box. */
    static constexpr int rotaryTextBoxHeight = 20;

    LoudnessDragSnapSlider() = default;

    /** `value` on the 0.1 grid when `dragging` and `suffix` contains "dB" or "LU", else unchanged. [any] */
    [[nodiscard]] static double snap (double value, bool dragging, const juce::String& suffix) noexcept;

    /** A rotary slider (horizontal-vertical drag) with an editable text box below, `textBoxWidth` x 20,
        velocity-based dragging when `velocity`. [message] */
    [[nodiscard]] static std::unique_ptr<LoudnessDragSnapSlider> createRotary (int textBoxWidth,
                                                                               bool velocity);

    double snapValue (double value, DragMode mode) override
    {
        return snap (value, mode != notDragging, getTextValueSuffix());
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessDragSnapSlider)
};
