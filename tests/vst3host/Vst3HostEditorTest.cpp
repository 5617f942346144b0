// The product's editor through the built VST3 module, as a DAW opens it: the module says it has one,
// the editor opens at its size on the Xvfb desktop and the X screen shows it in its theme with the
// programme playing, fifty opens and closes while the processor runs blocks leave the process's
// memory bounded (each editor's OpenGL context, render targets and programs go with it), and an editor
// whose window the host unmaps stops rendering until it is mapped again.

#include "tests/support/GallerySheets.h"
#include "tests/support/ScreenGrab.h"
#include "tests/vst3host/Vst3HostSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <pthread.h>
#include <thread>

#include <X11/Xlib.h>

namespace
{
using namespace vst3_host;

/** Resident memory of this process in MiB (Linux /proc). */
/** Resident memory, after the allocator has handed its free pages back (what an editor left behind
    shows; what the allocator merely keeps for later does not). */
double residentMiB()
{
    malloc_trim (0);
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** What a grab of the editor shows: the share of near-black pixels (no channel above 15) and of
    coloured ones (channels more than 24 apart: the accents and the programme's trace; the theme's
    backgrounds, texts and control bodies are near grey). */
struct ScreenShares
{
    double nearBlack = 0.0;
    double coloured = 0.0;
};

ScreenShares sharesOf (const juce::Image& image)
{
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int black = 0, coloured = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto colour = pixels.getPixelColour (x, y);
            const int r = colour.getRed(), g = colour.getGreen(), b = colour.getBlue();
            black += std::max ({ r, g, b }) <= 15 ? 1 : 0;
            coloured += std::max ({ r, g, b }) - std::min ({ r, g, b }) > 24 ? 1 : 0;
        }
    const double count = std::max (1, image.getWidth() * image.getHeight());
    return { black / count, coloured / count };
}
} // namespace

namespace
{
/** Forks of this process, whoever asks for them (pthread_atfork's prepare runs in every fork). */
std::atomic<int> forks { 0 };
} // namespace

// Opening the editor starts no child process. JUCE's Desktop, made on the editor's first open in a
// process, forks the host to run gsettings where no XSETTINGS manager runs (as on this Xvfb display): the
// fork makes the host's audio threads fault on every page they write afterwards. The editor makes it
// with child processes refused. (The module's Desktop is made once per process: the check means
// something when the test runs in a process of its own, as CTest runs it; the host's own Desktop is made
// first, since JUCE's hosting side would fork for it too.)
TEST_F (Vst3Host, OpeningTheEditorStartsNoChildProcess)
{
    static const int registered = pthread_atfork ([] { ++forks; }, nullptr, nullptr);
    ASSERT_EQ (registered, 0);
    (void) juce::Desktop::getInstance().getDisplays();
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (defaultRate, 512);
    const int before = forks.load();
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (500);
    }
    pump (50);
    EXPECT_EQ (forks.load() - before, 0) << "the editor's open forked the host";
    instance->releaseResources();
}

// A DAW on Linux builds the processor and the editor on its own thread, before the plug-in's message
// thread moves to it: the editor must still open in the theme the parameters set. The X screen under
// the editor, with a 1 kHz sine at -12 dBFS playing for two seconds, shows the theme's backgrounds (not
// black), and the accents and the sine's trace in colour. With the theme left unapplied the editor drew
// black with no text: 96 % of its pixels near black, none coloured. The grabs go to the gallery.
TEST_F (Vst3Host, TheScreenShowsTheEditorInItsThemeWithTheProgramme)
{
    for (const bool dark : { false, true })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        // No other test raises a window to grab while this one's is up, and the grab is taken again
        // while another window lies over the editor.
        const ScreenGrab::ScreenLock screenLock;
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        auto* darkMode = parameterById (*instance, "preferDark");
        ASSERT_NE (darkMode, nullptr);
        darkMode->setValueNotifyingHost (dark ? 1.0f : 0.0f);
        instance->prepareToPlay (defaultRate, 512);

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        ASSERT_NE (editor, nullptr);
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);

        // The buffer carries every bus the module has (the sidechain stays silent).
        juce::AudioBuffer<float> buffer (
            std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const auto play = [&] (int blocks) {
            for (int b = 0; b < blocks; ++b)
            {
                buffer.clear();
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const auto v = (float) (0.25 * std::sin (phase));
                    phase += juce::MathConstants<double>::twoPi * 1000.0 / defaultRate;
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, v);
                }
                instance->processBlock (buffer, midi);
            }
        };
        for (int i = 0; i < 40; ++i) // two seconds, in real time
        {
            play (5);
            pump (50);
        }

        juce::String error;
        const auto screen = ScreenGrab::grabUncovered (
            *editor,
            GallerySheets::folder (MARIVANE_BINARY_DIR)
                .getChildFile (dark ? "vst3host-editor-dark.png" : "vst3host-editor-light.png"),
            [&] {
                play (5);
                pump (200);
            },
            error);
        ASSERT_TRUE (screen.isValid()) << error;
        ASSERT_EQ (screen.getBounds(), editor->getLocalBounds());
        const auto shares = sharesOf (screen);
        EXPECT_LT (shares.nearBlack, 0.05) << "near-black share of the editor's pixels";
        EXPECT_GT (shares.coloured, 0.003) << "coloured share of the editor's pixels";
        editor.reset();
        pump (50);
        instance->releaseResources();
    }
}

TEST_F (Vst3Host, EditorOpensAndClosesFiftyTimesWithBoundedMemory)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->hasEditor());
    instance->prepareToPlay (defaultRate, 512);

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random random (7);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            fillNoise (buffer, random);
            instance->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // Fifty windows coming and going on the display: no other test grabs the screen meanwhile. Twenty
    // opens warm the caches up and the thirty after them are measured. Each open costs about half a
    // second of processor time (a context whose shader programs llvmpipe compiles, the surface), and
    // thirty editors that each left their targets behind would hold four times the bound.
    constexpr int opens = 50, warmUpOpens = 20;
    const ScreenGrab::ScreenLock screenLock;
    double afterWarmUp = 0.0;
    for (int i = 0; i < opens; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        ASSERT_NE (editor, nullptr) << "open " << i;
        if (i == 0)
        {
            EXPECT_EQ (editor->getWidth(), 1024);
            EXPECT_EQ (editor->getHeight(), 576);
        }
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (i % 10 == 0 ? 300 : 30);
        editor.reset();
        pump (5);
        if (i == warmUpOpens - 1)
            afterWarmUp = residentMiB();
    }
    pump (100);
    const double atEnd = residentMiB();
    stop = true;
    audio.join();
    instance->releaseResources();
    std::printf ("editor open/close: resident %.1f MiB after %d opens, %.1f MiB after %d\n",
                 afterWarmUp,
                 warmUpOpens,
                 atEnd,
                 opens);
    // Thirty editors with 1024 x 576 targets in three bit depths (about 16.5 MB each) would hold about
    // half a gigabyte if any stayed. The tests draw through Mesa's software rasteriser under Xvfb, which
    // keeps one window-sized colour buffer for each window whose context JUCE's render thread made current,
    // allocated in glXMakeCurrent and never freed when JUCE tears the window down (a heap profile of a
    // hundred opens shows exactly one 1024 x 576 x 4-byte block per open, all inside the driver; a plain GLX
    // program that creates, draws and destroys such windows keeps nothing). Whether an open reaches its first
    // frame within its short pump depends on the machine's load, so the bound allows that block for every
    // open after the warm-up on top of the 48 MiB of allocator and font-cache noise.
    constexpr double driverWindowBufferMiB = 1024.0 * 576.0 * 4.0 / (1024.0 * 1024.0);
    constexpr double boundMiB = 48.0 + (opens - warmUpOpens) * driverWindowBufferMiB;
    EXPECT_LT (atEnd - afterWarmUp, boundMiB)
        << "MiB after " << warmUpOpens << " opens " << afterWarmUp << ", after " << opens << " " << atEnd;
}

namespace
{
/** CPU time (user and system, in clock ticks) of this process's threads that draw OpenGL frames: JUCE's
    "OpenGL Renderer" thread and Mesa's rasteriser threads ("llvmpipe-N"). */
long renderThreadTicks()
{
    long ticks = 0;
    for (const auto& entry :
         juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        // pid (comm) state ppid ... : the name sits in parentheses and may hold spaces.
        const auto open = stat.indexOfChar ('('), close = stat.lastIndexOfChar (')');
        if (open < 0 || close < open)
            continue;
        const auto name = stat.substring (open + 1, close);
        if (name != "OpenGL Renderer" && ! name.startsWith ("llvmpipe"))
            continue;
        juce::StringArray fields;
        fields.addTokens (stat.substring (close + 2), " ", "");
        // After the name: state is field 3 of the line, utime 14 and stime 15.
        if (fields.size() > 12)
            ticks += fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
    }
    return ticks;
}

/** Maps or unmaps an X window through a connection of this test's own, and waits for the server. */
bool setWindowMapped (void* nativeWindow, bool mapped)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    const auto window = (Window) (juce::pointer_sized_uint) nativeWindow;
    if (mapped)
        XMapWindow (display, window);
    else
        XUnmapWindow (display, window);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}
} // namespace

// A host hides an editor by unmapping the window it embedded the view in, without telling the view.
// While the programme plays, the editor draws (its render threads take CPU time); with the host's
// window unmapped, the render threads take none for seconds (they used to draw at full rate for a
// hidden window); mapped again, the frames resume.
TEST_F (Vst3Host, AnUnmappedEditorStopsRenderingAndResumesWhenMapped)
{
    const ScreenGrab::ScreenLock screenLock;
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    instance->prepareToPlay (defaultRate, 512);

    // The programme in about real time, on a thread of its own as a host's audio thread.
    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (
            std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()), 512);
        juce::Random random (5);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            fillNoise (buffer, random);
            instance->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    });

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    void* hostWindow = peer->getNativeHandle();

    const auto ticksOver = [] (int ms) {
        const long before = renderThreadTicks();
        pump (ms);
        return renderThreadTicks() - before;
    };
    pump (1500); // the first frames, the programs built
    const long shownTicks = ticksOver (2000);

    ASSERT_TRUE (setWindowMapped (hostWindow, false));
    pump (500); // the editor notices at its next look (10 a second while shown is 60)
    const long hiddenTicks = ticksOver (2500);

    ASSERT_TRUE (setWindowMapped (hostWindow, true));
    pump (500);
    const long shownAgainTicks = ticksOver (2000);

    stop = true;
    audio.join();
    editor.reset();
    pump (50);
    instance->releaseResources();

    std::printf ("render threads' CPU (clock ticks): %ld shown (2 s), %ld unmapped (2.5 s), %ld mapped again "
                 "(2 s)\n",
                 shownTicks,
                 hiddenTicks,
                 shownAgainTicks);
    // A tick is 10 ms of CPU: a rendering editor takes tens of them in two seconds, a hidden one none
    // beyond a stray frame's.
    EXPECT_GE (shownTicks, 10) << "the shown editor drew little: the measure would not see a hidden one draw";
    EXPECT_LE (hiddenTicks, 2) << "the unmapped editor went on rendering";
    EXPECT_GE (shownAgainTicks, 10) << "the editor did not resume after its window was mapped again";
}
