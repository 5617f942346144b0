#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool counting = false;
thread_local std::size_t count = 0;

void* allocate (std::size_t size)
{
    if (counting)
        ++count;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size)
{
    return allocate (size);
}

void* operator new[] (std::size_t size)
{
    return allocate (size);
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete[] (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace allocation_counter
{
ScopedCount::ScopedCount()
{
    count = 0;
    counting = true;
}

ScopedCount::~ScopedCount()
{
    counting = false;
}

std::size_t ScopedCount::allocations() const
{
    return count;
}
} // namespace allocation_counter
