/*
 * Streams a source through one soxr state per channel, fetching input when converted output runs
 * out. getNextAudioBlock drains what the last pull left pending, then has pullAndResample fetch
 * and convert more until the block is full. inputConsumed and outputDelivered count from the last
 * reset and set the size of each pull, so they must be cleared together with the resamplers. An
 * empty resampler list means pass-through when prepared is set and silence when it is not. The
 * mutex is not recursive, so a method that locks it must not call another that does.
 */
#include "framework/core/media/PluginResamplingAudioSource.h"

#include "framework/core/media/PluginSoxr.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Smallest source block pulled at once: keeps the per-pull overhead of soxr and the source low.
constexpr int minimumSourceBlockSize = 2048;
// Chunk used to measure a fresh resampler's start-up delay while preparing.
constexpr std::size_t startupProbeChunk = 16;
// Upper bound of that measurement (about 20 s at 48 kHz); soxr's longest filters need a few thousand.
constexpr juce::int64 startupProbeLimit = 1 << 20;
// Input handed to soxr per call. soxr grows its internal queues to the largest call it has seen; fixed small
// calls let them reach their final size within the first pull after a reset instead of growing again whenever
// a block happens to need a longer pull.
constexpr std::size_t soxrFeedChunk = 256;
// Headroom in each channel's pending-output buffer beyond the rate-converted block and start-up backlog.
constexpr std::size_t pendingHeadroom = 256;

// The result can be null; both callers check for it.
soxr_t createResampler (double sourceRate, double outputRate)
{
    return static_cast<soxr_t> (PluginSoxr::create (sourceRate, outputRate));
}

// Source samples a fresh resampler consumes before it emits its first output sample.
juce::int64 measureStartupInput (double sourceRate, double outputRate)
{
    // Feeds zeros in chunks of 16 to a throwaway state until the first output appears, so the
    // figure is exact only to a chunk. Zeros will do because only the sample counts matter. A
    // result of 0 also stands for a resampler that could not be created.
    auto probe = createResampler (sourceRate, outputRate);
    if (probe == nullptr)
        return 0;
    const std::vector<double> zeros (startupProbeChunk, 0.0);
    std::vector<double> out (startupProbeChunk * 64 + 64);
    juce::int64 fed = 0;
    while (fed < startupProbeLimit)
    {
        std::size_t used = 0, produced = 0;
        if (soxr_process (probe, zeros.data(), zeros.size(), &used, out.data(), out.size(), &produced) !=
            nullptr)
            break;
        fed += (juce::int64) used;
        // A call that takes no input would leave fed unchanged and the loop without an end.
        if (produced > 0 || used == 0)
            break;
    }
    PluginSoxr::destroy (probe);
    return fed;
}
} // namespace

PluginResamplingAudioSource::PluginResamplingAudioSource (juce::PositionableAudioSource* sourceIn,
                                                          int numChannelsIn,
                                                          double sourceSampleRateIn)
    : sourceSampleRate (sourceSampleRateIn),
      numChannels (std::max (1, numChannelsIn)),
      source (sourceIn)
{
    jassert (source != nullptr);
    if (source != nullptr)
    {
        readPosition = source->getNextReadPosition();
        looping = source->isLooping();
    }
}

PluginResamplingAudioSource::~PluginResamplingAudioSource()
{
    destroyResamplers();
}

int PluginResamplingAudioSource::computeSourceBlockSize (int samplesPerBlockExpected,
                                                         double sourceRate,
                                                         double outputRate)
{
    double samples = 0.0;
    // For a block of 512 from 96000 to 48000 this is 2048 x 2 = 4096. From 44100 to 48000 it is
    // 1882, which the last line raises to 2048.
    if (outputRate > 0.0)
        samples = std::ceil ((double) std::max (samplesPerBlockExpected, minimumSourceBlockSize) *
                             sourceRate / outputRate);
    else
        samples = std::max (samplesPerBlockExpected, minimumSourceBlockSize);
    // Catches NaN, infinity and extreme rate ratios, for which the cast to int below would be
    // undefined.
    if (! std::isfinite (samples) || samples > (double) std::numeric_limits<int>::max() / 4)
        return minimumSourceBlockSize;
    return std::max ((int) samples, minimumSourceBlockSize);
}

juce::int64 PluginResamplingAudioSource::toOutput (juce::int64 sourceCount) const noexcept
{
    // Unusable or equal rates leave the count unchanged, which also covers the time before
    // prepareToPlay, when outputSampleRate is 0. From 44100 to 48000, 441 source samples become
    // 480.
    if (! (outputSampleRate > 0.0) || outputSampleRate == sourceSampleRate || ! (sourceSampleRate > 0.0))
        return sourceCount;
    return (juce::int64) std::llround ((double) sourceCount * outputSampleRate / sourceSampleRate);
}

juce::int64 PluginResamplingAudioSource::toSource (juce::int64 outputCount) const noexcept
{
    if (! (outputSampleRate > 0.0) || outputSampleRate == sourceSampleRate || ! (sourceSampleRate > 0.0))
        return outputCount;
    return (juce::int64) std::llround ((double) outputCount * sourceSampleRate / outputSampleRate);
}

void PluginResamplingAudioSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    std::lock_guard lock (mutex);
    outputSampleRate = sampleRate;
    // pullAndResample clamps its pulls to this size, so while resampling the source is not asked
    // for more than it was prepared for.
    sourceBlockSize = computeSourceBlockSize (samplesPerBlockExpected, sourceSampleRate, sampleRate);
    if (source != nullptr)
        source->prepareToPlay (sourceBlockSize, sourceSampleRate);

    // The loop below overwrites the state pointers, so states made for the previous rates must be
    // freed first or they would leak.
    destroyResamplers();
    bool ok = source != nullptr;
    if (ok && sampleRate > 0.0 && sourceSampleRate > 0.0 && sampleRate != sourceSampleRate)
    {
        startupInputSamples = measureStartupInput (sourceSampleRate, sampleRate);
        // From 48000 to 96000 with a source block of 2048 and, say, 1000 start-up samples, the
        // capacity is (2048 + 1000) x 2 + 256 = 6352 values.
        const auto ratio = sampleRate / sourceSampleRate;
        // A pull of one block releases at most its own output plus the start-up backlog.
        const auto capacity =
            (std::size_t) std::ceil ((double) (sourceBlockSize + startupInputSamples) * ratio) +
            pendingHeadroom;
        resamplers.resize ((std::size_t) numChannels);
        for (auto& r : resamplers)
        {
            r.state = createResampler (sourceSampleRate, sampleRate);
            r.pending.assign (capacity, 0.0);
            ok = ok && r.state != nullptr;
        }
        inputBuffer.setSize (numChannels, sourceBlockSize);
        conversion.assign ((std::size_t) sourceBlockSize, 0.0);
        if (! ok)
            destroyResamplers(); // plays silence rather than the wrong rate
    }
    else
    {
        inputBuffer.setSize (0, 0);
        conversion.clear();
        conversion.shrink_to_fit();
        startupInputSamples = 0;
    }
    // False for a null source or a failed creation. Equal rates leave it true with no resamplers,
    // which getNextAudioBlock takes as pass-through.
    prepared = ok;
    // Has to follow the change of outputSampleRate, since it converts the kept read position with
    // the new rate.
    resetResamplers();
}

void PluginResamplingAudioSource::releaseResources()
{
    std::lock_guard lock (mutex);
    if (source != nullptr)
        source->releaseResources();
    // The read position and looping flag are kept, so a later prepareToPlay continues from the
    // same output position.
    destroyResamplers();
    inputBuffer.setSize (0, 0);
    conversion.clear();
    conversion.shrink_to_fit();
    sourceBlockSize = 0;
    prepared = false;
}

void PluginResamplingAudioSource::destroyResamplers() noexcept
{
    for (auto& r : resamplers)
        PluginSoxr::destroy (r.state);
    // Emptying the list keeps the destructor from freeing the same states again after
    // releaseResources.
    resamplers.clear();
}

// Filter state, pending output and both counters go together: leftover output would play after a
// jump, and stale counters would missize the next pull. Without resamplers only the source is
// repositioned in effect. The caller holds the mutex.
void PluginResamplingAudioSource::resetResamplers() noexcept
{
    for (auto& r : resamplers)
    {
        soxr_clear (static_cast<soxr_t> (r.state));
        r.pendingRead = r.pendingCount = 0;
    }
    inputConsumed = 0;
    outputDelivered = 0;
    if (source != nullptr)
        source->setNextReadPosition (toSource (readPosition));
}

void PluginResamplingAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    std::lock_guard lock (mutex);
    if (info.buffer == nullptr || info.numSamples <= 0)
        return;

    if (! prepared || source == nullptr)
    {
        info.clearActiveBufferRegion();
        readPosition += info.numSamples;
        return;
    }

    if (resamplers.empty())
    {
        source->getNextAudioBlock (info);
        // The source is relied on for numChannels channels only, so further ones in the buffer are
        // silenced here.
        for (int ch = numChannels; ch < info.buffer->getNumChannels(); ++ch)
            info.buffer->clear (ch, info.startSample, info.numSamples);
        readPosition += info.numSamples;
        return;
    }

    // Clearing first means that whatever the loop does not reach is silent: samples past the end,
    // surplus channels, or the rest after an early exit.
    info.clearActiveBufferRegion();
    juce::int64 wanted = info.numSamples;
    // With an output length of 1000, a position of 900 and a block of 256, 100 samples are
    // converted and 156 stay silent. Beyond the end the result is negative and the loop does not
    // run.
    if (! looping)
        wanted = std::min (wanted, toOutput (source->getTotalLength()) - readPosition);

    int produced = 0;
    // A pull may yield nothing while the filter is still filling, so an empty pull alone does not
    // end the loop; the input fed must also exceed what the delivered output accounts for by more
    // than the probe limit.
    while (produced < wanted)
    {
        const auto remaining = (int) (wanted - produced);
        const auto read = readPendingOutput (info, produced, remaining);
        if (read > 0)
            produced += read;
        else if (pullAndResample (remaining) <= 0 &&
                 inputConsumed > startupProbeLimit + toSource (outputDelivered))
            break; // a resampler that never answers must not hang the audio thread
    }
    // Advances by the full block even when less was produced, so the position keeps pace with
    // playback time.
    readPosition += info.numSamples;
}

int PluginResamplingAudioSource::readPendingOutput (const juce::AudioSourceChannelInfo& info,
                                                    int offset,
                                                    int maxSamples) noexcept
{
    // The first channel decides the count for all, as each resampler is fed the same number of
    // samples at the same rates.
    const auto& first = resamplers.front();
    const auto k =
        (int) std::min<std::size_t> ((std::size_t) maxSamples, first.pendingCount - first.pendingRead);
    if (k <= 0)
        return 0;
    const auto numOut = std::min (info.buffer->getNumChannels(), numChannels);
    for (int ch = 0; ch < numOut; ++ch)
    {
        const auto& r = resamplers[(std::size_t) ch];
        auto* dest = info.buffer->getWritePointer (ch, info.startSample + offset);
        for (int i = 0; i < k; ++i)
            dest[i] = (float) r.pending[r.pendingRead + (std::size_t) i];
    }
    // Resamplers without a matching channel in the output buffer move on as well, otherwise the
    // channels would drift apart.
    for (auto& r : resamplers)
        r.pendingRead = std::min (r.pendingRead + (std::size_t) k, r.pendingCount);
    outputDelivered += k;
    return k;
}

int PluginResamplingAudioSource::pullAndResample (int numWanted) noexcept
{
    // Total input needed since the reset, less what was already fed. On a fresh state from 96000
    // to 48000 with 1000 start-up samples, 512 wanted samples need 511 x 2 + 1000 + 1 = 2023.
    const auto needed = requiredInputLocked (outputDelivered + numWanted) - inputConsumed;
    // At least 1, so a call still makes progress when the estimate says enough was fed; at most
    // one source block, with the caller's loop fetching the rest.
    const auto pull = (int) std::clamp<juce::int64> (needed, 1, sourceBlockSize);

    // Anything the source leaves unwritten is then silence and not audio from the previous pull.
    inputBuffer.clear();
    juce::AudioSourceChannelInfo pullInfo (&inputBuffer, 0, pull);
    source->getNextAudioBlock (pullInfo);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& r = resamplers[(std::size_t) ch];
        const auto* in = inputBuffer.getReadPointer (ch);
        std::transform (in, in + pull, conversion.begin(), [] (float x) { return (double) x; });

        // No output is lost here, because getNextAudioBlock pulls only after readPendingOutput has
        // found nothing left.
        r.pendingRead = r.pendingCount = 0;
        std::size_t fed = 0;
        while (fed < (std::size_t) pull && r.pendingCount < r.pending.size())
        {
            std::size_t used = 0, made = 0;
            const auto error = soxr_process (static_cast<soxr_t> (r.state),
                                             conversion.data() + fed,
                                             std::min ((std::size_t) pull - fed, soxrFeedChunk),
                                             &used,
                                             r.pending.data() + r.pendingCount,
                                             std::min (r.pending.size() - r.pendingCount, soxrFeedChunk * 4),
                                             &made);
            // soxr may take less than it was offered; the remainder is offered again from the new
            // offset.
            fed += used;
            r.pendingCount += made;
            if (error != nullptr || (used == 0 && made == 0))
                break;
        }
        jassert (fed == (std::size_t) pull); // the pending buffer is sized to take a whole pull
    }
    inputConsumed += pull;
    return (int) resamplers.front().pendingCount;
}

juce::int64 PluginResamplingAudioSource::requiredInputLocked (juce::int64 numOutputSamples) const noexcept
{
    // Also the answer before preparation, when there are no resamplers either.
    if (resamplers.empty())
        return std::max<juce::int64> (0, numOutputSamples);
    if (numOutputSamples <= 0)
        return 0;
    // Output sample n - 1 sits at source time (n - 1) x source rate / output rate; a fresh resampler holds
    // back its start-up input before the first output appears.
    const auto position = (double) (numOutputSamples - 1) * sourceSampleRate / outputSampleRate;
    return (juce::int64) std::ceil (position) + startupInputSamples + 1;
}

juce::int64 PluginResamplingAudioSource::getRequiredInputLength (juce::int64 numOutputSamples) const
{
    std::lock_guard lock (mutex);
    return requiredInputLocked (numOutputSamples);
}

void PluginResamplingAudioSource::setNextReadPosition (juce::int64 newPosition)
{
    std::lock_guard lock (mutex);
    readPosition = std::max<juce::int64> (0, newPosition);
    resetResamplers();
}

juce::int64 PluginResamplingAudioSource::getNextReadPosition() const
{
    std::lock_guard lock (mutex);
    return readPosition;
}

juce::int64 PluginResamplingAudioSource::getTotalLength() const
{
    std::lock_guard lock (mutex);
    return source == nullptr ? 0 : toOutput (source->getTotalLength());
}

bool PluginResamplingAudioSource::isLooping() const
{
    std::lock_guard lock (mutex);
    return looping;
}

void PluginResamplingAudioSource::setLooping (bool shouldLoop)
{
    std::lock_guard lock (mutex);
    if (shouldLoop == looping)
        return;
    looping = shouldLoop;
    if (source != nullptr)
        source->setLooping (shouldLoop);
    // Pending output came from input read under the old flag; the reset drops it and moves the
    // source back to the read position.
    resetResamplers();
}

void PluginResamplingAudioSource::setSourcePosition (juce::int64 sourcePosition)
{
    std::lock_guard lock (mutex);
    sourcePosition = std::max<juce::int64> (0, sourcePosition);
    readPosition = toOutput (sourcePosition);
    // resetResamplers is not used because it would derive the source position from the rounded
    // read position. From 96000 to 48000, source sample 3 gives read position 2, which converts
    // back to 4.
    for (auto& r : resamplers)
    {
        soxr_clear (static_cast<soxr_t> (r.state));
        r.pendingRead = r.pendingCount = 0;
    }
    inputConsumed = 0;
    outputDelivered = 0;
    if (source != nullptr)
        source->setNextReadPosition (sourcePosition);
}

bool PluginResamplingAudioSource::isPrepared() const
{
    std::lock_guard lock (mutex);
    return prepared;
}

// False during pass-through as well as before preparation, so it does not tell whether the object
// can play.
bool PluginResamplingAudioSource::isResampling() const
{
    std::lock_guard lock (mutex);
    return ! resamplers.empty();
}

// 0 until prepareToPlay and again after releaseResources.
int PluginResamplingAudioSource::getSourceBlockSize() const
{
    std::lock_guard lock (mutex);
    return sourceBlockSize;
}
