#pragma once

/** The one way work noticed on one thread is handed to the message thread: a fixed-size set of marks.

    A producer (the audio thread above all, but any thread) sets a mark with one atomic OR: wait-free,
    no allocation, no lock, no message posted. The message thread takes the marks (every word exchanged
    with zero) and does the work they stand for; a mark set twice before it is taken is taken once, so
    bursts coalesce. What a mark stands for is the owner's business: a parameter index, a kind of
    pending work, a command for the editors. Values that go with a mark travel beside it in atomics the
    producer writes before marking (marking releases, taking acquires, so they are seen with the mark).

    The owner's message pump (PluginMessagePump) looks at its mailboxes on every tick, and code already
    on the message thread asks the pump for an earlier turn. While the pumps sleep (no mail anywhere),
    a mark rings their doorbell (PluginMessageDoorbell), which wakes them.

    Threads: mark, isMarked and hasMail on any thread; take on the message thread (or the one thread
    that consumes this mailbox).
*/

#include "framework/core/messages/PluginMessageDoorbell.h"

#include <array>
#include <atomic>
#include <cstdint>

template <int numBits>
class PluginMailbox
{
public:
    static_assert (numBits > 0, "a mailbox holds at least one mark");
    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "marking must never take a lock");

    static constexpr int size = numBits;
    static constexpr int numWords = (numBits + 63) / 64;

    /** Marks taken out of a mailbox (or a selection of marks to take): plain words owned by the caller. */
    class Marks
    {
    public:
        /** True when `bit` is set; false outside the set. [any] */
        [[nodiscard]] bool test (int bit) const noexcept
        {
            return isInside (bit) && (words[wordOf (bit)] & maskOf (bit)) != 0;
        }
        /** True when any bit is set. [any] */
        [[nodiscard]] bool any() const noexcept
        {
            for (const auto word : words)
                if (word != 0)
                    return true;
            return false;
        }
        /** Sets a bit (ignored outside the set). [any] */
        void set (int bit) noexcept
        {
            if (isInside (bit))
                words[wordOf (bit)] |= maskOf (bit);
        }
        /** Calls `fn (bit)` for every set bit in ascending order. [any] */
        template <typename Fn>
        void forEach (Fn&& fn) const
        {
            for (int w = 0; w < numWords; ++w)
                for (auto bits = words[(std::size_t) w]; bits != 0; bits &= bits - 1)
                    fn (w * 64 + __builtin_ctzll (bits));
        }

        std::array<std::uint64_t, numWords> words {};
    };

    PluginMailbox() = default;
    PluginMailbox (const PluginMailbox&) = delete;
    PluginMailbox& operator= (const PluginMailbox&) = delete;

    /** Sets a mark: one atomic OR (sequentially consistent, so that it orders against the doorbell's
        arming), then the doorbell rings if the pumps sleep. What the caller wrote before is seen by the
        taker. A bit outside the set is ignored. Wait-free; allocates nothing. [any, audio] */
    void mark (int bit) noexcept
    {
        if (! isInside (bit))
            return;
        slots[wordOf (bit)].fetch_or (maskOf (bit), std::memory_order_seq_cst);
        PluginMessageDoorbell::ring();
    }

    /** True when the mark is set now. [any] */
    [[nodiscard]] bool isMarked (int bit) const noexcept
    {
        return isInside (bit) && (slots[wordOf (bit)].load (std::memory_order_acquire) & maskOf (bit)) != 0;
    }

    /** True when any mark is set now. [any] */
    [[nodiscard]] bool hasMail() const noexcept
    {
        for (const auto& slot : slots)
            if (slot.load (std::memory_order_relaxed) != 0)
                return true;
        return false;
    }

    /** Takes every mark: the mailbox is empty afterwards (marks set meanwhile stay for the next take).
        [message] */
    [[nodiscard]] Marks take() noexcept
    {
        Marks taken;
        for (std::size_t w = 0; w < slots.size(); ++w)
            taken.words[w] = slots[w].exchange (0, std::memory_order_acq_rel);
        return taken;
    }

    /** Takes only the marks of `wanted`, leaving every other one; answers which of them were set.
        [message] */
    [[nodiscard]] Marks take (const Marks& wanted) noexcept
    {
        Marks taken;
        for (std::size_t w = 0; w < slots.size(); ++w)
            if (wanted.words[w] != 0)
                taken.words[w] =
                    slots[w].fetch_and (~wanted.words[w], std::memory_order_acq_rel) & wanted.words[w];
        return taken;
    }

private:
    static constexpr bool isInside (int bit) noexcept { return bit >= 0 && bit < numBits; }
    static constexpr std::size_t wordOf (int bit) noexcept { return (std::size_t) bit / 64; }
    static constexpr std::uint64_t maskOf (int bit) noexcept { return std::uint64_t { 1 } << (bit % 64); }

    std::array<std::atomic<std::uint64_t>, numWords> slots {};
};
