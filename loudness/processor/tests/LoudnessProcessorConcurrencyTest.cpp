// The processor with its threads as a host runs them: the audio thread processes blocks and applies
// host automation (the look-ahead, the refused look-ahead budget and other parameters) while the message
// thread moves the look-ahead host range (editor changes of the budget, its timer's work, asynchronous
// updates) and a host thread saves and loads states. Run under ThreadSanitizer by scripts/tsan.sh: a data
// race on the host range (or anywhere on these paths) fails it; here it also checks the outcome.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
// A low rate and short spectra keep every stream rebuild short under the sanitizer.
constexpr double rate = 22050.0;
constexpr int block = 256;

void useShortSpectra (PluginParams& store)
{
    store.setInt (PARAM_INT_FFT_WINDOW_SIZE, 0, false, nullptr);
}
} // namespace

TEST (LoudnessProcessorConcurrency, LookaheadRangeMovesWhileTheHostAutomatesOnTheAudioThread)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    useShortSpectra (store);
    prepareProcessor (processor, rate, block);
    store.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, 400.0f);
    auto* lookahead = processor.getFloatParameter (PARAM_FLOAT_LOOKAHEAD_MS_V2);
    auto* legacy = processor.getFloatParameter (PARAM_FLOAT_LOOKAHEAD_MS);
    auto* budget = processor.getFloatParameter (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS);
    auto* dryWet = processor.getFloatParameter (PARAM_FLOAT_DRY_WET);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> finite { true };
    std::thread audio ([&] {
        juce::Random random (5);
        juce::AudioBuffer<float> buffer (blockChannels (processor), block);
        const auto noise = makeNoise (blockChannels (processor), block, 0.3f);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            lookahead->setValueNotifyingHost (random.nextFloat());
            legacy->setValueNotifyingHost (random.nextFloat());
            budget->setValueNotifyingHost (random.nextFloat()); // refused: set back, re-notified later
            dryWet->setValueNotifyingHost (random.nextFloat());
            // What a host reads of the parameters while it automates them.
            (void) lookahead->getText (lookahead->getValue(), 16);
            (void) lookahead->getValueForText ("123.4");
            buffer.makeCopyOf (noise, true);
            processor.processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                if (! std::isfinite (buffer.getMagnitude (c, 0, block)))
                    finite = false;
            ++blocks;
        }
    });

    // A host thread saving and loading states meanwhile (its own thread, as JUCE's VST3 wrapper has it).
    std::thread host ([&] {
        while (! stop.load())
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    });

    // The message thread: editor changes of the budget, the timer's work and asynchronous updates.
    const float budgets[] = { 50.0f, 300.0f, 120.0f, 700.0f, 10.0f, 400.0f };
    for (int round = 0; round < 4; ++round)
        for (const float ms : budgets)
        {
            store.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, ms);
            processor.runMessageThreadWork();
            pumpMessages (5);
        }
    while (blocks.load() < 50)
        pumpMessages (5);
    stop = true;
    audio.join();
    host.join();

    // The host range follows once the last state load has settled (its work waits until then), and a
    // refusal the audio thread set back late (to a store value it read before the message thread's
    // last change) is brought to the value in effect by the message-thread work it asked for.
    const float expectedEnd = (float) std::max (0, store.getLookaheadBudget()) / (float) rate * 1000.0f;
    const auto settled = [&] {
        return lookahead->getRangeEnd() == expectedEnd &&
               budget->get() == store.getFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS);
    };
    for (int waited = 0; waited < 5000 && ! settled(); waited += 5)
    {
        processor.runMessageThreadWork();
        pumpMessages (5);
    }
    EXPECT_TRUE (finite.load());
    const float end = lookahead->getRangeEnd();
    EXPECT_FLOAT_EQ (end, expectedEnd);
    EXPECT_LE (store.getFloat (PARAM_FLOAT_LOOKAHEAD_MS_V2), end);
    EXPECT_LE (lookahead->get(), end);
    EXPECT_EQ (budget->get(), store.getFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS))
        << "the refused budget was set back";
}

TEST (LoudnessProcessorConcurrency, ARefusedBudgetSetBackLateTakesTheValueInEffect)
{
    // The audio thread sets a refused host change back to the store value it read; when the editor
    // changed the store in between, that older value lands in the host parameter after the editor's.
    // The message-thread work the refusal requests brings the host parameter to the value in effect.
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    useShortSpectra (store);
    prepareProcessor (processor, rate, block);
    store.setFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, 400.0f);
    auto* budget = processor.getFloatParameter (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS);
    ASSERT_NE (budget, nullptr);

    std::thread audio ([&] { budget->setValueNotifyingHost (0.9f); });
    audio.join();
    EXPECT_EQ (budget->get(), 400.0f) << "the refused change is set back at once";

    // The late write of an older value (10 ms), as the audio thread would leave it.
    ASSERT_TRUE (processor.setFloatParameter (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, true, 10.0f));
    ASSERT_EQ (budget->get(), 10.0f);
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS), 400.0f) << "the store never hears it";

    processor.runMessageThreadWork();
    pumpMessages (5);
    EXPECT_EQ (budget->get(), 400.0f);
}
} // namespace MARIVANE_UNITY_ID
