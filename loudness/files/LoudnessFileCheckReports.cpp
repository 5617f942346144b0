// The three file-check reports (JSON, CSV, HTML), built in memory from the same results and texts.

#include "loudness/files/LoudnessFileCheck.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

namespace LoudnessFileCheck
{
namespace
{
// Renders the same scan results and profile as a JSON tree, CSV text or an HTML page. Each builder
// walks the results and, within each, all metrics, taking values, limit texts and verdicts from
// the shared functions, so the formats agree with one another. Text is escaped by the rules of its
// format, and numbers are written independently of the system locale. Nothing is written to disk
// here: the caller receives the finished value.
constexpr auto csvLineEnd = "\r\n";

// The default notation of a standard stream (six significant digits): 48000 Hz gives "48000".
juce::String defaultNotation (double value)
{
    std::ostringstream stream;
    // The global locale could otherwise insert digit grouping or a decimal comma, which would
    // split an unquoted CSV number into two cells.
    stream.imbue (std::locale::classic());
    // Beyond six significant digits the notation changes: 2822400 is written as "2.8224e+06".
    stream << value;
    return stream.str();
}

juce::String timeStamp (const Result& result)
{
    return result.measuredAt.toISO8601 (true);
}

// The leading space lets the result follow a tag name directly. A status that is not evaluated
// adds nothing, so the element stays uncoloured.
juce::String statusClass (Status status)
{
    if (status == Status::WithinRange)
        return " class=\"within\"";
    if (status == Status::OutsideRange)
        return " class=\"outside\"";
    return {};
}

constexpr auto htmlStart = "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><meta name=\"viewport\" "
                           "content=\"width=device-width\"><title>ZEM File Check</title><style>";

// The class names "within" and "outside" must match those written by statusClass, or verdicts lose
// their colours.
constexpr auto htmlStyle =
    "body{font:16px system-ui,sans-serif;color:#202b35;background:#f5f7f8;margin:32px auto;padding:0 24px;"
    "max-width:1100px}h1{font-size:32px}h2{overflow-wrap:anywhere}section{background:white;padding:24px;"
    "margin:24px 0;border:1px solid "
    "#d6dde1;border-radius:8px}table{border-collapse:collapse;width:100%}td,th{"
    "text-align:left;padding:10px;border-bottom:1px solid "
    "#d6dde1}p{line-height:1.5;overflow-wrap:anywhere}small{"
    "color:#53616b}@media(max-width:600px){body{margin:16px auto;padding:0 12px}section{padding:12px}table{"
    "font-size:13px;table-layout:fixed}td,th{padding:8px 4px;overflow-wrap:anywhere}}.within{color:#17663a;"
    "background:#e2f3e8}.outside{color:#a8261b;background:#fce9e7}strong.within,strong.outside{padding:2px "
    "8px;"
    "border-radius:4px}@media "
    "print{section{break-inside:avoid}body{margin:0}*{-webkit-print-color-adjust:exact;"
    "print-color-adjust:exact}}";

// Ends the style element opened in htmlStart and leaves the h2 open for the profile name, so html
// must append these pieces in this order.
constexpr auto htmlHeading = "</style><h1>ZEM File Check</h1><h2>";

// States the 60-second LRA rule in words, so it must be changed together with
// minimumLraEvaluationSeconds and the metric descriptions.
constexpr auto htmlClosing =
    "<p><small>Whole-file RMS averages squared samples across all channels, including LFE and silence. "
    "Integrated uses BS.1770 K-weighting, gating (minimum 400 ms), and channel-layout weighting with LFE "
    "excluded; LRA follows EBU Tech 3342 and requires at least 3 seconds and measurable short-term loudness. "
    "LRA below 60 seconds is provisional and its limit is not evaluated. Peaks are maxima across all "
    "channels. "
    "Unavailable measurements and unselected limits are not evaluated. Limits use unrounded values. This "
    "report "
    "evaluates the selected audio limits only; it does not certify platform acceptance, noise floor, "
    "dialogue "
    "gating, encoding, or other delivery requirements. Results describe the file at measurement time.</small>"
    "</p></html>";
} // namespace

juce::String fixedDecimals (double value, int decimals)
{
    std::ostringstream stream;
    stream.imbue (std::locale::classic());
    // With fixed notation, precision counts the digits after the point: 10 with three decimals
    // gives "10.000".
    stream << std::fixed << std::setprecision (decimals) << value;
    return stream.str();
}

juce::String htmlEscape (const juce::String& text)
{
    // The ampersand must be replaced first. Done later, it would also hit the entities just
    // produced and turn "&lt;" into "&amp;lt;".
    return text.replace ("&", "&amp;")
        .replace ("<", "&lt;")
        .replace (">", "&gt;")
        .replace ("\"", "&quot;")
        .replace ("'", "&#39;");
}

// Every cell is quoted, so commas and line breaks inside the text do not end it.
juce::String csvCell (const juce::String& text)
{
    juce::String cell;
    if (text.isNotEmpty())
    {
        const auto first = text[0];
        // Spreadsheets may take a cell starting with one of these characters as a formula. The
        // apostrophe makes it text, so "=A1" is stored as "'=A1".
        if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' || first == '\r' ||
            first == '\n')
            cell << "'";
    }
    // Inside a quoted cell, a quote is written twice: a"b becomes "a""b".
    cell << text.replace ("\"", "\"\"");
    return "\"" + cell + "\"";
}

juce::var json (const std::vector<Result>& results, const Profile& profile)
{
    juce::Array<juce::var> files;
    for (const auto& result : results)
    {
        juce::Array<juce::var> measurements;
        for (auto metric : allMetrics)
        {
            const auto value = result.getValue (metric);
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("metric", metricName (metric));
            // JSON has no NaN or infinity, so such values become null. The "display" property
            // still tells "Unavailable" from "-inf".
            entry->setProperty ("value", std::isfinite (value) ? juce::var (value) : juce::var());
            entry->setProperty ("display", valueText (value));
            entry->setProperty ("unit", metricUnit (metric));
            entry->setProperty ("limit", limitText (profile, metric));
            entry->setProperty ("status", statusName (result.evaluate (profile, metric)));
            // DynamicObject is reference-counted: wrapping the raw pointer in a var takes
            // ownership, so no delete is needed. The file and report objects are handled the same
            // way.
            measurements.add (juce::var (entry));
        }

        auto* file = new juce::DynamicObject();
        file->setProperty ("file", result.file.getFullPathName());
        file->setProperty ("complete", result.state == ScanState::Complete);
        file->setProperty ("result", result.summaryText (profile));
        file->setProperty ("measuredAt", timeStamp (result));
        file->setProperty ("frames", result.frames);
        file->setProperty ("sampleRate", result.sampleRate);
        file->setProperty ("channels", result.channels);
        file->setProperty ("layout", result.layout);
        file->setProperty ("measurements", measurements);
        files.add (juce::var (file));
    }

    auto* report = new juce::DynamicObject();
    report->setProperty ("profile", profile.id);
    report->setProperty ("profileName", profile.name);
    report->setProperty ("note", profile.note);
    report->setProperty ("files", files);
    return juce::var (report);
}

// The header and the rows are built separately and must keep the same column order: eight file
// columns, three for each metric, then the profile note.
juce::String csv (const std::vector<Result>& results, const Profile& profile)
{
    juce::String text;
    text << "File,Profile,Result,Measured at,Duration (s),Sample rate (Hz),Channels,Channel layout";
    for (auto metric : allMetrics)
        text << "," << metricName (metric) << " (" << metricUnit (metric) << "),Limit,Status";
    text << ",Profile note" << csvLineEnd;

    for (const auto& result : results)
    {
        text << csvCell (result.file.getFullPathName()) << "," << csvCell (profile.name) << ","
             << csvCell (result.summaryText (profile)) << "," << csvCell (timeStamp (result)) << ","
             << fixedDecimals (result.getDurationSeconds(), 6) << "," << defaultNotation (result.sampleRate)
             << "," << juce::String (result.channels) << "," << csvCell (result.layout);
        // Measured values bypass csvCell on purpose: its apostrophe would turn a negative level
        // such as -14.04 into text.
        for (auto metric : allMetrics)
            text << "," << valueText (result.getValue (metric)) << ","
                 << csvCell (limitText (profile, metric)) << ","
                 << csvCell (statusName (result.evaluate (profile, metric)));
        text << "," << csvCell (profile.note) << csvLineEnd;
    }
    return text;
}

juce::String html (const std::vector<Result>& results, const Profile& profile)
{
    juce::String text;
    text << htmlStart << htmlStyle << htmlHeading;
    text << htmlEscape (profile.name) << "</h2><p>" << htmlEscape (profile.note) << "</p>";

    for (const auto& result : results)
    {
        // The colour comes from summarize and the wording from summaryText. For an unfinished scan
        // or a channel mismatch, summarize gives not evaluated, so the explanation appears without
        // colour.
        text << "<section><h2>" << htmlEscape (result.file.getFileName()) << "</h2><p><strong"
             << statusClass (result.summarize (profile)) << ">" << htmlEscape (result.summaryText (profile))
             << "</strong></p><p>" << htmlEscape (result.file.getFullPathName()) << "</p>";

        text << "<p>" << fixedDecimals (result.getDurationSeconds(), 3) << " seconds &middot; "
             << defaultNotation (result.sampleRate) << " Hz &middot; " << juce::String (result.channels)
             << " channel(s)";
        // The brackets are left out when the layout has no name.
        if (result.layout.isNotEmpty())
            text << " (" << htmlEscape (result.layout) << ")";
        text << "<br><small>Measured " << htmlEscape (timeStamp (result)) << "</small></p>";

        text << "<table><tr><th>Metric</th><th>Value</th><th>Selected limit</th><th>Result</th></tr>";
        for (auto metric : allMetrics)
        {
            // Evaluated once, so the value cell, the result cell and its text share one verdict.
            const auto status = result.evaluate (profile, metric);
            // Metric names, units and status names are fixed texts without markup characters, so
            // they go in as they are. Limit texts contain "<" and ">" and have to be escaped.
            text << "<tr><td>" << metricName (metric) << "</td><td" << statusClass (status) << ">"
                 << valueText (result.getValue (metric)) << " " << metricUnit (metric) << "</td><td>"
                 << htmlEscape (limitText (profile, metric)) << "</td><td" << statusClass (status) << ">"
                 << statusName (status) << "</td></tr>";
        }
        text << "</table></section>";
    }

    // With no results, the page still has its heading, the profile note and these closing remarks.
    text << htmlClosing;
    return text;
}
} // namespace LoudnessFileCheck
