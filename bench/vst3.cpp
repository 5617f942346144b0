// The built VST3 module as a host runs it: loaded through JUCE's VST3 hosting, stereo at 48 kHz in
// 512-sample blocks, default settings, no editor, the whole process pinned to one core.
//
// 1. Real-time factor over a minute of programme (noise under a slow level envelope), and the worst
//    block; reference: the same instance with the host's bypass parameter on (the module's dry path with
//    its latency), measured in the same run. Target: at least 80x real time.
// 2. Memory per instance after prepareToPlay: the heap in use (mallinfo2) and the resident set, for the
//    first instance (which also loads the contour kernels shared by every instance at that rate) and
//    on average over the next ones.

#include "bench/BenchProgramme.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int programmeSeconds = 60;
constexpr int extraInstances = 8;
using Clock = std::chrono::steady_clock;

juce::File bundlePath()
{
    // The module binary sits in <bundle>/Contents/<arch>-linux/.
    return juce::File (MARIVANE_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

struct Run
{
    double seconds = 0.0;
    double worstBlockMs = 0.0;
};

Run processProgramme (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& programme)
{
    const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    Run run;
    const auto start = Clock::now();
    for (int done = 0; done + blockSize <= programme.getNumSamples(); done += blockSize)
    {
        buffer.clear();
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, programme, c, done, blockSize);
        const auto blockStart = Clock::now();
        instance.processBlock (buffer, midi);
        run.worstBlockMs = std::max (
            run.worstBlockMs, std::chrono::duration<double, std::milli> (Clock::now() - blockStart).count());
    }
    run.seconds = std::chrono::duration<double> (Clock::now() - start).count();
    return run;
}

std::size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

std::size_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (std::size_t) sysconf (_SC_PAGESIZE);
}

juce::AudioProcessorParameter* bypassOf (juce::AudioPluginInstance& instance)
{
    if (auto* bypass = instance.getBypassParameter())
        return bypass;
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == "Bypass")
            return parameter;
    return nullptr;
}
} // namespace

int main()
{
    // One core for everything, the module's own threads included (they inherit the mask).
    cpu_set_t oneCore;
    CPU_ZERO (&oneCore);
    CPU_SET (sched_getcpu(), &oneCore);
    const bool pinned = sched_setaffinity (0, sizeof (oneCore), &oneCore) == 0;

    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath().getFullPathName());
    if (found.size() != 1)
    {
        std::fprintf (
            stderr, "bench_vst3: no plug-in found in %s\n", bundlePath().getFullPathName().toRawUTF8());
        return 1;
    }
    const auto description = *found[0];
    const auto create = [&] {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, rate, blockSize, error);
        if (instance == nullptr)
            std::fprintf (stderr, "bench_vst3: %s\n", error.toRawUTF8());
        return instance;
    };

    std::printf ("ZEM Marivane VST3 through JUCE's VST3 hosting: stereo, %.0f kHz, %d-sample blocks, default "
                 "settings, no editor, %s\n\n",
                 rate / 1000.0,
                 blockSize,
                 pinned ? "pinned to one core" : "NOT pinned (sched_setaffinity failed)");

    // 2. Memory first, on a quiet heap.
    const auto heapBefore = heapInUse();
    const auto residentBefore = residentBytes();
    auto instance = create();
    if (instance == nullptr)
        return 1;
    instance->prepareToPlay (rate, blockSize);
    const auto firstHeap = heapInUse() - heapBefore;
    const auto firstResident = residentBytes() - residentBefore;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> more;
    const auto heapMiddle = heapInUse();
    const auto residentMiddle = residentBytes();
    for (int i = 0; i < extraInstances; ++i)
    {
        more.push_back (create());
        if (more.back() == nullptr)
            return 1;
        more.back()->prepareToPlay (rate, blockSize);
    }
    const auto nextHeap = (heapInUse() - heapMiddle) / extraInstances;
    const auto nextResident = (residentBytes() - residentMiddle) / extraInstances;
    more.clear();
    std::printf ("Memory after prepareToPlay (heap in use / resident set):\n");
    std::printf ("  first instance (with the shared contour kernels): %7.1f MB / %7.1f MB\n",
                 (double) firstHeap / 1e6,
                 (double) firstResident / 1e6);
    std::printf ("  each further instance (mean of %d):              %7.1f MB / %7.1f MB\n\n",
                 extraInstances,
                 (double) nextHeap / 1e6,
                 (double) nextResident / 1e6);

    // 1. Real-time factor: the default settings against the bypassed module, one warm-up pass each.
    const auto programme = bench::makeProgramme ((int) (programmeSeconds * rate), rate);
    auto* bypass = bypassOf (*instance);
    if (bypass == nullptr)
    {
        std::fprintf (stderr, "bench_vst3: no bypass parameter\n");
        return 1;
    }
    const auto measure = [&] (bool bypassed) {
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        (void) processProgramme (*instance, programme);
        return processProgramme (*instance, programme);
    };
    const auto processed = measure (false);
    const auto bypassed = measure (true);
    const double audioSeconds = programmeSeconds;
    const double blockMs = blockSize / rate * 1000.0;
    std::printf ("Real-time factor over %d s of programme (target >= 80x):\n", programmeSeconds);
    std::printf ("  default settings:         %7.1fx   worst block %.3f ms of %.3f ms\n",
                 audioSeconds / processed.seconds,
                 processed.worstBlockMs,
                 blockMs);
    std::printf ("  bypassed (reference):     %7.1fx   worst block %.3f ms\n",
                 audioSeconds / bypassed.seconds,
                 bypassed.worstBlockMs);
    std::printf ("  processing costs %.1fx the bypassed path\n", processed.seconds / bypassed.seconds);
    std::printf ("\nReported latency: %d samples (%.1f ms)\n",
                 instance->getLatencySamples(),
                 instance->getLatencySamples() / rate * 1000.0);
    instance->releaseResources();
    return 0;
}
