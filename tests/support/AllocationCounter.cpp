/*
 * Replaces the global C and C++ allocation functions of the executable so that a test can count a
 * thread's heap requests or make its `new` fail. A request first passes through the counter, then,
 * for the throwing forms of `new`, through the failure check, and ends in glibc's allocator. The
 * scope classes at the end only set and read the thread-local variables that these functions
 * consult. As that state belongs to one thread, a scope must be opened and read on the thread that
 * allocates, and other threads neither add to its count nor fail.
 */
#include "tests/support/AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include <unistd.h>

namespace
{
thread_local bool counting = false;
thread_local std::size_t count = 0;
thread_local bool failing = false;
thread_local bool failed = false;
thread_local std::size_t allowedBeforeFailure = 0;

} // namespace

#if MARIVANE_ALLOCATION_COUNTER_AVAILABLE

// glibc's allocator under its internal names: the replacements below count, then hand the request
// to it, so memory from either side may be freed by the other.
extern "C" {
void* __libc_malloc (std::size_t size);
void* __libc_calloc (std::size_t count, std::size_t size);
void* __libc_realloc (void* pointer, std::size_t size);
void* __libc_memalign (std::size_t alignment, std::size_t size);
void __libc_free (void* pointer);
}

namespace
{
// Runs inside each allocation function, so it must not allocate itself: that would call back into
// the function it is counting for.
void countOne() noexcept
{
    if (counting)
        ++count;
}

/** True when the next throwing `new` on this thread must fail. */
bool refuseNext() noexcept
{
    if (! failing)
        return false;
    // With 2 allowed, two calls lower this to 1 and 0 and succeed; the third and later ones find 0
    // and are refused until the scope ends.
    if (allowedBeforeFailure > 0)
    {
        --allowedBeforeFailure;
        return false;
    }
    failed = true;
    return true;
}

bool isPowerOfTwo (std::size_t value) noexcept
{
    // Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 12 & 11 is
    // 8. Zero would pass that test too, so it is ruled out first.
    return value != 0 && (value & (value - 1)) == 0;
}

std::size_t pageSize() noexcept
{
    return static_cast<std::size_t> (::sysconf (_SC_PAGESIZE));
}

void* allocateOrThrow (std::size_t size)
{
    // Counting comes before the refusal, so a `new` that throws is counted as well.
    countOne();
    if (refuseNext())
        throw std::bad_alloc();
    // `new` must give a non-null pointer even for zero bytes, while malloc (0) may return null, so
    // one byte is requested instead.
    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    countOne();
    if (refuseNext())
        throw std::bad_alloc();
    if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

//==============================================================================
// The C allocator.
extern "C" {
void* malloc (std::size_t size)
{
    countOne();
    return __libc_malloc (size);
}

void* calloc (std::size_t number, std::size_t size)
{
    countOne();
    return __libc_calloc (number, size);
}

void* realloc (void* pointer, std::size_t size)
{
    // Each call counts as one, even if glibc resizes the block in place or `pointer` is null.
    countOne();
    return __libc_realloc (pointer, size);
}

void free (void* pointer)
{
    __libc_free (pointer);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countOne();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countOne();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    countOne();
    // With 8-byte pointers, 4 is refused as no multiple of 8 and 24 as no power of two. On either
    // error `*result` stays untouched, and the request has been counted already.
    if (! isPowerOfTwo (alignment) || alignment % sizeof (void*) != 0)
        return EINVAL;
    void* p = __libc_memalign (alignment, size);
    if (p == nullptr)
        return ENOMEM;
    *result = p;
    return 0;
}

void* valloc (std::size_t size)
{
    countOne();
    return __libc_memalign (pageSize(), size);
}

void* pvalloc (std::size_t size)
{
    countOne();
    const auto page = pageSize();
    // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 9095 / 4096 * 4096 = 8192,
    // while 4096 stays as it is.
    return __libc_memalign (page, (size + page - 1) / page * page);
}
}

//==============================================================================
// C++ allocation. Each form counts once and allocates from glibc directly (not through the counted
// malloc above, which would count it twice).
void* operator new (std::size_t size)
{
    return allocateOrThrow (size);
}

void* operator new[] (std::size_t size)
{
    return allocateOrThrow (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The failure check is left out here: ScopedFailure acts on the throwing forms only.
    countOne();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    countOne();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment);
}

void* operator new[] (std::size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment);
}

void operator delete (void* p) noexcept
{
    __libc_free (p);
}

void operator delete[] (void* p) noexcept
{
    __libc_free (p);
}

// The size, like the alignment below, can be ignored because glibc finds a block's extent from its
// pointer.
void operator delete (void* p, std::size_t) noexcept
{
    __libc_free (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    __libc_free (p);
}

void operator delete (void* p, std::align_val_t) noexcept
{
    __libc_free (p);
}

void operator delete[] (void* p, std::align_val_t) noexcept
{
    __libc_free (p);
}

void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free (p);
}

void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free (p);
}

#endif // MARIVANE_ALLOCATION_COUNTER_AVAILABLE

namespace allocation_counter
{
ScopedCount::ScopedCount()
{
    // Starting from zero discards an earlier scope's total, which is also why an inner scope would
    // wipe the count of an outer one.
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

ScopedFailure::ScopedFailure (std::size_t allowed)
{
    allowedBeforeFailure = allowed;
    failed = false;
    // Armed last, once the budget and the flag are set. In a sanitizer build it stays false, and
    // so does `failed`.
    failing = isAvailable();
}

ScopedFailure::~ScopedFailure()
{
    failing = false;
}

bool ScopedFailure::hasFailed() const
{
    return failed;
}
} // namespace allocation_counter
