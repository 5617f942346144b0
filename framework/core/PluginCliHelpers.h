#pragma once

// The one command-line parser of the framework and its tools: reading options (of the running
// process or of a given list) and writing reports to a file or to standard
// output. The standalone application, its headless modes and the settings' test-run check all read
// options through these functions.
//
// Option rule: an option is present when an argument equals its name or starts with its name
// followed by "="; its value is the text after the first "=" of the first such argument (empty for
// the bare form). A value given as a separate argument is not taken. Names are case-sensitive.
// Paths are absolute when they start with "/" or "~", otherwise relative to the current working
// directory. All functions run on the calling thread ([any]); only `writeCliOutput` and
// `printCliText` print. A program that uses the writing functions (replaceFileWithCliText,
// writeCliOutput, printCliText; PluginCliOutput.cpp) has every standard descriptor that was closed
// at start-up held by a read-only /dev/null before main, so output meant for a closed standard
// output fails instead of landing in whatever the process opens next. The option readers alone
// (linked into the plug-in through the settings) carry no such start-up step.

#include <juce_core/juce_core.h>

/** [any] The process's command-line parameters as JUCE's application base reports them (without
    the program name), as an argument list with an empty executable name. Inside a plug-in host, or
    in a process without a JUCE application, the list is empty. */
[[nodiscard]] juce::ArgumentList getProcessCliArguments();

/** [any] True when the process's command-line parameters contain the option (such as
    "--unit-tests"). Inside a plug-in host the module has no command-line parameters, so the answer
    there is always false. An option text that does not start with "-", has surrounding blanks or
    contains "=" is never found. */
[[nodiscard]] bool hasCommandLineOption (const juce::String& option);

/** [any] Whether the process's command line holds "--unit-tests" (the standalone program's test run),
    read once per process; false inside a plug-in host. */
[[nodiscard]] bool isUnitTestRun();

/** [any] The same test on a given parameter list (without the executable), for callers that hold
    their own arguments. */
[[nodiscard]] bool hasCommandLineOption (const juce::String& option, const juce::StringArray& parameters);

/** [any] True when any argument is the option, bare or with a value. */
[[nodiscard]] bool hasCliOption (const juce::ArgumentList& args, const juce::String& option);

/** [any] The value of the first argument that is the option (empty for the bare form or when
    absent). */
[[nodiscard]] juce::String getCliOptionValue (const juce::ArgumentList& args, const juce::String& option);

/** [any] Resolves a path given on the command line against the current working directory. */
[[nodiscard]] juce::File resolveCliPath (const juce::String& path);

/** [any] Replaces a file's content with `text` as UTF-8 without byte-order mark, every line feed
    not already preceded by a carriage return written as CR LF. The text goes to a temporary file
    beside the target that then takes the target's place, so a failed write never leaves a partial
    file behind and never destroys the old one; a symbolic link keeps its place and the file it
    leads to is replaced. A character device or pipe (/dev/null, /dev/stdout) is written in place,
    never replaced. Returns false on any failure, and for a folder, block device or socket. */
[[nodiscard]] bool replaceFileWithCliText (const juce::File& target, const juce::String& text);

/** [any] Without the option: writes `text` unchanged to standard output, flushes, and returns
    whether the write succeeded (a closed pipe fails; SIGPIPE must be ignored by the caller for
    that to be reported rather than killing the process). With the option: creates the value's
    parent folder when missing and replaces the file as `replaceFileWithCliText` does. On failure
    prints "Failed to write <label>: <path>" (the path being "standard output" for the first
    case) to standard error and returns false. */
[[nodiscard]] bool writeCliOutput (const juce::ArgumentList& args,
                                   const juce::String& option,
                                   const juce::String& label,
                                   const juce::String& text);

/** [any] Writes the text unchanged to standard error (when `toStandardError`) or standard output,
    and flushes that stream. Returns whether the write succeeded. */
bool printCliText (const juce::String& text, bool toStandardError);

/** [any] Input paths from repeated options and a JSON list file, in order and without duplicates
    (exact, case-sensitive text). First the values of every argument that is `option` in command-line
    order (a bare option or an empty value adds nothing), then the entries of the file named by the
    first `listOption` (resolved like resolveCliPath): the strings of a top-level array (other elements
    skipped) or the property names of a top-level object, in document order. A list file that reads
    but is not JSON, or whose top level is neither, adds nothing. When the list file cannot be read
    (missing, a folder, unreadable, larger than 16 MB) `error` receives "Failed to read <listOption>
    list: <full path>" and the list holds the option values alone; `error` is emptied otherwise. */
[[nodiscard]] juce::StringArray collectCliPaths (const juce::ArgumentList& args,
                                                 const juce::String& option,
                                                 const juce::String& listOption,
                                                 juce::String& error);
