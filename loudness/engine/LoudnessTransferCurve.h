#pragma once

/** The engine's static transfer curve: measured level in, desired level out.

    The curve maps a level of the selected loudness type (LUFS for loudness types, dBFS for the peak
    types) to the level the active dynamics type wants there. It is a pure function of the parameters
    it reads through the engine's typed store and keeps no state. The editor's transfer strip samples
    it to draw the curve and the engine tests check it at fixed points; the audio road computes no gain
    through it. The range getters are shared with the look-ahead target mapping.

    Threads: every function reads plain parameter values without a lock and allocates nothing; any
    thread may call them, the audio thread included. Values read in one call may come from two
    different parameter states when another thread changes parameters meanwhile.
*/

#include "framework/core/params/PluginParamTexts.h"

class LoudnessParams;

/** The transfer-curve types (int parameter "dynamicsType"); texts through getDynamicsTypeText. */
enum LoudnessDynamicsType : int
{
    LOUDNESS_DYNAMICS_SOURCE_TO_TARGET = 0,  ///< "Source › Target": source range onto target range
    LOUDNESS_DYNAMICS_COMPRESS_DOWNWARD = 1, ///< "Compression: downward": excess above the threshold / ratio
    LOUDNESS_DYNAMICS_COMPRESS_UPWARD = 2,   ///< "Compression: upward": shortfall below the threshold / ratio
    LOUDNESS_DYNAMICS_EXPAND_DOWNWARD = 3,   ///< "Expansion: downward": shortfall / "ratioExpand"
    LOUDNESS_DYNAMICS_EXPAND_UPWARD = 4,     ///< "Expansion: upward": excess / "ratioExpand"
    LOUDNESS_DYNAMICS_SOFT_LIMITING = 5      ///< "Soft Limiting": clamp just below the threshold
};

inline constexpr int numLoudnessDynamicsTypes = 6;

/** What "Source › Target" does below the source range (int parameter "lowLevelTypeV3"); texts through
    getLowLevelTypeText. */
enum LoudnessLowLevelType : int
{
    LOUDNESS_LOW_LEVEL_MAKEUP = 0, ///< "Low-Level Makeup": slope 1 through the lower range corner
    LOUDNESS_LOW_LEVEL_HOLD = 1,   ///< "Low-Level Hold": hold level plus the gain in force
    LOUDNESS_LOW_LEVEL_BYPASS = 2, ///< "Low-Level Bypass": hold level
    LOUDNESS_LOW_LEVEL_GATE = 3    ///< "Low-Level Gate": hold level, at most -160
};

inline constexpr int numLoudnessLowLevelTypes = 4;

/** Display text of a dynamics type ("Source › Target" ...; the first text outside 0 .. 5). [any] */
[[nodiscard]] inline const char* getLoudnessDynamicsTypeText (int type) noexcept
{
    return getDynamicsTypeText (type);
}

/** Display text of a low-level type ("Low-Level Makeup" ...; the first text outside 0 .. 3). [any] */
[[nodiscard]] inline const char* getLoudnessLowLevelTypeText (int type) noexcept
{
    return getLowLevelTypeText (type);
}

/** The knee segment: a quadratic Bézier from (x0, y0) to (x1, y1) with control ordinate yControl,
    evaluated at t = (x - x0) / (x1 - x0) limited to 0 .. 1 (for x0 == x1: 1 from x1 on, else 0). [any] */
[[nodiscard]] float
interpolateKnee (float x0, float x1, float y0, float yControl, float y1, float x) noexcept;

class LoudnessTransferCurve
{
public:
    /** Lowest level the "Low-Level Gate" rule lets through, and the lower bound at or below which a
        source range counts as unbounded (together with unboundedRangeMax). */
    static constexpr float gateLevel = -160.0f;
    static constexpr float unboundedRangeMax = 40.0f;
    /** Soft limiting clamps this far below the threshold (dB). */
    static constexpr float softLimitMargin = 0.001f;
    /** Ranges narrower than this (dB) count as zero-width when the slope is formed. */
    static constexpr float minimumRange = 0.001f;

    /** A curve over the parameters of `params`, which must outlive it. */
    explicit LoudnessTransferCurve (const LoudnessParams& params) noexcept : params (params) {}

    /** The curve at `source` (a level of the selected loudness type) for the active dynamics type.
        `hold` is what the low-level rules return (callers that only draw the curve pass `source` again)
        and `gainDb` the gain in force, which "Low-Level Hold" adds. When a low-level rule (Hold, Bypass
        or Gate) decided the result and `lowLevelHold` is not null, it receives `hold`; otherwise it is
        left untouched. A dynamics type outside 0 .. 5 gives +infinity. [any] */
    [[nodiscard]] float
    compressLoudness (float source, float hold, float* lowLevelHold, float gainDb) const noexcept;

    /** The knee width (dB) the curve uses: "knee"; for "Source › Target" at most half the source
        range of the selected loudness type, and never below 0. [any] */
    [[nodiscard]] float getEffectiveKnee() const noexcept;

    /** Range bounds of a loudness type (0 .. 11, or LOUDNESS_TYPE_SELECTED for "loudnessTypeV2"): the
        dBFS parameters for the peak types, the LUFS parameters otherwise. [any] */
    [[nodiscard]] float getSourceMin (int loudnessType) const noexcept;
    [[nodiscard]] float getSourceMax (int loudnessType) const noexcept;
    [[nodiscard]] float getTargetMin (int loudnessType) const noexcept;
    [[nodiscard]] float getTargetMax (int loudnessType) const noexcept;
    /** Threshold of the ratio-based types for a loudness type ("thresholdDBFS" or "thresholdLUFS"). [any] */
    [[nodiscard]] float getThreshold (int loudnessType) const noexcept;

    /** Whether `level` lies in the source range of the type (bounds included). A range from -160 or
        below up to 40 or above is unbounded: every finite level is inside. Infinite and not-a-number
        levels are never inside. [any] */
    [[nodiscard]] bool isInSourceRange (int loudnessType, float level) const noexcept;
    /** isInSourceRange's test against given bounds. [any] */
    [[nodiscard]] static bool isInRange (float minimum, float maximum, float level) noexcept;

    /** LOUDNESS_TYPE_SELECTED read as "loudnessTypeV2"; any other value unchanged. [any] */
    [[nodiscard]] int resolveLoudnessType (int loudnessType) const noexcept;

private:
    float sourceToTarget (float source, float hold, float* lowLevelHold, float gainDb) const noexcept;
    float rangeParameter (int loudnessType, int lufsIndex, int dbfsIndex) const noexcept;
    float ratioParameter (int index) const noexcept;

    const LoudnessParams& params;
};
