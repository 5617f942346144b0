// The spectrum peak reset the editor's controls ask for (the integrated reset button, the visualizer
// menu's "Reset spectrum peak"): how long the message thread holds the engine mutex, which the audio
// thread takes for every block, at 7.1 (8 channels, 48 kHz) with the largest spectrum (65,536 points) and
// the spectrum peaks held. The reference, measured in the same run, is one hold over every lane (what
// the editor did at first); the candidate is the editor's commands (LoudnessEditorCommands), which reset
// each lane in runs under holds of their own. Prints the longest hold of each, their ratio, and the
// audio thread's worst block while resets run beside it.
//
// Usage: bench_peakreset [resets per run, default 200]

#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessPublicationReader.h"
#include "loudness/gui/model/LoudnessEditorCommands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int channels = 8;
constexpr int largestFftIndex = 9; // 128 x 2^9 = 65,536 points

double toMs (std::int64_t nanoseconds)
{
    return (double) nanoseconds / 1.0e6;
}

std::int64_t since (Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
}

void configure (Loudness& engine)
{
    engine.setInt (PARAM_INT_FFT_WINDOW_SIZE, largestFftIndex, false, nullptr);
    engine.setBool (PARAM_BOOL_SHOW_SPECTRUM_PEAK, true, false, nullptr);
    if (! engine.prepareToPlay (blockSize, channels, channels, rate))
    {
        std::fprintf (stderr, "bench_peakreset: the engine could not be prepared\n");
        std::exit (1);
    }
}

/** Values reset per reset: every lane's peak buffer. */
std::int64_t peakValues (Loudness& engine)
{
    const std::lock_guard lock (engine.engineMutex);
    std::int64_t values = 0;
    for (int type = 0; type < numMeasurementTypes; ++type)
        for (int c = 0; c < engine.history.getNumChannels(); ++c)
            values += engine.history.getPeakLength (c, type, false);
    for (int c = 0; c < engine.history.getNumChannels(); ++c)
        values += engine.history.getPeakLength (c, MEASUREMENT_TYPE_OUTPUT, true);
    return values;
}

struct Run
{
    std::int64_t longestHoldNs = 0;
    std::int64_t longestResetNs = 0; ///< a whole reset, holds and gaps
    std::int64_t worstBlockNs = 0;   ///< the audio thread's longest block meanwhile
    std::uint64_t holds = 0;
};

/** `resets` resets by `reset` while an audio thread processes blocks of noise beside them. */
template <typename Reset>
Run measure (Loudness& engine, int resets, Reset&& reset)
{
    Run run;
    std::atomic<bool> stop { false };
    std::atomic<std::int64_t> worstBlock { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::Random random (7);
        while (! stop.load())
        {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (c, i, random.nextFloat() * 0.2f - 0.1f);
            const auto start = Clock::now();
            engine.process (channels, channels, buffer, -1, false);
            const auto took = since (start);
            if (took > worstBlock.load())
                worstBlock.store (took);
            std::this_thread::sleep_for (std::chrono::microseconds (2000));
        }
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    worstBlock.store (0);
    for (int i = 0; i < resets; ++i)
    {
        const auto start = Clock::now();
        run.longestHoldNs = std::max (run.longestHoldNs, reset());
        run.longestResetNs = std::max (run.longestResetNs, since (start));
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    stop.store (true);
    audio.join();
    run.worstBlockNs = worstBlock.load();
    return run;
}

void print (const char* name, const Run& run)
{
    std::printf ("%-44s longest hold %8.3f ms   longest reset %8.3f ms   audio's worst block %7.3f ms\n",
                 name,
                 toMs (run.longestHoldNs),
                 toMs (run.longestResetNs),
                 toMs (run.worstBlockNs));
}
} // namespace

int main (int argc, char** argv)
{
    const int resets = argc > 1 ? std::max (1, std::atoi (argv[1])) : 200;
    const juce::ScopedJuceInitialiser_GUI juce;
    Loudness engine;
    // As with an open editor: the history keeps its spectrum lanes and peaks only while a reader lives.
    const LoudnessPublicationReader reader (engine, LoudnessPublicationReader::Needs::spectra);
    configure (engine);
    const auto values = peakValues (engine);
    if (values == 0)
    {
        std::fprintf (stderr, "bench_peakreset: the history holds no spectrum peaks\n");
        return 1;
    }
    std::printf (
        "spectrum peak reset at 7.1, 48 kHz, 65,536-point spectra: %lld values (%.1f MB) per reset, %d "
        "resets per run\n",
        (long long) values,
        (double) values * sizeof (float) / (1024.0 * 1024.0),
        resets);

    // The reference: every lane in one hold of the engine mutex.
    const auto reference = measure (engine, resets, [&engine] {
        const std::lock_guard lock (engine.engineMutex);
        const auto start = Clock::now();
        engine.history.resetPeaks();
        return since (start);
    });
    print ("reference (one hold over every lane)", reference);

    LoudnessEditorCommands commands (engine);
    const auto candidate = measure (engine, resets, [&commands] {
        commands.resetStatistics();
        commands.resetSpectrumPeaks();
        return commands.getLongestHoldNs();
    });
    print ("editor commands (runs of 8,192 values per hold)", candidate);
    std::printf ("longest hold of the engine mutex on the message thread: %.3f ms, %.1fx shorter than the "
                 "reference (%.3f ms); holds per reset: %llu\n",
                 toMs (candidate.longestHoldNs),
                 candidate.longestHoldNs > 0
                     ? (double) reference.longestHoldNs / (double) candidate.longestHoldNs
                     : 0.0,
                 toMs (reference.longestHoldNs),
                 (unsigned long long) commands.getNumHolds());
    return 0;
}
