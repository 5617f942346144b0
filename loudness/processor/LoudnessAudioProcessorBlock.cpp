// The processor's block entry: what the host's audio thread runs for every block.

#include "loudness/processor/LoudnessAudioProcessor.h"

#include <cmath>

namespace
{
/** A usable host tempo: reported, finite and positive (a host that reports 0 BPM has none). */
bool isUsableTempo (const std::optional<double>& bpm) noexcept
{
    return bpm.has_value() && std::isfinite (*bpm) && *bpm > 0.0;
}
} // namespace

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockImpl (buffer, -1, false, false);
}

void LoudnessAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockImpl (buffer, -1, true, false);
}

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processBlockImpl (buffer, -1, false, false);
}

void LoudnessAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processBlockImpl (buffer, -1, true, false);
}

template <typename Sample>
void LoudnessAudioProcessor::processBlockImpl (juce::AudioBuffer<Sample>& buffer,
                                               std::int64_t position,
                                               bool bypassed,
                                               bool offline) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    // An export's blocks (the caller says so) and a host rendering offline are offline.
    offline = offline || isNonRealtime();

    // Tempo and transport.
    const auto head = PluginPlayHeadState::read (getPlayHead());
    const bool hostRunning = head.hasTimeInSamples && head.isPlaying;
    engine.setHostBpm (engine.getBool (PARAM_BOOL_HOST_BPM) && isUsableTempo (head.tempoBpm)
                           ? static_cast<float> (*head.tempoBpm)
                           : engine.getFloat (PARAM_FLOAT_BPM));
    int playback = offline ? PLUGIN_PLAYBACK_OFFLINE : PLUGIN_PLAYBACK_REAL_TIME;
    if (hostRunning)
        position = head.timeInSamples;
    else if (position < 0)
    {
        position = -1;
        playback = PLUGIN_PLAYBACK_NOT_RUNNING;
    }

    // While a file is open its playback is the block (the export passes the block's file position), and
    // the player sets the engine's playback state for it: the state is set once per block.
    if (filePlayback != nullptr && filePlayback->processFileBlock (buffer, position))
    {
        gainChangeWrite.publish (buffer.getNumSamples() - 1, hostRunning, engine.getGainReductionDb());
        return;
    }
    engine.setPlaybackState (playback);

    // Bus views: the main buses are the buffer's first channels, processed in place; the sidechain
    // follows the main input. Its view keeps its channel pointers inside the buffer object, so nothing
    // is allocated.
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const int inputs = juce::jmin (getMainBusNumInputChannels(), numChannels, engine.getNumInputChannels());
    const int outputs =
        juce::jmin (getMainBusNumOutputChannels(), numChannels, engine.getNumOutputChannels());

    juce::AudioBuffer<Sample> sidechain;
    const juce::AudioBuffer<Sample>* detector = &buffer;
    if (engine.getBool (PARAM_BOOL_SIDECHAIN))
    {
        detector = &sidechain;
        if (getBusCount (true) > 1)
        {
            const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);
            const int count =
                juce::jmin (getChannelCountOfBus (true, 1), numChannels - first, maxSidechainChannels);
            if (count > 0)
                sidechain.setDataToReferTo (buffer.getArrayOfWritePointers() + first, count, numSamples);
        }
    }

    engine.process (inputs, outputs, buffer, *detector, buffer, position, bypassed);
    gainChangeWrite.publish (numSamples - 1, hostRunning, engine.getGainReductionDb());
}

template void
LoudnessAudioProcessor::processBlockImpl (juce::AudioBuffer<float>&, std::int64_t, bool, bool) noexcept;
template void
LoudnessAudioProcessor::processBlockImpl (juce::AudioBuffer<double>&, std::int64_t, bool, bool) noexcept;
