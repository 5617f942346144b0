#pragma once

// Counts the page faults the current thread takes while a scope is open (getrusage with
// RUSAGE_THREAD, minor and major faults together). A real-time path that first writes memory
// allocated elsewhere as untouched zero pages maps it page by page on the audio thread, where each
// fault costs microseconds and can wait for the process's memory-map lock while another thread
// allocates or frees; this catches that.
//
// Sanitizer builds map their shadow memory as the program first touches memory: the count means
// nothing there, and a test that relies on it skips itself (MARIVANE_SKIP_WITHOUT_PAGE_FAULT_COUNT).

#include "tests/support/AllocationCounter.h"

#include <sys/resource.h>

/** In a GoogleTest body: skips the test when page faults cannot be attributed (sanitizer build). */
#define MARIVANE_SKIP_WITHOUT_PAGE_FAULT_COUNT()                                                             \
    do                                                                                                       \
    {                                                                                                        \
        if (! MARIVANE_ALLOCATION_COUNTER_AVAILABLE)                                                         \
            GTEST_SKIP() << "page faults are not attributable under a sanitizer";                            \
    } while (false)

namespace page_fault_counter
{
/** Page faults the calling thread has taken so far. [any] */
inline long faultsOfThisThread() noexcept
{
    rusage usage {};
    if (getrusage (RUSAGE_THREAD, &usage) != 0)
        return 0;
    return usage.ru_minflt + usage.ru_majflt;
}

/** Counts the calling thread's page faults from construction on. */
class ScopedCount
{
public:
    ScopedCount() noexcept : start (faultsOfThisThread()) {}
    long faults() const noexcept { return faultsOfThisThread() - start; }

private:
    long start;
};
} // namespace page_fault_counter
