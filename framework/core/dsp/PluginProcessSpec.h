#pragma once

/** The processing contract that every DSP stage follows (meter, contour filter, equalisers, engine).

    - `bool prepare (const Spec& spec)` [message]: sizes every buffer for `spec.maximumBlockSize`
      samples of `spec.numChannels` channels at `spec.sampleRate`. A stage with settings of its own
      derives its spec record from PluginProcessSpec and adds them there (LoudnessMeterSpec adds the
      loudness types and the gain correction). False when the stage cannot be prepared (it stays
      unprepared and processes nothing). Preparing is the only place a stage allocates.
    - `void process (...) noexcept` [audio]: a whole block of all channels at once. A block longer than
      the prepared maximum is processed as consecutive chunks of at most that length
      (forEachPreparedChunk); blocks of 0 or 1 samples, odd lengths and lengths changing from block to
      block are all valid. Never allocates, locks, throws or prints.
    - `void reset() noexcept` [audio]: clears the state (histories, measurements) without allocating and
      without changing the preparation.

    Stages that also offer per-channel entry points keep them for callers that feed channels one at a
    time; the whole-block `process` is what the audio road calls.
*/

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <optional>

/** What a stage is prepared for. */
struct PluginProcessSpec
{
    /** Sample rate in hertz. */
    double sampleRate = 0.0;
    /** Longest block in samples that `process` handles in one piece; longer blocks are chunked. */
    int maximumBlockSize = 0;
    /** Number of channels of every block. */
    int numChannels = 0;
    /** Channel layout (speaker positions) when known; empty means "unknown", not "discrete". */
    std::optional<juce::AudioChannelSet> layout;
};

/** Calls `processChunk (offset, length)` for consecutive chunks of at most `maxChunk` samples that
    together cover `numSamples`, in order. `maxChunk` below 1 means no limit (one chunk); `numSamples`
    below 1 calls nothing. [any] */
template <typename ProcessChunk>
void forEachPreparedChunk (int numSamples, int maxChunk, ProcessChunk&& processChunk) noexcept
{
    const int chunk = maxChunk > 0 ? maxChunk : numSamples;
    for (int offset = 0; offset < numSamples; offset += chunk)
        processChunk (offset, std::min (chunk, numSamples - offset));
}
