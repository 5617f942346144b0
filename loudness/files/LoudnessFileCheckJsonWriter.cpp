/*
 * Writes a juce::var tree as indented JSON text. toJsonText starts appendValue at the root; it
 * calls itself for array items and property values, and leaves strings and doubles to appendString
 * and appendDouble. All of them append to one UTF-8 byte string, which becomes a juce::String only
 * at the end.
 */
#include "loudness/files/LoudnessFileCheckJsonWriter.h"

#include <charconv>
#include <cmath>
#include <string>

namespace LoudnessFileCheck
{
namespace
{
constexpr int indentSize = 2;
constexpr int maxDecimalPlaces = 15;

void appendIndent (std::string& out, int indent)
{
    out.append (static_cast<size_t> (indent), ' ');
}

void appendString (std::string& out, const juce::String& text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    out += '"';
    for (const char c : text.toStdString())
    {
        switch (c)
        {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                // The cast matters where char is signed: bytes of a multi-byte UTF-8 character
                // would be negative there and be taken for control characters.
                if (static_cast<unsigned char> (c) < 0x20)
                {
                    out += "\\u00";
                    out += hexDigits[(c >> 4) & 0xf];
                    out += hexDigits[c & 0xf];
                }
                else
                {
                    out += c; // UTF-8 bytes pass through unchanged
                }
        }
    }
    out += '"';
}

void appendDouble (std::string& out, double value)
{
    if (! std::isfinite (value))
    {
        out += "null";
        return;
    }

    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back as the same double.
    auto [end, error] = std::to_chars (buffer, buffer + sizeof (buffer), value);
    std::string text (buffer, error == std::errc() ? end : buffer);

    const auto point = text.find ('.');
    const bool hasExponent = text.find_first_of ("eE") != std::string::npos;
    // Cuts long fractions: 0.30000000000000004 has 17 decimal places, is rewritten as
    // 0.300000000000000 and then trimmed to 0.3. Numbers with an exponent keep their form.
    if (! hasExponent && point != std::string::npos &&
        text.size() - point - 1 > static_cast<size_t> (maxDecimalPlaces))
    {
        auto [fixedEnd, fixedError] = std::to_chars (
            buffer, buffer + sizeof (buffer), value, std::chars_format::fixed, maxDecimalPlaces);
        text.assign (buffer, fixedError == std::errc() ? fixedEnd : buffer);
        while (text.size() > 1 && text.back() == '0')
            text.pop_back();
        // Rounding can leave a whole number: 1.0000000000000002 shrinks to "1." and then to 1, and
        // gets its ".0" back below.
        if (text.back() == '.')
            text.pop_back();
    }
    // Keeps a whole double recognisable as one: -14 becomes -14.0, while an integer var is written
    // without a point.
    if (text.find_first_of (".eE") == std::string::npos)
        text += ".0";
    out += text;
}

// The value starts where the output stands, after the caller's indentation or property name.
// indent is that of the line it starts on, so the closing bracket lines up with that line and the
// contents sit two spaces deeper.
void appendValue (std::string& out, const juce::var& value, int indent)
{
    if (value.isString())
    {
        appendString (out, value.toString());
    }
    else if (value.isBool())
    {
        out += static_cast<bool> (value) ? "true" : "false";
    }
    else if (value.isInt() || value.isInt64())
    {
        out += std::to_string (static_cast<juce::int64> (value));
    }
    else if (value.isDouble())
    {
        appendDouble (out, static_cast<double> (value));
    }
    else if (const auto* array = value.getArray())
    {
        if (array->isEmpty())
        {
            out += "[]";
            return;
        }
        out += "[\n";
        for (int i = 0; i < array->size(); ++i)
        {
            appendIndent (out, indent + indentSize);
            appendValue (out, array->getReference (i), indent + indentSize);
            // JSON allows no comma after the last item, so that one gets just the line feed.
            out += i + 1 < array->size() ? ",\n" : "\n";
        }
        appendIndent (out, indent);
        out += ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        if (properties.isEmpty())
        {
            out += "{}";
            return;
        }
        out += "{\n";
        for (int i = 0; i < properties.size(); ++i)
        {
            appendIndent (out, indent + indentSize);
            appendString (out, properties.getName (i).toString());
            out += ": ";
            appendValue (out, properties.getValueAt (i), indent + indentSize);
            out += i + 1 < properties.size() ? ",\n" : "\n";
        }
        appendIndent (out, indent);
        out += '}';
    }
    else
    {
        out += "null";
    }
}
} // namespace

juce::String toJsonText (const juce::var& value)
{
    std::string out;
    // The text ends without a line feed; a caller that wants one adds it.
    appendValue (out, value, 0);
    return juce::String::fromUTF8 (out.data(), static_cast<int> (out.size()));
}
} // namespace LoudnessFileCheck
