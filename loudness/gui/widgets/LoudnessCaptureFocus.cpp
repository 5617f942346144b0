/*
 * Works out the rectangle a control occupies and hands it to the cameras of the enabled streams.
 * The report function chooses the coordinate space, getRegion measures in the parent's
 * coordinates, and getRegionIn takes that result and moves its position into another component's
 * space.
 */
#include "loudness/gui/widgets/LoudnessCaptureFocus.h"

namespace LoudnessCaptureFocus
{
std::pair<juce::Point<float>, juce::Point<float>> getRegion (juce::Component& control)
{
    auto area = control.getLocalBounds();
    if (auto* slider = dynamic_cast<juce::Slider*> (&control))
    {
        const auto layout = slider->getLookAndFeel().getSliderLayout (*slider);
        // A slider without a visible text box has empty text box bounds, so its slider area is
        // used instead.
        area = layout.textBoxBounds.getWidth() >= 1 && layout.textBoxBounds.getHeight() >= 1
                   ? layout.textBoxBounds
                   : layout.sliderBounds;
    }
    // The area is relative to the control: a control at (100, 50) with its text box at (10, 60)
    // gives (110, 110).
    const auto position = control.getPosition() + area.getPosition();
    return { position.toFloat(), { (float) area.getWidth(), (float) area.getHeight() } };
}

std::pair<juce::Point<float>, juce::Point<float>> getRegionIn (juce::Component& control,
                                                               juce::Component& space)
{
    const auto [position, size] = getRegion (control);
    auto* parent = control.getParentComponent();
    // Here the position is already in the right coordinates, or there is no parent to convert
    // from.
    if (parent == nullptr || parent == &space)
        return { position, size };
    return { space.getLocalPoint (parent, position), size };
}

void report (const char* name,
             juce::Component& control,
             const std::array<bool, numStreams>& enabled,
             std::array<PluginCaptureCamera, numStreams>& cameras,
             bool captureRun,
             juce::Component* space)
{
    if (! captureRun || name == nullptr)
        return;
    const auto [position, size] = space != nullptr ? getRegionIn (control, *space) : getRegion (control);
    for (size_t i = 0; i < (size_t) numStreams; ++i)
        if (enabled[i])
            cameras[i].setRegion (name, position, size);
}
} // namespace LoudnessCaptureFocus
