#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// One well-formed UTF-8 sequence starting at `position`: no overlong forms, no surrogates, nothing
// above U+10FFFF. Returns the sequence's length in bytes (2 to 4) and its code point, or a length of 0
// when the bytes there are not such a sequence. Plain ASCII (below 0x80) is the caller's business:
// it returns 0 too, so callers handle single bytes their own way.
struct PluginUtf8Sequence
{
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
};

constexpr PluginUtf8Sequence decodeUtf8Sequence (std::string_view text, std::size_t position) noexcept
{
    if (position >= text.size())
        return {};
    const auto byte = [&] (std::size_t k) { return static_cast<unsigned char> (text[k]); };
    const auto lead = byte (position);
    std::size_t length = 0;
    std::uint32_t codePoint = 0;
    if (lead >= 0xC2 && lead <= 0xDF)
    {
        length = 2;
        codePoint = lead & 0x1Fu;
    }
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        codePoint = lead & 0x0Fu;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        codePoint = lead & 0x07u;
    }
    else
    {
        return {};
    }

    if (length > text.size() - position)
        return {};
    for (std::size_t k = 1; k < length; ++k)
    {
        if ((byte (position + k) & 0xC0) != 0x80)
            return {};
        codePoint = (codePoint << 6) | (byte (position + k) & 0x3Fu);
    }

    constexpr std::uint32_t smallestOfLength[] = { 0, 0, 0x80, 0x800, 0x10000 };
    const bool overlong = codePoint < smallestOfLength[length];
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (overlong || surrogate || codePoint > 0x10FFFF)
        return {};
    return { length, codePoint };
}
