#pragma once

/** A record one thread hands to the others: double-buffered, with its writer named in its type.

    The writer fills a record of its own, then publish copies it into the back buffer (outside the lock:
    the back buffer is the writer's alone) and swaps back and front under the mutex, so the lock is held
    for a swap of two records, never for a copy. Readers take a copy of the front under the mutex (read),
    or look at it in place while holding the mutex (read with a function). No reader ever sees half a
    record, and no reader waits for the writer's work.

    The visualisation keeps two: the pending tooltip of a threshold drag (written on the message thread
    by the mouse, read by the render thread when it publishes the frame's texts) and the frame's
    published record (written on the render thread by the frame's HUD pass, read by the mouse on the
    message thread and by tests on any thread).

    Threads: publish on the named writer's thread only (checked in debug builds); read on any thread. */

#include <juce_events/juce_events.h>

#include <mutex>
#include <utility>

/** The thread that writes a handover. */
enum class LoudnessHandoverWriter
{
    messageThread, ///< JUCE's message thread
    renderThread   ///< the OpenGL thread of the editor's context (never the message thread)
};

template <typename Record, LoudnessHandoverWriter writer>
class LoudnessHandover
{
public:
    static constexpr LoudnessHandoverWriter writtenBy = writer;

    /** Publishes a copy of `record`. [the writer's thread] */
    void publish (const Record& record)
    {
        jassert (isWriterThread());
        back = record;
        const std::lock_guard lock (mutex);
        std::swap (front, back);
    }

    /** A copy of the last published record (a default record before the first). [any] */
    [[nodiscard]] Record read() const
    {
        const std::lock_guard lock (mutex);
        return front;
    }

    /** Calls `fn (const Record&)` on the last published record with the mutex held and returns what it
        returns; `fn` only copies (the writer waits for it). [any] */
    template <typename Fn>
    decltype (auto) read (Fn&& fn) const
    {
        const std::lock_guard lock (mutex);
        return fn (std::as_const (front));
    }

private:
    static bool isWriterThread() noexcept
    {
        const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        const bool onMessageThread = messageManager != nullptr && messageManager->isThisTheMessageThread();
        return writer == LoudnessHandoverWriter::messageThread ? onMessageThread : ! onMessageThread;
    }

    mutable std::mutex mutex;
    Record front; ///< mutex
    Record back;  ///< the writer's thread only
};
