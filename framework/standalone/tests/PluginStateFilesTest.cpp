/*
 * Checks that a processor's state goes to disk and comes back byte for byte, and that a refused
 * read, write or load returns an exact message and leaves existing data alone. An empty string
 * means success throughout. The first two tests drive the plain read and write functions, the
 * third goes through a processor, and the last two use the preset option functions, whose messages
 * also end in a newline. Each test works in its own StateFileFolder, declared first so that it is
 * destroyed after everything that uses it.
 */
#include "framework/standalone/PluginStateFiles.h"

#include "framework/plugin/PluginAudioProcessor.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
struct StateFileFolder
{
    StateFileFolder()
    {
        // The random Uuid keeps test processes that run at the same time out of each other's
        // folder.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("zem-state-files-" + juce::Uuid().toString());
        folder.createDirectory();
    }
    // By default deleteRecursively does not follow symbolic links, so links made by a test are
    // removed themselves and not walked into.
    ~StateFileFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

// Leaves out the terminating zero, because MemoryBlock equality compares sizes too: "kept" must be
// 4 bytes, not 5.
juce::MemoryBlock bytesOf (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}
} // namespace

TEST (PluginStateFiles, ReadErrorsNameTheFile)
{
    StateFileFolder scratch;
    const auto missing = scratch.folder.getChildFile ("missing.state");
    const auto empty = scratch.folder.getChildFile ("empty.state");
    ASSERT_TRUE (empty.create().wasOk());

    // Filled beforehand, so the comparison after the three failed reads would notice a destination
    // that had been cleared or resized.
    juce::MemoryBlock bytes = bytesOf ("kept");
    EXPECT_EQ (readStateFile (missing, bytes), "State file does not exist: " + missing.getFullPathName());
    // The folder does exist, but the reader accepts only regular files and so reports it in the
    // same words as a missing path.
    EXPECT_EQ (readStateFile (scratch.folder, bytes),
               "State file does not exist: " + scratch.folder.getFullPathName());
    EXPECT_EQ (readStateFile (empty, bytes), "State file is empty: " + empty.getFullPathName());
    EXPECT_EQ (bytes, bytesOf ("kept")) << "a failed read leaves the destination alone";
}

TEST (PluginStateFiles, WriteReplacesAsAWholeOrNotAtAll)
{
    StateFileFolder scratch;
    const auto file = scratch.folder.getChildFile ("state.preset");
    // The first write creates the file with 5 bytes and the second replaces it with 12. Appending
    // would leave 17 bytes and fail the comparison below.
    ASSERT_EQ (writeStateFile (file, bytesOf ("first")), "");
    ASSERT_EQ (writeStateFile (file, bytesOf ("second state")), "");

    juce::MemoryBlock read;
    EXPECT_EQ (readStateFile (file, read), "");
    EXPECT_EQ (read, bytesOf ("second state"));

    EXPECT_EQ (writeStateFile (file, {}), "Refusing to write an empty state file: " + file.getFullPathName());
    const auto inMissingFolder = scratch.folder.getChildFile ("no/such/state.preset");
    EXPECT_EQ (writeStateFile (inMissingFolder, bytesOf ("x")),
               "State file directory does not exist: " +
                   inMissingFolder.getParentDirectory().getFullPathName());
    EXPECT_FALSE (inMissingFolder.getParentDirectory().exists()) << "no folder is created";

    // A folder in the target's place, empty or not, directly or through a link, is never replaced
    // (a rename would take an empty folder's place): the write is refused and the folder stays.
    const auto occupied = scratch.folder.getChildFile ("occupied");
    // File::create also makes the parent folders, so this one call produces "occupied" with a file
    // in it.
    ASSERT_TRUE (occupied.getChildFile ("inside").create().wasOk());
    const auto empty = scratch.folder.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory());
    const auto linkToFolder = scratch.folder.getChildFile ("link");
    // The link is created at the argument and leads to "empty"; false means that something already
    // at that path is not overwritten.
    ASSERT_TRUE (empty.createSymbolicLink (linkToFolder, false));
    for (const auto& folder : { occupied, empty, linkToFolder })
    {
        SCOPED_TRACE (folder.getFileName());
        EXPECT_EQ (writeStateFile (folder, bytesOf ("x")),
                   "State file path is a folder: " + folder.getFullPathName());
        // isDirectory follows links, so it would also hold if the link had been swapped for a real
        // folder. That is why the link itself is checked separately after the loop.
        EXPECT_TRUE (folder.isDirectory());
    }
    EXPECT_TRUE (occupied.getChildFile ("inside").existsAsFile());
    EXPECT_TRUE (linkToFolder.isSymbolicLink());
    EXPECT_EQ (writeStateFile (juce::File ("/dev/null"), bytesOf ("x")),
               "State file path is not a regular file: /dev/null");

    EXPECT_EQ (readStateFile (file, read), "");
    EXPECT_EQ (read, bytesOf ("second state")) << "failed writes left the good file alone";
    // The four are state.preset, occupied, empty and link. The count does not go into subfolders,
    // so "inside" is not part of it, and a leftover temporary file would make it five.
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 4)
        << "no temporary file is left behind";

    // A link to a state file keeps its place; the file it leads to takes the new state.
    const auto linkToFile = scratch.folder.getChildFile ("state-link.preset");
    ASSERT_TRUE (file.createSymbolicLink (linkToFile, false));
    ASSERT_EQ (writeStateFile (linkToFile, bytesOf ("third")), "");
    // Renaming a new file onto the link's path would turn the link into a plain file and leave
    // state.preset with "second state".
    EXPECT_TRUE (linkToFile.isSymbolicLink());
    EXPECT_EQ (readStateFile (file, read), "");
    EXPECT_EQ (read, bytesOf ("third"));
}

TEST (PluginStateFiles, ProcessorStateRoundTripsThroughAFile)
{
    StateFileFolder scratch;
    const auto file = scratch.folder.getChildFile ("processor.preset");

    PluginAudioProcessor saved;
    auto* parameter = saved.getParameters()[0];
    // Moves the value by at least half its range, for example 0.3 to 1 or 0.5 to 0, so a new
    // processor's starting value cannot pass for a loaded one.
    const float moved = parameter->getValue() < 0.5f ? 1.0f : 0.0f;
    parameter->setValueNotifyingHost (moved);
    ASSERT_EQ (saveProcessorStateFile (saved, file), "");

    PluginAudioProcessor loaded;
    ASSERT_EQ (loadStateFileIntoProcessor (loaded, file), "");
    EXPECT_FLOAT_EQ (loaded.getParameters()[0]->getValue(), moved);

    juce::MemoryBlock direct;
    saved.getStateInformation (direct);
    juce::MemoryBlock fromFile;
    ASSERT_EQ (readStateFile (file, fromFile), "");
    EXPECT_EQ (fromFile, direct) << "the file holds exactly the state bytes";
}

namespace
{
/** JUCE's binary XML framing of a document with the given root tag. */
juce::MemoryBlock framedState (const juce::String& rootTag)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement (rootTag), bytes);
    return bytes;
}

juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    return bytes;
}
} // namespace

TEST (PluginStateFiles, PresetOptionsCheckFramingAndKindBeforeLoading)
{
    StateFileFolder scratch;
    PluginAudioProcessor processor;
    const auto before = stateOf (processor);
    // The root tag is taken from a real state, so the test does not depend on how the plug-in
    // names it.
    const auto currentTag =
        PluginStateValues::readBinaryXml (before.getData(), before.getSize(), {})->getTagName();

    const auto plainXml = scratch.folder.getChildFile ("plain.xml");
    // The root tag is right but JUCE's binary framing is absent, so framing is the only possible
    // ground for refusal. The next file is the reverse: framed correctly, with a foreign tag.
    ASSERT_TRUE (plainXml.replaceWithText ("<" + currentTag + "/>"));
    const auto otherKind = scratch.folder.getChildFile ("other.state");
    ASSERT_EQ (writeStateFile (otherKind, framedState ("SomeOtherPlugin")), "");
    const auto empty = scratch.folder.getChildFile ("empty.state");
    ASSERT_TRUE (empty.create().wasOk());
    const auto missing = scratch.folder.getChildFile ("missing.state");
    const auto limits = PluginStateValues::XmlLimits {};

    struct Case
    {
        juce::AudioProcessor* processor;
        juce::String path;
        juce::String expected;
    };
    // The null processor is paired with a file that is itself invalid, so its message also shows
    // that the processor is checked before the file is looked at.
    const Case cases[] = {
        { &processor, "", "Missing value for --loadPreset.\n" },
        { nullptr, plainXml.getFullPathName(), "Failed to access the standalone processor.\n" },
        { &processor,
          missing.getFullPathName(),
          "State file does not exist: " + missing.getFullPathName() + "\n" },
        { &processor,
          scratch.folder.getFullPathName(),
          "State file does not exist: " + scratch.folder.getFullPathName() + "\n" },
        { &processor, empty.getFullPathName(), "State file is empty: " + empty.getFullPathName() + "\n" },
        { &processor,
          plainXml.getFullPathName(),
          "Preset file is not a valid standalone state file: " + plainXml.getFullPathName() + "\n" },
        { &processor,
          otherKind.getFullPathName(),
          "Preset file is not compatible with this standalone app: " + otherKind.getFullPathName() + "\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        EXPECT_EQ (loadStatePresetOption (c.processor, c.path, limits), c.expected);
    }
    // All the failed loads ran on this one processor, so a single comparison covers them together.
    EXPECT_EQ (stateOf (processor), before) << "failed loads leave the processor as it was";

    // The same kind in other letter case is accepted and loaded.
    PluginAudioProcessor source;
    auto* parameter = source.getParameters()[0];
    const float moved = parameter->getValue() < 0.5f ? 1.0f : 0.0f;
    parameter->setValueNotifyingHost (moved);
    const auto sameKind = scratch.folder.getChildFile ("same.state");
    ASSERT_EQ (saveStatePresetOption (&source, sameKind.getFullPathName()), "");
    EXPECT_EQ (loadStatePresetOption (&processor, sameKind.getFullPathName(), limits), "");
    EXPECT_FLOAT_EQ (processor.getParameters()[0]->getValue(), moved);

    const auto otherCase = scratch.folder.getChildFile ("case.state");
    ASSERT_EQ (writeStateFile (otherCase, framedState (currentTag.toUpperCase())), "");
    EXPECT_EQ (loadStatePresetOption (&processor, otherCase.getFullPathName(), limits), "");
}

TEST (PluginStateFiles, SavePresetOptionResolvesRelativePathsAgainstTheWorkingDirectory)
{
    StateFileFolder scratch;
    // The working directory belongs to the whole process, so the old one is remembered for the end
    // of the test.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (scratch.folder.setAsCurrentWorkingDirectory());

    PluginAudioProcessor processor;
    EXPECT_EQ (saveStatePresetOption (&processor, ""), "Missing value for --savePreset.\n");
    EXPECT_EQ (saveStatePresetOption (nullptr, "x.state"), "Failed to access the standalone processor.\n");
    EXPECT_EQ (saveStatePresetOption (&processor, "sub/x.state"),
               "State file directory does not exist: " +
                   scratch.folder.getChildFile ("sub").getFullPathName() + "\n");
    EXPECT_FALSE (scratch.folder.getChildFile ("sub").exists());

    ASSERT_EQ (saveStatePresetOption (&processor, "relative.state"), "");
    juce::MemoryBlock written;
    ASSERT_EQ (readStateFile (scratch.folder.getChildFile ("relative.state"), written), "");
    EXPECT_EQ (written, stateOf (processor));
    // These four characters begin the magic number that JUCE's copyXmlToBinary puts before the XML
    // text.
    EXPECT_EQ (juce::String (static_cast<const char*> (written.getData()), 4), "VC2!");
    EXPECT_EQ (loadStatePresetOption (&processor, "relative.state", {}), "");
    // Done before scratch is destroyed, so the process is not left standing in a deleted folder.
    cwd.setAsCurrentWorkingDirectory();
}
} // namespace MARIVANE_UNITY_ID
