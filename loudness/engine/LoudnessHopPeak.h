#pragma once

/** The peak of a hop of output: the largest magnitude of its samples, as a float. A NaN sample never
    wins (every comparison with it is false); an empty hop gives 0. [any] */

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

/** In four independent maxima, so the search is not one long dependency chain. */
template <typename Sample>
inline float loudnessHopPeakPortable (const Sample* samples, int count) noexcept
{
    constexpr int lanes = 4;
    float peaks[lanes] = {};
    int i = 0;
    for (; i + lanes <= count; i += lanes)
        for (int k = 0; k < lanes; ++k)
            peaks[k] = std::max (peaks[k], (float) std::abs (samples[i + k]));
    for (; i < count; ++i)
        peaks[0] = std::max (peaks[0], (float) std::abs (samples[i]));
    return std::max (std::max (peaks[0], peaks[1]), std::max (peaks[2], peaks[3]));
}

inline float loudnessHopPeak (const double* samples, int count) noexcept
{
    return loudnessHopPeakPortable (samples, count);
}

inline float loudnessHopPeak (const float* samples, int count) noexcept
{
#if defined(__SSE2__)
    // The four maxima in one register. std::max (m, a) is m < a ? a : m, which MAXPS computes with a
    // as its first operand, NaN included (it then gives its second operand, m).
    constexpr int lanes = 4;
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 peaks = _mm_setzero_ps();
    int i = 0;
    for (; i + lanes <= count; i += lanes)
        peaks = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i), magnitude), peaks);
    alignas (16) float lane[lanes];
    _mm_store_ps (lane, peaks);
    for (; i < count; ++i)
        lane[0] = std::max (lane[0], std::abs (samples[i]));
    return std::max (std::max (lane[0], lane[1]), std::max (lane[2], lane[3]));
#else
    return loudnessHopPeakPortable (samples, count);
#endif
}
