#pragma once

// The one reader of untrusted JSON documents (the file check's "--check-inputs" list, preset and theme
// files, the range and SPL documents a user's settings hold): a strict parser of our own (RFC 8259)
// that builds JUCE's var tree itself, so no untrusted text reaches juce::JSON::parse.
//
// Every document is bounded before it costs anything: its size, its nesting (a document of 40,000 '['
// would otherwise exhaust the parsing thread's stack), the distinct object keys it names (each one
// becomes a pooled juce::Identifier for the whole process's life) and, where the caller bounds them,
// the length of its texts. Strings must be well-formed UTF-8
// without a NUL, numbers must be finite, and nothing but white space may follow the document. A
// byte-order mark at the start is skipped.
//
// Threads: [any]; the functions keep no state.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace PluginJsonReader
{
/** What a document may be. */
struct Limits
{
    size_t maximumBytes = 16 * 1024 * 1024;
    /** Deepest nesting of arrays and objects (the top-level array or object is level 1). */
    int maximumDepth = 64;
    /** Most distinct object keys in the values built. */
    int maximumKeys = 4096;
    /** Containers nested deeper than this are checked but not built (they read as void): a caller
        that needs only the top levels keeps a large document's memory small. */
    int buildDepth = 1 << 30;
    /** Longest text (a string value or key, unescaped, in UTF-8 bytes): a document whose texts are
        bounded is refused at the first one past the bound, before megabytes of it are copied. */
    size_t maximumTextBytes = static_cast<size_t> (-1);
};

/** Why a document was refused, with the place (1-based line and column of the byte) where it was. */
struct Error
{
    enum class Kind
    {
        none,        ///< the document was read
        syntax,      ///< not JSON (or a NUL in a string, a number out of range, an empty key)
        tooDeep,     ///< nested deeper than Limits::maximumDepth
        tooManyKeys, ///< more distinct keys than Limits::maximumKeys
        textAfter,   ///< something other than white space follows the document
        textTooLong, ///< a string longer than Limits::maximumTextBytes (the place is where it got too long)
        tooLarge,    ///< larger than Limits::maximumBytes
        unreadable   ///< the file could not be read
    };

    Kind kind = Kind::none;
    int line = 0;
    int column = 0;

    [[nodiscard]] bool failed() const noexcept { return kind != Kind::none; }
    /** "line L, column C". */
    [[nodiscard]] juce::String where() const;
    /** One sentence for a message about the document `name` (e.g. "\"x.preset\" is nested deeper than
        64 levels (line 1, column 65)."), given the limits it was read with. */
    [[nodiscard]] juce::String describe (const juce::String& name, const Limits& limits) const;
};

/** [any] Parses `text` into `result`. On success the error's kind is none; on textAfter `result` holds
    the document before the extra text; otherwise `result` is void. */
[[nodiscard]] Error parse (std::string_view text, juce::var& result, const Limits& limits = {});

/** [any] Reads a file once, to its end (a regular file, a pipe or process substitution; a named pipe
    without a writer reads as empty instead of blocking), into `text`: unreadable when it cannot be
    opened or read, tooLarge past `maximumBytes` (read no further). */
[[nodiscard]] Error readFile (const juce::File& file, size_t maximumBytes, std::string& text);

/** [any] readFile, then parse. */
[[nodiscard]] Error readDocument (const juce::File& file, juce::var& result, const Limits& limits = {});
} // namespace PluginJsonReader
