#pragma once

// Weighted level analysis: the level distribution of a programme as seen through one of the five
// weighting filters. Every channel is filtered, the channel-weighted mean-square energy is measured
// over a sliding window at a fixed hop (ITU-R BS.1770 style momentary windows), windows below an
// absolute gate are dropped, and the kept window levels are summarised by a lower and an upper
// percentile and their midpoint, together with the programme's integrated loudness (measured by an
// embedded LoudnessMeter on the raw input).
//
// The summary has a JSON form tagged "zem-weighted-level-analysis", version 1, with a validating
// reader. The analysis runs on whatever thread owns it and takes no lock.

#include "framework/core/dsp/PluginRunningStatistics.h"
#include "loudness/measurement/LoudnessMeter.h"
#include "loudness/measurement/WeightingFilter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>
#include <vector>

/** Options and summary of a weighted level analysis. The first six fields are the options. */
struct WeightedLevelAnalysisResult
{
    int contour = 0;               ///< weighting filter type 0 ... 4 (weightingTypeName)
    double windowSeconds = 0.4;    ///< length of one measurement window in seconds
    double hopSeconds = 0.1;       ///< distance between window ends in seconds
    double lowerPercentile = 0.1;  ///< lower percentile as a fraction 0 ... 1
    double upperPercentile = 0.95; ///< upper percentile as a fraction 0 ... 1
    double absoluteGateDb = -70.0; ///< windows with a lower level are not kept
    double distributionLevelDb = -std::numeric_limits<double>::infinity();    ///< midpoint of the two levels
    double lowerPercentileLevelDb = -std::numeric_limits<double>::infinity(); ///< level at lowerPercentile
    double upperPercentileLevelDb = -std::numeric_limits<double>::infinity(); ///< level at upperPercentile
    double integratedLufs = -std::numeric_limits<double>::infinity();         ///< -inf when unknown
    int momentaryMeasurementCount = 0;                                        ///< number of kept windows
};

/** [any] Name of a weighting type: "k-weighting", "ecma-418", "itu-468", "a-weighting", "c-weighting";
    an empty string for any other type. */
[[nodiscard]] const char* weightingTypeName (int type) noexcept;

/** [any] Index of the weighting name equal to text (exact and case-sensitive), or -1 when none is. */
[[nodiscard]] int parseWeightingType (const juce::String& text) noexcept;

/** Accumulates a weighted level distribution block by block. */
class WeightedLevelAnalysis
{
public:
    static constexpr const char* algorithmName = "zem-weighted-level-analysis";
    static constexpr int algorithmVersion = 1;

    /** [message/worker] Configures for numChannels channels at sampleRate with the first six fields of
        options. Returns false, leaving the analysis unprepared, on any invalid argument: no channels or
        more than 64, a rate outside 16 Hz ... 2.8224 MHz (what the loudness meter measures), a window or
        hop that is not finite and positive, percentiles outside 0 <= lower <= upper <= 1, a gate that is
        not finite, a window or hop too long in samples, or memory running out. Allocates; never throws. */
    [[nodiscard]] bool
    prepare (int numChannels, const WeightedLevelAnalysisResult& options, double sampleRate);

    /** [message/worker] Clears everything accumulated and keeps the configuration. */
    void reset();

    /** [worker] Analyses samples startSample ... startSample + numSamples - 1 of the first numChannels
        channels of buffer. Returns false without effect when unprepared or when the range does not fit
        the buffer, or when memory runs out. Non-finite samples are measured as silence. Allocates only
        when a block is longer than every earlier one (and as kept window levels accumulate). */
    [[nodiscard]] bool process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    /** [any] Summary of everything processed since prepare or reset. */
    [[nodiscard]] WeightedLevelAnalysisResult analyze() const;

    /** [any] The JSON object of a result ("algorithm", "version", the options and the levels;
       "integratedLufs" only when finite). */
    [[nodiscard]] static juce::var toVar (const WeightedLevelAnalysisResult& result);

    /** [any] Reads and validates a JSON object written by toVar. On success fills result, clears error and
        returns true; otherwise leaves result unchanged, sets error to the first failing stage
        ("Unsupported loudness distribution analysis", "Incomplete loudness distribution analysis",
        "Unsupported loudness contour" or "Invalid loudness distribution analysis") and returns false. */
    [[nodiscard]] static bool
    fromVar (const juce::var& value, WeightedLevelAnalysisResult& result, juce::String& error);

    /** [any] Whether a result is a complete, consistent summary (the checks fromVar applies). */
    [[nodiscard]] static bool isValid (const WeightedLevelAnalysisResult& result) noexcept;

    /** [any] Linear interpolation at fraction p (clamped to 0 ... 1) of an ascending vector; -inf when
        it is empty or p is NaN. */
    [[nodiscard]] static double percentile (const std::vector<double>& ascending, double p) noexcept;

    /** [any] ITU-R BS.1770 weight of channel index in a programme of numChannels channels on the default
        channel order: 4 channels 1, 1, 1.41, 1.41; 5 channels 1, 1, 1, 1.41, 1.41; otherwise
        1, 1, 1, 0 (LFE), 1.41, 1.41 and 0 beyond. */
    [[nodiscard]] static double channelWeight (int numChannels, int index) noexcept;

    /** [any] level - reference when both are finite, else 0. */
    [[nodiscard]] static double levelOffset (double level, double reference) noexcept;

    [[nodiscard]] int getWindowSamples() const noexcept { return windowSamples; }
    [[nodiscard]] int getHopSamples() const noexcept { return hopSamples; }
    [[nodiscard]] bool isPrepared() const noexcept;

private:
    WeightedLevelAnalysisResult options;
    WeightingFilter filter;
    LoudnessMeter meter;
    juce::AudioBuffer<double> work;
    juce::AudioBuffer<float> clean; // input with non-finite samples replaced by zero, when needed
    PluginRunningStatistics window;
    std::vector<double> levels;
    std::vector<double> weights;
    int64_t sampleCounter = 0;
    double sampleRate = 0.0;
    int channels = 0;
    int windowSamples = 0;
    int hopSamples = 0;
};
