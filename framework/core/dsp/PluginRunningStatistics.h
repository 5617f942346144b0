#pragma once

#include <boost/circular_buffer.hpp>

#include <cstddef>
#include <vector>

/** Per-channel sliding windows of the last L values with their running sums.

    A windowed mean costs one addition and one subtraction per value: each channel keeps a ring of the newest
    L values, the sum of the values inside the window, and the total and count of everything added since the
    last reset. The R128 meter state keeps its running-sum windows here; the level analysis and histograms
    keep windows of recent values.

    Non-finite values (the negative infinity of a silent block's level, or a not-a-number from a broken
    input) are stored in the ring, but never enter the window sum, the total or the count; so one bad value
    cannot poison a window for ever, and getTotalMean is the mean of the finite values added.

    A window of length 0 holds nothing: its sum and mean stay 0, while total and count still accumulate.

    No locking: one thread at a time. push/pushUnchecked/getSum/getMean/getTotalMean never allocate and may
    run on the audio thread; prepare and setLength allocate. Channel indices are not validated (jassert only):
    the caller stays below the channel count. */
class PluginRunningStatistics
{
public:
    /** Discards all channels and creates `numChannels` empty windows of `lengthValues` values.
        Throws std::length_error for a length beyond what the ring can hold. [message/worker] */
    void prepare (std::size_t lengthValues, std::size_t numChannels);

    /** Empties every window and zeroes sums, totals and counts; capacities stay. [any] */
    void reset() noexcept;

    /** Changes the window length, keeping each channel's newest min(held, n) values and their sum; the
        window then grows back to n values before it drops old ones. [message/worker: allocates] */
    void setLength (std::size_t lengthValues);

    /** Rebuilds each window sum from the newest min(held, n) values (oldest first, which keeps the rounding
        of a freshly filled window); total becomes that sum and count the number of finite values summed.
        The window then refills to L values before it drops old ones again. [any] */
    void recomputeSums (std::size_t numValues) noexcept;

    /** Adds one value to a channel's window. [audio] */
    void push (std::size_t channel, double value) noexcept;

    /** Same as push. Kept for callers that know their values are finite; the finiteness test stays, since
        one stray not-a-number would otherwise stick in the window sum for ever. [audio] */
    void pushUnchecked (std::size_t channel, double value) noexcept { push (channel, value); }

    /** The sum of the finite values inside the channel's window. [any] */
    double getSum (std::size_t channel) const noexcept;

    /** Window sum / L, always divided by the full length (also while the window fills); 0 when L is 0. [any]
     */
    double getMean (std::size_t channel) const noexcept;

    /** Mean of the finite values added since the last reset; 0 when none was added. [any] */
    double getTotalMean (std::size_t channel) const noexcept;

    /** Number of finite values added since the last reset (or since recomputeSums). [any] */
    double getCount (std::size_t channel) const noexcept;

    /** Number of values the channel's ring holds (finite or not), at most the length. [any] */
    std::size_t getNumHeld (std::size_t channel) const noexcept;

    std::size_t getLength() const noexcept { return length; }
    std::size_t getNumChannels() const noexcept { return channels.size(); }

private:
    struct Channel
    {
        boost::circular_buffer<double> ring;
        double windowSum = 0.0;
        double total = 0.0;
        double count = 0.0;
        // How many more values may be added before each addition must also remove the oldest value.
        std::size_t warmUp = 0;
    };

    std::size_t length = 0;
    std::vector<Channel> channels;
};
