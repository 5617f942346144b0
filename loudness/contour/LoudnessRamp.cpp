/*
 * Moves a set of level and gain values towards their targets a limited step per update, optionally
 * rounding each goal to a jittered grid first. rampContourSettings unpacks the settings into
 * arrays, hands them to rampValues and writes the result back. For each value rampValues may pass
 * the goal through quantizeToStep, then lets rampStep move the value. Increments and dither state
 * live with the caller and carry over between updates, so one state must stay with one ramp,
 * except for a dither deliberately shared through its token.
 */
#include "loudness/contour/LoudnessRamp.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::uint32_t seedMultiplier = 0x9E3779B9u; // 2^32 / golden ratio
constexpr std::uint32_t seedMask = 0xA5A5A5A5u;
constexpr float twoToMinus32 = 2.3283064365386963e-10f;

// Zero maps to zero, so the state must be seeded non-zero; a non-zero state never reaches zero.
std::uint32_t xorshift32 (std::uint32_t x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}

// The difference of two uniform draws has a triangular distribution around zero; the scaling keeps
// it within half a step either way. Draws of 0.75 and 0.25 with step 0.5 give 0.5 x 0.25 = 0.125.
float triangularJitter (DitherState& dither, float step) noexcept
{
    const auto u1 = xorshift32 (dither.state);
    const auto u2 = xorshift32 (u1);
    dither.state = u2;
    return ((float) u1 * twoToMinus32 - (float) u2 * twoToMinus32) * (step / 2.0f);
}
} // namespace

// The index order must match the `quantised` table in rampContourSettings. An index outside 0 .. 3
// lands on targetLevel.
float& ContourSettingsValues::operator[] (int i) noexcept
{
    switch (i)
    {
        case 0:
            return referenceLevel;
        case 1:
            return contourWeight;
        case 2:
            return outputGain;
        case 3:
            return marivaneGain;
        default:
            return targetLevel;
    }
}

float ContourSettingsValues::operator[] (int i) const noexcept
{
    return const_cast<ContourSettingsValues&> (*this)[i];
}

bool contourValuesEqual (const ContourSettingsValues& a, const ContourSettingsValues& b) noexcept
{
    // The equality test comes first because two equal infinities differ by NaN, which would fail
    // the tolerance test. A NaN on either side makes the sets unequal.
    for (int i = 0; i < ContourSettingsValues::numValues; ++i)
        if (! (a[i] == b[i] || std::abs (a[i] - b[i]) < LoudnessRampProcessor::closeEnough))
            return false;
    return true;
}

float LoudnessRampProcessor::rampStep (float& increment,
                                       const RampConfig& config,
                                       float current,
                                       float target) noexcept
{
    const auto diff = target - current;
    if (diff == 0.0f || std::abs (diff) < closeEnough)
    {
        // The value rests where it is, up to closeEnough short of the target, and the next move
        // starts without an old increment.
        increment = 0.0f;
        return current;
    }
    // Rising values take the release time, falling ones the attack time.
    const auto steps = diff > 0.0f ? config.releaseSamples : config.attackSamples;
    if (steps < 1 || config.stepsPerUpdate < 1)
    {
        increment = 0.0f;
        return target;
    }
    auto inc = diff / (float) steps;
    const bool inertial = config.ballisticsType == 2 || config.ballisticsType == 3;
    // The increment is otherwise recomputed from the remaining distance, so the approach slows
    // down; here it may not shrink while the direction holds. From 0 to 10 with 100 steps, 10 per
    // update, both give 1 first, then 1.9 without this and 2.0 with it. After a reversal the old
    // increment has the other sign and loses.
    if (inertial)
        inc = diff > 0.0f ? std::max (increment, inc) : std::min (increment, inc);
    increment = inc;
    const auto next = current + (float) config.stepsPerUpdate * inc;
    // Clamped, since an update longer than the ramp, or a kept increment, would overshoot.
    return diff > 0.0f ? std::min (target, next) : std::max (target, next);
}

bool LoudnessRampProcessor::isDitherActive (int ballisticsType, float ditherStrength) noexcept
{
    return ditherStrength > 0.0f && (ballisticsType == 0 || ballisticsType == 2);
}

float LoudnessRampProcessor::quantizeToStep (float reference, float value, float step, float jitter) noexcept
{
    if (! std::isfinite (reference) || ! std::isfinite (value))
        return value;
    return reference + step * std::round ((value - reference + jitter) / step);
}

std::uint32_t LoudnessRampProcessor::seedFor (int seedIndex) noexcept
{
    const auto seed = ((std::uint32_t) (seedIndex + 1) * seedMultiplier) ^ seedMask;
    // Zero would lock the generator and also means "not seeded yet".
    return seed == 0 ? seedMask : seed;
}

float LoudnessRampProcessor::drawJitter (DitherState& dither,
                                         std::intptr_t token,
                                         int seedIndex,
                                         float step) noexcept
{
    if (dither.state == 0)
        dither.state = seedFor (seedIndex);
    // Calls with the same token get the same jitter, at the step size it was first drawn with.
    if (token == dither.token)
        return dither.jitter;
    dither.token = token;
    dither.jitter = triangularJitter (dither, step);
    return dither.jitter;
}

float LoudnessRampProcessor::drawJitterSimple (DitherState& dither,
                                               std::intptr_t token,
                                               int seedIndex,
                                               float step) noexcept
{
    if (dither.state == 0)
        dither.state = seedIndex == 0 ? seedMask : (std::uint32_t) seedIndex;
    if (token != dither.token)
    {
        dither.token = token;
        dither.jitter = triangularJitter (dither, step);
    }
    // The half step shifts the range to 0 .. step; the stored jitter stays centred on zero.
    return step / 2.0f + dither.jitter;
}

void LoudnessRampProcessor::rampValues (float* current,
                                        const float* target,
                                        float* increments,
                                        int numValues,
                                        const bool* quantised,
                                        bool& initialised,
                                        const RampConfig& config,
                                        std::intptr_t token,
                                        int seedIndex,
                                        float ditherStrength,
                                        DitherState& dither) noexcept
{
    if (! initialised)
    {
        // The first call jumps straight to the targets and draws no jitter.
        std::copy (target, target + numValues, current);
        initialised = true;
        return;
    }
    const auto step = ditherStep (ditherStrength);
    const bool dithered = isDitherActive (config.ballisticsType, ditherStrength) && step > 0.0f;
    // One draw serves every value of this update.
    const auto jitter = dithered ? drawJitter (dither, token, seedIndex, step) : 0.0f;
    for (int i = 0; i < numValues; ++i)
    {
        auto goal = target[i];
        if (dithered && quantised[i])
            goal = quantizeToStep (current[i], goal, step, jitter);
        current[i] = rampStep (increments[i], config, current[i], goal);
    }
}

void LoudnessRampProcessor::rampContourSettings (ContourSettingsValues& current,
                                                 const ContourSettingsValues& target,
                                                 ContourRampState& state,
                                                 const RampConfig& config,
                                                 std::intptr_t token,
                                                 int seedIndex,
                                                 float ditherStrength,
                                                 DitherState* sharedDither) noexcept
{
    static constexpr std::array<bool, ContourSettingsValues::numValues> quantised {
        true, false, true, true, true
    };
    // A non-finite reference level marks the whole set as unset, so all values start at their
    // targets.
    if (! std::isfinite (current.referenceLevel))
        current = target;
    std::array<float, ContourSettingsValues::numValues> now {}, goal {};
    for (int i = 0; i < ContourSettingsValues::numValues; ++i)
    {
        now[(std::size_t) i] = current[i];
        goal[(std::size_t) i] = target[i];
    }
    bool initialised = true; // this ramp keeps no initialised flag
    rampValues (now.data(),
                goal.data(),
                state.increments.data(),
                ContourSettingsValues::numValues,
                quantised.data(),
                initialised,
                config,
                token,
                seedIndex,
                ditherStrength,
                sharedDither != nullptr ? *sharedDither : state.dither);
    for (int i = 0; i < ContourSettingsValues::numValues; ++i)
        current[i] = now[(std::size_t) i];
}

void LoudnessRampProcessor::resetContourRamp (ContourRampState& state) noexcept
{
    state.increments.fill (0.0f);
    // Zero forces reseeding at the next draw, so the jitter sequence starts over. A shared dither
    // is not touched.
    state.dither.state = 0;
    state.dither.token = -1;
    state.initialised = false;
}
