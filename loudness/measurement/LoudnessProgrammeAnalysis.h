#pragma once

// Whole-programme loudness of a finished file, exactly: integrated loudness (BS.1770 gating), loudness
// range (EBU Tech 3342) and the interpolated true peak.
//
// Data flow: each block of planar float samples is K-weighted in double (the live meter's filter
// design and arithmetic), squared and summed per 100 ms step over the weighted channels; one energy
// per step is kept (eight bytes per 100 ms: under a megabyte for three hours). Gating blocks (400 ms)
// and short-term values (3 s) are formed from the steps when read, so integrated loudness and loudness
// range are exact rather than binned, with the live meter's gates and percentile convention. The true
// peak runs the live meter's oversampling interpolator over the same float samples, so it reads exactly
// as the meter's does.
//
// Unlike the live meter this works in one fused pass per block, channels in pairs so that their filter
// recursions run side by side. Threads: one owner thread; prepare allocates, process may allocate one
// step entry per 100 ms of audio and never throws.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct Ebur128TruePeakInterpolator;

class LoudnessProgrammeAnalysis
{
public:
    LoudnessProgrammeAnalysis();
    ~LoudnessProgrammeAnalysis();
    LoudnessProgrammeAnalysis (const LoudnessProgrammeAnalysis&) = delete;
    LoudnessProgrammeAnalysis& operator= (const LoudnessProgrammeAnalysis&) = delete;

    /** The widest programme measured. */
    static constexpr int maxChannels = 64;

    /** [worker] Prepares for numChannels (1 ... 64) at a whole sampleRate (16 Hz ... 2.8224 MHz), blocks of
        at most maxBlockFrames; the layout designates the channels as the live meter's linked measurement
        does (surround channels weigh 1.41, LFE is excluded; untyped channels keep the default
        designations). False when the arguments are out of range or memory is short. */
    [[nodiscard]] bool
    prepare (int numChannels, double sampleRate, const juce::AudioChannelSet& layout, int maxBlockFrames);

    /** [worker] Measures numFrames (at most the prepared block) frames of every channel; samples must be
        finite. False when the step list cannot grow (out of memory); the analysis is then incomplete. */
    [[nodiscard]] bool process (const float* const* channelData, int numFrames) noexcept;

    /** [worker] Feeds numFrames of silence to the true-peak interpolator only, flushing its delay line;
        loudness readings are not affected. */
    void flushTruePeak (int numFrames) noexcept;

    /** [any] Gated integrated loudness in LUFS; -inf when no 400 ms block passes the gates. */
    [[nodiscard]] double getIntegratedLufs() const;

    /** [any] Loudness range in LU; 0 when no short-term value passes the gates. */
    [[nodiscard]] double getLoudnessRangeLu() const;

    /** [any] The true peak (linear): the largest interpolated value over all channels, or the given
        sample peak when that is larger (rates of 192 kHz and above are not oversampled). */
    [[nodiscard]] double getTruePeak (double samplePeak) const noexcept;

private:
    void filterChannels (const float* const* channelData, int offset, int numFrames) noexcept;

    int channels = 0;
    int maxFrames = 0;
    std::int64_t samplesPerStep = 0;
    std::int64_t framesInStep = 0;
    std::array<double, 5> b {}, a {};
    std::vector<double> weights;
    std::vector<std::array<double, 4>> filterStates;
    double stepSum = 0.0;
    std::vector<double> stepEnergies; ///< weighted mean square of each complete 100 ms step
    std::unique_ptr<Ebur128TruePeakInterpolator> interpolator;
    double interpolatedPeak = 0.0;
};
