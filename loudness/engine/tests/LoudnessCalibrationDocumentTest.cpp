// Every calibration level the engine reads is the level of the signal it ships: the embedded FLACs are
// decoded, measured the way the resource generator defines each level (momentary and short-term: the
// mean of the readings every 100 ms over one loop once 3 s have filled the windows, readings below
// -70 LUFS left out; integrated, peaks and RMS: one pass), and compared with what the adaptive-SPL
// feature looks up for every signal, loudness type and weighting.
//
// The K-weighted (BS.1770) levels, the RMS and the peaks are computed here independently of the
// product's meter, in float64 from the standard's own definitions (its K-weighting filter, 400 ms and 3 s
// windows, two-stage gating, and a true peak from 8-times windowed-sinc oversampling): the document's
// rows come from the product's meter state, so comparing them with that meter again would prove
// nothing about the levels. Tolerances: 0.1 dB (EBU Tech 3341's for momentary, short-term and
// integrated loudness), and -0.4 to +0.2 dB for the true peak (its true-peak tolerance). The other
// weightings (ECMA-418, ITU-R 468, A, C) have no definition in BS.1770; their rows are compared with
// the product's meter, which checks that the engine reads the document's values for them.

#include "loudness/engine/LoudnessAdaptiveSPLFeature.h"
#include "loudness/measurement/LoudnessMeter.h"
#include "loudness/measurement/LoudnessParams.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{

constexpr double stepSeconds = 0.1;
constexpr double prerollSeconds = 3.0;
constexpr double absoluteGateLufs = -70.0;
// 0.1 dB; the slack covers the float representation of two-decimal levels exactly 0.1 dB apart.
constexpr float tolerance = 0.1f + 1.0e-4f;
// EBU Tech 3341's true-peak tolerance: a reading may lie 0.4 dB below the true peak and 0.2 dB above.
constexpr double truePeakBelow = 0.4 + 1.0e-4, truePeakAbove = 0.2 + 1.0e-4;
constexpr int numWeightings = LoudnessCalibrationLevels::numWeightings;

struct DecodedSignal
{
    std::vector<float> samples;
    double rate = 0;
};

DecodedSignal decodeEmbedded (int type)
{
    const auto source = LoudnessCalibrationSignals::getEmbeddedSources()[static_cast<std::size_t> (type)];
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (new juce::MemoryInputStream (source.data, source.sizeBytes, false), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> buffer (1, static_cast<int> (reader->lengthInSamples));
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    const float* data = buffer.getReadPointer (0);
    return { std::vector<float> (data, data + buffer.getNumSamples()), reader->sampleRate };
}

/** The meter's readings of one signal, indexed like the document. */
struct MeterReadings
{
    std::array<std::array<float, numWeightings>, 3> windowed {};
    float rms = 0, peak = 0, truePeak = 0;

    float forSlot (int slot) const
    {
        if (slot < 3 * numWeightings)
            return windowed[static_cast<std::size_t> (slot / numWeightings)]
                           [static_cast<std::size_t> (slot % numWeightings)];
        return std::array<float, 3> { rms,
                                      peak,
                                      truePeak }[static_cast<std::size_t> (slot - 3 * numWeightings)];
    }
};

bool prepareMeter (LoudnessMeter& meter, int step, double rate, int weighting)
{
    if (! meter.prepare (1, LOUDNESS_TYPE_COUNT, step, true, std::nullopt, rate))
        return false;
    meter.setMode (weighting);
    return true;
}

MeterReadings measure (const DecodedSignal& signal)
{
    MeterReadings readings;
    const auto length = static_cast<int> (signal.samples.size());
    const int step = static_cast<int> (std::lround (stepSeconds * signal.rate));
    const int prerollSteps = static_cast<int> (std::ceil (prerollSeconds / stepSeconds));
    const int measuredSteps = (length + step - 1) / step;
    std::vector<float> block (static_cast<std::size_t> (step));

    for (int w = 0; w < numWeightings; ++w)
    {
        // The loop: readings after every step once the windows have filled.
        LoudnessMeter loop;
        EXPECT_TRUE (prepareMeter (loop, step, signal.rate, w));
        double momentary = 0, shortTerm = 0;
        int momentaryCount = 0, shortTermCount = 0, position = 0;
        for (int s = 0; s < prerollSteps + measuredSteps; ++s)
        {
            for (auto& sample : block)
            {
                sample = signal.samples[static_cast<std::size_t> (position)];
                position = (position + 1) % length;
            }
            const float* channels[] = { block.data() };
            loop.process (channels, 1, step);
            if (s < prerollSteps)
                continue;
            const float m = loop.getMeasurement (0, LOUDNESS_TYPE_MOMENTARY, false);
            const float st = loop.getMeasurement (0, LOUDNESS_TYPE_SHORT_TERM, false);
            if (std::isfinite (m) && m >= absoluteGateLufs)
                momentary += m, ++momentaryCount;
            if (std::isfinite (st) && st >= absoluteGateLufs)
                shortTerm += st, ++shortTermCount;
        }
        readings.windowed[0][static_cast<std::size_t> (w)] = static_cast<float> (momentary / momentaryCount);
        readings.windowed[1][static_cast<std::size_t> (w)] = static_cast<float> (shortTerm / shortTermCount);

        // One pass from the start: integrated loudness; with K-weighting also the peaks and the RMS (the
        // energy mean of 100 ms RMS readings, each block weighted by its length).
        LoudnessMeter pass;
        EXPECT_TRUE (prepareMeter (pass, step, signal.rate, w));
        pass.setRmsWindowMs (static_cast<float> (stepSeconds * 1000.0));
        double energy = 0;
        for (int start = 0; start < length; start += step)
        {
            const int count = std::min (step, length - start);
            const float* channels[] = { signal.samples.data() + start };
            pass.process (channels, 1, count);
            energy += std::pow (10.0, pass.getMeasurement (0, LOUDNESS_TYPE_RMS, false) / 10.0) * count;
        }
        readings.windowed[2][static_cast<std::size_t> (w)] =
            pass.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED, false);
        if (w == 0)
        {
            readings.rms = static_cast<float> (10.0 * std::log10 (energy / length));
            readings.peak = pass.getMeasurement (0, LOUDNESS_TYPE_PEAK, true);
            readings.truePeak = pass.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK, true);
        }
    }
    return readings;
}

/** A loudness type that reads each slot (the linked twins read the same keys). */
constexpr std::array<int, 3> windowedTypes { LOUDNESS_TYPE_MOMENTARY,
                                             LOUDNESS_TYPE_SHORT_TERM,
                                             LOUDNESS_TYPE_INTEGRATED };
constexpr std::array<int, 3> linkedWindowedTypes { LOUDNESS_TYPE_MOMENTARY_LINKED,
                                                   LOUDNESS_TYPE_SHORT_TERM_LINKED,
                                                   LOUDNESS_TYPE_INTEGRATED_LINKED };
constexpr std::array<int, 3> plainTypes { LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_PEAK, LOUDNESS_TYPE_TRUE_PEAK };
constexpr std::array<int, 3> linkedPlainTypes { LOUDNESS_TYPE_RMS_LINKED,
                                                LOUDNESS_TYPE_PEAK_LINKED,
                                                LOUDNESS_TYPE_TRUE_PEAK_LINKED };

//==============================================================================
// The independent float64 computation.

constexpr double pi = 3.14159265358979323846;

/** One biquad section in direct form I, float64. */
struct Biquad
{
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** BS.1770's K-weighting at a rate: its pre-filter (a high shelf of +4 dB, f0 = 1681.97 Hz) and its RLB
    high-pass (f0 = 38.14 Hz), each by the bilinear transform of its analogue prototype. */
std::array<Biquad, 2> kWeighting (double rate)
{
    const double shelfF0 = 1681.974450955533, shelfGainDb = 3.999843853973347, shelfQ = 0.7071752369554196;
    const double k = std::tan (pi * shelfF0 / rate);
    const double vh = std::pow (10.0, shelfGainDb / 20.0);
    const double vb = std::pow (vh, 0.4996667741545416);
    const double a0 = 1.0 + k / shelfQ + k * k;
    const Biquad shelf { (vh + vb * k / shelfQ + k * k) / a0,
                         2.0 * (k * k - vh) / a0,
                         (vh - vb * k / shelfQ + k * k) / a0,
                         2.0 * (k * k - 1.0) / a0,
                         (1.0 - k / shelfQ + k * k) / a0 };
    const double highF0 = 38.13547087602444, highQ = 0.5003270373238773;
    const double kh = std::tan (pi * highF0 / rate);
    const double ah = 1.0 + kh / highQ + kh * kh;
    const Biquad high { 1.0, -2.0, 1.0, 2.0 * (kh * kh - 1.0) / ah, (1.0 - kh / highQ + kh * kh) / ah };
    return { shelf, high };
}

double loudnessOf (double meanSquare)
{
    return meanSquare > 0.0 ? -0.691 + 10.0 * std::log10 (meanSquare)
                            : -std::numeric_limits<double>::infinity();
}

struct IndependentLevels
{
    double momentary = 0, shortTerm = 0, integrated = 0, rms = 0, peak = 0, truePeak = 0;
};

/** The K-weighted squares of `count` samples of the signal played as a loop from its start. */
std::vector<double> weightedSquares (const DecodedSignal& signal, std::size_t count)
{
    auto filters = kWeighting (signal.rate);
    std::vector<double> squares (count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const double y = filters[1].process (filters[0].process (signal.samples[i % signal.samples.size()]));
        squares[i] = y * y;
    }
    return squares;
}

/** The mean over one loop of the readings of a window of `windowSteps` steps taken every step once the
    preroll has passed, leaving out readings below the absolute gate. */
double loopMean (
    const std::vector<double>& prefix, std::size_t step, int prerollSteps, int measuredSteps, int windowSteps)
{
    double sum = 0;
    int count = 0;
    for (int s = prerollSteps; s < prerollSteps + measuredSteps; ++s)
    {
        const auto end = static_cast<std::size_t> (s + 1) * step;
        const auto window = static_cast<std::size_t> (windowSteps) * step;
        const double reading =
            loudnessOf ((prefix[end] - prefix[end - window]) / static_cast<double> (window));
        if (std::isfinite (reading) && reading >= absoluteGateLufs)
            sum += reading, ++count;
    }
    return count > 0 ? sum / count : -std::numeric_limits<double>::infinity();
}

/** The largest magnitude of the signal between its samples: 8 times oversampled with a Kaiser-windowed
    sinc of 48 zero crossings per side (beyond the signal's ends it is silent). */
double truePeakOf (const std::vector<float>& x)
{
    constexpr int factor = 8;
    constexpr int halfTaps = 48;
    constexpr double beta = 10.0;
    const auto bessel = [] (double v) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 50; ++k)
        {
            term *= (v / (2.0 * k)) * (v / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    std::vector<std::vector<double>> phases (factor, std::vector<double> (2 * halfTaps));
    for (int p = 0; p < factor; ++p)
        for (int t = 0; t < 2 * halfTaps; ++t)
        {
            const double d = (t - halfTaps + 1) - static_cast<double> (p) / factor; // sample offset
            const double sinc = d == 0.0 ? 1.0 : std::sin (pi * d) / (pi * d);
            const double r = d / halfTaps;
            const double window =
                std::abs (r) < 1.0 ? bessel (beta * std::sqrt (1.0 - r * r)) / bessel (beta) : 0.0;
            phases[(std::size_t) p][(std::size_t) t] = sinc * window;
        }
    double peak = 0.0;
    const auto n = static_cast<long> (x.size());
    for (long i = 0; i < n; ++i)
        for (int p = 0; p < factor; ++p)
        {
            double y = 0.0;
            for (int t = 0; t < 2 * halfTaps; ++t)
            {
                const long k = i + t - halfTaps + 1;
                if (k >= 0 && k < n)
                    y += x[(std::size_t) k] * phases[(std::size_t) p][(std::size_t) t];
            }
            peak = std::max (peak, std::abs (y));
        }
    return peak;
}

IndependentLevels measureIndependently (const DecodedSignal& signal)
{
    IndependentLevels levels;
    const auto length = signal.samples.size();
    const auto step = static_cast<std::size_t> (std::lround (stepSeconds * signal.rate));
    const int prerollSteps = static_cast<int> (std::ceil (prerollSeconds / stepSeconds));
    const int measuredSteps = static_cast<int> ((length + step - 1) / step);
    constexpr int momentarySteps = 4, shortTermSteps = 30; // 400 ms and 3 s

    // The loop: running sums of the weighted squares, for windows ending at every step.
    const auto loopLength = static_cast<std::size_t> (prerollSteps + measuredSteps) * step;
    const auto squares = weightedSquares (signal, loopLength);
    std::vector<double> prefix (loopLength + 1, 0.0);
    for (std::size_t i = 0; i < loopLength; ++i)
        prefix[i + 1] = prefix[i] + squares[i];
    levels.momentary = loopMean (prefix, step, prerollSteps, measuredSteps, momentarySteps);
    levels.shortTerm = loopMean (prefix, step, prerollSteps, measuredSteps, shortTermSteps);

    // One pass: gated integrated loudness over 400 ms blocks overlapping by 75 % (BS.1770-4, clause 2.8);
    // the pass's first `length` weighted squares are the loop's first.
    std::vector<double> blocks;
    for (std::size_t end = momentarySteps * step; end <= length; end += step)
        blocks.push_back ((prefix[end] - prefix[end - momentarySteps * step]) /
                          static_cast<double> (momentarySteps * step));
    const auto gatedMean = [&blocks] (double gateLufs) {
        double sum = 0;
        int count = 0;
        for (double z : blocks)
            if (loudnessOf (z) > gateLufs)
                sum += z, ++count;
        return count > 0 ? sum / count : 0.0;
    };
    const double relativeGate = loudnessOf (gatedMean (absoluteGateLufs)) - 10.0;
    levels.integrated = loudnessOf (gatedMean (std::max (relativeGate, absoluteGateLufs)));

    double sumOfSquares = 0, peak = 0;
    for (float sample : signal.samples)
    {
        sumOfSquares += static_cast<double> (sample) * sample;
        peak = std::max (peak, std::abs (static_cast<double> (sample)));
    }
    levels.rms = 10.0 * std::log10 (sumOfSquares / static_cast<double> (length));
    levels.peak = 20.0 * std::log10 (peak);
    levels.truePeak = 20.0 * std::log10 (truePeakOf (signal.samples));
    return levels;
}

struct NoLookahead : LoudnessAdaptiveSPLFeature::Host
{
    float getLastLookaheadLoudness() const noexcept override { return 0.0f; }
};

} // namespace

TEST (LoudnessCalibrationDocumentTest, EveryLevelTheEngineReadsIsTheMetersReadingOfTheShippedSignal)
{
    LoudnessParams params;
    params.resetParams (true, true, true);
    const NoLookahead host;
    const LoudnessAdaptiveSPLFeature feature (params, host);

    for (int signal = 0; signal < numLoudnessCalibrationSignals; ++signal)
    {
        SCOPED_TRACE (getCalibrationSignalDocumentKey (signal));
        const auto decoded = decodeEmbedded (signal);
        ASSERT_FALSE (decoded.samples.empty());
        const auto readings = measure (decoded);
        const auto independent = measureIndependently (decoded);
        // The K-weighted rows (weighting 0), the RMS and the peaks: the independent levels.
        const auto independentOf = [&independent] (int slot) -> std::optional<double> {
            if (slot < 3 * numWeightings)
                return slot % numWeightings != 0
                           ? std::nullopt
                           : std::optional<double> (std::array<double, 3> {
                                 independent.momentary,
                                 independent.shortTerm,
                                 independent.integrated }[static_cast<std::size_t> (slot / numWeightings)]);
            return std::array<double, 3> {
                independent.rms, independent.peak, independent.truePeak
            }[static_cast<std::size_t> (slot - 3 * numWeightings)];
        };
        const int truePeakSlot = 3 * numWeightings + 2;

        params.setInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, signal, false, nullptr);
        for (int slot = 0; slot < LoudnessCalibrationLevels::numLevelsPerSignal; ++slot)
        {
            const bool weighted = slot < 3 * numWeightings;
            const auto measurement =
                static_cast<std::size_t> (weighted ? slot / numWeightings : slot - 3 * numWeightings);
            for (int type : { weighted ? windowedTypes[measurement] : plainTypes[measurement],
                              weighted ? linkedWindowedTypes[measurement] : linkedPlainTypes[measurement] })
            {
                // Every weighting choice reaches a plain level; a windowed one needs its own.
                for (int weighting = 0; weighting < numWeightings; ++weighting)
                {
                    if (weighted && weighting != slot % numWeightings)
                        continue;
                    params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, type, false, nullptr);
                    params.setInt (PARAM_INT_IIR_CONTOUR_TYPE_V2, weighting, false, nullptr);
                    const float stored = feature.getCalibrationLoudness();
                    const auto label = std::string (LoudnessCalibrationLevels::getMeasurementKey (slot)) +
                                       " " +
                                       (weighted ? LoudnessCalibrationLevels::getWeightingKey (slot) : "") +
                                       " (type " + std::to_string (type) + ")";
                    if (const auto expected = independentOf (slot); ! expected.has_value())
                    {
                        EXPECT_NEAR (stored, readings.forSlot (slot), tolerance) << label;
                    }
                    else if (slot == truePeakSlot)
                    {
                        EXPECT_GE (stored, *expected - truePeakBelow) << label << ": " << *expected;
                        EXPECT_LE (stored, *expected + truePeakAbove) << label << ": " << *expected;
                    }
                    else
                        EXPECT_NEAR (stored, *expected, tolerance) << label;
                }
            }
        }
    }
}
} // namespace MARIVANE_UNITY_ID
