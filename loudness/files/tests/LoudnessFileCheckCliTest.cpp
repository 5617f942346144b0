// The file-check command line's request: every option read in one pass over the arguments.

#include "loudness/files/LoudnessFileCheckCli.h"

#include <gtest/gtest.h>

namespace MARIVANE_UNITY_ID
{

namespace
{
// The options go in without a program name among them, because juce::ArgumentList takes the
// executable's name as its own parameter.
juce::ArgumentList arguments (const juce::StringArray& list)
{
    return juce::ArgumentList ("zem-marivane", list);
}

// The expectation for a path option: a relative path is taken from the working folder, so these
// tests hold wherever they are started from.
juce::File resolved (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}
} // namespace

// Repeated options behave in two ways here: file paths accumulate, while for the list, the target
// and a report path the first value wins and the later one is dropped.
TEST (LoudnessFileCheckCli, RequestReadsEveryOptionOnceInArgumentOrder)
{
    using Report = LoudnessFileCheckCli::Report;
    const auto request =
        LoudnessFileCheckCli::Request::fromArguments (arguments ({ "--check-file=b.wav",
                                                                   "--check-file=a.wav",
                                                                   "--check-file=b.wav",
                                                                   "--check-file=./b.wav",
                                                                   "--check-file=",
                                                                   "--check-file",
                                                                   "--check-inputs=list.json",
                                                                   "--check-inputs=other.json",
                                                                   "--check-target=ebu-r128",
                                                                   "--check-target=podcast",
                                                                   "--check-csv=out/r.csv",
                                                                   "--check-csv=second.csv",
                                                                   "--check-html=/tmp/r.html",
                                                                   "--check-filex=ignored.wav",
                                                                   "--unrelated" }));

    // Duplicates are dropped by their text, not by the file they name: the second "b.wav" goes,
    // but "./b.wav" stays. The empty and the bare option add no path, and "--check-filex" shows
    // that a longer name with the same beginning is not taken for "--check-file".
    EXPECT_EQ (request.filePaths, juce::StringArray ({ "b.wav", "a.wav", "./b.wav" }));
    // Stops the test here when there is no list, since dereferencing an empty optional below is
    // undefined.
    ASSERT_TRUE (request.inputList.has_value());
    EXPECT_EQ (*request.inputList, resolved ("list.json"));
    EXPECT_EQ (request.target, "ebu-r128");
    // Reports are indexed by their enumerator, and a slot stays empty unless its option was given.
    EXPECT_FALSE (request.reports[static_cast<size_t> (Report::Json)].has_value());
    EXPECT_EQ (request.reports[static_cast<size_t> (Report::Csv)], resolved ("out/r.csv"));
    // An absolute path is kept as it is.
    EXPECT_EQ (request.reports[static_cast<size_t> (Report::Html)], juce::File ("/tmp/r.html"));
}

TEST (LoudnessFileCheckCli, RequestDefaultsAndEmptyValues)
{
    const auto defaults = LoudnessFileCheckCli::Request::fromArguments (arguments ({ "--check-file=a.wav" }));
    EXPECT_EQ (defaults.target, "measure-only");
    EXPECT_FALSE (defaults.inputList.has_value());

    // An empty target is a target of its own (and unknown); a bare list option names the working folder.
    const auto empty =
        LoudnessFileCheckCli::Request::fromArguments (arguments ({ "--check-target=", "--check-inputs" }));
    // The default "measure-only" applies only when the option is absent, not when its value is
    // empty.
    EXPECT_EQ (empty.target, "");
    EXPECT_EQ (empty.inputList, juce::File::getCurrentWorkingDirectory());
    EXPECT_TRUE (empty.filePaths.isEmpty());
}
} // namespace MARIVANE_UNITY_ID
