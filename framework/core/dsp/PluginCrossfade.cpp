/*
 * Blends two arrays sample by sample; both entry points clamp the ratio before mixing and report
 * the ratio last used through currentRatio, from which a caller can start its next block.
 */
#include "framework/core/dsp/PluginCrossfade.h"

#include <algorithm>

namespace
{
float clampUnit (float ratio) noexcept
{
    // NaN compares false both ways and ends as 0, like a ratio below 0.
    return ratio > 1.0f ? 1.0f : (ratio > 0.0f ? ratio : 0.0f);
}

float mix (float from, float to, float ratio) noexcept
{
    return from * (1.0f - ratio) + to * ratio;
}
} // namespace

void PluginCrossfade::apply (const float* from,
                             const float* to,
                             float* out,
                             std::size_t numSamples,
                             float ratio,
                             float& currentRatio) noexcept
{
    const float applied = clampUnit (ratio);
    for (std::size_t i = 0; i < numSamples; ++i)
        out[i] = mix (from[i], to[i], applied);
    currentRatio = applied;
}

void PluginCrossfade::applyRamp (const float* from,
                                 const float* to,
                                 float* out,
                                 std::size_t numSamples,
                                 float startRatio,
                                 float step,
                                 float targetRatio,
                                 float& currentRatio) noexcept
{
    if (step == 0.0f)
    {
        apply (from, to, out, numSamples, startRatio, currentRatio);
        return;
    }

    // This stands as the result when numSamples is 0, and it is the raw startRatio, not clamped.
    currentRatio = startRatio;
    for (std::size_t i = 0; i < numSamples; ++i)
    {
        // The first sample is already one step past startRatio, so a block continued from
        // currentRatio doesn't repeat a ratio: start 0 and step 0.25 give 0.25, 0.5, 0.75, 1.
        const float unclamped = startRatio + step + static_cast<float> (i) * step;
        // A target already passed is taken at once: start 0.8, step 0.1 and target 0.5 give 0.5.
        const float limited =
            step > 0.0f ? std::min (unclamped, targetRatio) : std::max (unclamped, targetRatio);
        const float ratio = clampUnit (limited);
        out[i] = mix (from[i], to[i], ratio);
        currentRatio = ratio;
    }
}
