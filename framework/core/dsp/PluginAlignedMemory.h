#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

/** Alignment of every sample array handed to FFTW or vector loops: one cache line, enough for AVX-512. */
inline constexpr std::size_t pluginSampleAlignment = 64;

/** Allocates `numBytes` whose start is aligned to 64 bytes, or returns nullptr when the allocation fails.

    The block is allocated 72 bytes larger; the start is (allocation + 72) rounded down to a multiple of 64,
    which leaves at least 8 bytes in front of it, where the allocation's own address is kept for freeing.
    Release with pluginAlignedFree only. [any, not audio: allocates] */
[[nodiscard]] inline void* pluginAlignedAlloc (std::size_t numBytes) noexcept
{
    constexpr std::size_t spare = pluginSampleAlignment + sizeof (void*);
    if (numBytes > SIZE_MAX - spare)
        return nullptr;
    auto* raw = static_cast<std::byte*> (std::malloc (numBytes + spare));
    if (raw == nullptr)
        return nullptr;
    auto address = reinterpret_cast<std::uintptr_t> (raw) + spare;
    address &= ~static_cast<std::uintptr_t> (pluginSampleAlignment - 1);
    auto* aligned = reinterpret_cast<std::byte*> (address);
    reinterpret_cast<void**> (aligned)[-1] = raw;
    return aligned;
}

/** Frees a block from pluginAlignedAlloc; nullptr is ignored. [any, not audio] */
inline void pluginAlignedFree (void* aligned) noexcept
{
    if (aligned != nullptr)
        std::free (static_cast<void**> (aligned)[-1]);
}

/** Makes the pages of `numBytes` from `begin` resident and writable now, without changing a byte of
    them, so that the thread that writes there first (the audio thread appending to storage reserved
    ahead) takes no page faults. Harmless on memory freed meanwhile: nothing is written. False where the
    system cannot do it (the pages then fault in on first write, as before). [any, not audio: may take
    page faults itself] */
inline bool pluginPrefaultForWriting (const void* begin, std::size_t numBytes) noexcept
{
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23; // Linux 5.14
#endif
    if (begin == nullptr || numBytes == 0)
        return true;
    const auto page = static_cast<std::uintptr_t> (sysconf (_SC_PAGESIZE));
    if (page == 0 || (page & (page - 1)) != 0)
        return false;
    const auto first = reinterpret_cast<std::uintptr_t> (begin) & ~(page - 1);
    const auto end = reinterpret_cast<std::uintptr_t> (begin) + numBytes;
    return madvise (reinterpret_cast<void*> (first), end - first, MADV_POPULATE_WRITE) == 0;
}

/** An owned, zero-initialised array of trivially copyable values starting on a 64-byte boundary.

    Sized only by allocate() (never on the audio thread); after a failed allocation the buffer is empty
    and data() is nullptr, so callers can report the failure instead of crashing. */
template <typename T>
class PluginAlignedBuffer
{
    static_assert (std::is_trivially_copyable_v<T>, "aligned buffers hold plain sample values");

public:
    PluginAlignedBuffer() = default;
    explicit PluginAlignedBuffer (std::size_t numElements) { (void) allocate (numElements); }
    ~PluginAlignedBuffer() { pluginAlignedFree (elements); }

    PluginAlignedBuffer (PluginAlignedBuffer&& other) noexcept
        : elements (std::exchange (other.elements, nullptr)),
          numElements (std::exchange (other.numElements, 0))
    {}
    PluginAlignedBuffer& operator= (PluginAlignedBuffer&& other) noexcept
    {
        if (this != &other)
        {
            pluginAlignedFree (elements);
            elements = std::exchange (other.elements, nullptr);
            numElements = std::exchange (other.numElements, 0);
        }
        return *this;
    }
    PluginAlignedBuffer (const PluginAlignedBuffer&) = delete;
    PluginAlignedBuffer& operator= (const PluginAlignedBuffer&) = delete;

    /** Replaces the contents with `count` zeroed values; false (and an empty buffer) when memory ran out.
        [message/worker] */
    [[nodiscard]] bool allocate (std::size_t count) noexcept
    {
        pluginAlignedFree (elements);
        elements = nullptr;
        numElements = 0;
        if (count == 0)
            return true;
        if (count > SIZE_MAX / sizeof (T))
            return false;
        elements = static_cast<T*> (pluginAlignedAlloc (count * sizeof (T)));
        if (elements == nullptr)
            return false;
        numElements = count;
        clear();
        return true;
    }

    /** Sets every value to zero. [any] */
    void clear() noexcept
    {
        for (std::size_t i = 0; i < numElements; ++i)
            elements[i] = T {};
    }

    T* data() noexcept { return elements; }
    const T* data() const noexcept { return elements; }
    std::size_t size() const noexcept { return numElements; }
    bool empty() const noexcept { return numElements == 0; }
    T& operator[] (std::size_t i) noexcept { return elements[i]; }
    const T& operator[] (std::size_t i) const noexcept { return elements[i]; }
    T* begin() noexcept { return elements; }
    T* end() noexcept { return elements + numElements; }
    const T* begin() const noexcept { return elements; }
    const T* end() const noexcept { return elements + numElements; }

private:
    T* elements = nullptr;
    std::size_t numElements = 0;
};
