/*
 * Rounds dragged decibel and loudness values to a grid and builds the rotary form of the slider.
 */
#include "loudness/gui/widgets/LoudnessDragSnapSlider.h"

#include <cmath>

double LoudnessDragSnapSlider::snap (double value, bool dragging, const juce::String& suffix) noexcept
{
    if (! dragging || ! (suffix.contains ("dB") || suffix.contains ("LU")) || ! std::isfinite (value))
        return value;
    const double step = (double) snapStep;
    // The step is 0.1f widened to double, so -13.27 becomes -133 steps, a hair beyond -13.3.
    return std::round (value / step) * step;
}

std::unique_ptr<LoudnessDragSnapSlider> LoudnessDragSnapSlider::createRotary (int textBoxWidth, bool velocity)
{
    auto slider = std::make_unique<LoudnessDragSnapSlider>();
    slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, rotaryTextBoxHeight);
    slider->setVelocityBasedMode (velocity);
    return slider;
}
