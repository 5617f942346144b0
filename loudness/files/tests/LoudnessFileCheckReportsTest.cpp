// The JSON, CSV and HTML reports and the JSON text writer.

#include "loudness/files/LoudnessFileCheck.h"
#include "loudness/files/LoudnessFileCheckJsonWriter.h"

#include <gtest/gtest.h>

#include <limits>

namespace MARIVANE_UNITY_ID
{

namespace fc = LoudnessFileCheck;

namespace
{
// Two kinds of missing number run through these tests. NaN is a metric that could not be measured
// and displays as "Unavailable"; minus infinity is digital silence, a real level that can still
// break a limit.
constexpr auto notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr auto inf = std::numeric_limits<double>::infinity();

// The position in `values` decides the metric: integrated, whole-file RMS, LRA, sample peak, true
// peak. The braced lists in the tests rely on this order, so reordering the metrics would silently
// move values to other limits.
fc::Result makeResult (const juce::String& path, std::array<double, fc::numMetrics> values)
{
    fc::Result result;
    result.file = juce::File (path);
    result.state = fc::ScanState::Complete;
    result.measuredAt = juce::Time (1772373909250); // 2026-03-01T14:05:09.250Z
    // 96000 frames at 48000 Hz give 96000 / 48000 = 2 seconds, the duration that the CSV and HTML
    // tests expect.
    result.frames = 96000;
    result.sampleRate = 48000.0;
    result.channels = 2;
    result.layout = "Stereo";
    result.values = values;
    return result;
}

// Leaves the state, frames, sample rate, channels and layout at their defaults, which the reports
// print as zeros and an empty layout. The message takes the place of the overall result text.
fc::Result failedResult (const juce::String& path)
{
    fc::Result result;
    result.file = juce::File (path);
    result.message = "Audio decoding failed; partial measurements were discarded.";
    result.measuredAt = juce::Time (1772373909250);
    return result;
}

// The texts are chosen to need every kind of escaping: the name starts with "=" and holds quotes,
// the note holds angle brackets, apostrophes and an ampersand. Only RMS and sample peak have
// limits, so the other three metrics must come out as not evaluated.
fc::Profile acxLikeProfile()
{
    fc::Profile profile;
    profile.id = "acx-chapter";
    profile.name = "=Chapter \"ACX\"";
    profile.note = "Note <with> 'marks' & more";
    // An infinite bound means that side is open: -inf to -3 prints as "<= -3.00 dBFS", while the
    // RMS range prints both of its sides.
    profile.limits = { { fc::Metric::Rms, -23.0, -18.0 }, { fc::Metric::SamplePeak, -inf, -3.0 } };
    return profile;
}

// Counts by searching again one character after each hit, so overlapping hits count too: "aa" is
// found twice in "aaa". The loop ends when indexOf returns -1.
int countOf (const juce::String& text, const juce::String& fragment)
{
    int n = 0;
    for (int at = text.indexOf (fragment); at >= 0; at = text.indexOf (at + 1, fragment))
        ++n;
    return n;
}
} // namespace

TEST (LoudnessFileCheckReports, EscapingAndCsvGuard)
{
    struct Case
    {
        juce::String input, html, csv;
    };
    // A CSV cell is put in quotes, its inner quotes are doubled, and an apostrophe goes in front
    // when the first character is =, +, -, @, tab, CR or LF, since a spreadsheet could read such a
    // cell as a formula. Only the first character counts, so "a=b" stays as it is. In HTML the
    // ampersand has to be replaced before the other characters: done last, it would turn the
    // "&lt;" made from "<" into "&amp;lt;".
    const Case cases[] = {
        { "=A&B <chapter>.wav", "=A&amp;B &lt;chapter&gt;.wav", "\"'=A&B <chapter>.wav\"" },
        { "say \"hi\" 'x'", "say &quot;hi&quot; &#39;x&#39;", "\"say \"\"hi\"\" 'x'\"" },
        { "&lt;", "&amp;lt;", "\"&lt;\"" },
        { "+1", "+1", "\"'+1\"" },
        { "-23.10", "-23.10", "\"'-23.10\"" },
        { "@SUM", "@SUM", "\"'@SUM\"" },
        { "\tx", "\tx", "\"'\tx\"" },
        { "\rx", "\rx", "\"'\rx\"" },
        { "\nx", "\nx", "\"'\nx\"" },
        { "", "", "\"\"" },
        { "a=b", "a=b", "\"a=b\"" },
    };
    for (const auto& c : cases)
    {
        // Adds the input to a failure message, as the line number alone would not tell which case
        // failed.
        SCOPED_TRACE (c.input.toStdString());
        EXPECT_EQ (fc::htmlEscape (c.input), c.html);
        EXPECT_EQ (fc::csvCell (c.input), c.csv);
    }
}

TEST (LoudnessFileCheckReports, JsonKeepsKeyOrderAndWritesUnavailableValuesAsNull)
{
    const auto profile = acxLikeProfile();
    // Silence as RMS and NaN as LRA put both unprintable numbers into one complete result; the
    // second file covers a failed scan beside it.
    const std::vector<fc::Result> results {
        makeResult ("/tmp/a.wav", { -23.0, -inf, notANumber, -3.5, -3.25 }), failedResult ("/tmp/b.flac")
    };
    const auto report = fc::json (results, profile);

    // Joins an object's property names in their stored order, so one comparison checks the names,
    // their number and their sequence. The argument must hold an object, because
    // getDynamicObject() returns null for other values and is dereferenced at once.
    const auto keysOf = [] (const juce::var& object) {
        juce::StringArray keys;
        for (const auto& property : object.getDynamicObject()->getProperties())
            keys.add (property.name.toString());
        return keys.joinIntoString (",");
    };
    EXPECT_EQ (keysOf (report), "profile,profileName,note,files");
    EXPECT_EQ (report["profile"].toString(), "acx-chapter");
    // ASSERT stops the test here if the size is wrong, since the lines below index into the array.
    ASSERT_EQ (report["files"].size(), 2);

    const auto first = report["files"][0];
    EXPECT_EQ (keysOf (first),
               "file,complete,result,measuredAt,frames,sampleRate,channels,layout,measurements");
    EXPECT_EQ (first["file"].toString(), "/tmp/a.wav");
    EXPECT_TRUE (static_cast<bool> (first["complete"]));
    EXPECT_EQ (first["result"].toString(), "Outside range"); // silence's RMS is below -23
    // The expected stamp is computed, not spelled out, because toISO8601 writes local time with
    // its offset and a fixed text would hold in one time zone only.
    EXPECT_EQ (first["measuredAt"].toString(), juce::Time (1772373909250).toISO8601 (true));
    EXPECT_EQ (static_cast<juce::int64> (first["frames"]), 96000);
    ASSERT_EQ (first["measurements"].size(), fc::numMetrics);

    const auto rms = first["measurements"][1];
    EXPECT_EQ (keysOf (rms), "metric,value,display,unit,limit,status");
    EXPECT_EQ (rms["metric"].toString(), "Whole-file RMS");
    // JSON has no infinity or NaN, so both become null, and the "display" text is what still tells
    // silence ("-inf") from a missing measurement ("Unavailable").
    EXPECT_TRUE (rms["value"].isVoid());
    EXPECT_EQ (rms["display"].toString(), "-inf");
    EXPECT_EQ (rms["limit"].toString(), ">= -23.00, <= -18.00 dBFS");
    EXPECT_EQ (rms["status"].toString(), "Outside range");
    EXPECT_TRUE (first["measurements"][2]["value"].isVoid());
    EXPECT_EQ (first["measurements"][2]["display"].toString(), "Unavailable");
    EXPECT_EQ (first["measurements"][2]["limit"].toString(), "No limit selected");
    // The value stays a number, so a reader can calculate with it. -3.5 lies below the upper limit
    // of -3 and is therefore within range.
    EXPECT_EQ (static_cast<double> (first["measurements"][3]["value"]), -3.5);
    EXPECT_EQ (first["measurements"][3]["status"].toString(), "Within range");

    const auto second = report["files"][1];
    EXPECT_FALSE (static_cast<bool> (second["complete"]));
    EXPECT_EQ (second["result"].toString(), "Audio decoding failed; partial measurements were discarded.");
    // A failed file still lists every metric, which keeps the array the same length for each file.
    // Even RMS and sample peak, which have limits in this profile, must not be judged.
    for (int i = 0; i < fc::numMetrics; ++i)
    {
        EXPECT_TRUE (second["measurements"][i]["value"].isVoid());
        EXPECT_EQ (second["measurements"][i]["status"].toString(), "Not evaluated");
    }
}

TEST (LoudnessFileCheckReports, JsonWriterProducesParseableUtf8Text)
{
    // The raw pointer has no owner until the juce::var below takes it; from then on the reference
    // count deletes the object.
    auto* object = new juce::DynamicObject();
    object->setProperty ("text", juce::String::fromUTF8 ("Caf\xc3\xa9 \xf0\x9f\x8e\xb5 \"q\" \\ \n\x01"));
    object->setProperty ("whole", 48000.0);
    // Has 17 significant digits, enough to restore any double exactly, which is why the parsed
    // value can be compared with plain equality further down.
    object->setProperty ("fraction", -23.456789012345678);
    // The cast comes before the shift, as 1 << 40 would overflow a 32-bit int. The result,
    // 1099511627776, must be written in full and without a decimal point, whereas the double
    // 48000.0 keeps its ".0".
    object->setProperty ("int64", static_cast<juce::int64> (1) << 40);
    object->setProperty ("notANumber", notANumber);
    object->setProperty ("void", juce::var());
    object->setProperty ("flag", false);
    object->setProperty ("empty", juce::Array<juce::var>());
    const juce::var value (object);

    const auto text = fc::toJsonText (value);
    EXPECT_TRUE (text.contains (
        juce::String::fromUTF8 ("\"Caf\xc3\xa9 \xf0\x9f\x8e\xb5 \\\"q\\\" \\\\ \\n\\u0001\"")));
    EXPECT_TRUE (text.contains ("\"whole\": 48000.0,"));
    EXPECT_TRUE (text.contains ("\"int64\": 1099511627776,"));
    EXPECT_TRUE (text.contains ("\"notANumber\": null,"));
    EXPECT_TRUE (text.contains ("\"void\": null,"));
    EXPECT_TRUE (text.contains ("\"empty\": []"));
    // Fixes the layout: two spaces of indentation, the first property set comes first, and no line
    // end follows the closing brace.
    EXPECT_TRUE (text.startsWith ("{\n  \"text\": "));
    EXPECT_TRUE (text.endsWith ("\n}"));

    // Reading the text back with JUCE's own parser shows that the escapes are valid JSON and
    // restore the original string, not merely that they look as expected.
    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (text, parsed).wasOk());
    EXPECT_EQ (parsed["text"].toString(), value["text"].toString());
    EXPECT_EQ (static_cast<double> (parsed["fraction"]), -23.456789012345678);
    EXPECT_FALSE (static_cast<bool> (parsed["flag"]));
}

TEST (LoudnessFileCheckReports, CsvHasTwentyFourColumnsAndCrLfLines)
{
    const auto profile = acxLikeProfile();
    // The "=" in this path is not the first character of the cell, so no apostrophe is expected
    // there, unlike in the profile name. The comma and the quotes test the cell's quoting.
    const auto within = makeResult ("/tmp/=x, \"y\".wav", { -23.1, -20.0, notANumber, -6.0, -5.5 });
    const auto text = fc::csv ({ within, failedResult ("/tmp/b.flac") }, profile);

    // With no quote characters given, the text is split at each LF, even inside quoted cells; that
    // works here because no cell holds one. The CR stays at the end of each line, hence the "\r"
    // closing the expected rows.
    const auto lines = juce::StringArray::fromTokens (text, "\n", "");
    ASSERT_EQ (lines.size(), 4); // header, two rows, and the empty text after the last line end
    EXPECT_TRUE (lines[3].isEmpty());
    // Equal counts of CR LF pairs and of LF alone prove that no line ends in a bare LF.
    EXPECT_EQ (countOf (text, "\r\n"), 3);
    EXPECT_EQ (countOf (text, "\n"), 3);

    // Eight columns describe the file, five metrics take three columns each and the note comes
    // last: 8 + 15 + 1 = 24.
    EXPECT_EQ (lines[0],
               "File,Profile,Result,Measured at,Duration (s),Sample rate (Hz),Channels,Channel layout,"
               "Integrated (LUFS),Limit,Status,Whole-file RMS (dBFS),Limit,Status,LRA (LU),Limit,Status,"
               "Sample peak (dBFS),Limit,Status,True peak (dBTP),Limit,Status,Profile note\r");

    const auto stamp = juce::Time (1772373909250).toISO8601 (true);
    // Numbers stand unquoted and without the apostrophe guard, although -23.10 starts with a minus
    // sign, so a spreadsheet can read them as numbers. Texts are quoted.
    EXPECT_EQ (lines[1],
               "\"/tmp/=x, \"\"y\"\".wav\",\"'=Chapter \"\"ACX\"\"\",\"Within range\",\"" + stamp +
                   "\",2.000000,48000,2,\"Stereo\","
                   "-23.10,\"No limit selected\",\"Not evaluated\","
                   "-20.00,\">= -23.00, <= -18.00 dBFS\",\"Within range\","
                   "Unavailable,\"No limit selected\",\"Not evaluated\","
                   "-6.00,\"<= -3.00 dBFS\",\"Within range\","
                   "-5.50,\"No limit selected\",\"Not evaluated\","
                   "\"Note <with> 'marks' & more\"\r");
    EXPECT_TRUE (
        lines[2].startsWith ("\"/tmp/b.flac\",\"'=Chapter \"\"ACX\"\"\",\"Audio decoding failed; partial "
                             "measurements were discarded.\","));
    // With zero frames at a rate of zero, the duration must print as 0.000000; a plain 0 / 0 would
    // give NaN.
    EXPECT_TRUE (lines[2].contains (",0.000000,0,0,\"\",Unavailable,"));
}

TEST (LoudnessFileCheckReports, HtmlMarksStatusesAndEscapesTexts)
{
    const auto profile = acxLikeProfile();
    // The leading "=" must stay unguarded here: the apostrophe belongs to CSV cells, and HTML only
    // escapes markup characters.
    const auto inside = makeResult ("/tmp/=A&B <chapter>.wav", { -23.0, -20.0, notANumber, -6.0, -5.0 });
    // An RMS of -17 exceeds the upper limit of -18, and that alone makes the whole file "Outside
    // range", although its sample peak is within.
    const auto outside = makeResult ("/tmp/loud.wav", { -23.0, -17.0, notANumber, -6.0, -5.0 });

    const auto withinPage = fc::html ({ inside }, profile);
    EXPECT_TRUE (withinPage.startsWith ("<!doctype html><html lang=\"en\"><meta charset=\"utf-8\">"));
    EXPECT_TRUE (withinPage.endsWith ("Results describe the file at measurement time.</small></p></html>"));
    EXPECT_FALSE (withinPage.containsChar ('\n'));
    EXPECT_TRUE (
        withinPage.contains ("</style><h1>ZEM File Check</h1><h2>=Chapter &quot;ACX&quot;</h2><p>Note "
                             "&lt;with&gt; &#39;marks&#39; &amp; more</p>"));
    EXPECT_TRUE (
        withinPage.contains ("<section><h2>=A&amp;B &lt;chapter&gt;.wav</h2><p><strong class=\"within\">"
                             "Within range</strong></p><p>/tmp/=A&amp;B &lt;chapter&gt;.wav</p>"));
    EXPECT_TRUE (
        withinPage.contains ("<p>2.000 seconds &middot; 48000 Hz &middot; 2 channel(s) (Stereo)<br><small>"
                             "Measured "));
    EXPECT_TRUE (
        withinPage.contains ("<tr><td>Whole-file RMS</td><td class=\"within\">-20.00 dBFS</td><td>&gt;= "
                             "-23.00, &lt;= -18.00 dBFS</td><td class=\"within\">Within range</td></tr>"));
    EXPECT_TRUE (
        withinPage.contains ("<tr><td>LRA</td><td>Unavailable LU</td><td>No limit selected</td><td>Not "
                             "evaluated</td></tr>"));
    EXPECT_EQ (countOf (withinPage, "class=\"within\""), 5); // summary + two limited rows, two cells each
    EXPECT_EQ (countOf (withinPage, "class=\"outside\""), 0);

    const auto outsidePage = fc::html ({ inside, outside }, profile);
    EXPECT_EQ (countOf (outsidePage, "class=\"outside\""), 3); // summary and the RMS row's two cells
    EXPECT_EQ (countOf (outsidePage, "<section>"), 2);

    // A default profile has no limits, so no cell or summary may carry a status class. The failed
    // file also shows that an empty layout drops its parentheses.
    const auto unlimitedPage = fc::html ({ inside, failedResult ("/tmp/b.wav") }, fc::Profile {});
    EXPECT_FALSE (unlimitedPage.contains ("class="));
    EXPECT_TRUE (unlimitedPage.contains ("<p>0.000 seconds &middot; 0 Hz &middot; 0 channel(s)<br>"));
}

// Any change to the page's wording, style or row markup fails here, so such a change has to be
// repeated in these texts.
TEST (LoudnessFileCheckReports, HtmlPageIsExactlyTheFixedDocument)
{
    // Golden text: document start, style sheet, one section and the closing notes, byte for byte.
    const auto head =
        "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width="
        "device-width\"><title>ZEM File Check</title><style>body{font:16px system-ui,sans-serif;colo"
        "r:#202b35;background:#f5f7f8;margin:32px auto;padding:0 24px;max-width:1100px}h1{font-size"
        ":32px}h2{overflow-wrap:anywhere}section{background:white;padding:24px;margin:24px 0;border"
        ":1px solid #d6dde1;border-radius:8px}table{border-collapse:collapse;width:100%}td,th{text-"
        "align:left;padding:10px;border-bottom:1px solid #d6dde1}p{line-height:1.5;overflow-wrap:an"
        "ywhere}small{color:#53616b}@media(max-width:600px){body{margin:16px auto;padding:0 12px}se"
        "ction{padding:12px}table{font-size:13px;table-layout:fixed}td,th{padding:8px 4px;overflow-"
        "wrap:anywhere}}.within{color:#17663a;background:#e2f3e8}.outside{color:#a8261b;background:"
        "#fce9e7}strong.within,strong.outside{padding:2px 8px;border-radius:4px}@media print{sectio"
        "n{break-inside:avoid}body{margin:0}*{-webkit-print-color-adjust:exact;print-color-adjust:e"
        "xact}}</style><h1>ZEM File Check</h1><h2>";
    const auto closing =
        "<p><small>Whole-file RMS averages squared samples across all channels, including LFE and s"
        "ilence. Integrated uses BS.1770 K-weighting, gating (minimum 400 ms), and channel-layout w"
        "eighting with LFE excluded; LRA follows EBU Tech 3342 and requires at least 3 seconds and "
        "measurable short-term loudness. LRA below 60 seconds is provisional and its limit is not e"
        "valuated. Peaks are maxima across all channels. Unavailable measurements and unselected li"
        "mits are not evaluated. Limits use unrounded values. This report evaluates the selected au"
        "dio limits only; it does not certify platform acceptance, noise floor, dialogue gating, en"
        "coding, or other delivery requirements. Results describe the file at measurement time.</sm"
        "all></p></html>";

    fc::Profile profile;
    profile.id = "p";
    profile.name = "Profile";
    profile.note = "Note";
    profile.limits = { { fc::Metric::Rms, -23.0, -18.0 } };
    const auto result = makeResult ("/tmp/x.wav", { -23.0, -20.0, notANumber, -6.0, -5.5 });

    // The leading juce::String turns every following + into a string concatenation, as two plain
    // literals cannot be added. The time stamp is computed for the same time zone reason as in the
    // JSON test.
    const juce::String expected =
        juce::String (head) + "Profile</h2><p>Note</p>" +
        "<section><h2>x.wav</h2><p><strong class=\"within\">Within range</strong></p><p>/tmp/x.wav</p>" +
        "<p>2.000 seconds &middot; 48000 Hz &middot; 2 channel(s) (Stereo)<br><small>Measured " +
        result.measuredAt.toISO8601 (true) + "</small></p>" +
        "<table><tr><th>Metric</th><th>Value</th><th>Selected limit</th><th>Result</th></tr>" +
        "<tr><td>Integrated</td><td>-23.00 LUFS</td><td>No limit selected</td><td>Not evaluated</td></tr>" +
        "<tr><td>Whole-file RMS</td><td class=\"within\">-20.00 dBFS</td><td>&gt;= -23.00, &lt;= -18.00 "
        "dBFS</td><td class=\"within\">Within range</td></tr>" +
        "<tr><td>LRA</td><td>Unavailable LU</td><td>No limit selected</td><td>Not evaluated</td></tr>" +
        "<tr><td>Sample peak</td><td>-6.00 dBFS</td><td>No limit selected</td><td>Not evaluated</td></tr>" +
        "<tr><td>True peak</td><td>-5.50 dBTP</td><td>No limit selected</td><td>Not evaluated</td></tr>" +
        "</table></section>" + closing;
    EXPECT_EQ (fc::html ({ result }, profile), expected);
}
} // namespace MARIVANE_UNITY_ID
