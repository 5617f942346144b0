// How a threshold band is drawn, by table: the rectangles of solid, one-sided, highlighted and striped
// bands, with and without end caps, in both orientations; every rectangle stays inside the band, the
// fill and edge alphas follow the band's fill weight and strength, and the edges sit where the band's
// sides are.

#include "loudness/gui/visualisation/LoudnessThresholds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace MARIVANE_UNITY_ID
{
namespace vm = LoudnessVisualizationMath;
using Band = LoudnessThresholds::Band;
using Quad = LoudnessThresholds::Quad;

namespace
{
bool inside (const vm::Box& inner, const vm::Box& outer)
{
    constexpr float eps = 1e-4f;
    return inner.x >= outer.x - eps && inner.y >= outer.y - eps &&
           inner.x + inner.w <= outer.x + outer.w + eps && inner.y + inner.h <= outer.y + outer.h + eps;
}

/** Rectangles whose colour is the band colour blended toward `to` by `amount`. */
std::vector<Quad>
blendedToward (const std::vector<Quad>& quads, const Band& band, juce::Colour to, float amount)
{
    std::vector<Quad> found;
    const auto want = band.colour.interpolatedWith (to, amount);
    for (const auto& q : quads)
        if (q.colour.withAlpha (1.0f) == want.withAlpha (1.0f))
            found.push_back (q);
    return found;
}
} // namespace

TEST (LoudnessThresholdBands, EachStyleDrawsItsRectanglesInsideTheBand)
{
    const auto colour = juce::Colour (0xff3080c0);
    struct Case
    {
        const char* what;
        bool alongX, striped, highlighted, endCaps;
        int clampMode;
        int edges;       // body rectangles along the length (edges), not counting caps
        int caps;        // body rectangles across the ends
        float fillAlpha; // of the first rectangle, at fill weight 0.25 and strength 0.8
    };
    constexpr float q = 0.25f, strength = 0.8f;
    const float solidFill = (0.25f + 0.25f * q) * strength, faintFill = (0.03f + 0.11f * q) * strength;
    const Case cases[] = {
        { "two-sided", false, false, false, false, 0, 2, 0, solidFill },
        { "two-sided with end caps", false, false, false, true, 0, 2, 2, solidFill },
        { "two-sided along x with end caps", true, false, false, true, 0, 2, 2, solidFill },
        { "reaching the axis top", false, false, false, true, 2, 1, 0, solidFill },
        { "reaching the axis bottom", true, false, false, false, 1, 1, 0, solidFill },
        { "highlighted", false, false, true, true, 0, 0, 0, faintFill },
        { "striped", false, true, false, true, 0, 0, 0, 0.82f * faintFill },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Band band;
        band.rect = { 100.0f, 50.0f, c.alongX ? 30.0f : 400.0f, c.alongX ? 300.0f : 30.0f };
        band.colour = colour;
        band.strength = strength;
        band.fillWeight = q;
        band.edgeWidth = 2.0f;
        band.clampMode = c.clampMode;
        band.alongX = c.alongX;
        band.striped = c.striped;
        band.highlighted = c.highlighted;
        band.endCaps = c.endCaps;
        std::vector<Quad> quads;
        LoudnessThresholds::getQuads (band, quads);
        ASSERT_FALSE (quads.empty());
        for (const auto& quad : quads)
            EXPECT_TRUE (inside (quad.rect, band.rect))
                << quad.rect.x << ", " << quad.rect.y << " " << quad.rect.w << " x " << quad.rect.h;
        // The fill covers the band first.
        EXPECT_TRUE (inside (band.rect, quads[0].rect));
        EXPECT_NEAR (quads[0].colour.getFloatAlpha(), c.fillAlpha, 0.01f);

        // Edge bodies (toward white by 0.55) run along the band's length, caps across its ends.
        const auto bodies = blendedToward (quads, band, juce::Colours::white, 0.55f);
        const float thickness = c.alongX ? band.rect.w : band.rect.h;
        int edges = 0, caps = 0;
        for (const auto& b : bodies)
        {
            const float across = c.alongX ? b.rect.w : b.rect.h;
            (across < thickness ? edges : caps)++;
            EXPECT_NEAR (b.colour.getFloatAlpha(), 0.72f * (0.7f + 0.25f * std::sqrt (q)) * strength, 0.01f);
        }
        EXPECT_EQ (edges, c.edges);
        EXPECT_EQ (caps, c.caps);
        // Each edge has a glow and a 1 px core beside its body.
        EXPECT_EQ ((int) blendedToward (quads, band, juce::Colours::white, 0.8f).size(), c.edges);
        const auto cores = blendedToward (quads, band, juce::Colours::black, 0.7f);
        EXPECT_EQ ((int) cores.size(), c.edges);
        for (const auto& core : cores)
            EXPECT_FLOAT_EQ (c.alongX ? core.rect.w : core.rect.h, 1.0f);
        // A one-sided band's edge lies on its inner side: the top of a band up to the axis top is open.
        for (const auto& b : bodies)
        {
            if (c.clampMode == 2)
            {
                EXPECT_FLOAT_EQ (b.rect.y, band.rect.y) << "the low side";
            }
            else if (c.clampMode == 1)
            {
                EXPECT_FLOAT_EQ (b.rect.x + b.rect.w, band.rect.x + band.rect.w) << "the high side";
            }
        }
        if (c.striped)
        {
            // A centre bar of 0.22 of the thickness, centred, and three stripes at 0, 2 and 4 sixths.
            const auto bars = blendedToward (quads, band, juce::Colours::white, 0.34f);
            ASSERT_EQ (bars.size(), 1u);
            EXPECT_NEAR (bars[0].rect.h, 0.22f * thickness, 1e-3f);
            EXPECT_NEAR (bars[0].rect.y + bars[0].rect.h / 2.0f, band.rect.y + thickness / 2.0f, 1e-3f);
            const auto stripes = blendedToward (quads, band, juce::Colours::black, 0.55f);
            ASSERT_EQ (stripes.size(), 3u);
            for (size_t k = 0; k < 3; ++k)
                EXPECT_NEAR (
                    stripes[k].rect.y, band.rect.y + (2.0f * (float) k + 0.1f) * thickness / 6.0f, 1e-3f);
        }
    }
}

TEST (LoudnessThresholdBands, ABandWithoutStrengthOrAreaDrawsNothing)
{
    Band band;
    band.rect = { 0.0f, 0.0f, 100.0f, 10.0f };
    band.colour = juce::Colours::red;
    std::vector<Quad> quads;
    band.strength = 0.0f;
    LoudnessThresholds::getQuads (band, quads);
    EXPECT_TRUE (quads.empty());
    band.strength = 1.0f;
    band.rect.h = 0.0f;
    LoudnessThresholds::getQuads (band, quads);
    EXPECT_TRUE (quads.empty());
    // A band of 2 px (equal values) still draws its fill and both edges, all within its 2 px.
    band.rect.h = 2.0f;
    band.edgeWidth = 3.0f;
    LoudnessThresholds::getQuads (band, quads);
    ASSERT_FALSE (quads.empty());
    for (const auto& q : quads)
        EXPECT_TRUE (inside (q.rect, band.rect));
}
} // namespace MARIVANE_UNITY_ID
