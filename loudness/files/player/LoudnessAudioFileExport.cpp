// The audio-file export: the loaded file rendered through the processor's block entry and written as a
// 32-bit float WAV file, singly or as a batch over the input list.

#include "loudness/files/player/LoudnessAudioFile.h"

#include "loudness/engine/Loudness.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <limits>

#include <sys/stat.h>

namespace
{
/** The same file: the same path, or (both existing) the same file reached by another path (a link, a
    folder reached through a link). */
bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;
    struct stat first
    {
    };
    struct stat second
    {
    };
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 &&
           ::stat (b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

/** Buffer of the file output stream. */
constexpr size_t exportStreamBufferBytes = 16384;
constexpr int exportBitsPerSample = 32; // JUCE's WAV writer writes IEEE float at 32 bits

juce::String firstLine (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("\n", false, false);
}

/** Sets a flag for a scope and clears it on every exit. */
struct ScopedAtomicFlag
{
    explicit ScopedAtomicFlag (std::atomic<bool>& flagToSet) : flag (flagToSet) { flag.store (true); }
    ~ScopedAtomicFlag() { flag.store (false); }
    ScopedAtomicFlag (const ScopedAtomicFlag&) = delete;
    ScopedAtomicFlag& operator= (const ScopedAtomicFlag&) = delete;
    std::atomic<bool>& flag;
};
} // namespace

juce::Result LoudnessAudioFile::exportFileName (const juce::String& inputPath,
                                                const juce::String& pattern,
                                                juce::String& fileName)
{
    const auto name = juce::File (inputPath).getFileNameWithoutExtension();
    const auto stem = pattern.replace ("%filename%", name, false);
    fileName = stem + ".wav";
    // The pattern is a user setting: whatever it holds, the result must be one plain name inside the
    // chosen folder.
    if (stem.isEmpty() || stem == "." || stem == ".." || stem.containsAnyOf ("/\\") || stem.containsChar (0))
        return juce::Result::fail ("The export file name \"" + fileName +
                                   "\" is not a plain file name: the name pattern must not contain folders.");
    return juce::Result::ok();
}

bool LoudnessAudioFile::exportFile (LoudnessAudioFilePlaybackState& playbackState,
                                    const juce::String& path,
                                    bool interactive)
{
    LoudnessTask task (progressCallbacks);
    bool exported = false;
    bool internalFailure = false;
    bool suspendedHere = false;
    bool wasSuspended = false;
    std::optional<juce::AudioChannelSet> savedSet;
    // Nothing leaves the export: a failure inside it (memory, a lock) is a failed export, and what it
    // changed is restored below.
    try
    {
        if (interactive)
            exportedFiles.clear();
        else
            exportedFiles.removeString (path, false);

        // Checked before the target is touched: no file, or one without a channel layout, cannot be
        // exported, and an existing target stays as it is.
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        {
            task.setStatusMessage ("Error: Failed to open file for writing\n\nNo export target was given.");
            finishTask (task);
            return false;
        }
        if (! isFileLoaded() || numChannels < 1 || ! channelLayout.has_value() ||
            channelLayout->size() != numChannels)
        {
            task.setStatusMessage (! isFileLoaded()
                                       ? "Error: Failed to export file\n\nNo audio file is loaded."
                                       : "Error: Failed to export file\n\nThe file has no channel layout.");
            finishTask (task);
            return false;
        }
        const juce::File target (path);
        if (loadedFile.isNotEmpty() && isSameFile (target, juce::File (loadedFile)))
        {
            // Exporting over the file being played would destroy the source of the export.
            task.setStatusMessage ("Error: Failed to open file for writing\n\nThe export target \"" +
                                   target.getFullPathName() + "\" is the loaded file \"" + loadedFile +
                                   "\".");
            finishTask (task);
            return false;
        }
        if (target.exists() && ! target.existsAsFile())
        {
            // A folder (or anything but a file) at the target is never replaced.
            task.setStatusMessage ("Error: Failed to open file for writing\n\nThe target is not a file: " +
                                   target.getFullPathName());
            finishTask (task);
            return false;
        }

        wasSuspended = processor.isSuspended();
        processor.suspendProcessing (true);
        suspendedHere = true;
        savedSet = engine.getChannelSet();

        exported = exportTask (playbackState, task, target);
        if (exported && ! exportedFiles.contains (target.getFullPathName()))
            exportedFiles.add (target.getFullPathName());
    }
    catch (...)
    {
        exported = false;
        internalFailure = true;
    }

    if (suspendedHere)
    {
        // Restored whatever happened: the playback source, the engine's channel set, the suspension.
        // A source that cannot be rebuilt now is rebuilt by the message thread when the renderer asks.
        try
        {
            setupSource (playbackState, savedSet);
        }
        catch (...)
        {
            playbackState.requests.mark (LoudnessAudioFilePlaybackState::REQUEST_REBUILD);
        }
        try
        {
            engine.setChannelSet (savedSet);
        }
        catch (...)
        {
            internalFailure = true;
        }
        processor.suspendProcessing (wasSuspended);
    }
    if (internalFailure)
        task.setStatusMessage (internalErrorStatus);
    finishTask (task);
    return exported && ! internalFailure;
}

bool LoudnessAudioFile::exportTask (LoudnessAudioFilePlaybackState& playbackState,
                                    LoudnessTask& task,
                                    const juce::File& target)
{
    const ScopedAtomicFlag running (engine.exporting);
    stopPlayback (playbackState, true);
    playbackState.pendingSeek.store (0);

    // The output values of the timeline belong to the last render; this render writes them anew.
    {
        const std::lock_guard engineLock (engine.engineMutex);
        const std::lock_guard timelineLock (engine.optimisationMutex);
        engine.timeline.clearMeasurement (engine.getLoudnessType(), 3);
    }
    setState (AudioFileState::AUDIO_FILE_STATE_SAVING);
    broadcastSettingsChanged();

    // Clean-up on every exit.
    struct Cleanup
    {
        LoudnessAudioFile& owner;
        LoudnessAudioFilePlaybackState& state;
        ~Cleanup()
        {
            owner.pastFileEnd.store (false);
            state.pendingSeek.store (0);
            try
            {
                owner.setState (AudioFileState::AUDIO_FILE_STATE_LOADED);
                owner.stopPlayback (state, false);
                owner.broadcastSettingsChanged();
                owner.engine.updateInteractionClock (1, -1);
            }
            catch (...)
            {
                // A listener that fails here does not stop the clean-up of the export.
                owner.setState (AudioFileState::AUDIO_FILE_STATE_LOADED);
            }
        }
    } cleanup { *this, playbackState };

    // Written beside the target and renamed over it only when complete.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile(), exportStreamBufferBytes);
    if (stream->failedToOpen() || ! stream->setPosition (0) || stream->truncate().failed())
    {
        task.setStatusMessage ("Error: Failed to open file for writing\n\n" +
                               firstLine (stream->getStatus().getErrorMessage()));
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, *channelLayout, exportBitsPerSample, {}, 0));
    if (writer == nullptr)
        writer.reset (wav.createWriterFor (
            stream.get(), sampleRate, (unsigned int) numChannels, exportBitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        const auto message = firstLine (stream->getStatus().getErrorMessage());
        task.setStatusMessage ("Error: Failed to export file\n\n" +
                               (message.isEmpty()
                                    ? juce::String ("Failed to create writer (unsupported format/layout).")
                                    : message));
        return false;
    }
    stream.release(); // the writer owns the stream now

    const int blockSize = engine.getBlockSize();
    const int channels = (int) writer->getNumChannels();
    playbackState.setupSource (this,
                               channelLayout,
                               channelLayout,
                               numChannels,
                               lengthSamples,
                               sampleRate,
                               sampleRate,
                               blockSize,
                               blockSize,
                               engine.getLatencySamples());
    engine.setChannelSet (channelLayout);
    (void) engine.prepareToPlay (blockSize, channels, channels, sampleRate);
    (void) engine.setStreamLayout (channels, channels, false, sampleRate);

    const juce::int64 padded64 =
        lengthSamples == 0 ? 0 : ((juce::int64) (lengthSamples - 1) / blockSize + 1) * blockSize;
    if (padded64 > std::numeric_limits<int>::max())
    {
        task.setStatusMessage ("Error: Failed to export file\n\nThe file is too long.");
        return false;
    }
    const int padded = (int) padded64;
    juce::AudioBuffer<float> exportBuffer (channels, padded);
    exportBuffer.clear();

    if (! renderPass (playbackState, task, exportBuffer, padded, blockSize))
        return false;

    task.setStatusMessage ("saving audio samples ...");
    const auto failWrite = [&] {
        writer.reset();
        task.setStatusMessage ("Error: Failed to write file\n\n" + target.getFullPathName());
        return false;
    };
    for (int position = 0; position < padded; position += blockSize)
    {
        if (task.threadShouldExit())
            return false;
        task.setProgress (((double) position / padded) / 2.0 + 0.5);
        if (! writer->writeFromAudioSampleBuffer (
                exportBuffer, position, std::min (blockSize, padded - position)))
            return failWrite();
    }
    if (! writer->flush())
        return failWrite();
    writer.reset(); // completes the header and closes the stream

    if (! temporary.overwriteTargetFileWithTemporary())
    {
        task.setStatusMessage ("Error: Failed to write file\n\n" + target.getFullPathName());
        return false;
    }
    return true;
}

bool LoudnessAudioFile::renderPass (LoudnessAudioFilePlaybackState& playbackState,
                                    LoudnessTask& task,
                                    juce::AudioBuffer<float>& exportBuffer,
                                    int paddedLength,
                                    int blockSize)
{
    task.setStatusMessage ("applying loudness optimization ...");
    exportRenderFailed.store (false);
    if (! restartMainStream())
    {
        task.setStatusMessage ("Error: Failed to export file\n\nThe engine could not be prepared.");
        return false;
    }
    (void) engine.configureHistory (true, false);
    stopPlayback (playbackState, false);
    playbackState.pendingSeek.store (0);
    {
        // The export's first block is a new stream whatever was played before.
        const std::lock_guard lock (playbackState.sourceMutex);
        playbackState.lastPosition = -1;
    }

    juce::AudioBuffer<float> block (exportBuffer.getNumChannels(), blockSize);
    block.clear();
    for (int position = 0; position < paddedLength; position += blockSize)
    {
        if (task.threadShouldExit())
            return false;
        task.setProgress (((double) position / paddedLength) / 2.0);
        pastFileEnd.store (lengthSamples <= position);
        processor.processBlockImpl (block, position, false, true);
        if (exportRenderFailed.load())
        {
            task.setStatusMessage ("Error: Failed to export file\n\nThe engine could not be prepared.");
            return false;
        }
        for (int ch = 0; ch < exportBuffer.getNumChannels(); ++ch)
            exportBuffer.copyFrom (ch, position, block, ch, 0, blockSize);
    }
    pastFileEnd.store (false);
    return true;
}

bool LoudnessAudioFile::exportBatch (LoudnessAudioFilePlaybackState& playbackState,
                                     const juce::File& directory,
                                     const juce::String& pattern)
{
    exportedFiles.clear();
    if (fileList.empty())
    {
        lastStatus = nothingExportedStatus;
        if (progressCallbacks != nullptr && progressCallbacks->setStatus)
            progressCallbacks->setStatus (lastStatus);
        return false;
    }
    // Every target is computed and checked before anything is written: a batch either writes every
    // input's own file or nothing, and never writes over an input or the loaded file.
    const auto refuse = [this] (const juce::String& reason) {
        lastStatus = "Error: Failed to export files\n\n" + reason + " Nothing was exported.";
        if (progressCallbacks != nullptr && progressCallbacks->setStatus)
            progressCallbacks->setStatus (lastStatus);
        return false;
    };
    std::vector<juce::File> targets;
    for (const auto& input : fileList)
    {
        juce::String name;
        if (const auto checked = exportFileName (input, pattern, name); checked.failed())
        {
            lastStatus = "Error: " + checked.getErrorMessage();
            if (progressCallbacks != nullptr && progressCallbacks->setStatus)
                progressCallbacks->setStatus (lastStatus);
            return false;
        }
        targets.push_back (directory.getChildFile (name));
    }
    for (size_t i = 0; i < targets.size(); ++i)
    {
        for (size_t j = 0; j < i; ++j)
            if (isSameFile (targets[i], targets[j]))
                return refuse ("The inputs \"" + fileList[j] + "\" and \"" + fileList[i] +
                               "\" would both be exported to \"" + targets[i].getFullPathName() + "\".");
        for (const auto& input : fileList)
            if (isSameFile (targets[i], juce::File (input)))
                return refuse ("The export target \"" + targets[i].getFullPathName() + "\" of \"" +
                               fileList[i] + "\" is the input \"" + input + "\".");
        if (loadedFile.isNotEmpty() && isSameFile (targets[i], juce::File (loadedFile)))
            return refuse ("The export target \"" + targets[i].getFullPathName() + "\" of \"" + fileList[i] +
                           "\" is the loaded file \"" + loadedFile + "\".");
    }
    if (! directory.isDirectory() && directory.createDirectory().failed())
    {
        lastStatus = "Error: Failed to open file for writing\n\nThe export folder cannot be created.";
        return false;
    }

    const auto inputs = fileList;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        if (i > 0 || ! isFileLoaded())
        {
            if (! loadFiles (playbackState, juce::StringArray { inputs[i] }, false) ||
                ! optimize (playbackState))
            {
                closeFile (&playbackState, true);
                return false;
            }
        }
        if (! exportFile (playbackState, targets[i].getFullPathName(), false))
        {
            closeFile (&playbackState, true);
            return false;
        }
    }
    if (inputs.size() > 1)
    {
        // The list moves on by one; its new first entry is loaded, so the list and the file agree.
        std::rotate (fileList.begin(), fileList.begin() + 1, fileList.end());
        const auto written = exportedFiles;
        const bool reloaded = loadFiles (playbackState, juce::StringArray { fileList.front() }, false);
        exportedFiles = written;
        return reloaded;
    }
    return true;
}
