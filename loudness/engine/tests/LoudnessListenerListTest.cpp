// The engine's listener list: registration order, duplicates, removal, the notifications of
// LoudnessListener with their arguments, nested notifications while a writer waits, and a
// notification that allocates nothing.

#include "loudness/engine/LoudnessListener.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** Records every notification as one line of text, tagged with the listener's name. */
class RecordingListener : public LoudnessListener
{
public:
    RecordingListener (std::string listenerName, std::vector<std::string>& sharedLog)
        : name (std::move (listenerName)),
          log (sharedLog)
    {}

    void beforeParametersReset (bool all, bool blockSize, bool silent) override
    {
        record ("before", flags (all, blockSize, silent));
    }
    void afterParametersReset (bool all, bool blockSize, bool silent) override
    {
        record ("after", flags (all, blockSize, silent));
    }
    void channelSetChanged (std::optional<juce::AudioChannelSet> channelSet) override
    {
        record ("channels", channelSet ? channelSet->getDescription().toStdString() : "none");
        channelSet.reset(); // its own copy: the next listener still sees the set
    }
    void latencyChanged (int latencySamples) override { record ("latency", std::to_string (latencySamples)); }
    void parametersChanged() override { record ("parameters", ""); }
    void settingsChanged() override { record ("settings", ""); }
    void streamPrepared (int inputs, int outputs, bool forced, double sampleRate) override
    {
        record ("prepared",
                std::to_string (inputs) + "," + std::to_string (outputs) + "," + (forced ? "1" : "0") + "," +
                    std::to_string (static_cast<int> (sampleRate)));
    }
    void optimizationStateChanged (int oldState, int newState) override
    {
        record ("optimization", std::to_string (oldState) + "," + std::to_string (newState));
    }
    void playbackStateChanged (int oldState, int newState) override
    {
        record ("playback", std::to_string (oldState) + "," + std::to_string (newState));
    }

private:
    static std::string flags (bool a, bool b, bool c)
    {
        return std::string (a ? "1" : "0") + (b ? "1" : "0") + (c ? "1" : "0");
    }
    void record (const std::string& what, const std::string& arguments)
    {
        log.push_back (name + ":" + what + "(" + arguments + ")");
    }

    std::string name;
    std::vector<std::string>& log;
};

/** Runs `body` on a thread and fails the whole executable (instead of hanging) when it does not end
    within the time limit: a deadlock must show as a failure. */
template <typename Body>
void runOrAbort (Body&& body, std::chrono::seconds limit)
{
    auto done = std::async (std::launch::async, std::forward<Body> (body));
    if (done.wait_for (limit) != std::future_status::ready)
    {
        ADD_FAILURE() << "deadlock: the notification did not finish";
        std::abort();
    }
    done.get();
}
} // namespace

TEST (LoudnessListenerListTest, NotifiesInRegistrationOrderWithIdenticalArguments)
{
    std::vector<std::string> log;
    RecordingListener a ("a", log), b ("b", log);
    LoudnessListener silent; // keeps every empty default
    LoudnessListeners list;
    list.add (&a);
    list.add (&silent);
    list.add (&b);
    list.add (nullptr);
    EXPECT_EQ (list.size(), 3);

    const std::optional<juce::AudioChannelSet> stereo = juce::AudioChannelSet::stereo();
    struct Case
    {
        std::function<void (LoudnessListener&)> notify;
        std::string expected;
    };
    const std::vector<Case> cases {
        { [] (LoudnessListener& l) { l.beforeParametersReset (true, false, true); }, "before(101)" },
        { [] (LoudnessListener& l) { l.afterParametersReset (true, false, true); }, "after(101)" },
        { [&] (LoudnessListener& l) { l.channelSetChanged (stereo); }, "channels(Stereo)" },
        { [] (LoudnessListener& l) { l.channelSetChanged (std::nullopt); }, "channels(none)" },
        { [] (LoudnessListener& l) { l.latencyChanged (1440); }, "latency(1440)" },
        { [] (LoudnessListener& l) { l.parametersChanged(); }, "parameters()" },
        { [] (LoudnessListener& l) { l.settingsChanged(); }, "settings()" },
        { [] (LoudnessListener& l) { l.streamPrepared (2, 4, true, 48000.0); }, "prepared(2,4,1,48000)" },
        { [] (LoudnessListener& l) { l.optimizationStateChanged (2, 3); }, "optimization(2,3)" },
        { [] (LoudnessListener& l) { l.playbackStateChanged (1, 2); }, "playback(1,2)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        log.clear();
        list.call (c.notify);
        EXPECT_EQ (log, (std::vector<std::string> { "a:" + c.expected, "b:" + c.expected }));
    }
}

TEST (LoudnessListenerListTest, DuplicatesAreNotifiedTwiceAndOneRemoveTakesEveryEntry)
{
    std::vector<std::string> log;
    RecordingListener a ("a", log), b ("b", log), absent ("absent", log);
    LoudnessListeners list;
    list.add (&a);
    list.add (&b);
    list.add (&a);
    EXPECT_EQ (list.count (&a), 2);

    list.call ([] (LoudnessListener& l) { l.settingsChanged(); });
    EXPECT_EQ (log, (std::vector<std::string> { "a:settings()", "b:settings()", "a:settings()" }));

    list.remove (&absent);
    EXPECT_EQ (list.size(), 3);

    list.remove (&a);
    EXPECT_EQ (list.size(), 1);
    EXPECT_EQ (list.count (&a), 0);
    log.clear();
    list.call ([] (LoudnessListener& l) { l.settingsChanged(); });
    EXPECT_EQ (log, (std::vector<std::string> { "b:settings()" }));
}

// A listener that throws ends the notification; the exception reaches the notifier, and the read lock
// is released, so the list can be changed and notified again at once.
TEST (LoudnessListenerListTest, AListenersExceptionReachesTheNotifierWithTheListUnlocked)
{
    struct Throwing : LoudnessListener
    {
        void settingsChanged() override { throw std::runtime_error ("listener failed"); }
    } throwing;
    std::vector<std::string> log;
    RecordingListener before ("before", log), after ("after", log);
    LoudnessListeners list;
    list.add (&before);
    list.add (&throwing);
    list.add (&after);
    EXPECT_THROW (list.call ([] (LoudnessListener& l) { l.settingsChanged(); }), std::runtime_error);
    EXPECT_EQ (log, (std::vector<std::string> { "before:settings()" }));

    // Another thread takes the write side: it would wait forever behind a read lock left held.
    auto writer = std::async (std::launch::async, [&] { list.remove (&throwing); });
    ASSERT_EQ (writer.wait_for (std::chrono::seconds (10)), std::future_status::ready);
    log.clear();
    list.call ([] (LoudnessListener& l) { l.settingsChanged(); });
    EXPECT_EQ (log, (std::vector<std::string> { "before:settings()", "after:settings()" }));
}

// A listener that answers a notification with a nested one over the same list (the control page
// re-sends parametersChanged from optimizationStateChanged) while another thread waits to register a
// listener: the nested read must not queue behind the waiting writer.
TEST (LoudnessListenerListTest, NestedNotificationDoesNotDeadlockBehindAWaitingWriter)
{
    LoudnessListeners list;
    std::atomic<int> parametersChanged { 0 };
    std::promise<void> insideNotification;
    std::thread writer;
    LoudnessListener late;

    struct Resender : LoudnessListener
    {
        LoudnessListeners* list = nullptr;
        std::atomic<int>* parametersCount = nullptr;
        std::promise<void>* inside = nullptr;
        std::atomic<bool> writerStarted { false };

        void optimizationStateChanged (int, int) override
        {
            inside->set_value();
            while (! writerStarted.load())
                std::this_thread::yield();
            // Give the writer time to block on the write side before the nested read.
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            list->call ([] (LoudnessListener& l) { l.parametersChanged(); });
        }
        void parametersChanged() override { ++*parametersCount; }
    } resender;
    resender.list = &list;
    resender.parametersCount = &parametersChanged;
    resender.inside = &insideNotification;
    list.add (&resender);

    auto inside = insideNotification.get_future();
    runOrAbort (
        [&] {
            std::thread notifier (
                [&] { list.call ([] (LoudnessListener& l) { l.optimizationStateChanged (2, 3); }); });
            inside.wait();
            writer = std::thread ([&] {
                resender.writerStarted = true;
                list.add (&late);
            });
            notifier.join();
            writer.join();
        },
        std::chrono::seconds (20));

    EXPECT_EQ (parametersChanged.load(), 1);
    EXPECT_EQ (list.count (&late), 1);
}

// Notifications run on the audio thread (playback state): the loop itself allocates nothing.
TEST (LoudnessListenerListTest, NotificationAllocatesNothing)
{
    LoudnessListener a, b;
    LoudnessListeners list;
    list.add (&a);
    list.add (&b);

    const allocation_counter::ScopedCount count;
    list.call ([] (LoudnessListener& l) { l.playbackStateChanged (1, 2); });
    EXPECT_EQ (count.allocations(), 0u);
}

// Registration from the message thread while other threads notify: every notification sees a whole
// list (ThreadSanitizer checks the accesses), registration is not starved, and the list ends as built.
TEST (LoudnessListenerListTest, ConcurrentNotificationAndRegistration)
{
    struct Counter : LoudnessListener
    {
        std::atomic<int> count { 0 };
        void latencyChanged (int) override { ++count; }
    };
    Counter fixed;
    std::vector<Counter> others (8);
    LoudnessListeners list;
    list.add (&fixed);

    constexpr int numNotifiers = 3;
    constexpr int minNotifications = 1000;
    std::atomic<bool> stop { false };
    std::vector<std::thread> notifiers;
    for (int t = 0; t < numNotifiers; ++t)
        notifiers.emplace_back ([&] {
            while (! stop.load())
            {
                list.call ([] (LoudnessListener& l) { l.latencyChanged (512); });
                std::this_thread::yield();
            }
        });

    runOrAbort (
        [&] {
            for (int round = 0; round < 200 || fixed.count.load() < minNotifications; ++round)
            {
                for (auto& other : others)
                    list.add (&other);
                EXPECT_EQ (list.size(), 1 + static_cast<int> (others.size()));
                for (auto& other : others)
                    list.remove (&other);
            }
        },
        std::chrono::seconds (60));
    stop = true;
    for (auto& t : notifiers)
        t.join();

    EXPECT_EQ (list.size(), 1);
    EXPECT_GE (fixed.count.load(), minNotifications);
}
} // namespace MARIVANE_UNITY_ID
