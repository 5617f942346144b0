#pragma once

// Private to the R128 meter state: the true-peak oversampling interpolator.

#include "loudness/measurement/Ebur128StateInternal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <vector>

namespace Ebur128Detail
{
// Four floats processed as one (GCC/Clang vector extension: SSE on x86-64, NEON on ARM).
inline constexpr std::size_t floatsPerVector = 4;
typedef float FloatVector __attribute__ ((vector_size (floatsPerVector * sizeof (float))));

inline FloatVector load (const float* p) noexcept
{
    FloatVector v;
    std::memcpy (&v, p, sizeof (v)); // unaligned
    return v;
}

inline FloatVector splat (float x) noexcept
{
    return FloatVector { x, x, x, x };
}
} // namespace Ebur128Detail

/** Polyphase FIR over a contiguous per-channel history: the history holds the previous (delay - 1)
    samples followed by the current step, so each phase is a plain dot product per output sample. */
struct Ebur128TruePeakInterpolator
{
    unsigned int factor = 4;
    unsigned int channels = 0;
    unsigned int delay = 0;
    std::size_t maxFrames = 0;
    // Per phase: the non-zero coefficients and their delay-line indices (sample n - index). The filter runs
    // in single precision like its float delay line and output: four lanes per vector instead of two, and
    // the rounding (about 1e-7 of full scale) is far below the true-peak tolerance of EBU Tech 3341.
    std::vector<std::vector<float>> coefficients;
    std::vector<std::vector<unsigned int>> indices;
    // Per channel: (delay - 1) older samples then up to maxFrames new ones.
    std::vector<std::vector<float>> history;

    Ebur128TruePeakInterpolator (unsigned int oversampling,
                                 unsigned int numChannels,
                                 std::size_t framesPerStep)
        : factor (oversampling),
          channels (numChannels),
          delay ((Ebur128Detail::truePeakTaps + oversampling - 1) / oversampling),
          maxFrames (framesPerStep),
          coefficients (oversampling),
          indices (oversampling),
          history (numChannels, std::vector<float> (delay - 1 + framesPerStep, 0.0f))
    {
        for (unsigned int j = 0; j < Ebur128Detail::truePeakTaps; ++j)
        {
            const double m = static_cast<double> (j) - (Ebur128Detail::truePeakTaps - 1) / 2.0;
            double c = 1.0;
            if (std::abs (m) > 1e-6)
            {
                const double x = m * std::numbers::pi / factor;
                c = std::sin (x) / x;
            }
            c *= 0.5 * (1.0 - std::cos (2.0 * std::numbers::pi * j / (Ebur128Detail::truePeakTaps - 1)));
            if (std::abs (c) > Ebur128Detail::truePeakMinCoefficient)
            {
                coefficients[j % factor].push_back (static_cast<float> (c));
                indices[j % factor].push_back (j / factor);
            }
        }
    }

    void reset() noexcept
    {
        for (auto& h : history)
            std::fill (h.begin(), h.end(), 0.0f);
    }

    // Interpolates `frames` frames of channel `channel` (already in history after the older samples) and
    // returns the largest absolute output; then keeps the newest (delay - 1) samples for the next step.
    double processChannel (unsigned int channel, std::size_t frames) noexcept
    {
        auto& h = history[channel];
        const std::size_t older = delay - 1;
        // Sixteen outputs per block, in four vectors of accumulators, with independent maxima.
        constexpr std::size_t lanes = 16;
        constexpr std::size_t vectors = lanes / Ebur128Detail::floatsPerVector;
        Ebur128Detail::FloatVector peakVectors[vectors] = {};
        float peaks[lanes] = {};
        for (unsigned int phase = 0; phase < factor; ++phase)
        {
            const auto& coeff = coefficients[phase];
            const auto& index = indices[phase];
            const std::size_t numTaps = coeff.size();
            if (numTaps == 0)
                continue;
            const float* const base = h.data() + older;
            // Each block of outputs accumulates over every tap in registers (taps in the same order as a
            // tap-by-tap pass, so the sums are the same), instead of sweeping an accumulator array
            // through memory once per tap.
            std::size_t i = 0;
            for (; i + lanes <= frames; i += lanes)
            {
                Ebur128Detail::FloatVector acc[vectors];
                {
                    const Ebur128Detail::FloatVector c = Ebur128Detail::splat (coeff[0]);
                    const float* x = base - index[0] + i;
                    for (std::size_t k = 0; k < vectors; ++k)
                        acc[k] = c * Ebur128Detail::load (x + k * Ebur128Detail::floatsPerVector);
                }
                for (std::size_t t = 1; t < numTaps; ++t)
                {
                    const Ebur128Detail::FloatVector c = Ebur128Detail::splat (coeff[t]);
                    const float* x = base - index[t] + i;
                    for (std::size_t k = 0; k < vectors; ++k)
                        acc[k] += c * Ebur128Detail::load (x + k * Ebur128Detail::floatsPerVector);
                }
                for (std::size_t k = 0; k < vectors; ++k)
                {
                    const Ebur128Detail::FloatVector a = acc[k] < 0.0f ? -acc[k] : acc[k];
                    peakVectors[k] = a > peakVectors[k] ? a : peakVectors[k];
                }
            }
            for (; i < frames; ++i)
            {
                const float* x = base + i;
                float acc = coeff[0] * *(x - index[0]);
                for (std::size_t t = 1; t < numTaps; ++t)
                    acc += coeff[t] * *(x - index[t]);
                const float a = std::abs (acc);
                peaks[0] = a > peaks[0] ? a : peaks[0];
            }
        }
        std::copy (h.begin() + static_cast<std::ptrdiff_t> (frames),
                   h.begin() + static_cast<std::ptrdiff_t> (frames + older),
                   h.begin());
        for (std::size_t k = 0; k < vectors; ++k)
            for (std::size_t j = 0; j < Ebur128Detail::floatsPerVector; ++j)
                peaks[k * Ebur128Detail::floatsPerVector + j] =
                    std::max (peaks[k * Ebur128Detail::floatsPerVector + j], peakVectors[k][j]);
        return static_cast<double> (*std::max_element (std::begin (peaks), std::end (peaks)));
    }
};
