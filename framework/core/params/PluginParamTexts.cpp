/*
 * Turns integer parameter values and type codes into display texts and unit suffixes. The constant
 * arrays hold the texts in value order, and the getters look them up, for the greater part through
 * pick, which replaces an out-of-range value with a fallback text. For generic access by parameter
 * index, intChoiceRows pairs an int row with its list length and getter, and a compile-time step
 * spreads those pairs into intChoiceLists, which getIntChoiceCount and getIntChoiceText read
 * through choiceListOf. Nothing here changes at run time, so calls may come in any order, and the
 * returned pointers refer to constant literals that callers must not free.
 */
#include "PluginParamTexts.h"

#include "PluginParamIds.h"

#include <array>
#include <cstddef>
#include <iterator>

namespace
{
// Looks a text up by position, so the order of an array is the meaning of the parameter values:
// inserting or moving an entry changes what existing values display. Add new texts at the end.
template <std::size_t N>
const char* pick (const std::array<const char*, N>& texts, int value, const char* outOfRange) noexcept
{
    // Both bounds are tested on the signed value before the cast. A value of -1 cast to
    // std::size_t first would become a huge index and read outside the array.
    return (value >= 0 && value < (int) N) ? texts[(std::size_t) value] : outOfRange;
}

// Variant for lists whose first entry serves as the fallback: with the three unitsTexts, values -1
// and 3 both give "Samples". The array needs at least one entry, because texts[0] is read on every
// call, even when value is in range.
template <std::size_t N>
const char* pick (const std::array<const char*, N>& texts, int value) noexcept
{
    return pick (texts, value, texts[0]);
}

// Prefixed lists hold the prefix and bare text joined, so every text stays one constant literal.
constexpr std::array<const char*, 3> unitsTexts { "Samples", "Time (ms)", "Beats" };
constexpr std::array<const char*, 3> historyUnitsTexts { "Samples", "Time (secs)", "Beats" };
// Not interchangeable with historyUnitsTexts: "Time (mins)" takes position 2 here and moves
// "Beats" to 3, so the value 2 means beats in one list and minutes in the other.
constexpr std::array<const char*, 4> historyUnitsV2Texts { "Samples", "Time (secs)", "Time (mins)", "Beats" };
// The first three positions follow the same order as unitsTexts (samples, ms, beats); position 3
// exists only in the attack and release lists.
constexpr std::array<const char*, 4> attackUnitsTexts {
    "Attack: samples", "Attack: ms", "Attack: beats", "Attack: look-ahead"
};
constexpr std::array<const char*, 4> releaseUnitsTexts {
    "Release: samples", "Release: ms", "Release: beats", "Release: look-ahead"
};
constexpr std::array<const char*, 3> rateModeTexts { "Linear rate: OFF",
                                                     "Linear rate: Peak",
                                                     "Linear rate: Fixed" };
// Nine modes, 0 to 8, with 0 meaning off; an out-of-range value therefore also displays as
// "Look-ahead: OFF".
constexpr std::array<const char*, 9> lookaheadModeTexts {
    "Look-ahead: OFF",    "Look-ahead: Offset", "Look-ahead: Avg",    "Look-ahead: Peak", "Look-ahead: Floor",
    "Look-ahead: Pctile", "Look-ahead: TrMean", "Look-ahead: WtdAvg", "Look-ahead: Trend"
};
// Positions 0 to 4 are the unlinked types and 5 to 9 their linked forms in the same order, so RMS
// at 2 has its linked form at 7. The integrated pair at 10 and 11 breaks that offset of five. The
// size comes from numLoudnessTypes: too many texts fail to compile, but too few leave null
// pointers at the end, which pick would return as they are.
constexpr std::array<const char*, numLoudnessTypes> loudnessTypeTexts {
    "Momentary",          "Short term",          "RMS",          "True Peak",          "Peak",
    "Momentary (Linked)", "Short term (Linked)", "RMS (Linked)", "True Peak (Linked)", "Peak (Linked)",
    "Integrated",         "Integrated (Linked)"
};
// Shown for a loudness type outside the list, such as -1. It is kept out of loudnessTypeTexts so
// that it has no position and is not counted as a choice.
constexpr const char* autoText = "Auto";
constexpr std::array<const char*, 4> distributionTypeTexts {
    "Uniform distribution", "Normal distribution", "Reference distribution", "Source distribution"
};
constexpr std::array<const char*, 2> rasterTypeTexts { "None", "Histogram: Spectral" };
constexpr std::array<const char*, 6> deltaFieldTypeTexts {
    "None", "Swirl", "Pull", "Spiral", "Wave", "Polar"
};
// Must keep the same order as meterTypeShortTexts, since getMeterTypeText indexes either array
// with the same value. Only the last three entries, positions 8 to 10, differ between the two.
constexpr std::array<const char*, numMeterTypes> meterTypeFullTexts { "Integrated (LUFS)",
                                                                      "History Average",
                                                                      "History Peak",
                                                                      "History Min",
                                                                      "Global Average",
                                                                      "Global Peak",
                                                                      "Global Min",
                                                                      "Source",
                                                                      "PSR (True Peak - Short-Term)",
                                                                      "PLR (True Peak - Integrated)",
                                                                      "Crest (Peak - RMS)" };
constexpr std::array<const char*, numMeterTypes> meterTypeShortTexts {
    "Integrated (LUFS)", "History Average", "History Peak", "History Min", "Global Average", "Global Peak",
    "Global Min",        "Source",          "PSR",          "PLR",         "Crest"
};
/** The legacy meter-type row offers only the first eight readouts. */
constexpr int numLegacyMeterTypes = 8;
constexpr std::array<const char*, 3> outputTypeTexts { "Normal", "Bypass", "Delta" };
// U+203A SINGLE RIGHT-POINTING ANGLE QUOTATION MARK, UTF-8 encoded.
constexpr std::array<const char*, 6> dynamicsTypeTexts {
    "Source \xe2\x80\xba Target", "Compression: downward", "Compression: upward",
    "Expansion: downward",        "Expansion: upward",     "Soft Limiting"
};
// Differs from lowLevelModeTexts at position 0: "Low-Level Makeup" here, "Low-Level: Disabled"
// there. Positions 1 to 3 name hold, bypass and gate in both.
constexpr std::array<const char*, 4> lowLevelTypeTexts {
    "Low-Level Makeup", "Low-Level Hold", "Low-Level Bypass", "Low-Level Gate"
};
// The three layout lists agree on positions 0 to 2 (none, auto, this signal only). Positions 3 and
// 4 name the other two signals, so they must be read against the right list: 3 is "Source over
// Target" here but "Target over Source" in layoutTargetTexts.
constexpr std::array<const char*, 5> layoutSourceTexts {
    "None", "Auto", "Source only", "Source over Target", "Source over Output"
};
constexpr std::array<const char*, 5> layoutTargetTexts {
    "None", "Auto", "Target only", "Target over Source", "Target over Output"
};
constexpr std::array<const char*, 5> layoutOutputTexts {
    "None", "Auto", "Output only", "Output over Source", "Output over Target"
};
constexpr std::array<const char*, 2> adaptiveTypeTexts { "Silence", "Threshold" };
// Two choices are folded into one value: value / 2 picks natural or inertial, and value % 2 picks
// dithered or direct. For example, 3 gives 1 and 1, "Inertial: direct".
constexpr std::array<const char*, 4> ballisticsTypeTexts {
    "Natural: dithered", "Natural: direct", "Inertial: dithered", "Inertial: direct"
};
constexpr std::array<const char*, 3> limiterModeTexts { "Limiter: Disabled",
                                                        "Limiter: True Peak",
                                                        "Limiter: Peak" };
constexpr std::array<const char*, 2> distributionRangeTexts { "Min/Max", "Loudness/Range" };
constexpr std::array<const char*, 3> gateAttackTexts { "Gate attack: sync",
                                                       "Gate attack: ms",
                                                       "Gate attack: ms-soft" };
constexpr std::array<const char*, 3> gateReleaseTexts { "Gate release: sync",
                                                        "Gate release: ms",
                                                        "Gate release: ms-soft" };
// The value is a position and not a size: position i stands for 128 << i, so 3 is 1024 and 9 is
// 65536. Passing the size itself goes wrong quietly, as 1024 is out of range and displays as
// "128".
constexpr std::array<const char*, 10> fftWindowSizeTexts { "128",  "256",  "512",   "1024",  "2048",
                                                           "4096", "8192", "16384", "32768", "65536" };
constexpr std::array<const char*, 5> fftWindowTypeTexts { "Rect", "Hann", "Hamming", "Blackman", "Kaiser" };
constexpr std::array<const char*, 4> fftScaleTypeTexts {
    "FFT Scale: Linear", "FFT Scale: Log", "FFT Scale: Note", "FFT Scale: Mel"
};
constexpr std::array<const char*, 2> channelModeTexts { "Channel-linked", "Channel-select" };
constexpr std::array<const char*, 2> rasterOrientationTexts { "Vertical", "Horizontal" };
constexpr std::array<const char*, 9> loudnessContourTypeTexts {
    "None (Flat)",           "K-weighting (LUFS)",          "ECMA-418 (Precise)",
    "ISO 226:2003 (Modern)", "ISO 226:2023 (Refined)",      "Fletcher-Munson (Classic)",
    "ITU-R 468 (Broadcast)", "A-Weighting (Environmental)", "C-Weighting (High-SPL)"
};
constexpr const char* unknownContourText = "Unknown";
// Positions are local to this list and do not match loudnessContourTypeTexts: A-weighting is 3
// here and 7 there. A value must be translated, not copied, when going from one list to the other.
constexpr std::array<const char*, 5> iirContourTypeTexts {
    "K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting"
};
constexpr std::array<const char*, 3> splContourTypeTexts { "ISO 226:2003",
                                                           "ISO 226:2023",
                                                           "Fletcher-Munson" };
constexpr std::array<const char*, 2> phaseModeTexts { "Minimum Phase", "Linear Phase" };
// The two headphone entries have to stay at positions 3 and 4, because firstDialogSignal and
// lastDialogSignal select the matching instructions by those numbers.
constexpr std::array<const char*, 5> calibrationSignalTexts { "Speakers: Pink Noise (Band-Limited)",
                                                              "Speakers: Sine Wave at 1 kHz",
                                                              "Speakers: Pink Noise (Full Bandwidth)",
                                                              "Headphones: Dialog (Male)",
                                                              "Headphones: Dialog (Female)" };
constexpr std::array<const char*, 4> marivaneModeTexts {
    "Compensated Gain Control", "Compensated AGC", "Translation Check", "Gain Control"
};
constexpr std::array<const char*, 3> gainChangeWriteTexts { "Gain Write: Disabled",
                                                            "Gain Write: Native",
                                                            "Gain Write: Compatibility" };
constexpr std::array<const char*, 3> toleranceModeTexts { "Dead Zone", "LRA Scaling", "Adaptive" };
// The "Trg" forms sit three positions after their plain forms: "Engage" is 1 and "Engage Trg" 4,
// "Disengage" is 2 and "Disengage Trg" 5.
constexpr std::array<const char*, 6> sidechainModeTexts { "Disabled", "Engage",     "Disengage",
                                                          "Direct",   "Engage Trg", "Disengage Trg" };
// Shared by the low-pass and high-pass slope rows of the detector EQ, so an edit here changes
// both.
constexpr std::array<const char*, 6> detectorSlopeTexts { "6 dB/oct",  "12 dB/oct", "18 dB/oct",
                                                          "24 dB/oct", "36 dB/oct", "48 dB/oct" };
// Matches eqBandTypeTexts for positions 0 to 2 only; position 3 is "Band-pass" here and "Notch"
// there.
constexpr std::array<const char*, 4> midBandShapeTexts { "Bell", "Low shelf", "High shelf", "Band-pass" };
constexpr std::array<const char*, 5> monitorModeTexts {
    "Monitor Off", "Detector (Post Mix)", "Pre-EQ", "Post-EQ", "Delta (Wet - Dry)"
};
// Starts at 12 dB/oct, one step later than detectorSlopeTexts, so the same value means a steeper
// slope here: 1 is 18 dB/oct in this list and 12 dB/oct in the detector list.
constexpr std::array<const char*, 5> utilitySlopeTexts {
    "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct"
};
constexpr std::array<const char*, 5> eqBandTypeTexts { "Bell", "Low shelf", "High shelf", "Notch", "Tilt" };
constexpr std::array<const char*, 2> responseModeTexts { "Auto", "Manual" };
// The times do not rise with the position: "Traditional (300ms)" comes last, at 4, after 3000 ms.
// Sorting the list by time would change the meaning of the values.
constexpr std::array<const char*, 5> timingModeTexts {
    "Tight (25ms)", "Focus (100ms)", "Present (400ms)", "Deep (3000ms)", "Traditional (300ms)"
};
// Reads like two flags: 1 is the tail guard, 2 the transient guard and 3 both together.
// syncThresholdModeTexts follows the same pattern with main and reference.
constexpr std::array<const char*, 4> guardModeTexts {
    "Disabled", "Tail Guard", "Transient Guard", "Dual Guard"
};
constexpr std::array<const char*, 2> compensationModeTexts { "Average", "Integrated" };
// Holds "None" at position 0, which shifts the other entries by one against compensationModeTexts:
// average is 1 here and 0 there.
constexpr std::array<const char*, 3> optimizerCompensationTexts { "Compensation: None",
                                                                  "Compensation: Average",
                                                                  "Compensation: Integrated" };
constexpr std::array<const char*, 3> syncModeTexts { "Match", "Ceiling", "Floor" };
constexpr std::array<const char*, 4> syncThresholdModeTexts { "Off", "Main", "Reference", "Both" };
constexpr std::array<const char*, 2> syncQuietReferenceTexts { "Hold", "Release" };
// From position 1 on, each entry sits one below its place in loudnessContourTypeTexts, which has
// K-weighting at 1. ISO 226:2003 is 2 here and 3 there, so reading one list's value with the
// other's getter names the wrong curve.
constexpr std::array<const char*, 4> legacyContourTexts {
    "None (Flat)", "ECMA-418 (Precise)", "ISO 226:2003 (Modern)", "ISO 226:2023 (Refined)"
};
constexpr std::array<const char*, 7> visualizationModeTexts {
    "None",           "Histogram: loudness", "Histogram: delta", "History: loudness",
    "History: delta", "Combined: loudness",  "Combined: delta"
};
constexpr std::array<const char*, 2> keyDisplayTexts { "None", "Key Probability" };
constexpr std::array<const char*, 5> lowLevelModeTexts {
    "Low-Level: Disabled", "Low-Level: Hold", "Low-Level: Bypass", "Low-Level: Gate", "Low-Level: Target"
};
// In the order of the algorithm numbers, which is not that of the loudness types: integrated is 5
// here, while position 5 of loudnessTypeTexts is the linked momentary type.
constexpr std::array<const char*, numLoudnessAlgorithms> algorithmNames {
    "LUFS Momentary", "LUFS Short-Term", "RMS", "True Peak", "Peak", "LUFS Integrated"
};
constexpr std::array<const char*, numMeasurementTypes> signalNames { "Source", "Normal", "Target", "Output" };

// The unit texts begin with a space so that they can be appended straight to a number, as in "-14
// LUFS". Code that adds its own space would produce two.
constexpr const char* unitLufs = " LUFS";
constexpr const char* unitDbfs = " dBFS";
constexpr const char* unitDbtp = " dBTP";
constexpr const char* unitDb = " dB";
constexpr const char* unitLu = " LU";

// Adjacent literals are joined without a separator, so the space at the end of the first piece is
// needed to keep "quiet room" apart.
constexpr const char* dialogInstructions =
    "adjust trim until dialog volume matches a normal conversation in a quiet "
    "room at a distance of about 3 feet";
constexpr const char* speakerInstructions =
    "adjust reference SPL slider and/or speaker volume to match SPL meter "
    "reading (C-weighted, slow)";
/** Calibration signals 3 and 4 are the headphone dialog recordings. */
constexpr int firstDialogSignal = 3;
constexpr int lastDialogSignal = 4;

using ChoiceTextFn = const char* (*) (int) noexcept;

struct IntChoiceList
{
    // Zero marks a row without a choice list. The compile-time fill of intChoiceLists also reads
    // zero as "not yet taken", so a listed row needs a count above zero.
    int count = 0;
    // Turns a value into its text; null when the row has no list, so it must be tested before the
    // call. The pointer type includes noexcept, so a getter without it cannot be entered in the
    // table.
    ChoiceTextFn text = nullptr;
};

// Narrows the value to 0 to 7 before the lookup, because getMeterTypeText itself accepts the later
// readouts too. Without this step the value 8 would show the PSR text; with it, 8 becomes 0 and
// shows "Integrated (LUFS)".
const char* legacyMeterTypeText (int value) noexcept
{
    return getMeterTypeText (value >= 0 && value < numLegacyMeterTypes ? value : 0, true);
}

// Fixes the second argument to the full texts, since a choice list stores a function that takes
// only the value.
const char* meterTypeV2Text (int value) noexcept
{
    return getMeterTypeText (value, true);
}

// An out-of-range value gives "Auto" here, a text that does not appear among the values counted
// for the row.
const char* loudnessTypeChoiceText (int value) noexcept
{
    return getLoudnessTypeText (value);
}

/** The int rows that offer a choice list, with the list's length and texts. */
struct IntChoiceRow
{
    // Position of the parameter among the int rows, from 0 to numPluginParamInts - 1. It must not
    // occur twice in intChoiceRows.
    int intIndex;
    IntChoiceList list;
};

// The order of these entries has no effect, since they are spread out by intIndex. What matters is
// that the count comes from the same array the getter reads: too large a count would offer extra
// choices that repeat the fallback text, and too small a one would hide the last choices. Several
// rows may share one array and getter, as the eight EQ band types do.
constexpr IntChoiceRow intChoiceRows[] = {
    { PARAM_INT_BLOCK_SIZE_UNITS, { (int) std::size (unitsTexts), getBlockSizeUnitsText } },
    { PARAM_INT_LOOKAHEAD_BUDGET_UNITS, { (int) std::size (unitsTexts), getBlockSizeUnitsText } },
    { PARAM_INT_ATTACK_BUDGET_UNITS, { (int) std::size (unitsTexts), getBlockSizeUnitsText } },
    { PARAM_INT_HISTORY_LENGTH_UNITS, { (int) std::size (historyUnitsTexts), getHistoryLengthUnitsText } },
    { PARAM_INT_HISTORY_LENGTH_UNITS_V2,
      { (int) std::size (historyUnitsV2Texts), getHistoryLengthUnitsV2Text } },
    { PARAM_INT_ATTACK_UNITS, { (int) std::size (attackUnitsTexts), getAttackUnitsText } },
    { PARAM_INT_RELEASE_UNITS, { (int) std::size (releaseUnitsTexts), getReleaseUnitsText } },
    { PARAM_INT_RATE_MODE, { (int) std::size (rateModeTexts), getRateModeText } },
    { PARAM_INT_LOOKAHEAD_MODE_V2, { (int) std::size (lookaheadModeTexts), getLookaheadModeText } },
    { PARAM_INT_LOUDNESS_TYPE_V2, { (int) numLoudnessTypes, loudnessTypeChoiceText } },
    { PARAM_INT_DISTRIBUTION_TYPE, { (int) std::size (distributionTypeTexts), getDistributionTypeText } },
    { PARAM_INT_RASTER_TYPE, { (int) std::size (rasterTypeTexts), getRasterTypeText } },
    { PARAM_INT_DELTA_FIELD_TYPE, { (int) std::size (deltaFieldTypeTexts), getDeltaFieldTypeText } },
    { PARAM_INT_METER_TYPE, { (int) numLegacyMeterTypes, legacyMeterTypeText } },
    { PARAM_INT_METER_TYPE_V2, { (int) numMeterTypes, meterTypeV2Text } },
    { PARAM_INT_OUTPUT_TYPE, { (int) std::size (outputTypeTexts), getOutputTypeText } },
    { PARAM_INT_DYNAMICS_TYPE, { (int) std::size (dynamicsTypeTexts), getDynamicsTypeText } },
    { PARAM_INT_LOW_LEVEL_TYPE_V3, { (int) std::size (lowLevelTypeTexts), getLowLevelTypeText } },
    { PARAM_INT_LAYOUT_SOURCE_MODE, { (int) std::size (layoutSourceTexts), getLayoutSourceModeText } },
    { PARAM_INT_LAYOUT_TARGET_MODE, { (int) std::size (layoutTargetTexts), getLayoutTargetModeText } },
    { PARAM_INT_LAYOUT_OUTPUT_MODE, { (int) std::size (layoutOutputTexts), getLayoutOutputModeText } },
    { PARAM_INT_ADAPTIVE_TYPE, { (int) std::size (adaptiveTypeTexts), getAdaptiveTypeText } },
    { PARAM_INT_BALLISTICS_TYPE, { (int) std::size (ballisticsTypeTexts), getBallisticsTypeText } },
    { PARAM_INT_LIMITER_MODE, { (int) std::size (limiterModeTexts), getLimiterModeText } },
    { PARAM_INT_DISTRIBUTION_RANGE_TYPE,
      { (int) std::size (distributionRangeTexts), getDistributionRangeTypeText } },
    { PARAM_INT_GATE_ATTACK_MODE, { (int) std::size (gateAttackTexts), getGateAttackModeText } },
    { PARAM_INT_GATE_RELEASE_MODE, { (int) std::size (gateReleaseTexts), getGateReleaseModeText } },
    { PARAM_INT_FFT_WINDOW_SIZE, { (int) std::size (fftWindowSizeTexts), getFftWindowSizeText } },
    { PARAM_INT_FFT_WINDOW_TYPE, { (int) std::size (fftWindowTypeTexts), getFftWindowTypeText } },
    { PARAM_INT_FFT_SCALE_TYPE_V2, { (int) std::size (fftScaleTypeTexts), getFftScaleTypeText } },
    { PARAM_INT_CHANNEL_MODE, { (int) std::size (channelModeTexts), getChannelModeText } },
    { PARAM_INT_RASTER_ORIENTATION, { (int) std::size (rasterOrientationTexts), getRasterOrientationText } },
    { PARAM_INT_LOUDNESS_CONTOUR_TYPE,
      { (int) std::size (loudnessContourTypeTexts), getLoudnessContourTypeText } },
    { PARAM_INT_IIR_CONTOUR_TYPE_V2, { (int) std::size (iirContourTypeTexts), getIirContourTypeText } },
    { PARAM_INT_SPL_CONTOUR_TYPE, { (int) std::size (splContourTypeTexts), getSplContourTypeText } },
    { PARAM_INT_PHASE_MODE, { (int) std::size (phaseModeTexts), getPhaseModeText } },
    { PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2,
      { (int) std::size (calibrationSignalTexts), getCalibrationSignalTypeText } },
    { PARAM_INT_MARIVANE_MODE_V2, { (int) std::size (marivaneModeTexts), getMarivaneModeText } },
    { PARAM_INT_GAIN_CHANGE_WRITE_MODE,
      { (int) std::size (gainChangeWriteTexts), getGainChangeWriteModeText } },
    { PARAM_INT_TOLERANCE_MODE, { (int) std::size (toleranceModeTexts), getToleranceModeText } },
    { PARAM_INT_SIDECHAIN_MODE_V2, { (int) std::size (sidechainModeTexts), getSidechainModeText } },
    { PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE,
      { (int) std::size (detectorSlopeTexts), getDetectorEqSlopeText } },
    { PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE,
      { (int) std::size (detectorSlopeTexts), getDetectorEqSlopeText } },
    { PARAM_INT_DETECTOR_EQ_MID_BAND_SHAPE,
      { (int) std::size (midBandShapeTexts), getDetectorEqMidBandShapeText } },
    { PARAM_INT_DETECTOR_EQ_MONITOR_MODE,
      { (int) std::size (monitorModeTexts), getDetectorEqMonitorModeText } },
    { PARAM_INT_EQ_UTIL_LP_SLOPE, { (int) std::size (utilitySlopeTexts), getEqUtilitySlopeText } },
    { PARAM_INT_EQ_UTIL_HP_SLOPE, { (int) std::size (utilitySlopeTexts), getEqUtilitySlopeText } },
    { PARAM_INT_RESPONSE_MODE, { (int) std::size (responseModeTexts), getResponseModeText } },
    { PARAM_INT_TIMING_MODE_V3, { (int) std::size (timingModeTexts), getTimingModeText } },
    { PARAM_INT_GUARD_MODE, { (int) std::size (guardModeTexts), getGuardModeText } },
    { PARAM_INT_COMPENSATION_MODE, { (int) std::size (compensationModeTexts), getCompensationModeText } },
    { PARAM_INT_OPTIMIZER_COMPENSATION_MODE,
      { (int) std::size (optimizerCompensationTexts), getOptimizerCompensationModeText } },
    { PARAM_INT_SYNC_MODE, { (int) std::size (syncModeTexts), getSyncModeText } },
    { PARAM_INT_SYNC_THRESHOLD_MODE, { (int) std::size (syncThresholdModeTexts), getSyncThresholdModeText } },
    { PARAM_INT_SYNC_QUIET_REFERENCE_MODE,
      { (int) std::size (syncQuietReferenceTexts), getSyncQuietReferenceModeText } },
    { PARAM_INT_EQ_BAND1_TYPE, { (int) std::size (eqBandTypeTexts), getEqBandTypeText } },
    { PARAM_INT_EQ_BAND2_TYPE, { (int) std::size (eqBandTypeTexts), getEqBandTypeText } },
    { PARAM_INT_EQ_BAND3_TYPE, { (int) std::size (eqBandTypeTexts), getEqBandTypeText } },
    { PARAM_INT_EQ_BAND4_TYPE, { (int) std::size (eqBandTypeTexts), getEqBandTypeText } },
    { PARAM_INT_EQ_BAND5_TYPE, { (int) std::size (eqBandTypeTexts), getEqBandTypeText } },
    { PARAM_INT_EQ_BAND6_TYPE, { (int) std::size (eqBandTypeTexts), getEqBandTypeText } },
    { PARAM_INT_EQ_BAND7_TYPE, { (int) std::size (eqBandTypeTexts), getEqBandTypeText } },
    { PARAM_INT_EQ_BAND8_TYPE, { (int) std::size (eqBandTypeTexts), getEqBandTypeText } },
};

/** The choice list of every int row, by row index; rows without a list have count 0. */
constexpr auto intChoiceLists = [] {
    // Starts with count 0 and a null text in every slot, which stays as it is for rows without a
    // list and lets the loop below recognise a slot already filled. Because the result is
    // constexpr, the loop runs during compilation, where reaching a throw is an error rather than
    // an exception.
    std::array<IntChoiceList, numPluginParamInts> lists {};
    for (const auto& row : intChoiceRows)
    {
        // A row listed twice, or out of range, stops the build here.
        if (row.intIndex < 0 || row.intIndex >= numPluginParamInts ||
            lists[(std::size_t) row.intIndex].count != 0)
            throw "intChoiceRows: each int row at most once";
        // From here on the slot has a non-zero count, which is what exposes a second entry for the
        // same row. An entry with count 0 would slip past that test.
        lists[(std::size_t) row.intIndex] = row.list;
    }
    return lists;
}();

// Bounds-checks the index for both public lookups. A bad index yields the same empty list as a
// valid row without choices, so callers cannot tell the two apart.
IntChoiceList choiceListOf (int intIndex) noexcept
{
    if (intIndex < 0 || intIndex >= numPluginParamInts)
        return { 0, nullptr };
    return intChoiceLists[(std::size_t) intIndex];
}
} // namespace

//==============================================================================
const char* getLoudnessTypeText (int type) noexcept
{
    // Uses the explicit fallback, so an out-of-range type reads "Auto" instead of being shown as
    // "Momentary".
    return pick (loudnessTypeTexts, type, autoText);
}

const char* getLoudnessAlgorithmTypeName (int algorithm) noexcept
{
    return pick (algorithmNames, algorithm);
}

const char* getSignalTypeName (int measurementType) noexcept
{
    return pick (signalNames, measurementType);
}

// Gives the unit for an absolute level. Momentary, short-term and integrated types, linked or not,
// take the default branch, and so does an out-of-range type, whose name reads "Auto".
const char* getLoudnessTypeUnit (int type) noexcept
{
    switch (type)
    {
        case LOUDNESS_TYPE_RMS:
        case LOUDNESS_TYPE_PEAK:
        case LOUDNESS_TYPE_RMS_LINKED:
        case LOUDNESS_TYPE_PEAK_LINKED:
            return unitDbfs;
        case LOUDNESS_TYPE_TRUE_PEAK:
        case LOUDNESS_TYPE_TRUE_PEAK_LINKED:
            return unitDbtp;
        default:
            return unitLufs;
    }
}

// Gives the unit for a difference between two levels, where the reference point cancels out: dBFS
// and dBTP both become dB, and LUFS becomes LU. True peak therefore needs no case of its own here.
// A new type in dBFS or dBTP has to be added to this switch and to getLoudnessTypeUnit, or it
// falls back to the loudness units.
const char* getLoudnessTypeDeltaUnit (int type) noexcept
{
    switch (type)
    {
        case LOUDNESS_TYPE_RMS:
        case LOUDNESS_TYPE_TRUE_PEAK:
        case LOUDNESS_TYPE_PEAK:
        case LOUDNESS_TYPE_RMS_LINKED:
        case LOUDNESS_TYPE_TRUE_PEAK_LINKED:
        case LOUDNESS_TYPE_PEAK_LINKED:
            return unitDb;
        default:
            return unitLu;
    }
}

// Fixed to dB whatever the loudness type; getLoudnessTypeDeltaUnit is the one that distinguishes
// dB from LU.
const char* getDeltaUnit() noexcept
{
    return unitDb;
}

const char* getMeterTypeText (int meterType, bool full) noexcept
{
    return full ? pick (meterTypeFullTexts, meterType) : pick (meterTypeShortTexts, meterType);
}

// Relies on the numbering of the meter types: integrated first, then the readouts that follow the
// chosen loudness type, then PSR to crest as one unbroken run. A type inserted elsewhere would get
// the wrong unit.
const char* getMeterTypeUnits (int meterType, int loudnessType) noexcept
{
    // These readouts are differences between two levels, so loudnessType is ignored:
    // METER_TYPE_CREST gives " dB" even with a LUFS type.
    if (meterType >= METER_TYPE_PSR && meterType <= METER_TYPE_CREST)
        return unitDb;
    // Both ends are excluded: the integrated readout keeps its fixed unit, and PSR has been
    // handled above. A type in between with LOUDNESS_TYPE_TRUE_PEAK gives " dBTP".
    if (meterType > METER_TYPE_INTEGRATED && meterType < METER_TYPE_PSR)
        return getLoudnessTypeUnit (loudnessType);
    // Reached by the integrated readout and by values outside the known range, which agrees with
    // getMeterTypeText naming such values "Integrated (LUFS)".
    return unitLufs;
}

const char* getCalibrationInstructions (int calibrationSignal) noexcept
{
    // Values outside 0 to 4 get the speaker text, in step with getCalibrationSignalTypeText, which
    // shows them as the first speaker signal.
    return (calibrationSignal >= firstDialogSignal && calibrationSignal <= lastDialogSignal)
               ? dialogInstructions
               : speakerInstructions;
}

//==============================================================================
const char* getBlockSizeUnitsText (int value) noexcept
{
    // Besides the block size, this getter serves the look-ahead budget and attack budget rows, so
    // its texts must suit all three.
    return pick (unitsTexts, value);
}
const char* getHistoryLengthUnitsText (int value) noexcept
{
    return pick (historyUnitsTexts, value);
}
const char* getHistoryLengthUnitsV2Text (int value) noexcept
{
    return pick (historyUnitsV2Texts, value);
}
const char* getAttackUnitsText (int value) noexcept
{
    return pick (attackUnitsTexts, value);
}
const char* getReleaseUnitsText (int value) noexcept
{
    return pick (releaseUnitsTexts, value);
}
const char* getRateModeText (int value) noexcept
{
    return pick (rateModeTexts, value);
}
const char* getLookaheadModeText (int value) noexcept
{
    return pick (lookaheadModeTexts, value);
}
const char* getDistributionTypeText (int value) noexcept
{
    return pick (distributionTypeTexts, value);
}
const char* getRasterTypeText (int value) noexcept
{
    return pick (rasterTypeTexts, value);
}
const char* getDeltaFieldTypeText (int value) noexcept
{
    return pick (deltaFieldTypeTexts, value);
}
const char* getOutputTypeText (int value) noexcept
{
    return pick (outputTypeTexts, value);
}
const char* getDynamicsTypeText (int value) noexcept
{
    return pick (dynamicsTypeTexts, value);
}
const char* getLowLevelTypeText (int value) noexcept
{
    return pick (lowLevelTypeTexts, value);
}
const char* getLayoutSourceModeText (int value) noexcept
{
    return pick (layoutSourceTexts, value);
}
const char* getLayoutTargetModeText (int value) noexcept
{
    return pick (layoutTargetTexts, value);
}
const char* getLayoutOutputModeText (int value) noexcept
{
    return pick (layoutOutputTexts, value);
}
const char* getAdaptiveTypeText (int value) noexcept
{
    return pick (adaptiveTypeTexts, value);
}
const char* getBallisticsTypeText (int value) noexcept
{
    return pick (ballisticsTypeTexts, value);
}
const char* getLimiterModeText (int value) noexcept
{
    return pick (limiterModeTexts, value);
}

// Treats the value as a yes/no choice without pick, so the fallback is the second text: -1 and 5
// both give "Loudness/Range", and only 0 gives "Min/Max".
const char* getDistributionRangeTypeText (int value) noexcept
{
    return value == 0 ? distributionRangeTexts[0] : distributionRangeTexts[1];
}

const char* getGateAttackModeText (int value) noexcept
{
    return pick (gateAttackTexts, value);
}
const char* getGateReleaseModeText (int value) noexcept
{
    return pick (gateReleaseTexts, value);
}
const char* getFftWindowSizeText (int value) noexcept
{
    return pick (fftWindowSizeTexts, value);
}
const char* getFftWindowTypeText (int value) noexcept
{
    return pick (fftWindowTypeTexts, value);
}
const char* getFftScaleTypeText (int value) noexcept
{
    return pick (fftScaleTypeTexts, value);
}
const char* getChannelModeText (int value) noexcept
{
    return pick (channelModeTexts, value);
}
const char* getRasterOrientationText (int value) noexcept
{
    return pick (rasterOrientationTexts, value);
}

const char* getLoudnessContourTypeText (int value) noexcept
{
    // Names an out-of-range value "Unknown", because the first entry, "None (Flat)", would look
    // like a real choice. The other contour getters fall back to their first entry.
    return pick (loudnessContourTypeTexts, value, unknownContourText);
}

const char* getIirContourTypeText (int value) noexcept
{
    return pick (iirContourTypeTexts, value);
}
const char* getSplContourTypeText (int value) noexcept
{
    return pick (splContourTypeTexts, value);
}
const char* getPhaseModeText (int value) noexcept
{
    return pick (phaseModeTexts, value);
}
const char* getCalibrationSignalTypeText (int value) noexcept
{
    return pick (calibrationSignalTexts, value);
}
const char* getMarivaneModeText (int value) noexcept
{
    return pick (marivaneModeTexts, value);
}
const char* getGainChangeWriteModeText (int value) noexcept
{
    return pick (gainChangeWriteTexts, value);
}
const char* getToleranceModeText (int value) noexcept
{
    return pick (toleranceModeTexts, value);
}
const char* getSidechainModeText (int value) noexcept
{
    return pick (sidechainModeTexts, value);
}
const char* getDetectorEqSlopeText (int value) noexcept
{
    return pick (detectorSlopeTexts, value);
}
const char* getDetectorEqMidBandShapeText (int value) noexcept
{
    return pick (midBandShapeTexts, value);
}
const char* getDetectorEqMonitorModeText (int value) noexcept
{
    return pick (monitorModeTexts, value);
}
const char* getEqUtilitySlopeText (int value) noexcept
{
    return pick (utilitySlopeTexts, value);
}
const char* getEqBandTypeText (int value) noexcept
{
    // Shared by the rows of all eight EQ bands; an out-of-range value reads "Bell".
    return pick (eqBandTypeTexts, value);
}
const char* getResponseModeText (int value) noexcept
{
    return pick (responseModeTexts, value);
}
const char* getTimingModeText (int value) noexcept
{
    return pick (timingModeTexts, value);
}
const char* getGuardModeText (int value) noexcept
{
    return pick (guardModeTexts, value);
}
const char* getCompensationModeText (int value) noexcept
{
    return pick (compensationModeTexts, value);
}
const char* getOptimizerCompensationModeText (int value) noexcept
{
    return pick (optimizerCompensationTexts, value);
}
const char* getSyncModeText (int value) noexcept
{
    return pick (syncModeTexts, value);
}
const char* getSyncThresholdModeText (int value) noexcept
{
    return pick (syncThresholdModeTexts, value);
}
const char* getSyncQuietReferenceModeText (int value) noexcept
{
    return pick (syncQuietReferenceTexts, value);
}
const char* getLegacyContourTypeText (int value) noexcept
{
    // No entry of intChoiceRows uses this getter, nor the three for visualization mode, key
    // display and low-level mode. Their texts are therefore reached only by direct calls and not
    // through getIntChoiceText.
    return pick (legacyContourTexts, value);
}
const char* getVisualizationModeText (int value) noexcept
{
    return pick (visualizationModeTexts, value);
}
const char* getKeyDisplayText (int value) noexcept
{
    return pick (keyDisplayTexts, value);
}
const char* getLowLevelModeText (int value) noexcept
{
    return pick (lowLevelModeTexts, value);
}

//==============================================================================
int getIntChoiceCount (int intIndex) noexcept
{
    // Valid choices run from 0 to this count minus 1. For PARAM_INT_PHASE_MODE the count is 2, and
    // values 0 and 1 give "Minimum Phase" and "Linear Phase" through getIntChoiceText. A result of
    // 0 means there is nothing to list.
    return choiceListOf (intIndex).count;
}

const char* getIntChoiceText (int intIndex, int value) noexcept
{
    const auto list = choiceListOf (intIndex);
    // Returns an empty text, never a null pointer, for a row without choices or a bad index. The
    // value is not compared with the count; the row's own getter applies its fallback, so 7 for
    // the phase mode gives "Minimum Phase".
    return list.text != nullptr ? list.text (value) : "";
}
