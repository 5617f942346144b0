// The preset manager's edit copy while host automation and the engine change parameters on another
// thread (as the audio thread does every hop): the copy is only written on the message thread, from
// the parameter relay, and never takes the runtime-only values. Run under ThreadSanitizer (tests/tsan)
// as well as in the ordinary build.

#include "framework/core/params/PluginParamIds.h"
#include "loudness/gui/presets/LoudnessPresetManager.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "loudness/processor/LoudnessPresetList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace MARIVANE_UNITY_ID
{

TEST (PresetManagerConcurrency, EditCopyTakesAutomationOnlyThroughTheRelay)
{
    LoudnessAudioProcessor processor;
    LoudnessPresetManager manager (processor, PRESET_TYPE_PRESETS);
    auto& list = manager.getList();
    manager.getListBox().deselectAllRows();
    manager.saveCurrentAs ("Automated");
    ASSERT_TRUE (manager.getLastMessage().isEmpty()) << manager.getLastMessage();
    const int index = list.size() - 1;
    manager.selectIndices ({ index });
    manager.beginEdit();
    ASSERT_TRUE (manager.isEditing());

    auto* attack = processor.getFloatParameter (PARAM_FLOAT_ATTACK_MS);
    ASSERT_NE (attack, nullptr);
    std::atomic<bool> running { true };
    std::atomic<int> rounds { 0 };
    std::thread automation ([&] {
        int i = 0;
        while (running.load())
        {
            attack->setValueNotifyingHost ((float) (i % 100) / 100.0f);
            processor.getParams().setFloat (PARAM_FLOAT_GAIN_REDUCTION, false, nullptr, -(float) (i % 12));
            processor.getParams().setFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE, false, nullptr, (float) (i % 7));
            ++i;
            rounds.store (i);
        }
    });
    // The message thread delivers and reads the copy meanwhile.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (rounds.load() < 2000 && juce::Time::getMillisecondCounter() < deadline)
    {
        processor.getParamsRelay().deliverPendingChanges();
        const auto floats = manager.getEditCopy().getProperty (LoudnessPresets::floatsKey, {});
        EXPECT_FALSE (floats.hasProperty ("gainReduction"));
        EXPECT_FALSE (floats.hasProperty ("gainChangeWrite"));
    }
    running.store (false);
    automation.join();
    attack->setValueNotifyingHost (0.42f);
    processor.getParamsRelay().deliverPendingChanges();
    manager.commitEdit();
    EXPECT_TRUE (manager.getLastMessage().isEmpty()) << manager.getLastMessage();

    const auto stored = list.getEntry (index).getProperty (LoudnessPresets::floatsKey, {});
    EXPECT_NEAR (
        static_cast<float> (stored.getProperty ("attackMs", 0.0f)), attack->convertFrom0to1 (0.42f), 1.0e-3f);
    EXPECT_FALSE (stored.hasProperty ("gainReduction"));
    EXPECT_FALSE (stored.hasProperty ("gainChangeWrite"));
}
} // namespace MARIVANE_UNITY_ID
