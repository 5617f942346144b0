#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** Client of the maker's update feed: one small JSON document listing products with their latest
    versions and download addresses.

    The feed lives at "<base address>/update/latest.json". The base address is a product setting
    whose default is the maker's HTTPS server; plain "http://" is accepted only for a loopback
    host (local tests), anything else is refused as "Could not connect ...". The client neither
    compares versions nor decides anything: it returns the entries in document order or one
    readable error text. A download address that is not an "https://" address is never offered:
    the entry keeps its name and version with an empty download address. */
class PluginUpdateService
{
public:
    struct Project
    {
        juce::String name;
        juce::String version;  ///< as published, not parsed
        juce::String download; ///< an "https://" address, or empty when the feed's was not one
    };

    struct Result
    {
        std::vector<Project> projects;
        juce::String error; ///< empty on success
    };

    static constexpr const char* defaultBaseAddress = "https://zem-software.example";
    static constexpr const char* feedPath = "/update/latest.json";
    static constexpr int connectionTimeoutMs = 3000;

    /** Limits that keep a hostile or broken feed harmless: a larger body is invalid data, a deeper
        JSON nesting is invalid data, and an element with a longer text is skipped. */
    static constexpr int maxResponseBytes = 1 << 20;
    static constexpr int maxJsonDepth = 32;
    static constexpr int maxNameLength = 256;
    static constexpr int maxVersionLength = 64;
    static constexpr int maxDownloadLength = 2048;

    static constexpr const char* connectionError = "Could not connect to the ZEM Software update service.";
    static constexpr const char* invalidDataError = "The update service returned invalid data.";
    static constexpr const char* noProductListError = "The update service did not return a product list.";

    explicit PluginUpdateService (juce::String baseAddress = defaultBaseAddress);

    /** The full feed address this client fetches. [any] */
    [[nodiscard]] juce::String getFeedAddress() const;

    /** Fetches and parses the feed: connection timeout 3000 ms, no redirects followed, HTTP status
        not examined (an error page is judged by its body). Blocks: call it on a background
        thread, never on the message or audio thread. [worker] */
    [[nodiscard]] Result fetchLatest() const;

    /** Parses a feed document: "projects" must be an array under a top-level object; an element is
        taken when "name", "version" and "download" are all strings (others are skipped). Pure.
        [any] */
    [[nodiscard]] static Result parseLatest (const juce::String& document);

    /** True for an absolute "https://" address with a host and without blanks or control
        characters. [any] */
    [[nodiscard]] static bool isSafeDownloadAddress (const juce::String& address);

    /** True for a base address this client will fetch from: "https://" with a host, or "http://"
        to a loopback host (127.0.0.1, localhost, [::1]). [any] */
    [[nodiscard]] static bool isAllowedBaseAddress (const juce::String& address);

private:
    juce::String baseAddress;
};
