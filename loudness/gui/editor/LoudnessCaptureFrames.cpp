/*
 * Works out, for one frame of a run, how opaque the frame image is, which background file goes
 * with it and how its pixels map onto a stream image. Nothing is kept between calls, so frames may
 * be asked for in any order. The fade takes its easing from smoothstep and the placement its
 * vertical anchor from getStreamAnchor, while the caller passes in the stream's size.
 */
#include "loudness/gui/editor/LoudnessCaptureFrames.h"

#include <algorithm>

namespace LoudnessCaptureFrames
{
namespace
{
/** Frames hidden at the start, and the length of each fade. */
constexpr int hiddenFrames = 180;
constexpr int fadeFrames = 60;
/** Digits of a background frame's number. */
constexpr int frameNumberDigits = 6;
} // namespace

juce::Point<int> getStreamSize (int stream) noexcept
{
    switch (stream)
    {
        case 1:
            return { 1280, 720 };
        case 2:
            return { 1920, 1080 };
        case 3:
            return { 1080, 1080 };
        case 4:
            return { 1080, 1920 };
        default:
            return {};
    }
}

float getStreamAnchor (int stream) noexcept
{
    switch (stream)
    {
        case 2:
            return 0.48f;
        case 3:
            return 0.46f;
        case 4:
            return 0.40f;
        default:
            return 0.5f;
    }
}

float smoothstep (float x) noexcept
{
    x = std::clamp (x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

float getFadeAlpha (int f, int count) noexcept
{
    if (f < hiddenFrames)
        return 0.0f;
    if (f < hiddenFrames + fadeFrames)
        return smoothstep ((float) (f - hiddenFrames) / (float) fadeFrames);
    // With count 600, frames 240 to 479 are opaque, frame 510 gives 0.5 and 540 onward gives 0.
    // The fade-in is tested first, so it wins where the two fades overlap, in runs under 360
    // frames.
    const int fadeOutStart = count - 2 * fadeFrames;
    if (f < fadeOutStart)
        return 1.0f;
    if (f < count - fadeFrames)
        return 1.0f - smoothstep ((float) (f - fadeOutStart) / (float) fadeFrames);
    return 0.0f;
}

juce::String getBackgroundFrameName (int index, int numFrames)
{
    // Also keeps a zero divisor out of the remainder below.
    if (numFrames <= 0 || index < 0)
        return {};
    // Index 7 of 5 files wraps to "000003.png".
    return juce::String::formatted ("%0*d.png", frameNumberDigits, index % numFrames + 1);
}

Placement place (int stream,
                 int w,
                 int h,
                 int fw,
                 int fh,
                 float scale,
                 juce::Rectangle<float> cameraArea,
                 float borderLeft,
                 float borderTop) noexcept
{
    Placement p;
    // Back to editor units: 2048 x 1152 pixels at scale 2 become 1024 x 576, leaving margins of
    // 128 and 72 in a 1280 x 720 stream. A frame larger than the stream gets negative margins.
    const int frameW = (int) ((float) fw / scale), frameH = (int) ((float) fh / scale);
    const int mx = (w - frameW) / 2, my = (h - frameH) / 2;
    p.camera = { (borderLeft + cameraArea.getX()) * scale,
                 (borderTop + cameraArea.getY()) * scale,
                 cameraArea.getWidth() * scale,
                 cameraArea.getHeight() * scale };
    // The fallback includes the window border and keeps the zoom's divisors at one pixel or more,
    // provided the frame itself has a size.
    if (p.camera.getWidth() < 1.0f || p.camera.getHeight() < 1.0f)
        p.camera = { 0.0f, 0.0f, (float) fw, (float) fh };
    // The smaller ratio fits the camera's whole rectangle into the frame's area; the larger one
    // would push part of it outside.
    p.zoom = std::min ((float) frameW / p.camera.getWidth(), (float) frameH / p.camera.getHeight());
    // Scaling comes first, so the camera's centre is multiplied by the zoom before it is moved to
    // the anchor point.
    p.transform = juce::AffineTransform::scale (p.zoom).translated (
        (float) frameW * 0.5f + (float) mx - p.camera.getCentreX() * p.zoom,
        (float) frameH * getStreamAnchor (stream) + (float) my - p.camera.getCentreY() * p.zoom);
    return p;
}
} // namespace LoudnessCaptureFrames
