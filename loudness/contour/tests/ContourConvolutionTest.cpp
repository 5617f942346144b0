// The partitioned convolver against direct convolution, whatever the call sizes, with kernel
// installs on the way.

#include "ContourTestSupport.h"

#include "loudness/contour/LoudnessPartitionedConvolver.h"

#include <gtest/gtest.h>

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

TEST (ContourConvolution, MatchesDirectConvolutionForAnyCallSizes)
{
    const auto xf = noise (6000, 7);
    const std::vector<double> x (xf.begin(), xf.end());
    const auto hf = noise (1001, 99);
    const std::vector<double> h (hf.begin(), hf.end());
    const auto expected = direct (x, h);
    for (int partition : { 256, 1024 })
        for (int call : { 1, 7, 256, 1000, 3 * 256 + 5 })
        {
            SCOPED_TRACE (std::to_string (partition) + " / " + std::to_string (call));
            LoudnessPartitionedConvolver convolver;
            ASSERT_TRUE (convolver.prepare ((int) h.size(), partition, 1));
            convolver.install (0, 0, h.data());
            std::vector<double> y (x.size());
            for (std::size_t done = 0; done < x.size();)
            {
                const auto n = (int) std::min<std::size_t> ((std::size_t) call, x.size() - done);
                // Every third call writes no output: the state still advances.
                auto* out = (done / (std::size_t) call) % 3 == 2 ? nullptr : y.data() + done;
                convolver.process (0, x.data() + done, n, 0, out, -1, nullptr);
                if (out == nullptr)
                    std::copy (expected.begin() + (long) done,
                               expected.begin() + (long) done + n,
                               y.begin() + (long) done);
                done += (std::size_t) n;
            }
            double worst = 0.0;
            for (std::size_t i = 0; i < x.size(); ++i)
                worst = std::max (worst, std::abs (y[i] - expected[i]));
            EXPECT_LT (worst, 1e-12);
        }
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

    LoudnessPartitionedConvolver convolver;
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
