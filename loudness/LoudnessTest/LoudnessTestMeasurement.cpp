// The measurement library below the engine: the biquad cascade and the five weighting filters, the
// R128 state's two ways of computing momentary loudness, and the multi-channel meter's integrated
// loudness and loudness range (EBU Tech 3342 level patterns).

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/PluginLevelConversions.h"
#include "loudness/contour/LoudnessSampleFifo.h"
#include "loudness/measurement/Ebur128State.h"
#include "loudness/measurement/LoudnessMeter.h"
#include "loudness/measurement/WeightingFilter.h"

#include <cmath>
#include <map>
#include <vector>

namespace
{
using LoudnessTestShared::meterRate;

/** The checks every weighting filter passes: finite magnitudes, a finite impulse response and a reset
    that reproduces it bit for bit. */
template <typename Filter, typename Design>
void checkWeightingFilter (Filter& weightingFilter, Design design)
{
    // The design runs once, before the first pass, so both passes below share its coefficients. It
    // has to set up at least one channel, because process is given channel 0.
    design (weightingFilter);
    for (const double frequency : { 50.0, 1000.0, 10000.0 })
        LOUDNESS_EXPECT (std::isfinite (weightingFilter.getMagnitude (frequency)));

    std::vector<double> impulse (128, 0.0), firstOutput (128, 0.0), resetOutput (128, 0.0);
    impulse[0] = 1.0;
    weightingFilter.process (0, impulse.data(), firstOutput.data(), impulse.size(), 1.0);
    for (const double sample : firstOutput)
        LOUDNESS_EXPECT (std::isfinite (sample));
    // The design is not called again, so reset has to clear the filter's history and keep its
    // coefficients. Any leftover history would show in the first samples of the second pass, and
    // the exact comparison would fail.
    weightingFilter.reset();
    weightingFilter.process (0, impulse.data(), resetOutput.data(), impulse.size(), 1.0);
    LOUDNESS_EXPECT (firstOutput == resetOutput);
}
} // namespace

// Works upwards from one filter section to the whole meter. The small filter is checked against
// values worked out by hand, the larger parts mostly by computing the same loudness in two ways
// and comparing.
void LoudnessTest::runEburTest()
{
    // A single pole at +0.5: gain 2 at DC, 2/3 at half the rate, y[n] = x[n] + 0.5 y[n - 1].
    LoudnessContourIIR filter;
    // The feedback term is subtracted, so a1 = -0.5 adds half of the previous output. The response
    // is 1 / (1 - 0.5 / z): 1 / 0.5 = 2 at DC, where z = 1, and 1 / 1.5 = 2/3 at 24 kHz, where z =
    // -1.
    LoudnessContourIIR::Section section;
    section.b0 = 1.0;
    section.a1 = -0.5;
    filter.setSections (2, { section }, meterRate);
    LOUDNESS_EXPECT (std::abs (filter.getMagnitude (0.0) - 2.0) < 0.000000000001);
    LOUDNESS_EXPECT (std::abs (filter.getMagnitude (24000.0) - (2.0 / 3.0)) < 0.000000000001);

    // Three frames of two interleaved channels: an impulse of 1 on the first and of 2 on the
    // second. Each halves from frame to frame (1, 0.5, 0.25 and 2, 1, 0.5), which holds only if
    // the channels keep separate histories.
    const float frames[] = { 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const std::vector<double> expected { 1.0, 2.0, 0.5, 1.0, 0.25, 0.5 };
    std::vector<double> output (6, 0.0), resetOutput (6, 0.0);
    filter.processInterleaved (frames, output.data(), 3, 1.0);
    for (std::size_t i = 0; i < output.size(); ++i)
        LOUDNESS_EXPECT (std::abs (output[i] - expected[i]) < 0.000000000001);
    filter.reset();
    filter.processInterleaved (frames, resetOutput.data(), 3, 1.0);
    LOUDNESS_EXPECT (output == resetOutput);

    {
        LoudnessContourIIR a, c, itu468, ecma418;
        KWeightingFilter kWeighting;
        checkWeightingFilter (a, [] (LoudnessContourIIR& f) { f.designAWeighting (1, meterRate); });
        checkWeightingFilter (c, [] (LoudnessContourIIR& f) { f.designCWeighting (1, meterRate); });
        checkWeightingFilter (itu468, [] (LoudnessContourIIR& f) { f.designItu468 (1, meterRate); });
        checkWeightingFilter (ecma418, [] (LoudnessContourIIR& f) { f.designEcma418 (1, meterRate); });
        checkWeightingFilter (kWeighting, [] (KWeightingFilter& f) { f.prepare (1, false, meterRate); });
        // The same filter is prepared again with the flag set, and its gain at 1 kHz must then be
        // exactly 1 within rounding.
        kWeighting.prepare (1, true, meterRate);
        LOUDNESS_EXPECT (std::abs (kWeighting.getMagnitude (1000.0) - 1.0) < 0.000000000001);
    }

    // The R128 state's energy and loudness convert back and forth.
    for (const double loudness : { -23.0, -18.0, -13.0 })
    {
        const double energy = lufsToEnergy (loudness);
        const double outLoudness = energyToLufs (energy);
        LOUDNESS_EXPECT (equal (loudness, outLoudness));
    }

    // Momentary loudness from the weighted audio ring (window hop 0) and from the running-sum windows
    // (window hop c) agree after every hop, whatever c is, while hops of b are added.
    const int b = getBlockSize();
    // A chunk of 2 * b yields two hops per push, a chunk of b / 2 one hop every second push.
    for (const int chunk : { b, 2 * b, b / 2 })
    {
        LOUDNESS_EXPECT (openFixture (pink_noise_5s));
        LOUDNESS_EXPECT (m_reader != nullptr);
        const auto length = (int) m_reader->lengthInSamples;
        m_inputBuffer.setSize ((int) m_reader->numChannels, length);
        m_reader->read (&m_inputBuffer, 0, length, 0, true, true);
        // Rounds the length up to whole chunks, so the last push never reads past the buffer: 1000
        // samples in chunks of 480 give 480 * (999 / 480 + 1) = 1440. Zero is handled apart
        // because the formula would turn it into one chunk.
        const int padded = length == 0 ? 0 : chunk * ((length - 1) / chunk + 1);
        // Keeps the samples already read and clears the added tail, so the padding is silence.
        m_inputBuffer.setSize ((int) m_reader->numChannels, padded, true, true);

        // Pass 0 fills the map and pass 1 looks the values up. Both passes must visit the same
        // keys, since operator[] would quietly insert 0 for a missing one.
        std::map<int, double> baselines;
        for (const int pass : { 0, 1 })
        {
            LoudnessSampleFifo<float> fifo;
            fifo.configure (1, b, 0);
            // The state is owned here and has to be destroyed at the end of the pass. It measures
            // one channel, so only the fixture's channel 0 is pushed.
            auto* state = Ebur128State::create (1,
                                                (std::uint64_t) m_reader->sampleRate,
                                                EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I |
                                                    EBUR128_MODE_LRA | EBUR128_MODE_SAMPLE_PEAK,
                                                pass == 0 ? 0 : chunk,
                                                isEnableGainCorrection() ? 1 : 0);
            LOUDNESS_EXPECT (state != nullptr);
            (void) Ebur128State::setChannel (state, 0, EBUR128_LEFT);
            for (int pos = 0; pos < padded; pos += chunk)
            {
                (void) fifo.push (0, m_inputBuffer.getReadPointer (0, pos), pos, chunk, 1.0f);
                int consumed = 0;
                // Drains whole hops only; a remainder shorter than b stays in the fifo for the
                // next push.
                while (fifo.available (0) >= b)
                {
                    (void) Ebur128State::addFrames (state, fifo.readPointer (0, b), (std::uint64_t) b);
                    double m = 0.0;
                    (void) Ebur128State::loudnessMomentary (state, &m);
                    // Names the hop by its push and its place within it. With chunks of b / 2 this
                    // is the start of the push that completed the hop, not of the hop itself, but
                    // it is the same in both passes.
                    const int key = pos + consumed;
                    if (pass == 0)
                    {
                        baselines[key] = m;
                    }
                    else
                    {
                        const double baseline = baselines[key];
                        const double result = m;
                        LOUDNESS_EXPECT (equalUI (baseline, result));
                    }
                    // The hop is released only after addFrames has read it through the fifo's
                    // pointer.
                    fifo.popHop (0);
                    consumed += b;
                }
            }
            Ebur128State::destroy (state);
        }
    }

    // Integrated loudness and range of two-channel meters: running-sum windows (blocks up to 4096)
    // against the audio ring, over 600 s of noise with a silent and a near-silent stretch, fed in
    // irregular blocks (some larger than the prepared 4096).
    {
        // 20 s at 48 kHz, so the noise lasts 80 s and is played seven and a half times in 600 s.
        constexpr int segment = 960000;
        constexpr int noiseLength = 4 * segment;
        constexpr int totalFrames = 28800000;
        constexpr float segmentGains[] = { 0.5f, 0.001f, 0.0f, 0.05f };
        juce::AudioBuffer<float> noise (2, noiseLength);
        juce::Random random;
        random.setSeed (3342);
        for (int j = 0; j < noiseLength; ++j)
        {
            const float g = segmentGains[j / segment];
            noise.setSample (0, j, (2.0f * random.nextFloat() - 1.0f) * g);
            noise.setSample (1, j, (2.0f * random.nextFloat() - 1.0f) * g);
        }

        // The third argument of prepare is 0 for two of the meters, so withoutLRA differs from
        // unoptimized only in its range switch.
        LoudnessMeter unoptimized, optimized, withoutLRA;
        unoptimized.setLraEnabled (true);
        optimized.setLraEnabled (true);
        withoutLRA.setLraEnabled (false);
        LOUDNESS_EXPECT (
            unoptimized.prepare (2, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true, std::nullopt, meterRate));
        LOUDNESS_EXPECT (
            optimized.prepare (2, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, true, std::nullopt, meterRate));
        LOUDNESS_EXPECT (
            withoutLRA.prepare (2, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, true, std::nullopt, meterRate));

        constexpr int blockCycle[] = { 997, 4096, 1500, 8192 };
        int blocks = 0;
        for (int pos = 0; pos < totalFrames; ++blocks)
        {
            const int n = pos % noiseLength;
            // A block stops at the end of the noise buffer or of the run. In the first lap the
            // last block would be 8192 frames, but only 4092 are left, so it is cut to 4092.
            const int count = std::min ({ blockCycle[blocks % 4], totalFrames - pos, noiseLength - n });
            for (int channel = 0; channel < 2; ++channel)
                for (auto* meter : { &unoptimized, &optimized, &withoutLRA })
                    meter->process (channel, noise.getReadPointer (channel, n), count);
            pos += count;
        }
        // The range is refreshed here, before getLRA reads it.
        unoptimized.updateLRA();
        optimized.updateLRA();
        withoutLRA.updateLRA();

        const float integrated = unoptimized.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);
        LOUDNESS_EXPECT (std::isfinite (integrated));
        LOUDNESS_EXPECT (std::abs (integrated - optimized.getMeasurement (
                                                    0, LOUDNESS_TYPE_INTEGRATED_LINKED, false)) < 0.0001f);
        LOUDNESS_EXPECT (std::isfinite (optimized.getLRA()));
        LOUDNESS_EXPECT (std::abs (unoptimized.getLRA() - optimized.getLRA()) < 0.0001f);
        // Exact equality: collecting data for the range must not change the integrated loudness at
        // all.
        LOUDNESS_EXPECT (integrated == withoutLRA.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false));
        LOUDNESS_EXPECT (! std::isfinite (withoutLRA.getLRA()));
    }

    // EBU Tech 3342: the loudness range of 1 kHz sines stepping through 20 s levels.
    struct RangeCase
    {
        // Peak levels of the sine in dB, one for each 20 s segment.
        std::vector<float> levels;
        float expectedLra;
    };
    // In the last case the mean power lies near -26.7, so the relative gate 20 below it drops the
    // -50 segments. What remains spans -35 to -20, hence 15 and not 30.
    const RangeCase rangeCases[] = {
        { { -20.0f, -30.0f }, 10.0f },
        { { -20.0f, -15.0f }, 5.0f },
        { { -40.0f, -20.0f }, 20.0f },
        { { -50.0f, -35.0f, -20.0f, -35.0f, -50.0f }, 15.0f },
    };
    for (const auto& rangeCase : rangeCases)
    {
        constexpr int segment = 960000;
        const float expectedLra = rangeCase.expectedLra;
        const int n = (int) rangeCase.levels.size() * segment;
        juce::AudioBuffer<float> buffer (2, n);
        for (int j = 0; j < n; ++j)
        {
            const double gain = levelToGain (false, rangeCase.levels[(std::size_t) (j / segment)]);
            // The phase comes from the running index j and the constant is 2 * pi * 1000, so the
            // sine continues without a jump in phase where the level steps.
            const auto sample = (float) (std::sin (j * 6283.185307179586 / 48000.0) * gain);
            buffer.setSample (0, j, sample);
            buffer.setSample (1, j, sample);
        }
        LoudnessMeter meter;
        meter.setLraEnabled (true);
        LOUDNESS_EXPECT (meter.prepare (
            2, LOUDNESS_TYPE_INTEGRATED_LINKED, 4096, true, juce::AudioChannelSet::stereo(), meterRate));
        for (int pos = 0; pos < n; pos += 4096)
        {
            // The last block can be short: two levels make 1920000 frames, which is 468 blocks of
            // 4096 and one of 3072.
            const int count = std::min (4096, n - pos);
            meter.process (0, buffer.getReadPointer (0, pos), count);
            meter.process (1, buffer.getReadPointer (1, pos), count);
        }
        meter.updateLRA();
        LOUDNESS_EXPECT (std::abs (meter.getLRA() - expectedLra) <= 1.0f);
    }
}
