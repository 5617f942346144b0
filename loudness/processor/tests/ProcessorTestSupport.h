#pragma once

// Fixtures of the processor tests: a play head whose report a test sets, an editor that counts the
// command messages it handles, a prepared processor, message-loop pumping, host-side parameter
// writes and a host's audio thread automating every parameter.

#include "loudness/engine/tests/EngineTestSupport.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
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

/** Sets every host parameter to a random normalised value, as a host's automation does. The spectrum
    size stays among its three smallest (128 to 512 points): the message pump rebuilds the history at
    whatever size it reads, and a 65,536-point history holds about 200 MB of windows, too much to build
    again and again beside ThreadSanitizer's shadow memory. [audio] */
inline void automateEveryParameter (LoudnessAudioProcessor& processor, juce::Random& random)
{
    const juce::AudioProcessorParameter* fftSize = processor.getIntParameter (PARAM_INT_FFT_WINDOW_SIZE);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter == fftSize ? random.nextFloat() * 0.25f
                                                               : random.nextFloat());
}

/** A host's audio thread automating every parameter: a block, a round of automation and a block (the
    engine learns its audio thread and first-use paths run once), then, while `another (round)` holds,
    a round of automation and a block of noise, each counted in `rounds` when given. Returns the
    allocations made after the first round (0 without the allocation counter). [audio] */
inline std::size_t automateAndProcess (LoudnessAudioProcessor& processor,
                                       int block,
                                       juce::int64 seed,
                                       const std::function<bool (int)>& another,
                                       std::atomic<int>* rounds = nullptr)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (blockChannels (processor), block);
    const auto noise = makeNoise (blockChannels (processor), block, 0.3f);
    juce::MidiBuffer midi;
    buffer.makeCopyOf (noise, true);
    processor.processBlock (buffer, midi);
    automateEveryParameter (processor, random);
    processor.processBlock (buffer, midi);
    const allocation_counter::ScopedCount count;
    for (int round = 0; another (round); ++round)
    {
        automateEveryParameter (processor, random);
        buffer.makeCopyOf (noise, true);
        processor.processBlock (buffer, midi);
        if (rounds != nullptr)
            ++*rounds;
    }
    return count.allocations();
}
