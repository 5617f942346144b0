// The capture camera's examples: the target for no region and for one region, region life, ignored
// announcements, the spring, and the minimum size.

#include "framework/gui/capture/PluginCaptureCamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double frame = 1.0 / 60.0;
const juce::Point<float> origin { 0.0f, 0.0f }, view { 1024.0f, 576.0f };
constexpr float aspect = 16.0f / 9.0f;

void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), tolerance) << actual.toString();
    EXPECT_NEAR (actual.getY(), expected.getY(), tolerance) << actual.toString();
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), tolerance) << actual.toString();
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), tolerance) << actual.toString();
}
} // namespace

TEST (CaptureCamera, WithoutRegionsItShowsTheWholeViewAndStaysStill)
{
    PluginCaptureCamera camera;
    camera.enabled = true;
    expectRect (camera.computeTarget (origin, view), { 0.0f, 0.0f, 1024.0f, 576.0f });
    // The first update starts from the padded view, which is already the target: no motion.
    for (int i = 0; i < 120; ++i)
        expectRect (camera.update (frame, origin, view, aspect), { 0.0f, 0.0f, 1024.0f, 576.0f });
    EXPECT_EQ (camera.velocity, (std::array<float, 4> {}));

    camera.viewMargin = 8.0f;
    expectRect (camera.computeTarget (origin, view), { -8.0f, -8.0f, 1040.0f, 592.0f });
}

TEST (CaptureCamera, OneRegionGivesAMinimumSizeTargetCentredOnIt)
{
    PluginCaptureCamera camera;
    camera.enabled = true;
    camera.setRegion ("meter", { 200.0f, 100.0f }, { 100.0f, 50.0f });
    // Expanded box 140 x 90 around (250, 125); minimum 512 x 288 (the view over maxZoom 2), already 16:9.
    const auto target = camera.computeTarget (origin, view);
    expectRect (target, juce::Rectangle<float> (512.0f, 288.0f).withCentre ({ 250.0f, 125.0f }));
    expectRect (PluginCaptureCamera::fitAspect (target, aspect), target);

    // The camera moves toward it without overshooting far (damping 0.9) and settles there.
    juce::Rectangle<float> rect;
    float smallestWidth = 1024.0f;
    for (int i = 0; i < 600; ++i)
    {
        camera.setRegion ("meter", { 200.0f, 100.0f }, { 100.0f, 50.0f });
        rect = camera.update (frame, origin, view, aspect);
        smallestWidth = std::min (smallestWidth, rect.getWidth());
    }
    expectRect (rect, target, 0.5f);
    EXPECT_GT (smallestWidth, 512.0f - 512.0f * 0.01f)
        << "a damping ratio of 0.9 overshoots by well under 1 %";

    // With maxZoom 1 the target is never smaller than the whole view.
    camera.maxZoom = 1.0f;
    const auto whole = camera.computeTarget (origin, view);
    EXPECT_GE (whole.getWidth(), 1024.0f);
    EXPECT_GE (whole.getHeight(), 576.0f);

    // A wide target grows in height to the aspect ratio, a tall one in width.
    expectRect (PluginCaptureCamera::fitAspect ({ 0.0f, 0.0f, 320.0f, 90.0f }, aspect),
                juce::Rectangle<float> (320.0f, 180.0f).withCentre ({ 160.0f, 45.0f }));
    expectRect (PluginCaptureCamera::fitAspect ({ 0.0f, 0.0f, 100.0f, 180.0f }, aspect),
                juce::Rectangle<float> (320.0f, 180.0f).withCentre ({ 50.0f, 90.0f }));
    expectRect (PluginCaptureCamera::fitAspect ({ 0.0f, 0.0f, 100.0f, 180.0f }, 0.0f),
                { 0.0f, 0.0f, 100.0f, 180.0f });
}

TEST (CaptureCamera, ARegionAnnouncedOnceDisappearsOnTheHundredAndTwentyFirstUpdate)
{
    PluginCaptureCamera camera;
    camera.enabled = true;
    camera.setRegion ("once", { 10.0f, 10.0f }, { 20.0f, 20.0f });
    camera.setRegion ("kept", { 500.0f, 300.0f }, { 20.0f, 20.0f });
    for (int update = 1; update <= 120; ++update)
    {
        camera.setRegion ("kept", { 500.0f, 300.0f }, { 20.0f, 20.0f });
        (void) camera.update (frame, origin, view, aspect);
        ASSERT_EQ (camera.regions.size(), 2u) << "still alive after update " << update;
    }
    // 120 subtractions of 1/60 from 2.0 leave a positive residue of about 2e-15 s.
    EXPECT_GT (camera.regions.front().remaining, 0.0);
    EXPECT_LT (camera.regions.front().remaining, 1e-12);
    camera.setRegion ("kept", { 500.0f, 300.0f }, { 20.0f, 20.0f });
    (void) camera.update (frame, origin, view, aspect);
    ASSERT_EQ (camera.regions.size(), 1u);
    EXPECT_EQ (camera.regions.front().name, "kept") << "a region re-announced every frame never expires";
    EXPECT_DOUBLE_EQ (camera.regions.front().remaining, 2.0 - frame);
}

TEST (CaptureCamera, IgnoredAnnouncementsAndRegionOrder)
{
    PluginCaptureCamera camera;
    camera.setRegion ("disabled", { 0.0f, 0.0f }, { 10.0f, 10.0f });
    EXPECT_TRUE (camera.regions.empty()) << "ignored while disabled";
    camera.enabled = true;
    camera.setRegion ("left", { -1.0f, 0.0f }, { 10.0f, 10.0f });
    camera.setRegion ("above", { 0.0f, -0.5f }, { 10.0f, 10.0f });
    camera.setRegion ("flat", { 0.0f, 0.0f }, { 0.0f, 10.0f });
    camera.setRegion ("thin", { 0.0f, 0.0f }, { 10.0f, -1.0f });
    camera.setRegion (nullptr, { 0.0f, 0.0f }, { 10.0f, 10.0f });
    EXPECT_TRUE (camera.regions.empty());

    camera.setRegion ("a", { 0.0f, 0.0f }, { 10.0f, 10.0f });
    camera.setRegion ("b", { 100.0f, 0.0f }, { 10.0f, 10.0f });
    camera.regions[0].remaining = 0.5;
    camera.setRegion ("a", { 5.0f, 6.0f }, { 7.0f, 8.0f });
    ASSERT_EQ (camera.regions.size(), 2u);
    EXPECT_EQ (camera.regions[0].name, "a") << "the order first announced";
    EXPECT_EQ (camera.regions[0].position, juce::Point<float> (5.0f, 6.0f));
    EXPECT_DOUBLE_EQ (camera.regions[0].remaining, 2.0);

    // Two regions: their union (5..110 x 0..14) with the margin, then the minimum size.
    camera.minWidth = 0.0f;
    camera.maxZoom = 100.0f;
    const auto target = camera.computeTarget (origin, view);
    expectRect (target, { 5.0f - 20.0f, 0.0f - 20.0f, 105.0f + 40.0f, 14.0f + 40.0f });

    camera.reset ({ 1.0f, 2.0f, 3.0f, 4.0f });
    EXPECT_TRUE (camera.regions.empty());
    EXPECT_EQ (camera.current, juce::Rectangle<float> (1.0f, 2.0f, 3.0f, 4.0f));
}

TEST (CaptureCamera, SpringStepAndValidation)
{
    PluginCaptureCamera camera;
    camera.current = { 0.0f, 0.0f, 100.0f, 100.0f };
    // One semi-implicit Euler step: v = a dt with a = -w^2 (p - t), then p + v dt.
    const float omega = 2.0f * juce::MathConstants<float>::pi;
    const auto stepped = camera.step ({ 10.0f, 0.0f, 100.0f, 100.0f }, frame);
    const float v = omega * omega * 10.0f * (float) frame;
    EXPECT_NEAR (camera.velocity[0], v, 1e-4f);
    EXPECT_NEAR (stepped.getX(), v * (float) frame, 1e-5f);
    EXPECT_EQ (camera.velocity[1], 0.0f);

    // A width the step would bring below 1 is held at 1 with its velocity stopped.
    camera.current = { 0.0f, 0.0f, 0.5f, 50.0f };
    camera.velocity = { 0.0f, 0.0f, -3.0f, 0.0f };
    const auto held = camera.validateRect ({ 0.0f, 0.0f, 0.5f, 50.0f });
    EXPECT_EQ (held.getWidth(), 1.0f);
    EXPECT_EQ (camera.velocity[2], 0.0f);
    EXPECT_EQ (camera.current, held);

    // A non-finite result keeps the current rectangle.
    camera.current = { 1.0f, 1.0f, 10.0f, 10.0f };
    const auto kept = camera.validateRect ({ std::numeric_limits<float>::quiet_NaN(), 0.0f, 5.0f, 5.0f });
    EXPECT_EQ (kept, juce::Rectangle<float> (1.0f, 1.0f, 10.0f, 10.0f));
    EXPECT_EQ (camera.current, kept);
}
} // namespace MARIVANE_UNITY_ID
