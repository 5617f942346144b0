#pragma once

/** The product's audio-file player: loads one audio file into memory, lets the engine analyse the whole
    of it, plays it through the engine by way of a playback state, exports the processed programme as a
    WAV file (singly or as a batch) and closes it again.

    The one road of file audio: the processor's block entry hands every block to processPlayback while a
    file is open. Playing, the file's samples run through the engine's main stream at the file's own
    rate (renderBlock), are resampled to the processor's rate when the rates differ, faded and mapped
    onto the output channels; stopped, the block is silence. The export suspends the processor and drives
    the same block entry itself, block by block at the file's rate, so an export is exactly the
    processed programme that playback delivers with the same settings.

    A jump of the play position (a seek, a loop, a new play) restarts the engine's main stream, so that
    the measurements after it see only what was played after it: the renderer asks the message thread
    for the restart and renders silence until it is done (the export, which runs off the audio thread,
    restarts at once).

    Files are opened by content through PluginAudioFileReader::openAnyFormat (WAV, FLAC, AIFF,
    Ogg Vorbis, MP3): a file's name never decides its format, and a file the reader refuses (or that
    holds less audio than its header gives) is refused with the reader's reason in the status text.

    Threads: load, close, optimise, transport and export on the message thread (their tasks on the
    caller's thread when headless; an export's render and save passes may run on a worker, see
    beginExport); renderBlock and processPlayback on the rendering thread (the processor's audio
    thread, or the export's); the file state is read anywhere without a lock. */

#include "framework/core/PluginFiles.h"
#include "framework/core/media/PluginAudioFileData.h"
#include "framework/core/media/PluginAudioFileState.h"
#include "loudness/files/player/LoudnessAudioFilePlaybackState.h"
#include "loudness/files/player/LoudnessFileTask.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class Loudness;
class LoudnessAudioProcessor;
struct LoudnessStreamContext;

class LoudnessAudioFile : public PluginAudioFileState, public PluginAudioFileData
{
public:
    /** The view parameters a load changes and a close with restore puts back. */
    struct SavedViewParameters
    {
        bool rangeAuto = false;
        bool showStats = false;
        bool liveMonitoring = false;
        int rasterType = 0;
    };

    /** A programme made of parts: each part is a set of stems that can be switched on and off by key
        while still carrying the gain computed over the full mix.

        Regions say which samples of the processed audio belong to a key; sections hold, for a range of
        the file, one stem per key with its own audio (raw) and the same audio with the section's gain
        applied (processed). A reader that knows the parts of a file fills them (Reader); the playback
        renders the keys of its `activeKeys`. Guarded by the processed-audio mutex. */
    struct Parts
    {
        /** An opaque identity given by the reader, compared only for equality. */
        using Key = const void*;

        /** Samples start .. end of the processed audio belong to `key`. */
        struct Region
        {
            Key key = nullptr;
            int start = 0;
            int end = 0;
        };
        /** A stem's audio over its section's range, raw and with the section's gain applied. */
        struct Stem
        {
            Key key = nullptr;
            juce::AudioBuffer<float> raw;
            juce::AudioBuffer<float> processed;
        };
        struct Section
        {
            int start = 0;
            int end = 0;
            std::vector<Stem> stems;
        };

        /** Implemented by an audio-format reader that also knows the parts of its file: the player asks
            it to fill them after the samples are read. */
        class Reader
        {
        public:
            virtual ~Reader() = default;
            /** Fills the (empty) parts; false when they cannot be read. */
            virtual bool readParts (Parts& parts) = 0;
        };

        /** Renders the keys in `keys` over `position` .. `position` + `count` (clipped to the processed
            audio) into `destination` from `destinationStart`: the regions of active keys copy the
            processed audio; a section with an inactive stem is rebuilt from its active stems (processed
            or raw), one whose stems are all active keeps what the regions wrote. Allocates nothing.
            [rendering thread] */
        void render (const std::vector<Key>& keys,
                     juce::AudioBuffer<float>& destination,
                     int destinationStart,
                     int position,
                     int count,
                     const juce::AudioBuffer<float>& processedAudio,
                     bool useProcessedStems) const noexcept;
        /** Every stem of section i becomes its raw audio multiplied, channel by channel, by `gains`[i]
            (sections without a gain buffer are left alone; samples past a gain buffer's end are
            silent). */
        void applyGains (const std::vector<juce::AudioBuffer<float>>& gains);
        /** Moves the other's raw stems into these, section by section and stem by stem as far as both
            have entries. */
        void takeStems (Parts& other);
        /** Frees every stem's processed buffer. */
        void clearProcessedStems() { clearStems (true); }
        /** Frees every stem's processed (or raw) buffer. */
        void clearStems (bool processed);
        /** Bytes held by the stems' processed (or raw) buffers. */
        juce::int64 getMemoryUsage (bool processed) const noexcept;
        /** Drops all regions and sections. */
        void clear();
        /** Sections exist whose first stem has not been processed (applyGains not run since the stems
            changed). */
        bool lacksProcessedStems() const noexcept;

        std::vector<Region> regions;
        std::vector<Section> sections;
    };

    /** Texts of the status line. */
    static constexpr const char* unsupportedFileStatus =
        "Error: Failed to read file (unsupported file type?)";
    static constexpr const char* nothingExportedStatus = "Nothing was exported: no input files.";

    /** The file's rate (the state base's rate is the playback's). */
    using PluginAudioFileData::sampleRate;

    LoudnessAudioFile (Loudness& engine, LoudnessAudioProcessor& processor);
    /** Closes the file (without a playback state: the owner releases the playback first). */
    ~LoudnessAudioFile() override;

    //==============================================================================
    // State. [any]

    /** Loaded (2) or saving (4). */
    bool isFileLoaded() const noexcept;
    bool isFileClosed() const noexcept;
    bool isFileSaving() const noexcept;
    /** Loading, loaded or saving: the file owns the engine's configuration. */
    bool isFileOpen() const noexcept { return ! isFileClosed(); }
    /** The transport runs, or a fade is still running. */
    bool isPlaying (const LoudnessAudioFilePlaybackState& playbackState) const noexcept;
    /** The pending seek when there is one, else the read position. */
    int getPlayPosition (const LoudnessAudioFilePlaybackState& playbackState) const noexcept;
    std::optional<juce::AudioChannelSet>
    getPlaybackChannelSet (const LoudnessAudioFilePlaybackState& playbackState) const
    {
        return playbackState.outputLayout;
    }
    /** Full paths written since the last interactive export began. [message] */
    const juce::StringArray& getExportedFiles() const noexcept { return exportedFiles; }
    /** The input list: full paths given to the last replacing load; the first is the loaded file. */
    const std::vector<juce::String>& getFileList() const noexcept { return fileList; }
    /** The path of the file loading or loaded (empty when closed). [message] */
    const juce::String& getLoadedFile() const noexcept { return loadedFile; }
    /** Restarts of the engine's main stream made by the player since construction (a jump of the
        play position restarts it once). [any] */
    int getStreamRestartCount() const noexcept { return streamRestarts.load (std::memory_order_relaxed); }
    /** The last status text of a task ("Error: ..." after a failure). [message] */
    const juce::String& getStatusMessage() const noexcept { return lastStatus; }
    /** The headless callbacks given to every task (null: none); not owned. [message] */
    void setProgressCallbacks (const LoudnessTaskCallbacks* callbacks) noexcept
    {
        progressCallbacks = callbacks;
    }

    /** The window title for a file name: the name when shorter than 76 characters, else its first 72
        followed by "..."; without a name the product name. [any] */
    static juce::String windowTitleFor (const juce::String& fileName);

    //==============================================================================
    // Loading, analysis, closing. [message]

    /** Loads and analyses one file: with `replaceList` the paths become the input list and the first is
        loaded; without it the first path is loaded and the list stays. True when the file is loaded
        and analysed. An empty list loads nothing (the chooser belongs to the user interface). */
    bool loadFiles (LoudnessAudioFilePlaybackState& playbackState,
                    const juce::StringArray& files,
                    bool replaceList);
    /** Releases the playback (when given), closes, restores the view parameters when asked and frees the
        samples; nothing when already closed. */
    void closeFile (LoudnessAudioFilePlaybackState* playbackState, bool restoreParameters);
    /** Decodes the whole file in engine blocks (padded to whole blocks). */
    bool readFile (LoudnessAudioFilePlaybackState& playbackState,
                   juce::AudioFormatReader& reader,
                   const ProgressCallback& progress);
    /** Clears the parts; when `reader` also implements Parts::Reader it fills them and its answer is
        the result, any other reader gives true. */
    bool readParts (juce::AudioFormatReader& reader);
    /** Fast analysis of the decoded samples; loaded (2) on success. */
    bool analyze (LoudnessAudioFilePlaybackState& playbackState, const ProgressCallback& progress);
    /** Runs the optimiser over the loaded file; its result (false when no file is loaded). */
    bool optimize (LoudnessAudioFilePlaybackState& playbackState);
    void saveViewParameters();
    void restoreViewParameters();
    /** The engine at the file's rate and channels, the playback source for the processor's. */
    void configurePlayback (LoudnessAudioFilePlaybackState& playbackState);
    /** The playback stream's length: the file's length plus the engine's current latency (0 without
        a file length), so playback runs on until the delayed tail has come out of the engine. Called
        after every preparation that may change the latency. */
    void updateStreamLength (LoudnessAudioFilePlaybackState& playbackState) noexcept;
    /** configurePlayback unless the engine already runs the file's configuration. */
    void ensurePlaybackConfigured (LoudnessAudioFilePlaybackState& playbackState);
    /** Rebuilds the playback source for `outputLayout` at the processor's rate and block size. */
    void setupSource (LoudnessAudioFilePlaybackState& playbackState,
                      const std::optional<juce::AudioChannelSet>& outputLayout);

    //==============================================================================
    // Transport. [message]

    /** From the start, aligned to an engine block. */
    void play (LoudnessAudioFilePlaybackState& playbackState) { playFromPosition (playbackState, 0, true); }
    /** From `position` (-1 keeps the position), aligned. */
    void playFrom (LoudnessAudioFilePlaybackState& playbackState, int position)
    {
        playFromPosition (playbackState, position, true);
    }
    void playFromPosition (LoudnessAudioFilePlaybackState& playbackState, int position, bool align);
    /** Requests a seek at the next block (aligned down to an engine block when asked), fading out first
        while playing. [message] */
    void setPlayPosition (LoudnessAudioFilePlaybackState& playbackState, int position, bool align);
    /** Stops; with fades and not `immediate`, fades out and waits 150 ms for the fade to finish. Nothing
        (not even a notice) when not playing. [message, never the rendering thread] */
    void stopPlayback (LoudnessAudioFilePlaybackState& playbackState, bool immediate);
    /** Stops at once and rewinds to 0; returns the previous pending seek. */
    int stopAndRewind (LoudnessAudioFilePlaybackState& playbackState, bool immediate);
    /** Stops, rewinds, clears the fade and detaches the source. */
    void releasePlayback (LoudnessAudioFilePlaybackState& playbackState);

    /** play, seek and stop fade only while set. */
    bool fadesEnabled = true;

    //==============================================================================
    // Rendering. [rendering thread]

    /** Renders the requested range at the read position and advances it (see the class comment). */
    void renderBlock (LoudnessAudioFilePlaybackState& playbackState,
                      const juce::AudioSourceChannelInfo& info) noexcept;
    /** One block of file playback: seek, jump restart, resampling, end of file, fade and channel map
        around renderBlock; silence when not playing. */
    void processPlayback (LoudnessAudioFilePlaybackState& playbackState,
                          juce::AudioBuffer<float>& output,
                          bool playing) noexcept;
    /** Serves the renderer's requests: the stream restart after a jump, a source rebuild for a changed
        rate, the end-of-file notice. [message] */
    void runPendingWork (LoudnessAudioFilePlaybackState& playbackState);

    //==============================================================================
    // Processed audio: a rendered result played instead of the engine (direct mode).

    void setProcessedAudio (juce::AudioBuffer<float>&& buffer);
    /** Takes the other's processed audio (it is gone there in every case); true when it held samples and
        both files have the same length. */
    bool takeProcessedAudio (LoudnessAudioFile& other);
    bool readProcessed (
        float* const* destination, int numChannels, int destinationStart, int sourceStart, int count);
    /** Releases the processed audio and the stems' raw audio (when processed audio is held). [while
        nothing renders the processed audio] */
    void clearProcessed();
    /** Bytes of the processed audio and the stems' processed buffers. */
    juce::int64 getMemoryUsage();
    /** Whether a playback of this file would render the parts: the playback has its own context and
        active keys, `enabled` is set, regions exist and the stems are processed. [message] */
    bool canPlayParts (const LoudnessAudioFilePlaybackState& playbackState, bool enabled);
    /** The gain the engine applies over the file, on `context` (never the main stream), one buffer per
        section (file channels x the section's length) holding the gain over the section's range. The
        progress function gets the fraction done before each block and stops the render by returning
        false (result false; the buffers keep what was rendered). Without sections `gains` stays empty
        and the result is true. [message or worker, with the engine configured for the file] */
    bool renderParts (LoudnessStreamContext& context,
                      std::vector<juce::AudioBuffer<float>>& gains,
                      const ProgressCallback& progress);
    /** The multi-part data. [message, while nothing renders] */
    Parts& getParts() noexcept { return parts; }
    /** Copies decoded samples (a mono file fills channel 1 too); false for a range outside the file. */
    bool readSamples (juce::AudioBuffer<float>& destination, int start, int count) const;

    //==============================================================================
    // Export (LoudnessAudioFileExport.cpp). [message]

    /** Renders the loaded file through the processor with the current settings and writes it to `path`
        as a 32-bit float WAV file at the file's rate and layout, padded to whole engine blocks. The
        file is written beside the target and renamed over it only when complete: a failed or cancelled
        export leaves an existing target untouched. A target that is the loaded file (by path, or the
        same file by another path) is refused before anything is written. Interactive exports clear the
        exported-files list first; others only drop `path` from it. False without a loaded file, on
        failure or cancel. */
    bool
    exportFile (LoudnessAudioFilePlaybackState& playbackState, const juce::String& path, bool interactive);

    /** One export split in three for a caller that renders off the message thread (exportFile is the
        three in a row on the calling thread):
        - beginExport [message]: the checks, the exported-files list, the processor suspended, the
          engine and the playback source at the file's configuration, the temporary file and its writer,
          the render's stream restart. A refused export gives a job that is not ready (status set).
        - runExport [worker, one thread, once]: the render and save passes into the temporary file. It
          touches only the job, the atomics of this object and the processor's block entry, which
          nothing else calls while the processor is suspended. It stops early when the job's stop is
          requested or the job's callbacks say so.
        - finishExport [message]: renames the temporary file over the target when both passes completed
          and no stop was requested before it, then restores the playback source, the engine's channel
          set and the suspension; the result.
        A job destroyed unfinished is finished by its destructor; closing or loading a file while a job
        is begun stops its run, waits for it and finishes it first. */
    class ExportJob;
    [[nodiscard]] std::unique_ptr<ExportJob> beginExport (LoudnessAudioFilePlaybackState& playbackState,
                                                          const juce::String& path,
                                                          bool interactive,
                                                          const LoudnessTaskCallbacks* callbacks);
    /** True when both passes completed (the file is not in place yet). [worker] */
    bool runExport (ExportJob& job) noexcept;
    /** True when the target was written; later calls return the same. [message] */
    bool finishExport (ExportJob& job);

    /** The first step of a batch over the input list: every target is computed and checked (see
        exportBatch) and the folder created, the exported-files list cleared. False with the status set
        when the batch is refused. [message] */
    [[nodiscard]] bool
    beginBatch (const juce::File& directory, const juce::String& pattern, std::vector<juce::File>& targets);
    /** The last step of a complete batch: the list moves on by one and its new first entry is loaded
        again (over two or more inputs). [message] */
    bool finishBatch (LoudnessAudioFilePlaybackState& playbackState);
    /** Exports every input of the list into `directory` under `pattern` ("%filename%" replaced by the
        input's name without extension, ".wav" appended): the loaded first input as it is, every later
        one loaded and optimised first. Every target is computed before the first is written, and the
        batch is refused whole, with a status naming both files, when two inputs map to one target
        ("x/take.wav" and "y/take.flac" both give "take-optimized.wav") or a target is one of the inputs
        or the loaded file. With no inputs nothing is exported and the result is false (status
        nothingExportedStatus). After a batch over several inputs the list is rotated by one and its
        new first entry is loaded again, so the loaded file and the list agree. */
    bool exportBatch (LoudnessAudioFilePlaybackState& playbackState,
                      const juce::File& directory,
                      const juce::String& pattern);
    /** The export file name for an input and a pattern, or an error: a name that is empty, ".", "..", or
        holds a path separator is refused (a pattern must not place a file outside the folder). */
    static juce::Result
    exportFileName (const juce::String& inputPath, const juce::String& pattern, juce::String& fileName);

    /** True while the block being rendered for an export starts at or after the end of the file: the
        fade is skipped there. [any] */
    std::atomic<bool> pastFileEnd { false };
    /** Set by the renderer when an export's block could not be rendered (its stream could not be
        restarted); the export then fails. [any] */
    std::atomic<bool> exportRenderFailed { false };

private:
    std::atomic<int> streamRestarts { 0 };

public:
private:
    bool
    loadWorker (LoudnessAudioFilePlaybackState& playbackState, LoudnessTask& task, const juce::String& path);
    bool openReader (LoudnessAudioFilePlaybackState& playbackState, juce::AudioFormatReader& reader);
    bool renderPass (ExportJob& job);
    bool savePass (ExportJob& job);
    /** Resets the engine's main stream (built aside and swapped in); false when that failed. */
    bool restartMainStream() noexcept;
    void broadcastSettingsChanged();
    void finishTask (const LoudnessTask& task) { lastStatus = task.getStatusMessage(); }
    /** Stops the begun export's run, waits for it and finishes it (a close or load during it). */
    void abandonExport();
    bool prepareExport (ExportJob& job);
    void renderEngine (LoudnessAudioFilePlaybackState& playbackState,
                       juce::AudioBuffer<float>& output,
                       int start,
                       int numSamples) noexcept;
    void renderCopy (LoudnessAudioFilePlaybackState& playbackState,
                     juce::AudioBuffer<float>& output,
                     int start,
                     int numSamples) noexcept;
    void mapChannels (const LoudnessAudioFilePlaybackState& playbackState,
                      const juce::AudioBuffer<float>& source,
                      juce::AudioBuffer<float>& output) const noexcept;

    Loudness& engine;
    LoudnessAudioProcessor& processor;
    SavedViewParameters savedView;
    std::vector<juce::String> fileList;
    juce::String loadedFile;

    std::mutex processedMutex;
    juce::AudioBuffer<float> processedAudio;
    Parts parts;

    /** The conditions of canPlayParts apart from `enabled`. [holding processedMutex] */
    bool partsPlayable (const LoudnessAudioFilePlaybackState& playbackState) const noexcept;

    const LoudnessTaskCallbacks* progressCallbacks = nullptr;
    juce::StringArray exportedFiles;
    /** The export begun and not yet finished (null: none). [message] */
    ExportJob* activeExport = nullptr;
    juce::String lastStatus;
    /** Made at construction, so that reporting a failure under memory exhaustion allocates nothing. */
    const juce::String internalErrorStatus {
        "Error: Failed to export file\n\nAn internal error stopped the export."
    };

    JUCE_DECLARE_NON_COPYABLE (LoudnessAudioFile)
};

/** The state of one export between LoudnessAudioFile::beginExport and finishExport: the temporary file
    and its writer, the rendered programme and what the finish restores. Made and destroyed on the
    message thread; its run on one worker. */
class LoudnessAudioFile::ExportJob
{
public:
    /** Finishes the export when that has not happened (a cancelled caller). [message] */
    ~ExportJob();
    ExportJob (const ExportJob&) = delete;
    ExportJob& operator= (const ExportJob&) = delete;

    /** Prepared and waiting for its run (false: refused; the status says why). [any] */
    [[nodiscard]] bool isReady() const noexcept { return phase.load() == PHASE_READY; }
    /** The run stops at its next block; a finish after the request never puts the target in place, even
        when the run had already written everything. [any] */
    void requestStop() noexcept { stopRequested.store (true); }
    /** The run stopped because it was asked to (stop request or callbacks), not because of a failure.
        [message, after the run] */
    [[nodiscard]] bool wasCancelled() const noexcept { return cancelled.load(); }
    /** The target's full path. [any] */
    [[nodiscard]] const juce::String& getTargetPath() const noexcept { return targetPath; }
    /** The status text last set. [message, outside the run] */
    [[nodiscard]] const juce::String& getStatusMessage() const noexcept { return task.getStatusMessage(); }

private:
    friend class LoudnessAudioFile;
    enum Phase
    {
        PHASE_REFUSED,
        PHASE_READY,
        PHASE_RUNNING,
        PHASE_DONE,
    };

    ExportJob (LoudnessAudioFile& owner,
               LoudnessAudioFilePlaybackState& playbackState,
               const juce::String& path,
               const LoudnessTaskCallbacks* callbacks);
    [[nodiscard]] bool shouldStop() const noexcept { return stopRequested.load() || task.threadShouldExit(); }

    LoudnessAudioFile& owner;
    LoudnessAudioFilePlaybackState& playbackState;
    const juce::String targetPath;
    LoudnessTask task;
    /** READY to RUNNING by the run, READY to DONE by a finish that comes first (the run then does
        nothing), RUNNING to DONE by the run when it returns. */
    std::atomic<int> phase { PHASE_REFUSED };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> cancelled { false };
    /** Both passes completed. Written by the run, read by the finish after it. */
    std::atomic<bool> written { false };

    // Set by the begin on the message thread before the run starts; used by the run alone until it ends.
    bool suspendedHere = false;
    bool wasSuspended = false;
    bool flagsSet = false;
    std::optional<juce::AudioChannelSet> savedSet;
    std::unique_ptr<PluginReplacementFile> temporary;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    juce::AudioBuffer<float> exportBuffer;
    juce::AudioBuffer<float> block;
    int padded = 0;
    int blockSize = 0;

    bool finished = false;
    bool result = false;
};
