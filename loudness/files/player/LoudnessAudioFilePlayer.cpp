#include "loudness/files/player/LoudnessAudioFilePlayer.h"

#include "loudness/processor/LoudnessAudioProcessor.h"

#include <limits>

LoudnessAudioFilePlayer::LoudnessAudioFilePlayer (LoudnessAudioProcessor& processorToUse)
    : processor (processorToUse),
      file (processorToUse.getEngine(), processorToUse)
{}

LoudnessAudioFilePlayer::~LoudnessAudioFilePlayer()
{
    file.closeFile (&playbackState, true);
}

LoudnessAudioFilePlayer& LoudnessAudioFilePlayer::attach (LoudnessAudioProcessor& processor)
{
    auto player = std::make_unique<LoudnessAudioFilePlayer> (processor);
    auto& result = *player;
    processor.setFilePlayback (std::move (player));
    return result;
}

bool LoudnessAudioFilePlayer::processFileBlock (juce::AudioBuffer<float>& buffer,
                                                std::int64_t position) noexcept
{
    if (file.isFileClosed())
        return false;
    auto& engine = processor.getEngine();
    const bool exporting = engine.exporting.load (std::memory_order_acquire);
    // An export renders the block that starts at its position in the file: a position that does not
    // follow the last block is a seek (the read position itself runs ahead by the stream's pre-roll).
    if (! exporting)
        exportNextPosition = -1;
    else if (position >= 0 && position != exportNextPosition)
        playbackState.pendingSeek.store (
            (int) std::min<std::int64_t> (position, std::numeric_limits<int>::max()));
    if (exporting && position >= 0)
        exportNextPosition = position + buffer.getNumSamples();
    const bool playing = exporting || file.isPlaying (playbackState);
    try
    {
        engine.setPlaybackState (playing ? PLUGIN_PLAYBACK_OFFLINE : PLUGIN_PLAYBACK_REAL_TIME);
    }
    catch (...)
    {
        // A listener that throws never reaches the audio path: playback goes on, an export fails
        // (its render checks the flag after every block and restores what it changed).
        if (exporting)
            file.exportRenderFailed.store (true, std::memory_order_release);
    }

    // Longer blocks than the source was prepared for are rendered in parts.
    const int numSamples = buffer.getNumSamples();
    const int part = std::max (1, playbackState.getMaximumBlockSize());
    for (int start = 0; start < numSamples; start += part)
    {
        const int count = std::min (part, numSamples - start);
        juce::AudioBuffer<float> view (
            buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, count);
        file.processPlayback (playbackState, view, playing);
    }
    return true;
}

bool LoudnessAudioFilePlayer::processFileBlock (juce::AudioBuffer<double>& buffer,
                                                std::int64_t position) noexcept
{
    if (file.isFileClosed())
        return false;
    const int numSamples = buffer.getNumSamples();
    const int channels = std::min (buffer.getNumChannels(), doubleHostScratch.getNumChannels());
    const int part = doubleHostScratch.getNumSamples();
    for (int start = 0; start < numSamples; start += part)
    {
        const int count = std::min (part, numSamples - start);
        juce::AudioBuffer<float> view (doubleHostScratch.getArrayOfWritePointers(), channels, 0, count);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* in = buffer.getReadPointer (ch, start);
            auto* out = view.getWritePointer (ch);
            for (int i = 0; i < count; ++i)
                out[i] = static_cast<float> (in[i]);
        }
        processFileBlock (view, position >= 0 ? position + start : position);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* in = view.getReadPointer (ch);
            auto* out = buffer.getWritePointer (ch, start);
            for (int i = 0; i < count; ++i)
                out[i] = static_cast<double> (in[i]);
        }
    }
    for (int ch = channels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);
    return true;
}

bool LoudnessAudioFilePlayer::loadFiles (const juce::StringArray& paths)
{
    return file.loadFiles (playbackState, paths, true);
}

void LoudnessAudioFilePlayer::closeFile (bool restoreParameters)
{
    file.closeFile (&playbackState, restoreParameters);
}

bool LoudnessAudioFilePlayer::optimize()
{
    return file.optimize (playbackState);
}

bool LoudnessAudioFilePlayer::exportFile (const juce::String& path, bool interactive)
{
    return file.exportFile (playbackState, path, interactive);
}

void LoudnessAudioFilePlayer::outputChanged (const std::optional<juce::AudioChannelSet>& channelSet)
{
    // The export sets up its own source and restores the player's afterwards.
    if (file.isFileClosed() || processor.getEngine().exporting.load())
        return;
    file.setupSource (playbackState, channelSet);
}

void LoudnessAudioFilePlayer::runPendingWork()
{
    file.runPendingWork (playbackState);
}

bool LoudnessAudioFilePlayer::hasPendingWork() const noexcept
{
    // A restart that failed stays requested without a mark: it is retried every round until it works.
    return playbackState.requests.hasMail() ||
           playbackState.restartRequested.load (std::memory_order_acquire);
}
