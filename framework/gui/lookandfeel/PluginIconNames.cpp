/*
 * Turns icon tags such as "<play>" into one-character strings holding the icon font's code point,
 * and passes other text through unchanged. The constant table is the single source: getEntries
 * exposes it directly, and getIconText searches a map built from it.
 */
#include "framework/gui/lookandfeel/PluginIconNames.h"

#include <array>
#include <map>

namespace
{
// Glyphs of the Material Icons face. "<reset>" and "<restart>" share one glyph, as do "<next>" and
// "<optimize>".
constexpr std::array<PluginIconNames::Entry, 35> iconTable { {
    { "<edit>", 0xe3c9 },
    { "<settings>", 0xe8b8 },
    { "<reset>", 0xf053 },
    { "<open>", 0xeaf3 },
    { "<close>", 0xe5cd },
    { "<play>", 0xe037 },
    { "<pause>", 0xe034 },
    { "<stop>", 0xe047 },
    { "<back>", 0xe5c4 },
    { "<next>", 0xe5c8 },
    { "<optimize>", 0xe5c8 },
    { "<export>", 0xe2c4 },
    { "<link>", 0xe157 },
    { "<link_off>", 0xe16f },
    { "<sync>", 0xe627 },
    { "<sync_disabled>", 0xe628 },
    { "<check_box>", 0xe834 },
    { "<check_box_outline_blank>", 0xe835 },
    { "<timer>", 0xe425 },
    { "<last_page>", 0xe5dd },
    { "<restart>", 0xf053 },
    { "<flash_on>", 0xe3e7 },
    { "<flash_off>", 0xe3e6 },
    { "<layers>", 0xe53b },
    { "<layers_clear>", 0xe53c },
    { "<tune>", 0xe429 },
    { "<graphic_eq>", 0xe1b8 },
    { "<fullscreen>", 0xe5d0 },
    { "<fullscreen_exit>", 0xe5d1 },
    { "<expand_less>", 0xe5cf },
    { "<expand_more>", 0xe5ce },
    { "<lock>", 0xe897 },
    { "<lock_open>", 0xe898 },
    { "<visibility>", 0xe8f4 },
    { "<search>", 0xe8b6 },
} };

const std::map<juce::String, juce::juce_wchar>& getLookup()
{
    // Built on the first lookup and kept from then on; initialising a local static is thread-safe.
    // If a tag were listed twice, emplace would keep the first entry.
    static const std::map<juce::String, juce::juce_wchar> lookup = [] {
        std::map<juce::String, juce::juce_wchar> map;
        for (const auto& entry : iconTable)
            map.emplace (juce::String (entry.tag), entry.codePoint);
        return map;
    }();
    return lookup;
}
} // namespace

std::span<const PluginIconNames::Entry> PluginIconNames::getEntries() noexcept
{
    // The span refers to the constant table, so it stays valid for the whole run.
    return { iconTable.data(), iconTable.size() };
}

juce::String PluginIconNames::getIconText (const juce::String& text)
{
    // Ordinary text leaves here without touching the map.
    if (! text.startsWithChar ('<'))
        return text;
    const auto& lookup = getLookup();
    const auto found = lookup.find (text);
    // The whole text must equal a tag, case included: "<play> all" or an unknown tag comes back as
    // it was, so callers can pass any caption.
    if (found == lookup.end())
        return text;
    return juce::String::charToString (found->second);
}
