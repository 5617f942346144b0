// The audio-file export: the loaded file rendered through the processor's block entry and written as a
// 32-bit float WAV file, singly or as a batch over the input list.

#include "loudness/files/player/LoudnessAudioFile.h"

#include "framework/core/PluginFiles.h"
#include "loudness/engine/Loudness.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace
{
/** Buffer of the file output stream. */
constexpr size_t exportStreamBufferBytes = 16384;
constexpr int exportBitsPerSample = 32; // JUCE's WAV writer writes IEEE float at 32 bits

juce::String firstLine (const juce::String& text)
{
    return text.upToFirstOccurrenceOf ("\n", false, false);
}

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
    std::unique_ptr<ExportJob> job;
    try
    {
        job = beginExport (playbackState, path, interactive, progressCallbacks);
    }
    catch (...)
    {
        // beginExport made no job: nothing of it needs finishing.
        lastStatus = internalErrorStatus;
        if (progressCallbacks != nullptr && progressCallbacks->setStatus)
            progressCallbacks->setStatus (lastStatus);
        return false;
    }
    if (job->isReady())
        (void) runExport (*job);
    return finishExport (*job);
}

//==============================================================================
LoudnessAudioFile::ExportJob::ExportJob (LoudnessAudioFile& ownerToUse,
                                         LoudnessAudioFilePlaybackState& stateToUse,
                                         const juce::String& path,
                                         const LoudnessTaskCallbacks* callbacks)
    : owner (ownerToUse),
      playbackState (stateToUse),
      targetPath (path),
      task (callbacks)
{}

LoudnessAudioFile::ExportJob::~ExportJob()
{
    try
    {
        (void) owner.finishExport (*this);
    }
    catch (...)
    {
        // finishExport contains its own failures; nothing may leave a destructor.
    }
}

std::unique_ptr<LoudnessAudioFile::ExportJob>
LoudnessAudioFile::beginExport (LoudnessAudioFilePlaybackState& playbackState,
                                const juce::String& path,
                                bool interactive,
                                const LoudnessTaskCallbacks* callbacks)
{
    // One export at a time: a second one begun while the first is still open is refused.
    std::unique_ptr<ExportJob> job (new ExportJob (*this, playbackState, path, callbacks));
    if (activeExport != nullptr)
    {
        job->task.setStatusMessage ("Error: Failed to export file\n\nAnother export is running.");
        return job;
    }
    if (interactive)
        exportedFiles.clear();
    else
        exportedFiles.removeString (path, false);
    try
    {
        if (prepareExport (*job))
        {
            job->phase.store (ExportJob::PHASE_READY);
            activeExport = job.get();
        }
    }
    catch (...)
    {
        // What was changed before the failure is restored by the finish.
        job->task.setStatusMessage (internalErrorStatus);
    }
    return job;
}

bool LoudnessAudioFile::prepareExport (ExportJob& job)
{
    auto& task = job.task;
    auto& playbackState = job.playbackState;
    const auto& path = job.targetPath;

    // Checked before the target is touched: no file, or one without a channel layout, cannot be
    // exported, and an existing target stays as it is.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
    {
        task.setStatusMessage ("Error: Failed to open file for writing\n\nNo export target was given.");
        return false;
    }
    if (! isFileLoaded() || numChannels < 1 || ! channelLayout.has_value() ||
        channelLayout->size() != numChannels)
    {
        task.setStatusMessage (! isFileLoaded()
                                   ? "Error: Failed to export file\n\nNo audio file is loaded."
                                   : "Error: Failed to export file\n\nThe file has no channel layout.");
        return false;
    }
    const juce::File target (path);
    if (loadedFile.isNotEmpty() && isSameFile (target, juce::File (loadedFile)))
    {
        // Exporting over the file being played would destroy the source of the export.
        task.setStatusMessage ("Error: Failed to open file for writing\n\nThe export target \"" +
                               target.getFullPathName() + "\" is the loaded file \"" + loadedFile + "\".");
        return false;
    }
    if (target.exists() && ! target.existsAsFile())
    {
        // A folder (or anything but a file) at the target is never replaced.
        task.setStatusMessage ("Error: Failed to open file for writing\n\nThe target is not a file: " +
                               target.getFullPathName());
        return false;
    }

    // From here on the finish restores: the suspension keeps the host's audio thread out of the
    // processor while the run calls its block entry itself.
    job.wasSuspended = processor.isSuspended();
    processor.suspendProcessing (true);
    job.suspendedHere = true;
    job.savedSet = engine.getChannelSet();
    engine.exporting.store (true);
    job.flagsSet = true;

    stopPlayback (playbackState, true);
    playbackState.pendingSeek.store (0);
    // The export restarts the main stream itself; a restart the message thread still owed the
    // playback would otherwise silence the render.
    playbackState.restartRequested.store (false, std::memory_order_release);

    // The output values of the timeline belong to the last render; this render writes them anew.
    {
        const std::lock_guard engineLock (engine.engineMutex);
        const std::lock_guard timelineLock (engine.optimisationMutex);
        engine.timeline.clearMeasurement (engine.getLoudnessType(), 3);
    }
    setState (AudioFileState::AUDIO_FILE_STATE_SAVING);
    broadcastSettingsChanged();

    // Written beside the target and renamed over it only when complete; a replacement file left by a
    // killed export is removed by a later write in that folder or the next start of the program.
    job.temporary = std::make_unique<PluginReplacementFile> (target);
    auto stream =
        std::make_unique<juce::FileOutputStream> (job.temporary->getFile(), exportStreamBufferBytes);
    if (stream->failedToOpen() || ! stream->setPosition (0) || stream->truncate().failed())
    {
        task.setStatusMessage ("Error: Failed to open file for writing\n\n" +
                               firstLine (stream->getStatus().getErrorMessage()));
        return false;
    }

    juce::WavAudioFormat wav;
    job.writer.reset (
        wav.createWriterFor (stream.get(), sampleRate, *channelLayout, exportBitsPerSample, {}, 0));
    if (job.writer == nullptr)
        job.writer.reset (wav.createWriterFor (
            stream.get(), sampleRate, (unsigned int) numChannels, exportBitsPerSample, {}, 0));
    if (job.writer == nullptr)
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
    const int channels = (int) job.writer->getNumChannels();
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
    job.padded = (int) padded64;
    job.blockSize = blockSize;
    job.exportBuffer.setSize (channels, job.padded);
    job.exportBuffer.clear();
    // One block buffer for the whole render, zeroed once.
    job.block.setSize (channels, blockSize);
    job.block.clear();

    // The export's first block is a new stream whatever was played before.
    stopPlayback (playbackState, false);
    playbackState.pendingSeek.store (0);
    {
        const std::lock_guard lock (playbackState.sourceMutex);
        playbackState.lastPosition = -1;
    }
    return true;
}

bool LoudnessAudioFile::runExport (ExportJob& job) noexcept
{
    int expected = ExportJob::PHASE_READY;
    if (! job.phase.compare_exchange_strong (expected, ExportJob::PHASE_RUNNING))
        return false;
    bool written = false;
    try
    {
        written = renderPass (job) && savePass (job);
    }
    catch (...)
    {
        job.task.setStatusMessage (internalErrorStatus);
    }
    pastFileEnd.store (false);
    job.written.store (written);
    // The last touch of the job on this thread: the finish may destroy it from here on.
    job.phase.store (ExportJob::PHASE_DONE);
    return written;
}

bool LoudnessAudioFile::renderPass (ExportJob& job)
{
    auto& task = job.task;
    task.setStatusMessage ("applying loudness optimization ...");
    exportRenderFailed.store (false);
    if (! restartMainStream())
    {
        task.setStatusMessage ("Error: Failed to export file\n\nThe engine could not be prepared.");
        return false;
    }
    (void) engine.configureHistory (true, false);

    const int paddedLength = job.padded;
    const int blockSize = job.blockSize;
    for (int position = 0; position < paddedLength; position += blockSize)
    {
        if (job.shouldStop())
        {
            job.cancelled.store (true);
            return false;
        }
        task.setProgress (((double) position / paddedLength) / 2.0);
        pastFileEnd.store (lengthSamples <= position);
        processor.processBlockImpl (job.block, position, false, true);
        if (exportRenderFailed.load())
        {
            task.setStatusMessage ("Error: Failed to export file\n\nThe engine could not be prepared.");
            return false;
        }
        for (int ch = 0; ch < job.exportBuffer.getNumChannels(); ++ch)
            job.exportBuffer.copyFrom (ch, position, job.block, ch, 0, blockSize);
    }
    pastFileEnd.store (false);
    return true;
}

bool LoudnessAudioFile::savePass (ExportJob& job)
{
    auto& task = job.task;
    task.setStatusMessage ("saving audio samples ...");
    const auto failWrite = [&] {
        job.writer.reset();
        task.setStatusMessage ("Error: Failed to write file\n\n" + job.targetPath);
        return false;
    };
    const int padded = job.padded;
    for (int position = 0; position < padded; position += job.blockSize)
    {
        if (job.shouldStop())
        {
            job.cancelled.store (true);
            return false;
        }
        task.setProgress (((double) position / padded) / 2.0 + 0.5);
        if (! job.writer->writeFromAudioSampleBuffer (
                job.exportBuffer, position, std::min (job.blockSize, padded - position)))
            return failWrite();
    }
    if (! job.writer->flush())
        return failWrite();
    job.writer.reset(); // completes the header and closes the stream
    return true;
}

bool LoudnessAudioFile::finishExport (ExportJob& job)
{
    if (job.finished)
        return job.result;
    job.finished = true;
    // A run that never started will not start now.
    int expected = ExportJob::PHASE_READY;
    job.phase.compare_exchange_strong (expected, ExportJob::PHASE_DONE);
    jassert (job.phase.load() != ExportJob::PHASE_RUNNING);
    if (activeExport == &job)
        activeExport = nullptr;

    auto& task = job.task;
    auto& playbackState = job.playbackState;
    bool exported = false;
    bool internalFailure = false;
    try
    {
        // The writer of an unfinished export goes first (it owns the stream of the temporary file),
        // then the temporary file, which deletes what was written: an existing target is untouched.
        job.writer.reset();
        // A stop asked for after the run had written everything (a "Cancel" pressed in its last moment, a
        // close) still keeps the target as it was: the caller asked before the file was put in place.
        if (job.written.load() && job.stopRequested.load())
            job.cancelled.store (true);
        else if (job.written.load() && job.temporary != nullptr)
        {
            juce::String reason;
            if (job.temporary->commit (&reason))
                exported = true;
            else
                task.setStatusMessage ("Error: Failed to write file\n\n" + job.targetPath +
                                       (reason.isEmpty() ? juce::String() : "\n" + firstLine (reason)));
        }
        job.temporary.reset();
        job.exportBuffer.setSize (0, 0);
    }
    catch (...)
    {
        internalFailure = true;
    }

    if (job.flagsSet)
    {
        pastFileEnd.store (false);
        playbackState.pendingSeek.store (0);
        try
        {
            setState (AudioFileState::AUDIO_FILE_STATE_LOADED);
            stopPlayback (playbackState, false);
            broadcastSettingsChanged();
            engine.updateInteractionClock (1, -1);
        }
        catch (...)
        {
            // A listener that fails here does not stop the clean-up of the export.
            setState (AudioFileState::AUDIO_FILE_STATE_LOADED);
        }
        engine.exporting.store (false);
    }
    if (job.suspendedHere)
    {
        // Restored whatever happened: the playback source, the engine's channel set, the suspension.
        // A source that cannot be rebuilt now is rebuilt by the message thread when the renderer asks.
        try
        {
            setupSource (playbackState, job.savedSet);
        }
        catch (...)
        {
            playbackState.requests.mark (LoudnessAudioFilePlaybackState::REQUEST_REBUILD);
        }
        try
        {
            engine.setChannelSet (job.savedSet);
        }
        catch (...)
        {
            internalFailure = true;
        }
        processor.suspendProcessing (job.wasSuspended);
    }

    try
    {
        if (exported && ! internalFailure && ! exportedFiles.contains (job.targetPath))
            exportedFiles.add (job.targetPath);
    }
    catch (...)
    {
        internalFailure = true;
    }
    if (internalFailure)
        task.setStatusMessage (internalErrorStatus);
    finishTask (task);
    job.result = exported && ! internalFailure;
    return job.result;
}

void LoudnessAudioFile::abandonExport()
{
    auto* job = activeExport;
    if (job == nullptr)
        return;
    job->requestStop();
    job->cancelled.store (true);
    // The run notices the request at its next block; it never waits for this thread.
    while (job->phase.load() == ExportJob::PHASE_RUNNING)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    (void) finishExport (*job);
}

//==============================================================================
bool LoudnessAudioFile::beginBatch (const juce::File& directory,
                                    const juce::String& pattern,
                                    std::vector<juce::File>& targets)
{
    exportedFiles.clear();
    targets.clear();
    const auto report = [this] (const juce::String& status) {
        lastStatus = status;
        if (progressCallbacks != nullptr && progressCallbacks->setStatus)
            progressCallbacks->setStatus (lastStatus);
        return false;
    };
    if (fileList.empty())
        return report (nothingExportedStatus);
    // Every target is computed and checked before anything is written: a batch either writes every
    // input's own file or nothing, and never writes over an input or the loaded file.
    const auto refuse = [&report] (const juce::String& reason) {
        return report ("Error: Failed to export files\n\n" + reason + " Nothing was exported.");
    };
    for (const auto& input : fileList)
    {
        juce::String name;
        if (const auto checked = exportFileName (input, pattern, name); checked.failed())
        {
            targets.clear();
            return report ("Error: " + checked.getErrorMessage());
        }
        targets.push_back (directory.getChildFile (name));
    }
    for (size_t i = 0; i < targets.size(); ++i)
    {
        juce::String reason;
        for (size_t j = 0; j < i && reason.isEmpty(); ++j)
            if (isSameFile (targets[i], targets[j]))
                reason = "The inputs \"" + fileList[j] + "\" and \"" + fileList[i] +
                         "\" would both be exported to \"" + targets[i].getFullPathName() + "\".";
        for (const auto& input : fileList)
            if (reason.isEmpty() && isSameFile (targets[i], juce::File (input)))
                reason = "The export target \"" + targets[i].getFullPathName() + "\" of \"" + fileList[i] +
                         "\" is the input \"" + input + "\".";
        if (reason.isEmpty() && loadedFile.isNotEmpty() && isSameFile (targets[i], juce::File (loadedFile)))
            reason = "The export target \"" + targets[i].getFullPathName() + "\" of \"" + fileList[i] +
                     "\" is the loaded file \"" + loadedFile + "\".";
        if (reason.isNotEmpty())
        {
            targets.clear();
            return refuse (reason);
        }
    }
    if (! directory.isDirectory() && directory.createDirectory().failed())
    {
        targets.clear();
        lastStatus = "Error: Failed to open file for writing\n\nThe export folder cannot be created.";
        return false;
    }
    return true;
}

bool LoudnessAudioFile::finishBatch (LoudnessAudioFilePlaybackState& playbackState)
{
    if (fileList.size() < 2)
        return true;
    // The list moves on by one; its new first entry is loaded, so the list and the file agree.
    std::rotate (fileList.begin(), fileList.begin() + 1, fileList.end());
    const auto written = exportedFiles;
    const bool reloaded = loadFiles (playbackState, juce::StringArray { fileList.front() }, false);
    exportedFiles = written;
    return reloaded;
}

bool LoudnessAudioFile::exportBatch (LoudnessAudioFilePlaybackState& playbackState,
                                     const juce::File& directory,
                                     const juce::String& pattern)
{
    std::vector<juce::File> targets;
    if (! beginBatch (directory, pattern, targets))
        return false;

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
    return finishBatch (playbackState);
}
