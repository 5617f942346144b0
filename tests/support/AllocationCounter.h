#pragma once

// Counts heap allocations made on the current thread while a scope is open. Linking this file
// (it comes with marivane_test_main) replaces the global operator new (plain, array and aligned
// forms) and the C allocator entry points of the test executable (malloc, calloc, realloc,
// aligned_alloc, posix_memalign, memalign, valloc, pvalloc; glibc's own allocator still does the
// work), so a real-time path that allocates through C++, C or a library is caught. No other file of
// a test executable may replace them.
//
// Under AddressSanitizer, ThreadSanitizer or MemorySanitizer the sanitizer owns the allocator: no
// function is replaced, nothing is counted and `isAvailable()` is false. A test that relies on the
// count skips itself there (MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER).

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MARIVANE_ALLOCATION_COUNTER_AVAILABLE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MARIVANE_ALLOCATION_COUNTER_AVAILABLE 0
#endif
#endif
#ifndef MARIVANE_ALLOCATION_COUNTER_AVAILABLE
#define MARIVANE_ALLOCATION_COUNTER_AVAILABLE 1
#endif

/** In a GoogleTest body: skips the test when the allocation counter cannot count (sanitizer build). */
#define MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER()                                                           \
    do                                                                                                       \
    {                                                                                                        \
        if (! allocation_counter::isAvailable())                                                             \
            GTEST_SKIP() << "allocations are not counted under a sanitizer";                                 \
    } while (false)

namespace allocation_counter
{
/** True when allocations are counted (false in sanitizer builds). [any] */
constexpr bool isAvailable() noexcept
{
    return MARIVANE_ALLOCATION_COUNTER_AVAILABLE != 0;
}

/** Counts allocations on this thread while it exists (scopes do not nest). */
class ScopedCount
{
public:
    ScopedCount();
    ~ScopedCount();
    ScopedCount (const ScopedCount&) = delete;
    ScopedCount& operator= (const ScopedCount&) = delete;

    /** Allocations counted so far (always 0 when isAvailable() is false). */
    std::size_t allocations() const;
};

/** While it exists, the throwing forms of C++ `new` on this thread succeed `allowed` more times and then
    throw std::bad_alloc (every later one too). The C allocator keeps serving: code written for C's null
    result is not what such a test exercises. Does nothing when isAvailable() is false. */
class ScopedFailure
{
public:
    explicit ScopedFailure (std::size_t allowed);
    ~ScopedFailure();
    ScopedFailure (const ScopedFailure&) = delete;
    ScopedFailure& operator= (const ScopedFailure&) = delete;

    /** True once a `new` was refused. */
    bool hasFailed() const;
};
} // namespace allocation_counter
