/*
 * Moves a plug-in's state between a processor and a file on disk through one reading and one
 * writing function, with processor and command-line functions layered on top. Loading runs from a
 * size-limited read to setStateInformation; the option variant also decodes the bytes in between,
 * to compare root tags. Saving runs from getStateInformation to a replacement file that takes the
 * target's place only once its size has been confirmed. An error text travels up unchanged, and
 * the option functions add the line feed.
 */
#include "framework/standalone/PluginStateFiles.h"

#include "framework/core/PluginCliHelpers.h"
#include "framework/core/PluginFiles.h"

#include <climits>

juce::String readStateFile (const juce::File& file, juce::MemoryBlock& destination)
{
    const auto path = file.getFullPathName();
    if (! file.existsAsFile())
        return "State file does not exist: " + path;

    const auto size = file.getSize();
    // A file that disappears after the check above reports size 0 and ends here too.
    if (size <= 0)
        return "State file is empty: " + path;
    // Bounded before anything is read (a state also travels through setStateInformation, whose size
    // is an int).
    static_assert (maxStateFileBytes < INT_MAX);
    // The limit itself still passes: 67108864 bytes are read, 67108865 are refused.
    if (size > maxStateFileBytes)
        return "State file is too large: " + path;

    juce::MemoryBlock bytes;
    // Comparing with the size taken earlier refuses a file that was cut short in the meantime,
    // instead of returning half a state.
    if (! file.loadFileAsData (bytes) || static_cast<juce::int64> (bytes.getSize()) < size)
        return "Failed to read state file: " + path;

    // Only a complete read gets here, so after an error the caller's block still has its former
    // contents.
    destination = std::move (bytes);
    return {};
}

juce::String writeStateFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    const auto path = file.getFullPathName();
    // readStateFile refuses an empty file, so writing one would replace a loadable state with one
    // that cannot be loaded.
    if (bytes.isEmpty())
        return "Refusing to write an empty state file: " + path;

    // A folder (an empty one would otherwise be removed by the rename) or a device is never replaced.
    if (file.isDirectory())
        return "State file path is a folder: " + path;
    if (PluginReplacementFile::checkTarget (file).isNotEmpty())
        return "State file path is not a regular file: " + path;

    const auto parent = file.getParentDirectory();
    if (! parent.isDirectory())
        return "State file directory does not exist: " + parent.getFullPathName();

    // The replacement lives beside the target, so the final step is a rename within one folder.
    PluginReplacementFile temporary (file);
    {
        // The stream has its own scope so that the file is closed before its size is read and it
        // is renamed; Windows can refuse to rename an open file.
        juce::FileOutputStream stream (temporary.getFile());
        if (! stream.openedOk() || ! stream.write (bytes.getData(), bytes.getSize()))
            return "Failed to write state file: " + path;
        // A write can succeed while its bytes still sit in the stream's buffer, so a full disk may
        // only show in the status after this flush.
        stream.flush();
        if (stream.getStatus().failed())
            return "Failed to write state file: " + path;
    }
    // The size test comes first, so a short replacement file is never committed and the target
    // stays as it was.
    if (temporary.getFile().getSize() != static_cast<juce::int64> (bytes.getSize()) || ! temporary.commit())
        return "Failed to write state file: " + path;
    return {};
}

juce::String loadStateFileIntoProcessor (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (auto error = readStateFile (file, bytes); error.isNotEmpty())
        return error;

    // The narrowing to int relies on the size limit in readStateFile, which the static_assert
    // there keeps below INT_MAX.
    processor.setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    return {};
}

juce::String saveProcessorStateFile (juce::AudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation (bytes);
    return writeStateFile (file, bytes);
}

namespace
{
// Ends with its own line feed because it is returned as it stands, unlike the texts of the file
// functions.
const juce::String failedProcessorAccess = "Failed to access the standalone processor.\n";

std::unique_ptr<juce::XmlElement> decodeState (const juce::MemoryBlock& bytes,
                                               const PluginStateValues::XmlLimits& limits)
{
    return PluginStateValues::readBinaryXml (bytes.getData(), bytes.getSize(), limits);
}
} // namespace

juce::String loadStatePresetOption (juce::AudioProcessor* processor,
                                    const juce::String& pathText,
                                    const PluginStateValues::XmlLimits& limits)
{
    if (pathText.isEmpty())
        return "Missing value for --loadPreset.\n";
    if (processor == nullptr)
        return failedProcessorAccess;

    const auto file = resolveCliPath (pathText);
    juce::MemoryBlock bytes;
    if (auto error = readStateFile (file, bytes); error.isNotEmpty())
        return error + "\n";

    // Decoding happens before the processor is touched. The tree serves only for the check and the
    // tag comparison; the processor gets the raw bytes.
    const auto preset = decodeState (bytes, limits);
    if (preset == nullptr)
        return "Preset file is not a valid standalone state file: " + file.getFullPathName() + "\n";

    juce::MemoryBlock currentBytes;
    processor->getStateInformation (currentBytes);
    if (const auto current = decodeState (currentBytes, limits))
        if (! current->getTagName().equalsIgnoreCase (preset->getTagName()))
            return "Preset file is not compatible with this standalone app: " + file.getFullPathName() + "\n";

    // The bytes already read and checked go to the processor (reading the file again could see a
    // different file).
    processor->setStateInformation (bytes.getData(), static_cast<int> (bytes.getSize()));
    return {};
}

juce::String saveStatePresetOption (juce::AudioProcessor* processor, const juce::String& pathText)
{
    if (pathText.isEmpty())
        return "Missing value for --savePreset.\n";
    if (processor == nullptr)
        return failedProcessorAccess;

    if (auto error = saveProcessorStateFile (*processor, resolveCliPath (pathText)); error.isNotEmpty())
        return error + "\n";
    return {};
}
