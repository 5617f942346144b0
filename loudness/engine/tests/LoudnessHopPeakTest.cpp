/*
 * Checks loudnessHopPeak against loudnessHopPeakPortable and against fixed results, on short
 * buffers in which one sample differs from the rest.
 */
#include "loudness/engine/LoudnessHopPeak.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{
// The vector form of a hop's peak gives what the portable one gives, for every length around its
// four lanes, wherever the loudest sample lies, with NaN, infinities and negative zeros among them.
TEST (LoudnessHopPeak, VectorFormMatchesThePortableOne)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float loudest;
        float other;
        float expected;
        const char* label;
    };
    // NaN samples are skipped, not passed on: one beside 0.5 leaves 0.5, and a buffer of nothing
    // else gives 0.
    const Case cases[] {
        { -0.75f, 0.25f, 0.75f, "negative peak" },
        { 0.5f, nan, 0.5f, "NaN beside a peak" },
        { -inf, 0.125f, inf, "infinite sample" },
        { -0.0f, -0.0f, 0.0f, "negative zeros" },
        { nan, nan, 0.0f, "all NaN" },
    };
    // Thirteen samples are three full groups of four and one left over, so every remainder occurs.
    // The inner bound of at least 1 lets the empty buffer run once.
    for (const auto& c : cases)
        for (int count = 0; count <= 13; ++count)
            for (int at = 0; at < std::max (count, 1); ++at)
            {
                SCOPED_TRACE (std::string (c.label) + ", " + std::to_string (count) +
                              " samples, loudest at " + std::to_string (at));
                std::vector<float> samples ((std::size_t) count, c.other);
                std::vector<double> doubles ((std::size_t) count, (double) c.other);
                if (count > 0)
                {
                    samples[(std::size_t) at] = c.loudest;
                    doubles[(std::size_t) at] = (double) c.loudest;
                }
                const float vector = loudnessHopPeak (samples.data(), count);
                const float portable = loudnessHopPeakPortable (samples.data(), count);
                // An empty buffer has the peak 0, whatever the case expects.
                EXPECT_EQ (vector, count > 0 ? c.expected : 0.0f);
                EXPECT_EQ (vector, portable);
                // Each float converts to double exactly, so the double overload must give the same
                // peak.
                EXPECT_EQ (loudnessHopPeak (doubles.data(), count), portable);
            }
}
} // namespace MARIVANE_UNITY_ID
