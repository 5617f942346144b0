#pragma once

/** The playback side of the audio-file player: a positionable source that knows which file is attached,
    where the next block starts, how long the stream is, how it fades and how its samples are converted
    from the file's rate to the processor's.

    Threads and the one lock: the source (file, resampler, buffers, channel map) and the fade belong to
    the thread that renders (the processor's audio thread, or the export's thread while the processor is
    suspended). Everything that changes them from another thread (source set-up, release, starting a
    fade) holds `sourceMutex`, briefly and never while building: a new resampler and its buffers are
    built aside and swapped in. The renderer only tries the lock; when it is taken it renders silence
    for that block and never waits. The play position crosses threads through `pendingSeek`; what the
    renderer cannot do itself (restart the engine's stream after a jump, rebuild the source for a
    changed rate, tell listeners the file ended) it marks in `requests`, which the processor's message
    pump serves (LoudnessAudioFile::runPendingWork). */

#include "framework/core/media/PluginAudioFileFilterState.h"
#include "framework/core/media/PluginResamplingAudioSource.h"
#include "framework/core/messages/PluginMailbox.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class LoudnessAudioFile;

class LoudnessAudioFilePlaybackState : public juce::PositionableAudioSource,
                                       public PluginAudioFilePlaybackState
{
public:
    /** Channel map entry: the file channel goes to every output channel (a mono file). */
    static constexpr int channelToAll = -2;
    /** Channel map entry: the file channel has no output channel. */
    static constexpr int channelUnused = -1;

    LoudnessAudioFilePlaybackState();
    ~LoudnessAudioFilePlaybackState() override;

    //==============================================================================
    // Positionable source. [the rendering thread, unless noted]

    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    /** The attached file's next samples (LoudnessAudioFile::renderBlock); silence without a file. */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    /** Drops the carried samples and moves the read position (clamped to 0 .. the largest int). */
    void setNextReadPosition (juce::int64 position) override;
    /** The read position less the carried samples. [any] */
    juce::int64 getNextReadPosition() const override;
    /** The file length plus the engine latency; 0 without a file. [any] */
    juce::int64 getTotalLength() const override { return totalLength.load (std::memory_order_relaxed); }
    bool isLooping() const override { return false; }
    void setLooping (bool) override {}

    //==============================================================================
    // Source set-up. [message; the export's thread]

    /** Attaches `file` for playback at `playbackRate` onto `outputLayout`: computes the channel map,
        the lengths (`latency` of the engine added, a negative one counting as 0), builds a resampler
        when both rates are positive and differ, sizes the buffers for host blocks of `blockSize` and
        engine blocks of `engineBlockSize`, and swaps all of it in under the lock. */
    void setupSource (LoudnessAudioFile* file,
                      const std::optional<juce::AudioChannelSet>& outputLayout,
                      const std::optional<juce::AudioChannelSet>& fileLayout,
                      int channels,
                      int length,
                      double playbackRate,
                      double fileRate,
                      int blockSize,
                      int engineBlockSize,
                      int latency);

    /** Tears the resampler down and detaches the file (lengths 0, no reset pending, nothing carried). */
    void releaseSource();

    /** `fileLength` plus the latency (negative counts as 0), limited to the largest int; 0 without a
        file length. [any] */
    void setTotalLength (int latency) noexcept;

    //==============================================================================
    // Rendering helpers. [the rendering thread, holding sourceMutex]

    /** Positions the resampler's source (when resampling) or the read position. */
    void seek (int position) noexcept;
    /** The resampler's input length for n output samples, else n (not below 0). */
    int getRequiredInputLength (int numOutputSamples) const noexcept;
    /** Whether the (resampler's, when asked and resampling) next read position reached its total length. */
    bool isFinished (bool useResampler) const noexcept;
    /** The pending pre-roll, or `fallback` when none is pending; none is pending afterwards. */
    int takePendingOffset (int fallback) noexcept;
    /** Through the resampler when asked and built, else this source's own samples. */
    void renderNext (const juce::AudioSourceChannelInfo& info, bool useResampler) noexcept;

    /** The playback rate. [any] */
    double getSampleRate() const noexcept { return playbackRate.load (std::memory_order_acquire); }
    bool isFadeOut() const noexcept { return getState() == AudioFadeState::AUDIO_FADE_STATE_FADING_OUT; }
    /** Whether the source is played through a resampler. [any] */
    bool isResampling() const noexcept { return resampling.load (std::memory_order_acquire); }
    /** The largest host block rendered in one piece (longer blocks are rendered in parts). */
    int getMaximumBlockSize() const noexcept { return maximumBlockSize; }

    //==============================================================================
    /** Guards the source and the fade against changes from other threads (see the class comment). */
    std::mutex sourceMutex;

    /** Position to seek to at the next block; -1 none. [any] */
    std::atomic<int> pendingSeek { -1 };
    /** The transport: set by play, cleared by stop and at the end of the file. [any] */
    std::atomic<bool> running { false };

    int readPosition = 0;
    int lastPosition = -1;
    /** The read position as the renderer left it after its last block, for other threads. [any] */
    std::atomic<int> publishedPosition { 0 };
    /** Output channel per file channel (or channelToAll / channelUnused); empty without both layouts. */
    std::vector<int> channelMap;
    bool identityMap = false;
    std::optional<juce::AudioChannelSet> outputLayout;
    /** Written with the source (under sourceMutex), read on any thread. */
    std::atomic<double> playbackRate { 0.0 };
    std::atomic<bool> resampling { false };

    juce::AudioBuffer<float> mapBuffer;
    juce::AudioBuffer<float> workBuffer;
    juce::AudioBuffer<float> carryBuffer;
    int carriedSamples = 0;

    bool directMode = false;
    bool rawMode = false;
    /** The playback renders the keys of `activeKeys` of the file's parts in direct mode; cleared by
        play. */
    bool ownContext = false;
    /** Keys of the file's parts this playback renders (LoudnessAudioFile::Parts::Key); changed with
        setActiveKeys. */
    std::vector<const void*> activeKeys;
    /** Replaces `activeKeys` under the source lock (the old list is freed outside it). [message] */
    void setActiveKeys (std::vector<const void*> keys);
    bool resetPending = false;
    int pendingOffset = -1;

    LoudnessAudioFile* file = nullptr;
    int fileLength = 0;
    std::atomic<int> totalLength { 0 };

    /** Requests of the rendering thread to the message thread (marks of `requests`). */
    enum Request : int
    {
        REQUEST_RESTART = 0, ///< restart the engine's main stream after a jump
        REQUEST_REBUILD,     ///< rebuild the source for the processor's rate and block size
        REQUEST_END_NOTICE,  ///< the file ended: tell the engine's listeners
        numRequests
    };
    PluginMailbox<numRequests> requests;
    /** True from a jump until the main stream is restarted: the renderer stays silent meanwhile. */
    std::atomic<bool> restartRequested { false };

private:
    std::unique_ptr<PluginResamplingAudioSource> resampler;
    int maximumBlockSize = 0;

    JUCE_DECLARE_NON_COPYABLE (LoudnessAudioFilePlaybackState)
};
