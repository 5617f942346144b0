// The longest processing calls of the built VST3 module while a user works with it, and where their time
// went: loaded through JUCE's VST3 hosting at 48 kHz stereo with a playing transport, one audio thread
// calling the module in real time, host automation moving a few parameters before most blocks, and the
// host's message thread opening, hiding, showing and closing the editor, flipping the theme, saving and
// restoring the state.
//
// Each block's wall time and the audio thread's CPU time in it are kept: a block whose wall time is far
// above its CPU time waited, for a lock another thread held (the audio thread blocked: a voluntary
// context switch) or for a CPU (it was preempted: an involuntary one); one whose CPU time is high computed.
// Printed: the block time's median, 99th and 99.9th percentile and maximum against the cycle (the block's
// length in real time), the ten longest blocks with what the host was doing then and which parameters it
// automated in them, and the longest block per host activity and per automated parameter.
//
// The most computing blocks are listed with their start on the monotonic clock, to be found in a profile
// (perf record -k CLOCK_MONOTONIC).
//
// Usage: DISPLAY=:N bench_vst3blocks [seconds, default 60] [--block=<samples, default 2048>]
//        [--vst3=<path of a .vst3 bundle>]

#include "bench/BenchVst3Bundle.h"
#include "tests/support/PlayingHead.h"
#include "tests/support/XDisplaySetup.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
using Clock = std::chrono::steady_clock;

juce::File defaultBundle()
{
    return juce::File (MARIVANE_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

/** Context switches of the calling thread: voluntary (it blocked: a lock, a page from disk) and
    involuntary (the scheduler took the CPU away). */
std::pair<long, long> threadSwitches()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return { usage.ru_nvcsw, usage.ru_nivcsw };
}

double threadCpuMs()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec * 1000.0 + (double) t.tv_nsec * 1.0e-6;
}

/** What the host's message thread is doing. */
enum Activity : int
{
    ACTIVITY_IDLE,
    ACTIVITY_OPENING,
    ACTIVITY_EDITOR_SHOWN,
    ACTIVITY_HIDING,
    ACTIVITY_HIDDEN,
    ACTIVITY_SHOWING,
    ACTIVITY_CLOSING,
    ACTIVITY_SAVING_STATE,
    ACTIVITY_LOADING_STATE,
    ACTIVITY_HOST_CHANGE,
    numActivities
};

const char* activityName (int activity)
{
    static const char* names[] = { "no editor",          "opening the editor", "editor shown",
                                   "hiding the editor",  "editor hidden",      "showing the editor",
                                   "closing the editor", "saving the state",   "loading the state",
                                   "a host-side change" };
    return activity >= 0 && activity < numActivities ? names[activity] : "?";
}

struct Block
{
    double wallMs = 0.0;
    double cpuMs = 0.0;
    int activity = ACTIVITY_IDLE;                ///< the host's activity when the block started
    std::array<int, 3> automated { -1, -1, -1 }; ///< host indices moved before the block
    long blocked = 0;          ///< times the audio thread blocked in the block (voluntary switches)
    long preempted = 0;        ///< times the scheduler took its CPU away (involuntary switches)
    double startSeconds = 0.0; ///< on the monotonic clock (to find the block in a profile)
};
} // namespace

int main (int argc, char** argv)
{
    double seconds = 60.0;
    int blockSize = 2048;
    auto bundle = defaultBundle();
    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp (argv[i], "--vst3=", 7) == 0)
            bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[i] + 7);
        else if (std::strncmp (argv[i], "--block=", 8) == 0)
            blockSize = std::max (32, std::atoi (argv[i] + 8));
        else if (std::atof (argv[i]) > 0.0)
            seconds = std::atof (argv[i]);
    }
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "bench_vst3blocks: needs an X display (DISPLAY) for the editor\n");
        return 1;
    }

    // The atoms a window manager would have made, which JUCE looks up without creating (Xvfb has none).
    if (! XDisplaySetup::announceWindowManagerAtoms())
    {
        std::fprintf (stderr, "bench_vst3blocks: the X display cannot be opened\n");
        return 1;
    }
    XDisplaySetup::installErrorHandler();
    juce::ScopedJuceInitialiser_GUI juceGui;
    // This host's own JUCE Desktop, made before anything plays, as a DAW's desktop exists long before its
    // transport starts: made at the first editor open instead, without an XSETTINGS manager it forks this
    // process to run gsettings, after which every page the audio thread writes faults once (copy on
    // write), and those faults, the host's own, were counted as the module's processing time.
    (void) juce::Desktop::getInstance().getDisplays();
    juce::VST3PluginFormat format;
    const auto found = bench::describeBundle (format, bundle, "bench_vst3blocks");
    if (! found.has_value())
        return 1;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found, rate, blockSize, error);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "bench_vst3blocks: %s\n", error.toRawUTF8());
        return 1;
    }
    PlayingHead head (rate);
    instance->setPlayHead (&head);
    instance->prepareToPlay (rate, blockSize);
    std::vector<int> automatable;
    int darkMode = -1;
    for (auto* parameter : instance->getParameters())
    {
        const auto name = parameter->getName (64);
        if (name == "Dark Mode")
            darkMode = parameter->getParameterIndex();
        if (parameter->isAutomatable() && name != "Bypass" && name != "Program")
            automatable.push_back (parameter->getParameterIndex());
    }
    const double cycleMs = blockSize / rate * 1000.0;
    std::printf (
        "ZEM Marivane VST3 (%s): %.0f s, %d-sample blocks (cycle %.2f ms), %zu automatable parameters\n",
        bundle.getFullPathName().toRawUTF8(),
        seconds,
        blockSize,
        cycleMs,
        automatable.size());

    std::atomic<int> activity { ACTIVITY_IDLE };
    std::atomic<bool> stop { false };
    std::vector<Block> blocks;
    blocks.reserve ((size_t) (seconds * rate / blockSize) + 1024);
    std::thread audio ([&] {
        std::mt19937 random (5);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        juce::AudioBuffer<float> buffer (
            std::max (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()),
            blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const auto period = std::chrono::duration<double> (blockSize / rate);
        auto next = Clock::now();
        auto& parameters = instance->getParameters();
        while (! stop && blocks.size() < blocks.capacity())
        {
            buffer.clear();
            for (int i = 0; i < blockSize; ++i)
            {
                const auto v = (float) (0.2 * std::sin (phase)) + 0.05f * (unit (random) * 2.0f - 1.0f);
                phase += juce::MathConstants<double>::twoPi * 1000.0 / rate;
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v);
            }
            Block block;
            block.activity = activity.load();
            if (unit (random) < 0.7f)
                for (auto& index : block.automated)
                {
                    index = automatable[(size_t) (unit (random) * (float) (automatable.size() - 1))];
                    parameters[index]->setValue (unit (random));
                }
            const auto start = Clock::now();
            block.startSeconds = std::chrono::duration<double> (start.time_since_epoch()).count();
            const double cpuStart = threadCpuMs();
            const auto switchesStart = threadSwitches();
            instance->processBlock (buffer, midi);
            block.cpuMs = threadCpuMs() - cpuStart;
            const auto switchesEnd = threadSwitches();
            block.blocked = switchesEnd.first - switchesStart.first;
            block.preempted = switchesEnd.second - switchesStart.second;
            block.wallMs = std::chrono::duration<double, std::milli> (Clock::now() - start).count();
            blocks.push_back (block);
            head.samples += blockSize;
            next += std::chrono::duration_cast<Clock::duration> (period);
            if (next < Clock::now())
                next = Clock::now();
            std::this_thread::sleep_until (next);
        }
    });

    // The host's message thread: the editor's life, the theme, the state, changes from its own views.
    const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    const auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
    std::mt19937 random (9);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    int opens = 0;
    // Five seconds of playing and automation first, without an editor: the stream's start-up apart from
    // the editor's.
    pump (5000);
    while (Clock::now() < deadline)
    {
        activity = ACTIVITY_OPENING;
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        ++opens;
        activity = ACTIVITY_EDITOR_SHOWN;
        for (int step = 0; step < 10 && Clock::now() < deadline; ++step)
        {
            pump (100);
            const float what = unit (random);
            if (what < 0.1f && darkMode >= 0)
            {
                activity = ACTIVITY_HOST_CHANGE;
                auto* dark = instance->getParameters()[darkMode];
                dark->setValueNotifyingHost (dark->getValue() > 0.5f ? 0.0f : 1.0f);
            }
            else if (what < 0.2f)
            {
                activity = ACTIVITY_SAVING_STATE;
                juce::MemoryBlock state;
                instance->getStateInformation (state);
                activity = ACTIVITY_LOADING_STATE;
                instance->setStateInformation (state.getData(), (int) state.getSize());
            }
            else if (what < 0.3f)
            {
                activity = ACTIVITY_HOST_CHANGE;
                auto* parameter = instance->getParameters()[automatable[(
                    size_t) (unit (random) * (float) (automatable.size() - 1))]];
                parameter->setValueNotifyingHost (unit (random));
            }
            activity = ACTIVITY_EDITOR_SHOWN;
        }
        activity = ACTIVITY_HIDING;
        editor->setVisible (false);
        activity = ACTIVITY_HIDDEN;
        pump (500);
        activity = ACTIVITY_SHOWING;
        editor->setVisible (true);
        activity = ACTIVITY_EDITOR_SHOWN;
        pump (500);
        activity = ACTIVITY_CLOSING;
        editor.reset();
        activity = ACTIVITY_IDLE;
        pump (500);
    }
    stop = true;
    audio.join();

    if (blocks.empty())
        return 1;
    std::vector<double> walls;
    for (const auto& b : blocks)
        walls.push_back (b.wallMs);
    std::sort (walls.begin(), walls.end());
    const auto percentile = [&] (double p) {
        return walls[std::min (walls.size() - 1, (size_t) (p * (double) walls.size()))];
    };
    std::printf ("%zu blocks, %d editor opens\n", blocks.size(), opens);
    std::printf (
        "block time: median %.3f ms, 99th %.3f ms, 99.9th %.3f ms, longest %.3f ms = %.2f x the cycle\n\n",
        percentile (0.5),
        percentile (0.99),
        percentile (0.999),
        walls.back(),
        walls.back() / cycleMs);

    auto& parameters = instance->getParameters();
    const auto names = [&] (const Block& b) {
        juce::String text;
        for (const int index : b.automated)
            if (index >= 0)
                text << (text.isEmpty() ? "" : ", ") << parameters[index]->getName (64);
        return text.isEmpty() ? juce::String ("none") : text;
    };
    std::vector<size_t> order (blocks.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort (
        order.begin(), order.end(), [&] (size_t a, size_t b) { return blocks[a].wallMs > blocks[b].wallMs; });
    std::printf (
        "the ten longest blocks (wall, CPU of the audio thread, waiting = wall - CPU; times it blocked "
        "(a lock) / was preempted):\n");
    for (size_t k = 0; k < std::min<size_t> (10, order.size()); ++k)
    {
        const auto& b = blocks[order[k]];
        std::printf ("  #%-6zu %8.3f ms  CPU %8.3f  waiting %8.3f  blocked %2ld / preempted %2ld  while "
                     "%-20s automated: %s\n",
                     order[k],
                     b.wallMs,
                     b.cpuMs,
                     b.wallMs - b.cpuMs,
                     b.blocked,
                     b.preempted,
                     activityName (b.activity),
                     names (b).toRawUTF8());
    }

    // The blocks that computed longest: what the audio thread itself did, whatever the machine's load.
    std::vector<size_t> byCpu = order;
    std::sort (
        byCpu.begin(), byCpu.end(), [&] (size_t a, size_t b) { return blocks[a].cpuMs > blocks[b].cpuMs; });
    std::printf ("\nthe ten blocks with the most CPU time of the audio thread:\n");
    for (size_t k = 0; k < std::min<size_t> (10, byCpu.size()); ++k)
    {
        const auto& b = blocks[byCpu[k]];
        std::printf ("  #%-6zu CPU %8.3f ms  wall %8.3f  at %.6f s  while %-20s automated: %s\n",
                     byCpu[k],
                     b.cpuMs,
                     b.wallMs,
                     b.startSeconds,
                     activityName (b.activity),
                     names (b).toRawUTF8());
    }

    std::printf ("\nlongest block per host activity (blocks, longest wall, its CPU):\n");
    for (int a = 0; a < numActivities; ++a)
    {
        const Block* longest = nullptr;
        int count = 0;
        for (const auto& b : blocks)
            if (b.activity == a)
            {
                ++count;
                if (longest == nullptr || b.wallMs > longest->wallMs)
                    longest = &b;
            }
        if (longest != nullptr)
            std::printf ("  %-22s %6d  %8.3f ms  CPU %8.3f\n",
                         activityName (a),
                         count,
                         longest->wallMs,
                         longest->cpuMs);
    }

    std::map<int, std::pair<double, double>> perParameter; // host index -> (longest wall, its CPU)
    for (const auto& b : blocks)
        for (const int index : b.automated)
            if (index >= 0 && b.wallMs > perParameter[index].first)
                perParameter[index] = { b.wallMs, b.cpuMs };
    std::vector<std::pair<int, std::pair<double, double>>> ranked (perParameter.begin(), perParameter.end());
    std::sort (ranked.begin(), ranked.end(), [] (const auto& a, const auto& b) {
        return a.second.first > b.second.first;
    });
    std::printf ("\nautomated parameters whose blocks ran longest (longest wall, its CPU):\n");
    for (size_t k = 0; k < std::min<size_t> (12, ranked.size()); ++k)
        std::printf ("  %-36s %8.3f ms  CPU %8.3f\n",
                     parameters[ranked[k].first]->getName (64).toRawUTF8(),
                     ranked[k].second.first,
                     ranked[k].second.second);
    instance->releaseResources();
    instance.reset();
    return 0;
}
