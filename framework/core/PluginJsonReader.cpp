/*
 * Turns JSON text into a juce::var tree by recursive descent and reports a refusal as a kind with
 * its place. The file route reads the bytes into a string under the size bound, then hands them to
 * the same parse step a caller with text in memory uses. That step builds one Parser per document,
 * whose cursor, failure kind and set of seen keys are shared by its methods. Each method starts at
 * the cursor and leaves it after what it accepted, or near the offending byte when it returns
 * false, from which the line and column are worked out afterwards.
 */
#include "framework/core/PluginJsonReader.h"

#include "framework/core/PluginUtf8.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

namespace PluginJsonReader
{
namespace
{
// Serves one document: the cursor and the seen keys carry over from call to call and are never
// reset. It holds a view of the text and a reference to the limits, so both must outlive it.
class Parser
{
public:
    Parser (std::string_view textToParse, const Limits& limitsToUse)
        : text (textToParse),
          limits (limitsToUse)
    {}

    // Accepts exactly one value with optional white space around it. An empty or blank text fails
    // as syntax, because parseValue then finds no digit to start a number.
    Error run (juce::var& result)
    {
        // A byte-order mark some editors write is not part of the document.
        if (text.substr (0, 3) == "\xEF\xBB\xBF")
            position = 3;
        skipSpace();
        if (! parseValue (0, result))
        {
            // Parsing may already have written to the result (a literal is stored before its
            // spelling is checked), so it is emptied here and a refused value leaves nothing half
            // read.
            result = juce::var();
            return failure (kind);
        }
        skipSpace();
        if (position != text.size())
            return failure (Error::Kind::textAfter);
        return {};
    }

private:
    Error failure (Error::Kind failureKind) const
    {
        Error error;
        error.kind = failureKind;
        error.line = 1;
        size_t lineStart = 0;
        // The cursor can stand one past the end when the text stops right after a backslash, so it
        // is clamped before it bounds the scan.
        const auto end = std::min (position, text.size());
        for (size_t i = 0; i < end; ++i)
            if (text[i] == '\n')
            {
                ++error.line;
                lineStart = i + 1;
            }
        error.column = static_cast<int> (end - lineStart) + 1;
        return error;
    }

    // Called where the fault is found. Callers further up pass the false on without calling this
    // again, otherwise a specific kind such as tooDeep would be overwritten with syntax.
    bool fail (Error::Kind failureKind = Error::Kind::syntax)
    {
        kind = failureKind;
        return false;
    }

    // Returns NUL at the end of the text, which lets callers compare without a bounds check. A
    // real NUL byte looks the same, and no grammar rule accepts it either way.
    char peek() const { return position < text.size() ? text[position] : '\0'; }

    void skipSpace()
    {
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t' ||
                                          text[position] == '\n' || text[position] == '\r'))
            ++position;
    }

    // `depth` counts the containers around the value; `out` receives it (left void when not built).
    bool parseValue (int depth, juce::var& out)
    {
        // One byte decides the kind of value. Arrays and objects call back into this method with a
        // greater depth, so the recursion is bounded by the check in enter.
        switch (peek())
        {
            case '"':
            {
                std::string value;
                if (! parseString (value))
                    return false;
                out = juce::String::fromUTF8 (value.data(), static_cast<int> (value.size()));
                return true;
            }
            case '[':
                return parseArray (depth, out);
            case '{':
                return parseObject (depth, out);
            case 't':
                out = true;
                return parseLiteral ("true");
            case 'f':
                out = false;
                return parseLiteral ("false");
            case 'n':
                out = juce::var();
                return parseLiteral ("null");
            default:
                // Anything unrecognised lands here too, including a stray bracket or the end of
                // the text; parseNumber refuses it for want of a digit. That is also how the
                // trailing comma in "[1,]" is caught.
                return parseNumber (out);
        }
    }

    // Steps over the opening bracket and the space after it. The top container has depth 0 and
    // counts as level 1, so with a maximum of 64 the container at depth 64 is refused. The cursor
    // has not moved by then, so the error points at that bracket.
    bool enter (int depth)
    {
        if (depth + 1 > limits.maximumDepth)
            return fail (Error::Kind::tooDeep);
        ++position;
        skipSpace();
        return true;
    }

    bool parseArray (int depth, juce::var& out)
    {
        if (! enter (depth))
            return false;
        // The contents of an unbuilt container still go through the full grammar and depth checks,
        // but its values are dropped. With a buildDepth of 1, {"a":[1]} yields an object whose "a"
        // is void.
        const bool build = depth < limits.buildDepth;
        juce::Array<juce::var> items;
        if (peek() == ']')
        {
            ++position;
            if (build)
                out = juce::var (items);
            return true;
        }
        for (;;)
        {
            juce::var item;
            if (! parseValue (depth + 1, item))
                return false;
            if (build)
                items.add (std::move (item));
            skipSpace();
            if (peek() == ',')
            {
                ++position;
                skipSpace();
                continue;
            }
            if (peek() != ']')
                return fail();
            ++position;
            if (build)
                out = juce::var (std::move (items));
            return true;
        }
    }

    bool parseObject (int depth, juce::var& out)
    {
        if (! enter (depth))
            return false;
        const bool build = depth < limits.buildDepth;
        // The counted pointer owns the object while it is filled, so an early return frees it; the
        // var made at the closing brace takes its own reference.
        juce::DynamicObject::Ptr object = build ? new juce::DynamicObject() : nullptr;
        if (peek() == '}')
        {
            ++position;
            if (build)
                out = juce::var (object.get());
            return true;
        }
        for (;;)
        {
            std::string key;
            if (peek() != '"')
                return fail();
            if (! parseString (key))
                return false; // the string's own refusal

            skipSpace();
            if (peek() != ':')
                return fail();
            ++position;
            skipSpace();
            juce::var value;
            // The value is parsed before its key is counted, so keys inside a nested object enter
            // the shared set ahead of the key that holds it.
            if (! parseValue (depth + 1, value))
                return false;
            if (build)
            {
                // An identifier cannot be empty; every new one is pooled for the process's life.
                if (key.empty())
                    return fail();
                // Only a key not seen anywhere in the document so far uses up the allowance, and
                // the limit is tested before the Identifier is made. With a maximum of 2,
                // {"a":1,"a":2,"b":3} passes, and a further "c" is refused.
                if (keys.find (key) == keys.end())
                {
                    if (static_cast<int> (keys.size()) >= limits.maximumKeys)
                        return fail (Error::Kind::tooManyKeys);
                    keys.insert (key);
                }
                // A repeated key is no error: the later value replaces the earlier one.
                object->setProperty (
                    juce::Identifier (juce::String::fromUTF8 (key.data(), static_cast<int> (key.size()))),
                    value);
            }
            skipSpace();
            if (peek() == ',')
            {
                ++position;
                skipSpace();
                continue;
            }
            if (peek() != '}')
                return fail();
            ++position;
            if (build)
                out = juce::var (object.get());
            return true;
        }
    }

    bool parseLiteral (std::string_view literal)
    {
        // substr stops at the end of the text, so a cut-off "tru" compares unequal instead of
        // reading past it. In "truex" the literal matches and the caller then refuses the "x".
        if (text.substr (position, literal.size()) != literal)
            return fail();
        position += literal.size();
        return true;
    }

    // Walks the JSON number grammar first and converts afterwards, so spellings from_chars would
    // accept on its own, such as "inf", never reach it.
    bool parseNumber (juce::var& out)
    {
        const auto start = position;
        const auto digits = [this] {
            const auto first = position;
            while (position < text.size() && text[position] >= '0' && text[position] <= '9')
                ++position;
            return position - first;
        };
        if (peek() == '-')
            ++position;
        // A leading zero stands alone: "01" ends after the 0, and the caller refuses the 1 that is
        // left.
        if (peek() == '0')
            ++position;
        else if (digits() == 0)
            return fail();
        bool integral = true;
        if (peek() == '.')
        {
            ++position;
            integral = false;
            if (digits() == 0)
                return fail();
        }
        if (peek() == 'e' || peek() == 'E')
        {
            ++position;
            integral = false;
            if (peek() == '+' || peek() == '-')
                ++position;
            if (digits() == 0)
                return fail();
        }
        const auto* first = text.data() + start;
        const auto* last = text.data() + position;
        // Whole numbers take the narrowest type that holds them: 2147483647 becomes an int,
        // 2147483648 an int64, and 9223372036854775808, which overflows int64, falls through to
        // double and may lose digits.
        if (integral)
        {
            juce::int64 value = 0;
            if (const auto [end, error] = std::from_chars (first, last, value);
                error == std::errc() && end == last)
            {
                if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                    out = static_cast<int> (value);
                else
                    out = value;
                return true;
            }
        }
        double value = 0.0;
        const auto [end, error] = std::from_chars (first, last, value);
        if (error != std::errc() || end != last || ! std::isfinite (value))
        {
            // Goes back so that the reported place is the start of a number such as 1e999, not the
            // byte after it.
            position = start;
            return fail();
        }
        out = value;
        return true;
    }

    // Reads exactly four hex digits, in either case, most significant first. It returns false
    // without setting a kind, which is left to the caller.
    bool parseHex4 (unsigned& value)
    {
        if (position + 4 > text.size())
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const auto c = text[position++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned> (c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned> (c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned> (c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Expects a code point already cleared of surrogates and no higher than U+10FFFF, as it checks
    // nothing itself. U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
    static void appendUtf8 (std::string& out, unsigned codePoint)
    {
        if (codePoint < 0x80)
            out += static_cast<char> (codePoint);
        else if (codePoint < 0x800)
        {
            out += static_cast<char> (0xC0 | (codePoint >> 6));
            out += static_cast<char> (0x80 | (codePoint & 0x3F));
        }
        else if (codePoint < 0x10000)
        {
            out += static_cast<char> (0xE0 | (codePoint >> 12));
            out += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (codePoint & 0x3F));
        }
        else
        {
            out += static_cast<char> (0xF0 | (codePoint >> 18));
            out += static_cast<char> (0x80 | ((codePoint >> 12) & 0x3F));
            out += static_cast<char> (0x80 | ((codePoint >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (codePoint & 0x3F));
        }
    }

    // The string at `position` (its opening quote), unescaped into `out`.
    bool parseString (std::string& out)
    {
        ++position;
        while (position < text.size())
        {
            // Tested before each step, the closing quote included, so the text can overshoot by
            // one character at most before it is refused. With a limit of 3, "abc" passes and
            // "abcd" fails at its closing quote.
            if (out.size() > limits.maximumTextBytes)
                return fail (Error::Kind::textTooLong);
            // Unsigned, so that bytes from 0x80 up don't compare as negative and get mistaken for
            // control characters below.
            const auto c = static_cast<unsigned char> (text[position]);
            if (c == '"')
            {
                ++position;
                return true;
            }
            // Raw control characters, line breaks and tabs among them, must be written as escapes
            // inside a string.
            if (c < 0x20)
                return fail();
            if (c >= 0x80)
            {
                // One well-formed UTF-8 sequence (no overlong forms, no surrogates, at most U+10FFFF).
                const auto sequence = decodeUtf8Sequence (text, position);
                if (sequence.length == 0)
                    return fail();
                out.append (text.substr (position, sequence.length));
                position += sequence.length;
                continue;
            }
            ++position;
            if (c != '\\')
            {
                out += static_cast<char> (c);
                continue;
            }
            const auto escape = peek();
            ++position;
            switch (escape)
            {
                case '"':
                case '\\':
                case '/':
                    out += escape;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                {
                    unsigned codePoint = 0;
                    if (! parseHex4 (codePoint))
                        return fail();
                    if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
                        return fail(); // a low surrogate without its high one
                    if (codePoint >= 0xD800 && codePoint <= 0xDBFF)
                    {
                        unsigned low = 0;
                        if (text.substr (position, 2) != "\\u")
                            return fail();
                        position += 2;
                        if (! parseHex4 (low) || low < 0xDC00 || low > 0xDFFF)
                            return fail();
                        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                    }
                    // A NUL ends a text everywhere the product uses one.
                    if (codePoint == 0)
                        return fail();
                    appendUtf8 (out, codePoint);
                    break;
                }
                default:
                    return fail();
            }
        }
        // The text ended before the closing quote.
        return fail();
    }

    std::string_view text;
    const Limits& limits;
    size_t position = 0;
    Error::Kind kind = Error::Kind::syntax;
    std::unordered_set<std::string> keys;
};
} // namespace

juce::String Error::where() const
{
    return "line " + juce::String (line) + ", column " + juce::String (column);
}

// Needs the limits the document was read with, since the sentence quotes them. The kinds tooLarge
// and unreadable give no place, because they arise before any parsing and their line and column
// stay 0.
juce::String Error::describe (const juce::String& name, const Limits& limits) const
{
    switch (kind)
    {
        case Kind::none:
            return {};
        case Kind::syntax:
            return name + " is not valid JSON (" + where() + ").";
        case Kind::tooDeep:
            return name + " is nested deeper than " + juce::String (limits.maximumDepth) + " levels (" +
                   where() + ").";
        case Kind::tooManyKeys:
            return name + " names more than " + juce::String (limits.maximumKeys) + " different keys (" +
                   where() + ").";
        case Kind::textAfter:
            return name + " has text after its JSON document (" + where() + ").";
        case Kind::textTooLong:
            return name + " holds a text longer than " +
                   juce::String (static_cast<juce::int64> (limits.maximumTextBytes)) + " bytes (" + where() +
                   ").";
        case Kind::tooLarge:
            return name + " is larger than " + juce::String (static_cast<juce::int64> (limits.maximumBytes)) +
                   " bytes.";
        case Kind::unreadable:
            return name + " cannot be read.";
    }
    return {};
}

Error parse (std::string_view text, juce::var& result, const Limits& limits)
{
    // Emptied first, so a document refused for its size doesn't leave the caller with an earlier
    // value.
    result = juce::var();
    if (text.size() > limits.maximumBytes)
    {
        Error error;
        error.kind = Error::Kind::tooLarge;
        return error;
    }
    Parser parser (text, limits);
    return parser.run (result);
}

// On failure the text is left empty, never partly filled. The error starts out as unreadable, so
// the early returns need to set a kind only for tooLarge.
Error readFile (const juce::File& file, size_t maximumBytes, std::string& text)
{
    text.clear();
    Error error;
    error.kind = Error::Kind::unreadable;
    const auto path = file.getFullPathName();

    // Opened without blocking (a named pipe with no writer opens at once, and then reads as empty),
    // then read blocking, so a pipe or process substitution is read to its end, once.
    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return error;
    const auto flags = ::fcntl (fd, F_GETFL);
    if (flags == -1 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
    {
        ::close (fd);
        return error;
    }

    char chunk[65536];
    for (;;)
    {
        const auto n = ::read (fd, chunk, sizeof (chunk));
        // A signal interrupted the read before any data arrived, so it is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            ::close (fd);
            text.clear();
            return error;
        }
        if (n == 0)
            break;
        // Checked before appending, so the text never grows past the bound. A file of exactly
        // maximumBytes passes, since the next read returns 0 and ends the loop.
        if (text.size() + static_cast<size_t> (n) > maximumBytes)
        {
            ::close (fd);
            text.clear();
            error.kind = Error::Kind::tooLarge;
            return error;
        }
        text.append (chunk, static_cast<size_t> (n));
    }
    ::close (fd);
    return {};
}

Error readDocument (const juce::File& file, juce::var& result, const Limits& limits)
{
    // Cleared here as well, because a failed read returns before parse would do it.
    result = juce::var();
    std::string text;
    if (const auto error = readFile (file, limits.maximumBytes, text); error.failed())
        return error;
    return parse (text, result, limits);
}
} // namespace PluginJsonReader
