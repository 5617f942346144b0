#include "loudness/contour/LoudnessKernelBank.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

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
        // Walk the records in table order, taking each record's size from its own header and checking
        // it against the size table, so a damaged or stale blob leaves every entry empty.
        std::uint64_t offset = 0;
        std::vector<LoudnessKernelTableEntry> filled (entries.size());
        for (int block = 0; block < numRateBlocks; ++block)
            for (int type = 3; type <= 5; ++type)
                for (int a = 0; a < numLevels; ++a)
                    for (int b = 0; b < numLevels; ++b)
                    {
                        if (offset + recordHeaderBytes > loudnessKernelBankBlobSize)
                            return;
                        std::int32_t byteSize = 0;
                        std::memcpy (&byteSize, loudnessKernelBankBlob + offset, sizeof (byteSize));
                        if (byteSize != byteSizeFor (block, type) ||
                            offset + recordHeaderBytes + (std::uint64_t) byteSize >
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
} // namespace LoudnessKernelBank

const LoudnessKernelTableEntry* getCoefficientTable (int type, int a, int b, double sampleRate) noexcept
{
    const auto block = LoudnessKernelBank::rateBlockFor (sampleRate);
    return &kernelTable().entries[(std::size_t) LoudnessKernelBank::entryIndex (block, type, a, b)];
}
