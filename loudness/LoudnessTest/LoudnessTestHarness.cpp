// The fixture-file harness and the measurement helpers the groups share.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "framework/core/PluginLevelConversions.h"
#include "framework/core/media/PluginAudioFileReader.h"
#include "framework/core/params/PluginParamIds.h"
#include "loudness/measurement/LoudnessMeter.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <sstream>

namespace
{
// Seed for the search in cacheMinimum(): each finite record is lower, so the first one replaces
// it.
constexpr float positiveInfinity = std::numeric_limits<float>::infinity();
} // namespace

//==============================================================================
bool LoudnessTest::readFile (const char* filename,
                             bool fastAnalyze,
                             int loopCount,
                             float loopGainDb,
                             int lookaheadSamples,
                             bool prepare,
                             float gainDb,
                             bool analyze,
                             bool markTail,
                             bool expectUnchanged)
{
    // The positional form only fills the struct and hands it on, so both forms run the same steps.
    // It has no parameter for onBlock, which keeps its default here.
    ReadFileArgs args;
    args.filename = filename;
    args.fastAnalyze = fastAnalyze;
    args.loopCount = loopCount;
    args.loopGainDb = loopGainDb;
    args.lookaheadSamples = lookaheadSamples;
    args.prepare = prepare;
    args.gainDb = gainDb;
    args.analyze = analyze;
    args.markTail = markTail;
    args.expectUnchanged = expectUnchanged;
    return readFile (std::move (args));
}

bool LoudnessTest::readFileUnchanged (const char* filename)
{
    return readFile (filename, false, 1, 0.0f, 0, true, 0.0f, false, true, true);
}

// Relative names resolve against the current working directory, so the result depends on where the
// test program is started.
bool LoudnessTest::openFixture (const char* filename)
{
    // The old reader goes first, so a null name or a failed open leaves m_reader null and never
    // pointing at the previous fixture.
    m_reader.reset();
    if (filename == nullptr)
        return false;
    // Fixtures are files like any other: they go through the product's own checked reader.
    juce::String error;
    m_reader = PluginAudioFileReader::openAnyFormat (
        juce::File::getCurrentWorkingDirectory().getChildFile (filename), error);
    return m_reader != nullptr;
}

// Builds the input from copies of the fixture, runs it through the engine, then measures what went
// in and what came out. It returns false only when the file does not open, and does so before a
// parameter, buffer or measurement is touched; a wrong block count is reported through
// LOUDNESS_EXPECT instead.
bool LoudnessTest::readFile (ReadFileArgs args)
{
    if (! openFixture (args.filename))
        return false;

    const double rate = m_reader->sampleRate;
    const int length = (int) m_reader->lengthInSamples;
    const int channels = (int) m_reader->numChannels;
    // A negative count is taken as zero copies, which leaves only the latency's padding to feed.
    const int loops = std::max (0, args.loopCount);

    // Samples to milliseconds: 441 samples at 44100 Hz are 441 / 44.1 = 10 ms. The budget's unit
    // is set to milliseconds along with it, and all three parameters are in place before the
    // stream is prepared and its latency is read.
    const auto lookaheadMs = (float) ((double) args.lookaheadSamples / (rate / 1000.0));
    setFloatParam (PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, lookaheadMs);
    setIntParam (PARAM_INT_LOOKAHEAD_BUDGET_UNITS, LOUDNESS_TIME_UNIT_MS);
    setFloatParam (PARAM_FLOAT_LOOKAHEAD_MS_V2, lookaheadMs);

    // Without this step the stream and its timeline carry on from the previous run, which is why
    // the block count further down is checked only for a prepared run.
    if (args.prepare)
    {
        setChannelSet (m_reader->getChannelLayout());
        (void) prepareToPlay (getBlockSize(), channels, channels, rate);
        (void) setStreamLayout (channels, channels, false, rate);
    }
    if (args.analyze)
    {
        resetOptimization();
        setOptimizationState (LOUDNESS_OPTIMIZATION_STATE_ANALYZING);
    }

    // Read after the preparation, so it belongs to the stream that is about to run. Fast analysis
    // gets 0: its result is compared from the first sample on, with no delay to skip.
    const int latency = args.fastAnalyze ? 0 : getStreamLatency();
    const int blockSize = getBlockSize();

    // The copies of the file, each scaled by its step of the loop gain, then the latency's zeros and
    // zeros to a whole block. Each buffer is sized once, keeping the memory of the run before when it
    // is large enough: growing a buffer copies it, and fresh memory costs a page fault per page (the
    // longest runs feed minutes of audio, several times a case).
    const int total = roundUp (loops * length + latency, blockSize);
    // For one copy of 220500 samples, no latency and blocks of 1024, the total is 216 blocks, or
    // 221184 samples.
    m_inputBuffer.setSize (channels, total, false, false, true);
    // setSize() was told neither to keep nor to clear the contents, so reused memory may still
    // hold the previous run. Clearing it is what makes the padding after the last copy silent.
    m_inputBuffer.clear();
    for (int i = 0; i < loops; ++i)
    {
        m_reader->read (&m_inputBuffer, i * length, length, 0, true, true);
        // The gain grows with the index: at -6 dB per step the copies sit at 0, -6 and -12 dB.
        m_inputBuffer.applyGain (i * length, length, levelToGain (false, (float) i * args.loopGainDb));
    }

    // One block longer than the input. The part that overlaps starts as a copy of the unscaled
    // input and is then overwritten with what the engine returns.
    m_outputBuffer.setSize (channels, total + blockSize, false, false, true);
    for (int c = 0; c < channels; ++c)
        m_outputBuffer.copyFrom (c, 0, m_inputBuffer, c, 0, total);
    // Neither the copy above nor the processing below reaches this last block, so it would
    // otherwise keep old samples.
    m_outputBuffer.clear (total, blockSize);

    // The feed gain goes on a separate copy, so m_inputBuffer keeps the unscaled programme for
    // tests to look at.
    auto& feed = m_feedBuffer;
    feed.makeCopyOf (m_inputBuffer, true);
    feed.applyGain (levelToGain (false, args.gainDb));
    const int feedLength = feed.getNumSamples();

    if (args.fastAnalyze)
    {
        // The analysis works on its own copy, which becomes the output; feed has to stay as it was
        // for the source meter.
        juce::AudioBuffer<float> analysed;
        analysed.makeCopyOf (feed);
        (void) fastAnalyze (analysed, [] (float) { return true; });
        for (int c = 0; c < channels; ++c)
            m_outputBuffer.copyFrom (c, 0, analysed, c, 0, analysed.getNumSamples());
    }
    else
    {
        juce::AudioBuffer<float> block (channels, blockSize);
        // feedLength is a whole number of blocks because the total was rounded up, so each pass
        // can copy a full block without reading past the end.
        for (int position = 0; position < feedLength; position += blockSize)
        {
            // The block is refilled on each pass, because processBlock() gets the same buffer as
            // input and output and leaves its result there.
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, feed, c, position, blockSize);
            // The hook runs once the block is filled and before it is processed, with the position
            // in samples from the start of the feed.
            if (args.onBlock)
                args.onBlock (position, block);
            processBlock (getMainStream(), true, channels, channels, block, block, block, position, false);
            for (int c = 0; c < channels; ++c)
                m_outputBuffer.copyFrom (c, position, block, c, 0, blockSize);
        }
    }

    // Held to the end of the method: measureWholeRun() and collectAverageMeasurements() read the
    // timeline without locking it themselves.
    const std::lock_guard lock (optimisationMutex);
    if (args.prepare)
    {
        // One timeline block per hop fed (a preparation starts an empty timeline); fast analysis
        // measures the programme without the latency's padding.
        const int blockCount = timeline.getBlockCount();
        // The rounding is done once over all copies: three of 220500 samples make 661500, hence
        // 646 blocks, not three times 216.
        if (args.fastAnalyze)
            LOUDNESS_EXPECT (blockCount == roundUp (length * args.loopCount, blockSize) / blockSize);
        else
            LOUDNESS_EXPECT (blockCount == feedLength / blockSize);
    }
    // Only an analysis of all types fills every type's entry. Otherwise just the current type is
    // measured, and the other entries keep what an earlier run left in them.
    if (args.analyze && isAnalyzeAll())
    {
        for (const int type : loudnessTypeOrder)
            measureWholeRun (type, feed, latency);
    }
    else
    {
        measureWholeRun (getLoudnessType(), feed, latency);
    }
    // These averages come from the engine's timeline, block by block, unlike the whole-run values
    // above, which come from separate meters.
    collectAverageMeasurements (timeline);
    return true;
}

// Runs two fresh meters over the whole run, one on the feed and one on the engine's output, and
// stores their final values for one type. The caller holds optimisationMutex, and m_reader must be
// open because its sample rate is used.
void LoudnessTest::measureWholeRun (int loudnessType, const juce::AudioBuffer<float>& feed, int latency)
{
    const int channels = feed.getNumChannels();
    const int blockSize = getBlockSize();
    // Unlinked types have a value per channel; the others have a single one, stored under channel
    // 0.
    const int measured = isUnlinkedLoudnessType (loudnessType) ? timeline.getNumChannels() : 1;
    const auto channelSet = getChannelSet();

    LoudnessMeter source, output;
    // Both meters take identical settings from the current parameters, so a difference between
    // their results comes from the audio alone.
    for (auto* meter : { &source, &output })
    {
        (void) meter->prepare (
            channels, loudnessType, 0, isEnableGainCorrection(), channelSet, m_reader->sampleRate);
        meter->setRmsWindowMs (getFloat (PARAM_FLOAT_RMS_WINDOW_MS));
        meter->setMomentaryWindowMs (getFloat (PARAM_FLOAT_MOMENTARY_WINDOW_MS));
        meter->setShortTermWindowMs (getFloat (PARAM_FLOAT_SHORT_TERM_WINDOW_MS));
        meter->setAdaptiveType (getInt (PARAM_INT_ADAPTIVE_TYPE));
        meter->setAdaptiveEdges (isAdaptiveEdges());
        meter->setAdaptiveThreshold (getFloat (PARAM_FLOAT_ADAPTIVE_THRESHOLD));
        if (isAdaptiveStartup())
            meter->setChannelFlags (true);
    }

    // The output is read from the latency on, so both meters see the same material.
    for (int position = 0; position + latency < feed.getNumSamples(); position += blockSize)
    {
        // The last count may be short. With 4096 samples fed, a latency of 1000 and blocks of
        // 1024, the pass at 3072 measures 4096 - 1000 - 3072 = 24 samples. The feed's final 1000
        // samples are left out, and these are padding, not programme.
        const int count = std::min (blockSize, feed.getNumSamples() - latency - position);
        for (int c = 0; c < channels; ++c)
        {
            source.process (c, feed.getReadPointer (c, position), count);
            output.process (c, m_outputBuffer.getReadPointer (c, latency + position), count);
        }
    }
    for (int c = 0; c < measured; ++c)
    {
        m_inputMeasurements[loudnessType][c] = source.getMeasurement (c, loudnessType, true);
        m_outputMeasurements[loudnessType][c] = output.getMeasurement (c, loudnessType, true);
    }
}

// Compares the values the last run stored for the current type. The offset is how far the output
// should lie above the input: -19 against -20 with an offset of 1 leaves a difference of 0.
bool LoudnessTest::unchanged (float tolerance, float offset)
{
    const std::lock_guard lock (optimisationMutex);
    const int type = getLoudnessType();
    const int count = isUnlinkedLoudnessType (type) ? timeline.getNumChannels() : 1;
    for (int c = 0; c < count; ++c)
    {
        const float a = m_outputMeasurements[type][c];
        const float b = m_inputMeasurements[type][c];
        // Equal infinities pass; a NaN, or one value infinite and the other not, never does.
        if (a == b && std::isinf (a))
            continue;
        // Written as a negated "within tolerance" because comparisons with NaN are false; a plain
        // "greater than" test would let NaN through.
        if (! (std::abs (a - b - offset) <= tolerance))
            return false;
    }
    return true;
}

// Complements unchanged(), which accepts two equal infinities: this one is true only if the input
// gave a finite value on each measured channel.
bool LoudnessTest::measuredInput()
{
    const std::lock_guard lock (optimisationMutex);
    const int type = getLoudnessType();
    const int count = isUnlinkedLoudnessType (type) ? timeline.getNumChannels() : 1;
    for (int c = 0; c < count; ++c)
        if (! std::isfinite (m_inputMeasurements[type][c]))
            return false;
    // With no channels the loop checks nothing, and that must not count as measured.
    return count > 0;
}

// Takes the plain mean of the decibel values, not of their energy: blocks at -17 and -19 give -18.
// It does not lock, so a caller passing an engine's timeline holds that engine's mutex.
void LoudnessTest::collectAverageMeasurements (const LoudnessTimeline& source)
{
    // The two arrays are paired by index, so their order has to match.
    const std::array<TypeChannelMap*, 3> maps { &m_averages.source, &m_averages.target, &m_averages.output };
    constexpr std::array<int, 3> measurementTypes { MEASUREMENT_TYPE_SOURCE,
                                                    MEASUREMENT_TYPE_TARGET,
                                                    MEASUREMENT_TYPE_OUTPUT };
    for (const int type : loudnessTypeOrder)
    {
        const bool perChannel = isUnlinkedLoudnessType (type);
        if (perChannel && source.getNumChannels() <= 0)
            continue;
        const int count = perChannel ? source.getNumChannels() : 1;
        for (int c = 0; c < count; ++c)
            for (std::size_t m = 0; m < maps.size(); ++m)
            {
                // Minus infinity marks "nothing added yet". The first finite value replaces it,
                // since adding to it would stay at minus infinity.
                float sum = negativeInfinity;
                int n = 0;
                for (int block = 0; block < source.getBlockCount(); ++block)
                {
                    const auto* entry = source.getMeasurement (block, type, c);
                    const float v =
                        entry != nullptr ? entry->getMeasurement (measurementTypes[m]) : negativeInfinity;
                    if (! std::isfinite (v))
                        continue;
                    sum = std::isfinite (sum) ? sum + v : v;
                    ++n;
                }
                (*maps[m])[type][c] = n > 0 ? sum / (float) n : negativeInfinity;
            }
    }
}

// A negative channel searches all records; a valid one returns that record's upper end as it
// stands, even a NaN.
float LoudnessTest::cacheMaximum (const LoudnessRangeCache& cache, int loudnessType, int channel)
{
    if (cache.empty() || loudnessType < 0 || loudnessType >= numLoudnessTypes)
        return LoudnessTypeRanges::defaultSecond;
    if (channel >= 0)
        return channel < (int) cache.size()
                   ? cache[(std::size_t) channel].ranges[(std::size_t) loudnessType].second
                   : LoudnessTypeRanges::defaultSecond;
    // NaN records are skipped, so a cache holding nothing else yields minus infinity, not the
    // default.
    float result = negativeInfinity;
    for (const auto& record : cache)
    {
        const float v = record.ranges[(std::size_t) loudnessType].second;
        if (! std::isnan (v))
            result = std::max (result, v);
    }
    return result;
}

// Mirrors cacheMaximum() on the lower ends of the ranges, with the lower default for an empty
// cache, an unknown type or a channel past the end.
float LoudnessTest::cacheMinimum (const LoudnessRangeCache& cache, int loudnessType, int channel)
{
    if (cache.empty() || loudnessType < 0 || loudnessType >= numLoudnessTypes)
        return LoudnessTypeRanges::defaultFirst;
    if (channel >= 0)
        return channel < (int) cache.size()
                   ? cache[(std::size_t) channel].ranges[(std::size_t) loudnessType].first
                   : LoudnessTypeRanges::defaultFirst;
    float result = positiveInfinity;
    for (const auto& record : cache)
    {
        const float v = record.ranges[(std::size_t) loudnessType].first;
        if (! std::isnan (v))
            result = std::min (result, v);
    }
    return result;
}

// Stricter than unchanged(): both values must be finite, so even equal infinities fail, and the
// difference must stay below LOUDNESS_INC, not reach it.
void LoudnessTest::checkWithinTolerance (const std::string& name, float actual, float expected)
{
    const auto check = [&] {
        if (std::isfinite (actual) && std::isfinite (expected) && std::abs (actual - expected) < LOUDNESS_INC)
            return;
        std::ostringstream text;
        // The classic locale fixes the decimal point, so the text is the same on every machine;
        // the harness test compares it literally.
        text.imbue (std::locale::classic());
        text << name << " mismatch (actual: " << actual << ", expected: " << expected
             << ", tolerance: " << LOUDNESS_INC << ")";
        LOUDNESS_EXPECT_TEXT (false, text.str());
    };
    check();
}

// The presetForcesRanges flag is carried over separately, ahead of copyFrom(). A null source
// clears the flag and still calls copyFrom() with null.
void LoudnessTest::copyStateFrom (Loudness& destination, Loudness* source)
{
    if (source == nullptr)
    {
        destination.presetForcesRanges.store (false);
        destination.copyFrom (nullptr, false);
        return;
    }
    destination.presetForcesRanges.store (source->presetForcesRanges.load());
    destination.copyFrom (source, false);
}

//==============================================================================
LoudnessTest::MeasurementMaps& LoudnessTest::collectAverageMeasurementsLocked (Loudness* other)
{
    // Whichever engine is read, the result lands in this fixture's m_averages. The returned
    // reference points there, so the next collection or readFile() changes what it shows.
    auto& engine = other != nullptr ? *other : static_cast<Loudness&> (*this);
    const std::lock_guard lock (engine.optimisationMutex);
    collectAverageMeasurements (engine.timeline);
    return m_averages;
}

// Gives each loudness type the same lower end, so a test can set it without naming a type; the
// harness test reads -21 back through the integrated one.
void LoudnessTest::setCacheMin (Loudness& engine, LoudnessOptimizationState::Cache cache, float value)
{
    for (int type = 0; type < numLoudnessTypes; ++type)
        engine.setCacheFirst (cache, type, -1, value);
}

// The same for the upper ends, read back by the harness test through the linked peak type.
void LoudnessTest::setCacheMax (Loudness& engine, LoudnessOptimizationState::Cache cache, float value)
{
    for (int type = 0; type < numLoudnessTypes; ++type)
        engine.setCacheSecond (cache, type, -1, value);
}

// Finds the highest finite source peak over all channels and blocks, under the engine's lock.
// Missing entries and non-finite values are skipped, so a timeline without a usable peak gives
// minus infinity.
float LoudnessTest::getTimelinePeak (Loudness& engine)
{
    const std::lock_guard lock (engine.optimisationMutex);
    const auto& source = engine.timeline;
    float peak = negativeInfinity;
    for (int c = 0; c < source.getNumChannels(); ++c)
        for (int block = 0; block < source.getBlockCount(); ++block)
            if (const auto* entry = source.getMeasurement (block, LOUDNESS_TYPE_PEAK, c))
            {
                const float v = entry->getMeasurement (MEASUREMENT_TYPE_SOURCE);
                if (std::isfinite (v) && (! std::isfinite (peak) || v > peak))
                    peak = v;
            }
    return peak;
}

LoudnessTimeline LoudnessTest::copyTimelineLocked (Loudness* other)
{
    auto& engine = other != nullptr ? *other : static_cast<Loudness&> (*this);
    const std::lock_guard lock (engine.optimisationMutex);
    // The copy is made before the lock is released, so the caller can inspect it without holding
    // the mutex.
    return engine.timeline;
}
