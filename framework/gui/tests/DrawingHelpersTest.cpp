// The shared drawing helpers, the panel background and texture drawing, asserted through a recording
// graphics context: every layer's rectangle, colour and alpha, in call order.

#include "framework/core/resources/PluginResources.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
using Kind = RecordingGraphicsContext::Kind;
using juce::Colour;
namespace Colours = juce::Colours;

// Applies to coordinates that are plain float sums and products. Bounds of stroked or curved paths
// are less exact, so those checks pass their own 0.05 instead.
constexpr float tolerance = 1.0e-4f;
// Alphas are kept in 8 bits.
constexpr float alphaStep = 1.0f / 255.0f;

// Compares position and size one value at a time, so a failure points at the value that is off and
// still prints both whole rectangles. The checks are non-fatal: the calling test goes on to its
// next layer.
void expectRect (juce::Rectangle<float> actual, juce::Rectangle<float> expected, float within = tolerance)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), within)
        << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getY(), expected.getY(), within)
        << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), within)
        << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), within)
        << actual.toString() << " vs " << expected.toString();
}

// The order of the four entries matters. The panel test below takes entry 0 as the tint for its
// band, line and bar, and expects the panel's base colour to come from entry 1.
const std::array<Colour, 4> darkTheme {
    Colour (0xff9a6b2f), Colour (0xff1b1d20), Colour (0xff5c7f33), Colour (0xffd8dde2)
};
// Entry 1 is the near-white 0xfff1f1f1, from which the panel test derives 0xfff8f8f8. Changing it
// means recomputing that literal.
const std::array<Colour, 4> lightTheme {
    Colour (0xff3d6882), Colour (0xfff1f1f1), Colour (0xff728997), Colour (0xff4a4f54)
};

/** The layers of drawSoftShadow / drawRoundedGlow: q = n / steps for n = steps .. 0. */
void expectLayers (const std::vector<RecordingGraphicsContext::Operation>& fills,
                   size_t first,
                   int steps,
                   juce::Rectangle<float> base,
                   juce::Point<float> offset,
                   float spread,
                   Colour colour)
{
    // The helper applies no scaling of its own. Callers whose drawing code first weakens the
    // colour must pass the weakened colour.
    const float alpha = colour.getFloatAlpha();
    // Counts down because the widest layer is drawn first and the innermost last, on top. Both
    // ends are included, so 6 steps stand for 7 fills.
    for (int n = steps; n >= 0; --n)
    {
        const auto index = first + (size_t) (steps - n);
        // Stops before an index past the end is read. A fatal assertion in a helper returns from
        // the helper alone, so the calling test continues, and each caller therefore checks the
        // number of fills itself.
        ASSERT_LT (index, fills.size());
        // steps must be above zero, since 0 / 0 gives no usable q. A glow of a single layer is for
        // that reason checked without this helper.
        const float q = (float) n / (float) steps;
        SCOPED_TRACE ("layer q = " + juce::String (q));
        // The spread goes on every side. With spread 6 and q = 1 a 100 x 50 base becomes 112 x 62,
        // and at q = 0 it keeps its own size.
        expectRect (fills[index].bounds, base.translated (offset.x, offset.y).expanded (spread * q));
        // The falloff is quadratic: with alpha 0.4, the layer at q = 0.5 has 0.4 * 0.5 * 0.5 =
        // 0.1. The tolerance is just above one 8-bit step, 1 / 255 or about 0.0039.
        EXPECT_NEAR (fills[index].getAlpha(), alpha * (1.0f - q) * (1.0f - q), 0.004f);
        // Alpha differs from layer to layer and was checked above, so both colours are made opaque
        // to compare red, green and blue alone.
        EXPECT_EQ (fills[index].getColour().withAlpha (1.0f), colour.withAlpha (1.0f));
    }
}
} // namespace

// Pins the layer count, the geometry and the falloff, then the inputs for which nothing may be
// drawn.
TEST (DrawingHelpers, SoftShadowIsSevenLayersFromTransparentToFull)
{
    RecordingGraphicsContext context;
    juce::Graphics g (context);
    const auto colour = Colours::black.withAlpha (0.5f);
    drawSoftShadow (g, colour, { 10.0f, 20.0f }, { 100.0f, 50.0f }, { 1.5f, 1.75f }, 6.0f);
    const auto fills = context.getFills();
    ASSERT_EQ (fills.size(), 7u) << context.describe();
    // The colour's alpha is scaled by 0.8 before the layers share it out.
    expectLayers (fills,
                  0,
                  6,
                  { 10.0f, 20.0f, 100.0f, 50.0f },
                  { 1.5f, 1.75f },
                  6.0f,
                  colour.withMultipliedAlpha (0.8f));
    // Exact equality is fine here: at q = 1 the factor (1 - q) squared is exactly zero, so no
    // rounding is involved.
    EXPECT_EQ (fills.front().getAlpha(), 0.0f) << "the outermost layer is transparent";
    // 0.5 * 0.8 = 0.4, reached at q = 0.
    EXPECT_NEAR (fills.back().getAlpha(), 0.4f, 0.004f) << "the innermost carries the full alpha";

    struct Degenerate
    {
        juce::Point<float> size;
        float spread;
        const char* label;
    };
    // Each row breaks one condition and leaves the others valid, so a dropped guard shows up under
    // its own label.
    for (const auto& d : { Degenerate { { 100.0f, 50.0f }, 0.0f, "spread 0" },
                           Degenerate { { 0.0f, 50.0f }, 6.0f, "width 0" },
                           Degenerate { { 10.0f, -1.0f }, 6.0f, "negative height" } })
    {
        // The same context and graphics object serve every row, so the log has to be emptied or
        // the seven fills from above would fail the check.
        context.clear();
        drawSoftShadow (g, colour, { 0.0f, 0.0f }, d.size, { 0.0f, 0.0f }, d.spread);
        // Looks at all operations and not just the fills, because the log also holds clips and
        // layers, and a rejected call should leave none of those either.
        EXPECT_TRUE (context.getOperations().empty()) << d.label;
    }
}

TEST (DrawingHelpers, ControlShadowDarkAndLightEnabledAndDisabled)
{
    // Both themes run through the same body. The branch below asks the look-and-feel whether it is
    // light, so the expectation follows the class's own decision and not the loop position.
    for (const auto* theme : { &darkTheme, &lightTheme })
    {
        PluginLookAndFeelManager manager;
        manager.setUserColours (*theme, false);
        auto& lf = *manager.getLookAndFeel (1);
        juce::Component component;
        for (const bool enabled : { true, false })
        {
            SCOPED_TRACE (juce::String (lf.light ? "light" : "dark") + (enabled ? " enabled" : " disabled"));
            // The enabled state reaches the drawing through the component argument and affects the
            // alpha alone; rectangles, offsets and spreads stay the same.
            component.setEnabled (enabled);
            RecordingGraphicsContext context;
            juce::Graphics g (context);
            lf.drawControlShadow (g, component, { 20.0f, 30.0f, 80.0f, 24.0f });
            const auto fills = context.getFills();
            if (! lf.light)
            {
                // Dark themes cast one shadow of 7 layers. The control's rectangle is first grown
                // by 1 on each side: 20, 30, 80, 24 becomes 19, 29, 82, 26.
                ASSERT_EQ (fills.size(), 7u);
                // The shadow is the background taken 42% of the way to black, not pure black. The
                // second 0.42 is the enabled alpha and is a separate value that happens to be
                // equal.
                const auto colour = lf.backgroundColour.interpolatedWith (Colours::black, 0.42f)
                                        .withAlpha (enabled ? 0.42f : 0.25f);
                expectLayers (fills,
                              0,
                              6,
                              { 19.0f, 29.0f, 82.0f, 26.0f },
                              { 1.5f, 1.75f },
                              6.0f,
                              colour.withMultipliedAlpha (0.8f));
            }
            else
            {
                // Light themes stack two shadows of 7 layers, with fills 0 to 6 being the first
                // and 7 to 13 the second.
                ASSERT_EQ (fills.size(), 14u);
                const auto shadow = Colours::black.withAlpha (enabled ? 0.15f : 0.09f);
                // Here the rectangle grows by 0.5 on each side, so 80 x 24 becomes 81 x 25, and
                // both shadows share it.
                const juce::Rectangle<float> base { 19.5f, 29.5f, 81.0f, 25.0f };
                // The wide, centred shadow gets half the strength. Enabled, its innermost layer
                // has 0.15 * 0.5 * 0.8 = 0.06, while the tighter one below it in the list, shifted
                // down by 1.5, has 0.15 * 0.8 = 0.12.
                expectLayers (fills,
                              0,
                              6,
                              base,
                              { 0.0f, 0.0f },
                              10.0f,
                              shadow.withMultipliedAlpha (0.5f).withMultipliedAlpha (0.8f));
                expectLayers (fills, 7, 6, base, { 0.0f, 1.5f }, 8.0f, shadow.withMultipliedAlpha (0.8f));
            }
            context.clear();
            // The width is zero but the height is not. Growing the rectangle first would make it 1
            // or 2 wide and no longer empty, so emptiness has to be judged on the caller's
            // rectangle.
            lf.drawControlShadow (g, component, { 20.0f, 30.0f, 0.0f, 24.0f });
            EXPECT_TRUE (context.getOperations().empty()) << "no shadow under an empty rectangle";
        }
    }
}

TEST (DrawingHelpers, RoundedGlowLayers)
{
    RecordingGraphicsContext context;
    juce::Graphics g (context);
    const auto colour = Colour (0xff20c0ff).withAlpha (0.6f);
    PluginLookAndFeel::drawRoundedGlow (
        g, colour, 1, { 5.0f, 6.0f }, { 40.0f, 20.0f }, 3.0f, { 2.0f, -1.0f }, 4.0f);
    auto fills = context.getFills();
    // A single layer is the plain shape at full alpha, without any spread: the size stays 40 x 20
    // and only the offset moves it, from 5, 6 to 7, 5.
    ASSERT_EQ (fills.size(), 1u);
    expectRect (fills[0].bounds, { 7.0f, 5.0f, 40.0f, 20.0f });
    EXPECT_NEAR (fills[0].getAlpha(), 0.6f, 0.004f);

    context.clear();
    PluginLookAndFeel::drawRoundedGlow (
        g, colour, 3, { 5.0f, 6.0f }, { 40.0f, 20.0f }, 3.0f, { 2.0f, -1.0f }, 4.0f);
    fills = context.getFills();
    ASSERT_EQ (fills.size(), 3u);
    // Three layers mean two steps, so q is 1, 0.5 and 0, with alphas 0, 0.15 and 0.6. Unlike the
    // soft shadow, the colour is not weakened by 0.8 first.
    expectLayers (fills, 0, 2, { 5.0f, 6.0f, 40.0f, 20.0f }, { 2.0f, -1.0f }, 4.0f, colour);

    // A count of zero or below must end the call before any division by the number of steps.
    for (const int layers : { 0, -2 })
    {
        context.clear();
        PluginLookAndFeel::drawRoundedGlow (
            g, colour, layers, { 5.0f, 6.0f }, { 40.0f, 20.0f }, 3.0f, {}, 4.0f);
        EXPECT_TRUE (context.getOperations().empty()) << layers;
    }
}

TEST (DrawingHelpers, InnerGlowStrokesInsideThePathFromWideAndFaintToNarrowAndStrong)
{
    RecordingGraphicsContext context;
    juce::Graphics g (context);
    juce::Path path;
    path.addRectangle (10.0f, 10.0f, 60.0f, 30.0f);
    const auto colour = Colours::white.withAlpha (0.5f);
    drawInnerGlow (g, path, colour);

    const auto& operations = context.getOperations();
    // One clip followed by three strokes. The clip has to come first, since it is what keeps the
    // outer half of each stroke from showing.
    ASSERT_EQ (operations.size(), 4u) << context.describe();
    EXPECT_EQ (operations[0].kind, Kind::clipToPath);
    expectRect (operations[0].bounds, { 10.0f, 10.0f, 60.0f, 30.0f });
    // Widths fall by 4.5 and alphas rise by 0.11 per stroke, so the colour builds up toward the
    // edge of the path.
    const float widths[] = { 10.0f, 5.5f, 1.0f };
    const float alphas[] = { 0.06f, 0.17f, 0.28f };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        // Entry 0 is the clip, so stroke i sits at i + 1.
        const auto& stroke = operations[(size_t) i + 1];
        EXPECT_EQ (stroke.kind, Kind::fillPath);
        EXPECT_TRUE (stroke.clippedToPath);
        // The stroked outline of the path moved by (-1, -1): half the width on every side.
        expectRect (stroke.bounds,
                    juce::Rectangle<float> (9.0f, 9.0f, 60.0f, 30.0f).expanded (widths[i] / 2.0f),
                    0.05f);
        // The stroke's alpha is multiplied by the colour's own 0.5, which gives 0.03, 0.085 and
        // 0.14.
        EXPECT_NEAR (stroke.getAlpha(), alphas[i] * 0.5f, 0.004f);
    }

    // After the glow the clip is the caller's again.
    context.clear();
    // A plain fill after the call shows whether the clip was undone. If it leaked, everything the
    // caller drew next would be cut to the path.
    g.setColour (Colours::red);
    g.fillRect (0, 0, 5, 5);
    ASSERT_EQ (context.getFills().size(), 1u);
    EXPECT_FALSE (context.getFills()[0].clippedToPath);

    context.clear();
    // With one layer and no offset the outline stays centred on the path: growing by 5 on every
    // side corresponds to a stroke 10 wide.
    PluginLookAndFeel::drawPathGlow (g, path, colour, 1, 2.0f, {});
    ASSERT_EQ (context.getFills().size(), 1u);
    expectRect (context.getFills()[0].bounds,
                juce::Rectangle<float> (10.0f, 10.0f, 60.0f, 30.0f).expanded (5.0f),
                0.05f);
    EXPECT_NEAR (context.getFills()[0].getAlpha(), 0.22f * 0.5f, 0.004f);

    context.clear();
    // Two separate reasons to draw nothing: a zero fifth argument with three layers, then a zero
    // layer count.
    PluginLookAndFeel::drawPathGlow (g, path, colour, 3, 0.0f, {});
    PluginLookAndFeel::drawPathGlow (g, path, colour, 0, 2.0f, {});
    EXPECT_TRUE (context.getOperations().empty());
}

TEST (DrawingHelpers, UpDownArrowsThreePassesOfTwoTriangles)
{
    RecordingGraphicsContext context;
    juce::Graphics g (context);
    const auto c = Colour (0xffe0e0e0), o = Colour (0xff202020);
    PluginLookAndFeel::drawUpDownArrows (g, c, o, { 100.0f, 10.0f }, { 12.0f, 20.0f }, 0.0f);
    const auto fills = context.getFills();
    // Each pass adds an up triangle and then a down triangle, so pass i is at 2 * i and 2 * i + 1.
    ASSERT_EQ (fills.size(), 6u);
    // half 10, cx 106, s 9: up triangle from y 10 to 19, down from 21 to 30, each 9 wide.
    const auto e = c.interpolatedWith (o, 0.4f);
    // Interpolating by 1.0 gives the second colour outright, so the first pass is o itself, the
    // second is the plain c, and the third is the edge colour taken a third of the way to o.
    const Colour passes[] = { e.interpolatedWith (o, 1.0f), c, e.interpolatedWith (o, 1.0f / 3.0f) };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        expectRect (fills[(size_t) (2 * i)].bounds, { 101.5f, 10.0f, 9.0f, 9.0f });
        expectRect (fills[(size_t) (2 * i + 1)].bounds, { 101.5f, 21.0f, 9.0f, 9.0f });
        EXPECT_EQ (fills[(size_t) (2 * i)].getColour(), passes[i]);
        EXPECT_EQ (fills[(size_t) (2 * i + 1)].getColour(), passes[i]);
    }

    // A blend moves the edge colour toward the blend colour cumulatively, pass by pass.
    context.clear();
    PluginLookAndFeel::drawUpDownArrows (g, c, o, { 0.0f, 0.0f }, { 12.0f, 20.0f }, 0.5f);
    const auto blended = context.getFills();
    ASSERT_EQ (blended.size(), 6u);
    // Before the first pass the edge has kept 0.6 * 0.5 = 0.3 of c. The first pass still ends up
    // as o, because its interpolation by 1.0 hides the edge colour.
    auto edge = c.interpolatedWith (o, 0.4f).interpolatedWith (o, 0.5f);
    EXPECT_EQ (blended[0].getColour(), edge.interpolatedWith (o, 1.0f));
    EXPECT_EQ (blended[2].getColour(), c);
    // Two more blends, one for each following pass, although the middle pass paints c and does not
    // show its own. The share of c in the edge falls from 0.3 to 0.075.
    edge = edge.interpolatedWith (o, 0.5f).interpolatedWith (o, 0.5f);
    EXPECT_EQ (blended[4].getColour(), edge.interpolatedWith (o, 1.0f / 3.0f));
}

TEST (DrawingHelpers, InsetArrowsDrawTwoSetsInTextOverBackground)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (darkTheme, false);
    auto& lf = *manager.getLookAndFeel (1);
    RecordingGraphicsContext context;
    juce::Graphics g (context);
    lf.drawInsetUpDownArrows (g, 0.0f, 0.0f, 20.0f, 24.0f);
    const auto fills = context.getFills();
    // Two sets of six fills. The up triangle of a set's middle pass is at offset 2, hence indices
    // 2 and 8 below.
    ASSERT_EQ (fills.size(), 12u);
    EXPECT_EQ (fills[2].getColour(), lf.textColour) << "the middle pass of the first set";
    EXPECT_EQ (fills[8].getColour(), lf.textColour) << "the middle pass of the second set";
    // First set at (1.5, 1.5) size 17 x 21: half 10.5, s 9.5; second at (2.5, 2.5) size 15 x 19: half 9.5,
    // s 8.5.
    expectRect (fills[0].bounds, { 10.0f - 4.75f, 1.5f + 10.5f - 1.0f - 9.5f, 9.5f, 9.5f });
    // The second set is inset by 1 more on every side and shares the centre x = 10. Its top works
    // out as 2.5 + 9.5 - 1 - 8.5 = 2.5, the top of its own area.
    expectRect (fills[6].bounds, { 10.0f - 4.25f, 2.5f + 9.5f - 1.0f - 8.5f, 8.5f, 8.5f });
}

TEST (DrawingHelpers, PanelBackgroundBandLineAndBar)
{
    PluginLookAndFeelManager manager;
    manager.setUserColours (lightTheme, false);
    // One height below the band's limit of 66 and one above it, so both outcomes of the minimum
    // are covered.
    for (const int height : { 40, 500 })
    {
        SCOPED_TRACE (height);
        RecordingGraphicsContext context;
        juce::Graphics g (context);
        manager.drawPanelBackground (g, { 10, 20, 300, height });
        const auto fills = context.getFills();
        // The fills come in paint order: base, gradient band, line, bar. Each later one lies over
        // the earlier ones.
        ASSERT_EQ (fills.size(), 4u) << context.describe();
        const int band = std::min (height, 66);
        const auto c0 = lightTheme[0];

        expectRect (fills[0].bounds, { 10.0f, 20.0f, 300.0f, (float) height });
        EXPECT_EQ (fills[0].getColour(), manager.getBackgroundColour());
        // The literal backs up the line above, which would also pass if the manager's colour were
        // wrong in both places: (0xf1 + 0xff) / 2 = 0xf8.
        EXPECT_EQ (fills[0].getColour(), Colour (0xfff8f8f8)) << "0xf1 lifted halfway to white";

        expectRect (fills[1].bounds, { 10.0f, 20.0f, 300.0f, (float) band });
        // Must be fatal, because the next line dereferences the gradient pointer, which is null
        // for a solid fill.
        ASSERT_TRUE (fills[1].fill.isGradient());
        const auto& gradient = *fills[1].fill.gradient;
        EXPECT_EQ (gradient.getColour (0), c0.withAlpha (0.085f));
        EXPECT_EQ (gradient.getColour (1), c0.withAlpha (0.012f));
        // The gradient runs straight down and ends with the band, so for a 40 high panel it is
        // squeezed into 40 pixels and not cut off partway.
        EXPECT_EQ (gradient.point1, juce::Point<float> (10.0f, 20.0f));
        EXPECT_EQ (gradient.point2, juce::Point<float> (10.0f, 20.0f + (float) band));
        EXPECT_FALSE (gradient.isRadial);

        // The line is the last pixel row of the band, y = 59 for height 40 and y = 85 for height
        // 500. It starts at x = 13 so as not to run under the 3 wide translucent bar.
        expectRect (fills[2].bounds, { 13.0f, 20.0f + (float) band - 1.0f, 297.0f, 1.0f });
        EXPECT_EQ (fills[2].getColour(), c0.withAlpha (0.22f));
        expectRect (fills[3].bounds, { 10.0f, 20.0f, 3.0f, (float) height });
        EXPECT_EQ (fills[3].getColour(), c0.withAlpha (0.72f));
    }
}

TEST (DrawingHelpers, TexturesAreDrawnInDarkThemesOnlyCoveringOrAtPixelSize)
{
    PluginLookAndFeelManager manager;
    const auto panel = PluginResources::find ("panel_jpg");
    ASSERT_TRUE (panel.isValid());
    // The image is loaded before any theme is set, so the empty log in the light theme comes from
    // the theme and not from a missing texture.
    ASSERT_TRUE (manager.updateTexture (
        PluginLookAndFeelManager::TEXTURE_PANEL, {}, 1024, 576, panel.data, panel.sizeBytes));

    // Light theme: nothing.
    manager.setUserColours (lightTheme, false);
    {
        RecordingGraphicsContext context;
        juce::Graphics g (context);
        manager.drawTexture (
            g, { 0.0f, 0.0f, 512.0f, 512.0f }, false, PluginLookAndFeelManager::TEXTURE_PANEL, 0, 0.3f, true);
        EXPECT_TRUE (context.getOperations().empty()) << context.describe();
    }

    manager.setUserColours (darkTheme, false);
    // Cover: a 1024 x 576 image into 512 x 512 scales by 512 / 576 and crops the width, centred.
    {
        RecordingGraphicsContext context;
        juce::Graphics g (context);
        // A known colour set before the call, so that the fillRect after it reveals any fill the
        // texture drawing leaves behind.
        g.setColour (Colours::red);
        manager.drawTexture (
            g, { 0.0f, 0.0f, 512.0f, 512.0f }, false, PluginLookAndFeelManager::TEXTURE_PANEL, 0, 0.3f, true);
        g.fillRect (0, 0, 1, 1);
        const auto fills = context.getFills();
        ASSERT_EQ (fills.size(), 2u) << context.describe();
        EXPECT_EQ (fills[0].kind, Kind::fillRect);
        expectRect (fills[0].bounds, { 0.0f, 0.0f, 512.0f, 512.0f });
        ASSERT_TRUE (fills[0].fill.isTiledImage());
        EXPECT_EQ (fills[0].fill.image.getWidth(), 1024);
        EXPECT_NEAR (fills[0].getAlpha(), 0.3f, alphaStep);
        // Covering takes the larger of 512 / 1024 and 512 / 576, about 0.889. The image becomes
        // 910.2 x 512 and is shifted left by 199.1, half of the excess width.
        const float scale = 512.0f / 576.0f;
        const auto& t = fills[0].fill.transform;
        EXPECT_NEAR (t.mat00, scale, 1e-5f);
        EXPECT_NEAR (t.mat11, scale, 1e-5f);
        EXPECT_NEAR (t.mat02, (512.0f - 1024.0f * scale) / 2.0f, 1e-3f);
        EXPECT_NEAR (t.mat12, 0.0f, 1e-3f);
        // The caller's fill comes back after the texture.
        EXPECT_EQ (fills[1].getColour(), Colours::red);
        EXPECT_EQ (fills[1].getAlpha(), 1.0f);
    }
    // Cover and flip: both axes mirrored about the image centre before scaling.
    {
        RecordingGraphicsContext context;
        juce::Graphics g (context);
        manager.drawTexture (
            g, { 0.0f, 0.0f, 512.0f, 512.0f }, true, PluginLookAndFeelManager::TEXTURE_PANEL, 2, 0.5f, true);
        const auto fills = context.getFills();
        ASSERT_EQ (fills.size(), 1u);
        EXPECT_EQ (fills[0].kind, Kind::fillPath) << "shape 2: an ellipse";
        const auto& t = fills[0].fill.transform;
        const float scale = 512.0f / 576.0f;
        // Both diagonal entries turn negative, which mirrors both axes. The magnitude is the same
        // as without the flip.
        EXPECT_NEAR (t.mat00, -scale, 1e-5f);
        EXPECT_NEAR (t.mat11, -scale, 1e-5f);
        // The image's top-left corner lands where its bottom-right would have.
        const auto corner = juce::Point<float> (0.0f, 0.0f).transformedBy (t);
        // Unflipped, the corner would be at x = -199.1. Mirrored, it lands on the far edge: 910.2
        // - 199.1 = 711.1, with y = 512.
        EXPECT_NEAR (corner.x, 1024.0f * scale + (512.0f - 1024.0f * scale) / 2.0f, 1e-2f);
        EXPECT_NEAR (corner.y, 576.0f * scale, 1e-2f);
    }
    // Not covering: pixel size from the area's corner; flip rotates by pi about the image centre.
    {
        RecordingGraphicsContext context;
        juce::Graphics g (context);
        manager.drawTexture (g,
                             { 30.0f, 40.0f, 100.0f, 50.0f },
                             false,
                             PluginLookAndFeelManager::TEXTURE_PANEL,
                             1,
                             1.0f,
                             false);
        manager.drawTexture (g,
                             { 30.0f, 40.0f, 100.0f, 50.0f },
                             true,
                             PluginLookAndFeelManager::TEXTURE_PANEL,
                             0,
                             1.0f,
                             false);
        const auto fills = context.getFills();
        ASSERT_EQ (fills.size(), 2u);
        EXPECT_EQ (fills[0].kind, Kind::fillPath) << "shape 1: a rounded rectangle";
        // Without covering or flipping there is no scale at all, so the transform can be compared
        // exactly.
        EXPECT_EQ (fills[0].fill.transform, juce::AffineTransform::translation (30.0f, 40.0f));
        // The second call is the flipped one. Turning by pi about the image centre sends the
        // corner at 0, 0 to 1024, 576, and the area's corner at 30, 40 is added after that.
        const auto corner = juce::Point<float> (0.0f, 0.0f).transformedBy (fills[1].fill.transform);
        EXPECT_NEAR (corner.x, 30.0f + 1024.0f, 1e-2f);
        EXPECT_NEAR (corner.y, 40.0f + 576.0f, 1e-2f);
    }
    // No image: nothing.
    {
        RecordingGraphicsContext context;
        juce::Graphics g (context);
        // The theme is still dark and just the panel texture was loaded, so the missing image is
        // the one reason left for drawing nothing.
        manager.drawTexture (
            g, { 0.0f, 0.0f, 10.0f, 10.0f }, false, PluginLookAndFeelManager::TEXTURE_METER, 0, 1.0f, true);
        EXPECT_TRUE (context.getOperations().empty());
    }
}

// Tests the recorder itself, since the expectations above are worth no more than its coordinates,
// alphas and clip flags.
TEST (RecordingGraphicsContext, LogsInDeviceCoordinatesWithOpacityLayersAndStates)
{
    RecordingGraphicsContext context ({ 0, 0, 200, 100 });
    juce::Graphics g (context);
    g.setOrigin (10, 5);
    g.setColour (Colours::blue.withAlpha (0.5f));
    g.setOpacity (0.5f);
    g.fillRect (1.0f, 2.0f, 3.0f, 4.0f);
    {
        // Scale and colour are changed inside the saved state, so the rectangle drawn after it
        // shows whether the recorder restores its fill.
        const juce::Graphics::ScopedSaveState saved (g);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.setColour (Colours::green);
        g.fillEllipse (0.0f, 0.0f, 10.0f, 10.0f);
    }
    // The layer's opacity is kept apart from the fill's alpha: 0.5 inside a 0.25 layer is reported
    // as an effective 0.125.
    g.beginTransparencyLayer (0.25f);
    g.drawRect (0, 0, 20, 10, 2);
    g.endTransparencyLayer();
    g.drawLine (0.0f, 0.0f, 10.0f, 0.0f);

    const auto& ops = context.getOperations();
    // One rectangle, one ellipse, a layer start, four edge strips and a layer end make 8. The
    // final line may add entries of its own, so the count is a lower bound.
    ASSERT_GE (ops.size(), 8u) << context.describe();
    expectRect (ops[0].bounds, { 11.0f, 7.0f, 3.0f, 4.0f });
    EXPECT_NEAR (ops[0].getAlpha(), 0.5f, alphaStep)
        << "setOpacity replaces the colour's alpha, as JUCE does";
    EXPECT_EQ (ops[1].kind, Kind::fillPath);
    // The scale applies inside the moved origin: the corner stays at 10, 5 and the size doubles to
    // 20. Curved outlines need the wider tolerance.
    expectRect (ops[1].bounds, { 10.0f, 5.0f, 20.0f, 20.0f }, 0.05f);
    EXPECT_EQ (ops[1].getColour(), Colours::green);
    EXPECT_EQ (ops[2].kind, Kind::beginLayer);
    for (size_t i = 3; i < 7; ++i)
    {
        EXPECT_EQ (ops[i].kind, Kind::fillRect) << "a drawn rectangle is four filled ones";
        EXPECT_NEAR (ops[i].getEffectiveAlpha(), 0.5f * 0.25f, alphaStep)
            << "the fill after the saved state is the blue one again";
        EXPECT_EQ (ops[i].getColour().withAlpha (1.0f), Colours::blue);
    }
    EXPECT_EQ (ops[7].kind, Kind::endLayer);
}
} // namespace MARIVANE_UNITY_ID
