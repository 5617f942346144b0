// The partitioned convolver against direct convolution, whatever the call sizes, with kernel
// installs on the way.

#include "ContourTestSupport.h"

#include "framework/core/dsp/PluginFftwPlanner.h"
#include "loudness/contour/LoudnessContourKernels.h"
#include "loudness/contour/LoudnessConvolverWisdom.h"
#include "loudness/contour/LoudnessKernelSpectra.h"
#include "loudness/contour/LoudnessPartitionedConvolver.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
std::vector<double> direct (const std::vector<double>& x, const std::vector<double>& h)
{
    std::vector<double> y (x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
        for (std::size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += h[k] * x[n - k];
    return y;
}
} // namespace

namespace
{
// Convolves x with h in `call`-sample calls through a convolver of `Sample` precision: every third call
// writes no output (the state still advances; the expected values stand in for it). The largest
// difference from the expected output.
template <typename Sample>
double convolveInCalls (const std::vector<double>& x,
                        const std::vector<double>& h,
                        const std::vector<double>& expected,
                        int partition,
                        int call)
{
    LoudnessPartitionedConvolver<Sample> convolver;
    EXPECT_TRUE (convolver.prepare ((int) h.size(), partition, 1));
    convolver.install (0, 0, h.data());
    const std::vector<Sample> input (x.begin(), x.end());
    std::vector<Sample> y (x.size());
    for (std::size_t done = 0; done < x.size();)
    {
        const auto n = (int) std::min<std::size_t> ((std::size_t) call, x.size() - done);
        auto* out = (done / (std::size_t) call) % 3 == 2 ? nullptr : y.data() + done;
        convolver.process (0, input.data() + done, n, 0, out, -1, nullptr);
        if (out == nullptr)
            for (int i = 0; i < n; ++i)
                y[done + (std::size_t) i] = (Sample) expected[done + (std::size_t) i];
        done += (std::size_t) n;
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        worst = std::max (worst, std::abs ((double) y[i] - expected[i]));
    return worst;
}
} // namespace

TEST (ContourConvolution, MatchesDirectConvolutionForAnyCallSizes)
{
    const auto xf = noise (6000, 7);
    const std::vector<double> x (xf.begin(), xf.end());
    const auto hf = noise (1001, 99);
    const std::vector<double> h (hf.begin(), hf.end());
    const auto expected = direct (x, h);
    double peak = 0.0;
    for (const auto v : expected)
        peak = std::max (peak, std::abs (v));
    // 480 and 441 (a transform of 960 points, more than twice the partition): partitions that are not
    // powers of two, met by calls that fill whole blocks (480, 960) and by calls that do not. In single
    // precision the outputs (peaking near 4) stay within a few units in the last place.
    for (int partition : { 256, 441, 480, 1024 })
        for (int call : { 1, 7, 256, 480, 960, 1000, 3 * 256 + 5 })
        {
            SCOPED_TRACE (std::to_string (partition) + " / " + std::to_string (call));
            EXPECT_LT (convolveInCalls<double> (x, h, expected, partition, call), 1e-12);
            EXPECT_LT (convolveInCalls<float> (x, h, expected, partition, call), 4e-6 * peak);
        }
}

namespace
{
// Convolves x in `call`-sample calls with both slots of one channel at once (kernel a in slot 0, b in
// slot 1: the crossfade's call, whose two outputs may come from one transform), each output left out in
// every third call of its own. The largest difference of either output from its expected values.
template <typename Sample>
double convolveBothSlotsInCalls (const std::vector<double>& x,
                                 const std::vector<double>& a,
                                 const std::vector<double>& b,
                                 const std::vector<double>& expectedA,
                                 const std::vector<double>& expectedB,
                                 int partition,
                                 int call,
                                 LoudnessPartitions::InversePairing pairing)
{
    using Pairing = LoudnessPartitions::InversePairing;
    LoudnessPartitionedConvolver<Sample> convolver;
    EXPECT_TRUE (convolver.prepare ((int) a.size(), partition, 1, pairing));
    EXPECT_EQ (convolver.isPairingInverses(),
               pairing == Pairing::PAIRING_ALWAYS ||
                   (pairing == Pairing::PAIRING_BY_SIZE &&
                    (LoudnessPartitions::pairsFasterAt (convolver.getTransformSize()) ||
                     convolver.isPlannedFromWisdom())));
    // The complex transform's two buffers of 2 N values are held only by a convolver that pairs.
    LoudnessPartitionedConvolver<Sample> unpaired;
    EXPECT_TRUE (unpaired.prepare ((int) a.size(), partition, 1, Pairing::PAIRING_NEVER));
    EXPECT_EQ (
        convolver.getMemoryBytes() - unpaired.getMemoryBytes(),
        convolver.isPairingInverses() ? 4 * (std::size_t) convolver.getTransformSize() * sizeof (Sample) : 0);
    convolver.install (0, 0, a.data());
    convolver.install (0, 1, b.data());
    const std::vector<Sample> input (x.begin(), x.end());
    std::vector<Sample> ya (x.size()), yb (x.size());
    for (std::size_t done = 0, calls = 0; done < x.size(); ++calls)
    {
        const auto n = (int) std::min<std::size_t> ((std::size_t) call, x.size() - done);
        const bool skipA = calls % 3 == 2, skipB = calls % 3 == 1;
        convolver.process (0,
                           input.data() + done,
                           n,
                           0,
                           skipA ? nullptr : ya.data() + done,
                           1,
                           skipB ? nullptr : yb.data() + done);
        for (int i = 0; i < n; ++i)
        {
            const auto j = done + (std::size_t) i;
            if (skipA)
                ya[j] = (Sample) expectedA[j];
            if (skipB)
                yb[j] = (Sample) expectedB[j];
        }
        done += (std::size_t) n;
    }
    double worst = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        worst = std::max (
            { worst, std::abs ((double) ya[i] - expectedA[i]), std::abs ((double) yb[i] - expectedB[i]) });
    return worst;
}
} // namespace

// Both slots of a channel in one call give each slot's own convolution, whether the two outputs come
// from one complex transform or from a real one each (or as timed), at partitions whose transform is a
// power of two or not (512, 960 and 2880 points, the last of one partition), for calls that fill whole
// blocks and calls that do not, in both precisions.
TEST (ContourConvolution, BothSlotsMatchDirectConvolutionForAnyCallSizes)
{
    using Pairing = LoudnessPartitions::InversePairing;
    const auto xf = noise (7000, 41);
    const std::vector<double> x (xf.begin(), xf.end());
    const auto af = noise (1001, 42), bf = noise (1001, 43);
    const std::vector<double> a (af.begin(), af.end()), b (bf.begin(), bf.end());
    const auto ya = direct (x, a), yb = direct (x, b);
    double peak = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i)
        peak = std::max ({ peak, std::abs (ya[i]), std::abs (yb[i]) });
    for (const auto pairing : { Pairing::PAIRING_ALWAYS, Pairing::PAIRING_NEVER, Pairing::PAIRING_BY_SIZE })
        for (int partition : { 256, 441, 480, 960, 1440, 2880 })
            for (int call : { 1, 7, 480, 1000, 1440 })
            {
                SCOPED_TRACE (std::to_string ((int) pairing) + " / " + std::to_string (partition) + " / " +
                              std::to_string (call));
                EXPECT_LT (convolveBothSlotsInCalls<double> (x, a, b, ya, yb, partition, call, pairing),
                           1e-12);
                EXPECT_LT (convolveBothSlotsInCalls<float> (x, a, b, ya, yb, partition, call, pairing),
                           4e-6 * peak);
            }
}

namespace
{
// The process's FFTW wisdom of one precision: the lines of its text, sorted (FFTW writes its entries in
// the order of its hash table, which importing again may change).
template <typename Sample>
std::vector<std::string> processWisdom()
{
    std::lock_guard lock (pluginFftwPlannerMutex());
    char* text =
        std::is_same_v<Sample, float> ? fftwf_export_wisdom_to_string() : fftw_export_wisdom_to_string();
    std::vector<std::string> lines;
    std::istringstream stream (text != nullptr ? text : "");
    std::free (text);
    for (std::string line; std::getline (stream, line);)
        lines.push_back (line);
    std::sort (lines.begin(), lines.end());
    return lines;
}

// Wisdom of the process's own (as a host or another plug-in would hold), made by a timed plan of 64 points.
template <typename Sample>
void holdWisdomOfOurOwn()
{
    std::lock_guard lock (pluginFftwPlannerMutex());
    PluginAlignedBuffer<Sample> in (64), out (66);
    if constexpr (std::is_same_v<Sample, float>)
        fftwf_destroy_plan (fftwf_plan_dft_r2c_1d (
            64, in.data(), reinterpret_cast<fftwf_complex*> (out.data()), FFTW_MEASURE));
    else
        fftw_destroy_plan (
            fftw_plan_dft_r2c_1d (64, in.data(), reinterpret_cast<fftw_complex*> (out.data()), FFTW_MEASURE));
}

template <typename Sample>
void checkPlansFromTheProductsWisdom()
{
    holdWisdomOfOurOwn<Sample>();
    const auto before = processWisdom<Sample>();
    ASSERT_GT (before.size(), 2u); // the timed 64-point plan is there
    for (const int size : LoudnessConvolverWisdom::sizes)
    {
        SCOPED_TRACE (size);
        LoudnessPartitionedConvolver<Sample> convolver;
        ASSERT_TRUE (convolver.prepare (3000, size / 2, 2));
        ASSERT_EQ (convolver.getTransformSize(), size);
        EXPECT_TRUE (convolver.isPlannedFromWisdom());
        EXPECT_TRUE (
            convolver.isPairingInverses()); // every covered size pairs faster with the wisdom's plans
    }
    // A size the wisdom leaves out plans by FFTW's estimate and pairs as the estimate's table says.
    LoudnessPartitionedConvolver<Sample> other;
    ASSERT_TRUE (other.prepare (3000, 480, 2));
    EXPECT_FALSE (other.isPlannedFromWisdom());
    EXPECT_EQ (other.isPairingInverses(), LoudnessPartitions::pairsFasterAt (other.getTransformSize()));
    // The process's own wisdom is as it was, and holds none of the product's.
    EXPECT_EQ (processWisdom<Sample>(), before);
}
} // namespace

// The convolver plans its usual transform sizes from the product's FFTW wisdom (so every process on this
// processor rounds alike), with the process's own wisdom put back unchanged. The outputs of those plans
// are checked against direct convolution above (partitions of 960, 1440 and 2880).
TEST (ContourConvolution, PlansFromTheProductsWisdomAndLeavesTheProcesssOwn)
{
    if (! __builtin_cpu_supports ("avx"))
        GTEST_SKIP() << "the product's wisdom names AVX codelets";
    checkPlansFromTheProductsWisdom<float>();
    checkPlansFromTheProductsWisdom<double>();
}

// A kernel installed mid-stream into the other slot gives the convolution of the whole history with
// the new kernel at once; processing both slots gives both outputs.
TEST (ContourConvolution, InstalledKernelTakesOverTheHistory)
{
    const auto xf = noise (5000, 3);
    const std::vector<double> x (xf.begin(), xf.end());
    const auto af = noise (700, 11), bf = noise (700, 12);
    const std::vector<double> a (af.begin(), af.end()), b (bf.begin(), bf.end());
    const auto ya = direct (x, a), yb = direct (x, b);

    LoudnessPartitionedConvolver<double> convolver;
    ASSERT_TRUE (convolver.prepare (700, 256, 2));
    convolver.install (1, 0, a.data());
    std::vector<double> outA (x.size()), outB (x.size());
    convolver.process (1, x.data(), 2345, 0, outA.data(), -1, nullptr);
    convolver.install (1, 1, b.data());
    convolver.process (
        1, x.data() + 2345, (int) x.size() - 2345, 0, outA.data() + 2345, 1, outB.data() + 2345);
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR (outA[i], ya[i], 1e-12) << i;
        if (i >= 2345)
        {
            ASSERT_NEAR (outB[i], yb[i], 1e-12) << i;
        }
    }
    // A copied kernel on another channel starts from that channel's own (empty) history.
    convolver.copyKernel (1, 1, 0, 0);
    std::vector<double> other (1000);
    convolver.process (0, x.data(), 1000, 0, other.data(), -1, nullptr);
    for (std::size_t i = 0; i < other.size(); ++i)
        ASSERT_NEAR (other[i], yb[i], 1e-12);
}

// A copied kernel is shared until one of the sharing slots gets a kernel of its own: installing into
// the source slot leaves the copy as it was, and installing into the copy leaves the source.
TEST (ContourConvolution, CopiedKernelsStayAsCopiedWhenEitherSideChanges)
{
    const auto xf = noise (3000, 5);
    const std::vector<double> x (xf.begin(), xf.end());
    const auto af = noise (900, 21), bf = noise (900, 22), cf = noise (900, 23);
    const std::vector<double> a (af.begin(), af.end()), b (bf.begin(), bf.end()), c (cf.begin(), cf.end());
    const auto ya = direct (x, a), yb = direct (x, b), yc = direct (x, c);

    LoudnessPartitionedConvolver<double> convolver;
    ASSERT_TRUE (convolver.prepare (900, 320, 3));
    convolver.install (0, 1, a.data());
    convolver.copyKernel (0, 1, 1, 0);
    convolver.copyKernel (0, 1, 2, 1);
    convolver.install (0, 1, b.data()); // the source changes: channels 1 and 2 keep a
    convolver.install (2, 1, c.data()); // one copy changes: channel 1 keeps a
    std::vector<double> y0 (x.size()), y1 (x.size()), y2 (x.size());
    for (std::size_t done = 0; done < x.size(); done += 640)
    {
        const auto n = (int) std::min<std::size_t> (640, x.size() - done);
        convolver.process (0, x.data() + done, n, 1, y0.data() + done, -1, nullptr);
        convolver.process (1, x.data() + done, n, 0, y1.data() + done, -1, nullptr);
        convolver.process (2, x.data() + done, n, 1, y2.data() + done, -1, nullptr);
    }
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        ASSERT_NEAR (y0[i], yb[i], 1e-12) << i;
        ASSERT_NEAR (y1[i], ya[i], 1e-12) << i;
        ASSERT_NEAR (y2[i], yc[i], 1e-12) << i;
    }
}

// Calls that skip the convolution (advance: bypass, or a unit-impulse kernel) give the input
// delayed and scaled, transform nothing, and leave the history exact: every later convolution
// equals the direct one over the whole input, whatever the call sizes on either side, and spectra
// made from a weighted sum of partition spectra give the same output as the kernel transformed.
TEST (ContourConvolution, SkippedWindowsAreRebuiltExactly)
{
    const auto xf = noise (12000, 31);
    const std::vector<double> x (xf.begin(), xf.end());
    const auto hf = noise (1100, 32);
    const std::vector<double> h (hf.begin(), hf.end());
    const auto expected = direct (x, h);
    for (const int partition : { 256, 441, 480 })
        for (const int call : { 1, 97, 480, 1000 })
        {
            SCOPED_TRACE (std::to_string (partition) + " / " + std::to_string (call));
            LoudnessPartitionedConvolver<double> convolver;
            ASSERT_TRUE (convolver.prepare ((int) h.size(), partition, 1));
            convolver.install (0, 0, h.data());
            constexpr int delay = 600;
            constexpr double gain = 0.75;
            std::vector<double> y (x.size());
            int calls = 0;
            for (std::size_t done = 0; done < x.size(); ++calls)
            {
                const auto n = (int) std::min<std::size_t> ((std::size_t) call, x.size() - done);
                // Runs of skipped calls (long enough to cover several partitions) between runs of
                // convolved ones.
                const bool skip = (done / 2500) % 2 == 1;
                if (skip)
                {
                    convolver.advance (0, x.data() + done, n, gain, delay, y.data() + done);
                    for (int i = 0; i < n; ++i)
                    {
                        const auto k = (long) done + i - delay;
                        ASSERT_EQ (y[done + (std::size_t) i], k >= 0 ? gain * x[(std::size_t) k] : 0.0);
                    }
                }
                else
                {
                    convolver.process (0, x.data() + done, n, 0, y.data() + done, -1, nullptr);
                    for (int i = 0; i < n; ++i)
                        ASSERT_NEAR (y[done + (std::size_t) i], expected[done + (std::size_t) i], 1e-12)
                            << done + (std::size_t) i;
                }
                done += (std::size_t) n;
            }
            EXPECT_GT (convolver.getRebuiltWindowCount(), 0u);
        }
}

TEST (ContourConvolution, PartitionAndTransformSizesFollowTheCallSize)
{
    struct Case
    {
        int call, partition, transform;
    };
    // The call size itself or its largest divisor up to 4096, otherwise the next power of two within
    // 256 .. 4096; transforms of at least twice the partition of the form 2^a m (a >= 5, m of a few
    // small odd numbers): the 30 ms hop at 44.1 kHz, 1323, takes 2880 points, not 2646 = 2 x 3^3 x 7^2.
    for (const auto& c : { Case { 1440, 1440, 2880 },
                           Case { 960, 960, 1920 },
                           Case { 512, 512, 1024 },
                           Case { 9600, 3200, 6400 },
                           Case { 441, 441, 960 },
                           Case { 1323, 1323, 2880 },
                           Case { 2880, 2880, 5760 },
                           Case { 100, 256, 512 },
                           Case { 20000, 4000, 8192 },
                           Case { 9261, 3087, 6400 },
                           Case { 1331, 1331, 2880 } })
    {
        EXPECT_EQ (LoudnessPartitions::partitionSizeFor (c.call), c.partition) << c.call;
        EXPECT_EQ (LoudnessPartitions::transformSizeFor (c.partition), c.transform) << c.partition;
    }
    for (int partition = 256; partition <= 4096; ++partition)
    {
        const int size = LoudnessPartitions::transformSizeFor (partition);
        ASSERT_GE (size, 2 * partition);
        ASSERT_LE (size, 2 * partition * 6 / 5) << partition;
        int odd = size;
        while (odd % 2 == 0)
            odd /= 2;
        ASSERT_EQ ((size / odd) % 32, 0) << size;
        ASSERT_TRUE (odd == 1 || odd == 3 || odd == 5 || odd == 9 || odd == 15 || odd == 25 || odd == 27 ||
                     odd == 45 || odd == 75)
            << size;
    }
}

// A kernel installed from partition spectra reads each term only in the partitions it reaches: the
// unit impulse lies in the one partition holding its delay, and the bank kernels reach all of theirs.
// Leaving the zero partitions out changes no bit of the output, and a term's partitions outside its
// span are never read (here they hold NaN, which would poison every output sample).
TEST (ContourConvolution, SpectralInstallsReadOnlyTheTermsPartitionsThatHoldTaps)
{
    for (const int phaseMode : { LoudnessContourKernelSet::phaseLinear, 0 })
    {
        SCOPED_TRACE ("phase " + std::to_string (phaseMode));
        const auto set = LoudnessContourKernelSet::acquire (48000.0, phaseMode);
        ASSERT_NE (set, nullptr);
        constexpr int partition = 1440, type = 3;
        const auto spectra = set->acquireSpectra (partition, type);
        ASSERT_NE (spectra, nullptr);
        const int partitions = spectra->getNumPartitions();
        const int stride = spectra->getPartitionStride();
        const auto identity = spectra->getIdentityPartitions();
        EXPECT_EQ (identity.first, set->getLatency() / partition);
        EXPECT_EQ (identity.end, identity.first + 1);
        constexpr int slotA = 3 * 11 + 5, slotB = 7 * 11 + 2, diagonal = 4 * 11 + 4;
        for (const int slot : { slotA, slotB })
        {
            EXPECT_EQ (spectra->getSlotPartitions (slot).first, 0);
            EXPECT_EQ (spectra->getSlotPartitions (slot).end, partitions);
        }
        EXPECT_EQ (spectra->getSlotPartitions (diagonal).first, identity.first);
        EXPECT_EQ (spectra->getSlotPartitions (121).end, 0);

        // The identity's spectra with NaN wherever the span says nothing is.
        std::vector<float> poisoned (
            spectra->getIdentity(), spectra->getIdentity() + (std::size_t) partitions * (std::size_t) stride);
        for (int k = 0; k < partitions; ++k)
            if (k < identity.first || k >= identity.end)
                std::fill (
                    poisoned.begin() + k * stride, poisoned.begin() + (k + 1) * stride, std::nanf (""));

        using Term = LoudnessPartitions::SpectrumTerm;
        const auto spanOf = [] (const float* data, double weight, LoudnessKernelSpectra::PartitionSpan span) {
            return Term { data, weight, span.first, span.end };
        };
        const Term everywhere[] = { { spectra->getSlot (slotA), 0.4 },
                                    { spectra->getSlot (slotB), 0.25 },
                                    { spectra->getIdentity(), 0.35 } };
        const Term spans[] = { spanOf (spectra->getSlot (slotA), 0.4, spectra->getSlotPartitions (slotA)),
                               spanOf (spectra->getSlot (slotB), 0.25, spectra->getSlotPartitions (slotB)),
                               spanOf (poisoned.data(), 0.35, identity) };
        const Term identityAlone[] = { spanOf (poisoned.data(), 0.8, identity) };
        const Term identityEverywhere[] = { { spectra->getIdentity(), 0.8 } };

        const auto x = noise (48000, 41);
        const auto render = [&] (const Term* first, int count, const Term* second, int secondCount) {
            LoudnessPartitionedConvolver<float> convolver;
            EXPECT_TRUE (convolver.prepare (spectra->getKernelLength(), partition, 1));
            convolver.installSpectra (0, 0, first, count, stride);
            // Slot 0's output, then from the 20th block on slot 1's beside it.
            std::vector<float> y (2 * x.size());
            for (std::size_t done = 0; done < x.size(); done += partition)
            {
                const auto n = (int) std::min<std::size_t> (partition, x.size() - done);
                if (done == 20 * partition)
                    convolver.installSpectra (0, 1, second, secondCount, stride);
                const bool both = done >= 20 * partition;
                convolver.process (0,
                                   x.data() + done,
                                   n,
                                   0,
                                   y.data() + done,
                                   both ? 1 : -1,
                                   both ? y.data() + x.size() + done : nullptr);
            }
            return y;
        };
        const auto full = render (everywhere, 3, identityEverywhere, 1);
        const auto skipped = render (spans, 3, identityAlone, 1);
        double peakA = 0.0, peakB = 0.0;
        for (std::size_t i = 0; i < full.size(); ++i)
        {
            ASSERT_EQ (skipped[i], full[i]) << i;
            auto& peak = i < x.size() ? peakA : peakB;
            peak = std::max (peak, (double) std::abs (full[i]));
        }
        EXPECT_GT (peakA, 0.05);
        EXPECT_GT (peakB, 0.05);

        // A term no partition of which is read: the kernel is zero.
        const Term none[] = { { spectra->getSlot (slotA), 1.0, 0, 0 } };
        const auto silent = render (none, 1, none, 1);
        EXPECT_TRUE (std::all_of (silent.begin(), silent.end(), [] (float v) { return v == 0.0f; }));
    }
}
} // namespace MARIVANE_UNITY_ID
