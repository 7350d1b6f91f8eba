/*
 * SqliteStatement wraps one prepared statement: it is prepared on construction and finalized on
 * destruction, with binding, stepping and column reading in between. SqliteIndex opens or creates
 * the database file, checks its schema version, switches to WAL and creates the tables. If any of
 * that fails, it deletes the file and its WAL and shared-memory companions and tries once more.
 * The tables hold songs keyed by path with size and mtime, skipped files with a reason, and
 * playlist paths.
 */
#include "platform/media/SqliteIndex.h"

#include "platform/media/MediaLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>

namespace tonewell {

namespace {

// A user_version of 0 marks a fresh file; any other value except this one makes the constructor
// rebuild the file. open() writes the literal 1, which must stay equal to this.
constexpr int kSchemaVersion = 1;

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS songs(
    id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER, mtime INTEGER,
    title TEXT, artist TEXT, album TEXT, track INTEGER, duration REAL,
    protected INTEGER, store_id TEXT, cover TEXT);
CREATE TABLE IF NOT EXISTS skipped(
    path TEXT PRIMARY KEY, size INTEGER, mtime INTEGER, reason TEXT);
CREATE TABLE IF NOT EXISTS playlists(path TEXT PRIMARY KEY);
)";

} // namespace

// A failed prepare leaves the statement null, and step() and run() then return false.
SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) {
    if (db && sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
        m_statement = nullptr;
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_statement);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, because `utf8` is destroyed when bind returns.
void SqliteStatement::bind(int index, const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int index, qint64 value) {
    sqlite3_bind_int64(m_statement, index, value);
}

void SqliteStatement::bind(int index, double value) {
    sqlite3_bind_double(m_statement, index, value);
}

bool SqliteStatement::step() {
    return m_statement && sqlite3_step(m_statement) == SQLITE_ROW;
}

// For writes: reset and cleared bindings let the same statement run again for the next row. A
// returned row also counts as success.
bool SqliteStatement::run() {
    if (!m_statement)
        return false;
    const int result = sqlite3_step(m_statement);
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    return result == SQLITE_DONE || result == SQLITE_ROW;
}

void SqliteStatement::reset() {
    sqlite3_reset(m_statement);
}

QString SqliteStatement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return data ? QString::fromUtf8(data, sqlite3_column_bytes(m_statement, column)) : QString();
}

qint64 SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(m_statement, column);
}

double SqliteStatement::real(int column) const {
    return sqlite3_column_double(m_statement, column);
}

// If the second open also fails, close() leaves m_db null. The -wal and -shm files are removed as
// well, so no leftover journal is applied to the new file.
SqliteIndex::SqliteIndex(const QString& path) {
    if (open(path))
        return;
    // An index is only a cache of the files' tags: one that cannot be read is built afresh.
    qCWarning(lcMedia).noquote() << "The library index" << path << "is unusable (" << m_error
                                 << "); it is built again";
    close();
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    if (!open(path))
        close();
}

SqliteIndex::~SqliteIndex() {
    close();
}

bool SqliteIndex::open(const QString& path) {
    // Creates the folder that holds the index, which may not exist yet.
    QDir().mkpath(QFileInfo(path).path());
    // With NOMUTEX, SQLite does not serialize the connection, so it must not be used from two
    // threads at once.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // sqlite3_open_v2 may return a handle even on failure; the message is read from it, and
        // close() releases it.
        m_error = QString::fromUtf8(m_db ? sqlite3_errmsg(m_db) : "cannot open");
        return false;
    }
    // Waits up to 5 seconds for another connection's lock instead of failing at once with a busy
    // error.
    sqlite3_busy_timeout(m_db, 5000);
    SqliteStatement version(m_db, "PRAGMA user_version");
    if (!version.step()) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    const qint64 found = version.integer(0);
    // Reset ends the read before the journal mode is changed.
    version.reset();
    if (found != 0 && found != kSchemaVersion) {
        m_error = QStringLiteral("schema version %1").arg(found);
        return false;
    }
    // The && chain stops at the first failure with m_error set. The version is written last, so a
    // file whose tables could not be created keeps version 0.
    return exec("PRAGMA journal_mode=WAL") && exec("PRAGMA synchronous=NORMAL") && exec(kSchema) &&
           exec("PRAGMA user_version=1");
}

void SqliteIndex::close() {
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

// sqlite3_exec runs every statement in `sql`, which is how the three CREATE statements of kSchema
// run in one call.
bool SqliteIndex::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    m_error = QString::fromUtf8(message ? message : "error");
    sqlite3_free(message);
    return false;
}

} // namespace tonewell
