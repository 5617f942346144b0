/*
 * Checks what listeners of a StateMachine over AudioFileState get to hear. A change of state calls
 * the listeners in the order they were added, inside setState or reset, with the old and the new
 * state. Setting the current state again calls nobody. The tests also cover a listener that throws
 * and several threads changing one machine.
 */
#include "framework/core/PluginStateMachine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
using FileMachine = StateMachine<AudioFileState>;

struct RecordingListener : FileMachine::StateMachineListener
{
    void stateChanged (AudioFileState oldState, AudioFileState newState) override
    {
        // The vector has no lock of its own. In the threaded test it relies on the machine calling
        // listeners one at a time.
        changes.emplace_back (oldState, newState);
    }
    std::vector<std::pair<AudioFileState, AudioFileState>> changes;
};

// Throws out of the callback to show how the machine behaves when a notification is cut short.
struct ThrowingListener : FileMachine::StateMachineListener
{
    void stateChanged (AudioFileState, AudioFileState) override
    {
        throw std::runtime_error ("listener failed");
    }
};

// The case labels below count closed as 0 and loaded as 2, and closed is also the state a new
// machine starts in.
constexpr auto closed = AudioFileState::AUDIO_FILE_STATE_CLOSED;
constexpr auto loading = AudioFileState::AUDIO_FILE_STATE_LOADING;
constexpr auto loaded = AudioFileState::AUDIO_FILE_STATE_LOADED;
} // namespace

TEST (StateMachine, NotifiesEveryChangeInOrderAndNothingElse)
{
    using Change = std::pair<AudioFileState, AudioFileState>;
    struct Case
    {
        std::vector<AudioFileState> sets; // closed as a set means reset()
        std::vector<Change> expected;
        const char* label;
    };
    const std::vector<Case> cases {
        { { loading, loaded }, { { closed, loading }, { loading, loaded } }, "two changes" },
        { { loading, loading }, { { closed, loading } }, "same state twice notifies once" },
        { { closed }, {}, "reset from 0 notifies nobody" },
        { { loaded, closed }, { { closed, loaded }, { loaded, closed } }, "reset from 2 notifies (2, 0)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        FileMachine machine;
        RecordingListener first, second;
        machine.addListener (&first);
        machine.addListener (&second);
        machine.addListener (&first); // registered once only
        for (auto s : c.sets)
        {
            if (s == closed)
                machine.reset();
            else
                machine.setState (s);
        }
        EXPECT_EQ (first.changes, c.expected);
        EXPECT_EQ (second.changes, c.expected);
        // reset is written as closed in the list, so the last entry is the final state in both
        // forms.
        EXPECT_EQ (machine.getState(), c.sets.back());
        EXPECT_EQ (machine.getStateLocked(), c.sets.back());
    }
}

TEST (StateMachine, RemovedListenersHearNothingAndThrowingListenersReleaseTheLock)
{
    FileMachine machine;
    RecordingListener kept, removed;
    machine.addListener (&kept);
    machine.addListener (&removed);
    machine.removeListener (&removed);
    machine.setState (loading);
    EXPECT_TRUE (removed.changes.empty());
    ASSERT_EQ (kept.changes.size(), 1u);

    ThrowingListener thrower;
    RecordingListener afterThrower;
    machine.addListener (&thrower);
    machine.addListener (&afterThrower);
    // The exception passes through setState to the caller. The new state is stored before
    // listeners are called, so it stays in force.
    EXPECT_THROW (machine.setState (loaded), std::runtime_error);
    EXPECT_EQ (machine.getState(), loaded);
    EXPECT_TRUE (afterThrower.changes.empty()) << "later listeners are not called";

    // The mutex was released: the machine still works.
    machine.removeListener (&thrower);
    // The next change starts from loaded, although the notification about reaching loaded was cut
    // short. A mutex still held would block here.
    machine.setState (closed);
    ASSERT_EQ (afterThrower.changes.size(), 1u);
    EXPECT_EQ (afterThrower.changes[0], std::make_pair (loaded, closed));
}

TEST (StateMachine, ConcurrentChangesFormOneUnbrokenChain)
{
    // Changes from several threads are serialised: each notification starts where the previous ended.
    FileMachine machine;
    RecordingListener listener;
    machine.addListener (&listener);

    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&machine, t] {
            // The offset t makes the threads disagree: thread 0 sets 0, 1, 2 while thread 1 sets
            // 1, 2, 0.
            for (int i = 0; i < 2000; ++i)
                machine.setState (static_cast<AudioFileState> ((i + t) % 3));
        });
    for (auto& t : threads)
        t.join();

    ASSERT_FALSE (listener.changes.empty());
    EXPECT_EQ (listener.changes.front().first, closed);
    // An unbroken chain looks like (0, 1), (1, 2), (2, 0). A lost or swapped notification would
    // leave a gap between one pair and the next.
    for (std::size_t i = 0; i < listener.changes.size(); ++i)
    {
        ASSERT_NE (listener.changes[i].first, listener.changes[i].second) << "change " << i;
        if (i > 0)
        {
            ASSERT_EQ (listener.changes[i].first, listener.changes[i - 1].second) << "change " << i;
        }
    }
    // Read after the joins, so no further change can come between the last notification and this
    // check.
    EXPECT_EQ (listener.changes.back().second, machine.getState());
}
} // namespace MARIVANE_UNITY_ID
