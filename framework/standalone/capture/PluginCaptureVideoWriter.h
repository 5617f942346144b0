#pragma once

/** One capture stream's video file: an `ffmpeg` child process fed raw RGB24 frames through a pipe.

    The encoder is started by the first frame (its size fixes the video's size) with an argument
    vector through posix_spawnp (the program is looked up on PATH; no shell ever sees a name or a
    path). The pipe is created close-on-exec, so an encoder started later never holds an earlier
    encoder's pipe open (which would keep that one from ever seeing the end of its input), and
    SIGPIPE is ignored by the process, so an encoder that exits early makes writes fail instead of
    ending the capture.

    Frames go through a small ring of RGB buffers: writeFrame converts the image into a free slot on
    the caller's thread and returns; a writer thread of its own feeds the slots to the pipe in order.
    writeFrame waits for a free slot only when the encoder is that far behind (the capture then runs
    at the encoder's speed). close waits for the writer thread and for the encoder to finish its file.

    An encoder that stops reading never holds the capture: when it takes no byte of a frame for the
    stall time-out, the writer gives up with an error (and writeFrame, waiting for a slot, returns),
    and close ends such an encoder at once. close waits for an encoder that is still reading up to the
    finish time-out for it to finish its file, then ends it too and reports that.

    A failure (the encoder cannot be started, exits early, stops reading or ends with an error, a frame
    of another size) is kept as a one-line text in getError; frames after it are dropped. [one capture
    thread, plus the writer's own thread] */

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class PluginCaptureVideoWriter
{
public:
    /** Frames that may wait for the encoder. */
    static constexpr int numSlots = 4;
    /** How long the encoder may take no byte of a frame before the capture fails. A lossless encoder
        takes a frame in well under a second even on a loaded machine; a minute without a byte means it
        no longer reads. */
    static constexpr int defaultStallTimeoutMs = 60 * 1000;
    /** How long close waits for the encoder to finish its file after the last frame (it flushes its
        look-ahead frames then, some seconds for large frames). */
    static constexpr int defaultFinishTimeoutMs = 5 * 60 * 1000;

    /** Sets the time-outs of writers opened from now on (tests and the benchmark shorten them). [any] */
    static void setTimeouts (int stallTimeoutMs, int finishTimeoutMs) noexcept;

    /** Time spent, in nanoseconds, for the capture benchmark. [any] */
    struct Statistics
    {
        std::atomic<std::uint64_t> convertNs { 0 }; ///< image to RGB on the caller's thread
        std::atomic<std::uint64_t> waitNs { 0 };    ///< caller waiting for a free slot
        std::atomic<std::uint64_t> pipeNs { 0 };    ///< writer thread writing to the pipe
        std::atomic<std::uint64_t> finishNs { 0 };  ///< close waiting for the encoder's end
        std::atomic<int> framesWritten { 0 };
    };

    PluginCaptureVideoWriter (const juce::File& directory,
                              const juce::String& name,
                              const juce::String& suffix);
    ~PluginCaptureVideoWriter();

    /** "tmp." + name + suffix + ".mkv" in the directory. [any] */
    [[nodiscard]] juce::File getVideoFile() const;
    /** The encoder's argument vector for a frame size (the program name first). [any] */
    [[nodiscard]] static std::vector<std::string>
    makeArguments (int width, int height, const juce::File& video);

    /** Starts the encoder for frames of width x height (both at least 1); false with getError set. */
    bool open (int width, int height);
    /** Queues one frame (opening the encoder on the first); see the class comment. */
    void writeFrame (const juce::Image& image);
    /** Ends the input, waits for the writer thread and the encoder; false when the encoder failed or
        ended with an error. Nothing when it was never opened. */
    bool close();

    [[nodiscard]] bool isOpen() const noexcept { return childPid > 0; }
    [[nodiscard]] int getWidth() const noexcept { return width; }
    [[nodiscard]] int getHeight() const noexcept { return height; }
    [[nodiscard]] juce::String getError() const;
    Statistics statistics;

    /** Packs an image into RGB24 rows, top row first (alpha dropped; colours un-premultiplied). [any] */
    static void convertToRgb (const juce::Image& image, std::uint8_t* destination);

private:
    void setError (const juce::String& text);
    void writerLoop();
    /** Writes the whole frame within the stall time-out; false (errno kept, or `stalled` set) when the
        encoder stopped taking bytes. */
    bool writeWithin (const std::uint8_t* data, size_t size);
    /** Waits up to `timeoutMs` for the encoder to exit; false when it is still running. */
    bool waitForExit (int timeoutMs, int& status);
    /** Ends the encoder (a polite request first, then for good) and reaps it. */
    void endEncoder (int& status);

    juce::File directory;
    juce::String name, suffix;
    int width = 0, height = 0;
    int pipeFd = -1;
    int childPid = -1;
    bool closed = false;
    bool stalled = false; ///< written by the writer thread, read after it was joined
    int stallTimeoutMs = defaultStallTimeoutMs, finishTimeoutMs = defaultFinishTimeoutMs;

    std::thread writerThread;
    mutable std::mutex mutex; ///< guards the ring indices, `stopping` and `error`
    std::condition_variable slotFreed, slotFilled;
    std::array<std::vector<std::uint8_t>, numSlots> slots;
    int head = 0, count = 0; ///< next slot to write to the pipe, and queued slots
    bool stopping = false;
    std::atomic<bool> failed { false };
    juce::String error;
};
