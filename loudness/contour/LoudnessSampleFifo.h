#pragma once

/** A per-channel sample queue whose samples remember where they came from on the host's timeline.

    The engine queues host blocks of any length and works in hops; the contour filters keep their
    latency-aligned dry path in one. Besides the samples, each channel keeps runs of (host sample
    position, count), -1 standing for samples without a host position, so the block processing can
    notice transport jumps between hops. Two forms: float samples with a float push counter, double
    samples with a double push counter.

    Storage: `configure` reserves the sample and run capacity once; pushes within that capacity never
    allocate, and `consume` moves memory only when the read point has passed half the storage (or the
    queue ran empty), which keeps the cost per sample constant. A channel whose unread samples stay
    below U while it is fed blocks of at most B samples needs a reserve of 2 (U + B): size the reserve
    that way for allocation-free use on the audio thread.

    Threads: no locking; the owner serialises every call (the engine's stream lock, or the filter's
    single processing thread). Channel indices are not validated. */

#include <cstdint>
#include <vector>

template <typename Sample>
class LoudnessSampleFifo
{
public:
    /** A stretch of samples from consecutive host positions (position -1: unknown). */
    struct PositionRun
    {
        std::int64_t position = -1;
        std::int32_t count = 0;
    };

    struct Channel
    {
        std::vector<Sample> samples;        ///< unread samples are samples[readIndex ..]
        std::uint64_t readIndex = 0;        ///< index of the oldest unread sample
        std::vector<PositionRun> runs;      ///< pending runs are runs[runIndex ..]
        std::uint64_t runIndex = 0;         ///< index of the oldest pending run
        std::int64_t expectedPosition = -1; ///< written by the engine's block processing only
        Sample pushedCount = 0;             ///< every sample ever appended
    };

    /** Sets the hop, resizes to `numChannels` channels and empties every one, reserving capacity for
        max(reserve, 0) samples (the hop when reserve < 1 and hop > 0) and at least 16 runs.
        [message/worker, or audio when the capacity is already there] */
    void configure (int numChannels, int hopSize, int reserve);

    /** Appends `count` samples (source x gain, or zeros without a source) as one run at `position`;
        returns the channel's new push counter. A gain of exactly 1 copies. [audio] */
    Sample push (int channel, const Sample* source, std::int64_t position, int count, Sample gain);

    /** Appends `count` zero samples without a host position and returns a pointer to the first, for
        the caller to overwrite before the next append or consume. [audio] */
    Sample* reserveWrite (int channel, int count);

    /** Drops `count` samples (0: the hop) and their run coverage from the front. [audio] */
    void consume (int channel, int count);

    /** consume (channel, hop). [audio] */
    void popHop (int channel) { consume (channel, hop); }

    /** Records that `count` samples at `position` follow the pending ones, merging with the last run
        when both are unknown or the new one continues it exactly. [audio] */
    void addPositionRun (int channel, std::int64_t position, int count);

    /** Unread samples of the channel. [audio] */
    int available (int channel) const noexcept;

    /** The oldest unread sample when at least `minimumCount` are unread, else nullptr. Valid until the
        next append or consume on the channel. [audio] */
    const Sample* readPointer (int channel, int minimumCount) const noexcept;

    /** Position of the oldest pending run, -1 when none is pending. [audio] */
    std::int64_t oldestPosition (int channel) const noexcept;

    int getNumChannels() const noexcept { return (int) channels.size(); }
    int getHop() const noexcept { return hop; }
    Channel& getChannel (int channel) noexcept { return channels[(std::size_t) channel]; }
    const Channel& getChannel (int channel) const noexcept { return channels[(std::size_t) channel]; }

private:
    std::vector<Channel> channels;
    int hop = 0;
};

extern template class LoudnessSampleFifo<float>;
extern template class LoudnessSampleFifo<double>;
