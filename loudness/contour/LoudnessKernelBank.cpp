#include "loudness/contour/LoudnessKernelBank.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

// The blob of kernel records, linked from the build tree (see tools/contour).
extern "C" const unsigned char loudnessKernelBankBlob[];
extern "C" const std::uint64_t loudnessKernelBankBlobSize;

namespace
{
struct KernelTable
{
    std::vector<LoudnessKernelTableEntry> entries;
    bool valid = false;

    KernelTable() : entries ((std::size_t) LoudnessKernelBank::numEntries)
    {
        using namespace LoudnessKernelBank;
        // The records follow each other in table order with the sizes of the size table: their places
        // are known without reading the blob. A blob of another length (stale or damaged) leaves every
        // entry empty; a record's own header is checked when a load reads it (isRecordIntact).
        std::uint64_t offset = 0;
        std::vector<LoudnessKernelTableEntry> filled (entries.size());
        for (int block = 0; block < numRateBlocks; ++block)
            for (int type = 3; type <= 5; ++type)
                for (int a = 0; a < numLevels; ++a)
                    for (int b = 0; b < numLevels; ++b)
                    {
                        const auto byteSize = byteSizeFor (block, type);
                        if (offset + recordHeaderBytes + (std::uint64_t) byteSize >
                            loudnessKernelBankBlobSize)
                            return;
                        auto& entry = filled[(std::size_t) entryIndex (block, type, a, b)];
                        entry.data = reinterpret_cast<const float*> (loudnessKernelBankBlob + offset +
                                                                     recordHeaderBytes);
                        entry.byteSize = byteSize;
                        offset += recordHeaderBytes + (std::uint64_t) byteSize;
                    }
        if (offset != loudnessKernelBankBlobSize)
            return;
        entries = std::move (filled);
        valid = true;
    }
};

const KernelTable& kernelTable() noexcept
{
    static const KernelTable table;
    return table;
}
} // namespace

namespace LoudnessKernelBank
{
int rateBlockFor (double sampleRate) noexcept
{
    for (int block = 0; block < numRateBlocks - 1; ++block)
        if (std::abs (sampleRate - rateBlockHz[(std::size_t) block]) <= rateTolerance)
            return block;
    return numRateBlocks - 1;
}

bool isBankValid() noexcept
{
    return kernelTable().valid;
}

bool isRecordIntact (const LoudnessKernelTableEntry& entry) noexcept
{
    if (entry.data == nullptr || entry.byteSize <= 0)
        return false;
    std::int32_t header[recordHeaderBytes / sizeof (std::int32_t)] {};
    std::memcpy (
        header, reinterpret_cast<const unsigned char*> (entry.data) - recordHeaderBytes, sizeof (header));
    if (header[0] != entry.byteSize)
        return false;
    for (std::size_t i = 1; i < std::size (header); ++i)
        if (header[i] != 0)
            return false;
    return true;
}

void releaseResidentPages() noexcept
{
#if defined(__linux__)
    // Only whole pages inside the blob: the pages around it hold other read-only data.
    const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    const auto begin = (std::uintptr_t) loudnessKernelBankBlob;
    const auto first = (begin + page - 1) / page * page;
    const auto last = (begin + (std::uintptr_t) loudnessKernelBankBlobSize) / page * page;
    // A private, read-only file mapping that was never written: the pages are dropped from the page
    // table only, and read from the page cache again when touched.
    if (page > 0 && last > first)
        (void) madvise (reinterpret_cast<void*> (first), last - first, MADV_DONTNEED);
#endif
}
} // namespace LoudnessKernelBank

const LoudnessKernelTableEntry* getCoefficientTable (int type, int a, int b, double sampleRate) noexcept
{
    const auto block = LoudnessKernelBank::rateBlockFor (sampleRate);
    return &kernelTable().entries[(std::size_t) LoudnessKernelBank::entryIndex (block, type, a, b)];
}
