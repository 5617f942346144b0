/*
 * Turns stored variants and binary state blocks into numbers, bools and XML trees, refusing
 * whatever does not match in full. The number reader is the base of the bool reader, which adds
 * only the two words and a threshold. The binary reader checks the header and raw bytes first,
 * then has the XML scan measure the text, and only then builds a string and parses it. The
 * functions share no state, and the output arguments are written only on success.
 */
#include "framework/core/PluginStateValues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

bool PluginStateValues::readFiniteNumber (const juce::var& value, double& result)
{
    if (value.isBool() || value.isInt() || value.isInt64() || value.isDouble())
    {
        // A bool takes this path too and becomes 0 or 1, which readBool relies on for variants
        // that hold a real bool.
        const double number = static_cast<double> (value);
        if (! std::isfinite (number))
            return false;
        result = number;
        return true;
    }

    if (! value.isString())
        return false;

    const auto text = value.toString().trim().toStdString();
    if (text.empty())
        return false;

    char* end = nullptr;
    const double number = std::strtod (text.c_str(), &end);
    // The end pointer must reach the end of the text, so "12abc" fails because parsing stops after
    // two characters. "1e999" is consumed whole but overflows to infinity, so the finite test
    // refuses it.
    if (end != text.c_str() + text.size() || ! std::isfinite (number))
        return false;

    result = number;
    return true;
}

bool PluginStateValues::readBool (const juce::var& value, bool& result)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();
        if (text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("false"))
        {
            result = text.equalsIgnoreCase ("true");
            return true;
        }
    }

    // Other text falls through to the number reader: "0.7" reads as true, "0.2" as false, and
    // "yes" fails.
    double number = 0.0;
    if (! readFiniteNumber (value, number))
        return false;
    result = number >= 0.5;
    return true;
}

bool PluginStateValues::isXmlWithin (const char* text, size_t length, const XmlLimits& limits) noexcept
{
    if (text == nullptr)
        return true;

    // Ten digits hold every size a 32-bit block can have; more can only be an attack. A block of n bytes
    // is written as its size, '.', and JUCE's base64 text of 4 characters per 3 bytes.
    constexpr size_t maxSizeDigits = 10;
    // Rounds up to whole groups of three bytes. A limit of 4 bytes gives (4 + 2) / 3 * 4 = 8
    // characters, plus 11 for the size and dot, so 19 in all.
    const auto maxBinaryText = maxSizeDigits + 1 + static_cast<size_t> ((limits.maxBinaryBytes + 2) / 3 * 4);
    const std::string_view xml (text, length);
    // Without a terminator this returns the text's end, so the outer search finds no further '<'
    // and the scan finishes.
    const auto skipPast = [&xml] (size_t from, std::string_view terminator) {
        const auto at = xml.find (terminator, from);
        return at == std::string_view::npos ? xml.size() : at + terminator.size();
    };
    const auto isSpace = [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };

    int depth = 0, elements = 0, attributes = 0;
    size_t i = 0;
    while ((i = xml.find ('<', i)) != std::string_view::npos)
    {
        const auto rest = xml.substr (i);
        // The longer prefixes must be tested before the plain "<!". Otherwise a comment would end
        // at its first '>' and markup inside it would be counted as elements.
        if (rest.starts_with ("<!--"))
            i = skipPast (i + 4, "-->");
        else if (rest.starts_with ("<![CDATA["))
            i = skipPast (i + 9, "]]>");
        else if (rest.starts_with ("<?"))
            i = skipPast (i + 2, "?>");
        else if (rest.starts_with ("<!"))
            i = skipPast (i + 2, ">");
        else if (rest.starts_with ("</"))
        {
            // Clamped at 0 so that surplus end tags cannot build up negative depth and allow
            // deeper nesting later. Tag names are not matched here.
            depth = std::max (depth - 1, 0);
            i = skipPast (i + 2, ">");
        }
        else
        {
            if (++depth > limits.maxDepth || ++elements > limits.maxElements)
                return false;
            size_t j = i + 1;
            while (j < xml.size() && ! isSpace (xml[j]) && xml[j] != '>' && xml[j] != '/')
                ++j;
            if (j == i + 1)
                return false; // no tag name
            // The attributes, up to the tag's end.
            for (;;)
            {
                while (j < xml.size() && isSpace (xml[j]))
                    ++j;
                if (j >= xml.size())
                    return false; // cut off inside the tag
                if (xml[j] == '>')
                {
                    ++j;
                    break;
                }
                if (xml[j] == '/')
                {
                    if (j + 1 >= xml.size() || xml[j + 1] != '>')
                        return false;
                    --depth; // an empty element closes itself
                    j += 2;
                    break;
                }
                const auto nameStart = j;
                while (j < xml.size() && ! isSpace (xml[j]) && xml[j] != '=' && xml[j] != '>' &&
                       xml[j] != '/')
                    ++j;
                const auto name = xml.substr (nameStart, j - nameStart);
                while (j < xml.size() && isSpace (xml[j]))
                    ++j;
                if (name.empty() || j >= xml.size() || xml[j] != '=')
                    return false;
                ++j;
                while (j < xml.size() && isSpace (xml[j]))
                    ++j;
                if (j >= xml.size() || (xml[j] != '"' && xml[j] != '\''))
                    return false;
                // Searches for the same quote character that opened the value, so the other quote,
                // '>' and '/' may appear inside it.
                const auto valueEnd = xml.find (xml[j], j + 1);
                if (valueEnd == std::string_view::npos)
                    return false;
                const auto value = xml.substr (j + 1, valueEnd - j - 1);
                j = valueEnd + 1;
                if (++attributes > limits.maxAttributes)
                    return false;
                if (name.starts_with ("base64:"))
                {
                    // The digit count is checked before conversion: ten digits give at most
                    // 9999999999, which fits in 64 bits. The digits-only test also refuses signs
                    // and spaces that strtoll would accept.
                    const auto dot = value.find ('.');
                    const auto size = value.substr (0, dot);
                    if (dot == std::string_view::npos || size.empty() || size.size() > maxSizeDigits ||
                        value.size() > maxBinaryText ||
                        size.find_first_not_of ("0123456789") != std::string_view::npos ||
                        std::strtoll (std::string (size).c_str(), nullptr, 10) > limits.maxBinaryBytes)
                        return false;
                }
                else if (value.size() > limits.maxAttributeBytes)
                    return false;
            }
            // Resuming after the whole tag keeps a '<' inside an attribute value from being taken
            // for a new element.
            i = j;
        }
    }
    return true;
}

std::unique_ptr<juce::XmlElement>
PluginStateValues::readBinaryXml (const void* data, size_t size, const XmlLimits& limits)
{
    // Guarantees that both header words can be read and that the subtraction of header and
    // terminator below cannot wrap around.
    if (data == nullptr || size <= binaryXmlHeaderBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return {};

    // The length counts the text alone: one terminating zero follows it and ends the data.
    const auto textLength = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    // A 29-byte block must declare 29 - 8 - 1 = 20 bytes of text. The upper bound keeps the casts
    // to int below valid.
    if (textLength == 0 || textLength != size - binaryXmlHeaderBytes - 1 || bytes[size - 1] != 0 ||
        textLength > static_cast<size_t> (std::numeric_limits<int>::max()))
        return {};

    const char* text = bytes + binaryXmlHeaderBytes;
    if (std::memchr (text, 0, textLength) != nullptr ||
        ! juce::CharPointer_UTF8::isValidString (text, static_cast<int> (textLength)) ||
        ! isXmlWithin (text, textLength, limits))
        return {};

    const auto xmlText = juce::String::fromUTF8 (text, static_cast<int> (textLength));
    juce::XmlDocument document (xmlText);
    auto xml = document.getDocumentElement();
    // A returned tree is not enough: it is also dropped when the parser recorded an error.
    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return {};

    // JUCE's parser accepts a root element cut off inside its start tag; a complete one ends the text.
    const auto end = xmlText.trimEnd();
    // Only trailing white space is tolerated, so a comment after the root element makes the block
    // unreadable.
    if (! end.endsWith ("/>") && ! end.endsWith ("</" + xml->getTagName() + ">"))
        return {};
    return xml;
}
