// The whole-programme side of the loudness engine, stereo at 48 kHz, default settings (30 ms hops,
// 8192-point spectra, every loudness type):
//
// 1. Fast analysis of a one-hour programme held in memory: the spectra on one worker and on every
//    worker of the pool, as real-time factors with the scaling ratio (target: at least 0.7 x the
//    worker count) and the CPU time each took; the timeline measurement alone (the meters run
//    through the programme in order, so its parallelism is one task per loudness type and its
//    linked twin); and both together on one worker and on every worker, as the audio-file
//    analysis runs them.
// 2. The optimiser over that one-hour timeline: serial against parallel, with one plain copy of the
//    timeline (the run copies it once and publishes it once) as the reference.
// 3. A reference distribution built from a ten-minute WAV file, against decoding the same file alone.
//
// The machine is shared: the load average is printed before and after each part.

#include "framework/core/media/PluginAudioFileData.h"
#include "framework/core/media/PluginAudioFileReader.h"
#include "loudness/contour/LoudnessTaskPool.h"
#include "loudness/engine/Loudness.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>

namespace
{
constexpr double rate = 48000.0;
using Clock = std::chrono::steady_clock;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

std::string loadAverage()
{
    std::ifstream in ("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

/** A programme of `seconds` seconds: noise under a slow level envelope (-40 .. -10 dBFS). */
juce::AudioBuffer<float> makeProgramme (double seconds)
{
    const int length = (int) (rate * seconds);
    juce::AudioBuffer<float> buffer (2, length);
    std::uint32_t seed = 12345;
    for (int c = 0; c < 2; ++c)
    {
        float* out = buffer.getWritePointer (c);
        float gain = 0.0f;
        for (int i = 0; i < length; ++i)
        {
            if (i % 4800 == 0)
                gain = (float) std::pow (10.0, (-25.0 + 15.0 * std::sin (i / (rate * 11.0))) / 20.0);
            seed = seed * 1664525u + 1013904223u;
            out[i] = gain * (float) ((seed >> 8) * (2.0 / 16777216.0) - 1.0);
        }
    }
    return buffer;
}

/** Wall-clock and process CPU seconds of one analysis. */
struct Timing
{
    double wall = 0.0;
    double cpu = 0.0;
};

double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
}

Timing timeAnalysis (Loudness& engine,
                     const juce::AudioBuffer<float>& programme,
                     const LoudnessFastAnalysisOptions& options)
{
    const auto start = Clock::now();
    const double cpuStart = processCpuSeconds();
    if (! engine.fastAnalyze (programme, {}, options))
        std::printf ("  (the analysis did not complete)\n");
    return { secondsSince (start), processCpuSeconds() - cpuStart };
}

void printAnalysis (const char* label, double programmeSeconds, Timing timing)
{
    std::printf ("  %-44s %8.0fx real time  (%.2f s, %.2f s of CPU)\n",
                 label,
                 programmeSeconds / timing.wall,
                 timing.wall,
                 timing.cpu);
}
} // namespace

int main (int argc, char** argv)
{
    // An argument of 1, 2 or 3 runs that part alone (2 runs 1's timeline measurement first).
    const int only = argc > 1 ? std::atoi (argv[1]) : 0;
    const auto runs = [only] (int part) { return only == 0 || only == part; };
    const auto home = juce::File::createTempFile ("bench-analysis-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    const int workers = LoudnessTaskPool::getHardwareWorkers();
    std::printf (
        "bench_analysis: stereo, %.0f Hz, default settings; %d workers in the pool\n\n", rate, workers);

    Loudness engine;
    if (! engine.prepareToPlay (512, 2, 2, rate))
        return 1;
    std::printf (
        "hop %d samples, FFT index %d\n\n", engine.getBlockSize(), engine.getInt (PARAM_INT_FFT_WINDOW_SIZE));

    constexpr double hour = 3600.0;
    const auto programme = makeProgramme (hour);

    if (runs (1))
    {
        std::printf ("1. Fast analysis of one hour (load %s):\n", loadAverage().c_str());
        LoudnessFastAnalysisOptions spectra;
        spectra.timeline = false;
        spectra.maxWorkers = 1;
        const auto one = timeAnalysis (engine, programme, spectra);
        spectra.maxWorkers = 0;
        const auto all = timeAnalysis (engine, programme, spectra);
        printAnalysis ("spectra, one worker", hour, one);
        printAnalysis ("spectra, every worker", hour, all);
        std::printf ("  %-44s %8.2f  (target %.1f = 0.7 x %d)\n",
                     "scaling ratio",
                     one.wall / all.wall,
                     0.7 * workers,
                     workers);
        // CPU time that grows with the workers is work the split adds; wall time that does not shrink
        // while the CPU time stays is the machine's other load.
        std::printf ("  %-44s %8.2f\n", "CPU time, every worker / one worker", all.cpu / one.cpu);
        LoudnessFastAnalysisOptions timeline;
        timeline.spectra = false;
        printAnalysis (
            "timeline alone (a task per loudness type)", hour, timeAnalysis (engine, programme, timeline));
        LoudnessFastAnalysisOptions both;
        both.maxWorkers = 1;
        printAnalysis ("spectra and timeline, one worker", hour, timeAnalysis (engine, programme, both));
        both.maxWorkers = 0;
        printAnalysis ("spectra and timeline, every worker", hour, timeAnalysis (engine, programme, both));
        std::printf ("  load after: %s\n\n", loadAverage().c_str());
    }

    if (runs (2))
    {
        if (! runs (1))
        {
            LoudnessFastAnalysisOptions timeline;
            timeline.spectra = false;
            (void) timeAnalysis (engine, programme, timeline);
        }
        LoudnessTimeline measured;
        {
            const std::lock_guard lock (engine.optimisationMutex);
            measured = engine.timeline;
        }
        std::printf ("2. The optimiser over one hour: %d blocks, %d channels, every type (load %s):\n",
                     measured.getBlockCount(),
                     measured.getNumChannels(),
                     loadAverage().c_str());
        auto start = Clock::now();
        LoudnessTimeline copy = measured;
        const double copySeconds = secondsSince (start);
        const auto optimise = [&] (bool parallel) {
            {
                const std::lock_guard lock (engine.optimisationMutex);
                engine.timeline = measured;
            }
            const auto begin = Clock::now();
            if (! engine.startOptimizing (true, parallel))
                std::printf ("  (the run did not publish)\n");
            return secondsSince (begin);
        };
        const double serial = optimise (false);
        const double parallel = optimise (true);
        std::printf ("  %-44s %8.1f ms\n", "reference: one copy of the timeline", copySeconds * 1e3);
        std::printf ("  %-44s %8.1f ms  (%.1f copies)\n", "serial run", serial * 1e3, serial / copySeconds);
        std::printf ("  %-44s %8.1f ms  (%.1f copies, %.1fx the serial speed)\n",
                     "parallel run",
                     parallel * 1e3,
                     parallel / copySeconds,
                     serial / parallel);
        std::printf ("  load after: %s\n\n", loadAverage().c_str());
        (void) copy;
    }

    if (runs (3))
    {
        constexpr double tenMinutes = 600.0;
        const auto file = juce::File::createTempFile (".wav");
        {
            const auto audio = makeProgramme (tenMinutes);
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
            if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
                return 1;
        }
        std::printf ("3. A reference distribution from a ten-minute stereo WAV file (load %s):\n",
                     loadAverage().c_str());
        auto start = Clock::now();
        {
            juce::String error;
            auto reader = PluginAudioFileReader::open (file, error);
            PluginAudioFileData data;
            if (reader == nullptr || ! data.setSource (*reader) ||
                ! data.readAll (*reader, engine.getBlockSize()))
                return 1;
        }
        const double decode = secondsSince (start);
        LoudnessReferenceDistribution distribution;
        juce::String error;
        start = Clock::now();
        if (! distribution.loadFromFile (file, engine, {}, error))
            std::printf ("  (failed: %s)\n", error.toRawUTF8());
        const double load = secondsSince (start);
        std::printf ("  %-44s %8.0fx real time  (%.2f s)\n",
                     "reference: decoding the file",
                     tenMinutes / decode,
                     decode);
        std::printf ("  %-44s %8.0fx real time  (%.2f s, %.1f decodes)\n",
                     "the distribution (decode, measure, build)",
                     tenMinutes / load,
                     load,
                     load / decode);
        std::printf ("  load after: %s\n", loadAverage().c_str());
        file.deleteFile();
    }
    home.deleteRecursively();
    return 0;
}
