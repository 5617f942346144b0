#pragma once

// What the X screen shows in an area, read with ffmpeg's x11grab (started argv-style, no shell) into a
// PNG file: the windows as the server composed them, the OpenGL frame and JUCE's component layer over it
// included, which no framebuffer read-back inside the process sees. The message loop keeps running while
// ffmpeg reads, so a window that repaints meanwhile is not blocked.

#include "tests/support/XScreenStacking.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ScreenGrab
{
/** Grabs `area` (screen pixels) of the display in DISPLAY into `file` and loads it back. An invalid
    image when there is no display, ffmpeg fails or takes longer than 30 s; `error` then says why. */
inline juce::Image grab (juce::Rectangle<int> area, const juce::File& file, juce::String& error)
{
    const auto* display = std::getenv ("DISPLAY");
    if (display == nullptr)
    {
        error = "no DISPLAY";
        return {};
    }
    (void) file.deleteFile();
    juce::ChildProcess ffmpeg;
    const juce::StringArray arguments {
        "ffmpeg",
        "-loglevel",
        "error",
        "-y",
        "-f",
        "x11grab",
        "-draw_mouse",
        "0",
        "-video_size",
        juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()),
        "-i",
        juce::String (display) + "+" + juce::String (area.getX()) + "," + juce::String (area.getY()),
        "-frames:v",
        "1",
        file.getFullPathName()
    };
    if (! ffmpeg.start (arguments))
    {
        error = "ffmpeg did not start";
        return {};
    }
    for (int i = 0; i < 3000 && ffmpeg.isRunning(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    if (ffmpeg.isRunning())
    {
        (void) ffmpeg.kill();
        error = "ffmpeg took longer than 30 s";
        return {};
    }
    if (ffmpeg.getExitCode() != 0)
    {
        error = "ffmpeg failed: " + ffmpeg.readAllProcessOutput();
        return {};
    }
    auto image = juce::ImageFileFormat::loadFrom (file);
    if (! image.isValid())
        error = "no image in " + file.getFullPathName();
    return image;
}

/** Grabs the screen under `window` (a component on the desktop) into `file`, raising it and running
    `settle` first, until a grab during which no other window lay over it (other tests' windows share
    the display), `attempts` times at most. An invalid image when every attempt was covered or a grab
    failed; `error` then says why. */
inline juce::Image grabUncovered (juce::Component& window,
                                  const juce::File& file,
                                  const std::function<void()>& settle,
                                  juce::String& error,
                                  int attempts = 5)
{
    const auto uncovered = [&window] {
        auto* peer = window.getPeer();
        const auto area = window.getScreenBounds();
        return peer != nullptr && XScreenStacking::isUppermostOver (
                                      (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(),
                                      area.getX(),
                                      area.getY(),
                                      area.getWidth(),
                                      area.getHeight());
    };
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        // JUCE's toFront only asks a window manager, and Xvfb has none: the window is raised in X too,
        // over a window another test mapped since (which would otherwise stay over it for as long as
        // that test keeps it up).
        window.toFront (false);
        if (auto* peer = window.getPeer())
            (void) XScreenStacking::raise (
                (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle());
        if (settle)
            settle();
        if (! uncovered())
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
            continue;
        }
        auto image = grab (window.getScreenBounds(), file, error);
        if (! image.isValid() || uncovered())
            return image;
    }
    error = "another window lay over the window in each of " + juce::String (attempts) + " grabs";
    return {};
}

/** The display's screen, held by one test process at a time while it raises its window and grabs (or
    moves the pointer, or floods the screen with windows): two tests doing so at once would raise their
    windows over each other's grabs (ctest runs the test programs in parallel on one display). A lock
    file per display under /tmp, taken with flock, so it is released when its holder ends or dies.
    Waiting turns the message loop, `timeoutMs` at most; after that (or without a display or a lock
    file) the test goes on unguarded. */
class ScreenLock
{
public:
    explicit ScreenLock (int timeoutMs = 300000)
    {
        const auto* display = std::getenv ("DISPLAY");
        if (display == nullptr)
            return;
        const auto name =
            "/tmp/marivane-screen-" + juce::String (display).retainCharacters ("0123456789") + ".lock";
        descriptor = ::open (name.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (descriptor < 0)
            return;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (::flock (descriptor, LOCK_EX | LOCK_NB) != 0 && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
    ~ScreenLock()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }
    ScreenLock (const ScreenLock&) = delete;
    ScreenLock& operator= (const ScreenLock&) = delete;

private:
    int descriptor = -1;
};
} // namespace ScreenGrab
