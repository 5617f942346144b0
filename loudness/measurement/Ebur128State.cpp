#include "loudness/measurement/Ebur128State.h"

#include "loudness/measurement/WeightingFilter.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <numbers>
#include <utility>
#include <vector>

namespace
{
// BS.1770: L = 10 log10(E) - 0.691.
constexpr double lufsOffset = 0.691;
// EBU R128 gates: relative -10 LU, loudness range -20 LU, absolute -70 LUFS.
constexpr double relativeGateFactor = 0.1;
constexpr double rangeGateFactor = 0.01;
constexpr double absoluteGateLufs = -70.0;
constexpr double relativeGateFallbackLufs = -70.0;
// EBU Tech 3342: 10 % and 95 % percentiles of the gated short-term distribution.
constexpr double rangeLowPercentile = 0.10;
constexpr double rangeHighPercentile = 0.95;

constexpr int numBins = 1000;
constexpr double binWidthLu = 0.1;
// Weight of the channels at +-60 to +-110 degrees in the middle layer (BS.1770-4 Table 3).
constexpr double surroundWeight = 1.41;
constexpr double dualMonoWeight = 2.0;

constexpr std::uint64_t unlimitedHistoryMs = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t momentaryMs = 400;
constexpr std::uint64_t shortTermMs = 3000;
constexpr std::uint64_t gatingBlockSteps = 4; // 400 ms in 100 ms steps
constexpr std::uint64_t rangeBlockSteps = 30; // 3 s in 100 ms steps

// True-peak interpolator: 49-tap Hann-windowed sinc (EBU Tech 3341 / BS.1770-4 Annex 2 style).
constexpr unsigned int truePeakTaps = 49;
constexpr double truePeakMinCoefficient = 1e-6;
constexpr std::uint64_t twoTimesFromHz = 96000;
constexpr std::uint64_t noInterpolatorFromHz = 192000;

constexpr int versionMajor = 1, versionMinor = 2, versionPatch = 6;

bool hasMode (int mode, int bits)
{
    return (mode & bits) == bits;
}

double energyToLoudness (double energy)
{
    return 10.0 * std::log10 (energy) - lufsOffset;
}

// Process-wide gate constants and histogram tables, computed once on first use.
struct GateTables
{
    double absoluteThreshold;
    std::array<double, numBins> binEnergy;
    std::array<double, numBins + 1> binBoundary;

    GateTables()
    {
        absoluteThreshold = std::pow (10.0, (absoluteGateLufs + lufsOffset) / 10.0);
        for (int i = 0; i < numBins; ++i)
            binEnergy[static_cast<std::size_t> (i)] =
                std::pow (10.0, (i * binWidthLu + absoluteGateLufs + binWidthLu / 2.0 + lufsOffset) / 10.0);
        binBoundary[0] = absoluteThreshold;
        for (int i = 1; i <= numBins; ++i)
            binBoundary[static_cast<std::size_t> (i)] =
                std::pow (10.0, (i * binWidthLu + absoluteGateLufs + lufsOffset) / 10.0);
    }

    // Bin of an energy at or above boundary 0; the last bin also takes everything above +30 LUFS.
    std::size_t binOf (double energy) const noexcept
    {
        std::size_t low = 0, high = numBins;
        while (high - low != 1)
        {
            const std::size_t middle = (low + high) / 2;
            if (energy >= binBoundary[middle])
                low = middle;
            else
                high = middle;
        }
        return low;
    }

    // First bin whose blocks pass a gate at energy `gate`.
    std::size_t firstPassingBin (double gate) const noexcept
    {
        if (gate < binBoundary[0])
            return 0;
        std::size_t bin = binOf (gate);
        if (gate > binEnergy[bin])
            ++bin;
        return bin;
    }
};

const GateTables& gateTables()
{
    static const GateTables tables;
    return tables;
}

double channelWeight (int designation)
{
    switch (designation)
    {
        case EBUR128_LEFT_SURROUND:
        case EBUR128_RIGHT_SURROUND:
        case EBUR128_MP060:
        case EBUR128_MM060:
        case EBUR128_MP090:
        case EBUR128_MM090:
            return surroundWeight;
        case EBUR128_DUAL_MONO:
            return dualMonoWeight;
        default:
            return 1.0;
    }
}

// Allocates zeroed memory with calloc and leaves value-initialised elements as they come: large
// blocks then arrive as fresh zero pages that are mapped only when first written, so a state's rings
// and windows (several megabytes) cost nothing until they are used, and a state that is never fed
// never touches them. Only for buffers created at their final size (never grown by resize).
template <typename T>
struct ZeroedAllocator
{
    using value_type = T;

    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator (const ZeroedAllocator<U>&) noexcept
    {}

    T* allocate (std::size_t n)
    {
        if (void* p = std::calloc (n, sizeof (T)))
            return static_cast<T*> (p);
        throw std::bad_alloc();
    }

    void deallocate (T* p, std::size_t) noexcept { std::free (p); }

    template <typename U>
    void construct (U*) noexcept
    {
        // calloc already zeroed it.
    }

    template <typename U, typename... Args>
    void construct (U* p, Args&&... args)
    {
        ::new (static_cast<void*> (p)) U (std::forward<Args> (args)...);
    }

    template <typename U>
    bool operator== (const ZeroedAllocator<U>&) const noexcept
    {
        return true;
    }
};

using ZeroedDoubles = std::vector<double, ZeroedAllocator<double>>;

// Four floats processed as one (GCC/Clang vector extension: SSE on x86-64, NEON on ARM).
constexpr std::size_t floatsPerVector = 4;
typedef float FloatVector __attribute__ ((vector_size (floatsPerVector * sizeof (float))));

FloatVector load (const float* p) noexcept
{
    FloatVector v;
    std::memcpy (&v, p, sizeof (v)); // unaligned
    return v;
}

FloatVector splat (float x) noexcept
{
    return FloatVector { x, x, x, x };
}

/** Polyphase FIR over a contiguous per-channel history: the history holds the previous (delay - 1)
    samples followed by the current step, so each phase is a plain dot product per output sample. */
struct TruePeakInterpolator
{
    unsigned int factor = 4;
    unsigned int channels = 0;
    unsigned int delay = 0;
    std::size_t maxFrames = 0;
    // Per phase: the non-zero coefficients and their delay-line indices (sample n - index). The filter runs
    // in single precision like its float delay line and output: four lanes per vector instead of two, and
    // the rounding (about 1e-7 of full scale) is far below the true-peak tolerance of EBU Tech 3341.
    std::vector<std::vector<float>> coefficients;
    std::vector<std::vector<unsigned int>> indices;
    // Per channel: (delay - 1) older samples then up to maxFrames new ones.
    std::vector<std::vector<float>> history;

    TruePeakInterpolator (unsigned int oversampling, unsigned int numChannels, std::size_t framesPerStep)
        : factor (oversampling),
          channels (numChannels),
          delay ((truePeakTaps + oversampling - 1) / oversampling),
          maxFrames (framesPerStep),
          coefficients (oversampling),
          indices (oversampling),
          history (numChannels, std::vector<float> (delay - 1 + framesPerStep, 0.0f))
    {
        for (unsigned int j = 0; j < truePeakTaps; ++j)
        {
            const double m = static_cast<double> (j) - (truePeakTaps - 1) / 2.0;
            double c = 1.0;
            if (std::abs (m) > 1e-6)
            {
                const double x = m * std::numbers::pi / factor;
                c = std::sin (x) / x;
            }
            c *= 0.5 * (1.0 - std::cos (2.0 * std::numbers::pi * j / (truePeakTaps - 1)));
            if (std::abs (c) > truePeakMinCoefficient)
            {
                coefficients[j % factor].push_back (static_cast<float> (c));
                indices[j % factor].push_back (j / factor);
            }
        }
    }

    void reset() noexcept
    {
        for (auto& h : history)
            std::fill (h.begin(), h.end(), 0.0f);
    }

    // Interpolates `frames` frames of channel `channel` (already in history after the older samples) and
    // returns the largest absolute output; then keeps the newest (delay - 1) samples for the next step.
    double processChannel (unsigned int channel, std::size_t frames) noexcept
    {
        auto& h = history[channel];
        const std::size_t older = delay - 1;
        // Sixteen outputs per block, in four vectors of accumulators, with independent maxima.
        constexpr std::size_t lanes = 16;
        constexpr std::size_t vectors = lanes / floatsPerVector;
        FloatVector peakVectors[vectors] = {};
        float peaks[lanes] = {};
        for (unsigned int phase = 0; phase < factor; ++phase)
        {
            const auto& coeff = coefficients[phase];
            const auto& index = indices[phase];
            const std::size_t numTaps = coeff.size();
            if (numTaps == 0)
                continue;
            const float* const base = h.data() + older;
            // Each block of outputs accumulates over every tap in registers (taps in the same order as a
            // tap-by-tap pass, so the sums are the same), instead of sweeping an accumulator array
            // through memory once per tap.
            std::size_t i = 0;
            for (; i + lanes <= frames; i += lanes)
            {
                FloatVector acc[vectors];
                {
                    const FloatVector c = splat (coeff[0]);
                    const float* x = base - index[0] + i;
                    for (std::size_t k = 0; k < vectors; ++k)
                        acc[k] = c * load (x + k * floatsPerVector);
                }
                for (std::size_t t = 1; t < numTaps; ++t)
                {
                    const FloatVector c = splat (coeff[t]);
                    const float* x = base - index[t] + i;
                    for (std::size_t k = 0; k < vectors; ++k)
                        acc[k] += c * load (x + k * floatsPerVector);
                }
                for (std::size_t k = 0; k < vectors; ++k)
                {
                    const FloatVector a = acc[k] < 0.0f ? -acc[k] : acc[k];
                    peakVectors[k] = a > peakVectors[k] ? a : peakVectors[k];
                }
            }
            for (; i < frames; ++i)
            {
                const float* x = base + i;
                float acc = coeff[0] * *(x - index[0]);
                for (std::size_t t = 1; t < numTaps; ++t)
                    acc += coeff[t] * *(x - index[t]);
                const float a = std::abs (acc);
                peaks[0] = a > peaks[0] ? a : peaks[0];
            }
        }
        std::copy (h.begin() + static_cast<std::ptrdiff_t> (frames),
                   h.begin() + static_cast<std::ptrdiff_t> (frames + older),
                   h.begin());
        for (std::size_t k = 0; k < vectors; ++k)
            for (std::size_t j = 0; j < floatsPerVector; ++j)
                peaks[k * floatsPerVector + j] = std::max (peaks[k * floatsPerVector + j], peakVectors[k][j]);
        return static_cast<double> (*std::max_element (std::begin (peaks), std::end (peaks)));
    }
};
/** Per-channel sliding sums over the last L values, with the semantics of the framework's running
    statistics (a window refills after reset or re-priming before it drops old values, setLength keeps the
    newest values, non-finite values are held as zeros and never summed), plus a block push: each step of the
   state feeds a whole channel in one tight loop instead of one call per value, which makes the windows cost
    about as much as one addition per value. */
class Ebur128RunningSums
{
public:
    void prepare (std::size_t lengthValues, std::size_t numChannels)
    {
        std::vector<Channel> fresh (numChannels);
        for (auto& c : fresh)
        {
            c.ring = ZeroedDoubles (lengthValues);
            c.warmUp = lengthValues;
        }
        channels = std::move (fresh);
        length = lengthValues;
    }

    void reset() noexcept
    {
        for (auto& c : channels)
        {
            c.start = 0;
            c.held = 0;
            c.sum = 0.0;
            c.warmUp = length;
        }
    }

    /** Empties the windows and gives them length n; a length no ring has room for keeps the current
        one (never happens for the creation lengths, since rings never shrink). */
    void resetWithLength (std::size_t n) noexcept
    {
        if (channels.empty() || n <= channels.front().ring.size())
            length = n;
        reset();
    }

    std::size_t getLength() const noexcept { return length; }

    /** Becomes a copy of `other` (same channel count, rings no larger than these: no allocation). */
    void copyFrom (const Ebur128RunningSums& other) noexcept
    {
        length = other.length;
        for (std::size_t ch = 0; ch < channels.size() && ch < other.channels.size(); ++ch)
        {
            auto& c = channels[ch];
            const auto& o = other.channels[ch];
            const auto n = static_cast<std::ptrdiff_t> (std::min (c.ring.size(), o.ring.size()));
            std::copy (o.ring.begin(), o.ring.begin() + n, c.ring.begin());
            c.start = o.start;
            c.held = o.held;
            c.sum = o.sum;
            c.warmUp = o.warmUp;
        }
    }
    double getSum (std::size_t channel) const noexcept { return channels[channel].sum; }

    /** Changes L, keeping each channel's newest min(held, n) values and their sum. The rings never shrink,
        so this allocates only when n exceeds every length used before. */
    void setLength (std::size_t n)
    {
        if (n == length)
            return;
        if (! channels.empty() && n > channels.front().ring.size())
        {
            // Grow every ring first, so that a failed allocation changes nothing.
            std::vector<ZeroedDoubles> rings (channels.size());
            for (auto& ring : rings)
                ring = ZeroedDoubles (n);
            for (std::size_t ch = 0; ch < channels.size(); ++ch)
            {
                auto& c = channels[ch];
                for (std::size_t i = 0; i < c.held; ++i)
                    rings[ch][i] = c.at (i, length);
                c.ring = std::move (rings[ch]);
                c.start = 0;
            }
        }
        for (auto& c : channels)
        {
            // Put the held values in order at the front, then keep the newest of them.
            std::rotate (c.ring.begin(),
                         c.ring.begin() + static_cast<std::ptrdiff_t> (c.start),
                         c.ring.begin() + static_cast<std::ptrdiff_t> (std::max (length, c.start)));
            c.start = 0;
            const std::size_t kept = std::min (c.held, n);
            std::copy (c.ring.begin() + static_cast<std::ptrdiff_t> (c.held - kept),
                       c.ring.begin() + static_cast<std::ptrdiff_t> (c.held),
                       c.ring.begin());
            // The sum of the kept values, added afresh rather than by subtraction (no rounding residue).
            double sum = 0.0;
            for (std::size_t i = 0; i < kept; ++i)
                sum += finite (c.ring[i]);
            c.sum = sum;
            c.held = kept;
            c.warmUp = n - kept;
        }
        length = n;
    }

    /** Each sum becomes that of the newest min(held, n) values; the window then refills to L values. */
    void recomputeSums (std::size_t n) noexcept
    {
        for (auto& c : channels)
        {
            const std::size_t m = std::min (c.held, n);
            c.warmUp = length - m;
            double sum = 0.0;
            for (std::size_t i = c.held - m; i < c.held; ++i)
                sum += finite (c.at (i, length));
            c.sum = sum;
        }
    }

    void pushBlock (std::size_t channel, const double* values, std::size_t count) noexcept
    {
        auto& c = channels[channel];
        if (length == 0)
            return;
        std::size_t i = 0;
        // Filling (after creation, reset or re-priming): nothing leaves the window yet.
        for (; i < count && c.warmUp > 0; ++i)
        {
            --c.warmUp;
            const double v = finite (values[i]);
            c.sum += v;
            if (c.held < length)
                c.ring[(c.start + c.held++) % length] = v;
            else
            {
                c.ring[c.start] = v;
                c.start = c.start + 1 == length ? 0 : c.start + 1;
            }
        }
        // Full: every value replaces the oldest one (the ring is full whenever warm-up is over). The ring
        // holds values already cleaned, so only the incoming ones need the check.
        double* const ring = c.ring.data();
        std::size_t position = c.start;
        double delta0 = 0.0, delta1 = 0.0;
        while (i < count)
        {
            const std::size_t run = std::min (count - i, length - position);
            const double* v = values + i;
            double* r = ring + position;
            std::size_t k = 0;
            for (; k + 2 <= run; k += 2)
            {
                const double v0 = finite (v[k]), v1 = finite (v[k + 1]);
                delta0 += v0 - r[k];
                delta1 += v1 - r[k + 1];
                r[k] = v0;
                r[k + 1] = v1;
            }
            for (; k < run; ++k)
            {
                const double v0 = finite (v[k]);
                delta0 += v0 - r[k];
                r[k] = v0;
            }
            i += run;
            position += run;
            if (position == length)
                position = 0;
        }
        c.start = position;
        c.sum += delta0 + delta1;
    }

private:
    struct Channel
    {
        ZeroedDoubles ring;
        std::size_t start = 0; // oldest value
        std::size_t held = 0;
        double sum = 0.0;
        std::size_t warmUp = 0;

        double at (std::size_t i, std::size_t capacity) const noexcept
        {
            return ring[(start + i) % capacity];
        }
    };

    static double finite (double x) noexcept { return std::abs (x) <= DBL_MAX ? x : 0.0; }

    std::size_t length = 0;
    std::vector<Channel> channels;
};
} // namespace

struct Ebur128StateInternal
{
    ZeroedDoubles ring;
    std::uint64_t ringFrames = 0;
    std::uint64_t ringIndex = 0; // in samples (frames x channels)
    std::uint64_t neededFrames = 0;
    std::vector<int> channelMap;
    std::uint64_t samplesIn100ms = 0;
    std::array<WeightingFilter, WEIGHTING_TYPE_COUNT> filters;
    std::deque<double> blockList;
    std::uint64_t blockListMax = 0;
    std::uint64_t gatingRevision = 0;
    std::deque<double> shortTermList;
    std::uint64_t shortTermListMax = 0;
    bool useHistogram = false;
    std::vector<std::uint64_t> blockHistogram;
    std::vector<std::uint64_t> shortTermHistogram;
    std::uint64_t shortTermFrameCounter = 0;
    std::vector<double> samplePeak, lastSamplePeak, truePeak, lastTruePeak;
    std::unique_ptr<TruePeakInterpolator> interpolator;
    std::uint64_t windowMs = 0;
    std::uint64_t historyMs = unlimitedHistoryMs;
    std::unique_ptr<Ebur128RunningSums> gatingWindow, rangeWindow, momentaryWindow, shortTermWindow;
    // The momentary and gating windows have the same length and, whenever both modes are on, take the
    // same values (likewise short-term and range). While a flag is set the first window of the pair
    // equals the second and is not fed itself: readouts read the twin. The pair parts (a copy of the
    // twin) on the first push, length change or recomputation that only one of them takes.
    bool momentaryMirrorsGating = false;
    bool shortTermMirrorsRange = false;
    int primingCount = 0;
    bool ringWrapped = false;
    int creationMode = 0;
    // Scaled, cleaned input of one step (at most 400 ms), interleaved.
    std::vector<double> input;
    // Squares of one channel's weighted samples of one step, fed to the running-sum windows.
    std::vector<double> squares;
};

namespace
{
using Internal = Ebur128StateInternal;

std::uint64_t samplesIn100msFor (std::uint64_t rate)
{
    return (rate + 5) / 10;
}

// Ring length: the window rounded up to whole 100 ms steps, and at least one 400 ms block so that the
// first step (and every gating block) fits even at the lowest rates.
std::uint64_t ringFramesFor (std::uint64_t rate, std::uint64_t windowMs, std::uint64_t samplesIn100ms)
{
    std::uint64_t frames = rate * windowMs / 1000;
    frames = (frames + samplesIn100ms - 1) / samplesIn100ms * samplesIn100ms;
    return std::max (frames, gatingBlockSteps * samplesIn100ms);
}

// Default designations: 4 channels L R Ls Rs; 5 channels L R C Ls Rs; otherwise L R C (LFE unused) Ls Rs
// and every further channel unused. Writes in place, so reset does not allocate.
void fillDefaultChannelMap (std::vector<int>& map) noexcept
{
    static constexpr int four[] = {
        EBUR128_LEFT, EBUR128_RIGHT, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND
    };
    static constexpr int five[] = {
        EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND
    };
    static constexpr int six[] = { EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                                   EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
    std::fill (map.begin(), map.end(), EBUR128_UNUSED);
    if (map.size() == 4)
        std::copy (std::begin (four), std::end (four), map.begin());
    else if (map.size() == 5)
        std::copy (std::begin (five), std::end (five), map.begin());
    else
        for (std::size_t i = 0; i < map.size() && i < std::size (six); ++i)
            map[i] = six[i];
}

std::vector<int> defaultChannelMap (unsigned int channels)
{
    std::vector<int> map (channels, EBUR128_UNUSED);
    fillDefaultChannelMap (map);
    return map;
}

std::unique_ptr<TruePeakInterpolator>
makeInterpolator (std::uint64_t rate, unsigned int channels, std::uint64_t samplesIn100ms)
{
    if (rate >= noInterpolatorFromHz)
        return nullptr;
    return std::make_unique<TruePeakInterpolator> (
        rate >= twoTimesFromHz ? 2u : 4u, channels, gatingBlockSteps * samplesIn100ms);
}

struct Windows
{
    std::unique_ptr<Ebur128RunningSums> gating, range, momentary, shortTerm;
};

Windows makeWindows (unsigned int channels, std::uint64_t samplesIn100ms)
{
    Windows w;
    auto make = [&] (std::uint64_t length) {
        auto stats = std::make_unique<Ebur128RunningSums>();
        stats->prepare (length, channels);
        return stats;
    };
    w.gating = make (gatingBlockSteps * samplesIn100ms);
    w.momentary = make (gatingBlockSteps * samplesIn100ms);
    w.range = make (rangeBlockSteps * samplesIn100ms);
    w.shortTerm = make (rangeBlockSteps * samplesIn100ms);
    return w;
}

void prepareFilters (Internal& in, unsigned int channels, std::uint64_t rate)
{
    // K-weighting exactly as ITU-R BS.1770 defines it (not normalised at 1 kHz), so that a 0 dBFS 997 Hz
    // sine on one channel reads -3.01 LUFS; the other weightings are 0 dB at 1 kHz by design.
    for (int type = 0; type < WEIGHTING_TYPE_COUNT; ++type)
        (void) in.filters[static_cast<std::size_t> (type)].prepare (
            static_cast<int> (channels), type, false, static_cast<double> (rate));
}

void startMirrors (Internal& in) noexcept
{
    in.momentaryMirrorsGating = in.gatingWindow != nullptr && in.momentaryWindow != nullptr;
    in.shortTermMirrorsRange = in.rangeWindow != nullptr && in.shortTermWindow != nullptr;
}

// Ends the mirroring of the momentary and/or short-term window, so that it can diverge from its twin.
void partMirrors (Internal& in, bool momentary, bool shortTerm) noexcept
{
    if (momentary && in.momentaryMirrorsGating)
    {
        in.momentaryWindow->copyFrom (*in.gatingWindow);
        in.momentaryMirrorsGating = false;
    }
    if (shortTerm && in.shortTermMirrorsRange)
    {
        in.shortTermWindow->copyFrom (*in.rangeWindow);
        in.shortTermMirrorsRange = false;
    }
}

// The window whose sums a readout of `window` sees: its twin while it is mirrored.
const Ebur128RunningSums* effectiveWindow (const Internal& in, const Ebur128RunningSums* window) noexcept
{
    if (window != nullptr && window == in.momentaryWindow.get() && in.momentaryMirrorsGating)
        return in.gatingWindow.get();
    if (window != nullptr && window == in.shortTermWindow.get() && in.shortTermMirrorsRange)
        return in.rangeWindow.get();
    return window;
}

const Ebur128RunningSums* windowFor (const Internal& in, Ebur128Window source)
{
    switch (source)
    {
        case EBUR128_WINDOW_MOMENTARY:
            return effectiveWindow (in, in.momentaryWindow.get());
        case EBUR128_WINDOW_SHORT_TERM:
            return effectiveWindow (in, in.shortTermWindow.get());
        case EBUR128_WINDOW_GATING:
            return in.gatingWindow.get();
        case EBUR128_WINDOW_RANGE:
            return in.rangeWindow.get();
        case EBUR128_WINDOW_RING:
        default:
            return nullptr;
    }
}

double sumOfSquares (const double* data, std::size_t count, std::size_t stride)
{
    // Four partial sums keep the additions independent of each other.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const double a = data[i * stride], b = data[(i + 1) * stride];
        const double c = data[(i + 2) * stride], d = data[(i + 3) * stride];
        s0 += a * a;
        s1 += b * b;
        s2 += c * c;
        s3 += d * d;
    }
    for (; i < count; ++i)
        s0 += data[i * stride] * data[i * stride];
    return (s0 + s1) + (s2 + s3);
}

// Mean weighted channel-sum energy of the last `frames` frames (frames <= ringFrames, > 0).
double intervalEnergy (const Ebur128State& st, std::uint64_t frames, const Ebur128RunningSums* window)
{
    const Internal& in = *st.internal;
    const std::size_t channels = st.channels;
    const std::uint64_t position = in.ringIndex / channels;
    double total = 0.0;
    for (std::size_t c = 0; c < channels; ++c)
    {
        const int designation = in.channelMap[c];
        if (designation == EBUR128_UNUSED)
            continue;
        double sum = 0.0;
        if (window != nullptr)
            sum = window->getSum (c);
        else if (position < frames)
        {
            sum = sumOfSquares (in.ring.data() + c, position, channels);
            if (in.ringWrapped)
                sum += sumOfSquares (in.ring.data() + (in.ringFrames - (frames - position)) * channels + c,
                                     frames - position,
                                     channels);
        }
        else
            sum = sumOfSquares (in.ring.data() + (position - frames) * channels + c, frames, channels);
        total += sum * channelWeight (designation);
    }
    return total / static_cast<double> (frames);
}

// Appends to a bounded FIFO, reusing the oldest entry when it is full. False when allocation fails.
bool appendBlock (std::deque<double>& list, std::uint64_t maxEntries, double energy) noexcept
{
    if (maxEntries == 0)
        return true;
    if (list.size() >= maxEntries)
    {
        list.pop_front();
    }
    try
    {
        list.push_back (energy);
    }
    catch (...)
    {
        return false;
    }
    return true;
}

bool storeGatingBlock (Internal& in, double energy) noexcept
{
    const auto& tables = gateTables();
    // Blocks below the absolute gate (and any non-finite energy) are dropped without counting.
    if (! (energy >= tables.absoluteThreshold) || ! std::isfinite (energy))
        return true;
    if (in.useHistogram)
        ++in.blockHistogram[tables.binOf (energy)];
    else if (! appendBlock (in.blockList, in.blockListMax, energy))
        return false;
    ++in.gatingRevision;
    return true;
}

bool storeRangeBlock (Internal& in, double energy) noexcept
{
    const auto& tables = gateTables();
    if (! (energy >= tables.absoluteThreshold) || ! std::isfinite (energy))
        return true;
    if (in.useHistogram)
    {
        ++in.shortTermHistogram[tables.binOf (energy)];
        return true;
    }
    return appendBlock (in.shortTermList, in.shortTermListMax, energy);
}

// Filters one step of n frames (never crossing the ring's end) and updates peaks and windows.
void filterBlock (Ebur128State& st, const float* source, std::size_t frames, double scale) noexcept
{
    Internal& in = *st.internal;
    const std::size_t channels = st.channels;
    const std::size_t count = frames * channels;
    double* const x = in.input.data();

    // Scale and clean: a non-finite sample (or a zero scale) enters as silence.
    const double inverseScale = 1.0 / scale;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double v = static_cast<double> (source[i]) * inverseScale;
        x[i] = std::abs (v) <= DBL_MAX ? v : 0.0;
    }

    if (hasMode (st.mode, EBUR128_MODE_SAMPLE_PEAK))
        for (std::size_t c = 0; c < channels; ++c)
        {
            // Four independent maxima, so the search is not one long dependency chain.
            constexpr std::size_t lanes = 4;
            double peaks[lanes] = { in.lastSamplePeak[c], 0.0, 0.0, 0.0 };
            const double* column = x + c;
            std::size_t i = 0;
            for (; i + lanes <= frames; i += lanes)
                for (std::size_t k = 0; k < lanes; ++k)
                {
                    const double a = std::abs (column[(i + k) * channels]);
                    peaks[k] = a > peaks[k] ? a : peaks[k];
                }
            for (; i < frames; ++i)
            {
                const double a = std::abs (column[i * channels]);
                peaks[0] = a > peaks[0] ? a : peaks[0];
            }
            in.lastSamplePeak[c] = std::max (std::max (peaks[0], peaks[1]), std::max (peaks[2], peaks[3]));
        }

    if (hasMode (st.mode, EBUR128_MODE_TRUE_PEAK) && in.interpolator != nullptr)
    {
        auto& tp = *in.interpolator;
        for (std::size_t c = 0; c < channels; ++c)
        {
            float* dest = tp.history[c].data() + (tp.delay - 1);
            for (std::size_t i = 0; i < frames; ++i)
                dest[i] = static_cast<float> (x[i * channels + c]);
            const double peak = tp.processChannel (static_cast<unsigned int> (c), frames);
            in.lastTruePeak[c] = std::max (in.lastTruePeak[c], peak);
        }
    }

    double* const destination = in.ring.data() + in.ringIndex;
    if (st.bypassWeighting != 0)
        std::copy (x, x + count, destination);
    else
        in.filters[static_cast<std::size_t> (st.weighting)].processInterleaved (x, destination, frames, 1.0);

    if (in.gatingWindow != nullptr && (st.mode & 0x0F) != 0)
    {
        const bool momentary = hasMode (st.mode, EBUR128_MODE_M);
        const bool shortTerm = hasMode (st.mode, EBUR128_MODE_S);
        const bool gating = hasMode (st.mode, EBUR128_MODE_I);
        const bool range = hasMode (st.mode, EBUR128_MODE_LRA);
        partMirrors (in, momentary != gating, shortTerm != range);

        Ebur128RunningSums* chosen[4];
        int numChosen = 0;
        if (momentary && ! in.momentaryMirrorsGating)
            chosen[numChosen++] = in.momentaryWindow.get();
        if (shortTerm && ! in.shortTermMirrorsRange)
            chosen[numChosen++] = in.shortTermWindow.get();
        if (gating)
            chosen[numChosen++] = in.gatingWindow.get();
        if (range)
            chosen[numChosen++] = in.rangeWindow.get();

        for (std::size_t c = 0; c < channels; ++c)
        {
            if (in.channelMap[c] == EBUR128_UNUSED)
                continue;
            double* const squares = in.squares.data();
            for (std::size_t i = 0; i < frames; ++i)
            {
                const double v = destination[i * channels + c];
                squares[i] = v * v;
            }
            for (int w = 0; w < numChosen; ++w)
                chosen[w]->pushBlock (c, squares, frames);
        }
    }
}

bool buildInternal (Internal& in, unsigned int channels, std::uint64_t rate, int mode, int primingCount)
{
    in.channelMap = defaultChannelMap (channels);
    in.samplePeak.assign (channels, 0.0);
    in.lastSamplePeak.assign (channels, 0.0);
    in.truePeak.assign (channels, 0.0);
    in.lastTruePeak.assign (channels, 0.0);
    in.historyMs = unlimitedHistoryMs;
    in.samplesIn100ms = samplesIn100msFor (rate);
    in.creationMode = mode;
    in.useHistogram = (mode & EBUR128_MODE_HISTOGRAM) != 0;
    in.windowMs = hasMode (mode, EBUR128_MODE_S) ? shortTermMs : momentaryMs;

    if (primingCount != 0)
    {
        auto w = makeWindows (channels, in.samplesIn100ms);
        in.gatingWindow = std::move (w.gating);
        in.rangeWindow = std::move (w.range);
        in.momentaryWindow = std::move (w.momentary);
        in.shortTermWindow = std::move (w.shortTerm);
    }
    startMirrors (in);
    in.primingCount = primingCount;

    in.ringFrames = ringFramesFor (rate, in.windowMs, in.samplesIn100ms);
    in.ring = ZeroedDoubles (in.ringFrames * channels);
    prepareFilters (in, channels, rate);
    for (const auto& f : in.filters)
        if (! f.isPrepared())
            return false;

    if (in.useHistogram)
    {
        in.blockHistogram.assign (numBins, 0);
        in.shortTermHistogram.assign (numBins, 0);
    }
    in.blockListMax = in.historyMs / 100;
    in.shortTermListMax = in.historyMs / shortTermMs;
    in.shortTermFrameCounter = 0;
    in.interpolator = makeInterpolator (rate, channels, in.samplesIn100ms);
    in.input.assign (gatingBlockSteps * in.samplesIn100ms * channels, 0.0);
    in.squares.assign (gatingBlockSteps * in.samplesIn100ms, 0.0);
    in.neededFrames = gatingBlockSteps * in.samplesIn100ms;
    in.ringIndex = 0;
    in.ringWrapped = false;
    return true;
}

bool isValidFormat (unsigned int channels, std::uint64_t rate)
{
    return channels >= 1 && channels <= Ebur128State::maxChannels && rate >= Ebur128State::minSampleRate &&
           rate <= Ebur128State::maxSampleRate;
}

bool isValidChannel (const Ebur128State* st, unsigned int channel)
{
    return st != nullptr && st->internal != nullptr && channel < st->channels;
}
} // namespace

Ebur128State::Ebur128State() = default;
Ebur128State::~Ebur128State() = default;

Ebur128State* Ebur128State::create (
    unsigned int channels, std::uint64_t sampleRate, int mode, int primingCount, int tag) noexcept
{
    if (! isValidFormat (channels, sampleRate) || ! hasMode (mode, EBUR128_MODE_M))
        return nullptr;

    try
    {
        (void) gateTables();
        auto st = std::make_unique<Ebur128State>();
        st->internal = std::make_unique<Ebur128StateInternal>();
        st->tag = static_cast<unsigned int> (tag);
        st->weighting = WEIGHTING_TYPE_K;
        st->bypassWeighting = 0;
        st->channels = channels;
        st->sampleRate = sampleRate;
        st->mode = mode;
        if (! buildInternal (*st->internal, channels, sampleRate, mode, primingCount))
            return nullptr;
        return st.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

void Ebur128State::destroy (Ebur128State*& state) noexcept
{
    delete state;
    state = nullptr;
}

void Ebur128State::reset (Ebur128State* st) noexcept
{
    if (st == nullptr || st->internal == nullptr)
        return;
    Internal& in = *st->internal;
    st->mode = in.creationMode;
    st->weighting = WEIGHTING_TYPE_K;
    st->bypassWeighting = 0;
    fillDefaultChannelMap (in.channelMap);
    for (auto* peaks : { &in.samplePeak, &in.lastSamplePeak, &in.truePeak, &in.lastTruePeak })
        std::fill (peaks->begin(), peaks->end(), 0.0);

    const std::uint64_t shortLength = gatingBlockSteps * in.samplesIn100ms;
    const std::uint64_t longLength = rangeBlockSteps * in.samplesIn100ms;
    auto resetWindow = [] (Ebur128RunningSums* w, std::uint64_t length) {
        if (w != nullptr)
            w->resetWithLength (length);
    };
    resetWindow (in.gatingWindow.get(), shortLength);
    resetWindow (in.momentaryWindow.get(), shortLength);
    resetWindow (in.rangeWindow.get(), longLength);
    resetWindow (in.shortTermWindow.get(), longLength);
    startMirrors (in);

    for (auto& f : in.filters)
        f.reset();
    if (in.useHistogram)
    {
        std::fill (in.blockHistogram.begin(), in.blockHistogram.end(), 0);
        std::fill (in.shortTermHistogram.begin(), in.shortTermHistogram.end(), 0);
    }
    in.blockList.clear();
    in.shortTermList.clear();
    in.historyMs = unlimitedHistoryMs;
    in.blockListMax = in.historyMs / 100;
    in.shortTermListMax = in.historyMs / shortTermMs;
    in.gatingRevision = 0;
    in.shortTermFrameCounter = 0;
    if (in.interpolator != nullptr)
        in.interpolator->reset();
    in.ringIndex = 0;
    in.ringWrapped = false;
    in.neededFrames = gatingBlockSteps * in.samplesIn100ms;
}

int Ebur128State::changeParameters (Ebur128State* st,
                                    unsigned int channels,
                                    std::uint64_t sampleRate) noexcept
{
    if (st == nullptr || st->internal == nullptr || ! isValidFormat (channels, sampleRate))
        return EBUR128_ERROR_NOMEM;
    if (channels == st->channels && sampleRate == st->sampleRate)
        return EBUR128_ERROR_NO_CHANGE;

    Internal& in = *st->internal;
    try
    {
        // Everything new is built first, so a failed allocation leaves the state as it was.
        const std::uint64_t samplesIn100ms = samplesIn100msFor (sampleRate);
        const std::uint64_t ringFrames = ringFramesFor (sampleRate, in.windowMs, samplesIn100ms);
        ZeroedDoubles ring (ringFrames * channels);
        std::vector<double> input (gatingBlockSteps * samplesIn100ms * channels, 0.0);
        std::vector<double> squares (gatingBlockSteps * samplesIn100ms, 0.0);
        std::array<WeightingFilter, WEIGHTING_TYPE_COUNT> filters;
        for (int type = 0; type < WEIGHTING_TYPE_COUNT; ++type)
            if (! filters[static_cast<std::size_t> (type)].prepare (
                    static_cast<int> (channels), type, false, static_cast<double> (sampleRate)))
                return EBUR128_ERROR_NOMEM;
        auto interpolator = makeInterpolator (sampleRate, channels, samplesIn100ms);
        // The running-sum windows follow the new channel count and step length.
        Windows windows;
        if (in.gatingWindow != nullptr)
            windows = makeWindows (channels, samplesIn100ms);
        std::vector<int> channelMap = in.channelMap;
        std::vector<double> peaks[4] = { in.samplePeak, in.lastSamplePeak, in.truePeak, in.lastTruePeak };
        if (channels != st->channels)
        {
            channelMap = defaultChannelMap (channels);
            for (auto& p : peaks)
                p.assign (channels, 0.0);
        }

        in.ring = std::move (ring);
        in.input = std::move (input);
        in.squares = std::move (squares);
        in.filters = std::move (filters);
        in.interpolator = std::move (interpolator);
        if (in.gatingWindow != nullptr)
        {
            in.gatingWindow = std::move (windows.gating);
            in.rangeWindow = std::move (windows.range);
            in.momentaryWindow = std::move (windows.momentary);
            in.shortTermWindow = std::move (windows.shortTerm);
            startMirrors (in);
        }
        in.channelMap = std::move (channelMap);
        in.samplePeak = std::move (peaks[0]);
        in.lastSamplePeak = std::move (peaks[1]);
        in.truePeak = std::move (peaks[2]);
        in.lastTruePeak = std::move (peaks[3]);
        in.samplesIn100ms = samplesIn100ms;
        in.ringFrames = ringFrames;
    }
    catch (...)
    {
        return EBUR128_ERROR_NOMEM;
    }

    st->channels = channels;
    st->sampleRate = sampleRate;
    in.ringIndex = 0;
    in.ringWrapped = false;
    in.shortTermFrameCounter = 0;
    in.neededFrames = gatingBlockSteps * in.samplesIn100ms;
    return EBUR128_SUCCESS;
}

void Ebur128State::getVersion (int* major, int* minor, int* patch) noexcept
{
    if (major != nullptr)
        *major = versionMajor;
    if (minor != nullptr)
        *minor = versionMinor;
    if (patch != nullptr)
        *patch = versionPatch;
}

int Ebur128State::setChannel (Ebur128State* st, unsigned int index, int designation) noexcept
{
    if (! isValidChannel (st, index) || designation < EBUR128_UNUSED || designation > EBUR128_BM045)
        return EBUR128_ERROR_INVALID_CHANNEL_INDEX;
    if (designation == EBUR128_DUAL_MONO && (st->channels != 1 || index != 0))
    {
        std::fputs ("EBUR128_DUAL_MONO only works with mono files!\n", stderr);
        return EBUR128_ERROR_INVALID_CHANNEL_INDEX;
    }
    st->internal->channelMap[index] = designation;
    return EBUR128_SUCCESS;
}

int Ebur128State::getChannel (const Ebur128State* st, unsigned int index, int* out) noexcept
{
    if (! isValidChannel (st, index) || out == nullptr)
        return EBUR128_ERROR_INVALID_CHANNEL_INDEX;
    *out = st->internal->channelMap[index];
    return EBUR128_SUCCESS;
}

int Ebur128State::setWeighting (Ebur128State* st, int type) noexcept
{
    if (st == nullptr || type < 0 || type >= WEIGHTING_TYPE_COUNT)
        return EBUR128_ERROR_INVALID_MODE;
    st->weighting = type;
    return EBUR128_SUCCESS;
}

int Ebur128State::setWeightingBypass (Ebur128State* st, int flag) noexcept
{
    if (st == nullptr)
        return EBUR128_ERROR_INVALID_MODE;
    st->bypassWeighting = flag != 0 ? 1 : 0;
    return EBUR128_SUCCESS;
}

int Ebur128State::setMaxHistory (Ebur128State* st, std::uint64_t historyMs) noexcept
{
    if (st == nullptr || st->internal == nullptr)
        return EBUR128_ERROR_INVALID_MODE;
    Internal& in = *st->internal;
    if (hasMode (st->mode, EBUR128_MODE_LRA) && historyMs < shortTermMs)
        historyMs = shortTermMs;
    else if (hasMode (st->mode, EBUR128_MODE_M) && historyMs < momentaryMs)
        historyMs = momentaryMs;
    if (historyMs == in.historyMs)
        return EBUR128_ERROR_NO_CHANGE;

    in.historyMs = historyMs;
    in.blockListMax = historyMs / 100;
    in.shortTermListMax = historyMs / shortTermMs;
    bool dropped = false;
    while (in.blockList.size() > in.blockListMax)
    {
        in.blockList.pop_front();
        dropped = true;
    }
    if (dropped)
        ++in.gatingRevision;
    while (in.shortTermList.size() > in.shortTermListMax)
        in.shortTermList.pop_front();
    return EBUR128_SUCCESS;
}

void Ebur128State::resetWindows (Ebur128State* st) noexcept
{
    if (st == nullptr || st->internal == nullptr)
        return;
    Internal& in = *st->internal;
    const auto n = static_cast<std::size_t> (std::max (in.primingCount, 0));
    // A mirrored window would compute exactly what its twin does: it stays mirrored.
    for (auto* w : { in.gatingWindow.get(),
                     in.rangeWindow.get(),
                     in.momentaryMirrorsGating ? nullptr : in.momentaryWindow.get(),
                     in.shortTermMirrorsRange ? nullptr : in.shortTermWindow.get() })
        if (w != nullptr)
            w->recomputeSums (n);
}

std::uint64_t Ebur128State::getGatingRevision (const Ebur128State* st) noexcept
{
    return st != nullptr && st->internal != nullptr ? st->internal->gatingRevision : 0;
}

int Ebur128State::addFrames (Ebur128State* st, const float* source, std::uint64_t frames) noexcept
{
    return addFramesScaled (st, source, frames, 1.0);
}

int Ebur128State::addFramesScaled (Ebur128State* st,
                                   const float* source,
                                   std::uint64_t frames,
                                   double scale) noexcept
{
    if (st == nullptr || st->internal == nullptr)
        return EBUR128_ERROR_INVALID_MODE;
    Internal& in = *st->internal;
    const std::size_t channels = st->channels;
    std::fill (in.lastSamplePeak.begin(), in.lastSamplePeak.end(), 0.0);
    std::fill (in.lastTruePeak.begin(), in.lastTruePeak.end(), 0.0);
    if (source == nullptr)
        frames = 0;
    if (st->weighting < 0 || st->weighting >= WEIGHTING_TYPE_COUNT)
        st->weighting = WEIGHTING_TYPE_K;

    const std::uint64_t s100 = in.samplesIn100ms;
    while (frames > 0)
    {
        if (frames < in.neededFrames)
        {
            filterBlock (*st, source, frames, scale);
            in.ringIndex += frames * channels;
            if (hasMode (st->mode, EBUR128_MODE_LRA))
                in.shortTermFrameCounter += frames;
            in.neededFrames -= frames;
            break;
        }

        const std::uint64_t step = in.neededFrames;
        filterBlock (*st, source, step, scale);
        in.ringIndex += step * channels;
        source += step * channels;
        frames -= step;

        if (hasMode (st->mode, EBUR128_MODE_I))
        {
            const double energy = intervalEnergy (*st, gatingBlockSteps * s100, in.gatingWindow.get());
            if (! storeGatingBlock (in, energy))
                return EBUR128_ERROR_NOMEM;
        }
        if (hasMode (st->mode, EBUR128_MODE_LRA))
        {
            in.shortTermFrameCounter += step;
            if (in.shortTermFrameCounter == rangeBlockSteps * s100)
            {
                if (in.ringFrames >= rangeBlockSteps * s100)
                {
                    const double energy = intervalEnergy (*st, rangeBlockSteps * s100, in.rangeWindow.get());
                    if (! storeRangeBlock (in, energy))
                        return EBUR128_ERROR_NOMEM;
                }
                // One range block every 100 ms once 3 s have been seen.
                in.shortTermFrameCounter = (rangeBlockSteps - 1) * s100;
            }
        }
        in.neededFrames = s100;
        if (in.ringIndex == in.ringFrames * channels)
        {
            in.ringIndex = 0;
            in.ringWrapped = true;
        }
    }

    for (std::size_t c = 0; c < channels; ++c)
    {
        in.samplePeak[c] = std::max (in.samplePeak[c], in.lastSamplePeak[c]);
        in.truePeak[c] = std::max (in.truePeak[c], in.lastTruePeak[c]);
    }
    return EBUR128_SUCCESS;
}

int Ebur128State::energyInInterval (const Ebur128State* st,
                                    std::uint64_t frames,
                                    Ebur128Window source,
                                    double* out) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr)
        return EBUR128_ERROR_INVALID_MODE;
    if (frames == 0 || frames > st->internal->ringFrames)
        return EBUR128_ERROR_INVALID_MODE;
    *out = intervalEnergy (*st, frames, windowFor (*st->internal, source));
    return EBUR128_SUCCESS;
}

namespace
{
int windowedReadout (Ebur128State* st,
                     double* out,
                     std::uint64_t frames,
                     std::uint64_t defaultSteps,
                     int bits,
                     Ebur128RunningSums* window) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr || ! hasMode (st->mode, bits))
        return EBUR128_ERROR_INVALID_MODE;
    Internal& in = *st->internal;
    if (frames == Ebur128State::defaultFrames)
        frames = defaultSteps * in.samplesIn100ms;
    if (frames == 0 || frames > in.ringFrames)
        return EBUR128_ERROR_INVALID_MODE;
    if (window != nullptr && window->getLength() != frames)
    {
        partMirrors (in, window == in.momentaryWindow.get(), window == in.shortTermWindow.get());
        try
        {
            window->setLength (frames);
        }
        catch (...)
        {
            return EBUR128_ERROR_NOMEM;
        }
        window->recomputeSums (frames);
    }
    const double energy = intervalEnergy (*st, frames, effectiveWindow (in, window));
    *out = energy > 0.0 ? energyToLoudness (energy) : -std::numeric_limits<double>::infinity();
    return EBUR128_SUCCESS;
}
} // namespace

int Ebur128State::loudnessMomentary (Ebur128State* st, double* out, std::uint64_t frames) noexcept
{
    return windowedReadout (st,
                            out,
                            frames,
                            gatingBlockSteps,
                            EBUR128_MODE_M,
                            st != nullptr && st->internal ? st->internal->momentaryWindow.get() : nullptr);
}

int Ebur128State::loudnessShortTerm (Ebur128State* st, double* out, std::uint64_t frames) noexcept
{
    return windowedReadout (st,
                            out,
                            frames,
                            rangeBlockSteps,
                            EBUR128_MODE_S,
                            st != nullptr && st->internal ? st->internal->shortTermWindow.get() : nullptr);
}

int Ebur128State::loudnessWindow (const Ebur128State* st,
                                  std::uint64_t frames,
                                  double* out,
                                  Ebur128Window source) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr)
        return EBUR128_ERROR_INVALID_MODE;
    const Internal& in = *st->internal;
    if (frames == 0 || in.windowMs < frames * 1000 / st->sampleRate || frames > in.ringFrames)
        return EBUR128_ERROR_INVALID_MODE;
    const double energy = intervalEnergy (*st, frames, windowFor (in, source));
    *out = energy > 0.0 ? energyToLoudness (energy) : -std::numeric_limits<double>::infinity();
    return EBUR128_SUCCESS;
}

int Ebur128State::gatedLoudness (const Ebur128State* const* states, std::size_t count, double* out) noexcept
{
    if (out == nullptr || (states == nullptr && count > 0))
        return EBUR128_ERROR_INVALID_MODE;
    for (std::size_t i = 0; i < count; ++i)
        if (states[i] != nullptr &&
            (states[i]->internal == nullptr || ! hasMode (states[i]->mode, EBUR128_MODE_I)))
            return EBUR128_ERROR_INVALID_MODE;

    const auto& tables = gateTables();
    double sum = 0.0, blocks = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (states[i] == nullptr)
            continue;
        const Internal& in = *states[i]->internal;
        if (in.useHistogram)
            for (std::size_t b = 0; b < numBins; ++b)
            {
                sum += static_cast<double> (in.blockHistogram[b]) * tables.binEnergy[b];
                blocks += static_cast<double> (in.blockHistogram[b]);
            }
        else
            for (double e : in.blockList)
            {
                sum += e;
                blocks += 1.0;
            }
    }
    if (blocks == 0.0)
    {
        *out = -std::numeric_limits<double>::infinity();
        return EBUR128_SUCCESS;
    }

    const double gate = sum / blocks * relativeGateFactor;
    const std::size_t firstBin = tables.firstPassingBin (gate);
    sum = 0.0;
    blocks = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (states[i] == nullptr)
            continue;
        const Internal& in = *states[i]->internal;
        if (in.useHistogram)
            for (std::size_t b = firstBin; b < numBins; ++b)
            {
                sum += static_cast<double> (in.blockHistogram[b]) * tables.binEnergy[b];
                blocks += static_cast<double> (in.blockHistogram[b]);
            }
        else
            for (double e : in.blockList)
                if (e >= gate)
                {
                    sum += e;
                    blocks += 1.0;
                }
    }
    *out = blocks == 0.0 ? -std::numeric_limits<double>::infinity() : energyToLoudness (sum / blocks);
    return EBUR128_SUCCESS;
}

int Ebur128State::gatedLoudness (const Ebur128State* state, double* out) noexcept
{
    return gatedLoudness (&state, 1, out);
}

int Ebur128State::relativeThreshold (const Ebur128State* st, double* out) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr || ! hasMode (st->mode, EBUR128_MODE_I))
        return EBUR128_ERROR_INVALID_MODE;
    const Internal& in = *st->internal;
    const auto& tables = gateTables();
    double sum = 0.0, blocks = 0.0;
    if (in.useHistogram)
        for (std::size_t b = 0; b < numBins; ++b)
        {
            sum += static_cast<double> (in.blockHistogram[b]) * tables.binEnergy[b];
            blocks += static_cast<double> (in.blockHistogram[b]);
        }
    else
        for (double e : in.blockList)
        {
            sum += e;
            blocks += 1.0;
        }
    *out = blocks == 0.0 ? relativeGateFallbackLufs : energyToLoudness (sum / blocks * relativeGateFactor);
    return EBUR128_SUCCESS;
}

int Ebur128State::loudnessRange (const Ebur128State* const* states, std::size_t count, double* out) noexcept
{
    if (out == nullptr || (states == nullptr && count > 0))
        return EBUR128_ERROR_INVALID_MODE;
    bool firstUsesHistogram = false;
    bool haveFirst = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        const Ebur128State* s = states[i];
        if (s == nullptr)
            continue;
        if (s->internal == nullptr || ! hasMode (s->mode, EBUR128_MODE_LRA))
            return EBUR128_ERROR_INVALID_MODE;
        if (! haveFirst)
        {
            firstUsesHistogram = s->internal->useHistogram;
            haveFirst = true;
        }
        else if (s->internal->useHistogram != firstUsesHistogram)
            return EBUR128_ERROR_INVALID_MODE;
    }

    const auto& tables = gateTables();
    double lowEnergy = 0.0, highEnergy = 0.0;
    if (firstUsesHistogram)
    {
        std::array<std::uint64_t, numBins> histogram {};
        for (std::size_t i = 0; i < count; ++i)
            if (states[i] != nullptr)
                for (std::size_t b = 0; b < numBins; ++b)
                    histogram[b] += states[i]->internal->shortTermHistogram[b];

        double power = 0.0, blocks = 0.0;
        for (std::size_t b = 0; b < numBins; ++b)
        {
            power += static_cast<double> (histogram[b]) * tables.binEnergy[b];
            blocks += static_cast<double> (histogram[b]);
        }
        if (blocks == 0.0)
        {
            *out = 0.0;
            return EBUR128_SUCCESS;
        }
        const std::size_t firstBin = tables.firstPassingBin (power / blocks * rangeGateFactor);
        std::uint64_t n = 0;
        for (std::size_t b = firstBin; b < numBins; ++b)
            n += histogram[b];
        if (n == 0)
        {
            *out = 0.0;
            return EBUR128_SUCCESS;
        }
        const auto lowIndex =
            static_cast<std::uint64_t> (static_cast<double> (n - 1) * rangeLowPercentile + 0.5);
        const auto highIndex =
            static_cast<std::uint64_t> (static_cast<double> (n - 1) * rangeHighPercentile + 0.5);
        std::uint64_t running = 0;
        bool haveLow = false;
        for (std::size_t b = firstBin; b < numBins; ++b)
        {
            running += histogram[b];
            if (! haveLow && running > lowIndex)
            {
                lowEnergy = tables.binEnergy[b];
                haveLow = true;
            }
            if (running > highIndex)
            {
                highEnergy = tables.binEnergy[b];
                break;
            }
        }
    }
    else
    {
        std::vector<double> energies;
        try
        {
            std::size_t total = 0;
            for (std::size_t i = 0; i < count; ++i)
                if (states[i] != nullptr)
                    total += states[i]->internal->shortTermList.size();
            energies.reserve (total);
        }
        catch (...)
        {
            return EBUR128_ERROR_NOMEM;
        }
        for (std::size_t i = 0; i < count; ++i)
            if (states[i] != nullptr)
                energies.insert (energies.end(),
                                 states[i]->internal->shortTermList.begin(),
                                 states[i]->internal->shortTermList.end());
        if (energies.empty())
        {
            *out = 0.0;
            return EBUR128_SUCCESS;
        }
        std::sort (energies.begin(), energies.end());
        double power = 0.0;
        for (double e : energies)
            power += e;
        power /= static_cast<double> (energies.size());
        const double gate = power * rangeGateFactor;
        const auto first = std::lower_bound (energies.begin(), energies.end(), gate);
        const auto n = static_cast<std::size_t> (energies.end() - first);
        if (n == 0)
        {
            *out = 0.0;
            return EBUR128_SUCCESS;
        }
        const auto lowIndex =
            static_cast<std::size_t> (static_cast<double> (n - 1) * rangeLowPercentile + 0.5);
        const auto highIndex =
            static_cast<std::size_t> (static_cast<double> (n - 1) * rangeHighPercentile + 0.5);
        lowEnergy = first[static_cast<std::ptrdiff_t> (lowIndex)];
        highEnergy = first[static_cast<std::ptrdiff_t> (highIndex)];
    }
    *out = energyToLoudness (highEnergy) - energyToLoudness (lowEnergy);
    return EBUR128_SUCCESS;
}

int Ebur128State::loudnessRange (const Ebur128State* state, double* out) noexcept
{
    return loudnessRange (&state, 1, out);
}

int Ebur128State::samplePeak (const Ebur128State* st, unsigned int channel, double* out) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr ||
        ! hasMode (st->mode, EBUR128_MODE_SAMPLE_PEAK))
        return EBUR128_ERROR_INVALID_MODE;
    if (channel >= st->channels)
        return EBUR128_ERROR_INVALID_CHANNEL_INDEX;
    *out = st->internal->samplePeak[channel];
    return EBUR128_SUCCESS;
}

int Ebur128State::lastSamplePeak (const Ebur128State* st, unsigned int channel, double* out) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr ||
        ! hasMode (st->mode, EBUR128_MODE_SAMPLE_PEAK))
        return EBUR128_ERROR_INVALID_MODE;
    if (channel >= st->channels)
        return EBUR128_ERROR_INVALID_CHANNEL_INDEX;
    *out = st->internal->lastSamplePeak[channel];
    return EBUR128_SUCCESS;
}

int Ebur128State::truePeak (const Ebur128State* st, unsigned int channel, double* out) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr ||
        ! hasMode (st->mode, EBUR128_MODE_TRUE_PEAK))
        return EBUR128_ERROR_INVALID_MODE;
    if (channel >= st->channels)
        return EBUR128_ERROR_INVALID_CHANNEL_INDEX;
    *out = std::max (st->internal->truePeak[channel], st->internal->samplePeak[channel]);
    return EBUR128_SUCCESS;
}

int Ebur128State::lastTruePeak (const Ebur128State* st, unsigned int channel, double* out) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr ||
        ! hasMode (st->mode, EBUR128_MODE_TRUE_PEAK))
        return EBUR128_ERROR_INVALID_MODE;
    if (channel >= st->channels)
        return EBUR128_ERROR_INVALID_CHANNEL_INDEX;
    *out = std::max (st->internal->lastTruePeak[channel], st->internal->lastSamplePeak[channel]);
    return EBUR128_SUCCESS;
}

int Ebur128State::maxSamplePeak (const Ebur128State* st, double* out) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr ||
        ! hasMode (st->mode, EBUR128_MODE_SAMPLE_PEAK))
        return EBUR128_ERROR_INVALID_MODE;
    double peak = 0.0;
    for (double p : st->internal->lastSamplePeak)
        peak = std::max (peak, p);
    *out = peak;
    return EBUR128_SUCCESS;
}

int Ebur128State::maxTruePeak (const Ebur128State* st, double* out) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr ||
        ! hasMode (st->mode, EBUR128_MODE_TRUE_PEAK))
        return EBUR128_ERROR_INVALID_MODE;
    double peak = 0.0;
    for (std::size_t c = 0; c < st->channels; ++c)
        peak = std::max ({ peak, st->internal->lastTruePeak[c], st->internal->lastSamplePeak[c] });
    *out = peak;
    return EBUR128_SUCCESS;
}
