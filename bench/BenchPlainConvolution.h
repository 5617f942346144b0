#pragma once

// The plain way to run a long FIR kernel, as a reference for the contour filter's cost: one FFT block
// convolution per channel, overlap-add, single precision. Inputs are gathered into blocks of
// H = N - L + 1 samples (N the smallest power of two not below 2 (L - 1)); each full block is
// transformed once, multiplied by the kernel's spectrum, transformed back and added into the output
// accumulator. The output lags the input by H samples (the method's latency); nothing is partitioned,
// nothing crossfaded, the kernel never changes.

#include <fftw3.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace bench
{
class PlainFftConvolution
{
public:
    PlainFftConvolution() = default;
    ~PlainFftConvolution() { release(); }
    PlainFftConvolution (const PlainFftConvolution&) = delete;
    PlainFftConvolution& operator= (const PlainFftConvolution&) = delete;

    /** Plans the transforms and the kernel's spectrum for `numChannels` channels; false on failure. */
    bool prepare (const std::vector<float>& kernel, int numChannels)
    {
        release();
        const int length = std::max (2, (int) kernel.size());
        fftSize = 2;
        while (fftSize < 2 * (length - 1))
            fftSize *= 2;
        hop = fftSize - length + 1;
        bins = fftSize / 2 + 1;
        time = fftwf_alloc_real ((std::size_t) fftSize);
        spectrum = fftwf_alloc_complex ((std::size_t) bins);
        kernelSpectrum = fftwf_alloc_complex ((std::size_t) bins);
        if (time == nullptr || spectrum == nullptr || kernelSpectrum == nullptr)
            return false;
        forwardPlan = fftwf_plan_dft_r2c_1d (fftSize, time, spectrum, FFTW_ESTIMATE);
        inversePlan = fftwf_plan_dft_c2r_1d (fftSize, spectrum, time, FFTW_ESTIMATE);
        if (forwardPlan == nullptr || inversePlan == nullptr)
            return false;
        std::fill (time, time + fftSize, 0.0f);
        for (std::size_t i = 0; i < kernel.size(); ++i)
            time[i] = kernel[i] / (float) fftSize;
        fftwf_execute_dft_r2c (forwardPlan, time, kernelSpectrum);
        channels.assign ((std::size_t) numChannels, Channel {});
        for (auto& c : channels)
        {
            c.input.assign ((std::size_t) hop, 0.0f);
            c.accumulator.assign ((std::size_t) fftSize, 0.0f);
            c.output.assign ((std::size_t) hop, 0.0f);
        }
        fill = 0;
        return true;
    }

    /** Filters `numSamples` samples of every channel in place (delayed by the hop). */
    void process (float* const* data, int numChannels, int numSamples) noexcept
    {
        const int used = std::min (numChannels, (int) channels.size());
        for (int done = 0; done < numSamples;)
        {
            const int n = std::min (numSamples - done, hop - fill);
            for (int c = 0; c < used; ++c)
            {
                auto& channel = channels[(std::size_t) c];
                for (int i = 0; i < n; ++i)
                {
                    channel.input[(std::size_t) (fill + i)] = data[c][done + i];
                    data[c][done + i] = channel.output[(std::size_t) (fill + i)];
                }
            }
            fill += n;
            done += n;
            if (fill == hop)
            {
                for (int c = 0; c < used; ++c)
                    convolveBlock (channels[(std::size_t) c]);
                fill = 0;
            }
        }
    }

    int getFftSize() const noexcept { return fftSize; }
    int getHop() const noexcept { return hop; }

private:
    struct Channel
    {
        std::vector<float> input, accumulator, output;
    };

    void convolveBlock (Channel& c) noexcept
    {
        std::copy (c.input.begin(), c.input.end(), time);
        std::fill (time + hop, time + fftSize, 0.0f);
        fftwf_execute_dft_r2c (forwardPlan, time, spectrum);
        for (int k = 0; k < bins; ++k)
        {
            const float xr = spectrum[k][0], xi = spectrum[k][1];
            const float hr = kernelSpectrum[k][0], hi = kernelSpectrum[k][1];
            spectrum[k][0] = xr * hr - xi * hi;
            spectrum[k][1] = xr * hi + xi * hr;
        }
        fftwf_execute_dft_c2r (inversePlan, spectrum, time);
        // Overlap-add: this block's convolution joins the tails of the blocks before it.
        for (int i = 0; i < fftSize; ++i)
            c.accumulator[(std::size_t) i] += time[i];
        std::copy (c.accumulator.begin(), c.accumulator.begin() + hop, c.output.begin());
        std::copy (c.accumulator.begin() + hop, c.accumulator.end(), c.accumulator.begin());
        std::fill (c.accumulator.end() - hop, c.accumulator.end(), 0.0f);
    }

    void release() noexcept
    {
        if (forwardPlan != nullptr)
            fftwf_destroy_plan (forwardPlan);
        if (inversePlan != nullptr)
            fftwf_destroy_plan (inversePlan);
        fftwf_free (time);
        fftwf_free (spectrum);
        fftwf_free (kernelSpectrum);
        forwardPlan = inversePlan = nullptr;
        time = nullptr;
        spectrum = kernelSpectrum = nullptr;
        channels.clear();
    }

    fftwf_plan forwardPlan = nullptr, inversePlan = nullptr;
    float* time = nullptr;
    fftwf_complex* spectrum = nullptr;
    fftwf_complex* kernelSpectrum = nullptr;
    std::vector<Channel> channels;
    int fftSize = 0, hop = 0, bins = 0, fill = 0;
};
} // namespace bench
