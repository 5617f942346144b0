#pragma once

// The "--check-inputs" list of the file-check command line: a JSON document holding a non-empty
// array of file paths. The list is untrusted input (it may be a pipe, a device or a broken file), so
// it is read once with a size limit and parsed by the product's strict JSON reader
// (PluginJsonReader): nesting is limited, strings must be valid UTF-8 and nothing may follow the array
// but white space.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace LoudnessFileCheckInputList
{
/** Largest list read, in bytes (a list of a hundred thousand long paths fits). */
inline constexpr size_t maximumBytes = 16 * 1024 * 1024;

/** Deepest nesting of arrays and objects the parser follows before refusing the document. */
inline constexpr int maximumDepth = 64;

/** [any] Parses the list's text. On success returns an empty text and fills `paths` with the
    array's strings in document order; otherwise returns one line (ending in a line feed) that names
    the problem, and `paths` is left empty. */
[[nodiscard]] juce::String parse (std::string_view text, std::vector<std::string>& paths);

/** [any] Reads the list once (a regular file, a pipe or process substitution; at most
    `maximumBytes`) and parses it. The error text names the file when it cannot be read. */
[[nodiscard]] juce::String read (const juce::File& listFile, std::vector<std::string>& paths);
} // namespace LoudnessFileCheckInputList
