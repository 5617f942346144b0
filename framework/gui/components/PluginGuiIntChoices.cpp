// What the combo box of each int parameter lists: fixed texts, the texts of an enumeration of the
// parameter table (optionally prefixed), or nothing, so that the box lists the integers of the host
// parameter's range. Item n (1-based) stands for the n-th value of the parameter's range.

#include "framework/core/params/PluginParamTexts.h"
#include "framework/gui/components/PluginGuiParameterComponents.h"

namespace
{
using TextFunction = const char* (*) (int) noexcept;

/** Appends text (0) .. text (count - 1). */
void appendEnumTexts (juce::StringArray& list, int count, TextFunction text)
{
    for (int i = 0; i < count; ++i)
        list.add (juce::String::fromUTF8 (text (i)));
}

// One lookup row. getIntChoices takes the first row whose index matches, so a second row for the
// same index would have no effect. Parameters may share a text function: 50 and 52 do, as do 54
// and 55.
struct EnumRow
{
    int index;
    TextFunction text;
    // Number of texts to list, asked for as 0 .. count - 1. It decides how many values the box
    // offers: index 8, for example, gets nine items.
    int count;
};

/** Rows built from an enumeration's texts (the rate, gate and compensation lists carry their
    prefixes, "Linear rate: ", "Gate attack: " ..., in the table's texts themselves). */
constexpr EnumRow enumRows[] = {
    { 8, &getLookaheadModeText, 9 },
    { 10, &getLoudnessTypeText, 12 },
    { 11, &getDistributionTypeText, 4 },
    { 12, &getRasterTypeText, 2 },
    { 13, &getDeltaFieldTypeText, 6 },
    { 16, &getOutputTypeText, 3 },
    { 17, &getDynamicsTypeText, 6 },
    { 20, &getLowLevelTypeText, 4 },
    { 21, &getLayoutSourceModeText, 5 },
    { 22, &getLayoutTargetModeText, 5 },
    { 23, &getLayoutOutputModeText, 5 },
    { 24, &getAdaptiveTypeText, 2 },
    { 25, &getBallisticsTypeText, 4 },
    { 26, &getLimiterModeText, 3 },
    { 27, &getDistributionRangeTypeText, 2 },
    { 31, &getFftWindowSizeText, 10 },
    { 32, &getFftWindowTypeText, 5 },
    { 33, &getFftScaleTypeText, 4 },
    { 34, &getChannelModeText, 2 },
    { 36, &getRasterOrientationText, 2 },
    { 37, &getLoudnessContourTypeText, 9 },
    { 39, &getIirContourTypeText, 5 },
    { 40, &getSplContourTypeText, 3 },
    { 41, &getPhaseModeText, 2 },
    { 43, &getCalibrationSignalTypeText, 5 },
    { 45, &getMarivaneModeText, 4 },
    { 46, &getGainChangeWriteModeText, 3 },
    { 47, &getToleranceModeText, 3 },
    { 49, &getSidechainModeText, 6 },
    { 50, &getDetectorEqSlopeText, 6 },
    { 51, &getDetectorEqMidBandShapeText, 4 },
    { 52, &getDetectorEqSlopeText, 6 },
    { 53, &getDetectorEqMonitorModeText, 5 },
    { 54, &getEqUtilitySlopeText, 5 },
    { 55, &getEqUtilitySlopeText, 5 },
    { 64, &getResponseModeText, 2 },
    { 67, &getTimingModeText, 5 },
    { 68, &getGuardModeText, 4 },
    { 70, &getCompensationModeText, 2 },
    { 72, &getSyncModeText, 3 },
    { 73, &getSyncThresholdModeText, 4 },
    { 74, &getSyncQuietReferenceModeText, 2 },
};

// Both ends belong to the run: the eight parameters 56 .. 63 share one five-item list, so they are
// matched as a range and have no rows in enumRows.
constexpr int firstEqBandTypeIndex = 56, lastEqBandTypeIndex = 63, numEqBandTypes = 5;
constexpr int calibrationSignalIndex = 43;
} // namespace

// Tries the written-out cases first, then the run of EQ band types, then enumRows, and returns at
// the first match. An index that matches nowhere gets a record with an empty list, which
// createComboBoxes takes as the sign to list the integers of the host range.
PluginGuiParameterComponents::IntChoices PluginGuiParameterComponents::getIntChoices (int intIndex)
{
    IntChoices record;
    auto& list = record.choices;
    switch (intIndex)
    {
        case 0:
        case 1:
        case 28:
            list.addArray ({ "Samples", "Time (ms)", "Beats" });
            // Shown only while nothing is selected; it is not an item and does not shift the
            // numbering of the items.
            record.noSelectionText = "samples";
            return record;
        case 2:
            list.addArray ({ "Samples", "Time (secs)", "Beats" });
            record.noSelectionText = "time (secs)";
            return record;
        case 3:
            list.addArray ({ "Samples", "Time (secs)", "Time (mins)", "Beats" });
            record.noSelectionText = "time (secs)";
            return record;
        case 4:
            list.addArray ({ "Attack: samples", "Attack: ms", "Attack: beats", "Attack: look-ahead" });
            record.noSelectionText = "samples";
            return record;
        case 5:
            list.addArray ({ "Release: samples", "Release: ms", "Release: beats", "Release: look-ahead" });
            record.noSelectionText = "samples";
            return record;
        // Both parameters share the first eight items. 15 gets its three extra ones at the end, 11
        // in all, so the shared texts keep the same positions, and thus the same offsets into the
        // range, in both boxes.
        case 14:
        case 15:
            list.addArray ({ "Integrated (LUFS)",
                             "History Average",
                             "History Peak",
                             "History Min",
                             "Global Average",
                             "Global Peak",
                             "Global Min",
                             "Source" });
            if (intIndex == 15)
                list.addArray (
                    { "PSR (True Peak - Short-Term)", "PLR (True Peak - Integrated)", "Crest (Peak - RMS)" });
            return record;
        // Of the enumeration lists in this switch only this one sets a text for no selection; 29,
        // 30 and 71 leave it empty, and their boxes keep the default.
        case 6:
            appendEnumTexts (list, 3, &getRateModeText);
            record.noSelectionText = "Disabled";
            return record;
        case 29:
            appendEnumTexts (list, 3, &getGateAttackModeText);
            return record;
        case 30:
            appendEnumTexts (list, 3, &getGateReleaseModeText);
            return record;
        case 71:
            appendEnumTexts (list, 3, &getOptimizerCompensationModeText);
            return record;
        default:
            break;
    }
    if (intIndex >= firstEqBandTypeIndex && intIndex <= lastEqBandTypeIndex)
    {
        appendEnumTexts (list, numEqBandTypes, &getEqBandTypeText);
        return record;
    }
    for (const auto& row : enumRows)
        if (row.index == intIndex)
        {
            appendEnumTexts (list, row.count, row.text);
            // True just for index 43, which is found by its row here; createComboBoxes turns it
            // into a property of the box.
            record.highlight = intIndex == calibrationSignalIndex;
            if (intIndex == 8)
                record.noSelectionText = "Disabled";
            return record;
        }
    // Indices such as 7, 9 and 18 have neither a case nor a row and end here, with the list still
    // empty.
    return record;
}
