#include "framework/core/messages/PluginMessageDoorbell.h"

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include "framework/core/messages/PluginLinuxEventLoopInternal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#endif

namespace PluginMessageDoorbell
{
namespace
{
std::atomic<long> rings { 0 };
/** The eventfd (made once, kept for the module's life: a late ring may still write it). */
std::atomic<int> eventDescriptor { -1 };
/** What a ring runs on the message thread. [message] */
Callback callback = nullptr;

#if JUCE_LINUX || JUCE_BSD
void rang (int fd)
{
    eventfd_t value = 0;
    (void) eventfd_read (fd, &value);
    // A ring that came after a disarm (or twice) runs the callback anyway: it only wakes the pumps.
    if (auto* onRing = callback)
        onRing();
}
#endif
} // namespace

void detail::ringArmed() noexcept
{
    if (! armed.exchange (false, std::memory_order_seq_cst))
        return;
    rings.fetch_add (1, std::memory_order_relaxed);
#if JUCE_LINUX || JUCE_BSD
    if (const int fd = eventDescriptor.load (std::memory_order_acquire); fd >= 0)
        (void) eventfd_write (fd, 1);
#endif
}

bool attach()
{
#if JUCE_LINUX || JUCE_BSD
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;
    int fd = eventDescriptor.load (std::memory_order_acquire);
    if (fd < 0)
    {
        fd = eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (fd < 0)
            return false;
        eventDescriptor.store (fd, std::memory_order_release);
    }
    // JUCE's event loop goes with the module's last instance and a new one comes with the next: the
    // descriptor is registered with the loop of the moment.
    if (! PluginEventLoop::isWatched (fd))
        juce::LinuxEventLoop::registerFdCallback (fd, rang);
    return true;
#else
    return false;
#endif
}

bool arm (Callback onRing)
{
#if JUCE_LINUX || JUCE_BSD
    if (onRing == nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;
    if (! PluginEventLoop::isWatched (eventDescriptor.load (std::memory_order_acquire)))
        return false;
    callback = onRing;
    detail::armed.store (true, std::memory_order_seq_cst);
    return true;
#else
    juce::ignoreUnused (onRing);
    return false;
#endif
}

void disarm() noexcept
{
    detail::armed.store (false, std::memory_order_seq_cst);
}

long getNumRings() noexcept
{
    return rings.load (std::memory_order_relaxed);
}
} // namespace PluginMessageDoorbell
