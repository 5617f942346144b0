#pragma once

/** The arithmetic of the standalone's capture frames: the frame image's fade over a run, the numbered
    background frame of a frame index, and where a stream image shows the frame (margins, the camera's
    rectangle in frame pixels, zoom and anchor). Pure functions; the compositing that uses them runs on
    the OpenGL thread of a capture run. [any] */

#include <juce_graphics/juce_graphics.h>

namespace LoudnessCaptureFrames
{
/** Capture streams: 0 the full frame, 1 1280 x 720, 2 1920 x 1080, 3 1080 x 1080, 4 1080 x 1920. */
inline constexpr int numStreams = 5;
/** Image size of stream 1 to 4 (stream 0 follows the window). */
[[nodiscard]] juce::Point<int> getStreamSize (int stream) noexcept;
/** Vertical anchor of a stream's frame centre: 0.5 for stream 1; 0.48, 0.46 and 0.40 for 2, 3 and 4. */
[[nodiscard]] float getStreamAnchor (int stream) noexcept;

/** x^2 (3 - 2x) of x clamped to 0..1. */
[[nodiscard]] float smoothstep (float x) noexcept;
/** The frame image's opacity at frame `index` of `count`: hidden for the first 180 frames, fading in over
    the next 60, shown, fading out over 60 frames from count - 120, hidden for the last 60. */
[[nodiscard]] float getFadeAlpha (int index, int count) noexcept;
/** The numbered background frame of a frame index among `numFrames` files: "%06d.png" of
    (index mod numFrames) + 1 (empty for no files). */
[[nodiscard]] juce::String getBackgroundFrameName (int index, int numFrames);

/** Where stream image w x h shows a frame image of fw x fh pixels at rendering scale `scale`. */
struct Placement
{
    juce::Rectangle<float> camera; ///< the shown part of the frame, in frame pixels
    float zoom = 1.0f;
    juce::AffineTransform transform; ///< frame pixels to stream pixels
};
/** `cameraArea` is the camera's rectangle in editor units (empty: the whole frame), `borderLeft` and
    `borderTop` the window border in editor units. */
[[nodiscard]] Placement place (int stream,
                               int w,
                               int h,
                               int fw,
                               int fh,
                               float scale,
                               juce::Rectangle<float> cameraArea,
                               float borderLeft,
                               float borderTop) noexcept;
} // namespace LoudnessCaptureFrames
