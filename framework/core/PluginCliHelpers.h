#pragma once

// Small helpers for the standalone program's command-line tools: reading options, collecting
// input paths, and writing reports to a file or to standard output.
//
// Option rule: an option is present when an argument equals its name or starts with its name
// followed by "="; its value is the text after the first "=" (empty for the bare form).
// Paths are absolute when they start with "/" or "~", otherwise relative to the current working
// directory. All functions run on the calling thread ([any]); only `writeCliOutput` and
// `printCliText` print. A program linking these helpers has every standard descriptor that was
// closed at start-up held by a read-only /dev/null before main, so output meant for a closed
// standard output fails instead of landing in whatever the process opens next.

#include <juce_core/juce_core.h>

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

/** [any] The non-empty values of every `option` argument in argument order, then, when
    `listOption` is present, the entries of the JSON list file it names (the strings of a top-level
    array, or the property names of a top-level object, in document order; a file that cannot be
    read or parsed adds nothing). A text equal to one already collected (case-sensitive) is not
    added again. */
[[nodiscard]] juce::StringArray
collectCliPaths (const juce::ArgumentList& args, const juce::String& option, const juce::String& listOption);
