#include "loudness/contour/LoudnessContourKernels.h"

#include "framework/core/dsp/PluginFFT.h"
#include "framework/core/dsp/PluginFloatFFT.h"
#include "framework/core/media/PluginSoxr.h"
#include "loudness/contour/LoudnessKernelBank.h"
#include "loudness/contour/LoudnessKernelSpectra.h"
#include "loudness/contour/LoudnessTaskPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

namespace
{
constexpr int firstType = 3;
constexpr int numTypes = 3;
constexpr int numSlots = numTypes * LoudnessContourKernelSet::slotsPerType;
// The rescaling frequency of the minimum-phase conversion: the kernels keep their gain at 1 kHz.
constexpr double minimumPhaseNormalisationHz = 1000.0;

// A decoded or resampled kernel: taps, and the position of its centre of symmetry. A worker keeps one
// (and the mirrored bank kernel it resamples from) for all its kernels, so loading allocates per worker,
// not per kernel.
struct LoadedKernel
{
    std::vector<double> taps;
    std::vector<double> full;
    double centre = 0.0;
    bool isIdentity = false;
};

// Taps of a kernel of `type` from the bank block at `bankRate`, resampled to `sampleRate` when the rates
// differ (the unit impulses of the diagonal have as many): known from the bank's size table alone.
std::size_t kernelTaps (int type, double bankRate, double sampleRate) noexcept
{
    const int taps = LoudnessKernelBank::tapsForByteSize (
        LoudnessKernelBank::byteSizeFor (LoudnessKernelBank::rateBlockFor (bankRate), type));
    const bool resample = std::abs (sampleRate - bankRate) >= LoudnessKernelBank::rateTolerance;
    return resample ? (std::size_t) std::ceil (taps * (sampleRate / bankRate)) : (std::size_t) taps;
}

bool decodeAndResample (int type, int slot, double bankRate, double sampleRate, LoadedKernel& out)
{
    const int a = slot / 11;
    const int b = slot % 11;
    const auto* entry = getCoefficientTable (type, a, b, bankRate);
    if (entry->byteSize <= 0 || entry->data == nullptr || ! LoudnessKernelBank::isRecordIntact (*entry))
        return false;
    const int stored = entry->byteSize / 4;
    const int taps = 2 * (stored - 1) - 1;
    const int centre = stored - 2;
    const bool resample = std::abs (sampleRate - bankRate) >= LoudnessKernelBank::rateTolerance;
    const auto ratio = sampleRate / bankRate;
    out.isIdentity = a == b;
    if (out.isIdentity)
    {
        // Equal levels need no compensation: an exact unit impulse at any rate.
        out.taps.assign (kernelTaps (type, bankRate, sampleRate), 0.0);
        out.centre = resample ? centre * ratio : centre;
        return true;
    }

    auto& full = resample ? out.full : out.taps;
    full.resize ((std::size_t) taps);
    for (int k = 0; k < taps; ++k)
    {
        const int mirrored = k <= centre ? k : 2 * centre - k;
        float value = 0.0f;
        std::memcpy (&value, entry->data + 1 + mirrored, sizeof (value));
        full[(std::size_t) k] = value;
    }
    if (! resample)
    {
        out.centre = centre;
        return true;
    }
    out.taps.assign (kernelTaps (type, bankRate, sampleRate), 0.0);
    if (! PluginSoxr::resampleOneShot (
            full.data(), full.size(), bankRate, sampleRate, out.taps.data(), out.taps.size()))
        return false;
    // One-shot resampling keeps the signal's amplitude; a kernel must keep its gain, which scales
    // with the number of taps per second.
    for (auto& v : out.taps)
        v /= ratio;
    out.centre = centre * ratio;
    return true;
}

// Delays `kernel` (band-limited, zero-padded in `fft`'s size) by `shift` samples (fractional,
// -0.5 .. 1) with a linear phase ramp; the Nyquist bin, where a real signal cannot be shifted, is
// cleared (the resampled kernels hold nothing there).
void shiftFractional (PluginFFT& fft, std::vector<double>& work, double shift)
{
    const int n = fft.getSize();
    fft.performForward (work.data(), work.data());
    work[1] = 0.0;
    for (int k = 1; k < n / 2; ++k)
    {
        const auto angle = -2.0 * std::numbers::pi * k * shift / n;
        const auto c = std::cos (angle), s = std::sin (angle);
        const auto re = work[(std::size_t) (2 * k)], im = work[(std::size_t) (2 * k + 1)];
        work[(std::size_t) (2 * k)] = re * c - im * s;
        work[(std::size_t) (2 * k + 1)] = re * s + im * c;
    }
    fft.performInverse (work.data(), work.data());
    for (auto& v : work)
        v /= n;
}

std::mutex& testOptionsMutex()
{
    static std::mutex m;
    return m;
}

std::optional<LoudnessContourKernelSet::LoadOptions>& testOptions()
{
    static std::optional<LoudnessContourKernelSet::LoadOptions> options;
    return options;
}
} // namespace

std::shared_ptr<const LoudnessContourKernelSet>
LoudnessContourKernelSet::load (double sampleRate, int phaseMode, const LoadOptions& options) noexcept
{
    try
    {
        if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || ! LoudnessKernelBank::isBankValid())
            return nullptr;
        const auto bankRate =
            LoudnessKernelBank::rateBlockHz[(std::size_t) LoudnessKernelBank::rateBlockFor (sampleRate)];

        LoudnessTaskPool pool (options.maxThreads);
        pool.setThreadStartFailsForTesting (options.threadStartFails);

        // Every kernel is placed in L floats: the longest kernel's taps made odd, from the size table.
        std::size_t longest = 0;
        for (int type = firstType; type < firstType + numTypes; ++type)
            longest = std::max (longest, kernelTaps (type, bankRate, sampleRate));

        std::shared_ptr<LoudnessContourKernelSet> set (new LoudnessContourKernelSet());
        set->sampleRate = sampleRate;
        set->phaseMode = phaseMode == phaseMinimum ? phaseMinimum : phaseLinear;
        set->kernelLength = std::max (1, (int) longest | 1);
        const int length = set->kernelLength;
        const int centre = (length - 1) / 2;
        set->latency = set->phaseMode == phaseLinear ? centre : 0;
        set->stride = (length + kernelStrideAlignment - 1) / kernelStrideAlignment * kernelStrideAlignment;
        if (! set->storage.allocate ((std::size_t) set->stride * (numSlots + 1)))
            return nullptr;
        auto* identity = set->storage.data() + (std::size_t) set->stride * numSlots;
        identity[set->latency] = 1.0f;
        set->identity = identity;

        // Each kernel is decoded (resampled to the stream rate when needed), centred on the latency and
        // converted to minimum phase if asked, straight into the set; each worker has its own transforms
        // and buffers. They are made here, on the calling thread, so that the workers allocate nothing
        // of their own (what a worker thread frees stays with its allocator's arena for as long as the
        // process runs) but the resampler's working memory.
        int shiftSize = 32;
        while (shiftSize < 2 * length)
            shiftSize *= 2;
        const bool resample = std::abs (sampleRate - bankRate) >= LoudnessKernelBank::rateTolerance;
        std::size_t bankTaps = 0;
        for (int type = firstType; type < firstType + numTypes; ++type)
            bankTaps =
                std::max (bankTaps,
                          (std::size_t) LoudnessKernelBank::tapsForByteSize (LoudnessKernelBank::byteSizeFor (
                              LoudnessKernelBank::rateBlockFor (bankRate), type)));
        const auto workers = (std::size_t) pool.getNumWorkers();
        std::vector<std::unique_ptr<PluginFFT>> shifters (workers);
        std::vector<std::unique_ptr<PluginFloatFFT>> converters (workers);
        std::vector<std::vector<double>> scratch (workers);
        std::vector<LoadedKernel> loaded (workers);
        for (std::size_t w = 0; w < workers; ++w)
        {
            scratch[w].reserve ((std::size_t) shiftSize);
            loaded[w].taps.reserve (std::max (longest, bankTaps));
            if (resample)
            {
                loaded[w].full.reserve (bankTaps);
                // Resampled kernels have fractional centres: they are shifted in the frequency domain.
                shifters[w] = std::make_unique<PluginFFT>();
                if (! shifters[w]->prepare (shiftSize, 0, 0.0))
                    return nullptr;
            }
            if (set->phaseMode == phaseMinimum)
            {
                converters[w] = std::make_unique<PluginFloatFFT>();
                if (! converters[w]->prepare (length))
                    return nullptr;
            }
        }
        const auto placeTask = [&] (int task, int worker) {
            if (task == options.failingTask)
                return false;
            const auto w = (std::size_t) worker;
            auto& kernel = loaded[w];
            if (! decodeAndResample (
                    firstType + task / slotsPerType, task % slotsPerType, bankRate, sampleRate, kernel))
                return false;
            auto& work = scratch[w];
            work.assign ((std::size_t) shiftSize, 0.0);
            if (kernel.isIdentity)
                work[(std::size_t) centre] = 1.0;
            else
            {
                const auto shift = centre - kernel.centre;
                const auto whole = (int) std::floor (shift + 1e-9);
                const auto fraction = shift - whole;
                for (std::size_t k = 0; k < kernel.taps.size(); ++k)
                {
                    const auto to = (long) k + whole;
                    if (to >= 0 && to < shiftSize)
                        work[(std::size_t) to] = kernel.taps[k];
                }
                if (std::abs (fraction) > 1e-9)
                {
                    if (shifters[w] == nullptr)
                    {
                        shifters[w] = std::make_unique<PluginFFT>();
                        if (! shifters[w]->prepare (shiftSize, 0, 0.0))
                            return false;
                    }
                    shiftFractional (*shifters[w], work, fraction);
                }
            }
            if (set->phaseMode == phaseMinimum)
            {
                if (kernel.isIdentity)
                {
                    std::fill (work.begin(), work.end(), 0.0);
                    work[0] = 1.0;
                }
                else
                {
                    if (converters[w] == nullptr)
                    {
                        converters[w] = std::make_unique<PluginFloatFFT>();
                        if (! converters[w]->prepare (length))
                            return false;
                    }
                    converters[w]->makeMinimumPhase (
                        work.data(), length, sampleRate, minimumPhaseNormalisationHz);
                }
            }
            auto* destination = set->storage.data() + (std::size_t) set->stride * (std::size_t) task;
            for (int k = 0; k < length; ++k)
                destination[k] = (float) work[(std::size_t) k];
            return true;
        };
        const bool placed = pool.run (numSlots, placeTask);
        // The bank was read for this set: its pages need not stay in the process's resident set.
        LoudnessKernelBank::releaseResidentPages();
        return placed ? set : nullptr;
    }
    catch (...)
    {
        return nullptr;
    }
}

std::shared_ptr<const LoudnessContourKernelSet> LoudnessContourKernelSet::acquire (double sampleRate,
                                                                                   int phaseMode) noexcept
{
    {
        std::lock_guard lock (testOptionsMutex());
        if (testOptions().has_value())
            return load (sampleRate, phaseMode, *testOptions());
    }
    try
    {
        static std::mutex cacheMutex;
        static std::map<std::pair<double, int>, std::weak_ptr<const LoudnessContourKernelSet>> cache;
        // Held while loading: a second prepare at the same rate waits for the first one's set
        // instead of loading its own.
        std::lock_guard lock (cacheMutex);
        const auto key = std::make_pair (sampleRate, phaseMode == phaseMinimum ? phaseMinimum : phaseLinear);
        if (auto existing = cache[key].lock())
            return existing;
        auto loaded = load (sampleRate, key.second, LoadOptions {});
        if (loaded != nullptr)
            cache[key] = loaded;
        return loaded;
    }
    catch (...)
    {
        return nullptr;
    }
}

void LoudnessContourKernelSet::setLoadOptionsForTesting (const LoadOptions* options) noexcept
{
    std::lock_guard lock (testOptionsMutex());
    if (options != nullptr)
        testOptions() = *options;
    else
        testOptions().reset();
}

const float* LoudnessContourKernelSet::getKernel (int type, int slot) const noexcept
{
    if (type < firstType || type >= firstType + numTypes || slot < 0 || slot >= slotsPerType)
        return nullptr;
    return storage.data() + (std::size_t) stride * (std::size_t) ((type - firstType) * slotsPerType + slot);
}

std::shared_ptr<const LoudnessKernelSpectra>
LoudnessContourKernelSet::acquireSpectra (int partitionSize, int type) const noexcept
{
    try
    {
        // Held while building: a second filter asking for the same spectra waits for the first one's.
        std::lock_guard lock (spectraMutex);
        auto& cached = spectraCache[std::make_pair (partitionSize, type)];
        if (auto existing = cached.lock())
            return existing;
        auto built = LoudnessKernelSpectra::build (*this, type, partitionSize);
        if (built != nullptr)
            cached = built;
        return built;
    }
    catch (...)
    {
        return nullptr;
    }
}
