// The audio-file player: state, loading, analysis, closing, optimising and the transport. Rendering
// is in LoudnessAudioFileRender.cpp, the export in LoudnessAudioFileExport.cpp.

#include "loudness/files/player/LoudnessAudioFile.h"

#include "framework/core/media/PluginAudioFileReader.h"
#include "loudness/engine/Loudness.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
/** What a fade-out is given to finish before stop returns (the fade lasts 150 ms). */
constexpr auto stopFadeWait = std::chrono::milliseconds (150);
// Names of 76 characters or more are cut. The cut title has 72 + 3 = 75 characters and so stays
// below the limit itself; keep titleKeep + 3 under titleLimit when changing either.
constexpr int titleLimit = 76;
constexpr int titleKeep = 72;
} // namespace

LoudnessAudioFile::LoudnessAudioFile (Loudness& engineToUse, LoudnessAudioProcessor& processorToUse)
    : engine (engineToUse),
      processor (processorToUse)
{}

LoudnessAudioFile::~LoudnessAudioFile()
{
    // Without a playback state closeFile skips releasePlayback, but with a file open it still
    // writes the view parameters back, so the engine has to outlive this object.
    closeFile (nullptr, true);
}

bool LoudnessAudioFile::isFileLoaded() const noexcept
{
    // Compares the numeric order of the enum, so a state added above LOADING counts as loaded too.
    return static_cast<std::uint32_t> (getState()) >
           static_cast<std::uint32_t> (AudioFileState::AUDIO_FILE_STATE_LOADING);
}

bool LoudnessAudioFile::isFileClosed() const noexcept
{
    return getState() == AudioFileState::AUDIO_FILE_STATE_CLOSED;
}

bool LoudnessAudioFile::isFileSaving() const noexcept
{
    return getState() == AudioFileState::AUDIO_FILE_STATE_SAVING;
}

bool LoudnessAudioFile::isPlaying (const LoudnessAudioFilePlaybackState& playbackState) const noexcept
{
    // stopPlayback clears `running` while its fade-out is still under way; the fade state keeps
    // the answer true until the fade has reached idle.
    return playbackState.running.load (std::memory_order_acquire) ||
           playbackState.getState() != AudioFadeState::AUDIO_FADE_STATE_IDLE;
}

int LoudnessAudioFile::getPlayPosition (const LoudnessAudioFilePlaybackState& playbackState) const noexcept
{
    // -1 stands for no request, while 0 is a real seek to the start. After an unaligned seek to
    // 5000 this gives 5000 until the request is taken, even though the renderer has not moved yet.
    const int seek = playbackState.pendingSeek.load (std::memory_order_acquire);
    return seek != -1 ? seek : playbackState.publishedPosition.load (std::memory_order_relaxed);
}

juce::String LoudnessAudioFile::windowTitleFor (const juce::String& fileName)
{
    if (fileName.isEmpty())
        return "ZEM Marivane";
    if (fileName.length() < titleLimit)
        return fileName;
    return fileName.substring (0, titleKeep) + "...";
}

void LoudnessAudioFile::broadcastSettingsChanged()
{
    engine.broadcastSettingsChanged();
}

//==============================================================================
bool LoudnessAudioFile::loadFiles (LoudnessAudioFilePlaybackState& playbackState,
                                   const juce::StringArray& files,
                                   bool replaceList)
{
    // Closing comes before saveViewParameters because it puts back the view an earlier load had
    // changed. In the other order the settings made by analyze would be saved as if they were the
    // user's. It also clears loadedFile, which is why the new path is set further down.
    closeFile (&playbackState, true);
    // Taken before loadWorker, because configurePlayback sets the engine's channel set to the
    // file's layout. It is put back at the end, after a failed load as well.
    const auto savedSet = engine.getChannelSet();
    LoudnessTask task (progressCallbacks);
    saveViewParameters();

    if (files.isEmpty())
    {
        task.setStatusMessage ("Error: No audio file was given.");
        finishTask (task);
        closeFile (&playbackState, true);
        return false;
    }
    // The list is replaced before the load is tried, so it holds the new paths even when the first
    // of them cannot be loaded.
    if (replaceList)
    {
        fileList.clear();
        for (const auto& path : files)
            fileList.push_back (path);
    }
    const auto path = files[0];
    loadedFile = juce::File (path).getFullPathName();

    bool loaded = false;
    try
    {
        loaded = loadWorker (playbackState, task, path);
    }
    catch (...)
    {
        // A failed allocation or lock while loading: the file is not loaded.
        task.setStatusMessage ("Error: Failed to read file");
        loaded = false;
    }
    // The task ends with this call, so its last text is copied to where getStatusMessage finds it.
    finishTask (task);

    // configurePlayback built the source for the file's own layout; this rebuilds it for the
    // layout that was set before the load.
    setupSource (playbackState, savedSet);
    engine.setChannelSet (savedSet);
    return loaded;
}

bool LoudnessAudioFile::loadWorker (LoudnessAudioFilePlaybackState& playbackState,
                                    LoudnessTask& task,
                                    const juce::String& path)
{
    stopPlayback (playbackState, false);
    playbackState.pendingSeek.store (0);
    // From here on the file no longer counts as closed, so the closeFile calls in the refusals
    // below do their full work instead of returning early.
    setState (AudioFileState::AUDIO_FILE_STATE_LOADING);
    broadcastSettingsChanged();

    // Shared exit of all paths that return from here on: listeners are told once more after the
    // outcome is settled, and the result is passed through unchanged.
    const auto finish = [this] (bool result) {
        broadcastSettingsChanged();
        engine.updateInteractionClock (1, -1);
        return result;
    };

    juce::String error;
    const auto reader = PluginAudioFileReader::openAnyFormat (juce::File (path), error);
    if (reader == nullptr)
    {
        // loadFiles calls setupSource after a refusal too; the zeros keep it from using the
        // channel count and rate of an earlier file.
        numChannels = 0;
        sampleRate = 0.0;
        // Reported at once: nobody has to answer the status line for the task to end.
        task.setStatusMessage (juce::String (unsupportedFileStatus) + "\n\n" + error);
        engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_NONE);
        // Also clears the path that loadFiles had already stored and puts the view parameters
        // back.
        closeFile (&playbackState, true);
        return finish (false);
    }

    // A file that holds less audio than its header gives is refused before its length is allocated.
    if (reader->getAvailableLength() < reader->lengthInSamples)
    {
        numChannels = 0;
        sampleRate = 0.0;
        task.setStatusMessage (
            "Error: Failed to read file\n\nThe file ends before its audio data does (it is "
            "truncated).");
        engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_NONE);
        closeFile (&playbackState, true);
        return finish (false);
    }

    // A file with more channels than the engine measures is refused before anything is sized for it.
    if (reader->numChannels > (unsigned int) Loudness::maxChannels)
    {
        numChannels = 0;
        sampleRate = 0.0;
        task.setStatusMessage ("Error: Failed to read file\n\nThe file has " +
                               juce::String ((juce::uint64) reader->numChannels) + " channels; at most " +
                               juce::String (Loudness::maxChannels) + " can be processed.");
        engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_NONE);
        closeFile (&playbackState, true);
        return finish (false);
    }

    // Has to come before readFile, which decodes in blocks of the engine's size and needs the
    // engine configured for this file.
    bool result = openReader (playbackState, *reader);
    if (result)
    {
        task.setStatusMessage ("reading audio samples ...");
        result = readFile (playbackState, *reader, task.progressFunction());
        // A cancelled read is not reported as an error: the status then keeps the text of the step
        // that was stopped. A reason is added only when the reader gives one.
        if (! result && ! task.threadShouldExit())
        {
            const auto reason = reader->getReadError();
            task.setStatusMessage ("Error: Failed to read file" +
                                   (reason.isEmpty() ? juce::String() : "\n\n" + reason));
        }
    }
    else
    {
        task.setStatusMessage ("Error: Failed to read file\n\nThe file is too long or has no channels.");
        engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_NONE);
    }
    if (result)
    {
        task.setStatusMessage ("analyzing spectrum ...");
        result = analyze (playbackState, task.progressFunction());
    }
    return finish (result);
}

bool LoudnessAudioFile::openReader (LoudnessAudioFilePlaybackState& playbackState,
                                    juce::AudioFormatReader& reader)
{
    // The channel count and rate are tested only once setSource has succeeded. The negated
    // comparison refuses a NaN rate as well, which `sampleRate <= 0.0` would let through.
    if (! setSource (reader) || numChannels < 1 || ! (sampleRate > 0.0))
        return false;
    configurePlayback (playbackState);
    // configurePlayback builds the source before it prepares the engine, so the latency used there
    // may be out of date. This sets the length again with the latency after preparation: 480000
    // samples with a latency of 4800 play for 484800.
    updateStreamLength (playbackState);
    return true;
}

void LoudnessAudioFile::updateStreamLength (LoudnessAudioFilePlaybackState& playbackState) noexcept
{
    playbackState.setTotalLength (engine.getLatencySamples());
}

void LoudnessAudioFile::setupSource (LoudnessAudioFilePlaybackState& playbackState,
                                     const std::optional<juce::AudioChannelSet>& outputLayout)
{
    // Carries both sides of the rate conversion: the processor's rate stands before the file's,
    // and the processor's block size before the engine's. Neighbouring arguments are of
    // convertible types, so a swapped pair would still compile.
    playbackState.setupSource (this,
                               outputLayout,
                               channelLayout,
                               numChannels,
                               lengthSamples,
                               processor.getSampleRate(),
                               sampleRate,
                               processor.getBlockSize(),
                               engine.getBlockSize(),
                               engine.getLatencySamples());
}

void LoudnessAudioFile::configurePlayback (LoudnessAudioFilePlaybackState& playbackState)
{
    // Reads the latency before the engine is prepared below; a caller that depends on the new
    // value calls updateStreamLength afterwards, as openReader does.
    setupSource (playbackState, channelLayout);
    engine.setChannelSet (channelLayout);
    (void) engine.prepareToPlay (engine.getBlockSize(), numChannels, numChannels, sampleRate);
    (void) engine.setStreamLayout (numChannels, numChannels, true, sampleRate);
}

void LoudnessAudioFile::ensurePlaybackConfigured (LoudnessAudioFilePlaybackState& playbackState)
{
    // An engine without input channels gets the stream layout first; the comparison below then
    // decides whether the full configuration is still needed.
    if (engine.getNumInputChannels() == 0 && numChannels > 0)
        (void) engine.setStreamLayout (numChannels, numChannels, true, sampleRate);
    const auto engineSet = engine.getChannelSet();
    // Two absent layouts count as equal, an absent and a present one do not. The channel count
    // alone would not do, since different layouts can have the same number of channels.
    const bool sameLayout = engineSet.has_value() == channelLayout.has_value() &&
                            (! engineSet.has_value() || *engineSet == *channelLayout);
    if (engine.getNumInputChannels() == numChannels && sameLayout &&
        engine.getSampleRate() == static_cast<float> (sampleRate))
        return;
    configurePlayback (playbackState);
}

bool LoudnessAudioFile::readFile (LoudnessAudioFilePlaybackState&,
                                  juce::AudioFormatReader& reader,
                                  const ProgressCallback& progress)
{
    // playFromPosition chooses direct mode whenever processed audio exists, so a result left from
    // earlier samples would be played in place of the new file.
    setProcessedAudio ({});
    if (! readAll (reader, engine.getBlockSize(), 0, progress) || ! readParts (reader))
    {
        engine.setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_NONE);
        broadcastSettingsChanged();
        return false;
    }
    return true;
}

bool LoudnessAudioFile::readParts (juce::AudioFormatReader& reader)
{
    // Declared outside the locked scope so that the old buffers are freed when the method returns,
    // not while the mutex is held.
    Parts old;
    {
        const std::lock_guard lock (processedMutex);
        std::swap (old, parts);
    }
    // An ordinary format reader does not implement the parts interface and gives null here; having
    // no parts is then a success, and the list stays empty.
    auto* partsReader = dynamic_cast<Parts::Reader*> (&reader);
    if (partsReader == nullptr)
        return true;
    // Filled aside and swapped in, so the renderer never sees half-filled parts.
    Parts filled;
    // Parts a reader could not read completely are not kept.
    if (! partsReader->readParts (filled))
        return false;
    const std::lock_guard lock (processedMutex);
    std::swap (filled, parts);
    return true;
}

bool LoudnessAudioFile::analyze (LoudnessAudioFilePlaybackState& playbackState,
                                 const ProgressCallback& progress)
{
    (void) engine.configureHistory (true, true);
    // Overrides values that saveViewParameters has stored, so the save must come before the
    // analysis; closeFile puts them back when asked to restore.
    engine.setRangeAuto (true);
    engine.setInt (PARAM_INT_RASTER_TYPE, 1, false, nullptr);
    broadcastSettingsChanged();

    // True means carry on, so without a progress function the analysis runs to its end; a false
    // from the function asks it to stop.
    const bool analysed = engine.fastAnalyze (audio, [&progress] (float fraction) {
        return ! progress || progress (static_cast<double> (fraction));
    });
    if (analysed)
    {
        engine.setInt (PARAM_INT_RASTER_TYPE, 1, false, nullptr);
        // The load reaches this state only after the analysis, so optimize refuses the file until
        // then.
        setState (AudioFileState::AUDIO_FILE_STATE_LOADED);
    }
    else if (! isFileClosed())
    {
        releasePlayback (playbackState);
    }
    return analysed;
}

void LoudnessAudioFile::closeFile (LoudnessAudioFilePlaybackState* playbackState, bool restoreParameters)
{
    // An export begun on this file is stopped and finished before the file goes.
    abandonExport();
    loadedFile.clear();
    // Keeps a close with nothing open from writing old or default savedView values over the
    // engine's current settings. The destructor and loadFiles can both arrive here in that state.
    if (isFileClosed())
        return;
    // Playback is released before the samples are freed below, because the renderer reads them. A
    // caller passing null must have released it already.
    if (playbackState != nullptr)
        releasePlayback (*playbackState);
    setState (AudioFileState::AUDIO_FILE_STATE_CLOSED);
    if (restoreParameters)
        restoreViewParameters();
    audio = juce::AudioBuffer<float>();
    {
        // Declared before the lock and therefore destroyed after it, so the parts are freed with
        // the mutex already released.
        Parts old;
        const std::lock_guard lock (processedMutex);
        std::swap (old, parts);
    }
    setProcessedAudio ({});
}

bool LoudnessAudioFile::optimize (LoudnessAudioFilePlaybackState&)
{
    if (! isFileLoaded())
        return false;
    LoudnessTask task (progressCallbacks);
    task.setStatusMessage ("optimizing loudness ...");
    // The cancel is checked before the progress is set, so a cancelled run reports no further
    // progress; false asks the optimiser to stop.
    const bool optimized = engine.startOptimizing (true, true, [&task] (float fraction) {
        if (task.threadShouldExit())
            return false;
        task.setProgress (static_cast<double> (fraction));
        return true;
    });
    if (! optimized)
        task.setStatusMessage ("Error: The optimisation did not complete.");
    finishTask (task);
    return optimized;
}

void LoudnessAudioFile::saveViewParameters()
{
    // There is one set of stored values: a second save before a restore replaces the first.
    savedView.rangeAuto = engine.getBool (PARAM_BOOL_RANGE_AUTO);
    savedView.showStats = engine.getBool (PARAM_BOOL_SHOW_STATS);
    savedView.liveMonitoring = engine.getBool (PARAM_BOOL_LIVE_MONITORING);
    savedView.rasterType = engine.getInt (PARAM_INT_RASTER_TYPE);
}

void LoudnessAudioFile::restoreViewParameters()
{
    engine.setShowStats (savedView.showStats);
    engine.setLiveMonitoring (savedView.liveMonitoring);
    engine.setRangeAuto (savedView.rangeAuto);
    engine.setInt (PARAM_INT_RASTER_TYPE, savedView.rasterType, false, nullptr);
}

//==============================================================================
void LoudnessAudioFile::playFromPosition (LoudnessAudioFilePlaybackState& playbackState,
                                          int position,
                                          bool align)
{
    bool hasProcessedAudio = false;
    {
        // This mutex is released before the source lock is taken, so the two are not held together
        // here and no lock order arises between them.
        const std::lock_guard lock (processedMutex);
        hasProcessedAudio = processedAudio.getNumSamples() > 0;
    }
    {
        // The renderer reads the modes under the source lock.
        const std::lock_guard lock (playbackState.sourceMutex);
        // The three modes are set anew on each play, so a mode left from an earlier playback does
        // not carry over.
        playbackState.directMode = hasProcessedAudio;
        playbackState.rawMode = false;
        playbackState.ownContext = false;
    }
    if (position != -1)
        setPlayPosition (playbackState, position, align);
    (void) engine.configureHistory (true, false);
    {
        const std::lock_guard lock (playbackState.sourceMutex);
        // Asked before `running` is set, since afterwards the answer would be true in any case.
        // When playback is already going, a seek has just begun a fade-out, and no fade-in is
        // started over it.
        if (fadesEnabled && ! isPlaying (playbackState))
            playbackState.fadeIn (playbackState.getSampleRate());
    }
    // Stored last and with release order: a thread that sees the flag through an acquire load also
    // sees the seek and the modes written before it.
    playbackState.running.store (true, std::memory_order_release);
    broadcastSettingsChanged();
}

void LoudnessAudioFile::setPlayPosition (LoudnessAudioFilePlaybackState& playbackState,
                                         int position,
                                         bool align)
{
    if (fadesEnabled && isPlaying (playbackState))
    {
        const std::lock_guard lock (playbackState.sourceMutex);
        playbackState.fadeOut (playbackState.getSampleRate());
    }
    if (align)
    {
        const int block = engine.getBlockSize();
        // Integer division drops the remainder: with a block of 4096, position 10000 becomes 4096
        // * 2 = 8192. The block size must not be zero here.
        position = block * (position / block);
    }
    // Clamping keeps a negative position from being stored as -1, which would read as no request.
    // A newer seek replaces one not yet taken.
    playbackState.pendingSeek.exchange (std::max (0, position));
}

void LoudnessAudioFile::stopPlayback (LoudnessAudioFilePlaybackState& playbackState, bool immediate)
{
    if (! isPlaying (playbackState))
        return;
    if (fadesEnabled && ! immediate)
    {
        {
            const std::lock_guard lock (playbackState.sourceMutex);
            playbackState.fadeOut (playbackState.getSampleRate());
        }
        // Cleared after the fade-out has begun, so that isPlaying does not turn false in between
        // and the fade is not lost.
        playbackState.running.store (false, std::memory_order_release);
        // The source lock is released by now; holding it through the wait would keep the renderer
        // from carrying out the fade. The calling thread is blocked for the whole time.
        std::this_thread::sleep_for (stopFadeWait);
    }
    else
    {
        playbackState.running.store (false, std::memory_order_release);
        // Taken after `running` is cleared, so a block being rendered under this lock ends before
        // the fade is reset.
        const std::lock_guard lock (playbackState.sourceMutex);
        playbackState.setState (AudioFadeState::AUDIO_FADE_STATE_IDLE);
        playbackState.fadePosition = 0;
    }
    broadcastSettingsChanged();
}

int LoudnessAudioFile::stopAndRewind (LoudnessAudioFilePlaybackState& playbackState, bool immediate)
{
    stopPlayback (playbackState, immediate);
    // Gives -1 when no seek was pending, so the result is not the position at which playback
    // stopped.
    return playbackState.pendingSeek.exchange (0);
}

void LoudnessAudioFile::releasePlayback (LoudnessAudioFilePlaybackState& playbackState)
{
    stopPlayback (playbackState, false);
    playbackState.pendingSeek.store (0);
    {
        // stopPlayback waits a fixed time and does not check that the fade has ended. If no blocks
        // were rendered meanwhile, the fade would stay unfinished and isPlaying would remain true,
        // so it is cleared here.
        const std::lock_guard lock (playbackState.sourceMutex);
        playbackState.setState (AudioFadeState::AUDIO_FADE_STATE_IDLE);
        playbackState.fadePosition = 0;
    }
    // The source goes last, once `running` is false and the fade is idle.
    playbackState.releaseSource();
}
