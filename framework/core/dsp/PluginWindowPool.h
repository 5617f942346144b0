#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/** Per-channel sample histories with a fixed set of preallocated analysis windows.

    Each channel keeps its `interval + slack` most recent samples and `windowCount` windows of `interval`
    floats in one 64-byte aligned block (windows `paddedInterval` floats apart, a multiple of 32). When an
    analysis frame is due, acquireWindow copies the last `interval` samples into a free window and hands it
    out; whoever analysed it hands it back with releaseWindow. Windows go out last-offset-first.

    acquireDeferredWindow hands a window out without the copy: it only notes which samples the window
    stands for, and its reader copies them later with copyWindowSamples or fillWindow, for as long as the
    history still holds them (`slack` samples written after the window was taken). The writer (an audio
    thread) then pays a note instead of copying a whole window per frame; a window whose samples were
    overwritten before they were read reports so, and its frame is dropped.

    No locking: a caller that writes on the audio thread and reads or releases windows on another thread
    serialises those calls per channel. write, the acquires, the window reads and releaseWindow never
    allocate; prepare does, and so does writeDoubles when a block is larger than any before. Channel
    indices are not validated (jassert). */
class PluginWindowPool
{
public:
    /** One channel's history, window storage and free list. */
    class WindowBuffer
    {
    public:
        /** Allocates storage (null when that fails) and a zeroed history of `interval + slack` samples,
            then resets. [message/worker] */
        WindowBuffer (int interval, int paddedInterval, int blockSize, int windowCount, int slack = 0);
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

        /** Takes a free window holding a copy of the last `interval` samples, or null when none is
            free. [audio] */
        float* takeWindow() noexcept;

        /** Takes a free window standing for the last `interval` samples without copying them, or null
            when none is free. [audio] */
        float* takeDeferredWindow() noexcept;

        /** Copies `count` samples from `offset` of what `window` stands for into `destination`: from the
            window itself when it holds them, else from the history. False (nothing copied) when the
            history no longer holds them, or for a pointer or range that is not one of this buffer's
            windows. [the writer's side, serialised with write] */
        bool
        copyWindowSamples (const float* window, int offset, int count, float* destination) const noexcept;

        /** Makes a deferred window hold its samples (copied from the history); true at once for a window
            that holds them already or a pointer that is not this buffer's. False when the history no
            longer holds them. [the writer's side, serialised with write] */
        bool fillWindow (float* window) noexcept;

        float* getCurrentWindow() const noexcept { return currentWindow; }
        /** The last `interval` samples, oldest first, contiguous. */
        const float* getHistory() const noexcept
        {
            return history.data() + (span > 0 ? (position + span - interval) % span : 0);
        }
        bool hasStorage() const noexcept { return storage != nullptr; }
        const float* getStorage() const noexcept { return storage; }
        int getNumFree() const noexcept { return static_cast<int> (freeList.size()); }

        const int interval, paddedInterval, blockSize, windowCount;
        /** Samples the history holds: the interval and the slack. */
        const int span;

    private:
        /** The index of `window` among this buffer's windows, or -1. */
        int windowIndex (const float* window) const noexcept;

        /** A window's note for samples it holds itself. */
        static constexpr std::int64_t holdsItsSamples = -1;

        float* storage = nullptr;
        // A mirrored ring of twice the span: every sample is stored at `p` and `p + span`, so any
        // `interval` samples it holds lie contiguous. Writing a hop costs the hop, not a shift of the
        // whole window (65,536 samples at the largest FFT).
        std::vector<float> history;
        /** Where the next sample goes: `written` modulo the span. */
        int position = 0;
        /** Samples written since the buffer was made, counting the zeroed history as written: the
            history holds those from `written - span`. */
        std::int64_t written = 0;
        /** Per window, the index (in `written`'s count) of the first sample it stands for, or
            holdsItsSamples. */
        std::vector<std::int64_t> starts;
        std::vector<int> freeList;
        float* currentWindow = nullptr;
    };

    /** Rebuilds the pool for `numChannels` channels of `windowCount` windows of `interval` samples, each
        history holding `slack` samples more than a window for deferred windows; when nothing changed it
        only resets. A storage block that cannot be allocated leaves that channel without windows (every
        take returns null). [message/worker] */
    void prepare (int interval, int blockSize, int windowCount, int numChannels, int slack = 0);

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

    /** A fresh window standing for the channel's last `interval` samples, not yet copied (null when none
        is free; the current window then becomes null too). Its reader copies the samples with
        copyWindowSamples or fillWindow. [audio] */
    float* acquireDeferredWindow (int channel) noexcept;

    /** See WindowBuffer::copyWindowSamples. */
    bool copyWindowSamples (
        int channel, const float* window, int offset, int count, float* destination) const noexcept;

    /** See WindowBuffer::fillWindow. */
    bool fillWindow (int channel, float* window) noexcept;

    /** Returns a window to the channel that handed it out. [any] */
    void releaseWindow (int channel, float* window) noexcept;

    int getInterval() const noexcept { return interval; }
    int getPaddedInterval() const noexcept { return paddedInterval; }
    int getBlockSize() const noexcept { return blockSize; }
    int getWindowCount() const noexcept { return windowCount; }
    int getSlack() const noexcept { return slack; }
    int getNumChannels() const noexcept { return static_cast<int> (buffers.size()); }
    const WindowBuffer& getBuffer (int channel) const noexcept { return *buffers[(std::size_t) channel]; }

private:
    int interval = 0;
    int paddedInterval = 0;
    int blockSize = 0;
    int windowCount = 0;
    int slack = 0;
    std::vector<std::unique_ptr<WindowBuffer>> buffers;
    std::vector<float> conversion;
};
