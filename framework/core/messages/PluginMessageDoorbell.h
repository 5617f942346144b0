#pragma once

/** What wakes the message pumps after they went to sleep: marks made on any thread while no pump
    ticks.

    The pumps' shared timer stops once a round finds no mail anywhere (PluginMessagePump), so an idle
    processor costs the message thread and JUCE's timer thread nothing. While it sleeps the doorbell is
    armed: the first mark made in any PluginMailbox then rings it (every mark calls ring), which writes
    an eventfd registered with JUCE's Linux event loop; the message thread's loop finds it ready and the
    pumps wake and start ticking again. ring costs one load while the doorbell is not armed, and one
    exchange and one write to the eventfd for the first mark after arming: no allocation, no lock, no
    message posted, so the audio thread may ring.

    Mark and arm form a Dekker pair: a producer marks (sequentially consistent) then reads the armed
    flag; the message thread arms, then looks at every mailbox again. Either the producer sees the
    doorbell armed and rings, or the message thread sees the mark and stays awake.

    Only on Linux (where JUCE's event loop takes file descriptors): elsewhere arm fails and the pumps
    keep ticking.

    Threads: ring and isArmed [any, audio]; arm and disarm [message]; attach [message, or holding the
    message-manager lock].
*/

#include <atomic>

namespace PluginMessageDoorbell
{
namespace detail
{
/** True while the doorbell waits for a ring (set on the message thread, taken by the first ring). */
inline std::atomic<bool> armed { false };
/** The ring itself: the flag taken, the eventfd written. [any, audio] */
void ringArmed() noexcept;
} // namespace detail

/** What the message thread runs when the doorbell rang. */
using Callback = void (*)();

/** Makes the doorbell's eventfd and registers it with JUCE's event loop of the moment, unless it is
    registered there already. Registering calls the loop's listeners, a list without a lock to which a
    host's thread adds JUCE's VST3 run-loop handler whenever it makes an editor: this runs only on the
    thread a host creates the plug-in on (holding the message-manager lock when that is not the message
    thread) or on the message thread of an application, never on JUCE's own plug-in message thread
    (PluginMessagePump::start calls it). False when there is no doorbell here (not Linux, no eventfd,
    no message manager). [message, or a thread holding the message-manager lock] */
bool attach();

/** Arms the doorbell: the next ring calls `onRing` on the message thread. False when it cannot be armed
    (not Linux, or its eventfd is not registered with JUCE's event loop of the moment: see attach): then
    the caller must keep polling. Never registers anything itself. [message] */
bool arm (Callback onRing);

/** Takes back an arming without a ring (the caller found work itself). [message] */
void disarm() noexcept;

/** Rings when armed: called after every mark. [any, audio] */
inline void ring() noexcept
{
    if (detail::armed.load (std::memory_order_seq_cst))
        detail::ringArmed();
}

/** True while armed. [any] */
[[nodiscard]] inline bool isArmed() noexcept
{
    return detail::armed.load (std::memory_order_seq_cst);
}

/** Rings since the module was loaded (tests and benchmarks). [any] */
[[nodiscard]] long getNumRings() noexcept;
} // namespace PluginMessageDoorbell
