// The finished-file check groups: the fixture writer and profile lookup they share, and the profile,
// measurement, reference, layout and failure tests. Every fixture is synthesised in memory, written to
// a temporary WAV or FLAC file that is removed when its scope ends, and measured back.

#include "loudness/LoudnessTest/LoudnessTest.h"

#include "loudness/files/LoudnessFileCheck.h"

#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Check = LoudnessFileCheck;

namespace LoudnessTestFileCheckDetail
{
/** The source path the checks of these groups record. */
constexpr const char* sourcePath = "loudness/LoudnessTest/LoudnessTest_FileCheck";

constexpr double w997 = 6264.335751258048;  // 2 pi x 997 Hz
constexpr double w1000 = 6283.185307179586; // 2 pi x 1000 Hz
constexpr double twoPi = 6.283185307179586;
// Radians in one degree, pi / 180, for the phases of the true-peak cases.
constexpr double degree = 0.017453292519943295;

/** One value of a result, by metric. */
double at (const Check::Result& result, Check::Metric metric)
{
    // The metric's numeric value is the index into the values, and the JSON checks below index the
    // report's measurements the same way.
    return result.values[(size_t) metric];
}
} // namespace LoudnessTestFileCheckDetail

// A macro rather than a function, so that the condition's text and the line and function of the
// call reach the report. The names are fully qualified, so it also works outside the detail
// namespace.
#define FILECHECK_EXPECT(condition)                                                                          \
    PluginTests::expect ((condition), #condition, LoudnessTestFileCheckDetail::sourcePath, __LINE__, __func__)

// Writes the samples as 24-bit WAV or FLAC and returns false if the file cannot be opened, the
// format refuses the settings or the write fails. An empty layout means that only the channel
// count is passed on; otherwise the layout must have as many channels as the buffer.
bool writeFileCheckFixture (const juce::File& file,
                            const juce::AudioBuffer<float>& samples,
                            int sampleRate,
                            bool flac,
                            const juce::AudioChannelSet& layout)
{
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flacFormat;
    // The cast gives both branches a common base type, which the conditional needs to yield a
    // reference. Both format objects are locals because the chosen one must outlive the writer's
    // creation.
    juce::AudioFormat& format = flac ? static_cast<juce::AudioFormat&> (flacFormat) : wav;

    // JUCE's output stream appends to a file that already exists, so the path must be new or
    // empty; a second fixture written to the same path would land behind the first.
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (stream->failedToOpen())
        return false;

    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (layout.size() == 0)
        writer.reset (format.createWriterFor (
            stream.get(), (double) sampleRate, (unsigned int) samples.getNumChannels(), 24, {}, 0));
    else
        writer.reset (format.createWriterFor (stream.get(), (double) sampleRate, layout, 24, {}, 0));
    if (writer == nullptr)
        return false; // the stream is still ours and is released here
    // The order matters: a failed creation leaves the stream with the caller, so releasing it
    // earlier would leak it, and not releasing it here would delete it twice.
    stream.release(); // the writer owns it now

    const bool written = writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    writer.reset(); // finishes and closes the file
    return written;
}

// Returns a copy, because the loaded list lives only as long as this call.
Check::Profile getFileCheckProfile (const juce::String& id)
{
    const auto profiles = Check::loadProfiles();
    auto profile = std::find_if (
        profiles.begin(), profiles.end(), [&id] (const Check::Profile& each) { return each.id == id; });
    FILECHECK_EXPECT (profile != profiles.end());
    return *profile;
}

//==============================================================================

// The custom limits are written as the user fills them: only the fields named, the rest blank.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

void LoudnessTest::runFileCheckProfileTest()
{
    // The chapter profile limits RMS and sample peak but not integrated loudness; the measurement
    // test relies on this when it expects integrated loudness to stay unevaluated.
    const auto acx = getFileCheckProfile ("acx-chapter");
    FILECHECK_EXPECT (acx.findLimit (Check::Metric::Rms) && acx.findLimit (Check::Metric::SamplePeak) &&
                      ! acx.findLimit (Check::Metric::Integrated));
    FILECHECK_EXPECT (getFileCheckProfile ("measure-only").limits.empty());

    // The minimum and maximum apply to the chosen loudness metric and form one limit together, so
    // the six fields filled in here give four limits: RMS, true peak, sample peak and loudness
    // range.
    Check::Profile custom;
    FILECHECK_EXPECT (Check::customProfile ({ .loudnessMetric = Check::Metric::Rms,
                                              .minimum = "-23",
                                              .maximum = "-18",
                                              .truePeakMaximum = "-1",
                                              .samplePeakMaximum = "-3",
                                              .lraMaximum = "8" },
                                            custom));
    FILECHECK_EXPECT (custom.limits.size() == 4 && custom.findLimit (Check::Metric::Rms)->minimum == -23.0 &&
                      custom.findLimit (Check::Metric::TruePeak)->maximum == -1.0 &&
                      custom.findLimit (Check::Metric::SamplePeak)->maximum == -3.0 &&
                      custom.findLimit (Check::Metric::Lra)->maximum == 8.0);
    // Input that must be refused: a minimum above the maximum, trailing text, "nan", a negative
    // loudness range, hexadecimal and a decimal comma. A lenient number parser would read
    // "-23junk" or "-23,5" as -23 and accept them.
    FILECHECK_EXPECT (! Check::customProfile ({ .minimum = "-18", .maximum = "-23" }, custom));
    FILECHECK_EXPECT (! Check::customProfile ({ .minimum = "-23junk" }, custom));
    FILECHECK_EXPECT (! Check::customProfile ({ .minimum = "nan" }, custom));
    FILECHECK_EXPECT (! Check::customProfile ({ .lraMaximum = "-1" }, custom));
    FILECHECK_EXPECT (! Check::customProfile ({ .minimum = "0x10" }, custom));
    FILECHECK_EXPECT (! Check::customProfile ({ .minimum = "-23,5" }, custom));
    // Spaces around a number are allowed. The same profile object held four limits before, so a
    // count of one also shows that a new call replaces the old limits instead of adding to them.
    // With no metric named, the window applies to integrated loudness.
    FILECHECK_EXPECT (Check::customProfile ({ .minimum = " -23.5 ", .maximum = "-18" }, custom));
    FILECHECK_EXPECT (custom.limits.size() == 1 && custom.limits[0].metric == Check::Metric::Integrated &&
                      custom.limits[0].minimum == -23.5 && custom.limits[0].maximum == -18.0);
    // All fields blank is valid input, not an error.
    FILECHECK_EXPECT (Check::customProfile ({}, custom));

    // The limiter kind decides which peak metric the ceiling is checked against: true peak here,
    // sample peak in the next case. Without a loudness target there is no integrated limit.
    const auto truePeakCeiling = Check::exportProfile (Check::exportLimiterTruePeak, -1.0, std::nullopt);
    FILECHECK_EXPECT (truePeakCeiling.limits.size() == 1 &&
                      truePeakCeiling.findLimit (Check::Metric::TruePeak) &&
                      truePeakCeiling.findLimit (Check::Metric::TruePeak)->maximum == -1.0);

    // A loudness target becomes a window of 1 to either side, so -14 gives -15 to -13, while the
    // ceiling of -2 stays a plain maximum.
    const auto integratedTarget = Check::exportProfile (Check::exportLimiterSamplePeak, -2.0, -14.0);
    FILECHECK_EXPECT (integratedTarget.limits.size() == 2 &&
                      ! integratedTarget.findLimit (Check::Metric::TruePeak));
    FILECHECK_EXPECT (integratedTarget.findLimit (Check::Metric::SamplePeak) &&
                      integratedTarget.findLimit (Check::Metric::SamplePeak)->maximum == -2.0);
    FILECHECK_EXPECT (integratedTarget.findLimit (Check::Metric::Integrated) &&
                      integratedTarget.findLimit (Check::Metric::Integrated)->minimum == -15.0 &&
                      integratedTarget.findLimit (Check::Metric::Integrated)->maximum == -13.0);

    // With no limiter the ceiling of -1 is ignored, and with no target either the profile has no
    // limits at all.
    FILECHECK_EXPECT (Check::exportProfile (Check::exportLimiterNone, -1.0, std::nullopt).limits.empty());
}

// Measures a tone in each combination of rate, channel count and format, and compares the result
// with levels computed from the same samples. The reports are checked on those results, and
// digital silence follows at the end.
void LoudnessTest::runFileCheckMeasurementTest()
{
    using namespace LoudnessTestFileCheckDetail;

    const auto acx = getFileCheckProfile ("acx-chapter");
    Check::Profile lraOnly;
    FILECHECK_EXPECT (Check::customProfile ({ .lraMaximum = "10" }, lraOnly));

    for (const int sampleRate : { 44100, 48000, 96000 })
    {
        for (const int channels : { 1, 2 })
        {
            for (const bool flac : { false, true })
            {
                juce::TemporaryFile fixture (flac ? ".flac" : ".wav");
                // Four seconds and 17 frames, 176417 at 44100 Hz, so a scan that dropped a short
                // last block would fail the frame count.
                const int frames = 4 * sampleRate + 17;
                juce::AudioBuffer<float> samples (channels, frames);
                // The reference values come from the samples after their conversion to float, as
                // they are handed to the writer, and are pooled over all channels.
                double sumSquares = 0.0;
                float peak = 0.0f;
                for (int channel = 0; channel < channels; ++channel)
                {
                    // The unequal channels show how levels are combined. In stereo the mean square
                    // is about 0.0026, so RMS is about -25.85 dB; averaging the two channels'
                    // decibels would give about -30, and taking the louder one about -23. The peak
                    // comes from the first channel alone.
                    const double gain = channel == 0 ? 0.1 : 0.02;
                    for (int n = 0; n < frames; ++n)
                    {
                        const float value =
                            (float) (gain * std::sin ((double) n * w997 / (double) sampleRate));
                        samples.setSample (channel, n, value);
                        sumSquares += (double) value * (double) value;
                        peak = std::max (peak, std::abs (value));
                    }
                }
                FILECHECK_EXPECT (writeFileCheckFixture (fixture.getFile(), samples, sampleRate, flac));

                const auto result = Check::measure (fixture.getFile());
                FILECHECK_EXPECT (result.state == Check::ScanState::Complete);
                FILECHECK_EXPECT (result.frames == frames);
                FILECHECK_EXPECT (result.channels == channels);
                FILECHECK_EXPECT (result.sampleRate == sampleRate);
                FILECHECK_EXPECT (std::abs (at (result, Check::Metric::Rms) -
                                            10.0 * std::log10 (sumSquares / (static_cast<double> (frames) *
                                                                             channels))) < 0.0001);
                FILECHECK_EXPECT (
                    std::abs (at (result, Check::Metric::SamplePeak) - 20.0 * std::log10 (peak)) < 0.0001);
                FILECHECK_EXPECT (at (result, Check::Metric::TruePeak) >=
                                  at (result, Check::Metric::SamplePeak));
                FILECHECK_EXPECT (std::isfinite (at (result, Check::Metric::Integrated)));
                // A steady tone has almost no loudness range. The comparison is also false for
                // NaN, so it proves that a value was measured.
                FILECHECK_EXPECT (at (result, Check::Metric::Lra) < 0.1);
                // That range is well below the limit of 10, yet the profile must report it as not
                // evaluated for a file of about four seconds, not as within range.
                FILECHECK_EXPECT (result.summarize (lraOnly) == Check::Status::NotEvaluated);

                // Inclusive limits: a window of one value holds exactly that value.
                Check::Profile boundary;
                boundary.id = "custom";
                boundary.name = "Boundary";
                boundary.limits.push_back (
                    { Check::Metric::Rms, at (result, Check::Metric::Rms), at (result, Check::Metric::Rms) });
                FILECHECK_EXPECT (result.summarize (boundary) == Check::Status::WithinRange);
                FILECHECK_EXPECT (Check::html ({ result }, boundary).contains ("class=\"within\"") &&
                                  ! Check::html ({ result }, boundary).contains ("class=\"outside\""));

                // One millionth below the measured value is enough to fall outside, so the
                // judgement must use the full value and not the rounded text shown in the reports.
                boundary.limits[0].maximum -= 0.000001;
                FILECHECK_EXPECT (result.summarize (boundary) == Check::Status::OutsideRange);
                FILECHECK_EXPECT (Check::html ({ result }, boundary).contains ("class=\"outside\"") &&
                                  ! Check::html ({ result }, boundary).contains ("class=\"within\""));

                // A metric that was measured but has no limit in the profile is not evaluated,
                // rather than counted as passed.
                FILECHECK_EXPECT (result.evaluate (acx, Check::Metric::Integrated) ==
                                  Check::Status::NotEvaluated);

                // A profile for another channel count evaluates nothing, and its report marks nothing.
                boundary.channels = 3;
                // The limit is still the one that failed above; only the channel count differs, so
                // it must take precedence over the limits.
                FILECHECK_EXPECT (result.summarize (boundary) == Check::Status::NotEvaluated);
                FILECHECK_EXPECT (! Check::html ({ result }, boundary).contains ("class=\""));

                // The fourth progress call cancels: the scan stops during the read with nothing stored.
                int calls = 0;
                // The callback returns true to continue, so calls one to three pass and the fourth
                // stops the scan. The fixture must be long enough for four calls, or the scan
                // would end as complete.
                const auto cancelled =
                    Check::measure (fixture.getFile(), [&calls] (double) { return ++calls <= 3; });
                FILECHECK_EXPECT (cancelled.state == Check::ScanState::Cancelled);
                FILECHECK_EXPECT (std::isnan (at (cancelled, Check::Metric::Rms)));
                FILECHECK_EXPECT (cancelled.summarize (acx) == Check::Status::NotEvaluated);

                // Only the copy's file name changes, and no file of that name is created: the
                // reports work from the result alone. The name carries the characters that HTML
                // must escape.
                auto named = result;
                named.file = fixture.getFile().getSiblingFile ("=A&B <chapter>.wav");
                const auto html = Check::html ({ named }, acx);
                const auto csv = Check::csv ({ named }, acx);
                const auto json = Check::json ({ named }, acx);
                FILECHECK_EXPECT (html.contains ("=A&amp;B &lt;chapter&gt;.wav"));
                FILECHECK_EXPECT (csv.contains (Check::valueText (at (result, Check::Metric::Rms))));
                FILECHECK_EXPECT (
                    html.contains (Check::statusName (result.evaluate (acx, Check::Metric::Rms))));
                // The measurements in the JSON report stand in metric order, so the metric's value
                // is the index here too.
                FILECHECK_EXPECT (
                    json["files"][0]["measurements"][(int) Check::Metric::Rms]["display"].toString() ==
                    Check::valueText (at (result, Check::Metric::Rms)));
            }
        }
    }

#pragma GCC diagnostic pop

    // 1000 samples are about 21 ms, too short for even one loudness block, and 192000 are four
    // seconds. Silence must give the same results for both.
    for (const int length : { 1000, 192000 })
    {
        juce::TemporaryFile fixture (".wav");
        juce::AudioBuffer<float> silence (1, length);
        silence.clear();
        FILECHECK_EXPECT (writeFileCheckFixture (fixture.getFile(), silence, 48000, false));

        const auto result = Check::measure (fixture.getFile());
        FILECHECK_EXPECT (result.state == Check::ScanState::Complete);
        // Plain levels of silence are negative infinity, a real measurement, while the gated
        // metrics have nothing left to measure and are NaN.
        FILECHECK_EXPECT (at (result, Check::Metric::Rms) == -INFINITY);
        FILECHECK_EXPECT (at (result, Check::Metric::TruePeak) == -INFINITY);
        FILECHECK_EXPECT (std::isnan (at (result, Check::Metric::Integrated)));
        FILECHECK_EXPECT (std::isnan (at (result, Check::Metric::Lra)));
        // Negative infinity lies below the RMS minimum, so silence fails the profile instead of
        // being left unevaluated.
        FILECHECK_EXPECT (result.summarize (acx) == Check::Status::OutsideRange);
        // JSON has no way to write infinity, so the numeric value must be empty.
        FILECHECK_EXPECT (
            Check::json ({ result }, acx)["files"][0]["measurements"][(int) Check::Metric::Rms]["value"]
                .isVoid());
    }
}

void LoudnessTest::runFileCheckReferenceTest()
{
    using namespace LoudnessTestFileCheckDetail;
    constexpr int sampleRate = 48000;

    struct RangeCase
    {
        // Tone levels in decibels relative to full scale, one for each segment of the file in
        // order.
        std::vector<double> levels;
        double expectedLra;
    };
    // The expected range is the distance between the lowest and highest level that count. In the
    // last case the -50 segments lie more than 20 below the mean of about -26.7 and are gated out,
    // which leaves -35 to -20, or 15 rather than 30.
    const std::vector<RangeCase> rangeCases { { { -20.0, -30.0 }, 10.0 },
                                              { { -20.0, -15.0 }, 5.0 },
                                              { { -40.0, -20.0 }, 20.0 },
                                              { { -50.0, -35.0, -20.0, -35.0, -50.0 }, 15.0 } };
    for (const auto& [levels, expectedLra] : rangeCases)
    {
        // 20 seconds at 48 kHz for each level, long compared with the few seconds over which the
        // loudness range is measured.
        constexpr int segment = 960000;
        juce::TemporaryFile fixture (".wav");
        juce::AudioBuffer<float> samples (2, segment * (int) levels.size());
        for (int n = 0; n < samples.getNumSamples(); ++n)
        {
            // The integer division picks the segment: sample 960000 is the first with the second
            // level. The sine itself runs on over the boundary, so only the gain jumps; -20 dB is
            // a gain of 0.1.
            const double gain = std::pow (10.0, levels[(size_t) (n / segment)] / 20.0);
            const float value = (float) (std::sin ((double) n * w1000 / 48000.0) * gain);
            samples.setSample (0, n, value);
            samples.setSample (1, n, value);
        }
        FILECHECK_EXPECT (writeFileCheckFixture (fixture.getFile(), samples, sampleRate, false));
        const auto result = Check::measure (fixture.getFile());
        FILECHECK_EXPECT (result.state == Check::ScanState::Complete);
        FILECHECK_EXPECT (std::abs (at (result, Check::Metric::Lra) - expectedLra) <= 1.0);
    }

    struct PeakCase
    {
        double expectedTruePeak, amplitude, phaseDegrees, frequency;
    };
    // The phases keep the samples off the crest. At 12 kHz and 45 degrees each sample has a
    // magnitude of 0.5 x 0.707, about -9 dB, while the wave reaches -6, so reading sample peaks
    // would fail. The amplitude of 1.41 works the same way: the samples stay near 0.997 and fit
    // the file without clipping, while the true peak is about +3 dB.
    const std::vector<PeakCase> peakCases { { -6.0, 0.5, 0.0, 12000.0 },
                                            { -6.0, 0.5, 45.0, 12000.0 },
                                            { -6.0, 0.5, 60.0, 8000.0 },
                                            { -6.0, 0.5, 67.5, 6000.0 },
                                            { 3.0, 1.41, 45.0, 12000.0 } };
    for (const auto& [expectedTruePeak, amplitude, phase, frequency] : peakCases)
    {
        constexpr int frames = 192000;
        juce::TemporaryFile fixture (".wav");
        juce::AudioBuffer<float> samples (2, frames);
        for (int n = 0; n < frames; ++n)
        {
            // Rises and falls linearly over 480 frames, 10 ms, with zero at the first and last
            // frame. A tone that starts abruptly could overshoot between samples and raise the
            // true peak.
            const double fade =
                std::min ((double) (frames - 1 - n) / 480.0, std::min ((double) n / 480.0, 1.0));
            const float value =
                (float) (std::sin (twoPi * frequency * n / 48000.0 + phase * degree) * (fade * amplitude));
            samples.setSample (0, n, value);
            samples.setSample (1, n, value);
        }
        FILECHECK_EXPECT (writeFileCheckFixture (fixture.getFile(), samples, sampleRate, false));
        const auto result = Check::measure (fixture.getFile());
        FILECHECK_EXPECT (result.state == Check::ScanState::Complete);
        // The tolerance is uneven: for an expected -6 the reading may lie from -6.4 to -5.8.
        FILECHECK_EXPECT (at (result, Check::Metric::TruePeak) - expectedTruePeak <= 0.2 &&
                          at (result, Check::Metric::TruePeak) - expectedTruePeak >= -0.4);
    }
}

void LoudnessTest::runFileCheckLayoutTest()
{
    using namespace LoudnessTestFileCheckDetail;

    // Puts the tone into a single channel of the layout and leaves the others silent, so
    // differences between two results come from how that speaker position is treated.
    const auto measureTone = [] (const juce::AudioChannelSet& layout,
                                 juce::AudioChannelSet::ChannelType type) {
        juce::TemporaryFile fixture (".wav");
        juce::AudioBuffer<float> samples (layout.size(), 192000);
        samples.clear();
        const int channel = layout.getChannelIndexForType (type);
        // The index is -1 when the layout lacks the channel type, and would not be usable for
        // writing samples.
        FILECHECK_EXPECT (channel >= 0);
        for (int n = 0; n < samples.getNumSamples(); ++n)
            samples.setSample (channel, n, (float) (0.1 * std::sin ((double) n * w997 / 48000.0)));
        // The layout has to go into the file: from a channel count alone the measurement could not
        // tell a surround channel or the LFE from a front one.
        FILECHECK_EXPECT (writeFileCheckFixture (fixture.getFile(), samples, 48000, false, layout));
        return Check::measure (fixture.getFile());
    };

    const auto surround = juce::AudioChannelSet::create5point1();
    const auto left = measureTone (surround, juce::AudioChannelSet::left);
    const auto leftSurround = measureTone (surround, juce::AudioChannelSet::leftSurround);
    const auto lfe = measureTone (surround, juce::AudioChannelSet::LFE);
    const auto height =
        measureTone (juce::AudioChannelSet::create5point1point4(), juce::AudioChannelSet::topFrontLeft);

    FILECHECK_EXPECT (left.state == Check::ScanState::Complete && left.channels == 6 &&
                      left.layout.isNotEmpty());
    FILECHECK_EXPECT (height.state == Check::ScanState::Complete && height.channels == 10 &&
                      height.layout != left.layout);
    // Surround channels are weighted by 1.41 in the integrated loudness, so the same tone reads
    // about 1.49 higher there than in the left channel.
    FILECHECK_EXPECT (std::abs (at (leftSurround, Check::Metric::Integrated) -
                                at (left, Check::Metric::Integrated) - 10.0 * std::log10 (1.41)) < 0.05);
    // The top front channel has the weight of a front channel, without the surround gain.
    FILECHECK_EXPECT (
        std::abs (at (height, Check::Metric::Integrated) - at (left, Check::Metric::Integrated)) < 0.05);
    // The LFE is left out of the gated loudness, so a tone only there measures as NaN, but it
    // still counts for RMS and true peak.
    FILECHECK_EXPECT (std::isnan (at (lfe, Check::Metric::Integrated)) &&
                      std::isnan (at (lfe, Check::Metric::Lra)));
    FILECHECK_EXPECT (std::isfinite (at (lfe, Check::Metric::Rms)) &&
                      std::isfinite (at (lfe, Check::Metric::TruePeak)));
    FILECHECK_EXPECT (
        Check::json ({ left }, getFileCheckProfile ("measure-only"))["files"][0]["layout"].toString() ==
        left.layout);
}

void LoudnessTest::runFileCheckFailureTest()
{
    using namespace LoudnessTestFileCheckDetail;

    for (const bool flac : { false, true })
    {
        const char* suffix = flac ? ".flac" : ".wav";
        juce::TemporaryFile complete (suffix);
        juce::TemporaryFile truncated (suffix);
        juce::AudioBuffer<float> tone (1, 48000);
        for (int n = 0; n < tone.getNumSamples(); ++n)
            tone.setSample (0, n, (float) (0.1 * std::sin ((double) n * w997 / 48000.0)));
        FILECHECK_EXPECT (writeFileCheckFixture (complete.getFile(), tone, 48000, flac));

        juce::MemoryBlock data;
        FILECHECK_EXPECT (complete.getFile().loadFileAsData (data));
        // The first half keeps the header, which still announces the full length. The scan must
        // report this as failed rather than return a complete result for the shorter audio.
        FILECHECK_EXPECT (truncated.getFile().replaceWithData (data.getData(), data.getSize() / 2));
        FILECHECK_EXPECT (Check::measure (truncated.getFile()).state == Check::ScanState::Failed);
    }

    // The file name promises WAV but the content does not, so the outcome must depend on the
    // content. A path that does not exist must end in the same state.
    juce::TemporaryFile damaged (".wav");
    FILECHECK_EXPECT (damaged.getFile().replaceWithText ("Not audio"));
    FILECHECK_EXPECT (Check::measure (damaged.getFile()).state == Check::ScanState::Failed);
    FILECHECK_EXPECT (Check::measure (damaged.getFile().getSiblingFile ("missing.wav")).state ==
                      Check::ScanState::Failed);
}

//==============================================================================

void LoudnessTest::startFileCheckTests (PluginTests* runner)
{
    struct Case
    {
        const char* name;
        // Only tests without parameters fit this pointer type.
        void (LoudnessTest::*method)();
    };
    static constexpr Case cases[] { { "FileCheck-profiles", &LoudnessTest::runFileCheckProfileTest },
                                    { "FileCheck-measurement", &LoudnessTest::runFileCheckMeasurementTest },
                                    { "FileCheck-reference", &LoudnessTest::runFileCheckReferenceTest },
                                    { "FileCheck-layout", &LoudnessTest::runFileCheckLayoutTest },
                                    { "FileCheck-failure", &LoudnessTest::runFileCheckFailureTest } };
    for (const auto& [name, method] : cases)
        runner->queueTest (fileCheckGroup, name, [method = method] {
            LoudnessTest test (LOUDNESS_TEST_NULL);
            (test.*method)();
        });
}
