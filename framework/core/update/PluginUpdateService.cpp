#include "framework/core/update/PluginUpdateService.h"

#include <memory>

namespace
{
constexpr const char* httpsScheme = "https://";
constexpr const char* httpScheme = "http://";
constexpr int readChunkBytes = 8192;

/** The host part of "scheme://host[:port][/path]" (without the port), empty when there is none. */
juce::String hostOf (const juce::String& address, const juce::String& scheme)
{
    const auto rest = address.substring (scheme.length());
    auto authority = rest.upToFirstOccurrenceOf ("/", false, false)
                         .upToFirstOccurrenceOf ("?", false, false)
                         .upToFirstOccurrenceOf ("#", false, false);
    if (authority.containsChar ('@'))
        return {}; // credentials in an address are never expected from this feed
    if (authority.startsWithChar ('['))
        return authority.upToFirstOccurrenceOf ("]", true, false);
    return authority.upToFirstOccurrenceOf (":", false, false);
}

bool hasBlankOrControl (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p <= ' ' || *p == 0x7f)
            return true;
    return false;
}

/** True when brackets nest deeper than the limit outside of strings. The JSON parser recurses
    once per level, so a document of nested brackets must not reach it. */
bool nestsTooDeep (const juce::String& text, int maxDepth)
{
    int depth = 0;
    bool inString = false, escaped = false;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return true;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}

bool isTextWithin (const juce::var& value, int maxLength)
{
    return value.isString() && value.toString().length() <= maxLength;
}
} // namespace

PluginUpdateService::PluginUpdateService (juce::String address) : baseAddress (std::move (address)) {}

juce::String PluginUpdateService::getFeedAddress() const
{
    return baseAddress.trimCharactersAtEnd ("/") + feedPath;
}

bool PluginUpdateService::isSafeDownloadAddress (const juce::String& address)
{
    return address.startsWithIgnoreCase (httpsScheme) && ! hasBlankOrControl (address) &&
           hostOf (address, httpsScheme).isNotEmpty();
}

bool PluginUpdateService::isAllowedBaseAddress (const juce::String& address)
{
    if (isSafeDownloadAddress (address))
        return true;
    if (! address.startsWithIgnoreCase (httpScheme) || hasBlankOrControl (address))
        return false;
    const auto host = hostOf (address, httpScheme).toLowerCase();
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

PluginUpdateService::Result PluginUpdateService::fetchLatest() const
{
    Result result;
    if (! isAllowedBaseAddress (baseAddress))
    {
        result.error = connectionError;
        return result;
    }

    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (connectionTimeoutMs)
                             .withNumRedirectsToFollow (0);
    const std::unique_ptr<juce::InputStream> stream =
        juce::URL (getFeedAddress()).createInputStream (options);
    if (stream == nullptr)
    {
        result.error = connectionError;
        return result;
    }

    // Read at most maxResponseBytes + 1: anything longer is not a feed of this size.
    juce::MemoryOutputStream body;
    juce::HeapBlock<char> chunk (readChunkBytes);
    while (! stream->isExhausted() && body.getDataSize() <= static_cast<size_t> (maxResponseBytes))
    {
        const int numRead = stream->read (chunk.get(), readChunkBytes);
        if (numRead <= 0)
            break;
        body.write (chunk.get(), static_cast<size_t> (numRead));
    }
    // A feed is UTF-8 text; anything else (oversized, binary, broken encoding) is not a feed.
    const auto* bytes = static_cast<const char*> (body.getData());
    if (body.getDataSize() > static_cast<size_t> (maxResponseBytes) ||
        ! juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (body.getDataSize())))
    {
        result.error = invalidDataError;
        return result;
    }
    return parseLatest (juce::String::fromUTF8 (bytes, static_cast<int> (body.getDataSize())));
}

PluginUpdateService::Result PluginUpdateService::parseLatest (const juce::String& document)
{
    Result result;
    if (document.getNumBytesAsUTF8() > static_cast<size_t> (maxResponseBytes) ||
        nestsTooDeep (document, maxJsonDepth))
    {
        result.error = invalidDataError;
        return result;
    }

    juce::var root;
    // An array is also an "object" to juce::var; only a real JSON object is a feed.
    if (juce::JSON::parse (document, root).failed() || root.getDynamicObject() == nullptr)
    {
        result.error = invalidDataError;
        return result;
    }

    const auto* projects = root["projects"].getArray();
    if (projects == nullptr)
    {
        result.error = noProductListError;
        return result;
    }

    for (const auto& element : *projects)
    {
        const auto& name = element["name"];
        const auto& version = element["version"];
        const auto& download = element["download"];
        if (! isTextWithin (name, maxNameLength) || ! isTextWithin (version, maxVersionLength) ||
            ! isTextWithin (download, maxDownloadLength))
            continue;

        const auto address = download.toString();
        result.projects.push_back ({ name.toString(),
                                     version.toString(),
                                     isSafeDownloadAddress (address) ? address : juce::String() });
    }
    return result;
}
