// A raster item of more buckets than the data row holds is brought down to the row's width: every
// bucket is represented (a spike in the last bucket still shows, where a cut would drop it) and each
// texel carries the largest value of the buckets it stands for.

#include "loudness/gui/editor/passes/LoudnessRasterPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace MARIVANE_UNITY_ID
{
namespace
{
/** `count` texels of a low ramp (g between 0 and 0.1, b at half of it) with spikes of 1 in g at the
    first, the middle and the last bucket, and the second-trace flag (a) on in the last bucket only. */
std::vector<float> spikedTexels (int count)
{
    std::vector<float> texels ((size_t) count * 4, 0.0f);
    for (int b = 0; b < count; ++b)
    {
        texels[(size_t) b * 4 + 1] = 0.1f * (float) b / (float) count;
        texels[(size_t) b * 4 + 2] = 0.05f * (float) b / (float) count;
    }
    for (const int b : { 0, count / 2, count - 1 })
        texels[(size_t) b * 4 + 1] = 1.0f;
    texels[(size_t) (count - 1) * 4 + 3] = 1.0f;
    return texels;
}
} // namespace

TEST (LoudnessRasterDecimation, WiderItemsAreDecimatedToTheRowWidthKeepingEveryPeak)
{
    struct Case
    {
        int count, width;
    };
    // Equal, narrower, one wider, twice, not a multiple, far wider, and a row of one texel.
    const Case cases[] = { { 100, 100 }, { 60, 100 },   { 101, 100 }, { 200, 100 },
                           { 333, 100 }, { 5000, 640 }, { 7, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.count) + " buckets into " + std::to_string (c.width));
        const auto in = spikedTexels (c.count);
        std::vector<float> out ((size_t) c.width * 4, -1.0f);
        const int written = LoudnessRasterPass::decimateTexels (in.data(), c.count, c.width, out.data());
        ASSERT_EQ (written, std::min (c.count, c.width));
        if (c.count <= c.width)
        {
            EXPECT_TRUE (std::equal (in.begin(), in.end(), out.begin())) << "copied unchanged";
            continue;
        }
        // Each texel is the component-wise largest of its share of the buckets; the shares cover every
        // bucket once, in order.
        int covered = 0;
        for (int k = 0; k < c.width; ++k)
        {
            const int first = (int) ((long long) k * c.count / c.width);
            const int end = (int) ((long long) (k + 1) * c.count / c.width);
            ASSERT_EQ (first, covered);
            ASSERT_GT (end, first);
            covered = end;
            for (int comp = 0; comp < 4; ++comp)
            {
                float want = in[(size_t) first * 4 + (size_t) comp];
                for (int b = first; b < end; ++b)
                    want = std::max (want, in[(size_t) b * 4 + (size_t) comp]);
                EXPECT_EQ (out[(size_t) k * 4 + (size_t) comp], want)
                    << "texel " << k << ", component " << comp;
            }
        }
        EXPECT_EQ (covered, c.count);
        // The spikes at both ends show at both ends, the flag of the last bucket in the last texel.
        EXPECT_EQ (out[1], 1.0f);
        EXPECT_EQ (out[(size_t) (c.width - 1) * 4 + 1], 1.0f) << "the last bucket is not cut off";
        EXPECT_EQ (out[(size_t) (c.width - 1) * 4 + 3], 1.0f);
        // The ramp rises across the row as it does across the item, not squeezed into its first part.
        if (c.width > 2)
        {
            EXPECT_GT (out[(size_t) (c.width - 2) * 4 + 2], 0.04f);
        }
    }
}

TEST (LoudnessRasterDecimation, NothingToDecimateWritesNothing)
{
    std::vector<float> in (16, 1.0f), out (16, -1.0f);
    EXPECT_EQ (LoudnessRasterPass::decimateTexels (nullptr, 4, 4, out.data()), 0);
    EXPECT_EQ (LoudnessRasterPass::decimateTexels (in.data(), 0, 4, out.data()), 0);
    EXPECT_EQ (LoudnessRasterPass::decimateTexels (in.data(), 4, 0, out.data()), 0);
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == -1.0f; }));
}
} // namespace MARIVANE_UNITY_ID
