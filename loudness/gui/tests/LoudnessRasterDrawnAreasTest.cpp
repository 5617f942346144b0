// A plain raster item is drawn only over the areas of its quad where its program can draw anything
// (LoudnessRasterPass::getDrawnAreas). Checked against a model of the program, pixel by pixel: every
// pixel the model draws (within the trace's reach of a segment, or inside the fill between the two
// values) lies in exactly one area, no pixel lies in two (a pixel blended twice would show), and no area
// leaves the quad.

#include "loudness/gui/editor/passes/LoudnessRasterPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{
namespace
{
struct Point
{
    double x, y;
};

double segmentDistance (Point p, Point a, Point b)
{
    const double abx = b.x - a.x, aby = b.y - a.y, len2 = abx * abx + aby * aby;
    const double t = len2 > 0.0 ? std::clamp (((p.x - a.x) * abx + (p.y - a.y) * aby) / len2, 0.0, 1.0) : 0.0;
    return std::hypot (p.x - (a.x + t * abx), p.y - (a.y + t * aby));
}

/** Whether the raster program can draw at the pixel centre `p` (target pixels, y from the bottom): it
    visits every bucket (the program visits only those near the fragment, so it draws no more than this). */
bool modelDraws (
    const LoudnessRasterPass::ItemShape& item, bool bars, double traceReach, double fillEdge, Point p)
{
    const auto& o = item.overscan;
    const Point pm = item.rotated ? Point { p.y, p.x } : p;
    const double mainStart = item.rotated ? o[1] : o[0], mainSize = item.rotated ? o[3] : o[2];
    const double crossStart = item.rotated ? o[0] : o[1], crossSize = item.rotated ? o[2] : o[3];
    const int n = item.bucketCount;
    const double size = mainSize / n, origin = mainStart - item.bucketOffset * mainSize;
    double d = std::numeric_limits<double>::infinity();
    bool inFill = false;
    const auto value = [&] (int k, int channel) {
        return crossStart + item.texels[(size_t) std::clamp (k, 0, n - 1) * 4 + (size_t) channel] * crossSize;
    };
    for (int i = 0; i < n; ++i)
    {
        const double m0 = origin + size * i, m1 = origin + size * (i + 1);
        const double g0 = value (i, 1), b0 = value (i, 2);
        const double g1 = bars ? g0 : value (i + 1, 1), b1 = bars ? b0 : value (i + 1, 2);
        const bool second = item.texels[(size_t) i * 4 + 3] > 0.0f;
        d = std::min (d, segmentDistance (pm, { m0, g0 }, { m1, g1 }));
        if (second)
            d = std::min (d, segmentDistance (pm, { m0, b0 }, { m1, b1 }));
        if (bars)
        {
            const double across = second ? b0 : g0;
            d = std::min ({ d,
                            segmentDistance (pm, { m0, g0 }, { m0, across }),
                            segmentDistance (pm, { m1, g0 }, { m1, across }) });
        }
        if (item.fill && m0 <= pm.x && pm.x < m1)
        {
            const double t = (pm.x - m0) / (m1 - m0);
            const double a = g0 + (g1 - g0) * t, b = b0 + (b1 - b0) * t;
            inFill = pm.y > std::min (a, b) - fillEdge && pm.y < std::max (a, b) + fillEdge;
        }
    }
    // A value that is not finite leaves the distance undefined: the program may draw anywhere.
    return ! (d >= traceReach) || inFill;
}

struct Case
{
    const char* what;
    std::array<float, 4> overscan;
    bool rotated, bars, fill;
    int buckets;
    float offset;
};

std::vector<float> makeTexels (int n, int seed, bool secondTrace, bool withNaN)
{
    std::vector<float> texels ((size_t) n * 4, 0.0f);
    juce::Random random (seed);
    float level = 0.7f;
    for (int k = 0; k < n; ++k)
    {
        // A wandering trace in the upper part, with a spike now and then; the second value at the
        // baseline, or a trace of its own below the first.
        level = std::clamp (level + 0.08f * (random.nextFloat() - 0.5f), 0.45f, 0.95f);
        texels[(size_t) k * 4 + 1] = random.nextInt (17) == 0 ? 0.2f : level;
        texels[(size_t) k * 4 + 2] = secondTrace ? level - 0.2f : 0.0f;
        texels[(size_t) k * 4 + 3] = secondTrace && k % 5 != 0 ? 1.0f : 0.0f;
    }
    if (withNaN && n > 1)
        texels[(size_t) (n / 3) * 4 + 1] = std::numeric_limits<float>::quiet_NaN();
    return texels;
}
} // namespace

TEST (LoudnessRasterDrawnAreas, CoverEveryPixelTheProgramDrawsOnceAndStayInTheQuad)
{
    const Case cases[] = {
        { "a spectrum: fill to the baseline",
          { 18.0f, 114.0f, 179.0f, 332.0f },
          false,
          false,
          true,
          45,
          0.0f },
        { "an outline, quad off the pixel grid",
          { 10.3f, 20.6f, 150.4f, 120.7f },
          false,
          false,
          false,
          38,
          0.0f },
        { "bars", { 5.0f, 7.0f, 160.0f, 90.0f }, false, true, true, 12, 0.0f },
        { "rotated", { 30.5f, 12.25f, 80.0f, 200.0f }, true, false, true, 64, 0.0f },
        { "rotated bars, outline", { 2.0f, 3.0f, 70.0f, 150.0f }, true, true, false, 9, 0.0f },
        { "scrolled by a third of the quad",
          { 40.0f, 40.0f, 200.0f, 100.0f },
          false,
          false,
          true,
          50,
          0.34f },
        { "buckets narrower than a pixel", { 0.0f, 0.0f, 120.0f, 60.0f }, false, false, true, 300, 0.0f },
        { "one bucket", { 8.0f, 8.0f, 64.0f, 64.0f }, false, false, true, 1, 0.0f },
    };
    const double traceReach = 4.45, fillEdge = 0.65;
    for (const auto& c : cases)
        for (const bool secondTrace : { false, true })
            for (const bool withNaN : { false, true })
            {
                SCOPED_TRACE (std::string (c.what) + (secondTrace ? ", second trace" : "") +
                              (withNaN ? ", a NaN value" : ""));
                const auto texels =
                    makeTexels (c.buckets, c.buckets * 7 + (secondTrace ? 1 : 0), secondTrace, withNaN);
                LoudnessRasterPass::ItemShape item;
                item.overscan = c.overscan;
                item.rotated = c.rotated;
                item.bucketCount = c.buckets;
                item.bucketOffset = c.offset;
                item.texels = texels.data();
                item.reach = (float) traceReach + 1.0f;
                item.fill = c.fill;
                std::vector<juce::Rectangle<float>> areas;
                LoudnessRasterPass::getDrawnAreas (item, areas);

                const auto& o = c.overscan;
                const juce::Rectangle<float> quad (o[0], o[1], o[2], o[3]);
                for (const auto& a : areas)
                    EXPECT_TRUE (quad.contains (a)) << a.toString() << " leaves " << quad.toString();
                double drawnArea = 0.0;
                for (const auto& a : areas)
                    drawnArea += (double) a.getWidth() * a.getHeight();

                int missed = 0, twice = 0, modelled = 0;
                for (int y = (int) std::floor (o[1]) - 2; y < (int) std::ceil (o[1] + o[3]) + 2; ++y)
                    for (int x = (int) std::floor (o[0]) - 2; x < (int) std::ceil (o[0] + o[2]) + 2; ++x)
                    {
                        const Point p { x + 0.5, y + 0.5 };
                        int hits = 0;
                        for (const auto& a : areas)
                            hits += p.x >= a.getX() && p.x < a.getRight() && p.y >= a.getY() &&
                                    p.y < a.getBottom();
                        twice += hits > 1;
                        const bool inQuad =
                            p.x >= o[0] && p.x < o[0] + o[2] && p.y >= o[1] && p.y < o[1] + o[3];
                        if (inQuad && modelDraws (item, c.bars, traceReach, fillEdge, p))
                        {
                            ++modelled;
                            missed += hits == 0;
                        }
                    }
                EXPECT_GT (modelled, 0);
                EXPECT_EQ (missed, 0) << "pixels the program draws outside every area";
                EXPECT_EQ (twice, 0) << "pixels inside two areas";
                // Without a NaN an outline keeps well under its quad, and a fill saves the part above its
                // trace.
                if (! withNaN && c.buckets > 1)
                {
                    EXPECT_LT (drawnArea, (c.fill ? 0.9 : secondTrace ? 0.7 : 0.5) * (double) o[2] * o[3]);
                }
            }
}

TEST (LoudnessRasterDrawnAreas, NothingForAnItemWithoutBucketsOrArea)
{
    const std::vector<float> texels (8, 0.5f);
    LoudnessRasterPass::ItemShape item;
    item.overscan = { 0.0f, 0.0f, 100.0f, 50.0f };
    item.bucketCount = 2;
    item.texels = texels.data();
    item.reach = 5.0f;
    std::vector<juce::Rectangle<float>> areas { { 1.0f, 1.0f, 1.0f, 1.0f } };
    for (const auto& [count, width, data] : { std::tuple { 0, 100.0f, texels.data() },
                                              std::tuple { 2, 0.0f, texels.data() },
                                              std::tuple { 2, 100.0f, (const float*) nullptr } })
    {
        item.bucketCount = count;
        item.overscan[2] = width;
        item.texels = data;
        LoudnessRasterPass::getDrawnAreas (item, areas);
        EXPECT_TRUE (areas.empty());
    }
}
} // namespace MARIVANE_UNITY_ID
