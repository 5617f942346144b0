// The editor on an X display (Xvfb with Mesa llvmpipe, two rasteriser threads) at 1024 x 576, the
// visualisation showing all three panels, the transfer strip and the threshold bands over 65,536-point
// spectra. Prints:
//   - the time from createEditor to the first complete frame, and the process's CPU time meanwhile (all
//     threads: the message thread, the OpenGL thread, Mesa's, the texture worker), which a loaded
//     machine moves less than the wall time;
//   - the idle cost of the open editor (no audio, the pointer away, nothing asked for): the process's CPU
//     per second of wall time and the frames drawn, against a reference run in the same process that
//     asks for a frame every 16 ms (what drawing every tick regardless of change costs);
//   - the frame time (a repaint asked for until the frame is drawn) as median and 99th percentile while a
//     programme plays in real time on an audio thread (targets: median at most 12 ms, p99 at most 25 ms);
//   - the longest time the OpenGL thread held a lock the audio thread takes (target: at most 0.1 ms);
//   - the audio thread's speed with the editor open and rendering against closed, measured in the same
//     run (target: at least 0.9). The closed speed is measured before and after the editor's run and the
//     ratio is taken against their mean, so a drift in the machine's speed during the run (shared
//     virtual machines move by tens of percent) shows in the two closed figures rather than passing for
//     the editor's cost;
//   - the standalone program with its window open and no audio: its CPU per second of wall time
//     (target: at most 2 % of a core), when the program is built, with its threads' shares and wake-ups,
//     against a reference process (this program showing an empty JUCE window): JUCE's window on X11
//     runs a timer at the display's refresh rate (100 Hz where the display gives none, as Xvfb) and its
//     tooltip window polls the pointer, whatever the content.
// It runs under a plain `xvfb-run` (a server that resets when its last client leaves) as well.
//
// Usage: DISPLAY=:N bench_editor [frames, default 300] [seconds per audio run, default 4]
//        [standalone binary, default the build's]

#include "bench/BenchThreads.h"
#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/LoudnessPublicationReader.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/model/LoudnessEngineModel.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/XDisplaySetup.h"
#include "tests/support/XScreenStacking.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

/** Blocks per second the audio thread manages flat out for `seconds`, while `whileRunning` runs on
    this (the message) thread. */
double audioBlocksPerSecond (LoudnessAudioProcessor& processor,
                             double seconds,
                             const std::function<void()>& whileRunning)
{
    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::Random random (11);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    });
    const auto start = Clock::now();
    while (msSince (start) < seconds * 1000.0)
        whileRunning();
    stop = true;
    audio.join();
    return (double) blocks.load() / (msSince (start) / 1000.0);
}

/** A programme played in real time: a block of noise every 512 / 48,000 s on a thread of its own, as a
    host's audio thread plays, for as long as the object lives. */
class RealTimeProgramme
{
public:
    explicit RealTimeProgramme (LoudnessAudioProcessor& processor)
        : audio ([this, &processor] {
              juce::AudioBuffer<float> buffer (2, blockSize);
              juce::Random random (13);
              juce::MidiBuffer midi;
              const auto period = std::chrono::duration<double> ((double) blockSize / rate);
              auto next = Clock::now();
              while (! stop.load())
              {
                  for (int c = 0; c < 2; ++c)
                      for (int i = 0; i < blockSize; ++i)
                          buffer.setSample (c, i, 0.2f * (random.nextFloat() * 2.0f - 1.0f));
                  processor.processBlock (buffer, midi);
                  next += std::chrono::duration_cast<Clock::duration> (period);
                  std::this_thread::sleep_until (next);
              }
          })
    {}
    ~RealTimeProgramme()
    {
        stop = true;
        audio.join();
    }
    RealTimeProgramme (const RealTimeProgramme&) = delete;
    RealTimeProgramme& operator= (const RealTimeProgramme&) = delete;

private:
    std::atomic<bool> stop { false };
    std::thread audio;
};

/** What the process spends while `eachTurn` runs for `seconds` of wall time. */
struct IdleCost
{
    double cpuPercent = 0.0; ///< CPU seconds per wall second, in % of one core
    std::uint64_t frames = 0;
    double seconds = 0.0;
};

IdleCost measureIdle (LoudnessEditorRenderer& gl, double seconds, const std::function<void()>& eachTurn)
{
    const auto framesBefore = gl.getFramesDrawn();
    const double cpuBefore = bench::processCpuSeconds();
    const auto start = Clock::now();
    while (msSince (start) < seconds * 1000.0)
        eachTurn();
    IdleCost cost;
    cost.seconds = msSince (start) / 1000.0;
    cost.cpuPercent = 100.0 * (bench::processCpuSeconds() - cpuBefore) / cost.seconds;
    cost.frames = gl.getFramesDrawn() - framesBefore;
    return cost;
}

/** CPU seconds (user + system) of process `pid` so far, from /proc (clock ticks). */
double cpuSecondsOf (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text ((std::istreambuf_iterator<char> (stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return -1.0;
    // After the name: the state is field 3 of the line, utime 14, stime 15.
    std::istringstream fields (text.substr (close + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14)
            ticks += std::atof (field.c_str());
    return ticks / (double) sysconf (_SC_CLK_TCK);
}

/** The switch that makes this program the reference process (an empty window). */
constexpr const char* emptyWindowSwitch = "--empty-window";

/** What the idle standalone program cost: the process and each of its threads that woke or ran. */
struct StandaloneIdle
{
    double percent = -1.0; ///< CPU per second of wall time; -1 when not measured
    struct Thread
    {
        std::string name;
        double percent = 0.0;
        double wakeUpsPerSecond = 0.0;
    };
    std::vector<Thread> threads;
};

/** The standalone program started with its window open and no audio (a fresh settings folder): its CPU
    per second of wall time over `seconds`, after `settleSeconds` for it to open, with its threads'
    shares and wake-ups. Not measured (percent -1) when it could not be started or ended early. */
StandaloneIdle standaloneIdle (const std::string& binary,
                               double settleSeconds,
                               double seconds,
                               const char* argument = nullptr)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("marivane-bench-editor-home", "", false);
    if (! home.createDirectory())
        return {};
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::string (*e).rfind ("HOME=", 0) != 0)
            environment.emplace_back (*e);
    environment.push_back ("HOME=" + home.getFullPathName().toStdString());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);
    std::string program = binary;
    std::string extra = argument != nullptr ? argument : "";
    char* argv[] = { program.data(), argument != nullptr ? extra.data() : nullptr, nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, envp.data()) == 0;
    posix_spawn_file_actions_destroy (&actions);
    StandaloneIdle result;
    if (started)
    {
        // Opening (the window, the first frames) takes longer on a loaded machine: after the settling
        // time, until a second passes with under 10 % of a core used (30 s at most).
        std::this_thread::sleep_for (std::chrono::duration<double> (settleSeconds));
        for (int waited = 0; waited < 30; ++waited)
        {
            const double a = cpuSecondsOf (pid);
            std::this_thread::sleep_for (std::chrono::seconds (1));
            if (cpuSecondsOf (pid) - a < 0.1)
                break;
        }
        const auto threadsBefore = bench::allThreads (pid);
        const double before = cpuSecondsOf (pid);
        const auto start = Clock::now();
        std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
        const double after = cpuSecondsOf (pid);
        const auto threadsAfter = bench::allThreads (pid);
        const double elapsed = msSince (start) / 1000.0;
        int status = 0;
        const bool running = waitpid (pid, &status, WNOHANG) == 0;
        if (running && before >= 0.0 && after >= 0.0)
        {
            result.percent = 100.0 * (after - before) / elapsed;
            for (const auto& a : threadsAfter)
                for (const auto& b : threadsBefore)
                    if (a.tid == b.tid && (a.cpuSeconds > b.cpuSeconds || a.wakeUps > b.wakeUps))
                        result.threads.push_back ({ a.name,
                                                    100.0 * (a.cpuSeconds - b.cpuSeconds) / elapsed,
                                                    (double) (a.wakeUps - b.wakeUps) / elapsed });
            std::sort (result.threads.begin(), result.threads.end(), [] (const auto& x, const auto& y) {
                return x.percent > y.percent;
            });
        }
        if (running)
        {
            kill (pid, SIGTERM);
            for (int i = 0; i < 50 && waitpid (pid, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (100));
            if (waitpid (pid, &status, WNOHANG) == 0)
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
            }
        }
    }
    home.deleteRecursively();
    return result;
}
} // namespace

/** The reference process: an empty JUCE window on the display, the message loop asleep until an event
    comes, until it is ended by a signal. */
int runEmptyWindow()
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::DocumentWindow window ("empty", juce::Colours::black, juce::DocumentWindow::allButtons);
    window.setUsingNativeTitleBar (true);
    window.centreWithSize (1024, 576);
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}

int main (int argc, char** argv)
{
    if (argc > 1 && std::strcmp (argv[1], emptyWindowSwitch) == 0)
        return runEmptyWindow();
    setenv ("LP_NUM_THREADS", "2", 0);
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "bench_editor: needs an X display (DISPLAY)\n");
        return 1;
    }
    const int frames = argc > 1 ? std::max (10, std::atoi (argv[1])) : 300;
    const double seconds = argc > 2 ? std::max (1.0, std::atof (argv[2])) : 4.0;
    XDisplaySetup::announceWindowManagerAtoms();
    XDisplaySetup::installErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    auto* mm = juce::MessageManager::getInstance();

    LoudnessAudioProcessor processor;
    LoudnessAudioProcessorEditor::install (processor);
    auto& params = processor.getParams();
    params.setInt (PARAM_INT_FFT_WINDOW_SIZE, 9, false, nullptr); // 65,536 points
    params.setInt (PARAM_INT_RASTER_TYPE, 1, false, nullptr);
    for (const int layout :
         { PARAM_INT_LAYOUT_SOURCE_MODE, PARAM_INT_LAYOUT_TARGET_MODE, PARAM_INT_LAYOUT_OUTPUT_MODE })
        params.setInt (layout, 2, false, nullptr);
    params.setBool (PARAM_BOOL_SHOW_THRESHOLDS, true, false, nullptr);
    params.setBool (PARAM_BOOL_SHOW_TRANSFER, true, false, nullptr);
    params.setBool (PARAM_BOOL_SHOW_AXIS, true, false, nullptr);
    processor.prepareToPlay (rate, blockSize);

    // A warm-up run first: caches, the allocator and the CPU's clock settle before anything is timed.
    (void) audioBlocksPerSecond (processor, 1.0, [&] { mm->runDispatchLoopUntil (10); });
    const double closedSpeedBefore =
        audioBlocksPerSecond (processor, seconds, [&] { mm->runDispatchLoopUntil (10); });
    // The audio thread's own share: the blocks publish for a reader, nothing renders.
    double publishingSpeed = 0.0;
    {
        const LoudnessPublicationReader reader (processor.getEngine(),
                                                LoudnessPublicationReader::Needs::spectra);
        processor.getEngine().updatePublicationStorage();
        publishingSpeed = audioBlocksPerSecond (processor, seconds, [&] { mm->runDispatchLoopUntil (10); });
    }
    processor.getEngine().updatePublicationStorage();

    // createEditor to the first complete frame; the first open in this process makes JUCE's desktop,
    // the fonts and the shaders as a host's first open does.
    // Split: the editor built (createEditor), its window on the desktop, the first frame drawn.
    struct Opening
    {
        double builtMs = 0.0, shownMs = 0.0, firstFrameMs = 0.0;
        double cpuMs = 0.0; ///< the process's CPU time (all threads) meanwhile: steadier on a loaded machine
    };
    const auto openEditor = [&] (Opening& times) {
        const auto opening = Clock::now();
        const double cpuBefore = bench::processCpuSeconds();
        std::unique_ptr<LoudnessAudioProcessorEditor> opened (
            dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        times.builtMs = msSince (opening);
        opened->setSize (1024, 576);
        opened->addToDesktop (0);
        opened->setVisible (true);
        times.shownMs = msSince (opening);
        while (opened->getGLRenderer().getFramesDrawn() == 0 && msSince (opening) < 60000.0)
        {
            opened->getOpenGLContext().triggerRepaint();
            mm->runDispatchLoopUntil (1);
        }
        times.firstFrameMs = msSince (opening);
        times.cpuMs = 1000.0 * (bench::processCpuSeconds() - cpuBefore);
        return opened;
    };
    Opening first;
    auto editor = openEditor (first);
    auto& gl = editor->getGLRenderer();

    // Idle: no audio, the pointer away from the window, nothing asked for; what moved at the opening
    // (display ranges settling) first comes to rest. The reference asks for a frame every 16 ms, as a
    // timer drawing every tick whatever changed did.
    (void) XScreenStacking::warpPointer (editor->getWidth() + 60, editor->getHeight() + 60);
    const auto pumpIdle = [&] { mm->runDispatchLoopUntil (10); };
    (void) measureIdle (gl, 2.0, pumpIdle);
    const auto idle = measureIdle (gl, seconds, pumpIdle);
    const auto everyTick = measureIdle (gl, seconds, [&] {
        editor->getOpenGLContext().triggerRepaint();
        mm->runDispatchLoopUntil (16);
    });
    const auto idleAfter = measureIdle (gl, seconds, pumpIdle);

    // From here on a programme plays in real time, as in a host.
    auto programme = std::make_unique<RealTimeProgramme> (processor);
    mm->runDispatchLoopUntil (500);

    (void) editor->takeLongestEngineHoldNs (true); // the first frames' preparation aside
    std::vector<double> frameMs, glMs;
    std::array<std::vector<double>, LoudnessEditorRenderer::numTimedPasses> passMs;
    frameMs.reserve ((size_t) frames);
    glMs.reserve ((size_t) frames);
    gl.setTimeFrames (true);
    const auto hudKeptBefore = gl.getHudFramesKept();
    const auto backgroundBuildsBefore = gl.getBackgroundCacheBuilds();
    const auto framesBefore = gl.getFramesDrawn();
    const auto frameCacheBuildsBefore = gl.getFrameCacheBuilds();
    // Frames asked for as the visualisation asks for them (requestFrame: composed off the message
    // manager lock, then copied to the window in the context's callback); a frame is done once the window
    // shows it. Each turn of the message loop is timed: a turn that cannot start while the OpenGL thread
    // holds the message manager lock is what a host's message thread waits for the editor.
    const auto framesOnScreen = [&] {
        return editor->getFramesShownFromTarget2() + editor->getFramesDrawnInCallback();
    };
    const auto composedBefore = editor->getFramesComposedOffLock();
    const auto holdingBefore = editor->getFramesComposedHoldingMessageLock();
    const auto inCallbackBefore = editor->getFramesDrawnInCallback();
    std::vector<double> turnMs;
    turnMs.reserve ((size_t) frames * 64);
    for (int i = 0; i < frames; ++i)
    {
        const auto before = gl.getFramesDrawn();
        const auto shownBefore = framesOnScreen();
        const auto start = Clock::now();
        editor->requestFrame();
        while ((gl.getFramesDrawn() == before || framesOnScreen() == shownBefore) && msSince (start) < 5000.0)
        {
            const auto turn = Clock::now();
            mm->runDispatchLoopUntil (1);
            turnMs.push_back (msSince (turn));
        }
        frameMs.push_back (msSince (start));
        glMs.push_back ((double) gl.getLastFrameMicros() / 1000.0);
    }
    const auto composedOffLock = editor->getFramesComposedOffLock() - composedBefore;
    const auto composedHolding = editor->getFramesComposedHoldingMessageLock() - holdingBefore;
    const auto drawnInCallback = editor->getFramesDrawnInCallback() - inCallbackBefore;
    std::sort (turnMs.begin(), turnMs.end());
    const auto hudKept = gl.getHudFramesKept() - hudKeptBefore;
    const auto backgroundBuilds = gl.getBackgroundCacheBuilds() - backgroundBuildsBefore;
    const auto framesTimed = gl.getFramesDrawn() - framesBefore;
    const auto frameCacheBuilds = gl.getFrameCacheBuilds() - frameCacheBuildsBefore;
    // The passes one by one, each waiting for the GPU (slower in all than the frames above).
    gl.setTimePasses (true);
    for (int i = 0; i < std::min (frames, 60); ++i)
    {
        const auto before = gl.getFramesDrawn();
        const auto start = Clock::now();
        editor->getOpenGLContext().triggerRepaint();
        while (gl.getFramesDrawn() == before && msSince (start) < 5000.0)
            mm->runDispatchLoopUntil (1);
        for (int pass = 0; pass < LoudnessEditorRenderer::numTimedPasses; ++pass)
            passMs[(size_t) pass].push_back ((double) gl.getLastPassMicros (pass) / 1000.0);
    }
    gl.setTimePasses (false);
    gl.setTimeFrames (false);
    const auto holdSummary = editor->getEngineHoldSummary();
    std::vector<std::int64_t> holdsBySite;
    const double longestHoldMs = (double) editor->takeLongestEngineHoldNs (false, &holdsBySite) / 1.0e6;
    std::sort (glMs.begin(), glMs.end());
    std::sort (frameMs.begin(), frameMs.end());
    const double median = frameMs[frameMs.size() / 2];
    const double p99 = frameMs[std::min (frameMs.size() - 1, (size_t) ((double) frameMs.size() * 0.99))];

    programme.reset();

    // The audio speed while the editor renders continuously (one repaint asked for every frame period).
    const double openSpeed = audioBlocksPerSecond (processor, seconds, [&] {
        editor->getOpenGLContext().triggerRepaint();
        mm->runDispatchLoopUntil (16);
    });
    editor.reset();
    mm->runDispatchLoopUntil (100);
    // Opened again in the same process: what is made once per process is there already.
    Opening again;
    editor = openEditor (again);
    editor.reset();
    mm->runDispatchLoopUntil (100);
    const double closedSpeedAfter =
        audioBlocksPerSecond (processor, seconds, [&] { mm->runDispatchLoopUntil (10); });
    const double closedSpeed = 0.5 * (closedSpeedBefore + closedSpeedAfter);
    processor.releaseResources();

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    const std::string standaloneBinary =
        argc > 3 ? std::string (argv[3])
                 : self.getParentDirectory()
                       .getParentDirectory()
                       .getChildFile ("ZEMMarivane_artefacts/Release/Standalone/zem-marivane")
                       .getFullPathName()
                       .toStdString();
    const bool haveStandalone = juce::File (standaloneBinary).existsAsFile();
    const auto standalone =
        haveStandalone ? standaloneIdle (standaloneBinary, 8.0, seconds) : StandaloneIdle {};
    // The reference: this program again, showing an empty JUCE window and nothing else (what JUCE's own
    // window, timers and message loop cost a process on this display).
    const auto emptyWindow =
        haveStandalone
            ? standaloneIdle (self.getFullPathName().toStdString(), 3.0, seconds, emptyWindowSwitch)
            : StandaloneIdle {};

    const double realTimeBlocks = rate / blockSize;
    std::printf (
        "editor at 1024 x 576, LP_NUM_THREADS=%s, %d frames\n", std::getenv ("LP_NUM_THREADS"), frames);
    for (const auto& [label, times] :
         { std::pair { "first open in the process", first }, std::pair { "opened again", again } })
        std::printf ("createEditor to first complete frame, %s: %.1f ms (target: under 1000 ms; built "
                     "%.1f ms, on the desktop at %.1f ms; CPU of the process meanwhile %.1f ms)\n",
                     label,
                     times.firstFrameMs,
                     times.builtMs,
                     times.shownMs,
                     times.cpuMs);
    std::printf (
        "idle open editor (no audio, no pointer): %.2f %% of a core, %llu frames in %.1f s (again after "
        "the reference: %.2f %%, %llu frames); asking for a frame every 16 ms: %.2f %%, %llu frames; "
        "ratio %.3f\n",
        idle.cpuPercent,
        (unsigned long long) idle.frames,
        idle.seconds,
        idleAfter.cpuPercent,
        (unsigned long long) idleAfter.frames,
        everyTick.cpuPercent,
        (unsigned long long) everyTick.frames,
        everyTick.cpuPercent > 0.0 ? idle.cpuPercent / everyTick.cpuPercent : 0.0);
    std::printf ("frame time with a programme playing in real time: median %.2f ms, 99th percentile %.2f ms "
                 "(targets: median <= 12 ms, p99 <= 25 ms)\n",
                 median,
                 p99);
    std::printf (
        "  composed off the message manager lock %llu (of which %llu found the lock held), drawn in the "
        "context's callback under the lock %llu; message loop turns of 1 ms: 99th percentile %.2f ms, "
        "longest %.2f ms\n",
        (unsigned long long) composedOffLock,
        (unsigned long long) composedHolding,
        (unsigned long long) drawnInCallback,
        turnMs.empty() ? 0.0 : turnMs[std::min (turnMs.size() - 1, (size_t) ((double) turnMs.size() * 0.99))],
        turnMs.empty() ? 0.0 : turnMs.back());
    std::printf ("of which the OpenGL passes: median %.2f ms, 99th percentile %.2f ms\n",
                 glMs[glMs.size() / 2],
                 glMs[std::min (glMs.size() - 1, (size_t) ((double) glMs.size() * 0.99))]);
    std::printf ("  of %d frames drawn: HUD layer kept unpainted in %d; background cache drawn in %d, "
                 "frame cache in %d\n",
                 (int) framesTimed,
                 (int) hudKept,
                 (int) backgroundBuilds,
                 (int) frameCacheBuilds);
    std::printf ("  median by pass (each waiting for the GPU):");
    for (int pass = 0; pass < LoudnessEditorRenderer::numTimedPasses; ++pass)
    {
        auto& times = passMs[(size_t) pass];
        std::sort (times.begin(), times.end());
        std::printf (" %s %.2f", LoudnessEditorRenderer::getTimedPassName (pass), times[times.size() / 2]);
    }
    std::printf (" ms\n");
    std::printf (
        "longest hold of a lock the audio thread takes, on the OpenGL thread: %.3f ms (target <= 0.1 ms)\n",
        longestHoldMs);
    std::printf ("  of %llu holds: 99.9th percentile %.3f ms; %llu from 0.05 ms, %llu from 0.1 ms\n",
                 (unsigned long long) holdSummary.holds,
                 (double) holdSummary.percentile999Ns / 1.0e6,
                 (unsigned long long) holdSummary.from50us,
                 (unsigned long long) holdSummary.from100us);
    for (size_t site = 0; site < holdsBySite.size(); ++site)
        std::printf ("  longest at %s: %.3f ms\n",
                     LoudnessEngineModel::getHoldSiteName ((int) site),
                     (double) holdsBySite[site] / 1.0e6);
    std::printf ("audio speed: editor closed %.1fx real time (before %.1fx, after %.1fx), open and rendering "
                 "%.1fx; ratio %.2f (target >= 0.9)\n",
                 closedSpeed / realTimeBlocks,
                 closedSpeedBefore / realTimeBlocks,
                 closedSpeedAfter / realTimeBlocks,
                 openSpeed / realTimeBlocks,
                 openSpeed / closedSpeed);
    std::printf ("audio speed publishing for a reader with no editor: %.1fx real time; ratio %.2f\n",
                 publishingSpeed / realTimeBlocks,
                 publishingSpeed / closedSpeed);
    if (! haveStandalone)
        std::printf ("standalone with its window open and no audio: not measured (%s not built)\n",
                     standaloneBinary.c_str());
    else if (standalone.percent < 0.0)
        std::printf (
            "standalone with its window open and no audio: not measured (it did not start or ended)\n");
    else
    {
        const auto printThreads = [] (const StandaloneIdle& run) {
            for (const auto& thread : run.threads)
                std::printf ("  %-16s %6.2f %% %8.1f wake-ups/s\n",
                             thread.name.c_str(),
                             thread.percent,
                             thread.wakeUpsPerSecond);
        };
        std::printf ("standalone with its window open and no audio: %.2f %% of a core (target <= 2 %%); "
                     "its threads that ran or woke:\n",
                     standalone.percent);
        printThreads (standalone);
        std::printf ("reference, an empty JUCE window in a process of its own: %.2f %% of a core; standalone "
                     "less reference %+.2f points; its threads:\n",
                     emptyWindow.percent,
                     standalone.percent - emptyWindow.percent);
        printThreads (emptyWindow);
    }
    return 0;
}
