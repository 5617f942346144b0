// File blocks through the engine: the per-block playback path of the audio-file player and its
// processed audio.

#include "loudness/files/player/LoudnessAudioFile.h"

#include "framework/core/PluginPlaybackState.h"
#include "loudness/engine/Loudness.h"
#include "loudness/processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <array>
#include <limits>

namespace
{
/** Zeroes samples start .. start + count of every channel (the buffer is marked clear when that is all
    of it). */
void clearRange (juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    if (count < 1 || buffer.hasBeenCleared())
        return;
    buffer.clear (start, count);
}

/** A view of `numChannels` channels of `buffer` from `start` for `count` samples; no allocation for up
    to 32 channels (JUCE keeps the pointers inside the buffer object). */
juce::AudioBuffer<float>
viewOf (juce::AudioBuffer<float>& buffer, int numChannels, int start, int count) noexcept
{
    // The view shares the samples and must not outlive `buffer`. Taking the write pointers also
    // drops the clear flag of `buffer`; that matters because writes through the view do not reach
    // the flag, and a buffer still marked clear would be copied as zeros later.
    return juce::AudioBuffer<float> (buffer.getArrayOfWritePointers(), numChannels, start, count);
}
} // namespace

void LoudnessAudioFile::renderBlock (LoudnessAudioFilePlaybackState& playbackState,
                                     const juce::AudioSourceChannelInfo& info) noexcept
{
    if (info.buffer == nullptr || info.numSamples < 1)
        return;
    auto& output = *info.buffer;
    const int start = info.startSample;
    const int n = info.numSamples;
    // Both renderers below may write fewer than n samples, or none, and rely on the range being
    // silent already.
    clearRange (output, start, n);

    if (playbackState.directMode || playbackState.rawMode)
        renderCopy (playbackState, output, start, n);
    else
        renderEngine (playbackState, output, start, n);
}

// Plays stored samples without the engine: the processed audio in direct mode, the file's own
// audio in raw mode. The read position moves on by the full n even when nothing was copied, so
// time runs on through a blocked lock or past the file's end and the stream still reaches its
// total length.
void LoudnessAudioFile::renderCopy (LoudnessAudioFilePlaybackState& playbackState,
                                    juce::AudioBuffer<float>& output,
                                    int start,
                                    int n) noexcept
{
    const int position = playbackState.readPosition;
    // With 1000 samples in the file, position 900 and n = 256, 100 samples are copied and the
    // other 156 stay silent. Past the end the difference is negative and counts as 0.
    const int count = std::max (0, std::min (n, lengthSamples - position));
    if (count > 0)
    {
        if (playbackState.directMode)
        {
            // The processed audio and the parts are replaced only under their mutex; a block that
            // meets a replacement stays silent.
            std::unique_lock lock (processedMutex, std::try_to_lock);
            if (lock.owns_lock() && partsPlayable (playbackState))
            {
                parts.render (playbackState.activeKeys, output, start, position, count, processedAudio, true);
            }
            else if (lock.owns_lock() && ! processedAudio.hasBeenCleared())
            {
                const int channels = std::min (processedAudio.getNumChannels(), output.getNumChannels());
                // The processed audio can be shorter than the file; the result may then be zero or
                // negative, and the loop does not run.
                const int available = std::min (count, processedAudio.getNumSamples() - position);
                for (int ch = 0; ch < channels && available > 0; ++ch)
                    output.copyFrom (ch, start, processedAudio, ch, position, available);
            }
        }
        else if (! audio.hasBeenCleared())
        {
            const int channels = std::min (audio.getNumChannels(), output.getNumChannels());
            for (int ch = 0; ch < channels; ++ch)
                output.copyFrom (ch, start, audio, ch, position, count);
        }
    }
    playbackState.readPosition =
        (int) std::min<juce::int64> ((juce::int64) position + n, std::numeric_limits<int>::max());
}

// Feeds file samples to the engine's main stream and delivers its output. A running stream first
// hands out what was carried, then processes just what is still needed. A new stream, marked by
// resetPending, processes a pre-roll whose output is dropped and may process more than was asked
// for; that surplus goes to the carry buffer. The caller holds sourceMutex and has cleared the
// output range, so an early return leaves silence.
void LoudnessAudioFile::renderEngine (LoudnessAudioFilePlaybackState& playbackState,
                                      juce::AudioBuffer<float>& output,
                                      int start,
                                      int n) noexcept
{
    auto& state = playbackState;
    const int block = engine.getBlockSize();
    const bool reset = state.resetPending;
    state.resetPending = false;
    const int channels =
        std::min ({ output.getNumChannels(), audio.getNumChannels(), state.workBuffer.getNumChannels() });

    int taken = 0;
    int remaining = n;
    int skip = 0;
    int chunk = remaining;
    if (! reset)
    {
        // Processed samples left over from the last call come first.
        taken = std::min (n, state.carriedSamples);
        if (taken > 0)
        {
            for (int ch = 0; ch < channels; ++ch)
                output.copyFrom (ch, start, state.carryBuffer, ch, 0, taken);
            const int left = state.carriedSamples - taken;
            for (int ch = 0; ch < state.carryBuffer.getNumChannels() && left > 0; ++ch)
            {
                auto* data = state.carryBuffer.getWritePointer (ch);
                // The ranges may overlap; a forward copy is fine because the destination starts
                // before the source.
                std::copy (data + taken, data + taken + left, data);
            }
            state.carriedSamples = left;
        }
        remaining = n - taken;
        // The carried samples met the whole request, so neither the engine nor the read position
        // moves.
        if (remaining < 1)
            return;
        chunk = remaining;
    }
    else
    {
        // A new stream: one engine block (or the pending pre-roll) is fed first and its output
        // discarded, and at least one whole block is rendered; a short block's surplus is carried.
        state.carriedSamples = 0;
        skip = state.takePendingOffset (block);
        // With an engine block of 1024, the default pre-roll and n = 256, skip and chunk are both
        // 1024 and 2048 samples are fetched. 256 of them are delivered and 768 carried, which
        // serves the next three calls of 256 without the engine.
        chunk = remaining < block && skip > 0 ? block : remaining;
    }
    // Summed in 64 bits and narrowed to int after the check against the work buffer, so a large
    // request cannot wrap round and pass.
    const juce::int64 total = (juce::int64) skip + chunk;
    if (channels < 1 || total > state.workBuffer.getNumSamples() ||
        chunk - remaining > state.carryBuffer.getNumSamples())
    {
        // Buffers sized for another block size: silence until the message thread rebuilds them.
        state.requests.mark (LoudnessAudioFilePlaybackState::REQUEST_REBUILD);
        return;
    }
    const int numFetched = (int) total;

    // The file's samples at the read position; zeros outside the file.
    const int position = state.readPosition;
    auto work = viewOf (state.workBuffer, channels, 0, numFetched);
    work.clear();
    const int first = std::max (0, -position);
    // At position 900 of a 1000-sample file with 256 samples to fetch, 100 are copied and 156 stay
    // zero. The zeros past the end push the last delayed samples out of the engine; the total
    // length includes the latency to leave time for them.
    const int last = std::min (numFetched, lengthSamples - position);
    if (last > first && ! audio.hasBeenCleared())
        for (int ch = 0; ch < channels; ++ch)
            work.copyFrom (ch, first, audio, ch, position + first, last - first);
    state.readPosition =
        (int) std::min<juce::int64> ((juce::int64) position + numFetched, std::numeric_limits<int>::max());

    // The engine processes the fetched samples in place: input, detector and output at once.
    auto& stream = engine.getMainStream();
    // A new stream's first call takes the pre-roll and at most one further engine block; the rest
    // follows in a second call. With block and pre-roll at 1024 and 3000 samples wanted, 4024 are
    // fetched and passed on as 2048 and 1976. Without a pre-roll one call takes everything.
    const int firstCall = skip > 0 ? std::min (numFetched, block + skip) : numFetched;
    {
        auto part = viewOf (state.workBuffer, channels, 0, firstCall);
        engine.processBlock (stream, true, channels, channels, part, part, part, position, false);
    }
    if (firstCall < numFetched)
    {
        auto part = viewOf (state.workBuffer, channels, firstCall, numFetched - firstCall);
        engine.processBlock (stream, true, channels, channels, part, part, part, position + firstCall, false);
    }

    // Delivery starts behind the pre-roll in the work buffer and behind the carried samples in the
    // output.
    for (int ch = 0; ch < channels; ++ch)
        output.copyFrom (ch, start + taken, state.workBuffer, ch, skip, remaining);
    if (reset && chunk > remaining)
    {
        // The surplus lies directly after the delivered samples, so the next call continues
        // without a gap.
        for (int ch = 0; ch < channels; ++ch)
            state.carryBuffer.copyFrom (ch, 0, state.workBuffer, ch, skip + remaining, chunk - remaining);
        state.carriedSamples = chunk - remaining;
    }
}

// Renders one block of playback under sourceMutex, in a fixed order: take a pending seek, check
// the rate, detect a jump, wait for a restart, render, handle the end, fade, map to the output
// channels and record the position. The seek has to come before the jump check, which finds it by
// comparing positions. The early returns clear the output, so the host's input does not pass
// through. The block must not be longer than the prepared host block when channels are mapped.
void LoudnessAudioFile::processPlayback (LoudnessAudioFilePlaybackState& playbackState,
                                         juce::AudioBuffer<float>& output,
                                         bool playing) noexcept
{
    auto& state = playbackState;
    const int numSamples = output.getNumSamples();
    // Held until the function returns, across the calls into the source. The mutex is not
    // recursive, so nothing reached from here may lock it again, for example through setActiveKeys
    // or setupSource.
    std::unique_lock lock (state.sourceMutex, std::try_to_lock);
    if (! playing || ! lock.owns_lock() || state.file == nullptr || numSamples < 1)
    {
        // Not playing, or the source is being replaced right now: silence.
        clearRange (output, 0, numSamples);
        return;
    }
    const bool exporting = engine.exporting.load (std::memory_order_acquire);

    // A requested seek happens here, never while a fade-out runs.
    if (! state.isFadeOut())
        if (const int seek = state.pendingSeek.exchange (-1); seek >= 0)
            state.seek (seek);

    // The source follows the processor's rate; a rebuild is prepared by the message thread.
    if (! exporting && processor.getSampleRate() != state.getSampleRate())
    {
        // Returning before the jump check keeps a seek taken just above: lastPosition still
        // differs from the read position, so a later block finds the jump. The mark is repeated
        // with each block until the rates agree.
        state.requests.mark (LoudnessAudioFilePlaybackState::REQUEST_REBUILD);
        clearRange (output, 0, numSamples);
        return;
    }
    // Refreshed here because the engine's latency may have changed, which moves the end that
    // isFinished tests.
    state.setTotalLength (lengthSamples > 0 ? engine.getLatencySamples() : 0);

    // A jump restarts the engine's main stream, so what it measures afterwards is only what is played
    // afterwards. Off the audio thread (export) the restart happens at once; the audio thread asks the
    // message thread and stays silent until it is done.
    if (state.readPosition != state.lastPosition)
    {
        // Makes renderEngine drop its carried samples and feed a pre-roll.
        state.resetPending = true;
        // Stored now because the block may return below without rendering; otherwise each silent
        // block would count as a new jump and ask for another restart. The initial -1 makes the
        // first block a jump too.
        state.lastPosition = state.readPosition;
        if (! state.directMode && ! state.rawMode)
        {
            if (! exporting)
            {
                // runPendingWork tests and clears this flag rather than the mark, so a restart
                // that failed stays requested.
                state.restartRequested.store (true, std::memory_order_release);
                state.requests.mark (LoudnessAudioFilePlaybackState::REQUEST_RESTART);
            }
            else if (! restartMainStream())
            {
                // The export cannot go on without a fresh stream: it fails instead of writing silence.
                exportRenderFailed.store (true, std::memory_order_release);
                clearRange (output, 0, numSamples);
                return;
            }
        }
    }
    // Also catches the request made just above, so the block that contains the jump is silent as
    // well.
    if (state.restartRequested.load (std::memory_order_acquire))
    {
        clearRange (output, 0, numSamples);
        return;
    }

    const bool mapped = ! state.identityMap;
    // The map is empty when a layout is missing, and without a map there is no telling where a
    // file channel belongs.
    if (state.channelMap.empty() || (mapped && numSamples > state.mapBuffer.getNumSamples()))
    {
        clearRange (output, 0, numSamples);
        return;
    }
    // With an identity map the source renders straight into the output. Otherwise it renders the
    // file's channels into mapBuffer, and mapChannels distributes them at the end.
    auto target = mapped ? viewOf (state.mapBuffer, state.mapBuffer.getNumChannels(), 0, numSamples)
                         : viewOf (output, output.getNumChannels(), 0, numSamples);
    // An export takes the file's samples at the file's own rate, even if a resampler is set up.
    const bool useResampler = ! exporting;
    state.renderNext (juce::AudioSourceChannelInfo (&target, 0, numSamples), useResampler);

    // End of the stream: loop, or stop and tell the message thread.
    if (state.isFinished (useResampler) && isPlaying (state) && ! exporting)
    {
        if (engine.isPlaybackLoop())
        {
            if (fadesEnabled)
                state.fadeOut (state.getSampleRate());
            // A pending seek is not taken while a fade-out runs, so with fades on the return to
            // the start waits until the fade has ended.
            state.pendingSeek.exchange (0);
        }
        else
        {
            state.running.store (false, std::memory_order_release);
            state.setState (AudioFadeState::AUDIO_FADE_STATE_IDLE);
            state.fadePosition = 0;
            // Taken by the next block that plays, so playback starts again from the beginning
            // unless another position is requested first.
            state.pendingSeek.store (0);
            state.requests.mark (LoudnessAudioFilePlaybackState::REQUEST_END_NOTICE);
        }
    }

    // This follows the end check, so a stream that has just stopped counts as not running and a
    // fade-out ends idle instead of turning into a fade-in. It precedes the mapping, so the fade
    // acts on the file's channels before they are mixed.
    if (! pastFileEnd.load (std::memory_order_acquire))
        state.process (target,
                       PluginAudioFileFilterState::getFadeLength (state.getSampleRate()),
                       state.running.load (std::memory_order_acquire) ? PluginFadeOutEnd::FADE_OUT_END_FADE_IN
                                                                      : PluginFadeOutEnd::FADE_OUT_END_IDLE);
    if (mapped)
        mapChannels (state, target, output);
    // The next block is in sequence when it finds the same position; a seek in between makes the
    // two differ.
    state.lastPosition = state.readPosition;
    state.publishedPosition.store (state.readPosition, std::memory_order_relaxed);
}

// Spreads the file's channels over the output's. Output channels that no file channel maps to stay
// silent, and map entries that point outside the output are ignored.
void LoudnessAudioFile::mapChannels (const LoudnessAudioFilePlaybackState& playbackState,
                                     const juce::AudioBuffer<float>& source,
                                     juce::AudioBuffer<float>& output) const noexcept
{
    const int numSamples = output.getNumSamples();
    const int outputs = output.getNumChannels();
    output.clear();
    // How many file channels land on each output channel: several (a stereo file on a mono output)
    // are averaged.
    std::array<int, 64> contributions {};
    const auto& map = playbackState.channelMap;
    const int numMapped = std::min ((int) map.size(), source.getNumChannels());
    for (int i = 0; i < numMapped; ++i)
    {
        const int target = map[(size_t) i];
        if (target == LoudnessAudioFilePlaybackState::channelToAll)
        {
            // Not counted as a contribution, so a channel sent to all outputs adds nothing to the
            // averaging below.
            for (int o = 0; o < outputs; ++o)
                output.addFrom (o, 0, source, i, 0, numSamples);
        }
        else if (target >= 0 && target < outputs)
        {
            output.addFrom (target, 0, source, i, 0, numSamples);
            if (target < (int) contributions.size())
                ++contributions[(size_t) target];
        }
    }
    // Two channels with samples 0.8 and 0.4 on one output add up to 1.2 and are scaled by 1/2 to
    // 0.6. A single contribution keeps its level.
    for (int o = 0; o < std::min (outputs, (int) contributions.size()); ++o)
        if (contributions[(size_t) o] > 1)
            output.applyGain (o, 0, numSamples, 1.0f / (float) contributions[(size_t) o]);
}

// Returns false both when the engine refuses and when it throws; as the method is noexcept, an
// exception that got out would end the program. The counter goes up before the attempt, so it
// counts failed restarts too.
bool LoudnessAudioFile::restartMainStream() noexcept
{
    try
    {
        streamRestarts.fetch_add (1, std::memory_order_relaxed);
        return engine.syncStreamContext (engine.getMainStream());
    }
    catch (...)
    {
        return false;
    }
}

void LoudnessAudioFile::runPendingWork (LoudnessAudioFilePlaybackState& playbackState)
{
    // A restart that fails (memory) is tried again with the next round of work (the flag stays set);
    // until then the renderer stays silent.
    using State = LoudnessAudioFilePlaybackState;
    const auto requests = playbackState.requests.take();
    if (playbackState.restartRequested.load (std::memory_order_acquire) && restartMainStream())
        playbackState.restartRequested.store (false, std::memory_order_release);
    // A rebuild mark taken while no file is open or an export runs is dropped. The renderer marks
    // again from a later block if the rate or the buffers still do not fit. The stored layout is
    // reused, so the output stays the same.
    if (requests.test (State::REQUEST_REBUILD) && isFileOpen() && ! engine.exporting.load())
        setupSource (playbackState, playbackState.outputLayout);
    if (requests.test (State::REQUEST_END_NOTICE))
        broadcastSettingsChanged();
}

//==============================================================================
void LoudnessAudioFile::setProcessedAudio (juce::AudioBuffer<float>&& buffer)
{
    // Declared before the lock so that the replaced audio is freed after unlocking. The renderer
    // merely tries this mutex and is silent while it is held, so the time under it has to be
    // short.
    juce::AudioBuffer<float> old;
    const std::lock_guard lock (processedMutex);
    std::swap (old, processedAudio);
    processedAudio = std::move (buffer);
    // Stems processed for the audio that is gone do not belong to the new audio.
    parts.clearProcessedStems();
}

// Moves the processed audio over from `other` if both files have the same length and the audio
// covers it. `other` gives up its processed audio even when the result is false.
bool LoudnessAudioFile::takeProcessedAudio (LoudnessAudioFile& other)
{
    juce::AudioBuffer<float> taken;
    {
        // Released before setProcessedAudio, which locks this file's own mutex; that is the same
        // mutex when `other` is this object.
        const std::lock_guard lock (other.processedMutex);
        std::swap (taken, other.processedAudio);
    }
    if (taken.getNumSamples() == 0 || taken.getNumSamples() < lengthSamples ||
        other.lengthSamples != lengthSamples)
        return false;
    setProcessedAudio (std::move (taken));
    // Locking one mutex twice is not allowed, so the stems are moved just between two different
    // objects. scoped_lock takes both mutexes without a deadlock, even if another thread moves in
    // the opposite direction.
    if (&other != this)
    {
        const std::scoped_lock lock (processedMutex, other.processedMutex);
        parts.takeStems (other.parts);
    }
    return true;
}
// Copies the whole range or nothing. Null destination channels are skipped, and destination
// channels beyond the processed ones are left untouched.
bool LoudnessAudioFile::readProcessed (
    float* const* destination, int numDestinationChannels, int destinationStart, int sourceStart, int count)
{
    const std::lock_guard lock (processedMutex);
    if (count <= 0 || sourceStart < 0 || (juce::int64) sourceStart + count > processedAudio.getNumSamples())
        return false;
    const int channels = std::min (processedAudio.getNumChannels(), numDestinationChannels);
    for (int ch = 0; ch < channels; ++ch)
        if (destination[ch] != nullptr)
            std::copy_n (
                processedAudio.getReadPointer (ch, sourceStart), count, destination[ch] + destinationStart);
    return true;
}

void LoudnessAudioFile::clearProcessed()
{
    // Freed after the mutex is released, as in setProcessedAudio.
    juce::AudioBuffer<float> old;
    const std::lock_guard lock (processedMutex);
    if (processedAudio.getNumSamples() == 0)
        return;
    std::swap (old, processedAudio);
    parts.clearStems (false);
}

juce::int64 LoudnessAudioFile::getMemoryUsage()
{
    const std::lock_guard lock (processedMutex);
    // The cast comes first so that the whole product is formed in 64 bits. Two channels of 48000
    // samples count as 384000 bytes.
    return (juce::int64) sizeof (float) * processedAudio.getNumChannels() * processedAudio.getNumSamples() +
           parts.getMemoryUsage (true);
}

// Reads the parts without locking, so the caller must hold processedMutex, as renderCopy and
// canPlayParts do. When it is false, renderCopy falls back to the whole processed audio.
bool LoudnessAudioFile::partsPlayable (const LoudnessAudioFilePlaybackState& playbackState) const noexcept
{
    return playbackState.ownContext && ! parts.regions.empty() && ! playbackState.activeKeys.empty() &&
           ! parts.lacksProcessedStems();
}

bool LoudnessAudioFile::canPlayParts (const LoudnessAudioFilePlaybackState& playbackState, bool enabled)
{
    const std::lock_guard lock (processedMutex);
    return enabled && partsPlayable (playbackState);
}

// Measures the gain the engine would apply, one buffer per section, for applyGains to use on the
// stems. It works on the given context instead of the main stream. On failure or cancellation
// `gains` may be partly filled and must not be used.
bool LoudnessAudioFile::renderParts (LoudnessStreamContext& context,
                                     std::vector<juce::AudioBuffer<float>>& gains,
                                     const ProgressCallback& progress)
try
{
    gains.clear();
    if (parts.sections.empty())
        return true;
    const int block = engine.getBlockSize();
    const int latency = std::max (0, engine.getLatencySamples());
    const int channels = numChannels;
    if (block < 1 || channels < 1)
        return false;

    int end = 0;
    gains.reserve (parts.sections.size());
    for (const auto& section : parts.sections)
    {
        // The buffers keep the order of the sections, because applyGains pairs them by index.
        gains.emplace_back (channels, std::max (0, section.end - section.start));
        gains.back().clear();
        end = std::max (end, section.end);
    }

    engine.setPlaybackState (PLUGIN_PLAYBACK_OFFLINE);
    if (! engine.syncStreamContext (context))
        return false;

    // The engine's gain: a main input of 1.0 everywhere, driven by the file as the detector input.
    const juce::int64 total = (juce::int64) latency + std::min (lengthSamples, end);
    juce::AudioBuffer<float> main (channels, latency + block);
    juce::AudioBuffer<float> detector (channels, latency + block);
    for (juce::int64 q = 0; q < total;)
    {
        if (progress && ! progress ((double) q / (double) total))
            return false;
        // The first call is longer by the latency, so its output already reaches one full block
        // into the file. With latency 512 and block 1024 it covers positions -512 to 1024, and the
        // next call 1024 to 2048.
        const int size = q == 0 ? latency + block : block;
        auto mainView = viewOf (main, channels, 0, size);
        auto detectorView = viewOf (detector, channels, 0, size);
        // The engine writes its output over this input, so the ones have to be filled in again for
        // each block.
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (mainView.getWritePointer (ch), 1.0f, size);
        detectorView.clear();
        // Past the end of the audio this is 0 and the detector receives silence while the delayed
        // gains come out.
        const int available = (int) std::clamp<juce::int64> (audio.getNumSamples() - q, 0, size);
        if (available > 0 && ! audio.hasBeenCleared())
            for (int ch = 0; ch < std::min (channels, audio.getNumChannels()); ++ch)
                detectorView.copyFrom (ch, 0, audio, ch, (int) q, available);
        engine.processBlock (context, false, channels, channels, mainView, detectorView, mainView, q, false);

        // The output of this block belongs to the file positions q - latency onwards.
        const juce::int64 windowStart = q - latency;
        for (size_t i = 0; i < parts.sections.size(); ++i)
        {
            const auto& section = parts.sections[i];
            // For a section from 900 to 1500 and a window from 1024 to 2048, 476 values are copied
            // from the start of the window to index 124 of the section's buffer. Positions before
            // the file's start fall away here as well.
            const juce::int64 from = std::max<juce::int64> (windowStart, section.start);
            const juce::int64 to = std::min<juce::int64> (windowStart + size, section.end);
            for (int ch = 0; ch < channels && to > from; ++ch)
                gains[i].copyFrom (ch,
                                   (int) (from - section.start),
                                   mainView,
                                   ch,
                                   (int) (from - windowStart),
                                   (int) (to - from));
        }
        q += size;
    }
    return true;
}
catch (...)
{
    // Section buffers too large for the memory left, or a progress function that threw: not
    // rendered.
    return false;
}

//==============================================================================
namespace
{
bool containsKey (const std::vector<LoudnessAudioFile::Parts::Key>& keys,
                  LoudnessAudioFile::Parts::Key key) noexcept
{
    return std::find (keys.begin(), keys.end(), key) != keys.end();
}

/** The overlap of [start, end) with [windowStart, windowEnd); empty when `to` <= `from`. */
struct Overlap
{
    juce::int64 from;
    juce::int64 to;
};

Overlap
overlapOf (juce::int64 start, juce::int64 end, juce::int64 windowStart, juce::int64 windowEnd) noexcept
{
    return { std::max (start, windowStart), std::min (end, windowEnd) };
}
} // namespace

// Mixes the parts named by `keys` in two passes. Active regions are copied from the processed
// audio first; then sections with some stem inactive are silenced and rebuilt from their active
// stems. The order matters, since the second pass replaces what the first one wrote.
void LoudnessAudioFile::Parts::render (const std::vector<Key>& keys,
                                       juce::AudioBuffer<float>& destination,
                                       int destinationStart,
                                       int position,
                                       int count,
                                       const juce::AudioBuffer<float>& processed,
                                       bool useProcessedStems) const noexcept
{
    if (count < 1)
        return;
    const int channels = std::min (destination.getNumChannels(), processed.getNumChannels());
    const juce::int64 windowStart = std::max (0, position);
    const juce::int64 windowEnd =
        std::min<juce::int64> ((juce::int64) position + count, processed.getNumSamples());
    clearRange (destination, destinationStart, count);
    // Destination index of file position x: destinationStart + x - position.
    const auto at = [&] (juce::int64 x) { return (int) (destinationStart + x - position); };

    for (const auto& region : regions)
    {
        // File positions are half-open ranges: a region 100 to 500 and a window 400 to 656 give
        // 400 to 500. Inactive regions stay silent.
        const auto o = overlapOf (region.start, region.end, windowStart, windowEnd);
        if (o.to <= o.from || ! containsKey (keys, region.key))
            continue;
        for (int ch = 0; ch < channels; ++ch)
            destination.copyFrom (ch, at (o.from), processed, ch, (int) o.from, (int) (o.to - o.from));
    }

    for (const auto& section : sections)
    {
        const auto o = overlapOf (section.start, section.end, windowStart, windowEnd);
        if (o.to <= o.from)
            continue;
        const bool allActive =
            std::all_of (section.stems.begin(), section.stems.end(), [&keys] (const Stem& stem) {
                return containsKey (keys, stem.key);
            });
        // With all stems active, what the region pass left stands, so the processed mix is used
        // instead of a sum of stems. A section without stems ends up here too.
        if (allActive)
            continue;
        // Removes the full mix before single stems are added; if no stem is active, the section
        // stays silent.
        clearRange (destination, at (o.from), (int) (o.to - o.from));
        for (const auto& stem : section.stems)
        {
            const auto& source = useProcessedStems ? stem.processed : stem.raw;
            if (! containsKey (keys, stem.key) || source.hasBeenCleared())
                continue;
            // A stem shorter than its section adds what it has.
            const juce::int64 to =
                std::min<juce::int64> (o.to, (juce::int64) section.start + source.getNumSamples());
            // For a section starting at 1000 with a stem of 300 samples and an overlap of 1200 to
            // 1500, `to` becomes 1300 and 100 samples are added from stem index 200.
            for (int ch = 0; ch < std::min (source.getNumChannels(), channels) && to > o.from; ++ch)
                destination.addFrom (
                    ch, at (o.from), source, ch, (int) (o.from - section.start), (int) (to - o.from));
        }
    }
}

// Builds the processed stems by multiplying the raw ones with the gains of their section, paired
// by index. The raw stems are not changed, so it can be run again with new gains.
void LoudnessAudioFile::Parts::applyGains (const std::vector<juce::AudioBuffer<float>>& gains)
{
    for (size_t i = 0; i < std::min (gains.size(), sections.size()); ++i)
    {
        const auto& gain = gains[i];
        for (auto& stem : sections[i].stems)
        {
            const int numSamples = stem.raw.getNumSamples();
            // Sized before the silent case is handled, so a silent stem also gets a processed
            // buffer of full length; lacksProcessedStems goes by that length.
            if (stem.processed.getNumChannels() != stem.raw.getNumChannels() ||
                stem.processed.getNumSamples() != numSamples)
                stem.processed.setSize (stem.raw.getNumChannels(), numSamples);
            if (stem.raw.hasBeenCleared())
            {
                Loudness::clearAudioBuffer (stem.processed);
                continue;
            }
            stem.processed.makeCopyOf (stem.raw, true);
            const int gained = std::min (numSamples, gain.getNumSamples());
            for (int ch = 0; ch < std::min (gain.getNumChannels(), stem.processed.getNumChannels()); ++ch)
            {
                // A gain buffer marked clear is a gain of zero, so the product is silence.
                if (gain.hasBeenCleared())
                    stem.processed.clear (ch, 0, numSamples);
                else
                {
                    juce::FloatVectorOperations::multiply (
                        stem.processed.getWritePointer (ch), gain.getReadPointer (ch), gained);
                    // Samples without a gain value become silent: with 1000 samples and 900 gains
                    // the last 100 are cleared.
                    stem.processed.clear (ch, gained, numSamples - gained);
                }
            }
        }
    }
}

// Moves the raw stems over pairwise by index; stems without a counterpart stay where they are. It
// does no locking, so takeProcessedAudio holds both files' mutexes around it.
void LoudnessAudioFile::Parts::takeStems (Parts& other)
{
    for (size_t i = 0; i < std::min (sections.size(), other.sections.size()); ++i)
    {
        auto& mine = sections[i].stems;
        auto& theirs = other.sections[i].stems;
        for (size_t j = 0; j < std::min (mine.size(), theirs.size()); ++j)
        {
            mine[j].raw = std::move (theirs[j].raw);
            theirs[j].raw = juce::AudioBuffer<float>();
        }
    }
}

void LoudnessAudioFile::Parts::clearStems (bool processed)
{
    for (auto& section : sections)
        for (auto& stem : section.stems)
            (processed ? stem.processed : stem.raw) = juce::AudioBuffer<float>();
}

juce::int64 LoudnessAudioFile::Parts::getMemoryUsage (bool processed) const noexcept
{
    juce::int64 bytes = 0;
    for (const auto& section : sections)
        for (const auto& stem : section.stems)
        {
            const auto& buffer = processed ? stem.processed : stem.raw;
            bytes += (juce::int64) sizeof (float) * buffer.getNumChannels() * buffer.getNumSamples();
        }
    return bytes;
}

void LoudnessAudioFile::Parts::clear()
{
    regions.clear();
    sections.clear();
}

// Looks at the first stem of the first section as a sign for the rest, since applyGains fills the
// stems in one go. Without sections or stems nothing is lacking and the result is false.
bool LoudnessAudioFile::Parts::lacksProcessedStems() const noexcept
{
    return ! sections.empty() && ! sections.front().stems.empty() &&
           sections.front().stems.front().processed.getNumSamples() <= 0;
}

// Copies the file's unprocessed audio to the start of `destination`, the whole range or nothing.
// The negated rate test also rejects a rate that is not a number.
bool LoudnessAudioFile::readSamples (juce::AudioBuffer<float>& destination, int start, int count) const
{
    if (numChannels < 1 || lengthSamples < 1 || ! (sampleRate > 0.0) || audio.getNumSamples() < lengthSamples)
        return false;
    if (count <= 0 || start < 0 || destination.getNumSamples() < count ||
        (juce::int64) start + count > lengthSamples)
        return false;
    for (int ch = 0; ch < destination.getNumChannels(); ++ch)
    {
        // A mono file fills the first two channels, so with four destination channels the last two
        // are cleared. With more file channels each goes to its own index, and the destination
        // channels left over are cleared.
        const int source =
            ch < audio.getNumChannels() ? ch : (ch == 1 && audio.getNumChannels() == 1 ? 0 : -1);
        if (source < 0 || audio.hasBeenCleared())
            destination.clear (ch, 0, count);
        else
            destination.copyFrom (ch, 0, audio, source, start, count);
    }
    return true;
}
