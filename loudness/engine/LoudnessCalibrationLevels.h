#pragma once

/** The measured levels of the calibration signals, read from the calibration document into a flat
    table the audio thread can index.

    The document (LoudnessGlobals' calibration document, embedded as "calibration_json") maps each
    signal's file name under "calibration" to its levels: "MOMENTARY", "SHORT_TERM" and "INTEGRATED",
    each an object of the five weighting keys ("K_WEIGHTING", "ECMA_418", "ITU_468", "A_WEIGHTING",
    "C_WEIGHTING"), and the plain numbers "RMS", "PEAK" and "TRUE_PEAK" (LUFS, respectively dBFS).

    A level the document does not give (a missing key, or a value that is not a number) is negative
    infinity, the product's missing level, so the adaptive SPL offset built on it is 0.

    Threads: load runs on the message thread (it walks a juce::var); getLevel reads atomics, allocates
    nothing and may run on any thread. A reader racing a load may see some values of the old and some
    of the new document.
*/

#include "loudness/engine/LoudnessCalibrationSignals.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

class LoudnessCalibrationLevels
{
public:
    /** The five weighting keys in the order of int parameter "IIRContourTypeV2" (0 K ... 4 C). */
    static constexpr int numWeightings = 5;
    /** Per signal: three windowed measurements × five weightings, then RMS, PEAK, TRUE_PEAK. */
    static constexpr int numLevelsPerSignal = 3 * numWeightings + 3;

    /** Every level missing. [message] */
    LoudnessCalibrationLevels() noexcept;

    /** Reads the levels of all five signals from `document` (an object with a "calibration" object);
        anything it lacks is missing. [message] */
    void load (const juce::var& document);

    /** Reads the embedded document "calibration_json". [message] */
    void loadEmbedded();

    /** The level of signal `signalType` (0 .. 4) for loudness type `loudnessType` (0 .. 11) and meter
        weighting `weighting` (0 .. 4, used by the momentary, short-term and integrated types only):
        momentary (0, 5), short-term (1, 6) and integrated (10, 11) read their weighted key, RMS (2, 7)
        "RMS", true peak (3, 8) "TRUE_PEAK", peak (4, 9) "PEAK". Negative infinity for a level the
        document lacks or arguments outside these ranges. [any] */
    [[nodiscard]] float getLevel (int signalType, int loudnessType, int weighting) const noexcept;

    /** The document keys of a slot: the measurement key and, for the windowed measurements, the
        weighting key (null for RMS, PEAK and TRUE_PEAK). Slots outside 0 .. 17 give nulls. [any] */
    [[nodiscard]] static const char* getMeasurementKey (int slot) noexcept;
    [[nodiscard]] static const char* getWeightingKey (int slot) noexcept;

    /** The slot of a loudness type and weighting, or -1 when the pair selects nothing. [any] */
    [[nodiscard]] static int getSlot (int loudnessType, int weighting) noexcept;

private:
    std::array<std::atomic<float>, numLoudnessCalibrationSignals * numLevelsPerSignal> levels;
};
