#pragma once

// Fixtures of the processor tests: a play head whose report a test sets, an editor that counts the
// command messages it handles, a prepared processor, message-loop pumping and host-side parameter
// writes.

#include "loudness/engine/tests/EngineTestSupport.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <vector>

/** What a host play head reports; every part optional. */
class TestPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! reports)
            return {};
        PositionInfo info;
        info.setIsPlaying (playing);
        if (timeInSamples.has_value())
            info.setTimeInSamples (*timeInSamples);
        if (bpm.has_value())
            info.setBpm (*bpm);
        return info;
    }

    bool reports = true;
    bool playing = false;
    std::optional<juce::int64> timeInSamples;
    std::optional<double> bpm;
};

/** An editor that counts the command messages it handles and takes its refresh requests back as the
    product's editor does. */
class CountingEditor : public juce::AudioProcessorEditor
{
public:
    explicit CountingEditor (LoudnessAudioProcessor& p) : juce::AudioProcessorEditor (p), processor (p)
    {
        processor.addEditor (this);
    }

    void handleCommandMessage (int id) override
    {
        if (id >= 0 && id < (int) messages.size())
            ++messages[(std::size_t) id];
        if (id == LoudnessEditorSet::COMMAND_REFRESH || id == LoudnessEditorSet::COMMAND_SETTINGS_CHANGED)
        {
            const auto request = processor.takeEditorRefreshRequest (this);
            if (request.any())
                ++refreshes;
            if (request.settings)
                ++settingsRefreshes;
        }
    }

    LoudnessAudioProcessor& processor;
    std::array<int, 5> messages {};
    int refreshes = 0;
    int settingsRefreshes = 0;
};

/** Records the host notifications of one parameter (what JUCE's wrappers pass on to the host). */
struct HostNotifications : juce::AudioProcessorListener
{
    HostNotifications (juce::AudioProcessor& p, int index) : processor (p), hostIndex (index)
    {
        processor.addListener (this);
    }
    ~HostNotifications() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (index == hostIndex)
            values.push_back (value);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::AudioProcessor& processor;
    const int hostIndex;
    std::vector<float> values;
};

/** Runs the message loop for a while: posted messages and asynchronous updates are delivered. [message] */
inline void pumpMessages (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** Prepares a processor as a host would. */
inline void prepareProcessor (LoudnessAudioProcessor& processor, double rate = 48000.0, int block = 512)
{
    keepContourKernels();
    processor.setRateAndBufferSizeDetails (rate, block);
    processor.prepareToPlay (rate, block);
}

/** A host-side write of a parameter's normalised value (as automation or a generic editor makes it). */
inline void setHostValue (juce::AudioProcessorParameter* parameter, float normalised)
{
    ASSERT_NE (parameter, nullptr);
    parameter->setValueNotifyingHost (normalised);
}

/** The channels a processor's block buffer holds (main input and sidechain, or the outputs). */
inline int blockChannels (const juce::AudioProcessor& processor)
{
    return std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
}
