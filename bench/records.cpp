// Cost of the loudness history's work per hop at the default sizes (stereo, 48 kHz: 30 ms hops of 1440
// samples, 0.4 s of history, 8192-point Hann spectra), against references measured in the same run.
//
// - one history hop: for each channel and each of Source and Output, the hop written into the window
//   pool, a window taken (a copy of the last 8192 samples) and a spectrum job queued; reference: the two
//   plain 8192-sample copies per channel and type that taking windows cannot avoid;
// - one spectrum job: the window turned into its magnitude spectrum and accumulated into the moving sum
//   (the subtraction of the leaving slot included); reference: the bare forward FFT of the same size.
// Both are also printed as a share of the hop's real-time duration. Best of five runs each.
//
// - a copy of an hour's recording timeline (stereo, 120,000 blocks), as readers and the optimiser take
//   it under the lock the audio road takes for every chunk: the time inside the lock when the copy
//   allocates there (plain assignment into an empty timeline), against the copy into storage allocated
//   and made resident beforehand (what the engine does). Best of five runs each.

#include "loudness/measurement/LoudnessHistory.h"
#include "loudness/measurement/LoudnessTimeline.h"
#include "loudness/measurement/tests/RecordsTestHost.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{
constexpr int numRuns = 5;
volatile float sink = 0.0f;

template <typename Setup, typename Body>
double bestNanosecondsPerCall (int numCalls, Setup&& setup, Body&& body)
{
    double best = 1e300;
    for (int run = 0; run < numRuns; ++run)
    {
        setup();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < numCalls; ++i)
            body (i);
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min (best, elapsed.count() / numCalls);
    }
    return best;
}
} // namespace

int main()
{
    RecordsTestHost host (2);
    auto& history = host.history;
    if (! history.configure (true, true))
    {
        std::fprintf (stderr, "bench_records: the history could not be configured\n");
        return 1;
    }
    const int hop = history.getHopSamples();
    const int fftSize = history.getFft (MEASUREMENT_TYPE_SOURCE).getSize();
    const int channels = history.getNumChannels();
    const double hopNs = 1.0e9 * hop / RecordsTestHost::sampleRate;
    const int types[] = { MEASUREMENT_TYPE_SOURCE, MEASUREMENT_TYPE_OUTPUT };

    std::vector<float> audio ((std::size_t) hop);
    for (int i = 0; i < hop; ++i)
        audio[(std::size_t) i] =
            0.5f * (float) std::sin (2.0 * std::numbers::pi * 997.0 * i / RecordsTestHost::sampleRate);

    // A batch of hops stays within the pools' windows; the queued jobs are dropped between runs.
    const int hopsPerRun = history.getWindowPool (MEASUREMENT_TYPE_SOURCE)->getWindowCount() / 2;
    auto dropJobs = [&] {
        for (int type : types)
            history.getJobQueue (type)->flush (false, 0.0);
    };
    const double hopCost = bestNanosecondsPerCall (hopsPerRun, dropJobs, [&] (int i) {
        for (int type : types)
        {
            auto* pool = history.getWindowPool (type);
            auto* queue = history.getJobQueue (type);
            for (int c = 0; c < channels; ++c)
            {
                pool->write (c, audio.data(), hop);
                queue->push (c, pool->acquireWindow (c, true), type, false, (double) i * hop);
            }
        }
        history.advanceJobClocks();
    });
    dropJobs();

    std::vector<float> from ((std::size_t) fftSize, 0.25f), to ((std::size_t) fftSize);
    const double copyCost = bestNanosecondsPerCall (
        hopsPerRun,
        [] {},
        [&] (int) {
            for (int k = 0; k < 2 * channels; ++k)
            {
                std::memcpy (to.data(), from.data(), to.size() * sizeof (float));
                sink = sink + to[(std::size_t) k];
            }
        });

    // Spectrum jobs on windows taken beforehand; the ring fills, so leaving slots are subtracted too.
    std::vector<float*> windows;
    auto takeWindows = [&] {
        auto* pool = history.getWindowPool (MEASUREMENT_TYPE_OUTPUT);
        windows.clear();
        for (int i = 0; i < hopsPerRun; ++i)
            windows.push_back (pool->acquireWindow (i % channels, true));
    };
    const double jobCost = bestNanosecondsPerCall (hopsPerRun, takeWindows, [&] (int i) {
        history.runSpectrumJob (i % channels, MEASUREMENT_TYPE_OUTPUT, windows[(std::size_t) i]);
    });

    auto& fft = history.getFft (MEASUREMENT_TYPE_OUTPUT);
    std::vector<double> frame ((std::size_t) fftSize, 0.125);
    const double fftCost = bestNanosecondsPerCall (
        hopsPerRun,
        [] {},
        [&] (int) {
            fft.performForward (frame.data(), fft.getScratch());
            sink = sink + (float) fft.getScratch()[1];
        });

    std::printf ("History at the defaults: %d channels, hop %d samples (%.1f ms), %d blocks of history, "
                 "%d-point spectra, %d spectra per group\n",
                 channels,
                 hop,
                 hopNs / 1.0e6,
                 history.getHistoryBlocks(),
                 fftSize,
                 history.getFramesPerGroup());
    std::printf ("one history hop   %10.0f ns  (%.4f %% of the hop)  reference: %d window copies %8.0f ns, "
                 "ratio %.2fx\n",
                 hopCost,
                 100.0 * hopCost / hopNs,
                 2 * channels,
                 copyCost,
                 hopCost / copyCost);
    std::printf ("one spectrum job  %10.0f ns  (%.4f %% of the hop)  reference: bare forward FFT %8.0f ns, "
                 "ratio %.2fx\n",
                 jobCost,
                 100.0 * jobCost / hopNs,
                 fftCost,
                 jobCost / fftCost);
    std::printf ("per hop with both channels' Source and Output jobs: %.4f %% of real time\n",
                 100.0 * (hopCost + 2 * channels * jobCost) / hopNs);

    // An hour of timeline copied as under the lock: allocating there, and into storage made aside.
    constexpr int hourBlocks = 120000;
    LoudnessTimeline hour;
    hour.reset (2);
    if (hour.at (hourBlocks - 1, 0) == nullptr)
        return 1;
    const auto timeCopy = [&] (bool prepared) {
        double best = 1e300;
        for (int run = 0; run < numRuns; ++run)
        {
            LoudnessTimeline copy;
            if (prepared)
            {
                (void) copy.initialize (2, 0);
                copy.reserveBlocks (hourBlocks + 256); // filled, so resident
            }
            const auto start = std::chrono::steady_clock::now();
            if (prepared)
                (void) copy.assignWithinStorage (hour);
            else
                copy = hour;
            best = std::min (
                best,
                std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
            sink = sink + copy.getMeasurements().back().values[0];
        }
        return best;
    };
    const double plainMs = timeCopy (false);
    const double preparedMs = timeCopy (true);
    std::printf ("timeline copy of an hour (%.1f MB) inside the lock: allocating there %.2f ms, into "
                 "storage made aside %.2f ms, ratio %.2fx\n",
                 (double) hour.getMeasurements().size() * sizeof (LoudnessTimeline::Measurement) / 1.0e6,
                 plainMs,
                 preparedMs,
                 plainMs / preparedMs);
    return 0;
}
