#include "framework/core/messages/PluginMessageThreadWait.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
// JUCE's list of the descriptors its Linux event loop watches (the same internal interface JUCE's VST3
// wrapper hands a host's run loop).
#include "framework/core/messages/PluginLinuxEventLoopInternal.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>
#endif

namespace PluginMessageThreadWait
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The name JUCE gives the plug-in message thread of its Linux wrappers.
constexpr const char* pluginThreadName = "JUCE Plugin Message Thread";

/** Wakes the wait when JUCE asks the thread to stop: the eventfd it writes is one of the descriptors the
    wait watches. Made once and never destroyed (a thread may outlive every other static of the module). */
struct ExitWaker final : juce::Thread::Listener
{
    void exitSignalSent() override
    {
        if (const int fd = descriptor.load(); fd >= 0)
            (void) eventfd_write (fd, 1);
    }
    std::atomic<int> descriptor { -1 };
};

ExitWaker& exitWaker()
{
    static auto* waker = new ExitWaker();
    return *waker;
}

struct State
{
    ~State()
    {
        if (event >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (event);
            close (event);
        }
        // (The exit eventfd stays open: a thread that outlives this may still signal it.)
    }

    int event = -1;     ///< the eventfd kept signalled while armed
    int exitEvent = -1; ///< written when the thread is asked to stop (ExitWaker)
    std::atomic<bool> armed { false };
    std::atomic<long> waits { 0 };
    juce::Thread* thread = nullptr;  ///< the plug-in message thread the wait is armed for
    std::vector<pollfd> descriptors; ///< reused by the callback (only that thread runs it)
};

State& state()
{
    static State s;
    return s;
}

void disarm (State& s)
{
    s.armed.store (false);
    eventfd_t value = 0;
    (void) eventfd_read (s.event, &value);
}

bool isPluginThread (juce::Thread* thread)
{
    return thread != nullptr && thread->getThreadName() == pluginThreadName;
}

void waitForWork (int)
{
    auto& s = state();
    auto* thread = juce::Thread::getCurrentThread();
    // (Not the message manager's quit flag: JUCE sets it when a plug-in message thread ends and never
    // clears it, so it stays set for every thread JUCE starts after the module's last instance went.)
    if (thread != s.thread || ! s.armed.load() || thread->threadShouldExit())
    {
        // Another thread runs the events now (a host's run loop), or this one is ending: no waiting,
        // and the event stays clear until the thread engages again.
        disarm (s);
        return;
    }
    s.descriptors.clear();
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (fd != s.event)
            s.descriptors.push_back ({ fd, POLLIN, 0 });
    s.descriptors.push_back ({ s.exitEvent, POLLIN, 0 });
    ++s.waits;
    // (A stop asked for between the check above and the poll finds the exit event already written.)
    (void) poll (s.descriptors.data(), (nfds_t) s.descriptors.size(), waitTimeoutMs);
    if (s.descriptors.back().revents != 0)
    {
        eventfd_t value = 0;
        (void) eventfd_read (s.exitEvent, &value);
    }
}
} // namespace

void attach()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    auto& s = state();
    if (s.event < 0)
        s.event = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (s.exitEvent < 0)
    {
        s.exitEvent = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        exitWaker().descriptor.store (s.exitEvent);
    }
    if (s.event < 0 || s.exitEvent < 0)
        return;
    // JUCE's event loop goes with its message manager when the module's last instance goes, and a new
    // one (with a new message thread) starts with the next instance: the wait is registered with the
    // loop of the moment, disarmed (an arming for the old loop's thread, whose object a new thread may
    // reuse, must not stand): the event stays clear until the new plug-in message thread engages.
    if (! PluginEventLoop::isWatched (s.event))
    {
        disarm (s);
        juce::LinuxEventLoop::registerFdCallback (s.event, waitForWork);
    }
}

void engageIfOnPluginThread()
{
    auto& s = state();
    auto* thread = juce::Thread::getCurrentThread();
    if (thread == nullptr || ! isPluginThread (thread))
        return;
    // Not registered with the loop running now (attach was not called for it): no waiting, and no
    // registering from here (see attach).
    if (s.exitEvent < 0 || ! PluginEventLoop::isWatched (s.event))
        return;
    if (s.armed.load() && thread == s.thread)
        return;
    // JUCE's stop of the thread (a host's run loop taking over, the module's last instance going) wakes
    // the wait at once (a listener is added once per thread object).
    thread->addListener (&exitWaker());
    s.thread = thread;
    s.armed.store (true);
    (void) eventfd_write (s.event, 1);
}

bool isEngaged() noexcept
{
    return state().armed.load();
}

long getNumWaits() noexcept
{
    return state().waits.load();
}
#else
void attach() {}
void engageIfOnPluginThread() {}
bool isEngaged() noexcept
{
    return false;
}
long getNumWaits() noexcept
{
    return 0;
}
#endif
} // namespace PluginMessageThreadWait
