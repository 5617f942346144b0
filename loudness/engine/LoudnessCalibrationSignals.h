#pragma once

/** The five embedded calibration signals, decoded from their FLAC resources and resampled to a stream's
    rate.

    A LoudnessCalibrationSignals object is immutable once built: five mono buffers at one rate (a signal
    whose resource is missing or unreadable stays empty). Building one decodes and resamples, which
    takes tens of milliseconds and allocates megabytes, so it runs on the message thread or a worker,
    never on the audio thread. Engines at the same rate share one object: forSampleRate keeps a
    process-wide cache of the sets still in use, so a stream rebuilt at an unchanged rate (or a second
    engine) costs a lookup.

    Signals loop. Where the two rates allow it (whole-number rates with a file length that maps onto a
    whole number of output samples), a signal is resampled as one period of a periodic signal, so its
    end joins its start without the edge transient a finite resampling leaves; otherwise it is resampled
    as a finite signal (zeros around it).
*/

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

/** The calibration signals (int parameter "calibrationSignalTypeV2"). */
enum LoudnessCalibrationSignalType : int
{
    LOUDNESS_CALIBRATION_PINK_NOISE_BAND_LIMITED = 0,
    LOUDNESS_CALIBRATION_SINE_1KHZ = 1,
    LOUDNESS_CALIBRATION_PINK_NOISE = 2,
    LOUDNESS_CALIBRATION_HEADPHONES_MALE = 3,
    LOUDNESS_CALIBRATION_HEADPHONES_FEMALE = 4
};

inline constexpr int numLoudnessCalibrationSignals = 5;

/** Whether a signal type exists (0 .. 4). [any] */
[[nodiscard]] constexpr bool isCalibrationSignalType (int type) noexcept
{
    return type >= 0 && type < numLoudnessCalibrationSignals;
}

/** The headphone signals (3 and 4) play at the calibration offset; the speaker signals at unity. [any] */
[[nodiscard]] constexpr bool isHeadphoneCalibrationSignal (int type) noexcept
{
    return type == LOUDNESS_CALIBRATION_HEADPHONES_MALE || type == LOUDNESS_CALIBRATION_HEADPHONES_FEMALE;
}

/** Embedded resource name ("sine_1khz_cal_flac") of a signal type; null outside 0 .. 4. [any] */
[[nodiscard]] const char* getCalibrationSignalResourceName (int type) noexcept;

/** Key of a signal type in the calibration document ("sine_1khz_cal.flac"); null outside 0 .. 4. [any] */
[[nodiscard]] const char* getCalibrationSignalDocumentKey (int type) noexcept;

class LoudnessCalibrationSignals
{
public:
    /** The FLAC data of one signal: bytes and size (null or 0: no signal). */
    struct Source
    {
        const void* data = nullptr;
        std::size_t sizeBytes = 0;
    };
    using Sources = std::array<Source, numLoudnessCalibrationSignals>;

    /** The embedded resources of the five signals, looked up by name. [any] */
    [[nodiscard]] static Sources getEmbeddedSources() noexcept;

    /** The embedded signals at `sampleRate`, shared with every other user of that rate: built on the
        first request (decoding and resampling outside any lock), kept while anyone holds it. Null when
        the rate is not finite and positive. Never throws: a signal that cannot be built (no memory, a
        length beyond what a buffer holds) is empty. [message/worker: heavy, allocates] */
    [[nodiscard]] static std::shared_ptr<const LoudnessCalibrationSignals> forSampleRate (double sampleRate);

    /** Signals decoded from `sources` and resampled to `sampleRate` (no cache). Only channel 0 of each
        file is used. A source that is missing, empty, not FLAC, or without samples leaves its signal
        empty; so does a rate that is not finite and positive. [message/worker: heavy, allocates] */
    LoudnessCalibrationSignals (const Sources& sources, double sampleRate);

    /** The signal of a type as one channel at the stream rate; an empty buffer for a type outside 0 .. 4
        or a signal that could not be built. [any] */
    [[nodiscard]] const juce::AudioBuffer<float>& getSignal (int type) const noexcept;

    /** Length in samples of a signal (0 when empty or the type does not exist). [any] */
    [[nodiscard]] int getLength (int type) const noexcept;

    /** The rate the signals are at. [any] */
    [[nodiscard]] double getSampleRate() const noexcept { return sampleRate; }

    /** Number of samples a file of `fileLength` samples at `fileRate` has at `streamRate`:
        ceil (fileLength × streamRate / fileRate), computed exactly for whole-number rates. [any] */
    [[nodiscard]] static std::int64_t
    getResampledLength (std::int64_t fileLength, double fileRate, double streamRate) noexcept;

private:
    double sampleRate = 0.0;
    std::array<juce::AudioBuffer<float>, numLoudnessCalibrationSignals> signals;
};
