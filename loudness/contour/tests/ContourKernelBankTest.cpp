// The compiled-in kernel bank (lookup, sizes, decoded kernels and their responses) and kernel
// loading (lengths per rate, placement, the bounded task pool and its failures).

#include "framework/core/dsp/PluginDsp.h"
#include "loudness/contour/LoudnessContourKernels.h"
#include "loudness/contour/LoudnessContourType.h"
#include "loudness/contour/LoudnessKernelBank.h"
#include "loudness/contour/LoudnessTaskPool.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace MARIVANE_UNITY_ID
{

// The bank blob the program links (tools/contour).
extern "C" const unsigned char loudnessKernelBankBlob[];
extern "C" const std::uint64_t loudnessKernelBankBlobSize;

namespace
{
// Pages of the bank present in this process's page table (/proc/self/pagemap: bit 63 of a page's entry),
// and how many pages it spans.
std::pair<std::size_t, std::size_t> residentBankPages()
{
    const auto page = (std::uintptr_t) sysconf (_SC_PAGESIZE);
    const auto first = (std::uintptr_t) loudnessKernelBankBlob / page;
    const auto last = ((std::uintptr_t) loudnessKernelBankBlob + loudnessKernelBankBlobSize - 1) / page;
    std::ifstream pagemap ("/proc/self/pagemap", std::ios::binary);
    std::vector<std::uint64_t> entries ((std::size_t) (last - first + 1));
    pagemap.seekg ((std::streamoff) (first * sizeof (std::uint64_t)));
    pagemap.read (reinterpret_cast<char*> (entries.data()),
                  (std::streamsize) (entries.size() * sizeof (std::uint64_t)));
    if (! pagemap)
        return { 0, 0 };
    std::size_t present = 0;
    for (const auto entry : entries)
        present += (entry >> 63) & 1u;
    return { present, entries.size() };
}

std::vector<double> decode (const LoudnessKernelTableEntry& entry)
{
    const int n = entry.byteSize / 4;
    const int taps = 2 * (n - 1) - 1, centre = n - 2;
    std::vector<double> k ((std::size_t) taps);
    for (int i = 0; i < taps; ++i)
        k[(std::size_t) i] = entry.data[1 + (i <= centre ? i : 2 * centre - i)];
    return k;
}

double responseDb (const std::vector<double>& k, double rate, double f)
{
    return 20.0 * std::log10 (PluginDsp::getMagnitudeAtFrequency (k.data(), k.size(), rate, f));
}
} // namespace

TEST (ContourKernelBank, LookupAndSizes)
{
    ASSERT_TRUE (LoudnessKernelBank::isBankValid());
    EXPECT_EQ (getCoefficientTable (3, 5, 5, 44100.0005), getCoefficientTable (3, 5, 5, 44100.0));
    EXPECT_NE (getCoefficientTable (3, 5, 5, 44100.002), getCoefficientTable (3, 5, 5, 44100.0));
    EXPECT_EQ (getCoefficientTable (3, 5, 5, 44100.002), getCoefficientTable (3, 5, 5, 192000.0));
    EXPECT_EQ (getCoefficientTable (3, 5, 5, 96000.0), getCoefficientTable (3, 5, 5, 192000.0));
    EXPECT_EQ (getCoefficientTable (3, 5, 5, 16000.0), getCoefficientTable (3, 5, 5, 192000.0));

    std::size_t total = 0;
    for (double rate : LoudnessKernelBank::rateBlockHz)
        for (int type = 0; type < 9; ++type)
            for (int a = 0; a < 11; ++a)
                for (int b = 0; b < 11; ++b)
                {
                    const auto* entry = getCoefficientTable (type, a, b, rate);
                    ASSERT_NE (entry, nullptr);
                    if (type < 3 || type > 5)
                    {
                        ASSERT_EQ (entry->byteSize, 0);
                        ASSERT_EQ (entry->data, nullptr);
                        continue;
                    }
                    ASSERT_EQ (
                        entry->byteSize,
                        LoudnessKernelBank::byteSizeFor (LoudnessKernelBank::rateBlockFor (rate), type));
                    total += (std::size_t) entry->byteSize;
                }
    EXPECT_EQ (total, 37433528u); // 121 x the per-rate sizes: about 37 MB of float32
    EXPECT_EQ (LoudnessKernelBank::tapsForByteSize (15368), 7681);
    EXPECT_EQ (LoudnessKernelBank::tapsForByteSize (55304), 27649);
}

TEST (ContourKernelBank, DiagonalIsTheUnitImpulseAndPairsAreOpposite)
{
    for (double rate : LoudnessKernelBank::rateBlockHz)
        for (int type = 3; type <= 5; ++type)
            for (int a = 0; a < 11; a += 5)
            {
                const auto* entry = getCoefficientTable (type, a, a, rate);
                EXPECT_EQ (entry->data[0], 0.0f);
                const auto k = decode (*entry);
                for (std::size_t i = 0; i < k.size(); ++i)
                    ASSERT_EQ (k[i], i == k.size() / 2 ? 1.0 : 0.0);
            }
    // Rows 5 and 8 of ISO 226:2003 at 44.1 kHz, and the reverse pair, are nearly opposite.
    const auto forward = decode (*getCoefficientTable (3, 5, 8, 44100.0));
    const auto backward = decode (*getCoefficientTable (3, 8, 5, 44100.0));
    for (double f : { 100.0, 995.0, 4000.0 })
        EXPECT_NEAR (responseDb (forward, 44100.0, f), -responseDb (backward, 44100.0, f), 0.05) << f;
    EXPECT_NEAR (responseDb (forward, 44100.0, 995.0), 0.0, 0.05);
}

// Bank kernels follow the tables' difference table(b) - table(a); checked where the tables move
// fastest and at the top. The Part's own kernels fell up to 3 dB short below 30 Hz; ours hold the
// tables within a fraction of a dB from 30 Hz up.
TEST (ContourKernelBank, KernelsFollowTheTables)
{
    struct Case
    {
        int type, a, b;
        double rate;
    };
    for (const auto& c : { Case { 3, 0, 10, 44100.0 },
                           Case { 3, 5, 8, 44100.0 },
                           Case { 4, 2, 9, 48000.0 },
                           Case { 5, 9, 1, 22050.0 },
                           Case { 3, 4, 6, 192000.0 },
                           Case { 4, 10, 0, 32000.0 } })
    {
        SCOPED_TRACE (std::to_string (c.type) + " " + std::to_string (c.a) + " " + std::to_string (c.b) +
                      " " + std::to_string (c.rate));
        const auto k = decode (*getCoefficientTable (c.type, c.a, c.b, c.rate));
        const auto* levels = contourPhonAxis();
        for (double f : { 30.0, 50.0, 100.0, 1000.0, 4460.0, 10000.0, 16000.0 })
        {
            if (f > 0.45 * c.rate)
                continue;
            const auto table = interpolateContourResponse (c.type, false, (float) f, levels[c.b]).first -
                               interpolateContourResponse (c.type, false, (float) f, levels[c.a]).first;
            EXPECT_NEAR (responseDb (k, c.rate, f), table, f < 40.0 ? 0.6 : 0.15) << f;
        }
    }
}

TEST (ContourKernelLoading, LengthsPlacementAndIdentity)
{
    struct Case
    {
        double rate;
        int length;
    };
    for (const auto& c : { Case { 22050.0, 3841 },
                           Case { 44100.0, 7681 },
                           Case { 48000.0, 8193 },
                           Case { 96000.0, 13825 },
                           Case { 88200.0, 12703 },
                           Case { 16000.0, 2305 } })
    {
        SCOPED_TRACE (c.rate);
        const auto set = LoudnessContourKernelSet::load (c.rate, LoudnessContourKernelSet::phaseLinear, {});
        ASSERT_NE (set, nullptr);
        EXPECT_EQ (set->getKernelLength(), c.length);
        EXPECT_EQ (set->getLatency(), (c.length - 1) / 2);
        EXPECT_EQ (set->getKernel (0, 0), nullptr);
        EXPECT_EQ (set->getKernel (6, 0), nullptr);
        EXPECT_NE (set->getKernel (5, 120), nullptr);
    }
    // At 44.1 kHz the 6913-tap ISO kernels sit 384 samples into the 7681-sample buffers.
    const auto set = LoudnessContourKernelSet::load (44100.0, LoudnessContourKernelSet::phaseLinear, {});
    const auto* k = set->getKernel (3, 1);
    for (int i = 0; i < 384; ++i)
        ASSERT_EQ (k[i], 0.0f);
    EXPECT_NE (k[384], 0.0f);
    const auto decoded = decode (*getCoefficientTable (3, 0, 1, 44100.0));
    EXPECT_EQ ((double) k[384 + 3456], decoded[3456]);

    // The minimum-phase set: the identity and the diagonal at index 0, gains at 1 kHz kept.
    const auto minimum = LoudnessContourKernelSet::load (44100.0, LoudnessContourKernelSet::phaseMinimum, {});
    ASSERT_NE (minimum, nullptr);
    EXPECT_EQ (minimum->getLatency(), 0);
    EXPECT_EQ (minimum->getIdentity()[0], 1.0f);
    EXPECT_EQ (minimum->getKernel (4, 5 * 11 + 5)[0], 1.0f);
    const auto* linearKernel = set->getKernel (3, 8);
    const auto* minimumKernel = minimum->getKernel (3, 8);
    for (double f : { 100.0, 1000.0, 8000.0 })
        EXPECT_NEAR (20 * std::log10 (PluginDsp::getMagnitudeAtFrequency (minimumKernel, 7681, 44100.0, f)),
                     20 * std::log10 (PluginDsp::getMagnitudeAtFrequency (linearKernel, 7681, 44100.0, f)),
                     0.1)
            << f;
}

// The bank stays the program's read-only data, read in place: the table is computed from the size table
// without touching it, a load reads only its rate block's records (checking each header) and gives their
// pages back, so no process keeps the 37 MB resident for a set it has already built.
TEST (ContourKernelLoading, TheBankIsReadInPlaceAndItsPagesAreGivenBack)
{
    ASSERT_TRUE (LoudnessKernelBank::isBankValid());
    ASSERT_GT (residentBankPages().second, 9000u) << "pagemap unreadable, or the bank is not linked";
    // 96 kHz reads the 20 MB of the 192 kHz block (resampled).
    const auto set = LoudnessContourKernelSet::load (96000.0, LoudnessContourKernelSet::phaseLinear, {});
    ASSERT_NE (set, nullptr);
    const auto [present, pages] = residentBankPages();
    EXPECT_LT (present, pages / 100) << present << " of " << pages << " pages resident after the load";

    // The entries still read the bank: a record is paged in again from the page cache when read.
    const auto* entry = getCoefficientTable (4, 2, 9, 192000.0);
    EXPECT_TRUE (LoudnessKernelBank::isRecordIntact (*entry));
    LoudnessKernelTableEntry shifted = *entry;
    shifted.byteSize += 4;
    EXPECT_FALSE (LoudnessKernelBank::isRecordIntact (shifted)) << "a size the header does not hold";
    EXPECT_FALSE (LoudnessKernelBank::isRecordIntact (LoudnessKernelTableEntry {}));
}

// Each worker decodes, resamples and places kernels with buffers of its own, straight into the set: a
// load makes a handful of allocations however many kernels it holds, never a copy of each. Counted on
// this thread, which runs every kernel when no helper thread starts; in linear phase at bank rates, since
// the one-shot resampler and the minimum-phase conversion allocate per call inside the framework.
TEST (ContourKernelLoading, LoadingAllocatesPerWorkerNotPerKernel)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    LoudnessContourKernelSet::LoadOptions alone;
    alone.threadStartFails = true;
    for (const double rate : { 22050.0, 44100.0, 48000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        std::shared_ptr<const LoudnessContourKernelSet> set;
        std::size_t allocations = 0;
        {
            const allocation_counter::ScopedCount count;
            set = LoudnessContourKernelSet::load (rate, LoudnessContourKernelSet::phaseLinear, alone);
            allocations = count.allocations();
        }
        ASSERT_NE (set, nullptr);
        EXPECT_LT (allocations, 64u) << "363 kernels loaded";
    }
}

// Loading runs on at most the hardware's threads; when no thread can be started the caller does all
// the work and the result is the same; a failing task gives no set at all.
TEST (ContourKernelLoading, BoundedPoolAndFailures)
{
    LoudnessTaskPool pool (1000000);
    EXPECT_LE (pool.getNumWorkers(), (int) std::max (1u, std::thread::hardware_concurrency()));
    EXPECT_GE (LoudnessTaskPool (0).getNumWorkers(), 1);

    std::atomic<int> ran { 0 };
    LoudnessTaskPool starved (4);
    starved.setThreadStartFailsForTesting (true);
    EXPECT_TRUE (starved.run (50, [&] (int, int worker) {
        ++ran;
        return worker == 0;
    }));
    EXPECT_EQ (ran.load(), 50);
    EXPECT_EQ (starved.getThreadsStarted(), 0);
    EXPECT_FALSE (pool.run (10, [] (int task, int) -> bool {
        if (task == 3)
            throw std::runtime_error ("task failure");
        return true;
    }));

    LoudnessContourKernelSet::LoadOptions noThreads;
    noThreads.threadStartFails = true;
    const auto alone =
        LoudnessContourKernelSet::load (46050.0, LoudnessContourKernelSet::phaseLinear, noThreads);
    const auto shared = LoudnessContourKernelSet::load (46050.0, LoudnessContourKernelSet::phaseLinear, {});
    ASSERT_NE (alone, nullptr);
    ASSERT_NE (shared, nullptr);
    EXPECT_EQ (std::memcmp (alone->getKernel (3, 0),
                            shared->getKernel (3, 0),
                            sizeof (float) * (std::size_t) alone->getKernelLength()),
               0);

    for (int failing : { 0, 200, 362 })
    {
        LoudnessContourKernelSet::LoadOptions options;
        options.failingTask = failing;
        EXPECT_EQ (LoudnessContourKernelSet::load (48000.0, LoudnessContourKernelSet::phaseLinear, options),
                   nullptr)
            << failing;
    }
    EXPECT_EQ (LoudnessContourKernelSet::load (0.0, 1, {}), nullptr);
    EXPECT_EQ (LoudnessContourKernelSet::load (std::nan (""), 1, {}), nullptr);

    // One shared set per rate and phase mode while someone holds it.
    const auto first = LoudnessContourKernelSet::acquire (32000.0, 1);
    const auto second = LoudnessContourKernelSet::acquire (32000.0, 1);
    EXPECT_EQ (first.get(), second.get());
}
} // namespace MARIVANE_UNITY_ID
