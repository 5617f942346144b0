#pragma once

#include <juce_core/juce_core.h>

struct sqlite3;
struct sqlite3_stmt;

/** A thin owner of one SQLite connection.

    Every fallible call returns a bool and, on failure, writes a readable message into the
    `error` argument; nothing throws. SQL text is only ever compiled as written: values from
    outside go through `PluginSQLiteStatement`'s bound parameters, never into the text. A
    connection is opened in SQLite's serialised threading mode with a busy timeout of 5000 ms, so
    it may be used from several threads. Not copyable; movable. */
class PluginSQLiteDatabase
{
public:
    /** SQLite retries a busy database for this long before a statement fails (ms). */
    static constexpr int busyTimeoutMs = 5000;

    PluginSQLiteDatabase() = default;
    ~PluginSQLiteDatabase();

    PluginSQLiteDatabase (const PluginSQLiteDatabase&) = delete;
    PluginSQLiteDatabase& operator= (const PluginSQLiteDatabase&) = delete;
    PluginSQLiteDatabase (PluginSQLiteDatabase&& other) noexcept;
    PluginSQLiteDatabase& operator= (PluginSQLiteDatabase&& other) noexcept;

    /** Opens (creating if needed) the database read-write, serialised, after creating the file's
        parent folders (a failure there surfaces as the open error). Fails with "SQLite database is
        already open" when a connection is held. [any] */
    [[nodiscard]] bool open (const juce::File& databaseFile, juce::String& error);

    /** The same with the caller's SQLite open flags; the parent folder is created only on request.
        A path of ":memory:" opens an in-memory database. [any] */
    [[nodiscard]] bool open (const juce::File& databaseFile,
                             int sqliteOpenFlags,
                             bool createParentDirectory,
                             juce::String& error);

    /** Opens a private in-memory database (":memory:") with the default flags. [any] */
    [[nodiscard]] bool openInMemory (juce::String& error);

    /** Runs one or more statements that take no parameters (schema, transactions). [any] */
    [[nodiscard]] bool exec (const juce::String& sql, juce::String& error);

    /** SQLite's message for the connection, or "database handle is unavailable". [any] */
    [[nodiscard]] juce::String getLastError() const;

    /** True for SQLITE_OK (0); otherwise writes the connection's message and returns false. [any] */
    [[nodiscard]] bool checkResult (int sqliteResult, juce::String& error) const;

    [[nodiscard]] bool isOpen() const noexcept { return handle != nullptr; }

    /** The connection, for statements (null while closed). */
    [[nodiscard]] sqlite3* getHandle() const noexcept { return handle; }

private:
    [[nodiscard]] bool openPath (const juce::String& path, int flags, juce::String& error);

    sqlite3* handle = nullptr;
};

/** One prepared statement on a connection: bind parameters (numbered from 1), step, read columns
    (numbered from 0). Must be destroyed before its database. Not to be shared between threads.
    Not copyable; movable. */
class PluginSQLiteStatement
{
public:
    /** Prepares the SQL text; without a connection writes "database handle is unavailable", and
        when SQLite rejects the text writes its message. Either way the statement then holds
        nothing and later calls fail. [any] */
    PluginSQLiteStatement (const PluginSQLiteDatabase& database,
                           const juce::String& sql,
                           juce::String& error);
    ~PluginSQLiteStatement();

    PluginSQLiteStatement (const PluginSQLiteStatement&) = delete;
    PluginSQLiteStatement& operator= (const PluginSQLiteStatement&) = delete;
    PluginSQLiteStatement (PluginSQLiteStatement&& other) noexcept;
    PluginSQLiteStatement& operator= (PluginSQLiteStatement&& other) noexcept;

    [[nodiscard]] bool isValid() const noexcept { return statement != nullptr; }

    /** Bind parameter number `index` (from 1). Text is bound as UTF-8 that SQLite copies. [any] */
    [[nodiscard]] bool bindDouble (int index, double value, juce::String& error);
    [[nodiscard]] bool bindText (int index, const juce::String& value, juce::String& error);
    [[nodiscard]] bool bindInt (int index, int value, juce::String& error);
    [[nodiscard]] bool bindInt64 (int index, juce::int64 value, juce::String& error);
    [[nodiscard]] bool bindNull (int index, juce::String& error);

    /** One step of a statement that returns no rows: true for SQLITE_DONE (or 0); a row or any error
        writes SQLite's message and returns false. [any] */
    [[nodiscard]] bool execute (juce::String& error);

    /** One step; SQLite's unchanged result code (100 SQLITE_ROW, 101 SQLITE_DONE or an error). [any] */
    [[nodiscard]] int step();

    /** Resets the statement and clears its bindings. [any] */
    void reset();

    /** Columns of the current row (from 0). A NULL column reads as "" / -1 / 0 / 0.0. [any] */
    [[nodiscard]] juce::String getText (int column) const;
    [[nodiscard]] int getInt (int column) const;
    [[nodiscard]] juce::int64 getInt64 (int column) const;
    [[nodiscard]] double getDouble (int column) const;

private:
    [[nodiscard]] bool checkBind (int result, juce::String& error) const;
    [[nodiscard]] bool isNullColumn (int column) const;
    [[nodiscard]] juce::String currentMessage() const;

    sqlite3* database = nullptr;
    sqlite3_stmt* statement = nullptr;
};
