#pragma once

// What the contour-layer benchmarks share: a stand-in for the engine (a parameter store with the
// product's defaults at the benchmark's rate, no adaptive-SPL offset, a block token the benchmark
// advances) and the audio they run (deterministic stereo noise).

#include "loudness/contour/LoudnessContourOwner.h"
#include "loudness/measurement/LoudnessParams.h"

#include <cstdint>
#include <vector>

namespace bench
{
class BenchContourOwner : public LoudnessContourOwner
{
public:
    explicit BenchContourOwner (float rate)
    {
        params.resetParams (true, true, true);
        params.setSampleRate (rate);
    }
    LoudnessParams& getParams() noexcept override { return params; }
    float getCalibrationLoudness() noexcept override { return -23.0f; }
    float getSPLOffset (float) noexcept override { return 0.0f; }
    std::intptr_t getBlockToken() const noexcept override { return token; }
    bool isDoublePrecision() const noexcept override { return doublePrecision; }

    LoudnessParams params;
    std::intptr_t token = 1;
    bool doublePrecision = false; ///< the filter convolves in double precision (a host's 64-bit audio)
};

/** Two channels of `length` samples of white noise in -0.25 .. 0.25, the same in every run. */
inline std::vector<std::vector<float>> makeStereoNoise (int length)
{
    std::vector<std::vector<float>> audio (2, std::vector<float> ((std::size_t) length));
    std::uint32_t seed = 1;
    for (auto& channel : audio)
        for (auto& v : channel)
        {
            seed = seed * 1664525u + 1013904223u;
            v = (float) ((seed >> 8) * (1.0 / 16777216.0) - 0.5) * 0.5f;
        }
    return audio;
}
} // namespace bench
