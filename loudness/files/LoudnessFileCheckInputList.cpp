#include "loudness/files/LoudnessFileCheckInputList.h"

#include "framework/core/PluginUtf8.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace LoudnessFileCheckInputList
{
namespace
{
constexpr auto invalidList = "--check-inputs requires a nonempty JSON array of file paths.\n";

// A strict JSON reader (RFC 8259) over the whole text: values are checked and skipped, and only the
// strings directly inside the top-level array are kept. Depth is counted so that a deeply nested
// document is refused instead of exhausting the stack.
class Parser
{
public:
    explicit Parser (std::string_view textToParse) : text (textToParse) {}

    // Returns an error text, empty when the document is one array of non-blank strings.
    juce::String run (std::vector<std::string>& paths)
    {
        // A byte-order mark some editors write is not part of the document.
        if (text.substr (0, 3) == "\xEF\xBB\xBF")
            position = 3;
        skipSpace();
        if (peek() != '[')
        {
            if (! parseValue (0))
                return syntaxError();
            return invalidList;
        }

        ++position;
        skipSpace();
        bool allStrings = true;
        if (peek() != ']')
        {
            for (;;)
            {
                if (peek() == '"')
                {
                    std::string value;
                    if (! parseString (&value))
                        return syntaxError();
                    paths.push_back (std::move (value));
                }
                else
                {
                    if (! parseValue (1))
                        return syntaxError();
                    allStrings = false;
                }
                skipSpace();
                if (peek() == ',')
                {
                    ++position;
                    skipSpace();
                    continue;
                }
                if (peek() != ']')
                    return syntaxError();
                break;
            }
        }
        ++position;
        skipSpace();
        if (position != text.size())
            return "--check-inputs has text after the JSON array (" + where() + ").\n";

        const auto isBlank = [] (const std::string& path) {
            return juce::String::fromUTF8 (path.data(), static_cast<int> (path.size())).trim().isEmpty();
        };
        if (! allStrings || paths.empty() || std::any_of (paths.begin(), paths.end(), isBlank))
            return invalidList;
        return {};
    }

private:
    char peek() const { return position < text.size() ? text[position] : '\0'; }

    void skipSpace()
    {
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t' ||
                                          text[position] == '\n' || text[position] == '\r'))
            ++position;
    }

    juce::String where() const
    {
        int line = 1;
        size_t lineStart = 0;
        const auto end = std::min (position, text.size());
        for (size_t i = 0; i < end; ++i)
            if (text[i] == '\n')
            {
                ++line;
                lineStart = i + 1;
            }
        return "line " + juce::String (line) + ", column " +
               juce::String (static_cast<int> (end - lineStart) + 1);
    }

    juce::String syntaxError() const
    {
        if (tooDeep)
            return "--check-inputs is nested deeper than " + juce::String (maximumDepth) + " levels (" +
                   where() + ").\n";
        return invalidList;
    }

    bool parseValue (int depth)
    {
        switch (peek())
        {
            case '"':
                return parseString (nullptr);
            case '[':
                return parseContainer (depth, ']');
            case '{':
                return parseContainer (depth, '}');
            case 't':
                return parseLiteral ("true");
            case 'f':
                return parseLiteral ("false");
            case 'n':
                return parseLiteral ("null");
            default:
                return parseNumber();
        }
    }

    bool parseContainer (int depth, char close)
    {
        if (depth + 1 > maximumDepth)
        {
            tooDeep = true;
            return false;
        }
        const bool isObject = close == '}';
        ++position;
        skipSpace();
        if (peek() == close)
        {
            ++position;
            return true;
        }
        for (;;)
        {
            if (isObject)
            {
                if (peek() != '"' || ! parseString (nullptr))
                    return false;
                skipSpace();
                if (peek() != ':')
                    return false;
                ++position;
                skipSpace();
            }
            if (! parseValue (depth + 1))
                return false;
            skipSpace();
            if (peek() == ',')
            {
                ++position;
                skipSpace();
                continue;
            }
            if (peek() != close)
                return false;
            ++position;
            return true;
        }
    }

    bool parseLiteral (std::string_view literal)
    {
        if (text.substr (position, literal.size()) != literal)
            return false;
        position += literal.size();
        return true;
    }

    bool parseNumber()
    {
        const auto digits = [this] {
            const auto start = position;
            while (position < text.size() && text[position] >= '0' && text[position] <= '9')
                ++position;
            return position - start;
        };
        if (peek() == '-')
            ++position;
        if (peek() == '0')
            ++position;
        else if (digits() == 0)
            return false;
        if (peek() == '.')
        {
            ++position;
            if (digits() == 0)
                return false;
        }
        if (peek() == 'e' || peek() == 'E')
        {
            ++position;
            if (peek() == '+' || peek() == '-')
                ++position;
            if (digits() == 0)
                return false;
        }
        return true;
    }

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

    // One UTF-8 sequence starting at `position` (well formed: no overlong forms, no surrogates, at
    // most U+10FFFF), copied to `out` when given.
    bool copyUtf8 (std::string* out)
    {
        const auto sequence = decodeUtf8Sequence (text, position);
        if (sequence.length == 0)
            return false;
        if (out != nullptr)
            out->append (text.substr (position, sequence.length));
        position += sequence.length;
        return true;
    }

    bool parseString (std::string* out)
    {
        ++position; // the opening quote
        while (position < text.size())
        {
            const auto c = static_cast<unsigned char> (text[position]);
            if (c == '"')
            {
                ++position;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80)
            {
                if (! copyUtf8 (out))
                    return false;
                continue;
            }
            ++position;
            if (c != '\\')
            {
                if (out != nullptr)
                    *out += static_cast<char> (c);
                continue;
            }
            const auto escape = peek();
            ++position;
            char plain = 0;
            switch (escape)
            {
                case '"':
                case '\\':
                case '/':
                    plain = escape;
                    break;
                case 'b':
                    plain = '\b';
                    break;
                case 'f':
                    plain = '\f';
                    break;
                case 'n':
                    plain = '\n';
                    break;
                case 'r':
                    plain = '\r';
                    break;
                case 't':
                    plain = '\t';
                    break;
                case 'u':
                {
                    unsigned codePoint = 0;
                    if (! parseHex4 (codePoint))
                        return false;
                    if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
                        return false; // a low surrogate without its high one
                    if (codePoint >= 0xD800 && codePoint <= 0xDBFF)
                    {
                        unsigned low = 0;
                        if (text.substr (position, 2) != "\\u")
                            return false;
                        position += 2;
                        if (! parseHex4 (low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                    }
                    // A NUL cannot be part of a path.
                    if (codePoint == 0)
                        return false;
                    if (out != nullptr)
                        appendUtf8 (*out, codePoint);
                    continue;
                }
                default:
                    return false;
            }
            if (out != nullptr)
                *out += plain;
        }
        return false;
    }

    std::string_view text;
    size_t position = 0;
    bool tooDeep = false;
};
} // namespace

juce::String parse (std::string_view text, std::vector<std::string>& paths)
{
    paths.clear();
    Parser parser (text);
    auto error = parser.run (paths);
    if (error.isNotEmpty())
        paths.clear();
    return error;
}

juce::String read (const juce::File& listFile, std::vector<std::string>& paths)
{
    paths.clear();
    const auto path = listFile.getFullPathName();
    const auto cannotRead = "Could not read the --check-inputs file: " + path + "\n";

    // Opened without blocking (a named pipe with no writer opens at once, and then reads as empty),
    // then read blocking, so a pipe or process substitution is read to its end, once.
    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return cannotRead;
    const auto flags = ::fcntl (fd, F_GETFL);
    if (flags == -1 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
    {
        ::close (fd);
        return cannotRead;
    }

    std::string text;
    char chunk[65536];
    for (;;)
    {
        const auto n = ::read (fd, chunk, sizeof (chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            ::close (fd);
            return cannotRead;
        }
        if (n == 0)
            break;
        if (text.size() + static_cast<size_t> (n) > maximumBytes)
        {
            ::close (fd);
            return "--check-inputs is larger than " +
                   juce::String (static_cast<int> (maximumBytes / (1024 * 1024))) + " MiB: " + path + "\n";
        }
        text.append (chunk, static_cast<size_t> (n));
    }
    ::close (fd);
    return parse (text, paths);
}
} // namespace LoudnessFileCheckInputList
