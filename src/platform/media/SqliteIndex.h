#pragma once

#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

namespace tonewell {

/// A statement of an SqliteIndex: bind, step, read columns. Finalized when it goes.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool isValid() const { return m_statement != nullptr; }
    /// Parameters count from 1.
    void bind(int index, const QString& text);
    void bind(int index, qint64 value);
    void bind(int index, double value);
    /// True while there is a row.
    bool step();
    /// Runs it to completion and resets it for new bindings; false on error.
    bool run();
    void reset();

    QString text(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;

private:
    sqlite3_stmt* m_statement = nullptr;
};

/// The scan's index file: one SQLite database owned for its lifetime. Not thread-safe.
class SqliteIndex {
public:
    /// Opens or creates the file; a file that is not a database is replaced (it is a cache).
    explicit SqliteIndex(const QString& path);
    ~SqliteIndex();
    SqliteIndex(const SqliteIndex&) = delete;
    SqliteIndex& operator=(const SqliteIndex&) = delete;

    bool isOpen() const { return m_db != nullptr; }
    QString error() const { return m_error; }
    bool exec(const char* sql);
    sqlite3* handle() const { return m_db; }

private:
    bool open(const QString& path);
    void close();

    sqlite3* m_db = nullptr;
    QString m_error;
};

} // namespace tonewell
