#pragma once

/** Fixed vocabulary around the parameter table and small pure helpers on loudness types.

    Choice texts of the int parameters, names of loudness types, meter readouts, measurement signals
    and algorithms, unit suffixes and calibration instructions, plus the classification and mapping
    functions that meters, contour code, engine and editor share. Everything here is constant and
    stateless: every function is [any] thread, including the audio thread, and allocates nothing.
    All returned texts are UTF-8 string literals that live for the whole program.

    This header depends on nothing but the standard library so that measurement code can include it.
*/

#include <array>
#include <cstddef>

//==============================================================================
/** The loudness types (int parameter `loudnessTypeV2`). Linked types measure all channels together,
    the others measure each channel on its own. */
enum LoudnessWindowType : int
{
    LOUDNESS_TYPE_MOMENTARY = 0,
    LOUDNESS_TYPE_SHORT_TERM = 1,
    LOUDNESS_TYPE_RMS = 2,
    LOUDNESS_TYPE_TRUE_PEAK = 3,
    LOUDNESS_TYPE_PEAK = 4,
    LOUDNESS_TYPE_MOMENTARY_LINKED = 5,
    LOUDNESS_TYPE_SHORT_TERM_LINKED = 6,
    LOUDNESS_TYPE_RMS_LINKED = 7,
    LOUDNESS_TYPE_TRUE_PEAK_LINKED = 8,
    LOUDNESS_TYPE_PEAK_LINKED = 9,
    LOUDNESS_TYPE_INTEGRATED = 10,
    LOUDNESS_TYPE_INTEGRATED_LINKED = 11,
    /** Number of types; the multi-channel meter's type selection reads it as "all twelve". */
    LOUDNESS_TYPE_COUNT = 12,
    /** All twelve types for operations that loop over types (visited in loudnessTypeAutoOrder),
        the active type for operations that answer for one type. */
    LOUDNESS_TYPE_AUTO = 13
};

/** Number of real loudness types (0 to 11). */
inline constexpr int numLoudnessTypes = 12;

/** The order in which LOUDNESS_TYPE_AUTO visits the twelve types. */
inline constexpr std::array<int, numLoudnessTypes> loudnessTypeAutoOrder { 0, 1, 10, 2, 3, 4,
                                                                           5, 6, 11, 7, 8, 9 };

/** The six measurements of one channel onto which the loudness types map. */
enum LoudnessAlgorithmType : int
{
    LOUDNESS_ALGORITHM_MOMENTARY = 0,
    LOUDNESS_ALGORITHM_SHORT_TERM = 1,
    LOUDNESS_ALGORITHM_RMS = 2,
    LOUDNESS_ALGORITHM_TRUE_PEAK = 3,
    LOUDNESS_ALGORITHM_PEAK = 4,
    LOUDNESS_ALGORITHM_INTEGRATED = 5
};

/** Number of measurement algorithms. */
inline constexpr int numLoudnessAlgorithms = 6;

/** The signal a snapshot, histogram or panel describes. */
enum MeasurementType : int
{
    MEASUREMENT_TYPE_SOURCE = 0,
    MEASUREMENT_TYPE_NORMAL = 1,
    MEASUREMENT_TYPE_TARGET = 2,
    MEASUREMENT_TYPE_OUTPUT = 3
};

/** Number of measurement signals. */
inline constexpr int numMeasurementTypes = 4;

/** True for one of the measurement signals above. */
[[nodiscard]] inline constexpr bool isMeasurementType (int measurementType) noexcept
{
    return measurementType >= 0 && measurementType < numMeasurementTypes;
}

/** Readouts of the output meter (int parameter `meterTypeV2`; the legacy `meterType` offers 0 to 7). */
enum MeterType : int
{
    METER_TYPE_INTEGRATED = 0,
    METER_TYPE_HISTORY_AVERAGE = 1,
    METER_TYPE_HISTORY_PEAK = 2,
    METER_TYPE_HISTORY_MIN = 3,
    METER_TYPE_GLOBAL_AVERAGE = 4,
    METER_TYPE_GLOBAL_PEAK = 5,
    METER_TYPE_GLOBAL_MIN = 6,
    METER_TYPE_SOURCE = 7,
    METER_TYPE_PSR = 8,
    METER_TYPE_PLR = 9,
    METER_TYPE_CREST = 10
};

/** Number of meter readouts. */
inline constexpr int numMeterTypes = 11;

//==============================================================================
// Loudness-type classification. Total functions over any integer. [any]

/** True for the channel-linked types 5 to 9 and 11. */
constexpr bool isLinkedLoudnessType (int type) noexcept
{
    return (type >= LOUDNESS_TYPE_MOMENTARY_LINKED && type <= LOUDNESS_TYPE_PEAK_LINKED) ||
           type == LOUDNESS_TYPE_INTEGRATED_LINKED;
}

/** True for 0 to 4, 10 and LOUDNESS_TYPE_AUTO (13); false for 12 and the linked types. */
constexpr bool isUnlinkedLoudnessType (int type) noexcept
{
    return (type >= LOUDNESS_TYPE_MOMENTARY && type <= LOUDNESS_TYPE_PEAK) ||
           type == LOUDNESS_TYPE_INTEGRATED || type == LOUDNESS_TYPE_AUTO;
}

/** True for the types measured in LUFS: momentary, short term and integrated, linked or not. */
constexpr bool isLufsLoudnessType (int type) noexcept
{
    return type == LOUDNESS_TYPE_MOMENTARY || type == LOUDNESS_TYPE_SHORT_TERM ||
           type == LOUDNESS_TYPE_MOMENTARY_LINKED || type == LOUDNESS_TYPE_SHORT_TERM_LINKED ||
           type == LOUDNESS_TYPE_INTEGRATED || type == LOUDNESS_TYPE_INTEGRATED_LINKED;
}

/** True for true peak and peak, linked or not. */
constexpr bool isPeakLoudnessType (int type) noexcept
{
    return type == LOUDNESS_TYPE_TRUE_PEAK || type == LOUDNESS_TYPE_PEAK ||
           type == LOUDNESS_TYPE_TRUE_PEAK_LINKED || type == LOUDNESS_TYPE_PEAK_LINKED;
}

/** True for integrated and integrated (linked). */
constexpr bool isIntegratedLoudnessType (int type) noexcept
{
    return type == LOUDNESS_TYPE_INTEGRATED || type == LOUDNESS_TYPE_INTEGRATED_LINKED;
}

/** The measurement algorithm (LoudnessAlgorithmType) of a type: 0 to 4 unchanged, 5 to 9 minus 5,
    10 and 11 give 5, anything else 0. */
constexpr int getBaseLoudnessType (int type) noexcept
{
    if (type >= LOUDNESS_TYPE_MOMENTARY && type <= LOUDNESS_TYPE_PEAK)
        return type;
    if (type >= LOUDNESS_TYPE_MOMENTARY_LINKED && type <= LOUDNESS_TYPE_PEAK_LINKED)
        return type - LOUDNESS_TYPE_MOMENTARY_LINKED;
    if (isIntegratedLoudnessType (type))
        return LOUDNESS_ALGORITHM_INTEGRATED;
    return LOUDNESS_ALGORITHM_MOMENTARY;
}

/** The per-channel twin of a type: 0 to 4 unchanged, 5 to 9 minus 5, 10 and 11 give 10, else 0. */
constexpr int getUnlinkedLoudnessType (int type) noexcept
{
    if (type >= LOUDNESS_TYPE_MOMENTARY && type <= LOUDNESS_TYPE_PEAK)
        return type;
    if (type >= LOUDNESS_TYPE_MOMENTARY_LINKED && type <= LOUDNESS_TYPE_PEAK_LINKED)
        return type - LOUDNESS_TYPE_MOMENTARY_LINKED;
    if (isIntegratedLoudnessType (type))
        return LOUDNESS_TYPE_INTEGRATED;
    return LOUDNESS_TYPE_MOMENTARY;
}

/** The loudness type of an algorithm: algorithms 0 to 4 give the same value (plus 5 when linked),
    algorithm 5 gives 10 (11 when linked), any other algorithm 0 (5 when linked). */
constexpr int makeLoudnessType (int algorithm, bool linked) noexcept
{
    if (algorithm >= LOUDNESS_ALGORITHM_MOMENTARY && algorithm <= LOUDNESS_ALGORITHM_PEAK)
        return linked ? algorithm + LOUDNESS_TYPE_MOMENTARY_LINKED : algorithm;
    if (algorithm == LOUDNESS_ALGORITHM_INTEGRATED)
        return linked ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED;
    return linked ? LOUDNESS_TYPE_MOMENTARY_LINKED : LOUDNESS_TYPE_MOMENTARY;
}

//==============================================================================
// Contour-choice conversions to the contour type numbering (0 none, 1 k-weighting, 2 ecma418,
// 3 iso226-2003, 4 iso226-2023, 5 fletcher-munson, 6 itu468, 7 a-weighting, 8 c-weighting). [any]

/** Int `IIRContourTypeV2` choice to contour type: 0 -> 1, 1 -> 2, 2 -> 6, 3 -> 7, 4 -> 8, else 1. */
constexpr int iirContourToLoudnessContourType (int choice) noexcept
{
    constexpr std::array<int, 5> map { 1, 2, 6, 7, 8 };
    return (choice >= 0 && choice < (int) map.size()) ? map[(std::size_t) choice] : 1;
}

/** Int `SPLContourType` choice to contour type: 0 -> 3, 1 -> 4, 2 -> 5, else 3. */
constexpr int splContourToLoudnessContourType (int choice) noexcept
{
    return (choice >= 0 && choice <= 2) ? choice + 3 : 3;
}

/** The legacy four-way contour choice (0 none, 1 ECMA-418, 2 ISO 226:2003, 3 ISO 226:2023) to
    contour type: 0 -> 0, 1 -> 2, 2 -> 3, 3 -> 4, else 0. */
constexpr int legacyContourToLoudnessContourType (int choice) noexcept
{
    constexpr std::array<int, 4> map { 0, 2, 3, 4 };
    return (choice >= 0 && choice < (int) map.size()) ? map[(std::size_t) choice] : 0;
}

//==============================================================================
// Equalizer helpers. [any]

/** Detector EQ slope choice (6 dB/oct per order) to filter order: 1, 2, 3, 4, 6, 8; else 1. */
constexpr int slopeToFilterOrder (int slope) noexcept
{
    constexpr std::array<int, 6> orders { 1, 2, 3, 4, 6, 8 };
    return (slope >= 0 && slope < (int) orders.size()) ? orders[(std::size_t) slope] : 1;
}

/** Equalizer utility slope choice to filter order: 2, 3, 4, 6, 8; else 2. */
constexpr int utilitySlopeToFilterOrder (int slope) noexcept
{
    constexpr std::array<int, 5> orders { 2, 3, 4, 6, 8 };
    return (slope >= 0 && slope < (int) orders.size()) ? orders[(std::size_t) slope] : 2;
}

/** False for the direct ballistics types 1 "Natural: direct" and 3 "Inertial: direct", true otherwise. */
constexpr bool isDitheredBallistics (int ballisticsType) noexcept
{
    return ballisticsType != 1 && ballisticsType != 3;
}

//==============================================================================
// Names and units. [any]

/** "Momentary" ... "Integrated (Linked)"; "Auto" for 12, 13 and every other value. */
const char* getLoudnessTypeText (int type) noexcept;
/** "LUFS Momentary", "LUFS Short-Term", "RMS", "True Peak", "Peak", "LUFS Integrated"; others "LUFS
 * Momentary". */
const char* getLoudnessAlgorithmTypeName (int algorithm) noexcept;
/** "Source", "Normal", "Target", "Output"; others "Source". */
const char* getSignalTypeName (int measurementType) noexcept;
/** " dBFS" for 2, 4, 7, 9; " dBTP" for 3, 8; " LUFS" for all others. */
const char* getLoudnessTypeUnit (int type) noexcept;
/** " dB" for 2, 3, 4, 7, 8, 9 (a difference of levels); " LU" for all others. */
const char* getLoudnessTypeDeltaUnit (int type) noexcept;
/** " dB". */
const char* getDeltaUnit() noexcept;
/** Full ("PSR (True Peak - Short-Term)") or short ("PSR") name of a meter readout; 11 and above and
    negative values read as "Integrated (LUFS)". */
const char* getMeterTypeText (int meterType, bool full) noexcept;
/** " dB" for meter types 8 to 10, " LUFS" for 0 and out-of-range values, else the unit of the loudness type.
 */
const char* getMeterTypeUnits (int meterType, int loudnessType) noexcept;
/** Instruction for the calibration signal (int `calibrationSignalTypeV2`). */
const char* getCalibrationInstructions (int calibrationSignal) noexcept;

//==============================================================================
// Choice texts, one function per list; the argument is the parameter value. Outside its range each
// returns its first text unless stated; prefixed lists keep their prefix before that text.

const char* getBlockSizeUnitsText (int value) noexcept;            ///< ints 0, 1, 28
const char* getHistoryLengthUnitsText (int value) noexcept;        ///< int 2 (legacy)
const char* getHistoryLengthUnitsV2Text (int value) noexcept;      ///< int 3
const char* getAttackUnitsText (int value) noexcept;               ///< int 4
const char* getReleaseUnitsText (int value) noexcept;              ///< int 5
const char* getRateModeText (int value) noexcept;                  ///< int 6, prefix "Linear rate: "
const char* getLookaheadModeText (int value) noexcept;             ///< int 8
const char* getDistributionTypeText (int value) noexcept;          ///< int 11
const char* getRasterTypeText (int value) noexcept;                ///< int 12
const char* getDeltaFieldTypeText (int value) noexcept;            ///< int 13
const char* getOutputTypeText (int value) noexcept;                ///< int 16
const char* getDynamicsTypeText (int value) noexcept;              ///< int 17 ("Source \u203a Target" first)
const char* getLowLevelTypeText (int value) noexcept;              ///< int 20
const char* getLayoutSourceModeText (int value) noexcept;          ///< int 21
const char* getLayoutTargetModeText (int value) noexcept;          ///< int 22
const char* getLayoutOutputModeText (int value) noexcept;          ///< int 23
const char* getAdaptiveTypeText (int value) noexcept;              ///< int 24
const char* getBallisticsTypeText (int value) noexcept;            ///< int 25
const char* getLimiterModeText (int value) noexcept;               ///< int 26
const char* getDistributionRangeTypeText (int value) noexcept;     ///< int 27: "Loudness/Range" for all but 0
const char* getGateAttackModeText (int value) noexcept;            ///< int 29, prefix "Gate attack: "
const char* getGateReleaseModeText (int value) noexcept;           ///< int 30, prefix "Gate release: "
const char* getFftWindowSizeText (int value) noexcept;             ///< int 31
const char* getFftWindowTypeText (int value) noexcept;             ///< int 32
const char* getFftScaleTypeText (int value) noexcept;              ///< int 33
const char* getChannelModeText (int value) noexcept;               ///< int 34
const char* getRasterOrientationText (int value) noexcept;         ///< int 36
const char* getLoudnessContourTypeText (int value) noexcept;       ///< int 37: "Unknown" out of range
const char* getIirContourTypeText (int value) noexcept;            ///< int 39
const char* getSplContourTypeText (int value) noexcept;            ///< int 40
const char* getPhaseModeText (int value) noexcept;                 ///< int 41
const char* getCalibrationSignalTypeText (int value) noexcept;     ///< int 43
const char* getMarivaneModeText (int value) noexcept;              ///< int 45
const char* getGainChangeWriteModeText (int value) noexcept;       ///< int 46
const char* getToleranceModeText (int value) noexcept;             ///< int 47
const char* getSidechainModeText (int value) noexcept;             ///< int 49
const char* getDetectorEqSlopeText (int value) noexcept;           ///< ints 50, 52
const char* getDetectorEqMidBandShapeText (int value) noexcept;    ///< int 51
const char* getDetectorEqMonitorModeText (int value) noexcept;     ///< int 53
const char* getEqUtilitySlopeText (int value) noexcept;            ///< ints 54, 55
const char* getEqBandTypeText (int value) noexcept;                ///< ints 56 to 63
const char* getResponseModeText (int value) noexcept;              ///< int 64
const char* getTimingModeText (int value) noexcept;                ///< int 67
const char* getGuardModeText (int value) noexcept;                 ///< int 68
const char* getCompensationModeText (int value) noexcept;          ///< int 70
const char* getOptimizerCompensationModeText (int value) noexcept; ///< int 71, prefix "Compensation: "
const char* getSyncModeText (int value) noexcept;                  ///< int 72
const char* getSyncThresholdModeText (int value) noexcept;         ///< int 73
const char* getSyncQuietReferenceModeText (int value) noexcept;    ///< int 74
const char* getLegacyContourTypeText (int value) noexcept;         ///< legacy four-way contour choice
const char* getVisualizationModeText (int value) noexcept;         ///< framework table bound to no parameter
const char* getKeyDisplayText (int value) noexcept;                ///< framework table bound to no parameter
const char* getLowLevelModeText (int value) noexcept;              ///< framework table bound to no parameter

//==============================================================================
/** Number of choices of int parameter `intIndex` (0 when the row has no choice list or the index is
    out of range). The meter-type rows count 8 (legacy) and 11. [any] */
int getIntChoiceCount (int intIndex) noexcept;

/** Choice text of value `value` of int parameter `intIndex`, through that row's text function; an
    empty text when the row has no choice list or the index is out of range. [any] */
const char* getIntChoiceText (int intIndex, int value) noexcept;
