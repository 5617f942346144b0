// The gain-change write: the compatibility path (timer, gesture, snapping, no resend of small moves,
// return to 0 when the transport stops), the native path under the VST3 wrapper, the block entry's
// publication of the engine's gain change, and the reset after a state load or an A/B recall.

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** Counts the gestures of one parameter. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p)
    {
        parameter.addListener (this);
    }
    ~GestureCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

    juce::AudioProcessorParameter& parameter;
    int begun = 0, ended = 0;
};

/** A processor built as the VST3 wrapper builds it. */
std::unique_ptr<LoudnessAudioProcessor> makeVst3Processor()
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<LoudnessAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}
} // namespace

TEST (LoudnessGainChangeWrite, CompatibilityWritesInsideAGestureFromTheTimer)
{
    for (const int mode :
         { LoudnessGainChangeWriteFeature::MODE_COMPATIBILITY, LoudnessGainChangeWriteFeature::MODE_NATIVE })
    {
        SCOPED_TRACE (mode == 1 ? "native outside VST3 behaves as compatibility" : "compatibility");
        LoudnessAudioProcessor processor;
        auto& store = processor.getParams();
        auto& write = processor.getGainChangeWrite();
        auto* parameter = processor.getFloatParameter (PARAM_FLOAT_GAIN_CHANGE_WRITE);
        store.setInt (PARAM_INT_GAIN_CHANGE_WRITE_MODE, mode, false, nullptr);
        GestureCounter gestures (*parameter);
        HostNotifications notifications (processor, parameter->getParameterIndex());

        // Published on the audio thread, sent by the timer: snapped to the step and the range.
        write.publish (511, true, 1.234f);
        EXPECT_EQ (parameter->get(), 0.0f) << "nothing before the timer";
        write.timerCallback();
        EXPECT_EQ (parameter->get(), 1.23f);
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE), 1.23f);
        EXPECT_EQ (gestures.begun, 1);
        EXPECT_TRUE (write.isGestureOpen());
        const auto sent = notifications.values.size();
        EXPECT_GE (sent, 1u);

        // A move below 0.001 dB is not sent again; a value past the range is written as its end.
        write.publish (511, true, 1.2304f);
        write.timerCallback();
        EXPECT_EQ (notifications.values.size(), sent);
        write.publish (511, true, 40.0f);
        write.timerCallback();
        EXPECT_EQ (parameter->get(), 35.0f);
        EXPECT_EQ (gestures.begun, 1) << "one gesture for the whole write";

        // The transport stops: the next tick ends the gesture and returns the parameter to 0.
        write.publish (511, false, 7.0f);
        write.timerCallback();
        EXPECT_EQ (parameter->get(), 0.0f);
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f);
        EXPECT_EQ (gestures.ended, 1);
        EXPECT_FALSE (write.isGestureOpen());
        EXPECT_EQ (notifications.values.back(), parameter->getValue()) << "the host hears the return to 0";
    }
}

TEST (LoudnessGainChangeWrite, DisabledWritesNothing)
{
    LoudnessAudioProcessor processor;
    auto& write = processor.getGainChangeWrite();
    auto* parameter = processor.getFloatParameter (PARAM_FLOAT_GAIN_CHANGE_WRITE);
    processor.getParams().setInt (
        PARAM_INT_GAIN_CHANGE_WRITE_MODE, LoudnessGainChangeWriteFeature::MODE_DISABLED, false, nullptr);
    write.publish (511, true, 6.0f);
    write.timerCallback();
    EXPECT_EQ (parameter->get(), 0.0f);
    EXPECT_FALSE (write.isGestureOpen());
}

TEST (LoudnessGainChangeWrite, NativeUnderVst3WritesFromTheAudioThreadWithoutAGesture)
{
    auto processor = makeVst3Processor();
    ASSERT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_VST3);
    auto& store = processor->getParams();
    auto& write = processor->getGainChangeWrite();
    auto* parameter = processor->getFloatParameter (PARAM_FLOAT_GAIN_CHANGE_WRITE);
    GestureCounter gestures (*parameter);
    HostNotifications notifications (*processor, parameter->getParameterIndex());

    // A gesture left open by the compatibility mode is ended once the mode is native.
    store.setInt (
        PARAM_INT_GAIN_CHANGE_WRITE_MODE, LoudnessGainChangeWriteFeature::MODE_COMPATIBILITY, false, nullptr);
    write.publish (255, true, 2.0f);
    write.timerCallback();
    ASSERT_TRUE (write.isGestureOpen());
    store.setInt (
        PARAM_INT_GAIN_CHANGE_WRITE_MODE, LoudnessGainChangeWriteFeature::MODE_NATIVE, false, nullptr);
    write.timerCallback();
    EXPECT_FALSE (write.isGestureOpen());
    EXPECT_EQ (gestures.ended, 1);

    // The block writes its value at once, with host notification (the wrapper's outgoing change).
    notifications.values.clear();
    write.publish (255, true, -3.456f);
    EXPECT_EQ (parameter->get(), -3.46f);
    ASSERT_EQ (notifications.values.size(), 1u);
    write.publish (255, true, -3.4605f);
    EXPECT_EQ (notifications.values.size(), 1u) << "moves below 0.001 dB are not sent";
    write.timerCallback();
    EXPECT_EQ (parameter->get(), -3.46f) << "the timer leaves the native write alone";
    // The audio thread leaves the store alone (a store change would post a message there); the
    // timer's tick brings the store's copy to the written value.
    EXPECT_EQ (store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE), -3.46f);
    EXPECT_EQ (gestures.begun, 1) << "no gesture in the native path";

    // Transport stopped: back to 0 from the block.
    write.publish (255, false, -3.0f);
    EXPECT_EQ (parameter->get(), 0.0f);
}

TEST (LoudnessGainChangeWrite, TheBlockEntryPublishesTheEngineGainChange)
{
    LoudnessAudioProcessor processor;
    prepareProcessor (processor);
    auto& store = processor.getParams();
    store.setInt (
        PARAM_INT_GAIN_CHANGE_WRITE_MODE, LoudnessGainChangeWriteFeature::MODE_COMPATIBILITY, false, nullptr);
    // A gain the contour filter applies: the Marivane gain in "Compensated Gain Control".
    store.setFloat (PARAM_FLOAT_MARIVANE_V3, false, nullptr, -6.0f);

    TestPlayHead head;
    head.playing = true;
    processor.setPlayHead (&head);
    const auto noise = makeNoise (blockChannels (processor), 512, 0.3f);
    juce::AudioBuffer<float> buffer (noise);
    juce::MidiBuffer midi;
    for (int block = 0; block < 400; ++block)
    {
        head.timeInSamples = block * 512;
        buffer.makeCopyOf (noise, true);
        processor.processBlock (buffer, midi);
    }
    auto& write = processor.getGainChangeWrite();
    write.timerCallback();
    const float gain = processor.getEngine().getGainReductionDb();
    EXPECT_NEAR (gain, -6.0f, 0.5f);
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_GAIN_CHANGE_WRITE)->get(), write.snap (gain));

    // The transport stops.
    head.playing = false;
    processor.processBlock (buffer, midi);
    write.timerCallback();
    EXPECT_EQ (processor.getFloatParameter (PARAM_FLOAT_GAIN_CHANGE_WRITE)->get(), 0.0f);
    processor.setPlayHead (nullptr);
}

// At the defaults (writing disabled) the 60 Hz timer must not keep waking the message thread of every
// instance for nothing; a mode that asks for it, from any thread, starts it again at the next round of
// the processor's message pump, and the timer rests again once the write has ended and returned to 0.
TEST (LoudnessGainChangeWrite, TheTimerRestsWhileThereIsNothingToWrite)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    auto& write = processor.getGainChangeWrite();
    auto* parameter = processor.getFloatParameter (PARAM_FLOAT_GAIN_CHANGE_WRITE);
    ASSERT_EQ (store.getInt (PARAM_INT_GAIN_CHANGE_WRITE_MODE),
               LoudnessGainChangeWriteFeature::MODE_DISABLED);
    write.timerCallback();
    EXPECT_FALSE (write.isRunning()) << "disabled and at 0: the first tick stops the timer";
    processor.runMessageThreadWork();
    EXPECT_FALSE (write.isRunning()) << "a round of the pump finds no work for it";

    for (const int mode :
         { LoudnessGainChangeWriteFeature::MODE_COMPATIBILITY, LoudnessGainChangeWriteFeature::MODE_NATIVE })
    {
        SCOPED_TRACE (mode);
        // The mode arrives as host automation does, off the message thread.
        std::thread host ([&] { store.setInt (PARAM_INT_GAIN_CHANGE_WRITE_MODE, mode, false, nullptr); });
        host.join();
        processor.runMessageThreadWork();
        EXPECT_TRUE (write.isRunning());
        write.publish (511, true, 2.5f);
        write.timerCallback();
        EXPECT_EQ (parameter->get(), 2.5f);
        EXPECT_TRUE (write.isRunning()) << "writing: the timer goes on";

        // Disabled again: the tick ends the gesture, returns to 0 and stops.
        store.setInt (
            PARAM_INT_GAIN_CHANGE_WRITE_MODE, LoudnessGainChangeWriteFeature::MODE_DISABLED, false, nullptr);
        write.timerCallback();
        EXPECT_EQ (parameter->get(), 0.0f);
        EXPECT_FALSE (write.isGestureOpen());
        EXPECT_FALSE (write.isRunning());
    }
}

TEST (LoudnessGainChangeWrite, StateLoadsAndSlotRecallsReturnItToZero)
{
    LoudnessAudioProcessor processor;
    auto& store = processor.getParams();
    auto& write = processor.getGainChangeWrite();
    auto* parameter = processor.getFloatParameter (PARAM_FLOAT_GAIN_CHANGE_WRITE);
    store.setInt (
        PARAM_INT_GAIN_CHANGE_WRITE_MODE, LoudnessGainChangeWriteFeature::MODE_COMPATIBILITY, false, nullptr);
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    const std::function<void()> resets[] = {
        [&] { processor.setStateInformation (state.getData(), (int) state.getSize()); },
        [&] { EXPECT_TRUE (processor.recallSlot (LoudnessABSlots::SLOT_B)); },
    };
    for (const auto& reset : resets)
    {
        write.publish (511, true, 4.0f);
        write.timerCallback();
        ASSERT_EQ (parameter->get(), 4.0f);
        write.publish (511, true, 5.0f);
        reset();
        EXPECT_EQ (parameter->get(), 0.0f);
        EXPECT_EQ (store.getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f);
        write.timerCallback();
        EXPECT_EQ (parameter->get(), 0.0f) << "nothing pending after the reset";
    }
}
} // namespace MARIVANE_UNITY_ID
