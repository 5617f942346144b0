#pragma once

#include "tests/support/AllocationCounter.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

/** In a GoogleTest body: skips a test that needs an allocation to fail under the address-space cap.
    Under a sanitizer the sanitizer's own operator new reports the failed allocation and aborts
    instead of throwing std::bad_alloc (and its shadow memory ignores the cap). */
#define MARIVANE_SKIP_WITHOUT_ADDRESS_SPACE_LIMIT()                                                          \
    do                                                                                                       \
    {                                                                                                        \
        if (! allocation_counter::isAvailable())                                                             \
            GTEST_SKIP() << "a capped address space is not testable under a sanitizer";                      \
    } while (false)

// Caps this process's address space a little above its current size for the scope, so that a huge
// allocation fails at once whatever the machine's memory and overcommit policy.
class ScopedAddressSpaceLimit
{
public:
    ScopedAddressSpaceLimit()
    {
        valid = getrlimit (RLIMIT_AS, &saved) == 0;
        long pages = 0;
        if (std::FILE* statm = std::fopen ("/proc/self/statm", "r"))
        {
            valid = valid && std::fscanf (statm, "%ld", &pages) == 1;
            std::fclose (statm);
        }
        constexpr rlim_t headroomBytes = rlim_t (1) << 30;
        rlimit limit = saved;
        limit.rlim_cur =
            static_cast<rlim_t> (pages) * static_cast<rlim_t> (sysconf (_SC_PAGESIZE)) + headroomBytes;
        valid = valid && (saved.rlim_max == RLIM_INFINITY || limit.rlim_cur <= saved.rlim_max) &&
                setrlimit (RLIMIT_AS, &limit) == 0;
    }
    ~ScopedAddressSpaceLimit()
    {
        if (valid)
            setrlimit (RLIMIT_AS, &saved);
    }
    bool isActive() const { return valid; }

private:
    rlimit saved {};
    bool valid = false;
};
