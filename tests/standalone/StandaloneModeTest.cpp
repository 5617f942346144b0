// The processor built inside the standalone application: 124 host parameters (the three plug-in-only
// rows are missing), no sidechain bus, and a gain-change write that stays idle.

#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/vst3host/ExpectedHostParameters.h"

#include <gtest/gtest.h>

// Checks the processor's buses and parameter list against the table of expected rows, walking the
// two in step, then asks the registration queries about single parameters.
TEST (StandaloneMode, ProcessorHas124HostParametersAndNoSidechain)
{
    // Fatal, because the counts below hold only in standalone mode.
    ASSERT_TRUE (PluginParams::isRunningStandalone());
    LoudnessAudioProcessor processor;

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");

    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 124);

    // The remaining rows keep their relative order.
    int hostIndex = 0;
    for (const auto& row : expected_host_parameters::rows)
    {
        // Skipped without advancing hostIndex, so later rows close up: were row 5 plug-in-only,
        // row 6 would be expected at host index 5.
        if (row.pluginOnly)
            continue;
        // JUCE's array gives a null pointer for an index past its end, so surplus rows fail the
        // next assertion.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[hostIndex]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, juce::String (row.id)) << "host index " << hostIndex;
        ++hostIndex;
    }

    EXPECT_FALSE (PluginAudioParameterState::isFloatRegistered (PARAM_FLOAT_GAIN_CHANGE_WRITE));
    EXPECT_FALSE (PluginAudioParameterState::isBoolRegistered (PARAM_BOOL_DELAY_COMPENSATION));
    EXPECT_FALSE (PluginAudioParameterState::isIntRegistered (PARAM_INT_GAIN_CHANGE_WRITE_MODE));
    // The counter-check: the query does not simply answer false for everything.
    EXPECT_TRUE (PluginAudioParameterState::isFloatRegistered (PARAM_FLOAT_ATTACK_MS));
    EXPECT_EQ (processor.getBypassParameter(), processor.getBoolParameter (PARAM_BOOL_BYPASS));
}

TEST (StandaloneMode, GainChangeWriteStaysIdleWithoutItsHostParameter)
{
    LoudnessAudioProcessor processor;
    auto& write = processor.getGainChangeWrite();
    EXPECT_FALSE (write.isRunning()) << "the 60 Hz timer starts only for a host parameter";
    // The store takes a mode even without a host parameter.
    processor.getParams().setInt (PARAM_INT_GAIN_CHANGE_WRITE_MODE, 2, false, nullptr);
    write.publish (511, true, 6.0f);
    // Called by hand, since no timer is running to deliver the published value.
    write.timerCallback();
    EXPECT_FALSE (write.isGestureOpen());
    EXPECT_EQ (processor.getParams().getFloat (PARAM_FLOAT_GAIN_CHANGE_WRITE), 0.0f);
}
