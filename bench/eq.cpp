// Speed of the output equaliser.
//
// All eight bands (bells, shelves, a notch, a tilt, one contour-corrected bell) and both cut filters at
// 48 dB/oct are active: 17 sections per channel. One minute of stereo 48 kHz noise runs through
//   (a) LoudnessEQ the way the engine calls it (per hop of the block-size parameter and per channel),
//       settings steady;
//   (b) the same with the band gains automated every hop (a ramp, a redesign and a crossfade each hop);
//   (c) LoudnessEQ::process on host blocks of 512 samples, settings steady;
// and, as references on the same audio and in the same run, the same sections as
//   (d) a plain cascade (LoudnessBiquad::processBlock, double precision, no ramps or crossfades);
//   (e) juce::dsp::IIR::Filter<float> and (f) juce::dsp::IIR::Filter<double> in series.
// Prints real-time factors (audio seconds per processing second, best of five runs) and the ratios of
// the equaliser to the references.

#include "bench/BenchContourSupport.h"
#include "loudness/contour/LoudnessEQ.h"
#include "loudness/measurement/LoudnessParams.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchSeconds = 60;
constexpr int numChannels = 2;
constexpr int hostBlock = 512;
constexpr int runs = 5;

/** The engine's stand-in at the benchmark's rate. */
struct BenchOwner : bench::BenchContourOwner
{
    BenchOwner() : BenchContourOwner ((float) benchRate) {}
};

void setFloat (BenchOwner& o, int index, float v)
{
    o.params.setFloat (index, false, nullptr, v);
}

void configure (BenchOwner& o)
{
    struct Band
    {
        int type;
        float frequency, gain, q;
    };
    const Band bands[8] = {
        { EQ_BAND_BELL, 60.0f, 4.0f, 1.0f },         { EQ_BAND_LOW_SHELF, 150.0f, -3.0f, 0.8f },
        { EQ_BAND_BELL, 400.0f, -2.0f, 2.0f },       { EQ_BAND_NOTCH, 1000.0f, -9.0f, 6.0f },
        { EQ_BAND_BELL, 2500.0f, 3.0f, 1.4f },       { EQ_BAND_TILT, 4000.0f, 1.5f, 0.7f },
        { EQ_BAND_HIGH_SHELF, 9000.0f, 2.0f, 0.9f }, { EQ_BAND_BELL, 12000.0f, -4.0f, 3.0f }
    };
    for (int b = 0; b < 8; ++b)
    {
        o.params.setBool (PARAM_BOOL_EQ_BAND1_ENABLED + b, true, false, nullptr);
        o.params.setInt (PARAM_INT_EQ_BAND1_TYPE + b, bands[b].type, false, nullptr);
        setFloat (o, PARAM_FLOAT_EQ_BAND1_FREQ + b, bands[b].frequency);
        setFloat (o, PARAM_FLOAT_EQ_BAND1_GAIN + b, bands[b].gain);
        setFloat (o, PARAM_FLOAT_EQ_BAND1_Q + b, bands[b].q);
    }
    setFloat (o, PARAM_FLOAT_EQ_WEIGHT, 100.0f);
    o.params.setBool (PARAM_BOOL_EQ_UTIL_HP_ENABLED, true, false, nullptr);
    o.params.setBool (PARAM_BOOL_EQ_UTIL_LP_ENABLED, true, false, nullptr);
    o.params.setInt (PARAM_INT_EQ_UTIL_HP_SLOPE, 4, false, nullptr);
    o.params.setInt (PARAM_INT_EQ_UTIL_LP_SLOPE, 4, false, nullptr);
    setFloat (o, PARAM_FLOAT_EQ_UTIL_HP_FREQ, 30.0f);
    setFloat (o, PARAM_FLOAT_EQ_UTIL_LP_FREQ, 18000.0f);
    setFloat (o, PARAM_FLOAT_EQ_UTIL_HP_Q, 0.707f);
    setFloat (o, PARAM_FLOAT_EQ_UTIL_LP_Q, 0.707f);
    setFloat (o, PARAM_FLOAT_OUTPUT_GAIN_V2, -1.0f);
}

/** Best wall time in seconds of `runs` calls of `body`. */
double bestOf (const std::function<void()>& body)
{
    double best = 1e30;
    for (int r = 0; r < runs; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        body();
        best =
            std::min (best, std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

/** The equaliser per hop and channel, as the engine calls it; `automate` moves the band gains. */
double runEngineStyle (const std::vector<std::vector<float>>& audio, bool automate)
{
    BenchOwner owner;
    configure (owner);
    LoudnessEQ eq;
    eq.setOwner (&owner);
    if (! eq.prepare (numChannels, juce::AudioChannelSet::stereo(), true, (float) benchRate))
        return 0.0;
    const int hop = eq.getBlockSize();
    const int length = (int) audio[0].size();
    std::vector<float> out ((std::size_t) length);
    int step = 0;
    return bestOf ([&] {
        for (int done = 0; done < length; done += hop)
        {
            const int n = std::min (hop, length - done);
            if (automate)
            {
                ++step;
                setFloat (owner, PARAM_FLOAT_EQ_BAND1_GAIN, (float) (step % 13) - 6.0f);
                setFloat (owner, PARAM_FLOAT_EQ_BAND5_GAIN, (float) (step % 7) - 3.0f);
            }
            ++owner.token;
            for (int c = 0; c < numChannels; ++c)
                eq.processChannel (c, audio[(std::size_t) c].data() + done, out.data() + done, n, 1.0);
        }
    });
}

/** LoudnessEQ::process on host blocks, in place on a copy. */
double runHostBlocks (const std::vector<std::vector<float>>& audio, int& sectionsOut)
{
    BenchOwner owner;
    configure (owner);
    LoudnessEQ eq;
    eq.setOwner (&owner);
    PluginProcessSpec spec;
    spec.sampleRate = benchRate;
    spec.maximumBlockSize = hostBlock;
    spec.numChannels = numChannels;
    if (! eq.prepare (spec))
        return 0.0;
    sectionsOut = eq.getLiveSet (0).processed.size();
    auto work = audio;
    const int length = (int) audio[0].size();
    return bestOf ([&] {
        for (int done = 0; done < length; done += hostBlock)
        {
            float* channels[numChannels] = { work[0].data() + done, work[1].data() + done };
            eq.process (channels, numChannels, std::min (hostBlock, length - done));
        }
    });
}

/** The live design of a prepared equaliser. */
EqSectionList designedSections (double& gain)
{
    BenchOwner owner;
    configure (owner);
    LoudnessEQ eq;
    eq.setOwner (&owner);
    if (! eq.prepare (numChannels, juce::AudioChannelSet::stereo(), false, (float) benchRate))
        return {};
    gain = eq.getLiveSet (0).gain;
    return eq.getLiveSet (0).processed;
}

double runPlainCascade (const std::vector<std::vector<float>>& audio, const EqSectionList& list, double gain)
{
    std::vector<EqSectionListState> states (numChannels);
    const int length = (int) audio[0].size();
    std::vector<float> out ((std::size_t) length);
    return bestOf ([&] {
        for (int done = 0; done < length; done += hostBlock)
            for (int c = 0; c < numChannels; ++c)
                LoudnessBiquad::processBlock (list,
                                              states[(std::size_t) c],
                                              gain,
                                              audio[(std::size_t) c].data() + done,
                                              out.data() + done,
                                              std::min (hostBlock, length - done));
    });
}

template <typename Sample>
double runJuce (const std::vector<std::vector<float>>& audio, const EqSectionList& list, double gain)
{
    using Filter = juce::dsp::IIR::Filter<Sample>;
    std::vector<std::vector<Filter>> filters (numChannels);
    for (auto& chain : filters)
        for (const auto& s : list.used())
        {
            // A mixed section is the same biquad with its numerator blended with its denominator.
            const double m = s.mixed ? s.mix : 1.0;
            const double b0 = m * s.b0 + (1.0 - m), b1 = m * s.b1 + (1.0 - m) * s.a1,
                         b2 = m * s.b2 + (1.0 - m) * s.a2;
            chain.emplace_back (new juce::dsp::IIR::Coefficients<Sample> (
                (Sample) b0, (Sample) b1, (Sample) b2, 1, (Sample) s.a1, (Sample) s.a2));
        }
    juce::dsp::ProcessSpec spec { benchRate, (juce::uint32) hostBlock, 1 };
    for (auto& chain : filters)
        for (auto& f : chain)
            f.prepare (spec);
    const int length = (int) audio[0].size();
    std::vector<Sample> work ((std::size_t) hostBlock);
    const auto g = (Sample) gain;
    return bestOf ([&] {
        for (int done = 0; done < length; done += hostBlock)
        {
            const int n = std::min (hostBlock, length - done);
            for (int c = 0; c < numChannels; ++c)
            {
                for (int i = 0; i < n; ++i)
                    work[(std::size_t) i] = (Sample) audio[(std::size_t) c][(std::size_t) (done + i)];
                Sample* data[] = { work.data() };
                juce::dsp::AudioBlock<Sample> block (data, 1, (std::size_t) n);
                juce::dsp::ProcessContextReplacing<Sample> context (block);
                for (auto& f : filters[(std::size_t) c])
                    f.process (context);
                block.multiplyBy (g);
            }
        }
    });
}
} // namespace

int main()
{
    const int length = (int) benchRate * benchSeconds;
    const auto audio = bench::makeStereoNoise (length);
    const double audioSeconds = benchSeconds;

    const double steady = runEngineStyle (audio, false);
    const double moving = runEngineStyle (audio, true);
    int sections = 0;
    const double host = runHostBlocks (audio, sections);
    double gain = 1.0;
    const auto list = designedSections (gain);
    const double plain = runPlainCascade (audio, list, gain);
    const double juceFloat = runJuce<float> (audio, list, gain);
    const double juceDouble = runJuce<double> (audio, list, gain);

    std::printf ("Output equaliser, stereo %.0f Hz, %d s of noise, %d sections per channel (8 bands, two 48 "
                 "dB/oct cuts)\n",
                 benchRate,
                 benchSeconds,
                 sections);
    const auto line = [&] (const char* label, double seconds) {
        std::printf (
            "  %-52s real-time factor %8.0f  (%.1f ms)\n", label, audioSeconds / seconds, seconds * 1000.0);
    };
    line ("LoudnessEQ per hop and channel, steady", steady);
    line ("LoudnessEQ per hop and channel, gains automated", moving);
    line ("LoudnessEQ::process, 512-sample blocks, steady", host);
    line ("reference: plain cascade of the same sections", plain);
    line ("reference: juce::dsp::IIR::Filter<float> in series", juceFloat);
    line ("reference: juce::dsp::IIR::Filter<double> in series", juceDouble);
    std::printf ("  ratios (time): steady / plain %.2f, steady / JUCE float %.2f, steady / JUCE double %.2f, "
                 "automated / steady %.2f\n",
                 steady / plain,
                 steady / juceFloat,
                 steady / juceDouble,
                 moving / steady);
    return 0;
}
