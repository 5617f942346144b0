// The processor towards a host: its main input bus under every sidechain mode, a silent off-grid change
// published to the host once without snapping the engine's value, publishing overlapped by a change
// from another thread (neither blocks the other), and a host change arriving once and not silent.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace LoudnessTestProcessorStateDetail
{
/** The host's side: which parameter indices it was told about, in order. */
class HostParameterObserver : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float) override
    {
        const std::lock_guard lock (mutex);
        parameterIndices.push_back (parameterIndex);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<int> indices() const
    {
        const std::lock_guard lock (mutex);
        return parameterIndices;
    }

private:
    mutable std::mutex mutex;
    std::vector<int> parameterIndices;
};

/** Runs a callback whenever one host parameter reports a change. */
class ParameterChangeObserver : public juce::AudioProcessorParameter::Listener
{
public:
    explicit ParameterChangeObserver (std::function<void()> onChange) : callback (std::move (onChange)) {}
    void parameterValueChanged (int, float) override { callback(); }
    void parameterGestureChanged (int, bool) override {}

private:
    std::function<void()> callback;
};

/** The silent flags of the changes of one float parameter that reach the store. */
class FloatSilenceObserver : public PluginParamsListener
{
public:
    explicit FloatSilenceObserver (int index) : watched (index) {}
    void floatChanged (int index, bool isSilent, float, float) override
    {
        if (index == watched)
            silent.push_back (isSilent);
    }

    const int watched;
    std::vector<bool> silent;
};

/** A waiting time that ends any wait of the overlap phase: generous, so only a real block reaches it. */
constexpr auto overlapTimeout = std::chrono::seconds (10);
} // namespace LoudnessTestProcessorStateDetail

void LoudnessTest::runAudioProcessorStateTest()
{
    using namespace LoudnessTestProcessorStateDetail;
    constexpr int playbackFloatParam = PARAM_FLOAT_INPUT_GAIN_V2;
    constexpr int publishedFloatParam = PARAM_FLOAT_OUTPUT_GAIN_V2;

    // The main input bus keeps its channels under every sidechain mode: the sidechain has its own bus.
    {
        ProcessorFixture fixture ("ZEMTest");
        auto& processor = *fixture.processor;
        const auto inputChannels = [&processor] {
            auto* bus = processor.getBus (true, 0);
            return bus != nullptr ? bus->getNumberOfChannels() : 0;
        };
        const int mainInputChannelCount = inputChannels();
        LOUDNESS_EXPECT (mainInputChannelCount == 2);
        for (const int mode : { 1, 2, 3, 4, 5 })
        {
            processor.getParams().setInt (PARAM_INT_SIDECHAIN_MODE_V2, mode, false, nullptr);
            const int inputChannelCount = inputChannels();
            std::ostringstream message;
            message << "inputChannelCount == mainInputChannelCount (sidechainMode: "
                    << getSidechainModeText (mode) << ", inputChannelCount: " << inputChannelCount
                    << ", mainInputChannelCount: " << mainInputChannelCount << ")";
            LOUDNESS_EXPECT_TEXT (inputChannelCount == mainInputChannelCount, message.str());
        }
    }

    // A silent change off the host's step grid reaches the host once; the engine keeps it unsnapped.
    if (PluginAudioParameterState::isFloatRegistered (publishedFloatParam))
    {
        ProcessorFixture fixture ("ZEMTest");
        auto& publishingProcessor = *fixture.processor;
        auto* publishingLoudness = &fixture.engine();
        auto* hostParameter = publishingProcessor.getFloatParameter (publishedFloatParam);
        LOUDNESS_EXPECT (hostParameter != nullptr);
        const auto publishedRange = hostParameter->getNormalisableRange();
        const float publishedValue =
            publishingLoudness->getFloat (publishedFloatParam) - 1.0f + 0.25f * publishedRange.interval;

        HostParameterObserver hostNotifications;
        publishingProcessor.addListener (&hostNotifications);
        publishingLoudness->setFloat (publishedFloatParam, true, nullptr, publishedValue);
        publishingProcessor.removeListener (&hostNotifications);

        LOUDNESS_EXPECT (publishedRange.snapToLegalValue (publishedValue) != publishedValue &&
                         publishingLoudness->getFloat (publishedFloatParam) == publishedValue);
        LOUDNESS_EXPECT (hostNotifications.indices() ==
                         std::vector<int> { hostParameter->getParameterIndex() });
        LOUDNESS_EXPECT (publishingLoudness->getFloat (publishedFloatParam) == publishedValue);
    }

    // Publishing overlapped by a change from another thread: each side runs while the other waits
    // inside its host callback, so neither holds a lock the other needs.
    if (PluginAudioParameterState::isFloatRegistered (playbackFloatParam) &&
        PluginAudioParameterState::isFloatRegistered (publishedFloatParam))
    {
        ProcessorFixture fixture ("ZEMTest");
        auto& overlappingProcessor = *fixture.processor;
        auto* overlappingLoudness = &fixture.engine();
        auto* playbackHostParameter = overlappingProcessor.getFloatParameter (playbackFloatParam);
        auto* publishedHostParameter = overlappingProcessor.getFloatParameter (publishedFloatParam);
        LOUDNESS_EXPECT (playbackHostParameter != nullptr && publishedHostParameter != nullptr);

        const float playbackValue = overlappingLoudness->getFloat (playbackFloatParam) - 1.0f;
        const float publishedValue = overlappingLoudness->getFloat (publishedFloatParam) - 1.0f;

        std::promise<void> publishReached, publishFinished;
        auto publishReachedFuture = publishReached.get_future();
        auto publishFinishedFuture = publishFinished.get_future();
        // The promise is set once, however often the host parameter reports a change: a second set
        // would throw inside a host-parameter listener.
        std::once_flag publishReachedOnce;
        std::thread playbackThread;
        bool publishOverlapped = false;
        std::atomic<bool> playbackOverlapped { false };

        ParameterChangeObserver playbackObserver ([&] {
            std::call_once (publishReachedOnce, [&] { publishReached.set_value(); });
            const bool ready = publishFinishedFuture.wait_for (overlapTimeout) == std::future_status::ready;
            (void) playbackOverlapped.exchange (ready);
        });
        ParameterChangeObserver publishObserver ([&] {
            if (playbackThread.joinable())
                return;
            playbackThread = std::thread (
                [&] { overlappingLoudness->setFloat (playbackFloatParam, true, nullptr, playbackValue); });
            publishOverlapped = publishReachedFuture.wait_for (overlapTimeout) == std::future_status::ready;
        });
        playbackHostParameter->addListener (&playbackObserver);
        publishedHostParameter->addListener (&publishObserver);

        overlappingLoudness->setFloat (publishedFloatParam, true, nullptr, publishedValue);

        publishFinished.set_value();
        if (playbackThread.joinable())
            playbackThread.join();
        playbackHostParameter->removeListener (&playbackObserver);
        publishedHostParameter->removeListener (&publishObserver);
        LOUDNESS_EXPECT (publishOverlapped && playbackOverlapped);

        // A host change comes back to the engine once, not silent.
        FloatSilenceObserver publishedChanges (publishedFloatParam);
        overlappingLoudness->addListener (&publishedChanges);
        publishedHostParameter->setValueNotifyingHost (
            publishedHostParameter->convertTo0to1 (publishedHostParameter->get() + 1.0f));
        overlappingLoudness->removeListener (&publishedChanges);

        LOUDNESS_EXPECT (overlappingLoudness->getFloat (playbackFloatParam) == playbackValue);
        LOUDNESS_EXPECT (publishedChanges.silent == std::vector<bool> { false });
    }
}

void LoudnessTest::startAudioProcessorStateTests (PluginTests* runner)
{
    queueCase (runner, LOUDNESS_TEST_AUDIO_PROCESSOR_STATE, "AudioProcessorState", [] (LoudnessTest& test) {
        test.runAudioProcessorStateTest();
    });
}
