/*
 * Supplies the shared half of a contour filter: preparation, response-curve access, the
 * latency-aligned dry path and a pass-through that divides the input. `prepare` sets the common
 * state, lets the virtual `prepareFilters` replace latency and curve size, and then sizes the
 * curves and dry lanes from the result. During processing, the `processChannel` overloads and
 * `pushInput` work on separate data: the former filters or passes samples through, the latter
 * moves the same input through a FIFO primed with `latency` zeros. A failed preparation ends in
 * the released state, where `channels` is 0 and the base pass-through writes nothing.
 */
#include "loudness/contour/LoudnessContour.h"

#include "loudness/measurement/LoudnessParams.h"

#include <algorithm>

namespace
{
// Points of the base's response curves.
constexpr int baseResponseSize = 4096;
} // namespace

LoudnessContour::~LoudnessContour() = default;

std::pair<float, float> LoudnessContour::getGainRange (int)
{
    return { -displayGainRangeDb, displayGainRangeDb };
}

bool LoudnessContour::takeCurveChanged (int)
{
    return false;
}

template <typename In, typename Out>
void LoudnessContour::passThrough (const In* in, Out* out, int count, double divisor) noexcept
{
    // `channels` is 0 before the first prepare and after a failed one, so the output is then left
    // untouched. A null output makes the call a no-op here, which is what `skipChannel` relies on.
    if (channels == 0 || in == nullptr || out == nullptr)
        return;
    for (int i = 0; i < count; ++i)
        out[i] = (Out) ((double) in[i] / divisor);
}

void LoudnessContour::processChannel (int, const float* in, float* out, int frames, double divisor)
{
    passThrough (in, out, frames, divisor);
}

void LoudnessContour::processChannel (int, const float* in, double* out, int frames, double divisor)
{
    passThrough (in, out, frames, divisor);
}

void LoudnessContour::processChannel (int, const double* in, float* out, int frames, double divisor)
{
    passThrough (in, out, frames, divisor);
}

void LoudnessContour::processChannel (int, const double* in, double* out, int frames, double divisor)
{
    passThrough (in, out, frames, divisor);
}

void LoudnessContour::skipChannel (int channel, const float* in, int frames)
{
    // The cast null picks the overload with an output of the input's own precision. The call is
    // virtual, so a derived filter still takes the samples in through its own `processChannel`.
    processChannel (channel, in, static_cast<float*> (nullptr), frames, 1.0);
}

void LoudnessContour::skipChannel (int channel, const double* in, int frames)
{
    processChannel (channel, in, static_cast<double*> (nullptr), frames, 1.0);
}

void LoudnessContour::processInterleaved (const float* in, float* out, int frames, double divisor)
{
    // Interleaved data needs no channel loop, since each sample gets the same division: 512 frames
    // of 2 channels are 1024 values.
    passThrough (in, out, frames * channels, divisor);
}

void LoudnessContour::processInterleaved (const float* in, double* out, int frames, double divisor)
{
    passThrough (in, out, frames * channels, divisor);
}

void LoudnessContour::processInterleaved (const double* in, float* out, int frames, double divisor)
{
    passThrough (in, out, frames * channels, divisor);
}

void LoudnessContour::processInterleaved (const double* in, double* out, int frames, double divisor)
{
    passThrough (in, out, frames * channels, divisor);
}

const float* LoudnessContour::getCurve (int channel, int)
{
    // Tested against `curves` and not `channels`, because a filter prepared without curves has
    // channels but an empty vector.
    if (channel < 0 || channel >= (int) curves.size())
        return nullptr;
    return curves[(std::size_t) channel].data();
}

void LoudnessContour::copyCurve (int channel, float* destination, int kind)
{
    if (responseSize < 1 || destination == nullptr)
        return;
    if (const auto* curve = getCurve (channel, kind))
        std::copy (curve, curve + responseSize, destination);
}

void LoudnessContour::copyCurve (int channel, float* destination, int kind, int first, int count)
{
    // The range is clipped at both ends and the copy starts at `destination[0]`. With 4096 values,
    // first 4090 and count 10 give [4090, 4096), six values; a negative count gives none.
    const int begin = std::max (0, first);
    const int end = std::min (responseSize, first + std::max (0, count));
    if (begin >= end || destination == nullptr)
        return;
    if (const auto* curve = getCurve (channel, kind))
        std::copy (curve + begin, curve + end, destination);
}

bool LoudnessContour::isLfeChannel (int channel) const noexcept
{
    // A stream can briefly have more channels than its set (a new set is stored before the stream is
    // rebuilt for its count); JUCE answers an index past the set with an invalid channel type.
    if (! channelSet.has_value() || channel < 0 || channel >= channelSet->size())
        return false;
    // The size test above must come first, as the type is looked up by index in a set that may be
    // shorter than the stream.
    const auto type = channelSet->getTypeOfChannel (channel);
    return type == juce::AudioChannelSet::LFE || type == juce::AudioChannelSet::LFE2;
}

bool LoudnessContour::prepare (int numChannels,
                               const std::optional<juce::AudioChannelSet>& newChannelSet,
                               bool withCurves,
                               float rate)
{
    prepared = false;
    bool ok = false;
    try
    {
        // Virtual, so the derived filter frees its old buffers before the layout fields below
        // change under them.
        release();
        curves.clear();
        latency = 0;
        channels = std::max (0, numChannels);
        sampleRate = (double) rate;
        blockSize = owner != nullptr ? owner->getParams().getBlockSize() : 0;
        responseSize = baseResponseSize;
        channelSet = newChannelSet;
        curvesEnabled = withCurves;
        // The channel count, rate, block size, channel set and curve switch must be stored by now,
        // because an override reads them. It may replace `latency` and `responseSize`, which the
        // steps below use.
        ok = prepareFilters();
        if (ok)
        {
            // Sized only after `prepareFilters` has settled `responseSize`. A curve starts at
            // magnitude 1, which is 0 dB, until `recomputeCurves` fills it.
            if (withCurves)
                curves.assign ((std::size_t) channels, std::vector<float> ((std::size_t) responseSize, 1.0f));
            onPrepared();
            if (withCurves)
                recomputeCurves();
            else
                responseSize = 0;

            // The dry lanes hold `latency` samples between calls and take at most a block at a time;
            // twice that covers the storage before the FIFO compacts, so pushes never grow it while
            // processing.
            const auto reserve = 2 * (getChunkSize() + latency);
            dryFloat.configure (channels, blockSize, reserve);
            dryDouble.configure (channels, blockSize, reserve);
            for (int c = 0; c < channels; ++c)
            {
                // A null source appends zeros, so each lane starts with exactly `latency` samples
                // of silence; this is what delays the dry signal.
                dryFloat.push (c, nullptr, -1, latency, 1.0f);
                dryDouble.push (c, nullptr, -1, latency, 1.0);
            }
        }
    }
    catch (...) // memory ran out while sizing the curves or the dry path
    {
        ok = false;
    }
    if (ok)
    {
        prepared = true;
        return true;
    }

    // Leave nothing half-prepared: released, no curves, no latency, an empty dry path.
    release();
    curves = {};
    dryFloat = {};
    dryDouble = {};
    channels = 0;
    latency = 0;
    responseSize = 0;
    curvesEnabled = false;
    return false;
}

template <typename Sample>
void LoudnessContour::pushDry (
    LoudnessSampleFifo<Sample>& fifo, int channel, const Sample* in, Sample* delayed, int frames) noexcept
{
    // Lanes exist only after a successful prepare; with an empty FIFO each channel index fails
    // this test.
    if (channel < 0 || channel >= fifo.getNumChannels())
        return;
    // In pieces of at most a block, so the lane never outgrows the capacity reserved at prepare.
    const auto chunk = getChunkSize();
    for (int done = 0; done < frames;)
    {
        const auto n = std::min (chunk, frames - done);
        // Push, read, consume keeps the lane at `latency` samples between calls. With latency 3
        // and n = 2, the lane 0 0 0 becomes 0 0 0 x0 x1, the two oldest zeros go out, and 0 x0 x1
        // remains.
        fifo.push (channel, in != nullptr ? in + done : nullptr, -1, n, Sample (1));
        if (delayed != nullptr)
            if (const auto* oldest = fifo.readPointer (channel, n))
                std::copy (oldest, oldest + n, delayed + done);
        fifo.consume (channel, n);
        done += n;
    }
}

void LoudnessContour::pushInput (int channel, const float* in, int frames) noexcept
{
    pushDry<float> (dryFloat, channel, in, nullptr, frames);
}

void LoudnessContour::pushInput (int channel, const float* in, float* delayed, int frames) noexcept
{
    pushDry<float> (dryFloat, channel, in, delayed, frames);
}

void LoudnessContour::pushInput (int channel, const double* in, double* delayed, int frames) noexcept
{
    pushDry<double> (dryDouble, channel, in, delayed, frames);
}
