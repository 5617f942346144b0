#pragma once

/** The one home of level constants and conversions: the BS.1770 loudness offset, energy and
    amplitude to LUFS or dB and back, the channel-count offset of linked levels, and the finite check
    every readout uses. Conversions between levels and linear values in the product's two unit
    systems:

    dB levels are 20 log10 of a magnitude (RMS, sample peak, true peak). LUFS levels are
    10 log10 of a mean square minus 0.691 (ITU-R BS.1770 loudness: momentary, short-term, integrated).
    Each function takes `isLufs` to pick the system; callers derive it from the loudness type
    (isLufsLoudnessType). A missing or silent level is negative infinity, and not-a-number inputs read
    as missing in both directions. Float forms use float constants throughout.
    All functions are pure and [any] thread, including the audio thread.
*/

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

/** ITU-R BS.1770 offset between 10 log10 of the K-weighted mean square and loudness in LUFS:
    loudness = 10 log10 (mean square) - 0.691. */
inline constexpr double lufsOffsetDb = 0.691;

/** The level of silence or of a missing reading, in both unit systems (exact in float and double). */
inline constexpr float negativeInfinity = -std::numeric_limits<float>::infinity();

/** True for a finite level or value (false for NaN and both infinities). [any] */
[[nodiscard]] inline bool isFiniteLevel (float x) noexcept
{
    return std::abs (x) <= std::numeric_limits<float>::max();
}

/** Double form of isFiniteLevel. [any] */
[[nodiscard]] inline bool isFiniteLevel (double x) noexcept
{
    return std::abs (x) <= std::numeric_limits<double>::max();
}

/** Loudness in LUFS of a weighted mean square: 10 log10 (energy) - 0.691; negative infinity for an
    energy that is not above 0 (or NaN). [any] */
[[nodiscard]] inline double energyToLufs (double energy) noexcept
{
    return energy > 0.0 ? 10.0 * std::log10 (energy) - lufsOffsetDb
                        : -std::numeric_limits<double>::infinity();
}

/** Level in dB of a mean square: 10 log10 (energy); negative infinity for an energy not above 0. [any] */
[[nodiscard]] inline double energyToDb (double energy) noexcept
{
    return energy > 0.0 ? 10.0 * std::log10 (energy) : -std::numeric_limits<double>::infinity();
}

/** The weighted mean square of a loudness in LUFS: 10^((lufs + 0.691) / 10). [any] */
[[nodiscard]] inline double lufsToEnergy (double lufs) noexcept
{
    return std::pow (10.0, (lufs + lufsOffsetDb) / 10.0);
}

/** Level in dB of a magnitude (peak, RMS): 20 log10 (amplitude); negative infinity for an amplitude
    not above 0, NaN or infinite. [any] */
[[nodiscard]] inline double amplitudeToDb (double amplitude) noexcept
{
    return amplitude > 0.0 && isFiniteLevel (amplitude) ? 20.0 * std::log10 (amplitude)
                                                        : -std::numeric_limits<double>::infinity();
}

/** 10 log10 (numChannels) for more than one channel, else 0: the difference between the sum over
    channels a linked loudness measures and the per-channel mean of a linked level in dB. [any] */
[[nodiscard]] inline double channelCountDb (int numChannels) noexcept
{
    return numChannels > 1 ? 10.0 * std::log10 (static_cast<double> (numChannels)) : 0.0;
}

namespace plugin_level_detail
{
inline constexpr double lufsOffset = lufsOffsetDb;
inline constexpr float lufsOffsetF = static_cast<float> (lufsOffsetDb);
/** 1 / 20: dB per decade of magnitude. */
inline constexpr double dbToExponent = 0.05;
inline constexpr float dbToExponentF = 0.05f;
/** ln 10, to turn natural logarithms into decimal ones. */
inline constexpr double ln10 = 2.302585092994046;
inline constexpr float ln10F = 2.3025851f;

template <typename T>
constexpr T offset();
template <>
constexpr float offset<float>()
{
    return lufsOffsetF;
}
template <>
constexpr double offset<double>()
{
    return lufsOffset;
}

template <typename T>
inline T levelToGainImpl (bool isLufs, T level) noexcept
{
    // Below the lowest finite value means negative infinity: silence.
    if (std::isnan (level) || level < std::numeric_limits<T>::lowest())
        return T (0);

    if (isLufs)
        return std::sqrt (std::pow (T (10), (level + offset<T>()) / T (10)));

    const T exponent = std::is_same_v<T, float> ? T (dbToExponentF) : T (dbToExponent);
    return std::pow (T (10), level * exponent);
}

template <typename T>
inline T gainToLevelImpl (bool isLufs, T value) noexcept
{
    constexpr T minusInfinity = -std::numeric_limits<T>::infinity();
    const T logTen = std::is_same_v<T, float> ? T (ln10F) : T (ln10);

    if (std::isnan (value))
        return minusInfinity;

    if (isLufs)
    {
        // The square makes a negative value count as its magnitude; log (0) gives negative infinity.
        const T square = value * value;
        if (square <= T (0))
            return minusInfinity;
        return T (10) * std::log (square) / logTen - offset<T>();
    }

    if (value <= T (0))
        return minusInfinity;
    return T (20) * std::log (value) / logTen;
}
} // namespace plugin_level_detail

/** Linear magnitude of a level: 10^(level / 20) in dB, sqrt (10^((level + 0.691) / 10)) in LUFS.
    Negative infinity and NaN give 0. [any] */
inline float levelToGain (bool isLufs, float level) noexcept
{
    return plugin_level_detail::levelToGainImpl (isLufs, level);
}

/** Double form of levelToGain. [any] */
inline double levelToGain (bool isLufs, double level) noexcept
{
    return plugin_level_detail::levelToGainImpl (isLufs, level);
}

/** Level of a linear magnitude: 20 log10 (value) in dB (value <= 0 gives negative infinity);
    10 log10 (value^2) - 0.691 in LUFS (0 gives negative infinity, a negative value counts as its
    magnitude). NaN gives negative infinity. [any] */
inline float gainToLevel (bool isLufs, float value) noexcept
{
    return plugin_level_detail::gainToLevelImpl (isLufs, value);
}

/** Double form of gainToLevel. [any] */
inline double gainToLevel (bool isLufs, double value) noexcept
{
    return plugin_level_detail::gainToLevelImpl (isLufs, value);
}

/** value + 0.691 when isLufs, else value. [any] */
inline float addLufsOffset (bool isLufs, float value) noexcept
{
    return isLufs ? value + plugin_level_detail::lufsOffsetF : value;
}

/** Double form of addLufsOffset. [any] */
inline double addLufsOffset (bool isLufs, double value) noexcept
{
    return isLufs ? value + plugin_level_detail::lufsOffset : value;
}

/** value - 0.691 when isLufs, else value. [any] */
inline float removeLufsOffset (bool isLufs, float value) noexcept
{
    return isLufs ? value - plugin_level_detail::lufsOffsetF : value;
}

/** Double form of removeLufsOffset. [any] */
inline double removeLufsOffset (bool isLufs, double value) noexcept
{
    return isLufs ? value - plugin_level_detail::lufsOffset : value;
}

/** A level ramp applied to `count` samples: sample i gets the level (slope + startLevel) + i x slope,
    computed in single precision in that order and limited to `targetLevel` (at most it for a rising
    ramp, at least it for a falling one), so that rounding never carries a ramp past its target; a
    slope of 0 (or NaN) keeps `startLevel`. Each output sample is the input sample times levelToGain of
    its level, or 0 where that gain is infinite. `output` may be `input`. Returns the level of the last
    sample, `startLevel` when there is none. [any] */
inline float rampLevel (bool isLufs,
                        const float* input,
                        float* output,
                        int count,
                        float startLevel,
                        float slope,
                        float targetLevel) noexcept
{
    float level = startLevel;
    const float first = slope + startLevel;
    for (int i = 0; i < count; ++i)
    {
        if (slope > 0.0f)
            level = std::min ((float) i * slope + first, targetLevel);
        else if (slope < 0.0f)
            level = std::max ((float) i * slope + first, targetLevel);
        const float gain = levelToGain (isLufs, level);
        output[i] = std::isinf (gain) ? 0.0f : input[i] * gain;
    }
    return level;
}
