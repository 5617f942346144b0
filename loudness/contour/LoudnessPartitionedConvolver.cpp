#include "loudness/contour/LoudnessPartitionedConvolver.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int smallestPartition = 256;
constexpr int largestPartition = 4096;
} // namespace

int LoudnessPartitionedConvolver::partitionSizeFor (int expectedBlockSize) noexcept
{
    int size = smallestPartition;
    while (size < expectedBlockSize && size < largestPartition)
        size *= 2;
    return size;
}

bool LoudnessPartitionedConvolver::prepare (int newKernelLength, int partitionSize, int numChannels)
{
    release();
    if (newKernelLength < 1 || partitionSize < 32 || (partitionSize & (partitionSize - 1)) != 0 ||
        numChannels < 0)
        return false;
    kernelLength = newKernelLength;
    blockSize = partitionSize;
    fftSize = 2 * partitionSize;
    numPartitions = (kernelLength + blockSize - 1) / blockSize;
    const auto n = (std::size_t) fftSize;
    const auto p = (std::size_t) numPartitions;
    bool ok =
        fft.prepare (fftSize, 0, 0.0) && time.allocate (n) && spectrum.allocate (n) && product.allocate (n);
    try
    {
        channels.resize ((std::size_t) numChannels);
    }
    catch (...)
    {
        ok = false;
    }
    for (auto& c : channels)
    {
        if (! ok)
            break;
        ok = c.history.allocate (p * n) && c.block.allocate ((std::size_t) blockSize);
        for (auto& s : c.slots)
            ok = ok && s.partitions.allocate (p * n) && s.sum.allocate (n) &&
                 s.spill.allocate ((std::size_t) blockSize);
    }
    if (! ok)
    {
        release();
        return false;
    }
    prepared = true;
    return true;
}

void LoudnessPartitionedConvolver::release() noexcept
{
    prepared = false;
    fft.release();
    channels.clear();
    channels.shrink_to_fit();
    (void) time.allocate (0);
    (void) spectrum.allocate (0);
    (void) product.allocate (0);
    kernelLength = blockSize = fftSize = numPartitions = 0;
}

void LoudnessPartitionedConvolver::reset() noexcept
{
    for (auto& c : channels)
    {
        c.history.clear();
        c.block.clear();
        c.newest = 0;
        c.fill = 0;
        for (auto& s : c.slots)
        {
            s.sum.clear();
            s.spill.clear();
        }
    }
}

std::size_t LoudnessPartitionedConvolver::getMemoryBytes() const noexcept
{
    std::size_t bytes = (time.size() + spectrum.size() + product.size()) * sizeof (double);
    for (const auto& c : channels)
    {
        bytes += (c.history.size() + c.block.size()) * sizeof (double);
        for (const auto& s : c.slots)
            bytes += (s.partitions.size() + s.sum.size() + s.spill.size()) * sizeof (double);
    }
    return bytes + (std::size_t) fftSize * 3 * sizeof (double); // the transform's own buffers
}

const double* LoudnessPartitionedConvolver::historySpectrum (const Channel& c, int age) const noexcept
{
    const auto index = (c.newest - age + numPartitions) % numPartitions;
    return c.history.data() + (std::size_t) index * (std::size_t) fftSize;
}

void LoudnessPartitionedConvolver::multiplyAdd (double* accumulator,
                                                const double* a,
                                                const double* b) const noexcept
{
    // Packed spectra: [0] DC, [1] Nyquist (both real), then (re, im) pairs.
    accumulator[0] += a[0] * b[0];
    accumulator[1] += a[1] * b[1];
    for (int i = 2; i < fftSize; i += 2)
    {
        const auto ar = a[i], ai = a[i + 1], br = b[i], bi = b[i + 1];
        accumulator[i] += ar * br - ai * bi;
        accumulator[i + 1] += ar * bi + ai * br;
    }
}

void LoudnessPartitionedConvolver::rebuildState (Channel& c, Slot& s) noexcept
{
    const auto n = (std::size_t) fftSize;
    // The older partitions' share of the current block: input blocks 1 .. P - 1 back.
    s.sum.clear();
    for (int k = 1; k < numPartitions; ++k)
        multiplyAdd (s.sum.data(), historySpectrum (c, k - 1), s.partitions.data() + (std::size_t) k * n);
    // What the previous block spilled into this one under this kernel.
    std::fill (product.begin(), product.end(), 0.0);
    for (int k = 0; k < numPartitions; ++k)
        multiplyAdd (product.data(), historySpectrum (c, k), s.partitions.data() + (std::size_t) k * n);
    fft.performInverse (product.data(), time.data());
    std::copy (time.data() + blockSize, time.data() + fftSize, s.spill.data());
}

void LoudnessPartitionedConvolver::install (int channel, int slot, const double* kernel) noexcept
{
    if (! prepared)
        return;
    auto& c = channels[(std::size_t) channel];
    auto& s = c.slots[slot];
    const auto n = (std::size_t) fftSize;
    // Each partition's spectrum carries the inverse transform's 1 / 2B, so outputs need no scaling.
    const auto scale = 1.0 / fftSize;
    for (int k = 0; k < numPartitions; ++k)
    {
        std::fill (time.begin(), time.end(), 0.0);
        const auto start = k * blockSize;
        const auto count = std::min (blockSize, kernelLength - start);
        for (int i = 0; i < count; ++i)
            time[(std::size_t) i] = kernel[start + i] * scale;
        fft.performForward (time.data(), s.partitions.data() + (std::size_t) k * n);
    }
    rebuildState (c, s);
}

void LoudnessPartitionedConvolver::copyKernel (int fromChannel, int fromSlot, int channel, int slot) noexcept
{
    if (! prepared)
        return;
    auto& c = channels[(std::size_t) channel];
    auto& s = c.slots[slot];
    const auto& source = channels[(std::size_t) fromChannel].slots[fromSlot];
    if (&source != &s)
        std::copy (source.partitions.begin(), source.partitions.end(), s.partitions.begin());
    rebuildState (c, s);
}

void LoudnessPartitionedConvolver::process (int channel,
                                            const double* input,
                                            int numSamples,
                                            int slotA,
                                            double* outputA,
                                            int slotB,
                                            double* outputB) noexcept
{
    if (! prepared || numSamples <= 0)
        return;
    auto& c = channels[(std::size_t) channel];
    const int slotIndex[numSlots] = { slotA, slotB };
    double* outputs[numSlots] = { outputA, outputB };
    const int used = (slotB == 0 || slotB == 1) && slotB != slotA ? 2 : 1;
    const auto n = (std::size_t) fftSize;

    int done = 0;
    while (done < numSamples)
    {
        const int m = std::min (numSamples - done, blockSize - c.fill);
        std::copy (input + done, input + done + m, c.block.data() + c.fill);
        std::copy (c.block.begin(), c.block.end(), time.begin());
        std::fill (time.begin() + blockSize, time.end(), 0.0);
        fft.performForward (time.data(), spectrum.data());
        const bool completes = c.fill + m == blockSize;

        for (int u = 0; u < used; ++u)
        {
            auto& s = c.slots[slotIndex[u]];
            std::copy (s.sum.begin(), s.sum.end(), product.begin());
            multiplyAdd (product.data(), spectrum.data(), s.partitions.data());
            fft.performInverse (product.data(), time.data());
            if (auto* out = outputs[u])
                for (int i = 0; i < m; ++i)
                    out[done + i] = time[(std::size_t) (c.fill + i)] + s.spill[(std::size_t) (c.fill + i)];
            if (completes)
                std::copy (time.data() + blockSize, time.data() + fftSize, s.spill.data());
        }

        c.fill += m;
        done += m;
        if (completes)
        {
            c.newest = (c.newest + 1) % numPartitions;
            std::copy (spectrum.begin(), spectrum.end(), c.history.data() + (std::size_t) c.newest * n);
            for (int u = 0; u < used; ++u)
            {
                auto& s = c.slots[slotIndex[u]];
                s.sum.clear();
                for (int k = 1; k < numPartitions; ++k)
                    multiplyAdd (
                        s.sum.data(), historySpectrum (c, k - 1), s.partitions.data() + (std::size_t) k * n);
            }
            c.block.clear();
            c.fill = 0;
        }
    }
}
