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

PluginUpdateService::PluginUpdateService (juce::String address, bool allowLoopbackHttp)
    : baseAddress (std::move (address)),
      loopbackHttpAllowed (allowLoopbackHttp)
{}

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
    return isSafeDownloadAddress (address);
}

bool PluginUpdateService::isLoopbackHttpAddress (const juce::String& address)
{
    if (! address.startsWithIgnoreCase (httpScheme) || hasBlankOrControl (address))
        return false;
    const auto host = hostOf (address, httpScheme).toLowerCase();
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

void PluginUpdateService::FetchControl::cancel()
{
    const std::lock_guard<std::mutex> lock (mutex);
    cancelled = true;
    if (stream != nullptr)
        stream->cancel(); // aborts the transfer the fetch is blocked in; thread-safe in JUCE's backend
}

bool PluginUpdateService::FetchControl::isCancelled() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return cancelled;
}

bool PluginUpdateService::FetchControl::attach (juce::WebInputStream* streamToCancel)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (cancelled)
        return false;
    stream = streamToCancel;
    return true;
}

void PluginUpdateService::FetchControl::detach()
{
    const std::lock_guard<std::mutex> lock (mutex);
    stream = nullptr;
}

PluginUpdateService::Result PluginUpdateService::fetchLatest() const
{
    return fetchLatest (nullptr);
}

PluginUpdateService::Result PluginUpdateService::fetchLatest (FetchControl* control) const
{
    Result result;
    if (! isAllowedBaseAddress (baseAddress) &&
        ! (loopbackHttpAllowed && isLoopbackHttpAddress (baseAddress)))
    {
        result.error = connectionError;
        return result;
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto elapsedMs = [started] { return juce::Time::getMillisecondCounterHiRes() - started; };

    juce::WebInputStream stream (juce::URL (getFeedAddress()), false);
    stream.withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (0);
    if (control != nullptr && ! control->attach (&stream))
    {
        result.error = cancelledError;
        return result;
    }
    struct Detach
    {
        FetchControl* control;
        ~Detach()
        {
            if (control != nullptr)
                control->detach();
        }
    } detachOnReturn { control };

    const auto failure = [&] (const char* otherwise) {
        if (control != nullptr && control->isCancelled())
            return juce::String (cancelledError);
        // The connection time-out also ends a transfer that stalls (see totalTimeoutMs).
        if (elapsedMs() >= connectionTimeoutMs)
            return juce::String (timeoutError);
        return juce::String (otherwise);
    };

    // A refused or failed connection can also come back as connected with an error set.
    if (! stream.connect (nullptr) || stream.isError())
    {
        result.error = failure (connectionError);
        return result;
    }

    // Read at most maxResponseBytes + 1: anything longer is not a feed of this size.
    juce::MemoryOutputStream body;
    juce::HeapBlock<char> chunk (readChunkBytes);
    while (! stream.isExhausted() && body.getDataSize() <= static_cast<size_t> (maxResponseBytes))
    {
        if ((control != nullptr && control->isCancelled()) || elapsedMs() >= totalTimeoutMs)
        {
            result.error = failure (invalidDataError);
            return result;
        }
        const int numRead = stream.read (chunk.get(), readChunkBytes);
        if (numRead <= 0)
            break;
        body.write (chunk.get(), static_cast<size_t> (numRead));
    }
    // A transfer that ended with no body at all was cut off (cancelled or stalled past the time-out)
    // or answered with nothing: either way there is no feed.
    if ((control != nullptr && control->isCancelled()) || body.getDataSize() == 0)
    {
        result.error = failure (invalidDataError);
        return result;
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
