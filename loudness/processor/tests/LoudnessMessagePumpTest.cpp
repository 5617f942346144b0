// Host automation of every host parameter on the audio thread: the audio thread only marks (nothing is
// allocated, nothing posted, no delivery starts there), and the processor's one message pump delivers
// everything on the message thread: the parameter relay, the engine-event relay, the editor commands and
// the host bridge's work. The second test runs the same automation while the message thread delivers,
// and runs under ThreadSanitizer too (scripts/tsan.sh), as does the third: processors built and
// destroyed on a host's own thread while another processor's pump ticks on the message thread.

#include "ProcessorTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessagePumping.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
struct RelayRecorder : PluginParamsRelayListener
{
    void relayedFloatChanged (int, float, bool) override { note(); }
    void relayedIntChanged (int, int, bool) override { note(); }
    void relayedBoolChanged (int, bool, bool) override { note(); }
    void relayedAllChanged() override { note(); }
    void note()
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread;
        ++deliveries;
    }
    int deliveries = 0;
    int offMessageThread = 0;
};

struct EngineEventRecorder : LoudnessListener
{
    void parametersChanged() override { note(); }
    void playbackStateChanged (int, int) override { note(); }
    void latencyChanged (int) override { note(); }
    void note()
    {
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++offMessageThread;
        ++deliveries;
    }
    int deliveries = 0;
    int offMessageThread = 0;
};

constexpr double rate = 48000.0;
constexpr int automationRounds = 40;
constexpr int block = 512;
} // namespace

TEST (LoudnessMessagePump, HostAutomationOfEveryParameterOnTheAudioThreadOnlyMarks)
{
    LoudnessAudioProcessor processor;
    prepareProcessor (processor, rate, block);
    RelayRecorder relayRecorder;
    EngineEventRecorder eventRecorder;
    processor.getParamsRelay().addListener (&relayRecorder);
    processor.getEngineEventRelay().addListener (&eventRecorder);
    CountingEditor editor (processor);
    ASSERT_GT (processor.getParameters().size(), 100);

    // With the pump stopped, only a posted message could deliver anything.
    processor.getMessagePump().stop();
    pumpMessages (20);
    relayRecorder.deliveries = 0;
    eventRecorder.deliveries = 0;
    editor.messages = {};

    std::atomic<std::size_t> allocations { 0 };
    std::thread audio ([&] {
        allocations = automateAndProcess (processor, block, 7, [] (int round) { return round < 8; });
    });
    audio.join();
    if (allocation_counter::isAvailable())
    {
        EXPECT_EQ (allocations.load(), 0u) << "the audio thread allocated while it automated and processed";
    }

    pumpMessages (150);
    EXPECT_EQ (relayRecorder.deliveries, 0) << "a message was posted from the audio thread";
    EXPECT_EQ (eventRecorder.deliveries, 0);
    EXPECT_EQ (editor.messages[LoudnessEditorSet::COMMAND_REFRESH], 0);
    EXPECT_TRUE (processor.getParamsRelay().hasPendingChanges());
    EXPECT_TRUE (processor.getEngineEventRelay().hasPendingEvents());

    // One round of the pump delivers everything on the message thread. (The round also wakes the
    // gain-change timer for the write mode the automation left: its own ticks change the store later.)
    processor.getMessagePump().deliverNow();
    EXPECT_FALSE (processor.getParamsRelay().hasPendingChanges());
    processor.getGainChangeWrite().shutdown();
    pumpMessages (50); // the editor's command messages
    EXPECT_GT (relayRecorder.deliveries, 100);
    EXPECT_GT (eventRecorder.deliveries, 0);
    EXPECT_GE (editor.messages[LoudnessEditorSet::COMMAND_REFRESH], 1);
    EXPECT_GE (editor.refreshes, 1);
    EXPECT_EQ (relayRecorder.offMessageThread, 0);
    EXPECT_EQ (eventRecorder.offMessageThread, 0);

    processor.getEngineEventRelay().removeListener (&eventRecorder);
    processor.getParamsRelay().removeListener (&relayRecorder);
}

// A prepared processor with no editor, no audio and nothing asked of it leaves JUCE's timer thread
// nothing to run: its message pump goes to sleep and the gain-change timer stays stopped. Host automation
// on the audio thread wakes the pump, which delivers the change and sleeps again; a gain-change write
// mode that needs the timer starts it within one round.
TEST (LoudnessMessagePump, AnIdleProcessorRunsNoTimerAndWorkWakesIt)
{
    LoudnessAudioProcessor processor;
    prepareProcessor (processor, rate, block);
    auto& pump = processor.getMessagePump();
    auto& gainChange = processor.getGainChangeWrite();
    RelayRecorder relayRecorder;
    processor.getParamsRelay().addListener (&relayRecorder);

    ASSERT_TRUE (pumpUntil ([&] { return pump.isSleeping(); }, 10000))
        << "the message pump of an idle processor kept ticking";
    EXPECT_FALSE (gainChange.isRunning()) << "the gain-change timer runs with nothing to send";
    // Asleep it stays: a second of the message loop finds nothing that wakes it.
    const auto roundsAsleep = pump.getNumRounds();
    pumpMessages (1000);
    EXPECT_TRUE (pump.isSleeping());
    EXPECT_EQ (pump.getNumRounds(), roundsAsleep) << "rounds ran while nothing was asked";

    // Automation from another thread, as a host's audio thread makes it: the pump wakes and delivers.
    auto* dryWet = processor.getFloatParameter (PARAM_FLOAT_DRY_WET);
    ASSERT_NE (dryWet, nullptr);
    const int deliveriesBefore = relayRecorder.deliveries;
    std::thread host ([&] { dryWet->setValueNotifyingHost (dryWet->getValue() < 0.5f ? 0.75f : 0.25f); });
    host.join();
    EXPECT_TRUE (pumpUntil ([&] { return relayRecorder.deliveries > deliveriesBefore; }, 5000))
        << "a host parameter change was not delivered while the pump slept";
    EXPECT_TRUE (pumpUntil ([&] { return pump.isSleeping(); }, 10000)) << "the pump did not sleep again";

    // A write mode that sends the gain change needs its timer: set from another thread, it starts.
    std::thread setter ([&] {
        processor.getParams().setInt (PARAM_INT_GAIN_CHANGE_WRITE_MODE,
                                      LoudnessGainChangeWriteFeature::MODE_COMPATIBILITY,
                                      false,
                                      nullptr);
    });
    setter.join();
    EXPECT_TRUE (pumpUntil ([&] { return gainChange.isRunning(); }, 5000))
        << "the gain-change timer did not start for its write mode";

    processor.getParamsRelay().removeListener (&relayRecorder);
}

TEST (LoudnessMessagePump, AutomationOnTheAudioThreadWhileThePumpDelivers)
{
    // Both phase modes' kernel sets for this rate stay held, as the shared support keeps them for
    // 44.1 and 48 kHz: the automation toggles the phase mode, and a set nobody holds is loaded again
    // (hundreds of transforms) at every toggle, which under ThreadSanitizer takes minutes.
    constexpr double pumpRate = 22050.0;
    const auto minimumPhaseKernels =
        LoudnessContourKernelSet::acquire (pumpRate, LoudnessContourKernelSet::phaseMinimum);
    const auto linearPhaseKernels =
        LoudnessContourKernelSet::acquire (pumpRate, LoudnessContourKernelSet::phaseLinear);
    ASSERT_NE (minimumPhaseKernels, nullptr);
    ASSERT_NE (linearPhaseKernels, nullptr);
    LoudnessAudioProcessor processor;
    processor.getParams().setInt (PARAM_INT_FFT_WINDOW_SIZE, 0, false, nullptr); // short spectra
    prepareProcessor (processor, pumpRate, 256);
    RelayRecorder relayRecorder;
    EngineEventRecorder eventRecorder;
    processor.getParamsRelay().addListener (&relayRecorder);
    processor.getEngineEventRelay().addListener (&eventRecorder);
    CountingEditor editor (processor);

    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    // A bounded number of rounds: every round can force a stream rebuild on the message thread, which
    // under ThreadSanitizer takes seconds, so an open-ended automation keeps the pump busy for minutes.
    std::thread audio ([&] {
        (void) automateAndProcess (
            processor,
            256,
            11,
            [&] (int round) { return round < automationRounds && ! stop.load(); },
            &rounds);
    });
    // The message thread meanwhile: ticks and turns of the pump, and its own edits (which wake it).
    const auto end = juce::Time::getMillisecondCounter() + 120000;
    while ((rounds.load() < automationRounds || relayRecorder.deliveries == 0) &&
           juce::Time::getMillisecondCounter() < end)
    {
        processor.getParams().setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, (float) (rounds.load() % 100));
        pumpMessages (10);
    }
    stop = true;
    audio.join();
    // Once the automation stops, the pump's own turns deliver what is left. A delivery can mark again
    // (a parameter whose change moves another's range sets it again on the message thread), and after
    // a slow round the pump rests before the next, so this waits for the relay to settle rather than
    // for a fixed time.
    processor.getMessagePump().deliverNow();
    const bool settled = pumpUntil ([&] { return ! processor.getParamsRelay().hasPendingChanges(); }, 30000);

    EXPECT_EQ (rounds.load(), automationRounds);
    EXPECT_GT (relayRecorder.deliveries, 0);
    EXPECT_GT (eventRecorder.deliveries, 0);
    EXPECT_EQ (relayRecorder.offMessageThread, 0);
    EXPECT_EQ (eventRecorder.offMessageThread, 0);
    EXPECT_GE (editor.refreshes, 1);
    EXPECT_TRUE (settled) << "the relay still holds changes after the automation stopped";
    processor.getEngineEventRelay().removeListener (&eventRecorder);
    processor.getParamsRelay().removeListener (&relayRecorder);
}

TEST (LoudnessMessagePump, ProcessorsBuiltAndDestroyedOnAHostThreadWhileAnotherPumpTicks)
{
    // A VST3 host on Linux builds and destroys its processors on its own thread while the plug-in's
    // message thread runs the timer every pump shares: the timer's list of pumps must not change under
    // it (ThreadSanitizer reports that as a race on the list), and a pump started there delivers on the
    // message thread like any other.
    LoudnessAudioProcessor ticking;
    ASSERT_TRUE (ticking.getMessagePump().isRunning());
    std::unique_ptr<LoudnessAudioProcessor> built;
    std::atomic<bool> hostDone { false };
    // The programme plays meanwhile: automation keeps the shared timer awake (a sleeping one would be
    // woken by the new pump under the timer's own lock).
    std::thread audio ([&] {
        for (int i = 0; ! hostDone.load(); ++i)
        {
            ticking.getParams().setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, (float) (i % 100));
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });
    std::thread host ([&] {
        for (int i = 0; i < 3; ++i)
        {
            built = std::make_unique<LoudnessAudioProcessor>(); // the one before goes here too
            // The timer ticks a few times before the host does anything else.
            std::this_thread::sleep_for (std::chrono::milliseconds (150));
        }
        hostDone = true;
    });
    // The message thread turns meanwhile: the shared timer ticks, and the host thread's message-manager
    // locks are granted.
    const bool finished = pumpUntil ([&] { return hostDone.load(); }, 300000);
    host.join();
    audio.join();
    ASSERT_TRUE (finished);
    ASSERT_NE (built, nullptr);
    EXPECT_TRUE (built->getMessagePump().isRunning());

    // A change the host thread makes reaches the relay's listener on the message thread.
    RelayRecorder recorder;
    built->getParamsRelay().addListener (&recorder);
    std::thread automation (
        [&] { built->getParams().setFloat (PARAM_FLOAT_DRY_WET, false, nullptr, 42.0f); });
    automation.join();
    EXPECT_TRUE (pumpUntil ([&] { return recorder.deliveries > 0; }));
    EXPECT_EQ (recorder.offMessageThread, 0);
    built->getParamsRelay().removeListener (&recorder);
    built.reset();
}
} // namespace MARIVANE_UNITY_ID
