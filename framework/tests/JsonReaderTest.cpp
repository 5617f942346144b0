// The product's strict JSON reader: documents as JUCE's var tree, and every kind of refusal with its
// place, within the limits of size, nesting, distinct keys and built depth.

#include "framework/core/PluginJsonReader.h"

#include <gtest/gtest.h>

#include <string>

namespace MARIVANE_UNITY_ID
{

namespace
{
using Kind = PluginJsonReader::Error::Kind;
} // namespace

// One document holds each kind of value, a byte order mark in front and mixed white space behind,
// so tolerance for both ends is tested together with the conversion to var.
TEST (PluginJsonReader, DocumentsBecomeJuceValues)
{
    juce::var value;
    const auto error =
        PluginJsonReader::parse ("\xEF\xBB\xBF {\"name\": \"caf\\u00e9 \\ud83c\\udfb5\", \"list\": [1, "
                                 "-2.5e3, true, false, null, 4294967296],"
                                 " \"nested\": {\"a\": {\"b\": []}}, \"name\": \"last wins\"} \r\n\t",
                                 value);
    ASSERT_FALSE (error.failed()) << error.where();
    // The first "name" with its escapes is overwritten by the second, which is why the decoded
    // escapes need a document of their own at the end of the test.
    EXPECT_EQ (value["name"].toString(), "last wins");
    const auto* list = value["list"].getArray();
    // getArray() gives null for anything but an array, so the test stops here before the pointer
    // is used.
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->size(), 6);
    EXPECT_TRUE ((*list)[0].isInt());
    EXPECT_EQ ((int) (*list)[0], 1);
    EXPECT_TRUE ((*list)[1].isDouble());
    // -2.5e3 is -2500, which a double holds exactly, so equality is fair here.
    EXPECT_EQ ((double) (*list)[1], -2500.0);
    EXPECT_TRUE ((*list)[2].isBool() && (bool) (*list)[2]);
    EXPECT_TRUE ((*list)[4].isVoid());
    // 4294967296 is 2^32 and does not fit an int, so the reader must move to 64 bits; the 1 above
    // stays an int.
    EXPECT_TRUE ((*list)[5].isInt64());
    EXPECT_EQ ((juce::int64) (*list)[5], 4294967296LL);
    EXPECT_TRUE (value["nested"]["a"]["b"].isArray());

    EXPECT_FALSE (PluginJsonReader::parse ("[\"caf\\u00e9 \\ud83c\\udfb5\"]", value).failed());
    // The escaped pair d83c, dfb5 joins to one character: 0x10000 + (0x3c << 10) + 0x3b5 =
    // 0x1F3B5, or f0 9f 8e b5 in UTF-8. fromUTF8 is needed because a plain char pointer is not
    // read as UTF-8 by juce::String.
    EXPECT_EQ (value[0].toString(), juce::String::fromUTF8 ("caf\xc3\xa9 \xf0\x9f\x8e\xb5"));
}

// Small limits let short texts break each rule, and the expected line and column pin down where
// the reader notices it.
TEST (PluginJsonReader, RefusalsSayWhatAndWhere)
{
    PluginJsonReader::Limits limits;
    // The fifth opening bracket is refused, hence column 5 in the nesting case, while four levels
    // pass further down.
    limits.maximumDepth = 4;
    limits.maximumKeys = 3;
    limits.maximumBytes = 64;
    // Counted in bytes after unescaping: five escapes of two bytes each make 10, over the bound,
    // and the place is just after the fifth escape, column 33. Four make exactly 8 and pass.
    limits.maximumTextBytes = 8;
    struct Case
    {
        const char* label;
        std::string text;
        Kind kind;
        // Both count from 1. A text over the size limit has no place and reports 0, 0.
        int line, column;
    };
    const Case cases[] = {
        { "empty", "", Kind::syntax, 1, 1 },
        { "cut off", "[1, 2", Kind::syntax, 1, 6 },
        { "a trailing comma", "[1,]", Kind::syntax, 1, 4 },
        { "single quotes", "['a']", Kind::syntax, 1, 2 },
        { "a leading zero", "[01]", Kind::syntax, 1, 3 },
        { "a number out of range", "[1e999]", Kind::syntax, 1, 2 },
        { "a NUL escaped", "[\"a\\u0000\"]", Kind::syntax, 1, 10 },
        { "a control character", "[\"a\tb\"]", Kind::syntax, 1, 4 },
        { "a lone low surrogate", "[\"\\udc00\"]", Kind::syntax, 1, 9 },
        { "invalid UTF-8", "[\"\xc0\xaf\"]", Kind::syntax, 1, 3 },
        { "an empty key", "{\"\": 1}", Kind::syntax, 1, 7 },
        { "nested too deep", "[[[[[1]]]]]", Kind::tooDeep, 1, 5 },
        { "too many keys", "{\"a\": 1, \"b\": 2,\n \"c\": 3, \"d\": 4}", Kind::tooManyKeys, 2, 16 },
        { "text after", "[1]\n [2]", Kind::textAfter, 2, 2 },
        // Texts are refused where they pass the bound (unescaped bytes count), keys as values.
        { "a text too long", "[\"0123456789\"]", Kind::textTooLong, 1, 12 },
        { "a key too long", "{\"0123456789\": 1}", Kind::textTooLong, 1, 12 },
        { "escapes too long", "[\"\\u00e9\\u00e9\\u00e9\\u00e9\\u00e9\"]", Kind::textTooLong, 1, 33 },
        { "too large", std::string (65, ' '), Kind::tooLarge, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        // Starts with a value that is not void, so the check below proves that a refusal clears it
        // and does not just leave it untouched.
        juce::var value = 5;
        const auto error = PluginJsonReader::parse (c.text, value, limits);
        EXPECT_EQ (error.kind, c.kind);
        EXPECT_EQ (error.line, c.line);
        EXPECT_EQ (error.column, c.column);
        // Text after a complete document is the one refusal that leaves a value behind; the others
        // must leave it void.
        EXPECT_EQ (value.isVoid(), c.kind != Kind::textAfter);
        EXPECT_TRUE (error.describe ("\"x.json\"", limits).startsWith ("\"x.json\" "))
            << error.describe ("x", limits);
    }

    // Repeated keys count once; the limits hold at their values.
    juce::var value;
    EXPECT_FALSE (
        PluginJsonReader::parse ("[{\"a\": 1, \"b\": 2, \"c\": 3}, {\"a\": 4, \"c\": 5}]", value, limits)
            .failed());
    EXPECT_FALSE (PluginJsonReader::parse ("[[[[1]]]]", value, limits).failed());
    EXPECT_FALSE (
        PluginJsonReader::parse ("[\"01234567\", \"\\u00e9\\u00e9\\u00e9\\u00e9\"]", value, limits).failed())
        << "eight bytes are within the bound";
    // A document of 50,000 levels is refused at the limit, without recursing further.
    const auto deep = PluginJsonReader::parse (std::string (50000, '[') + std::string (50000, ']'), value);
    EXPECT_EQ (deep.kind, Kind::tooDeep);
    EXPECT_EQ (deep.column, 65);
}

TEST (PluginJsonReader, ContainersBelowTheBuildDepthAreCheckedButNotBuilt)
{
    PluginJsonReader::Limits limits;
    // The outer array is level one and is built; the array and the object inside it are level two
    // and are not.
    limits.buildDepth = 1;
    juce::var value;
    ASSERT_FALSE (PluginJsonReader::parse ("[\"a\", [1, 2], {\"k\": \"v\"}, 3]", value, limits).failed());
    // A container that is not built still takes its place as a void element, so the 3 behind it
    // stays at index 3.
    ASSERT_EQ (value.size(), 4);
    EXPECT_EQ (value[0].toString(), "a");
    EXPECT_TRUE (value[1].isVoid());
    EXPECT_TRUE (value[2].isVoid());
    EXPECT_EQ ((int) value[3], 3);
    // What is not built is still checked.
    EXPECT_EQ (PluginJsonReader::parse ("[\"a\", [1, }]", value, limits).kind, Kind::syntax);
}

TEST (PluginJsonReader, FilesAreReadOnceWithinTheirSize)
{
    // A random number in the name keeps runs from sharing a folder.
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("marivane-json-" + juce::String (juce::Random::getSystemRandom().nextInt64()));
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("doc.json");
    ASSERT_TRUE (file.replaceWithText ("{\"a\": [1, 2]}"));
    juce::var value;
    EXPECT_FALSE (PluginJsonReader::readDocument (file, value).failed());
    EXPECT_EQ (value["a"].size(), 2);
    PluginJsonReader::Limits small;
    // The document is 13 bytes long, so it is refused by size although its JSON is valid.
    small.maximumBytes = 4;
    EXPECT_EQ (PluginJsonReader::readDocument (file, value, small).kind, Kind::tooLarge);
    EXPECT_EQ (PluginJsonReader::readDocument (folder.getChildFile ("missing.json"), value).kind,
               Kind::unreadable);
    // An endless device is read up to the limit and no further.
    std::string text;
    // The device has no useful size to ask for beforehand, so the limit of 65,536 bytes must be
    // kept while reading; relying on the reported size would not end the read.
    EXPECT_EQ (PluginJsonReader::readFile (juce::File ("/dev/zero"), 1 << 16, text).kind, Kind::tooLarge);
    // A refused read hands over nothing, not even the part that was read up to the limit.
    EXPECT_TRUE (text.empty());
    folder.deleteRecursively();
}
} // namespace MARIVANE_UNITY_ID
