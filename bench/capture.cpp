// A capture run of the product in this process on an X display (Xvfb with Mesa llvmpipe): a generated
// 10-second stereo file at 48 kHz is processed while the editor is recorded, at the default size (the
// full frame of the window) and into the 1280 x 720 stream (--720p), through the real ffmpeg
// (libx265). For each size it prints the frames rendered and encoded per second and where the run's
// wall time goes: waiting for rendered frames, split into the OpenGL thread's drawing, waiting for the
// message thread, reading the frame back, painting the window's frame and the component layer, and
// the stream images (the last three as the OpenGL thread's CPU time, so they hold on a loaded
// machine; the rest of the wait is the message loop handing the request over); copying the
// frames into the encoder's ring (image to RGB24) and waiting for the encoder (a full ring, and the
// encoder finishing its file at the end); and the encoder process's CPU time. The reference is the
// same capture without video, measured in the same process: the run's speed is printed against it.
//
// Usage: DISPLAY=:N bench_capture [seconds of audio, default 10] [default|720p, default both]

#include "loudness/app/LoudnessCapture.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "tests/support/XDisplaySetup.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double rate = 48000.0;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

void writeInput (const juce::File& file, int seconds)
{
    const int frames = seconds * (int) rate;
    juce::AudioBuffer<float> buffer (2, frames);
    juce::Random random (7);
    for (int i = 0; i < frames; ++i)
    {
        const float tone =
            0.3f * std::sin (2.0f * juce::MathConstants<float>::pi * 220.0f * (float) i / (float) rate);
        const float level = 0.2f + 0.8f * (float) ((i / 24000) % 4) / 3.0f; // steps the loudness every 0.5 s
        buffer.setSample (0, i, level * (tone + 0.1f * (random.nextFloat() - 0.5f)));
        buffer.setSample (1, i, level * (tone + 0.1f * (random.nextFloat() - 0.5f)));
    }
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 16, {}, 0));
    stream.release();
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
}

double cpuSeconds (int who)
{
    rusage usage {};
    getrusage (who, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec +
           1e-6 * (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct Result
{
    double seconds = 0.0;
    int frames = 0;
    double renderSeconds = 0.0, copySeconds = 0.0, encodeWaitSeconds = 0.0, pipeSeconds = 0.0;
    double drawSeconds = 0.0, lockSeconds = 0.0, readbackSeconds = 0.0, layerSeconds = 0.0,
           streamsSeconds = 0.0;
    double encoderCpuSeconds = 0.0, ownCpuSeconds = 0.0;
    juce::String error;
};

Result runCapture (const juce::File& folder, bool video, bool hd720)
{
    juce::StringArray args { "--captureName=bench",
                             "--inputPath=" + folder.getChildFile ("in.wav").getFullPathName(),
                             "--outputPath=" + folder.getChildFile ("out.wav").getFullPathName() };
    if (hd720)
        args.add ("--720p");
    if (! video)
        args.add ("--novideo");
    Result result;
    const double childrenBefore = cpuSeconds (RUSAGE_CHILDREN), ownBefore = cpuSeconds (RUSAGE_SELF);
    const auto start = Clock::now();
    LoudnessCapture capture (args);
    result.error = capture.run();
    result.seconds = secondsSince (start);
    result.encoderCpuSeconds = cpuSeconds (RUSAGE_CHILDREN) - childrenBefore;
    result.ownCpuSeconds = cpuSeconds (RUSAGE_SELF) - ownBefore;
    auto& output = capture.getCaptureOutput();
    result.frames = output.frameIndex;
    result.renderSeconds = (double) capture.getRenderWaitNs() * 1e-9;
    const auto& stages = capture.getRenderStages();
    result.drawSeconds = (double) stages.drawNs * 1e-9;
    result.lockSeconds = (double) stages.lockNs * 1e-9;
    result.readbackSeconds = (double) stages.readbackNs * 1e-9;
    result.layerSeconds = (double) stages.layerNs * 1e-9;
    result.streamsSeconds = (double) stages.streamsNs * 1e-9;
    if (auto* writer = output.getWriter (hd720 ? 1 : 0))
    {
        result.copySeconds = (double) writer->statistics.convertNs.load() * 1e-9;
        result.encodeWaitSeconds =
            (double) (writer->statistics.waitNs.load() + writer->statistics.finishNs.load()) * 1e-9;
        result.pipeSeconds = (double) writer->statistics.pipeNs.load() * 1e-9;
    }
    return result;
}

void print (const char* what, int seconds, const Result& recorded, const Result& reference)
{
    const double total = recorded.seconds;
    const auto share = [total] (double part) { return 100.0 * part / total; };
    std::printf ("capture of %d s at 48 kHz, %s (libx265, crf 0)\n", seconds, what);
    std::printf ("  frames rendered and encoded: %d in %.2f s = %.1f frames per second (real time: 60)\n",
                 recorded.frames,
                 total,
                 recorded.frames / total);
    std::printf (
        "  share of the run: waiting for rendered frames %.1f %%, copying into the encoder's ring "
        "%.1f %%, waiting for the encoder %.1f %%, audio and the rest %.1f %%\n",
        share (recorded.renderSeconds),
        share (recorded.copySeconds),
        share (recorded.encodeWaitSeconds),
        share (std::max (
            0.0, total - recorded.renderSeconds - recorded.copySeconds - recorded.encodeWaitSeconds)));
    const double stages = recorded.drawSeconds + recorded.lockSeconds + recorded.readbackSeconds +
                          recorded.layerSeconds + recorded.streamsSeconds;
    std::printf ("  the frames' wait: drawing %.1f %%, waiting for the message thread %.1f %%, read-back "
                 "%.1f %%, window frame and component layer %.1f %%, stream images %.1f %% (these three: "
                 "the OpenGL thread's CPU), the rest (handing the request over, waiting for a core) "
                 "%.1f %%\n",
                 share (recorded.drawSeconds),
                 share (recorded.lockSeconds),
                 share (recorded.readbackSeconds),
                 share (recorded.layerSeconds),
                 share (recorded.streamsSeconds),
                 share (std::max (0.0, recorded.renderSeconds - stages)));
    if (recorded.frames > 0)
        std::printf ("  per frame: drawing %.1f ms (wall: llvmpipe draws on threads of its own); CPU of the "
                     "OpenGL thread for the read-back %.1f ms, the window frame and component layer %.1f "
                     "ms, the stream images %.1f ms; copying into the ring %.1f ms (wall)\n",
                     1e3 * recorded.drawSeconds / recorded.frames,
                     1e3 * recorded.readbackSeconds / recorded.frames,
                     1e3 * recorded.layerSeconds / recorded.frames,
                     1e3 * recorded.streamsSeconds / recorded.frames,
                     1e3 * recorded.copySeconds / recorded.frames);
    std::printf (
        "  the encoder process used %.2f s of CPU (%.0f %% of a core over the run; %.1f ms a frame); "
        "its writer thread spent %.2f s writing to its pipe (overlaps the above)\n",
        recorded.encoderCpuSeconds,
        share (recorded.encoderCpuSeconds),
        recorded.frames > 0 ? 1e3 * recorded.encoderCpuSeconds / recorded.frames : 0.0,
        recorded.pipeSeconds);
    if (recorded.frames > 0)
        std::printf (
            "  CPU a frame: this process %.1f ms (audio, drawing with llvmpipe, composing, copying), "
            "the encoder %.1f ms; together %.1f ms, so two cores that did nothing else would give "
            "%.1f frames per second\n",
            1e3 * recorded.ownCpuSeconds / recorded.frames,
            1e3 * recorded.encoderCpuSeconds / recorded.frames,
            1e3 * (recorded.ownCpuSeconds + recorded.encoderCpuSeconds) / recorded.frames,
            2.0 * recorded.frames / (recorded.ownCpuSeconds + recorded.encoderCpuSeconds));
    std::printf ("  reference without video: %.2f s (%.1f x real time); with video %.2f x slower\n",
                 reference.seconds,
                 seconds / reference.seconds,
                 total / reference.seconds);
}
} // namespace

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 10;
    const char* only = argc > 2 ? argv[2] : "";
    const bool runDefault = std::strcmp (only, "720p") != 0;
    const bool run720 = std::strcmp (only, "default") != 0;
    if (! XDisplaySetup::announceWindowManagerAtoms())
    {
        std::fprintf (stderr, "bench_capture needs an X display (DISPLAY)\n");
        return 1;
    }
    XDisplaySetup::installErrorHandler();
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("zem-bench-capture-" + juce::Uuid().toString());
    folder.createDirectory();
    setenv ("ZEM_TEMP_RUN", folder.getFullPathName().toRawUTF8(), 1);
    writeInput (folder.getChildFile ("in.wav"), seconds);

    const auto reference = runCapture (folder, false, false);
    Result fullFrame, hd720;
    if (runDefault)
        fullFrame = runCapture (folder, true, false);
    if (run720)
        hd720 = runCapture (folder, true, true);
    folder.deleteRecursively();
    for (const Result* result : std::initializer_list<const Result*> { &reference, &fullFrame, &hd720 })
        if (result->error.isNotEmpty())
        {
            std::fprintf (stderr, "capture failed: %s\n", result->error.toRawUTF8());
            return 1;
        }
    if (runDefault)
        print ("the default size (the window's full frame)", seconds, fullFrame, reference);
    if (run720)
        print ("into the 1280 x 720 stream (--720p)", seconds, hd720, reference);
    return 0;
}
