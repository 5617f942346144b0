// Every calibration level the engine reads equals the product meter's reading of the signal it ships,
// within 0.1 dB: the embedded FLACs are decoded and measured with LoudnessMeter, the way the resource
// generator defines each level (momentary and short-term: the mean of the readings every 100 ms over
// one loop once 3 s have filled the windows, readings below -70 LUFS left out; integrated, peaks and
// RMS: one pass), and compared with what the adaptive-SPL feature looks up for every signal, loudness
// type and weighting.

#include "loudness/engine/LoudnessAdaptiveSPLFeature.h"
#include "loudness/measurement/LoudnessMeter.h"
#include "loudness/measurement/LoudnessParams.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

constexpr double stepSeconds = 0.1;
constexpr double prerollSeconds = 3.0;
constexpr double absoluteGateLufs = -70.0;
// 0.1 dB; the slack covers the float representation of two-decimal levels exactly 0.1 dB apart.
constexpr float tolerance = 0.1f + 1.0e-4f;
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
                    EXPECT_NEAR (stored, readings.forSlot (slot), tolerance)
                        << LoudnessCalibrationLevels::getMeasurementKey (slot) << " "
                        << (weighted ? LoudnessCalibrationLevels::getWeightingKey (slot) : "") << " (type "
                        << type << ")";
                }
            }
        }
    }
}
