// Throughput of the multi-channel loudness meter against ffmpeg's ebur128 filter on the same signal.
//
// Measures five minutes of generated stereo programme at 48 kHz with momentary, short-term and
// integrated loudness, loudness range, sample peak and true peak (all linked over the channels, as
// ffmpeg measures them), prints samples per second, then runs
//     ffmpeg -af ebur128=peak=true -f null -
// on the same samples written to a float WAV file (launched with posix_spawn, no shell) and prints
// the ratio of ffmpeg's CPU time to ours (best of three runs each). Usage: bench_meter [seconds]

#include "BenchProcess.h"
#include "loudness/measurement/LoudnessMeter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int numChannels = 2;
constexpr int blockSamples = 4096;
constexpr int defaultSeconds = 300;

// Pink-ish noise (Paul Kellet's economy filter) in segments of different levels, so that gating and
// loudness range have something to do; the two channels are decorrelated.
juce::AudioBuffer<float> makeProgramme (int seconds)
{
    const int numSamples = seconds * static_cast<int> (sampleRate);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    juce::Random random (20261214);
    for (int c = 0; c < numChannels; ++c)
    {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        float* out = buffer.getWritePointer (c);
        for (int s = 0; s < numSamples; ++s)
        {
            const float white = random.nextFloat() * 2.0f - 1.0f;
            b0 = 0.99765f * b0 + white * 0.0990460f;
            b1 = 0.96300f * b1 + white * 0.2965164f;
            b2 = 0.57000f * b2 + white * 1.0526913f;
            const int segment = s / (7 * static_cast<int> (sampleRate)); // 7 s segments
            const float levelDb = -32.0f + static_cast<float> ((segment * 7) % 20);
            out[s] = (b0 + b1 + b2 + white * 0.1848f) * 0.11f * std::pow (10.0f, levelDb / 20.0f);
        }
    }
    return buffer;
}

double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + static_cast<double> (t.tv_nsec) * 1e-9;
}

struct MeterRun
{
    double cpuSeconds = 0.0;
    float integrated = 0.0f, range = 0.0f, truePeak = 0.0f, samplePeak = 0.0f, meanShortTerm = 0.0f;
};

MeterRun runMeter (const juce::AudioBuffer<float>& buffer)
{
    MeterRun run;
    LoudnessMeter meter;
    meter.setLraEnabled (true);
    if (! meter.prepare (
            numChannels, LOUDNESS_TYPE_MOMENTARY_LINKED, blockSamples, true, std::nullopt, sampleRate))
        return run;
    for (int type : { LOUDNESS_TYPE_SHORT_TERM_LINKED,
                      LOUDNESS_TYPE_INTEGRATED_LINKED,
                      LOUDNESS_TYPE_TRUE_PEAK_LINKED,
                      LOUDNESS_TYPE_PEAK_LINKED })
        meter.addLoudnessType (type);

    float sink = 0.0f;
    const double start = processCpuSeconds();
    for (int pos = 0; pos < buffer.getNumSamples(); pos += blockSamples)
    {
        const int n = std::min (blockSamples, buffer.getNumSamples() - pos);
        for (int c = 0; c < numChannels; ++c)
            meter.process (c, buffer.getReadPointer (c, pos), n);
        // Read what a display would read every block.
        sink += meter.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY_LINKED, false) +
                meter.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM_LINKED, false) +
                meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
    }
    meter.updateLRA();
    run.cpuSeconds = processCpuSeconds() - start;
    run.integrated = meter.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
    run.range = meter.getLRA();
    run.truePeak = meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, true);
    run.samplePeak = meter.getMeasurement (0, LOUDNESS_TYPE_PEAK_LINKED, true);
    run.meanShortTerm = meter.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM_LINKED, true);
    if (std::isnan (sink))
        std::printf ("(unexpected NaN readout)\n");
    return run;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    file.deleteFile();
    juce::WavAudioFormat format;
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), sampleRate, static_cast<unsigned> (numChannels), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // owned by the writer now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

struct FfmpegRun
{
    bool ok = false;
    double cpuSeconds = 0.0, wallSeconds = 0.0;
    std::string summary;
};

FfmpegRun runFfmpeg (const juce::File& wav, const juce::File& log)
{
    FfmpegRun run;
    const std::string input = wav.getFullPathName().toStdString();
    const std::string logPath = log.getFullPathName().toStdString();
    std::vector<std::string> args {
        "ffmpeg", "-nostdin", "-hide_banner",      "-nostats", "-threads", "1", "-filter_threads", "1", "-i",
        input,    "-af",      "ebur128=peak=true", "-f",       "null",     "-"
    };
    const auto process = bench::runProcess (args, logPath);
    run.wallSeconds = process.wallSeconds;
    run.cpuSeconds = process.cpuSeconds;
    run.ok = process.exitCode == 0;
    if (! run.ok)
        return run;

    // Keep the summary lines (integrated, range, true peak) for a side-by-side check.
    juce::StringArray lines;
    log.readLines (lines);
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (trimmed.startsWith ("I:") || trimmed.startsWith ("LRA:") || trimmed.startsWith ("Peak:"))
        {
            run.summary += ' ';
            run.summary += trimmed.toStdString();
        }
    }
    return run;
}
} // namespace

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : defaultSeconds;
    std::printf ("Generating %d s of stereo programme at 48 kHz...\n", seconds);
    const auto programme = makeProgramme (seconds);
    const double samples = static_cast<double> (programme.getNumSamples());

    // Best of three for our meter (warm caches).
    MeterRun best;
    for (int i = 0; i < 3; ++i)
    {
        const auto run = runMeter (programme);
        if (i == 0 || run.cpuSeconds < best.cpuSeconds)
            best = run;
    }
    std::printf ("LoudnessMeter: %.3f s CPU, %.1f M samples/s per channel (%.0fx real time)\n",
                 best.cpuSeconds,
                 samples / best.cpuSeconds * 1e-6,
                 samples / sampleRate / best.cpuSeconds);
    std::printf ("  I %.2f LUFS  LRA %.2f LU  TP %.2f dBTP  SP %.2f dBFS  mean S %.2f LUFS\n",
                 best.integrated,
                 best.range,
                 best.truePeak,
                 best.samplePeak,
                 best.meanShortTerm);

    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bench_meter");
    dir.createDirectory();
    const auto wav = dir.getChildFile ("programme.wav");
    const auto log = dir.getChildFile ("ffmpeg.log");
    if (! writeWav (wav, programme))
    {
        std::fprintf (stderr, "bench_meter: cannot write %s\n", wav.getFullPathName().toRawUTF8());
        return 1;
    }

    // Best of three for ffmpeg too: the machine is shared, and the best run is the least disturbed one.
    FfmpegRun ffmpeg;
    for (int i = 0; i < 3; ++i)
    {
        const auto run = runFfmpeg (wav, log);
        if (! run.ok)
        {
            ffmpeg = run;
            break;
        }
        if (i == 0 || run.cpuSeconds < ffmpeg.cpuSeconds)
            ffmpeg = run;
    }
    wav.deleteFile();
    if (! ffmpeg.ok)
    {
        std::fprintf (
            stderr, "bench_meter: ffmpeg failed or is missing (see %s)\n", log.getFullPathName().toRawUTF8());
        return 1;
    }
    std::printf (
        "ffmpeg ebur128=peak=true: %.3f s CPU (%.3f s wall)\n ", ffmpeg.cpuSeconds, ffmpeg.wallSeconds);
    std::printf ("%s\n", ffmpeg.summary.c_str());
    std::printf ("Ratio (ffmpeg CPU / LoudnessMeter CPU): %.2f (target >= 3)\n",
                 ffmpeg.cpuSeconds / best.cpuSeconds);
    return 0;
}
