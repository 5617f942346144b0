// A capture run of the product in this process on an X display (Xvfb with Mesa llvmpipe): a generated
// 10-second stereo file at 48 kHz is processed while the editor is recorded into the 1280 x 720 stream
// through the real ffmpeg (libx265). Prints the frames rendered and encoded per second, the share of
// the run's wall time spent waiting for rendered frames (drawing, GL read-back and composing), copying
// the frames into the encoder's ring (image to RGB24) and waiting for the encoder (a full ring, and
// the encoder finishing its file at the end), and the run's speed against the same capture without
// video measured in the same run (the reference).
//
// Usage: DISPLAY=:N bench_capture [seconds of audio, default 10]

#include "loudness/app/LoudnessCapture.h"
#include "tests/support/XDisplaySetup.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

struct Result
{
    double seconds = 0.0;
    int frames = 0;
    double renderSeconds = 0.0, copySeconds = 0.0, encodeWaitSeconds = 0.0, pipeSeconds = 0.0;
    juce::String error;
};

Result runCapture (const juce::File& folder, bool video)
{
    juce::StringArray args { "--captureName=bench",
                             "--inputPath=" + folder.getChildFile ("in.wav").getFullPathName(),
                             "--outputPath=" + folder.getChildFile ("out.wav").getFullPathName(),
                             "--720p" };
    if (! video)
        args.add ("--novideo");
    Result result;
    const auto start = Clock::now();
    LoudnessCapture capture (args);
    result.error = capture.run();
    result.seconds = secondsSince (start);
    auto& output = capture.getCaptureOutput();
    result.frames = output.frameIndex;
    result.renderSeconds = (double) capture.getRenderWaitNs() * 1e-9;
    if (auto* writer = output.getWriter (1))
    {
        result.copySeconds = (double) writer->statistics.convertNs.load() * 1e-9;
        result.encodeWaitSeconds =
            (double) (writer->statistics.waitNs.load() + writer->statistics.finishNs.load()) * 1e-9;
        result.pipeSeconds = (double) writer->statistics.pipeNs.load() * 1e-9;
    }
    return result;
}
} // namespace

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 10;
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

    const auto reference = runCapture (folder, false);
    const auto recorded = runCapture (folder, true);
    folder.deleteRecursively();
    if (reference.error.isNotEmpty() || recorded.error.isNotEmpty())
    {
        std::fprintf (
            stderr, "capture failed: %s %s\n", reference.error.toRawUTF8(), recorded.error.toRawUTF8());
        return 1;
    }

    const double total = recorded.seconds;
    std::printf ("capture of %d s at 48 kHz into the 1280 x 720 stream (libx265, crf 0)\n", seconds);
    std::printf ("  frames rendered and encoded: %d in %.2f s = %.1f frames per second (real time: 60)\n",
                 recorded.frames,
                 total,
                 recorded.frames / total);
    std::printf (
        "  share of the run: waiting for rendered frames %.1f %%, copying into the encoder's ring "
        "%.1f %%, waiting for the encoder %.1f %%, audio and the rest %.1f %%\n",
        100.0 * recorded.renderSeconds / total,
        100.0 * recorded.copySeconds / total,
        100.0 * recorded.encodeWaitSeconds / total,
        100.0 *
            std::max (0.0,
                      total - recorded.renderSeconds - recorded.copySeconds - recorded.encodeWaitSeconds) /
            total);
    std::printf ("  the encoder's writer thread spent %.2f s writing to its pipe (overlaps the above)\n",
                 recorded.pipeSeconds);
    std::printf ("  reference without video: %.2f s (%.1f x real time); with video %.2f x slower\n",
                 reference.seconds,
                 seconds / reference.seconds,
                 total / reference.seconds);
    return 0;
}
