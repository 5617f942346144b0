// The capture frames' arithmetic: the fade over a run, the numbered background frames and where a
// stream image shows the frame.

#include "loudness/gui/editor/LoudnessCaptureFrames.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

TEST (LoudnessCaptureFrames, FadeOverARunOfAThousandFrames)
{
    const std::pair<int, float> cases[] = { { 0, 0.0f },   { 179, 0.0f },     { 180, 0.0f }, { 210, 0.5f },
                                            { 240, 1.0f }, { 500, 1.0f },     { 879, 1.0f }, { 880, 1.0f },
                                            { 910, 0.5f }, { 939, 0.00083f }, { 940, 0.0f }, { 999, 0.0f } };
    for (const auto& [index, alpha] : cases)
        EXPECT_NEAR (LoudnessCaptureFrames::getFadeAlpha (index, 1000), alpha, 0.001f) << index;
}

TEST (LoudnessCaptureFrames, BackgroundFramesAreNumberedFromOneAndWrap)
{
    EXPECT_EQ (LoudnessCaptureFrames::getBackgroundFrameName (0, 100), "000001.png");
    EXPECT_EQ (LoudnessCaptureFrames::getBackgroundFrameName (100, 100), "000001.png");
    EXPECT_EQ (LoudnessCaptureFrames::getBackgroundFrameName (99, 100), "000100.png");
    EXPECT_EQ (LoudnessCaptureFrames::getBackgroundFrameName (5, 0), "");
}

TEST (LoudnessCaptureFrames, StreamsCentreTheFrameAtTheirAnchor)
{
    // A 1024 x 600 frame at scale 1 with no camera area: the whole frame, centred in 720p.
    auto p = LoudnessCaptureFrames::place (1, 1280, 720, 1024, 600, 1.0f, {}, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ (p.zoom, 1.0f);
    auto centre = juce::Point<float> (512.0f, 300.0f).transformedBy (p.transform);
    EXPECT_FLOAT_EQ (centre.x, 640.0f);
    EXPECT_FLOAT_EQ (centre.y, 360.0f);

    // Square and vertical streams at scale 2: the centre at 0.46 and 0.40 of the frame height plus my.
    for (const auto& [stream, anchor] : { std::pair { 3, 0.46f }, std::pair { 4, 0.40f } })
    {
        const auto size = LoudnessCaptureFrames::getStreamSize (stream);
        p = LoudnessCaptureFrames::place (stream, size.x, size.y, 2048, 1200, 2.0f, {}, 0.0f, 0.0f);
        const int my = (size.y - 600) / 2;
        centre = juce::Point<float> (1024.0f, 600.0f).transformedBy (p.transform);
        EXPECT_NEAR (centre.y, 600.0f * anchor + (float) my, 0.01f) << stream;
        EXPECT_NEAR (centre.x, (float) size.x / 2.0f, 0.01f) << stream;
    }

    // A camera on a quarter of the frame zooms in on it.
    p = LoudnessCaptureFrames::place (
        1, 1280, 720, 1024, 600, 1.0f, { 10.0f, 20.0f, 256.0f, 150.0f }, 4.0f, 30.0f);
    EXPECT_FLOAT_EQ (p.camera.getX(), 14.0f);
    EXPECT_FLOAT_EQ (p.camera.getY(), 50.0f);
    EXPECT_FLOAT_EQ (p.zoom, 4.0f);
}
} // namespace MARIVANE_UNITY_ID
