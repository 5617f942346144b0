// The built VST3 module as a host runs it: loaded through JUCE's VST3 hosting, stereo in 512-sample
// blocks, default settings, no editor, the whole process pinned to one core.
//
// 1. Memory per instance after prepareToPlay at 48 kHz (reportInstanceMemory): the heap in use
//    (mallinfo2) and the resident set (/proc/self/smaps), for the first instance (which also loads what
//    every instance at that rate shares: the contour kernels and their partition spectra) and on average
//    over the next ones (targets: at most 4 MB of heap and 3 MB resident per further instance, at most
//    30 MB resident for the first beyond code and the module's read-only data). The resident set is
//    split into private memory (anonymous: heap, anonymous maps, written data) and pages of files
//    (code and read-only tables, shared with every process that maps them). Beside them the same
//    figures of a minimal processor made in this process (a stereo gain), the reference.
// 2. Real-time factor over a minute of programme (noise under a slow level envelope) and the worst
//    block: at the defaults at 48 kHz (target: at least 400x), with adaptive SPL off, with the host's
//    bypass on (the module's dry path with its latency), and at the defaults at 44.1 and 96 kHz. Each
//    after one untimed pass.
// 3. The filtering road (filteringRoad below): the preset "Mixing - Compensated Gain Control" with
//    Marivane gain -12 dB, so the contour filters and its kernel follows the adaptive reference level,
//    at 48 kHz in 512- and 64-sample blocks and at 44.1 and 96 kHz in 512-sample blocks, against a
//    plain FFT convolution of a kernel of the contour filter's length on the same programme and
//    blocks (BenchPlainConvolution.h), the runs interleaved.
//
// Usage: bench_vst3 [--vst3=<path of a .vst3 bundle>] [--filtering] [--memory] [--rate=<Hz>]
// [--block=<samples>] [--double] [--against=<path of another build's .vst3 bundle>] (default: the one
// this build made; --filtering runs section 3 alone, --memory section 1 alone; --double gives the
// plug-in 64-bit buffers in section 3, as a host that processes in double precision; --rate and --block keep
// only the filtering cases at that rate or block size; --against runs another build of the plug-in through
// the filtering cases too, in this process, its runs interleaved with ours, and prints our CPU against its (a
// machine's changing load then weighs on both alike) and whether the two builds' outputs are the same to the
// bit, or by how much they differ)

#include "bench/BenchPlainConvolution.h"
#include "bench/BenchProgramme.h"
#include "bench/BenchVst3Bundle.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <malloc.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int programmeSeconds = 60;
constexpr int extraInstances = 8;
constexpr double realTimeTarget = 400.0;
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

//==============================================================================
// 1. Memory per instance.

constexpr double furtherHeapTargetMb = 4.0;
constexpr double furtherResidentTargetMb = 3.0;
constexpr double firstResidentTargetMb = 30.0;
// A comparable effect measured outside this benchmark (by a host that loaded it): heap and resident set
// per further instance, MB. Printed for comparison only; nothing here loads it.
constexpr double outsideHeapMb = 3.4;
constexpr double outsideResidentMb = 0.8;

/** The resident set by what backs it, from /proc/self/smaps (bytes). */
struct Resident
{
    double total = 0.0;
    double anonymous = 0.0;  ///< private memory: heap, anonymous maps, written pages of data segments
    double moduleFile = 0.0; ///< pages of the module binary's data (read-only tables; its code is `code`)
    double code = 0.0;       ///< pages of executable mappings of any file (the module's and libraries' code)

    double files() const noexcept { return total - anonymous; }
    /** Beyond code and the module's own read-only data: private memory and other files' data pages. */
    double beyondCode() const noexcept { return total - code - moduleFile; }
    Resident operator- (const Resident& other) const noexcept
    {
        return {
            total - other.total, anonymous - other.anonymous, moduleFile - other.moduleFile, code - other.code
        };
    }
    Resident operator/ (double divisor) const noexcept
    {
        return { total / divisor, anonymous / divisor, moduleFile / divisor, code / divisor };
    }
};

Resident residentNow (const std::string& modulePath)
{
    Resident resident;
    std::ifstream smaps ("/proc/self/smaps");
    std::string line;
    bool inModule = false, executable = false;
    double mappingRss = 0.0;
    const auto field = [&line] (const char* name) {
        return (double) std::strtoull (line.c_str() + std::strlen (name), nullptr, 10) * 1024.0;
    };
    while (std::getline (smaps, line))
    {
        // A mapping's header: "start-end perms offset dev inode [path]"; its fields follow, one a line.
        if (! line.empty() && std::isxdigit ((unsigned char) line[0]) && line.find ('-') < line.find (' '))
        {
            const auto slash = line.find ('/');
            inModule = slash != std::string::npos && line.substr (slash) == modulePath;
            const auto perms = line.find (' ') + 1;
            executable = slash != std::string::npos && perms + 2 < line.size() && line[perms + 2] == 'x';
        }
        else if (line.rfind ("Rss:", 0) == 0)
        {
            mappingRss = field ("Rss:");
            resident.total += mappingRss;
        }
        else if (line.rfind ("Anonymous:", 0) == 0)
        {
            const auto anonymous = field ("Anonymous:");
            resident.anonymous += anonymous;
            if (executable)
                resident.code += mappingRss - anonymous;
            else if (inModule)
                resident.moduleFile += mappingRss - anonymous;
        }
    }
    return resident;
}

/** The module binary in a bundle (<bundle>/Contents/x86_64-linux/<name>.so), resolved. */
std::string moduleBinary (const juce::File& bundle)
{
    const auto binaries = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux");
    const auto found = binaries.findChildFiles (juce::File::findFiles, false, "*.so");
    return found.isEmpty() ? std::string() : found[0].getLinkedTarget().getFullPathName().toStdString();
}

/** A minimal processor made in this process: stereo in and out, one gain parameter. The reference. */
class MinimalProcessor final : public juce::AudioProcessor
{
public:
    MinimalProcessor()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo())
                              .withOutput ("Output", juce::AudioChannelSet::stereo()))
    {
        addParameter (gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", 0.0f, 1.0f, 1.0f));
    }
    const juce::String getName() const override { return "minimal"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        buffer.applyGain (gain->get());
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioParameterFloat* gain = nullptr;
};

/** Heap and resident set per instance of `count` made by `make` (MB), the instances kept meanwhile. */
template <typename Make>
std::pair<double, Resident> perInstance (int count, Make&& make, const std::string& modulePath)
{
    using Instance = decltype (make());
    std::vector<Instance> made;
    const auto heapBefore = heapInUse();
    const auto residentBefore = residentNow (modulePath);
    for (int i = 0; i < count; ++i)
    {
        made.push_back (make());
        if (made.back() == nullptr)
            return { -1.0, {} };
    }
    const auto heap = ((double) heapInUse() - (double) heapBefore) / count / 1e6;
    const auto resident = (residentNow (modulePath) - residentBefore) / (count * 1e6);
    return { heap, resident };
}

/** Prints the memory of the first and the further instances beside the minimal processor's and
    returns the first instance (null when an instance could not be made). */
template <typename Create>
std::unique_ptr<juce::AudioPluginInstance> reportInstanceMemory (Create&& create, const juce::File& bundle)
{
    const auto modulePath = moduleBinary (bundle);
    const auto heapBefore = heapInUse();
    const auto residentBefore = residentNow (modulePath);
    auto first = create (rate);
    if (first == nullptr)
        return nullptr;
    const auto firstHeap = ((double) heapInUse() - (double) heapBefore) / 1e6;
    const auto firstResident = residentNow (modulePath) - residentBefore;

    const auto further = perInstance (
        extraInstances, [&] { return create (rate); }, modulePath);
    if (further.first < 0.0)
        return nullptr;
    const auto reference = perInstance (
        extraInstances,
        [] {
            auto processor = std::make_unique<MinimalProcessor>();
            processor->setRateAndBufferSizeDetails (rate, blockSize);
            processor->prepareToPlay (rate, blockSize);
            return processor;
        },
        modulePath);

    std::printf (
        "1. Memory after prepareToPlay at 48 kHz: heap in use; resident set = private (anonymous) + "
        "file pages (code of the module and its libraries, the module's read-only data, other files)\n");
    std::printf (
        "  %-44s %9s   %9s = %9s + %9s  (code; module data)\n", "", "heap", "resident", "private", "files");
    const auto row = [] (const char* label, double heap, const Resident& r) {
        std::printf ("  %-44s %6.2f MB   %6.2f MB = %6.2f MB + %6.2f MB  (%5.2f; %5.2f MB)\n",
                     label,
                     heap,
                     r.total,
                     r.anonymous,
                     r.files(),
                     r.code,
                     r.moduleFile);
    };
    row ("first instance (with what instances share)", firstHeap, firstResident / 1e6);
    row ("each further instance (mean of 8)", further.first, further.second);
    std::printf ("  %-44s %6.1f KB   %6.1f KB = %6.1f KB + %6.1f KB\n",
                 "minimal processor made here (reference)",
                 reference.first * 1e3,
                 reference.second.total * 1e3,
                 reference.second.anonymous * 1e3,
                 reference.second.files() * 1e3);
    const auto furtherMet =
        further.first <= furtherHeapTargetMb && further.second.total <= furtherResidentTargetMb;
    const auto firstBeyondCode = firstResident.beyondCode() / 1e6;
    const auto firstMet = firstBeyondCode <= firstResidentTargetMb;
    std::printf (
        "  further instance: %.2f MB heap and %.2f MB resident above the reference's; targets <= %.0f "
        "MB and <= %.0f MB: %s (measured outside for a comparable effect: %.1f MB / %.1f MB)\n",
        further.first - reference.first,
        further.second.total - reference.second.total,
        furtherHeapTargetMb,
        furtherResidentTargetMb,
        furtherMet ? "met" : "NOT MET",
        outsideHeapMb,
        outsideResidentMb);
    std::printf (
        "  first instance: %.1f MB resident beyond code and the module's read-only data (%.1f MB of it "
        "private); target <= %.0f MB: %s\n\n",
        firstBeyondCode,
        firstResident.anonymous / 1e6,
        firstResidentTargetMb,
        firstMet ? "met" : "NOT MET");
    return first;
}

// 3. The filtering road. Kernel lengths of the contour filter at the rates run (LoudnessContourKernels.h);
// the reference convolves a kernel of the same length. Times are the process's CPU time, so a machine
// busy with other work slows the runs less than the wall clock would say.
double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
}

struct FilteringConfig
{
    double rate;
    int block;
    int kernelLength;
    bool doublePrecision = false; ///< the host's buffers are 64-bit (the plug-in convolves in double)
};

struct FilteringRun
{
    double seconds = 0.0;
    double outputDb = 0.0;            ///< output level against the input's, over the run
    juce::AudioBuffer<double> output; ///< the whole output, kept by the run that measures the level
};

/** The largest difference between two runs' outputs, in dB below full scale (-inf: the same to the bit). */
double largestDifferenceDb (const juce::AudioBuffer<double>& a, const juce::AudioBuffer<double>& b)
{
    double largest = 0.0;
    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            largest =
                std::max (largest, std::abs ((double) a.getSample (c, i) - (double) b.getSample (c, i)));
    return largest > 0.0 ? 20.0 * std::log10 (largest) : -std::numeric_limits<double>::infinity();
}

template <typename Sample>
FilteringRun filterProgrammeIn (juce::AudioPluginInstance& instance,
                                const juce::AudioBuffer<float>& programme,
                                int block,
                                bool measureLevel)
{
    const int channels = std::max (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<Sample> buffer (channels, block);
    juce::MidiBuffer midi;
    double inputSquares = 0.0, outputSquares = 0.0;
    FilteringRun run;
    if (measureLevel)
        run.output.setSize (2, programme.getNumSamples());
    const auto start = processCpuSeconds();
    for (int done = 0; done + block <= programme.getNumSamples(); done += block)
    {
        buffer.clear();
        for (int c = 0; c < 2; ++c)
        {
            const float* from = programme.getReadPointer (c, done);
            std::copy (from, from + block, buffer.getWritePointer (c));
        }
        instance.processBlock (buffer, midi);
        if (measureLevel)
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                {
                    const auto x = (double) programme.getSample (c, done + i),
                               y = (double) buffer.getSample (c, i);
                    inputSquares += x * x;
                    outputSquares += y * y;
                    run.output.setSample (c, done + i, y);
                }
    }
    run.seconds = processCpuSeconds() - start;
    run.outputDb = 10.0 * std::log10 (std::max (outputSquares, 1e-30) / std::max (inputSquares, 1e-30));
    return run;
}

FilteringRun filterProgramme (juce::AudioPluginInstance& instance,
                              const juce::AudioBuffer<float>& programme,
                              int block,
                              bool measureLevel = false)
{
    return instance.getProcessingPrecision() == juce::AudioProcessor::doublePrecision
               ? filterProgrammeIn<double> (instance, programme, block, measureLevel)
               : filterProgrammeIn<float> (instance, programme, block, measureLevel);
}

double convolveProgramme (bench::PlainFftConvolution& reference,
                          const juce::AudioBuffer<float>& programme,
                          int block)
{
    juce::AudioBuffer<float> buffer (2, block);
    const auto start = processCpuSeconds();
    for (int done = 0; done + block <= programme.getNumSamples(); done += block)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, programme, c, done, block);
        reference.process (buffer.getArrayOfWritePointers(), 2, block);
    }
    return processCpuSeconds() - start;
}

// An instance prepared for the filtering road: the preset, then Marivane gain -12 dB, settled.
std::unique_ptr<juce::AudioPluginInstance> filteringInstance (juce::VST3PluginFormat& format,
                                                              const juce::PluginDescription& description,
                                                              const FilteringConfig& config)
{
    constexpr const char* presetName = "Mixing - Compensated Gain Control";
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, config.rate, config.block, error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "bench_vst3: %s\n", error.toRawUTF8());
        return nullptr;
    }
    if (config.doublePrecision)
    {
        if (! instance->supportsDoublePrecisionProcessing())
        {
            std::fprintf (stderr, "bench_vst3: the plug-in does not process 64-bit audio\n");
            return nullptr;
        }
        instance->setProcessingPrecision (juce::AudioProcessor::doublePrecision);
    }
    instance->prepareToPlay (config.rate, config.block);
    int program = -1;
    for (int i = 0; i < instance->getNumPrograms(); ++i)
        if (instance->getProgramName (i) == presetName)
            program = i;
    auto* gain = parameterNamed (*instance, "Marivane gain");
    if (program < 0 || gain == nullptr)
    {
        std::fprintf (stderr, "bench_vst3: no %s\n", program < 0 ? "such preset" : "Marivane gain parameter");
        return nullptr;
    }
    instance->setCurrentProgram (program);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    setAndSettle (*gain, gain->getValueForText ("-12"));
    return instance;
}

/** `against`: another build's description (--against), run interleaved with ours, or null. */
bool filteringRoad (juce::VST3PluginFormat& format,
                    const juce::PluginDescription& description,
                    const juce::PluginDescription* against,
                    double onlyRate,
                    int onlyBlock,
                    bool doublePrecision)
{
    constexpr int rounds = 3;
    std::printf (
        "\n3. The filtering road: preset \"Mixing - Compensated Gain Control\", Marivane gain -12 dB, %d s "
        "of "
        "programme%s, best of %d interleaved runs,\n   against one FFT block convolution (overlap-add, "
        "single "
        "precision) of a kernel as long as the contour filter's%s:\n",
        programmeSeconds,
        doublePrecision ? " in 64-bit buffers" : "",
        rounds,
        against != nullptr ? ", and the other build given (--against) in the same process" : "");
    for (auto config : { FilteringConfig { 48000.0, 512, 8193 },
                         FilteringConfig { 44100.0, 512, 7681 },
                         FilteringConfig { 96000.0, 512, 13825 },
                         FilteringConfig { 48000.0, 64, 8193 } })
    {
        config.doublePrecision = doublePrecision;
        if ((onlyRate > 0.0 && config.rate != onlyRate) || (onlyBlock > 0 && config.block != onlyBlock))
            continue;
        auto instance = filteringInstance (format, description, config);
        std::unique_ptr<juce::AudioPluginInstance> other;
        if (instance == nullptr ||
            (against != nullptr && (other = filteringInstance (format, *against, config)) == nullptr))
            return false;

        const auto programme = bench::makeProgramme ((int) (programmeSeconds * config.rate), config.rate);
        std::vector<float> kernel ((std::size_t) config.kernelLength);
        std::uint32_t seed = 5;
        for (std::size_t i = 0; i < kernel.size(); ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            kernel[i] = (float) ((seed >> 8) * (1.0 / 16777216.0) - 0.5) *
                        std::exp (-6.0f * (float) i / (float) kernel.size());
        }
        bench::PlainFftConvolution reference;
        if (! reference.prepare (kernel, 2))
        {
            std::fprintf (stderr, "bench_vst3: the reference convolution could not be planned\n");
            return false;
        }

        const auto warm = filterProgramme (*instance, programme, config.block, true);
        const auto otherWarm =
            other != nullptr ? filterProgramme (*other, programme, config.block, true) : FilteringRun {};
        (void) convolveProgramme (reference, programme, config.block);
        double ours = 1e30, plain = 1e30, theirs = 1e30;
        for (int r = 0; r < rounds; ++r)
        {
            ours = std::min (ours, filterProgramme (*instance, programme, config.block).seconds);
            plain = std::min (plain, convolveProgramme (reference, programme, config.block));
            if (other != nullptr)
                theirs = std::min (theirs, filterProgramme (*other, programme, config.block).seconds);
        }
        std::printf (
            "  %5.1f kHz, %3d-sample blocks: %7.1fx real time (output %+5.1f dB), reference (FFT %5d) "
            "%7.1fx: %.2fx the reference's CPU\n",
            config.rate / 1000.0,
            config.block,
            programmeSeconds / ours,
            warm.outputDb,
            reference.getFftSize(),
            programmeSeconds / plain,
            ours / plain);
        if (other != nullptr)
        {
            const auto difference = largestDifferenceDb (warm.output, otherWarm.output);
            std::printf (
                "  %28s %7.1fx real time (output %+5.1f dB) for the other build: %.2fx the reference's "
                "CPU; this build takes %.3fx its CPU; outputs %s\n",
                "",
                programmeSeconds / theirs,
                otherWarm.outputDb,
                theirs / plain,
                ours / theirs,
                std::isinf (difference)
                    ? "the same to the bit"
                    : juce::String::formatted ("differ by at most %.1f dBFS", difference).toRawUTF8());
        }
        instance->releaseResources();
        if (other != nullptr)
            other->releaseResources();
    }
    return true;
}
} // namespace

int main (int argc, char** argv)
{
    auto bundle = defaultBundle();
    bool filteringOnly = false, memoryOnly = false;
    double onlyRate = 0.0;
    int onlyBlock = 0;
    bool doublePrecision = false;
    juce::File againstBundle;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "--rate=", 7) == 0)
            onlyRate = std::atof (argv[i] + 7);
        if (std::strncmp (argv[i], "--block=", 8) == 0)
            onlyBlock = std::atoi (argv[i] + 8);
        if (std::strncmp (argv[i], "--against=", 10) == 0)
            againstBundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i] + 10);
        if (std::strncmp (argv[i], "--vst3=", 7) == 0)
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i] + 7);
        filteringOnly = filteringOnly || std::strcmp (argv[i], "--filtering") == 0;
        memoryOnly = memoryOnly || std::strcmp (argv[i], "--memory") == 0;
        doublePrecision = doublePrecision || std::strcmp (argv[i], "--double") == 0;
    }

    // One core for everything, the module's own threads included (they inherit the mask).
    cpu_set_t oneCore;
    CPU_ZERO (&oneCore);
    CPU_SET (sched_getcpu(), &oneCore);
    const bool pinned = sched_setaffinity (0, sizeof (oneCore), &oneCore) == 0;

    juce::ScopedJuceInitialiser_GUI juce;
    juce::VST3PluginFormat format;
    const auto found = bench::describeBundle (format, bundle, "bench_vst3");
    std::optional<juce::PluginDescription> against;
    if (! found.has_value() || (againstBundle != juce::File() &&
                                ! (against = bench::describeBundle (format, againstBundle, "bench_vst3"))))
        return 1;
    const auto description = *found;
    const auto* againstDescription = against.has_value() ? &*against : nullptr;
    if (filteringOnly)
        return filteringRoad (format, description, againstDescription, onlyRate, onlyBlock, doublePrecision)
                   ? 0
                   : 1;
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
    auto instance = reportInstanceMemory (create, bundle);
    if (instance == nullptr)
        return 1;
    if (memoryOnly)
        return 0;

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
    return filteringRoad (format, description, againstDescription, onlyRate, onlyBlock, doublePrecision) ? 0
                                                                                                         : 1;
}
