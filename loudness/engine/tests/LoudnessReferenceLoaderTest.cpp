// The reference distribution built from an audio file: a generated programme of blocks at known
// levels gives its known distribution; progress, cancellation and every kind of bad file leave the
// distribution as it was; the engine keeps the loaded distribution and can hand it to its analysis.

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr double rate = 48000.0;
constexpr int hop = 4800; // 0.1 s blocks
constexpr int numBlocks = 60;

/** Level in dBFS of block b: -40 dBFS rising by 0.5 dB a block. */
float blockLevel (int block)
{
    return -40.0f + 0.5f * (float) block;
}

/** A temporary WAV file, deleted with the object. */
struct TemporaryWav
{
    juce::File file;

    explicit TemporaryWav (const juce::AudioBuffer<float>& audio, double sampleRate = rate)
        : file (juce::File::createTempFile (".wav"))
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::FileOutputStream (file), sampleRate, (unsigned) audio.getNumChannels(), 24, {}, 0));
        if (writer != nullptr && audio.getNumSamples() > 0)
            (void) writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    ~TemporaryWav() { file.deleteFile(); }
};

/** Stereo blocks at known levels: each block a square wave at half the sampling rate, so its sample
    peak is its amplitude. */
juce::AudioBuffer<float> knownLevels()
{
    juce::AudioBuffer<float> audio (2, numBlocks * hop);
    for (int b = 0; b < numBlocks; ++b)
    {
        const auto amplitude = (float) std::pow (10.0, blockLevel (b) / 20.0);
        for (int i = 0; i < hop; ++i)
            for (int c = 0; c < 2; ++c)
                audio.setSample (c, b * hop + i, i % 2 == 0 ? amplitude : -amplitude);
    }
    return audio;
}

/** An engine whose settings ask for the sample peak alone at 0.1 s hops. */
void peakSettings (Loudness& settings)
{
    setHopSamples (settings, hop);
    setBoolParam (settings, PARAM_BOOL_ANALYZE_ALL, false);
    setIntParam (settings, PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK);
}
} // namespace

TEST (LoudnessReferenceLoader, ProgrammeOfKnownLevels)
{
    keepContourKernels();
    const TemporaryWav wav (knownLevels());
    Loudness settings;
    peakSettings (settings);

    LoudnessReferenceDistribution distribution;
    std::vector<double> progress;
    juce::String error;
    ASSERT_TRUE (distribution.loadFromFile (
        wav.file,
        settings,
        [&] (double p) {
            progress.push_back (p);
            return true;
        },
        error))
        << error;
    EXPECT_TRUE (error.isEmpty());
    EXPECT_EQ (distribution.filePath, wav.file.getFullPathName());
    EXPECT_EQ (distribution.fileName, wav.file.getFileName());

    // Both channels of every block: the 60 levels twice, in order.
    const auto& values = distribution.sortedValues[LOUDNESS_TYPE_PEAK];
    ASSERT_EQ (values.size(), 2u * numBlocks);
    std::vector<float> expected;
    for (int b = 0; b < numBlocks; ++b)
        expected.insert (expected.end(), 2, blockLevel (b));
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR (values[i], expected[i], 1e-3f) << i;
    EXPECT_NEAR (distribution.percentileMin[LOUDNESS_TYPE_PEAK], percentileOfSorted (expected, 0.1f), 1e-3f);
    EXPECT_NEAR (distribution.percentileMax[LOUDNESS_TYPE_PEAK], percentileOfSorted (expected, 0.95f), 1e-3f);
    EXPECT_TRUE (distribution.hasTypeDistribution (LOUDNESS_TYPE_PEAK, 0));
    for (const int type : loudnessTypeAutoOrder)
        EXPECT_EQ (distribution.hasTypeDistribution (type, 0), type == LOUDNESS_TYPE_PEAK)
            << "only the selected type";

    // Reading fills 0 .. 0.5, measuring 0.5 .. 1; never backwards.
    ASSERT_FALSE (progress.empty());
    EXPECT_EQ (progress.front(), 0.0);
    EXPECT_NE (std::find (progress.begin(), progress.end(), 0.5), progress.end());
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    EXPECT_LE (progress.back(), 1.0);

    // "analyzeAll" builds every type from the same file.
    setBoolParam (settings, PARAM_BOOL_ANALYZE_ALL, true);
    ASSERT_TRUE (distribution.loadFromFile (wav.file, settings, {}, error)) << error;
    EXPECT_TRUE (distribution.hasAllTypeDistributions (true, 0));
}

TEST (LoudnessReferenceLoader, BadFilesAndCancellationChangeNothing)
{
    keepContourKernels();
    const TemporaryWav good (knownLevels());
    juce::AudioBuffer<float> silence (2, 20 * hop);
    silence.clear();
    const TemporaryWav silent (silence);
    const TemporaryWav empty (juce::AudioBuffer<float> (2, 0));
    const auto garbage = juce::File::createTempFile (".wav");
    (void) garbage.replaceWithText ("RIFF this is not a wave file at all");
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    Loudness settings;
    peakSettings (settings);
    LoudnessReferenceDistribution distribution;
    juce::String error;
    ASSERT_TRUE (distribution.loadFromFile (good.file, settings, {}, error));

    struct Case
    {
        juce::File file;
        bool cancel;
        bool analyzeAll;
        int maxCalls; ///< -1: any number
        const char* label;
    };
    const Case cases[] = {
        { folder.getChildFile ("does-not-exist.wav"), false, false, 0, "a missing file" },
        { folder, false, false, 0, "a folder" },
        { garbage, false, false, 0, "not audio" },
        { empty.file, false, false, -1, "no samples" },
        { silent.file, false, true, -1, "analyzeAll and a type without a finite value" },
        { good.file, true, false, 1, "cancelled at the first callback" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        setBoolParam (settings, PARAM_BOOL_ANALYZE_ALL, c.analyzeAll);
        int calls = 0;
        EXPECT_FALSE (distribution.loadFromFile (
            c.file,
            settings,
            [&] (double) {
                ++calls;
                return ! c.cancel;
            },
            error));
        EXPECT_TRUE (error.isNotEmpty());
        if (c.maxCalls >= 0)
        {
            EXPECT_EQ (calls, c.maxCalls);
        }
        EXPECT_EQ (distribution.fileName, good.file.getFileName()) << "unchanged";
        EXPECT_TRUE (distribution.hasTypeDistribution (LOUDNESS_TYPE_PEAK, 0));
    }
    garbage.deleteFile();
}

TEST (LoudnessReferenceLoader, TheEngineKeepsItAndHandsItToItsAnalysis)
{
    keepContourKernels();
    const TemporaryWav wav (knownLevels());
    Loudness engine;
    peakSettings (engine);
    juce::String error;
    std::vector<float> progress;
    ASSERT_TRUE (engine.loadReferenceDistribution (
        wav.file,
        [&] (float p) {
            progress.push_back (p);
            return true;
        },
        error))
        << error;
    EXPECT_TRUE (std::is_sorted (progress.begin(), progress.end()));
    {
        const std::lock_guard lock (engine.optimisationMutex);
        EXPECT_TRUE (engine.referenceDistribution.hasTypeDistribution (LOUDNESS_TYPE_PEAK, 0));
    }
    engine.useReferenceDistributionForAnalysis();
    const auto analysis = engine.copyAnalysisDistribution();
    EXPECT_TRUE (analysis.hasTypeDistribution (LOUDNESS_TYPE_PEAK, 0));
    EXPECT_EQ (analysis.fileName, wav.file.getFileName());
    // The lowest block lies below the lower percentile: its rank among the scaled values is 0.
    EXPECT_EQ (engine.getAnalysisRank (LOUDNESS_TYPE_AUTO, 0.0f), 0.0f);
    EXPECT_GT (engine.getAnalysisRank (LOUDNESS_TYPE_AUTO, 0.5f), 0.4f);
    EXPECT_LT (engine.getAnalysisRank (LOUDNESS_TYPE_AUTO, 0.5f), 0.6f);
}
} // namespace MARIVANE_UNITY_ID
