/*
 * Wraps one SQLite connection and the statements prepared on it, turning result codes into a bool
 * and a copied message. Both open routes end in openPath, which stores a connection only once
 * SQLite has opened it. A statement borrows the raw connection pointer, prepares its text in the
 * constructor, then goes through bind, step and column reads, with reset before it is bound and
 * run again. The connection must therefore outlive its statements, and a failure message has to be
 * fetched before another call on the same connection replaces it.
 */
#include "framework/core/sqlite/PluginSQLiteDatabase.h"

#include <sqlite3.h>

#include <utility>

namespace
{
constexpr const char* noHandleMessage = "database handle is unavailable";
constexpr const char* alreadyOpenMessage = "SQLite database is already open";
constexpr const char* openFailedPrefix = "Failed to open SQLite database: ";
constexpr int defaultOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
constexpr const char* inMemoryPath = ":memory:";

// SQLite owns the message buffer and may overwrite it on the next call, so the text is copied into
// a juce::String at once. A null handle gets the fixed message instead.
juce::String messageOf (sqlite3* handle)
{
    return handle != nullptr ? juce::String::fromUTF8 (sqlite3_errmsg (handle))
                             : juce::String (noHandleMessage);
}
} // namespace

//==============================================================================
PluginSQLiteDatabase::~PluginSQLiteDatabase()
{
    // sqlite3_close refuses to close a connection that still has unfinalised statements, which is
    // why those must be destroyed first.
    if (handle != nullptr)
        sqlite3_close (handle);
}

// Leaves the source null, so its destructor closes nothing and the connection keeps a single
// owner.
PluginSQLiteDatabase::PluginSQLiteDatabase (PluginSQLiteDatabase&& other) noexcept
    : handle (std::exchange (other.handle, nullptr))
{}

PluginSQLiteDatabase& PluginSQLiteDatabase::operator= (PluginSQLiteDatabase&& other) noexcept
{
    if (this != &other)
    {
        // The connection already held is closed before the new one replaces it; the
        // self-assignment test above keeps an object from closing the connection it is about to
        // keep.
        if (handle != nullptr)
            sqlite3_close (handle);
        handle = std::exchange (other.handle, nullptr);
    }
    return *this;
}

bool PluginSQLiteDatabase::open (const juce::File& databaseFile, juce::String& error)
{
    return open (databaseFile, defaultOpenFlags, true, error);
}

bool PluginSQLiteDatabase::open (const juce::File& databaseFile,
                                 int sqliteOpenFlags,
                                 bool createParentDirectory,
                                 juce::String& error)
{
    // Checked before the folder is created, so a refused call leaves both the disk and the current
    // connection untouched.
    if (handle != nullptr)
    {
        error = alreadyOpenMessage;
        return false;
    }
    if (createParentDirectory)
        (void) databaseFile.getParentDirectory().createDirectory(); // a failure shows as the open error
    return openPath (databaseFile.getFullPathName(), sqliteOpenFlags, error);
}

bool PluginSQLiteDatabase::openInMemory (juce::String& error)
{
    if (handle != nullptr)
    {
        error = alreadyOpenMessage;
        return false;
    }
    return openPath (inMemoryPath, defaultOpenFlags, error);
}

bool PluginSQLiteDatabase::openPath (const juce::String& path, int flags, juce::String& error)
{
    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2 (path.toRawUTF8(), &opened, flags, nullptr);
    if (result == SQLITE_OK && opened != nullptr)
    {
        // The member is set only on success, so after a failed attempt the object is still closed
        // and open may be tried again.
        handle = opened;
        sqlite3_busy_timeout (handle, busyTimeoutMs);
        return true;
    }

    // SQLite usually hands back a handle even when opening fails, and that handle holds the
    // reason. The message must be read before the handle is closed, and the close is still
    // required to release it.
    error = openFailedPrefix + messageOf (opened);
    if (opened != nullptr)
        sqlite3_close (opened);
    return false;
}

bool PluginSQLiteDatabase::exec (const juce::String& sql, juce::String& error)
{
    if (handle == nullptr)
    {
        error = noHandleMessage;
        return false;
    }

    char* message = nullptr;
    // SQLite stops at the first statement that fails; the ones before it stay in effect unless the
    // text or the caller opened a transaction.
    const int result = sqlite3_exec (handle, sql.toRawUTF8(), nullptr, nullptr, &message);
    if (result != SQLITE_OK)
        error = message != nullptr ? juce::String::fromUTF8 (message) : messageOf (handle);
    // The message was allocated by SQLite and must be released with its own function, which
    // accepts null when there was no error.
    sqlite3_free (message);
    return result == SQLITE_OK;
}

juce::String PluginSQLiteDatabase::getLastError() const
{
    return messageOf (handle);
}

bool PluginSQLiteDatabase::checkResult (int sqliteResult, juce::String& error) const
{
    if (sqliteResult == SQLITE_OK)
        return true;
    error = messageOf (handle);
    return false;
}

//==============================================================================
PluginSQLiteStatement::PluginSQLiteStatement (const PluginSQLiteDatabase& db,
                                              const juce::String& sql,
                                              juce::String& error)
    : database (db.getHandle())
{
    if (database == nullptr)
    {
        error = noHandleMessage;
        return;
    }

    const auto utf8 = sql.toUTF8();
    const auto numBytes = static_cast<int> (utf8.sizeInBytes()); // includes the terminating zero
    // Only the first statement in the text is compiled, as no tail pointer is requested. Counting
    // the terminating zero in the length spares SQLite a copy of the text.
    if (sqlite3_prepare_v2 (database, utf8.getAddress(), numBytes, &statement, nullptr) != SQLITE_OK)
    {
        error = messageOf (database);
        sqlite3_finalize (statement);
        statement = nullptr;
    }
}

PluginSQLiteStatement::~PluginSQLiteStatement()
{
    if (statement != nullptr)
        sqlite3_finalize (statement);
}

PluginSQLiteStatement::PluginSQLiteStatement (PluginSQLiteStatement&& other) noexcept
    : database (std::exchange (other.database, nullptr)),
      statement (std::exchange (other.statement, nullptr))
{}

PluginSQLiteStatement& PluginSQLiteStatement::operator= (PluginSQLiteStatement&& other) noexcept
{
    if (this != &other)
    {
        if (statement != nullptr)
            sqlite3_finalize (statement);
        database = std::exchange (other.database, nullptr);
        statement = std::exchange (other.statement, nullptr);
    }
    return *this;
}

juce::String PluginSQLiteStatement::currentMessage() const
{
    // A statement that failed to prepare has nothing to run: report SQLite's misuse error.
    if (statement == nullptr && database != nullptr)
        return juce::String::fromUTF8 (sqlite3_errstr (SQLITE_MISUSE));
    return messageOf (database);
}

// Shared by the bind methods: turns SQLite's result into a bool and leaves the error text alone on
// success. An index outside the statement's parameters ends up here as a failure.
bool PluginSQLiteStatement::checkBind (int result, juce::String& error) const
{
    if (result == SQLITE_OK)
        return true;
    error = currentMessage();
    return false;
}

bool PluginSQLiteStatement::bindDouble (int index, double value, juce::String& error)
{
    return checkBind (sqlite3_bind_double (statement, index, value), error);
}

bool PluginSQLiteStatement::bindText (int index, const juce::String& value, juce::String& error)
{
    const auto utf8 = value.toUTF8();
    // The length leaves out the terminating zero, so "abc" has a size of 4 and binds 3 bytes;
    // otherwise the zero would become part of the stored value. SQLITE_TRANSIENT makes SQLite copy
    // the bytes now, since the caller's string may be gone by the time of the step.
    return checkBind (
        sqlite3_bind_text (
            statement, index, utf8.getAddress(), static_cast<int> (utf8.sizeInBytes() - 1), SQLITE_TRANSIENT),
        error);
}

bool PluginSQLiteStatement::bindInt (int index, int value, juce::String& error)
{
    return checkBind (sqlite3_bind_int (statement, index, value), error);
}

bool PluginSQLiteStatement::bindInt64 (int index, juce::int64 value, juce::String& error)
{
    return checkBind (sqlite3_bind_int64 (statement, index, static_cast<sqlite3_int64> (value)), error);
}

bool PluginSQLiteStatement::bindNull (int index, juce::String& error)
{
    return checkBind (sqlite3_bind_null (statement, index), error);
}

bool PluginSQLiteStatement::execute (juce::String& error)
{
    // The statement is not reset afterwards, so call reset before binding new values; SQLite
    // refuses to bind to a statement that has been stepped and not reset.
    const int result = step();
    if (result == SQLITE_DONE || result == SQLITE_OK)
        return true;
    error = currentMessage();
    return false;
}

int PluginSQLiteStatement::step()
{
    return sqlite3_step (statement);
}

void PluginSQLiteStatement::reset()
{
    if (statement == nullptr)
        return; // sqlite3_clear_bindings does not accept a null statement
    // The result is ignored because sqlite3_reset only repeats the error of the last step, which
    // step or execute has already reported.
    sqlite3_reset (statement);
    sqlite3_clear_bindings (statement);
}

bool PluginSQLiteStatement::isNullColumn (int column) const
{
    return sqlite3_column_type (statement, column) == SQLITE_NULL;
}

juce::String PluginSQLiteStatement::getText (int column) const
{
    // The type is tested before the text is fetched, because SQLite may convert the value on
    // fetching and its reported type is then undefined.
    if (isNullColumn (column))
        return {};
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));
    if (text == nullptr)
        return {};
    // The byte count is asked for after sqlite3_column_text, so it measures the UTF-8 form that
    // call produced.
    return juce::String::fromUTF8 (text, sqlite3_column_bytes (statement, column));
}

int PluginSQLiteStatement::getInt (int column) const
{
    // NULL reads as -1 here but as 0 in getInt64, so switching between the two changes what
    // callers see for a missing value.
    return isNullColumn (column) ? -1 : sqlite3_column_int (statement, column);
}

juce::int64 PluginSQLiteStatement::getInt64 (int column) const
{
    return isNullColumn (column) ? 0 : static_cast<juce::int64> (sqlite3_column_int64 (statement, column));
}

double PluginSQLiteStatement::getDouble (int column) const
{
    return isNullColumn (column) ? 0.0 : sqlite3_column_double (statement, column);
}
