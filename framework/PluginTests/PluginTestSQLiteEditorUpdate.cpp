// Three small framework suites: SQLite inside the plug-in, the locking discipline of a registry of
// live editor instances walked by other threads, and the update-feed parser.

#include "framework/PluginTests/PluginTest.h"

#include "framework/core/update/PluginUpdateService.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <set>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace
{
using PluginTest::require;

constexpr int numEditorInstances = 20000;
constexpr int numEditorWalkers = 3;

// The maker's download page, named by both fixture entries and the check.
constexpr const char* downloadAddress = "https://zem-software.example/download/";

/** Finalises the statement and closes the database on every way out. */
struct SQLiteSession
{
    SQLiteSession() = default;
    ~SQLiteSession()
    {
        if (statement != nullptr)
            sqlite3_finalize (statement);
        if (database != nullptr)
            sqlite3_close (database);
    }
    SQLiteSession (const SQLiteSession&) = delete;
    SQLiteSession& operator= (const SQLiteSession&) = delete;

    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;
};

void executeStatement (sqlite3* database, const char* sql)
{
    char* error = nullptr;
    const int result = sqlite3_exec (database, sql, nullptr, nullptr, &error);
    const std::string text =
        std::string ("expected SQLite statement to execute: ") + (error != nullptr ? error : "");
    sqlite3_free (error);
    require (result == SQLITE_OK, text);
}

juce::String fixtureFeed()
{
    return juce::String (R"({"projects": [)") + R"({"name": "Pellory", "version": "1.2.3", "download": ")" +
           downloadAddress + R"("}, {"name": 42, "version": "ignored", "download": ")" + downloadAddress +
           R"("}]})";
}
} // namespace

void PluginTest::runSQLiteTest()
{
    SQLiteSession session;
    require (sqlite3_open (":memory:", &session.database) == SQLITE_OK,
             "expected SQLite in-memory database to open");
    require (session.database != nullptr, "expected SQLite database handle to be populated");

    executeStatement (session.database,
                      "create table plugin_test (id integer primary key, name text not null)");
    executeStatement (session.database, "insert into plugin_test (name) values ('zem')");

    require (
        sqlite3_prepare_v2 (
            session.database, "select name from plugin_test where id = 1", -1, &session.statement, nullptr) ==
            SQLITE_OK,
        "expected SQLite select statement to prepare");
    require (sqlite3_step (session.statement) == SQLITE_ROW, "expected SQLite row to be returned");
    const auto* text = sqlite3_column_text (session.statement, 0);
    require (text != nullptr, "expected SQLite text column to be populated");
    require (std::strcmp (reinterpret_cast<const char*> (text), "zem") == 0,
             "expected SQLite text column to round-trip");
    require (sqlite3_step (session.statement) == SQLITE_DONE, "expected SQLite result set to be exhausted");
}

void PluginTest::runEditorInstancesTest()
{
    // Each instance is one byte: its address is its identity, its value the destroyed flag. The
    // sentinel stays registered and alive, so every walk reaches at least one instance.
    std::vector<std::atomic<unsigned char>> instances (numEditorInstances);
    std::atomic<unsigned char> sentinel { 0 };
    std::mutex registryMutex;
    std::set<const std::atomic<unsigned char>*> registry { &sentinel };
    std::atomic<std::uint32_t> reached { 0 };
    std::atomic<std::uint32_t> reachedAfterRemoval { 0 };
    std::atomic<bool> stop { false };

    std::vector<std::thread> walkers;
    for (int i = 0; i < numEditorWalkers; ++i)
        walkers.emplace_back ([&] {
            while (! stop.load())
            {
                {
                    const std::lock_guard<std::mutex> lock (registryMutex);
                    for (const auto* instance : registry)
                    {
                        ++reached;
                        if (instance->load() != 0)
                            ++reachedAfterRemoval;
                    }
                }
                // A mutex is not fair: walkers that take it again at once starve the registering
                // thread on a machine with few cores.
                std::this_thread::yield();
            }
        });

    // Every registration and removal is checked by the walks around it; on a machine with few cores
    // each yield hands the core to the walkers, so the loop also ends after two seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2);
    for (auto& instance : instances)
    {
        if (std::chrono::steady_clock::now() > deadline)
            break;
        {
            const std::lock_guard<std::mutex> lock (registryMutex);
            registry.insert (&instance);
        }
        sched_yield();
        {
            const std::lock_guard<std::mutex> lock (registryMutex);
            registry.erase (&instance);
        }
        // Destroyed only once it has left the registry: no walker may meet it afterwards.
        instance.store (1);
    }

    // On a loaded machine the walkers may not have been scheduled yet: the check is about walks that
    // happen, so wait for the first one (the sentinel makes every walk count) before stopping them.
    while (reached.load() == 0)
        std::this_thread::yield();
    stop.store (true);
    for (auto& walker : walkers)
        walker.join();

    const auto message = "editor walks across threads: reached=" + std::to_string (reached.load()) +
                         ", reached after removal=" + std::to_string (reachedAfterRemoval.load());
    PluginTests::expect (reached.load() > 0 && reachedAfterRemoval.load() == 0,
                         message,
                         __FILE__,
                         __LINE__,
                         "runEditorInstancesTest");
}

void PluginTest::runUpdateFeedTest()
{
    const auto feed = PluginUpdateService::parseLatest (fixtureFeed());
    require (feed.error.isEmpty(), "expected a valid update feed to parse");
    require (feed.projects.size() == 1, "expected malformed update entries to be ignored");
    require (feed.projects[0].name == "Pellory", "expected the update product name to be retained");
    require (feed.projects[0].version == "1.2.3", "expected the update version to be retained");
    require (feed.projects[0].download == downloadAddress, "expected the update download URL to be retained");

    const auto notJson = PluginUpdateService::parseLatest ("not json");
    const auto noList = PluginUpdateService::parseLatest ("{}");
    require (notJson.error.isNotEmpty(), "expected invalid update JSON to fail");
    require (noList.error.isNotEmpty(), "expected an update feed without a product list to fail");
}
