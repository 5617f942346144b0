#include "framework/standalone/PluginStateFiles.h"

#include <climits>

juce::String readStateFile (const juce::File& file, juce::MemoryBlock& destination)
{
    const auto path = file.getFullPathName();
    if (! file.existsAsFile())
        return "State file does not exist: " + path;

    const auto size = file.getSize();
    if (size <= 0)
        return "State file is empty: " + path;
    // A state travels through setStateInformation, whose size is an int.
    if (size > INT_MAX)
        return "Failed to read state file: " + path;

    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes) || static_cast<juce::int64> (bytes.getSize()) < size)
        return "Failed to read state file: " + path;

    destination = std::move (bytes);
    return {};
}

juce::String writeStateFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto path = file.getFullPathName();
    if (bytes.isEmpty())
        return "Refusing to write an empty state file: " + path;

    const auto parent = file.getParentDirectory();
    if (! parent.isDirectory())
        return "State file directory does not exist: " + parent.getFullPathName();

    // The temporary file lives beside the target, so the final step is a rename within one folder.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk() || ! stream.write (bytes.getData(), bytes.getSize()))
            return "Failed to write state file: " + path;
        stream.flush();
        if (stream.getStatus().failed())
            return "Failed to write state file: " + path;
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return "Failed to write state file: " + path;
    return {};
}

juce::String loadStateFileIntoProcessor (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (auto error = readStateFile (file, bytes); error.isNotEmpty())
        return error;

    processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    return {};
}

juce::String saveProcessorStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    return writeStateFile (file, bytes);
}
