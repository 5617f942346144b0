#pragma once

#include <juce_core/juce_core.h>

#include <memory>

/** Strict readers for values that come from a saved host state or a document file.

    A state tree read from XML holds every property as text. JUCE's own var conversions turn any
    unreadable text into 0 (a corrupt project would silently set parameters to their minimum), so
    state readers use these instead: a value is accepted only when it is entirely a finite number.
*/
struct PluginStateValues
{
    /** Reads a finite number from a number, a bool or a text that is entirely one number (surrounding
        white space allowed). Leaves `result` untouched and returns false otherwise. [any] */
    [[nodiscard]] static bool readFiniteNumber (const juce::var& value, double& result);

    /** Reads a bool from a bool, a finite number (at least 0.5 is true) or the texts "true" and "false"
        in any case. Leaves `result` untouched and returns false otherwise. [any] */
    [[nodiscard]] static bool readBool (const juce::var& value, bool& result);

    /** What untrusted XML (a host state, a snapshot file) may hold before JUCE's parser sees it. Each
        bound is far above what the product writes: JUCE's parser pools every attribute name for the
        process's life (in a sorted array, so a flood of new names costs quadratic time), decodes a
        "base64:" attribute into a block of the size it declares, zero-filled first, and recurses once
        per nesting level. */
    struct XmlLimits
    {
        int maxDepth = 64;
        int maxElements = 1024;
        int maxAttributes = 8192;
        /** Raw bytes of one plain attribute value. */
        size_t maxAttributeBytes = 64 * 1024;
        /** Declared size of one "base64:" attribute (0: none allowed but empty ones). */
        juce::int64 maxBinaryBytes = 0;
    };

    /** True when the XML text stays inside `limits`, checked in one pass over the text: nesting depth,
        element and attribute counts, each plain attribute's length, and each "base64:" attribute's
        declared size (plain decimal digits before its '.', at most maxBinaryBytes; "-1.A" would ask JUCE
        for SIZE_MAX bytes) and length. Comments, CDATA sections, processing instructions and
        declarations are skipped. A start tag that is not well formed (an attribute without '=' or
        quotes, a tag cut off) is refused. [any] */
    [[nodiscard]] static bool isXmlWithin (const char* text, size_t length, const XmlLimits& limits) noexcept;

    /** Magic number of JUCE's binary XML form (juce::AudioProcessor::copyXmlToBinary). */
    static constexpr juce::uint32 binaryXmlMagic = 0x21324356;
    /** Bytes before the text in that form: the magic number and the text length. */
    static constexpr size_t binaryXmlHeaderBytes = 8;

    /** Reads a host state in JUCE's binary XML form: a little-endian 32-bit magic number, a little-endian
        32-bit text length, the UTF-8 text of that length and a terminating zero, and nothing after it.
        Null unless the data is exactly that, the text is valid UTF-8 without a zero byte, stays inside
        `limits` (isXmlWithin) and parses as XML without a parser error into a root element that ends the
        text (JUCE alone accepts a root cut off inside its start tag). Nothing is decoded or built before
        every check on the text has passed, and every check is linear in the text's length. [any] */
    [[nodiscard]] static std::unique_ptr<juce::XmlElement>
    readBinaryXml (const void* data, size_t size, const XmlLimits& limits);
};
