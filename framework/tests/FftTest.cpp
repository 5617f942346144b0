/*
 * Compares the double and single precision transforms with a direct DFT, then checks what builds
 * on them: windows, convolution, magnitudes, bin sums and minimum-phase kernels, and finally the
 * frequency scale helpers. Spectra share one packed layout, with the real DC and Nyquist values in
 * the first two slots and re/im pairs after them. Neither transform scales, so forward followed by
 * inverse returns N times the input. An object has to be prepared successfully before its buffers
 * and transforms are used.
 */
#include "framework/core/dsp/PluginDsp.h"
#include "framework/core/dsp/PluginFFT.h"
#include "framework/core/dsp/PluginFloatFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{
// Direct DFT in long double, packed as [DC, Nyquist, re1, im1, ...].
template <typename T>
std::vector<long double> directPackedDft (const std::vector<T>& x)
{
    const auto n = x.size();
    std::vector<long double> packed (n);
    // A real signal of even length n has n / 2 + 1 distinct bins. DC and Nyquist have no imaginary
    // part, so everything fits into n values: for n = 32, two reals and 15 pairs. The length must
    // be even for this layout.
    for (std::size_t k = 0; k <= n / 2; ++k)
    {
        long double re = 0, im = 0;
        for (std::size_t t = 0; t < n; ++t)
        {
            // The phase repeats every n steps, so k * t is reduced modulo n first. That keeps the
            // angle within one turn, where sine and cosine lose no accuracy to a large argument.
            // With n = 32, k = 5 and t = 7, the product 35 becomes 3.
            const auto angle =
                -2.0L * std::numbers::pi_v<long double> * (long double) ((k * t) % n) / (long double) n;
            re += (long double) x[t] * std::cos (angle);
            im += (long double) x[t] * std::sin (angle);
        }
        if (k == 0)
            packed[0] = re;
        else if (k == n / 2)
            packed[1] = re;
        else
        {
            packed[2 * k] = re;
            packed[2 * k + 1] = im;
        }
    }
    return packed;
}

template <typename T>
std::vector<T> randomSignal (std::size_t n, unsigned seed)
{
    // The caller's seed fixes the sequence, so a failing comparison can be repeated with the same
    // samples.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    std::vector<T> x (n);
    for (auto& v : x)
        v = (T) uniform (rng);
    return x;
}

// Aligned storage with an optional offset in elements, to hand the transforms unaligned arrays too.
template <typename T>
struct OffsetArray
{
    // The 16 spare elements leave room for n values after any offset up to 16.
    OffsetArray (std::size_t n, std::size_t offset) : buffer (n + 16), data (buffer.data() + offset) {}
    // Must stay declared before data: members are initialised in declaration order, and data takes
    // its address from this buffer. The pointer is valid only as long as this object lives.
    PluginAlignedBuffer<T> buffer;
    T* data;
};
} // namespace

TEST (Fft, PrepareAcceptsTheSupportedSizesAndBuildsWindows)
{
    struct Case
    {
        int size;
        int windowType;
        double beta;
        bool accepted;
        double expectedWindowSum;
        bool hasTable;
        const char* label;
    };
    // The accepted sizes are 32 times products of 2, 3 and 5: 480 = 32 * 15 passes, while 224 = 32
    // * 7 does not. A window normalised to sum N has a mean of 1, so it keeps the same gain at DC
    // as no window at all.
    const std::vector<Case> cases {
        { 1024, 0, 0.0, true, 1024.0, false, "rectangular: no table, sum N" },
        { 1024, 1, 0.0, true, 1024.0, true, "Hann normalised to N" },
        { 4096, 2, 0.0, true, 4096.0, true, "Hamming normalised to N" },
        { 128, 3, 0.0, true, 128.0, true, "Blackman normalised to N" },
        { 512, 4, 0.0, true, 512.0, true, "Kaiser beta 0 is all ones" },
        { 96, 0, 0.0, true, 96.0, false, "2^5 x 3" },
        { 480, 0, 0.0, true, 480.0, false, "2^5 x 3 x 5" },
        { 65536, 0, 0.0, true, 65536.0, false, "largest size in use" },
        { 1024, 9, 0.0, true, 1024.0, false, "unknown window acts as rectangular" },
        { 16, 0, 0.0, false, 0.0, false, "below 32" },
        { 100, 0, 0.0, false, 0.0, false, "not a multiple of 32" },
        { 32 * 7, 0, 0.0, false, 0.0, false, "factor 7" },
        { 0, 0, 0.0, false, 0.0, false, "zero" },
        { -64, 0, 0.0, false, 0.0, false, "negative" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginFFT fft;
        ASSERT_EQ (fft.prepare (c.size, c.windowType, c.beta), c.accepted);
        EXPECT_EQ (fft.isPrepared(), c.accepted);
        // A refused prepare must leave the size at 0. The case ends here because the remaining
        // checks read buffers that only a successful prepare provides.
        if (! c.accepted)
        {
            EXPECT_EQ (fft.getSize(), 0);
            continue;
        }
        EXPECT_EQ (fft.getNumBins(), c.size / 2 + 1);
        EXPECT_EQ (fft.getPaddedSize(), c.size);
        EXPECT_NEAR (fft.getWindowSum(), c.expectedWindowSum, 1e-9 * c.size);
        EXPECT_EQ (fft.getWindowTable() != nullptr, c.hasTable);
        ASSERT_NE (fft.getScratch(), nullptr);
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (fft.getScratch()) % 64, 0u);
        if (c.hasTable)
        {
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (fft.getWindowTable()) % 64, 0u);
        }
        // Scratch has to start out as silence. ParallelPreparationIsSafe depends on this when it
        // sets a single sample and treats the block as an impulse.
        for (int i = 0; i < c.size; ++i)
            ASSERT_EQ (fft.getScratch()[i], 0.0);
    }

    PluginFFT kaiser;
    ASSERT_TRUE (kaiser.prepare (256, 4, 8.0));
    EXPECT_LT (kaiser.getWindowSum(), 256.0 * 0.5) << "Kaiser keeps its own, unnormalised sum";
    EXPECT_DOUBLE_EQ (kaiser.getWindowParameter(), 8.0);
    // Changing to window type 0 on a prepared object must drop the old table and reset the sum to
    // N, without another prepare.
    kaiser.buildWindow (0);
    EXPECT_EQ (kaiser.getWindowTable(), nullptr);
    EXPECT_EQ (kaiser.getWindowSum(), 256.0);
}

TEST (Fft, ForwardMatchesDirectDftAndInverseRestoresTheSignal)
{
    // Offsets of 1 element hand FFTW arrays that are not aligned as planned.
    struct Case
    {
        int size;
        std::size_t inputOffset;
        std::size_t outputOffset;
        bool inPlace;
    };
    // In place, the spectrum is written to the input array, so only the input offset matters
    // there. The 480 case therefore transforms an array that begins one double past the aligned
    // start, for input and output alike.
    const std::vector<Case> cases {
        { 32, 0, 0, false }, { 96, 1, 0, false },  { 128, 0, 1, false },
        { 480, 1, 1, true }, { 1024, 0, 0, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("size " + std::to_string (c.size) + (c.inPlace ? " in place" : "") + " offsets " +
                      std::to_string (c.inputOffset) + "/" + std::to_string (c.outputOffset));
        const auto n = (std::size_t) c.size;
        PluginFFT fft;
        ASSERT_TRUE (fft.prepare (c.size, 0, 0.0));

        const auto x = randomSignal<double> (n, (unsigned) n);
        const auto expected = directPackedDft (x);
        OffsetArray<double> in (n, c.inputOffset), out (n, c.outputOffset);
        std::copy (x.begin(), x.end(), in.data);
        auto* spectrum = c.inPlace ? in.data : out.data;
        fft.performForward (in.data, spectrum);
        // Rounding error grows with the length, so the limit does too: 3.2e-11 for 32 samples and
        // about 1e-9 for 1024.
        const double tolerance = 1e-12 * (double) n;
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR (spectrum[i], (double) expected[i], tolerance) << "element " << i;
        // In place, the input has already been replaced by the spectrum, so there is nothing left
        // to compare.
        if (! c.inPlace)
        {
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ (in.data[i], x[i]) << "the forward input is preserved";
        }

        std::vector<double> canonical (n);
        // The transform already delivers the packed order, as the DFT comparison above has shown,
        // so reordering must give back the same values.
        fft.reorderSpectrum (spectrum, canonical.data());
        EXPECT_TRUE (std::equal (canonical.begin(), canonical.end(), spectrum));

        // Unscaled: inverse of forward is N times the input.
        fft.performInverse (spectrum, spectrum);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_NEAR (spectrum[i] / (double) n, x[i], 1e-13 * (double) n) << "sample " << i;
    }
}

TEST (Fft, ConvolveIsCircularConvolution)
{
    constexpr int n = 64;
    PluginFFT fft;
    ASSERT_TRUE (fft.prepare (n, 0, 0.0));
    const auto a = randomSignal<double> (n, 1), b = randomSignal<double> (n, 2);

    std::vector<double> expected (n, 0.0);
    // Indices wrap at n: i = 60 and j = 10 contribute to output sample 70 % 64 = 6.
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            expected[(std::size_t) ((i + j) % n)] += a[(std::size_t) i] * b[(std::size_t) j];

    // The fill value of 123 would spoil the result if convolve added to its output or left a slot
    // unwritten.
    std::vector<double> sa (n), sb (n), product (n, 123.0);
    fft.performForward (a.data(), sa.data());
    fft.performForward (b.data(), sb.data());
    fft.convolve (sa.data(), sb.data(), product.data(), 0.5);
    // Replacing, not accumulating: a second call gives the same product.
    fft.convolve (sa.data(), sb.data(), product.data(), 0.5);
    fft.performInverse (product.data(), product.data());
    // The product carries the factor 0.5 given to convolve and a factor n from the unscaled
    // inverse. Multiplying by 2 / n removes both.
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (product[(std::size_t) i] * 2.0 / n, expected[(std::size_t) i], 1e-12) << "sample " << i;

    // In place into one of the factors.
    fft.convolve (sa.data(), sb.data(), sa.data(), 1.0);
    fft.performInverse (sa.data(), sa.data());
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR (sa[(std::size_t) i] / n, expected[(std::size_t) i], 1e-12);
}

TEST (Fft, MagnitudesReadFullScaleSineAsOne)
{
    constexpr int n = 1024;
    // A whole number of cycles per block puts the cosine exactly on one bin, so without a window
    // the other bins stay empty.
    constexpr int bin = 37;
    struct Case
    {
        int windowType;
        bool normalise;
        double expectedAtBin;
        double tolerance;
        const char* label;
    };
    const std::vector<Case> cases {
        { 0, true, 1.0, 1e-6, "rectangular, normalised" },
        { 1, true, 1.0, 2e-3, "Hann, normalised" },
        { 3, true, 1.0, 2e-3, "Blackman, normalised" },
        { 0, false, n / 2.0, 1e-3, "rectangular, unscaled" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        PluginFFT fft;
        ASSERT_TRUE (fft.prepare (n, c.windowType, 0.0));
        auto* block = fft.getScratch();
        for (int i = 0; i < n; ++i)
        {
            // A unit cosine on a DC offset of 0.25. Its energy is split between positive and
            // negative frequency, so the raw bin reads n / 2 = 512, and normalising multiplies it
            // by 2 / window sum to give 1. DC has no mirrored half and is scaled by 1 / window sum
            // instead.
            block[i] = 0.25 + std::cos (2.0 * std::numbers::pi * bin * i / n);
            // Applying the window is the caller's job, before the transform. The rectangular type
            // has no table, hence the null check.
            if (fft.getWindowTable() != nullptr)
                block[i] *= fft.getWindowTable()[i];
        }
        fft.performForward (block, block);
        std::vector<float> magnitudes ((std::size_t) fft.getNumBins());
        fft.getMagnitudes (block, magnitudes.data(), c.normalise);
        EXPECT_NEAR (magnitudes[bin], c.expectedAtBin, c.tolerance);
        // DC of 0.25 reads 0.25 normalised (scaled by 1 / window sum), 0.25 N unscaled.
        EXPECT_NEAR (magnitudes[0], c.normalise ? 0.25 : 0.25 * n, c.normalise ? 1e-6 : 1e-3);
        if (c.windowType == 0)
        {
            EXPECT_NEAR (magnitudes[200], 0.0, 1e-6) << "no leakage at other bins";
        }
    }

    PluginFFT fft;
    ASSERT_TRUE (fft.prepare (64, 1, 0.0));
    std::vector<double> zeros (64, 0.0);
    // No magnitude can be negative, so a bin left unwritten would still show -1.
    std::vector<float> magnitudes (33, -1.0f);
    fft.getMagnitudes (zeros.data(), magnitudes.data(), true);
    for (auto m : magnitudes)
        EXPECT_EQ (m, 0.0f);
    // The first two packed slots are DC and Nyquist, both signed reals, so their magnitudes are
    // absolute values. Nyquist moves from slot 1 to the last bin, 64 / 2 = 32.
    zeros[0] = -3.0;
    zeros[1] = 5.0;
    fft.getMagnitudes (zeros.data(), magnitudes.data(), false);
    EXPECT_EQ (magnitudes[0], 3.0f);
    EXPECT_EQ (magnitudes[32], 5.0f);
}

TEST (Fft, EachMagnitudeIsItsBinsModulusRoundedOnce)
{
    // Every bin against the modulus computed in double precision on its own, then rounded to float and
    // scaled: random bins and ones that overflow, underflow or are not numbers, at sizes whose bin
    // counts between DC and Nyquist are odd and even.
    std::mt19937 random (3);
    std::uniform_real_distribution<double> value (-2.0, 2.0);
    const double specials[] = { 0.0,
                                -0.0,
                                1e300,
                                -1e-320,
                                std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(),
                                1e-160,
                                3.0 };
    for (const int n : { 64, 1024 })
        for (const bool normalise : { false, true })
        {
            SCOPED_TRACE (testing::Message() << n << (normalise ? " normalised" : " unscaled"));
            PluginFFT fft;
            ASSERT_TRUE (fft.prepare (n, 1, 0.0));
            std::vector<double> spectrum ((std::size_t) n);
            for (auto& v : spectrum)
                v = value (random);
            // A stride of 3 places the values at slots 4, 7, 10 and so on up to 25. They fall
            // alternately on real and imaginary parts, each in a bin of its own with a random
            // partner: slot 4 is the real part of bin 2, slot 7 the imaginary part of bin 3.
            for (std::size_t i = 0; i < std::size (specials); ++i)
                spectrum[4 + 3 * i] = specials[i];
            std::vector<float> magnitudes ((std::size_t) fft.getNumBins());
            fft.getMagnitudes (spectrum.data(), magnitudes.data(), normalise);
            // The Hann window sums to N, so h is 2 / n when normalising, or 1/32 for n = 64. The
            // factor 2 does not apply to DC and Nyquist, which the loop below leaves out.
            const float h = normalise ? 2.0f * (1.0f / (float) fft.getWindowSum()) : 1.0f;
            for (int k = 1; k < fft.getNumBins() - 1; ++k)
            {
                const double re = spectrum[(std::size_t) (2 * k)], im = spectrum[(std::size_t) (2 * k + 1)];
                // The cast applies to the root alone, and the scale is then multiplied in float.
                // This order matters because the comparison is exact. Squaring 1e300 overflows to
                // infinity in double, and the expected magnitude is then infinity as well.
                const float expected = (float) std::sqrt (re * re + im * im) * h;
                const float got = magnitudes[(std::size_t) k];
                // NaN is unequal to itself, so an equality check would fail even when both sides
                // are NaN.
                if (std::isnan (expected))
                    EXPECT_TRUE (std::isnan (got)) << "bin " << k;
                else
                    EXPECT_EQ (got, expected) << "bin " << k;
            }
        }
}

TEST (Fft, BinSumsAndBinFrequencies)
{
    PluginFFT fft;
    ASSERT_TRUE (fft.prepare (32, 0, 0.0));
    struct Case
    {
        float sum;
        float value;
        float expected;
        const char* label;
    };
    // A decay of 1 dB is the factor 10^(-1/20) = 0.8912509. The first row repeats the subtraction
    // in float because 1 + 5e-7 is itself rounded: about 4.77e-7 remains, and it decays to about
    // 4.25e-7.
    const std::vector<Case> cases {
        { 1.0f + 5e-7f, 1.0f, (1.0f + 5e-7f - 1.0f) * 0.8912509f, "tiny residue decays by 1 dB" },
        { 1.0f, 4.0f, 0.0f, "negative result becomes 0" },
        { 5.0f, 3.0f, 2.0f, "ordinary result stays" },
        { 0.0f, 0.0f, 0.0f, "zero stays zero" },
    };
    // Size 32 has 32 / 2 + 1 = 17 bins, and the arrays need that many values although only the
    // first four carry cases.
    std::vector<float> sum (17, 0.0f), values (17, 0.0f);
    for (std::size_t k = 0; k < cases.size(); ++k)
    {
        sum[k] = cases[k].sum;
        values[k] = cases[k].value;
    }
    fft.subtractBins (sum.data(), values.data());
    for (std::size_t k = 0; k < cases.size(); ++k)
    {
        SCOPED_TRACE (cases[k].label);
        EXPECT_FLOAT_EQ (sum[k], cases[k].expected);
    }
    std::vector<float> acc (17, 1.0f);
    fft.accumulateBins (acc.data(), values.data());
    // Bin 2 receives the value 3 of the third case, 1 + 3 = 4. Bin 16 is the last one and has 0
    // added.
    EXPECT_EQ (acc[2], 4.0f);
    EXPECT_EQ (acc[16], 1.0f);

    ASSERT_TRUE (fft.prepare (1024, 0, 0.0));
    struct BinCase
    {
        double frequency;
        float expectedBin;
    };
    // Bins may be fractional: 1000 Hz lands on about 21.33. A frequency above Nyquist stops at the
    // last bin, 512, and a negative one at 0.
    for (const auto& c :
         std::vector<BinCase> { { 1000.0, 1000.0f * 1024 / 48000 }, { 30000.0, 512.0f }, { -5.0, 0.0f } })
    {
        SCOPED_TRACE (c.frequency);
        EXPECT_FLOAT_EQ (fft.frequencyToBin (c.frequency, 48000.0), c.expectedBin);
        EXPECT_FLOAT_EQ (PluginDsp::frequencyToBin (1024, 513, 48000.0, c.frequency), c.expectedBin);
    }
    // One bin spans 48000 / 1024 = 46.875 Hz, which puts bin 512 at Nyquist.
    EXPECT_FLOAT_EQ (fft.binToFrequency (512, 48000.0), 24000.0f);
    EXPECT_FLOAT_EQ (PluginDsp::binToFrequency (1024, 48000.0, 1.0), 46.875f);
}

TEST (Fft, FloatTransformSizesAndRoundTrip)
{
    struct Case
    {
        int length;
        int expectedSize;
        bool prepared;
    };
    // The transform size is the smallest power of two that is at least four times the length: 1025
    // needs 4100 and gets 8192, 5 needs 20 and gets 32. Length 4 still reports 16 although prepare
    // refuses it, so a nonzero size does not mean that the object is ready; isPrepared does.
    for (const auto& c : std::vector<Case> { { 1000, 4096, true },
                                             { 1024, 4096, true },
                                             { 1025, 8192, true },
                                             { 8, 32, true },
                                             { 5, 32, true },
                                             { 4, 16, false },
                                             { 0, 0, false },
                                             { -3, 0, false } })
    {
        SCOPED_TRACE ("n " + std::to_string (c.length));
        PluginFloatFFT fft;
        EXPECT_EQ (fft.prepare (c.length), c.prepared);
        EXPECT_EQ (fft.getTransformSize(), c.expectedSize);
        EXPECT_EQ (PluginFloatFFT::transformSizeFor (c.length), c.expectedSize);
        EXPECT_EQ (fft.isPrepared(), c.prepared);
        if (! c.prepared)
            continue;
        for (auto* buffer : { fft.getInputBuffer(), fft.getOutputBuffer(), fft.getWorkBuffer() })
        {
            ASSERT_NE (buffer, nullptr);
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (buffer) % 64, 0u);
        }
        fft.release();
        EXPECT_EQ (fft.getTransformSize(), 0);
        EXPECT_EQ (fft.getRequestedLength(), 0);
    }

    PluginFloatFFT fft;
    ASSERT_TRUE (fft.prepare (40)); // M = 256
    const auto n = (std::size_t) fft.getTransformSize();
    const auto x = randomSignal<float> (n, 7);
    const auto expected = directPackedDft (x);
    std::copy (x.begin(), x.end(), fft.getInputBuffer());
    fft.performForward (fft.getInputBuffer(), fft.getOutputBuffer());
    // The reference is summed in long double, so this allowance, about 0.005 for 256 values, is
    // there for the error of the float transform.
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_NEAR (fft.getOutputBuffer()[i], (double) expected[i], 2e-5 * (double) n) << "element " << i;
    fft.performInverse (fft.getOutputBuffer(), fft.getOutputBuffer());
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_NEAR (fft.getOutputBuffer()[i] / (float) n, x[i], 1e-5f);
}

TEST (Fft, MinimumPhaseKeepsMagnitudesAndMovesEnergyToTheStart)
{
    // A linear-phase low-pass (windowed sinc, 4 kHz at 48 kHz): its energy sits around the centre tap.
    constexpr int length = 255;
    constexpr double rate = 48000.0;
    std::vector<double> kernel (length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i - (length - 1) / 2.0;
        const double sinc =
            t == 0.0 ? 1.0 : std::sin (2.0 * std::numbers::pi * 4000.0 / rate * t) / (std::numbers::pi * t);
        const double window = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * i / (length - 1));
        // At the centre tap, i = 127, the sinc formula would divide by zero. Its limit, 2 * 4000 /
        // 48000 = 0.1667, is used instead, and the 1.0 chosen above has no effect.
        kernel[(std::size_t) i] = (t == 0.0 ? 2.0 * 4000.0 / rate : sinc) * window;
    }
    // makeMinimumPhase rewrites the kernel in place, so the copy has to be taken first.
    const auto original = kernel;

    PluginFloatFFT fft;
    ASSERT_TRUE (fft.prepare (length));
    fft.makeMinimumPhase (kernel.data(), length, rate, 1000.0);

    auto magnitudeDb = [rate] (const std::vector<double>& k, double f) {
        return 20.0 * std::log10 (PluginDsp::getMagnitudeAtFrequency (k.data(), k.size(), rate, f));
    };
    EXPECT_NEAR (PluginDsp::getMagnitudeAtFrequency (kernel.data(), length, rate, 1000.0),
                 PluginDsp::getMagnitudeAtFrequency (original.data(), length, rate, 1000.0),
                 1e-9)
        << "gain at the normalisation frequency is kept exactly";
    // Truncating the minimum-phase response to the kernel length costs a little near the transition band.
    struct Band
    {
        double frequency, toleranceDb;
    };
    for (const auto& b :
         std::vector<Band> { { 100.0, 0.05 }, { 2000.0, 0.05 }, { 3000.0, 0.1 }, { 3500.0, 0.2 } })
    {
        SCOPED_TRACE (b.frequency);
        EXPECT_NEAR (magnitudeDb (kernel, b.frequency), magnitudeDb (original, b.frequency), b.toleranceDb);
    }
    EXPECT_LT (magnitudeDb (kernel, 8000.0), -40.0) << "stop band stays a stop band";

    // Minimum phase: the energy arrives first. Nearly all of it lies in the first quarter, where the
    // linear-phase original has almost none.
    auto energyShare = [] (const std::vector<double>& k, int count) {
        double part = 0.0, all = 0.0;
        for (std::size_t i = 0; i < k.size(); ++i)
        {
            all += k[i] * k[i];
            if ((int) i < count)
                part += k[i] * k[i];
        }
        return part / all;
    };
    // A quarter of 255 is 63 taps and a half is 127, which ends just before the centre tap at
    // index 127.
    EXPECT_GT (energyShare (kernel, length / 4), 0.95);
    EXPECT_GT (energyShare (kernel, length / 2), 0.999);
    EXPECT_LT (energyShare (original, length / 4), 0.01);

    std::vector<double> untouched { 1.0, 2.0 };
    fft.makeMinimumPhase (untouched.data(), 0, rate, 1000.0);
    EXPECT_EQ (untouched, (std::vector<double> { 1.0, 2.0 })) << "length 0 changes nothing";
    PluginFloatFFT small;
    // Length 8 gives a transform of 32 values, too few for the 40 taps below.
    ASSERT_TRUE (small.prepare (8));
    std::vector<double> tooLong (40, 1.0);
    small.makeMinimumPhase (tooLong.data(), 40, rate, 1000.0);
    EXPECT_EQ (tooLong, std::vector<double> (40, 1.0)) << "a kernel longer than the transform is left alone";
}

TEST (Fft, ParallelPreparationIsSafe)
{
    // FFTW's planner is not thread-safe; owners prepared on many threads at once must still all work.
    std::vector<std::thread> threads;
    std::vector<int> failures (4, 0);
    // Each thread gets its own copy of t and counts only in its own slot, so the counters need no
    // lock.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t, &failures] {
            for (int round = 0; round < 10; ++round)
            {
                // The sizes run from 32 to 1024 and are shifted by the thread number, so threads
                // in the same round plan different sizes. For n = 32 the float transform is asked
                // for length 8, which gives it 32 values too.
                const int n = 32 << ((t + round) % 6);
                PluginFFT fft;
                PluginFloatFFT floatFft;
                if (! fft.prepare (n, 1, 0.0) || ! floatFft.prepare (n / 4))
                {
                    ++failures[(std::size_t) t];
                    continue;
                }
                auto* x = fft.getScratch();
                x[1] = 1.0; // impulse at 1: magnitudes all 1 unscaled
                fft.performForward (x, x);
                // Steps through the packed pairs. Slots 0 and 1 hold DC and Nyquist rather than
                // one complex bin, so k > 0 keeps them out of the count.
                for (int k = 0; k < n; k += 2)
                    if (std::abs (std::hypot (x[k], k == 0 ? 0.0 : x[k + 1]) - 1.0) > 1e-12 && k > 0)
                        ++failures[(std::size_t) t];
            }
        });
    // The counters may be read only after every thread has been joined.
    for (auto& t : threads)
        t.join();
    for (auto f : failures)
        EXPECT_EQ (f, 0);
}

TEST (Dsp, ScalesRangesAndDisplayRange)
{
    using namespace PluginDsp;
    struct ScaleCase
    {
        int scale;
        float x;
        float expected;
        float tolerance;
        const char* label;
    };
    // The log scale is log10, so its floor of 1e-6 reads -6. The note scale is log2. Mel is 2595 *
    // log10 (1 + f / 700), which makes 700 Hz about 781.
    const std::vector<ScaleCase> forward {
        { FREQUENCY_SCALE_LINEAR, 440.0f, 440.0f, 0.0f, "linear" },
        { FREQUENCY_SCALE_LOG, 0.0f, -6.0f, 1e-6f, "log floors at 1e-6" },
        { FREQUENCY_SCALE_LOG, 1000.0f, 3.0f, 1e-6f, "log 1000" },
        { FREQUENCY_SCALE_NOTE, 440.0f, std::log2 (440.0f), 1e-6f, "note" },
        { FREQUENCY_SCALE_MEL, 700.0f, 2595.0f * std::log10 (2.0f), 1e-3f, "mel at 700 Hz" },
        { FREQUENCY_SCALE_MEL, -10.0f, 0.0f, 0.0f, "mel below 0" },
        { 17, 123.0f, 123.0f, 0.0f, "unknown acts as linear" },
    };
    for (const auto& c : forward)
    {
        SCOPED_TRACE (c.label);
        EXPECT_NEAR (toScale (c.scale, c.x), c.expected, c.tolerance);
    }
    for (int scale = 0; scale < 4; ++scale)
    {
        SCOPED_TRACE ("round trip scale " + std::to_string (scale));
        // The tolerance is relative, because a small error on a logarithmic scale grows with the
        // frequency when converted back: 0.18 Hz is allowed at 18 kHz.
        for (float f : { 20.0f, 1000.0f, 18000.0f })
            EXPECT_NEAR (fromScale (scale, toScale (scale, f)), f, f * 1e-5f);

        const Range range { 20.0f, 20000.0f };
        EXPECT_EQ (normaliseInRange (range, scale, 20.0f), 0.0f);
        EXPECT_NEAR (normaliseInRange (range, scale, 20000.0f), 1.0f, 1e-6f);
        EXPECT_EQ (normaliseInRange (range, scale, 5.0f), 0.0f);
        EXPECT_EQ (normaliseInRange (range, scale, 30000.0f), 1.0f);
        // A range without width has nothing to divide by, so it must give a fixed 0. The inverted
        // range below gives its low end for the same reason.
        EXPECT_EQ (normaliseInRange ({ 100.0f, 100.0f }, scale, 100.0f), 0.0f) << "empty range";
        EXPECT_EQ (denormaliseInRange (range, scale, 2.0f), 20000.0f);
        EXPECT_EQ (denormaliseInRange (range, scale, -1.0f), 20.0f);
        EXPECT_EQ (denormaliseInRange ({ 100.0f, 50.0f }, scale, 0.5f), 100.0f) << "inverted range";
        const auto middle = denormaliseInRange (range, scale, 0.5f);
        EXPECT_NEAR (normaliseInRange (range, scale, middle), 0.5f, 1e-4f);
    }
    // Halfway on a log scale is the geometric mean: the ends are 1 and 3, the middle is 2, and
    // 10^2 = 100.
    EXPECT_NEAR (denormaliseInRange ({ 10.0f, 1000.0f }, FREQUENCY_SCALE_LOG, 0.5f), 100.0f, 1e-3f);

    struct RangeCase
    {
        double rate;
        float expectedHigh;
    };
    // The upper end is 98 % of Nyquist: 48000 / 2 * 0.98 = 23520. Rates of 0, 10 and NaN all give
    // 21609, the value that 44100 would produce.
    for (const auto& c : std::vector<RangeCase> { { 48000.0, 23520.0f },
                                                  { 0.0, 21609.0f },
                                                  { 10.0, 21609.0f },
                                                  { std::nan (""), 21609.0f },
                                                  { 96000.0, 47040.0f } })
    {
        SCOPED_TRACE (c.rate);
        const auto r = getDisplayFrequencyRange (c.rate);
        EXPECT_EQ (r.low, 10.0f);
        EXPECT_FLOAT_EQ (r.high, c.expectedHigh);
    }
}

TEST (Dsp, MagnitudeAtFrequencyIsOneDftTerm)
{
    constexpr std::size_t n = 480;
    std::vector<float> x (n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = (float) std::sin (2.0 * std::numbers::pi * 1000.0 * (double) i / 48000.0);
    std::vector<double> xd (x.begin(), x.end());
    // 1 kHz at 48 kHz is 10 whole cycles in 480 samples: the term reads n / 2.
    EXPECT_NEAR (PluginDsp::getMagnitudeAtFrequency (x.data(), n, 48000.0, 1000.0), n / 2.0, 1e-3);
    EXPECT_NEAR (PluginDsp::getMagnitudeAtFrequency (xd.data(), n, 48000.0, 1000.0), n / 2.0, 1e-3);
    // 2 kHz makes 20 whole cycles in the block, so its products with the 1 kHz sine cancel over
    // the sum.
    EXPECT_NEAR (PluginDsp::getMagnitudeAtFrequency (x.data(), n, 48000.0, 2000.0), 0.0, 1e-3);
    // No samples or a rate of 0 must give exactly 0, not a NaN from dividing by the rate.
    EXPECT_EQ (PluginDsp::getMagnitudeAtFrequency (x.data(), 0, 48000.0, 1000.0), 0.0);
    EXPECT_EQ (PluginDsp::getMagnitudeAtFrequency (x.data(), n, 0.0, 1000.0), 0.0);
}
} // namespace MARIVANE_UNITY_ID
