/*
 * Runs the gain ramp for starting, stopping and jumping in playback. fadeIn and fadeOut set
 * fadePosition and the state; process then advances the position block by block and changes the
 * state when the ramp ends. The position counts samples from the start of the current direction,
 * so reversing a fade mirrors it within the fade length.
 */
#include "framework/core/media/PluginAudioFileFilterState.h"

#include <algorithm>
#include <cmath>
#include <limits>

int PluginAudioFileFilterState::getFadeLength (double sampleRate) noexcept
{
    const auto length = fadeSeconds * sampleRate;
    // Written as a negation so that a NaN rate also gives 0.
    if (! (length > 0.0))
        return 0;
    // Capped before the cast, as converting a double beyond the int range is undefined.
    return (int) std::min (length, (double) std::numeric_limits<int>::max());
}

void PluginAudioFileFilterState::fadeIn (double sampleRate)
{
    switch (getState())
    {
        case AudioFadeState::AUDIO_FADE_STATE_IDLE:
            fadePosition = 0;
            break;
        case AudioFadeState::AUDIO_FADE_STATE_FADING_OUT:
            // The fade-out reached gain 1 - p / L; the fade-in continues from that same gain.
            fadePosition = std::max (0, getFadeLength (sampleRate) - fadePosition);
            break;
        case AudioFadeState::AUDIO_FADE_STATE_FADING_IN:
        default:
            return;
    }
    setState (AudioFadeState::AUDIO_FADE_STATE_FADING_IN);
}

void PluginAudioFileFilterState::fadeOut (double sampleRate)
{
    switch (getState())
    {
        case AudioFadeState::AUDIO_FADE_STATE_IDLE:
            fadePosition = 0;
            break;
        case AudioFadeState::AUDIO_FADE_STATE_FADING_IN:
            // At 48 kHz a fade-in at 1800 of 7200 has gain 0.25; position 5400 gives the fade-out
            // 1 - 5400 / 7200 = 0.25. The gains meet only if process is given this same length.
            fadePosition = std::max (0, getFadeLength (sampleRate) - fadePosition);
            break;
        case AudioFadeState::AUDIO_FADE_STATE_FADING_OUT:
        default:
            return;
    }
    setState (AudioFadeState::AUDIO_FADE_STATE_FADING_OUT);
}

void PluginAudioFileFilterState::process (juce::AudioBuffer<float>& buffer,
                                          int fadeLengthSamples,
                                          PluginFadeOutEnd afterFadeOut)
{
    const auto state = getState();
    if (state == AudioFadeState::AUDIO_FADE_STATE_IDLE)
        return;

    const auto numSamples = buffer.getNumSamples();
    const auto length = std::max (0, fadeLengthSamples);
    const bool fadingOut = state == AudioFadeState::AUDIO_FADE_STATE_FADING_OUT;

    // Passing this test means length is above 0, so the divisions below are defined.
    if (fadePosition < length)
    {
        // At position 7000 of 7200 a 512-sample block ramps 200 samples; a fade-out silences the
        // other 312, a fade-in leaves them as they are.
        const auto k = std::min (numSamples, length - fadePosition);
        const auto from = (float) fadePosition / (float) length;
        const auto to = (float) (fadePosition + k) / (float) length;
        const auto startGain = fadingOut ? 1.0f - from : from;
        const auto endGain = fadingOut ? 1.0f - to : to;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            buffer.applyGainRamp (ch, 0, k, startGain, endGain);
            if (fadingOut && k < numSamples)
                buffer.clear (ch, k, numSamples - k);
        }
        fadePosition += k;
    }
    else if (fadingOut)
    {
        buffer.clear();
    }

    if (fadePosition >= length)
    {
        // Reset before the state changes, so a fade-in that follows a fade-out starts at gain 0
        // with the next block.
        fadePosition = 0;
        setState (fadingOut && afterFadeOut == PluginFadeOutEnd::FADE_OUT_END_FADE_IN
                      ? AudioFadeState::AUDIO_FADE_STATE_FADING_IN
                      : AudioFadeState::AUDIO_FADE_STATE_IDLE);
    }
}
