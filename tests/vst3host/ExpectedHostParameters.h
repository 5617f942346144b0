/*
 * Holds compile-time reference tables of what a host should be shown for each parameter, plus a
 * small lookup over one of them. The main table fixes the order, so a row's position in it is as
 * much a part of the expectation as its fields. The smaller tables for units, choice names and
 * plain-number ints refer back to the main one by the identifier string alone, and their own order
 * carries no meaning. Nothing here ties those strings together, so renaming an identifier means
 * changing it in each table that lists it. Everything is constant, so there is no shared state and
 * no call order to respect.
 */
#pragma once

// The host parameter list as a host must see it: identifier, display name and host range in host
// order as a plug-in (127 rows). Shared by the processor tests and the headless VST3 host test.

#include <array>
#include <string_view>

namespace expected_host_parameters
{
// Says which of three separately numbered stores a row's index counts in, and how to read its
// range. It can't be inferred from a row's position: the table runs ints, then floats, then bools,
// but closes with one more int, gainChangeWriteMode.
enum class ExpectedKind
{
    // Being the first enumerator this has the value zero, which is also what a value-initialized
    // row gets. If the table held fewer rows than its declared 127, the leftover rows would
    // compile and read as Float, index 0, with a null id.
    Float,
    // Whole-number choices with both ends included, so a row from 0 to 2 has three values. Where
    // the choices table names them, the number of names equals max + 1: fftWindowSize runs from 0
    // to 9 and has ten names.
    Int,
    // Its rows all carry the range 0 to 1 with interval 0, the same numbers as a two-value int
    // such as phaseMode, so only the kind tells the two apart.
    Bool
};

// One expected parameter. Rows are filled by position, so the field order here is part of the
// table's format: swapping two fields of the same type, such as the trailing bools or min and max,
// would still compile while changing the meaning of every row. A new field belongs at the end,
// where existing rows would get zero or false until they are extended.
struct Row
{
    // Must be read together with the index, which means nothing by itself.
    ExpectedKind kind;
    // Unique only within its kind: index 2 is historyLengthUnits among the ints, blockSizeBeatsNum
    // among the floats and delayCompensation among the bools. It isn't the host position either,
    // since the first row of all is Int 0 and the second is Int 2. The numbers have gaps, so they
    // can't be used to count the rows of a kind.
    int index; ///< store index of its kind
    // The key the other tables use, compared character by character and with case, and unique
    // across all kinds. Version suffixes are part of it: inputGain and inputGainV2 are two
    // different parameters, each with its own row.
    const char* id;
    // Not a substitute for the id, because the version marks of the two don't line up. The id
    // marivane is shown as "Marivane gain V1", marivaneV2 as "Marivane gain V2", and marivaneV3 as
    // plain "Marivane gain".
    const char* name;
    // In the parameter's own units, not normalized to 0..1. It may be negative, and for gains
    // limited to one side zero can be either end: marivaneMin runs from -48 to 0, marivaneMax from
    // 0 to 48.
    double min;
    // Inclusive. For an int it is the last valid value, not the number of values: channelIndex
    // ends at 127 and so has 128 values.
    double max;
    // Step width in the same units as min and max, so 0.01 on attackMs is a hundredth of a
    // millisecond. Steps such as 0.01 and 0.001 have no exact binary form, so comparing them with
    // a value that has been through a float needs a tolerance. The 0 on ints and bools is a
    // filler, not a step to divide by.
    double interval; ///< float rows; 0 for ints and bools
    // Independent of meta: the four lookaheadBudget rows are meta but not automatable, while most
    // rows are the other way round.
    bool automatable;
    // Has to be read from the row and not guessed from a V1 in the name: loudnessType is shown as
    // "Loudness Type V1" and is not meta, while calibrationSignalTypeV2 has no version in its name
    // and is.
    bool meta;
    // Set on three rows: gainChangeWrite, delayCompensation and gainChangeWriteMode. Leaving them
    // out gives 124 rows, and the rows behind each one move up. Counting from 0, deltaField is at
    // position 95 in the plug-in and at 94 in the standalone application, so positions must be
    // counted after filtering.
    bool pluginOnly; ///< absent in the standalone application
};

// clang-format off
inline constexpr std::array<Row, 127> rows { {
    { ExpectedKind::Int, 0, "blockSizeUnits", "Blocksize Units", 0, 2, 0, false, false, false },
    { ExpectedKind::Int, 2, "historyLengthUnits", "History Time Units V1", 0, 2, 0, true, true, false },
    { ExpectedKind::Int, 3, "historyLengthUnitsV2", "History Time Units", 0, 3, 0, true, false, false },
    { ExpectedKind::Int, 13, "deltaFieldType", "Delta Field Type", 0, 5, 0, true, false, false },
    { ExpectedKind::Int, 21, "layoutSourceMode", "Layout Source Mode", 0, 4, 0, true, false, false },
    { ExpectedKind::Int, 22, "layoutTargetMode", "Layout Target Mode", 0, 4, 0, true, false, false },
    { ExpectedKind::Int, 23, "layoutOutputMode", "Layout Output Mode", 0, 4, 0, true, false, false },
    { ExpectedKind::Int, 36, "rasterOrientation", "Raster Orientation", 0, 1, 0, true, false, false },
    { ExpectedKind::Int, 25, "ballisticsType", "Ballistics Type", 0, 3, 0, true, false, false },
    { ExpectedKind::Int, 9, "loudnessType", "Loudness Type V1", 0, 9, 0, true, false, false },
    { ExpectedKind::Int, 10, "loudnessTypeV2", "Loudness Type", 0, 11, 0, true, false, false },
    { ExpectedKind::Int, 24, "adaptiveType", "Adaptive Type", 0, 1, 0, true, false, false },
    { ExpectedKind::Int, 38, "IIRContourType", "IIR Contour Type V1", 0, 3, 0, true, true, false },
    { ExpectedKind::Int, 39, "IIRContourTypeV2", "IIR Contour Type", 0, 4, 0, true, false, false },
    { ExpectedKind::Int, 12, "rasterType", "Raster Type", 0, 1, 0, true, false, false },
    { ExpectedKind::Int, 31, "fftWindowSize", "FFT Window Size", 0, 9, 0, true, false, false },
    { ExpectedKind::Int, 32, "fftWindowType", "FFT Window Type", 0, 4, 0, true, false, false },
    { ExpectedKind::Int, 69, "fftScaleType", "FFT Scale Type V1", 0, 2, 0, true, true, false },
    { ExpectedKind::Int, 33, "fftScaleTypeV2", "FFT Scale Type", 0, 3, 0, true, false, false },
    { ExpectedKind::Int, 34, "channelMode", "Channel Mode", 0, 1, 0, true, false, false },
    { ExpectedKind::Int, 35, "channelIndex", "Channel Index", 0, 127, 0, true, false, false },
    { ExpectedKind::Int, 41, "phaseMode", "Phase Mode", 0, 1, 0, false, false, false },
    { ExpectedKind::Int, 40, "SPLContourType", "SPL Contour Type", 0, 2, 0, true, false, false },
    { ExpectedKind::Int, 44, "marivaneMode", "Marivane Mode V1", 0, 2, 0, true, true, false },
    { ExpectedKind::Int, 45, "marivaneModeV2", "Marivane Mode", 0, 3, 0, true, false, false },
    { ExpectedKind::Int, 42, "calibrationSignalType", "Calibration Signal Type V1", 0, 2, 0, true, true, false },
    { ExpectedKind::Int, 43, "calibrationSignalTypeV2", "Calibration Signal Type", 0, 4, 0, true, true, false },
    { ExpectedKind::Int, 16, "outputType", "Output Type", 0, 2, 0, true, false, false },
    { ExpectedKind::Float, 12, "historyLength", "History time (samples)", 128, 441000, 1, true, false, false },
    { ExpectedKind::Float, 13, "historyLengthSecs", "History time (seconds)", 0.01, 10, 0.01, true, false, false },
    { ExpectedKind::Float, 14, "historyLengthMins", "History time (minutes)", 0.01, 20, 0.01, true, false, false },
    { ExpectedKind::Float, 15, "historyLengthBeatsNum", "History time (beats numerator)", 1, 16, 0.01, true, false, false },
    { ExpectedKind::Float, 16, "historyLengthBeatsDen", "History time (beats denominator)", 1, 16, 0.01, true, false, false },
    { ExpectedKind::Float, 50, "sourceR", "Source Red color", 0, 255, 1, true, false, false },
    { ExpectedKind::Float, 51, "sourceG", "Source Green color", 0, 255, 1, true, false, false },
    { ExpectedKind::Float, 52, "sourceB", "Source Blue color", 0, 255, 1, true, false, false },
    { ExpectedKind::Float, 53, "normalR", "Normal Red color", 0, 255, 1, true, false, false },
    { ExpectedKind::Float, 54, "normalG", "Normal Green color", 0, 255, 1, true, false, false },
    { ExpectedKind::Float, 55, "normalB", "Normal Blue color", 0, 255, 1, true, false, false },
    { ExpectedKind::Float, 56, "targetR", "Target Red color", 0, 255, 1, true, false, false },
    { ExpectedKind::Float, 57, "targetG", "Target Green color", 0, 255, 1, true, false, false },
    { ExpectedKind::Float, 58, "targetB", "Target Blue color", 0, 255, 1, true, false, false },
    { ExpectedKind::Float, 59, "outputR", "Output Red color", 0, 255, 1, true, false, false },
    { ExpectedKind::Float, 60, "outputG", "Output Green color", 0, 255, 1, true, false, false },
    { ExpectedKind::Float, 61, "outputB", "Output Blue color", 0, 255, 1, true, false, false },
    { ExpectedKind::Float, 90, "bucketSize", "Visualizer bucket size", 1, 64, 0.01, true, false, false },
    { ExpectedKind::Float, 69, "deltaX", "Visualizer delta field parameter X", -20, 20, 0.001, true, false, false },
    { ExpectedKind::Float, 70, "deltaY", "Visualizer delta field parameter Y", -20, 20, 0.001, true, false, false },
    { ExpectedKind::Float, 71, "deltaT", "Visualizer delta field parameter T", -20, 20, 0.001, true, false, false },
    { ExpectedKind::Float, 91, "shaderParam1", "Shader param 1", 0, 1, 0.001, true, false, false },
    { ExpectedKind::Float, 92, "shaderParam2", "Shader param 2", 0, 1, 0.001, true, false, false },
    { ExpectedKind::Float, 93, "shaderParam3", "Shader param 3", 0, 1, 0.001, true, false, false },
    { ExpectedKind::Float, 94, "panelParam1", "Panel param 1", 0, 1, 0.001, true, false, false },
    { ExpectedKind::Float, 95, "panelParam2", "Panel param 2", 0, 1, 0.001, true, false, false },
    { ExpectedKind::Float, 96, "panelParam3", "Panel param 3", 0, 1, 0.001, true, false, false },
    { ExpectedKind::Float, 89, "bpm", "BPM", 60, 200, 1, true, false, false },
    { ExpectedKind::Float, 8, "ditherStrength", "Dither strength", 0, 1, 0.01, true, false, false },
    { ExpectedKind::Float, 0, "blockSize", "Blocksize (samples)", 32, 2048, 1, false, false, false },
    { ExpectedKind::Float, 1, "blockSizeMs", "Blocksize (ms)", 0.1, 40, 0.01, false, false, false },
    { ExpectedKind::Float, 2, "blockSizeBeatsNum", "Blocksize (beats numerator)", 1, 64, 0.01, false, false, false },
    { ExpectedKind::Float, 3, "blockSizeBeatsDen", "Blocksize (beats denominator)", 1, 64, 0.01, false, false, false },
    { ExpectedKind::Float, 62, "loudnessMin", "Visualizer loudness range min", -160, 40, 0.01, true, false, false },
    { ExpectedKind::Float, 63, "loudnessMax", "Visualizer loudness range max", -160, 40, 0.01, true, false, false },
    { ExpectedKind::Float, 104, "rmsWindowMs", "RMS window (ms)", 0.1, 400, 0.01, true, false, false },
    { ExpectedKind::Float, 105, "momentaryWindowMs", "Momentary window (ms)", 0.1, 400, 0.01, true, false, false },
    { ExpectedKind::Float, 106, "shortTermWindowMs", "Short-term window (ms)", 400, 3000, 0.01, true, false, false },
    { ExpectedKind::Float, 97, "adaptiveThreshold", "Adaptive threshold", -160, 40, 0.01, true, false, false },
    { ExpectedKind::Float, 143, "kaiserBeta", "Kaiser beta", 0, 14, 0.01, true, false, false },
    { ExpectedKind::Float, 144, "referenceSPL", "Reference SPL", 20, 120, 0.01, true, false, false },
    { ExpectedKind::Float, 18, "attackMs", "Attack (ms)", 0, 3000, 0.01, true, false, false },
    { ExpectedKind::Float, 24, "releaseMs", "Release (ms)", 0, 3000, 0.01, true, false, false },
    { ExpectedKind::Float, 145, "targetSPL", "Target SPL", 20, 120, 0.01, true, false, false },
    { ExpectedKind::Float, 77, "marivane", "Marivane gain V1", -24, 24, 0.01, true, true, false },
    { ExpectedKind::Float, 78, "marivaneV2", "Marivane gain V2", -24, 24, 0.01, true, true, false },
    { ExpectedKind::Float, 79, "marivaneV3", "Marivane gain", -48, 48, 0.01, true, false, false },
    { ExpectedKind::Float, 102, "maxRangePositive", "Max range (positive)", 0, 24, 0.01, true, true, false },
    { ExpectedKind::Float, 103, "maxRangeNegative", "Max range (negative)", -24, 0, 0.01, true, true, false },
    { ExpectedKind::Float, 80, "marivaneMin", "Marivane gain min", -48, 0, 0.01, true, false, false },
    { ExpectedKind::Float, 81, "marivaneMax", "Marivane gain max", 0, 48, 0.01, true, false, false },
    { ExpectedKind::Float, 147, "calibrationOffset", "Calibration offset", -48, 12, 0.01, true, true, false },
    { ExpectedKind::Float, 82, "referenceOffsetMin", "Reference offset min", -48, 0, 0.01, true, false, false },
    { ExpectedKind::Float, 83, "referenceOffsetMax", "Reference offset max", 0, 48, 0.01, true, false, false },
    { ExpectedKind::Float, 101, "gainReduction", "Gain reduction", -35, 35, 0.01, false, false, false },
    { ExpectedKind::Float, 72, "inputGain", "Input gain V1", -24, 24, 0.01, true, true, false },
    { ExpectedKind::Float, 73, "inputGainV2", "Input gain", -24, 24, 0.01, true, false, false },
    { ExpectedKind::Float, 74, "outputGain", "Output gain V1", -24, 24, 0.01, true, true, false },
    { ExpectedKind::Float, 75, "outputGainV2", "Output gain", -24, 24, 0.01, true, false, false },
    { ExpectedKind::Float, 84, "dryWet", "Dry/Wet", 0, 100, 0.01, true, false, false },
    { ExpectedKind::Float, 4, "lookaheadBudget", "Look-ahead budget (samples)", 0, 65536, 1, false, true, false },
    { ExpectedKind::Float, 5, "lookaheadBudgetMs", "Look-ahead budget (ms)", 0, 3000, 0.01, false, true, false },
    { ExpectedKind::Float, 6, "lookaheadBudgetBeatsNum", "Look-ahead budget (beats numerator)", 0, 32, 0.01, false, true, false },
    { ExpectedKind::Float, 7, "lookaheadBudgetBeatsDen", "Look-ahead budget (beats denominator)", 0, 32, 0.01, false, true, false },
    { ExpectedKind::Float, 38, "lookaheadMs", "Lookahead V1 (ms)", 0, 4000, 0.01, true, true, false },
    { ExpectedKind::Float, 39, "lookaheadMsV2", "Lookahead (ms)", 0, 4000, 0.01, true, false, false },
    { ExpectedKind::Float, 196, "gainChangeWrite", "Gain change write", -35, 35, 0.01, true, false, true },
    { ExpectedKind::Bool, 3, "deltaField", "Delta Field", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 67, "barMode", "Bar Mode", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 7, "preferDark", "Dark Mode", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 15, "showAxis", "Show Axis", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 16, "showAxisLines", "Show Axis Lines", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 33, "hostBPM", "Host BPM", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 8, "miniMode", "Mini Mode", 0, 1, 0, false, false, false },
    { ExpectedKind::Bool, 17, "showAltAxis", "Show Alt Axis", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 18, "showAltAxisLines", "Show Alt Axis Lines", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 84, "showSpectrumPeak", "Show Spectrum Peak", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 2, "delayCompensation", "Delay Compensation", 0, 1, 0, false, false, true },
    { ExpectedKind::Bool, 19, "showPeakMeter", "Show Peak Meter", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 22, "snapshotEnableSrc", "Enable Source Snapshot", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 23, "snapshotEnableTrg", "Enable Target Snapshot", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 24, "snapshotEnableOut", "Enable Output Snapshot", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 25, "snapshotFillSrc", "Fill Source Snapshot", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 26, "snapshotFillTrg", "Fill Target Snapshot", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 27, "snapshotFillOut", "Fill Output Snapshot", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 28, "snapshotShowSrc", "Show Source Snapshot", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 29, "snapshotShowTrg", "Show Target Snapshot", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 30, "snapshotShowOut", "Show Output Snapshot", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 35, "adaptiveStartup", "Adaptive Startup", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 36, "adaptiveEdges", "Adaptive Edges", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 4, "histogramHold", "Histogram Hold", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 5, "rangeAuto", "Auto Range", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 6, "rangePerPanel", "Range Per Panel", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 1, "bypass", "Bypass", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 13, "showContour", "Show Loudness Contour", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 62, "applyGain", "Apply Gain", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 66, "adaptiveSPL", "Adaptive SPL", 0, 1, 0, true, false, false },
    { ExpectedKind::Bool, 65, "playCalibrationSignal", "Play Calibration Signal", 0, 1, 0, true, false, false },
    { ExpectedKind::Int, 46, "gainChangeWriteMode", "Gain Change Write Mode", 0, 2, 0, true, false, true },
} };
// clang-format on

/** The unit a host shows beside the value of a float parameter; floats not listed show none. */
struct Unit
{
    // Must equal the id of a float row exactly. A misspelled entry would match nothing, and its
    // parameter would then look like one without a unit.
    const char* id;
    // The bare unit text, with no leading space or brackets.
    const char* unit;
};

// clang-format off
inline constexpr Unit units[] = {
    { "historyLength", "samples" }, { "historyLengthSecs", "s" }, { "historyLengthMins", "min" },
    { "bpm", "BPM" }, { "blockSize", "samples" }, { "blockSizeMs", "ms" }, { "rmsWindowMs", "ms" },
    { "momentaryWindowMs", "ms" }, { "shortTermWindowMs", "ms" }, { "referenceSPL", "dB SPL" },
    { "attackMs", "ms" }, { "releaseMs", "ms" }, { "targetSPL", "dB SPL" }, { "marivane", "dB" },
    { "marivaneV2", "dB" }, { "marivaneV3", "dB" }, { "maxRangePositive", "dB" }, { "maxRangeNegative", "dB" },
    { "marivaneMin", "dB" }, { "marivaneMax", "dB" }, { "calibrationOffset", "dB" },
    { "referenceOffsetMin", "dB" }, { "referenceOffsetMax", "dB" }, { "gainReduction", "dB" },
    { "inputGain", "dB" }, { "inputGainV2", "dB" }, { "outputGain", "dB" }, { "outputGainV2", "dB" },
    { "dryWet", "%" }, { "lookaheadBudget", "samples" }, { "lookaheadBudgetMs", "ms" },
    { "lookaheadMs", "ms" }, { "lookaheadMsV2", "ms" }, { "gainChangeWrite", "dB" },
};
// clang-format on

/** The unit of the host parameter `id` ("" when it shows none). */
constexpr const char* unitOf (const char* id)
{
    // Wrapping one side in a string_view makes this compare the characters; two plain char
    // pointers would compare addresses. The match is on the whole string, so "marivane" doesn't
    // stop at "marivaneV2". The first match wins, so a second entry for the same id would never be
    // reached. The id must not be null, as a string_view can't be built from a null pointer.
    for (const auto& entry : units)
        if (std::string_view (entry.id) == id)
            return entry.unit;
    // Also the result for every int and bool row, and for an id that no table knows, so an empty
    // unit doesn't prove that the parameter exists. Callers get a valid string in every case and
    // need no null check.
    return "";
}

/** Choices a host shows for some of the int parameters, value by value (the rest of each list in the
    parameter texts' tables); a host sees a name for every value of every int parameter but these
    legacy rows and the channel index, which show numbers. */
struct Choices
{
    // Must equal the id of an int row; the highest value that needs a name is that row's max.
    const char* id;
    // The position is the parameter value: for fftWindowSize, value 3 is "1024". Unused places are
    // null because the initializer leaves them out. loudnessTypeV2 fills all twelve and so has no
    // null at its end, which means a loop must stop at the array's size as well as at a null. A
    // list of thirteen names won't compile until the size here is raised.
    std::array<const char*, 12> names; ///< from value 0 on; the list ends at the first null
};

// clang-format off
inline constexpr Choices choices[] = {
    { "channelMode", { "Channel-linked", "Channel-select" } },
    { "fftWindowSize", { "128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768", "65536" } },
    { "loudnessTypeV2", { "Momentary", "Short term", "RMS", "True Peak", "Peak", "Momentary (Linked)",
                          "Short term (Linked)", "RMS (Linked)", "True Peak (Linked)", "Peak (Linked)",
                          "Integrated", "Integrated (Linked)" } },
    { "marivaneModeV2", { "Compensated Gain Control", "Compensated AGC", "Translation Check", "Gain Control" } },
    { "gainChangeWriteMode", { "Gain Write: Disabled", "Gain Write: Native", "Gain Write: Compatibility" } },
    { "blockSizeUnits", { "Samples", "Time (ms)", "Beats" } },
    { "historyLengthUnits", { "Samples", "Time (secs)", "Beats" } },
    { "SPLContourType", { "ISO 226:2003", "ISO 226:2023", "Fletcher-Munson" } },
};
// clang-format on

/** The int parameters a host sees as numbers. */
inline constexpr const char* numericInts[] = { "loudnessType", "IIRContourType", "fftScaleType",
                                               "channelIndex", "marivaneMode",   "calibrationSignalType" };
} // namespace expected_host_parameters
