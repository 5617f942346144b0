// Calibration signals and adaptive SPL: decoding and resampling of the embedded signals, the looped
// render, the calibration-level lookup, the SPL offset and the calibration offset.

#include "loudness/engine/LoudnessAdaptiveSPLFeature.h"
#include "loudness/measurement/LoudnessParams.h"
#include "tests/support/AllocationCounter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace
{

// Minus infinity is the value the feature returns for a level that is missing, and it compares
// equal to itself, so tests can expect it exactly. NaN does not, so notANumber is used below only
// as an input and not as an expected result.
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Tests write lookaheadLoudness directly and the feature reads it back through the Host interface.
// The default of minus infinity means no loudness is known yet, which makes the adaptive offset 0
// until a test sets a value.
struct FakeHost : LoudnessAdaptiveSPLFeature::Host
{
    float lookaheadLoudness = -infinity;
    float getLastLookaheadLoudness() const noexcept override { return lookaheadLoudness; }
};

// Members are built in declaration order and destroyed in reverse, so params and host must stay
// above feature, which is constructed from both. GoogleTest builds a new fixture for each test, so
// parameters and play positions do not carry over.
struct FeatureFixture : ::testing::Test
{
    FeatureFixture() { params.resetParams (true, true, true); }

    // Only parameters change here: the signal type first, then the playing flag. The feature picks
    // up a new type at its next render call. Passing false for on selects a signal without playing
    // it.
    void play (int signalType, bool on = true)
    {
        params.setInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, signalType, false, nullptr);
        params.setPlayCalibrationSignal (on);
    }

    LoudnessParams params;
    FakeHost host;
    LoudnessAdaptiveSPLFeature feature { params, host };
};

/** A mono 24-bit FLAC file in memory. */
juce::MemoryBlock makeFlac (const std::vector<float>& samples, double rate)
{
    // The memory stream writes into this block, so the block has to be declared before the writer
    // and outlive it.
    juce::MemoryBlock block;
    juce::FlacAudioFormat flac;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        flac.createWriterFor (new juce::MemoryOutputStream (block, false), rate, 1, 24, {}, 0));
    juce::AudioBuffer<float> buffer (1, static_cast<int> (samples.size()));
    buffer.copyFrom (0, 0, samples.data(), static_cast<int> (samples.size()));
    // An ASSERT macro returns without a value, which does not compile in a function returning a
    // block, so this has to be an EXPECT.
    EXPECT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    // Without this explicit reset the writer would be destroyed only after the return value had
    // been formed.
    writer.reset(); // flushes into the block
    return block;
}

/** Five small signals of different lengths at 48 kHz, each sample distinct, and a signal set over them. */
struct SmallSignals
{
    // The files are written at this rate and decoded for the same one, so no resampling takes
    // place and the decoded lengths equal the table below.
    static constexpr double rate = 48000.0;
    // Indexed by signal type. Since the lengths differ, wrapping at another signal's length lands
    // on the wrong sample and fails the exact comparisons.
    static constexpr std::array<int, numLoudnessCalibrationSignals> lengths { 1000, 700, 1300, 500, 900 };

    SmallSignals()
    {
        LoudnessCalibrationSignals::Sources sources;
        for (int type = 0; type < numLoudnessCalibrationSignals; ++type)
        {
            std::vector<float> samples (static_cast<std::size_t> (lengths[static_cast<std::size_t> (type)]));
            // A ramp with a different start for each type. Type 2 starts at 0.3 - 0.25 = 0.05 and
            // its sample 10 is 0.055. Values run from -0.15 to about 0.70, so nothing clips, and
            // the step of 0.0005 is far above 24-bit resolution, so an offset of one sample is
            // visible. The ramp repeats after 997 samples, which is none of the signal lengths.
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] =
                    0.1f * static_cast<float> (type + 1) + 0.0005f * static_cast<float> (i % 997) - 0.25f;
            // The file must sit in its final slot before its address is taken, because the source
            // entry holds just a pointer and a size.
            files[static_cast<std::size_t> (type)] = makeFlac (samples, rate);
            sources[static_cast<std::size_t> (type)] = { files[static_cast<std::size_t> (type)].getData(),
                                                         files[static_cast<std::size_t> (type)].getSize() };
        }
        signals = std::make_shared<const LoudnessCalibrationSignals> (sources, rate);
    }

    // Each call gives a new set with its own positions, all at 0, over the same decoded samples.
    // The latched type is left alone here, since installing the set fills it in.
    LoudnessAdaptiveSPLFeature::SignalSetPtr makeSet (int channels) const
    {
        auto set = std::make_unique<LoudnessAdaptiveSPLFeature::SignalSet>();
        set->signals = signals;
        set->playPositions.assign (static_cast<std::size_t> (channels), 0);
        return set;
    }

    // Gives the expected sample for an ever-growing, non-negative position: for type 2, index 2700
    // maps to 2700 % 1300 = 100. It reads the decoded signal rather than the ramp formula, so
    // 24-bit rounding is in both sides of a comparison and tests can demand exact equality.
    float at (int type, std::int64_t index) const
    {
        const auto& signal = signals->getSignal (type);
        return signal.getSample (0, static_cast<int> (index % signal.getNumSamples()));
    }

    // Declared before signals and so destroyed after it, which keeps the file data alive for as
    // long as the decoded object exists.
    std::array<juce::MemoryBlock, numLoudnessCalibrationSignals> files;
    std::shared_ptr<const LoudnessCalibrationSignals> signals;
};

/** Decoded length and rate of an embedded signal's file. */
struct FileFormat
{
    // Both fields stay 0 when the file cannot be opened, which fails the comparison with the
    // expected format.
    std::int64_t length = 0;
    double rate = 0;
};

// Opens the embedded file with JUCE's own reader instead of the class under test, so the expected
// lengths rest on an independent reading of the file.
FileFormat embeddedFormat (int type)
{
    const auto sources = LoudnessCalibrationSignals::getEmbeddedSources();
    const auto& source = sources[static_cast<std::size_t> (type)];
    juce::FlacAudioFormat flac;
    // The stream refers to the embedded data without copying it (false). The reader takes
    // ownership of the stream, and the last argument has JUCE delete it if opening fails.
    std::unique_ptr<juce::AudioFormatReader> reader (
        flac.createReaderFor (new juce::MemoryInputStream (source.data, source.sizeBytes, false), true));
    if (reader == nullptr)
        return {};
    return { reader->lengthInSamples, reader->sampleRate };
}

} // namespace

//==============================================================================
TEST (CalibrationSignals, NamesAndKeys)
{
    // The position in this array is the signal type, and the same numbering indexes the length,
    // format and level tables in the other tests.
    const std::array<const char*, numLoudnessCalibrationSignals> resources {
        "pink_noise_cal_band_limited_flac",
        "sine_1khz_cal_flac",
        "pink_noise_cal_flac",
        "headphones_calibration_male_header_fixed_optimized_flac",
        "headphones_calibration_female_header_fixed_optimized_flac"
    };
    for (int type = 0; type < numLoudnessCalibrationSignals; ++type)
    {
        // STREQ compares the characters; a plain EQ on two C strings would compare their
        // addresses.
        EXPECT_STREQ (getCalibrationSignalResourceName (type), resources[static_cast<std::size_t> (type)]);
        // The document key is the file name: the resource name with its last "_" made ".".
        auto key = std::string (resources[static_cast<std::size_t> (type)]);
        // Just the last underscore changes: "sine_1khz_cal_flac" becomes "sine_1khz_cal.flac", and
        // the underscores inside the name stay.
        key[key.rfind ('_')] = '.';
        EXPECT_EQ (getCalibrationSignalDocumentKey (type), key);
        EXPECT_EQ (isHeadphoneCalibrationSignal (type), type >= 3);
    }
    // Valid types are 0 to 4. One past either end gives a null name or key, so callers have to
    // check the type before using the string.
    EXPECT_EQ (getCalibrationSignalResourceName (5), nullptr);
    EXPECT_EQ (getCalibrationSignalDocumentKey (-1), nullptr);
    EXPECT_FALSE (isCalibrationSignalType (5));
}

TEST (CalibrationSignals, DecodedAndResampledLengths)
{
    // File formats of the shipped signals: 5 s at 96 kHz for the speaker signals, the dialog stand-ins
    // at 24 kHz.
    const std::array<FileFormat, numLoudnessCalibrationSignals> files {
        { { 480000, 96000 }, { 480000, 96000 }, { 480000, 96000 }, { 253440, 24000 }, { 231936, 24000 } }
    };
    // The source formats are checked first, because the expected lengths below are derived from
    // them.
    for (int type = 0; type < numLoudnessCalibrationSignals; ++type)
    {
        const auto format = embeddedFormat (type);
        EXPECT_EQ (format.length, files[static_cast<std::size_t> (type)].length) << type;
        EXPECT_EQ (format.rate, files[static_cast<std::size_t> (type)].rate) << type;
    }

    struct Row
    {
        double rate;
        std::array<int, numLoudnessCalibrationSignals> lengths; // ceil (length × rate / file rate)
    };
    // The 253440 samples at 24 kHz last 10.56 s, giving exactly 465696 at 44.1 kHz. The 231936
    // samples last 9.664 s, giving 426182.4, which rounds up to 426183. The last row is only
    // 0.0005 Hz away from 96 kHz: the 96 kHz files keep their 480000 samples, while the 24 kHz
    // files are resampled to 1013760.005, rounded up to 1013761.
    for (const auto& row : std::vector<Row> { { 44100, { 220500, 220500, 220500, 465696, 426183 } },
                                              { 48000, { 240000, 240000, 240000, 506880, 463872 } },
                                              { 96000, { 480000, 480000, 480000, 1013760, 927744 } },
                                              { 46050, { 230250, 230250, 230250, 486288, 445028 } },
                                              { 22050.5, { 110253, 110253, 110253, 232854, 213097 } },
                                              { 96000.0005, { 480000, 480000, 480000, 1013761, 927745 } } })
    {
        SCOPED_TRACE (row.rate);
        const LoudnessCalibrationSignals signals (LoudnessCalibrationSignals::getEmbeddedSources(), row.rate);
        EXPECT_EQ (signals.getSampleRate(), row.rate);
        for (int type = 0; type < numLoudnessCalibrationSignals; ++type)
        {
            EXPECT_EQ (signals.getLength (type), row.lengths[static_cast<std::size_t> (type)]) << type;
            EXPECT_EQ (signals.getSignal (type).getNumChannels(), 1) << type;
            // The length formula itself knows no same-rate tolerance.
            const auto& file = files[static_cast<std::size_t> (type)];
            // Multiplying before dividing keeps whole results whole. Rounding the ratio of the
            // rates first could leave a result slightly above an integer, and ceil would turn that
            // into an extra sample.
            const auto formula = static_cast<std::int64_t> (
                std::ceil (static_cast<long double> (file.length) * row.rate / file.rate));
            EXPECT_EQ (LoudnessCalibrationSignals::getResampledLength (file.length, file.rate, row.rate),
                       formula);
            // Files within 0.001 Hz of the target keep their own length, so the table and the
            // formula may differ there: at 96000.0005 Hz the formula gives 480001 for a 96 kHz
            // file, the table 480000.
            if (std::abs (file.rate - row.rate) >= 0.001)
            {
                EXPECT_EQ (formula, row.lengths[static_cast<std::size_t> (type)]);
            }
        }
        // A type outside 0 to 4 reads as an empty signal of length 0, so a length query needs no
        // range check first.
        EXPECT_EQ (signals.getLength (5), 0);
        EXPECT_EQ (signals.getLength (-1), 0);
    }
}

TEST (CalibrationSignals, ResampledSineIsTheSameSineAcrossTheLoop)
{
    // The 1 kHz sine at -20 dBFS (amplitude 0.1, phase 0 at sample 0) must come out as the same sine at
    // every rate, at its first and last samples too: played as a loop, its end joins its start.
    for (double rate : { 44100.0, 48000.0, 46050.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        const LoudnessCalibrationSignals signals (LoudnessCalibrationSignals::getEmbeddedSources(), rate);
        const auto& sine = signals.getSignal (LOUDNESS_CALIBRATION_SINE_1KHZ);
        // An empty signal would skip the loop, leave worst at 0 and pass the test, so it has to
        // stop here.
        ASSERT_GT (sine.getNumSamples(), 0);
        double worst = 0;
        for (int i = 0; i < sine.getNumSamples(); ++i)
        {
            // The phase comes from the sample index and the target rate alone, so a delay or drift
            // in the resampler shows up as deviation. The 5 s hold 5000 whole periods, and 5 s is
            // a whole number of samples at each rate tested, so the ideal sine closes on itself at
            // the loop point.
            const double expected = 0.1 * std::sin (2.0 * std::numbers::pi * 1000.0 * i / rate);
            worst = std::max (worst, std::abs (sine.getSample (0, i) - expected));
        }
        // 16-bit quantisation (1.5e-5) and the resampler's pass-band ripple; an edge transient of a
        // finite resampling is several times larger.
        EXPECT_LT (worst, 2.0e-4) << "worst deviation from the ideal sine";
    }
}

TEST (CalibrationSignals, BadSourcesAndRatesGiveEmptySignals)
{
    const char garbage[] = "fLaC but not really a FLAC stream";
    LoudnessCalibrationSignals::Sources sources;
    // Three ways a source can be unusable: data that begins with the FLAC marker but holds no
    // stream, a valid pointer with size 0, and a null pointer with a non-zero size. Entries 3 and
    // 4 are left as they were constructed. Each must give length 0 rather than a crash.
    sources[0] = { garbage, sizeof (garbage) };
    sources[1] = { garbage, 0 };
    sources[2] = { nullptr, 100 };
    const LoudnessCalibrationSignals bad (sources, 48000);
    for (int type = 0; type < numLoudnessCalibrationSignals; ++type)
        EXPECT_EQ (bad.getLength (type), 0) << type;

    // An unusable rate has two outcomes: the constructor still gives an object, with empty
    // signals, while forSampleRate and createCalibrationSignals return null. Callers of those two
    // must check the pointer.
    for (double rate : { 0.0, -48000.0, static_cast<double> (notANumber), static_cast<double> (infinity) })
    {
        const LoudnessCalibrationSignals none (LoudnessCalibrationSignals::getEmbeddedSources(), rate);
        EXPECT_EQ (none.getLength (LOUDNESS_CALIBRATION_SINE_1KHZ), 0) << rate;
        EXPECT_EQ (LoudnessCalibrationSignals::forSampleRate (rate), nullptr) << rate;
        EXPECT_EQ (LoudnessAdaptiveSPLFeature::createCalibrationSignals (2, rate), nullptr) << rate;
    }
    // The rate is good here, so the null result comes from the channel count: a set needs at least
    // one channel.
    EXPECT_EQ (LoudnessAdaptiveSPLFeature::createCalibrationSignals (0, 48000), nullptr);
    EXPECT_EQ (LoudnessAdaptiveSPLFeature::createCalibrationSignals (-1, 48000), nullptr);
}

TEST (CalibrationSignals, EnginesAtOneRateShareTheirSignals)
{
    // All three sets stay alive until the end of the test, so the pointer comparisons below are
    // between live objects and equality means real sharing.
    const auto a = LoudnessAdaptiveSPLFeature::createCalibrationSignals (2, 44100);
    const auto b = LoudnessAdaptiveSPLFeature::createCalibrationSignals (6, 44100);
    const auto c = LoudnessAdaptiveSPLFeature::createCalibrationSignals (2, 48000);
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    ASSERT_NE (c, nullptr);
    // Equal pointers show that the samples are shared per rate, whatever the channel count. The
    // play positions are not shared, so engines at one rate loop independently.
    EXPECT_EQ (a->signals, b->signals);
    EXPECT_NE (a->signals, c->signals);
    EXPECT_EQ (a->playPositions, std::vector<int> (2, 0));
    EXPECT_EQ (b->playPositions, std::vector<int> (6, 0));
    EXPECT_EQ (c->signals->getLength (LOUDNESS_CALIBRATION_PINK_NOISE), 240000);
}

TEST (CalibrationSignals, ConcurrentPreparationsShareOneSetPerRate)
{
    // Engines preparing at once (several threads, two rates): each rate is built once for all of them
    // or, when two threads race on a fresh rate, everyone ends up with the one stored first.
    constexpr int numThreads = 8;
    // Each thread writes only its own slot, and the slots are read after all threads have been
    // joined, so the array needs no lock.
    std::array<std::shared_ptr<const LoudnessCalibrationSignals>, numThreads> results;
    std::vector<std::thread> threads;
    // Holds the threads back until all have been created, so their requests overlap instead of
    // running one after the other.
    std::atomic<bool> go { false };
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t] {
            while (! go.load())
                std::this_thread::yield();
            // Even threads ask for 32 kHz and odd ones for 88.2 kHz. No other test here uses these
            // rates, so no other test has built them beforehand.
            results[static_cast<std::size_t> (t)] =
                LoudnessCalibrationSignals::forSampleRate (t % 2 == 0 ? 32000.0 : 88200.0);
        });
    go = true;
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < numThreads; ++t)
    {
        ASSERT_NE (results[static_cast<std::size_t> (t)], nullptr);
        // Slots 0 and 1 serve as the reference for their rate: slot 6 must hold the same object as
        // slot 0, and slot 7 the same as slot 1.
        EXPECT_EQ (results[static_cast<std::size_t> (t)], results[static_cast<std::size_t> (t % 2)]) << t;
    }
    EXPECT_NE (results[0], results[1]);
    // The sine has 480000 samples at 96 kHz, so 32 kHz gives 480000 / 3 = 160000 and 88.2 kHz
    // gives 5 s × 88200 = 441000.
    EXPECT_EQ (results[0]->getLength (LOUDNESS_CALIBRATION_SINE_1KHZ), 160000);
    EXPECT_EQ (results[1]->getLength (LOUDNESS_CALIBRATION_SINE_1KHZ), 441000);
}

//==============================================================================
TEST_F (FeatureFixture, PrepareInstallAndRelease)
{
    EXPECT_EQ (feature.getCalibrationSignals(), nullptr);
    // The type is chosen before preparing, so the latched type checked below shows that preparing
    // takes over the current selection.
    params.setInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, LOUDNESS_CALIBRATION_PINK_NOISE, false, nullptr);
    feature.prepareCalibrationSignals (2, 44100);
    const auto* set = feature.getCalibrationSignals();
    ASSERT_NE (set, nullptr);
    EXPECT_EQ (set->playPositions.size(), 2u);
    EXPECT_EQ (set->latchedType, LOUDNESS_CALIBRATION_PINK_NOISE);
    EXPECT_EQ (set->signals->getSampleRate(), 44100.0);

    // The two halves: build outside the lock, swap inside it, free the old set afterwards.
    auto next = LoudnessAdaptiveSPLFeature::createCalibrationSignals (3, 48000);
    // The raw pointer is taken now because next is empty once it has been moved into the feature.
    auto* nextRaw = next.get();
    auto previous = feature.installCalibrationSignals (std::move (next));
    // Installing hands the replaced set back to the caller, so set still points to a live object
    // here, now owned by previous.
    EXPECT_EQ (previous.get(), set);
    EXPECT_EQ (feature.getCalibrationSignals(), nextRaw);

    // Preparing without channels or rate leaves no signals.
    feature.prepareCalibrationSignals (0, 48000);
    // Preparing with no channels does not keep the set installed before; the feature ends up with
    // none.
    EXPECT_EQ (feature.getCalibrationSignals(), nullptr);
    feature.prepareCalibrationSignals (2, 48000);
    // Releasing passes ownership to the caller and leaves the feature without a set, so the caller
    // decides when the memory is freed.
    auto released = feature.releaseCalibrationSignals();
    EXPECT_NE (released, nullptr);
    EXPECT_EQ (feature.getCalibrationSignals(), nullptr);
}

TEST_F (FeatureFixture, RenderIsTheDecodedSignalLoopedPerChannel)
{
    const SmallSignals small;
    (void) feature.installCalibrationSignals (small.makeSet (2));
    play (LOUDNESS_CALIBRATION_PINK_NOISE); // 1300 samples
    const int type = LOUDNESS_CALIBRATION_PINK_NOISE;

    // Blocks of assorted sizes, one longer than the signal (it wraps inside the block), then the same on
    // channel 1 from its own position.
    std::int64_t written = 0;
    // The first four blocks end at 1293. The 2700-sample block then crosses the loop point three
    // times and ends at 3993, which is position 93. The next 13 samples reach 106, and a block of
    // exactly one loop comes back to 106.
    for (int count : { 1, 37, 256, 999, 2700, 13, 1300 })
    {
        // The fill value 99 lies far outside the signal's range, so a sample that render leaves
        // unwritten fails the comparison.
        std::vector<float> block (static_cast<std::size_t> (count), 99.0f);
        ASSERT_TRUE (feature.renderCalibrationSignal (0, block.data(), count));
        for (int i = 0; i < count; ++i)
            ASSERT_EQ (block[static_cast<std::size_t> (i)], small.at (type, written + i))
                << "sample " << written + i;
        written += count;
    }
    // Channel 0 now stands at 106, yet channel 1 must begin at sample 0, because rendering one
    // channel moves only that channel's position.
    std::vector<float> other (100);
    ASSERT_TRUE (feature.renderCalibrationSignal (1, other.data(), 100));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (other[static_cast<std::size_t> (i)], small.at (type, i));
    EXPECT_EQ (feature.getCalibrationSignals()->playPositions[0], written % 1300);

    // The double form writes the same samples.
    std::vector<double> twice (50);
    // Starts at sample 100, where the float call on this channel stopped: both forms advance the
    // same position.
    ASSERT_TRUE (feature.renderCalibrationSignal (1, twice.data(), 50));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (twice[static_cast<std::size_t> (i)], static_cast<double> (small.at (type, 100 + i)));
}

TEST_F (FeatureFixture, HeadphoneSignalsPlayAtTheCalibrationOffset)
{
    const SmallSignals small;
    struct Row
    {
        int type;
        float offsetDb;
        float gain;
    };
    // The gain is 10^(dB / 20), so -6 dB gives 0.501187 and +6 dB gives 1.995262. It applies to
    // the two headphone signals; the speaker signals keep gain 1 at any offset listed here.
    for (const auto& row : std::vector<Row> { { LOUDNESS_CALIBRATION_HEADPHONES_MALE, -6.0f, 0.501187f },
                                              { LOUDNESS_CALIBRATION_HEADPHONES_FEMALE, -6.0f, 0.501187f },
                                              { LOUDNESS_CALIBRATION_HEADPHONES_MALE, 0.0f, 1.0f },
                                              { LOUDNESS_CALIBRATION_HEADPHONES_FEMALE, 6.0f, 1.995262f },
                                              { LOUDNESS_CALIBRATION_SINE_1KHZ, -6.0f, 1.0f },
                                              { LOUDNESS_CALIBRATION_PINK_NOISE_BAND_LIMITED, -18.0f, 1.0f },
                                              { LOUDNESS_CALIBRATION_PINK_NOISE, 12.0f, 1.0f } })
    {
        SCOPED_TRACE (std::to_string (row.type) + " at " + std::to_string (row.offsetDb) + " dB");
        (void) feature.installCalibrationSignals (small.makeSet (1));
        // Installing a fresh set for each row put the position back to 0, so the expected samples
        // can be counted from the signal's start.
        params.setFloat (PARAM_FLOAT_CALIBRATION_OFFSET, false, nullptr, row.offsetDb);
        play (row.type);
        std::vector<float> block (64);
        ASSERT_TRUE (feature.renderCalibrationSignal (0, block.data(), 64));
        // The gain is worked out in floating point, so this comparison needs a tolerance where the
        // unity-gain tests can demand equality.
        for (int i = 0; i < 64; ++i)
            EXPECT_NEAR (block[static_cast<std::size_t> (i)], small.at (row.type, i) * row.gain, 1.0e-6f);
    }
}

TEST_F (FeatureFixture, SignalChangeRestartsEveryChannel)
{
    const SmallSignals small;
    (void) feature.installCalibrationSignals (small.makeSet (2));
    play (LOUDNESS_CALIBRATION_PINK_NOISE_BAND_LIMITED);
    std::vector<float> block (300);
    // The channels are left at different positions, 300 and 120, so a restart that missed one of
    // them would be seen.
    feature.renderCalibrationSignal (0, block.data(), 300);
    feature.renderCalibrationSignal (1, block.data(), 120);

    // Another signal: both channels start at its sample 0.
    params.setInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, LOUDNESS_CALIBRATION_SINE_1KHZ, false, nullptr);
    // Channel 1 is the first to render after the change, and its call must reset channel 0 as
    // well. By the time channel 0 renders, the latched type already matches the new one, so that
    // call has no change left to detect.
    feature.renderCalibrationSignal (1, block.data(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (block[static_cast<std::size_t> (i)], small.at (LOUDNESS_CALIBRATION_SINE_1KHZ, i));
    feature.renderCalibrationSignal (0, block.data(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (block[static_cast<std::size_t> (i)], small.at (LOUDNESS_CALIBRATION_SINE_1KHZ, i));

    // Back to the first signal: restarts again rather than resuming at 300.
    params.setInt (
        PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, LOUDNESS_CALIBRATION_PINK_NOISE_BAND_LIMITED, false, nullptr);
    feature.renderCalibrationSignal (0, block.data(), 5);
    EXPECT_EQ (block[0], small.at (LOUDNESS_CALIBRATION_PINK_NOISE_BAND_LIMITED, 0));

    // Installing a set latches the selected type and starts at 0.
    (void) feature.installCalibrationSignals (small.makeSet (2));
    EXPECT_EQ (feature.getCalibrationSignals()->latchedType, LOUDNESS_CALIBRATION_PINK_NOISE_BAND_LIMITED);
}

TEST_F (FeatureFixture, NullOutputOnlyAdvances)
{
    const SmallSignals small;
    (void) feature.installCalibrationSignals (small.makeSet (1));
    play (LOUDNESS_CALIBRATION_HEADPHONES_MALE); // 500 samples
    // An offset of 0 dB means gain 1, so the sample read at the end can be compared exactly.
    params.setFloat (PARAM_FLOAT_CALIBRATION_OFFSET, false, nullptr, 0.0f);
    // A bare nullptr would be ambiguous between the float and double forms, so the cast picks the
    // overload.
    EXPECT_TRUE (feature.renderCalibrationSignal (0, static_cast<float*> (nullptr), 480));
    EXPECT_TRUE (feature.renderCalibrationSignal (0, static_cast<double*> (nullptr), 1030)); // wraps twice
    // 480 + 1030 = 1510, which is three whole loops of 500 and 10 samples more, so the position is
    // 10.
    EXPECT_EQ (feature.getCalibrationSignals()->playPositions[0], (480 + 1030) % 500);
    std::vector<float> block (4);
    feature.renderCalibrationSignal (0, block.data(), 4);
    EXPECT_EQ (block[0], small.at (LOUDNESS_CALIBRATION_HEADPHONES_MALE, 1510));
}

TEST_F (FeatureFixture, WithoutASignalRenderWritesSilence)
{
    // A set whose signals could not be decoded, a channel beyond the prepared ones, no set at all and a
    // signal type without a signal: silence, and the calibration signal still replaces the block.
    LoudnessCalibrationSignals::Sources none;
    // This set has a signals object and two positions, but every signal in it is empty. That is a
    // different case from having no set at all, which the first check below covers.
    auto empty = std::make_unique<LoudnessAdaptiveSPLFeature::SignalSet>();
    empty->signals = std::make_shared<const LoudnessCalibrationSignals> (none, 48000);
    empty->playPositions.assign (2, 0);
    const SmallSignals small;

    // The buffers start at 0.7, so zeros prove that render wrote them. The result must still be
    // true, which tells the caller that the calibration signal has taken the place of the
    // programme audio even when there is nothing to play. A null output has to be accepted on this
    // path too.
    const auto expectSilence = [this] (int channel, const char* what) {
        std::vector<float> block (32, 0.7f);
        std::vector<double> twice (32, 0.7);
        EXPECT_TRUE (feature.renderCalibrationSignal (channel, block.data(), 32)) << what;
        EXPECT_TRUE (feature.renderCalibrationSignal (channel, twice.data(), 32)) << what;
        EXPECT_EQ (block, std::vector<float> (32, 0.0f)) << what;
        EXPECT_EQ (twice, std::vector<double> (32, 0.0)) << what;
        EXPECT_TRUE (feature.renderCalibrationSignal (channel, static_cast<float*> (nullptr), 32)) << what;
    };

    play (LOUDNESS_CALIBRATION_PINK_NOISE);
    expectSilence (0, "no set");
    (void) feature.installCalibrationSignals (std::move (empty));
    // Moving from case to case relies on order: each check uses the set installed last, so the
    // signal type checks at the end run with good signals and fail on the type alone.
    expectSilence (0, "undecodable signals");
    (void) feature.installCalibrationSignals (small.makeSet (2));
    // Two channels are prepared, so index 2 is the first one without a play position.
    expectSilence (2, "channel beyond the prepared ones");
    play (7);
    expectSilence (0, "signal type 7");
    play (-1);
    expectSilence (0, "signal type -1");
}

TEST_F (FeatureFixture, RenderDoesNothingWhenNotPlaying)
{
    const SmallSignals small;
    (void) feature.installCalibrationSignals (small.makeSet (2));
    std::vector<float> block (16, 0.7f);

    play (LOUDNESS_CALIBRATION_PINK_NOISE, false);
    // False tells the caller to keep its own audio, and the block must be left exactly as it was.
    EXPECT_FALSE (feature.renderCalibrationSignal (0, block.data(), 16));
    EXPECT_EQ (block, std::vector<float> (16, 0.7f));

    play (LOUDNESS_CALIBRATION_PINK_NOISE, true);
    // While playing, a negative channel or a count of 0 or less still returns true but writes
    // nothing and moves no position. That differs from a channel index past the prepared ones,
    // where the block is filled with silence.
    EXPECT_TRUE (feature.renderCalibrationSignal (-1, block.data(), 16));
    EXPECT_TRUE (feature.renderCalibrationSignal (0, block.data(), 0));
    EXPECT_TRUE (feature.renderCalibrationSignal (0, block.data(), -5));
    EXPECT_EQ (block, std::vector<float> (16, 0.7f));
    EXPECT_EQ (feature.getCalibrationSignals()->playPositions, std::vector<int> (2, 0));
}

TEST_F (FeatureFixture, RenderAllocatesNothing)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    // Decoding and the buffers allocate, so they must come before the counter is created.
    feature.prepareCalibrationSignals (2, 48000);
    std::vector<float> block (4096);
    std::vector<double> twice (4096);
    play (LOUDNESS_CALIBRATION_SINE_1KHZ);

    // Counting starts here and covers the rest of the test, including the parameter changes made
    // inside the loop.
    const allocation_counter::ScopedCount count;
    for (int hop = 0; hop < 200; ++hop)
    {
        // Hops 49, 99, 149 and 199 select types 0, 1, 2 and 3, so the restart on a signal change
        // is counted as well.
        if (hop % 50 == 49)
            params.setInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2,
                           (hop / 50) % numLoudnessCalibrationSignals,
                           false,
                           nullptr);
        // Varies the length between 1 and 4096, the buffer size: hop 1 gives 998 and hop 5 gives 1
        // + 4985 % 4096 = 890.
        const int length = 1 + (hop * 997) % 4096;
        feature.renderCalibrationSignal (0, block.data(), length);
        feature.renderCalibrationSignal (1, twice.data(), length);
        feature.renderCalibrationSignal (1, static_cast<float*> (nullptr), length);
        // Channel 5 was not prepared, so this covers the path that writes silence.
        feature.renderCalibrationSignal (5, block.data(), length);
    }
    EXPECT_EQ (count.allocations(), 0u);
}

TEST_F (FeatureFixture, EmbeddedSineRendersAtMinus20Dbfs)
{
    feature.prepareCalibrationSignals (2, 44100);
    play (LOUDNESS_CALIBRATION_SINE_1KHZ);
    params.setFloat (PARAM_FLOAT_CALIBRATION_OFFSET, false, nullptr, -30.0f); // no effect on the sine
    // One second holds 1000 whole periods of the sine, enough for some samples to fall very close
    // to its peak.
    std::vector<float> block (44100);
    ASSERT_TRUE (feature.renderCalibrationSignal (1, block.data(), 44100));
    float peak = 0;
    for (float s : block)
        peak = std::max (peak, std::abs (s));
    // -20 dBFS is 10^(-20 / 20) = 0.1. If the -30 dB offset were applied to the sine, the peak
    // would be about 0.003.
    EXPECT_NEAR (peak, 0.1f, 1.0e-3f);
}

//==============================================================================
TEST_F (FeatureFixture, CalibrationLoudnessLooksUpEveryKey)
{
    // A document whose every level is distinct: 1000 × signal + 10 × measurement + weighting (negated).
    const std::array<const char*, 3> windowed { "MOMENTARY", "SHORT_TERM", "INTEGRATED" };
    // The order matters: the position in this array is the weighting number that the contour
    // parameter selects, from 0 to 4.
    const std::array<const char*, 5> weightings {
        "K_WEIGHTING", "ECMA_418", "ITU_468", "A_WEIGHTING", "C_WEIGHTING"
    };
    // Signal 2, measurement 1, weighting 3 gives -2013. Weightings stay below 10 and measurements
    // below 6, so no two combinations share a value and a wrong lookup shows which index was off.
    // All values are small integers, so the cast to float is exact.
    const auto value = [] (int signal, int measurement, int weighting) {
        return -(1000.0 * signal + 10.0 * measurement + weighting);
    };
    // Raw new is fine here because DynamicObject is reference counted: the juce::var built around
    // the pointer takes ownership and frees it.
    auto* calibration = new juce::DynamicObject();
    for (int signal = 0; signal < numLoudnessCalibrationSignals; ++signal)
    {
        auto* entry = new juce::DynamicObject();
        for (int m = 0; m < 3; ++m)
        {
            auto* levels = new juce::DynamicObject();
            for (int w = 0; w < 5; ++w)
                levels->setProperty (weightings[static_cast<std::size_t> (w)], value (signal, m, w));
            entry->setProperty (windowed[static_cast<std::size_t> (m)], juce::var (levels));
        }
        // RMS, peak and true peak hold a plain number instead of an object of weightings, and take
        // measurements 3, 4 and 5 of the value scheme.
        entry->setProperty ("RMS", value (signal, 3, 0));
        entry->setProperty ("PEAK", value (signal, 4, 0));
        entry->setProperty ("TRUE_PEAK", value (signal, 5, 0));
        calibration->setProperty (getCalibrationSignalDocumentKey (signal), juce::var (entry));
    }
    auto* document = new juce::DynamicObject();
    document->setProperty ("calibration", juce::var (calibration));
    feature.setCalibrationDocument (juce::var (document));

    // Loudness type -> (measurement, whether the weighting applies); -1: selects nothing.
    const std::array<std::pair<int, bool>, 14> byType { { { 0, true },   // momentary
                                                          { 1, true },   // short term
                                                          { 3, false },  // RMS
                                                          { 5, false },  // true peak
                                                          { 4, false },  // peak
                                                          { 0, true },   // momentary (linked)
                                                          { 1, true },   // short term (linked)
                                                          { 3, false },  // RMS (linked)
                                                          { 5, false },  // true peak (linked)
                                                          { 4, false },  // peak (linked)
                                                          { 2, true },   // integrated
                                                          { 2, true },   // integrated (linked)
                                                          { -1, false }, // 12
                                                          { -1, false } } };
    // Signal and weighting each run from one below to one above their valid range, and the type
    // table ends with two entries that select nothing, so the edges are tested in combination with
    // each other.
    for (int signal = -1; signal <= numLoudnessCalibrationSignals; ++signal)
        for (int type = 0; type < static_cast<int> (byType.size()); ++type)
            for (int weighting = -1; weighting <= 5; ++weighting)
            {
                params.setInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, signal, false, nullptr);
                params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, type, false, nullptr);
                params.setInt (PARAM_INT_IIR_CONTOUR_TYPE_V2, weighting, false, nullptr);
                const auto [measurement, weighted] = byType[static_cast<std::size_t> (type)];
                // An out-of-range weighting blocks only the measurements that use one. Signal 1
                // with type 2 (RMS) and weighting -1 still gives -1030, while momentary with
                // weighting -1 gives minus infinity.
                const bool selects = isCalibrationSignalType (signal) && measurement >= 0 &&
                                     (! weighted || (weighting >= 0 && weighting < 5));
                const float expected =
                    selects ? static_cast<float> (value (signal, measurement, weighted ? weighting : 0))
                            : -infinity;
                // ASSERT stops at the first mismatch; a single wrong mapping would otherwise
                // report many of the 686 combinations.
                ASSERT_EQ (feature.getCalibrationLoudness(), expected)
                    << "signal " << signal << " type " << type << " weighting " << weighting;
            }
}

TEST_F (FeatureFixture, MissingOrNonNumericLevelsAreMissing)
{
    // Covers a string and a null in place of a number, an array in place of a signal's entry, and
    // keys that are absent. One level is a JSON integer, which must be accepted like a fraction.
    const auto document = juce::JSON::parse (R"({"calibration": {
        "sine_1khz_cal.flac": {"MOMENTARY": {"K_WEIGHTING": -23.02, "ECMA_418": "loud"}, "PEAK": null, "RMS": -23},
        "pink_noise_cal.flac": [1, 2, 3]}})");
    ASSERT_TRUE (document.isObject());
    feature.setCalibrationDocument (document);
    // This is a reference, not a copy. The last check reads through it after a second document has
    // been set, so it has to show the replaced levels.
    const auto& levels = feature.getCalibrationLevels();
    EXPECT_FLOAT_EQ (levels.getLevel (LOUDNESS_CALIBRATION_SINE_1KHZ, LOUDNESS_TYPE_MOMENTARY, 0), -23.02f);
    EXPECT_EQ (levels.getLevel (LOUDNESS_CALIBRATION_SINE_1KHZ, LOUDNESS_TYPE_RMS, 0), -23.0f); // an integer
    EXPECT_EQ (levels.getLevel (LOUDNESS_CALIBRATION_SINE_1KHZ, LOUDNESS_TYPE_MOMENTARY, 1), -infinity);
    EXPECT_EQ (levels.getLevel (LOUDNESS_CALIBRATION_SINE_1KHZ, LOUDNESS_TYPE_PEAK, 0), -infinity);
    EXPECT_EQ (levels.getLevel (LOUDNESS_CALIBRATION_SINE_1KHZ, LOUDNESS_TYPE_SHORT_TERM, 0), -infinity);
    EXPECT_EQ (levels.getLevel (LOUDNESS_CALIBRATION_PINK_NOISE, LOUDNESS_TYPE_RMS, 0), -infinity);
    EXPECT_EQ (levels.getLevel (LOUDNESS_CALIBRATION_HEADPHONES_MALE, LOUDNESS_TYPE_RMS, 0), -infinity);

    // A missing level gives no adaptive offset (rather than an offset against 0 LUFS).
    params.setAdaptiveSPL (true);
    // With a missing level taken as 0 LUFS, the difference would be -20 dB before limiting. The
    // offset must be 0 instead.
    host.lookaheadLoudness = -20.0f;
    params.setInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, LOUDNESS_CALIBRATION_PINK_NOISE, false, nullptr);
    EXPECT_EQ (feature.getAdaptiveOffset(), 0.0f);

    // Anything but a document: every level missing.
    feature.setCalibrationDocument (juce::var ("not a document"));
    // A failed document does not leave the old levels in place: the -23.02 read earlier is gone.
    EXPECT_EQ (levels.getLevel (LOUDNESS_CALIBRATION_SINE_1KHZ, LOUDNESS_TYPE_MOMENTARY, 0), -infinity);
}

TEST_F (FeatureFixture, SplOffset)
{
    struct Row
    {
        bool adaptive;
        float lookahead, calibration, minimum, maximum, expected;
        const char* label;
    };
    // The offset is look-ahead minus calibration loudness, held within the limits: -20 - (-24) =
    // 4, cut to 3 by a maximum of 3, and -30 - (-24) = -6 raised to -3. With limits of 5 and -5,
    // the 4 breaks both and the minimum wins. A non-finite loudness on either side gives 0.
    for (const auto& row :
         std::vector<Row> { { false, -20, -24, -10, 10, 0, "adaptive SPL off" },
                            { true, -20, -24, -10, 10, 4, "6 dB louder within the limits" },
                            { true, -20, -24, -3, 3, 3, "limited by the maximum" },
                            { true, -30, -24, -3, 3, -3, "limited by the minimum" },
                            { true, -24, -24, -3, 3, 0, "at the calibration level" },
                            { true, -20, -24, 5, -5, 5, "crossed limits: minimum first" },
                            { true, -20, -infinity, -10, 10, 0, "calibration level missing" },
                            { true, -20, infinity, -10, 10, 0, "calibration level infinite" },
                            { true, -20, notANumber, -10, 10, 0, "calibration level not a number" },
                            { true, -infinity, -24, -10, 10, 0, "no look-ahead loudness" },
                            { true, notANumber, -24, -10, 10, 0, "look-ahead loudness not a number" },
                            { true, infinity, -24, -10, 10, 0, "look-ahead loudness infinite" } })
    {
        SCOPED_TRACE (row.label);
        params.setAdaptiveSPL (row.adaptive);
        host.lookaheadLoudness = row.lookahead;
        params.setFloat (PARAM_FLOAT_REFERENCE_OFFSET_MIN, false, nullptr, row.minimum);
        params.setFloat (PARAM_FLOAT_REFERENCE_OFFSET_MAX, false, nullptr, row.maximum);
        EXPECT_EQ (feature.getSPLOffset (row.calibration), row.expected);
    }

    // The adaptive offset uses the selected signal's level, and the effective reference SPL adds it:
    // the embedded sine reads -23.02 LUFS momentary K-weighted.
    params.setAdaptiveSPL (true);
    // The limits are opened to ±48 so that they do not cut the 6 dB expected below.
    params.setFloat (PARAM_FLOAT_REFERENCE_OFFSET_MIN, false, nullptr, -48);
    params.setFloat (PARAM_FLOAT_REFERENCE_OFFSET_MAX, false, nullptr, 48);
    params.setInt (PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, LOUDNESS_CALIBRATION_SINE_1KHZ, false, nullptr);
    params.setInt (PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false, nullptr);
    params.setInt (PARAM_INT_IIR_CONTOUR_TYPE_V2, 0, false, nullptr);
    // -17.02 - (-23.02) = 6. This test sets no document, so the calibration level comes from those
    // the feature starts with.
    host.lookaheadLoudness = -17.02f;
    EXPECT_FLOAT_EQ (feature.getCalibrationLoudness(), -23.02f);
    EXPECT_NEAR (feature.getAdaptiveOffset(), 6.0f, 1.0e-5f);
    EXPECT_NEAR (
        feature.getEffectiveReferenceSPL(), params.getFloat (PARAM_FLOAT_REFERENCE_SPL) + 6.0f, 1.0e-4f);
}

TEST_F (FeatureFixture, CalibrationOffsetSetsTheReferenceSpl)
{
    struct Listener : PluginParamsListener
    {
        int changes = 0;
        void floatChanged (int index, bool, float, float) override
        {
            // The comparison adds 1 for the reference SPL alone, because changing the calibration
            // offset may call this listener too.
            changes += index == PARAM_FLOAT_REFERENCE_SPL;
        }
    } listener;
    params.addListener (&listener);

    struct Row
    {
        int type;
        bool playing;
        float offset, expected;
    };
    // For a headphone signal that is playing, the reference SPL becomes 65 minus the offset: 65 -
    // (-6) = 71. For a speaker signal, or when nothing plays, it stays at the 83 set beforehand.
    for (const auto& row : std::vector<Row> { { LOUDNESS_CALIBRATION_HEADPHONES_MALE, true, 0, 65 },
                                              { LOUDNESS_CALIBRATION_HEADPHONES_FEMALE, true, -6, 71 },
                                              { LOUDNESS_CALIBRATION_PINK_NOISE_BAND_LIMITED, true, 0, 83 },
                                              { LOUDNESS_CALIBRATION_SINE_1KHZ, true, -12, 83 },
                                              { LOUDNESS_CALIBRATION_HEADPHONES_MALE, false, 0, 83 } })
    {
        SCOPED_TRACE (row.type);
        params.setFloat (PARAM_FLOAT_REFERENCE_SPL, false, nullptr, 83);
        // The counter is cleared after the reset to 83, since that call may itself notify the
        // listener.
        listener.changes = 0;
        play (row.type, row.playing);
        params.setFloat (PARAM_FLOAT_CALIBRATION_OFFSET, false, nullptr, row.offset);
        feature.applyCalibrationOffset();
        EXPECT_EQ (params.getFloat (PARAM_FLOAT_REFERENCE_SPL), row.expected);
        EXPECT_EQ (listener.changes, row.expected != 83 ? 1 : 0); // a normal setter call: listeners are told
    }
    // The listener is a local object and params belongs to the fixture, which outlives it, so it
    // must be unregistered before the test body ends.
    params.removeListener (&listener);
}
} // namespace MARIVANE_UNITY_ID
