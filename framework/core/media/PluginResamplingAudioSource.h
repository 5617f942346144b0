#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <mutex>
#include <vector>

/** Plays a positionable source recorded at one rate at the playback rate, one libsoxr resampler per channel.

    Wraps (does not own) a source running at `sourceSampleRate` and delivers its audio at the rate given to
    prepareToPlay; positions and lengths are in playback (output) samples, converted with
    llround(count x rate ratio). Each channel is converted by its own streaming soxr state with the
    very-high-quality recipe (linear phase, 28-bit precision); soxr compensates its own delay, so
    output sample 0 lines up with source sample 0. With equal rates the source passes straight through.

    Seeking (setNextReadPosition, setSourcePosition, a looping change) clears every resampler and positions
   the source to match, so no audio from before the jump leaks into the next block.

    Threads: every operation holds the object's mutex for its whole duration, which serialises the audio
    thread (getNextAudioBlock, which waits for the mutex) against seeks and preparation on other threads.
    A seek holds it for a few resets; prepareToPlay holds it while it allocates and prepares the source, so
    a caller that cannot wait prepares an object the audio thread does not use yet and hands it over
    whole (as the audio-file player does, behind a lock its renderer only tries).
    After prepareToPlay, getNextAudioBlock allocates nothing of ours: buffers and resamplers are sized there,
    and each pull reads at most one source block. One exception lies inside libsoxr: a cleared soxr state
    (after preparing or any seek) grows its internal queues back to their working size during the first few
    pulls, so the first blocks after a seek may allocate inside soxr; steady playback does not. */
class PluginResamplingAudioSource : public juce::PositionableAudioSource
{
public:
    /** Wraps `source` (not owned, must outlive this object) whose audio runs at `sourceSampleRate`, with
        `numChannels` channels (raised to at least 1). The read position is taken from the source unconverted,
        looping from the source. [message] */
    PluginResamplingAudioSource (juce::PositionableAudioSource* source,
                                 int numChannels,
                                 double sourceSampleRate);
    ~PluginResamplingAudioSource() override;

    /** Prepares the source with the source block size and creates the resamplers for `sampleRate`. When the
        resamplers cannot be created the source plays silence (isPrepared() stays false). [message] */
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;

    /** Releases the source, the resamplers and the buffers. [message] */
    void releaseResources() override;

    /** Fills the region with the source's audio at the playback rate; silence past the end of a
        non-looping source or before preparation. Always advances the read position by the sample count.
        [audio] */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Moves to `newPosition` output samples (not below 0) and resets the resamplers. [any] */
    void setNextReadPosition (juce::int64 newPosition) override;
    juce::int64 getNextReadPosition() const override;

    /** The source's length in output samples. [any] */
    juce::int64 getTotalLength() const override;
    bool isLooping() const override;

    /** Passes a changed flag to the source and resets the resamplers; the same flag does nothing. [any] */
    void setLooping (bool shouldLoop) override;

    /** Positions the source at exactly `sourcePosition` source samples (not below 0), the read position at
        its output equivalent, and resets the resamplers. [any] */
    void setSourcePosition (juce::int64 sourcePosition);

    /** Source samples needed before output sample n - 1 can be delivered, plus 1 (0 for n <= 0; n with equal
        rates). For a fresh resampler this is an estimate from the filter's start-up delay measured while
        preparing. [any] */
    juce::int64 getRequiredInputLength (juce::int64 numOutputSamples) const;

    /** The most source samples pulled at once: max(block, 2048) x source rate / output rate, rounded up,
        at least 2048. [any] */
    static int
    computeSourceBlockSize (int samplesPerBlockExpected, double sourceSampleRate, double outputSampleRate);

    bool isPrepared() const;
    bool isResampling() const;
    int getSourceBlockSize() const;
    double getSourceSampleRate() const noexcept { return sourceSampleRate; }
    int getNumChannels() const noexcept { return numChannels; }

private:
    struct ChannelResampler
    {
        void* state = nullptr;        // soxr_t
        std::vector<double> pending;  // output produced by the last pull, capacity fixed at prepare
        std::size_t pendingRead = 0;  // read index into pending
        std::size_t pendingCount = 0; // valid values in pending
    };

    juce::int64 toOutput (juce::int64 sourceCount) const noexcept;
    juce::int64 toSource (juce::int64 outputCount) const noexcept;
    juce::int64 requiredInputLocked (juce::int64 numOutputSamples) const noexcept;
    void destroyResamplers() noexcept;
    void resetResamplers() noexcept;
    int readPendingOutput (const juce::AudioSourceChannelInfo& info, int offset, int maxSamples) noexcept;
    int pullAndResample (int numWanted) noexcept;

    const double sourceSampleRate;
    const int numChannels;

    mutable std::mutex mutex;
    juce::PositionableAudioSource* const source;
    std::vector<ChannelResampler> resamplers;
    juce::AudioBuffer<float> inputBuffer;
    std::vector<double> conversion;
    double outputSampleRate = 0.0;
    int sourceBlockSize = 0;
    juce::int64 startupInputSamples = 0; // source samples a fresh resampler takes before its first output
    juce::int64 inputConsumed = 0;
    juce::int64 outputDelivered = 0;
    juce::int64 readPosition = 0;
    bool looping = false;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE (PluginResamplingAudioSource)
};
