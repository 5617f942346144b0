#pragma once

#include <cstddef>
#include <memory>
#include <vector>

/** Per-channel sample histories with a fixed set of preallocated analysis windows.

    Each channel keeps its `interval` most recent samples (oldest first) and `windowCount` windows of
    `interval` floats in one 64-byte aligned block (windows `paddedInterval` floats apart, a multiple of 32).
    When an analysis frame is due, acquireWindow copies the history into a free window and hands it out;
    whoever analysed it hands it back with releaseWindow. Windows go out last-offset-first.

    No locking: a caller that writes on the audio thread and releases windows on another thread serialises
    those calls per channel. write, acquireWindow and releaseWindow never allocate; prepare does, and so
    does writeDoubles when a block is larger than any before. Channel indices are not validated (jassert). */
class PluginWindowPool
{
public:
    /** One channel's history, window storage and free list. */
    class WindowBuffer
    {
    public:
        /** Allocates storage (null when that fails) and a zeroed history, then resets. [message/worker] */
        WindowBuffer (int interval, int paddedInterval, int blockSize, int windowCount);
        ~WindowBuffer();
        WindowBuffer (const WindowBuffer&) = delete;
        WindowBuffer& operator= (const WindowBuffer&) = delete;

        /** Zeroes the history, clears the current window and makes every window free again. [any] */
        void reset() noexcept;

        /** Removes a free window from the free list without copying; null when none is free. [audio] */
        float* acquire() noexcept;

        /** Puts a window handed out by this buffer back on the free list. [any] */
        void release (float* window) noexcept;

        /** Appends samples to the history; null zeroes it. [audio] */
        void write (const float* samples, int numSamples) noexcept;

        /** Takes a free window holding a copy of the history, or null when none is free. [audio] */
        float* takeWindow() noexcept;

        float* getCurrentWindow() const noexcept { return currentWindow; }
        /** The last `interval` samples, oldest first, contiguous. */
        const float* getHistory() const noexcept { return history.data() + position; }
        bool hasStorage() const noexcept { return storage != nullptr; }
        const float* getStorage() const noexcept { return storage; }
        int getNumFree() const noexcept { return static_cast<int> (freeList.size()); }

        const int interval, paddedInterval, blockSize, windowCount;

    private:
        float* storage = nullptr;
        // A mirrored ring of twice the interval: every sample is stored at `p` and `p + interval`, so
        // the last `interval` samples always lie contiguous from `position`. Writing a hop costs the
        // hop, not a shift of the whole window (65,536 samples at the largest FFT).
        std::vector<float> history;
        int position = 0;
        std::vector<int> freeList;
        float* currentWindow = nullptr;
    };

    /** Rebuilds the pool for `numChannels` channels of `windowCount` windows of `interval` samples; when
        nothing changed it only resets. A storage block that cannot be allocated leaves that channel
        without windows (every take returns null). [message/worker] */
    void prepare (int interval, int blockSize, int windowCount, int numChannels);

    /** Resets every channel: zero history, all windows free, no current window. [any] */
    void reset() noexcept;

    /** Appends `numSamples` samples to a channel's history; null zeroes the history. [audio] */
    void write (int channel, const float* samples, int numSamples) noexcept;

    /** Like write for double samples, converted to float in a buffer that grows when a block is larger
        than any before (size it with prepare's block size to keep this allocation-free). [audio] */
    void writeDoubles (int channel, const double* samples, int numSamples);

    /** With takeNew false: the channel's current window (possibly null). With takeNew true: a fresh
        window holding a copy of the history, or null when none is free (the current window then
        becomes null too). [audio] */
    float* acquireWindow (int channel, bool takeNew) noexcept;

    /** Returns a window to the channel that handed it out. [any] */
    void releaseWindow (int channel, float* window) noexcept;

    int getInterval() const noexcept { return interval; }
    int getPaddedInterval() const noexcept { return paddedInterval; }
    int getBlockSize() const noexcept { return blockSize; }
    int getWindowCount() const noexcept { return windowCount; }
    int getNumChannels() const noexcept { return static_cast<int> (buffers.size()); }
    const WindowBuffer& getBuffer (int channel) const noexcept { return *buffers[(std::size_t) channel]; }

private:
    int interval = 0;
    int paddedInterval = 0;
    int blockSize = 0;
    int windowCount = 0;
    std::vector<std::unique_ptr<WindowBuffer>> buffers;
    std::vector<float> conversion;
};
