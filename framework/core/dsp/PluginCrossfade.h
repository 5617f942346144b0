#pragma once

#include <cstddef>

/** Crossfades between two sample arrays: out = from x (1 - r) + to x r.

    Stateless operations over plain arrays; the caller keeps the current ratio between calls and
    passes it by reference, so one object is not needed per channel. A ramp computes each sample's
    ratio from its start, never by accumulating steps, so long blocks do not drift. The arrays may
    alias (out may be from or to). Allocate nothing and never throw: safe on the audio thread. */
struct PluginCrossfade
{
    /** Constant crossfade: c = 0 for a ratio below 0 (or NaN), else min (ratio, 1); every output
        sample is from[i] x (1 - c) + to[i] x c, and currentRatio becomes c. [any] */
    static void apply (const float* from,
                       const float* to,
                       float* out,
                       std::size_t numSamples,
                       float ratio,
                       float& currentRatio) noexcept;

    /** Ramp: sample i (from 0) uses r = min (startRatio + step x (i + 1), targetRatio) for a positive
        step, max (...) for a negative one, clamped to [0, 1]; a step of 0 is apply with startRatio.
        currentRatio ends as the r of the last sample, or startRatio when there are no samples. [any] */
    static void applyRamp (const float* from,
                           const float* to,
                           float* out,
                           std::size_t numSamples,
                           float startRatio,
                           float step,
                           float targetRatio,
                           float& currentRatio) noexcept;
};
