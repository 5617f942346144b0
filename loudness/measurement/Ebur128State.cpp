/*
 * Measures loudness and peaks of interleaved audio in 100 ms steps. addFramesScaled cuts its input
 * at step boundaries, and filterBlock and filterChunk scale, weight and store each piece, either
 * as samples in a ring or as block sums. A completed step can yield a gating block and a range
 * block for the lists or histograms. Optional running-sum windows keep totals ready for the
 * readouts; they come in two pairs of equal length, and one of each pair mirrors its twin until
 * they must differ. The ring index advances after filtering, energies are read next, and the index
 * wraps last.
 */
#include "loudness/measurement/Ebur128State.h"

#include "loudness/measurement/Ebur128RunningSums.h"
#include "loudness/measurement/Ebur128StateInternal.h"
#include "loudness/measurement/Ebur128TruePeakInterpolator.h"
#include "loudness/measurement/WeightingFilter.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

using namespace Ebur128Detail;

namespace
{
using Internal = Ebur128StateInternal;

// Rounds to the nearest whole frame: 44100 Hz gives 4410, and 11025 Hz gives 1103. The ring
// length, default windows and step counters are multiples of this value, so the same rounding has
// to be used for all of them.
std::uint64_t samplesIn100msFor (std::uint64_t rate)
{
    return (rate + 5) / 10;
}

// Ring length: the window rounded up to whole 100 ms steps, and at least one 400 ms block so that the
// first step (and every gating block) fits even at the lowest rates.
std::uint64_t ringFramesFor (std::uint64_t rate, std::uint64_t windowMs, std::uint64_t samplesIn100ms)
{
    std::uint64_t frames = rate * windowMs / 1000;
    // At 44104 Hz a step is 4410 frames and 400 ms is 17641 frames, one more than four steps, so
    // the ring gets five steps, 22050 frames. Whole steps matter because addFramesScaled wraps
    // only when a step ends exactly at the ring's end.
    frames = (frames + samplesIn100ms - 1) / samplesIn100ms * samplesIn100ms;
    return std::max (frames, gatingBlockSteps * samplesIn100ms);
}

// Writes the default designations in place, so reset does not allocate.
void fillDefaultChannelMap (std::vector<int>& map) noexcept
{
    // The layout depends on the channel count, which is taken from the size of the map, so the map
    // must already have one entry per channel.
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] =
            ebur128DefaultDesignation (static_cast<unsigned int> (map.size()), static_cast<unsigned int> (i));
}

// Allocates and so may throw; both callers run inside a try block.
std::vector<int> defaultChannelMap (unsigned int channels)
{
    std::vector<int> map (channels, EBUR128_UNUSED);
    fillDefaultChannelMap (map);
    return map;
}

// The result is null from noInterpolatorFromHz upwards, and filterChunk then skips the true-peak
// search. Below that the factor is 2 from twoTimesFromHz on and 4 for lower rates. chunkFrames
// must be the largest chunk filterChunk will pass in.
std::unique_ptr<Ebur128TruePeakInterpolator>
makeInterpolator (std::uint64_t rate, unsigned int channels, std::uint64_t chunkFrames)
{
    if (rate >= noInterpolatorFromHz)
        return nullptr;
    return std::make_unique<Ebur128TruePeakInterpolator> (
        rate >= twoTimesFromHz ? 2u : 4u, channels, chunkFrames);
}

struct Windows
{
    std::unique_ptr<Ebur128RunningSums> gating, range, momentary, shortTerm;
};

// Windows of their own values, or views over the block sums when there are some.
Windows makeWindows (unsigned int channels, std::uint64_t samplesIn100ms, Ebur128BlockSums* store)
{
    // Views refer to the store, so it has to be prepared before this call and live as long as they
    // do.
    Windows w;
    auto make = [&] (std::uint64_t length) {
        auto stats = std::make_unique<Ebur128RunningSums>();
        if (store != nullptr)
            stats->prepareView (*store, length);
        else
            stats->prepare (length, channels);
        return stats;
    };
    // Gating and momentary get the same length, as do range and short-term. Mirroring relies on
    // this: twins of equal length fed the same samples hold the same sums.
    w.gating = make (gatingBlockSteps * samplesIn100ms);
    w.momentary = make (gatingBlockSteps * samplesIn100ms);
    w.range = make (rangeBlockSteps * samplesIn100ms);
    w.shortTerm = make (rangeBlockSteps * samplesIn100ms);
    return w;
}

// The results of prepare are dropped here because buildInternal checks isPrepared on each filter
// afterwards. A filter is prepared for every weighting type, so setWeighting can switch without
// allocating.
void prepareFilters (Internal& in, unsigned int channels, std::uint64_t rate)
{
    // K-weighting exactly as ITU-R BS.1770 defines it (not normalised at 1 kHz), so that a 0 dBFS 997 Hz
    // sine on one channel reads -3.01 LUFS; the other weightings are 0 dB at 1 kHz by design.
    for (int type = 0; type < WEIGHTING_TYPE_COUNT; ++type)
        (void) in.filters[static_cast<std::size_t> (type)].prepare (
            static_cast<int> (channels), type, false, static_cast<double> (rate));
}

// Call this only when both windows of a pair have the same length and the same content, as after
// construction or a reset. From then on filterChunk feeds just the gating and range windows, and
// readouts of the other two are redirected to them.
void startMirrors (Internal& in) noexcept
{
    in.momentaryMirrorsGating = in.gatingWindow != nullptr && in.momentaryWindow != nullptr;
    in.shortTermMirrorsRange = in.rangeWindow != nullptr && in.shortTermWindow != nullptr;
}

// Ends the mirroring of the momentary and/or short-term window, so that it can diverge from its twin.
void partMirrors (Internal& in, bool momentary, bool shortTerm) noexcept
{
    // The copy has to come before the flag is cleared and before either window changes, because
    // the mirrored window has not been fed and its own sums are stale. Once the flag is off this
    // does nothing, so repeated calls are cheap.
    if (momentary && in.momentaryMirrorsGating)
    {
        in.momentaryWindow->copyFrom (*in.gatingWindow);
        in.momentaryMirrorsGating = false;
    }
    // Same steps for the 3 s pair. Nothing joins twins again except startMirrors, which reset and
    // changeParameters call.
    if (shortTerm && in.shortTermMirrorsRange)
    {
        in.shortTermWindow->copyFrom (*in.rangeWindow);
        in.shortTermMirrorsRange = false;
    }
}

// The window whose sums a readout of `window` sees: its twin while it is mirrored.
const Ebur128RunningSums* effectiveWindow (const Internal& in, const Ebur128RunningSums* window) noexcept
{
    // The comparison is by address, so the caller must pass the state's own window and not a copy.
    // The null test keeps a missing window from matching an equally null member.
    if (window != nullptr && window == in.momentaryWindow.get() && in.momentaryMirrorsGating)
        return in.gatingWindow.get();
    if (window != nullptr && window == in.shortTermWindow.get() && in.shortTermMirrorsRange)
        return in.rangeWindow.get();
    return window;
}

// Null means that no window is used, and intervalEnergy then sums the block sums or the ring
// itself. The same happens for a named window when the state was created without windows.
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

// Reads count values that lie stride apart, which for interleaved data means one channel with
// stride equal to the channel count.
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
    // Takes the last zero to three values: with a count of 6 the loop above handles 0 to 3 and
    // this one 4 and 5.
    for (; i < count; ++i)
        s0 += data[i * stride] * data[i * stride];
    return (s0 + s1) + (s2 + s3);
}

// Mean weighted channel-sum energy of the last `frames` frames (frames <= ringFrames, > 0).
double intervalEnergy (const Ebur128State& st, std::uint64_t frames, const Ebur128RunningSums* window)
{
    const Internal& in = *st.internal;
    const std::size_t channels = st.channels;
    // Frames written since the ring last started over. Right after a step that fills the ring this
    // equals ringFrames, not 0, because addFramesScaled wraps only after the energies have been
    // read.
    const std::uint64_t position = in.ringIndex / channels;
    double total = 0.0;
    for (std::size_t c = 0; c < channels; ++c)
    {
        const int designation = in.channelMap[c];
        if (designation == EBUR128_UNUSED)
            continue;
        // Sources are tried in order of cost: a window's ready total, then the block sums, then
        // the samples. A window's sum covers the window's own length whatever frames says, and
        // frames is still the divisor below, so the two have to match for a true mean.
        double sum = 0.0;
        if (window != nullptr)
            sum = window->getSum (c);
        else if (in.blockSums != nullptr)
            sum = in.blockSums->sum (c, frames);
        else if (position < frames)
        {
            // The interval reaches back over the start of the ring. With 12 ring frames, position
            // 3 and an interval of 5, the first 3 frames are summed here and frames 10 and 11
            // below. Before the first wrap the older part was never written, so it counts as
            // silence.
            sum = sumOfSquares (in.ring.data() + c, position, channels);
            if (in.ringWrapped)
                sum += sumOfSquares (in.ring.data() + (in.ringFrames - (frames - position)) * channels + c,
                                     frames - position,
                                     channels);
        }
        else
            sum = sumOfSquares (in.ring.data() + (position - frames) * channels + c, frames, channels);
        // The weight is applied when the sum is read, not when samples are stored, so a new
        // designation affects the next readout, while blocks already stored keep the old weight.
        total += sum * ebur128ChannelWeight (designation);
    }
    // Divides by the full interval even when less audio has arrived, so an early readout is lower
    // than the level of the audio so far.
    return total / static_cast<double> (frames);
}

// Appends to a bounded FIFO, reusing the oldest entry when it is full. False when allocation fails.
bool appendBlock (std::deque<double>& list, std::uint64_t maxEntries, double energy) noexcept
{
    // A limit of zero keeps nothing and counts as success. It also keeps pop_front below from
    // running on an empty list.
    if (maxEntries == 0)
        return true;
    if (list.size() >= maxEntries)
    {
        list.pop_front();
    }
    // push_back may allocate and throw, and an exception leaving this noexcept function would end
    // the program, so it becomes a false result that callers report as EBUR128_ERROR_NOMEM.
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

// Keeps one gating block energy, as a count in its histogram bin or as an entry in the bounded
// list. A block that is dropped by the gate still returns true; false means that memory ran out.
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
    // Reached only when a block was really kept, so an unchanged revision tells a reader of
    // getGatingRevision that no gating block has been added since.
    ++in.gatingRevision;
    return true;
}

// Works like storeGatingBlock, but leaves gatingRevision alone, since that number follows the
// gating blocks and not the range blocks.
bool storeRangeBlock (Internal& in, double energy) noexcept
{
    const auto& tables = gateTables();
    // The negated comparison is deliberate: a NaN fails every comparison, so it is dropped here,
    // while energy < threshold would let it through. Infinity passes the comparison and needs the
    // second test.
    if (! (energy >= tables.absoluteThreshold) || ! std::isfinite (energy))
        return true;
    if (in.useHistogram)
    {
        ++in.shortTermHistogram[tables.binOf (energy)];
        return true;
    }
    return appendBlock (in.shortTermList, in.shortTermListMax, energy);
}

// Adds the squares of a chunk of weighted frames (interleaved in the input scratch) to the block sums.
void pushBlockSums (Internal& in, std::size_t channels, std::size_t frames) noexcept
{
    // Every channel, used or not, so a designation changed later reads true sums; in pairs.
    std::size_t c = 0;
    // With 5 channels this handles 0 and 1, then 2 and 3, and the loop below takes channel 4.
    for (; c + 1 < channels; c += 2)
        in.blockSums->pushSquaresOfPair (c, in.input.data() + c, channels, frames);
    for (; c < channels; ++c)
        in.blockSums->pushSquaresOf (c, in.input.data() + c, channels, frames);
    // Advances once, after all channels have been pushed, because they all write at the same
    // position.
    in.blockSums->advance (frames);
}

// Filters one chunk of at most maxChunkFrames frames, `offset` frames into the current step, and
// updates peaks and windows (or block sums).
void filterChunk (
    Ebur128State& st, const float* source, std::size_t frames, std::size_t offset, double scale) noexcept
{
    // Precondition: in.input and in.squares hold one chunk, so frames must not exceed the size
    // filterBlock cuts to. The step must also fit before the end of the ring.
    Internal& in = *st.internal;
    const std::size_t channels = st.channels;
    const std::size_t count = frames * channels;
    double* const x = in.input.data();

    // With block sums and no peaks to find, the weighting filter reads the source itself: it scales
    // and cleans each sample exactly as the pass below does, so the weighted values are the same to
    // the bit, without a pass that writes and reads the chunk once more.
    const bool peaks = hasMode (st.mode, EBUR128_MODE_SAMPLE_PEAK) ||
                       (hasMode (st.mode, EBUR128_MODE_TRUE_PEAK) && in.interpolator != nullptr);
    if (in.blockSums != nullptr && ! peaks && st.bypassWeighting == 0 && scale != 0.0)
    {
        in.filters[static_cast<std::size_t> (st.weighting)].processInterleaved (source, x, frames, scale);
        pushBlockSums (in, channels, frames);
        return;
    }

    // Scale and clean: a non-finite sample (or a zero scale) enters as silence.
    const double inverseScale = 1.0 / scale;
    // The scale is a divisor, the value that stands for full scale: with 32768 a sample of 16384
    // becomes 0.5. A zero scale makes the inverse infinite, so products are infinite or NaN and
    // fail the DBL_MAX test below.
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
            // Lane 0 starts from the peak found so far, so the maximum carries over the chunks and
            // steps of one addFramesScaled call. That function clears it at its start.
            double peaks[lanes] = { in.lastSamplePeak[c], 0.0, 0.0, 0.0 };
            const double* column = x + c;
            std::size_t i = 0;
            for (; i + lanes <= frames; i += lanes)
                for (std::size_t k = 0; k < lanes; ++k)
                {
                    const double a = std::abs (column[(i + k) * channels]);
                    peaks[k] = a > peaks[k] ? a : peaks[k];
                }
            // Frames left over when the count is not a multiple of four go to lane 0.
            for (; i < frames; ++i)
            {
                const double a = std::abs (column[i * channels]);
                peaks[0] = a > peaks[0] ? a : peaks[0];
            }
            in.lastSamplePeak[c] = std::max (std::max (peaks[0], peaks[1]), std::max (peaks[2], peaks[3]));
        }

    // Both peak searches read x before the weighting filter, so peaks describe the unweighted
    // signal. With block sums the filter overwrites x, so this order must stay.
    if (hasMode (st.mode, EBUR128_MODE_TRUE_PEAK) && in.interpolator != nullptr)
    {
        auto& tp = *in.interpolator;
        for (std::size_t c = 0; c < channels; ++c)
        {
            // New samples are placed after the first delay - 1 entries of the channel's history,
            // which the interpolator needs in front of them to compute values at the start of the
            // chunk.
            float* dest = tp.history[c].data() + (tp.delay - 1);
            for (std::size_t i = 0; i < frames; ++i)
                dest[i] = static_cast<float> (x[i * channels + c]);
            const double peak = tp.processChannel (static_cast<unsigned int> (c), frames);
            in.lastTruePeak[c] = std::max (in.lastTruePeak[c], peak);
        }
    }

    // With block sums the weighted samples replace the input in place (the peaks above were its last
    // readers; each filter reads a sample before it writes the same place), else they go to the ring.
    double* const destination =
        in.blockSums != nullptr ? x : in.ring.data() + in.ringIndex + offset * channels;
    // With the bypass on, the filters do not run and their internal state stays as it was. With
    // block sums x is already the destination, so nothing has to be copied.
    if (st.bypassWeighting != 0)
    {
        if (destination != x)
            std::copy (x, x + count, destination);
    }
    else
        in.filters[static_cast<std::size_t> (st.weighting)].processInterleaved (x, destination, frames, 1.0);

    // Windows over block sums are views, so they need no feeding of their own and the rest of the
    // function does not apply.
    if (in.blockSums != nullptr)
    {
        pushBlockSums (in, channels, frames);
        return;
    }

    // One test is enough for all four windows, because they are created together or not at all.
    if (in.gatingWindow != nullptr && (st.mode & 0x0F) != 0)
    {
        const bool momentary = hasMode (st.mode, EBUR128_MODE_M);
        const bool shortTerm = hasMode (st.mode, EBUR128_MODE_S);
        const bool gating = hasMode (st.mode, EBUR128_MODE_I);
        const bool range = hasMode (st.mode, EBUR128_MODE_LRA);
        // Twins may stay joined while both their modes are on or both are off. With one of them
        // on, only that window is fed, so the sums would drift apart. The copy has to be made
        // before this chunk is pushed.
        partMirrors (in, momentary != gating, shortTerm != range);

        // Collects the windows to feed. A mirrored window is left out, since readouts go to its
        // twin; with all four modes on and both pairs joined, two pushes per channel serve four
        // windows.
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
            // The squares are computed once per channel and shared by the chosen windows. They are
            // taken from destination, the weighted signal in the ring, and not from the input.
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

// Filters one step of n frames (never crossing the ring's end), chunk by chunk.
void filterBlock (Ebur128State& st, const float* source, std::size_t frames, double scale) noexcept
{
    const std::size_t channels = st.channels;
    // squares holds exactly one chunk, so its size is the limit for a single filterChunk call.
    // input was allocated for the same number of frames.
    const std::size_t chunk = st.internal->squares.size();
    for (std::size_t done = 0; done < frames;)
    {
        const std::size_t n = std::min (frames - done, chunk);
        filterChunk (st, source + done * channels, n, done, scale);
        done += n;
    }
}

// Frames of the scratch buffers and of the true-peak history: one chunk.
std::uint64_t chunkFramesFor (std::uint64_t samplesIn100ms)
{
    // A step is at most one gating block long, so a larger buffer would never be filled;
    // maxChunkFrames caps it at high rates.
    return std::min (gatingBlockSteps * samplesIn100ms, maxChunkFrames);
}

// Fills a fresh Internal for create. The order matters: the step length comes first, then the ring
// length, then the block sums, and the windows last, as they may be views over those sums. It may
// throw, and returns false when a filter could not be prepared.
bool buildInternal (Internal& in,
                    unsigned int channels,
                    std::uint64_t rate,
                    int mode,
                    int primingCount,
                    std::uint64_t resolution)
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
    // The longest readout decides the ring length. changeParameters reuses windowMs, so the ring
    // covers the same time span at a new rate.
    in.windowMs = hasMode (mode, EBUR128_MODE_S) ? shortTermMs : momentaryMs;
    in.ringFrames = ringFramesFor (rate, in.windowMs, in.samplesIn100ms);
    // Block sums only where every readout ends on a block boundary: the 100 ms steps must be whole
    // blocks.
    in.resolution = resolution > 1 && in.samplesIn100ms % resolution == 0 ? resolution : 1;
    // For example, 4410 frames per step allow a resolution of 10, but 1103 do not and fall back to
    // 1, which selects the per-sample ring.
    if (in.resolution > 1)
    {
        in.blockSums = std::make_unique<Ebur128BlockSums>();
        in.blockSums->prepare (in.resolution, in.ringFrames, channels);
    }

    // Any non-zero count, even a negative one, creates the windows. Without them each readout sums
    // the block sums or the ring.
    if (primingCount != 0)
    {
        auto w = makeWindows (channels, in.samplesIn100ms, in.blockSums.get());
        in.gatingWindow = std::move (w.gating);
        in.rangeWindow = std::move (w.range);
        in.momentaryWindow = std::move (w.momentary);
        in.shortTermWindow = std::move (w.shortTerm);
    }
    startMirrors (in);
    in.primingCount = primingCount;

    if (in.blockSums == nullptr)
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
    // One gating block is made per 100 ms step, so 60000 ms of history allow 600 entries.
    in.blockListMax = in.historyMs / 100;
    in.shortTermListMax = in.historyMs / shortTermMs;
    in.shortTermFrameCounter = 0;
    const auto chunk = chunkFramesFor (in.samplesIn100ms);
    in.interpolator = makeInterpolator (rate, channels, chunk);
    in.input.assign (chunk * channels, 0.0);
    in.squares.assign (chunk, 0.0);
    // The first step is four times as long as the later ones, so the first gating block is not
    // computed before a full 400 ms has arrived.
    in.neededFrames = gatingBlockSteps * in.samplesIn100ms;
    in.ringIndex = 0;
    in.ringWrapped = false;
    return true;
}

// Both limits are inclusive. create and changeParameters check here first, so the arithmetic
// behind them never sees a rate or a channel count of zero.
bool isValidFormat (unsigned int channels, std::uint64_t rate)
{
    return channels >= 1 && channels <= Ebur128State::maxChannels && rate >= Ebur128State::minSampleRate &&
           rate <= Ebur128State::maxSampleRate;
}

} // namespace

//==============================================================================
double ebur128ChannelWeight (int designation) noexcept
{
    // Designations without a case of their own, such as left, right and centre, count with weight
    // 1. Unused channels get 0, and intervalEnergy skips them before asking.
    switch (designation)
    {
        case EBUR128_UNUSED:
            return 0.0;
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

// Four and five channels have tables of their own. Any other count uses the six-entry table, so
// mono is left, the fourth of six channels is unused, and channels from the seventh on are unused
// too.
int ebur128DefaultDesignation (unsigned int numChannels, unsigned int index) noexcept
{
    static constexpr int four[] = {
        EBUR128_LEFT, EBUR128_RIGHT, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND
    };
    static constexpr int five[] = {
        EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND
    };
    static constexpr int other[] = { EBUR128_LEFT,   EBUR128_RIGHT,         EBUR128_CENTER,
                                     EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
    if (numChannels == 4)
        return index < 4 ? four[index] : EBUR128_UNUSED;
    if (numChannels == 5)
        return index < 5 ? five[index] : EBUR128_UNUSED;
    return index < std::size (other) ? other[index] : EBUR128_UNUSED;
}

Ebur128State::Ebur128State() = default;
// Defined here, where Ebur128StateInternal is a complete type, because destroying the unique_ptr
// that holds it requires that.
Ebur128State::~Ebur128State() = default;

// Returns null for an invalid format, a mode without EBUR128_MODE_M, a filter that cannot be
// prepared or a failed allocation. Otherwise the caller owns the state and gives it back through
// destroy.
Ebur128State* Ebur128State::create (unsigned int channels,
                                    std::uint64_t sampleRate,
                                    int mode,
                                    int primingCount,
                                    int tag,
                                    std::uint64_t resolution) noexcept
{
    if (! isValidFormat (channels, sampleRate) || ! hasMode (mode, EBUR128_MODE_M))
        return nullptr;

    // Construction may throw, and this function is noexcept, so the catch turns any failure into
    // null. Until release the unique_ptr owns the state, so an early return frees what was built.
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
        if (! buildInternal (*st->internal, channels, sampleRate, mode, primingCount, resolution))
            return nullptr;
        return st.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

// A result of 1 means that the state works per sample, and is also the answer for a null state.
std::uint64_t Ebur128State::getResolution (const Ebur128State* st) noexcept
{
    return st != nullptr && st->internal != nullptr ? st->internal->resolution : 1;
}

// Takes the pointer by reference and clears it, so calling this twice on the same variable, or
// with null, does nothing more.
void Ebur128State::destroy (Ebur128State*& state) noexcept
{
    delete state;
    state = nullptr;
}

// Returns the state to how create left it, apart from the tag, using the existing buffers. The
// channel map, weighting, bypass and history limit also go back to their defaults, so callers must
// set them again.
void Ebur128State::reset (Ebur128State* st) noexcept
{
    if (st == nullptr || st->internal == nullptr)
        return;
    Internal& in = *st->internal;
    // The block sums first: the windows over them restart at their frame count.
    if (in.blockSums != nullptr)
        in.blockSums->reset();
    // The mode may have been changed since creation, while the ring and the histograms were sized
    // from the creation mode.
    st->mode = in.creationMode;
    st->weighting = WEIGHTING_TYPE_K;
    st->bypassWeighting = 0;
    fillDefaultChannelMap (in.channelMap);
    for (auto* peaks : { &in.samplePeak, &in.lastSamplePeak, &in.truePeak, &in.lastTruePeak })
        std::fill (peaks->begin(), peaks->end(), 0.0);

    const std::uint64_t shortLength = gatingBlockSteps * in.samplesIn100ms;
    const std::uint64_t longLength = rangeBlockSteps * in.samplesIn100ms;
    // The length is set again because a readout with its own frame count may have changed it.
    // Twins must have equal lengths before startMirrors joins them.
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
    // The ring keeps its old samples. With the index at 0 and the wrapped flag off, intervalEnergy
    // does not read past what is written from now on.
    in.ringIndex = 0;
    in.ringWrapped = false;
    in.neededFrames = gatingBlockSteps * in.samplesIn100ms;
}

// Switches the format but keeps the stored gating and range blocks, so a measurement can go on
// over a change of rate or channels. The ring, the windows and the filter states start empty.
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
        // Uses the window span chosen at creation, not the current mode.
        const std::uint64_t ringFrames = ringFramesFor (sampleRate, in.windowMs, samplesIn100ms);
        // Block sums go on while the new 100 ms steps are whole blocks; otherwise the per-sample ring.
        const std::uint64_t resolution =
            in.resolution > 1 && samplesIn100ms % in.resolution == 0 ? in.resolution : 1;
        std::unique_ptr<Ebur128BlockSums> blockSums;
        if (resolution > 1)
        {
            blockSums = std::make_unique<Ebur128BlockSums>();
            blockSums->prepare (resolution, ringFrames, channels);
        }
        // Left empty when block sums take its place.
        ZeroedDoubles ring (resolution > 1 ? 0 : ringFrames * channels);
        const auto chunk = chunkFramesFor (samplesIn100ms);
        std::vector<double> input (chunk * channels, 0.0);
        std::vector<double> squares (chunk, 0.0);
        std::array<WeightingFilter, WEIGHTING_TYPE_COUNT> filters;
        for (int type = 0; type < WEIGHTING_TYPE_COUNT; ++type)
            if (! filters[static_cast<std::size_t> (type)].prepare (
                    static_cast<int> (channels), type, false, static_cast<double> (sampleRate)))
                return EBUR128_ERROR_NOMEM;
        auto interpolator = makeInterpolator (sampleRate, channels, chunk);
        // The running-sum windows follow the new channel count and step length.
        Windows windows;
        if (in.gatingWindow != nullptr)
            windows = makeWindows (channels, samplesIn100ms, blockSums.get());
        // Working copies: with an unchanged channel count the designations and peaks survive a
        // change of rate, otherwise they are replaced by defaults and zeros.
        std::vector<int> channelMap = in.channelMap;
        std::vector<double> peaks[4] = { in.samplePeak, in.lastSamplePeak, in.truePeak, in.lastTruePeak };
        if (channels != st->channels)
        {
            channelMap = defaultChannelMap (channels);
            for (auto& p : peaks)
                p.assign (channels, 0.0);
        }

        // From here on the new parts are only moved into place. Moving blockSums hands over the
        // pointer and not the object, so the windows built over it above still refer to the right
        // store.
        in.ring = std::move (ring);
        // Once this has become 1 it stays 1, even if a later rate would suit the old resolution,
        // because the next change starts from this value.
        in.resolution = resolution;
        in.blockSums = std::move (blockSums);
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
    // The new ring is empty, so the step and range counters start over too: the next gating block
    // needs a full 400 ms in the new format, and the next range block a full 3 s.
    in.ringIndex = 0;
    in.ringWrapped = false;
    in.shortTermFrameCounter = 0;
    in.neededFrames = gatingBlockSteps * in.samplesIn100ms;
    return EBUR128_SUCCESS;
}

// Each pointer may be null, and that part is then skipped.
void Ebur128State::getVersion (int* major, int* minor, int* patch) noexcept
{
    if (major != nullptr)
        *major = versionMajor;
    if (minor != nullptr)
        *minor = versionMinor;
    if (patch != nullptr)
        *patch = versionPatch;
}

// Both ends of the designation range are accepted. Dual mono is limited to a state with a single
// channel. Nothing is recomputed here, as weights are applied when energies are read.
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

// Leaves out untouched when it returns an error.
int Ebur128State::getChannel (const Ebur128State* st, unsigned int index, int* out) noexcept
{
    if (! isValidChannel (st, index) || out == nullptr)
        return EBUR128_ERROR_INVALID_CHANNEL_INDEX;
    *out = st->internal->channelMap[index];
    return EBUR128_SUCCESS;
}

// Takes effect from the next chunk; samples already stored keep the weighting they were filtered
// with. Each type has its own filter, so the newly chosen one continues from its own last state.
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

// Limits how much history the block lists hold and drops the oldest entries beyond it. With
// histograms the lists are empty, and counts already made are not taken back.
int Ebur128State::setMaxHistory (Ebur128State* st, std::uint64_t historyMs) noexcept
{
    if (st == nullptr || st->internal == nullptr)
        return EBUR128_ERROR_INVALID_MODE;
    Internal& in = *st->internal;
    // The limit is raised so that at least one block fits: with EBUR128_MODE_M alone, 100 becomes
    // 400, which leaves room for four gating blocks. The comparison with the current limit comes
    // after this, so a raised value can also report no change.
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
    // Dropping blocks changes the gated result just as adding them does, so the revision moves,
    // once for the whole trim.
    if (dropped)
        ++in.gatingRevision;
    while (in.shortTermList.size() > in.shortTermListMax)
        in.shortTermList.pop_front();
    return EBUR128_SUCCESS;
}

void Ebur128State::touchMemory (Ebur128State* st) noexcept
{
    if (st == nullptr || st->internal == nullptr)
        return;
    Internal& in = *st->internal;
    touchPages (in.ring);
    if (in.blockSums != nullptr)
        in.blockSums->touchMemory();
    for (auto* w :
         { in.gatingWindow.get(), in.rangeWindow.get(), in.momentaryWindow.get(), in.shortTermWindow.get() })
        if (w != nullptr)
            w->touchMemory();
}

// Recomputes the window sums from stored data, passing the priming count given at creation. Does
// nothing when there are no windows.
void Ebur128State::resetWindows (Ebur128State* st) noexcept
{
    if (st == nullptr || st->internal == nullptr)
        return;
    Internal& in = *st->internal;
    // A negative priming count creates windows, but must not turn into a huge unsigned number
    // here.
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

// Takes any number of frames and keeps partial steps between calls, so the step boundaries do not
// depend on how the caller splits the audio.
int Ebur128State::addFramesScaled (Ebur128State* st,
                                   const float* source,
                                   std::uint64_t frames,
                                   double scale) noexcept
{
    if (st == nullptr || st->internal == nullptr)
        return EBUR128_ERROR_INVALID_MODE;
    Internal& in = *st->internal;
    const std::size_t channels = st->channels;
    // These peaks belong to one call, so they are cleared even when the call brings no frames or a
    // null source.
    std::fill (in.lastSamplePeak.begin(), in.lastSamplePeak.end(), 0.0);
    std::fill (in.lastTruePeak.begin(), in.lastTruePeak.end(), 0.0);
    if (source == nullptr)
        frames = 0;
    // weighting is used as an index into the filters, so a value out of range is replaced by K
    // before any filtering.
    if (st->weighting < 0 || st->weighting >= WEIGHTING_TYPE_COUNT)
        st->weighting = WEIGHTING_TYPE_K;

    const std::uint64_t s100 = in.samplesIn100ms;
    while (frames > 0)
    {
        // At 48 kHz a first call with 20000 frames completes one step of 19200 and ends here with
        // 800, leaving 4000 of the next 4800 needed. A partial step cannot reach the ring's end,
        // so no wrap check is needed.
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
            // The index already includes this step and has not wrapped yet, so the interval ends
            // with the newest frame.
            const double energy = intervalEnergy (*st, gatingBlockSteps * s100, in.gatingWindow.get());
            if (! storeGatingBlock (in, energy))
                return EBUR128_ERROR_NOMEM;
        }
        if (hasMode (st->mode, EBUR128_MODE_LRA))
        {
            in.shortTermFrameCounter += step;
            // The counter grows by whole steps between boundaries, 4 at first and then 1 at a
            // time, so it reaches 30 steps exactly. It is then set back to 29, and the next step
            // completes a range block again.
            if (in.shortTermFrameCounter == rangeBlockSteps * s100)
            {
                // intervalEnergy must not be asked for more frames than the ring holds, so a ring
                // shorter than 3 s yields no range blocks.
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
        // Equality is enough because the ring is a whole number of steps long and starts with at
        // most its full length, so no step can pass the end. The index counts samples, not frames,
        // hence the factor.
        if (in.ringIndex == in.ringFrames * channels)
        {
            in.ringIndex = 0;
            in.ringWrapped = true;
        }
    }

    // Merges the peaks of this call into the overall ones, which grow until a reset or a change of
    // channel count.
    for (std::size_t c = 0; c < channels; ++c)
    {
        in.samplePeak[c] = std::max (in.samplePeak[c], in.lastSamplePeak[c]);
        in.truePeak[c] = std::max (in.truePeak[c], in.lastTruePeak[c]);
    }
    return EBUR128_SUCCESS;
}

// Returns the mean weighted energy itself, not a loudness value. With a window as the source,
// frames should be that window's length, because it only sets the divisor there.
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
// Shared body of the momentary and short-term readouts. Without a window any valid length is
// summed directly; with one, the window is first brought to the requested length.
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
    // The new length stays, so repeating the same request skips this. The twins must part first: a
    // mirrored window would otherwise still be read through its twin, which keeps its length, and
    // its own sums would be stale.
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
    // effectiveWindow is asked after the possible parting, so it picks the twin only while the
    // mirror still holds.
    const double energy = intervalEnergy (*st, frames, effectiveWindow (in, window));
    *out = energy > 0.0 ? energyToLoudness (energy) : -std::numeric_limits<double>::infinity();
    return EBUR128_SUCCESS;
}
} // namespace

// defaultFrames selects four steps, 400 ms. The state is tested in the argument because that is
// evaluated before windowedReadout can make its own null check.
int Ebur128State::loudnessMomentary (Ebur128State* st, double* out, std::uint64_t frames) noexcept
{
    return windowedReadout (st,
                            out,
                            frames,
                            gatingBlockSteps,
                            EBUR128_MODE_M,
                            st != nullptr && st->internal ? st->internal->momentaryWindow.get() : nullptr);
}

// Same as the momentary readout, with 30 steps, 3 s, as the default and the short-term window as
// its source.
int Ebur128State::loudnessShortTerm (Ebur128State* st, double* out, std::uint64_t frames) noexcept
{
    return windowedReadout (st,
                            out,
                            frames,
                            rangeBlockSteps,
                            EBUR128_MODE_S,
                            st != nullptr && st->internal ? st->internal->shortTermWindow.get() : nullptr);
}

// Reads any interval without changing a window, so it works on a const state and does not end a
// mirror.
int Ebur128State::loudnessWindow (const Ebur128State* st,
                                  std::uint64_t frames,
                                  double* out,
                                  Ebur128Window source) noexcept
{
    if (st == nullptr || st->internal == nullptr || out == nullptr)
        return EBUR128_ERROR_INVALID_MODE;
    const Internal& in = *st->internal;
    // The ring may be longer than the nominal window. At 44104 Hz a 400 ms ring has 22050 frames,
    // so 20000 frames would fit, but they last 453 ms and are refused by the time check.
    if (frames == 0 || in.windowMs < frames * 1000 / st->sampleRate || frames > in.ringFrames)
        return EBUR128_ERROR_INVALID_MODE;
    const double energy = intervalEnergy (*st, frames, windowFor (in, source));
    *out = energy > 0.0 ? energyToLoudness (energy) : -std::numeric_limits<double>::infinity();
    return EBUR128_SUCCESS;
}
