#include "framework/core/update/PluginUpdateService.h"

#include <gtest/gtest.h>

#include "framework/tests/LoopbackHttpServer.h"

namespace MARIVANE_UNITY_ID
{

namespace
{
constexpr const char* connectionError = "Could not connect to the ZEM Software update service.";
constexpr const char* invalidData = "The update service returned invalid data.";
constexpr const char* noList = "The update service did not return a product list.";

using loopback_http::closedLoopbackPort;
using loopback_http::httpResponse;
using loopback_http::OneShotHttpServer;
} // namespace

TEST (UpdateFeedTest, ParsingTakesOnlyCompleteEntries)
{
    struct Case
    {
        juce::String document;
        int numProjects;
        const char* error;
        const char* label;
    };
    const juce::String longText (juce::String::repeatedString ("x", 100000));
    const Case cases[] = {
        { R"({"projects":[{"name":"Marivane","version":"1.2.3","download":"https://zem-software.example/m"},
                          {"name":7,"version":"1.0","download":"https://x.example"}]})",
          1,
          "",
          "second element has a number as name" },
        { "not json", 0, invalidData, "not JSON" },
        { "{}", 0, noList, "no projects" },
        { R"({"projects":[]})", 0, "", "empty list" },
        { R"([{"name":"a","version":"1","download":"https://x.example"}])",
          0,
          invalidData,
          "array document" },
        { R"({"projects":{"name":"a"}})", 0, noList, "projects is an object" },
        { R"({"projects":"none"})", 0, noList, "projects is a string" },
        { R"({"projects":[1,"two",null,[],{"name":"a","version":"1"},{"name":"b","version":2,"download":"https://x.example"}]})",
          0,
          "",
          "elements of wrong types are skipped" },
        { R"({"projects":[{"name":"a","version":"1","download":"https://x.example","extra":{"deep":[1,2]}}],"other":1})",
          1,
          "",
          "unknown keys are ignored" },
        { "", 0, invalidData, "empty body" },
        { R"({"projects":[{"name":")" + longText + R"(","version":"1","download":"https://x.example"}]})",
          0,
          "",
          "a huge name skips its element" },
        { R"({"projects":[{"name":"a","version":"1","download":"https://x.example"})",
          0,
          invalidData,
          "truncated" },
        { "{\"projects\":" + juce::String::repeatedString ("[", 100000) +
              juce::String::repeatedString ("]", 100000) + "}",
          0,
          invalidData,
          "deep nesting is refused before parsing" },
        { "{\"projects\":[" + juce::String::repeatedString ("0,", 600000) + "0]}",
          0,
          invalidData,
          "over 1 MiB" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto result = PluginUpdateService::parseLatest (c.document);
        EXPECT_EQ (result.error, c.error);
        EXPECT_EQ (static_cast<int> (result.projects.size()), c.numProjects);
    }

    const auto result = PluginUpdateService::parseLatest (cases[0].document);
    ASSERT_EQ (result.projects.size(), 1u);
    EXPECT_EQ (result.projects[0].name, "Marivane");
    EXPECT_EQ (result.projects[0].version, "1.2.3");
    EXPECT_EQ (result.projects[0].download, "https://zem-software.example/m");
}

TEST (UpdateFeedTest, OnlyHttpsDownloadAddressesAreOffered)
{
    struct Case
    {
        const char* download;
        const char* offered;
    };
    const Case cases[] = {
        { "https://zem-software.example/get", "https://zem-software.example/get" },
        { "HTTPS://zem-software.example/get", "HTTPS://zem-software.example/get" },
        { "http://zem-software.example/get", "" },
        { "javascript:alert(1)", "" },
        { "file:///etc/passwd", "" },
        { "https://", "" },
        { "https:///path", "" },
        { "https://?q=1", "" },
        { "https://#fragment", "" },
        { "https://zem-software.example#top", "https://zem-software.example#top" },
        { "https://user:secret@evil.example/", "" },
        { "https://zem-software.example/a b", "" },
        { "https://zem-software.example/\n", "" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.download);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", "Marivane");
        entry->setProperty ("version", "2.0");
        entry->setProperty ("download", c.download);
        auto* root = new juce::DynamicObject();
        root->setProperty ("projects", juce::Array<juce::var> { juce::var (entry) });

        const auto result = PluginUpdateService::parseLatest (juce::JSON::toString (juce::var (root)));
        ASSERT_EQ (result.projects.size(), 1u) << "the entry stays, only its link is withheld";
        EXPECT_EQ (result.projects[0].download, c.offered);
        EXPECT_EQ (result.projects[0].version, "2.0");
    }
}

TEST (UpdateFeedTest, FetchesFromALocalServer)
{
    struct Case
    {
        std::string response;
        int numProjects;
        const char* error;
        const char* label;
    };
    const std::string feed =
        R"({"projects":[{"name":"ZEM Marivane","version":"1.4.0","download":"https://zem-software.example/marivane"},{"name":"Other","version":"0.9","download":"http://insecure.example/x"}]})";
    const Case cases[] = {
        { httpResponse ("200 OK", feed), 2, "", "a feed" },
        { httpResponse ("500 Internal Server Error", feed), 2, "", "the status is not examined" },
        { httpResponse ("302 Found", "<html>moved</html>", "Location: https://elsewhere.example/\r\n"),
          0,
          invalidData,
          "a redirect is not followed" },
        { httpResponse ("200 OK", "{\"version\":1}"), 0, noList, "no product list" },
        { httpResponse ("200 OK", "{\"projects\":[\"\xff\xfe\"]}"), 0, invalidData, "not UTF-8" },
        { httpResponse ("200 OK", std::string (1100000, ' ') + "{\"projects\":[]}"),
          0,
          invalidData,
          "oversized body" },
        { "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + feed, 2, "", "no content length" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        OneShotHttpServer server (c.response);
        ASSERT_GT (server.getPort(), 0);
        const auto service = PluginUpdateServiceTestAccess::loopback (server.getPort());
        const auto result = service.fetchLatest();
        EXPECT_EQ (result.error, c.error);
        ASSERT_EQ (static_cast<int> (result.projects.size()), c.numProjects);
        if (c.numProjects == 2)
        {
            EXPECT_EQ (result.projects[0].name, "ZEM Marivane");
            EXPECT_EQ (result.projects[0].version, "1.4.0");
            EXPECT_EQ (result.projects[0].download, "https://zem-software.example/marivane");
            EXPECT_EQ (result.projects[1].download, "") << "plain http is never offered";
        }
        EXPECT_EQ (server.getRequest().rfind ("GET /update/latest.json HTTP/1.1\r\n", 0), 0u);
    }
}

TEST (UpdateFeedTest, ConnectionFailuresGiveTheConnectText)
{
    const auto closed = loopback_http::loopbackAddress (closedLoopbackPort());
    // Through the test seam: nothing listens there.
    const auto seamResult = PluginUpdateServiceTestAccess::withLoopbackHttp (closed).fetchLatest();
    EXPECT_EQ (seamResult.error, connectionError);
    EXPECT_TRUE (seamResult.projects.empty());

    const juce::String addresses[] = {
        closed,                        // plain http is refused even to a loopback host
        "http://localhost:8080",       // (a setting or product code cannot reach the seam)
        "http://zem-software.example", // plain http to a remote host is refused
        "ftp://127.0.0.1",             // not a web address
        "",                            // no address at all
    };
    for (const auto& address : addresses)
    {
        SCOPED_TRACE (address);
        const auto result = PluginUpdateService (address).fetchLatest();
        EXPECT_EQ (result.error, connectionError);
        EXPECT_TRUE (result.projects.empty());
    }
}

TEST (UpdateFeedTest, FeedAddressUsesTheMakersServerByDefault)
{
    EXPECT_EQ (PluginUpdateService().getFeedAddress(), "https://zem-software.example/update/latest.json");
    EXPECT_EQ (PluginUpdateService ("https://mirror.example/").getFeedAddress(),
               "https://mirror.example/update/latest.json");
    EXPECT_TRUE (PluginUpdateService::isAllowedBaseAddress ("https://zem-software.example"));
    EXPECT_FALSE (PluginUpdateService::isAllowedBaseAddress ("http://localhost:8080"));
    EXPECT_FALSE (PluginUpdateService::isAllowedBaseAddress ("http://[::1]:8080"));
    EXPECT_TRUE (PluginUpdateService::isLoopbackHttpAddress ("http://localhost:8080"));
    EXPECT_TRUE (PluginUpdateService::isLoopbackHttpAddress ("http://[::1]:8080"));
    EXPECT_FALSE (PluginUpdateService::isLoopbackHttpAddress ("http://127.0.0.1.evil.example"));
    EXPECT_FALSE (PluginUpdateService::isLoopbackHttpAddress ("http://localhost@evil.example"));
    EXPECT_FALSE (PluginUpdateService::isLoopbackHttpAddress ("https://127.0.0.1"));
}
} // namespace MARIVANE_UNITY_ID
