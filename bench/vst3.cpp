// The built VST3 module as a host runs it: loaded through JUCE's VST3 hosting, stereo in 512-sample
// blocks, default settings, no editor, the whole process pinned to one core.
//
// 1. Memory per instance after prepareToPlay at 48 kHz: the heap in use (mallinfo2) and the resident
//    set, for the first instance (which also loads what every instance at that rate shares: the
//    contour kernels and their partition spectra) and on average over the next ones (target: at most
//    12 MB of heap and 10 MB resident per further instance).
// 2. Real-time factor over a minute of programme (noise under a slow level envelope) and the worst
//    block: at the defaults at 48 kHz (target: at least 400x), with adaptive SPL off, with the host's
//    bypass on (the module's dry path with its latency), and at the defaults at 44.1 and 96 kHz. Each
//    after one untimed pass.
//
// Usage: bench_vst3 [--vst3=<path of a .vst3 bundle>] (default: the one this build made)

#include "bench/BenchProgramme.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int programmeSeconds = 60;
constexpr int extraInstances = 8;
constexpr double realTimeTarget = 400.0;
constexpr double heapTargetMb = 12.0;
constexpr double residentTargetMb = 10.0;
using Clock = std::chrono::steady_clock;

juce::File defaultBundle()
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

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

juce::AudioProcessorParameter* bypassOf (juce::AudioPluginInstance& instance)
{
    if (auto* bypass = instance.getBypassParameter())
        return bypass;
    return parameterNamed (instance, "Bypass");
}

void setAndSettle (juce::AudioProcessorParameter& parameter, float value)
{
    parameter.setValueNotifyingHost (value);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
} // namespace

int main (int argc, char** argv)
{
    auto bundle = defaultBundle();
    for (int i = 1; i < argc; ++i)
        if (std::strncmp (argv[i], "--vst3=", 7) == 0)
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i] + 7);

    // One core for everything, the module's own threads included (they inherit the mask).
    cpu_set_t oneCore;
    CPU_ZERO (&oneCore);
    CPU_SET (sched_getcpu(), &oneCore);
    const bool pinned = sched_setaffinity (0, sizeof (oneCore), &oneCore) == 0;

    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.size() != 1)
    {
        std::fprintf (stderr, "bench_vst3: no plug-in found in %s\n", bundle.getFullPathName().toRawUTF8());
        return 1;
    }
    const auto description = *found[0];
    const auto create = [&] (double sampleRate) {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
        if (instance == nullptr)
            std::fprintf (stderr, "bench_vst3: %s\n", error.toRawUTF8());
        else
            instance->prepareToPlay (sampleRate, blockSize);
        return instance;
    };

    std::printf ("ZEM Marivane VST3 (%s) through JUCE's VST3 hosting: stereo, %d-sample blocks, default "
                 "settings, no editor, %s\n\n",
                 bundle.getFullPathName().toRawUTF8(),
                 blockSize,
                 pinned ? "pinned to one core" : "NOT pinned (sched_setaffinity failed)");

    // 1. Memory first, on a quiet heap.
    const auto heapBefore = heapInUse();
    const auto residentBefore = residentBytes();
    auto instance = create (rate);
    if (instance == nullptr)
        return 1;
    const auto firstHeap = heapInUse() - heapBefore;
    const auto firstResident = residentBytes() - residentBefore;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> more;
    const auto heapMiddle = heapInUse();
    const auto residentMiddle = residentBytes();
    for (int i = 0; i < extraInstances; ++i)
    {
        more.push_back (create (rate));
        if (more.back() == nullptr)
            return 1;
    }
    const auto nextHeap = (double) (heapInUse() - heapMiddle) / extraInstances / 1e6;
    const auto nextResident = (double) (residentBytes() - residentMiddle) / extraInstances / 1e6;
    more.clear();
    std::printf ("1. Memory after prepareToPlay at 48 kHz (heap in use / resident set):\n");
    std::printf ("  first instance (with what every instance shares):  %7.1f MB / %7.1f MB\n",
                 (double) firstHeap / 1e6,
                 (double) firstResident / 1e6);
    std::printf (
        "  each further instance (mean of %d):               %7.1f MB / %7.1f MB   (targets <= %.0f MB "
        "/ %.0f MB: %s)\n\n",
        extraInstances,
        nextHeap,
        nextResident,
        heapTargetMb,
        residentTargetMb,
        nextHeap <= heapTargetMb && nextResident <= residentTargetMb ? "met" : "NOT MET");

    // 2. Real-time factors.
    std::printf ("2. Real-time factor over %d s of programme, one untimed pass first:\n", programmeSeconds);
    const auto print = [] (const char* label, const Run& run, double sampleRate) {
        std::printf ("  %-36s %8.1fx real time   worst block %6.3f ms of %.3f ms\n",
                     label,
                     programmeSeconds / run.seconds,
                     run.worstBlockMs,
                     blockSize / sampleRate * 1000.0);
    };
    const auto measure = [] (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& programme) {
        (void) processProgramme (plugin, programme);
        return processProgramme (plugin, programme);
    };
    const auto programme = bench::makeProgramme ((int) (programmeSeconds * rate), rate);
    auto* bypass = bypassOf (*instance);
    auto* adaptive = parameterNamed (*instance, "Adaptive SPL");
    if (bypass == nullptr || adaptive == nullptr)
    {
        std::fprintf (stderr, "bench_vst3: no %s parameter\n", bypass == nullptr ? "bypass" : "Adaptive SPL");
        return 1;
    }
    const auto defaults = measure (*instance, programme);
    print ("defaults, 48 kHz", defaults, rate);
    setAndSettle (*adaptive, 0.0f);
    print ("adaptive SPL off, 48 kHz", measure (*instance, programme), rate);
    setAndSettle (*adaptive, 1.0f);
    setAndSettle (*bypass, 1.0f);
    const auto bypassed = measure (*instance, programme);
    print ("bypassed (latency kept), 48 kHz", bypassed, rate);
    setAndSettle (*bypass, 0.0f);
    const int latency = instance->getLatencySamples();
    instance->releaseResources();
    instance.reset();
    for (const double otherRate : { 44100.0, 96000.0 })
    {
        auto other = create (otherRate);
        if (other == nullptr)
            return 1;
        const auto otherProgramme = bench::makeProgramme ((int) (programmeSeconds * otherRate), otherRate);
        const auto label = juce::String ("defaults, ") + juce::String (otherRate / 1000.0, 1) + " kHz";
        print (label.toRawUTF8(), measure (*other, otherProgramme), otherRate);
        other->releaseResources();
    }
    const double factor = programmeSeconds / defaults.seconds;
    std::printf ("  at the defaults: %.1fx real time (target >= %.0fx: %s); %.1fx the bypassed path's cost\n",
                 factor,
                 realTimeTarget,
                 factor >= realTimeTarget ? "met" : "NOT MET",
                 defaults.seconds / bypassed.seconds);
    std::printf ("\nReported latency at 48 kHz: %d samples (%.1f ms)\n", latency, latency / rate * 1000.0);
    return 0;
}
