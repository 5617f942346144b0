// The FIR contour filter: geometry per rate, the latency-aligned identity and dry path at every rate,
// crossfades, call-size invariance, the response of a bank kernel measured with a log sweep, channel
// layouts, gain reporting, clean failure, and no allocation on the audio path.

#include "ContourTestSupport.h"

#include "framework/core/dsp/PluginFFT.h"
#include "loudness/contour/LoudnessContourType.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
struct Rig
{
    explicit Rig (float rate, int phaseMode = 1, int channels = 2, int blockSamples = 0) : owner (rate)
    {
        owner.setInt (PARAM_INT_PHASE_MODE, phaseMode);
        if (blockSamples > 0)
            setBlockSamples (owner, blockSamples);
        filter.setOwner (&owner);
        numChannels = channels;
    }

    bool prepare (std::optional<juce::AudioChannelSet> set = std::nullopt)
    {
        return filter.prepare (numChannels, set, true, owner.params.getSampleRate());
    }

    // Filters a whole signal on one channel in calls of `call` samples (cycling through `calls`
    // when given), with the dry path alongside.
    std::vector<float>
    run (int channel, const std::vector<float>& x, int call, std::vector<float>* dry = nullptr)
    {
        std::vector<float> y (x.size()), d (x.size());
        for (std::size_t done = 0; done < x.size();)
        {
            const auto n = (int) std::min<std::size_t> ((std::size_t) call, x.size() - done);
            filter.processChannel (channel, x.data() + done, y.data() + done, n, 1.0);
            filter.pushInput (channel, x.data() + done, d.data() + done, n);
            owner.nextBlock();
            done += (std::size_t) n;
        }
        if (dry != nullptr)
            *dry = d;
        return y;
    }

    FakeContourOwner owner;
    LoudnessContourFIR filter;
    int numChannels = 2;
};

double maxStep (const std::vector<float>& y, std::size_t from, std::size_t to)
{
    double m = 0.0;
    for (auto i = from + 1; i < to; ++i)
        m = std::max (m, (double) std::abs (y[i] - y[i - 1]));
    return m;
}
} // namespace

TEST (ContourFilter, GeometryPerRate)
{
    struct Case
    {
        float rate;
        int length, latency, fftSize, hop, curve;
    };
    for (const auto& c : { Case { 22050, 3841, 1920, 8192, 4352, 4097 },
                           Case { 32000, 5377, 2688, 16384, 11008, 8193 },
                           Case { 44100, 7681, 3840, 16384, 8704, 8193 },
                           Case { 48000, 8193, 4096, 32768, 24576, 16385 },
                           Case { 96000, 13825, 6912, 32768, 18944, 16385 },
                           Case { 88200, 12703, 6351, 32768, 20066, 16385 },
                           Case { 192000, 27649, 13824, 65536, 37888, 32769 },
                           Case { 16000, 2305, 1152, 8192, 5888, 4097 },
                           Case { 46050, 6633, 3316, 16384, 9752, 8193 } })
    {
        SCOPED_TRACE (c.rate);
        Rig rig (c.rate, 1, 1);
        ASSERT_TRUE (rig.prepare());
        EXPECT_EQ (rig.filter.getKernelLength(), c.length);
        EXPECT_EQ (rig.filter.getLatency(), c.latency);
        EXPECT_EQ (rig.filter.getFftSize(), c.fftSize);
        EXPECT_EQ (rig.filter.getHopSize(), c.hop);
        EXPECT_EQ (rig.filter.getResponseSize(), c.curve);
    }
    Rig minimum (48000, 0, 1);
    ASSERT_TRUE (minimum.prepare());
    EXPECT_EQ (minimum.filter.getLatency(), 0);
    EXPECT_EQ (minimum.filter.getKernelLength(), 8193);
}

// With a flat setting (no level difference, 0 dB) the filtered output is the input delayed by the
// reported latency, exactly like the dry path, at every rate, including those whose resampled
// kernels have a fractional centre (88.2 and 176.4 kHz).
TEST (ContourFilter, FlatSettingMatchesDelayedDryAtEveryRate)
{
    for (float rate : { 16000.0f,
                        22050.0f,
                        32000.0f,
                        44100.0f,
                        46050.0f,
                        48000.0f,
                        88200.0f,
                        96000.0f,
                        176400.0f,
                        192000.0f })
    {
        SCOPED_TRACE (rate);
        Rig rig (rate, 1, 1);
        ASSERT_TRUE (rig.prepare());
        const auto x = noise ((int) rate / 2);
        std::vector<float> dry;
        const auto y = rig.run (0, x, rig.filter.getBlockSize(), &dry);
        const auto latency = (std::size_t) rig.filter.getLatency();
        double worst = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
        {
            worst = std::max (worst, (double) std::abs (y[i] - dry[i]));
            if (i >= latency)
            {
                ASSERT_EQ (dry[i], x[i - latency]);
            }
        }
        EXPECT_LT (worst, 1e-6);
    }
}

// Every loaded kernel is symmetric about the latency, also where resampling leaves a fractional
// centre, so kernels, the unit impulse and the dry path line up.
TEST (ContourFilter, ResampledKernelsAreCentredOnTheLatency)
{
    for (double rate : { 88200.0, 176400.0, 46050.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        const auto set = LoudnessContourKernelSet::acquire (rate, LoudnessContourKernelSet::phaseLinear);
        ASSERT_NE (set, nullptr);
        const int c = set->getLatency();
        ASSERT_EQ (c, (set->getKernelLength() - 1) / 2);
        EXPECT_EQ (set->getIdentity()[c], 1.0f);
        for (int type = 3; type <= 5; ++type)
            for (int slot : { 1, 10, 50, 110, 119 })
            {
                const auto* k = set->getKernel (type, slot);
                double peak = 0.0, asymmetry = 0.0;
                for (int j = 0; j <= c; ++j)
                {
                    peak = std::max (peak, (double) std::abs (k[c - j]));
                    asymmetry = std::max (asymmetry, (double) std::abs (k[c - j] - k[c + j]));
                }
                EXPECT_LT (asymmetry, 1e-4 * peak) << "type " << type << " slot " << slot;
            }
    }
}

// Switching contours on a steady sine crossfades from one steady output to the other: no step is
// larger than the crossfade's own, in minimum and in linear phase (where the fade is delayed by the
// latency and must not be cut off when the next block starts). In calls of a whole hop and of a third
// of one (partial convolution blocks, where a fade's calls before and after its ramp convolve one
// slot only and the other slot's share of the older windows is summed when first needed); the fade
// spans the call that saw the change.
TEST (ContourFilter, ContourSwitchCrossfadesWithoutSteps)
{
    for (const auto& mode : { std::pair { 0, 1 }, { 1, 1 }, { 0, 3 }, { 1, 3 } })
    {
        const int phaseMode = mode.first, callDivisor = mode.second;
        SCOPED_TRACE (testing::Message()
                      << "phase mode " << phaseMode << ", calls of 1/" << callDivisor << " hop");
        const float rate = 48000.0f;
        const auto x = sine (3 * 48000, 60.0, rate);
        const auto render = [&] (int startType, int switchType, int switchAt) {
            Rig rig (rate, phaseMode, 1);
            setImmediate (rig.owner);
            rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -30.0f);
            rig.owner.setInt (PARAM_INT_SPL_CONTOUR_TYPE, startType);
            EXPECT_TRUE (rig.prepare());
            const int block = rig.filter.getBlockSize() / callDivisor;
            std::vector<float> y (x.size());
            for (std::size_t done = 0; done < x.size(); done += (std::size_t) block)
            {
                if ((int) done >= switchAt)
                    rig.owner.setInt (PARAM_INT_SPL_CONTOUR_TYPE, switchType);
                const auto n = (int) std::min<std::size_t> ((std::size_t) block, x.size() - done);
                rig.filter.processChannel (0, x.data() + done, y.data() + done, n, 1.0);
                rig.owner.nextBlock();
            }
            return std::make_pair (y, block);
        };
        const int switchAt = 48000;
        const auto [oldOnly, block] = render (0, 0, (int) x.size());
        const auto newOnly = render (2, 2, (int) x.size()).first;
        const auto switched = render (0, 2, switchAt).first;

        const auto from = (std::size_t) switchAt / 2, to = x.size();
        double difference = 0.0, peak = 0.0;
        for (auto i = from; i < to; ++i)
        {
            difference = std::max (difference, (double) std::abs (newOnly[i] - oldOnly[i]));
            peak = std::max (peak, (double) std::abs (oldOnly[i]));
        }
        ASSERT_GT (difference, 0.1 * peak); // the two contours really differ at 60 Hz
        const auto allowed =
            std::max (maxStep (oldOnly, from, to), maxStep (newOnly, from, to)) + difference / block + 1e-5;
        EXPECT_LE (maxStep (switched, from, to), allowed);
        // The block that sees the change blends linearly, (i + 1) / block, delayed by the latency.
        const auto start = (std::size_t) ((switchAt + block - 1) / block * block);
        const auto latency = phaseMode == 0 ? 0 : 4096;
        for (auto i = start; i < start + (std::size_t) (latency + 2 * block); ++i)
        {
            const auto w = std::clamp ((double) ((long) (i - start) - latency + 1) / block, 0.0, 1.0);
            ASSERT_NEAR (switched[i], (1.0 - w) * oldOnly[i] + w * newOnly[i], 1e-5) << i;
        }
        // Before the switch the old output, long after it the new one.
        EXPECT_NEAR (switched[(std::size_t) switchAt - 10], oldOnly[(std::size_t) switchAt - 10], 1e-5);
        EXPECT_NEAR (switched[to - 10], newOnly[to - 10], 1e-5);
    }
}

// The same stream through calls of every size gives the same output: 1, odd, the block size,
// varying, and longer than the block size.
TEST (ContourFilter, OutputDoesNotDependOnCallSizes)
{
    for (int phaseMode : { 0, 1 })
    {
        SCOPED_TRACE (phaseMode);
        const auto x = noise (20000);
        std::vector<float> reference;
        for (int call : { 441, 1, 7, 1000, 3 * 441 + 5 })
        {
            Rig rig (44100.0f, phaseMode, 1, 441);
            rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -15.0f);
            setImmediate (rig.owner);
            ASSERT_TRUE (rig.prepare());
            const auto y = rig.run (0, x, call);
            if (reference.empty())
            {
                reference = y;
                continue;
            }
            double worst = 0.0;
            for (std::size_t i = 0; i < x.size(); ++i)
                worst = std::max (worst, (double) std::abs (y[i] - reference[i]));
            EXPECT_LT (worst, 1e-6) << "call " << call;
        }
    }
}

// The null test of the single-precision convolution: the float road (float transforms, float
// spectra) against the double-precision road on the same programme, with the kernel moving every hop
// (a crossfade in each), at three rates and both phase modes. The difference stays below -130 dBFS
// (measured: -141 dBFS, 1.5 units in the last place of the output); the unit-impulse road (no level
// difference: the defaults) is bit-exact.
TEST (ContourFilter, SinglePrecisionNullTestAgainstDouble)
{
    constexpr double boundDbfs = -130.0;
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
        for (const int phaseMode : { 0, 1 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, phase mode " << phaseMode);
            const int length = (int) rate * 3;
            // Noise peaking near full scale, under a slow envelope.
            auto x = noise (length, 4242);
            for (int i = 0; i < length; ++i)
                x[(std::size_t) i] *= (float) (1.6 * (0.3 + 0.2 * std::sin (i * 6.0 / rate)));
            const auto render = [&] (bool doublePrecision, bool moving) {
                Rig rig (rate, phaseMode, 2);
                rig.owner.doublePrecision = doublePrecision;
                setImmediate (rig.owner);
                EXPECT_TRUE (rig.prepare());
                EXPECT_EQ (rig.filter.isDoublePrecision(), doublePrecision);
                const int hop = rig.filter.getBlockSize();
                std::vector<float> y ((std::size_t) length * 2);
                for (int done = 0, block = 0; done + hop <= length; done += hop, ++block)
                {
                    if (moving)
                        rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -24.0f + 0.37f * (float) (block % 60));
                    for (int c = 0; c < 2; ++c)
                        rig.filter.processChannel (c,
                                                   x.data() + done,
                                                   y.data() + (std::size_t) c * (std::size_t) length +
                                                       (std::size_t) done,
                                                   hop,
                                                   1.0);
                    rig.owner.nextBlock();
                }
                return y;
            };
            const auto single = render (false, true), reference = render (true, true);
            double worst = 0.0, peak = 0.0;
            for (std::size_t i = 0; i < single.size(); ++i)
            {
                worst = std::max (worst, (double) std::abs (single[i] - reference[i]));
                peak = std::max (peak, (double) std::abs (reference[i]));
            }
            EXPECT_GT (peak, 0.1) << "the filter passed the programme";
            EXPECT_LT (20.0 * std::log10 (std::max (worst, 1e-30)), boundDbfs) << "max difference " << worst;
            EXPECT_TRUE (render (false, false) == render (true, false)) << "the unit impulse is exact";
        }
}

// The filter reads input of its own precision where it lies and writes its own precision straight to
// the output; other types go through its buffers. Every road gives the same samples to the bit, in
// place too, with the kernel moving every hop (a crossfade in each), unit kernels at the start, and
// both precisions of the convolution.
TEST (ContourFilter, OutputIsTheSameForEveryBufferTypeAndInPlace)
{
    constexpr float rate = 48000.0f;
    const int length = (int) rate * 2;
    const auto x = noise (length, 99);
    enum Road
    {
        FLOAT_TO_FLOAT,
        IN_PLACE,
        FLOAT_TO_DOUBLE,
        DOUBLE_TO_FLOAT,
        DOUBLE_IN_PLACE
    };
    for (const bool doublePrecision : { false, true })
    {
        SCOPED_TRACE (doublePrecision ? "double-precision convolution" : "single-precision convolution");
        const auto render = [&] (Road road) {
            Rig rig (rate, 1, 2);
            rig.owner.doublePrecision = doublePrecision;
            setImmediate (rig.owner);
            EXPECT_TRUE (rig.prepare());
            const int hop = rig.filter.getBlockSize();
            std::vector<float> y ((std::size_t) length * 2);
            std::vector<float> floats ((std::size_t) hop);
            std::vector<double> doubles ((std::size_t) hop), doublesOut ((std::size_t) hop);
            for (int done = 0, block = 0; done + hop <= length; done += hop, ++block)
            {
                if (block >= 4)
                    rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -24.0f + 0.37f * (float) (block % 60));
                for (int c = 0; c < 2; ++c)
                {
                    const float* in = x.data() + done;
                    float* out = y.data() + (std::size_t) c * (std::size_t) length + (std::size_t) done;
                    switch (road)
                    {
                        case FLOAT_TO_FLOAT:
                            rig.filter.processChannel (c, in, out, hop, 1.0);
                            break;
                        case IN_PLACE:
                            std::copy (in, in + hop, out);
                            rig.filter.processChannel (c, out, out, hop, 1.0);
                            break;
                        case FLOAT_TO_DOUBLE:
                            rig.filter.processChannel (c, in, doublesOut.data(), hop, 1.0);
                            for (int i = 0; i < hop; ++i)
                                out[i] = (float) doublesOut[(std::size_t) i];
                            break;
                        case DOUBLE_TO_FLOAT:
                            std::copy (in, in + hop, doubles.begin());
                            rig.filter.processChannel (c, doubles.data(), out, hop, 1.0);
                            break;
                        case DOUBLE_IN_PLACE:
                            std::copy (in, in + hop, doubles.begin());
                            rig.filter.processChannel (c, doubles.data(), doubles.data(), hop, 1.0);
                            for (int i = 0; i < hop; ++i)
                                out[i] = (float) doubles[(std::size_t) i];
                            break;
                    }
                }
                rig.owner.nextBlock();
            }
            return y;
        };
        const auto reference = render (FLOAT_TO_FLOAT);
        double peak = 0.0;
        for (const float v : reference)
            peak = std::max (peak, (double) std::abs (v));
        EXPECT_GT (peak, 0.1) << "the filter passed the programme";
        for (const auto road : { IN_PLACE, FLOAT_TO_DOUBLE, DOUBLE_TO_FLOAT, DOUBLE_IN_PLACE })
            EXPECT_TRUE (render (road) == reference) << "road " << (int) road;
    }
}

// A log sweep through the filter at 60 phon listening level against an 80 phon reference (one bank
// kernel, no interpolation) follows the tables' difference curve relative to 1 kHz within 0.5 dB
// from 50 Hz to 16 kHz.
TEST (ContourFilter, SweepFollowsTheTablesDifference)
{
    for (float rate : { 44100.0f, 48000.0f })
        for (int splType : { 0, 1, 2 })
        {
            SCOPED_TRACE (std::to_string (rate) + " type choice " + std::to_string (splType));
            Rig rig (rate, 1, 1);
            setImmediate (rig.owner);
            rig.owner.setInt (PARAM_INT_SPL_CONTOUR_TYPE, splType);
            rig.owner.setFloat (PARAM_FLOAT_REFERENCE_SPL, 80.0f);
            rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -20.0f);
            ASSERT_TRUE (rig.prepare());

            const int sweepLength = (int) (2.0 * rate);
            const int length = 1 << 19;
            std::vector<float> x ((std::size_t) length, 0.0f);
            const double f0 = 10.0, f1 = 0.48 * rate, duration = sweepLength / rate;
            const double k = std::log (f1 / f0);
            for (int i = 0; i < sweepLength; ++i)
            {
                const double t = i / rate;
                const double fade = std::min ({ 1.0, i / 2000.0, (sweepLength - i) / 2000.0 });
                x[(std::size_t) i] =
                    (float) (0.5 * fade *
                             std::sin (2 * M_PI * f0 * duration / k * (std::exp (t * k / duration) - 1.0)));
            }
            const auto y = rig.run (0, x, rig.filter.getBlockSize());

            PluginFFT fft;
            ASSERT_TRUE (fft.prepare (length, 0, 0.0));
            std::vector<double> xs ((std::size_t) length), ys ((std::size_t) length);
            std::copy (x.begin(), x.end(), xs.begin());
            std::copy (y.begin(), y.end(), ys.begin());
            fft.performForward (xs.data(), xs.data());
            fft.performForward (ys.data(), ys.data());
            const auto responseDb = [&] (double f) {
                const auto bin = (int) std::lround (f * length / rate);
                const auto power = [] (const std::vector<double>& s, int b) {
                    return s[(size_t) (2 * b)] * s[(size_t) (2 * b)] +
                           s[(size_t) (2 * b + 1)] * s[(size_t) (2 * b + 1)];
                };
                double px = 0.0, py = 0.0;
                for (int b = bin - 2; b <= bin + 2; ++b)
                {
                    px += power (xs, b);
                    py += power (ys, b);
                }
                return 10.0 * std::log10 (py / px);
            };
            const int type = splContourToLoudnessContourType (splType);
            const auto tableDb = [&] (double f) {
                return (double) interpolateContourResponse (type, false, (float) f, 80.0f).first -
                       (double) interpolateContourResponse (type, false, (float) f, 60.0f).first;
            };
            const auto at1k = responseDb (1000.0), table1k = tableDb (1000.0);
            double worst = 0.0, worstAt = 0.0;
            for (double f = 50.0; f <= 16000.0; f *= std::pow (2.0, 1.0 / 12.0))
            {
                const auto error = std::abs ((responseDb (f) - at1k) - (tableDb (f) - table1k));
                if (error > worst)
                {
                    worst = error;
                    worstAt = f;
                }
            }
            EXPECT_LT (worst, 0.5) << "at " << worstAt << " Hz";
        }
}

// LFE channels of an unlinked type get the unit impulse times the gain and stay out of the mean
// gain (which still divides by every channel); a linked type makes every channel follow channel 0.
TEST (ContourFilter, LayoutsLinkingAndMeanGain)
{
    Rig rig (48000.0f, 1, 6);
    setImmediate (rig.owner);
    rig.owner.setInt (PARAM_INT_LOUDNESS_TYPE_V2, 0);
    rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -10.0f);
    ASSERT_TRUE (rig.prepare (juce::AudioChannelSet::create5point1()));
    const auto layout = juce::AudioChannelSet::create5point1();
    int lfe = -1;
    for (int c = 0; c < 6; ++c)
        if (layout.getTypeOfChannel (c) == juce::AudioChannelSet::LFE)
            lfe = c;
    ASSERT_GE (lfe, 0);
    EXPECT_TRUE (rig.filter.getAppliedSettings (lfe).bypass);
    EXPECT_FALSE (rig.filter.getAppliedSettings (0).bypass);
    EXPECT_NEAR (rig.filter.getMeanGain(), 5.0f * -10.0f / 6.0f, 1e-4f);

    // The LFE output is the input scaled by -10 dB and delayed by the latency.
    const auto x = noise (20000);
    const auto y = rig.run (lfe, x, rig.filter.getBlockSize());
    const auto g = std::pow (10.0, -0.5);
    for (std::size_t i = (std::size_t) rig.filter.getLatency(); i < x.size(); i += 97)
        EXPECT_NEAR (y[i], g * x[i - (std::size_t) rig.filter.getLatency()], 1e-6);

    // Mode 1 subtracts the offset; another mode adds nothing.
    rig.owner.setInt (PARAM_INT_MARIVANE_MODE_V2, 3);
    EXPECT_NEAR (rig.filter.getMeanGain(), 5.0f * -10.0f / 6.0f, 1e-4f);

    Rig linked (48000.0f, 1, 6);
    setImmediate (linked.owner);
    linked.owner.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY_LINKED);
    linked.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -10.0f);
    ASSERT_TRUE (linked.prepare (juce::AudioChannelSet::create5point1()));
    EXPECT_FALSE (linked.filter.getAppliedSettings (lfe).bypass);
    linked.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -20.0f);
    float out[64], in[64] = {};
    linked.filter.processChannel (3, in, out, 64, 1.0); // not channel 0: changes nothing
    EXPECT_NEAR (linked.filter.getAppliedSettings (3).levelOffset, -10.0f, 1e-4f);
    linked.filter.processChannel (0, in, out, 64, 1.0);
    for (int c = 0; c < 6; ++c)
    {
        EXPECT_NEAR (linked.filter.getAppliedSettings (c).levelOffset, -20.0f, 1e-4f) << c;
        // Every linked channel's ramp moves toward channel 0's targets.
        EXPECT_NEAR (linked.filter.getTargetValues (c).marivaneGain, -20.0f, 1e-4f) << c;
    }
    EXPECT_EQ (linked.filter.getTargetValues (6).marivaneGain, 0.0f);
    EXPECT_EQ (linked.filter.getTargetValues (-1).marivaneGain, 0.0f);
    // The LFE channel stays out of the mean whatever the linking.
    EXPECT_NEAR (linked.filter.getMeanGain(), 5.0f * -20.0f / 6.0f, 1e-4f);
}

// Mode 3 is a pure gain; a bypassed call (no output) still advances the filter.
TEST (ContourFilter, PureGainAndBypassedCalls)
{
    Rig rig (44100.0f, 1, 1);
    setImmediate (rig.owner);
    rig.owner.setInt (PARAM_INT_MARIVANE_MODE_V2, 3);
    rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -6.0f);
    ASSERT_TRUE (rig.prepare());
    EXPECT_EQ (rig.filter.getAppliedSettings (0).levelOffset, 0.0f);
    const auto x = noise (30000);
    const auto block = rig.filter.getBlockSize();
    std::vector<float> y (x.size());
    for (std::size_t done = 0; done < x.size(); done += (std::size_t) block)
    {
        const auto n = (int) std::min<std::size_t> ((std::size_t) block, x.size() - done);
        // Every other block is bypassed: no output written, state advances.
        rig.filter.processChannel (0,
                                   x.data() + done,
                                   (done / (std::size_t) block) % 2 == 0 ? y.data() + done : (float*) nullptr,
                                   n,
                                   1.0);
    }
    const auto g = std::pow (10.0, -6.0 / 20.0);
    const auto d = (std::size_t) rig.filter.getLatency();
    for (std::size_t i = d; i < x.size(); ++i)
        if (((i / (std::size_t) block) % 2) == 0)
        {
            ASSERT_NEAR (y[i], g * x[i - d], 1e-6) << i;
        }
}

// A failing load leaves the filter released (pass-through, latency 0) and reports false; no
// exception reaches the caller.
TEST (ContourFilter, FailedPreparationIsClean)
{
    LoudnessContourKernelSet::LoadOptions options;
    options.failingTask = 200;
    LoudnessContourKernelSet::setLoadOptionsForTesting (&options);
    Rig rig (44100.0f, 1, 2);
    const bool prepared = rig.prepare();
    LoudnessContourKernelSet::setLoadOptionsForTesting (nullptr);
    EXPECT_FALSE (prepared);
    EXPECT_FALSE (rig.filter.isPrepared());
    EXPECT_EQ (rig.filter.getLatency(), 0);
    EXPECT_EQ (rig.filter.getKernelSet(), nullptr);
    float in[16], out[16];
    for (int i = 0; i < 16; ++i)
        in[i] = (float) i;
    rig.filter.processChannel (0, in, out, 16, 2.0);
    EXPECT_EQ (out[5], 2.5f);
    // A later prepare works again.
    EXPECT_TRUE (rig.prepare());
    EXPECT_EQ (rig.filter.getLatency(), 3840);
}

// Steady processing, continuous ramps and crossfades allocate nothing, on both precisions and in
// both phase modes, with the dry path alongside.
TEST (ContourFilter, ProcessingDoesNotAllocate)
{
    for (int phaseMode : { 0, 1 })
    {
        SCOPED_TRACE (phaseMode);
        Rig rig (48000.0f, phaseMode, 2);
        rig.owner.setInt (PARAM_INT_LOUDNESS_TYPE_V2, 0);
        ASSERT_TRUE (rig.prepare());
        const int block = rig.filter.getBlockSize();
        const auto x = noise (4 * block);
        std::vector<double> xd (x.begin(), x.end()), yd (x.size()), dd (x.size());
        std::vector<float> y (x.size()), d (x.size());
        const auto run = [&] (int blocks, bool ramp) {
            for (int b = 0; b < blocks; ++b)
            {
                if (ramp)
                    rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -20.0f + (float) (b % 40));
                for (int c = 0; c < 2; ++c)
                {
                    const auto offset = (std::size_t) ((b % 3) * block);
                    rig.filter.processChannel (c, x.data() + offset, y.data(), block, 1.0);
                    rig.filter.pushInput (c, x.data() + offset, d.data(), block);
                    rig.filter.processChannel (c, xd.data() + offset, yd.data(), block, 1.0);
                    rig.filter.pushInput (c, xd.data() + offset, dd.data(), block);
                    rig.filter.processChannel (c, x.data(), (float*) nullptr, 37, 1.0);
                    rig.filter.pushInput (c, x.data(), 37);
                    rig.filter.processChannel (c, x.data(), y.data(), 3 * block + 1, 1.0);
                    rig.filter.pushInput (c, x.data(), d.data(), 3 * block + 1);
                }
                (void) rig.filter.getMeanGain();
                rig.owner.nextBlock();
            }
        };
        run (20, true); // warm-up
        allocation_counter::ScopedCount count;
        run (30, false);
        run (30, true);
        EXPECT_EQ (count.allocations(), 0u);
    }
}

// The kernel follows the grid: a level pair on the grid reads one bank kernel; between rows, an even
// mix; below 2 dB of difference a blend with the unit impulse; beyond 100 dB the corner kernel.
TEST (ContourFilter, KernelInterpolationAndBlend)
{
    struct Case
    {
        float reference, gain;
        int slotA, slotB;
        double shareA, shareB, unitShare;
    };
    const auto set = LoudnessContourKernelSet::acquire (44100.0, LoudnessContourKernelSet::phaseLinear);
    for (const auto& c : { Case { 100.0f, -30.0f, 5 * 11 + 8, -1, 1.0, 0.0, 0.0 },
                           Case { 100.0f, -25.0f, 5 * 11 + 8, 6 * 11 + 8, 0.5, 0.5, 0.0 },
                           Case { 83.0f, -1.0f, -1, -1, 0.0, 0.0, 0.5 },
                           Case { 140.0f, -150.0f, 0 * 11 + 10, -1, 1.0, 0.0, 0.0 } })
    {
        SCOPED_TRACE (std::to_string (c.reference) + " / " + std::to_string (c.gain));
        Rig rig (44100.0f, 1, 1);
        setImmediate (rig.owner);
        rig.owner.setFloat (PARAM_FLOAT_MARIVANE_MIN, -200.0f);
        rig.owner.setFloat (PARAM_FLOAT_MARIVANE_MAX, 200.0f);
        rig.owner.setFloat (PARAM_FLOAT_REFERENCE_SPL, c.reference);
        rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, c.gain);
        ASSERT_TRUE (rig.prepare());
        rig.filter.buildKernel (0);
        const auto* k = rig.filter.getKernelBuffer();
        const auto g = std::pow (10.0, c.gain / 20.0);
        const int type = LOUDNESS_CONTOUR_ISO226_2023; // the default SPL contour choice
        double worst = 0.0;
        for (int i = 0; i < set->getKernelLength(); ++i)
        {
            double expected = c.unitShare * set->getIdentity()[i];
            if (c.slotA >= 0)
                expected += c.shareA * set->getKernel (type, c.slotA)[i];
            if (c.slotB >= 0)
                expected += c.shareB * set->getKernel (type, c.slotB)[i];
            if (c.slotA < 0) // the blend's compensation half: A = 83 - 1 = 82, B = 83
                expected += 0.5 * (0.8 * 0.7 * set->getKernel (type, 6 * 11 + 6)[i] +
                                   0.8 * 0.3 * set->getKernel (type, 6 * 11 + 7)[i] +
                                   0.2 * 0.7 * set->getKernel (type, 7 * 11 + 6)[i] +
                                   0.2 * 0.3 * set->getKernel (type, 7 * 11 + 7)[i]);
            worst = std::max (worst, std::abs (k[i] - g * expected));
        }
        EXPECT_LT (worst, 1e-6 * std::max (1.0, g * 10.0));
    }
}

// A kernel change costs no transform: the new kernel goes in as the weighted sum of the bank
// kernels' partition spectra. Against a filter that must transform every kernel (its contour type's
// spectra are not made yet), the output of a reference level moving every block (as adaptive SPL
// moves it) differs by single-precision rounding alone, in both phase modes and at 44.1 kHz (whose
// 30 ms hop is its partition size); spectra handed over later take over the installs.
TEST (ContourFilter, KernelChangesUseSharedSpectraAndMatchTransformedKernels)
{
    for (const float rate : { 48000.0f, 44100.0f })
        for (const int phaseMode : { 0, 1 })
        {
            SCOPED_TRACE (std::to_string (rate) + " phase " + std::to_string (phaseMode));
            const auto x = noise ((int) rate * 2, 5);
            const auto render = [&] (Rig& rig) {
                std::vector<float> y (x.size());
                const int block = rig.filter.getBlockSize();
                int step = 0;
                for (std::size_t done = 0; done < x.size(); done += (std::size_t) block, ++step)
                {
                    rig.owner.setFloat (PARAM_FLOAT_REFERENCE_SPL, 80.0f + 1.1f * (float) (step % 30));
                    const auto n = (int) std::min<std::size_t> ((std::size_t) block, x.size() - done);
                    rig.filter.processChannel (0, x.data() + done, y.data() + done, n, 1.0);
                    rig.owner.nextBlock();
                }
                return y;
            };
            const auto configure = [] (Rig& rig, int splChoice) {
                setImmediate (rig.owner);
                rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -20.0f);
                rig.owner.setInt (PARAM_INT_SPL_CONTOUR_TYPE, splChoice);
            };
            Rig spectral (rate, phaseMode, 1);
            configure (spectral, 0);
            ASSERT_TRUE (spectral.prepare());
            const int type = splContourToLoudnessContourType (0);
            ASSERT_TRUE (spectral.filter.hasSpectra (type));
            EXPECT_EQ (spectral.filter.getPartitionSize(), (int) std::lround (rate * 0.03));

            // Prepared for another contour, then switched: this one transforms every kernel.
            Rig transformed (rate, phaseMode, 1);
            configure (transformed, 2);
            ASSERT_TRUE (transformed.prepare());
            transformed.owner.setInt (PARAM_INT_SPL_CONTOUR_TYPE, 0);
            ASSERT_FALSE (transformed.filter.hasSpectra (type));

            const auto builds = spectral.filter.getKernelBuildCount();
            const auto installsBefore = transformed.filter.getSpectralInstallCount();
            const auto a = render (spectral);
            const auto b = render (transformed);
            EXPECT_GT (spectral.filter.getKernelBuildCount() - builds, 10u);
            EXPECT_EQ (spectral.filter.getSpectralInstallCount(), spectral.filter.getKernelBuildCount());
            EXPECT_EQ (transformed.filter.getSpectralInstallCount(), installsBefore);
            EXPECT_EQ (transformed.filter.takeWantedSpectraType(), type);
            EXPECT_EQ (transformed.filter.takeWantedSpectraType(), 0);

            // After the crossfade from the other contour the second filter started with.
            double worst = 0.0, peak = 0.0;
            for (auto i = (std::size_t) (rate / 4); i < x.size(); ++i)
            {
                worst = std::max (worst, (double) std::abs (a[i] - b[i]));
                peak = std::max (peak, (double) std::abs (b[i]));
            }
            EXPECT_GT (peak, 0.05);
            EXPECT_LT (worst, 1e-7) << "far below the 1e-5 these tests allow elsewhere";

            // Spectra made off the audio thread and handed over serve the next changes.
            transformed.filter.adoptSpectra (transformed.filter.getKernelSet()->acquireSpectra (
                transformed.filter.getPartitionSize(), type));
            EXPECT_TRUE (transformed.filter.hasSpectra (type));
            (void) render (transformed);
            EXPECT_GT (transformed.filter.getSpectralInstallCount() - installsBefore, 10u);
            // Shared: both filters hold the one object their kernel set made.
            EXPECT_EQ (
                spectral.filter.getKernelSet()->acquireSpectra (spectral.filter.getPartitionSize(), type),
                transformed.filter.getKernelSet()->acquireSpectra (transformed.filter.getPartitionSize(),
                                                                   type));
        }
}

// The host's bypass skips the convolution: the ramps and kernels go on following the settings, the
// convolver only records the input, and once processing resumes the output is what a filter that
// processed all along gives (in linear phase once that one's crossfades, each a latency longer than
// a block, have caught up). The flat setting (no level difference, the defaults) is the unit impulse:
// the filtered output is the input delayed and scaled, in every phase mode.
TEST (ContourFilter, BypassAndUnitKernelsSkipTheConvolution)
{
    for (const int phaseMode : { 0, 1 })
    {
        SCOPED_TRACE (phaseMode);
        const float rate = 48000.0f;
        const auto x = noise ((int) rate * 4, 9);
        const auto render = [&] (bool bypassSecondSecond) {
            Rig rig (rate, phaseMode, 1);
            setImmediate (rig.owner);
            rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -20.0f);
            EXPECT_TRUE (rig.prepare());
            const int block = rig.filter.getBlockSize();
            std::vector<float> y (x.size());
            int step = 0;
            for (std::size_t done = 0; done < x.size(); done += (std::size_t) block, ++step)
            {
                // The level moves until processing resumes, then holds.
                if (done < 2 * (std::size_t) rate)
                    rig.owner.setFloat (PARAM_FLOAT_REFERENCE_SPL, 80.0f + 1.1f * (float) (step % 30));
                const auto n = (int) std::min<std::size_t> ((std::size_t) block, x.size() - done);
                if (bypassSecondSecond && done >= (std::size_t) rate && done < 2 * (std::size_t) rate)
                    rig.filter.skipChannel (0, x.data() + done, n);
                else
                    rig.filter.processChannel (0, x.data() + done, y.data() + done, n, 1.0);
                rig.owner.nextBlock();
            }
            return std::make_pair (y, block);
        };
        const auto [all, block] = render (false);
        const auto bypassed = render (true).first;
        const auto resume =
            (2 * (std::size_t) rate + (std::size_t) block - 1) / (std::size_t) block * (std::size_t) block;
        // A linear-phase crossfade lasts a latency longer than a block, and a newer kernel waits for
        // it: the filter that processed all along may still be two fades behind.
        const auto from = resume + (phaseMode == 0 ? 0 : (std::size_t) (2 * (4096 + block) + block));
        for (std::size_t i = 0; i < (std::size_t) rate; ++i)
            ASSERT_EQ (bypassed[i], all[i]) << i;
        for (auto i = from; i < x.size(); ++i)
            ASSERT_NEAR (bypassed[i], all[i], 1e-7) << i;

        // Flat: the unit impulse times the output gain, through a gain change's crossfade.
        Rig flat (rate, phaseMode, 1);
        setImmediate (flat.owner);
        flat.owner.setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, -6.0f);
        ASSERT_TRUE (flat.prepare());
        const int latency = flat.filter.getLatency();
        std::vector<float> y (x.size());
        for (std::size_t done = 0; done < x.size(); done += (std::size_t) block)
        {
            flat.owner.setFloat (PARAM_FLOAT_REFERENCE_SPL,
                                 70.0f + (float) ((done / (std::size_t) block) % 7));
            if (done == resume)
                flat.owner.setFloat (PARAM_FLOAT_OUTPUT_GAIN_V2, -12.0f);
            const auto n = (int) std::min<std::size_t> ((std::size_t) block, x.size() - done);
            flat.filter.processChannel (0, x.data() + done, y.data() + done, n, 1.0);
            flat.owner.nextBlock();
        }
        const auto g6 = std::pow (10.0, -6.0 / 20.0), g12 = std::pow (10.0, -12.0 / 20.0);
        for (std::size_t i = (std::size_t) latency; i < x.size(); ++i)
        {
            const auto delayed = (double) x[i - (std::size_t) latency];
            if (i < resume)
                ASSERT_NEAR (y[i], g6 * delayed, 1e-6) << i;
            else if (i >= resume + (std::size_t) (latency + block))
                ASSERT_NEAR (y[i], g12 * delayed, 1e-6) << i;
            else
            {
                // The crossfade in between: a gain from -6 to -12 dB on the delayed input.
                ASSERT_LE (std::abs (y[i]), g6 * std::abs (delayed) + 1e-6) << i;
                ASSERT_GE (std::abs (y[i]), g12 * std::abs (delayed) - 1e-6) << i;
            }
        }
    }
}

// Curves: after prepare and after every rebuild the channel's curve changes and is the kernel's
// magnitude response (gain included).
TEST (ContourFilter, CurvesFollowTheKernel)
{
    Rig rig (48000.0f, 1, 2);
    setImmediate (rig.owner);
    rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -12.0f);
    ASSERT_TRUE (rig.prepare());
    EXPECT_TRUE (rig.filter.takeCurveChanged (0));
    EXPECT_FALSE (rig.filter.takeCurveChanged (0));
    EXPECT_FALSE (rig.filter.takeCurveChanged (7));
    const auto size = rig.filter.getResponseSize();
    std::vector<float> curve ((std::size_t) size);
    rig.filter.copyCurve (1, curve.data(), 0);
    const auto bin1k = (std::size_t) std::lround (1000.0 * rig.filter.getFftSize() / 48000.0);
    EXPECT_NEAR (20.0 * std::log10 (curve[bin1k]), -12.0, 0.1);
    const auto bin50 = (std::size_t) std::lround (50.0 * rig.filter.getFftSize() / 48000.0);
    EXPECT_GT (20.0 * std::log10 (curve[bin50]), -12.0 + 3.0); // the bass is lifted

    rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -6.0f);
    float in[64] = {}, out[64];
    rig.filter.processChannel (0, in, out, 64, 1.0);
    EXPECT_TRUE (rig.filter.takeCurveChanged (0));
    EXPECT_TRUE (rig.filter.takeCurveChanged (1)); // linked by default: channel 1 follows channel 0
    EXPECT_NEAR (20.0 * std::log10 (rig.filter.getCurve (1, 0)[bin1k]), -6.0, 0.1);
    EXPECT_EQ (rig.filter.getGainRange (0).first, -30.0f);
}

// The curve is the magnitude of the kernel's transform at every bin, DC and Nyquist included, for
// each kernel in turn: checked against a direct DFT of the kernel after two kernel changes, so storage
// that a previous curve's transform left behind would show.
TEST (ContourFilter, CurveIsTheKernelsMagnitudeAtEveryBin)
{
    Rig rig (48000.0f, 1, 1);
    setImmediate (rig.owner);
    rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -12.0f);
    ASSERT_TRUE (rig.prepare());
    const int n = rig.filter.getFftSize();
    const auto size = rig.filter.getResponseSize();
    ASSERT_EQ (size, n / 2 + 1);
    ASSERT_TRUE (rig.filter.takeCurveChanged (0));
    float in[64] = {}, out[64];
    for (const float gain : { -3.0f, -20.0f })
    {
        SCOPED_TRACE (gain);
        rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, gain);
        // A change waits for the crossfade of the one before: blocks until the curve follows.
        bool changed = false;
        for (int block = 0; block < 1000 && ! changed; ++block)
        {
            rig.filter.processChannel (0, in, out, 64, 1.0);
            rig.owner.nextBlock();
            changed = rig.filter.takeCurveChanged (0);
        }
        ASSERT_TRUE (changed);
        const auto* kernel = rig.filter.getKernelBuffer();
        const auto* curve = rig.filter.getCurve (0, 0);
        double peak = 0.0;
        for (int k = 0; k < size; ++k)
            peak = std::max (peak, (double) curve[k]);
        ASSERT_GT (peak, 0.0);
        std::vector<int> bins { 0, 1, 2, size - 2, size - 1 };
        for (int k = 3; k < size - 2; k = k * 5 / 4 + 1)
            bins.push_back (k);
        for (const int k : bins)
        {
            double re = 0.0, im = 0.0;
            for (int i = 0; i < rig.filter.getKernelLength(); ++i)
            {
                const double phase =
                    -2.0 * juce::MathConstants<double>::pi * (double) ((std::int64_t) k * i % n) / (double) n;
                re += kernel[i] * std::cos (phase);
                im += kernel[i] * std::sin (phase);
            }
            EXPECT_NEAR (curve[k], std::hypot (re, im), 1e-4 * peak) << "bin " << k;
        }
    }
}

// Curves nobody looks at are not computed: a kernel change only marks them stale, and switching them
// on again brings every channel's curve up to date with its next processed block.
TEST (ContourFilter, InactiveCurvesCatchUpWhenWantedAgain)
{
    Rig rig (48000.0f, 1, 2);
    setImmediate (rig.owner);
    rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -12.0f);
    ASSERT_TRUE (rig.prepare());
    (void) rig.filter.takeCurveChanged (0);
    (void) rig.filter.takeCurveChanged (1);
    const auto bin1k = (std::size_t) std::lround (1000.0 * rig.filter.getFftSize() / 48000.0);

    rig.filter.setCurvesActive (false);
    rig.owner.setFloat (PARAM_FLOAT_MARIVANE_V3, -6.0f);
    float in[64] = {}, out[64];
    rig.filter.processChannel (0, in, out, 64, 1.0);
    rig.filter.processChannel (1, in, out, 64, 1.0);
    EXPECT_FALSE (rig.filter.takeCurveChanged (0));
    EXPECT_FALSE (rig.filter.takeCurveChanged (1));
    EXPECT_NEAR (20.0 * std::log10 (rig.filter.getCurve (0, 0)[bin1k]), -12.0, 0.1) << "left as it was";

    rig.filter.setCurvesActive (true);
    rig.filter.processChannel (0, in, out, 64, 1.0);
    rig.filter.processChannel (1, in, out, 64, 1.0);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_TRUE (rig.filter.takeCurveChanged (c)) << c;
        EXPECT_NEAR (20.0 * std::log10 (rig.filter.getCurve (c, 0)[bin1k]), -6.0, 0.1) << c;
    }
}

// Filters prepared at the same time on different threads share one kernel set and then run
// independently.
TEST (ContourFilter, ConcurrentPreparationSharesKernels)
{
    constexpr int numFilters = 4;
    std::vector<std::unique_ptr<Rig>> rigs;
    for (int i = 0; i < numFilters; ++i)
        rigs.push_back (std::make_unique<Rig> (32000.0f, i % 2, 2));
    std::vector<std::thread> threads;
    std::vector<int> results (numFilters, -1);
    for (int i = 0; i < numFilters; ++i)
        threads.emplace_back ([&, i] {
            results[(std::size_t) i] = rigs[(std::size_t) i]->prepare() ? 1 : 0;
            const auto x = noise (8000, (std::uint32_t) i + 1);
            (void) rigs[(std::size_t) i]->run (1, x, 333);
        });
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < numFilters; ++i)
        EXPECT_EQ (results[(std::size_t) i], 1) << i;
    EXPECT_EQ (rigs[0]->filter.getKernelSet(), rigs[2]->filter.getKernelSet());
    EXPECT_EQ (rigs[1]->filter.getKernelSet(), rigs[3]->filter.getKernelSet());
    EXPECT_NE (rigs[0]->filter.getKernelSet(), rigs[1]->filter.getKernelSet());
}
} // namespace MARIVANE_UNITY_ID
