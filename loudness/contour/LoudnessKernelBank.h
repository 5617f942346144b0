#pragma once

/** The FIR kernel bank: 1,815 linear-phase compensation kernels compiled into the program.

    One kernel for every ordered pair (row a, column b) of the eleven loudness levels of each phon
    contour (types 3, 4, 5) at each of five rates (22,050, 32,000, 44,100, 48,000 and 192,000 Hz).
    Kernel (t, a, b) compensates listening at L_a = 20 + 10 a phon against a reference of
    L_b = 20 + 10 b phon: its magnitude in dB follows W_t(L_b, f) - W_t(L_a, f) of the response
    tables (LoudnessContourType.h); the diagonal kernels are unit impulses.

    The kernels are designed at build time by tools/contour from the generated tables (about 37 MB of
    float32) into one blob in the build tree that is linked into the program; nothing is designed at
    run time. Each kernel is stored as one record, little-endian:

        int32 byteSize        bytes of float data after the 24-byte header
        int32 reserved[5]     0
        float v[n]            n = byteSize / 4: v[0] a level value in dB (the makeup gain that restores
                              the kernel's mean log-frequency power over 20 Hz .. 20 kHz; 0 on the
                              diagonal), v[1 .. n - 1] the first half of the symmetric kernel up to and
                              including its centre tap v[n - 1]

    The full kernel has K = 2 (n - 1) - 1 taps: tap k < n - 1 is v[k + 1] and tap (n - 2) + j equals
    tap (n - 2) - j. Records follow each other in table order (rate block, type 3 .. 5, a, b).

    The blob lies in the program's read-only data: every process maps it from the file and shares its
    pages, nothing copies it. The table of entries is computed from the size table, without reading the
    blob, so only the records a load decodes are ever paged in (each record's header is checked then,
    isRecordIntact), and a load gives them back afterwards (releaseResidentPages).

    Threads: the table is built once, on first use, under thread-safe static initialisation, and
    is constant afterwards; lookups are [any] thread. */

#include <array>
#include <cstdint>

/** One entry of the kernel table: the first stored float (v[0]) of a kernel, or null. */
struct LoudnessKernelTableEntry
{
    const float* data = nullptr;
    std::int32_t byteSize = 0;
};

namespace LoudnessKernelBank
{
inline constexpr int numRateBlocks = 5;
inline constexpr std::array<double, numRateBlocks> rateBlockHz {
    22050.0, 32000.0, 44100.0, 48000.0, 192000.0
};
inline constexpr int numTypes = 9;
inline constexpr int numLevels = 11;
inline constexpr int entriesPerRateBlock = numTypes * numLevels * numLevels; // 1089
inline constexpr int numEntries = numRateBlocks * entriesPerRateBlock;       // 5445
inline constexpr int recordHeaderBytes = 24;
/** The single-precision 0.001 widened to double: how close a rate must be to a bank rate. */
inline constexpr double rateTolerance = (double) 0.001f;

/** byteSize of every kernel of a rate block: [rate block][0] for types 3 and 4, [1] for type 5. */
inline constexpr std::array<std::array<std::int32_t, 2>, numRateBlocks> kernelByteSizes { {
    { 7176, 7688 },
    { 10248, 10760 },
    { 13832, 15368 },
    { 15368, 16392 },
    { 55304, 55304 },
} };

/** The filled types: 3, 4 and 5. */
constexpr bool isBankType (int type) noexcept
{
    return type >= 3 && type <= 5;
}

/** byteSize of the kernels of a filled type in a rate block; 0 for the other types. */
constexpr std::int32_t byteSizeFor (int rateBlock, int type) noexcept
{
    if (! isBankType (type) || rateBlock < 0 || rateBlock >= numRateBlocks)
        return 0;
    return kernelByteSizes[(std::size_t) rateBlock][type == 5 ? 1 : 0];
}

/** Taps K of a kernel with `byteSize` bytes of stored floats (2 (n - 1) - 1, n = byteSize / 4). */
constexpr int tapsForByteSize (std::int32_t byteSize) noexcept
{
    return byteSize > 0 ? 2 * (byteSize / 4 - 1) - 1 : 0;
}

/** Table index of (rate block, type, a, b). */
constexpr int entryIndex (int rateBlock, int type, int a, int b) noexcept
{
    return rateBlock * entriesPerRateBlock + type * numLevels * numLevels + a * numLevels + b;
}

/** Rate block 0 .. 3 when the rate is within rateTolerance of 22050, 32000, 44100 or 48000 Hz
    (tested in that order), else 4 (192 kHz). [any] */
int rateBlockFor (double sampleRate) noexcept;

/** Whether the linked blob is exactly as long as the records the size table promises. [any] */
bool isBankValid() noexcept;

/** Whether the record of a table entry carries the header the size table promises (its byteSize, the
    reserved words 0): a damaged or stale blob fails here when the record is first read. [any] */
bool isRecordIntact (const LoudnessKernelTableEntry& entry) noexcept;

/** Drops the blob's pages from this process's resident set; they stay in the page cache and are read
    again from there when next touched (Linux; nothing elsewhere). [any, not the audio thread] */
void releaseResidentPages() noexcept;
} // namespace LoudnessKernelBank

/** The table entry of (type 0 .. 8, row a 0 .. 10, column b 0 .. 10) for the rate block of
    `sampleRate`; never null, possibly empty. The indices are not checked. [any] */
const LoudnessKernelTableEntry* getCoefficientTable (int type, int a, int b, double sampleRate) noexcept;
