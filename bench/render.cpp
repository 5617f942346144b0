// The renderer's hold on the engine's locks: a render loop at 60 frames per second beside an audio loop
// in real time (48 kHz stereo, 512-sample blocks), at the largest spectrum (65,536 points), with every
// loudness type measured and the spectrum peaks held. Prints the longest time the render loop held a
// mutex the audio thread takes (target: 0.1 ms), with the audio thread's worst block, against a reference
// measured in the same run: the same work done the way the renderer was first invited to do it, the due
// spectrum jobs run and the history copied in one hold of the engine mutex.
//
// The audio thread runs with a real-time policy, as hosts run theirs, and so does the render thread: a
// hold measures the work done under the lock, not the time the scheduler gave the machine's other load
// meanwhile (a render thread preempted inside a hold would show a scheduler slice). The line above the
// results says whether the policy was granted.
//
// Usage: bench_render [seconds per run, default 8]

#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessPublicationReader.h"
#include "loudness/gui/model/LoudnessEngineModel.h"
#include "loudness/measurement/LoudnessSpectrumJobRunner.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int channels = 2;
constexpr int largestFftIndex = 9; // 128 x 2^9 = 65,536 points
constexpr auto framePeriod = std::chrono::microseconds (16667);
volatile float sink = 0.0f;

/** The lowest real-time priority for the calling thread; false when the system refuses it. */
bool makeRealTime()
{
    sched_param priority {};
    priority.sched_priority = sched_get_priority_min (SCHED_FIFO);
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority) == 0;
}

std::atomic<bool> realTimeRefused { false };

double toMs (std::int64_t nanoseconds)
{
    return (double) nanoseconds / 1.0e6;
}

void configure (Loudness& engine)
{
    engine.setInt (PARAM_INT_FFT_WINDOW_SIZE, largestFftIndex, false, nullptr);
    engine.setBool (PARAM_BOOL_SHOW_SPECTRUM_PEAK, std::getenv ("NOPEAK") == nullptr, false, nullptr);
    engine.setBool (PARAM_BOOL_ANALYZE_ALL, true, false, nullptr);
    if (! engine.prepareToPlay (blockSize, channels, channels, rate))
    {
        std::fprintf (stderr, "bench_render: the engine could not be prepared\n");
        std::exit (1);
    }
}

struct Run
{
    std::int64_t longestHoldNs = 0;
    std::int64_t p99HoldNs = 0, p999HoldNs = 0;                                     ///< the model's run only
    std::array<std::int64_t, LoudnessEngineModel::NUM_HOLD_SITES> longestBySite {}; ///< the model's run only
    LoudnessEngineModel::Statistics statistics;                                     ///< the model's run only
    double meanHoldNs = 0.0;
    std::uint64_t holds = 0;
    std::uint64_t jobs = 0;
    int frames = 0;
    double worstBlockMs = 0.0;
};

/** The audio loop in real time for `seconds`, with `renderFrame` called at 60 Hz on another thread. */
template <typename RenderFrame>
Run runBeside (Loudness& engine, double seconds, RenderFrame&& renderFrame)
{
    std::vector<float> tone ((std::size_t) blockSize * 400);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.25f * (float) std::sin (2.0 * std::numbers::pi * 997.0 * (double) i / rate);
    std::atomic<bool> stop { false };
    Run run;
    std::thread render ([&] {
        if (! makeRealTime())
            realTimeRefused = true;
        auto next = Clock::now();
        while (! stop.load())
        {
            renderFrame();
            ++run.frames;
            next += framePeriod;
            std::this_thread::sleep_until (next);
        }
    });

    std::thread audio ([&] {
        if (! makeRealTime())
            realTimeRefused = true;
        juce::AudioBuffer<float> block (channels, blockSize);
        const auto blockPeriod = std::chrono::nanoseconds ((std::int64_t) (1.0e9 * blockSize / rate));
        const auto end = Clock::now() + std::chrono::milliseconds ((int) (seconds * 1000.0));
        auto next = Clock::now();
        std::size_t offset = 0;
        while (Clock::now() < end)
        {
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, tone.data() + offset, blockSize);
            offset = (offset + blockSize) % (tone.size() - blockSize);
            const auto start = Clock::now();
            engine.process (channels, channels, block, -1, false);
            const double ms = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
            run.worstBlockMs = std::max (run.worstBlockMs, ms);
            sink = sink + block.getSample (0, 0);
            next += blockPeriod;
            std::this_thread::sleep_until (next);
        }
    });
    audio.join();
    stop = true;
    render.join();
    return run;
}

/** The reference: the due jobs transformed and the lanes copied within one hold of the engine mutex. */
Run runReference (double seconds)
{
    Loudness engine;
    configure (engine);
    // Reads as an editor would (the model below registers the same way).
    const LoudnessPublicationReader reader (engine, LoudnessPublicationReader::Needs::spectraAndCurves);
    LoudnessSpectrumJobRunner runner;
    std::vector<float> copy;
    std::int64_t longest = 0, total = 0;
    std::uint64_t holds = 0;
    auto run = runBeside (engine, seconds, [&] {
        if (runner.needsPrepare())
            (void) runner.prepare (runner.getWantedTransform(), 32);
        const std::lock_guard lock (engine.engineMutex);
        const auto start = Clock::now();
        while (runner.take (engine.history))
        {}
        runner.transformAll();
        while (runner.completeNext (engine.history))
        {}
        auto& history = engine.history;
        for (int c = 0; c < history.getNumChannels(); ++c)
            for (int type = 0; type < numMeasurementTypes; ++type)
                if (const auto* lane = history.getLane (c, type);
                    lane != nullptr && lane->sum.data() != nullptr)
                {
                    copy.assign (lane->sum.data(), lane->sum.data() + lane->sum.size());
                    sink = sink + copy[1];
                }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds> (Clock::now() - start).count();
        longest = std::max<std::int64_t> (longest, ns);
        total += ns;
        ++holds;
    });
    run.longestHoldNs = longest;
    run.holds = holds;
    run.meanHoldNs = holds > 0 ? (double) total / (double) holds : 0.0;
    run.jobs = runner.getNumCompleted();
    return run;
}

/** The model: every hold is one job's window, one result, one lane or a few values. */
Run runModel (double seconds)
{
    Loudness engine;
    configure (engine);
    LoudnessEngineModel model (engine);
    LoudnessRenderFrame frame;
    bool warm = false;
    auto run = runBeside (engine, seconds, [&] {
        if (LoudnessEngineModel::needsPrepare (frame))
        {
            if (! model.prepare (frame))
            {
                std::fprintf (stderr, "bench_render: the frame could not be prepared\n");
                std::exit (1);
            }
            return;
        }
        model.collect (frame);
        if (! warm)
        {
            // The first collect maps the frame's pages: not part of the steady state.
            model.resetStatistics();
            warm = true;
        }
    });
    const auto statistics = model.getStatistics();
    run.longestHoldNs = statistics.longestHoldNs;
    run.holds = statistics.holds;
    run.meanHoldNs = statistics.holds > 0 ? (double) statistics.totalHoldNs / (double) statistics.holds : 0.0;
    run.jobs = statistics.jobsCompleted;
    run.p99HoldNs = statistics.holdPercentileNs (0.99);
    run.p999HoldNs = statistics.holdPercentileNs (0.999);
    run.longestBySite = statistics.longestHoldNsBySite;
    run.statistics = statistics;
    if (LoudnessLockOrder::getRenderViolationCount() != 0 || LoudnessLockOrder::getViolationCount() != 0)
    {
        std::fprintf (stderr, "bench_render: lock-order or render violations\n");
        std::exit (1);
    }
    return run;
}

void print (const char* name, const Run& run)
{
    std::printf ("%-44s longest hold %8.3f ms  mean %7.3f ms  holds %7llu  jobs %6llu  frames %5d  "
                 "worst block %7.3f ms\n",
                 name,
                 toMs (run.longestHoldNs),
                 run.meanHoldNs / 1.0e6,
                 (unsigned long long) run.holds,
                 (unsigned long long) run.jobs,
                 run.frames,
                 run.worstBlockMs);
}
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::max (1.0, std::atof (argv[1])) : 8.0;
    const juce::ScopedJuceInitialiser_GUI juce;
    std::printf ("render loop beside the audio loop: 48 kHz stereo, 512-sample blocks, 65,536-point spectra, "
                 "every loudness type, %.0f s per run\n",
                 seconds);
    const auto reference = runReference (seconds);
    std::printf ("audio and render threads %s\n",
                 realTimeRefused.load()
                     ? "at normal priority (the real-time policy was refused: holds include "
                       "preemption by the machine's other load)"
                     : "at the lowest real-time priority");
    print ("reference (jobs and copies in one hold)", reference);
    const auto model = runModel (seconds);
    print ("model (one job, result or lane per hold)", model);
    std::printf (
        "longest hold of a mutex the audio thread takes: %.3f ms (target 0.1 ms), %.1fx shorter than "
        "the reference; 99%% of the holds within %.3f ms, 99.9%% within %.3f ms\n",
        toMs (model.longestHoldNs),
        model.longestHoldNs > 0 ? (double) reference.longestHoldNs / (double) model.longestHoldNs : 0.0,
        toMs (model.p99HoldNs),
        toMs (model.p999HoldNs));
    std::printf ("longest hold by site:");
    for (int site = 0; site < LoudnessEngineModel::NUM_HOLD_SITES; ++site)
        std::printf ("  %s %.3f ms",
                     LoudnessEngineModel::getHoldSiteName (site),
                     toMs (model.longestBySite[(std::size_t) site]));
    std::printf ("\n");
    // A hold's length is the work under the lock plus whatever the machine took from the thread meanwhile
    // (interrupts, memory traffic of the other cores); the percentiles and the count of long holds per
    // site tell the work, which repeats on every frame, from a rare disturbance.
    constexpr std::int64_t targetNs = 100000;
    const auto& statistics = model.statistics;
    std::printf ("holds by site (count, 99.9%%, 99.99%%, at least %.1f ms):\n", toMs (targetNs));
    for (int site = 0; site <= LoudnessEngineModel::NUM_HOLD_SITES; ++site)
    {
        std::uint64_t count = 0;
        for (const auto n : site < LoudnessEngineModel::NUM_HOLD_SITES
                                ? statistics.holdBucketsBySite[(std::size_t) site]
                                : statistics.holdBuckets)
            count += n;
        std::printf ("  %-16s %8llu  %.3f ms  %.3f ms  %llu\n",
                     site < LoudnessEngineModel::NUM_HOLD_SITES ? LoudnessEngineModel::getHoldSiteName (site)
                                                                : "all",
                     (unsigned long long) count,
                     toMs (statistics.holdPercentileNs (0.999, site)),
                     toMs (statistics.holdPercentileNs (0.9999, site)),
                     (unsigned long long) statistics.countHoldsFrom (targetNs, site));
    }
    return 0;
}
