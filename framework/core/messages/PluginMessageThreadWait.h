#pragma once

/** Lets the message thread that JUCE's VST3 wrapper starts for a plug-in on Linux sleep until it has
    something to do.

    Until a host attaches an editor to its own run loop, JUCE 7 services a plug-in's messages, timers
    and X events on a thread of its own ("JUCE Plugin Message Thread") whose loop polls every
    millisecond: it looks for events without waiting, and sleeps 1 ms when there were none. A thousand
    wake-ups a second cost an idle host process several points of a core (more on a busy machine),
    however little the plug-in does.

    attach registers one more file descriptor with JUCE's event loop, and engageIfOnPluginThread,
    called from that thread, arms it: an event that stays signalled, so JUCE's loop finds it ready on
    every pass and calls its callback, which waits in poll() on every descriptor JUCE's loop watches
    (its message queue, the X connection) until one is ready or waitTimeoutMs passes. JUCE's loop then
    dispatches what arrived, finds the event ready again and waits again: the thread wakes when there
    is work, never to poll. The callback dispatches nothing itself and nests no message loop.

    It stands aside wherever it would be wrong to wait: the callback returns at once (and the event is
    cleared until the thread engages again) when it runs on any other thread (a host that drives the
    plug-in's events from its own run loop once an editor is attached), when the thread has been asked
    to stop (JUCE stops it when a host's run loop takes over or the module's last instance goes; the
    stop's exit signal wakes the wait through an eventfd the wait also watches). Nothing happens on any
    other thread: the standalone application and the tests never engage it.

    The descriptor is registered by attach, on the thread a host creates the plug-in on
    (PluginMessagePump::start), never on JUCE's plug-in message thread: registering calls the event
    loop's listeners, a list without a lock to which the host's thread adds JUCE's VST3 run-loop
    handler whenever it makes an editor.

    Threads: attach [message, or holding the message-manager lock]; engageIfOnPluginThread [message];
    isEngaged [any].
*/

namespace PluginMessageThreadWait
{
/** Longest single wait. JUCE's stop of the thread does not wait for it: the thread's exit signal wakes
    the wait at once; the bound is only a safety net (one wake-up a second while idle). */
inline constexpr int waitTimeoutMs = 1000;

/** Makes the wait's eventfds and registers the wait with JUCE's event loop of the moment, unless it is
    registered there already (the event stays clear until engaged). [message, or a thread holding the
    message-manager lock] */
void attach();

/** On JUCE's plug-in message thread: arms the wait when it is registered with JUCE's event loop of the
    moment (later calls check the name of the thread and the loop's list of descriptors); it never
    registers anything itself. Anywhere else: nothing. [message] */
void engageIfOnPluginThread();

/** True while the wait is armed for the plug-in's message thread. [any] */
bool isEngaged() noexcept;

/** Waits handled since the module was loaded (tests and benchmarks). [any] */
long getNumWaits() noexcept;
} // namespace PluginMessageThreadWait
