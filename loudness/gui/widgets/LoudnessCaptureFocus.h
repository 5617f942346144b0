#pragma once

/** Where a control sits for the capture cameras: in a capture run a touched parameter tells each enabled
    stream's camera the region of its control (a slider's text box when it has one, else its slider area;
    any other control its bounds), in the control's parent's coordinates, so a recorded video can focus on
    it. Outside a capture run nothing is reported. [message] */

#include "framework/gui/capture/PluginCaptureCamera.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace LoudnessCaptureFocus
{
/** Capture streams (the full frame and four video sizes). */
constexpr int numStreams = 5;

/** The region of `control`: (position, size) in its parent's coordinates. */
[[nodiscard]] std::pair<juce::Point<float>, juce::Point<float>> getRegion (juce::Component& control);

/** Sets region `name` on every camera whose stream is enabled, when `captureRun`. */
void report (const char* name,
             juce::Component& control,
             const std::array<bool, numStreams>& enabled,
             std::array<PluginCaptureCamera, numStreams>& cameras,
             bool captureRun);
} // namespace LoudnessCaptureFocus
