#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <vector>

/** Client of the maker's update feed: one small JSON document listing products with their latest
    versions and download addresses.

    The feed lives at "<base address>/update/latest.json". The base address is a product setting
    whose default is the maker's HTTPS server; anything that is not "https://" is refused as "Could
    not connect ...". Only the tests' loopback server speaks plain "http://", through
    PluginUpdateServiceTestAccess: a class that no product source defines (scripts/check-layering.sh
    checks it), so no setting or product code can make the client use plain http. The client neither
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
    /** The whole fetch, connection included, ends after this long. A stalled transfer ends sooner:
        less than 100 bytes a second for the connection time-out ends it. */
    static constexpr int totalTimeoutMs = 10000;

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
    static constexpr const char* timeoutError = "The update service did not answer in time.";
    static constexpr const char* cancelledError = "The update check was cancelled.";

    /** Lets another thread stop a running fetch at once: cancel aborts the connection the fetch is
        waiting on (the fetch then returns cancelledError), and a fetch that starts after it returns
        cancelledError without connecting. One control serves one fetch. [any] */
    class FetchControl
    {
    public:
        void cancel();
        [[nodiscard]] bool isCancelled() const;

    private:
        friend class PluginUpdateService;
        /** Registers the stream the fetch reads; false when already cancelled. */
        bool attach (juce::WebInputStream* stream);
        void detach();

        mutable std::mutex mutex;
        juce::WebInputStream* stream = nullptr;
        bool cancelled = false;
    };

    explicit PluginUpdateService (juce::String baseAddress = defaultBaseAddress);

    /** The full feed address this client fetches. [any] */
    [[nodiscard]] juce::String getFeedAddress() const;

    /** Fetches and parses the feed: connection timeout 3000 ms, no redirects followed, HTTP status
        not examined (an error page is judged by its body). Blocks: call it on a background
        thread, never on the message or audio thread. [worker] */
    [[nodiscard]] Result fetchLatest() const;
    /** The same, stoppable through `control` (may be null). TLS certificates and host names are
        verified (libcurl's defaults, never switched off). [worker] */
    [[nodiscard]] Result fetchLatest (FetchControl* control) const;

    /** Parses a feed document: "projects" must be an array under a top-level object; an element is
        taken when "name", "version" and "download" are all strings (others are skipped). Pure.
        [any] */
    [[nodiscard]] static Result parseLatest (const juce::String& document);

    /** True for an absolute "https://" address with a host and without blanks or control
        characters. [any] */
    [[nodiscard]] static bool isSafeDownloadAddress (const juce::String& address);

    /** True for a base address this client will fetch from: "https://" with a host. [any] */
    [[nodiscard]] static bool isAllowedBaseAddress (const juce::String& address);
    /** True for "http://" to a loopback host (127.0.0.1, localhost, [::1]). [any] */
    [[nodiscard]] static bool isLoopbackHttpAddress (const juce::String& address);

private:
    friend class PluginUpdateServiceTestAccess;
    PluginUpdateService (juce::String baseAddress, bool allowLoopbackHttp);

    juce::String baseAddress;
    bool loopbackHttpAllowed = false;
};
