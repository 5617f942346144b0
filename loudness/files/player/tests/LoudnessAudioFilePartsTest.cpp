// The multi-part data of the audio-file player: rendering keys on and off, the section gains, moving
// stems between files, the gain the engine computes for the sections, and direct-mode playback of
// the parts without allocation.

#include "loudness/engine/LoudnessStreamState.h"
#include "loudness/files/player/tests/AudioFilePlayerSupport.h"
#include "tests/support/AllocationCounter.h"

namespace MARIVANE_UNITY_ID
{

using namespace LoudnessFileCheckFixtures;
using Parts = LoudnessAudioFile::Parts;

namespace
{
// Keys are identities only: the addresses of three tags.
const char keyTags[3] = { 'a', 'b', 'c' };
const Parts::Key keyA = &keyTags[0];
const Parts::Key keyB = &keyTags[1];
const Parts::Key keyC = &keyTags[2];

/** A stereo buffer holding `value` on channel 0 and twice it on channel 1. */
juce::AudioBuffer<float> constant (int numSamples, float value)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    buffer.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), value * (float) (ch + 1), numSamples);
    return buffer;
}

/** A reader of a file of `length` samples that knows its parts: key A owns the samples up to 40 % of
    the file, key B the rest. Section 0 spans 20 % .. 60 % with a stem of A (raw 0.1) and one of B
    (raw 0.2); section 1 spans 60 % .. 80 % with a stem of B only (raw 0.3); channel 1 holds twice
    channel 0. Processed stems are 0.01, 0.02 and 0.03 until gains are applied. */
class GeneratedPartsReader : public juce::AudioFormatReader, public Parts::Reader
{
public:
    explicit GeneratedPartsReader (int lengthToUse, bool succeed = true)
        : juce::AudioFormatReader (nullptr, "generated parts"),
          length (lengthToUse),
          succeeds (succeed)
    {
        sampleRate = 48000.0;
        numChannels = 2;
        lengthInSamples = length;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool
    readSamples (int* const* destination, int numDest, int startOffset, juce::int64, int numSamples) override
    {
        for (int ch = 0; ch < numDest; ++ch)
            if (destination[ch] != nullptr)
                std::fill_n (destination[ch] + startOffset, numSamples, 0);
        return true;
    }

    bool readParts (Parts& parts) override
    {
        const int at20 = length / 5, at40 = 2 * length / 5, at60 = 3 * length / 5, at80 = 4 * length / 5;
        parts.regions = { { keyA, 0, at40 }, { keyB, at40, length } };
        parts.sections.resize (2);
        parts.sections[0].start = at20;
        parts.sections[0].end = at60;
        parts.sections[1].start = at60;
        parts.sections[1].end = at80;
        const auto stem = [] (Parts::Key key, int numSamples, float raw) {
            return Parts::Stem { key, constant (numSamples, raw), constant (numSamples, raw / 10.0f) };
        };
        parts.sections[0].stems.push_back (stem (keyA, at60 - at20, 0.1f));
        parts.sections[0].stems.push_back (stem (keyB, at60 - at20, 0.2f));
        parts.sections[1].stems.push_back (stem (keyB, at80 - at60, 0.3f));
        return succeeds;
    }

private:
    int length;
    bool succeeds;
};

Parts generatedParts (int length)
{
    Parts parts;
    GeneratedPartsReader reader (length);
    EXPECT_TRUE (reader.readParts (parts));
    return parts;
}

/** Value `value` (channel 0; channel 1 twice it) over destination samples from .. to. */
struct Segment
{
    int from;
    int to;
    float value;
};

void expectSegments (const juce::AudioBuffer<float>& buffer, const std::vector<Segment>& segments)
{
    for (const auto& segment : segments)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = segment.from; i < segment.to; ++i)
                ASSERT_FLOAT_EQ (buffer.getSample (ch, i), segment.value * (float) (ch + 1))
                    << "channel " << ch << ", sample " << i;
}
} // namespace

/** The player with a generated stereo 48 kHz file of `length` samples loaded. */
class AudioFilePartsPlayerTest : public AudioFilePlayerTest
{
protected:
    /** A moving programme, or a sine at -20 dBFS (a constant programme) when `constantLevel`. */
    bool loadGenerated (int length, bool constantLevel)
    {
        const auto path = folder.getFile ("programme.wav");
        return writeWav (path,
                         48000.0,
                         juce::AudioChannelSet::stereo(),
                         length,
                         constantLevel ? sine (1000.0, -20.0, 48000.0) : movingProgramme (48000.0)) &&
               processor->loadFiles (juce::StringArray (path.getFullPathName()));
    }
};

TEST (AudioFileParts, RenderSwitchesKeysOnAndOffAndClipsTheWindow)
{
    // A file of 100 samples whose processed audio is 1.0 (channel 1: 2.0); see GeneratedPartsReader.
    const auto parts = generatedParts (100);
    const auto processed = constant (100, 1.0f);
    constexpr float untouched = 7.0f;

    struct Case
    {
        const char* label;
        std::vector<Parts::Key> keys;
        int position, count, start, size;
        bool useProcessedStems;
        std::vector<Segment> expected;
    };
    const std::vector<Case> cases {
        { "all keys: the processed audio", { keyA, keyB }, 0, 100, 0, 100, true, { { 0, 100, 1.0f } } },
        { "A: its region, section 0 rebuilt from A's processed stem",
          { keyA },
          0,
          100,
          0,
          100,
          true,
          { { 0, 20, 1.0f }, { 20, 60, 0.01f }, { 60, 100, 0.0f } } },
        { "A, raw stems",
          { keyA },
          0,
          100,
          0,
          100,
          false,
          { { 0, 20, 1.0f }, { 20, 60, 0.1f }, { 60, 100, 0.0f } } },
        { "B: section 1 holds only B and keeps the region",
          { keyB },
          0,
          100,
          0,
          100,
          true,
          { { 0, 20, 0.0f }, { 20, 60, 0.02f }, { 60, 100, 1.0f } } },
        { "a key outside every region: silence", { keyC }, 0, 100, 0, 100, true, { { 0, 100, 0.0f } } },
        { "window before the file, at an offset",
          { keyA },
          -10,
          30,
          5,
          40,
          true,
          { { 0, 5, untouched }, { 5, 15, 0.0f }, { 15, 35, 1.0f }, { 35, 40, untouched } } },
        { "window past the end", { keyB }, 90, 20, 0, 20, true, { { 0, 10, 1.0f }, { 10, 20, 0.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        juce::AudioBuffer<float> destination (2, c.size);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (destination.getWritePointer (ch), untouched, c.size);
        parts.render (c.keys, destination, c.start, c.position, c.count, processed, c.useProcessedStems);
        for (const auto& segment : c.expected)
        {
            if (segment.value != untouched)
                expectSegments (destination, { segment });
            else
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = segment.from; i < segment.to; ++i)
                        ASSERT_EQ (destination.getSample (ch, i), untouched) << i;
        }
    }
}

TEST (AudioFileParts, BuffersMarkedClearAreZerosAndAClearDestinationIsFilled)
{
    auto parts = generatedParts (100);
    juce::AudioBuffer<float> clearProcessed (2, 100);
    clearProcessed.clear(); // marked clear: its regions deliver zeros
    parts.sections[0].stems[0].processed.clear();

    // A destination marked clear is written all the same.
    juce::AudioBuffer<float> destination (2, 100);
    destination.clear();
    ASSERT_TRUE (destination.hasBeenCleared());
    parts.render ({ keyA }, destination, 0, 0, 100, constant (100, 1.0f), true);
    EXPECT_FALSE (destination.hasBeenCleared());
    expectSegments (destination, { { 0, 20, 1.0f }, { 20, 60, 0.0f }, { 60, 100, 0.0f } });

    // Processed audio marked clear gives zeros in the regions; the marked-clear stem of A adds
    // nothing, the stem of B still does.
    auto filled = constant (100, 5.0f);
    parts.render ({ keyA, keyB, keyC }, filled, 0, 0, 100, clearProcessed, true);
    expectSegments (filled, { { 0, 100, 0.0f } });
    parts.render ({ keyB }, filled, 0, 0, 100, clearProcessed, true);
    expectSegments (filled, { { 0, 20, 0.0f }, { 20, 60, 0.02f }, { 60, 100, 0.0f } });
}

TEST (AudioFileParts, ApplyGainsSizesProcessedStemsAndMultipliesTheirChannels)
{
    auto parts = generatedParts (100);                   // section 0: 40 samples, section 1: 20
    parts.sections[0].stems[0].processed.setSize (1, 7); // another size: reallocated to the raw size
    parts.sections[0].stems[1].raw.clear();              // marked clear: processed zeros, marked clear

    // Section 0: a stereo gain of 0.5 (channel 1: 1.0); section 1: a mono gain of 2.0 shorter than the
    // section (channel 1 keeps the raw audio, samples past the gain are silent).
    auto gain0 = constant (40, 0.5f);
    juce::AudioBuffer<float> gain1 (1, 15);
    gain1.clear();
    juce::FloatVectorOperations::fill (gain1.getWritePointer (0), 2.0f, 15);
    parts.applyGains ({ gain0, gain1 });

    const auto& a = parts.sections[0].stems[0].processed;
    EXPECT_EQ (a.getNumChannels(), 2);
    EXPECT_EQ (a.getNumSamples(), 40);
    EXPECT_FLOAT_EQ (a.getSample (0, 0), 0.05f); // raw 0.1 x 0.5
    EXPECT_FLOAT_EQ (a.getSample (1, 39), 0.2f); // raw 0.2 x 1.0
    EXPECT_TRUE (parts.sections[0].stems[1].processed.hasBeenCleared());
    EXPECT_EQ (parts.sections[0].stems[1].processed.getNumSamples(), 40);
    const auto& b = parts.sections[1].stems[0].processed;
    EXPECT_FLOAT_EQ (b.getSample (0, 0), 0.6f);
    EXPECT_FLOAT_EQ (b.getSample (0, 14), 0.6f);
    EXPECT_FLOAT_EQ (b.getSample (0, 15), 0.0f);
    EXPECT_FLOAT_EQ (b.getSample (1, 19), 0.6f); // raw 0.3 x 2 on channel 1, no gain
    EXPECT_EQ (parts.getMemoryUsage (true), (juce::int64) 4 * 2 * (40 + 40 + 20));

    parts.clearProcessedStems();
    EXPECT_EQ (parts.getMemoryUsage (true), 0);
    EXPECT_TRUE (parts.lacksProcessedStems());
    EXPECT_EQ (parts.getMemoryUsage (false), (juce::int64) 4 * 2 * (40 + 40 + 20));
    parts.clearStems (false);
    EXPECT_EQ (parts.getMemoryUsage (false), 0);
}

TEST (AudioFileParts, TakeStemsMovesRawStemsAsFarAsBothHaveEntries)
{
    auto mine = generatedParts (100);
    auto theirs = generatedParts (200);  // stems twice as long
    theirs.sections[0].stems.pop_back(); // section 0: one stem only
    mine.clearStems (false);

    mine.takeStems (theirs);
    EXPECT_EQ (mine.sections[0].stems[0].raw.getNumSamples(), 80);
    EXPECT_EQ (mine.sections[0].stems[1].raw.getNumSamples(), 0); // they had no second stem
    EXPECT_EQ (mine.sections[1].stems[0].raw.getNumSamples(), 40);
    EXPECT_EQ (theirs.getMemoryUsage (false), 0);
}

TEST_F (AudioFilePartsPlayerTest, ProcessedAudioCarriesThePartsStems)
{
    ASSERT_TRUE (loadGenerated (1000, false));
    GeneratedPartsReader reader (1000);
    ASSERT_TRUE (file().readParts (reader));
    GeneratedPartsReader failing (1000, false);
    EXPECT_FALSE (file().readParts (failing));
    EXPECT_TRUE (file().getParts().sections.empty()); // parts that failed to read are not kept
    ASSERT_TRUE (file().readParts (reader));

    // Setting processed audio frees the processed stems (they belonged to the audio before).
    file().setProcessedAudio (constant (1000, 1.0f));
    EXPECT_EQ (file().getMemoryUsage(), (juce::int64) 4 * 2 * 1000);
    file().getParts().applyGains ({ constant (400, 1.0f), constant (200, 1.0f) });
    EXPECT_EQ (file().getMemoryUsage(), (juce::int64) 4 * 2 * (1000 + 400 + 400 + 200));

    struct Case
    {
        const char* label;
        int otherLength;
        int processedLength;
        bool taken;
    };
    for (const auto& c : { Case { "same length", 1000, 1000, true },
                           Case { "processed audio longer than the file", 1000, 1024, true },
                           Case { "other file length", 999, 1024, false },
                           Case { "processed audio shorter than the file", 1000, 999, false },
                           Case { "no processed audio", 1000, 0, false } })
    {
        SCOPED_TRACE (c.label);
        file().setProcessedAudio (constant (1000, 1.0f));
        file().getParts().clearStems (false);
        LoudnessAudioFile other (engine(), *processor);
        other.lengthSamples = c.otherLength;
        GeneratedPartsReader otherReader (1000);
        ASSERT_TRUE (other.readParts (otherReader));
        other.setProcessedAudio (constant (c.processedLength, 3.0f));

        EXPECT_EQ (file().takeProcessedAudio (other), c.taken);
        EXPECT_EQ (other.getMemoryUsage(), 0); // gone in every case
        float* pointers[2] = { nullptr, nullptr };
        float first = 0.0f;
        pointers[0] = &first;
        ASSERT_TRUE (file().readProcessed (pointers, 2, 0, 0, 1));
        EXPECT_EQ (first, c.taken ? 3.0f : 1.0f);
        EXPECT_EQ (file().getParts().getMemoryUsage (false), c.taken ? (juce::int64) 4 * 2 * 1000 : 0);
        EXPECT_EQ (other.getParts().getMemoryUsage (false), c.taken ? 0 : (juce::int64) 4 * 2 * 1000);
    }

    // Clearing the processed audio releases the raw stems with it.
    file().clearProcessed();
    EXPECT_EQ (file().getMemoryUsage(), 0);
    EXPECT_EQ (file().getParts().getMemoryUsage (false), 0);
}

TEST_F (AudioFilePartsPlayerTest, CanPlayPartsNeedsItsOwnContextKeysRegionsAndProcessedStems)
{
    ASSERT_TRUE (loadGenerated (1000, false));

    struct Case
    {
        const char* label;
        bool ownContext, enabled, keys, regions, processedStems, sections;
        bool expected;
    };
    for (const auto& c : { Case { "all conditions", true, true, true, true, true, true, true },
                           Case { "regions without sections", true, true, true, true, false, false, true },
                           Case { "no own context", false, true, true, true, true, true, false },
                           Case { "not enabled", true, false, true, true, true, true, false },
                           Case { "no active keys", true, true, false, true, true, true, false },
                           Case { "no regions", true, true, true, false, true, true, false },
                           Case { "stems not processed", true, true, true, true, false, true, false } })
    {
        SCOPED_TRACE (c.label);
        GeneratedPartsReader reader (1000);
        ASSERT_TRUE (file().readParts (reader));
        auto& parts = file().getParts();
        if (! c.regions)
            parts.regions.clear();
        if (! c.sections)
            parts.sections.clear();
        if (! c.processedStems)
            parts.clearProcessedStems();
        state().ownContext = c.ownContext;
        state().setActiveKeys (c.keys ? std::vector<const void*> { keyA } : std::vector<const void*> {});
        EXPECT_EQ (file().canPlayParts (state(), c.enabled), c.expected);
    }
}

TEST_F (AudioFilePartsPlayerTest, RenderPartsGivesTheEngineGainPerSectionOnItsOwnStream)
{
    // A constant programme (a sine at -20 dBFS) of 3 s; sections that overlap and one past the end.
    constexpr int length = 3 * 48000;
    ASSERT_TRUE (loadGenerated (length, true));
    auto& parts = file().getParts();

    // No sections: nothing to fill, an earlier list is emptied.
    LoudnessStreamContext context;
    std::vector<juce::AudioBuffer<float>> gains (3);
    EXPECT_TRUE (file().renderParts (context, gains, {}));
    EXPECT_TRUE (gains.empty());

    parts.sections.resize (3);
    parts.sections[0] = { 0, 96000, {} };
    parts.sections[1] = { 72000, length, {} };
    parts.sections[2] = { length - 1000, length + 1000, {} };
    ASSERT_TRUE (file().renderParts (context, gains, {}));
    ASSERT_EQ (gains.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (gains[i].getNumChannels(), 2);
        EXPECT_EQ (gains[i].getNumSamples(), parts.sections[i].end - parts.sections[i].start);
    }
    // One gain curve: overlapping sections agree sample for sample.
    for (int i = 72000; i < 96000; i += 97)
        ASSERT_EQ (gains[0].getSample (0, i), gains[1].getSample (0, i - 72000)) << i;
    // Past the end of the file nothing is rendered.
    EXPECT_EQ (gains[2].getMagnitude (1000, 1000), 0.0f);

    // The gain is what the engine makes of a main input of 1.0 driven by the programme, delayed by
    // its latency: a reference stream fed the same blocks (the latency plus one engine block first)
    // must agree sample for sample, also while the gain settles at the start. Nothing changes at the
    // default settings; a level offset lowers the gain (the engine filters: this is its response to
    // a constant input, not the full offset).
    struct Case
    {
        float offsetDb;
        float minimum, maximum;
    };
    for (const auto c : { Case { 0.0f, 0.999f, 1.001f }, Case { -10.0f, 0.1f, 0.9f } })
    {
        SCOPED_TRACE (c.offsetDb);
        engine().setFloat (PARAM_FLOAT_MARIVANE_V3, false, nullptr, c.offsetDb);
        // A context of its own: a restart resets the look-ahead, not the engine's filter state.
        LoudnessStreamContext fresh;
        ASSERT_TRUE (file().renderParts (fresh, gains, {}));
        LoudnessStreamContext reference;
        ASSERT_TRUE (engine().syncStreamContext (reference));
        const int latency = std::max (0, engine().getLatencySamples());
        const int block = engine().getBlockSize();
        const int total = ((length + latency) / block + 2) * block;
        juce::AudioBuffer<float> detector (2, total);
        detector.clear();
        for (int ch = 0; ch < 2; ++ch)
            detector.copyFrom (ch, 0, file().audio, ch, 0, length);
        juce::AudioBuffer<float> ones (2, total);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, total);
        for (int q = 0; q < length + latency;)
        {
            const int size = q == 0 ? latency + block : block;
            juce::AudioBuffer<float> main (ones.getArrayOfWritePointers(), 2, q, size);
            const juce::AudioBuffer<float> side (detector.getArrayOfWritePointers(), 2, q, size);
            engine().processBlock (reference, false, 2, 2, main, side, main, q, false);
            q += size;
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 96000; ++i)
                ASSERT_EQ (gains[0].getSample (ch, i), ones.getSample (ch, i + latency)) << i;
        const float settled = gains[1].getSample (0, 2 * 48000 - 72000);
        EXPECT_GT (settled, c.minimum);
        EXPECT_LT (settled, c.maximum);
    }
}

TEST_F (AudioFilePartsPlayerTest, RenderPartsStoppedByProgressKeepsWhatWasRendered)
{
    constexpr int length = 2 * 48000;
    ASSERT_TRUE (loadGenerated (length, true));
    file().getParts().sections = { { 0, length, {} } };

    LoudnessStreamContext context;
    std::vector<juce::AudioBuffer<float>> gains;
    std::vector<double> fractions;
    EXPECT_FALSE (file().renderParts (context, gains, [&fractions] (double fraction) {
        fractions.push_back (fraction);
        return fractions.size() < 20;
    }));
    ASSERT_EQ (gains.size(), 1u);
    EXPECT_EQ (fractions.front(), 0.0);
    EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
    EXPECT_LT (fractions.back(), 1.0);
    // Rendered up to the stop, zeros after it.
    EXPECT_GT (gains[0].getMagnitude (0, 0, 19 * blockSize / 2), 0.0f);
    EXPECT_EQ (gains[0].getMagnitude (0, 20 * blockSize, length - 20 * blockSize), 0.0f);
}

TEST_F (AudioFilePartsPlayerTest, DirectModePlaysTheActivePartsWithoutAllocating)
{
    constexpr int length = 48000;
    ASSERT_TRUE (loadGenerated (length, false));
    blockSize = engine().getBlockSize();
    GeneratedPartsReader reader (length);
    ASSERT_TRUE (file().readParts (reader));
    const auto processed = constant (length, 1.0f);
    file().setProcessedAudio (juce::AudioBuffer<float> (processed));
    auto& parts = file().getParts();
    parts.applyGains ({ constant (parts.sections[0].end - parts.sections[0].start, 0.5f),
                        constant (parts.sections[1].end - parts.sections[1].start, 0.5f) });

    file().play (state());
    state().ownContext = true;
    state().setActiveKeys ({ keyA });
    ASSERT_TRUE (file().canPlayParts (state(), true));

    const int channels = std::max (2, blockChannels (*processor));
    const int numBlocks = length / blockSize;
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::AudioBuffer<float> expected (2, blockSize);
    juce::MidiBuffer midi;
    std::size_t allocations = 0;
    float firstSample = -1.0f;
    bool heardStem = false;
    for (int b = 0; b < numBlocks; ++b)
    {
        {
            allocation_counter::ScopedCount count;
            processor->processBlock (block, midi);
            allocations += count.allocations();
        }
        parts.render ({ keyA }, expected, 0, b * blockSize, blockSize, processed, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                ASSERT_FLOAT_EQ (block.getSample (ch, i), expected.getSample (ch, i))
                    << "block " << b << ", channel " << ch << ", sample " << i;
        if (b == 0)
            firstSample = block.getSample (0, 0);
        heardStem = heardStem || block.getSample (0, blockSize - 1) == 0.05f;
    }
    if (allocation_counter::isAvailable())
    {
        EXPECT_EQ (allocations, 0u);
    }
    // Key A's region and its gained stem in section 0 were heard; the last block lies in B's region.
    EXPECT_FLOAT_EQ (firstSample, 1.0f);
    EXPECT_TRUE (heardStem);
    EXPECT_EQ (expected.getMagnitude (0, 0, blockSize), 0.0f);
}
} // namespace MARIVANE_UNITY_ID
