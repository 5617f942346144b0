#include "framework/core/PluginUtf8.h"

#include <gtest/gtest.h>

#include <string>

namespace MARIVANE_UNITY_ID
{

// The boundaries that decide well-formedness: shortest and longest forms of each length, overlong
// encodings, surrogates, values above U+10FFFF, stray and missing continuation bytes, and a sequence
// cut off by the end of the text.
TEST (Utf8Test, DecodesWellFormedSequencesAndRefusesEveryMalformedOne)
{
    struct Case
    {
        std::string bytes;
        std::size_t length;
        std::uint32_t codePoint;
    };
    const Case cases[] = {
        { "\xC2\x80", 2, 0x80 },
        { "\xDF\xBF", 2, 0x7FF },
        { "\xE0\xA0\x80", 3, 0x800 },
        { "\xED\x9F\xBF", 3, 0xD7FF },
        { "\xEF\xBF\xBF", 3, 0xFFFF },
        { "\xF0\x90\x80\x80", 4, 0x10000 },
        { "\xF4\x8F\xBF\xBF", 4, 0x10FFFF },
        { "A", 0, 0 },                // ASCII is the caller's
        { "\x80", 0, 0 },             // continuation without a lead
        { "\xC0\xAF", 0, 0 },         // overlong '/'
        { "\xC1\xBF", 0, 0 },         // overlong
        { "\xE0\x9F\xBF", 0, 0 },     // overlong three-byte form
        { "\xF0\x8F\xBF\xBF", 0, 0 }, // overlong four-byte form
        { "\xED\xA0\x80", 0, 0 },     // surrogate U+D800
        { "\xED\xBF\xBF", 0, 0 },     // surrogate U+DFFF
        { "\xF4\x90\x80\x80", 0, 0 }, // U+110000
        { "\xF5\x80\x80\x80", 0, 0 }, // lead beyond F4
        { "\xE2\x82", 0, 0 },         // cut off by the end
        { "\xE2\x28\xA1", 0, 0 },     // second byte not a continuation
        { "\xF0\x90\x80\x41", 0, 0 }, // last byte not a continuation
    };
    for (const auto& c : cases)
    {
        const auto sequence = decodeUtf8Sequence (c.bytes, 0);
        SCOPED_TRACE (testing::PrintToString (c.bytes));
        EXPECT_EQ (sequence.length, c.length);
        if (c.length > 0)
        {
            EXPECT_EQ (sequence.codePoint, c.codePoint);
        }
    }

    // Decoding at a position past the end, or inside a longer text, reads only from that position.
    EXPECT_EQ (decodeUtf8Sequence ("ab", 5).length, 0u);
    EXPECT_EQ (decodeUtf8Sequence ("x\xC3\xA9y", 1).length, 2u);
    EXPECT_EQ (decodeUtf8Sequence ("x\xC3\xA9y", 1).codePoint, 0xE9u);
}
} // namespace MARIVANE_UNITY_ID
