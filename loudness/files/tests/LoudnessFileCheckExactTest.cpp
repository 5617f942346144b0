// Integrated loudness and loudness range of a finished file are exact (not histogram bins): through the
// check, EBU Tech 3341 cases 1 to 6 and a gated synthetic programme read within 0.01 LU of a float64
// BS.1770 / Tech 3342 computation made here on the same samples. And every standard
// WAVE_FORMAT_EXTENSIBLE layout is named in the JSON, CSV and HTML reports.

#include "loudness/files/LoudnessFileCheck.h"
#include "loudness/files/LoudnessFileCheckJsonWriter.h"
#include "loudness/files/tests/LoudnessFileCheckFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace MARIVANE_UNITY_ID
{

namespace fc = LoudnessFileCheck;
using namespace LoudnessFileCheckFixtures;

namespace
{
// The sample rate behind the filter design, the step length and the sine phase. writeExtensible()
// writes 48000 into the header as a literal, so a change here must be made there too, or the file
// and the reference would disagree about time.
constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;

// Interleaved float samples of a multichannel programme.
struct Programme
{
    // Must be set before samples are appended: frames() and the interleaving both divide the
    // sample vector by it.
    int channels = 2;
    std::vector<float> samples;
    // reference() indexes this by channel, so it needs one entry per channel before that call; the
    // append functions do not touch it.
    std::vector<double> weights; // BS.1770 channel weights (1, or 1.41 for surround channels)
    juce::uint32 mask = 0x3;     // the WAV channel mask written

    juce::int64 frames() const { return static_cast<juce::int64> (samples.size()) / channels; }
};

// The lowest `numBytes` bytes of the value, low byte first, as RIFF stores its numbers: le (0x607,
// 4) gives 07 06 00 00. More than 8 bytes would shift a 64-bit value by its full width, which is
// undefined.
std::string le (juce::uint64 value, int numBytes)
{
    std::string out;
    for (int i = 0; i < numBytes; ++i)
        out += static_cast<char> ((value >> (8 * i)) & 0xFF);
    return out;
}

// A 32-bit float WAVE_FORMAT_EXTENSIBLE file with the programme's channel mask.
bool writeExtensible (const juce::File& file, const Programme& programme)
{
    const auto channels = static_cast<juce::uint64> (programme.channels);
    // Four bytes per float sample: a 5-channel frame takes 20 bytes, and its byte rate is 48000 *
    // 20 = 960000.
    const auto blockAlign = channels * 4;
    // The fields add up to 40 bytes. The 22 is the size of the extension that follows it: 2 bytes
    // of valid bits, 4 of channel mask and 16 of sub-format. The sub-format's tail needs its
    // explicit length of 14, because it begins with a zero byte and would otherwise be read as an
    // empty C string.
    std::string fmt = le (0xFFFE, 2) + le (channels, 2) + le (48000, 4) + le (48000 * blockAlign, 4) +
                      le (blockAlign, 2) + le (32, 2) + le (22, 2) + le (32, 2) + le (programme.mask, 4) +
                      le (3, 2) +
                      std::string ("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    // Copies the floats as they lie in memory, which matches the WAV byte order on a little-endian
    // machine. The length is a multiple of four, so the chunk needs no padding byte.
    const std::string data (reinterpret_cast<const char*> (programme.samples.data()),
                            programme.samples.size() * 4);
    std::string body = "WAVEfmt " + le (fmt.size(), 4) + fmt + "data" + le (data.size(), 4) + data;
    // The RIFF size counts what follows it, not the first 8 bytes: 4 for "WAVE", 8 + 40 for the
    // format chunk, and 8 plus the sample bytes for the data chunk.
    const auto bytes = "RIFF" + le (body.size(), 4) + body;
    return file.replaceWithData (bytes.data(), bytes.size());
}

// BS.1770 K-weighting in double: the high-shelf pre-filter and the RLB high-pass, designed for the
// rate from their analogue prototypes (the formulas of the reference implementation).
struct Biquad
{
    // Coefficients already divided by a0. They come first so that five values in braces set them
    // and leave the filter's memory at zero.
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double process (double x)
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        // The older value is moved before the newer one overwrites it; in the other order x1 and
        // x2 would both hold the current input.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

// Returns new filters with empty memory on each call, so a caller gets an independent pair for
// every channel it processes.
std::vector<Biquad> kWeighting()
{
    double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    // The tangent warps the corner frequency so that it lands at f0 after the bilinear transform.
    double k = std::tan (pi * f0 / rate);
    const auto vh = std::pow (10.0, gainDb / 20.0);
    const auto vb = std::pow (vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    Biquad shelf { (vh + vb * k / q + k * k) / a0,
                   2.0 * (k * k - vh) / a0,
                   (vh - vb * k / q + k * k) / a0,
                   2.0 * (k * k - 1.0) / a0,
                   (1.0 - k / q + k * k) / a0 };
    f0 = 38.13547087602444;
    q = 0.5003270373238773;
    k = std::tan (pi * f0 / rate);
    a0 = 1.0 + k / q + k * k;
    // The numerator stays at 1, -2, 1 and is not divided by a0, as BS.1770 tabulates it; the
    // -0.691 offset in toLufs() goes with that scaling.
    Biquad highPass { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    return { shelf, highPass };
}

struct Reference
{
    double integratedLufs;
    double rangeLu;
};

// Takes the weighted mean square summed over the channels. Two channels of a sine at -23 dBFS peak
// give 2 * 0.00251 = 0.00501, or -23.0 dB; the offset then cancels the K-weighting's gain of about
// 0.69 dB near 1 kHz. Zero energy gives minus infinity, which fails the absolute gate.
double toLufs (double energy)
{
    return -0.691 + 10.0 * std::log10 (energy);
}

// Gated loudness (BS.1770-4: 400 ms blocks every 100 ms, -70 LUFS absolute and -10 LU relative gates)
// and loudness range (Tech 3342: 3 s blocks every 100 ms, -70 LUFS and -20 LU gates, 10th to 95th
// percentile, percentiles taken at the nearest rank).
Reference reference (const Programme& programme)
{
    const auto frames = programme.frames();
    // 4800 frames. Blocks of both lengths are built from these steps, so the overlapping blocks
    // reuse the filtered energy instead of filtering again.
    const auto step = static_cast<juce::int64> (rate / 10);
    // Whole steps only: frames after the last full 100 ms are left out. A 20 s programme has
    // 960000 / 4800 = 200 steps.
    const auto numSteps = frames / step;
    // Weighted energy of every 100 ms step.
    std::vector<double> stepEnergy (static_cast<size_t> (numSteps), 0.0);
    for (int c = 0; c < programme.channels; ++c)
    {
        // New filters per channel, or the end of one channel would ring into the start of the
        // next.
        auto filters = kWeighting();
        for (juce::int64 i = 0; i < numSteps * step; ++i)
        {
            auto y =
                static_cast<double> (programme.samples[static_cast<size_t> (i * programme.channels + c)]);
            for (auto& f : filters)
                y = f.process (y);
            // Channels are summed, not averaged, as BS.1770 asks; the weight applies to the
            // energy, not to the amplitude.
            stepEnergy[static_cast<size_t> (i / step)] += programme.weights[static_cast<size_t> (c)] * y * y;
        }
    }
    // Mean energies of the full blocks above the absolute gate, moving on by one step at a time.
    // With 200 steps there are 197 blocks of 4 steps and 171 of 30. A programme shorter than one
    // block gives an empty list.
    const auto blocksOf = [&] (int numStepsPerBlock) {
        std::vector<double> energies;
        for (juce::int64 end = numStepsPerBlock; end <= numSteps; ++end)
        {
            double sum = 0.0;
            for (auto s = end - numStepsPerBlock; s < end; ++s)
                sum += stepEnergy[static_cast<size_t> (s)];
            const auto energy = sum / static_cast<double> (numStepsPerBlock * step);
            if (toLufs (energy) > -70.0)
                energies.push_back (energy);
        }
        return energies;
    };
    // An empty list would give 0 / 0. The short-term list is checked before its call; the gating
    // list is not, so reference() needs a programme with at least one 400 ms block above -70 LUFS.
    const auto mean = [] (const std::vector<double>& v) {
        double sum = 0.0;
        for (auto e : v)
            sum += e;
        return sum / static_cast<double> (v.size());
    };

    const auto gating = blocksOf (4);
    // Gates are applied to energies, where 10 LU down is a factor of 0.1. The mean is taken over
    // blocks that already passed the absolute gate, so near-silence does not pull the threshold
    // down.
    const auto relativeGate = mean (gating) * 0.1;
    std::vector<double> passed;
    for (auto e : gating)
        if (e >= relativeGate)
            passed.push_back (e);

    auto shortTerm = blocksOf (30);
    // Stays zero when no 3 s block passes the absolute gate.
    double range = 0.0;
    if (! shortTerm.empty())
    {
        // 20 LU down as an energy factor. The loudest block is at least the mean, so at least one
        // block is kept and the percentiles below have something to index.
        const auto rangeGate = mean (shortTerm) * 0.01;
        std::vector<double> kept;
        for (auto e : shortTerm)
            if (e >= rangeGate)
                kept.push_back (e);
        std::sort (kept.begin(), kept.end());
        const auto at = [&kept] (double p) {
            // Adding 0.5 before the cast rounds to the nearest rank: with 101 blocks the 95th
            // percentile is 100 * 0.95 + 0.5 = 95.5, index 95, and the 10th is index 10.
            return kept[static_cast<size_t> (static_cast<double> (kept.size() - 1) * p + 0.5)];
        };
        range = toLufs (at (0.95)) - toLufs (at (0.10));
    }
    return { toLufs (mean (passed)), range };
}

// Appends `seconds` of a 1 kHz sine at `peakDbfs` to the channels whose level is given (NaN: silent).
void appendSine (Programme& programme, double seconds, const std::vector<double>& peakDbfs)
{
    // Read before anything is appended, because frames() grows in the loop. Counting the phase
    // from here lets the sine run on across a level change instead of starting again at zero.
    const auto start = programme.frames();
    const auto n = static_cast<juce::int64> (seconds * rate);
    for (juce::int64 i = 0; i < n; ++i)
        for (int c = 0; c < programme.channels; ++c)
        {
            const auto level = peakDbfs[static_cast<size_t> (c)];
            // Samples are appended frame by frame with the channel loop inside, which gives the
            // interleaving that frames() and reference() rely on.
            programme.samples.push_back (
                std::isnan (level) ? 0.0f
                                   : static_cast<float> (std::pow (10.0, level / 20.0) *
                                                         std::sin (2.0 * pi * 1000.0 *
                                                                   static_cast<double> (start + i) / rate)));
        }
}

void appendNoise (Programme& programme, double seconds, double rmsDbfs, juce::uint64& seed)
{
    const auto n = static_cast<juce::int64> (seconds * rate);
    // Uniform noise between -A and A has an RMS of A / sqrt (3), so the peak is raised by sqrt (3)
    // to get the RMS asked for: -16 dBFS gives 0.158 * 1.732 = 0.274.
    const auto amplitude = std::pow (10.0, rmsDbfs / 20.0) * std::sqrt (3.0);
    for (juce::int64 i = 0; i < n * programme.channels; ++i)
    {
        // Unsigned overflow wraps by definition, so the sequence is the same in each run. The seed
        // is a reference: the next passage continues the sequence instead of repeating it.
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        // The shift leaves 53 bits, which a double holds exactly; dividing by 2^53 gives 0 up to
        // but not including 1, which is then stretched to -1 up to 1.
        programme.samples.push_back (static_cast<float> (
            amplitude * (static_cast<double> (seed >> 11) / 9007199254740992.0 * 2.0 - 1.0)));
    }
}

Programme stereoSines (const std::vector<std::pair<double, double>>& parts)
{
    Programme programme;
    // Two weights for the default two channels; the default mask already says left and right.
    programme.weights = { 1.0, 1.0 };
    for (const auto& [seconds, level] : parts)
        appendSine (programme, seconds, { level, level });
    return programme;
}
} // namespace

TEST (LoudnessFileCheckExact, Tech3341CasesAndAGatedProgrammeMatchAFloat64Computation)
{
    TemporaryFolder temp;
    struct Case
    {
        const char* name;
        Programme programme;
        double expectedLufs; // the Tech 3341 value; NaN for the synthetic programme
        double tolerance;    // case 1 to 0.01 LU; the others to the 0.1 LU Tech 3341 allows
        bool checkRange;
    };
    std::vector<Case> cases;
    cases.push_back ({ "3341 case 1", stereoSines ({ { 20.0, -23.0 } }), -23.0, 0.01, false });
    cases.push_back ({ "3341 case 2", stereoSines ({ { 20.0, -33.0 } }), -33.0, 0.1, false });
    // Exercises the relative gate. Ungated, 60 s at -23 and 20 s at -36 average about -24.2, which
    // puts the gate near -34.2; the -36 passages fall below it and the result returns to -23.
    cases.push_back ({ "3341 case 3",
                       stereoSines ({ { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }),
                       -23.0,
                       0.1,
                       false });
    // The -72 passages fall to the absolute gate. If they counted in the first mean, the relative
    // gate would sink and could let the -36 passages in.
    cases.push_back (
        { "3341 case 4",
          stereoSines (
              { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } }),
          -23.0,
          0.1,
          false });
    // Nothing is gated here, so the reading is the energy average: (40 * 0.00251 + 20.1 * 0.01) /
    // 60.1 = 0.00502, which is -23.0.
    cases.push_back ({ "3341 case 5",
                       stereoSines ({ { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }),
                       -23.0,
                       0.1,
                       false });
    Programme fivePointZero;
    fivePointZero.channels = 5;
    fivePointZero.weights = { 1.0, 1.0, 1.0, 1.41, 1.41 };
    // The weights decide this case. In squared peaks the fronts give 2 * 0.00158, the centre
    // 0.00398 and the surrounds 2 * 0.001 * 1.41, together 0.00997 or -20.0 dB; a sine's mean
    // square is 3 dB lower, hence -23.
    appendSine (fivePointZero, 20.0, { -28.0, -28.0, -24.0, -30.0, -30.0 });
    fivePointZero.mask = 0x607; // L R C, side surrounds
    cases.push_back ({ "3341 case 6", fivePointZero, -23.0, 0.1, false });

    // Speech-like bursts with passages under the absolute gate and under the relative gate.
    Programme gated;
    gated.weights = { 1.0, 1.0 };
    juce::uint64 seed = 12345;
    // At 4.3 s a passage is longer than the 3 s block, so the loudness range sees blocks that lie
    // wholly inside one level as well as blocks across two.
    for (const double level : { -18.0, -80.0, -31.0, -22.0, -200.0, -45.0, -16.0, -27.0, -75.0, -20.0 })
        appendNoise (gated, 4.3, level, seed);
    cases.push_back ({ "gated programme", gated, std::numeric_limits<double>::quiet_NaN(), 0.0, true });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One name for every case; writing replaces the file of the case before.
        const auto file = temp.getFile ("programme.wav");
        ASSERT_TRUE (writeExtensible (file, c.programme));
        const auto result = fc::measure (file);
        ASSERT_EQ (result.state, fc::ScanState::Complete) << result.message;

        const auto expected = reference (c.programme);
        // Compares two computations on the same samples, so the tolerance can be tighter than the
        // one for the nominal value below.
        EXPECT_NEAR (result.getValue (fc::Metric::Integrated), expected.integratedLufs, 0.01);
        // A comparison with NaN is false, so without this test the synthetic programme would fail
        // the check against a nominal value.
        if (! std::isnan (c.expectedLufs))
        {
            EXPECT_NEAR (result.getValue (fc::Metric::Integrated), c.expectedLufs, c.tolerance);
        }
        if (c.checkRange)
        {
            // Makes sure the programme really has a range; two results near zero would agree
            // without proving anything.
            EXPECT_GT (expected.rangeLu, 3.0);
            EXPECT_NEAR (result.getValue (fc::Metric::Lra), expected.rangeLu, 0.01);
        }
    }
}

TEST (LoudnessFileCheckExact, EveryStandardExtensibleLayoutIsNamedInEveryReport)
{
    TemporaryFolder temp;
    struct Case
    {
        juce::uint32 mask;
        int channels;
        const char* name;
    };
    // A mask has one bit per channel, so its set bits must equal the channel count: 0x60F has two
    // in the 6 and four in the F, six in all. Masks with equal counts, such as 0x3F and 0x60F,
    // show that the name comes from the mask and not from the count.
    const Case cases[] = {
        { 0x4, 1, "Mono" },
        { 0x3, 2, "Stereo" },
        { 0xB, 3, "2.1" },
        { 0x7, 3, "LCR" },
        { 0x33, 4, "Quadraphonic" },
        { 0x107, 4, "LCRS" },
        { 0x37, 5, "5.0 Surround" },
        { 0x607, 5, "5.0 Surround (side)" },
        { 0x3F, 6, "5.1 Surround" },
        { 0x60F, 6, "5.1 Surround (side)" },
        { 0x13F, 7, "6.1 Surround" },
        { 0x70F, 7, "6.1 Surround (side)" },
        { 0xFF, 8, "7.1 Surround SDDS" },
        { 0x63F, 8, "7.1 Surround" },
        { 0x560F, 8, "5.1.2 Surround" },
        { 0x563F, 10, "7.1.2 Surround" },
        { 0x2D60F, 10, "5.1.4 Surround" },
        { 0x2D63F, 12, "7.1.4 Surround" },
    };
    std::vector<fc::Result> results;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Programme programme;
        programme.channels = c.channels;
        programme.mask = c.mask;
        programme.weights.assign (static_cast<size_t> (c.channels), 1.0);
        // Half a second gives 24000 frames, enough for a full 400 ms gating block, without which
        // integrated loudness would not be finite.
        appendSine (programme, 0.5, std::vector<double> (static_cast<size_t> (c.channels), -20.0));
        // The mask in hex makes the name distinct, for example "60f.wav", so results collected for
        // the reports refer to different files.
        const auto file = temp.getFile (juce::String::toHexString (static_cast<int> (c.mask)) + ".wav");
        ASSERT_TRUE (writeExtensible (file, programme));
        results.push_back (fc::measure (file));
        // Stops at the first failure, since the reports below are searched for the layouts of all
        // the cases.
        ASSERT_EQ (results.back().state, fc::ScanState::Complete) << results.back().message;
        EXPECT_EQ (results.back().layout, juce::String (c.name));
        EXPECT_TRUE (std::isfinite (results.back().getValue (fc::Metric::Integrated)));
    }

    // Needs at least one profile, as front() of an empty container is undefined.
    const auto profile = fc::loadProfiles().front();
    const auto json = fc::toJsonText (fc::json (results, profile));
    const auto csv = fc::csv (results, profile);
    const auto html = fc::html (results, profile);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The closing quote matters: without it "5.0 Surround" would also be found inside "5.0
        // Surround (side)", and a missing entry could go unnoticed. The CSV and HTML searches
        // below enclose the name in the same way.
        EXPECT_TRUE (json.contains ("\"layout\": \"" + juce::String (c.name) + "\"")) << json;
        EXPECT_TRUE (csv.contains (",\"" + juce::String (c.name) + "\","));
        EXPECT_TRUE (html.contains (" channel(s) (" + juce::String (c.name) + ")"));
    }
}
} // namespace MARIVANE_UNITY_ID
