// Engine groups on fixture audio: the look-ahead window, the distribution caches and the optimiser,
// bypass and block-size independence, fast analysis, and the 7.1 layout.
//
// This product's engine applies no leveler, gate or limiter gain (those features are compiled off):
// its audio road measures, looks ahead and filters through the contour. Where a group checks what the
// leveler would do to the level, the group checks what the engine does offer instead (the look-ahead
// loudness it derives per hop, the measurements it records); the leveler's checks are not run.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/params/PluginParamIds.h"

#include <cmath>
#include <mutex>
#include <sstream>

//==============================================================================
void LoudnessTest::runLookaheadTest (int lookaheadBlocks, int mode, int trigger, bool negativeLookahead)
{
    constexpr double rate = 44100.0;
    const int blockSize = getBlockSize();
    const int lookaheadSamples = lookaheadBlocks * blockSize;

    // A detector loud (0 dBFS peak) in one block and silent elsewhere, the peak type, and a curve that
    // acts on levels from -6 dBFS up: a hop "reduced" is one whose look-ahead loudness reaches -6.
    constexpr float sourceMin = -6.0f;
    setFloatParam (PARAM_FLOAT_ATTACK, 0.0f);
    setFloatParam (PARAM_FLOAT_RELEASE, 0.0f);
    setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK);
    setFloatParam (PARAM_FLOAT_KNEE, 0.0f);
    setRanges (sourceMin, 0.0f, -6.0f, -6.0f);
    setIntParam (PARAM_INT_LOOKAHEAD_MODE_V2, mode);
    setFloatParam (PARAM_FLOAT_LOOKAHEAD_MS_V2,
                   ((float) (lookaheadSamples / 44.1) + 0.001f) * (negativeLookahead ? -1.0f : 1.0f));
    setIntParam (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_SAMPLES);
    setFloatParam (PARAM_FLOAT_LOOKAHEAD_BUDGET, (float) lookaheadSamples);
    (void) prepareToPlay (blockSize, 2, 2, rate);
    (void) setStreamLayout (2, 2, true, rate);

    const int latency = getStreamLatency();
    const int total = roundUp (latency + 2 * lookaheadSamples, blockSize);
    const int triggerBlock = lookaheadBlocks == 0 || trigger == -1 ? 0
                             : trigger == 0                        ? lookaheadBlocks / 2
                             : trigger == 1                        ? lookaheadBlocks - 1
                                                                   : 0;
    m_inputBuffer.setSize (2, total);
    m_inputBuffer.clear();
    m_workBuffer.makeCopyOf (m_inputBuffer);
    for (int l = 0; l < blockSize; ++l)
    {
        const float square =
            std::sin ((float) l / (float) blockSize * 2.0f * 3.1415927f) > 0.0f ? 1.0f : -1.0f;
        for (int c = 0; c < 2; ++c)
        {
            for (int b = 0; b < lookaheadBlocks; ++b)
                m_inputBuffer.setSample (c, b * blockSize + l, square);
            m_workBuffer.setSample (c, triggerBlock * blockSize + l, square);
        }
    }

    // The look-ahead loudness of every output hop, as the output stage derived it.
    std::vector<float> hopLoudness;
    juce::AudioBuffer<float> input (2, blockSize), sideChain (2, blockSize), output (2, blockSize);
    for (int s = 0; s < total; s += blockSize)
    {
        for (int c = 0; c < 2; ++c)
        {
            input.copyFrom (c, 0, m_inputBuffer, c, s, blockSize);
            sideChain.copyFrom (c, 0, m_workBuffer, c, s, blockSize);
        }
        output.clear();
        const auto hopsBefore = getHopsWritten();
        processBlock (getMainStream(), true, 2, 2, input, sideChain, output, s, false);
        if (getHopsWritten() > hopsBefore)
            hopLoudness.push_back (getLastLookaheadLoudness());
    }
    LOUDNESS_EXPECT ((int) hopLoudness.size() >= lookaheadBlocks);

    struct Expected
    {
        bool first, middle, last; // whether each of the three hops is reduced
    };
    const auto expected = [&]() -> std::optional<Expected> {
        const bool averaging = mode == 2 || mode == 3 || (mode >= 5 && mode <= 8);
        if (trigger < -1 || trigger > 1 || mode < 0 || mode > 8)
            return mode == 4 ? std::optional<Expected> (Expected { false, false, false }) : std::nullopt;
        const int t = trigger + 1; // 0 first, 1 middle, 2 last
        if (mode == 0)
            return Expected { t == 0, t == 1, t == 2 };
        if (mode == 1)
            return negativeLookahead && t == 0 ? Expected { true, true, true }
                                               : Expected { false, false, false };
        if (mode == 4)
            return Expected { negativeLookahead && t == 0, false, false };
        if (averaging && negativeLookahead)
            return Expected { t == 0, t <= 1, true };
        return Expected { true, t >= 1, t == 2 };
    }();
    if (! expected)
        return;

    const float lookaheadLoudness0 = hopLoudness[0];
    const float lookaheadLoudness1 = hopLoudness[(std::size_t) (lookaheadBlocks / 2)];
    const float lookaheadLoudness2 = hopLoudness[(std::size_t) (lookaheadBlocks - 1)];
    // The failure text lists the look-ahead loudness of every output hop.
    std::ostringstream hops;
    hops.imbue (std::locale::classic());
    for (const float value : hopLoudness)
        hops << " " << value;
    const auto text = [&] (const char* check) {
        return std::string (check) + " (output hops:" + hops.str() + ")";
    };
    LOUDNESS_EXPECT_TEXT ((lookaheadLoudness0 >= sourceMin) == expected->first,
                          text ("(lookaheadLoudness0 >= sourceMin) == expected->first"));
    LOUDNESS_EXPECT_TEXT ((lookaheadLoudness1 >= sourceMin) == expected->middle,
                          text ("(lookaheadLoudness1 >= sourceMin) == expected->middle"));
    LOUDNESS_EXPECT_TEXT ((lookaheadLoudness2 >= sourceMin) == expected->last,
                          text ("(lookaheadLoudness2 >= sourceMin) == expected->last"));
}

//==============================================================================
void LoudnessTest::runDistributionLoudnessTest (int distributionType, float distributionLoudness)
{
    constexpr int loudnessType = LOUDNESS_TYPE_MOMENTARY;
    using Cache = LoudnessOptimizationState::Cache;

    setFloatParam (PARAM_FLOAT_SOURCE_MIN_PERCENTILE, 0.0f);
    setFloatParam (PARAM_FLOAT_SOURCE_MAX_PERCENTILE, 100.0f);
    const bool analysed = readFile (pink_noise_5s, true, 12, 0.0f, 0, true, 0.0f, true);
    LOUDNESS_EXPECT_TEXT (analysed, "readFile(pink_noise_5s, true, 12, 0.0f, 0, true, 0.0f, true)");
    if (getOptimizationState() == LOUDNESS_OPTIMIZATION_STATE_ANALYZING)
        finishOptimization();
    LOUDNESS_EXPECT_TEXT (getOptimizationState() > LOUDNESS_OPTIMIZATION_STATE_ANALYZING, "isAnalyzed()");

    setIntParam (PARAM_INT_DISTRIBUTION_TYPE, distributionType);
    setFloatParam (PARAM_FLOAT_DISTRIBUTION_SKEW, 0.0f);
    setIntParam (PARAM_INT_BALLISTICS_TYPE, 3);

    if (distributionType == 2)
    {
        // A reference distribution built from a file becomes the analysis distribution, survives a copy
        // of the engine's state, and narrows when the source minimum percentile rises.
        juce::String error;
        const bool loaded = loadReferenceDistribution (
            juce::File::getCurrentWorkingDirectory().getChildFile (pink_noise_5s), {}, error);
        LOUDNESS_EXPECT_TEXT (loaded, "Loudness::loadReferenceDistribution(pink_noise_5s)");
        useReferenceDistributionForAnalysis();
        const int type = getLoudnessType();
        LOUDNESS_EXPECT_TEXT (copyAnalysisDistribution().hasTypeDistribution (type, type),
                              "Loudness::hasReferenceDistributionForAnalysis()");
        {
            Loudness migratedLoudness;
            copyStateFrom (migratedLoudness, this);
            LOUDNESS_EXPECT_TEXT (
                migratedLoudness.copyAnalysisDistribution().hasTypeDistribution (type, type),
                "migratedLoudness.hasReferenceDistributionForAnalysis()");
        }
        const float distributionMinPrevious = cacheMinimum (copyCache (Cache::distributionBounds), type);
        const float distributionRangePrevious = cacheMaximum (copyCache (Cache::distributionShape), type);
        const float minPercentile = getFloat (PARAM_FLOAT_SOURCE_MIN_PERCENTILE);
        const float maxPercentile = getFloat (PARAM_FLOAT_SOURCE_MAX_PERCENTILE);
        setSourcePercentiles (
            type, std::min (minPercentile + 25.0f, 100.0f) / 100.0f, maxPercentile / 100.0f);
        const float distributionMin = cacheMinimum (copyCache (Cache::distributionBounds), type);
        const float distributionRange = cacheMaximum (copyCache (Cache::distributionShape), type);
        LOUDNESS_EXPECT (std::isfinite (distributionMinPrevious) &&
                         std::isfinite (distributionRangePrevious));
        LOUDNESS_EXPECT (distributionMin > distributionMinPrevious + LOUDNESS_INC_UI);
        LOUDNESS_EXPECT (distributionRange < distributionRangePrevious - LOUDNESS_INC_UI);
        setSourcePercentiles (type, minPercentile / 100.0f, maxPercentile / 100.0f);
    }

    setFloatParam (PARAM_FLOAT_ATTACK, 0.0f);
    setFloatParam (PARAM_FLOAT_RELEASE, 0.0f);
    LOUDNESS_EXPECT (getSrcChannelCount (loudnessType) >= 2);

    // The distribution of a type is derived from the per-channel source cache: the extremes over the
    // channels, their mean as the loudness and their distance as the range.
    setCacheFirst (Cache::source, loudnessType, 0, -31.0f);
    setCacheSecond (Cache::source, loudnessType, 0, -21.0f);
    setCacheFirst (Cache::source, loudnessType, 1, -27.0f);
    setCacheSecond (Cache::source, loudnessType, 1, -11.0f);
    LOUDNESS_EXPECT (equal (Loudness::getSourceCacheMin (loudnessType), -31.0f, LOUDNESS_INC));
    LOUDNESS_EXPECT (equal (Loudness::getSourceCacheMax (loudnessType), -11.0f, LOUDNESS_INC));
    updateDistributionCache (loudnessType, -1);
    LOUDNESS_EXPECT (equal (Loudness::getDistributionCacheMin (loudnessType), -31.0f, LOUDNESS_INC));
    LOUDNESS_EXPECT (equal (Loudness::getDistributionCacheMax (loudnessType), -11.0f, LOUDNESS_INC));
    LOUDNESS_EXPECT (equal (Loudness::getDistributionCacheLoudness (loudnessType), -21.0f, LOUDNESS_INC));
    LOUDNESS_EXPECT (equal (Loudness::getDistributionCacheRange (loudnessType), 20.0f, LOUDNESS_INC));

    // A sequential and a parallel optimiser run leave bit-identical timelines.
    const auto progress = [] (float) { return true; };
    LOUDNESS_EXPECT (startOptimizing (true, false, progress));
    const auto timelineMeasurementsNormal = copyTimelineLocked();
    waitForOptimization();
    setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZED);
    LOUDNESS_EXPECT (startOptimizing (true, true, progress));
    const auto timelineMeasurementsParallel = copyTimelineLocked();

    const int blockCount = timelineMeasurementsNormal.getBlockCount();
    LOUDNESS_EXPECT (blockCount > 0);
    LOUDNESS_EXPECT (blockCount == timelineMeasurementsParallel.getBlockCount());
    for (int block = 0; block < blockCount; ++block)
        for (const int type : loudnessTypeOrder)
        {
            const int channelCount = timelineMeasurementsNormal.getChannelCount (type);
            LOUDNESS_EXPECT (channelCount == timelineMeasurementsParallel.getChannelCount (type));
            for (int channel = 0; channel < channelCount; ++channel)
            {
                const auto* timelineMeasurementNormal =
                    timelineMeasurementsNormal.getMeasurement (block, type, channel);
                const auto* timelineMeasurementParallel =
                    timelineMeasurementsParallel.getMeasurement (block, type, channel);
                LOUDNESS_EXPECT (timelineMeasurementNormal != nullptr &&
                                 timelineMeasurementParallel != nullptr);
                LOUDNESS_EXPECT (*timelineMeasurementNormal == *timelineMeasurementParallel);
            }
        }
    LOUDNESS_EXPECT_TEXT (timelineMeasurementsNormal.getMeasurements() ==
                              timelineMeasurementsParallel.getMeasurements(),
                          "timelineMeasurementsNormal == timelineMeasurementsParallel");

    // The distribution of every type follows the distribution parameters, centred on the requested
    // loudness X and two units wide, without disturbing the other types'.
    const float x = distributionLoudness;
    setFloatParam (PARAM_FLOAT_DISTRIBUTION_MIN, x - 1.0f);
    setFloatParam (PARAM_FLOAT_DISTRIBUTION_MAX, x + 1.0f);
    const auto checkDistribution = [this, x] (int type) {
        LOUDNESS_EXPECT (equal (Loudness::getDistributionCacheMin (type), x - 1.0f, LOUDNESS_INC));
        LOUDNESS_EXPECT (equal (Loudness::getDistributionCacheMax (type), x + 1.0f, LOUDNESS_INC));
        LOUDNESS_EXPECT (equal (Loudness::getDistributionCacheLoudness (type), x, LOUDNESS_INC));
        LOUDNESS_EXPECT (equal (Loudness::getDistributionCacheRange (type), 2.0f, LOUDNESS_INC));
    };
    for (const int type : loudnessTypeOrder)
    {
        setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, type);
        applyDistributionParameter (PARAM_FLOAT_DISTRIBUTION_MIN);
        checkDistribution (type);
    }
    for (const int type : loudnessTypeOrder)
        checkDistribution (type);
    // The checks that each type's averaged Target and Output, streamed again, lie near X are not made: no
    // stage of this engine's audio road reads the distribution caches (the contour's gain follows the
    // Marivane settings), so nothing moves a level toward X.
}

//==============================================================================
void LoudnessTest::runPassthroughTest (int loudnessType, float blockSize, float threshold, float ratio)
{
    setFloatParam (PARAM_FLOAT_BLOCK_SIZE, blockSize);
    setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, loudnessType);
    setRanges (threshold, 0.0f, threshold, threshold - threshold / ratio);
    setFloatParam (PARAM_FLOAT_DISTRIBUTION_MIN, threshold);
    setFloatParam (PARAM_FLOAT_DISTRIBUTION_MAX, threshold);
    setIntParam (PARAM_INT_SPL_CONTOUR_TYPE, 0);
    setIntParam (PARAM_INT_PHASE_MODE, 1);
    setBoolParam (PARAM_BOOL_BYPASS, true);
    LOUDNESS_EXPECT (readFileUnchanged (pink_noise_5s));
    LOUDNESS_EXPECT (measuredInput());
    LOUDNESS_EXPECT (unchanged());
}

void LoudnessTest::runBlocksizeTest()
{
    setIntParam (PARAM_INT_SPL_CONTOUR_TYPE, 0);
    setIntParam (PARAM_INT_PHASE_MODE, 1);
    setBoolParam (PARAM_BOOL_BYPASS, true);
    LOUDNESS_EXPECT (readFileUnchanged (pink_noise_5s));
    LOUDNESS_EXPECT (measuredInput());
    LOUDNESS_EXPECT (unchanged());

    for (int pass = 0; pass < 2; ++pass)
    {
        const int n = getBlockSize();
        const auto previous = copyTimelineLocked();
        setFloatParam (PARAM_FLOAT_BLOCK_SIZE, (float) (2 * n));
        LOUDNESS_EXPECT (readFileUnchanged (pink_noise_5s));
        LOUDNESS_EXPECT (measuredInput());
        LOUDNESS_EXPECT (unchanged());
        const auto current = copyTimelineLocked();

        // Block i at 2N ends at the same sample as block 2i + 1 at N and must hold the same values. The
        // peak types are exempt: a block's peak covers the whole block. Each run also measured the zeros
        // of its own latency after the programme; the blocks both runs fed cover the whole programme.
        const int programmeLength = (int) m_reader->lengthInSamples;
        const int compared = std::min (current.getBlockCount(), previous.getBlockCount() / 2);
        const int programmeBlocks = roundUp (programmeLength, 2 * n) / (2 * n);
        LOUDNESS_EXPECT (compared >= programmeBlocks);
        const auto compareTimelines = [&] (int type) {
            if (isPeakLoudnessType (type))
                return;
            // Equal values must be measured values: in the active type (the one type the engine's meter
            // measures; the others hold no value), every block that ends inside the programme, once
            // the type's window has filled, holds a finite Source value (two engines measuring nothing
            // would agree on -inf everywhere).
            const auto windowSamples =
                (int) std::ceil (getWindowMs (type, false) * (double) getSampleRate() / 1000.0);
            for (int i = 0; i < compared; ++i)
            {
                const int end = (i + 1) * 2 * n;
                if (type == getLoudnessType() && end >= windowSamples && end <= programmeLength)
                {
                    const auto* measured = current.getMeasurement (i, type, 0);
                    if (measured == nullptr || ! std::isfinite (measured->values[MEASUREMENT_TYPE_SOURCE]))
                    {
                        std::ostringstream text;
                        text.imbue (std::locale::classic());
                        text << "isfinite(measurementCurr->values[MEASUREMENT_TYPE_SOURCE]) (type " << type
                             << ", block " << i << " at " << 2 * n << " samples)";
                        LOUDNESS_EXPECT_TEXT (false, text.str());
                    }
                }
                const int channelCountCurr = current.getChannelCount (type);
                const int channelCountPrev = previous.getChannelCount (type);
                LOUDNESS_EXPECT (channelCountCurr == channelCountPrev);
                for (int c = 0; c < channelCountCurr; ++c)
                {
                    const auto* measurementCurr = current.getMeasurement (i, type, c);
                    const auto* measurementPrev = previous.getMeasurement (2 * i + 1, type, c);
                    LOUDNESS_EXPECT (measurementCurr != nullptr && measurementPrev != nullptr);
                    if (! (*measurementCurr == *measurementPrev))
                    {
                        std::ostringstream text;
                        text.imbue (std::locale::classic());
                        text.precision (9);
                        text << "*measurementCurr == *measurementPrev (type " << type << ", block " << i
                             << ", channel " << c << ": source " << measurementCurr->values[0] << " at "
                             << 2 * n << " samples, " << measurementPrev->values[0] << " at " << n << ")";
                        LOUDNESS_EXPECT_TEXT (false, text.str());
                    }
                }
            }
        };
        for (const int type : loudnessTypeOrder)
            compareTimelines (type);
    }
}

//==============================================================================
void LoudnessTest::runFastAnalyzeTest()
{
    const char* filename = pink_noise_5s;
    constexpr int loopCount = 6;
    const int activeType = getLoudnessType();
    // Bypassed, so the block-processed output is the input delayed and measures like it.
    setBoolParam (PARAM_BOOL_BYPASS, true);

    const bool processed = readFile (filename, false, loopCount, 0.0f, 0, true, 0.0f, true, true, true);
    LOUDNESS_EXPECT_TEXT (processed,
                          "readFile(filename, false, loopCount, 0.0f, 0, true, 0.0f, true, true, true)");
    LOUDNESS_EXPECT (measuredInput());
    LOUDNESS_EXPECT (unchanged());
    auto normalLoudnessTimeline = copyTimelineLocked();

    LoudnessTimeline fullyAnalysed;
    for (const bool analyzeAll : { true, false })
    {
        setBoolParam (PARAM_BOOL_ANALYZE_ALL, analyzeAll);
        const bool analysed = readFile (filename, true, loopCount, 0.0f, 0, true, 0.0f, true, true, false);
        LOUDNESS_EXPECT_TEXT (analysed,
                              "readFile(filename, true, loopCount, 0.0f, 0, true, 0.0f, true, true, false)");
        LOUDNESS_EXPECT (unchanged());
        const auto fastLoudnessTimeline = copyTimelineLocked();

        // Block processing measured the padding of its latency as well: compare the programme's blocks.
        auto normalProgramme = normalLoudnessTimeline;
        LOUDNESS_EXPECT (normalProgramme.crop (0, fastLoudnessTimeline.getBlockCount()));
        LOUDNESS_EXPECT (fastLoudnessTimeline.equal (normalProgramme, activeType, LOUDNESS_INC, true));

        if (analyzeAll)
        {
            // Every type is analysed: each holds measured values.
            for (const int type : loudnessTypeOrder)
            {
                bool measured = false;
                for (int block = 0; block < fastLoudnessTimeline.getBlockCount() && ! measured; ++block)
                    if (const auto* entry = fastLoudnessTimeline.getMeasurement (block, type, 0))
                        measured = std::isfinite (entry->getMeasurement (MEASUREMENT_TYPE_SOURCE));
                LOUDNESS_EXPECT (measured);
            }
            fullyAnalysed = fastLoudnessTimeline;
        }
        else
        {
            // Only the active type is analysed: the timeline differs from the fully analysed one in
            // some type and agrees in the active one.
            LOUDNESS_EXPECT (
                ! fastLoudnessTimeline.equal (fullyAnalysed, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true));
            LOUDNESS_EXPECT (fastLoudnessTimeline.equal (fullyAnalysed, activeType, LOUDNESS_INC, true));
        }
    }

    // Fast analysis of every type measures as block processing of that type does.
    for (const int type : loudnessTypeOrder)
    {
        setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, type);
        const bool typeProcessed =
            readFile (filename, false, loopCount, 0.0f, 0, true, 0.0f, false, true, true);
        LOUDNESS_EXPECT_TEXT (typeProcessed, "readFile(filename, false, loopCount)");
        auto blockProcessed = copyTimelineLocked();
        LOUDNESS_EXPECT (blockProcessed.crop (0, fullyAnalysed.getBlockCount()));
        LOUDNESS_EXPECT (fullyAnalysed.equal (blockProcessed, type, LOUDNESS_INC, true));
    }
}

//==============================================================================
void LoudnessTest::runAtmosTest (int loudnessTypeActive)
{
    const bool peak = isPeakLoudnessType (loudnessTypeActive);
    const float sourceMin = peak ? -68.0f : -158.0f;
    const float sourceMax = peak ? 4.0f : 38.0f;
    const float targetMin = peak ? -70.0f : -160.0f;
    const float targetMax = peak ? 2.0f : 36.0f;

    // The spectra play no part here: the smallest FFT keeps the history of eight channels small (its
    // window pools grow with the square of the channel count).
    setIntParam (PARAM_INT_FFT_WINDOW_SIZE, 0);
    setBoolParam (PARAM_BOOL_ADAPTIVE_STARTUP, false);
    setBoolParam (PARAM_BOOL_ADAPTIVE_EDGES, false);
    setFloatParam (PARAM_FLOAT_ATTACK, 0.0f);
    setFloatParam (PARAM_FLOAT_RELEASE, 0.0f);
    setIntParam (PARAM_INT_LOUDNESS_TYPE_V2, loudnessTypeActive);
    setRanges (sourceMin, sourceMax, targetMin, targetMax);
    setFloatParam (PARAM_FLOAT_DISTRIBUTION_MIN, targetMin);
    setFloatParam (PARAM_FLOAT_DISTRIBUTION_MAX, targetMax);

    const bool read = readFile (atmos71_wav);
    LOUDNESS_EXPECT_TEXT (read, "readFile(atmos71_wav)");
    // The file's 7.1 layout reaches the engine: eight channels, the LFE fourth.
    const auto channelSet = getChannelSet();
    LOUDNESS_EXPECT (channelSet.has_value() && channelSet->size() == 8);
    LOUDNESS_EXPECT (channelSet->getTypeOfChannel (3) == juce::AudioChannelSet::LFE);

    const std::lock_guard lock (optimisationMutex);
    const int channelCount = isUnlinkedLoudnessType (loudnessTypeActive) ? timeline.getNumChannels() : 1;
    LOUDNESS_EXPECT (channelCount == (PluginParams::isChannelLinked (loudnessTypeActive) ? 1 : 8));
    // Each hop records, beside its Source value, the Target (Source plus the gain the contour moves
    // toward) and the Output (Source plus the change its audio got). With attack and release of no
    // sample the contour applies at once what it moves toward, so the averaged Output equals the
    // averaged Target. (That the Target lies the ranges' 2 dB below the Source is not checked: the
    // engine's gain follows its Marivane settings, not the transfer ranges.)
    for (int c = 0; c < channelCount; ++c)
    {
        const float avgSourceMeasurement = m_averages.source[loudnessTypeActive][c];
        const float avgTargetMeasurement = m_averages.target[loudnessTypeActive][c];
        const float avgOutputMeasurement = m_averages.output[loudnessTypeActive][c];
        if (channelCount > 1 && c == 3 && isLufsLoudnessType (loudnessTypeActive))
        {
            // The LFE takes no part in the loudness (BS.1770): no Source, hence no Target or Output. Its
            // RMS and peaks are levels like any other channel's.
            LOUDNESS_EXPECT (std::isinf (avgSourceMeasurement));
            LOUDNESS_EXPECT (std::isinf (avgTargetMeasurement));
            LOUDNESS_EXPECT (std::isinf (avgOutputMeasurement));
        }
        else
        {
            LOUDNESS_EXPECT (std::isfinite (avgSourceMeasurement));
            LOUDNESS_EXPECT (avgSourceMeasurement >= sourceMin && avgSourceMeasurement <= sourceMax);
            LOUDNESS_EXPECT (std::isfinite (avgTargetMeasurement) && std::isfinite (avgOutputMeasurement));
            LOUDNESS_EXPECT (equal (avgOutputMeasurement, avgTargetMeasurement));
        }
    }
}
