// Texts, evaluation and profiles of the finished-file check.

#include "loudness/files/LoudnessFileCheck.h"

#include "BinaryData.h"

#include <array>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace LoudnessFileCheck
{
namespace
{
// Decides whether measured audio values meet a profile's limits and builds those profiles from
// embedded JSON, typed text or export settings. Each builder yields the same Profile shape, where
// a missing bound is an infinity, so one inclusive comparison serves one-sided and two-sided
// limits. Verdicts flow upward: evaluate judges one metric, summarize merges the limits of a
// profile, and summaryText words the outcome. A Metric value doubles as an index into a result's
// values and into the text table, so the enum order ties them together.
constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
// Marks an open side of a limit. No number is below minus infinity or above plus infinity, so that
// side can never fail.
constexpr auto infinity = std::numeric_limits<double>::infinity();

// An LRA shorter than this is provisional (EBU Tech 3342), so an LRA limit is not judged.
constexpr double minimumLraEvaluationSeconds = 60.0;

// Tolerance around an export's integrated target, in LU.
constexpr double exportTargetToleranceLu = 1.0;

// Guards the array lookups in getValue and textsOf, since an enum can hold a cast value outside
// its named range.
bool isKnownMetric (Metric metric)
{
    const auto index = static_cast<int> (metric);
    return index >= 0 && index < numMetrics;
}

// One decimal number covering the whole trimmed text: optional sign, digits with an optional
// decimal point, optional exponent. Blank text is no bound. Returns false for anything else.
bool parseBound (const juce::String& text, double noBound, double& result)
{
    const auto trimmed = text.trim();
    // Blank input succeeds with the caller's open bound, which lets customProfile tell an empty
    // field from an invalid one.
    if (trimmed.isEmpty())
    {
        result = noBound;
        return true;
    }

    const auto utf8 = trimmed.toStdString();
    size_t i = 0;
    const auto isDigit = [&utf8] (size_t at) {
        return at < utf8.size() && utf8[at] >= '0' && utf8[at] <= '9';
    };

    // Index 0 exists here because blank text has already returned.
    if (utf8[i] == '+' || utf8[i] == '-')
        ++i;

    int numDigits = 0;
    while (isDigit (i))
    {
        ++i;
        ++numDigits;
    }
    if (i < utf8.size() && utf8[i] == '.')
    {
        ++i;
        while (isDigit (i))
        {
            ++i;
            ++numDigits;
        }
    }
    // Digits are counted on both sides of the point, so "5." and ".5" pass while "-" and "." fail.
    if (numDigits == 0)
        return false;

    if (i < utf8.size() && (utf8[i] == 'e' || utf8[i] == 'E'))
    {
        ++i;
        if (i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
            ++i;
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are rejected.
        if (! isDigit (i))
            return false;
        while (isDigit (i))
            ++i;
    }
    // Anything left over fails the whole text. For "-14 LUFS" the scan stops at index 3 of 8, so
    // it is refused instead of being read as -14.
    if (i != utf8.size())
        return false;

    // The grammar is checked above; JUCE's own reader converts it. Huge exponents give infinity.
    const auto value = trimmed.getDoubleValue();
    // An infinite result would look like a blank field to customProfile, which would then drop the
    // limit without telling the user.
    if (! std::isfinite (value))
        return false;

    result = value;
    return true;
}
} // namespace

// The first entry for a metric wins. Both evaluate and limitText look limits up here, so the
// verdict and the displayed limit come from the same entry.
std::optional<Limit> Profile::findLimit (Metric metric) const
{
    for (const auto& limit : limits)
        if (limit.metric == metric)
            return limit;
    return std::nullopt;
}

// An unknown metric reads as NaN, which evaluate treats as not evaluated and valueText shows as
// unavailable.
double Result::getValue (Metric metric) const
{
    return isKnownMetric (metric) ? values[static_cast<size_t> (metric)] : nan;
}

double Result::getDurationSeconds() const
{
    // A result without a sample rate has zero duration instead of a division by zero. For example,
    // 480000 frames at 48000 Hz give 10 seconds.
    return sampleRate > 0.0 ? static_cast<double> (frames) / sampleRate : 0.0;
}

Status Result::evaluate (const Profile& profile, Metric metric) const
{
    if (state != ScanState::Complete)
        return Status::NotEvaluated;
    // A channel count of 0 in the profile means it applies to files with any number of channels.
    if (profile.channels != 0 && profile.channels != channels)
        return Status::NotEvaluated;
    // Compares in frames. At 48000 Hz the threshold is 60 * 48000 = 2880000 frames: one frame
    // fewer is not judged, exactly that many is.
    if (metric == Metric::Lra && minimumLraEvaluationSeconds * sampleRate > static_cast<double> (frames))
        return Status::NotEvaluated;

    const auto limit = profile.findLimit (metric);
    if (! limit.has_value())
        return Status::NotEvaluated;

    const auto value = getValue (metric);
    // This must come before the comparison: both tests against NaN are false, so an unavailable
    // value would otherwise count as within range.
    if (std::isnan (value))
        return Status::NotEvaluated;

    // Both bounds are inclusive and the value is not rounded. With a maximum of -1, a value of
    // -0.996 is outside although it displays as "-1.00". A value of minus infinity fails a finite
    // minimum but passes a limit that has only a maximum.
    return (value < limit->minimum || value > limit->maximum) ? Status::OutsideRange : Status::WithinRange;
}

// One failed limit decides the file, even if others could not be judged. Within range therefore
// means that each limit was evaluated and met.
Status Result::summarize (const Profile& profile) const
{
    // Without the empty check, a profile with no limits would run through the loop untouched and
    // report within range.
    if (profile.limits.empty() || state != ScanState::Complete)
        return Status::NotEvaluated;

    bool anyNotEvaluated = false;
    for (const auto& limit : profile.limits)
    {
        const auto status = evaluate (profile, limit.metric);
        if (status == Status::OutsideRange)
            return Status::OutsideRange;
        if (status == Status::NotEvaluated)
            anyNotEvaluated = true;
    }
    return anyNotEvaluated ? Status::NotEvaluated : Status::WithinRange;
}

juce::String Result::summaryText (const Profile& profile) const
{
    // An unfinished scan has no verdict, so the scan's own message takes its place.
    if (state != ScanState::Complete)
        return message;
    // Repeats the channel test of evaluate so that the text can give the reason instead of a bare
    // "Not evaluated".
    if (profile.channels != 0 && profile.channels != channels)
        return "Not evaluated: profile requires " + juce::String (profile.channels) + " channel(s).";
    return statusName (summarize (profile));
}

namespace
{
// The fixed texts of each metric, in Metric order.
struct MetricTexts
{
    const char* name;
    const char* unit;
    // The key that profile JSON uses in "metric". Changing one makes metricFromId miss it, and
    // profilesFromJson then skips those limits.
    const char* id;
    const char* description;
};

// Rows are found by enum value, so they must stay in Metric order. The compiler accepts too few
// rows and fills the rest with null pointers, so a new metric needs its row added by hand.
constexpr std::array<MetricTexts, numMetrics> metricTexts { {
    { "Integrated",
      "LUFS",
      "integrated",
      "BS.1770 gated loudness with channel-layout weighting (LFE excluded); needs at least 400 ms of "
      "measurable audio." },
    { "Whole-file RMS", "dBFS", "rms", "Averages all channels, including LFE and silence." },
    { "LRA",
      "LU",
      "lra",
      "EBU Tech 3342 loudness range; needs at least 3 seconds, and below 60 seconds it is provisional and "
      "its "
      "limit is not evaluated." },
    { "Sample peak", "dBFS", "samplePeak", "Highest absolute sample across channels." },
    { "True peak", "dBTP", "truePeak", "Highest reconstructed peak across channels." },
} };

// The texts of a metric, or nothing for a value outside the table.
const MetricTexts* textsOf (Metric metric)
{
    return isKnownMetric (metric) ? &metricTexts[static_cast<size_t> (metric)] : nullptr;
}

// The member pointer selects the column, so the four public text functions share one range check
// and give an empty string for an unknown metric.
juce::String metricText (Metric metric, const char* MetricTexts::*field)
{
    const auto* texts = textsOf (metric);
    return texts != nullptr ? juce::String (texts->*field) : juce::String();
}
} // namespace

juce::String metricName (Metric metric)
{
    return metricText (metric, &MetricTexts::name);
}

juce::String metricUnit (Metric metric)
{
    return metricText (metric, &MetricTexts::unit);
}

juce::String metricId (Metric metric)
{
    return metricText (metric, &MetricTexts::id);
}

juce::String metricDescription (Metric metric)
{
    return metricText (metric, &MetricTexts::description);
}

// The match is exact and case-sensitive: "truePeak" is found, "truepeak" is not.
std::optional<Metric> metricFromId (const juce::String& id)
{
    for (auto metric : allMetrics)
        if (metricId (metric) == id)
            return metric;
    return std::nullopt;
}

juce::String layoutName (const juce::AudioChannelSet& layout)
{
    // The standard speaker masks of WAVE_FORMAT_EXTENSIBLE whose channels JUCE has no name for (its
    // named surround sets use rear-surround channels that no mask bit carries). Mask bit n is JUCE
    // channel type n + 1, as the WAV reader maps it.
    struct NamedMask
    {
        juce::uint32 mask;
        const char* name;
    };
    // As an example, 0x00B has bits 0, 1 and 3 set, which become JUCE channel types 1, 2 and 4:
    // left, right and LFE.
    static constexpr NamedMask namedMasks[] = {
        { 0x00B, "2.1" },
        { 0x607, "5.0 Surround (side)" },
        { 0x60F, "5.1 Surround (side)" },
        { 0x70F, "6.1 Surround (side)" },
        { 0x63F, "7.1 Surround" },
        { 0x560F, "5.1.2 Surround" },
        { 0x563F, "7.1.2 Surround" },
        { 0x2D60F, "5.1.4 Surround" },
        { 0x2D63F, "7.1.4 Surround" },
    };
    for (const auto& named : namedMasks)
    {
        juce::AudioChannelSet set;
        for (int bit = 0; bit < 32; ++bit)
            if ((named.mask >> bit) & 1u)
                set.addChannel (static_cast<juce::AudioChannelSet::ChannelType> (bit + 1));
        // The whole sets must be equal, so a layout with one channel more or less does not take
        // this name and may end at JUCE's own description.
        if (set == layout)
            return named.name;
    }
    return layout.getDescription();
}

juce::String statusName (Status status)
{
    switch (status)
    {
        case Status::WithinRange:
            return "Within range";
        case Status::OutsideRange:
            return "Outside range";
        case Status::NotEvaluated:
            return "Not evaluated";
    }
    // Reached only for a value outside the enum. Leaving out a default case lets compilers warn
    // when a new status is not handled.
    return {};
}

juce::String valueText (double value)
{
    if (std::isnan (value))
        return "Unavailable";
    if (std::isinf (value))
        return "-inf";
    return fixedDecimals (value, 2);
}

// Open sides are left out of the text: limits of -15 and -13 on Integrated give ">= -15.00, <=
// -13.00 LUFS", and a maximum alone gives just the second part.
juce::String limitText (const Profile& profile, Metric metric)
{
    const auto limit = profile.findLimit (metric);
    if (! limit.has_value())
        return "No limit selected";

    juce::String text;
    if (std::isfinite (limit->minimum))
        text << ">= " << valueText (limit->minimum);
    if (std::isfinite (limit->maximum))
    {
        if (text.isNotEmpty())
            text << ", ";
        text << "<= " << valueText (limit->maximum);
    }
    return text + " " + metricUnit (metric);
}

// Unparsable text or a missing "fileCheck" array gives an empty list, not an error. Profiles keep
// their order in the document.
std::vector<Profile> profilesFromJson (const juce::String& documentText)
{
    std::vector<Profile> profiles;

    juce::var document;
    if (juce::JSON::parse (documentText, document).failed())
        return profiles;

    const auto* list = document.getProperty ("fileCheck", {}).getArray();
    if (list == nullptr)
        return profiles;

    // Only real JSON numbers count as bounds. Converting a missing property directly would give 0
    // and so create a limit at 0 that nobody set.
    const auto readBound = [] (const juce::var& entry, const juce::Identifier& key, double noBound) {
        const auto value = entry.getProperty (key, {});
        return (value.isInt() || value.isInt64() || value.isDouble()) ? static_cast<double> (value) : noBound;
    };

    for (const auto& entry : *list)
    {
        Profile profile;
        profile.id = entry.getProperty ("id", {}).toString();
        profile.name = entry.getProperty ("name", {}).toString();
        profile.note = entry.getProperty ("note", {}).toString();
        const auto channels = entry.getProperty ("channels", {});
        // A missing or non-numeric count becomes 0, which evaluate reads as any channel count.
        profile.channels =
            (channels.isInt() || channels.isInt64() || channels.isDouble()) ? static_cast<int> (channels) : 0;

        if (const auto* limits = entry.getProperty ("limits", {}).getArray())
        {
            for (const auto& limitEntry : *limits)
            {
                const auto metricText = limitEntry.getProperty ("metric", {});
                if (! metricText.isString())
                    continue;
                const auto metric = metricFromId (metricText.toString());
                // An unknown metric id drops only that limit; the profile stays with its remaining
                // ones.
                if (! metric.has_value())
                    continue;
                profile.limits.push_back ({ *metric,
                                            readBound (limitEntry, "minimum", -infinity),
                                            readBound (limitEntry, "maximum", infinity) });
            }
        }
        profiles.push_back (std::move (profile));
    }
    return profiles;
}

std::vector<Profile> loadProfiles()
{
    return profilesFromJson (
        juce::String::fromUTF8 (BinaryData::targetRanges_json, BinaryData::targetRanges_jsonSize));
}

// Overwrites the given profile first, so on failure the caller holds the custom id and texts but
// no limits, never the previous content.
bool customProfile (const CustomLimits& limits, Profile& profile)
{
    profile = Profile {};
    profile.id = "custom";
    profile.name = "Custom limits";
    profile.note = "User-selected limits. Blank fields are not evaluated; minimum and maximum are inclusive.";

    if (limits.loudnessMetric != Metric::Integrated && limits.loudnessMetric != Metric::Rms)
        return false;

    double minimum = 0.0, maximum = 0.0, truePeakMaximum = 0.0, samplePeakMaximum = 0.0, lraMaximum = 0.0;
    // Each blank field gets the infinity that leaves its side open. Evaluation stops at the first
    // field that does not parse.
    if (! parseBound (limits.minimum, -infinity, minimum) ||
        ! parseBound (limits.maximum, infinity, maximum) ||
        ! parseBound (limits.truePeakMaximum, infinity, truePeakMaximum) ||
        ! parseBound (limits.samplePeakMaximum, infinity, samplePeakMaximum) ||
        ! parseBound (limits.lraMaximum, infinity, lraMaximum))
        return false;

    // Blank fields pass here because their infinities lie on the permissive side. Equal minimum
    // and maximum are allowed and demand that exact value.
    if (minimum > maximum || lraMaximum < 0.0)
        return false;

    // One finite bound is enough; the other stays infinite. If all fields are blank, the function
    // still returns true with no limits, and summarize then reports not evaluated.
    if (std::isfinite (minimum) || std::isfinite (maximum))
        profile.limits.push_back ({ limits.loudnessMetric, minimum, maximum });
    if (std::isfinite (truePeakMaximum))
        profile.limits.push_back ({ Metric::TruePeak, -infinity, truePeakMaximum });
    if (std::isfinite (samplePeakMaximum))
        profile.limits.push_back ({ Metric::SamplePeak, -infinity, samplePeakMaximum });
    if (std::isfinite (lraMaximum))
        profile.limits.push_back ({ Metric::Lra, -infinity, lraMaximum });
    return true;
}

// Each limit is added together with a phrase describing it, so the note lists just what is
// checked. The limiter mode selects at most one peak limit.
Profile exportProfile (int limiterMode, double ceilingDb, std::optional<double> targetLufs)
{
    Profile profile;
    profile.id = "export-target";
    profile.name = "Export target";

    juce::StringArray phrases;
    if (targetLufs.has_value())
    {
        // With the tolerance of 1 LU, a target of -14 LUFS accepts -15 to -13, both included.
        profile.limits.push_back ({ Metric::Integrated,
                                    *targetLufs - exportTargetToleranceLu,
                                    *targetLufs + exportTargetToleranceLu });
        phrases.add ("Integrated within " + fixedDecimals (exportTargetToleranceLu, 2) + " LU of the " +
                     valueText (*targetLufs) + " LUFS target center (Integrated compensation)");
    }

    if (limiterMode == exportLimiterTruePeak)
    {
        profile.limits.push_back ({ Metric::TruePeak, -infinity, ceilingDb });
        phrases.add ("true peak at most " + valueText (ceilingDb) + " dBTP (limiter ceiling)");
    }
    else if (limiterMode == exportLimiterSamplePeak)
    {
        profile.limits.push_back ({ Metric::SamplePeak, -infinity, ceilingDb });
        phrases.add ("sample peak at most " + valueText (ceilingDb) + " dBFS (limiter ceiling)");
    }

    // No phrases means no limits were added either, so the note has to explain why nothing is
    // judged.
    if (phrases.isEmpty())
        profile.note =
            "With the limiter off and export compensation other than Integrated, the export settings "
            "guarantee no level to check. Choose a reference target to evaluate the files.";
    else
        profile.note =
            "Checks what the Optimizer export settings guarantee: " + phrases.joinIntoString (" and ") +
            ". Choose a reference target to check delivery requirements.";
    return profile;
}
} // namespace LoudnessFileCheck
