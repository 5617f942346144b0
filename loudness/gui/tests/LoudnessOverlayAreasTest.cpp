// The overlay composes the HUD layer only over the target pixels that read its painted areas: every
// pixel whose filtered sample of the layer touches a painted area is composed exactly once (a pixel
// composed twice would show the layer twice), at any scale between the layer and the target.

#include "loudness/gui/editor/passes/LoudnessOverlayPass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace MARIVANE_UNITY_ID
{
TEST (LoudnessOverlayAreas, EveryPixelReadingAPaintedAreaIsComposedOnce)
{
    const juce::Rectangle<int> layer (0, 0, 128, 96);
    // Layer pixels, y from the top: two neighbouring tiles, one alone, one at the corner.
    const std::vector<juce::Rectangle<int>> painted {
        { 32, 0, 32, 32 }, { 64, 0, 32, 32 }, { 0, 64, 32, 32 }, { 96, 64, 32, 32 }
    };
    struct Case
    {
        int width, height;
        juce::Rectangle<int> within;
    };
    const Case cases[] = {
        { 128, 96, { 0, 0, 128, 96 } },   // the layer's own size
        { 256, 192, { 0, 0, 256, 192 } }, // twice
        { 192, 144, { 0, 0, 192, 144 } }, // one and a half
        { 128, 96, { 10, 5, 100, 60 } },  // limited to a part (the plot)
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + " within " +
                      c.within.toString());
        std::vector<juce::Rectangle<int>> out;
        LoudnessOverlayPass::getComposedAreas (painted, layer, c.width, c.height, c.within, out);
        const double sx = (double) layer.getWidth() / c.width, sy = (double) layer.getHeight() / c.height;
        int missed = 0, twice = 0, outside = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                int n = 0;
                for (const auto& a : out)
                    n += a.contains (x, y) ? 1 : 0;
                twice += n > 1;
                outside += n > 0 && ! c.within.contains (x, y);
                // The texels a linear sample at the pixel's centre reads (rows from the bottom).
                const double u = (x + 0.5) * sx - 0.5, v = (y + 0.5) * sy - 0.5;
                bool reads = false;
                for (const int tx : { (int) std::floor (u), (int) std::floor (u) + 1 })
                    for (const int ty : { (int) std::floor (v), (int) std::floor (v) + 1 })
                    {
                        const int lx = std::clamp (tx, 0, layer.getWidth() - 1);
                        const int ly = layer.getHeight() - 1 - std::clamp (ty, 0, layer.getHeight() - 1);
                        for (const auto& p : painted)
                            reads = reads || p.contains (lx, ly);
                    }
                if (reads && c.within.contains (x, y))
                    missed += n == 0;
            }
        EXPECT_EQ (missed, 0) << "pixels reading the layer that are not composed";
        EXPECT_EQ (twice, 0) << "pixels composed twice";
        EXPECT_EQ (outside, 0);
    }
    std::vector<juce::Rectangle<int>> out { { 1, 1, 1, 1 } };
    LoudnessOverlayPass::getComposedAreas ({}, layer, 128, 96, layer, out);
    EXPECT_TRUE (out.empty());
}
} // namespace MARIVANE_UNITY_ID
