#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The slider of every float parameter: while it is dragged, a slider whose value-text suffix holds
    "dB" or "LU" lands on multiples of 0.1, so decibel and loudness values read cleanly; typed values,
    values set from code and other units stay exact. Threads: [message]. */
class LoudnessDragSnapSlider : public juce::Slider
{
public:
    LoudnessDragSnapSlider() = default;

    /** The snapped value (see the class comment); `dragMode` is JUCE's drag mode argument. */
    double snapValue (double attemptedValue, DragMode dragMode) override
    {
        if (dragMode == notDragging)
            return attemptedValue;
        const auto suffix = getTextValueSuffix();
        if (! suffix.contains ("dB") && ! suffix.contains ("LU"))
            return attemptedValue;
        // The step is the single-precision tenth, as the value texts print it.
        const double step = static_cast<double> (0.1f);
        return std::round (attemptedValue / step) * step;
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessDragSnapSlider)
};
