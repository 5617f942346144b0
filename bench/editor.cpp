// The editor on an X display (Xvfb with Mesa llvmpipe, two rasteriser threads) at 1024 x 576 while an
// audio thread processes a noise programme through the processor, the visualisation showing all three
// panels, the transfer strip and the threshold bands over 65,536-point spectra. Prints the time from
// createEditor to the first complete frame, the frame time (a repaint asked for until the frame is drawn)
// as median and 99th percentile (target: median at most 16.7 ms), the longest time the OpenGL thread
// held a lock the audio thread takes (target: at most 0.1 ms), and the audio thread's speed with the
// editor open and rendering against closed, measured in the same run (target: at least 0.8). The closed
// speed is measured before and after the editor's run and the ratio is taken against their mean, so a
// drift in the machine's speed during the run (shared virtual machines move by tens of percent) shows
// in the two closed figures rather than passing for the editor's cost.
//
// Usage: DISPLAY=:N bench_editor [frames, default 300] [seconds per audio run, default 4]

#include "framework/core/params/PluginParamIds.h"
#include "loudness/engine/LoudnessPublicationReader.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/model/LoudnessEngineModel.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/XDisplaySetup.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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
} // namespace

int main (int argc, char** argv)
{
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
    };
    const auto openEditor = [&] (Opening& times) {
        const auto opening = Clock::now();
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
        return opened;
    };
    Opening first;
    auto editor = openEditor (first);
    auto& gl = editor->getGLRenderer();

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
    for (int i = 0; i < frames; ++i)
    {
        const auto before = gl.getFramesDrawn();
        const auto start = Clock::now();
        editor->getOpenGLContext().triggerRepaint();
        while (gl.getFramesDrawn() == before && msSince (start) < 5000.0)
            mm->runDispatchLoopUntil (1);
        frameMs.push_back (msSince (start));
        glMs.push_back ((double) gl.getLastFrameMicros() / 1000.0);
    }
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

    const double realTimeBlocks = rate / blockSize;
    std::printf (
        "editor at 1024 x 576, LP_NUM_THREADS=%s, %d frames\n", std::getenv ("LP_NUM_THREADS"), frames);
    for (const auto& [label, times] :
         { std::pair { "first open in the process", first }, std::pair { "opened again", again } })
        std::printf ("createEditor to first complete frame, %s: %.1f ms (target: under 1000 ms; built "
                     "%.1f ms, on the desktop at %.1f ms)\n",
                     label,
                     times.firstFrameMs,
                     times.builtMs,
                     times.shownMs);
    std::printf (
        "frame time: median %.2f ms, 99th percentile %.2f ms (target: median <= 16.7 ms)\n", median, p99);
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
                 "%.1fx; ratio %.2f (target >= 0.8)\n",
                 closedSpeed / realTimeBlocks,
                 closedSpeedBefore / realTimeBlocks,
                 closedSpeedAfter / realTimeBlocks,
                 openSpeed / realTimeBlocks,
                 openSpeed / closedSpeed);
    std::printf ("audio speed publishing for a reader with no editor: %.1fx real time; ratio %.2f\n",
                 publishingSpeed / realTimeBlocks,
                 publishingSpeed / closedSpeed);
    return 0;
}
