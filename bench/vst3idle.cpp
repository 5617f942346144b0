// What the built VST3 module costs a host process that never opens its editor: loaded through JUCE's
// VST3 hosting, as a DAW would, with 1 and with 16 instances, each prepared at 48 kHz stereo, first
// with the transport stopped and no audio, then playing (one audio thread runs every instance's
// 512-sample block each period, in real time, with a playing transport).
//
// For each phase: the CPU time per second of the module's own message thread (the thread JUCE's VST3
// wrapper starts; JUCE leaves it unnamed, so it is found as the module's thread that wakes most often
// while the first instance idles) with its wake-ups per second, the CPU time per second of every thread
// the module started (its message thread, its timer thread, its workers), and the CPU time per second of
// the whole process outside the audio thread, against the same process before the module was loaded
// (the reference: the host's own message loop, idle). Target: the process without its audio thread
// within 1 point of a core of the reference. JUCE's hosting side adds a 60 Hz timer of its own per
// instance (its parameter dispatcher) to the host's message and timer threads, which a DAW not built on
// JUCE does not have: the module's threads are printed apart from it (the host's timer thread is
// started in the reference, so that it is not counted as the module's). A second reference is the same
// host with as many stand-ins for that dispatcher as there are instances (a 60 Hz JUCE timer each, with
// nothing to flush, as the dispatcher has while nothing is automated) and nothing loaded: what the
// host's own per-instance work costs, which a DAW has for any plug-in. All three verdicts are printed.
// The host's message loop sleeps until an event comes, as a DAW's does (runHostLoop), so that the
// reference is not a loop that polls every millisecond.
//
// Usage: bench_vst3idle [seconds per phase, default 5] [--threads] [--vst3=<path of a .vst3 bundle>]
//        (--threads lists every thread's share in each phase)

#include "bench/BenchThreads.h"
#include "bench/BenchVst3Bundle.h"
#include "tests/support/PlayingHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace juce
{
// JUCE's Linux message loop, one event: waits in poll() until something is ready, dispatches it. (The
// same function JUCE's plug-in wrappers use; declared there, not in a public header.)
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr double targetPoints = 1.0;
using Clock = std::chrono::steady_clock;

juce::File defaultBundle()
{
    return juce::File (MARIVANE_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

/** Runs the host's message loop for `ms`, as a DAW's main loop runs: asleep in poll() until an event
    comes. (JUCE's runDispatchLoopUntil looks for events without waiting and sleeps 1 ms between looks:
    a thousand wake-ups a second of its own, which on a loaded machine would bury the module's figures.)
    A timer at the end wakes the loop for the last time. */
void runHostLoop (int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds (ms);
    auto ended = std::make_shared<std::atomic<bool>> (false);
    juce::Timer::callAfterDelay (std::max (1, ms), [ended] { *ended = true; });
    while (! *ended && Clock::now() < end + std::chrono::seconds (1))
        (void) juce::dispatchNextMessageOnSystemQueue (false);
}

/** One thread that runs every instance's block each period, in real time. */
class AudioThread
{
public:
    AudioThread (std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instancesToRun,
                 PlayingHead& headToUse)
        : instances (instancesToRun),
          head (headToUse),
          thread ([this] { run(); })
    {}
    ~AudioThread()
    {
        stop = true;
        thread.join();
    }
    double cpuSeconds() const { return bench::timesOf (tid.load()).cpuSeconds; }
    pid_t threadId() const { return tid.load(); }

private:
    void run()
    {
        tid = (pid_t) gettid();
        const auto period = std::chrono::duration<double> (blockSize / rate);
        juce::Random random (7);
        std::vector<juce::AudioBuffer<float>> buffers;
        for (auto& instance : instances)
            buffers.emplace_back (
                std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()),
                blockSize);
        juce::MidiBuffer midi;
        auto next = Clock::now();
        while (! stop)
        {
            for (size_t i = 0; i < instances.size(); ++i)
            {
                auto& buffer = buffers[i];
                buffer.clear();
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < blockSize; ++s)
                        buffer.setSample (c, s, 0.1f * (random.nextFloat() * 2.0f - 1.0f));
                instances[i]->processBlock (buffer, midi);
            }
            head.samples += blockSize;
            next += std::chrono::duration_cast<Clock::duration> (period);
            std::this_thread::sleep_until (next);
        }
    }

    std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instances;
    PlayingHead& head;
    std::atomic<bool> stop { false };
    std::atomic<pid_t> tid { 0 };
    std::thread thread;
};

struct Phase
{
    double messageThreadPercent = 0.0;
    double messageThreadWakeUps = 0.0;
    double modulePercent = 0.0;  ///< the threads the module started
    double processPercent = 0.0; ///< the whole process but the audio thread
};

/** Threads that existed before the module was loaded (the host's), and the audio thread. */
std::vector<pid_t> hostThreads;

/** The module's message thread: of the threads started since `before` was taken (JUCE's timer
    thread aside, which has a name), the one that woke most often over half a second of the host's
    message loop. JUCE names none of its other threads, so it is told apart by what it does. */
pid_t findMessageThread (const std::vector<bench::ThreadTimes>& before)
{
    const auto isNew = [&] (pid_t tid) {
        for (const auto& t : before)
            if (t.tid == tid)
                return false;
        return true;
    };
    const auto start = bench::allThreads();
    runHostLoop (500);
    pid_t best = 0;
    std::uint64_t mostWakeUps = 0;
    for (const auto& t : start)
    {
        if (! isNew (t.tid) || t.name.rfind ("JUCE Timer", 0) == 0)
            continue;
        const auto now = bench::timesOf (t.tid);
        if (now.wakeUps - t.wakeUps >= mostWakeUps)
        {
            mostWakeUps = now.wakeUps - t.wakeUps;
            best = t.tid;
        }
    }
    return best;
}

bool listThreads = false;

/** What JUCE's VST3 hosting runs on the host's side for each instance, without a module: its parameter
    dispatcher is a 60 Hz timer that flushes the values the audio thread changed (none while nothing is
    automated). */
class HostDispatcherStandIn : private juce::Timer
{
public:
    HostDispatcherStandIn() { startTimerHz (60); }
    ~HostDispatcherStandIn() override { stopTimer(); }

private:
    void timerCallback() override {}
};

/** Runs the host's message loop for `seconds` and measures. */
Phase measure (double seconds, const AudioThread* audio, pid_t messageThread, pid_t audioThread = 0)
{
    const auto threadsBefore = bench::allThreads();
    const auto messageBefore = bench::timesOf (messageThread);
    const double processBefore = bench::processCpuSeconds();
    const double audioBefore = audio != nullptr ? audio->cpuSeconds() : 0.0;
    const auto start = Clock::now();
    runHostLoop ((int) (seconds * 1000.0));
    const double elapsed = std::chrono::duration<double> (Clock::now() - start).count();
    const double audioCpu = audio != nullptr ? audio->cpuSeconds() - audioBefore : 0.0;
    if (listThreads)
    {
        // Every thread that used more than a tenth of a point of a core, with its wake-ups.
        for (const auto& after : bench::allThreads())
            for (const auto& b : threadsBefore)
                if (b.tid == after.tid && after.cpuSeconds - b.cpuSeconds > 0.001 * elapsed)
                    std::printf ("    thread %d %-16s %6.2f %% %8.0f wake-ups/s%s%s\n",
                                 (int) after.tid,
                                 after.name.c_str(),
                                 100.0 * (after.cpuSeconds - b.cpuSeconds) / elapsed,
                                 (double) (after.wakeUps - b.wakeUps) / elapsed,
                                 after.tid == (pid_t) getpid() ? " (the host's message thread)" : "",
                                 after.tid == messageThread ? " (the module's message thread)" : "");
    }
    Phase phase;
    phase.processPercent = 100.0 * (bench::processCpuSeconds() - processBefore - audioCpu) / elapsed;
    const auto isHosts = [] (pid_t tid) {
        return std::find (hostThreads.begin(), hostThreads.end(), tid) != hostThreads.end();
    };
    for (const auto& after : bench::allThreads())
        if (! isHosts (after.tid) && after.tid != audioThread)
            for (const auto& b : threadsBefore)
                if (b.tid == after.tid)
                    phase.modulePercent += 100.0 * (after.cpuSeconds - b.cpuSeconds) / elapsed;
    if (messageThread != 0)
    {
        const auto messageAfter = bench::timesOf (messageBefore.tid);
        phase.messageThreadPercent = 100.0 * (messageAfter.cpuSeconds - messageBefore.cpuSeconds) / elapsed;
        phase.messageThreadWakeUps = (double) (messageAfter.wakeUps - messageBefore.wakeUps) / elapsed;
    }
    return phase;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 5.0;
    auto bundle = defaultBundle();
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "--vst3=", 7) == 0)
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i] + 7);
        else if (std::strcmp (argv[i], "--threads") == 0)
            listThreads = true;
        else if (std::atof (argv[i]) > 0.0)
            seconds = std::atof (argv[i]);
    }

    juce::ScopedJuceInitialiser_GUI juceGui;
    std::printf (
        "ZEM Marivane VST3 (%s) without an editor, through JUCE's VST3 hosting: %.0f s per phase\n\n",
        bundle.getFullPathName().toRawUTF8(),
        seconds);

    // The host's timer thread runs from the start (JUCE starts it with the first timer), so that the
    // threads the module starts can be told apart from the host's.
    juce::Timer::callAfterDelay (1, [] {});
    runHostLoop (50);
    // The reference: this process with the host's message loop running and nothing loaded.
    const auto reference = measure (seconds, nullptr, 0);
    std::printf ("reference (nothing loaded): process %.2f %% of a core\n", reference.processPercent);
    // The host with its per-instance dispatchers and nothing loaded, for 1 and 16 instances.
    std::map<int, double> hostReference;
    for (const int count : { 1, 16 })
    {
        std::vector<std::unique_ptr<HostDispatcherStandIn>> dispatchers;
        for (int i = 0; i < count; ++i)
            dispatchers.push_back (std::make_unique<HostDispatcherStandIn>());
        runHostLoop (200);
        hostReference[count] = measure (seconds, nullptr, 0).processPercent;
        std::printf ("host reference (%d 60 Hz dispatcher%s, nothing loaded): process %.2f %% of a core\n",
                     count,
                     count == 1 ? "" : "s",
                     hostReference[count]);
    }
    std::printf ("\n");

    // The threads of this process before the module is first loaded (its scan starts its threads).
    const auto threadsBefore = bench::allThreads();
    for (const auto& t : threadsBefore)
        hostThreads.push_back (t.tid);
    juce::VST3PluginFormat format;
    const auto found = bench::describeBundle (format, bundle, "bench_vst3idle");
    if (! found.has_value())
        return 1;
    const auto description = *found;

    std::printf ("%-28s %14s %12s %14s %14s %16s %16s\n",
                 "phase",
                 "message thread",
                 "wake-ups/s",
                 "module threads",
                 "process-audio",
                 "vs reference",
                 "vs host ref.");
    bool met = true;
    bool hostMet = true;
    bool moduleMet = true;
    PlayingHead head (rate);
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    pid_t messageThread = 0;
    for (const int count : { 1, 16 })
    {
        while ((int) instances.size() < count)
        {
            juce::String error;
            auto instance = format.createInstanceFromDescription (description, rate, blockSize, error);
            if (instance == nullptr)
            {
                std::fprintf (stderr, "bench_vst3idle: %s\n", error.toRawUTF8());
                return 1;
            }
            instance->setPlayHead (&head);
            instance->prepareToPlay (rate, blockSize);
            instances.push_back (std::move (instance));
        }
        // What preparing started (kernel loading, the first rounds of message-thread work) settles first.
        runHostLoop (2000);
        if (messageThread == 0)
            messageThread = findMessageThread (threadsBefore);
        for (const bool playing : { false, true })
        {
            std::unique_ptr<AudioThread> audio;
            if (playing)
            {
                audio = std::make_unique<AudioThread> (instances, head);
                runHostLoop (1000);
            }
            const auto phase =
                measure (seconds, audio.get(), messageThread, audio != nullptr ? audio->threadId() : 0);
            const double points = phase.processPercent - reference.processPercent;
            const double hostPoints = phase.processPercent - hostReference[count];
            met = met && points <= targetPoints;
            hostMet = hostMet && hostPoints <= targetPoints;
            moduleMet = moduleMet && phase.modulePercent <= targetPoints;
            const auto label = juce::String (count) + (count == 1 ? " instance, " : " instances, ") +
                               (playing ? "playing" : "stopped");
            std::printf ("%-28s %12.2f %% %12.0f %12.2f %% %12.2f %% %+13.2f pts %+13.2f pts\n",
                         label.toRawUTF8(),
                         phase.messageThreadPercent,
                         phase.messageThreadWakeUps,
                         phase.modulePercent,
                         phase.processPercent,
                         points,
                         hostPoints);
        }
    }
    std::printf ("\nthe threads the module started within %.0f point of a core in every phase: %s\n",
                 targetPoints,
                 moduleMet ? "met" : "NOT MET");
    std::printf ("process without its audio thread within %.0f point of a core of the reference (JUCE's "
                 "hosting dispatcher included): %s\n",
                 targetPoints,
                 met ? "met" : "NOT MET");
    std::printf ("process without its audio thread within %.0f point of a core of the host with as many "
                 "dispatchers and nothing loaded: %s\n",
                 targetPoints,
                 hostMet ? "met" : "NOT MET");
    for (auto& instance : instances)
        instance->releaseResources();
    instances.clear();
    return 0;
}
