#pragma once

// Command line of the finished-file check: measures every file given with "--check-file" or
// listed in "--check-inputs" under one profile, prints or saves the JSON report, optionally saves
// CSV and HTML reports, and returns an exit code a delivery script can test:
// 0 complete (and within range when the profile has limits), 1 outside range or not evaluated,
// 2 invalid input, failed or incomplete measurement, or a report that could not be written.
//
// Runs headless on the calling thread (files are measured on worker threads, one per core,
// results kept in input order); the standalone application calls `runIfRequested` before it
// creates any window or opens an audio device.

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <optional>

class LoudnessFileCheckCli
{
public:
    /** Exit codes of a file check. */
    static constexpr int exitComplete = 0;
    static constexpr int exitOutsideOrNotEvaluated = 1;
    static constexpr int exitError = 2;

    /** The reports a check can save, in the order they are written. */
    enum class Report
    {
        Json = 0,
        Csv = 1,
        Html = 2
    };
    static constexpr int numReports = 3;

    /** One check as the arguments ask for it, read from the argument list in one pass. Relative paths
        are resolved against the current working directory. */
    struct Request
    {
        juce::StringArray filePaths;          ///< non-empty "--check-file" values, exact repeats dropped
        std::optional<juce::File> inputList;  ///< "--check-inputs" (the first one given)
        juce::String target = "measure-only"; ///< "--check-target" (the first one, even empty)
        std::array<std::optional<juce::File>, numReports>
            reports; ///< "--check-json", "--check-csv", "--check-html"

        /** [any] Reads the options; the first occurrence of each single-valued option counts. */
        [[nodiscard]] static Request fromArguments (const juce::ArgumentList& args);
    };

    /** [message, before any window] Does nothing and returns false unless the arguments contain
        "--check-file" or "--check-inputs"; otherwise runs the check, stores its exit code in
        `exitCode` and returns true (the caller then ends the process with that code). */
    static bool runIfRequested (const juce::ArgumentList& args, int& exitCode);

    /** [main thread] Performs the check and returns 0, 1 or 2. */
    [[nodiscard]] static int run (const juce::ArgumentList& args);

    /** [any] The usage section for the application's help text, ending with the shipped target ids. */
    [[nodiscard]] static juce::String helpText();

    /** [main thread] Writes one optional report: nothing (and true) when the option is absent;
        otherwise creates the folder, builds the text and replaces the file (through a temporary
        file beside it). Prints "Could not write report: <path>" and returns false on failure. */
    [[nodiscard]] static bool writeReport (const juce::ArgumentList& args,
                                           const juce::String& option,
                                           const std::function<juce::String()>& buildReport);
};
