#pragma once

// A stand-in for the engine: owns a parameter store with the product's defaults and hands the
// contour filter what the engine would (no adaptive-SPL offset, a block token the test advances).

#include "loudness/contour/LoudnessContourFIR.h"
#include "loudness/measurement/LoudnessParams.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

class FakeContourOwner : public LoudnessContourOwner
{
public:
    explicit FakeContourOwner (float sampleRate = 48000.0f)
    {
        params.resetParams (true, true, true);
        params.setSampleRate (sampleRate);
    }

    LoudnessParams& getParams() noexcept override { return params; }
    float getCalibrationLoudness() noexcept override { return calibrationLoudness; }
    float getSPLOffset (float) noexcept override { return splOffset; }
    std::intptr_t getBlockToken() const noexcept override { return token; }
    bool isDoublePrecision() const noexcept override { return doublePrecision; }
    void nextBlock() noexcept { ++token; }

    void setInt (int index, int value) { params.setInt (index, value, false, nullptr); }
    void setFloat (int index, float value) { params.setFloat (index, false, nullptr, value); }
    void setBool (int index, bool value) { params.setBool (index, value, false, nullptr); }

    LoudnessParams params;
    float calibrationLoudness = -23.0f;
    float splOffset = 0.0f;
    std::intptr_t token = 1;
    bool doublePrecision = false;
};

/** Block size in samples through the "samples" unit. */
inline void setBlockSamples (FakeContourOwner& owner, int samples)
{
    owner.setInt (PARAM_INT_BLOCK_SIZE_UNITS, 0);
    owner.setFloat (PARAM_FLOAT_BLOCK_SIZE, (float) samples);
}

/** Direct settings: no ramps (attack and release 0 samples), no dither. */
inline void setImmediate (FakeContourOwner& owner)
{
    owner.setInt (PARAM_INT_ATTACK_UNITS, 0);
    owner.setInt (PARAM_INT_RELEASE_UNITS, 0);
    owner.setFloat (PARAM_FLOAT_ATTACK, 0.0f);
    owner.setFloat (PARAM_FLOAT_RELEASE, 0.0f);
    owner.setInt (PARAM_INT_BALLISTICS_TYPE, 1);
}

inline std::vector<float> sine (int length, double frequency, double rate, double amplitude = 0.5)
{
    std::vector<float> x ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        x[(std::size_t) i] = (float) (amplitude * std::sin (2.0 * std::numbers::pi * frequency * i / rate));
    return x;
}

/** Deterministic white noise in -0.5 .. 0.5. */
inline std::vector<float> noise (int length, std::uint32_t seed = 12345)
{
    std::vector<float> x ((std::size_t) length);
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = (float) ((seed >> 8) * (1.0 / 16777216.0) - 0.5);
    }
    return x;
}
