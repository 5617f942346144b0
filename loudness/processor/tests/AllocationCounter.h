#pragma once

// Counts heap allocations made on the current thread while a scope is open: this test binary
// replaces the global operator new, so a real-time path that allocates is caught.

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
