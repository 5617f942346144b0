// Building a distribution from an analysed engine's timeline, and from an audio file.
//
//   loadFromFile: open through the product's reader -> decode into memory in blocks (progress 0..0.5)
//   -> an engine of its own with the settings that shape the measurement -> fast analysis of the
//   timeline (0.5..1) -> buildFromTimeline -> replace this distribution.
//
// Nothing in this object changes unless every step succeeded.

#include "framework/core/media/PluginAudioFileData.h"
#include "framework/core/media/PluginAudioFileReader.h"
#include "loudness/engine/Loudness.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{
// The percentile parameters are in percent while buildScaledList takes fractions, so 95 becomes
// 0.95.
constexpr float percentPerUnit = 100.0f;
/** Half of the progress is the reading, half the measuring. */
constexpr double readingShare = 0.5;

/** The settings that shape the timeline's values, copied from the engine the distribution is for. */
void copyMeasurementSettings (Loudness& from, Loudness& to, int hop)
{
    // buildFromTimeline later picks its types from the source engine's settings, so the measuring
    // engine has to be set to measure the same ones.
    to.setBool (PARAM_BOOL_ANALYZE_ALL, from.getBool (PARAM_BOOL_ANALYZE_ALL), false, nullptr);
    to.setInt (PARAM_INT_LOUDNESS_TYPE_V2, from.getInt (PARAM_INT_LOUDNESS_TYPE_V2), false, nullptr);
    // The hop is fixed in samples instead of copying the unit and value, so a file at another rate
    // is still cut into blocks of the same length: a hop of 512 stays 512.
    to.setInt (PARAM_INT_BLOCK_SIZE_UNITS, LOUDNESS_TIME_UNIT_SAMPLES, false, nullptr);
    to.setFloat (PARAM_FLOAT_BLOCK_SIZE, false, nullptr, (float) hop);
    to.setBool (
        PARAM_BOOL_ENABLE_GAIN_CORRECTION, from.getBool (PARAM_BOOL_ENABLE_GAIN_CORRECTION), false, nullptr);
    to.setInt (PARAM_INT_IIR_CONTOUR_TYPE_V2, from.getInt (PARAM_INT_IIR_CONTOUR_TYPE_V2), false, nullptr);
    for (const int index :
         { PARAM_FLOAT_RMS_WINDOW_MS, PARAM_FLOAT_MOMENTARY_WINDOW_MS, PARAM_FLOAT_SHORT_TERM_WINDOW_MS })
        to.setFloat (index, false, nullptr, from.getFloat (index));
}
} // namespace

bool LoudnessReferenceDistribution::buildFromTimeline (Loudness& settings,
                                                       Loudness& analysed,
                                                       LoudnessReferenceDistribution& target)
{
    // This comes before any check, so a false return leaves the target empty or partly built, not
    // as it was.
    target.clear();
    const float pMin = settings.getFloat (PARAM_FLOAT_SOURCE_MIN_PERCENTILE) / percentPerUnit;
    const float pMax = settings.getFloat (PARAM_FLOAT_SOURCE_MAX_PERCENTILE) / percentPerUnit;
    const bool everyType = settings.isAnalyzeAll();
    // The clamp keeps the value a valid index into the per-type arrays.
    const int selected = std::clamp (settings.getLoudnessType(), 0, numLoudnessTypes - 1);

    // Held until the return, so the block and channel counts checked below still fit when the
    // blocks are read.
    const std::lock_guard lock (analysed.optimisationMutex);
    const auto& timeline = analysed.timeline;
    for (const int type : loudnessTypeAutoOrder)
    {
        if (! everyType && type != selected)
            continue;
        const auto t = (std::size_t) type;
        const int channels = timeline.getChannelCount (type);
        const int blocks = timeline.getBlockCount();
        // Types finished earlier in the loop keep their lists and flags when a later one ends the
        // build here.
        if (blocks <= 0 || channels <= 0)
            return false;
        // All channels are pooled into one list. The reserve is the upper bound, 2000 values for
        // 1000 blocks of 2 channels; absent entries and non-finite values are left out.
        auto& values = target.sortedValues[t];
        values.reserve ((std::size_t) blocks * (std::size_t) channels);
        for (int block = 0; block < blocks; ++block)
            for (int c = 0; c < channels; ++c)
                if (const auto* entry = timeline.getMeasurement (block, type, c))
                    if (const float v = entry->values[MEASUREMENT_TYPE_SOURCE]; std::isfinite (v))
                        values.push_back (v);
        // buildScaledList finds the percentiles by position and needs ascending order; the sort
        // itself relies on NaN having been filtered out above.
        std::sort (values.begin(), values.end());
        if (values.empty() || ! buildScaledList (values,
                                                 &target.percentileMin[t],
                                                 &target.percentileMax[t],
                                                 target.scaledValues[t],
                                                 pMin,
                                                 pMax))
            return false;
        // Raised only once the bounds and the scaled list exist, because the queries take the flag
        // as leave to read them.
        target.hasDistribution[t] = true;
    }
    return true;
}

bool LoudnessReferenceDistribution::loadFromFile (const juce::File& file,
                                                  Loudness& settings,
                                                  const Progress& progress,
                                                  juce::String& error)
{
    error.clear();
    // An empty callback counts as "go on"; calling an empty std::function would throw.
    const auto report = [&progress] (double p) { return ! progress || progress (p); };
    const auto cancelled = [&error] {
        error = "Cancelled.";
        return false;
    };

    auto reader = PluginAudioFileReader::open (file, error);
    if (reader == nullptr)
        return false;
    const int hop = settings.getBlockSize();
    PluginAudioFileData data;
    if (! data.setSource (*reader))
    {
        error = "The file is too long to be held in memory.";
        return false;
    }
    // readAll and fastAnalyze return false for a cancel as well as for a failure; this flag tells
    // the two apart when the error text is chosen.
    bool stopped = false;
    const auto reading = [&] (double p) {
        stopped = ! report (readingShare * p);
        return ! stopped;
    };
    if (! data.readAll (*reader, hop, 0, reading))
    {
        if (stopped)
            return cancelled();
        error = reader->getReadError().isNotEmpty()
                    ? reader->getReadError()
                    : juce::String ("The file could not be read into memory.");
        return false;
    }
    if (! report (readingShare))
        return cancelled();

    // The file is measured on an engine of its own, prepared for its channels and rate.
    LoudnessReferenceDistribution fresh;
    {
        Loudness measuring;
        copyMeasurementSettings (settings, measuring, hop);
        // Set before prepareToPlay, whose rebuild hands the channel set to the contour filter and
        // the meter.
        measuring.setChannelSet (data.channelLayout);
        // prepareToPlay refuses a rate that is not above zero, so a rate of 0 is raised to 1.
        if (! measuring.prepareToPlay (
                hop, data.numChannels, data.numChannels, std::max (1.0, data.sampleRate)))
        {
            error = "The file's channels or sample rate cannot be measured.";
            return false;
        }
        LoudnessFastAnalysisOptions options;
        options.spectra = false; // the engine's spectra would be discarded with it
        const auto measuringProgress = [&] (float p) {
            // Measuring continues where reading ended: p = 0.5 reports 0.75.
            stopped = ! report (readingShare + (1.0 - readingShare) * (double) p);
            return ! stopped;
        };
        if (! measuring.fastAnalyze (data.audio, measuringProgress, options))
        {
            if (stopped)
                return cancelled();
            error = "The file could not be measured.";
            return false;
        }
        // The percentiles were not copied to the measuring engine, so they come from the source
        // settings while the values come from the measured timeline.
        if (! buildFromTimeline (settings, measuring, fresh))
        {
            error = "The file holds no measurable loudness.";
            return false;
        }
    }
    // The texts are set after the build, since its clear would empty them, and before moveFrom,
    // which carries them over.
    fresh.filePath = file.getFullPathName();
    fresh.fileName = file.getFileName();
    // moveFrom is noexcept, so the replacement cannot stop halfway.
    moveFrom (fresh);
    return true;
}
