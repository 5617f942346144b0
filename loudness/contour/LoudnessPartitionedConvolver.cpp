#include "loudness/contour/LoudnessPartitionedConvolver.h"

#include "framework/core/dsp/PluginFftwPlanner.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>

// The spectrum products are most of the work per block: x86-64 processors with AVX2 and FMA run
// a clone of them built for those. Not under a sanitizer: the clones' resolver runs while the
// program is relocated, before the sanitizer's runtime exists, and its instrumented code crashes.
#if defined(__x86_64__) && defined(__GNUC__) && ! defined(__clang__) && ! defined(__SANITIZE_THREAD__) &&    \
    ! defined(__SANITIZE_ADDRESS__)
#define MARIVANE_SPECTRUM_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define MARIVANE_SPECTRUM_CLONES
#endif

namespace
{
constexpr int smallestPartition = 256;
constexpr int largestPartition = 4096;
// Spectra start on a cache line: 8 doubles.
constexpr int spectrumAlignment = 8;

// Spectra hold `bins` complex values as (re, im) pairs. The loop is inlined into the clones below, so
// every clone compiles it for its own instruction set.
template <bool accumulate>
[[gnu::always_inline]] inline void
complexProducts (double* __restrict out, const double* __restrict x, const double* __restrict h, int bins)
{
    for (int j = 0; j < bins; ++j)
    {
        const auto xr = x[2 * j], xi = x[2 * j + 1], hr = h[2 * j], hi = h[2 * j + 1];
        const auto re = xr * hr - xi * hi;
        const auto im = xr * hi + xi * hr;
        out[2 * j] = accumulate ? out[2 * j] + re : re;
        out[2 * j + 1] = accumulate ? out[2 * j + 1] + im : im;
    }
}

/** out = x * h, or out += x * h when `accumulate`. */
MARIVANE_SPECTRUM_CLONES
void multiplySpectra (
    double* __restrict out, const double* __restrict x, const double* __restrict h, int bins, bool accumulate)
{
    if (accumulate)
        complexProducts<true> (out, x, h, bins);
    else
        complexProducts<false> (out, x, h, bins);
}

MARIVANE_SPECTRUM_CLONES
void addSpectra (double* __restrict out, const double* __restrict a, int bins)
{
    for (int j = 0; j < 2 * bins; ++j)
        out[j] += a[j];
}

/** out = w x a, or out += w x a when `accumulate` (`values` doubles). */
MARIVANE_SPECTRUM_CLONES
void addWeightedSpectrum (
    double* __restrict out, const float* __restrict a, double w, int values, bool accumulate)
{
    if (accumulate)
        for (int j = 0; j < values; ++j)
            out[j] += w * (double) a[j];
    else
        for (int j = 0; j < values; ++j)
            out[j] = w * (double) a[j];
}
} // namespace

bool LoudnessPartitionedConvolver::isTransformSize (int size) noexcept
{
    // FFTW has fast passes for these radices; the sizes the product meets are 2B for whole hops
    // (2880 at 48 kHz, 2646 at 44.1 kHz) and powers of two.
    if (size < 2 || size % 2 != 0)
        return false;
    for (int factor : { 2, 3, 5, 7 })
        while (size % factor == 0)
            size /= factor;
    return size == 1;
}

int LoudnessPartitionedConvolver::partitionSizeFor (int expectedBlockSize) noexcept
{
    // Blocks the calls complete exactly need no partial-block sums: prefer the call size or the
    // largest divisor of it that fits.
    for (int divisor = 1; expectedBlockSize / divisor >= smallestPartition; ++divisor)
    {
        const int size = expectedBlockSize / divisor;
        if (expectedBlockSize % divisor == 0 && size <= largestPartition && isTransformSize (2 * size))
            return size;
    }
    int size = smallestPartition;
    while (size < expectedBlockSize && size < largestPartition)
        size *= 2;
    return size;
}

bool LoudnessPartitionedConvolver::prepare (int newKernelLength, int partitionSize, int numChannels)
{
    release();
    if (newKernelLength < 1 || partitionSize < 32 || ! isTransformSize (2 * partitionSize) || numChannels < 0)
        return false;
    kernelLength = newKernelLength;
    blockSize = partitionSize;
    fftSize = 2 * partitionSize;
    spectrumSize = (fftSize + 2 + spectrumAlignment - 1) / spectrumAlignment * spectrumAlignment;
    numPartitions = (kernelLength + blockSize - 1) / blockSize;
    recentSize = (numPartitions + 1) * blockSize;
    const auto n = (std::size_t) fftSize;
    const auto spectra = (std::size_t) numPartitions * (std::size_t) spectrumSize;
    bool ok = time.allocate (n) && product.allocate ((std::size_t) spectrumSize);
    try
    {
        channels.resize ((std::size_t) numChannels);
        kernelSpectra.resize ((std::size_t) numChannels * numSlots);
    }
    catch (...)
    {
        ok = false;
    }
    for (std::size_t k = 0; ok && k < kernelSpectra.size(); ++k)
    {
        ok = kernelSpectra[k].partitions.allocate (spectra);
        kernelSpectra[k].users = 1;
    }
    for (std::size_t c = 0; ok && c < channels.size(); ++c)
    {
        auto& channel = channels[c];
        ok = channel.history.allocate (spectra) && channel.window.allocate (n) &&
             channel.recent.allocate ((std::size_t) recentSize);
        for (int s = 0; s < numSlots; ++s)
        {
            ok = ok && channel.slots[s].sum.allocate ((std::size_t) spectrumSize);
            channel.slots[s].kernel = (int) c * numSlots + s;
        }
    }
    if (ok)
    {
        // Planned on this object's own 64-byte aligned buffers; every buffer the transforms later
        // run on is aligned the same way, as FFTW's new-array execution requires.
        auto* complex = reinterpret_cast<fftw_complex*> (product.data());
        std::lock_guard lock (pluginFftwPlannerMutex());
        forwardPlan =
            fftw_plan_dft_r2c_1d (fftSize, time.data(), complex, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
        inversePlan =
            fftw_plan_dft_c2r_1d (fftSize, complex, time.data(), FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
        ok = forwardPlan != nullptr && inversePlan != nullptr;
    }
    if (! ok)
    {
        release();
        return false;
    }
    // Planning may scribble over the arrays.
    time.clear();
    product.clear();
    prepared = true;
    return true;
}

void LoudnessPartitionedConvolver::destroyPlans() noexcept
{
    if (forwardPlan == nullptr && inversePlan == nullptr)
        return;
    std::lock_guard lock (pluginFftwPlannerMutex());
    if (forwardPlan != nullptr)
        fftw_destroy_plan (static_cast<fftw_plan> (forwardPlan));
    if (inversePlan != nullptr)
        fftw_destroy_plan (static_cast<fftw_plan> (inversePlan));
    forwardPlan = inversePlan = nullptr;
}

void LoudnessPartitionedConvolver::release() noexcept
{
    prepared = false;
    destroyPlans();
    channels.clear();
    channels.shrink_to_fit();
    kernelSpectra.clear();
    kernelSpectra.shrink_to_fit();
    (void) time.allocate (0);
    (void) product.allocate (0);
    kernelLength = blockSize = fftSize = spectrumSize = numPartitions = recentSize = 0;
}

void LoudnessPartitionedConvolver::reset() noexcept
{
    for (auto& c : channels)
    {
        c.history.clear();
        c.window.clear();
        c.recent.clear();
        c.written = 0;
        c.newest = 0;
        c.fill = 0;
        c.stale = false;
        for (auto& s : c.slots)
            s.sumValid = false;
    }
}

std::size_t LoudnessPartitionedConvolver::getMemoryBytes() const noexcept
{
    std::size_t bytes = (time.size() + product.size()) * sizeof (double);
    for (const auto& k : kernelSpectra)
        bytes += k.partitions.size() * sizeof (double);
    for (const auto& c : channels)
    {
        bytes += (c.history.size() + c.window.size() + c.recent.size()) * sizeof (double);
        for (const auto& s : c.slots)
            bytes += s.sum.size() * sizeof (double);
    }
    return bytes;
}

//==============================================================================
double* LoudnessPartitionedConvolver::windowSpectrum (Channel& c, int age) const noexcept
{
    // Age 0 is the current (partly filled) window, age k the window completed k blocks ago.
    const auto index = (c.newest + 1 - age + numPartitions) % numPartitions;
    return c.history.data() + (std::size_t) index * (std::size_t) spectrumSize;
}

const double* LoudnessPartitionedConvolver::partition (const Slot& s, int k) const noexcept
{
    return kernelSpectra[(std::size_t) s.kernel].partitions.data() +
           (std::size_t) k * (std::size_t) spectrumSize;
}

int LoudnessPartitionedConvolver::ownKernel (Slot& s) noexcept
{
    auto& current = kernelSpectra[(std::size_t) s.kernel];
    if (current.users <= 1)
        return s.kernel;
    // Shared with another slot: take spectra nobody uses. There always are some, since the slots
    // are as many as the spectra and this slot's are used twice.
    for (std::size_t k = 0; k < kernelSpectra.size(); ++k)
        if (kernelSpectra[k].users == 0)
        {
            --current.users;
            kernelSpectra[k].users = 1;
            s.kernel = (int) k;
            break;
        }
    return s.kernel;
}

void LoudnessPartitionedConvolver::forward (const double* input, double* spectrum) const noexcept
{
    fftw_execute_dft_r2c (static_cast<fftw_plan> (forwardPlan),
                          const_cast<double*> (input),
                          reinterpret_cast<fftw_complex*> (spectrum));
}

void LoudnessPartitionedConvolver::inverse (double* spectrum, double* output) const noexcept
{
    fftw_execute_dft_c2r (
        static_cast<fftw_plan> (inversePlan), reinterpret_cast<fftw_complex*> (spectrum), output);
}

//==============================================================================
void LoudnessPartitionedConvolver::install (int channel, int slot, const double* kernel) noexcept
{
    if (! prepared)
        return;
    auto& s = channels[(std::size_t) channel].slots[slot];
    auto* spectra = kernelSpectra[(std::size_t) ownKernel (s)].partitions.data();
    // Each partition's spectrum carries the inverse transform's 1 / 2B, so outputs need no scaling.
    const auto scale = 1.0 / fftSize;
    for (int k = 0; k < numPartitions; ++k)
    {
        const auto start = k * blockSize;
        const auto count = std::min (blockSize, kernelLength - start);
        for (int i = 0; i < count; ++i)
            time[(std::size_t) i] = kernel[start + i] * scale;
        std::fill (time.begin() + count, time.end(), 0.0);
        forward (time.data(), spectra + (std::size_t) k * (std::size_t) spectrumSize);
    }
    s.sumValid = false;
}

void LoudnessPartitionedConvolver::installSpectra (
    int channel, int slot, const SpectrumTerm* terms, int numTerms, int stride) noexcept
{
    if (! prepared)
        return;
    auto& s = channels[(std::size_t) channel].slots[slot];
    auto* spectra = kernelSpectra[(std::size_t) ownKernel (s)].partitions.data();
    const int values = 2 * (blockSize + 1);
    for (int k = 0; k < numPartitions; ++k)
    {
        auto* out = spectra + (std::size_t) k * (std::size_t) spectrumSize;
        if (numTerms <= 0)
            std::fill (out, out + values, 0.0);
        for (int t = 0; t < numTerms; ++t)
            addWeightedSpectrum (out,
                                 terms[t].spectra + (std::size_t) k * (std::size_t) stride,
                                 terms[t].weight,
                                 values,
                                 t > 0);
    }
    s.sumValid = false;
}

void LoudnessPartitionedConvolver::copyKernel (int fromChannel, int fromSlot, int channel, int slot) noexcept
{
    if (! prepared)
        return;
    auto& s = channels[(std::size_t) channel].slots[slot];
    const auto source = channels[(std::size_t) fromChannel].slots[fromSlot].kernel;
    if (s.kernel != source)
    {
        --kernelSpectra[(std::size_t) s.kernel].users;
        ++kernelSpectra[(std::size_t) source].users;
        s.kernel = source;
    }
    s.sumValid = false;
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
    if (c.stale)
        rebuild (c);
    const int slotIndex[numSlots] = { slotA, slotB };
    double* outputs[numSlots] = { outputA, outputB };
    const int used = (slotB == 0 || slotB == 1) && slotB != slotA ? 2 : 1;
    const auto b = (std::size_t) blockSize;
    const int bins = blockSize + 1;

    int done = 0;
    while (done < numSamples)
    {
        const int m = std::min (numSamples - done, blockSize - c.fill);
        std::copy (input + done, input + done + m, c.window.data() + b + (std::size_t) c.fill);
        record (c, input + done, m);
        auto* current = windowSpectrum (c, 0);
        forward (c.window.data(), current);
        const bool whole = c.fill == 0 && m == blockSize;

        for (int u = 0; u < used; ++u)
        {
            auto& s = c.slots[slotIndex[u]];
            multiplySpectra (product.data(), current, partition (s, 0), bins, false);
            if (whole)
            {
                for (int k = 1; k < numPartitions; ++k)
                    multiplySpectra (product.data(), windowSpectrum (c, k), partition (s, k), bins, true);
            }
            else if (numPartitions > 1)
            {
                // The older windows' share of this block, once per block and slot.
                if (! s.sumValid)
                {
                    multiplySpectra (s.sum.data(), windowSpectrum (c, 1), partition (s, 1), bins, false);
                    for (int k = 2; k < numPartitions; ++k)
                        multiplySpectra (s.sum.data(), windowSpectrum (c, k), partition (s, k), bins, true);
                    s.sumValid = true;
                }
                addSpectra (product.data(), s.sum.data(), bins);
            }
            inverse (product.data(), time.data());
            // Overlap-save: the second half of the window's circular convolution is exact.
            if (auto* out = outputs[u])
                std::copy (time.data() + b + (std::size_t) c.fill,
                           time.data() + b + (std::size_t) (c.fill + m),
                           out + done);
        }

        c.fill += m;
        done += m;
        if (c.fill == blockSize)
        {
            std::copy (c.window.data() + b, c.window.data() + 2 * b, c.window.data());
            std::fill (c.window.data() + b, c.window.data() + 2 * b, 0.0);
            completeBlock (c);
        }
    }
}

void LoudnessPartitionedConvolver::completeBlock (Channel& c) noexcept
{
    c.newest = (c.newest + 1) % numPartitions;
    c.fill = 0;
    for (auto& s : c.slots)
        s.sumValid = false;
}

void LoudnessPartitionedConvolver::record (Channel& c, const double* input, int count) noexcept
{
    auto position = (int) (c.written % recentSize);
    for (int done = 0; done < count;)
    {
        const int run = std::min (count - done, recentSize - position);
        std::copy (input + done, input + done + run, c.recent.data() + position);
        done += run;
        position = 0;
    }
    c.written += count;
}

void LoudnessPartitionedConvolver::readRecent (const Channel& c,
                                               std::int64_t first,
                                               int count,
                                               double* destination) const noexcept
{
    // Inputs before the last reset are zeros; the record reaches back (P + 1) B inputs.
    int done = 0;
    for (; done < count && first + done < 0; ++done)
        destination[done] = 0.0;
    while (done < count)
    {
        const auto position = (int) ((first + done) % recentSize);
        const int run = std::min (count - done, recentSize - position);
        std::copy (c.recent.data() + position, c.recent.data() + position + run, destination + done);
        done += run;
    }
}

void LoudnessPartitionedConvolver::rebuild (Channel& c) noexcept
{
    // The windows of the last P - 1 completed blocks (the products read ages 0 .. P - 1; age 0, the
    // current window, is transformed by every call anyway), then the current window's inputs.
    const auto b = (std::size_t) blockSize;
    const auto completed = c.written / blockSize;
    for (int age = 1; age < numPartitions; ++age)
    {
        auto* spectrum = windowSpectrum (c, age);
        const auto block = completed - age;
        if (block < 0)
        {
            std::fill (spectrum, spectrum + spectrumSize, 0.0);
            continue;
        }
        readRecent (c, (block - 1) * blockSize, blockSize, time.data());
        readRecent (c, block * blockSize, blockSize, time.data() + b);
        forward (time.data(), spectrum);
        ++rebuiltWindows;
    }
    readRecent (c, (completed - 1) * blockSize, blockSize, c.window.data());
    readRecent (c, completed * blockSize, c.fill, c.window.data() + b);
    std::fill (c.window.data() + b + (std::size_t) c.fill, c.window.data() + 2 * b, 0.0);
    for (auto& s : c.slots)
        s.sumValid = false;
    c.stale = false;
}

void LoudnessPartitionedConvolver::advance (
    int channel, const double* input, int numSamples, double gain, int delay, double* output) noexcept
{
    if (! prepared || numSamples <= 0)
        return;
    auto& c = channels[(std::size_t) channel];
    c.stale = true;
    delay = std::clamp (delay, 0, kernelLength - 1);
    int done = 0;
    while (done < numSamples)
    {
        // Block by block, so the delayed inputs read are always still recorded.
        const int m = std::min (numSamples - done, blockSize - c.fill);
        const auto first = c.written;
        record (c, input + done, m);
        if (output != nullptr)
        {
            readRecent (c, first - delay, m, output + done);
            if (gain != 1.0)
                for (int i = 0; i < m; ++i)
                    output[done + i] *= gain;
        }
        c.fill += m;
        done += m;
        if (c.fill == blockSize)
            completeBlock (c);
    }
}
