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
class StoreDatabase {
public:
    StoreDatabase();
    ~StoreDatabase();
    StoreDatabase(const StoreDatabase&) = delete;
    StoreDatabase& operator=(const StoreDatabase&) = delete;

    /// Opens `path`, creating it (and its folder) when missing. A file that is unreadable, not a
    /// database, damaged or from a newer schema is not written to: the connection is closed
    /// again and the reason returned.
    std::optional<QString> open(const QString& path);
    /// An empty store that lives in memory for this connection's lifetime.
    std::optional<QString> openInMemory();

    /// Calls `row` for every row of `table` in id order; the query holds id then the table's
    /// columns. Returns the error when the read failed.
    std::optional<QString> readRows(StoreTable table,
                                    const std::function<void(const QSqlQuery&)>& row);
    /// Calls `link` for every playlist link.
    std::optional<QString> readLinks(const std::function<void(qint64, qint64)>& link);

    /// The column values (in `storeTableColumns` order) of the in-memory row `id` of `table`.
    using RowSource = std::function<QVariantList(StoreTable, qint64)>;
    /// Writes `changes` in one transaction; on failure rolls back and returns the error, and
    /// the file is as it was.
    std::optional<QString> write(const StoreChanges& changes, const RowSource& rowOf);

    /// Readable text of a failed query or connection.
    static QString describe(const QSqlQuery& query);
    static QString describe(const QSqlDatabase& database);

private:
    std::optional<QString> connect(const QString& databaseName);
    std::optional<QString> checkReadable();
    std::optional<QString> migrate();
    std::optional<QString> exec(const QString& sql);
    void close();

    QString m_connectionName;
    QSqlDatabase m_db;
};

} // namespace tonewell
