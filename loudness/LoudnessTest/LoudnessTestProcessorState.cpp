// The processor towards a host: its main input bus under every sidechain mode, a silent off-grid change
// published to the host once (through the silent bulk copy against the state saved before it) without
// snapping the engine's value, publishing overlapped by a change from another thread (neither blocks
// the other), and a host change arriving once and not silent.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/params/PluginParamIds.h"
#include "framework/core/params/PluginParamTexts.h"
#include "framework/standalone/PluginStateFiles.h"
#include "loudness/files/player/LoudnessAudioFilePlayer.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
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
        // The list can be read while a change is still arriving on another thread, so both the
        // write here and the copy in indices() take the lock.
        const std::lock_guard lock (mutex);
        parameterIndices.push_back (parameterIndex);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    // Returns a copy made under the lock, so a caller can compare the list without holding up
    // later notifications.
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
    // The callback runs inside the parameter's own notification, on the thread that made the
    // change. A callback that waits therefore holds that change open, which is what the overlap
    // phase below relies on.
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
        // Changes of other parameters are dropped, so the length of the list is the number of
        // times the watched one reached the store.
        if (index == watched)
            silent.push_back (isSilent);
    }

    const int watched;
    std::vector<bool> silent;
};

/** The host's copy of every parameter's normalised position, by host index. */
class HostParameterCopy : public juce::AudioProcessorListener
{
public:
    // Keeps only the latest position per parameter. An index outside the list is ignored, so the
    // list has to be filled before this listener is attached.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override
    {
        const std::lock_guard lock (mutex);
        if (parameterIndex >= 0 && (std::size_t) parameterIndex < values.size())
            values[(std::size_t) parameterIndex] = newValue;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    float get (std::size_t index) const
    {
        const std::lock_guard lock (mutex);
        // An index that was never filled reads as 0.0, the bottom of the normalised range, instead
        // of reading past the end.
        return index < values.size() ? values[index] : 0.0f;
    }

    // Filled directly by the test in the order of getParameters(), so that a position in this list
    // equals the parameter's host index.
    std::vector<float> values;

private:
    mutable std::mutex mutex;
};

/** The processor's parameters as a saved state holds them (the previous state of a publication). */
juce::ValueTree savedParameterState (LoudnessAudioProcessor& processor)
{
    // The snapshot shows the store as it is at the moment of the call. To serve as the previous
    // state it has to be taken before the change that is to be published; taken later, it would
    // already hold the new value and show no difference.
    return LoudnessStateSerialization (processor.getParams(), &processor)
        .createParameterState (LoudnessStateSerialization::ValueSource::store);
}

/** A waiting time that ends any wait of the overlap phase: generous, so only a real block reaches it. */
constexpr auto overlapTimeout = std::chrono::seconds (10);
} // namespace LoudnessTestProcessorStateDetail

// Each phase builds its own fixture, so changes made in one cannot reach the next. The two
// publishing phases run only when the float parameters they need are registered with the host; the
// bus phase and the persistence test at the end run regardless.
void LoudnessTest::runAudioProcessorStateTest()
{
    using namespace LoudnessTestProcessorStateDetail;
    constexpr int playbackFloatParam = PARAM_FLOAT_INPUT_GAIN_V2;
    constexpr int publishedFloatParam = PARAM_FLOAT_OUTPUT_GAIN_V2;

    // The main input bus keeps its channels under every sidechain mode: the sidechain has its own bus.
    {
        ProcessorFixture fixture ("ZEMTest");
        auto& processor = *fixture.processor;
        // Looks the bus up anew on each call, since a mode change could alter the layout. A
        // missing bus counts as 0 channels, so it fails the comparison instead of being
        // dereferenced.
        const auto inputChannels = [&processor] {
            auto* bus = processor.getBus (true, 0);
            return bus != nullptr ? bus->getNumberOfChannels() : 0;
        };
        // The reference count is read before any mode is set. Requiring it to be 2 keeps the loop
        // from passing on a count that was wrong from the start, such as 0 before and 0 after.
        const int mainInputChannelCount = inputChannels();
        LOUDNESS_EXPECT (mainInputChannelCount == 2);
        // The modes are set one after another on the same processor, so each pass also covers the
        // switch from the mode before it.
        for (const int mode : { 1, 2, 3, 4, 5 })
        {
            // Mind the argument order: setInt and setBool take the value right after the index,
            // while setFloat takes the silent flag second and the value last.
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
        // A whole unit down plus a quarter of a step puts the value between two grid points. With
        // a step of 0.1 and a current value of 0 on the grid, this gives -0.975, which the host's
        // range would snap to -1.0.
        const float publishedValue =
            publishingLoudness->getFloat (publishedFloatParam) - 1.0f + 0.25f * publishedRange.interval;

        // The state the host knew before the change; publishing tells it what differs from that state.
        const auto previousState = savedParameterState (publishingProcessor);
        publishingLoudness->setFloat (publishedFloatParam, true, nullptr, publishedValue);
        // Establishes the precondition of this phase: the value really is off the grid and the
        // engine took it exactly. If snapping left it unchanged, the last check of the phase could
        // not tell a kept value from a snapped one.
        LOUDNESS_EXPECT (publishedRange.snapToLegalValue (publishedValue) != publishedValue &&
                         publishingLoudness->getFloat (publishedFloatParam) == publishedValue);

        // Attached only after the silent change, so the list holds what the sync reports and
        // nothing from setFloat itself.
        HostParameterObserver hostNotifications;
        publishingProcessor.addListener (&hostNotifications);
        publishingProcessor.syncHostParametersSilently (previousState);
        publishingProcessor.removeListener (&hostNotifications);

        // Comparing the whole list covers two things at once: a second report of this parameter
        // fails, and so does a report of any parameter that did not change.
        LOUDNESS_EXPECT (hostNotifications.indices() ==
                         std::vector<int> { hostParameter->getParameterIndex() });
        // Read again after the sync, because a host position travelling back to the engine would
        // arrive snapped to the grid. The comparison is exact, so even a quarter of a step counts
        // as a failure.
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

        const auto previousState = savedParameterState (overlappingProcessor);
        const float playbackValue = overlappingLoudness->getFloat (playbackFloatParam) - 1.0f;
        // Leaves one silent difference from the saved state, so the sync has this parameter to
        // push and its host callback is entered.
        overlappingLoudness->setFloat (
            publishedFloatParam, true, nullptr, overlappingLoudness->getFloat (publishedFloatParam) - 1.0f);

        // The two promises form a handshake. The playback thread sets publishReached from inside
        // its host callback; the test thread sets publishFinished once the sync has returned. Each
        // side waits for the other's signal, so both can succeed only if the two changes were in
        // progress together.
        std::promise<void> publishReached, publishFinished;
        auto publishReachedFuture = publishReached.get_future();
        auto publishFinishedFuture = publishFinished.get_future();
        // The promise is set once, however often the host parameter reports a change: a second set
        // would throw inside a host-parameter listener.
        std::once_flag publishReachedOnce;
        std::thread playbackThread;
        bool publishOverlapped = false;
        // Written on the playback thread, hence atomic.
        std::atomic<bool> playbackOverlapped { false };

        // Runs on the playback thread during its own change. It first releases the publisher, then
        // stays in the callback until the sync has ended. If it waited before signalling, both
        // sides would sit until the timeout.
        ParameterChangeObserver playbackObserver ([&] {
            std::call_once (publishReachedOnce, [&] { publishReached.set_value(); });
            // wait_for leaves the future usable, so a repeated report can wait on it again and
            // returns at once when publishing is over; get() would use the future up on the first
            // call.
            const bool ready = publishFinishedFuture.wait_for (overlapTimeout) == std::future_status::ready;
            (void) playbackOverlapped.exchange (ready);
        });
        // Runs during the sync, when the published parameter is reported to the host. It starts
        // the competing change from there and keeps the sync waiting until that change has reached
        // its own host callback.
        ParameterChangeObserver publishObserver ([&] {
            // A repeated report leaves here. Assigning a new thread over one that is still
            // joinable would end the program through std::terminate.
            if (playbackThread.joinable())
                return;
            playbackThread = std::thread (
                [&] { overlappingLoudness->setFloat (playbackFloatParam, true, nullptr, playbackValue); });
            // If the sync held a lock that the playback thread needs, the signal could not come.
            // The wait then ends after 10 seconds with false, and the test reports a failure
            // instead of hanging.
            publishOverlapped = publishReachedFuture.wait_for (overlapTimeout) == std::future_status::ready;
        });
        // Both observers go on after the silent change above and before the sync, so the first
        // report of the published parameter they see is the one made by the sync.
        playbackHostParameter->addListener (&playbackObserver);
        publishedHostParameter->addListener (&publishObserver);

        // The sync compares the playback parameter with the saved state before it reaches the published
        // one (and so before the playback thread changes it): only the published one is pushed here.
        overlappingProcessor.syncHostParametersSilently (previousState);

        // Has to come before the join: the playback thread is still waiting for this signal in its
        // callback, and joining first would run into the full timeout and record a failed overlap.
        publishFinished.set_value();
        // The thread exists only if the published parameter was reported. Joining a thread that
        // was never started would throw.
        if (playbackThread.joinable())
            playbackThread.join();
        // Removed only after the join, when the playback thread can no longer call an observer.
        // The observers refer to locals of this block, so they must not stay registered beyond it.
        playbackHostParameter->removeListener (&playbackObserver);
        publishedHostParameter->removeListener (&publishObserver);
        LOUDNESS_EXPECT (publishOverlapped && playbackOverlapped);

        // A host change comes back to the engine once, not silent.
        FloatSilenceObserver publishedChanges (publishedFloatParam);
        overlappingLoudness->addListener (&publishedChanges);
        // The published change lowered this parameter by 1.0, so adding 1.0 brings it back to
        // about where it started and keeps it inside its range. The host interface takes
        // normalised positions, hence the conversion.
        publishedHostParameter->setValueNotifyingHost (
            publishedHostParameter->convertTo0to1 (publishedHostParameter->get() + 1.0f));
        overlappingLoudness->removeListener (&publishedChanges);

        // The value set by the playback thread has to survive the sync it overlapped: publishing
        // must not write an older position back over it.
        LOUDNESS_EXPECT (overlappingLoudness->getFloat (playbackFloatParam) == playbackValue);
        // One entry means the change was not echoed back to the store a second time, and false
        // means that listeners see it as an ordinary change.
        LOUDNESS_EXPECT (publishedChanges.silent == std::vector<bool> { false });
    }

    runAudioProcessorPersistenceTest();
}

// The processor of the first fixture lives through the whole method, and its live values and
// active slot carry over from block to block. Moving a block or adding a change between two of
// them can alter what later ones save. Reloads go into new processors, so a restored value cannot
// be a leftover of the one that saved it.
void LoudnessTest::runAudioProcessorPersistenceTest()
{
    using namespace LoudnessTestProcessorStateDetail;
    constexpr int probeFloatParam = PARAM_FLOAT_PANEL_PARAM1;
    constexpr int probeIntParam = PARAM_INT_LAYOUT_SOURCE_MODE;
    constexpr int probeBoolParam = PARAM_BOOL_BAR_MODE;
    constexpr int transientMeterFloatParam = PARAM_FLOAT_GAIN_REDUCTION;
    constexpr int transientOutputFloatParam = PARAM_FLOAT_GAIN_CHANGE_WRITE;
    constexpr int transientOutputModeIntParam = PARAM_INT_GAIN_CHANGE_WRITE_MODE;
    constexpr int restoreProbeParam = PARAM_FLOAT_OUTPUT_GAIN_V2;
    constexpr int SLOT_C = 2;
    constexpr int GAIN_CHANGE_WRITE_MODE_COMPATIBILITY = 2;
    // Steps capture locals by reference and callers use the results right after the call, so this
    // depends on runOnMessageThread returning only when the step has finished.
    const auto onMessageThread = [] (const std::function<void()>& step) {
        PluginTests::runOnMessageThread (step);
    };

    struct ProbeValues
    {
        float floatValue;
        int intValue;
        bool boolValue;
    };
    // Returns what the store reads back, not what was asked for. The expected values thus already
    // include any adjustment made when setting them, and later checks test only saving and
    // recalling.
    const auto setProbeValues = [&] (LoudnessAudioProcessor& processor, ProbeValues values) {
        auto& store = processor.getEngine();
        store.setFloat (probeFloatParam, false, nullptr, values.floatValue);
        store.setInt (probeIntParam, values.intValue, false, nullptr);
        store.setBool (probeBoolParam, values.boolValue, false, nullptr);
        return ProbeValues { store.getFloat (probeFloatParam),
                             store.getInt (probeIntParam),
                             store.getBool (probeBoolParam) };
    };
    // The float may differ by less than LOUDNESS_INC, while the integer and the switch have to
    // match exactly.
    const auto checkProbeValues = [this] (LoudnessAudioProcessor& processor, const ProbeValues& expected) {
        auto* currentLoudness = &processor.getEngine();
        LOUDNESS_EXPECT (std::abs (currentLoudness->getFloat (probeFloatParam) - expected.floatValue) <
                         LOUDNESS_INC);
        LOUDNESS_EXPECT (currentLoudness->getInt (probeIntParam) == expected.intValue);
        LOUDNESS_EXPECT (currentLoudness->getBool (probeBoolParam) == expected.boolValue);
    };
    const auto hasProbes = [] {
        return PluginAudioParameterState::isFloatRegistered (probeFloatParam) &&
               PluginAudioParameterState::isIntRegistered (probeIntParam) &&
               PluginAudioParameterState::isBoolRegistered (probeBoolParam);
    };
    const auto stateOf = [&] (LoudnessAudioProcessor& processor) {
        juce::MemoryBlock state;
        onMessageThread ([&] { processor.getStateInformation (state); });
        return state;
    };
    const auto loadState = [&] (LoudnessAudioProcessor& processor, const juce::MemoryBlock& state) {
        onMessageThread ([&] { processor.setStateInformation (state.getData(), (int) state.getSize()); });
    };

    // A/B slots and the active slot survive a saved state and a preset file holding its bytes.
    ProcessorFixture probe ("ZEMTest");
    auto& processor = *probe.processor;
    auto* currentLoudness = &probe.engine();
    const bool hasProbeParams = hasProbes();
    LOUDNESS_EXPECT (hasProbeParams);
    // The three sets differ from each other in their float and integer, so a slot recalled in
    // place of another shows up.
    const std::array<ProbeValues, 3> stored { ProbeValues { 0.15f, 1, false },
                                              ProbeValues { 0.25f, 2, true },
                                              ProbeValues { 0.75f, 3, false } };
    // Each decoy differs from the stored set of the same slot in all three values. For slot 0 that
    // is 0.91, 4, true against 0.15, 1, false, so a recall that skips a single type is caught.
    const std::array<ProbeValues, 3> stateDecoys { ProbeValues { 0.91f, 4, true },
                                                   ProbeValues { 0.92f, 0, false },
                                                   ProbeValues { 0.93f, 1, true } };
    // The floats differ from those of the first set of decoys too, so a value left behind points
    // to the reload it came from.
    const std::array<ProbeValues, 3> fileDecoys { ProbeValues { 0.61f, 4, true },
                                                  ProbeValues { 0.62f, 0, false },
                                                  ProbeValues { 0.63f, 1, true } };
    // Each slot is captured through the editor's A/B switch: switching captures the active slot and
    // makes the next one active, and saving captures the active slot C.
    std::array<ProbeValues, 3> expected {};
    // Slot 0 is filled and captured by the switch to 1, slot 1 by the switch to 2, and slot 2 is
    // filled without a switch. The loop therefore ends with slot 2 active and its values held live
    // until the save.
    onMessageThread ([&] {
        for (int slot = 0; slot < 3; ++slot)
        {
            expected[(std::size_t) slot] = setProbeValues (processor, stored[(std::size_t) slot]);
            if (slot < SLOT_C)
                processor.switchSlot (slot + 1);
        }
    });
    const auto persistedState = stateOf (processor);
    LOUDNESS_EXPECT (processor.getActiveState() == SLOT_C);

    // Writes decoys over the live values before each recall. Without them slot 2, which is active
    // after loading, could pass although recallSlot did nothing. Both happen in one step, so no
    // other message-thread work comes between them. The loop also fails if a recall stores the
    // decoys in a slot that is recalled later.
    const auto checkSlotsAfterReload = [&] (LoudnessAudioProcessor& reloaded, const auto& decoys) {
        for (int slot = 0; slot < 3; ++slot)
        {
            bool recalled = false;
            onMessageThread ([&] {
                (void) setProbeValues (reloaded, decoys[(std::size_t) slot]);
                recalled = reloaded.recallSlot (slot);
            });
            LOUDNESS_EXPECT_TEXT (recalled, "reloadedProcessor.recallSlot(" + std::to_string (slot) + ")");
            checkProbeValues (reloaded, expected[(std::size_t) slot]);
        }
    };
    {
        ProcessorFixture reloaded ("ZEMTest");
        auto& reloadedProcessor = *reloaded.processor;
        const bool hasReloadedProbeParams = hasProbes();
        LOUDNESS_EXPECT (hasReloadedProbeParams);
        loadState (reloadedProcessor, persistedState);
        // Checked before the first recall, so the active slot can only have come from the loaded
        // state.
        LOUDNESS_EXPECT (reloadedProcessor.getActiveState() == SLOT_C);
        checkSlotsAfterReload (reloadedProcessor, stateDecoys);
    }
    {
        // A preset file of its own in the temporary folder, removed when this scope ends, pass or fail.
        const juce::TemporaryFile preset (".preset");
        const auto presetFile = preset.getFile();
        juce::String saveResult;
        // The save and load helpers report through a string, and an empty one means success. It is
        // kept in a local so that the check runs after the step, outside the message thread.
        onMessageThread ([&] { saveResult = saveProcessorStateFile (processor, presetFile); });
        LOUDNESS_EXPECT_TEXT (saveResult.isEmpty(),
                              "PluginStateFile::saveProcessorState(processor, presetFile).wasOk()");
        juce::MemoryBlock filePersistedState;
        const auto readPresetResult = readStateFile (presetFile, filePersistedState);
        LOUDNESS_EXPECT_TEXT (readPresetResult.isEmpty(), "readPresetResult.wasOk()");
        // Byte equality holds only because nothing has changed this processor since persistedState
        // was taken; the reload in between worked on a processor of its own. Put any change to it
        // after this block.
        LOUDNESS_EXPECT (filePersistedState == persistedState);

        ProcessorFixture fileReloaded ("ZEMTest");
        auto& fileReloadedProcessor = *fileReloaded.processor;
        const bool hasFileReloadedProbeParams = hasProbes();
        LOUDNESS_EXPECT (hasFileReloadedProbeParams);
        juce::String loadResult;
        onMessageThread (
            [&] { loadResult = loadStateFileIntoProcessor (fileReloadedProcessor, presetFile); });
        LOUDNESS_EXPECT_TEXT (
            loadResult.isEmpty(),
            "PluginStateFile::loadProcessorState(fileReloadedProcessor, presetFile).wasOk()");
        LOUDNESS_EXPECT (fileReloadedProcessor.getActiveState() == SLOT_C);
        checkSlotsAfterReload (fileReloadedProcessor, fileDecoys);
    }

    // The gain-reduction meter value is neither held by a slot nor persisted.
    if (PluginAudioParameterState::isFloatRegistered (transientMeterFloatParam))
    {
        auto& transientMeterParameter = *processor.getFloatParameter (transientMeterFloatParam);
        LOUDNESS_EXPECT (! transientMeterParameter.isAutomatable());
        LOUDNESS_EXPECT (PluginAudioParameterState::isMeterCategory (transientMeterParameter.getCategory()));
        float meterAfterRecall = 0.0f;
        // The meter is set to 12, the switch captures the slot being left, and the meter is then
        // set to -9 before slot 0 is recalled. If slots held the meter, the recall would replace
        // -9 with the value from slot 0, so reading -9 shows that the recall left it alone.
        onMessageThread ([&] {
            currentLoudness->setFloat (transientMeterFloatParam, false, nullptr, 12.0f);
            processor.switchSlot (0);
            currentLoudness->setFloat (transientMeterFloatParam, false, nullptr, -9.0f);
            (void) processor.recallSlot (0);
            // Read in the same step: the engine republishes its own gain reduction into this meter
            // on the message thread's next round of work.
            meterAfterRecall = currentLoudness->getFloat (transientMeterFloatParam);
        });
        LOUDNESS_EXPECT_TEXT (std::abs (meterAfterRecall - (-9.0f)) < LOUDNESS_INC,
                              "std::abs(currentLoudness->getFloat(transientMeterFloatParam) - (-9.0f)) < "
                              "LOUDNESS_INC (read " +
                                  std::to_string (meterAfterRecall) + ")");
        const auto state = stateOf (processor);
        ProcessorFixture transientReloaded ("ZEMTest");
        auto& transientReloadedProcessor = *transientReloaded.processor;
        LOUDNESS_EXPECT (PluginAudioParameterState::isFloatRegistered (transientMeterFloatParam));
        loadState (transientReloadedProcessor, state);
        // The loaded processor has to read about 0 here, not a value the meter had in the
        // processor that saved the state.
        LOUDNESS_EXPECT (std::abs (transientReloadedProcessor.getEngine().getFloat (
                             transientMeterFloatParam)) < LOUDNESS_INC);
    }

    // The gain-change write value is reset by a recall and not persisted; its mode follows the slot.
    if (PluginAudioParameterState::isFloatRegistered (transientOutputFloatParam) &&
        PluginAudioParameterState::isIntRegistered (transientOutputModeIntParam))
    {
        auto& transientOutputParameter = *processor.getFloatParameter (transientOutputFloatParam);
        // Unlike the meter above, this value can be automated by the host and is not in a meter
        // category, yet it is still left out of saved states.
        LOUDNESS_EXPECT (transientOutputParameter.isAutomatable());
        LOUDNESS_EXPECT (
            ! PluginAudioParameterState::isMeterCategory (transientOutputParameter.getCategory()));
        // Remembered before the switch, because the slot left there is the one to recall. The
        // target is 1 when slot 0 is active and 0 otherwise, so the switch really does leave the
        // current slot.
        const int active = processor.getActiveState();
        // The active slot is captured with mode 2 and value 12; the live settings then become mode
        // 0 and value -9. After the recall the mode has to be 2 again, taken from the slot, while
        // the value has to be 0, which is neither the captured 12 nor the live -9.
        onMessageThread ([&] {
            currentLoudness->setInt (
                transientOutputModeIntParam, GAIN_CHANGE_WRITE_MODE_COMPATIBILITY, false, nullptr);
            currentLoudness->setFloat (transientOutputFloatParam, false, nullptr, 12.0f);
            // Switching away captures the active slot; it is recalled below.
            processor.switchSlot (active == 0 ? 1 : 0);
            currentLoudness->setFloat (transientOutputFloatParam, false, nullptr, -9.0f);
            currentLoudness->setInt (transientOutputModeIntParam, 0, false, nullptr);
            (void) processor.recallSlot (active);
        });
        LOUDNESS_EXPECT (std::abs (currentLoudness->getFloat (transientOutputFloatParam)) < LOUDNESS_INC);
        LOUDNESS_EXPECT (currentLoudness->getInt (transientOutputModeIntParam) ==
                         GAIN_CHANGE_WRITE_MODE_COMPATIBILITY);
        const auto state = stateOf (processor);
        ProcessorFixture transientReloaded ("ZEMTest");
        auto& transientReloadedProcessor = *transientReloaded.processor;
        loadState (transientReloadedProcessor, state);
        LOUDNESS_EXPECT (std::abs (transientReloadedProcessor.getEngine().getFloat (
                             transientOutputFloatParam)) < LOUDNESS_INC);
        // The mode travels with the saved state although the value it belongs to does not.
        LOUDNESS_EXPECT (transientReloadedProcessor.getEngine().getInt (transientOutputModeIntParam) ==
                         GAIN_CHANGE_WRITE_MODE_COMPATIBILITY);
    }

    // The show-companion switch is persisted; a state without its key loads with it off, although a
    // new processor starts with it on.
    if (PluginAudioParameterState::isBoolRegistered (PARAM_BOOL_SHOW_COMPANION))
    {
        const juce::String key (PluginParams::getBoolId (PARAM_BOOL_SHOW_COMPANION));
        // Loads into a new processor each time and returns its switch. As a new processor starts
        // with the switch on, an off result can only come from loading.
        const auto reloadShowCompanion = [&] (const juce::MemoryBlock& state) {
            ProcessorFixture reloaded ("ZEMTest");
            loadState (*reloaded.processor, state);
            return reloaded.engine().getBool (PARAM_BOOL_SHOW_COMPANION);
        };
        {
            ProcessorFixture fresh ("ZEMTest");
            LOUDNESS_EXPECT_TEXT (fresh.engine().getBool (PARAM_BOOL_SHOW_COMPANION),
                                  "LoudnessAudioProcessor(\"ZEMTest\").getLoudness()->getShowCompanion()");
        }
        const auto setShowCompanion = [&] (bool on) {
            onMessageThread (
                [&] { currentLoudness->setBool (PARAM_BOOL_SHOW_COMPANION, on, false, nullptr); });
        };
        // Both positions are needed: on alone would also be the result if loading left the switch
        // untouched, and off alone would also be the result if the key were never read.
        setShowCompanion (true);
        LOUDNESS_EXPECT (reloadShowCompanion (stateOf (processor)));
        setShowCompanion (false);
        LOUDNESS_EXPECT (! reloadShowCompanion (stateOf (processor)));
        // Switched on again before the save, so that the missing key is the only thing that can
        // turn the switch off in the reload below.
        setShowCompanion (true);
        const auto withKey = stateOf (processor);
        auto legacyXml = juce::AudioProcessor::getXmlFromBinary (withKey.getData(), (int) withKey.getSize());
        LOUDNESS_EXPECT (legacyXml != nullptr);
        // Held in a std::function so that the lambda can call itself by name. It visits every
        // level of the tree, because a copy of the key left in a nested element could still be
        // read on loading.
        std::function<void (juce::XmlElement&)> stripAttribute = [&] (juce::XmlElement& element) {
            element.removeAttribute (key);
            for (auto* child : element.getChildIterator())
                stripAttribute (*child);
        };
        stripAttribute (*legacyXml);
        juce::MemoryBlock legacyState;
        // Packs the edited tree with the counterpart of getXmlFromBinary, so setStateInformation
        // receives the same kind of block as from a normal save.
        juce::AudioProcessor::copyXmlToBinary (*legacyXml, legacyState);
        LOUDNESS_EXPECT (! reloadShowCompanion (legacyState));
    }

    // A saved and reloaded state restores every float setting exactly.
    {
        ProcessorFixture saving ("ZEMTest");
        ProcessorFixture restored ("ZEMTest");
        // In JUCE, prepareToPlay does not itself record the rate and block size in the base class,
        // so they are set first, as a host would do. Both processors use the same values, which
        // rules out a difference caused by the rate.
        const auto prepare = [&] (LoudnessAudioProcessor& p) {
            onMessageThread ([&] {
                p.setRateAndBufferSizeDetails (44100.0, 512);
                p.prepareToPlay (44100.0, 512);
            });
        };
        prepare (*saving.processor);
        // Set after prepare and before the save, so the state holds at least one float that was
        // changed on purpose.
        if (PluginAudioParameterState::isFloatRegistered (restoreProbeParam))
            onMessageThread ([&] { saving.engine().setFloat (restoreProbeParam, false, nullptr, -1.5f); });
        const auto state = stateOf (*saving.processor);
        prepare (*restored.processor);
        loadState (*restored.processor, state);
        std::ostringstream text;
        // Ten significant digits tell any two different floats apart, so a difference in the last
        // bit does not print as two equal numbers.
        text.precision (10);
        for (int i = 0; i < numPluginParamFloats; ++i)
        {
            // These two are left out of saved states by design, as checked above, so they need not
            // match here.
            if (! PluginAudioParameterState::isFloatRegistered (i) || i == transientMeterFloatParam ||
                i == transientOutputFloatParam)
                continue;
            const double before = saving.engine().getFloat (i);
            const double after = restored.engine().getFloat (i);
            // Written as a negated equality so that a NaN on either side is listed as changed too.
            // Differences are gathered and reported in one message after the loop, which names
            // each affected setting.
            if (! (before == after))
                text << " " << PluginParams::getFloatId (i) << " " << before << " -> " << after;
        }
        LOUDNESS_EXPECT_TEXT (text.str().empty(), "restored float settings changed:" + text.str());
        onMessageThread ([&] {
            restored.processor->releaseResources();
            saving.processor->releaseResources();
        });
    }

    // After prepare, the host's normalised positions convert back to the engine's float values.
    {
        ProcessorFixture hosted ("ZEMTest");
        auto& hostedProcessor = *hosted.processor;
        HostParameterCopy copy;
        // The copy starts from the positions before prepare and is attached afterwards, so from
        // then on it learns of changes only through notifications, like a host. If prepare moved a
        // setting without telling the host, the copy would stay behind.
        onMessageThread ([&] {
            for (auto* parameter : hostedProcessor.getParameters())
                copy.values.push_back (parameter->getValue());
            hostedProcessor.addListener (&copy);
            hostedProcessor.setRateAndBufferSizeDetails (44100.0, 512);
            hostedProcessor.prepareToPlay (44100.0, 512);
        });
        // An empty round trip through the message thread, so that work queued there during prepare
        // can deliver its notifications before the copy is read.
        onMessageThread ([] {});
        std::ostringstream text;
        for (int j = 0; j < numPluginParamFloats; ++j)
        {
            if (! PluginAudioParameterState::isFloatRegistered (j) || j == transientMeterFloatParam ||
                j == transientOutputFloatParam)
                continue;
            auto* parameter = hostedProcessor.getFloatParameter (j);
            if (parameter == nullptr || PluginAudioParameterState::isMeterCategory (parameter->getCategory()))
                continue;
            const auto index = (std::size_t) parameter->getParameterIndex();
            const float hostValue = parameter->convertFrom0to1 (copy.get (index));
            const float current = hosted.engine().getFloat (j);
            // Converting a position back snaps it to the grid, so half a step of difference is
            // allowed, plus a little for rounding. With a step of 0.1 the limit is 0.0501: an
            // engine value of -0.975 read as -1.0 passes, a reading one whole step away is listed.
            if (std::abs (hostValue - current) > 0.0001f + 0.5f * parameter->getNormalisableRange().interval)
                text << " " << PluginParams::getFloatId (j) << " " << current << " read by the host as "
                     << hostValue;
        }
        // The copy is declared after the fixture and so is destroyed first; it has to be removed
        // here, or the processor would keep a pointer to a dead listener.
        onMessageThread ([&] {
            hostedProcessor.removeListener (&copy);
            hostedProcessor.releaseResources();
        });
        LOUDNESS_EXPECT_TEXT (text.str().empty(), "host positions misread float settings:" + text.str());
    }
}

void LoudnessTest::startAudioProcessorStateTests (PluginTests* runner)
{
    // Queues one case for both halves, since runAudioProcessorStateTest ends by calling the
    // persistence test. The lambda captures nothing and works on the LoudnessTest it is handed
    // when the case runs.
    queueCase (runner, LOUDNESS_TEST_AUDIO_PROCESSOR_STATE, "AudioProcessorState", [] (LoudnessTest& test) {
        test.runAudioProcessorStateTest();
    });
}
