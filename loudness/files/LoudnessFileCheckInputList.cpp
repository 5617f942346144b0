/*
 * Turns a JSON list of inputs into path strings, or into one line of error text for the command
 * line. read loads the file within the byte limit and hands the text to parse, which checks the
 * document and then each item. Both empty the caller's vector first, so old paths never survive a
 * failure.
 */
#include "loudness/files/LoudnessFileCheckInputList.h"

#include "framework/core/PluginJsonReader.h"

#include <algorithm>

namespace LoudnessFileCheckInputList
{
namespace
{
constexpr auto invalidList = "--check-inputs requires a nonempty JSON array of file paths.\n";

/** The list's limits: only the top-level array is built (its items' contents are checked, never kept). */
PluginJsonReader::Limits listLimits()
{
    PluginJsonReader::Limits limits;
    limits.maximumBytes = maximumBytes;
    limits.maximumDepth = maximumDepth;
    limits.buildDepth = 1;
    return limits;
}
} // namespace

juce::String parse (std::string_view text, std::vector<std::string>& paths)
{
    paths.clear();
    juce::var document;
    const auto error = PluginJsonReader::parse (text, document, listLimits());
    using Kind = PluginJsonReader::Error::Kind;
    // Errors with a message of their own are picked out first; the remaining kinds share the
    // general text below.
    if (error.kind == Kind::tooDeep)
        return "--check-inputs is nested deeper than " + juce::String (maximumDepth) + " levels (" +
               error.where() + ").\n";
    if (error.kind == Kind::tooLarge)
        return "--check-inputs is larger than " +
               juce::String (static_cast<int> (maximumBytes / (1024 * 1024))) + " MiB.\n";
    // Text after a list is named as such; after anything else the document is no list anyway.
    if (error.kind == Kind::textAfter && document.isArray())
        return "--check-inputs has text after the JSON array (" + error.where() + ").\n";
    const auto* items = document.getArray();
    // The pointer is null when the document is not an array, so it is tested before it is used.
    if (error.failed() || items == nullptr || items->isEmpty())
        return invalidList;
    for (const auto& item : *items)
    {
        // One bad item refuses the whole list: ["a.wav", 5] yields no paths. Trimming serves the
        // test only; an accepted path keeps its outer spaces.
        if (! item.isString() || item.toString().trim().isEmpty())
        {
            paths.clear();
            return invalidList;
        }
        paths.push_back (item.toString().toStdString());
    }
    return {};
}

juce::String read (const juce::File& listFile, std::vector<std::string>& paths)
{
    paths.clear();
    const auto path = listFile.getFullPathName();
    std::string text;
    const auto error = PluginJsonReader::readFile (listFile, maximumBytes, text);
    // Tested before the general failure so that the user learns the limit, 16 MiB.
    if (error.kind == PluginJsonReader::Error::Kind::tooLarge)
        return "--check-inputs is larger than " +
               juce::String (static_cast<int> (maximumBytes / (1024 * 1024))) + " MiB: " + path + "\n";
    if (error.failed())
        return "Could not read the --check-inputs file: " + path + "\n";
    return parse (text, paths);
}
} // namespace LoudnessFileCheckInputList
