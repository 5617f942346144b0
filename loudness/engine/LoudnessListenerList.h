#pragma once

/** The listener list of the engine and of the interface hub: non-owning pointers in order of
    registration behind a reader-writer lock.

    Notifications run under the read side, registration and removal under the write side (held only
    around the change of the list). The read side may be taken again by a thread that already holds
    it: a listener that answers a notification with another notification over the same list (the
    control page re-sends parametersChanged from optimizationStateChanged) must not deadlock behind a
    writer that waits meanwhile. That is why the lock is glibc's reader-preferring pthread lock and not
    std::shared_mutex, for which a recursive read lock is undefined.

    Contract: a listener never registers or unregisters a listener of the same list from inside a
    notification (it would wait for its own read lock); owners remove their listeners before they die.
*/

#include <juce_core/juce_core.h>

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <vector>

/** A reader-writer lock whose read side is recursive (see LoudnessListenerList). Satisfies the
    standard Lockable and SharedLockable shapes. */
class LoudnessReaderWriterLock
{
public:
    LoudnessReaderWriterLock();
    ~LoudnessReaderWriterLock();

    LoudnessReaderWriterLock (const LoudnessReaderWriterLock&) = delete;
    LoudnessReaderWriterLock& operator= (const LoudnessReaderWriterLock&) = delete;

    /** Takes the write side; throws std::system_error when the lock reports a deadlock (the calling
        thread already holds the write side). [message] */
    void lock();
    void unlock() noexcept;

    /** Takes the read side, waiting while a writer holds the lock; false when the lock refuses it
        (the thread holds the write side, or the reader count is exhausted). Never throws. [any] */
    [[nodiscard]] bool lockSharedNoThrow() noexcept;
    /** Takes the read side; throws std::system_error when the lock refuses it. [any] */
    void lock_shared();
    void unlock_shared() noexcept;

private:
    pthread_rwlock_t rwlock;
};

/** Non-owning listener pointers in order of registration. A pointer registered twice stands in the
    list twice and is notified twice. */
template <typename Listener>
class LoudnessListenerList
{
public:
    /** Appends the listener under the write lock; no check for duplicates; null is ignored. [message] */
    void add (Listener* listener)
    {
        if (listener == nullptr)
            return;
        const std::lock_guard<LoudnessReaderWriterLock> writeLock (lock);
        listeners.push_back (listener);
    }

    /** Removes every entry equal to the listener under the write lock; an absent listener changes
        nothing. [message] */
    void remove (Listener* listener)
    {
        const std::lock_guard<LoudnessReaderWriterLock> writeLock (lock);
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
    }

    /** Calls `notify (Listener&)` on every listener in list order under the read lock, on the calling
        thread. Allocates nothing. When the lock refuses the read side (a programming error: the
        thread holds the write side) nobody is notified. A listener's exception ends the notification
        and reaches the caller with the read lock released (a caller on the audio path catches it).
        [any] */
    template <typename Notify>
    void call (Notify&& notify)
    {
        if (! lock.lockSharedNoThrow())
        {
            jassertfalse;
            return;
        }
        struct ReadUnlock
        {
            LoudnessReaderWriterLock& held;
            ~ReadUnlock() { held.unlock_shared(); }
        } unlock { lock };
        for (auto* listener : listeners)
            notify (*listener);
    }

    /** Number of entries (a listener added twice counts twice). [any] */
    [[nodiscard]] int size()
    {
        const std::shared_lock<LoudnessReaderWriterLock> readLock (lock);
        return static_cast<int> (listeners.size());
    }

    /** How often the listener stands in the list. [any] */
    [[nodiscard]] int count (const Listener* listener)
    {
        const std::shared_lock<LoudnessReaderWriterLock> readLock (lock);
        return static_cast<int> (std::count (listeners.begin(), listeners.end(), listener));
    }

private:
    LoudnessReaderWriterLock lock;
    std::vector<Listener*> listeners;
};
