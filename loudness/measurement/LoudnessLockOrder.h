#pragma once

/** The one lock order of the product, and the mutex type that checks it.

    Every mutex that guards engine state has a rank. A thread may block on a mutex only while every
    mutex it already holds has a smaller rank; taking them in rank order everywhere is what keeps the
    audio thread, the message thread, the renderer and the background workers from deadlocking.

      rank  mutex                     guards
      0     processor prepare/state   the processor's preparation and saved-state hooks
      1     reconfiguration mutex     one stream rebuild, history rebuild or meter reset at a time: the
                                      heavy part (contour kernels, calibration signals, FIFOs, meters,
                                      history pools and FFT plans) is built under it alone, outside every
                                      mutex the audio thread takes, and swapped in under the engine mutex
      2     engine mutex              the main stream context (it is that context's own mutex): everything
                                      the block processing touches, the loudness history with its spectrum
                                      jobs, and the guard's rolling windows and histograms
      3     stream-context mutex      a secondary stream context (the audio-file playback's own stream)
      4     optimisation mutex        the loudness timeline and the optimisation future
      5     publication mutex         the values the editor reads while it draws; the history is also
                                      reconfigured under it (inside the engine mutex)
      6     snapshot mutex            the snapshot store
      7     distribution-cache mutex  the per-channel range caches; held only to copy a few values
      8     editors mutex             the processor's list of open editors

    Rules that go with the order:
    - Nothing blocks on an earlier-ranked mutex while holding a later one. Ranks 7 and 8 are leaves:
      nothing else is taken while one of them is held.
    - The audio thread never takes the reconfiguration mutex. It holds the engine mutex (or a stream
      mutex) for the whole of a block's processing, and the optimisation and publication mutexes inside
      it for each chunk's hops: every other holder of those mutexes delays the audio thread for as long
      as it holds one, so other threads hold them only to copy or swap a few values or records, never
      to load, decode, plan, transform or allocate large buffers. While a rebuild is pending the
      engine's reconfiguring flag makes blocks pass through without a lock.
    - The render thread (the editor's collect step, LoudnessEngineModel) takes these mutexes in rank
      order, copies, and releases them before it transforms or draws: heavy work (a spectrum's FFT, a
      GL draw) checks checkRenderWork first, which counts and asserts when the render thread still
      holds a mutex of an engine rank (getRenderViolationCount; tests expect zero).
    - A `try_lock` never waits, so it may be attempted in any order (the audio thread uses it where a
      Part of the engine prefers skipping a step to waiting).
    - Two mutexes of one rank are never held together (two secondary stream contexts, for example).
    - The parameter store's listener lock and the engine's listener lock are taken for notifications
      only; nothing takes the store's listener write lock while holding the engine mutex.
    - The framework's FFTW planner mutex is a leaf too: FFTs are prepared inside any of the above (the
      history is rebuilt under the engine and publication mutexes) and the planner takes nothing else.

    `LoudnessRankedMutex` records, per thread, the ranks it holds. A blocking lock that would break the
    order is counted (getViolationCount) and the lock is still taken, so the product behaves as it would
    with a plain mutex; the tests, the ThreadSanitizer run among them, check that the count stays zero.
*/

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

/** Ranks of the engine's mutexes, outermost first (see the table above). */
enum class LoudnessLockRank : int
{
    LOUDNESS_LOCK_PROCESSOR = 0,
    LOUDNESS_LOCK_RECONFIGURATION = 1,
    LOUDNESS_LOCK_ENGINE = 2,
    LOUDNESS_LOCK_STREAM = 3,
    LOUDNESS_LOCK_OPTIMISATION = 4,
    LOUDNESS_LOCK_PUBLICATION = 5,
    LOUDNESS_LOCK_SNAPSHOT = 6,
    LOUDNESS_LOCK_DISTRIBUTION_CACHE = 7,
    LOUDNESS_LOCK_EDITORS = 8
};

/** Per-thread bookkeeping of the ranks held, and the process-wide count of order violations. */
namespace LoudnessLockOrder
{
/** The engine's ranks: the mutexes an audio block or the engine's rebuilds hold (reconfiguration to
    distribution cache); the processor's and the editors' mutexes are outside them. */
inline constexpr int firstEngineRank = 1;
inline constexpr int lastEngineRank = 7;

inline constexpr int numRanks = 9;

/** Locks of each rank the calling thread holds. */
inline std::array<std::uint8_t, numRanks>& heldByThisThread() noexcept
{
    thread_local std::array<std::uint8_t, numRanks> held {};
    return held;
}

inline std::atomic<std::uint64_t>& violationCounter() noexcept
{
    static std::atomic<std::uint64_t> count { 0 };
    return count;
}

/** Blocking locks taken out of order since the process started. [any] */
inline std::uint64_t getViolationCount() noexcept
{
    return violationCounter().load (std::memory_order_relaxed);
}

/** True when the calling thread holds a mutex of the rank. [any] */
inline bool isHeld (LoudnessLockRank rank) noexcept
{
    return heldByThisThread()[(std::size_t) rank] != 0;
}

/** Counts a violation when the calling thread holds a mutex of this rank or a later one. [any] */
inline void checkBeforeBlocking (LoudnessLockRank rank) noexcept
{
    const auto& held = heldByThisThread();
    for (auto r = (std::size_t) rank; r < held.size(); ++r)
    {
        if (held[r] != 0)
        {
            violationCounter().fetch_add (1, std::memory_order_relaxed);
            return;
        }
    }
}

/** True when the calling thread holds a mutex of one of the engine's ranks. [any] */
inline bool holdsEngineRank() noexcept
{
    const auto& held = heldByThisThread();
    for (int r = firstEngineRank; r <= lastEngineRank; ++r)
        if (held[(std::size_t) r] != 0)
            return true;
    return false;
}

/** Whether the calling thread renders (set by ScopedRenderThread). */
inline bool& renderThreadFlag() noexcept
{
    thread_local bool render = false;
    return render;
}

/** True on a thread inside a ScopedRenderThread. [any] */
inline bool isRenderThread() noexcept
{
    return renderThreadFlag();
}

/** Marks the calling thread as the render thread for the scope (nests). [render] */
class ScopedRenderThread
{
public:
    ScopedRenderThread() noexcept : previous (renderThreadFlag()) { renderThreadFlag() = true; }
    ~ScopedRenderThread() { renderThreadFlag() = previous; }
    ScopedRenderThread (const ScopedRenderThread&) = delete;
    ScopedRenderThread& operator= (const ScopedRenderThread&) = delete;

private:
    const bool previous;
};

inline std::atomic<std::uint64_t>& renderViolationCounter() noexcept
{
    static std::atomic<std::uint64_t> count { 0 };
    return count;
}

/** Heavy work done by the render thread while it held an engine-rank mutex, since the process
    started. [any] */
inline std::uint64_t getRenderViolationCount() noexcept
{
    return renderViolationCounter().load (std::memory_order_relaxed);
}

/** Called before heavy work (an FFT, a GL draw): on the render thread while it holds a mutex of an
    engine rank, the work is counted as a violation (and asserted in debug builds); anywhere else it
    costs one thread-local read. [any] */
inline void checkRenderWork() noexcept
{
    if (isRenderThread() && holdsEngineRank())
    {
        renderViolationCounter().fetch_add (1, std::memory_order_relaxed);
        jassertfalse;
    }
}

inline void noteAcquired (LoudnessLockRank rank) noexcept
{
    ++heldByThisThread()[(std::size_t) rank];
}

inline void noteReleased (LoudnessLockRank rank) noexcept
{
    auto& count = heldByThisThread()[(std::size_t) rank];
    if (count > 0)
        --count;
}
} // namespace LoudnessLockOrder

/** A std::mutex of one rank of the lock order. Satisfies Lockable, so std::lock_guard,
    std::unique_lock and std::scoped_lock work with it. */
template <LoudnessLockRank rankOfThisMutex>
class LoudnessRankedMutex
{
public:
    static constexpr LoudnessLockRank rank = rankOfThisMutex;

    LoudnessRankedMutex() = default;
    LoudnessRankedMutex (const LoudnessRankedMutex&) = delete;
    LoudnessRankedMutex& operator= (const LoudnessRankedMutex&) = delete;

    /** Blocks until the mutex is taken; checks the order first. [any] */
    void lock()
    {
        LoudnessLockOrder::checkBeforeBlocking (rank);
        mutex.lock();
        LoudnessLockOrder::noteAcquired (rank);
    }

    /** Takes the mutex only when it is free; never waits, so any order is allowed. [any, audio] */
    bool try_lock() noexcept
    {
        if (! mutex.try_lock())
            return false;
        LoudnessLockOrder::noteAcquired (rank);
        return true;
    }

    void unlock() noexcept
    {
        LoudnessLockOrder::noteReleased (rank);
        mutex.unlock();
    }

private:
    std::mutex mutex;
};

using LoudnessReconfigurationMutex = LoudnessRankedMutex<LoudnessLockRank::LOUDNESS_LOCK_RECONFIGURATION>;
using LoudnessEngineMutex = LoudnessRankedMutex<LoudnessLockRank::LOUDNESS_LOCK_ENGINE>;
using LoudnessStreamMutex = LoudnessRankedMutex<LoudnessLockRank::LOUDNESS_LOCK_STREAM>;
using LoudnessOptimisationMutex = LoudnessRankedMutex<LoudnessLockRank::LOUDNESS_LOCK_OPTIMISATION>;
using LoudnessPublicationMutex = LoudnessRankedMutex<LoudnessLockRank::LOUDNESS_LOCK_PUBLICATION>;
using LoudnessSnapshotMutex = LoudnessRankedMutex<LoudnessLockRank::LOUDNESS_LOCK_SNAPSHOT>;
using LoudnessDistributionCacheMutex =
    LoudnessRankedMutex<LoudnessLockRank::LOUDNESS_LOCK_DISTRIBUTION_CACHE>;
