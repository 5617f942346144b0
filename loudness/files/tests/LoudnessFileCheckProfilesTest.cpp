// Texts, evaluation rules and profiles of the finished-file check.

#include "loudness/files/LoudnessFileCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace MARIVANE_UNITY_ID
{

namespace fc = LoudnessFileCheck;

namespace
{
// Serves as the value of a metric that could not be measured. NaN compares unequal even to itself,
// so the tests feed it in as input and check the resulting text or status, not the number.
constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr auto inf = std::numeric_limits<double>::infinity();

// Builds a finished scan at 48 kHz whose length is the only thing most callers vary. The frame
// count comes from the duration, so 60.0 s gives 2,880,000 frames and 59.0 s gives 2,832,000,
// which is how the tests land on either side of the 60 s rule for LRA.
fc::Result completeResult (double seconds, int channels = 2)
{
    fc::Result result;
    result.state = fc::ScanState::Complete;
    result.sampleRate = 48000.0;
    result.frames = static_cast<juce::int64> (seconds * result.sampleRate);
    result.channels = channels;
    // Slots follow the numeric order of fc::Metric: Integrated -23, Rms -26, Lra 5, SamplePeak -3,
    // TruePeak -1. The expected statuses further down are worked out from these numbers, so
    // changing one here shifts the outcome of several cases.
    result.values = { -23.0, -26.0, 5.0, -3.0, -1.0 };
    return result;
}

// A channel count of 0, the default, places no demand on the file: the two-channel results above
// are evaluated against such profiles. Any other count has to match the result before its limits
// are applied.
fc::Profile profileWith (std::vector<fc::Limit> limits, int channels = 0)
{
    fc::Profile profile;
    profile.id = "test";
    profile.limits = std::move (limits);
    profile.channels = channels;
    return profile;
}
} // namespace

TEST (LoudnessFileCheckTexts, ValueTextFormatsTwoDecimalsInClassicLocale)
{
    struct Case
    {
        double value;
        const char* expected;
    };
    // Both infinities print as "-inf", while NaN becomes a word. The sign survives rounding to
    // zero, so -0.004 gives "-0.00" and not "0.00".
    const Case cases[] = {
        { -23.456, "-23.46" }, { -23.1, "-23.10" }, { 0.0, "0.00" }, { -0.004, "-0.00" },
        { 1e6, "1000000.00" }, { -inf, "-inf" },    { inf, "-inf" }, { notANumber, "Unavailable" },
        { 2.005, "2.00" }, // the exact double is 2.00499999..., rounded as printf does
    };
    for (const auto& c : cases)
    {
        // EXPECT failures do not stop the loop, so the trace is what tells which row of the table
        // a failure belongs to.
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (fc::valueText (c.value), juce::String (c.expected));
    }
}

TEST (LoudnessFileCheckTexts, MetricAndStatusTablesRoundTripAndRejectUnknownValues)
{
    // The three arrays are indexed by the numeric value of fc::Metric and must stay in step with
    // it. A new metric needs an entry in each, because the loop runs to numMetrics and not to the
    // array length.
    const char* ids[] = { "integrated", "rms", "lra", "samplePeak", "truePeak" };
    const char* names[] = { "Integrated", "Whole-file RMS", "LRA", "Sample peak", "True peak" };
    const char* units[] = { "LUFS", "dBFS", "LU", "dBFS", "dBTP" };
    for (int i = 0; i < fc::numMetrics; ++i)
    {
        SCOPED_TRACE (ids[i]);
        const auto metric = static_cast<fc::Metric> (i);
        EXPECT_EQ (fc::metricId (metric), ids[i]);
        EXPECT_EQ (fc::metricName (metric), names[i]);
        EXPECT_EQ (fc::metricUnit (metric), units[i]);
        EXPECT_TRUE (fc::metricDescription (metric).isNotEmpty());
        // Closes the round trip: the id produced from a metric has to lead back to the same
        // metric.
        EXPECT_EQ (fc::metricFromId (ids[i]), metric);
    }
    EXPECT_FALSE (fc::metricFromId ("TruePeak").has_value()); // identifiers are case-sensitive
    EXPECT_FALSE (fc::metricFromId ("").has_value());

    // 7 lies past the five listed metrics. The lookups must answer such a value with an empty
    // string, and statusName does the same for 3 below.
    const auto unknown = static_cast<fc::Metric> (7);
    EXPECT_TRUE (fc::metricName (unknown).isEmpty());
    EXPECT_TRUE (fc::metricUnit (unknown).isEmpty());
    EXPECT_TRUE (fc::metricId (unknown).isEmpty());
    EXPECT_TRUE (fc::metricDescription (unknown).isEmpty());

    EXPECT_EQ (fc::statusName (fc::Status::WithinRange), "Within range");
    EXPECT_EQ (fc::statusName (fc::Status::OutsideRange), "Outside range");
    EXPECT_EQ (fc::statusName (fc::Status::NotEvaluated), "Not evaluated");
    EXPECT_TRUE (fc::statusName (static_cast<fc::Status> (3)).isEmpty());
}

TEST (LoudnessFileCheckTexts, LimitTextShowsFiniteBoundsWithUnit)
{
    // Covers each combination of finite and infinite bounds, plus a second TruePeak limit of -5
    // that must stay hidden behind the earlier one.
    const auto profile = profileWith ({ { fc::Metric::Rms, -23.0, -18.0 },
                                        { fc::Metric::TruePeak, -inf, -1.0 },
                                        { fc::Metric::Integrated, -24.0, inf },
                                        { fc::Metric::Lra, -inf, inf },
                                        { fc::Metric::TruePeak, -inf, -5.0 } });
    EXPECT_EQ (fc::limitText (profile, fc::Metric::Rms), ">= -23.00, <= -18.00 dBFS");
    EXPECT_EQ (fc::limitText (profile, fc::Metric::TruePeak), "<= -1.00 dBTP"); // the first limit wins
    EXPECT_EQ (fc::limitText (profile, fc::Metric::Integrated), ">= -24.00 LUFS");
    // A limit with both bounds infinite still counts as present, so the text is the unit with its
    // leading space and not "No limit selected".
    EXPECT_EQ (fc::limitText (profile, fc::Metric::Lra), " LU");
    EXPECT_EQ (fc::limitText (profile, fc::Metric::SamplePeak), "No limit selected");
}

TEST (LoudnessFileCheckEvaluation, EvaluateFollowsTheRulesInOrder)
{
    // Chosen against the values of completeResult: Integrated -23 sits inside -24 to -22, Rms -26
    // equals its minimum, Lra 5 is under 10, TruePeak -1 exceeds -2, and SamplePeak has no limit
    // at all.
    const auto limited = profileWith ({ { fc::Metric::Integrated, -24.0, -22.0 },
                                        { fc::Metric::Rms, -26.0, -20.0 },
                                        { fc::Metric::Lra, -inf, 10.0 },
                                        { fc::Metric::TruePeak, -inf, -2.0 } });
    auto silent = completeResult (61.0);
    // Slot 1 is Rms. Minus infinity is a real measurement of silence, so it is compared and fails
    // the -26 minimum, unlike the NaN below, which leaves the metric unevaluated.
    silent.values[1] = -inf;

    auto failed = completeResult (61.0);
    // The values stay intact, so Integrated would pass at -23. Only the state can turn this case
    // into NotEvaluated.
    failed.state = fc::ScanState::Failed;
    auto unavailable = completeResult (61.0);
    unavailable.values[0] = notANumber;

    struct Case
    {
        fc::Result result;
        fc::Profile profile;
        fc::Metric metric;
        fc::Status expected;
        const char* label;
    };
    // Each NotEvaluated row blocks just one precondition while the rest would pass. At 59 s, for
    // example, Lra 5 is within its maximum of 10, yet the short duration prevents a verdict. The
    // last two rows share a profile requiring 6 channels and differ only in the channel count of
    // the result.
    const Case cases[] = {
        { completeResult (61.0), limited, fc::Metric::Integrated, fc::Status::WithinRange, "inside" },
        { completeResult (61.0),
          limited,
          fc::Metric::Rms,
          fc::Status::WithinRange,
          "value equal to a bound" },
        { completeResult (61.0), limited, fc::Metric::TruePeak, fc::Status::OutsideRange, "above maximum" },
        { completeResult (61.0), limited, fc::Metric::SamplePeak, fc::Status::NotEvaluated, "no limit" },
        { silent, limited, fc::Metric::Rms, fc::Status::OutsideRange, "silence is below a finite minimum" },
        { failed, limited, fc::Metric::Integrated, fc::Status::NotEvaluated, "incomplete scan" },
        { unavailable, limited, fc::Metric::Integrated, fc::Status::NotEvaluated, "NaN value" },
        { completeResult (59.0), limited, fc::Metric::Lra, fc::Status::NotEvaluated, "LRA under 60 s" },
        { completeResult (60.0), limited, fc::Metric::Lra, fc::Status::WithinRange, "LRA at exactly 60 s" },
        { completeResult (61.0),
          profileWith (limited.limits, 6),
          fc::Metric::Integrated,
          fc::Status::NotEvaluated,
          "channel count differs" },
        { completeResult (61.0, 6),
          profileWith (limited.limits, 6),
          fc::Metric::Integrated,
          fc::Status::WithinRange,
          "channel count matches" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (c.result.evaluate (c.profile, c.metric), c.expected);
    }
}

TEST (LoudnessFileCheckEvaluation, SummaryLetsOneOutsideLimitOutweighUnevaluatedOnes)
{
    // These cases use 10 s results, too short for LRA, so this profile has no limit that can be
    // evaluated.
    const auto lraOnly = profileWith ({ { fc::Metric::Lra, -inf, 10.0 } });
    // Lra stays unevaluated at 10 s, but TruePeak -1 is above -2, and that one failure decides the
    // summary.
    const auto mixed =
        profileWith ({ { fc::Metric::Lra, -inf, 10.0 }, { fc::Metric::TruePeak, -inf, -2.0 } });
    const auto within = profileWith ({ { fc::Metric::Integrated, -24.0, -22.0 } });
    const auto sixChannels = profileWith (within.limits, 6);
    auto cancelled = completeResult (61.0);
    // The within profile would pass on these values, so the state alone has to hold back the
    // verdict. The expected text also differs from statusName, which would give "Not evaluated".
    cancelled.state = fc::ScanState::Cancelled;
    cancelled.message = "Cancelled";

    struct Case
    {
        fc::Result result;
        fc::Profile profile;
        fc::Status expected;
        const char* text;
    };
    // A profile without limits is NotEvaluated and not WithinRange, since nothing was checked. A
    // channel mismatch gets its own sentence naming the required count, although Integrated -23
    // would fit the range.
    const Case cases[] = {
        { completeResult (10.0), profileWith ({}), fc::Status::NotEvaluated, "Not evaluated" },
        { completeResult (10.0), lraOnly, fc::Status::NotEvaluated, "Not evaluated" },
        { completeResult (10.0), mixed, fc::Status::OutsideRange, "Outside range" },
        { completeResult (10.0), within, fc::Status::WithinRange, "Within range" },
        { cancelled, within, fc::Status::NotEvaluated, "Cancelled" },
        { completeResult (10.0),
          sixChannels,
          fc::Status::NotEvaluated,
          "Not evaluated: profile requires 6 channel(s)." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (c.result.summarize (c.profile), c.expected);
        EXPECT_EQ (c.result.summaryText (c.profile), juce::String (c.text));
    }
}

TEST (LoudnessFileCheckProfiles, CustomProfileAcceptsOnlyWholeFiniteNumbers)
{
    struct Case
    {
        fc::CustomLimits limits;
        bool valid;
        size_t numLimits;
        const char* label;
    };
    // The first two strings are the bounds of the chosen loudness metric and form one limit, so
    // five filled fields give four limits. Blank fields add none. In the exponent row, "1e1" and
    // "+2.5E+1" are 10 and 25, giving one loudness limit, and ".5" adds an LRA limit. The TruePeak
    // row fails even with all fields blank, so the metric is checked regardless of the bounds.
    const Case cases[] = {
        { { fc::Metric::Rms, "-23", "-18", "-1", "-3", "8" }, true, 4, "all five fields" },
        { { fc::Metric::Integrated, "", "", "", "", "" }, true, 0, "all blank" },
        { { fc::Metric::Integrated, " -23.5 ", "-18", "", "", "" }, true, 1, "trimmed" },
        { { fc::Metric::Integrated, "", "", "", "", "0" }, true, 1, "LRA maximum of zero" },
        { { fc::Metric::Integrated, "1e1", "+2.5E+1", "", "", ".5" },
          true,
          2,
          "exponents, sign, leading point" },
        { { fc::Metric::Rms, "-18", "-23", "", "", "" }, false, 0, "minimum above maximum" },
        { { fc::Metric::Rms, "-23junk", "", "", "", "" }, false, 0, "trailing junk" },
        { { fc::Metric::Rms, "notANumber", "", "", "", "" }, false, 0, "notANumber" },
        { { fc::Metric::Rms, "0x10", "", "", "", "" }, false, 0, "hexadecimal" },
        { { fc::Metric::Rms, "-23,5", "", "", "", "" }, false, 0, "decimal comma" },
        { { fc::Metric::Rms, "", "1e999", "", "", "" }, false, 0, "overflows to infinity" },
        { { fc::Metric::Rms, "", "", "", "", "-1" }, false, 0, "negative LRA maximum" },
        { { fc::Metric::Rms, "-", "", "", "", "" }, false, 0, "sign only" },
        { { fc::Metric::TruePeak, "", "", "", "", "" }, false, 0, "loudness metric not Integrated or Rms" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        fc::Profile profile;
        profile.limits.push_back ({ fc::Metric::Lra, 1.0, 2.0 }); // must be reset whatever the outcome
        // On rejection the profile still receives its id, name and channel count but no limits, so
        // one bad field never leaves a partly filled set behind.
        EXPECT_EQ (fc::customProfile (c.limits, profile), c.valid);
        EXPECT_EQ (profile.id, "custom");
        EXPECT_EQ (profile.name, "Custom limits");
        EXPECT_EQ (profile.channels, 0);
        EXPECT_EQ (profile.limits.size(), c.numLimits);
    }

    fc::Profile profile;
    // ASSERT ends the test here on failure, because a rejected call leaves the limits empty and
    // the indexing below would run past the end.
    ASSERT_TRUE (fc::customProfile ({ fc::Metric::Rms, "-23", "-18", "-1", "-3", "8" }, profile));
    // The order of limits is fixed and is not the numeric order of fc::Metric: true peak comes
    // before sample peak, and LRA comes last.
    const fc::Metric order[] = {
        fc::Metric::Rms, fc::Metric::TruePeak, fc::Metric::SamplePeak, fc::Metric::Lra
    };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (profile.limits[i].metric, order[i]);
    EXPECT_EQ (profile.limits[0].minimum, -23.0);
    // LRA has only a maximum field, so its minimum is open.
    EXPECT_EQ (profile.limits[3].minimum, -inf);
    EXPECT_EQ (profile.limits[3].maximum, 8.0);

    // Reuses the filled profile, so index 0 shows the new values only if the four earlier limits
    // were dropped.
    ASSERT_TRUE (fc::customProfile ({ fc::Metric::Integrated, " -23.5 ", "-18", "", "", "" }, profile));
    EXPECT_EQ (profile.limits[0].minimum, -23.5);
    EXPECT_EQ (profile.limits[0].maximum, -18.0);
}

TEST (LoudnessFileCheckProfiles, ExportProfileListsWhatTheExportGuarantees)
{
    // The arguments are the limiter mode, its ceiling and an optional loudness target. The target
    // is widened by 1 LU each way, so -14 becomes -15 to -13, and the ceiling becomes the maximum
    // of the peak metric that the mode names.
    const auto both = fc::exportProfile (fc::exportLimiterSamplePeak, -2.0, -14.0);
    EXPECT_EQ (both.id, "export-target");
    EXPECT_EQ (both.name, "Export target");
    ASSERT_EQ (both.limits.size(), 2u);
    EXPECT_EQ (both.limits[0].metric, fc::Metric::Integrated);
    EXPECT_EQ (both.limits[0].minimum, -15.0);
    EXPECT_EQ (both.limits[0].maximum, -13.0);
    EXPECT_EQ (both.limits[1].metric, fc::Metric::SamplePeak);
    EXPECT_EQ (both.limits[1].maximum, -2.0);
    EXPECT_EQ (
        both.note,
        "Checks what the Optimizer export settings guarantee: Integrated within 1.00 LU of the -14.00 LUFS "
        "target center (Integrated compensation) and sample peak at most -2.00 dBFS (limiter ceiling). "
        "Choose a reference target to check delivery requirements.");

    // Without a target there is no Integrated limit, so the peak limit moves up to index 0.
    const auto truePeak = fc::exportProfile (fc::exportLimiterTruePeak, -1.0, std::nullopt);
    ASSERT_EQ (truePeak.limits.size(), 1u);
    EXPECT_EQ (truePeak.limits[0].metric, fc::Metric::TruePeak);
    EXPECT_EQ (truePeak.limits[0].maximum, -1.0);
    EXPECT_TRUE (truePeak.note.contains ("true peak at most -1.00 dBTP (limiter ceiling)"));

    // With the limiter off, the ceiling of -1 is ignored. The profile is then empty, and the note
    // has to explain why.
    const auto nothing = fc::exportProfile (fc::exportLimiterNone, -1.0, std::nullopt);
    EXPECT_TRUE (nothing.limits.empty());
    EXPECT_TRUE (nothing.note.startsWith ("With the limiter off"));
}

TEST (LoudnessFileCheckProfiles, ProfilesFromJsonReadsTheDocumentFormat)
{
    // Only the "fileCheck" list supplies profiles. Of the four limits, "RMS" is dropped because
    // ids are case-sensitive and the last because it has no metric. The second profile has no
    // usable fields but is still kept, with defaults.
    const auto profiles = fc::profilesFromJson (R"({"target": [], "fileCheck": [
        {"id": "a", "name": "A", "note": "n", "channels": 6, "limits": [
            {"metric": "rms", "minimum": -23, "maximum": -18.5},
            {"metric": "RMS", "maximum": 1},
            {"metric": "truePeak", "minimum": null, "maximum": -1},
            {"maximum": 3}]},
        {"limits": "not a list"}]})");
    ASSERT_EQ (profiles.size(), 2u);
    EXPECT_EQ (profiles[0].id, "a");
    EXPECT_EQ (profiles[0].name, "A");
    EXPECT_EQ (profiles[0].note, "n");
    EXPECT_EQ (profiles[0].channels, 6);
    ASSERT_EQ (profiles[0].limits.size(), 2u); // unknown and missing metrics are skipped
    EXPECT_EQ (profiles[0].limits[0].minimum, -23.0);
    EXPECT_EQ (profiles[0].limits[0].maximum, -18.5);
    EXPECT_EQ (profiles[0].limits[1].metric, fc::Metric::TruePeak);
    EXPECT_EQ (profiles[0].limits[1].minimum, -inf); // null counts as absent
    EXPECT_TRUE (profiles[1].id.isEmpty());
    EXPECT_EQ (profiles[1].channels, 0);
    EXPECT_TRUE (profiles[1].limits.empty());

    // Empty text, truncated JSON, a list at the top level, an object in place of the list and a
    // missing key all give an empty result, so the caller cannot tell a parse failure from a
    // document without profiles.
    for (const auto* broken : { "", "{", "[]", R"({"fileCheck": {}})", R"({"target": []})" })
    {
        SCOPED_TRACE (broken);
        EXPECT_TRUE (fc::profilesFromJson (broken).empty());
    }
}

TEST (LoudnessFileCheckProfiles, ShippedListHoldsTheDeliveryTargets)
{
    struct Expected
    {
        const char* id;
        fc::Metric loudness;
        double minimum, maximum;
        fc::Metric peak;
        double peakMaximum;
    };
    // Rows are in the order of the loaded list, because they are matched by position and not by
    // id.
    const Expected expected[] = {
        { "acx-chapter", fc::Metric::Rms, -23.0, -18.0, fc::Metric::SamplePeak, -3.0 },
        { "ebu-r128", fc::Metric::Integrated, -24.0, -22.0, fc::Metric::TruePeak, -1.0 },
        { "atsc-a85", fc::Metric::Integrated, -26.0, -22.0, fc::Metric::TruePeak, -2.0 },
        { "streaming", fc::Metric::Integrated, -15.0, -13.0, fc::Metric::TruePeak, -1.0 },
        { "podcast", fc::Metric::Integrated, -17.0, -15.0, fc::Metric::TruePeak, -1.0 },
    };

    const auto profiles = fc::loadProfiles();
    // The five rows above plus the leading "measure-only" entry. The assertion also protects the
    // indexing by i + 1 below.
    ASSERT_EQ (profiles.size(), 6u);
    EXPECT_EQ (profiles[0].id, "measure-only");
    EXPECT_TRUE (profiles[0].limits.empty());
    for (const auto& profile : profiles)
    {
        SCOPED_TRACE (profile.id.toStdString());
        EXPECT_TRUE (profile.name.isNotEmpty());
        EXPECT_TRUE (profile.note.isNotEmpty());
        EXPECT_FALSE (profile.name.containsAnyOf ("\r\n") || profile.note.containsAnyOf ("\r\n"))
            << "names and notes are one line";
    }

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        const auto& e = expected[i];
        // Skips "measure-only" at index 0, which has no limits to compare.
        const auto& profile = profiles[i + 1];
        SCOPED_TRACE (e.id);
        EXPECT_EQ (profile.id, e.id);
        EXPECT_EQ (profile.channels, 0);
        ASSERT_EQ (profile.limits.size(), 2u);
        EXPECT_EQ (profile.limits[0].metric, e.loudness);
        EXPECT_EQ (profile.limits[0].minimum, e.minimum);
        EXPECT_EQ (profile.limits[0].maximum, e.maximum);
        EXPECT_EQ (profile.limits[1].metric, e.peak);
        // Peaks are capped from above only, so a quiet file cannot fail this limit.
        EXPECT_EQ (profile.limits[1].minimum, -inf);
        EXPECT_EQ (profile.limits[1].maximum, e.peakMaximum);
        // Each target judges loudness by either Rms or Integrated, and findLimit has to return
        // nothing for the other one. For "acx-chapter", which uses Rms, the lookup is for
        // Integrated.
        EXPECT_FALSE (
            profile.findLimit (e.loudness == fc::Metric::Rms ? fc::Metric::Integrated : fc::Metric::Rms)
                .has_value());
    }
}
} // namespace MARIVANE_UNITY_ID
