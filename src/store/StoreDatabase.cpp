#include "store/StoreDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

namespace tonewell {

namespace {

// Long enough to ride out another process's short write, short enough that a save blocked by a
// stuck writer gives up and stays pending instead of freezing the main thread.
constexpr int busyTimeoutMs = 1000;

QString quoted(const QString& identifier) {
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

QString upsertSql(StoreTable table) {
    const QStringList& columns = storeTableColumns(table);
    QStringList names{QStringLiteral("id")};
    QStringList updates;
    for (const QString& column : columns) {
        names << quoted(column);
        updates << QStringLiteral("%1 = excluded.%1").arg(quoted(column));
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT(id) DO UPDATE SET %4")
        .arg(quoted(storeTableName(table)), names.join(QStringLiteral(", ")),
             QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")),
             updates.join(QStringLiteral(", ")));
}

QString selectSql(StoreTable table) {
    QStringList names{QStringLiteral("id")};
    for (const QString& column : storeTableColumns(table))
        names << quoted(column);
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY id")
        .arg(names.join(QStringLiteral(", ")), quoted(storeTableName(table)));
}

} // namespace

StoreDatabase::StoreDatabase() {
    static std::atomic<quint64> counter{0};
    m_connectionName = QStringLiteral("tonewell.store.%1").arg(counter.fetch_add(1));
}

StoreDatabase::~StoreDatabase() {
    close();
}

QString StoreDatabase::describe(const QSqlQuery& query) {
    const QSqlError error = query.lastError();
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

QString StoreDatabase::describe(const QSqlDatabase& database) {
    const QSqlError error = database.lastError();
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

std::optional<QString> StoreDatabase::open(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && !info.isReadable())
        return QStringLiteral("the file cannot be read");
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("the folder %1 cannot be created").arg(info.absolutePath());
    if (std::optional<QString> error = connect(path))
        return error;
    std::optional<QString> error =
        exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeoutMs));
    if (!error)
        error = checkReadable();
    // WAL: a save appends to the log and a crash at any point leaves the last committed state;
    // NORMAL sync is enough for that (only a power cut can lose the newest saves).
    if (!error)
        error = exec(QStringLiteral("PRAGMA journal_mode = WAL"));
    if (!error)
        error = exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
    if (!error)
        error = exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    if (!error)
        error = migrate();
    if (error)
        close();
    return error;
}

std::optional<QString> StoreDatabase::openInMemory() {
    if (std::optional<QString> error = connect(QStringLiteral(":memory:")))
        return error;
    std::optional<QString> error = exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    if (!error)
        error = migrate();
    if (error)
        close();
    return error;
}

std::optional<QString> StoreDatabase::connect(const QString& databaseName) {
    close();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(databaseName);
    if (!m_db.open()) {
        const QString error = describe(m_db);
        close();
        return error;
    }
    return std::nullopt;
}

std::optional<QString> StoreDatabase::checkReadable() {
    // Opening is lazy: only a real read tells a database from any other file.
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA schema_version")) || !query.next())
        return describe(query);
    if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next())
        return describe(query);
    if (const QString result = query.value(0).toString(); result != QStringLiteral("ok"))
        return QStringLiteral("the file is damaged (%1)").arg(result);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
        return describe(query);
    if (const int version = query.value(0).toInt(); version > storeSchemaMigrations().size())
        return QStringLiteral("the file was written by a newer version (schema %1)").arg(version);
    return std::nullopt;
}

std::optional<QString> StoreDatabase::migrate() {
    const QList<QStringList>& migrations = storeSchemaMigrations();
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return describe(query);
    // Read under the write lock: another process may have brought the file up to date meanwhile.
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        const QString error = describe(query);
        exec(QStringLiteral("ROLLBACK"));
        return error;
    }
    const int version = query.value(0).toInt();
    query.finish();
    for (int step = version; step < migrations.size(); ++step) {
        for (const QString& sql : migrations[step]) {
            if (!query.exec(sql)) {
                const QString error = describe(query);
                exec(QStringLiteral("ROLLBACK"));
                return error;
            }
        }
    }
    if (version < migrations.size()) {
        if (std::optional<QString> error =
                exec(QStringLiteral("PRAGMA user_version = %1").arg(migrations.size()))) {
            exec(QStringLiteral("ROLLBACK"));
            return error;
        }
    }
    if (std::optional<QString> error = exec(QStringLiteral("COMMIT"))) {
        exec(QStringLiteral("ROLLBACK"));
        return error;
    }
    return std::nullopt;
}

std::optional<QString> StoreDatabase::readRows(StoreTable table,
                                               const std::function<void(const QSqlQuery&)>& row) {
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(selectSql(table)))
        return describe(query);
    while (query.next())
        row(query);
    if (query.lastError().isValid())
        return describe(query);
    return std::nullopt;
}

std::optional<QString> StoreDatabase::readLinks(const std::function<void(qint64, qint64)>& link) {
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT playlist, song FROM PlaylistSongs")))
        return describe(query);
    while (query.next())
        link(query.value(0).toLongLong(), query.value(1).toLongLong());
    if (query.lastError().isValid())
        return describe(query);
    return std::nullopt;
}

std::optional<QString> StoreDatabase::write(const StoreChanges& changes, const RowSource& rowOf) {
    if (!m_db.isOpen())
        return QStringLiteral("the store is not open");
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return describe(query);
    const auto fail = [this](const QSqlQuery& failed) -> std::optional<QString> {
        const QString error = describe(failed);
        exec(QStringLiteral("ROLLBACK"));
        return error;
    };

    // Rows first, so that new links find both ends; deletions last (their links go with them).
    for (StoreTable table : allStoreTables) {
        const QSet<qint64>& ids = changes.written[StoreChanges::index(table)];
        if (ids.isEmpty())
            continue;
        if (!query.prepare(upsertSql(table)))
            return fail(query);
        for (qint64 id : ids) {
            const QVariantList values = rowOf(table, id);
            query.bindValue(0, id);
            for (int i = 0; i < values.size(); ++i)
                query.bindValue(i + 1, values[i]);
            if (!query.exec())
                return fail(query);
        }
    }
    const auto writeLinks = [&](const QSet<StoreChanges::Link>& links, const QString& sql) {
        if (links.isEmpty())
            return true;
        if (!query.prepare(sql))
            return false;
        for (const StoreChanges::Link& link : links) {
            query.bindValue(0, link.first);
            query.bindValue(1, link.second);
            if (!query.exec())
                return false;
        }
        return true;
    };
    if (!writeLinks(changes.linked, QStringLiteral("INSERT OR IGNORE INTO PlaylistSongs "
                                                   "(playlist, song) VALUES (?, ?)")) ||
        !writeLinks(changes.unlinked,
                    QStringLiteral("DELETE FROM PlaylistSongs WHERE playlist = ? AND song = ?")))
        return fail(query);
    for (StoreTable table : allStoreTables) {
        const QSet<qint64>& ids = changes.deleted[StoreChanges::index(table)];
        if (ids.isEmpty())
            continue;
        if (!query.prepare(
                QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(storeTableName(table)))))
            return fail(query);
        for (qint64 id : ids) {
            query.bindValue(0, id);
            if (!query.exec())
                return fail(query);
        }
    }
    if (!query.exec(QStringLiteral("COMMIT")))
        return fail(query);
    return std::nullopt;
}

std::optional<QString> StoreDatabase::exec(const QString& sql) {
    QSqlQuery query(m_db);
    if (!query.exec(sql))
        return describe(query);
    return std::nullopt;
}

void StoreDatabase::close() {
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

} // namespace tonewell
