// The parameter-traits dump of a plug-in processor: file placement, document shape, counts,
// sample entries, line endings and failure reporting.

#include "framework/plugin/PluginAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** A scratch folder of its own (tests run in parallel processes) that is the working directory for
    the test's lifetime. */
struct ScratchDirectory
{
    ScratchDirectory()
    {
        // The members are already set when this body runs, so the old working directory has been
        // noted before it is changed.
        folder.createDirectory();
        folder.setAsCurrentWorkingDirectory();
    }
    ~ScratchDirectory()
    {
        // Leaves the folder before deleting it, as some systems refuse to delete a current working
        // directory.
        previous.setAsCurrentWorkingDirectory();
        folder.deleteRecursively();
    }

    juce::File previous = juce::File::getCurrentWorkingDirectory();
    // The random part of the name keeps parallel test processes out of each other's files.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("traits-dump-test-" + juce::Uuid().toString());
};

/** Collects log lines instead of printing them. */
struct CapturingLogger : juce::Logger
{
    // The current logger is global to the process and JUCE does not own it. The destructor clears
    // it so that later log calls do not reach a dead object.
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

// A parse error marks the test as failed but does not stop it, and the caller then gets whatever
// document is left.
juce::var parseFile (const juce::File& file)
{
    juce::var document;
    const auto result = juce::JSON::parse (file.loadFileAsString(), document);
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return document;
}
} // namespace

TEST (TraitsDump, EmptyPathWritesIntoTheWorkingDirectory)
{
    ScratchDirectory scratch;
    CapturingLogger log;
    PluginAudioProcessor processor;

    // An empty path selects the default file name in the current directory, which is why the
    // scratch folder is made first.
    ASSERT_TRUE (processor.dumpParamTraits (juce::String()));
    const auto file = scratch.folder.getChildFile ("ZEMMarivane-param-traits.json");
    ASSERT_TRUE (file.existsAsFile());
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_EQ (log.lines[0], "Wrote parameter traits to file: " + file.getFullPathName());

    // One line of JSON, ending with CR LF.
    juce::MemoryBlock bytes;
    // Read as raw bytes, so that the exact line ending can be checked.
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto* data = static_cast<const char*> (bytes.getData());
    // Stops here if the file is too short, as the next checks index back from its end.
    ASSERT_GT (bytes.getSize(), 2u);
    EXPECT_EQ (data[bytes.getSize() - 2], '\r');
    EXPECT_EQ (data[bytes.getSize() - 1], '\n');
    // Leaves out the closing CR LF and looks for a line feed in the rest.
    EXPECT_EQ (juce::String::fromUTF8 (data, static_cast<int> (bytes.getSize()) - 2).indexOfChar ('\n'), -1);

    const auto document = parseFile (file);
    auto* root = document.getDynamicObject();
    ASSERT_NE (root, nullptr);
    // Properties keep the order they were added in, so this also fixes the order of the members in
    // the file.
    const juce::StringArray expectedOrder { "version",        "pluginName",     "pluginShortName",
                                            "generatedAtUtc", "floatEnumCount", "floatSupportedCount",
                                            "floatParams",    "intEnumCount",   "intSupportedCount",
                                            "intParams",      "boolEnumCount",  "boolSupportedCount",
                                            "boolParams" };
    juce::StringArray order;
    for (const auto& property : root->getProperties())
        order.add (property.name.toString());
    EXPECT_EQ (order, expectedOrder);

    EXPECT_EQ (static_cast<int> (document["version"]), 1);
    EXPECT_EQ (document["pluginName"].toString(), "ZEM Marivane");
    EXPECT_EQ (document["pluginShortName"].toString(), "ZEMMarivane");
    // Milliseconds are required, and the zone may be a Z or an offset such as +00:00.
    EXPECT_TRUE (std::regex_match (document["generatedAtUtc"].toString().toStdString(),
                                   std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d))")))
        << document["generatedAtUtc"].toString();

    struct Counts
    {
        const char* kind;
        int entries;
        int supported;
    };
    // The first number counts all entries of a kind and the second those marked as supported. For
    // float that is 67 of 207, which leaves 140 unsupported. A new parameter changes these
    // numbers.
    for (const auto& c : { Counts { "float", 207, 67 }, Counts { "int", 75, 29 }, Counts { "bool", 87, 31 } })
    {
        SCOPED_TRACE (c.kind);
        const juce::String kind (c.kind);
        // The keys are built from the kind, so "float" gives floatEnumCount, floatSupportedCount
        // and floatParams.
        EXPECT_EQ (static_cast<int> (document[juce::Identifier (kind + "EnumCount")]), c.entries);
        EXPECT_EQ (static_cast<int> (document[juce::Identifier (kind + "SupportedCount")]), c.supported);
        const auto* list = document[juce::Identifier (kind + "Params")].getArray();
        ASSERT_NE (list, nullptr);
        ASSERT_EQ (list->size(), c.entries);
        int flagged = 0;
        for (int i = 0; i < list->size(); ++i)
        {
            // The position in the list equals the index, which is what lets SampleEntries use the
            // enum values as array positions.
            EXPECT_EQ (static_cast<int> ((*list)[i]["index"]), i);
            // Counts the flags one by one, so the total in the header cannot drift from the
            // entries.
            flagged += static_cast<bool> ((*list)[i]["supported"]) ? 1 : 0;
        }
        EXPECT_EQ (flagged, c.supported);
    }
}

TEST (TraitsDump, SampleEntries)
{
    ScratchDirectory scratch;
    CapturingLogger log;
    PluginAudioProcessor processor;
    ASSERT_TRUE (processor.dumpParamTraits ("traits.json"));
    const auto document = parseFile (scratch.folder.getChildFile ("traits.json"));
    // These references point into arrays held by the document, which therefore has to outlive
    // them.
    const auto& floats = *document["floatParams"].getArray();
    const auto& ints = *document["intParams"].getArray();
    const auto& bools = *document["boolParams"].getArray();

    const auto& gainReduction = floats[PARAM_FLOAT_GAIN_REDUCTION];
    // JUCE puts the meter group in the upper 16 bits: 2 * 65536 + 2 = 131074.
    EXPECT_EQ (static_cast<int> (gainReduction["parameterCategory"]), 131074);
    EXPECT_EQ (gainReduction["parameterCategoryName"].toString(), "compressorLimiterGainReductionMeter");
    EXPECT_TRUE (static_cast<bool> (gainReduction["parameterMeterCategory"]));
    EXPECT_FALSE (static_cast<bool> (gainReduction["parameterAutomatable"]));

    const auto& attack = floats[PARAM_FLOAT_ATTACK_MS];
    EXPECT_EQ (attack["id"].toString(), "attackMs");
    EXPECT_EQ (attack["name"].toString(), "Attack (ms)");
    // In the range 0 to 3000 this skew puts 400 at the middle of the control, since log(0.5) /
    // log(400 / 3000) is about 0.34401.
    EXPECT_NEAR (static_cast<double> (attack["parameterSkew"]), 0.3440102, 1.0e-6);
    EXPECT_FALSE (static_cast<bool> (attack["parameterSymmetricSkew"]));
    // A float of 0.01 widened to double would be about 0.0099999998 and fail this exact
    // comparison.
    EXPECT_EQ (static_cast<double> (attack["parameterInterval"]), 0.01)
        << "written in its shortest decimal form";
    EXPECT_EQ (static_cast<double> (attack["parameterMax"]), 3000.0);
    // A registered float has 21 members, against the five of an unregistered one below.
    EXPECT_EQ (attack.getDynamicObject()->getProperties().size(), 21);

    const auto& inputGain = floats[PARAM_FLOAT_INPUT_GAIN_V2];
    EXPECT_EQ (static_cast<double> (inputGain["parameterSkew"]), 0.5);
    // With a symmetric skew the curve is applied outwards from the centre of the range, not from
    // its lower end.
    EXPECT_TRUE (static_cast<bool> (inputGain["parameterSymmetricSkew"]));
    EXPECT_EQ (inputGain["parameterCategoryName"].toString(), "inputGain");

    // A parameter the host does not see carries exactly its first five members.
    auto* unregistered = floats[PARAM_FLOAT_LIMITER_LOOKAHEAD_MS].getDynamicObject();
    ASSERT_NE (unregistered, nullptr);
    juce::StringArray members;
    for (const auto& property : unregistered->getProperties())
        members.add (property.name.toString());
    EXPECT_EQ (members,
               juce::StringArray ({ "index", "supported", "latency", "latencyDeferred", "cachedValue" }));
    EXPECT_FALSE (static_cast<bool> (floats[PARAM_FLOAT_LIMITER_LOOKAHEAD_MS]["supported"]));

    // Latency flags come from the store.
    EXPECT_TRUE (static_cast<bool> (floats[PARAM_FLOAT_BLOCK_SIZE]["latency"]));
    EXPECT_TRUE (static_cast<bool> (floats[PARAM_FLOAT_BLOCK_SIZE]["latencyDeferred"]));

    const auto& channelIndex = ints[PARAM_INT_CHANNEL_INDEX];
    EXPECT_EQ (static_cast<int> (channelIndex["parameterMin"]), 0);
    EXPECT_EQ (static_cast<int> (channelIndex["parameterMax"]), 127);
    // This int entry has no label member, while the bypass entry below has one.
    EXPECT_FALSE (channelIndex.hasProperty ("label"));

    const auto& meta = ints[PARAM_INT_HISTORY_LENGTH_UNITS];
    EXPECT_TRUE (static_cast<bool> (meta["parameterMeta"]));

    const auto& bypass = bools[PARAM_BOOL_BYPASS];
    EXPECT_EQ (bypass["id"].toString(), "bypass");
    // The processor is new, so this is the starting value.
    EXPECT_FALSE (static_cast<bool> (bypass["currentValue"]));
    EXPECT_TRUE (bypass.hasProperty ("label"));
}

// Covers where the file goes for relative and absolute paths, and what happens to a file that is
// already there.
TEST (TraitsDump, RelativePathCreatesItsFolder)
{
    ScratchDirectory scratch;
    CapturingLogger log;
    PluginAudioProcessor processor;
    // Neither folder exists yet, and both are made below the working directory.
    ASSERT_TRUE (processor.dumpParamTraits ("new/deeper/out.json"));
    EXPECT_TRUE (scratch.folder.getChildFile ("new/deeper/out.json").existsAsFile());

    // An absolute path is used as it is.
    const auto absolute = scratch.folder.getChildFile ("abs/traits.json");
    ASSERT_TRUE (processor.dumpParamTraits (absolute.getFullPathName()));
    EXPECT_TRUE (absolute.existsAsFile());

    // A second dump replaces the first as a whole: one line ending in CR LF, nothing else in the folder
    // (no hidden replacement file left beside it).
    ASSERT_TRUE (absolute.replaceWithText ("an older, longer dump that the new one must not leave a tail of\n"
                                           "second line\n"));
    ASSERT_TRUE (processor.dumpParamTraits (absolute.getFullPathName()));
    const auto text = absolute.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{"));
    // The old text ended in a bare line feed, so this ending can only come from the new dump.
    EXPECT_TRUE (text.endsWith ("}\r\n"));
    EXPECT_FALSE (text.contains ("second line"));
    // The search flags do not leave out hidden files, so a leftover temporary file would be
    // counted.
    EXPECT_EQ (absolute.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (TraitsDump, FailuresAreReportedAndWriteNothing)
{
    ScratchDirectory scratch;
    CapturingLogger log;
    PluginAudioProcessor processor;

    // An ordinary file stands where the path needs a folder, so the folders below it cannot be
    // created.
    const auto blocker = scratch.folder.getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));

    const auto inside = blocker.getChildFile ("sub/traits.json");
    EXPECT_FALSE (processor.dumpParamTraits (inside.getFullPathName()));
    // Two lines are logged for this failure, and the first names the folder that could not be
    // made.
    ASSERT_EQ (log.lines.size(), 2);
    EXPECT_EQ (log.lines[0],
               "Failed to create parameter trait output directory: " +
                   inside.getParentDirectory().getFullPathName());
    // The file in the way must not be replaced or changed by the attempt.
    EXPECT_EQ (blocker.loadFileAsString(), "not a folder");

    // The target itself is a folder: the write fails and says so.
    log.lines.clear();
    const auto folderTarget = scratch.folder.getChildFile ("is-a-folder");
    ASSERT_TRUE (folderTarget.createDirectory().wasOk());
    EXPECT_FALSE (processor.dumpParamTraits (folderTarget.getFullPathName()));
    // The parent folder exists this time, so the write is the only thing that fails and one line
    // is logged.
    ASSERT_EQ (log.lines.size(), 1);
    EXPECT_EQ (log.lines[0], "Failed to write parameter traits to file: " + folderTarget.getFullPathName());
    // The folder, even though empty, stays (it is not replaced by the file), and nothing is left beside it.
    EXPECT_TRUE (folderTarget.isDirectory());
    // The two entries are the plain file from the first half and the folder used as the target.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
}
} // namespace MARIVANE_UNITY_ID
