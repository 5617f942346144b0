// Theme parameters automated by the host on the audio thread, as a host does it: the engine forwards
// them to the look-and-feel manager through its theme hook on that thread, and the manager applies them
// only when the parameter relay delivers on the message thread. Meanwhile a render thread reads the
// colours as the editor's OpenGL thread does (the manager's colours at any time, the look-and-feel's
// JUCE colour table under the message-manager lock, as JUCE's OpenGL component painting holds it).
// Run under ThreadSanitizer by scripts/tsan.sh: a colour written on the audio thread while the render
// thread reads it is a reported race; here it also checks that the colours end up as the parameters say.

#include "ProcessorTestSupport.h"

#include "framework/core/params/PluginParamsRelay.h"
#include "framework/gui/lookandfeel/PluginLookAndFeel.h"
#include "framework/gui/lookandfeel/PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double rate = 22050.0;
constexpr int block = 256;
} // namespace

TEST (LoudnessThemeConcurrency, AutomatedThemeColoursAreAppliedOnTheMessageThreadOnly)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    LoudnessAudioProcessor processor;
    auto& engine = processor.getEngine();
    engine.setInt (PARAM_INT_FFT_WINDOW_SIZE, 0, false, nullptr);
    prepareProcessor (processor, rate, block);

    PluginLookAndFeelManager manager;
    PluginParamsRelay relay (processor.getParams());
    manager.attachRelay (relay);
    manager.setColoursFromParameters (processor.getParams());
    auto* lookAndFeel = manager.getLookAndFeel (1);
    engine.setThemeTarget (&manager);

    auto* normalRed = processor.getFloatParameter (PARAM_FLOAT_NORMAL_R);
    auto* sourceGreen = processor.getFloatParameter (PARAM_FLOAT_SOURCE_G);
    auto* dark = processor.getBoolParameter (PARAM_BOOL_PREFER_DARK);
    ASSERT_NE (normalRed, nullptr);
    ASSERT_NE (sourceGreen, nullptr);
    ASSERT_NE (dark, nullptr);

    std::atomic<bool> audioDone { false }, stopRender { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (blockChannels (processor), block);
        juce::MidiBuffer midi;
        for (int i = 0; i < 400; ++i)
        {
            normalRed->setValueNotifyingHost ((float) (i % 7) / 6.0f);
            sourceGreen->setValueNotifyingHost ((float) (i % 11) / 10.0f);
            dark->setValueNotifyingHost ((i / 25) % 2 == 0 ? 1.0f : 0.0f);
            buffer.clear();
            processor.processBlock (buffer, midi);
            normalRed->setValueNotifyingHost ((float) (i % 5) / 4.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        audioDone = true;
    });
    std::atomic<int> reads { 0 };
    std::atomic<bool> renderDone { false };
    std::thread render ([&] {
        while (! stopRender.load())
        {
            (void) manager.getColour (1);
            (void) manager.getBackgroundColour();
            {
                const juce::MessageManagerLock lock;
                (void) lookAndFeel->findColour (juce::Label::textColourId);
                (void) lookAndFeel->backgroundColour;
            }
            ++reads;
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
        renderDone = true;
    });

    while (! audioDone.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    audio.join();
    pumpMessages (100);
    relay.deliverPendingChanges();
    // The render thread may be waiting for the message-manager lock: keep the loop running until it ends.
    while (reads.load() == 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    stopRender = true;
    while (! renderDone.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    render.join();

    const auto expected = processor.getParams().getColours();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (manager.getUserColour (i).getARGB(), expected[(size_t) i]) << i;
    EXPECT_EQ (manager.isDarkMode(), processor.getParams().getBool (PARAM_BOOL_PREFER_DARK));
    EXPECT_EQ (lookAndFeel->backgroundColour.getBrightness() >= 0.5f, lookAndFeel->light);

    engine.setThemeTarget (nullptr);
    manager.detachRelay();
}
} // namespace MARIVANE_UNITY_ID
