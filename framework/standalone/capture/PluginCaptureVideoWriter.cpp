#include "framework/standalone/capture/PluginCaptureVideoWriter.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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

/** Writes all bytes, resuming after signals; false on any other failure (errno kept). */
bool writeAll (int fd, const std::uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= (size_t) written;
    }
    return true;
}
} // namespace PluginCaptureVideoWriterDetail

PluginCaptureVideoWriter::PluginCaptureVideoWriter (const juce::File& directoryToUse,
                                                    const juce::String& nameToUse,
                                                    const juce::String& suffixToUse)
    : directory (directoryToUse),
      name (nameToUse),
      suffix (suffixToUse)
{}

PluginCaptureVideoWriter::~PluginCaptureVideoWriter()
{
    close();
}

juce::File PluginCaptureVideoWriter::getVideoFile() const
{
    return directory.getChildFile ("tmp." + name + suffix + ".mkv");
}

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
    if (error.isEmpty())
        error = text;
    failed = true;
}

bool PluginCaptureVideoWriter::open (int w, int h)
{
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
    if (::pipe2 (fds, O_CLOEXEC) != 0)
    {
        setError ("Cannot create a pipe for the video encoder: " + juce::String (std::strerror (errno)));
        return false;
    }

    const auto arguments = makeArguments (w, h, video);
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
    if (spawnError != 0)
    {
        ::close (fds[1]);
        setError ("Cannot start the video encoder ffmpeg: " + juce::String (std::strerror (spawnError)));
        return false;
    }

    pipeFd = fds[1];
    childPid = (int) pid;
    width = w;
    height = h;
    for (auto& slot : slots)
        slot.resize ((size_t) w * (size_t) h * 3);
    writerThread = std::thread ([this] { writerLoop(); });
    return true;
}

void PluginCaptureVideoWriter::writeFrame (const juce::Image& image)
{
    if (closed || failed || ! image.isValid())
        return;
    if (! isOpen() && ! open (image.getWidth(), image.getHeight()))
        return;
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
        slotFreed.wait (lock, [this] { return count < numSlots || failed; });
        statistics.waitNs += PluginCaptureVideoWriterDetail::nanosecondsSince (start);
        if (failed)
            return;
        slot = (head + count) % numSlots;
    }
    // The slot is the caller's until it is counted: the writer thread never touches it before.
    const auto start = std::chrono::steady_clock::now();
    convertToRgb (image, slots[(size_t) slot].data());
    statistics.convertNs += PluginCaptureVideoWriterDetail::nanosecondsSince (start);
    {
        const std::lock_guard lock (mutex);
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
            slotFilled.wait (lock, [this] { return count > 0 || stopping; });
            if (count == 0)
                return;
            slot = head;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto& bytes = slots[(size_t) slot];
        const bool written = PluginCaptureVideoWriterDetail::writeAll (pipeFd, bytes.data(), bytes.size());
        statistics.pipeNs += PluginCaptureVideoWriterDetail::nanosecondsSince (start);
        if (! written)
        {
            setError ("The video encoder exited early (" + juce::String (std::strerror (errno)) +
                      "): " + getVideoFile().getFullPathName());
            slotFreed.notify_all();
            return;
        }
        ++statistics.framesWritten;
        {
            const std::lock_guard lock (mutex);
            head = (head + 1) % numSlots;
            --count;
        }
        slotFreed.notify_one();
    }
}

bool PluginCaptureVideoWriter::close()
{
    if (closed)
        return ! failed;
    closed = true;
    if (! isOpen())
        return ! failed;

    {
        const std::lock_guard lock (mutex);
        stopping = true;
    }
    slotFilled.notify_all();
    if (writerThread.joinable())
        writerThread.join();
    ::close (pipeFd);
    pipeFd = -1;

    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    pid_t result = -1;
    do
        result = ::waitpid ((pid_t) childPid, &status, 0);
    while (result < 0 && errno == EINTR);
    statistics.finishNs += PluginCaptureVideoWriterDetail::nanosecondsSince (start);
    childPid = -1;

    const auto video = getVideoFile().getFullPathName();
    if (result < 0)
        setError ("Lost the video encoder of " + video);
    else if (WIFSIGNALED (status))
        setError ("The video encoder was ended by signal " + juce::String (WTERMSIG (status)) + ": " + video);
    else if (WIFEXITED (status) && WEXITSTATUS (status) != 0)
        setError ("The video encoder failed with status " + juce::String (WEXITSTATUS (status)) + ": " +
                  video);
    return ! failed;
}

void PluginCaptureVideoWriter::convertToRgb (const juce::Image& image, std::uint8_t* destination)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    const auto format = image.getFormat();
    for (int y = 0; y < data.height; ++y)
    {
        const auto* line = data.getLinePointer (y);
        for (int x = 0; x < data.width; ++x, destination += 3)
        {
            const auto* pixel = line + x * data.pixelStride;
            if (format == juce::Image::ARGB)
            {
                auto argb = *reinterpret_cast<const juce::PixelARGB*> (pixel);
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
                const auto colour = data.getPixelColour (x, y);
                destination[0] = colour.getRed();
                destination[1] = colour.getGreen();
                destination[2] = colour.getBlue();
            }
        }
    }
}
