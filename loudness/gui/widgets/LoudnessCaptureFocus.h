#pragma once

/** Where a control sits for the capture cameras: in a capture run a touched parameter tells each enabled
    stream's camera the region of its control (a slider's text box when it has one, else its slider area;
    any other control its bounds), in the control's parent's coordinates or in those of a component the
    cameras look at (the editor: controls sit on pages inside it), so a recorded video can focus on it.
    Outside a capture run nothing is reported. [message] */

#include "framework/gui/capture/PluginCaptureCamera.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace LoudnessCaptureFocus
{
/** Capture streams (the full frame and four video sizes). */
constexpr int numStreams = 5;

/** The region of `control`: (position, size) in its parent's coordinates. */
[[nodiscard]] std::pair<juce::Point<float>, juce::Point<float>> getRegion (juce::Component& control);
/** The region of `control` in `space`'s coordinates (`space` contains the control, directly or not). */
[[nodiscard]] std::pair<juce::Point<float>, juce::Point<float>> getRegionIn (juce::Component& control,
                                                                             juce::Component& space);

/** Sets region `name` on every camera whose stream is enabled, when `captureRun`; the region is in
    `space`'s coordinates when given, else in the control's parent's. */
void report (const char* name,
             juce::Component& control,
             const std::array<bool, numStreams>& enabled,
             std::array<PluginCaptureCamera, numStreams>& cameras,
             bool captureRun,
             juce::Component* space = nullptr);
} // namespace LoudnessCaptureFocus
