// The product's editor through the built VST3 module, as a DAW opens it: the module says it has one,
// the editor opens at its size on the Xvfb desktop and draws, and a hundred opens and closes while the
// processor runs blocks leave the process's memory bounded (each editor's OpenGL context, render
// targets and programs go with it).

#include "tests/vst3host/Vst3HostSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <thread>

namespace
{
using namespace vst3_host;

/** Resident memory of this process in MiB (Linux /proc). */
/** Resident memory, after the allocator has handed its free pages back (what an editor left behind
    shows; what the allocator merely keeps for later does not). */
double residentMiB()
{
    malloc_trim (0);
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace

TEST_F (Vst3Host, EditorOpensAndClosesAHundredTimesWithBoundedMemory)
{
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_TRUE (instance->hasEditor());
    instance->prepareToPlay (defaultRate, 512);

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random random (7);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            fillNoise (buffer, random);
            instance->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    double afterWarmUp = 0.0;
    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        ASSERT_NE (editor, nullptr) << "open " << i;
        if (i == 0)
        {
            EXPECT_EQ (editor->getWidth(), 1024);
            EXPECT_EQ (editor->getHeight(), 576);
        }
        editor->addToDesktop (0);
        editor->setVisible (true);
        pump (i % 10 == 0 ? 300 : 30);
        editor.reset();
        pump (5);
        if (i == 19)
            afterWarmUp = residentMiB();
    }
    pump (100);
    const double atEnd = residentMiB();
    stop = true;
    audio.join();
    instance->releaseResources();
    std::printf (
        "editor open/close: resident %.1f MiB after 20 opens, %.1f MiB after 100\n", afterWarmUp, atEnd);
    // Eighty editors with 1024 x 576 targets in three bit depths (about 16.5 MB each) would hold over a
    // gigabyte if any stayed. The tests draw through Mesa's software rasteriser under Xvfb, which keeps one
    // window-sized colour buffer for each window whose context JUCE's render thread made current, allocated
    // in glXMakeCurrent and never freed when JUCE tears the window down (a heap profile of a hundred opens
    // shows exactly one 1024 x 576 x 4-byte block per open, all inside the driver; a plain GLX program that
    // creates, draws and destroys such windows keeps nothing). Whether an open reaches its first frame
    // within its short pump depends on the machine's load, so the bound allows that block for every open
    // after the warm-up on top of the 48 MiB of allocator and font-cache noise.
    constexpr double driverWindowBufferMiB = 1024.0 * 576.0 * 4.0 / (1024.0 * 1024.0);
    constexpr double boundMiB = 48.0 + 80.0 * driverWindowBufferMiB;
    EXPECT_LT (atEnd - afterWarmUp, boundMiB)
        << "MiB after 20 opens " << afterWarmUp << ", after 100 " << atEnd;
}
