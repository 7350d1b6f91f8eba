#pragma once

#include "store/StoreChanges.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

class QSqlQuery;

namespace tonewell {

/// One SQLite connection to a store file (its own connection name), with the schema brought up
/// to date. Owns the connection: it is closed and removed when this object goes. Main thread.
///
/// Other processes may open the same file. Writes go through `beginWrite` ... `commit`, which
/// holds the file's write lock; `dataVersion` tells whether another connection has committed
/// since the caller last looked.
class StoreDatabase {
public:
    StoreDatabase();
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    /// Opens `path`, creating it (and its folder) when missing. A file that is unreadable, not a
    /// database, damaged or from a newer schema is not written to: the connection is closed
    /// again and the reason returned. An existing file that this process may not write (or
    /// whose folder it may not write) is opened read-only: see `readOnlyReason`.
    std::optional<QString> open(const QString& path);
    /// An empty store that lives in memory for this connection's lifetime.
    std::optional<QString> openInMemory();

    /// Why the open file cannot be written; empty when it can.
    QString readOnlyReason() const { return m_readOnlyReason; }
    /// The file other connections write to when they commit (the write-ahead log); empty for a
    /// store in memory or one that nobody can change.
    QString changeLogPath() const { return m_changeLogPath; }

    /// Takes the write lock (waiting a little for another writer). The first read inside sees
    /// the latest commit of every connection.
    std::optional<QString> beginWrite();
    /// A read transaction: every read inside sees one state of the file.
    std::optional<QString> beginRead();
    /// Commits; on failure rolls back and returns the error.
    std::optional<QString> commit();
    void rollback();
    /// Changes whenever another connection commits to the file (`PRAGMA data_version`); inside
    /// a transaction, the state it reads.
    std::optional<qint64> dataVersion();

    /// Calls `row` for every row of `table` in id order; the query holds id then the table's
    /// columns. Returns the error when the read failed.
    std::optional<QString> readRows(StoreTable table,
                                    const std::function<void(const QSqlQuery&)>& row);
    /// Calls `link` for every playlist link.
    std::optional<QString> readLinks(const std::function<void(qint64, qint64)>& link);

    /// The column values (in `storeTableColumns` order) of the in-memory row `id` of `table`.
    using RowSource = std::function<QVariantList(StoreTable, qint64)>;
    /// A record that was inserted: its temporary id and the id the file gave it.
    struct NewRow {
        StoreTable table;
        qint64 temporaryId;
        qint64 id;
    };
    /// Writes `changes` inside the caller's write transaction: records with temporary ids are
    /// inserted under ids SQLite chooses (listed in `added`, oldest first), never over another
    /// row; the others are updated in place. Returns the error of a failed statement; the caller
    /// then rolls back.
    std::optional<QString> write(const StoreChanges& changes, const RowSource& rowOf,
                                 QList<NewRow>* added);

    /// Readable text of a failed query or connection.
    static QString describe(const QSqlQuery& query);
    static QString describe(const QSqlDatabase& database);

private:
    std::optional<QString> connect(const QString& databaseName, const QString& options = {});
    std::optional<QString> openReadOnly(const QString& path, const QString& reason);
    std::optional<QString> checkReadable();
    std::optional<QString> migrate();
    std::optional<QString> exec(const QString& sql);
    void close();

    QString m_connectionName;
    QSqlDatabase m_db;
    QString m_readOnlyReason;
    QString m_changeLogPath;
};

} // namespace tonewell
