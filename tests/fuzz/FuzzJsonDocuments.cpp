// Fuzz target: the product's strict JSON reader and what reads a document through it: a preset (or
// theme) file as an import parses and checks it, and a range or SPL document as the settings hold it.

#include "framework/core/PluginJsonReader.h"
#include "loudness/processor/LoudnessPresetList.h"
#include "loudness/processor/LoudnessRangePresets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace
{
// A document is either read or refused; a refused one builds nothing (but the document before text
// after it). A refusal of the text has a place inside it; a refusal of the size has none, and comes
// exactly when the text is larger than the limit.
void checkParse (std::string_view text, const PluginJsonReader::Limits& limits)
{
    using Kind = PluginJsonReader::Error::Kind;
    juce::var document;
    const auto error = PluginJsonReader::parse (text, document, limits);
    if (error.failed() && error.kind != Kind::textAfter && ! document.isVoid())
        std::abort();
    if ((error.kind == Kind::tooLarge) != (text.size() > limits.maximumBytes))
        std::abort();
    if (error.failed() && error.kind != Kind::tooLarge && (error.line < 1 || error.column < 1))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    checkParse (text, LoudnessPresetList::fileLimits());
    // The same under small limits, so that inputs of a fuzzer's size reach every refusal, the size's too.
    PluginJsonReader::Limits small;
    small.maximumBytes = 512;
    small.maximumDepth = 4;
    small.maximumKeys = 8;
    checkParse (text, small);

    for (const auto type : { PRESET_TYPE_PRESETS, PRESET_TYPE_THEMES })
    {
        juce::Array<juce::var> entries;
        const auto result = LoudnessPresetList::parseFileDocument (text, type, entries, "\"fuzz.preset\"");
        // Refused whole, with a message naming the file, or every entry checked.
        if (result.failed() &&
            (! entries.isEmpty() || ! result.getErrorMessage().contains ("\"fuzz.preset\"")))
            std::abort();
    }
    (void) parseSplPresets (juce::String::fromUTF8 (text.data(), static_cast<int> (size)));
    return 0;
}
