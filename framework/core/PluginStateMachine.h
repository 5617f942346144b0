#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <type_traits>

/** One value of an enumeration behind a mutex, with listeners told about every change.

    The state starts at 0. setState serialises changes and calls the listeners, in registration order, on
    the changing thread while the mutex is held: a listener must not change (or add/remove listeners to)
    the same machine, and should do little. The state may be read without the mutex where a slightly old
    value is harmless; it is stored atomically, so such a read is never torn. Listeners are not owned and
    must be removed before they are destroyed.

    If a listener throws, the mutex is released and the exception reaches the caller of setState; the new
    state stays stored and the later listeners are not called. */
template <typename E>
class StateMachine
{
    static_assert (std::is_enum_v<E>, "StateMachine holds an enumeration");

public:
    /** Receives every change of the machine's state. */
    class StateMachineListener
    {
    public:
        virtual ~StateMachineListener() = default;
        /** Called with the machine's mutex held, on the thread that changed the state. */
        virtual void stateChanged (E oldState, E newState) { (void) oldState, (void) newState; }
    };

    StateMachine() = default;
    StateMachine (const StateMachine&) = delete;
    StateMachine& operator= (const StateMachine&) = delete;

    /** Stores `newState` and notifies every listener with (old, new); nothing happens when the state is
        already `newState`. [any; may block on a concurrent change] */
    void setState (E newState)
    {
        std::lock_guard lock (mutex);
        const auto oldValue = state.load (std::memory_order_relaxed);
        const auto newValue = static_cast<std::uint32_t> (newState);
        if (newValue == oldValue)
            return;
        state.store (newValue, std::memory_order_release);
        for (auto* listener : listeners)
            listener->stateChanged (static_cast<E> (oldValue), newState);
    }

    /** setState with the first enumerator (0). [any] */
    void reset() { setState (static_cast<E> (0)); }

    /** The current state, read without the mutex: it may be one change old. [any] */
    E getState() const noexcept { return static_cast<E> (state.load (std::memory_order_acquire)); }

    /** The current state, read under the mutex: consistent with any change in progress. [any, not audio] */
    E getStateLocked() const
    {
        std::lock_guard lock (mutex);
        return getState();
    }

    /** Appends a listener (not owned); adding one twice has no effect. [any, not from a listener] */
    void addListener (StateMachineListener* listener)
    {
        std::lock_guard lock (mutex);
        if (listener != nullptr &&
            std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back (listener);
    }

    /** Removes a listener; unknown ones are ignored. [any, not from a listener] */
    void removeListener (StateMachineListener* listener)
    {
        std::lock_guard lock (mutex);
        listeners.remove (listener);
    }

private:
    mutable std::mutex mutex;
    std::atomic<std::uint32_t> state { 0 };
    std::list<StateMachineListener*> listeners;
};

/** States of an audio file held by a player. */
enum class AudioFileState : std::uint32_t
{
    AUDIO_FILE_STATE_CLOSED = 0,
    AUDIO_FILE_STATE_LOADING = 1,
    AUDIO_FILE_STATE_LOADED = 2,
    AUDIO_FILE_STATE_SAVING = 4 ///< an export writes the loaded file (3 is not used)
};

/** States of the fade around playback start, stop and seeks. */
enum class AudioFadeState : std::uint32_t
{
    AUDIO_FADE_STATE_IDLE = 0,
    AUDIO_FADE_STATE_FADING_IN = 1,
    AUDIO_FADE_STATE_FADING_OUT = 2
};

/** States of an update check: 0 -> 1 -> 2, or 1 -> 0 when the check failed. */
enum class UpdateCheckState : std::uint32_t
{
    UPDATE_CHECK_STATE_IDLE_OR_FAILED = 0,
    UPDATE_CHECK_STATE_CHECKING = 1,
    UPDATE_CHECK_STATE_DONE = 2
};
