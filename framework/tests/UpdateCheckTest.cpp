// The update check on its worker thread and the update table, against a loopback server started by
// each test: a fixture feed, a closed port, a malformed feed, a server that never answers. The rows
// arrive on the message thread, which the tests pump.

#include "framework/core/update/PluginUpdateCheck.h"
#include "framework/gui/components/PluginUpdatePanel.h"
#include "framework/tests/LoopbackHttpServer.h"
#include "tests/support/MessagePumping.h"

#include <gtest/gtest.h>

#include <optional>

namespace MARIVANE_UNITY_ID
{

namespace
{
using loopback_http::closedLoopbackPort;
using loopback_http::httpResponse;
using loopback_http::OneShotHttpServer;

// Bounds of the waits that guard against a hang; a passing run takes a fraction of them.
constexpr int generousWaitMs = 30000;

const std::string fixtureFeed = R"feed({"projects":[
    {"name":"ZEM Marivane","version":"6.2.0","download":"https://zem-software.example/marivane"},
    {"name":"ZEM Other","version":"1.0.1","download":"http://zem-software.example/other"},
    {"name":"ZEM Third","version":"0.9","download":"javascript:alert(1)"}]})feed";

struct FailureCase
{
    const char* label;
    std::string response; // empty: nothing listens
    const char* reason;
};
} // namespace

TEST (UpdateCheck, FixtureFeedFillsTheTableInFeedOrder)
{
    OneShotHttpServer server (httpResponse ("200 OK", fixtureFeed));
    ASSERT_GT (server.getPort(), 0);
    PluginUpdatePanel panel (PluginUpdateServiceTestAccess::loopback (server.getPort()));
    panel.setSize (860, 300);
    panel.startCheck();
    EXPECT_TRUE (panel.isChecking());
    EXPECT_FALSE (panel.getCheckButton().isEnabled()) << "one check at a time";
    EXPECT_EQ (panel.getStatusText(), PluginUpdatePanel::checkingText);
    ASSERT_TRUE (pumpUntil ([&] { return ! panel.isChecking(); }));

    const auto& rows = panel.getRows();
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0].name, "ZEM Marivane");
    EXPECT_EQ (rows[0].version, "6.2.0");
    EXPECT_EQ (rows[1].name, "ZEM Other");
    EXPECT_EQ (rows[2].name, "ZEM Third");
    EXPECT_EQ (panel.getTable().getModel()->getNumRows(), 3);
    EXPECT_TRUE (panel.getCheckButton().isEnabled());
    EXPECT_FALSE (panel.getCancelButton().isEnabled());

    // Only the https address becomes a link; the http and script addresses are not even shown.
    panel.getTable().updateContent();
    auto* link = panel.getDownloadLink (0);
    ASSERT_NE (link, nullptr);
    EXPECT_EQ (link->getURL().toString (false), "https://zem-software.example/marivane");
    EXPECT_EQ (panel.getDownloadLink (1), nullptr);
    EXPECT_EQ (panel.getDownloadLink (2), nullptr);
    EXPECT_EQ (rows[1].download, "");
    EXPECT_EQ (rows[2].download, "");
    EXPECT_EQ (server.getRequest().rfind ("GET /update/latest.json HTTP/1.1\r\n", 0), 0u);
}

TEST (UpdateCheck, AFailureLeavesOneRowThatSaysWhy)
{
    const FailureCase cases[] = {
        { "closed port", {}, PluginUpdateService::connectionError },
        { "malformed feed",
          httpResponse ("200 OK", "{\"projects\":[{\"name\":"),
          PluginUpdateService::invalidDataError },
        { "no product list",
          httpResponse ("200 OK", "{\"version\":2}"),
          PluginUpdateService::noProductListError },
        { "server that accepts and never answers", "hold", PluginUpdateService::timeoutError },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const bool holds = c.response == "hold";
        std::optional<OneShotHttpServer> server;
        int port = closedLoopbackPort();
        if (! c.response.empty())
        {
            server.emplace (holds ? std::string() : c.response, holds ? generousWaitMs : 0);
            port = server->getPort();
        }
        PluginUpdatePanel panel (PluginUpdateServiceTestAccess::loopback (port));
        // A table left from an earlier check is replaced, never mixed with the new rows.
        panel.startCheck();
        ASSERT_TRUE (pumpUntil ([&] { return ! panel.isChecking(); }));

        const auto& rows = panel.getRows();
        ASSERT_EQ (rows.size(), 1u);
        EXPECT_EQ (rows[0].name, PluginUpdateCheck::failureName);
        EXPECT_EQ (rows[0].version, "-");
        EXPECT_EQ (rows[0].download, PluginUpdateCheck::makerWebSite);
        EXPECT_EQ (rows[0].note, c.reason);
        EXPECT_EQ (panel.getStatusText(), c.reason) << "the reason is shown beside the buttons too";
    }
}

TEST (UpdateCheck, CancelEndsTheCheckAtOnceAndDropsItsLateResult)
{
    // The server holds the connection: the fetch would wait for its time-outs.
    OneShotHttpServer server ({}, generousWaitMs);
    PluginUpdatePanel panel (PluginUpdateServiceTestAccess::loopback (server.getPort()));
    panel.startCheck();
    ASSERT_TRUE (pumpUntil ([&] { return server.wasConnected(); }));

    panel.cancelCheck(); // returns at once: no wait for the worker, no message loop needed
    EXPECT_FALSE (panel.isChecking());
    ASSERT_EQ (panel.getRows().size(), 1u);
    EXPECT_EQ (panel.getRows()[0].name, PluginUpdateCheck::failureName);
    EXPECT_EQ (panel.getRows()[0].note, PluginUpdateService::cancelledError);

    // A new check right away gets its own rows only (the cancelled worker's are dropped).
    OneShotHttpServer second (httpResponse ("200 OK", fixtureFeed));
    PluginUpdateCheck check (PluginUpdateServiceTestAccess::loopback (second.getPort()));
    std::vector<std::vector<PluginUpdateCheck::Row>> deliveries;
    check.start ([&] (const auto& rows) { deliveries.push_back (rows); });
    ASSERT_TRUE (pumpUntil ([&] { return ! check.isChecking(); }));
    pumpUntil ([] { return false; }, 200); // anything late would arrive now
    ASSERT_EQ (deliveries.size(), 1u);
    ASSERT_EQ (deliveries[0].size(), 3u);
    EXPECT_EQ (deliveries[0][0].name, "ZEM Marivane");
    // The cancelled check's own table kept the cancel row: nothing of its worker arrived later.
    ASSERT_EQ (panel.getRows().size(), 1u);
    EXPECT_EQ (panel.getRows()[0].note, PluginUpdateService::cancelledError);
    EXPECT_TRUE (panel.getCheckButton().isEnabled());
}

TEST (UpdateCheck, DestroyedWhileCheckingNeitherWaitsForTheServerNorDeliversLater)
{
    OneShotHttpServer server ({}, generousWaitMs);
    int deliveries = 0;
    {
        PluginUpdateCheck check (PluginUpdateServiceTestAccess::loopback (server.getPort()));
        check.start ([&] (const auto&) { ++deliveries; });
        ASSERT_TRUE (pumpUntil ([&] { return server.wasConnected(); }));
        // The destructor aborts the connection and joins the worker; the server still holds on.
    }
    EXPECT_TRUE (server.wasConnected());
    pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (deliveries, 0);
}

TEST (UpdateCheck, PlainHttpIsRefusedWithoutTheTestSeam)
{
    OneShotHttpServer server (httpResponse ("200 OK", fixtureFeed));
    PluginUpdateCheck check (PluginUpdateService (loopback_http::loopbackAddress (server.getPort())));
    std::vector<PluginUpdateCheck::Row> rows;
    bool delivered = false;
    check.start ([&] (const auto& result) {
        rows = result;
        delivered = true;
    });
    ASSERT_TRUE (pumpUntil ([&] { return delivered; }));
    ASSERT_EQ (rows.size(), 1u);
    EXPECT_EQ (rows[0].note, PluginUpdateService::connectionError);
    EXPECT_FALSE (server.wasConnected()) << "no connection is even attempted";
}
} // namespace MARIVANE_UNITY_ID
