#pragma once

/** Parameter ramps with dithered quantisation, shared by the contour filter and the equalisers.

    Filters never jump to new settings. At every update (once per processing call, before the audio
    is filtered) each continuous setting moves from its current value toward its target by a ramp
    whose length comes from the engine's attack (falling) and release (rising) times. In the dithered
    ballistics types, level-like targets are first snapped to a grid of `ditherStrength` x 0.25 dB
    anchored at the current value, offset by a triangular jitter drawn once per processed block, so
    slow automation moves in whole steps whose positions do not repeat.

    Threads: everything runs on the thread that processes audio, inside the owning filter's update;
    nothing allocates, locks or throws. [audio] */

#include <array>
#include <cstdint>

/** Filled freshly before every update from the engine's parameters. */
struct RampConfig
{
    int stepsPerUpdate = 1; ///< the filter's block size in samples (at least 1)
    int attackSamples = 0;  ///< length of a falling move (LoudnessParams::getAttack)
    int releaseSamples = 0; ///< length of a rising move (LoudnessParams::getRelease)
    int ballisticsType = 0; ///< 0 natural dithered, 1 natural direct, 2 inertial dithered, 3 inertial direct
};

/** The jitter of one processed block and the generator it came from. */
struct DitherState
{
    std::intptr_t token = -1; ///< block token of the last draw; -1: none
    std::uint32_t state = 0;  ///< xorshift32 state; 0: not yet seeded
    float jitter = 0.0f;      ///< offset drawn for that block
};

/** The five ramped values of the contour filter, in ramp order. */
struct ContourSettingsValues
{
    float referenceLevel = 0.0f; ///< dB SPL the contour compensates to
    float contourWeight = 0.0f;  ///< contourWeight / 100
    float outputGain = 0.0f;     ///< dB
    float marivaneGain = 0.0f;   ///< dB
    float targetLevel = 0.0f;    ///< dB SPL

    static constexpr int numValues = 5;
    float& operator[] (int i) noexcept;
    float operator[] (int i) const noexcept;
};

/** Two records are equal when every pair of values is equal or closer than 0.001. [any] */
bool contourValuesEqual (const ContourSettingsValues& a, const ContourSettingsValues& b) noexcept;

/** The ramp state of one settings record: one increment per value and the dither. */
template <int NumValues>
struct LoudnessRampState
{
    std::array<float, NumValues> increments {};
    DitherState dither;
    bool initialised = false;
};

using ContourRampState = LoudnessRampState<ContourSettingsValues::numValues>;

/** The ramp operations; stateless, so one instance serves every channel. */
struct LoudnessRampProcessor
{
    /** Smallest difference a ramp closes. */
    static constexpr float closeEnough = 0.001f;

    /** One update of one value toward `target`; keeps `increment` (the last per-sample step). [audio] */
    static float rampStep (float& increment, const RampConfig& config, float current, float target) noexcept;

    /** True when the strength is above 0 and the type is 0 or 2. [any] */
    static bool isDitherActive (int ballisticsType, float ditherStrength) noexcept;

    /** The quantiser step of a dither strength: strength x 0.25. [any] */
    static float ditherStep (float ditherStrength) noexcept { return ditherStrength * 0.25f; }

    /** reference + step round((value - reference + jitter) / step), half away from zero, when both are
        finite; value otherwise. [audio] */
    static float quantizeToStep (float reference, float value, float step, float jitter) noexcept;

    /** The jitter for the block `token`: the stored one when the token is unchanged, else a new
        triangular offset strictly inside +-step/2 from two xorshift32 outputs. The generator is seeded
        from `seedIndex` on first use. [audio] */
    static float drawJitter (DitherState& dither, std::intptr_t token, int seedIndex, float step) noexcept;

    /** The simple form: seeds from the seed index itself (0xA5A5A5A5 for 0) and returns step / 2 with
        the jitter. Not used by the filters. [audio] */
    static float
    drawJitterSimple (DitherState& dither, std::intptr_t token, int seedIndex, float step) noexcept;

    /** The seed of a seed index: ((index + 1) x 0x9E3779B9) ^ 0xA5A5A5A5, or 0xA5A5A5A5 instead of 0. */
    static std::uint32_t seedFor (int seedIndex) noexcept;

    /** The settings-ramp procedure over `numValues` values: on the first call (state not initialised)
        current becomes target; otherwise, when dither applies, the values flagged in `quantised` are
        snapped (quantizeToStep against the current value, one jitter per block from `dither`), then
        every value ramps with its own increment. `dither` may be another record's (linked channels).
        [audio] */
    static void rampValues (float* current,
                            const float* target,
                            float* increments,
                            int numValues,
                            const bool* quantised,
                            bool& initialised,
                            const RampConfig& config,
                            std::intptr_t token,
                            int seedIndex,
                            float ditherStrength,
                            DitherState& dither) noexcept;

    /** The contour filter's ramp: all five values ramp, all but the contour weight are quantised when
        dither applies; no initialised flag (an infinite current reference level takes the target
        first). `sharedDither` replaces the state's own dither when given (linked channels). [audio] */
    static void rampContourSettings (ContourSettingsValues& current,
                                     const ContourSettingsValues& target,
                                     ContourRampState& state,
                                     const RampConfig& config,
                                     std::intptr_t token,
                                     int seedIndex,
                                     float ditherStrength,
                                     DitherState* sharedDither) noexcept;

    /** Zeroes the increments and the generator state and forgets the block token. [audio] */
    static void resetContourRamp (ContourRampState& state) noexcept;
};
