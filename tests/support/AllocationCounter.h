#pragma once

// Counts heap allocations made on the current thread while a scope is open. Linking this file
// (it comes with marivane_test_main) replaces the global operator new of the test executable, so a
// real-time path that allocates is caught. No other file of a test executable may replace it.

#include <cstddef>

namespace allocation_counter
{
/** Counts allocations on this thread while it exists (scopes do not nest). */
class ScopedCount
{
public:
    ScopedCount();
    ~ScopedCount();
    ScopedCount (const ScopedCount&) = delete;
    ScopedCount& operator= (const ScopedCount&) = delete;

    /** Allocations counted so far. */
    std::size_t allocations() const;
};
} // namespace allocation_counter
