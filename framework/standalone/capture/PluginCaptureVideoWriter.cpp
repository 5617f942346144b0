/*
 * Feeds captured images as raw RGB frames through a pipe to an ffmpeg process that encodes one
 * video file. The first writeFrame call opens the encoder; each call converts its image into a
 * free slot of a ring, and a writer thread sends the slots to the pipe in order. The ring's head
 * and count, the stop flag and the error text are guarded by one mutex, with a condition variable
 * for each direction. close drains the ring, ends the pipe and waits for the process, using
 * time-outs so that a stuck encoder cannot hold the run.
 */
#include "framework/standalone/capture/PluginCaptureVideoWriter.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace PluginCaptureVideoWriterDetail
{
std::uint64_t nanosecondsSince (std::chrono::steady_clock::time_point start)
{
    return (std::uint64_t) std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now() - start)
        .count();
}

/** An encoder that exits early must fail the write, not end the process. */
void ignoreBrokenPipes()
{
    // A signal disposition belongs to the whole process, so it is set once, by the initialiser of
    // a static. With SIGPIPE ignored, a write to a closed pipe returns EPIPE, which writeWithin
    // reports as a failure.
    static const bool ignored = [] {
        struct sigaction action
        {
        };
        action.sa_handler = SIG_IGN;
        sigemptyset (&action.sa_mask);
        return sigaction (SIGPIPE, &action, nullptr) == 0;
    }();
    juce::ignoreUnused (ignored);
}

// These are shared by all writers. open copies them into the writer, so a change reaches only
// encoders opened afterwards.
std::atomic<int> stallTimeoutMs { PluginCaptureVideoWriter::defaultStallTimeoutMs };
std::atomic<int> finishTimeoutMs { PluginCaptureVideoWriter::defaultFinishTimeoutMs };
/** How long an encoder that was asked to end may take before it is ended for good. */
constexpr int terminateGraceMs = 2000;
/** The longest single wait for the pipe, so that a stall is noticed promptly. */
constexpr int pollSliceMs = 100;

/** Milliseconds since `start`. */
std::int64_t millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return (std::int64_t) std::chrono::duration_cast<std::chrono::milliseconds> (
               std::chrono::steady_clock::now() - start)
        .count();
}
} // namespace PluginCaptureVideoWriterDetail

void PluginCaptureVideoWriter::setTimeouts (int stallMs, int finishMs) noexcept
{
    // Values below 1 are raised to 1 ms.
    PluginCaptureVideoWriterDetail::stallTimeoutMs = std::max (1, stallMs);
    PluginCaptureVideoWriterDetail::finishTimeoutMs = std::max (1, finishMs);
}

// Sends the whole buffer or returns false, with stalled telling a time-out from a pipe error. A
// pipe may take only part of a frame, so data and size move on by what each write accepted.
bool PluginCaptureVideoWriter::writeWithin (const std::uint8_t* data, size_t size)
{
    // The pipe does not block: every write takes what fits, and poll waits for room, so an encoder
    // that takes nothing for the stall time-out ends the write instead of holding it for ever.
    auto lastProgress = std::chrono::steady_clock::now();
    while (size > 0)
    {
        const auto written = ::write (pipeFd, data, size);
        if (written > 0)
        {
            data += written;
            size -= (size_t) written;
            // Any accepted byte restarts the stall clock: a slow encoder may take longer than the
            // time-out over a frame, as long as it never pauses that long.
            lastProgress = std::chrono::steady_clock::now();
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // A full pipe is the only error worth waiting on; others, such as EPIPE after the encoder
        // has exited, end the write.
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const auto waited = PluginCaptureVideoWriterDetail::millisecondsSince (lastProgress);
        if (waited >= stallTimeoutMs)
        {
            stalled = true;
            return false;
        }
        // The wait is cut to the time left: with a 1000 ms time-out and 950 ms already waited,
        // poll gets 50 ms instead of 100. Its result is not needed, as the next write shows
        // whether there is room.
        pollfd pipe { pipeFd, POLLOUT, 0 };
        (void) ::poll (&pipe,
                       1,
                       (int) std::min<std::int64_t> (PluginCaptureVideoWriterDetail::pollSliceMs,
                                                     stallTimeoutMs - waited));
    }
    return true;
}

// Polls for the child's end without blocking. True means there is nothing left to wait for, with
// status -1 if the child could not be waited on; false means it is still running after timeoutMs.
bool PluginCaptureVideoWriter::waitForExit (int timeoutMs, int& status)
{
    const auto start = std::chrono::steady_clock::now();
    // The pauses grow 1, 2, 4, 8, 16 and then stay at 20 ms, so a quick exit is noticed at once
    // and a long wait costs little.
    for (int sleepMs = 1;; sleepMs = std::min (sleepMs * 2, 20))
    {
        const auto result = ::waitpid ((pid_t) childPid, &status, WNOHANG);
        if (result == (pid_t) childPid)
            return true;
        if (result < 0 && errno != EINTR)
        {
            status = -1; // lost (reaped elsewhere): nothing left to wait for
            return true;
        }
        if (PluginCaptureVideoWriterDetail::millisecondsSince (start) >= timeoutMs)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (sleepMs));
    }
}

// Asks the encoder to end, then kills it if it is still there after the grace period. Either way
// the child is reaped, so no zombie process remains.
void PluginCaptureVideoWriter::endEncoder (int& status)
{
    (void) ::kill ((pid_t) childPid, SIGTERM);
    if (waitForExit (PluginCaptureVideoWriterDetail::terminateGraceMs, status))
        return;
    (void) ::kill ((pid_t) childPid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait may block; it is repeated only when a
    // signal interrupts it.
    pid_t result = -1;
    do
        result = ::waitpid ((pid_t) childPid, &status, 0);
    while (result < 0 && errno == EINTR);
    if (result < 0)
        status = -1;
}

PluginCaptureVideoWriter::PluginCaptureVideoWriter (const juce::File& directoryToUse,
                                                    const juce::String& nameToUse,
                                                    const juce::String& suffixToUse)
    : directory (directoryToUse),
      name (nameToUse),
      suffix (suffixToUse)
{}

PluginCaptureVideoWriter::~PluginCaptureVideoWriter()
{
    // The writer thread uses this object's members and must be joined before they go; destroying a
    // joinable std::thread would end the program.
    close();
}

juce::File PluginCaptureVideoWriter::getVideoFile() const
{
    return directory.getChildFile ("tmp." + name + suffix + ".mkv");
}

// The options before "-i" describe the input, those after it the output. Raw video carries no
// header, so size, pixel format and rate must be given here and must match the bytes sent. "-"
// reads from standard input, and "-y" overwrites an existing file without asking.
std::vector<std::string> PluginCaptureVideoWriter::makeArguments (int w, int h, const juce::File& video)
{
    return { "ffmpeg",
             "-y",
             "-r",
             "60",
             "-f",
             "rawvideo",
             "-pixel_format",
             "rgb24",
             "-video_size",
             std::to_string (w) + "x" + std::to_string (h),
             "-i",
             "-",
             "-c:v",
             "libx265",
             "-crf",
             "0",
             "-pix_fmt",
             "yuv420p",
             "-r",
             "60",
             video.getFullPathName().toStdString() };
}

juce::String PluginCaptureVideoWriter::getError() const
{
    const std::lock_guard lock (mutex);
    return error;
}

void PluginCaptureVideoWriter::setError (const juce::String& text)
{
    const std::lock_guard lock (mutex);
    // The first text wins, so a follow-up error from close does not hide the cause.
    if (error.isEmpty())
        error = text;
    failed = true;
}

bool PluginCaptureVideoWriter::open (int w, int h)
{
    // A writer starts at most one encoder at a time and none after close.
    if (isOpen() || closed)
        return false;
    const auto video = getVideoFile();
    if (w < 1 || h < 1)
    {
        setError ("Cannot encode capture frames of " + juce::String (w) + " x " + juce::String (h) +
                  " pixels: " + video.getFullPathName());
        return false;
    }
    PluginCaptureVideoWriterDetail::ignoreBrokenPipes();

    int fds[2] = { -1, -1 };
    // Close-on-exec keeps the write end out of child processes. If an encoder inherited it,
    // closing it here would not end the input, and ffmpeg would wait for more frames.
    if (::pipe2 (fds, O_CLOEXEC) != 0)
    {
        setError ("Cannot create a pipe for the video encoder: " + juce::String (std::strerror (errno)));
        return false;
    }

    const auto arguments = makeArguments (w, h, video);
    // The pointers refer to the strings in arguments, which must therefore stay alive and
    // unchanged until the spawn call returns. The list ends with a null pointer, as exec requires.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, fds[0], STDIN_FILENO); // dup2 clears close-on-exec
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawnError = posix_spawnp (&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[0]);
    // posix_spawnp returns its error number directly, so that value is used for the text instead
    // of errno.
    if (spawnError != 0)
    {
        ::close (fds[1]);
        setError ("Cannot start the video encoder ffmpeg: " + juce::String (std::strerror (spawnError)));
        return false;
    }

    // Writes never block (see writeWithin).
    (void) ::fcntl (fds[1], F_SETFL, ::fcntl (fds[1], F_GETFL) | O_NONBLOCK);
    pipeFd = fds[1];
    childPid = (int) pid;
    stallTimeoutMs = PluginCaptureVideoWriterDetail::stallTimeoutMs.load();
    finishTimeoutMs = PluginCaptureVideoWriterDetail::finishTimeoutMs.load();
    width = w;
    height = h;
    // Each slot holds one packed frame of three bytes per pixel: 1280 x 720 takes 2764800 bytes.
    for (auto& slot : slots)
        slot.resize ((size_t) w * (size_t) h * 3);
    // The thread starts last because it reads the pipe, the time-outs and the slots set above.
    writerThread = std::thread ([this] { writerLoop(); });
    return true;
}

void PluginCaptureVideoWriter::writeFrame (const juce::Image& image)
{
    // Frames after a failure or after close are dropped without a new error; callers learn of the
    // failure through getError or close.
    if (closed || failed || ! image.isValid())
        return;
    if (! isOpen() && ! open (image.getWidth(), image.getHeight()))
        return;
    // The encoder splits the byte stream by the size it was started with, so a frame of another
    // size would shift every frame after it.
    if (image.getWidth() != width || image.getHeight() != height)
    {
        setError ("Capture frame size changed from " + juce::String (width) + " x " + juce::String (height) +
                  " to " + juce::String (image.getWidth()) + " x " + juce::String (image.getHeight()) + ": " +
                  getVideoFile().getFullPathName());
        return;
    }

    int slot = 0;
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock lock (mutex);
        // A full ring holds the caller until the encoder catches up, so no frame is lost. A
        // failure also ends the wait, because the writer thread has then stopped freeing slots.
        slotFreed.wait (lock, [this] { return count < numSlots || failed; });
        statistics.waitNs += PluginCaptureVideoWriterDetail::nanosecondsSince (start);
        if (failed)
            return;
        // The first free slot follows the counted ones and wraps round: in a ring of three with
        // head 2 and count 1, it is slot 0.
        slot = (head + count) % numSlots;
    }
    // The slot is the caller's until it is counted: the writer thread never touches it before.
    const auto start = std::chrono::steady_clock::now();
    convertToRgb (image, slots[(size_t) slot].data());
    statistics.convertNs += PluginCaptureVideoWriterDetail::nanosecondsSince (start);
    {
        const std::lock_guard lock (mutex);
        // Counting the slot hands it to the writer thread, so this comes after the conversion is
        // complete.
        ++count;
    }
    slotFilled.notify_one();
}

void PluginCaptureVideoWriter::writerLoop()
{
    for (;;)
    {
        int slot = 0;
        {
            std::unique_lock lock (mutex);
            // The stop flag alone does not end the loop: frames still counted are written first,
            // and the thread returns once the ring is empty.
            slotFilled.wait (lock, [this] { return count > 0 || stopping; });
            if (count == 0)
                return;
            // The slot stays counted while it is written without the lock, which keeps writeFrame
            // from reusing it meanwhile.
            slot = head;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto& bytes = slots[(size_t) slot];
        const bool written = writeWithin (bytes.data(), bytes.size());
        statistics.pipeNs += PluginCaptureVideoWriterDetail::nanosecondsSince (start);
        if (! written)
        {
            if (stalled)
                setError ("The video encoder stopped reading its frames (nothing taken for " +
                          juce::String (stallTimeoutMs / 1000.0, 1) +
                          " s): " + getVideoFile().getFullPathName());
            else
                setError ("The video encoder exited early (" + juce::String (std::strerror (errno)) +
                          "): " + getVideoFile().getFullPathName());
            // setError has already set failed, so a caller waiting in writeFrame wakes, sees it
            // and returns.
            slotFreed.notify_all();
            return;
        }
        ++statistics.framesWritten;
        {
            const std::lock_guard lock (mutex);
            // Only now, with all its bytes in the pipe, does the slot become free for the next
            // frame.
            head = (head + 1) % numSlots;
            --count;
        }
        slotFreed.notify_one();
    }
}

// Finishes the file and returns false if anything failed during the writer's life; further calls
// only repeat the result. The order matters: the thread must drain the ring before the pipe
// closes, and the closed pipe is the end of input that lets ffmpeg complete its file and exit.
bool PluginCaptureVideoWriter::close()
{
    if (closed)
        return ! failed;
    closed = true;
    if (! isOpen())
        return ! failed;

    {
        const std::lock_guard lock (mutex);
        // Set under the mutex, so the writer thread cannot miss the change between testing its
        // condition and going to sleep.
        stopping = true;
    }
    slotFilled.notify_all();
    if (writerThread.joinable())
        writerThread.join();
    ::close (pipeFd);
    pipeFd = -1;

    const auto start = std::chrono::steady_clock::now();
    // A status of -1 marks a lost child and is tested before the W macros, which are meant for a
    // status that waitpid filled in.
    int status = 0;
    bool ended = false;
    // An encoder that stopped reading will not finish its file either: it is ended at once.
    if (stalled || ! waitForExit (finishTimeoutMs, status))
    {
        endEncoder (status);
        ended = true;
    }
    statistics.finishNs += PluginCaptureVideoWriterDetail::nanosecondsSince (start);
    childPid = -1;

    const auto video = getVideoFile().getFullPathName();
    if (ended)
    {
        // After a stall that is the error already reported.
        if (! stalled)
            setError ("The video encoder did not finish its file within " +
                      juce::String (finishTimeoutMs / 1000.0, 1) + " s and was ended: " + video);
    }
    else if (status < 0)
        setError ("Lost the video encoder of " + video);
    else if (WIFSIGNALED (status))
        setError ("The video encoder was ended by signal " + juce::String (WTERMSIG (status)) + ": " + video);
    else if (WIFEXITED (status) && WEXITSTATUS (status) != 0)
        setError ("The video encoder failed with status " + juce::String (WEXITSTATUS (status)) + ": " +
                  video);
    return ! failed;
}

// Writes the rows from the top without padding, as the raw input expects. The destination must
// hold width x height x 3 bytes.
void PluginCaptureVideoWriter::convertToRgb (const juce::Image& image, std::uint8_t* destination)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto format = image.getFormat();
    for (int y = 0; y < data.height; ++y)
    {
        const auto* line = data.getLinePointer (y);
        for (int x = 0; x < data.width; ++x, destination += 3)
        {
            // Rows and pixels are located through the bitmap's own strides, which may be wider
            // than the visible data.
            const auto* pixel = line + x * data.pixelStride;
            if (format == juce::Image::ARGB)
            {
                auto argb = *reinterpret_cast<const juce::PixelARGB*> (pixel);
                // ARGB pixels are stored multiplied by their alpha: red 64 at alpha 128 stands for
                // about 127. The division is done on a copy, leaving the image unchanged, and
                // opaque pixels skip it.
                if (argb.getAlpha() != 255)
                    argb.unpremultiply();
                destination[0] = argb.getRed();
                destination[1] = argb.getGreen();
                destination[2] = argb.getBlue();
            }
            else if (format == juce::Image::RGB)
            {
                const auto& rgb = *reinterpret_cast<const juce::PixelRGB*> (pixel);
                destination[0] = rgb.getRed();
                destination[1] = rgb.getGreen();
                destination[2] = rgb.getBlue();
            }
            else
            {
                // Other formats, such as a single channel, take the slower general lookup.
                const auto colour = data.getPixelColour (x, y);
                destination[0] = colour.getRed();
                destination[1] = colour.getGreen();
                destination[2] = colour.getBlue();
            }
        }
    }
}
