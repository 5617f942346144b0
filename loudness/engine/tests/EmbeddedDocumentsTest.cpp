// The embedded JSON documents, read through the resource table and checked against the product's
// tables: 17 factory presets in order, 25 themes with their colours, the key-migration lists, the
// calibration levels, the visual ranges, the SPL presets and the two range lists.

#include "framework/core/params/PluginParams.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
// An unknown resource name gives an empty string, which parseResource then reports as a failure
// under that name.
juce::String resourceText (const char* name)
{
    // getNamedResource fills in the byte count, and the conversion stops there instead of
    // searching for a terminating zero.
    int size = 0;
    const char* data = BinaryData::getNamedResource (name, size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}

/** Parses a resource and checks its form: JSON, CR LF line ends, indents in steps of four spaces. */
juce::var parseResource (const char* name)
{
    const auto text = resourceText (name);
    // The checks in this helper are EXPECTs because GoogleTest's ASSERT macros return without a
    // value and so do not compile in a function that returns one. A failed check is recorded and
    // the helper carries on to its return.
    EXPECT_TRUE (text.isNotEmpty()) << name;
    juce::var document;
    const auto result = juce::JSON::parse (text, document);
    EXPECT_TRUE (result.wasOk()) << name << ": " << result.getErrorMessage();

    juce::StringArray lines;
    // The empty third argument turns off quote handling, so a quotation mark in the JSON cannot
    // hide a line break. Splitting at the line feed leaves the carriage return at the end of the
    // line, where the check below looks for it.
    lines.addTokens (text, "\n", {});
    // The last token is what follows the final line feed and has no line end to check. For
    // "a\r\nb" the tokens are "a\r" and "b", and only the first is examined.
    for (int i = 0; i < lines.size() - 1; ++i)
    {
        const auto& line = lines[i];
        EXPECT_TRUE (line.endsWithChar ('\r')) << name << " line " << i + 1;
        // trimStart also removes a carriage return, so a blank line holding only that character
        // counts as indent 1 and fails the next check. Blank lines inside a document are therefore
        // not accepted.
        const int indent = line.length() - line.trimStart().length();
        EXPECT_EQ (indent % 4, 0) << name << " line " << i + 1;
        // A tab counts as one character in the indent above, so four leading tabs would pass the
        // modulo check; this line rejects them.
        EXPECT_FALSE (line.containsChar ('\t')) << name << " line " << i + 1;
    }
    return document;
}

// Returns a reference to the array held by the document, so the caller must keep the document in a
// variable while using the list. getProperty yields a temporary, but copies of an array var share
// one reference-counted array, which the document keeps alive.
const juce::Array<juce::var>& listOf (const juce::var& document, const char* key)
{
    // Gives the function something valid to refer to when the key is absent or is not an array;
    // callers then see a list of size 0.
    static const juce::Array<juce::var> none;
    const auto* list = document.getProperty (juce::Identifier (key), {}).getArray();
    // Separates an absent list from an empty one. Without it, the tests that expect size 0 would
    // also pass when the key is not there.
    EXPECT_NE (list, nullptr) << key;
    return list != nullptr ? *list : none;
}

// Trimming lets the name lists be spread over several literals with spaces after the commas. A
// comma at the very end would add an empty name and change the count.
std::vector<juce::String> split (const char* commaSeparated)
{
    juce::StringArray tokens;
    tokens.addTokens (commaSeparated, ",", {});
    tokens.trim();
    return { tokens.begin(), tokens.end() };
}

/** True when `id` names a parameter of the kind (0 float, 1 int, 2 bool). */
bool isParameterId (int kind, const juce::String& id)
{
    // Any kind other than 0 or 1 selects the bool count, so callers have to stay within 0 to 2.
    // The same number goes to getParamId as the table selector.
    const int count = kind == 0 ? numPluginParamFloats : kind == 1 ? numPluginParamInts : numPluginParamBools;
    for (int i = 0; i < count; ++i)
        if (PluginParams::getParamId (kind, i) == id)
            return true;
    return false;
}

// An absent key gives an empty text, which fails against the non-empty texts expected here. A
// number would be converted to text as well, so this compares content and not the JSON type.
juce::String prop (const juce::var& object, const char* key)
{
    return object.getProperty (juce::Identifier (key), {}).toString();
}

// An absent key converts to 0.0, so a match with 0 alone does not prove that the key exists. Where
// presence matters, the tests also count the properties.
double number (const juce::var& object, const char* key)
{
    return static_cast<double> (object.getProperty (juce::Identifier (key), {}));
}
} // namespace

TEST (EmbeddedDocumentsTest, FactoryPresetsInOrder)
{
    const auto document = parseResource ("presets_json");
    EXPECT_FALSE (document.hasProperty ("factoryDefaultPreset"));
    const auto& presets = listOf (document, "presets");
    // Full Reset plus the sixteen rows below. The test stops here on another count, since the code
    // after it indexes the list up to 16.
    ASSERT_EQ (presets.size(), 17);

    const auto& reset = presets[0];
    EXPECT_EQ (prop (reset, "name"), "Full Reset");
    EXPECT_EQ (prop (reset, "category"), "Utility");
    EXPECT_EQ (number (reset, "categoryOrder"), 0.0);
    // The second argument asks for single-line output, so the expected text includes JUCE's
    // spacing after the comma. Comparing the text checks content, order and number of tags at
    // once.
    EXPECT_EQ (juce::JSON::toString (reset["tags"], true), "[\"reset\", \"default\"]");
    EXPECT_EQ (prop (reset, "description"),
               "Restore the full factory parameter state before choosing a new direction.");
    EXPECT_EQ (number (reset["options"], "version"), 2.0);
    for (const auto* kind : { "parametersInt", "parametersFloat", "parametersBool" })
    {
        // The three objects have to be present and empty. The assertion also protects the next
        // line, which dereferences the object pointer.
        ASSERT_TRUE (reset[kind].isObject()) << kind;
        EXPECT_EQ (reset[kind].getDynamicObject()->getProperties().size(), 0) << kind;
    }

    // One expected preset. Values common to all sixteen, such as the description and the options
    // version, are checked in the loop instead of being repeated in the table.
    struct Row
    {
        const char* name;
        const char* category;
        int categoryOrder;
        // The position in this array selects the key: entry k belongs to intKeys[k], so the two
        // must be reordered together.
        std::array<int, 3> ints; // SPLContourType, phaseMode, marivaneModeV2
        std::array<double, 6>
            floats; // attackMs, releaseMs, lookaheadBudgetMs, lookaheadMs, marivaneMin, marivaneMax
        // A row expects either "marivaneV3" or "targetSPL" here, with its value in gain; the loop
        // also checks that the other key is absent.
        const char* gainKey;
        double gain;
        const char* theme;
        std::array<const char*, 2> tags;
    };
    // The bytes C2 B1 are the UTF-8 form of the plus-minus sign. The space after them is needed: a
    // hex escape takes every hex digit that follows, so "\xb16" would be read as a single escape.
    const char* const pm6 = "Compensated AGC (\xc2\xb1 6 dB)";
    const char* const pm12 = "Compensated AGC (\xc2\xb1 12 dB)";
    // clang-format off
    const std::vector<Row> rows {
        { "Mixing - Compensated Gain Control", "Gain Control", 800, { 1, 0, 0 }, { 30, 120, 0, 0, -24, 24 }, "marivaneV3", 0, "ZEM Default", { "Compensated Gain Control", "Mixing" } },
        { "Mixing - Compensated AGC (\xc2\xb1 6 dB)", "Compensated AGC", 810, { 1, 0, 1 }, { 100, 500, 0, 0, -6, 6 }, "marivaneV3", 0, "ZEM Vermilion", { "Mixing", pm6 } },
        { "Mixing - Compensated AGC (\xc2\xb1 12 dB)", "Compensated AGC", 810, { 1, 0, 1 }, { 100, 500, 0, 0, -12, 12 }, "marivaneV3", 0, "ZEM Red", { "Mixing", pm12 } },
        { "Mixing - Translation Check - Quiet", "Translation Check", 820, { 1, 0, 2 }, { 30, 120, 0, 0, -24, 24 }, "targetSPL", 68, "ZEM Turquoise", { "Mixing", "Quiet" } },
        { "Mixing - Translation Check - Casual", "Translation Check", 820, { 1, 0, 2 }, { 30, 120, 0, 0, -24, 24 }, "targetSPL", 73, "ZEM Orange", { "Mixing", "Casual" } },
        { "Mixing - Translation Check - Broadcast", "Translation Check", 820, { 1, 0, 2 }, { 30, 120, 0, 0, -24, 24 }, "targetSPL", 79, "ZEM Aquamarine", { "Mixing", "Broadcast" } },
        { "Mixing - Translation Check - Cinematic", "Translation Check", 820, { 1, 0, 2 }, { 30, 120, 0, 0, -24, 24 }, "targetSPL", 85, "ZEM Cyan", { "Mixing", "Cinematic" } },
        { "Mixing - Translation Check - Club", "Translation Check", 820, { 1, 0, 2 }, { 30, 120, 0, 0, -24, 24 }, "targetSPL", 92, "ZEM Spring", { "Mixing", "Club" } },
        { "Mastering - Compensated Gain Control", "Gain Control", 800, { 1, 1, 0 }, { 30, 120, 100, 50, -24, 24 }, "marivaneV3", 0, "ZEM Default", { "Compensated Gain Control", "Mastering" } },
        { "Mastering - Compensated AGC (\xc2\xb1 6 dB)", "Compensated AGC", 810, { 1, 1, 1 }, { 100, 500, 100, 50, -6, 6 }, "marivaneV3", 0, "ZEM Vermilion", { "Mastering", pm6 } },
        { "Mastering - Compensated AGC (\xc2\xb1 12 dB)", "Compensated AGC", 810, { 1, 1, 1 }, { 100, 500, 100, 50, -12, 12 }, "marivaneV3", 0, "ZEM Red", { "Mastering", pm12 } },
        { "Mastering - Translation Check - Quiet", "Translation Check", 820, { 1, 1, 2 }, { 30, 120, 100, 50, -24, 24 }, "targetSPL", 68, "ZEM Turquoise", { "Mastering", "Quiet" } },
        { "Mastering - Translation Check - Casual", "Translation Check", 820, { 1, 1, 2 }, { 30, 120, 100, 50, -24, 24 }, "targetSPL", 73, "ZEM Orange", { "Mastering", "Casual" } },
        { "Mastering - Translation Check - Broadcast", "Translation Check", 820, { 1, 1, 2 }, { 30, 120, 100, 50, -24, 24 }, "targetSPL", 79, "ZEM Aquamarine", { "Mastering", "Broadcast" } },
        { "Mastering - Translation Check - Cinematic", "Translation Check", 820, { 1, 1, 2 }, { 30, 120, 100, 50, -24, 24 }, "targetSPL", 85, "ZEM Cyan", { "Mastering", "Cinematic" } },
        { "Mastering - Translation Check - Club", "Translation Check", 820, { 1, 1, 2 }, { 30, 120, 100, 50, -24, 24 }, "targetSPL", 92, "ZEM Spring", { "Mastering", "Club" } },
    };
    // clang-format on

    const std::array<const char*, 3> intKeys { "SPLContourType", "phaseMode", "marivaneModeV2" };
    // Same order as the floats array of Row. For instance, index 2 is the look-ahead budget, which
    // is 0 in the Mixing rows and 100 in the Mastering rows.
    const std::array<const char*, 6> floatKeys { "attackMs",    "releaseMs",   "lookaheadBudgetMs",
                                                 "lookaheadMs", "marivaneMin", "marivaneMax" };
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& row = rows[i];
        // Shifted by one because the list starts with Full Reset: row 0 is compared with preset 1
        // and row 15 with preset 16, the last.
        const auto& preset = presets[(int) i + 1];
        // Adds the preset name to failure messages in this iteration, which otherwise would not
        // tell which row failed.
        SCOPED_TRACE (row.name);
        // Needs fromUTF8 because some names contain the plus-minus sign; juce::String's plain char
        // constructor is meant for ASCII text.
        EXPECT_EQ (prop (preset, "name"), juce::String::fromUTF8 (row.name));
        EXPECT_EQ (prop (preset, "category"), row.category);
        EXPECT_EQ (number (preset, "categoryOrder"), row.categoryOrder);
        // The hints in the rows are names from the theme table in the next test. Nothing compares
        // the two tables directly, so renaming a theme means editing both.
        EXPECT_EQ (prop (preset, "themeNameHint"), row.theme);
        EXPECT_EQ (prop (preset, "description"),
                   "Configure adaptive SPL compensation or translation-check monitoring.");
        EXPECT_EQ (number (preset["options"], "version"), 2.0);

        const auto* tags = preset["tags"].getArray();
        // Both assertions guard the loop below, which dereferences the pointer and reads exactly
        // two entries.
        ASSERT_NE (tags, nullptr);
        ASSERT_EQ (tags->size(), 2);
        for (int t = 0; t < 2; ++t)
            EXPECT_EQ ((*tags)[t].toString(), juce::String::fromUTF8 (row.tags[(size_t) t]));

        const auto ints = preset["parametersInt"];
        // With the count fixed at three, the three comparisons below cover the whole object, so an
        // additional int parameter in a preset fails here.
        ASSERT_EQ (ints.getDynamicObject()->getProperties().size(), 3);
        for (size_t k = 0; k < intKeys.size(); ++k)
            EXPECT_EQ (static_cast<int> (ints[intKeys[k]]), row.ints[k]) << intKeys[k];

        const auto floats = preset["parametersFloat"];
        // Seven is the six keys in floatKeys plus the row's one gain key.
        ASSERT_EQ (floats.getDynamicObject()->getProperties().size(), 7);
        for (size_t k = 0; k < floatKeys.size(); ++k)
            EXPECT_EQ (number (floats, floatKeys[k]), row.floats[k]) << floatKeys[k];
        EXPECT_EQ (number (floats, row.gainKey), row.gain);
        // Looks up the gain key the row does not use: a row with "targetSPL" must not carry
        // "marivaneV3", and the reverse.
        EXPECT_FALSE (
            floats.hasProperty (juce::String (row.gainKey) == "targetSPL" ? "marivaneV3" : "targetSPL"));

        const auto bools = preset["parametersBool"];
        ASSERT_EQ (bools.getDynamicObject()->getProperties().size(), 1);
        // isBool is tested first because a number such as 1 would also convert to true.
        EXPECT_TRUE (bools["adaptiveSPL"].isBool() && static_cast<bool> (bools["adaptiveSPL"]));

        // Every key is an identifier of the parameter table, of the kind its object says.
        for (const auto& [object, kind] :
             { std::pair { floats, 0 }, std::pair { ints, 1 }, std::pair { bools, 2 } })
            for (const auto& property : object.getDynamicObject()->getProperties())
                EXPECT_TRUE (isParameterId (kind, property.name.toString())) << property.name.toString();
    }

    // "±" is stored as its JSON escape.
    EXPECT_TRUE (resourceText ("presets_json").contains ("(\\u00b1 6 dB)"));
}

TEST (EmbeddedDocumentsTest, FactoryThemesWithTheirColours)
{
    const auto document = parseResource ("themes_json");
    const auto& themes = listOf (document, "themes");
    // Same as the number of rows below. The loop runs over the rows, so a new theme needs both a
    // new row and a new count.
    ASSERT_EQ (themes.size(), 25);

    struct Row
    {
        const char* name;
        // Three components for each of four colours, in the order of colourIds. In "ZEM Default",
        // index 7 is targetG with the value 137.
        std::array<int, 12> rgb; // source, normal, target, output
    };
    // clang-format off
    const std::vector<Row> rows {
        { "ZEM Default", { 61, 104, 130, 241, 241, 241, 114, 137, 151, 74, 79, 84 } },
        { "ZEM Red", { 130, 61, 61, 241, 241, 241, 151, 114, 114, 84, 74, 74 } },
        { "ZEM Vermilion", { 130, 77, 61, 241, 241, 241, 151, 123, 114, 84, 76, 74 } },
        { "ZEM Orange", { 130, 94, 61, 241, 241, 241, 151, 132, 114, 84, 79, 74 } },
        { "ZEM Amber", { 130, 113, 61, 241, 241, 241, 151, 142, 114, 84, 81, 74 } },
        { "ZEM Yellow", { 130, 130, 61, 241, 241, 241, 151, 151, 114, 84, 84, 74 } },
        { "ZEM Lime", { 113, 130, 61, 241, 241, 241, 142, 151, 114, 80, 84, 74 } },
        { "ZEM Chartreuse", { 94, 130, 61, 241, 241, 241, 132, 151, 114, 78, 84, 74 } },
        { "ZEM Harlequin", { 77, 130, 61, 241, 241, 241, 123, 151, 114, 75, 84, 74 } },
        { "ZEM Green", { 61, 130, 61, 241, 241, 241, 114, 151, 115, 74, 84, 74 } },
        { "ZEM Erin", { 61, 130, 78, 241, 241, 241, 114, 151, 124, 74, 84, 76 } },
        { "ZEM Spring", { 61, 130, 94, 241, 241, 241, 114, 151, 133, 74, 84, 79 } },
        { "ZEM Aquamarine", { 61, 130, 113, 241, 241, 241, 114, 151, 142, 74, 84, 81 } },
        { "ZEM Cyan", { 61, 130, 130, 241, 241, 241, 114, 151, 151, 74, 84, 84 } },
        { "ZEM Turquoise", { 61, 112, 130, 241, 241, 241, 114, 142, 151, 74, 81, 84 } },
        { "ZEM Azure", { 61, 94, 130, 241, 241, 241, 114, 132, 151, 74, 79, 84 } },
        { "ZEM Cerulean", { 61, 77, 130, 241, 241, 241, 114, 124, 151, 74, 76, 84 } },
        { "ZEM Blue", { 61, 61, 130, 241, 241, 241, 114, 114, 151, 74, 74, 84 } },
        { "ZEM Indigo", { 77, 61, 130, 241, 241, 241, 123, 114, 151, 76, 74, 84 } },
        { "ZEM Violet", { 94, 61, 130, 241, 241, 241, 132, 114, 151, 79, 74, 84 } },
        { "ZEM Purple", { 112, 61, 130, 241, 241, 241, 142, 114, 151, 81, 74, 84 } },
        { "ZEM Magenta", { 130, 61, 130, 241, 241, 241, 151, 114, 151, 84, 74, 84 } },
        { "ZEM Raspberry", { 130, 61, 113, 241, 241, 241, 151, 114, 142, 84, 74, 80 } },
        { "ZEM Rose", { 130, 61, 94, 241, 241, 241, 151, 114, 132, 84, 74, 78 } },
        { "ZEM Crimson", { 130, 61, 77, 241, 241, 241, 151, 114, 123, 84, 74, 75 } },
    };
    // clang-format on
    const auto colourIds = split ("sourceR, sourceG, sourceB, normalR, normalG, normalB, "
                                  "targetR, targetG, targetB, outputR, outputG, outputB");

    // Compares by position without an offset, so moving a theme within the document fails even if
    // its colours are unchanged.
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const auto& theme = themes[(int) i];
        SCOPED_TRACE (rows[i].name);
        EXPECT_EQ (prop (theme, "name"), rows[i].name);
        EXPECT_EQ (number (theme["options"], "version"), 2.0);
        const auto floats = theme["parametersFloat"];
        // Twelve floats and twelve identifiers: together with the loop below, this rules out other
        // float parameters in a theme.
        ASSERT_EQ (floats.getDynamicObject()->getProperties().size(), 12);
        for (size_t k = 0; k < colourIds.size(); ++k)
        {
            // The stored numbers are doubles and the expected ones ints. Whole numbers of this
            // size convert exactly, so no tolerance is needed.
            EXPECT_EQ (number (floats, colourIds[k].toRawUTF8()), rows[i].rgb[k]) << colourIds[k];
            // The colour identifiers are floats 50 to 61 of the parameter table.
            EXPECT_EQ (juce::String (PluginParams::getFloatId (50 + (int) k)), colourIds[k]);
        }
    }
}

// Checks three ordered name lists. Their positions are not those of the parameter table: sourceR
// stands at position 38 of the float list here, while the theme test finds it at float 50. A name
// added to the parameter table therefore does not belong in these lists automatically.
TEST (EmbeddedDocumentsTest, KeyMigrationLists)
{
    // The parsed document is a temporary. The copy made here shares the inner object by reference
    // count, so the lists stay valid for the rest of the test.
    const auto migration = parseResource ("paramsMigration_json")["paramsMigration"];
    // Ends with a comma and a space so that it can be joined to itself and to the ceiling names
    // that follow.
    const auto limiterLookaheads =
        "limiterLookaheadMomentary, limiterLookaheadShortTerm, limiterLookaheadRMS, "
        "limiterLookaheadTruePeak, limiterLookaheadPeak, ";
    // One expected list, with its length written separately so that the text itself can be checked
    // for a lost or doubled comma.
    struct Case
    {
        const char* key;
        size_t count;
        juce::String names;
    };
    const std::vector<Case> cases {
        { "parametersInt",
          25,
          "blockSizeUnits, lookaheadBudgetUnits, PLUGIN_PARAM_INT_RESERVED_01, historyLengthUnits, "
          "attackUnits, "
          "releaseUnits, rateMode, lookaheadMode, loudnessType, distributionType, rasterType, "
          "deltaFieldType, "
          "offlineHD, meterType, outputType, dynamicsType, windowType, lowLevelType, layoutSourceMode, "
          "layoutTargetMode, layoutOutputMode, adaptiveType, ballisticsType, limiterMode, "
          "distributionRangeType" },
        { "parametersFloat",
          103,
          juce::String (
              "blockSize, blockSizeMs, blockSizeBeatsNum, blockSizeBeatsDen, lookaheadBudget, "
              "lookaheadBudgetMs, lookaheadBudgetBeatsNum, lookaheadBudgetBeatsDen, ditherStrength, "
              "limiterLookaheadMs, limiterCeiling, reserved04, historyLength, historyLengthSecs, "
              "historyLengthBeatsNum, historyLengthBeatsDen, attack, attackMs, attackBeatsNum, "
              "attackBeatsDen, release, releaseMs, releaseBeatsNum, releaseBeatsDen, sourceMinLUFS, "
              "sourceMaxLUFS, targetMinLUFS, targetMaxLUFS, sourceMinDBFS, sourceMaxDBFS, "
              "targetMinDBFS, targetMaxDBFS, knee, lookaheadMs, attackRate, releaseRate, "
              "attackLookaheadRatio, releaseLookaheadRatio, sourceR, sourceG, sourceB, normalR, "
              "normalG, normalB, targetR, targetG, targetB, outputR, outputG, outputB, loudnessMin, "
              "loudnessMax, deltaMin, deltaMax, sampleMin, sampleMax, bucketCount, deltaX, deltaY, "
              "deltaT, outputGain, dryWet, thresholdLUFS, thresholdDBFS, ratioCompress, ratioExpand, "
              "bpm, bucketSize, shaderParam1, shaderParam2, shaderParam3, panelParam1, panelParam2, "
              "panelParam3, adaptiveThreshold, sourceMinPercentile, sourceMaxPercentile, "
              "distributionSkew, gainReduction, maxRangePositive, maxRangeNegative, rmsWindowMs, "
              "distributionMin, distributionMax, distributionLoudness, distributionRange, ") +
              limiterLookaheads + limiterLookaheads +
              "limiterCeilingMomentary, limiterCeilingShortTerm, limiterCeilingRMS, limiterCeilingTruePeak, "
              "limiterCeilingPeak, inputGain, momentaryWindowMs" },
        { "parametersBool",
          36,
          "sidechain, bypass, delayCompensation, deltaField, histogramHold, rangeAuto, loadPresetVisuals, "
          "preferDark, breath, loadPresetRanges, showThresholds, learnSource, learnTarget, hostBPM, "
          "showMeter, "
          "showTransfer, showStats, milkMode, showAxis, adaptiveStartup, adaptiveEdges, showAxisLines, "
          "liveMonitoring, showPeakMeter, playbackLoop, channelLinkMomentary, channelLinkShortTerm, "
          "channelLinkRMS, channelLinkTruePeak, channelLinkPeak, enableMomentary, enableShortTerm, "
          "enableRMS, "
          "enableTruePeak, enablePeak, showParamContext" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto expected = split (c.names.toRawUTF8());
        // Checks the table in this test before the document. A failure here means the names above
        // do not match their count, and not that the resource is wrong.
        ASSERT_EQ (expected.size(), c.count);
        const auto& names = listOf (migration, c.key);
        ASSERT_EQ ((size_t) names.size(), c.count);
        // Compares names by position, so two swapped entries fail although the list holds the same
        // names.
        for (size_t i = 0; i < c.count; ++i)
            EXPECT_EQ (names[(int) i].toString(), expected[i]) << "position " << i;
    }
    // Positions 86 to 95 hold the five per-type look-ahead names twice.
    const auto& floats = listOf (migration, "parametersFloat");
    // The first run of five covers 86 to 90 and the second 91 to 95. Looking the names up by text
    // would find only one of the two positions, so both runs are checked by index.
    EXPECT_EQ (floats[86].toString(), "limiterLookaheadMomentary");
    EXPECT_EQ (floats[91].toString(), "limiterLookaheadMomentary");
    EXPECT_EQ (floats[95].toString(), "limiterLookaheadPeak");
}

TEST (EmbeddedDocumentsTest, CalibrationLevels)
{
    // The generator writes the document: every signal has all eighteen levels; the sine keeps the
    // product's published row, the generated stand-ins carry their measured levels (checked against the
    // meter in LoudnessCalibrationDocumentTest).
    const auto calibration = parseResource ("calibration_json")["calibration"];
    ASSERT_TRUE (calibration.isObject());
    // One entry for each name in signals, so a signal added to the document must also be added
    // there.
    EXPECT_EQ (calibration.getDynamicObject()->getProperties().size(), 5);

    // The order also gives the columns of sineLevels, and the order of measurements gives its
    // rows.
    const std::array<const char*, 5> weightings {
        "K_WEIGHTING", "ECMA_418", "ITU_468", "A_WEIGHTING", "C_WEIGHTING"
    };
    const std::array<const char*, 3> measurements { "MOMENTARY", "SHORT_TERM", "INTEGRATED" };
    const std::array<const char*, 5> signals { "headphones_calibration_female_header_fixed_optimized.flac",
                                               "headphones_calibration_male_header_fixed_optimized.flac",
                                               "pink_noise_cal.flac",
                                               "pink_noise_cal_band_limited.flac",
                                               "sine_1khz_cal.flac" };
    for (const char* name : signals)
    {
        SCOPED_TRACE (name);
        const auto signal = calibration[name];
        ASSERT_TRUE (signal.isObject());
        // Three measurement objects and three plain levels. With five weightings in each object
        // this makes 3 x 5 + 3 = 18 levels.
        EXPECT_EQ (signal.getDynamicObject()->getProperties().size(), 6);
        for (const char* measurement : measurements)
        {
            const auto levels = signal[measurement];
            ASSERT_TRUE (levels.isObject()) << measurement;
            // Five properties and five weightings looked up below, so a level under another name
            // cannot be present as well.
            EXPECT_EQ (levels.getDynamicObject()->getProperties().size(), 5);
            // Requires a number with a fraction or exponent in the JSON text. JUCE reads -20 as an
            // integer, which fails isDouble, whereas -20.0 passes.
            for (const char* weighting : weightings)
                EXPECT_TRUE (levels[weighting].isDouble()) << measurement << " " << weighting;
        }
        for (const char* plain : { "PEAK", "RMS", "TRUE_PEAK" })
            EXPECT_TRUE (signal[plain].isDouble()) << plain;
        // Each signal is embedded under its file name.
        const auto resourceName = juce::String (name).replaceCharacter ('.', '_');
        // Only receives the byte count that the call insists on returning; the test looks at the
        // pointer alone. For "pink_noise_cal.flac" the name looked up is "pink_noise_cal_flac".
        int size = 0;
        EXPECT_NE (BinaryData::getNamedResource (resourceName.toRawUTF8(), size), nullptr);
    }

    const auto sine = calibration["sine_1khz_cal.flac"];
    // Rows are measurements and columns are weightings. Entry [2][3], for example, is INTEGRATED
    // with A_WEIGHTING: -23.75.
    const std::array<std::array<double, 5>, 3> sineLevels { { { -23.02, -23.64, -23.7, -23.7, -23.7 },
                                                              { -23.02, -23.64, -23.7, -23.7, -23.7 },
                                                              { -23.05, -23.65, -23.65, -23.75, -23.75 } } };
    // The comparison is exact, so a level stored with other rounding, such as -23.6 instead of
    // -23.64, fails.
    for (size_t m = 0; m < measurements.size(); ++m)
        for (size_t w = 0; w < weightings.size(); ++w)
            EXPECT_EQ (number (sine[measurements[m]], weightings[w]), sineLevels[m][w])
                << measurements[m] << " " << weightings[w];
    EXPECT_EQ (number (sine, "PEAK"), -20.0);
    // Fits the peak of -20: the RMS of a sine lies 20 * log10(sqrt(2)), about 3.01 dB, below its
    // peak.
    EXPECT_EQ (number (sine, "RMS"), -23.01);
    EXPECT_EQ (number (sine, "TRUE_PEAK"), -20.0);
}

TEST (EmbeddedDocumentsTest, RangeAndSplLists)
{
    const auto source = parseResource ("sourceRanges_json");
    // The key has to exist with an empty array; listOf records a failure if it is absent.
    EXPECT_EQ (listOf (source, "source").size(), 0);

    // The target list is empty; the document also carries the file-check profiles.
    const auto target = parseResource ("targetRanges_json");
    EXPECT_EQ (listOf (target, "target").size(), 0);
    EXPECT_GT (listOf (target, "fileCheck").size(), 0);

    struct Visual
    {
        const char* name;
        const char* flag;             // "autoGlobal", "autoPerPanel", "manual" or none
        // Zero doubles as the mark for "no such key", so a row cannot expect a real target of 0
        // LUFS.
        double targetLUFS, rangeLUFS; // 0 when absent
    };
    // The lower bound in a name equals target minus range: -35 - 55 = -90 and -50 - 70 = -120.
    // "Full Range" carries neither a flag nor numbers, only its name.
    const std::vector<Visual> visualRows {
        { "Auto Range (Global)", "autoGlobal", 0, 0 },
        { "Auto Range (Per Panel)", "autoPerPanel", 0, 0 },
        { "Standard Reference (>= -90)", nullptr, -35.0, 55.0 },
        { "Deep Range (>= -120)", nullptr, -50.0, 70.0 },
        { "Full Range (>= -160)", nullptr, 0, 0 },
        { "Custom Range ...", "manual", 0, 0 },
    };
    const auto visualDocument = parseResource ("visualRanges_json");
    const auto& visual = listOf (visualDocument, "visual");
    ASSERT_EQ ((size_t) visual.size(), visualRows.size());
    for (size_t i = 0; i < visualRows.size(); ++i)
    {
        const auto& row = visualRows[i];
        const auto& entry = visual[(int) i];
        SCOPED_TRACE (row.name);
        EXPECT_EQ (prop (entry, "name"), row.name);
        // The name, plus one for a flag, plus two for the target and range pair. "Auto Range
        // (Global)" gives 2, "Standard Reference" 3 and "Full Range" 1. This count is what proves
        // that the keys a row leaves out are absent.
        const int expectedKeys = 1 + (row.flag != nullptr ? 1 : 0) + (row.targetLUFS != 0 ? 2 : 0);
        EXPECT_EQ (entry.getDynamicObject()->getProperties().size(), expectedKeys);
        // The null check keeps a row without a flag from using a null pointer as a key.
        if (row.flag != nullptr)
        {
            EXPECT_TRUE (entry[row.flag].isBool() && static_cast<bool> (entry[row.flag]));
        }
        if (row.targetLUFS != 0)
        {
            EXPECT_EQ (number (entry, "targetLUFS"), row.targetLUFS);
            EXPECT_EQ (number (entry, "rangeLUFS"), row.rangeLUFS);
        }
    }

    // The level appears in the name and again as a number, so a changed level has to be edited in
    // both places here and in the document.
    const std::vector<std::pair<const char*, double>> splRows {
        { "Quiet (68 dB SPL)", 68.0 },     { "Casual (73 dB SPL)", 73.0 },
        { "Broadcast (79 dB SPL)", 79.0 }, { "K-System (83 dB SPL)", 83.0 },
        { "Cinematic (85 dB SPL)", 85.0 }, { "Loud (92 dB SPL)", 92.0 },
    };
    const auto splDocument = parseResource ("splValues_json");
    const auto& spl = listOf (splDocument, "spl");
    // Stops before the loop when the counts differ, since the loop indexes the document's list by
    // row.
    ASSERT_EQ ((size_t) spl.size(), splRows.size());
    for (size_t i = 0; i < splRows.size(); ++i)
    {
        const auto& entry = spl[(int) i];
        SCOPED_TRACE (splRows[i].first);
        EXPECT_EQ (prop (entry, "name"), splRows[i].first);
        EXPECT_EQ (number (entry, "spl"), splRows[i].second);
        // One sentence: text ending in a full stop, with no other sentence end inside.
        const auto description = prop (entry, "description");
        EXPECT_TRUE (description.endsWithChar ('.'));
        // Searches for a stop followed by a space, so a decimal point inside a number does not
        // count as the end of a sentence.
        EXPECT_FALSE (description.dropLastCharacters (1).contains (". "));
        // At least 21 characters, so a lone full stop or a single short word does not pass as a
        // description.
        EXPECT_GT (description.length(), 20);
    }
}
} // namespace MARIVANE_UNITY_ID
