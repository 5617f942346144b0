#pragma once

// The programme the audio-road benchmarks run: stereo noise under a slow level envelope (-35 to
// -10 dBFS over a 7 s period), so the meters and the look-ahead see movement. Fixed seed.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <numbers>
#include <random>

namespace bench
{
inline juce::AudioBuffer<float> makeProgramme (int length, double rate)
{
    juce::AudioBuffer<float> buffer (2, length);
    std::mt19937 random (7);
    std::normal_distribution<float> noise (0.0f, 1.0f);
    for (int i = 0; i < length; ++i)
    {
        const double envelopeDb = -22.5 + 12.5 * std::sin (2.0 * std::numbers::pi * i / (rate * 7.0));
        const auto gain = (float) std::pow (10.0, envelopeDb / 20.0);
        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, gain * noise (random));
    }
    return buffer;
}
} // namespace bench
