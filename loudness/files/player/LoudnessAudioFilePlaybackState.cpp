/*
 * Holds the playback source of one attached file and exchanges it while a renderer may be running.
 * setupSource builds the buffers, the channel map and an optional resampler aside, then swaps them
 * in under sourceMutex; releaseSource detaches them under the same lock. Audio is pulled through
 * renderNext, either from the resampler, which was given this object as its input, or straight
 * from getNextAudioBlock, which passes the request on to the attached file's renderBlock. The read
 * position runs ahead of what was handed out by the carried samples, so progress is reported as
 * the difference of the two.
 */
#include "loudness/files/player/LoudnessAudioFilePlaybackState.h"

#include "framework/core/media/PluginAudioFileState.h"
#include "loudness/files/player/LoudnessAudioFile.h"

#include <algorithm>
#include <limits>

namespace
{
constexpr int maxInt = std::numeric_limits<int>::max();

// The sum is formed in 64 bits, so a long stream saturates instead of overflowing: 2147483000 +
// 1024 gives 2147483647. An empty file stays at 0 whatever the latency.
int lengthWithLatency (int length, int latency) noexcept
{
    if (length <= 0)
        return 0;
    return (int) std::min<juce::int64> ((juce::int64) length + std::max (0, latency), maxInt);
}
} // namespace

LoudnessAudioFilePlaybackState::LoudnessAudioFilePlaybackState() = default;

LoudnessAudioFilePlaybackState::~LoudnessAudioFilePlaybackState()
{
    // The resampler holds a pointer to this object, so it goes first, while the object is still
    // complete.
    resampler.reset();
}

void LoudnessAudioFilePlaybackState::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    if (file != nullptr)
    {
        file->renderBlock (*this, info);
        return;
    }
    if (info.buffer == nullptr || info.numSamples < 1)
        return;
    if (! info.buffer->hasBeenCleared())
        info.buffer->clear (info.startSample, info.numSamples);
}

void LoudnessAudioFilePlaybackState::setNextReadPosition (juce::int64 position)
{
    // Carried samples belong to the old position; kept, they would make getNextReadPosition report
    // too low a value.
    carriedSamples = 0;
    readPosition = (int) juce::jlimit<juce::int64> (0, maxInt, position);
    publishedPosition.store (readPosition, std::memory_order_relaxed);
}

void LoudnessAudioFilePlaybackState::setActiveKeys (std::vector<const void*> keys)
{
    {
        const std::lock_guard lock (sourceMutex);
        std::swap (activeKeys, keys);
    }
}

juce::int64 LoudnessAudioFilePlaybackState::getNextReadPosition() const
{
    // With readPosition at 4096 and 512 processed samples still in the carry buffer, the result is
    // 3584.
    return (juce::int64) readPosition - carriedSamples;
}

void LoudnessAudioFilePlaybackState::setupSource (LoudnessAudioFile* fileToAttach,
                                                  const std::optional<juce::AudioChannelSet>& newOutputLayout,
                                                  const std::optional<juce::AudioChannelSet>& fileLayout,
                                                  int channels,
                                                  int length,
                                                  double newPlaybackRate,
                                                  double fileRate,
                                                  int blockSize,
                                                  int engineBlockSize,
                                                  int latency)
{
    // Everything is built aside: the renderer keeps the old source until the swap.
    PluginAudioFileState layouts;
    layouts.setChannelLayouts (fileLayout, newOutputLayout, newPlaybackRate);

    std::unique_ptr<PluginResamplingAudioSource> newResampler;
    const int hostBlock = std::max (1, blockSize);
    const int numChannels = std::max (1, channels);
    // With equal or unknown rates no resampler is built and the file plays sample for sample.
    if (fileRate > 0.0 && channels > 0 && newPlaybackRate > 0.0 && fileRate != newPlaybackRate)
    {
        newResampler = std::make_unique<PluginResamplingAudioSource> (this, channels, fileRate);
        newResampler->prepareToPlay (hostBlock, newPlaybackRate);
    }
    // A render reads at most one pre-roll, one engine block and one pull of the resampler (or one host
    // block) at once.
    const int engineBlock = std::max (1, engineBlockSize);
    const int pull = newResampler != nullptr ? newResampler->getSourceBlockSize() : hostBlock;
    // For an engine block of 1024, a host block of 512 and no resampler this is 2 * 1024 + 512 =
    // 2560 samples. renderEngine checks its request against this size and asks for a rebuild when
    // it does not fit.
    juce::AudioBuffer<float> newWork (numChannels, 2 * engineBlock + std::max (pull, hostBlock));
    // The surplus of a short first block is less than one engine block, so one block is enough.
    juce::AudioBuffer<float> newCarry (numChannels, engineBlock);
    juce::AudioBuffer<float> newMap (numChannels, hostBlock);
    newWork.clear();
    newCarry.clear();
    newMap.clear();

    {
        const std::lock_guard lock (sourceMutex);
        std::swap (resampler, newResampler);
        std::swap (workBuffer, newWork);
        std::swap (carryBuffer, newCarry);
        std::swap (mapBuffer, newMap);
        channelMap = layouts.channelMap;
        identityMap = layouts.channelMapIsIdentity;
        outputLayout = newOutputLayout;
        playbackRate.store (newPlaybackRate, std::memory_order_release);
        resampling.store (resampler != nullptr, std::memory_order_release);
        maximumBlockSize = hostBlock;
        file = fileToAttach;
        fileLength = std::max (0, length);
        totalLength.store (lengthWithLatency (fileLength, latency), std::memory_order_relaxed);
        resetPending = false;
        pendingOffset = -1;
        carriedSamples = 0;
        // The read position is not reset by a set-up, so a rebuild during playback hands it to the
        // new resampler to go on from there.
        if (resampler != nullptr)
            resampler->setSourcePosition (readPosition);
    }
    // The old resampler and buffers are freed here, outside the lock.
}

void LoudnessAudioFilePlaybackState::releaseSource()
{
    // Declared before the lock, so the resampler is destroyed after the mutex is released.
    std::unique_ptr<PluginResamplingAudioSource> old;
    {
        const std::lock_guard lock (sourceMutex);
        std::swap (old, resampler);
        file = nullptr;
        fileLength = 0;
        totalLength.store (0, std::memory_order_relaxed);
        resetPending = false;
        pendingOffset = -1;
        carriedSamples = 0;
    }
}

void LoudnessAudioFilePlaybackState::setTotalLength (int latency) noexcept
{
    totalLength.store (lengthWithLatency (fileLength, latency), std::memory_order_relaxed);
}

void LoudnessAudioFilePlaybackState::seek (int position) noexcept
{
    if (resampler != nullptr)
        resampler->setSourcePosition (position);
    else
        setNextReadPosition (position);
}

int LoudnessAudioFilePlaybackState::getRequiredInputLength (int numOutputSamples) const noexcept
{
    if (resampler != nullptr)
        return (int) std::min<juce::int64> (resampler->getRequiredInputLength (numOutputSamples), maxInt);
    return std::max (0, numOutputSamples);
}

bool LoudnessAudioFilePlaybackState::isFinished (bool useResampler) const noexcept
{
    // The two positions are counted by different objects, so callers pass the same flag here as to
    // renderNext.
    if (useResampler && resampler != nullptr)
        return resampler->getNextReadPosition() >= resampler->getTotalLength();
    return getNextReadPosition() >= getTotalLength();
}

int LoudnessAudioFilePlaybackState::takePendingOffset (int fallback) noexcept
{
    // 0 is a real offset meaning no pre-roll; a negative value means none is pending.
    const int offset = pendingOffset < 0 ? fallback : pendingOffset;
    pendingOffset = -1;
    return offset;
}

void LoudnessAudioFilePlaybackState::renderNext (const juce::AudioSourceChannelInfo& info,
                                                 bool useResampler) noexcept
{
    if (useResampler && resampler != nullptr)
        resampler->getNextAudioBlock (info);
    else
        getNextAudioBlock (info);
}
