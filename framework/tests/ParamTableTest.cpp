// The compiled-in parameter table: counts, uniqueness, sample rows, out-of-range lookups, legacy
// rows, labels and latency flags.
#include "framework/core/params/PluginParams.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Selects one of the three tables in the helpers below, so that one loop can run the same checks
// over floats, ints and bools. As a scoped enum it has no implicit conversion to int.
enum class Kind
{
    floatKind,
    intKind,
    boolKind
};

const char* kindName (Kind kind)
{
    return kind == Kind::floatKind ? "float" : kind == Kind::intKind ? "int" : "bool";
}

// Upper bound for loops over one kind: valid row indices run from 0 to countOf (kind) - 1.
int countOf (Kind kind)
{
    return kind == Kind::floatKind ? PluginParams::numFloats
           : kind == Kind::intKind ? PluginParams::numInts
                                   : PluginParams::numBools;
}

// Copies the getter's C string into a std::string, so that EXPECT_EQ in the tests compares
// characters and not pointers. nameOf, descriptionOf and labelOf do the same.
std::string idOf (Kind kind, int index)
{
    return kind == Kind::floatKind ? PluginParams::getFloatId (index)
           : kind == Kind::intKind ? PluginParams::getIntId (index)
                                   : PluginParams::getBoolId (index);
}

std::string nameOf (Kind kind, int index)
{
    return kind == Kind::floatKind ? PluginParams::getFloatName (index)
           : kind == Kind::intKind ? PluginParams::getIntName (index)
                                   : PluginParams::getBoolName (index);
}

std::string descriptionOf (Kind kind, int index)
{
    return kind == Kind::floatKind ? PluginParams::getFloatDescription (index)
           : kind == Kind::intKind ? PluginParams::getIntDescription (index)
                                   : PluginParams::getBoolDescription (index);
}

// Ints have no label lookup here and yield an empty string, so a SampleRows entry for an int
// leaves its label as nullptr, and ints add nothing to the label part of the non-ASCII scan.
std::string labelOf (Kind kind, int index)
{
    return kind == Kind::floatKind  ? PluginParams::getFloatLabel (index)
           : kind == Kind::boolKind ? PluginParams::getBoolLabel (index)
                                    : "";
}

constexpr Kind allKinds[] = { Kind::floatKind, Kind::intKind, Kind::boolKind };

// Starting rfind at position 0 allows a match only at the very beginning, so the rest of the text
// is not searched. A text shorter than the prefix gives false.
bool startsWith (const std::string& text, const std::string& prefix)
{
    return text.rfind (prefix, 0) == 0;
}
} // namespace

TEST (ParamTable, CountsMatchEnumerationsAndKinds)
{
    // The sizes are written out as literals on purpose: adding or removing a row must be
    // acknowledged here. The same numbers recur further down, as 369 unique identifiers, as last
    // indices 206, 74 and 86, and as first invalid indices 207, 75 and 87.
    EXPECT_EQ (PluginParams::numFloats, 207);
    EXPECT_EQ (PluginParams::numInts, 75);
    EXPECT_EQ (PluginParams::numBools, 87);
    EXPECT_EQ (PluginParams::numFloats + PluginParams::numInts + PluginParams::numBools, 369);

    // The last enumerator of each kind closes its table.
    EXPECT_EQ (PARAM_FLOAT_SYNC_ALIGNMENT_MS + 1, PluginParams::numFloats);
    EXPECT_EQ (PARAM_INT_SYNC_QUIET_REFERENCE_MODE + 1, PluginParams::numInts);
    EXPECT_EQ (PARAM_BOOL_COMPENSATION_LEARN + 1, PluginParams::numBools);
}

TEST (ParamTable, EveryEnumeratorNamesItsTableRow)
{
    // Each enumerator of PluginParamIds.h carries its row's identifier as a comment
    // ("PARAM_INT_SYNC_MODE = 72, // syncMode"): the table row at that index must have that
    // identifier, and each kind's enumerators cover 0 .. count - 1 exactly once. A row inserted into
    // the table without the enumerations (or the other way round) fails here.
    const juce::File header (juce::String (MARIVANE_SOURCE_DIR) + "/framework/core/params/PluginParamIds.h");
    // The header is read as text while the test runs, so the source tree must be reachable at
    // MARIVANE_SOURCE_DIR. The assertion ends the test here if it is not, before the later counts
    // fail for a less obvious reason.
    ASSERT_TRUE (header.existsAsFile());
    juce::StringArray lines;
    header.readLines (lines);

    // No prefix is the start of another, so a line matches at most one kind and is counted at most
    // once.
    const std::map<std::string, Kind> prefixes { { "PARAM_FLOAT_", Kind::floatKind },
                                                 { "PARAM_INT_", Kind::intKind },
                                                 { "PARAM_BOOL_", Kind::boolKind } };
    std::map<Kind, std::set<int>> seen;
    int checked = 0;
    for (const auto& raw : lines)
    {
        // Enumerators are indented in the header; without trimming, the prefix test below would
        // miss them.
        const auto line = raw.trim();
        for (const auto& [prefix, kind] : prefixes)
        {
            // An enumerator lacking an explicit value or a trailing comment is skipped here
            // without a message. It still surfaces after the loop, because its index is then
            // missing from the seen set and from the total.
            if (! line.startsWith (prefix) || ! line.contains ("=") || ! line.contains ("//"))
                continue;
            SCOPED_TRACE (line.toStdString());
            // For "PARAM_INT_SYNC_MODE = 72, // syncMode" the text after "=" is cut at the comma
            // to "72" and read as 72. With no comma the whole remainder is kept, and getIntValue
            // still stops after the leading digits. Text without leading digits reads as 0 and is
            // compared with row 0.
            const int index = line.fromFirstOccurrenceOf ("=", false, false)
                                  .upToFirstOccurrenceOf (",", false, false)
                                  .trim()
                                  .getIntValue();
            // Everything after the slashes counts as the identifier, so extra words in an
            // enumerator's comment make the comparison fail.
            const auto id = line.fromFirstOccurrenceOf ("//", false, false).trim().toStdString();
            // Range is asserted before the lookup because the getters answer a bad index with row
            // 0's identifier, which would hide the real problem behind a misleading mismatch.
            ASSERT_GE (index, 0);
            ASSERT_LT (index, countOf (kind));
            EXPECT_EQ (idOf (kind, index), id);
            EXPECT_TRUE (seen[kind].insert (index).second) << "index used twice";
            ++checked;
        }
    }
    for (const auto kind : allKinds)
    {
        SCOPED_TRACE (kindName (kind));
        // All stored indices passed the range assertions, so a set as large as the table must
        // contain every index from 0 to count - 1. A kind with no matching lines gets an empty set
        // from operator[] and fails.
        EXPECT_EQ (static_cast<int> (seen[kind].size()), countOf (kind));
    }
    // Counts lines, not distinct indices, so a repeated enumerator pushes this above the total
    // even though the sets stay the same size.
    EXPECT_EQ (checked, PluginParams::numFloats + PluginParams::numInts + PluginParams::numBools);
}

TEST (ParamTable, IdentifiersUniqueAcrossKindsAndEveryRowHasTexts)
{
    // Shared by all kinds, so a float and a bool may not use the same identifier. The names set is
    // created anew for each kind, so a display name may recur in another kind but not within its
    // own.
    std::set<std::string> ids;
    for (auto kind : allKinds)
    {
        std::set<std::string> names;
        for (int i = 0; i < countOf (kind); ++i)
        {
            SCOPED_TRACE (std::string (kindName (kind)) + " " + std::to_string (i));
            const auto id = idOf (kind, i);
            EXPECT_FALSE (id.empty());
            EXPECT_TRUE (ids.insert (id).second) << "duplicate identifier " << id;
            EXPECT_FALSE (nameOf (kind, i).empty());
            EXPECT_TRUE (names.insert (nameOf (kind, i)).second) << "duplicate name " << nameOf (kind, i);
            EXPECT_FALSE (descriptionOf (kind, i).empty());
            EXPECT_EQ (id.find (' '), std::string::npos);
        }
    }
    EXPECT_EQ (ids.size(), 369u);
}

TEST (ParamTable, SampleRows)
{
    // Expected texts of one table row. The description is compared only by its beginning, so later
    // wording can change freely.
    struct Row
    {
        Kind kind;
        int index;
        const char* id;
        const char* name;
        const char* label; // nullptr: not checked
        const char* descriptionStart;
    };
    // Includes the first and last row of each kind, so a row inserted or dropped in between shifts
    // the last one and is noticed. The two escaped bytes in the Kaiser label are the UTF-8 form of
    // the Greek letter beta.
    const std::vector<Row> rows {
        { Kind::floatKind,
          0,
          "blockSize",
          "Blocksize (samples)",
          "samples",
          "Blocksize in samples. Determines" },
        { Kind::floatKind, 39, "lookaheadMsV2", "Lookahead (ms)", "ms", "Look-ahead in milliseconds" },
        { Kind::floatKind, 79, "marivaneV3", "Marivane gain", "dB", "Marivane gain. Loudness compensated" },
        { Kind::floatKind, 143, "kaiserBeta", "Kaiser beta", "Kaiser \xce\xb2", "Kaiser beta." },
        { Kind::floatKind, 148, "targetLoudness", "Target loudness V1", nullptr, "Legacy" },
        { Kind::floatKind,
          206,
          "syncAlignmentMs",
          "Sync Alignment",
          nullptr,
          "Alignment. Shifts the response" },
        { Kind::intKind, 0, "blockSizeUnits", "Blocksize Units", nullptr, "Blocksize unit type." },
        { Kind::intKind, 10, "loudnessTypeV2", "Loudness Type", nullptr, "Loudness type used to calculate" },
        { Kind::intKind, 69, "fftScaleType", "FFT Scale Type V1", nullptr, "Legacy" },
        { Kind::intKind,
          74,
          "syncQuietReferenceMode",
          "Quiet Reference",
          nullptr,
          "Quiet reference. Hold keeps" },
        { Kind::boolKind, 0, "sidechain", "Sidechain", "Sidechain", "Sidechain enable/disable" },
        { Kind::boolKind, 7, "preferDark", "Dark Mode", nullptr, "Dark mode enable/disable." },
        { Kind::boolKind, 9, "breath", "Breath Residual", nullptr, "Enable \"breath\" effect" },
        { Kind::boolKind, 86, "compensationLearn", "Learn Compensation", nullptr, "Learn compensation." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::string (kindName (row.kind)) + " " + std::to_string (row.index));
        EXPECT_EQ (idOf (row.kind, row.index), row.id);
        EXPECT_EQ (nameOf (row.kind, row.index), row.name);
        // A null pointer must not reach the comparison with a std::string, which would read
        // through it.
        if (row.label != nullptr)
        {
            EXPECT_EQ (labelOf (row.kind, row.index), row.label);
        }
        EXPECT_TRUE (startsWith (descriptionOf (row.kind, row.index), row.descriptionStart))
            << descriptionOf (row.kind, row.index);
    }

    // Looks rows up through enumerators instead of numbers, tying the compiled constants to the
    // table.
    EXPECT_STREQ (PluginParams::getFloatId (PARAM_FLOAT_LOOKAHEAD_MS_V2), "lookaheadMsV2");
    EXPECT_STREQ (PluginParams::getIntId (PARAM_INT_IIR_CONTOUR_TYPE_V2), "IIRContourTypeV2");
    EXPECT_STREQ (PluginParams::getBoolId (PARAM_BOOL_HOST_BPM), "hostBPM");
}

TEST (ParamTable, OutOfRangeLookupsFallBack)
{
    struct Case
    {
        const char* label;
        const char* actual;
        const char* expected;
    };
    // One index below the range, the first one past the float table, and one far beyond it.
    for (int bad : { -1, 207, 100000 })
    {
        SCOPED_TRACE (bad);
        // 207 stands for "one past the end", which is 75 for ints and 87 for bools; -1 and 100000
        // are used unchanged. This way each table is probed exactly at its own boundary.
        const int badInt = bad == 207 ? 75 : bad;
        const int badBool = bad == 207 ? 87 : bad;
        // The fallback is not uniform. Identifiers and names fall back to row 0 for every kind,
        // but a float's label and description become empty, while int descriptions and bool labels
        // and descriptions also come from row 0.
        const Case cases[] = {
            { "floatId", PluginParams::getFloatId (bad), "blockSize" },
            { "floatName", PluginParams::getFloatName (bad), "Blocksize (samples)" },
            { "floatLabel", PluginParams::getFloatLabel (bad), "" },
            { "floatDescription", PluginParams::getFloatDescription (bad), "" },
            { "intId", PluginParams::getIntId (badInt), "blockSizeUnits" },
            { "intName", PluginParams::getIntName (badInt), "Blocksize Units" },
            { "intDescription",
              PluginParams::getIntDescription (badInt),
              PluginParams::getIntDescription (0) },
            { "boolId", PluginParams::getBoolId (badBool), "sidechain" },
            { "boolName", PluginParams::getBoolName (badBool), "Sidechain" },
            { "boolLabel", PluginParams::getBoolLabel (badBool), "Sidechain" },
            { "boolDescription", PluginParams::getBoolDescription (badBool), "Sidechain enable/disable" },
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.label);
            EXPECT_STREQ (c.actual, c.expected);
        }
    }
}

TEST (ParamTable, IdentifierLookupByKind)
{
    struct Case
    {
        int kind;
        int index;
        const char* expected;
    };
    // The kind is a plain int here: 0 float, 1 int, 2 bool. A bad index within a known kind gives
    // row 0, so 1/75 yields "blockSizeUnits", whereas an unknown kind such as 3 or -1 yields an
    // empty string.
    const Case cases[] = {
        { 0, 0, "blockSize" },
        { 0, 206, "syncAlignmentMs" },
        { 1, 10, "loudnessTypeV2" },
        { 1, 75, "blockSizeUnits" },
        { 2, 86, "compensationLearn" },
        { 2, 0, "sidechain" },
        { 3, 10, "" },
        { -1, 0, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.kind) + "/" + std::to_string (c.index));
        EXPECT_EQ (PluginParams::getParamId (c.kind, c.index), juce::String (c.expected));
    }
}

TEST (ParamTable, LegacyRowsAreMarkedAndOnlyThem)
{
    // These are table positions, so inserting a row ahead of them means renumbering the entries
    // that follow.
    const std::set<int> legacyFloats { 21, 27, 38, 44, 48, 72, 74, 77, 78, 148 };
    const std::set<int> legacyInts { 2, 7, 9, 14, 18, 19, 38, 42, 44, 48, 65, 66, 69 };

    for (auto kind : { Kind::floatKind, Kind::intKind, Kind::boolKind })
    {
        // Bools get an empty set, so a bool description starting with "Legacy" fails. The
        // conditional produces a temporary set, which the const reference keeps alive for the loop
        // body.
        const auto& legacy = kind == Kind::floatKind ? legacyFloats
                             : kind == Kind::intKind ? legacyInts
                                                     : std::set<int> {};
        for (int i = 0; i < countOf (kind); ++i)
        {
            SCOPED_TRACE (std::string (kindName (kind)) + " " + idOf (kind, i));
            const bool marked = startsWith (descriptionOf (kind, i), "Legacy");
            // Checks both directions: a listed row must carry the marker, and a marked row must be
            // listed.
            EXPECT_EQ (marked, legacy.count (i) == 1);
            if (legacy.count (i) == 1)
            {
                // A legacy row is superseded by a row of the same kind that is still current.
                EXPECT_TRUE (nameOf (kind, i).find (" V1") != std::string::npos ||
                             nameOf (kind, i).find (" V2") != std::string::npos)
                    << nameOf (kind, i);
            }
        }
    }
}

TEST (ParamTable, LabelsAndTheOnlyNonAsciiText)
{
    for (int i : { 3, 7, 16, 20, 26, 138 })
    {
        SCOPED_TRACE (i);
        EXPECT_STREQ (PluginParams::getFloatLabel (i), "/ ");
    }
    for (int i = 0; i < PluginParams::numBools; ++i)
    {
        SCOPED_TRACE (i);
        // Bools 68 to 72 and 74 to 81 have no label. Index 73 lies between the two ranges and must
        // have one.
        const bool emptyExpected = (i >= 68 && i <= 72) || (i >= 74 && i <= 81);
        EXPECT_EQ (std::string (PluginParams::getBoolLabel (i)).empty(), emptyExpected);
    }
    for (int i = 0; i < PluginParams::numFloats; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_FALSE (std::string (PluginParams::getFloatLabel (i)).empty());
    }

    // Counts texts, not bytes: the inner loop stops at the first high byte, so the two-byte beta
    // adds one. Characters are read as unsigned because a signed char would hold such bytes as
    // negative values and never reach 0x80.
    int nonAsciiTexts = 0;
    for (auto kind : allKinds)
        for (int i = 0; i < countOf (kind); ++i)
            for (const auto& text :
                 { idOf (kind, i), nameOf (kind, i), labelOf (kind, i), descriptionOf (kind, i) })
                for (unsigned char c : text)
                    if (c >= 0x80)
                    {
                        ++nonAsciiTexts;
                        EXPECT_EQ (text, "Kaiser \xce\xb2");
                        break;
                    }
    EXPECT_EQ (nonAsciiTexts, 1);
    // Decoding as UTF-8 joins the two final bytes into one character: 0xCE supplies 14 and 0xB2
    // supplies 50, and 14 * 64 + 50 = 946, which is 0x3b2.
    EXPECT_EQ (juce::String::fromUTF8 (PluginParams::getFloatLabel (143)).getLastCharacter(),
               (juce::juce_wchar) 0x3b2);
}

TEST (ParamTable, LatencyAndDeferredFlags)
{
    // Unlike the texts, the latency flags are read from an instance, and the loops below expect
    // the state right after construction.
    PluginParams params;
    for (int i = 0; i < PluginParams::numFloats; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (params.isLatencyFloat (i), i <= 7);
        EXPECT_EQ (params.isDeferredLatencyFloat (i), i <= 7);
    }
    for (int i = 0; i < PluginParams::numInts; ++i)
    {
        SCOPED_TRACE (i);
        // Int 41 affects latency without being deferred; for floats and bools the two flags cover
        // the same indices.
        EXPECT_EQ (params.isLatencyInt (i), i == 0 || i == 1 || i == 41);
        EXPECT_EQ (params.isDeferredLatencyInt (i), i == 0 || i == 1);
    }
    for (int i = 0; i < PluginParams::numBools; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (params.isLatencyBool (i), i == 2);
        EXPECT_EQ (params.isDeferredLatencyBool (i), i == 2);
    }
    // Out-of-range flag queries answer false and do not fall back to row 0 as the text lookups do.
    // For floats and ints the difference shows, since row 0 is flagged there.
    EXPECT_FALSE (params.isLatencyFloat (-1));
    EXPECT_FALSE (params.isLatencyInt (75));
    EXPECT_FALSE (params.isDeferredLatencyBool (87));

    // Must stay after the loops, because it removes the flags they check. One formerly set flag of
    // each kind is sampled, including a deferred one.
    params.clearLatencyFlags();
    EXPECT_FALSE (params.isLatencyFloat (0));
    EXPECT_FALSE (params.isLatencyInt (41));
    EXPECT_FALSE (params.isDeferredLatencyBool (2));
}
} // namespace MARIVANE_UNITY_ID
