// Editors of the processor: the set of open editors, command messages to every open editor, coalesced
// refreshes, and requests from the audio thread that wait for the message thread.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace MARIVANE_UNITY_ID
{

TEST (LoudnessEditorMessages, TheSetFollowsTheOpenEditors)
{
    LoudnessAudioProcessor processor;
    auto& engine = processor.getEngine();
    EXPECT_EQ (processor.createEditor(), nullptr) << "the framework's editor (none yet)";

    auto first = std::make_unique<CountingEditor> (processor);
    auto second = std::make_unique<CountingEditor> (processor);
    EXPECT_EQ (processor.getNumEditors(), 2);
    // Publishing follows the readers of the engine (the renderer's model registers one), not the set.
    EXPECT_FALSE (engine.isPublicationWanted()) << "an editor that reads nothing";
    first.reset();
    EXPECT_EQ (processor.getNumEditors(), 1) << "one editor is still open";
    second.reset();
    EXPECT_EQ (processor.getNumEditors(), 0);
}

TEST (LoudnessEditorMessages, RefreshesCoalesceUntilTheEditorHandlesThem)
{
    LoudnessAudioProcessor processor;
    auto& engine = processor.getEngine();
    CountingEditor first (processor);
    CountingEditor second (processor);

    for (int i = 0; i < 3; ++i)
        engine.broadcastSettingsChanged();
    engine.broadcastParametersChanged();
    pumpMessages();
    for (const auto* editor : { &first, &second })
    {
        EXPECT_EQ (editor->messages[LoudnessEditorSet::COMMAND_SETTINGS_CHANGED], 1);
        EXPECT_EQ (editor->messages[LoudnessEditorSet::COMMAND_REFRESH], 1);
        EXPECT_EQ (editor->refreshes, 1) << "three notifications, one refresh";
        EXPECT_EQ (editor->settingsRefreshes, 1);
    }

    // Handled: the next notification posts again.
    engine.broadcastParametersChanged();
    pumpMessages();
    EXPECT_EQ (first.messages[LoudnessEditorSet::COMMAND_REFRESH], 2);
    EXPECT_EQ (first.refreshes, 2);
    EXPECT_EQ (first.settingsRefreshes, 1);
}

TEST (LoudnessEditorMessages, MiniModeAndSlotMessagesReachEveryEditor)
{
    LoudnessAudioProcessor processor;
    CountingEditor editor (processor);
    processor.getParams().setBool (PARAM_BOOL_MINI_MODE, true, false, nullptr);
    processor.getEngine().resetParameters (true, true, false);
    pumpMessages();
    EXPECT_EQ (editor.messages[LoudnessEditorSet::COMMAND_MINI_MODE_CHANGED], 2)
        << "on, then off by the reset";
    EXPECT_EQ (editor.messages[LoudnessEditorSet::COMMAND_AB_SLOTS_CHANGED], 1);
}

TEST (LoudnessEditorMessages, AudioThreadRequestsWaitForTheMessageThread)
{
    LoudnessAudioProcessor processor;
    CountingEditor editor (processor);
    auto* dryWet = processor.getFloatParameter (PARAM_FLOAT_DRY_WET);

    // Host automation on another thread only marks what is pending there (posting would allocate);
    // the message-thread timer posts it: one settings message and one refresh for all of it.
    std::thread audio ([&] {
        for (int i = 0; i < 10; ++i)
            dryWet->setValueNotifyingHost ((float) i / 10.0f);
        processor.getEngine().broadcastSettingsChanged();
    });
    audio.join();
    processor.runMessageThreadWork();
    pumpMessages();
    EXPECT_EQ (editor.messages[LoudnessEditorSet::COMMAND_SETTINGS_CHANGED], 1);
    EXPECT_EQ (editor.messages[LoudnessEditorSet::COMMAND_REFRESH], 1);
    EXPECT_EQ (editor.refreshes, 1);
}
} // namespace MARIVANE_UNITY_ID
