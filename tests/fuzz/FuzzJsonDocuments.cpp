// Fuzz target: the product's strict JSON reader and what reads a document through it: a preset (or
// theme) file as an import parses and checks it, and a range or SPL document as the settings hold it.

#include "framework/core/PluginJsonReader.h"
#include "loudness/processor/LoudnessPresetList.h"
#include "loudness/processor/LoudnessRangePresets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const std::string_view text (reinterpret_cast<const char*> (data), size);

    // A document is either read or refused with a place inside it; a refused one builds nothing.
    juce::var document;
    const auto error = PluginJsonReader::parse (text, document, LoudnessPresetList::fileLimits());
    if (error.failed() && error.kind != PluginJsonReader::Error::Kind::textAfter && ! document.isVoid())
        std::abort();
    if (error.failed() && (error.line < 1 || error.column < 1))
        std::abort();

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
