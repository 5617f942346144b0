// The loudness engine's audio road, stereo at 48 kHz:
//
// 1. A minute of programme through the engine at the default settings in 512-sample host blocks,
//    called as the processor calls it for a host (Loudness::process), the calling thread pinned to
//    one core: without an editor (nothing reads what the engine publishes), with adaptive SPL off,
//    bypassed (the host's bypass: the latency kept, the contour filter skipped), and with an editor
//    open (the spectrum jobs run after each block as the editor's renderer runs them, the contour
//    curves kept up to date). Real-time factors (target at the defaults without an editor: 400x)
//    and the worst block.
// 2. The longest block of a processing thread (real-time policy when permitted, pausing 0.5 ms
//    between blocks as a host's audio thread waits for its device) while another thread rebuilds the
//    stream in a loop (forced rebuilds, hop changes, phase-mode changes that load other kernels,
//    FFT-size changes, meter resets); references: the same processing without rebuilds, and the
//    machine's own floor (the same thread and pauses around a fixed computation of about a hop's
//    median time in every third block) (target: no block over 1 ms). Each block is timed on the
//    clock and in the thread's own CPU time: a block whose clock time far exceeds its CPU time
//    waited (for a lock, or for the machine), one whose CPU time is long did the work itself (or ran
//    on a slowed core: the floor shows how much of that the machine adds). Page faults per block are
//    counted too: the engine's blocks should take none.
// 3. The look-ahead at 1 ms hops with a 1 s look-ahead (a 1000-hop window): one hop of the
//    incremental window against the exact pass over the window, per mode; and the whole engine's
//    real-time factor in that configuration.

#include "bench/BenchProgramme.h"
#include "loudness/contour/LoudnessContourKernels.h"
#include "loudness/engine/Loudness.h"
#include "loudness/engine/LoudnessPublicationReader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <numbers>
#include <pthread.h>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <time.h>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
using Clock = std::chrono::steady_clock;
/** Results land here, so the measured loops are not optimised away. */
volatile float sink = 0.0f;

struct RunResult
{
    double seconds = 0.0;
    double worstBlockMs = 0.0;
};

/** Runs the programme through the main stream in host blocks, as the processor's block entry calls
    the engine for a host (in place, the host position with each block, the host's bypass);
    `afterBlock` runs after each. */
template <typename AfterBlock>
RunResult runProgramme (Loudness& engine,
                        const juce::AudioBuffer<float>& programme,
                        bool bypassed,
                        AfterBlock&& afterBlock)
{
    juce::AudioBuffer<float> block (2, blockSize);
    RunResult result;
    const auto start = Clock::now();
    for (int offset = 0; offset + blockSize <= programme.getNumSamples(); offset += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, programme, c, offset, blockSize);
        const auto blockStart = Clock::now();
        engine.process (2, 2, block, offset, bypassed);
        afterBlock();
        const std::chrono::duration<double, std::milli> blockTime = Clock::now() - blockStart;
        result.worstBlockMs = std::max (result.worstBlockMs, blockTime.count());
    }
    result.seconds = std::chrono::duration<double> (Clock::now() - start).count();
    return result;
}

void printRealTime (const char* label, const RunResult& run, double audioSeconds)
{
    std::printf ("  %-46s %8.1fx real time   worst block %6.3f ms\n",
                 label,
                 audioSeconds / run.seconds,
                 run.worstBlockMs);
}

/** A freshly prepared engine at the default settings, no editor. */
std::unique_ptr<Loudness> makeEngine()
{
    auto engine = std::make_unique<Loudness>();
    if (! engine->prepareToPlay (blockSize, 2, 2, rate))
        return nullptr;
    return engine;
}

// Each case of part 1 in a function of its own, so that a profiler can tell them apart
// (valgrind --tool=callgrind --collect-atstart=no
// '--toggle-collect=*runProgramme<(anonymous namespace)::hostWithoutEditor*' ...); each one's block
// callback names it, so the compiler cannot fold two of them into one.
const char* volatile runningCase = nullptr;

[[gnu::noinline]] RunResult hostWithoutEditor (Loudness& engine, const juce::AudioBuffer<float>& programme)
{
    return runProgramme (engine, programme, false, [] { runningCase = "no editor"; });
}

[[gnu::noinline]] RunResult hostAdaptiveSPLOff (Loudness& engine, const juce::AudioBuffer<float>& programme)
{
    return runProgramme (engine, programme, false, [] { runningCase = "adaptive SPL off"; });
}

[[gnu::noinline]] RunResult hostBypassed (Loudness& engine, const juce::AudioBuffer<float>& programme)
{
    return runProgramme (engine, programme, true, [] { runningCase = "bypassed"; });
}

[[gnu::noinline]] RunResult hostWithEditor (Loudness& engine, const juce::AudioBuffer<float>& programme)
{
    return runProgramme (engine, programme, false, [&] {
        runningCase = "editor";
        const std::lock_guard lock (engine.engineMutex);
        engine.history.flushSpectra();
    });
}

/** Pins the calling thread (and the threads it starts) to the core it runs on; false when refused. */
bool pinToOneCore()
{
    cpu_set_t oneCore;
    CPU_ZERO (&oneCore);
    CPU_SET (sched_getcpu(), &oneCore);
    return sched_setaffinity (0, sizeof (oneCore), &oneCore) == 0;
}

/** The calling thread's CPU time in milliseconds. */
double threadCpuMs() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1e3 + (double) now.tv_nsec * 1e-6;
}

struct BlockTime
{
    double clockMs = 0.0;
    double cpuMs = 0.0;
    long pageFaults = 0;
};

/** Page faults the calling thread has taken (first touches of fresh memory among them). */
long threadPageFaults() noexcept
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

/** Block times of a processing thread running `processBlock (block, position)` over `duration` while
    `other` runs on this thread. */
template <typename Process, typename Other>
std::vector<BlockTime>
blockTimesWhile (Process&& processBlock, std::chrono::milliseconds duration, bool& realTime, Other&& other)
{
    std::atomic<bool> stop { false };
    std::vector<BlockTime> times;
    times.reserve (200000);
    std::thread audio ([&] {
        // Hosts run their audio threads with a real-time policy; without one, a block can wait a
        // scheduler tick (4 ms) behind the rebuilding thread on the same core.
        sched_param priority {};
        priority.sched_priority = sched_get_priority_min (SCHED_FIFO);
        realTime = pthread_setschedparam (pthread_self(), SCHED_FIFO, &priority) == 0;
        juce::AudioBuffer<float> block (2, blockSize);
        const auto programme = bench::makeProgramme (blockSize * 64, rate);
        std::int64_t position = 0;
        int index = 0;
        while (! stop)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, programme, c, (index % 64) * blockSize, blockSize);
            const auto faultsBefore = threadPageFaults();
            const auto cpuStart = threadCpuMs();
            const auto start = Clock::now();
            processBlock (block, position);
            const std::chrono::duration<double, std::milli> clock = Clock::now() - start;
            times.push_back ({ clock.count(), threadCpuMs() - cpuStart, threadPageFaults() - faultsBefore });
            position += blockSize;
            ++index;
            // A host's audio thread waits for the device between blocks; a real-time thread that
            // never sleeps would be throttled by the kernel instead.
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    });
    const auto end = Clock::now() + duration;
    while (Clock::now() < end)
        other();
    stop = true;
    audio.join();
    return times;
}

/** A fixed computation over a quarter of a megabyte: its time on this machine, at rest, is the
    machine's alone. */
struct FixedWork
{
    std::vector<double> data = std::vector<double> (32768, 1.0);
    int rounds = 1;

    double run() noexcept
    {
        double sum = 0.0;
        for (int r = 0; r < rounds; ++r)
            for (auto& x : data)
            {
                x = x * 0.999999 + 1.0e-6;
                sum += x;
            }
        return sum;
    }

    /** Rounds so that one run takes about `ms` on a warm core. */
    void calibrate (double ms)
    {
        rounds = 1;
        const auto start = Clock::now();
        for (int i = 0; i < 50; ++i)
            sink = sink + (float) run();
        const std::chrono::duration<double, std::milli> each = (Clock::now() - start) / 50;
        rounds = std::max (1, (int) std::lround (ms / std::max (each.count(), 1.0e-6)));
    }
};

void printBlockTimes (const char* label, const std::vector<BlockTime>& blocks)
{
    if (blocks.empty())
        return;
    std::vector<double> times, cpuTimes;
    for (const auto& b : blocks)
    {
        times.push_back (b.clockMs);
        cpuTimes.push_back (b.cpuMs);
    }
    std::sort (times.begin(), times.end());
    std::sort (cpuTimes.begin(), cpuTimes.end());
    const auto at = [&] (double q) {
        return times[(std::size_t) std::min ((double) times.size() - 1, q * (double) times.size())];
    };
    const auto longest = std::max_element (
        blocks.begin(), blocks.end(), [] (const auto& a, const auto& b) { return a.clockMs < b.clockMs; });
    std::printf ("  %-46s %7zu blocks   median %6.3f ms   99.9 %% %6.3f ms   longest %6.3f ms\n",
                 label,
                 times.size(),
                 at (0.5),
                 at (0.999),
                 times.back());
    long faults = 0, faultingBlocks = 0;
    for (const auto& b : blocks)
    {
        faults += b.pageFaults;
        faultingBlocks += b.pageFaults > 0 ? 1 : 0;
    }
    std::printf (
        "  %-46s longest block's own CPU time %6.3f ms, %ld page faults; longest in CPU time %6.3f ms\n",
        "",
        longest->cpuMs,
        longest->pageFaults,
        cpuTimes.back());
    std::printf ("  %-46s %ld page faults in %ld blocks\n", "", faults, faultingBlocks);
    const auto over = [&] (double ms) {
        return std::count_if (times.begin(), times.end(), [ms] (double t) { return t > ms; });
    };
    // The blocks that carry a hop's work (about one in three at the default hop): their median.
    std::vector<double> heavy;
    for (const double t : times)
        if (t > 0.05)
            heavy.push_back (t);
    if (! heavy.empty())
        std::printf ("  %-46s %zu blocks carry a hop: median %6.3f ms, 99 %% %6.3f ms\n",
                     "",
                     heavy.size(),
                     heavy[heavy.size() / 2],
                     heavy[(std::size_t) ((double) heavy.size() * 0.99)]);
    std::printf ("  %-46s blocks over 0.5 ms: %zd, over 0.75 ms: %zd, over 1 ms: %zd\n",
                 "",
                 (std::ptrdiff_t) over (0.5),
                 (std::ptrdiff_t) over (0.75),
                 (std::ptrdiff_t) over (1.0));
}
} // namespace

int main (int argc, char** argv)
{
    // An argument of 1, 2 or 3 runs that part alone.
    const int only = argc > 1 ? std::atoi (argv[1]) : 0;
    const auto runs = [only] (int part) { return only == 0 || only == part; };
    // The engine synchronises the product's settings file: keep it out of the user's home.
    const auto home = juce::File::createTempFile ("bench-engine-home");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    const auto kernels = LoudnessContourKernelSet::acquire (rate, LoudnessContourKernelSet::phaseMinimum);

    std::printf ("bench_engine: stereo, %.0f Hz, %d-sample host blocks\n\n", rate, blockSize);

    // 1. A minute at the default settings, as a host runs the engine.
    if (runs (1))
    {
        cpu_set_t before;
        CPU_ZERO (&before);
        (void) sched_getaffinity (0, sizeof (before), &before);
        const bool pinned = pinToOneCore();
        const int length = (int) rate * 60;
        const auto programme = bench::makeProgramme (length, rate);
        std::printf (
            "1. One minute of programme at the default settings (30 ms hop), called as the processor "
            "calls it, %s:\n",
            pinned ? "pinned to one core" : "NOT pinned (sched_setaffinity failed)");
        const auto measure = [&] (const char* label, auto&& configure, auto&& run, bool editorOpen = false) {
            auto engine = makeEngine();
            if (engine == nullptr)
                return RunResult {};
            // An open editor reads what the blocks publish; as the message thread's pending work does
            // once it opens, the spectrum windows are made.
            std::unique_ptr<LoudnessPublicationReader> editorReader;
            if (editorOpen)
            {
                editorReader = std::make_unique<LoudnessPublicationReader> (
                    *engine, LoudnessPublicationReader::Needs::spectraAndCurves);
                engine->updatePublicationStorage();
            }
            configure (*engine);
            (void) run (*engine, programme); // warm-up pass
            const auto result = run (*engine, programme);
            printRealTime (label, result, 60.0);
            return result;
        };
        const auto defaults = measure (
            "no editor (as a host runs it)", [] (Loudness&) {}, hostWithoutEditor);
        (void) measure (
            "no editor, adaptive SPL off",
            [] (Loudness& engine) { engine.setBool (PARAM_BOOL_ADAPTIVE_SPL, false, false, nullptr); },
            hostAdaptiveSPLOff);
        const auto bypassed = measure (
            "no editor, bypassed (latency kept)", [] (Loudness&) {}, hostBypassed);
        const auto editor = measure (
            "editor open (spectra run, curves kept)", [] (Loudness&) {}, hostWithEditor, true);
        std::printf (
            "  at the defaults: %.1fx real time (target >= 400x on one core); %.1fx the bypassed path's "
            "cost; an editor costs %.1fx\n",
            60.0 / std::max (defaults.seconds, 1e-9),
            defaults.seconds / std::max (bypassed.seconds, 1e-9),
            editor.seconds / std::max (defaults.seconds, 1e-9));
        (void) sched_setaffinity (0, sizeof (before), &before);
    }

    // 2. The longest block while the stream is rebuilt in a loop.
    if (runs (2))
    {
        std::printf (
            "\n2. Block times while another thread rebuilds the stream in a loop (4 s each, no editor):\n");
        Loudness engine;
        if (! engine.prepareToPlay (blockSize, 2, 2, rate))
            return 1;
        bool realTime = false;
        const auto processEngine = [&engine] (juce::AudioBuffer<float>& block, std::int64_t position) {
            engine.process (2, 2, block, position, false);
        };
        // The machine's own floor: the same thread and pauses, with a fixed computation of about a
        // hop's median time in every third block. Its longest block is what this machine adds.
        FixedWork work;
        work.calibrate (0.25);
        int counter = 0;
        const auto floor = blockTimesWhile (
            [&] (juce::AudioBuffer<float>&, std::int64_t) {
                if (++counter % 3 == 0)
                    sink = sink + (float) work.run();
            },
            std::chrono::milliseconds (4000),
            realTime,
            [] { std::this_thread::sleep_for (std::chrono::milliseconds (1)); });
        printBlockTimes ("machine floor: fixed 0.25 ms work, 1 block in 3", floor);
        // The other thread is the host's message thread: it runs the engine's pending work.
        const auto reference =
            blockTimesWhile (processEngine, std::chrono::milliseconds (4000), realTime, [&] {
                engine.runPendingWork();
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            });
        printBlockTimes ("reference: no rebuilds", reference);
        int step = 0;
        const auto rebuildsBefore = engine.getRebuildCount();
        const auto times = blockTimesWhile (processEngine, std::chrono::milliseconds (4000), realTime, [&] {
            engine.runPendingWork();
            switch (step++ % 5)
            {
                case 0:
                    (void) engine.setStreamLayout (2, 2, true, rate);
                    break;
                case 1:
                    engine.setFloat (
                        PARAM_FLOAT_BLOCK_SIZE_MS, false, nullptr, step % 2 == 0 ? 20.0f : 30.0f);
                    break;
                case 2:
                    engine.setInt (PARAM_INT_PHASE_MODE, step % 2, false, nullptr);
                    break;
                case 3:
                    engine.setInt (PARAM_INT_FFT_WINDOW_SIZE, 5 + step % 3, false, nullptr);
                    break;
                default:
                    engine.resetMeters();
                    break;
            }
        });
        std::printf ("  (%llu rebuilds of the stream during the run; processing thread %s)\n",
                     (unsigned long long) (engine.getRebuildCount() - rebuildsBefore),
                     realTime ? "SCHED_FIFO" : "without a real-time policy (not permitted)");
        printBlockTimes ("while rebuilding", times);
    }

    // 3. The look-ahead with a 1000-hop window.
    if (runs (3))
    {
        std::printf ("\n3. Look-ahead of 1000 hops (1 ms hops, 1 s look-ahead), one hop:\n");
        constexpr int rows = 1001;
        LoudnessTimeline ring;
        (void) ring.initialize (1, 0);
        ring.reserveBlocks (rows);
        std::mt19937 random (3);
        std::uniform_real_distribution<float> level (-60.0f, 0.0f);
        for (int row = 0; row < rows; ++row)
            ring.at (row, LOUDNESS_TYPE_MOMENTARY, 0)->values[0] = level (random);
        for (const int mode : { LOUDNESS_LOOKAHEAD_AVERAGE,
                                LOUDNESS_LOOKAHEAD_PEAK,
                                LOUDNESS_LOOKAHEAD_PERCENTILE,
                                LOUDNESS_LOOKAHEAD_TRIMMED_MEAN,
                                LOUDNESS_LOOKAHEAD_WEIGHTED_AVERAGE,
                                LOUDNESS_LOOKAHEAD_TREND })
        {
            LoudnessLookaheadWindow window;
            window.reserve (rows);
            LoudnessRingWriteLog writes;
            std::vector<float> scratch;
            scratch.reserve (rows);
            constexpr int hops = 20000;

            const auto run = [&] (bool incremental) {
                int writeRow = 0, outputRow = 1;
                const auto start = Clock::now();
                for (int hop = 0; hop < hops; ++hop)
                {
                    ring.at (writeRow, LOUDNESS_TYPE_MOMENTARY, 0)->values[0] = level (random);
                    writes.note (writeRow);
                    LoudnessLookaheadReader reader;
                    reader.source = &ring;
                    reader.base = outputRow;
                    reader.length = rows;
                    const auto r = incremental ? window.evaluate (mode, rows - 1, reader, writes, scratch)
                                               : computeLookaheadStatistic (mode, rows - 1, reader, scratch);
                    sink = sink + r.primary;
                    writeRow = (writeRow + 1) % rows;
                    outputRow = (outputRow + 1) % rows;
                }
                return std::chrono::duration<double, std::nano> (Clock::now() - start).count() / hops;
            };
            const double exact = run (false);
            const double fast = run (true);
            std::printf ("  %-24s exact %9.0f ns   incremental %7.0f ns   %6.1fx faster\n",
                         getLookaheadModeText (mode),
                         exact,
                         fast,
                         exact / fast);
        }

        Loudness engine;
        engine.setInt (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES, false, nullptr);
        engine.setFloat (PARAM_FLOAT_BLOCK_SIZE, false, nullptr, 48.0f);
        engine.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, 1000.0f);
        engine.setFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, 1000.0f);
        engine.setInt (PARAM_INT_LOOKAHEAD_MODE_V2, LOUDNESS_LOOKAHEAD_PERCENTILE, false, nullptr);
        if (! engine.prepareToPlay (blockSize, 2, 2, rate))
            return 1;
        const auto programme = bench::makeProgramme ((int) rate * 10, rate);
        printRealTime (
            "engine, Pctile over 1000 hops, 10 s", runProgramme (engine, programme, false, [] {}), 10.0);
    }
    home.deleteRecursively();
    return 0;
}
