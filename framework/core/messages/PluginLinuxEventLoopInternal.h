#pragma once

// JUCE's list of the descriptors its Linux event loop watches (the same internal interface JUCE's VST3
// wrapper hands a host's run loop). JUCE's header has no include guard: it is included here once, so
// that two sources of one unity batch may both use it.

#include <juce_events/juce_events.h>

#if JUCE_LINUX || JUCE_BSD
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif
