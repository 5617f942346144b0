#include "loudness/contour/LoudnessBiquad.h"

#include "loudness/contour/tests/BiquadDesigns.h"
#include "loudness/contour/tests/BiquadReference.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

using namespace LoudnessBiquad;
namespace ref = biquad_reference;
using namespace biquad_designs;

namespace
{
/** A busy list: a low cut, bells, shelves, a mixed notch, a band pass and a high cut. */
EqSectionList busyList (double fs)
{
    EqSectionList list;
    appendCutFilter (list, EqCutFilter::EQ_CUT_HIGH_PASS, 1, fs, 30.0f, 0.707f);
    EqSection s;
    designPeak (s, fs, 120.0f, 1.5f, 6.0f);
    list.append (s);
    designLowShelf (s, fs, 200.0f, 0.8f, -4.0f);
    list.append (s);
    designNotch (s, fs, 3000.0f, 4.0f);
    s.mixed = true;
    s.mix = 1.0 - std::pow (10.0, -6.0 / 20.0);
    list.append (s);
    s.mixed = false;
    s.mix = 1.0;
    designHighShelf (s, fs, 8000.0f, 1.0f, 3.0f);
    list.append (s);
    designBandPass (s, fs, 1000.0f, 0.3f);
    list.append (s);
    appendCutFilter (list, EqCutFilter::EQ_CUT_LOW_PASS, 4, fs, 16000.0f, 0.9f);
    return list;
}

/** The list run as plain direct-form-I sections, with the mixed sections blended with their input. */
struct ReferenceCascade
{
    std::vector<ref::DirectFormOne> sections;
    std::vector<EqSection> settings;
    double gain = 1.0;

    ReferenceCascade (const EqSectionList& list, double setGain) : gain (setGain)
    {
        for (const EqSection& s : list.used())
        {
            sections.push_back ({ coefficientsOf (s) });
            settings.push_back (s);
        }
    }

    double run (double x)
    {
        for (std::size_t i = 0; i < sections.size(); ++i)
        {
            const double y = sections[i].run (x);
            x = settings[i].mixed ? x + (y - x) * settings[i].mix : y;
        }
        return x * gain;
    }
};

double largestPoleRadius (const EqSectionList& list)
{
    double r = 0.0;
    for (const EqSection& s : list.used())
        r = std::max (r, ref::poleRadius (s.a1, s.a2));
    return r;
}
} // namespace

//==============================================================================
// Sines run through the list (transposed direct form II) and through a plain direct-form-I filter of
// the same coefficients: both realise the response that sectionResponse and the analogue prototype
// give, in magnitude and phase, at a table of designs, rates and frequencies.
TEST (LoudnessBiquad, RealisedResponseMatchesTheDesign)
{
    struct Setting
    {
        ref::Shape shape;
        float frequencyHz, q, gainDb;
    };
    const Setting settings[] {
        { ref::Shape::PEAK, 1000.0f, 2.0f, 9.0f },
        { ref::Shape::LOW_SHELF, 300.0f, 1.0f, -8.0f },
        { ref::Shape::HIGH_SHELF, 5000.0f, 0.6f, 6.0f },
        { ref::Shape::LOW_PASS, 2500.0f, 3.0f, 0.0f },
        { ref::Shape::HIGH_PASS, 400.0f, 0.5f, 0.0f },
        { ref::Shape::BAND_PASS, 1500.0f, 1.0f, 0.0f },
        { ref::Shape::FIRST_ORDER_LOW_PASS, 700.0f, 0.0f, 0.0f },
    };
    constexpr int window = 8192;
    for (const double fs : { 8000.0, 44100.0, 96000.0, 384000.0 })
        for (const auto& s : settings)
        {
            const EqSection section = designWith (s.shape, fs, s.frequencyHz, s.q, s.gainDb);
            EqSectionList list;
            list.append (section);
            const int settle = ref::settleSamples (ref::poleRadius (section.a1, section.a2));
            for (const int bin : { 5, 60, 200, 700, 2000, 3900 })
            {
                const double fx = bin * fs / window;
                const double f = clampDesignFrequency (s.frequencyHz, fs, designFrequencyFraction);
                SCOPED_TRACE ("rate " + std::to_string (fs) + ", corner " + std::to_string (f) + ", at " +
                              std::to_string (fx));
                const std::complex<double> designed =
                    sectionResponse (section, makeResponsePoint (2.0 * ref::pi * fx / fs, fs));
                const std::complex<double> prototype =
                    ref::prototypeResponse (s.shape, fs, f, s.q, s.gainDb, fx);
                EXPECT_LT (std::abs (designed - prototype), 1e-9 * std::max (1.0, std::abs (prototype)));

                EqSectionListState state;
                const auto realised = ref::measureSineGain (
                    [&] (double x) { return processSample (list, state, 1.0, x); }, bin, window, settle);
                ref::DirectFormOne plain { coefficientsOf (section) };
                const auto direct =
                    ref::measureSineGain ([&] (double x) { return plain.run (x); }, bin, window, settle);
                const double tolerance = 1e-8 * std::max (1.0, std::abs (designed));
                EXPECT_LT (std::abs (realised - designed), tolerance) << "transposed direct form II";
                EXPECT_LT (std::abs (direct - designed), tolerance) << "direct form I";
            }
        }
}

// White noise through a busy list (first-order and second-order sections, a mixed notch, a set gain)
// equals the same sections run one by one as plain direct-form-I filters, sample for sample; the
// measured response equals magnitudeResponse at every sine frequency.
TEST (LoudnessBiquad, ListProcessingRealisesTheList)
{
    for (const double fs : { 44100.0, 192000.0 })
    {
        const EqSectionList list = busyList (fs);
        ASSERT_EQ (list.size(), 11);
        const double gain = 0.7;
        ReferenceCascade reference (list, gain);
        EqSectionListState state;
        const auto noise = ref::whiteNoise (20000);
        double largest = 0.0, worst = 0.0;
        for (const double x : noise)
        {
            const double expected = reference.run (x);
            const double actual = processSample (list, state, gain, x);
            largest = std::max (largest, std::abs (expected));
            worst = std::max (worst, std::abs (actual - expected));
        }
        EXPECT_GT (largest, 0.1);
        EXPECT_LT (worst, 1e-10 * largest) << fs;

        constexpr int window = 4096;
        const int settle = ref::settleSamples (largestPoleRadius (list));
        for (const int bin : { 3, 40, 279, 1000, 1900 })
        {
            const double fx = bin * fs / window;
            EqSectionListState sineState;
            const auto realised = ref::measureSineGain (
                [&] (double x) { return processSample (list, sineState, 1.0, x); }, bin, window, settle);
            const EqResponsePoint point = makeResponsePoint (2.0 * ref::pi * fx / fs, fs);
            const float expected = magnitudeAt (list, point);
            EXPECT_NEAR (std::abs (realised), expected, 1e-6 * expected + 1e-9) << fs << " Hz at " << fx;
        }
    }
}

// Splitting a stream into blocks of any length (0, 1, odd, long, varying) gives the same output as one
// pass, for float and double buffers, in place and out of place.
TEST (LoudnessBiquad, BlockLengthDoesNotChangeTheOutput)
{
    const double fs = 48000.0;
    const EqSectionList list = busyList (fs);
    const auto noise = ref::whiteNoise (5000, 0xBEEFu);

    std::vector<double> whole (noise.size());
    {
        EqSectionListState state;
        processBlock (list, state, 1.3, noise.data(), whole.data(), static_cast<int> (noise.size()));
    }
    for (const std::vector<int>& pattern :
         std::vector<std::vector<int>> { { 1 }, { 7 }, { 512 }, { 0, 3, 1, 64, 0, 1000 } })
    {
        SCOPED_TRACE ("pattern starting " + std::to_string (pattern.front()));
        EqSectionListState state;
        std::vector<double> chunked (noise);
        std::size_t offset = 0;
        for (std::size_t step = 0; offset < noise.size(); ++step)
        {
            const int length =
                std::min (pattern[step % pattern.size()], static_cast<int> (noise.size() - offset));
            processBlock (list, state, 1.3, chunked.data() + offset, chunked.data() + offset, length);
            offset += static_cast<std::size_t> (length);
        }
        for (std::size_t i = 0; i < noise.size(); ++i)
            ASSERT_EQ (chunked[i], whole[i]) << i;
    }

    // Float buffers are processed in double: the output is the double result rounded.
    std::vector<float> floatIn (noise.begin(), noise.end());
    std::vector<double> fromFloat (noise.size());
    std::vector<float> floatOut (noise.size());
    EqSectionListState doubleState, floatState;
    processBlock (list, doubleState, 1.0, floatIn.data(), fromFloat.data(), static_cast<int> (noise.size()));
    processBlock (list, floatState, 1.0, floatIn.data(), floatOut.data(), static_cast<int> (noise.size()));
    for (std::size_t i = 0; i < noise.size(); ++i)
        ASSERT_EQ (floatOut[i], static_cast<float> (fromFloat[i])) << i;

    // Without an output the filter still runs, so its state advances.
    EqSectionListState silentState, writtenState;
    processBlock (list, silentState, 1.0, noise.data(), static_cast<double*> (nullptr), 100);
    std::vector<double> written (100);
    processBlock (list, writtenState, 1.0, noise.data(), written.data(), 100);
    EXPECT_EQ (silentState.values, writtenState.values);
}

// The list's per-sample rule: each section in order, a mixed section blended with its own input, the
// result times the set gain; an empty list passes x times the gain.
TEST (LoudnessBiquad, ProcessSampleFollowsTheSectionRule)
{
    EqSectionList empty;
    EqSectionListState state;
    EXPECT_EQ (processSample (empty, state, 0.5, 0.8), 0.4);

    // One mixed section of b0 = 2 (y = 2x): output x + (2x - x) * 0.25 = 1.25 x.
    EqSectionList list;
    EqSection gainSection;
    gainSection.b0 = 2.0;
    gainSection.mixed = true;
    gainSection.mix = 0.25;
    list.append (gainSection);
    EXPECT_DOUBLE_EQ (processSample (list, state, 2.0, 1.0), 2.5);

    // A mixed notch at -6 dB passes 10^(-6/20) of its input at the centre.
    EqSectionList notch;
    EqSection s;
    designNotch (s, 48000.0, 1000.0f, 2.0f);
    s.mixed = true;
    s.mix = 1.0 - std::pow (10.0, -6.0 / 20.0);
    notch.append (s);
    const EqResponsePoint centre = makeResponsePoint (2.0 * ref::pi * 1000.0 / 48000.0, 48000.0);
    EXPECT_NEAR (magnitudeAt (notch, centre), std::pow (10.0, -6.0 / 20.0), 1e-6);
}

// A sample that is not finite enters as 0: the state stays finite and the stream continues as if the
// sample had been silence.
TEST (LoudnessBiquad, NonFiniteSamplesDoNotPoisonTheState)
{
    const double fs = 48000.0;
    const EqSectionList list = busyList (fs);
    auto noise = ref::whiteNoise (2000, 0x55u);
    auto withHoles = noise;
    withHoles[100] = std::numeric_limits<double>::quiet_NaN();
    withHoles[500] = std::numeric_limits<double>::infinity();
    withHoles[900] = -std::numeric_limits<double>::infinity();
    noise[100] = noise[500] = noise[900] = 0.0;

    EqSectionListState a, b;
    for (std::size_t i = 0; i < noise.size(); ++i)
    {
        const double expected = processSample (list, a, 1.0, noise[i]);
        const double actual = processSample (list, b, 1.0, withHoles[i]);
        ASSERT_TRUE (std::isfinite (actual)) << i;
        ASSERT_EQ (actual, expected) << i;
    }

    FloatSection f;
    designPeak (f, fs, 1000.0f, 1.0f, 6.0f);
    FloatSectionState fa, fb;
    for (std::size_t i = 0; i < noise.size(); ++i)
    {
        const float expected = processSample (f, fa, static_cast<float> (noise[i]));
        const float actual = processSample (f, fb, static_cast<float> (withHoles[i]));
        ASSERT_EQ (actual, expected) << i;
    }
}

// The single-precision section realises its float coefficients: a float run against a double
// direct-form-I run of the same coefficients stays within float precision, and block and sample forms
// agree.
TEST (LoudnessBiquad, FloatSectionProcessing)
{
    const double fs = 44100.0;
    FloatSection sections[3];
    designHighPass (sections[0], fs, 90.0f, butterworthQ);
    designPeak (sections[1], fs, 2000.0f, 1.0f, -6.0f);
    designLowShelf (sections[2], fs, 150.0f, 1.0f, 4.0f);
    const auto noise = ref::whiteNoise (20000, 0x777u);
    for (const FloatSection& s : sections)
    {
        ref::DirectFormOne reference { { s.b0, s.b1, s.b2, s.a1, s.a2 } };
        FloatSectionState state, blockState;
        std::vector<float> block (noise.begin(), noise.end());
        processBlock (s, blockState, block.data(), static_cast<int> (block.size()));
        double worst = 0.0;
        for (std::size_t i = 0; i < noise.size(); ++i)
        {
            const float x = static_cast<float> (noise[i]);
            const float y = processSample (s, state, x);
            ASSERT_EQ (y, block[i]) << i;
            worst = std::max (worst, std::abs (static_cast<double> (y) - reference.run (x)));
        }
        EXPECT_LT (worst, 1e-4);
    }
    FloatSectionState state;
    processBlock (sections[0], state, nullptr, 10);
    processBlock (sections[0], state, nullptr, 0);
    EXPECT_EQ (state.s1, 0.0f);
}

// Designing, cascading, processing (any block length) and evaluating responses allocate nothing.
TEST (LoudnessBiquad, NothingAllocatesOnTheAudioPath)
{
    MARIVANE_SKIP_WITHOUT_ALLOCATION_COUNTER();
    const double fs = 96000.0;
    std::vector<double> buffer = ref::whiteNoise (4096);
    std::vector<float> floats (buffer.begin(), buffer.end());
    std::vector<EqResponsePoint> axis (512);
    std::vector<float> magnitudes (axis.size());
    EqSectionList list;
    EqSectionListState state;
    FloatSection floatSection;
    FloatSectionState floatState;

    allocation_counter::ScopedCount count;
    for (int round = 0; round < 3; ++round)
    {
        list.clear();
        appendCutFilter (list, EqCutFilter::EQ_CUT_HIGH_PASS, 4, fs, 40.0f + round, 0.707f);
        EqSection s;
        designPeak (s, fs, 1000.0f, limitBandQ (true, 0.707f, 6.0f), 6.0f);
        list.append (s);
        designLowShelf (s, fs, 100.0f, 1.0f, 3.0f);
        list.append (s);
        designHighShelf (s, fs, 100.0f, 1.0f, 3.0f);
        list.append (s);
        designNotch (s, fs, 60.0f, 8.0f);
        list.append (s);
        appendCutFilter (list, EqCutFilter::EQ_CUT_LOW_PASS, 3, fs, 18000.0f, 0.707f);
        designBandPass (floatSection, fs, 500.0f, 2.0f);
        for (const int length : { 0, 1, 7, 4096 })
        {
            processBlock (list, state, 1.0, buffer.data(), buffer.data(), length);
            processBlock (list, state, 1.0, floats.data(), floats.data(), length);
            processBlock (floatSection, floatState, floats.data(), length);
        }
        for (std::size_t i = 0; i < axis.size(); ++i)
            axis[i] = makeResponsePoint (ref::pi * static_cast<double> (i) / 511.0, fs);
        magnitudeResponse (list, axis, magnitudes);
    }
    EXPECT_EQ (count.allocations(), 0u);
    EXPECT_EQ (list.size(), 11);
    EXPECT_GT (magnitudes[100], 0.0f);
}

//==============================================================================
// magnitudeResponse over an axis: an empty list is 1, the span sizes bound the output, a section whose
// denominator vanishes contributes 0 there.
TEST (LoudnessBiquad, MagnitudeResponseOverAnAxis)
{
    const double fs = 48000.0;
    constexpr int bins = 9;
    std::vector<EqResponsePoint> axis;
    for (int i = 0; i < bins; ++i)
        axis.push_back (makeResponsePoint (2.0 * ref::pi * i / (2.0 * (bins - 1)), fs));
    EXPECT_FLOAT_EQ (axis.back().frequencyHz, 24000.0f);
    EXPECT_EQ (makeResponsePoint (1.0, 0.0).frequencyHz, 0.0f);

    std::vector<float> out (bins, -1.0f);
    magnitudeResponse (EqSectionList {}, axis, out);
    for (const float m : out)
        EXPECT_EQ (m, 1.0f);

    EqSectionList list;
    EqSection peak;
    designPeak (peak, fs, 6000.0f, 1.0f, 12.0f);
    list.append (peak);
    std::vector<float> shorter (4, -1.0f);
    magnitudeResponse (list, axis, shorter);
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (shorter[static_cast<std::size_t> (i)],
                         magnitudeAt (list, axis[static_cast<std::size_t> (i)]));
    EXPECT_NEAR (20.0 * std::log10 (shorter[2]), 12.0, 1e-4); // bin 2 is 6 kHz

    // 1 - 2 z^-1 + z^-2 vanishes at DC: that section contributes 0 there.
    EqSectionList degenerate;
    EqSection onCircle;
    onCircle.a1 = -2.0;
    onCircle.a2 = 1.0;
    degenerate.append (onCircle);
    EXPECT_EQ (magnitudeAt (degenerate, axis[0]), 0.0f);
    EXPECT_GT (magnitudeAt (degenerate, axis[4]), 0.0f);
}

TEST (LoudnessBiquad, SafeLog2)
{
    struct Case
    {
        float x, expected;
        const char* label;
    };
    const float floor = std::log2 (1e-6f);
    const Case cases[] {
        { 1024.0f, 10.0f, "power of two" },
        { 1.0f, 0.0f, "one" },
        { 0.0f, floor, "zero reads as 1e-6" },
        { -5.0f, floor, "negative reads as 1e-6" },
        { std::numeric_limits<float>::quiet_NaN(), floor, "not a number reads as 1e-6" },
        { std::numeric_limits<float>::infinity(), 128.0f, "infinity reads as the largest float" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_NEAR (safeLog2 (c.x), c.expected, 1e-5f);
        EXPECT_TRUE (std::isfinite (safeLog2 (c.x)));
    }
    for (const float f : { 20.0f, 1000.0f, 19999.0f })
        EXPECT_NEAR (std::exp2 (safeLog2 (f)), f, 1e-5f * f);
}
} // namespace MARIVANE_UNITY_ID
