// How long a capture lasts when its video encoder stops: frames go to stand-in encoders (shell scripts
// first on PATH) through the capture's frame output, as a run hands them over. Three encoders: one that
// reads every frame and finishes (the reference), one that stops reading (the pipe fills, the writer
// gives up after the stall time-out and the run stops with an error) and one that reads everything
// but never exits (close gives up after the finish time-out and ends it). Prints each run's time
// against its time-out and against the reference, so the bound the time-outs set is visible.
//
// Usage: bench_capturehang [stall time-out in seconds, default 2] [finish time-out in seconds, default 3]
// (a real run uses PluginCaptureVideoWriter::defaultStallTimeoutMs and defaultFinishTimeoutMs).

#include "framework/standalone/capture/PluginCaptureOutput.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int numFrames = 120;
constexpr int width = 640, height = 360;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

struct Run
{
    double framesSeconds = 0.0; ///< until the last frame was handed over, or the run stopped
    double closeSeconds = 0.0;  ///< closing the writers
    int frames = 0;
    juce::String error;
};

Run runWith (const juce::File& bin, const char* body)
{
    const auto script = bin.getChildFile ("ffmpeg");
    (void) script.replaceWithText (
        juce::String ("#!/bin/sh\nfor last; do :; done\n") + body + "\n", false, false, "\n");
    (void) script.setExecutePermission (true);

    juce::Image frame (juce::Image::ARGB, width, height, true);
    frame.clear (frame.getBounds(), juce::Colours::darkgrey);

    Run run;
    PluginCaptureOutput output;
    (void) output.openVideoWriters ("bench", [] (CaptureType) { return juce::String(); });
    const auto start = Clock::now();
    bool ok = true;
    for (; run.frames < numFrames && ok; ++run.frames)
        ok = output.advance ((std::uint64_t) run.frames * 800,
                             [] { return true; },
                             [&frame] (CaptureType) { return frame; },
                             48000.0);
    run.framesSeconds = secondsSince (start);
    const auto closing = Clock::now();
    (void) output.closeWriters();
    run.closeSeconds = secondsSince (closing);
    run.error = output.getError();
    return run;
}
} // namespace

int main (int argc, char** argv)
{
    const double stallSeconds = argc > 1 ? std::max (0.1, std::atof (argv[1])) : 2.0;
    const double finishSeconds = argc > 2 ? std::max (0.1, std::atof (argv[2])) : 3.0;
    PluginCaptureVideoWriter::setTimeouts ((int) (stallSeconds * 1000.0), (int) (finishSeconds * 1000.0));

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zem-bench-capturehang-" + juce::Uuid().toString());
    const auto bin = folder.getChildFile ("bin");
    (void) bin.createDirectory();
    const std::string path = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
    setenv ("PATH", (bin.getFullPathName().toStdString() + ":" + path).c_str(), 1);
    setenv ("ZEM_TEMP_RUN", folder.getFullPathName().toRawUTF8(), 1);

    const auto reference = runWith (bin, "exec cat > \"$last\"");
    const auto stalled = runWith (bin, "exec sleep 600");
    const auto lingering = runWith (bin, "cat > \"$last\"; exec sleep 600");
    folder.deleteRecursively();

    if (reference.error.isNotEmpty() || stalled.error.isEmpty() || lingering.error.isEmpty())
    {
        std::fprintf (stderr,
                      "unexpected outcome: reference \"%s\", stalled \"%s\", lingering \"%s\"\n",
                      reference.error.toRawUTF8(),
                      stalled.error.toRawUTF8(),
                      lingering.error.toRawUTF8());
        return 1;
    }

    std::printf ("%d frames of %d x %d to a stand-in encoder; stall time-out %.1f s, finish time-out %.1f s "
                 "(a real run: %d s and %d s)\n",
                 numFrames,
                 width,
                 height,
                 stallSeconds,
                 finishSeconds,
                 PluginCaptureVideoWriter::defaultStallTimeoutMs / 1000,
                 PluginCaptureVideoWriter::defaultFinishTimeoutMs / 1000);
    const double referenceTotal = reference.framesSeconds + reference.closeSeconds;
    std::printf ("  reference (reads every frame): %d frames in %.3f s, closed in %.3f s\n",
                 reference.frames,
                 reference.framesSeconds,
                 reference.closeSeconds);
    const double stalledTotal = stalled.framesSeconds + stalled.closeSeconds;
    std::printf ("  stops reading: the run stopped after %d frames and %.3f s (%.2f x the stall time-out), "
                 "closed in %.3f s; %.1f x the reference\n    \"%s\"\n",
                 stalled.frames,
                 stalled.framesSeconds,
                 stalled.framesSeconds / stallSeconds,
                 stalled.closeSeconds,
                 stalledTotal / referenceTotal,
                 stalled.error.toRawUTF8());
    const double lingeringTotal = lingering.framesSeconds + lingering.closeSeconds;
    std::printf ("  never exits: %d frames in %.3f s, closed in %.3f s (%.2f x the finish time-out); %.1f x "
                 "the reference\n    \"%s\"\n",
                 lingering.frames,
                 lingering.framesSeconds,
                 lingering.closeSeconds,
                 lingering.closeSeconds / finishSeconds,
                 lingeringTotal / referenceTotal,
                 lingering.error.toRawUTF8());
    return 0;
}
