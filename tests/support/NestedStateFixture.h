#pragma once

// A host state in JUCE's binary XML form whose root element ("ZEMMarivane", with the given
// attributes) holds `depth` nested children: the fixture for states nested deeper than any state
// we write, which JUCE's recursive XML parser could not survive.

#include <juce_core/juce_core.h>

#include <string>

namespace test_fixtures
{
inline juce::MemoryBlock makeNestedBinaryXmlState (int depth, const std::string& rootAttributes = {})
{
    std::string xml ("<ZEMMarivane" + (rootAttributes.empty() ? std::string() : " " + rootAttributes) + ">");
    xml.reserve (xml.size() + static_cast<size_t> (depth) * 7 + 16);
    for (int i = 0; i < depth; ++i)
        xml += "<c>";
    for (int i = 0; i < depth; ++i)
        xml += "</c>";
    xml += "</ZEMMarivane>";

    // JUCE's copyXmlToBinary form: magic, text length (without the terminating zero), text, zero.
    constexpr juce::uint32 binaryXmlMagic = 0x21324356;
    const auto textBytes = static_cast<juce::uint32> (xml.size());
    juce::MemoryBlock data;
    data.append (&binaryXmlMagic, sizeof (binaryXmlMagic));
    data.append (&textBytes, sizeof (textBytes));
    data.append (xml.c_str(), xml.size() + 1);
    return data;
}
} // namespace test_fixtures
