#pragma once

// Finished-file check: measures a rendered WAV or FLAC file once from start to end (integrated
// loudness, whole-file RMS, loudness range, sample peak, true peak), judges the measurements
// against a profile of limits and describes them in fixed English texts shared by the reports,
// the dialog and the command line.
//
// Everything here is plain values and free functions without state; `measure` meters on the
// calling thread (a background task of the dialog, or the command line) while, when the process may
// use more than one core, a helper thread of its own decodes a few blocks ahead, joined before it
// returns; it may be called from several threads at once for different files. Integrated loudness
// and loudness range are exact (every gating block and short-term value of the file, not the live
// meter's histogram bins).

#include "framework/core/PluginFiles.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

namespace LoudnessFileCheck
{
/** The five measurements, in report order; also the index into `Result::values`. */
enum class Metric
{
    Integrated = 0,
    Rms = 1,
    Lra = 2,
    SamplePeak = 3,
    TruePeak = 4
};

static constexpr int numMetrics = 5;

/** Every metric in report order. */
inline constexpr std::array<Metric, numMetrics> allMetrics {
    Metric::Integrated, Metric::Rms, Metric::Lra, Metric::SamplePeak, Metric::TruePeak
};

/** Outcome of one measuring pass. */
enum class ScanState
{
    Complete = 0, ///< every value that could be measured is stored
    Failed = 1,   ///< the pass stopped on an error; the message says which
    Cancelled = 2 ///< the progress callback asked to stop
};

/** Verdict of one metric or of one whole file under a profile. */
enum class Status
{
    WithinRange = 0,
    OutsideRange = 1,
    NotEvaluated = 2
};

/** Inclusive bounds on one metric; infinite bounds mean "no bound on that side". */
struct Limit
{
    Metric metric = Metric::Integrated;
    double minimum = -std::numeric_limits<double>::infinity();
    double maximum = std::numeric_limits<double>::infinity();
};

/** A named set of limits. */
struct Profile
{
    juce::String id;   ///< used by the command line's target option and as the JSON report's "profile"
    juce::String name; ///< display name
    juce::String note; ///< explanatory text shown with results and in every report
    std::vector<Limit> limits;
    int channels = 0; ///< required channel count; 0 means any

    /** [any] The first limit of `metric`, or nothing when the profile does not limit it. */
    [[nodiscard]] std::optional<Limit> findLimit (Metric metric) const;
};

/** The user's text fields for a custom profile; see `customProfile`. */
struct CustomLimits
{
    Metric loudnessMetric = Metric::Integrated; ///< only Integrated or Rms are valid
    juce::String minimum;
    juce::String maximum;
    juce::String truePeakMaximum;
    juce::String samplePeakMaximum;
    juce::String lraMaximum;
};

/** The measurements of one file; a plain copyable value. */
struct Result
{
    juce::File file;
    ScanState state = ScanState::Failed; ///< becomes Complete only at the end of a successful pass
    juce::String message;                ///< empty on success; "Cancelled" or the failure text otherwise
    juce::Time measuredAt;               ///< wall-clock time when measuring started
    juce::int64 frames = 0;  ///< length in sample frames: the header's until the file is read, the
                             ///< frames decoded when decoding failed; 0 until the file is opened
    double sampleRate = 0.0; ///< Hz; 0 until the file is opened
    int channels = 0;        ///< 0 until the file is opened
    juce::String layout;     ///< channel-layout description; empty until the rate check passed

    /** dB values indexed by Metric (LUFS, dBFS, LU, dBFS, dBTP). NaN means "not available";
        negative infinity is a real result (silence). */
    std::array<double, numMetrics> values { std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::quiet_NaN(),
                                            std::numeric_limits<double>::quiet_NaN() };

    /** [any] The value of one metric (NaN for a metric outside the table). */
    [[nodiscard]] double getValue (Metric metric) const;

    /** [any] frames / sampleRate in seconds, 0 when the rate is not positive. */
    [[nodiscard]] double getDurationSeconds() const;

    /** [any] Judges one metric: NotEvaluated when the scan is not complete, the profile's channel
        count differs, the metric is LRA on a file under 60 s, the profile does not limit it or the
        value is NaN; else OutsideRange or WithinRange against the metric's first limit (inclusive,
        unrounded). */
    [[nodiscard]] Status evaluate (const Profile& profile, Metric metric) const;

    /** [any] Judges the whole file: NotEvaluated for a profile without limits or an incomplete scan;
        otherwise the first limit outside its range gives OutsideRange, else any unevaluated limit
        gives NotEvaluated, else WithinRange. */
    [[nodiscard]] Status summarize (const Profile& profile) const;

    /** [any] The one-line result of the file: the failure message, the channel-count notice, or the
        status name of `summarize`. */
    [[nodiscard]] juce::String summaryText (const Profile& profile) const;
};

/** Progress of a measuring pass: receives the fraction done (0 to 1), returns false to cancel. */
using ProgressCallback = std::function<bool (double fractionDone)>;

/** [any; worker or command line] Measures a WAV or FLAC file from start to end in blocks of 4096
    frames, read through the hardened audio-file reader (PluginAudioFileReader). Never throws for a
    bad file: every problem ends in a Result with state Failed and a message (a file the reader
    refuses gives "Could not read the audio file." followed by the reader's reason; a failed read
    "Audio decoding failed; partial measurements were discarded." followed by its reason), and every
    result that is not Complete has all five values NaN. The callback, when
    given, is called on the calling thread once before the header is read, before every block and
    once after the last block. With more than one usable core, decoding runs a few blocks ahead on a
    helper thread (results are those of one sequential pass); the helper has ended when measure
    returns. */
[[nodiscard]] Result measure (const juce::File& file, const ProgressCallback& progress = {});

// Fixed texts -------------------------------------------------------------------------------

/** [any] "Integrated", "Whole-file RMS", "LRA", "Sample peak", "True peak"; empty outside the table. */
[[nodiscard]] juce::String metricName (Metric metric);
/** [any] "LUFS", "dBFS", "LU", "dBFS", "dBTP"; empty outside the table. */
[[nodiscard]] juce::String metricUnit (Metric metric);
/** [any] The identifier used in profile documents ("integrated", "rms", "lra", "samplePeak",
    "truePeak"); empty outside the table. */
[[nodiscard]] juce::String metricId (Metric metric);
/** [any] One sentence on how the metric is measured; empty outside the table. */
[[nodiscard]] juce::String metricDescription (Metric metric);
/** [any] The metric whose identifier equals `id` exactly (case-sensitive), else nothing. */
[[nodiscard]] std::optional<Metric> metricFromId (const juce::String& id);
/** [any] The name of a channel layout in the reports: the name of the standard WAVE_FORMAT_EXTENSIBLE
    layout whose channel mask gives these channels (e.g. "5.1 Surround (side)", "7.1 Surround",
    "7.1.4 Surround"), else JUCE's description ("Stereo", "Discrete #3" ...). */
[[nodiscard]] juce::String layoutName (const juce::AudioChannelSet& layout);
/** [any] "Within range", "Outside range", "Not evaluated"; empty for any other value. */
[[nodiscard]] juce::String statusName (Status status);

/** [any] "Unavailable" for NaN, "-inf" for an infinite value, else the value with exactly two
    decimals (classic locale; -0.004 gives "-0.00"). */
[[nodiscard]] juce::String valueText (double value);

/** [any] The selected limit of a metric as text, e.g. ">= -23.00, <= -18.00 dBFS", or
    "No limit selected". */
[[nodiscard]] juce::String limitText (const Profile& profile, Metric metric);

// Profiles ----------------------------------------------------------------------------------

/** [any] The shipped profiles, in document order, from the "fileCheck" list of the embedded
    target-ranges document. Parses the document on every call. */
[[nodiscard]] std::vector<Profile> loadProfiles();

/** [any] The profiles of the "fileCheck" list of a target-ranges JSON document. A document that
    does not parse, lacks the list or holds something else there gives an empty list; limits
    naming an unknown metric are skipped. */
[[nodiscard]] std::vector<Profile> profilesFromJson (const juce::String& documentText);

/** [any] Fills `profile` with the custom profile described by the user's texts. The profile is
    reset to the empty "custom" profile whatever the outcome; returns false (no limits) when a
    text is not one finite number, the loudness metric is neither Integrated nor Rms, the minimum
    exceeds the maximum or the LRA maximum is negative. */
[[nodiscard]] bool customProfile (const CustomLimits& limits, Profile& profile);

/** Limiter modes of the export: no limiter, true-peak limiting, sample-peak limiting. */
static constexpr int exportLimiterNone = 0;
static constexpr int exportLimiterTruePeak = 1;
static constexpr int exportLimiterSamplePeak = 2;

/** [any] The profile that the export settings guarantee: the integrated target +/- 1 LU when a
    target (LUFS) is given, and a true-peak or sample-peak maximum at the limiter ceiling (dB) for
    limiter modes 1 and 2. */
[[nodiscard]] Profile exportProfile (int limiterMode, double ceilingDb, std::optional<double> targetLufs);

// Reports -----------------------------------------------------------------------------------

/** [any] The JSON report object (keys "profile", "profileName", "note", "files" in that order). */
[[nodiscard]] juce::var json (const std::vector<Result>& results, const Profile& profile);

/** [any] The CSV report: a 24-column header and one row per result, every line ending in CR LF. */
[[nodiscard]] juce::String csv (const std::vector<Result>& results, const Profile& profile);

/** [any] The self-contained HTML report page. */
[[nodiscard]] juce::String html (const std::vector<Result>& results, const Profile& profile);

/** [any] Replaces & < > " ' by their HTML entities (ampersands first). */
[[nodiscard]] juce::String htmlEscape (const juce::String& text);

/** [any] One quoted CSV cell: a text starting with = + - @ tab CR or LF gets a leading single quote
    so spreadsheets do not run it as a formula; double quotes are doubled. */
[[nodiscard]] juce::String csvCell (const juce::String& text);

/** [any] Whether two paths name one file (the framework's test, PluginFiles.h): reports use it to refuse
    overwriting an input. */
[[nodiscard]] inline bool isSameFile (const juce::File& a, const juce::File& b)
{
    return ::isSameFile (a, b);
}

/** [any] `value` with exactly `decimals` decimals, in the classic locale (reports and profile texts). */
[[nodiscard]] juce::String fixedDecimals (double value, int decimals);
} // namespace LoudnessFileCheck
