/*
 * Drives the SQLite wrapper against real databases, in memory or in a temporary folder. Data goes
 * in through bound parameters and comes back through stepped selects. Each test opens its own
 * connection, so nothing carries over between tests. The usual order is open, create the schema
 * with exec, prepare, bind, execute or step, and reset before a statement is run again. Failures
 * come back as a false result or an invalid object plus a message in the caller's string, and the
 * tests check both.
 */
#include "framework/core/sqlite/PluginSQLiteDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

namespace MARIVANE_UNITY_ID
{

namespace
{
/** A temporary folder removed at the end of the test. */
struct TempFolder
{
    // createTempFile only picks an unused name, so the folder has to be created here.
    TempFolder() : folder (juce::File::createTempFile ("sqlite-test")) { folder.createDirectory(); }
    // Tests declare the folder before their databases. Destruction runs in reverse order, so the
    // databases are gone before their files are deleted.
    ~TempFolder() { folder.deleteRecursively(); }
    juce::File folder;
};

// A failed ASSERT in this helper only leaves the helper, and the calling test runs on. SQLite
// numbers the id column itself, so sorting by id later gives the insertion order.
void createTable (PluginSQLiteDatabase& db)
{
    juce::String error;
    ASSERT_TRUE (
        db.exec ("CREATE TABLE items (id INTEGER PRIMARY KEY, label TEXT, amount REAL, big INTEGER);", error))
        << error;
}

// Prepares a new statement for each row. Bind positions count from 1, whereas the column getters
// used by the tests count from 0.
void insertRow (PluginSQLiteDatabase& db, const juce::String& label, double amount, juce::int64 big)
{
    juce::String error;
    PluginSQLiteStatement insert (db, "INSERT INTO items (label, amount, big) VALUES (?, ?, ?);", error);
    ASSERT_TRUE (insert.isValid()) << error;
    ASSERT_TRUE (insert.bindText (1, label, error)) << error;
    ASSERT_TRUE (insert.bindDouble (2, amount, error)) << error;
    ASSERT_TRUE (insert.bindInt64 (3, big, error)) << error;
    ASSERT_TRUE (insert.execute (error)) << error;
}
} // namespace

// Runs the same rows through an in-memory database and then through a file. The loop body creates
// a new connection each time, so the second pass starts with an empty table.
TEST (SqliteTest, BoundTextRoundTripsUnchangedInMemoryAndOnDisk)
{
    // Values that would break or inject SQL if they were pasted into the statement text.
    const juce::String values[] = {
        "it's \"quoted\"; DROP TABLE items; --",
        "'); DELETE FROM items; --",
        juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x8e\xa7"),
        "",
        "semi;colons;everywhere;;",
    };

    TempFolder temp;
    for (const bool onDisk : { false, true })
    {
        // Names the storage in any failure message, as both passes run the same checks.
        SCOPED_TRACE (onDisk ? "temporary file" : "in memory");
        PluginSQLiteDatabase db;
        juce::String error;
        ASSERT_TRUE (onDisk ? db.open (temp.folder.getChildFile ("roundtrip.db"), error)
                            : db.openInMemory (error))
            << error;
        createTable (db);

        // Shifted by 20 bits before each insert, so the rows hold 2^20, 2^40, 2^60 and then 0 once
        // the bit has left the top. 2^40 and 2^60 do not fit in 32 bits, so a cut to int on the
        // way would show.
        juce::int64 big = 1;
        for (const auto& value : values)
            insertRow (db, value, 0.25, big <<= 20);

        PluginSQLiteStatement select (db, "SELECT label, amount, big FROM items ORDER BY id;", error);
        ASSERT_TRUE (select.isValid()) << error;
        // Starts the same shift sequence again, so each row is compared with the number it was
        // inserted with.
        big = 1;
        for (const auto& value : values)
        {
            SCOPED_TRACE (value);
            ASSERT_EQ (select.step(), SQLITE_ROW);
            EXPECT_EQ (select.getText (0), value);
            EXPECT_DOUBLE_EQ (select.getDouble (1), 0.25);
            EXPECT_EQ (select.getInt64 (2), big <<= 20);
        }
        // One step past the last value must find no further row.
        EXPECT_EQ (select.step(), SQLITE_DONE);

        // The table survived every value.
        PluginSQLiteStatement count (db, "SELECT COUNT(*) FROM items;", error);
        ASSERT_EQ (count.step(), SQLITE_ROW);
        EXPECT_EQ (count.getInt (0), static_cast<int> (std::size (values)));
    }
}

// Runs one prepared insert three times. The rows become all NULL, all NULL, and NULL except for a
// big of -7.
TEST (SqliteTest, ReusedStatementAndNullColumns)
{
    PluginSQLiteDatabase db;
    juce::String error;
    ASSERT_TRUE (db.openInMemory (error)) << error;
    createTable (db);

    PluginSQLiteStatement insert (db, "INSERT INTO items (label, amount, big) VALUES (?1, ?2, ?3);", error);
    ASSERT_TRUE (insert.bindNull (1, error) && insert.bindNull (2, error) && insert.bindNull (3, error))
        << error;
    ASSERT_TRUE (insert.execute (error)) << error;
    insert.reset(); // clears the bindings too: the next row is NULL without binding anything
    ASSERT_TRUE (insert.execute (error)) << error;
    insert.reset();
    // Binds the third parameter alone, so label and amount stay NULL in this row.
    ASSERT_TRUE (insert.bindInt (3, -7, error)) << error;
    ASSERT_TRUE (insert.execute (error)) << error;

    // Selects big twice to give getInt and getInt64 a column each.
    PluginSQLiteStatement select (db, "SELECT label, amount, big, big FROM items ORDER BY id;", error);
    for (int row = 0; row < 2; ++row)
    {
        SCOPED_TRACE (row);
        ASSERT_EQ (select.step(), SQLITE_ROW);
        EXPECT_EQ (select.getText (0), juce::String());
        EXPECT_EQ (select.getDouble (1), 0.0);
        // A caller of getInt therefore cannot tell a NULL from a stored -1.
        EXPECT_EQ (select.getInt (2), -1) << "a NULL reads as -1 through getInt";
        EXPECT_EQ (select.getInt64 (3), 0) << "and as 0 through getInt64";
    }
    ASSERT_EQ (select.step(), SQLITE_ROW);
    EXPECT_EQ (select.getInt (2), -7);
    EXPECT_EQ (select.getInt64 (3), -7);
}

// Walks through the failure paths on a closed and an open connection. The message is cleared
// before most calls, so a text found afterwards comes from the call just made.
TEST (SqliteTest, FailuresReportMessagesAndKeepTheConnection)
{
    juce::String error;

    PluginSQLiteDatabase closed;
    EXPECT_FALSE (closed.exec ("SELECT 1;", error));
    EXPECT_EQ (error, "database handle is unavailable");
    EXPECT_EQ (closed.getLastError(), "database handle is unavailable");

    error.clear();
    // The constructor reports a failed prepare through isValid and the message, so callers have to
    // check before using the statement.
    PluginSQLiteStatement onClosed (closed, "SELECT 1;", error);
    EXPECT_FALSE (onClosed.isValid());
    EXPECT_EQ (error, "database handle is unavailable");
    error.clear();
    EXPECT_FALSE (onClosed.bindInt (1, 1, error));
    EXPECT_FALSE (error.isEmpty());
    EXPECT_NE (onClosed.step(), SQLITE_ROW);
    onClosed.reset(); // harmless without a statement

    PluginSQLiteDatabase db;
    ASSERT_TRUE (db.openInMemory (error)) << error;
    // exec runs several statements from one string. An in-memory database lives only as long as
    // its connection, so the 42 read at the end shows that the handle was never replaced.
    ASSERT_TRUE (db.exec ("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (42);", error)) << error;

    error.clear();
    // A second open is refused and leaves the current connection as it is.
    EXPECT_FALSE (db.openInMemory (error));
    EXPECT_EQ (error, "SQLite database is already open");
    error.clear();
    EXPECT_FALSE (
        db.open (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("x.db"), error));
    EXPECT_EQ (error, "SQLite database is already open");

    error.clear();
    EXPECT_FALSE (db.exec ("SELEKT nonsense;", error));
    EXPECT_TRUE (error.contains ("syntax error")) << error;

    error.clear();
    // The table is looked up when the statement is prepared, so the error appears here and not at
    // the first step.
    PluginSQLiteStatement bad (db, "SELECT * FROM missing_table;", error);
    EXPECT_FALSE (bad.isValid());
    EXPECT_TRUE (error.contains ("no such table")) << error;
    error.clear();
    EXPECT_FALSE (bad.bindText (1, "x", error));
    EXPECT_FALSE (error.isEmpty());
    EXPECT_EQ (bad.step(), SQLITE_MISUSE);

    PluginSQLiteStatement select (db, "SELECT x FROM t;", error);
    error.clear();
    EXPECT_FALSE (select.execute (error)) << "a statement that returns a row is not a plain execute";
    EXPECT_FALSE (error.isEmpty());

    // The statement has one parameter, so position 2 is out of range.
    PluginSQLiteStatement outOfRange (db, "SELECT ?;", error);
    error.clear();
    EXPECT_FALSE (outOfRange.bindInt (2, 1, error));
    EXPECT_FALSE (error.isEmpty());

    EXPECT_TRUE (db.checkResult (SQLITE_OK, error));
    EXPECT_FALSE (db.checkResult (SQLITE_ERROR, error));

    // The first connection still works after all of that.
    PluginSQLiteStatement check (db, "SELECT x FROM t;", error);
    ASSERT_EQ (check.step(), SQLITE_ROW);
    EXPECT_EQ (check.getInt (0), 42);
}

// SQLite can create a database file but not the folders above it. The wrapper's short open does
// that, and the long form does so only on request.
TEST (SqliteTest, OpenCreatesMissingFoldersOnlyWhenAsked)
{
    TempFolder temp;
    const auto nested = temp.folder.getChildFile ("a/b/c/settings.db");
    juce::String error;

    {
        PluginSQLiteDatabase db;
        // The flags allow creating the file, so the missing folders are what makes this fail.
        EXPECT_FALSE (db.open (nested, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, false, error));
        EXPECT_TRUE (error.startsWith ("Failed to open SQLite database: ")) << error;
        // sqlite3_open_v2 can hand back a handle even on failure, and that must not count as open.
        EXPECT_FALSE (db.isOpen());
    }
    {
        PluginSQLiteDatabase db;
        ASSERT_TRUE (db.open (nested, error)) << error;
        // SQLite may put off creating the file until first use. Writing a table forces it.
        ASSERT_TRUE (db.exec ("CREATE TABLE t (x TEXT);", error)) << error;
    }
    EXPECT_TRUE (nested.existsAsFile());

    // Read-only open of a file that does not exist fails without creating it.
    PluginSQLiteDatabase readOnly;
    const auto absent = temp.folder.getChildFile ("absent.db");
    EXPECT_FALSE (readOnly.open (absent, SQLITE_OPEN_READONLY, false, error));
    EXPECT_FALSE (absent.exists());
}

TEST (SqliteTest, BusyDatabaseWaitsForTheOtherConnection)
{
    // Two connections on one file: the second writer waits (busy timeout) instead of failing at
    // once while the first holds a write transaction for a moment.
    TempFolder temp;
    const auto file = temp.folder.getChildFile ("busy.db");
    juce::String error;
    PluginSQLiteDatabase first, second;
    ASSERT_TRUE (first.open (file, error)) << error;
    ASSERT_TRUE (second.open (file, error)) << error;
    ASSERT_TRUE (first.exec ("CREATE TABLE t (x INTEGER);", error)) << error;

    // BEGIN IMMEDIATE takes the write lock at once, so it is held before the other connection
    // tries to write.
    ASSERT_TRUE (first.exec ("BEGIN IMMEDIATE; INSERT INTO t VALUES (1);", error)) << error;
    // The thread uses the first connection and its own error string, while the main thread works
    // with the second connection until the join.
    std::thread committer ([&first] {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        juce::String commitError;
        EXPECT_TRUE (first.exec ("COMMIT;", commitError)) << commitError;
    });

    juce::String secondError;
    PluginSQLiteStatement insert (second, "INSERT INTO t VALUES (?);", secondError);
    ASSERT_TRUE (insert.bindInt (1, 2, secondError)) << secondError;
    // Blocks for up to about 200 ms until the commit. Without a busy timeout SQLite would return
    // SQLITE_BUSY at once.
    EXPECT_TRUE (insert.execute (secondError)) << secondError;
    committer.join();

    PluginSQLiteStatement count (second, "SELECT COUNT(*) FROM t;", secondError);
    ASSERT_EQ (count.step(), SQLITE_ROW);
    // One row came from each connection.
    EXPECT_EQ (count.getInt (0), 2);
}

// Moving hands the handle over and leaves the source empty. If both objects kept it, both would
// release the same handle when destroyed.
TEST (SqliteTest, MovedObjectsKeepSingleOwnership)
{
    juce::String error;
    PluginSQLiteDatabase a;
    ASSERT_TRUE (a.openInMemory (error)) << error;
    PluginSQLiteDatabase b (std::move (a));
    EXPECT_FALSE (a.isOpen()); // NOLINT(bugprone-use-after-move): moved-from state is specified
    ASSERT_TRUE (b.isOpen());

    PluginSQLiteStatement s (b, "SELECT 5;", error);
    // The statement moves after it was prepared and must still run from its new owner.
    PluginSQLiteStatement t (std::move (s));
    EXPECT_FALSE (s.isValid()); // NOLINT(bugprone-use-after-move)
    ASSERT_EQ (t.step(), SQLITE_ROW);
    EXPECT_EQ (t.getInt (0), 5);
}
} // namespace MARIVANE_UNITY_ID
