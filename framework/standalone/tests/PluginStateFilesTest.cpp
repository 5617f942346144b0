#include "framework/standalone/PluginStateFiles.h"

#include "framework/plugin/PluginAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct StateFileFolder
{
    StateFileFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getChildFile ("zem-state-files-" + juce::Uuid().toString());
        folder.createDirectory();
    }
    ~StateFileFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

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

    juce::MemoryBlock bytes = bytesOf ("kept");
    EXPECT_EQ (readStateFile (missing, bytes), "State file does not exist: " + missing.getFullPathName());
    EXPECT_EQ (readStateFile (scratch.folder, bytes),
               "State file does not exist: " + scratch.folder.getFullPathName());
    EXPECT_EQ (readStateFile (empty, bytes), "State file is empty: " + empty.getFullPathName());
    EXPECT_EQ (bytes, bytesOf ("kept")) << "a failed read leaves the destination alone";
}

TEST (PluginStateFiles, WriteReplacesAsAWholeOrNotAtAll)
{
    StateFileFolder scratch;
    const auto file = scratch.folder.getChildFile ("state.preset");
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

    // A folder in the target's place cannot be replaced: the write fails and the folder stays.
    const auto occupied = scratch.folder.getChildFile ("occupied");
    ASSERT_TRUE (occupied.getChildFile ("inside").create().wasOk());
    EXPECT_EQ (writeStateFile (occupied, bytesOf ("x")),
               "Failed to write state file: " + occupied.getFullPathName());
    EXPECT_TRUE (occupied.getChildFile ("inside").existsAsFile());

    EXPECT_EQ (readStateFile (file, read), "");
    EXPECT_EQ (read, bytesOf ("second state")) << "failed writes left the good file alone";
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 2)
        << "no temporary file is left behind";
}

TEST (PluginStateFiles, ProcessorStateRoundTripsThroughAFile)
{
    StateFileFolder scratch;
    const auto file = scratch.folder.getChildFile ("processor.preset");

    PluginAudioProcessor saved;
    auto* parameter = saved.getParameters()[0];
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
