// The editor's control surface while the host automates every host parameter from its audio thread and
// processes blocks, and the message thread applies the changes, stages and applies latency settings,
// switches pages and lays the surface out: the audio thread allocates nothing (the surface hears the
// changes through the parameter relay, which the audio thread only marks), and every control ends
// showing its parameter.

#include "framework/core/params/PluginParamIds.h"
#include "loudness/gui/content/LoudnessGui.h"
#include "loudness/gui/editor/LoudnessAudioProcessorEditor.h"
#include "loudness/gui/surface/LoudnessGuiStandard.h"
#include "loudness/processor/tests/ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessagePumping.h"
#include "tests/support/SanitizerScale.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr int block = 256;
} // namespace

TEST (ControlSurfaceConcurrency, TheHostAutomatesEveryParameterWhileTheSurfaceAppliesChanges)
{
    LoudnessAudioProcessor processor;
    LoudnessAudioProcessorEditor::install (processor);
    prepareProcessor (processor, 48000.0, block); // contour kernels of 48 kHz stay held
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (
        dynamic_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (editor->getContent(), nullptr);
    auto& surface = editor->getContent()->getSurface();
    ASSERT_TRUE (surface.isBuilt());

    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    std::atomic<std::size_t> allocations { 0 };
    std::thread audio ([&] {
        allocations = automateAndProcess (
            processor, block, 7, [&] (int) { return ! stop.load(); }, &rounds);
    });

    auto& controls = surface.getControls();
    auto& units = *controls.comboBoxes[PARAM_INT_BLOCK_SIZE_UNITS];
    juce::Random random (11);
    const int passes = sanitizer_scale::rounds (40, 12);
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    for (int i = 0; (rounds.load() < 2 || i < passes) && juce::Time::getMillisecondCounter() < end; ++i)
    {
        // The user stages a block-size unit, then applies or discards it; pages change meanwhile.
        units.setSelectedItemIndex (random.nextInt (juce::jmax (1, units.getNumItems())),
                                    juce::sendNotificationSync);
        if (i % 3 == 0)
            surface.getSettings().applySettings();
        else
            surface.getSettings().discardSettings (juce::sendNotificationSync);
        surface.getTabBars().setRememberedTab (LoudnessGuiStandard::TABS_MAIN, i % 7);
        surface.updateLayout();
        pumpMessages (5);
    }
    stop = true;
    audio.join();
    EXPECT_GE (rounds.load(), 1) << "the audio thread automated while the surface worked";
    if (allocation_counter::isAvailable())
    {
        EXPECT_EQ (allocations.load(), 0u) << "the audio thread allocated while the editor was open";
    }

    // Once the marks are delivered, every control shows its parameter. A delivery can mark again, and
    // the paced pump may rest after a slow round: wait until the relay has settled.
    processor.getMessagePump().deliverNow();
    EXPECT_TRUE (pumpUntil ([&] { return ! processor.getParamsRelay().hasPendingChanges(); }, 30000));
    pumpMessages (100);
    surface.applyPendingParameterChanges();
    const auto& params = processor.getParams();
    for (int i = 0; i < numPluginParamBools; ++i)
        EXPECT_EQ (controls.toggleButtons[(size_t) i]->getToggleState(), params.getBool (i)) << "bool " << i;
    for (int i = 0; i < numPluginParamInts; ++i)
        if (! controls.isStagedInt (i))
        {
            EXPECT_EQ (controls.getIntControlValue (i), params.getInt (i)) << "int " << i;
        }
}

} // namespace MARIVANE_UNITY_ID
