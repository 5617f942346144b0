#pragma once

// JUCE's list of the descriptors its Linux event loop watches (the same internal interface JUCE's VST3
// wrapper hands a host's run loop). JUCE's header has no include guard: it is included here once, so
// that two sources of one unity batch may both use it.

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <algorithm>

namespace PluginEventLoop
{
/** True when `fd` is one of the descriptors JUCE's event loop of the moment watches. [any] */
inline bool isWatched (int fd)
{
    const auto watched = juce::LinuxEventLoopInternal::getRegisteredFds();
    return fd >= 0 && std::find (watched.begin(), watched.end(), fd) != watched.end();
}
} // namespace PluginEventLoop
#endif
