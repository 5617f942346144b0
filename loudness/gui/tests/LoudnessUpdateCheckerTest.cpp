// The product's update check against a loopback server started by each test: the check's states and
// their listeners, the settings notices before and after the fetch (a direct callback, never the
// engine's listeners), the products it keeps and
// the rows it hands the page. The rows and notices arrive on the message thread, which the tests pump.

#include "loudness/gui/update/LoudnessUpdateChecker.h"

#include "framework/tests/LoopbackHttpServer.h"
#include "loudness/engine/LoudnessEngineEventRelay.h"
#include "loudness/engine/LoudnessListener.h"
#include "loudness/processor/LoudnessAudioProcessor.h"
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

// Bound of the waits that guard against a hang; a passing run takes a fraction of it.
constexpr int generousWaitMs = 30000;

const std::string twoProducts = R"feed({"projects":[
    {"name":"ZEM Marivane","version":"6.2.0","download":"https://zem-software.example/marivane"},
    {"name":"ZEM Other","version":"1.0.1","download":"https://zem-software.example/other"}]})feed";

/** Every state change, in order. */
struct StateLog : StateMachine<UpdateCheckState>::StateMachineListener
{
    void stateChanged (UpdateCheckState from, UpdateCheckState to) override
    {
        changes.emplace_back (from, to);
    }
    std::vector<std::pair<UpdateCheckState, UpdateCheckState>> changes;
};

/** Counts the settings notices that would reach a GUI listener through the engine-event relay: the
    checker must send none (its notices go to its own callback). */
struct SettingsNotices : LoudnessListener
{
    void settingsChanged() override { ++count; }
    int count = 0;
};

/** A processor (the manager the checker observes) with a listener on its engine-event relay. */
struct Fixture
{
    Fixture() { processor.getEngineEventRelay().addListener (&notices); }
    ~Fixture() { processor.getEngineEventRelay().removeListener (&notices); }
    LoudnessAudioProcessor processor;
    SettingsNotices notices;
};

/** Runs one check to its end; the rows it delivered. */
std::optional<std::vector<PluginUpdateCheck::Row>> runCheck (LoudnessUpdateChecker& checker)
{
    std::optional<std::vector<PluginUpdateCheck::Row>> rows;
    checker.checkForUpdates ([&] (const auto& delivered) { rows = delivered; });
    EXPECT_EQ (checker.getState(), UpdateCheckState::UPDATE_CHECK_STATE_CHECKING);
    EXPECT_EQ (checker.getProgressText(), LoudnessUpdateChecker::fetchingText);
    if (! pumpUntil ([&] { return rows.has_value(); }))
        ADD_FAILURE() << "the check never delivered its rows";
    return rows;
}
} // namespace

TEST (LoudnessUpdateChecker, AFeedIsKeptAndShownInFeedOrderWithTheStatesAndNoticesAroundIt)
{
    Fixture fixture;
    const auto observersBefore = fixture.processor.getNumObservers();
    OneShotHttpServer server (httpResponse ("200 OK", twoProducts));
    ASSERT_GT (server.getPort(), 0);
    {
        LoudnessUpdateChecker checker (fixture.processor,
                                       PluginUpdateServiceTestAccess::loopback (server.getPort()));
        EXPECT_EQ (fixture.processor.getNumObservers(), observersBefore + 1);
        EXPECT_EQ (checker.interfaces.engine, &fixture.processor.getEngine())
            << "the manager handed it the engine";
        EXPECT_EQ (checker.getState(), UpdateCheckState::UPDATE_CHECK_STATE_IDLE_OR_FAILED);
        EXPECT_EQ (checker.getProgressText(), LoudnessUpdateChecker::initialText);
        StateLog log;
        checker.addListener (&log);
        int callbacks = 0;
        checker.onSettingsChanged = [&] { ++callbacks; };

        const auto rows = runCheck (checker);
        ASSERT_TRUE (rows.has_value());
        ASSERT_EQ (rows->size(), 2u);
        EXPECT_EQ ((*rows)[0].name, "ZEM Marivane");
        EXPECT_EQ ((*rows)[1].version, "1.0.1");
        ASSERT_EQ (checker.getEntries().size(), 2u);
        EXPECT_EQ (checker.getEntries()[1].name, "ZEM Other");
        EXPECT_EQ (checker.getState(), UpdateCheckState::UPDATE_CHECK_STATE_DONE);
        const std::vector<std::pair<UpdateCheckState, UpdateCheckState>> expected {
            { UpdateCheckState::UPDATE_CHECK_STATE_IDLE_OR_FAILED,
              UpdateCheckState::UPDATE_CHECK_STATE_CHECKING },
            { UpdateCheckState::UPDATE_CHECK_STATE_CHECKING, UpdateCheckState::UPDATE_CHECK_STATE_DONE }
        };
        EXPECT_EQ (log.changes, expected);
        EXPECT_EQ (callbacks, 2) << "the settings notice when the check starts and when it ends";
        (void) pumpUntil ([] { return false; }, 50); // any relayed notice would arrive meanwhile
        EXPECT_EQ (fixture.notices.count, 0) << "nothing leaves through the engine's listeners";
        checker.removeListener (&log);
    }
    EXPECT_EQ (fixture.processor.getNumObservers(), observersBefore) << "the checker unregisters as it goes";
}

// Every way a check can fail ends in state idle with exactly one failure row, and a check that follows
// a successful one starts from no products (the table never mixes two checks).
TEST (LoudnessUpdateChecker, FailuresLeaveOneFailureRowAndNoProducts)
{
    Fixture fixture;
    struct Case
    {
        const char* label;
        std::string response; // empty: nothing listens
    };
    const Case cases[] = {
        { "closed port", {} },
        { "malformed feed", httpResponse ("200 OK", "{\"projects\": [") },
        { "no product list", httpResponse ("200 OK", "{\"items\": []}") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        OneShotHttpServer good (httpResponse ("200 OK", twoProducts));
        LoudnessUpdateChecker checker (fixture.processor,
                                       PluginUpdateServiceTestAccess::loopback (good.getPort()));
        ASSERT_TRUE (runCheck (checker).has_value());
        ASSERT_EQ (checker.getEntries().size(), 2u);

        std::optional<OneShotHttpServer> bad;
        int port = closedLoopbackPort();
        if (! c.response.empty())
        {
            bad.emplace (c.response);
            port = bad->getPort();
        }
        LoudnessUpdateChecker failing (fixture.processor, PluginUpdateServiceTestAccess::loopback (port));
        const auto rows = runCheck (failing);
        ASSERT_TRUE (rows.has_value());
        ASSERT_EQ (rows->size(), 1u);
        EXPECT_EQ ((*rows)[0].name, PluginUpdateCheck::failureName);
        EXPECT_EQ ((*rows)[0].version, PluginUpdateCheck::failureVersion);
        EXPECT_EQ ((*rows)[0].download, PluginUpdateCheck::makerWebSite);
        EXPECT_TRUE (failing.getEntries().empty());
        EXPECT_EQ (failing.getState(), UpdateCheckState::UPDATE_CHECK_STATE_IDLE_OR_FAILED);
    }
}

// An empty product list is a successful check with an empty table; a cancel ends a check against a
// server that never answers at once, back to idle with the failure row.
TEST (LoudnessUpdateChecker, AnEmptyFeedIsDoneAndACancelEndsAStalledCheckAtOnce)
{
    Fixture fixture;
    {
        OneShotHttpServer server (httpResponse ("200 OK", "{\"projects\": []}"));
        LoudnessUpdateChecker checker (fixture.processor,
                                       PluginUpdateServiceTestAccess::loopback (server.getPort()));
        const auto rows = runCheck (checker);
        ASSERT_TRUE (rows.has_value());
        EXPECT_TRUE (rows->empty());
        EXPECT_EQ (checker.getState(), UpdateCheckState::UPDATE_CHECK_STATE_DONE);
    }
    {
        OneShotHttpServer silent (std::string(), generousWaitMs); // accepts and never answers
        LoudnessUpdateChecker checker (fixture.processor,
                                       PluginUpdateServiceTestAccess::loopback (silent.getPort()));
        std::optional<std::vector<PluginUpdateCheck::Row>> rows;
        checker.checkForUpdates ([&] (const auto& delivered) { rows = delivered; });
        EXPECT_TRUE (checker.isChecking());
        checker.cancel();
        ASSERT_TRUE (rows.has_value()) << "a cancel delivers its rows at once";
        ASSERT_EQ (rows->size(), 1u);
        EXPECT_EQ ((*rows)[0].note, PluginUpdateService::cancelledError);
        EXPECT_EQ (checker.getState(), UpdateCheckState::UPDATE_CHECK_STATE_IDLE_OR_FAILED);
        EXPECT_FALSE (checker.isChecking());
    }
}
} // namespace MARIVANE_UNITY_ID
