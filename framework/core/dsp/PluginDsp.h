#pragma once

#include <cstddef>

/** Conversions for spectrum displays and analysers: bins and frequencies, four frequency scales, and the
    magnitude of one DFT term. All free functions, allocation-free, callable from any thread. */
namespace PluginDsp
{
/** Frequency scales of the spectrum display; the values are the parameter's choice indices. Any other
    value behaves as linear. */
enum FrequencyScale
{
    FREQUENCY_SCALE_LINEAR = 0,
    FREQUENCY_SCALE_LOG = 1,  ///< log10, floored at 1e-6
    FREQUENCY_SCALE_NOTE = 2, ///< log2, floored at 1e-6
    FREQUENCY_SCALE_MEL = 3   ///< 2595 log10(1 + f / 700)
};

/** A closed interval of floats, low to high. */
struct Range
{
    float low = 0.0f;
    float high = 0.0f;
};

/** frequency x size / sampleRate, clamped to 0 .. numBins - 1 (0 for a rate that is not positive). [any] */
float frequencyToBin (int size, int numBins, double sampleRate, double frequencyHz) noexcept;

/** bin x sampleRate / size (0 for size 0). [any] */
float binToFrequency (int size, double sampleRate, double bin) noexcept;

/** Maps x onto the scale, in single precision. [any] */
float toScale (int scale, float x) noexcept;

/** The inverse of toScale. [any] */
float fromScale (int scale, float v) noexcept;

/** Position of x in the range on the scale, 0 .. 1; 0 when the range is empty or not finite. [any] */
float normaliseInRange (Range range, int scale, float x) noexcept;

/** The value at position t (clamped to 0 .. 1) of the range on the scale, kept within the range; low when
    the range is empty or not finite. [any] */
float denormaliseInRange (Range range, int scale, float t) noexcept;

/** {10 Hz, 0.49 x sampleRate}; the high end is 21609 Hz (0.49 x 44100) when that is not above 10. [any] */
Range getDisplayFrequencyRange (double sampleRate) noexcept;

/** The unscaled magnitude |sum x[k] e^(-i w k)| of one DFT term at `frequencyHz`, w = 2 pi f / rate, in
   double precision; 0 for no samples or a rate that is not positive. [any] */
double getMagnitudeAtFrequency (const float* samples,
                                std::size_t count,
                                double sampleRate,
                                double frequencyHz) noexcept;
double getMagnitudeAtFrequency (const double* samples,
                                std::size_t count,
                                double sampleRate,
                                double frequencyHz) noexcept;
} // namespace PluginDsp
