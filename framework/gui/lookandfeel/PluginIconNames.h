#pragma once

#include <juce_core/juce_core.h>

#include <span>

/** Icon tags such as "<edit>" name glyphs of the embedded symbolic font ("zem-symbolic.ttf", the
    Material Icons face). A text that starts with an angle bracket marks an icon for the named-component
    factories; callers draw the result of getIconText with the manager's symbolic font.

    The table is built once (thread-safe static initialisation) and only read afterwards. */
namespace PluginIconNames
{
/** One tag and the code point of its glyph. */
struct Entry
{
    const char* tag;
    juce::juce_wchar codePoint;
};

/** The 35 known tags in table order. [any] */
[[nodiscard]] std::span<const Entry> getEntries() noexcept;

/** For a known tag, a one-character string holding its glyph's code point; any other text (an unknown
    tag in angle brackets included) is returned unchanged. [any] */
[[nodiscard]] juce::String getIconText (const juce::String& text);
} // namespace PluginIconNames
