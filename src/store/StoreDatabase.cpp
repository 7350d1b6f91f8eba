/*
 * Opens the store's SQLite file and carries out reads and writes on it through one named Qt
 * connection. open checks the file and falls back to a read-only connection when the file or its
 * folder cannot be written. Otherwise it sets the busy timeout, WAL and foreign keys, and brings
 * the schema up to storeSchemaMigrations, recording the step count in user_version. Callers
 * bracket work with beginRead or beginWrite and commit or rollback. Inside that transaction, write
 * turns a StoreChanges into updates, inserts, link changes and deletions, and reports each
 * inserted row's id.
 */
#include "store/StoreDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace tonewell {

namespace {

// Long enough to ride out another process's short write, short enough that a save blocked by a
// stuck writer gives up and stays pending instead of freezing the main thread.
constexpr int busyTimeoutMs = 1000;

// Wraps a name in double quotes so SQLite reads it as an identifier.
QString quoted(const QString& identifier) {
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// New rows take the id SQLite chooses at insert time, so a row another process added since
// this one last read the file is never replaced.
QString insertSql(StoreTable table) {
    // For columns a and b of table T this gives INSERT INTO "T" ("a", "b") VALUES (?, ?), with the
    // id column left out.
    QStringList names;
    for (const QString& column : storeTableColumns(table))
        names << quoted(column);
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(quoted(storeTableName(table)), names.join(QStringLiteral(", ")),
             QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
}

// The id placeholder comes last, after one per column, so callers bind the column values first and
// the id at their count.
QString updateSql(StoreTable table) {
    QStringList updates;
    for (const QString& column : storeTableColumns(table))
        updates << QStringLiteral("%1 = ?").arg(quoted(column));
    return QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
        .arg(quoted(storeTableName(table)), updates.join(QStringLiteral(", ")));
}

/// Why this process may not change the store at `info` (an existing file); empty when it may.
/// SQLite needs the folder too, for the write-ahead log beside the file.
QString unwritable(const QFileInfo& info) {
    // access checks against the process's real user and group ids.
    if (::access(QFile::encodeName(info.absoluteFilePath()).constData(), W_OK) != 0)
        return QStringLiteral("%1 is read-only").arg(info.absoluteFilePath());
    if (::access(QFile::encodeName(info.absolutePath()).constData(), W_OK) != 0)
        return QStringLiteral("its folder %1 is read-only").arg(info.absolutePath());
    return {};
}

// The id is selected first, so row readers find it in column 0 and the table's columns from 1.
QString selectSql(StoreTable table) {
    QStringList names{QStringLiteral("id")};
    for (const QString& column : storeTableColumns(table))
        names << quoted(column);
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY id")
        .arg(names.join(QStringLiteral(", ")), quoted(storeTableName(table)));
}

} // namespace

StoreDatabase::StoreDatabase() {
    // Each instance gets its own connection name, so several stores can be open at once in Qt's
    // connection registry.
    static std::atomic<quint64> counter{0};
    m_connectionName = QStringLiteral("tonewell.store.%1").arg(counter.fetch_add(1));
}

StoreDatabase::~StoreDatabase() {
    close();
}

// The driver's own message when it gave one, Qt's general error text otherwise.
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
    // A missing file is not an error: the folder is created below and SQLite creates the file on
    // open.
    if (info.exists() && !info.isReadable())
        return QStringLiteral("the file cannot be read");
    // An existing file this process cannot change is opened read-only, keeping the reason for
    // beginWrite's message.
    if (info.exists())
        if (const QString reason = unwritable(info); !reason.isEmpty())
            return openReadOnly(path, reason);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("the folder %1 cannot be created").arg(info.absolutePath());
    if (std::optional<QString> error = connect(path))
        return error;
    // The busy timeout comes first so the checks and the migration's write lock also wait for
    // other processes.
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
    // The WAL file's path is kept only for a store that opened fully.
    if (error)
        close();
    else
        m_changeLogPath = info.absoluteFilePath() + QStringLiteral("-wal");
    return error;
}

std::optional<QString> StoreDatabase::openReadOnly(const QString& path, const QString& reason) {
    // A plain read-only open still needs the log's companion files, which only a writer can
    // create; the immutable open needs nothing but the file, and sees no later changes.
    const QString url =
        QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    std::optional<QString> error;
    // mode=ro is tried first so that later changes by other processes stay visible; immutable=1 is
    // the fallback. The error of the last attempt is returned.
    for (const QString& mode : {QStringLiteral("mode=ro"), QStringLiteral("immutable=1")}) {
        error =
            connect(url + u'?' + mode, QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        if (!error)
            error = exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(busyTimeoutMs));
        if (!error)
            error = checkReadable();
        if (!error) {
            QSqlQuery query(m_db);
            // A read-only connection cannot migrate, so anything but the exact current schema
            // version is refused.
            if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
                error = describe(query);
            else if (query.value(0).toInt() != storeSchemaMigrations().size())
                error = QStringLiteral("the file needs an update, and %1").arg(reason);
        }
        if (!error) {
            m_readOnlyReason = reason;
            // An immutable open sees no later writes, so it gets no change log path.
            if (mode == u"mode=ro")
                m_changeLogPath = QFileInfo(path).absoluteFilePath() + QStringLiteral("-wal");
            return std::nullopt;
        }
        close();
    }
    return error;
}

// In memory no other process shares the database, so no busy timeout, WAL or change log path is
// set up.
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

std::optional<QString> StoreDatabase::connect(const QString& databaseName, const QString& options) {
    // Closing first drops any earlier connection and its name, so addDatabase registers a fresh
    // one under the same name.
    close();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(databaseName);
    m_db.setConnectOptions(options);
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
    // quick_check reports damage as anything but "ok"; a user_version above the number of
    // migrations means a newer program wrote the file.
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
    // BEGIN IMMEDIATE takes the write lock at once, so two processes never run the same
    // migrations.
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
    // Steps run from the stored version on: at version 2 with 4 migrations, lists 2 and 3 run and
    // user_version becomes 4; a current file commits an empty transaction.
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

std::optional<QString> StoreDatabase::beginWrite() {
    if (!m_db.isOpen())
        return QStringLiteral("the store is not open");
    if (!m_readOnlyReason.isEmpty())
        return QStringLiteral("the library is read-only: ") + m_readOnlyReason;
    // IMMEDIATE takes the write lock at begin, so waiting on another writer happens here, within
    // the busy timeout, rather than partway through a write.
    return exec(QStringLiteral("BEGIN IMMEDIATE"));
}

std::optional<QString> StoreDatabase::beginRead() {
    if (!m_db.isOpen())
        return QStringLiteral("the store is not open");
    // A deferred transaction: the reads inside it see one consistent state of the file.
    return exec(QStringLiteral("BEGIN"));
}

std::optional<QString> StoreDatabase::commit() {
    if (std::optional<QString> error = exec(QStringLiteral("COMMIT"))) {
        // Rolled back so a failed commit leaves no transaction open.
        rollback();
        return error;
    }
    return std::nullopt;
}

void StoreDatabase::rollback() {
    exec(QStringLiteral("ROLLBACK"));
}

std::optional<qint64> StoreDatabase::dataVersion() {
    QSqlQuery query(m_db);
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

std::optional<QString> StoreDatabase::readRows(StoreTable table,
                                               const std::function<void(const QSqlQuery&)>& row) {
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.exec(selectSql(table)))
        return describe(query);
    // The callback sees each row in id order and reads columns by position.
    while (query.next())
        row(query);
    // next returns false both at the end and on failure; only lastError tells them apart.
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

std::optional<QString> StoreDatabase::write(const StoreChanges& changes, const RowSource& rowOf,
                                            QList<NewRow>* added) {
    QSqlQuery query(m_db);
    QHash<qint64, qint64> fileIds;
    // Temporary ids resolve only to rows inserted earlier in this same call; any other temporary
    // id gives null.
    const auto fileId = [&](qint64 id) -> std::optional<qint64> {
        if (id < firstTemporaryId)
            return id;
        const auto it = fileIds.constFind(id);
        return it == fileIds.cend() ? std::nullopt : std::optional<qint64>(*it);
    };

    // Rows first, so that new links find both ends; deletions last (their links go with them).
    for (StoreTable table : allStoreTables) {
        QList<qint64> ids = changes.written[StoreChanges::index(table)].values();
        if (ids.isEmpty())
            continue;
        // In id order, so that the file's ids keep the order of the records' ages.
        std::sort(ids.begin(), ids.end());
        // Sorted, file ids come before temporary ones: ids 5, 9, 2^62 and 2^62+1 update rows 5 and
        // 9 and insert the other two.
        const auto firstNew = std::lower_bound(ids.begin(), ids.end(), firstTemporaryId);
        if (firstNew != ids.begin()) {
            if (!query.prepare(updateSql(table)))
                return describe(query);
            for (auto id = ids.begin(); id != firstNew; ++id) {
                const QVariantList values = rowOf(table, *id);
                for (int i = 0; i < values.size(); ++i)
                    query.bindValue(i, values[i]);
                // The id fills the placeholder after the column values, matching updateSql.
                query.bindValue(static_cast<int>(values.size()), *id);
                if (!query.exec())
                    return describe(query);
            }
        }
        if (firstNew != ids.end()) {
            if (!query.prepare(insertSql(table)))
                return describe(query);
            for (auto id = firstNew; id != ids.end(); ++id) {
                const QVariantList values = rowOf(table, *id);
                for (int i = 0; i < values.size(); ++i)
                    query.bindValue(i, values[i]);
                if (!query.exec())
                    return describe(query);
                // The id SQLite gave the row, recorded so the links written below can name it.
                const qint64 given = query.lastInsertId().toLongLong();
                fileIds.insert(*id, given);
                // `added` must not be null; after a failure it still lists the rows inserted
                // before it, which the caller's rollback undoes.
                added->append({table, *id, given});
            }
        }
    }
    const auto writeLinks = [&](const QSet<StoreChanges::Link>& links, const QString& sql) {
        if (links.isEmpty())
            return true;
        if (!query.prepare(sql))
            return false;
        for (const StoreChanges::Link& link : links) {
            const std::optional<qint64> playlist = fileId(link.first);
            const std::optional<qint64> song = fileId(link.second);
            if (!playlist || !song) // an end that was never written
                continue;
            query.bindValue(0, *playlist);
            query.bindValue(1, *song);
            if (!query.exec())
                return false;
        }
        return true;
    };
    // INSERT OR IGNORE lets a pair already in the file pass without error; either failure reports
    // the query's last error.
    if (!writeLinks(changes.linked, QStringLiteral("INSERT OR IGNORE INTO PlaylistSongs "
                                                   "(playlist, song) VALUES (?, ?)")) ||
        !writeLinks(changes.unlinked,
                    QStringLiteral("DELETE FROM PlaylistSongs WHERE playlist = ? AND song = ?")))
        return describe(query);
    for (StoreTable table : allStoreTables) {
        // Only file ids are here, since markDeleted drops temporary ones.
        const QSet<qint64>& ids = changes.deleted[StoreChanges::index(table)];
        if (ids.isEmpty())
            continue;
        if (!query.prepare(
                QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(quoted(storeTableName(table)))))
            return describe(query);
        for (qint64 id : ids) {
            query.bindValue(0, id);
            if (!query.exec())
                return describe(query);
        }
    }
    return std::nullopt;
}

std::optional<QString> StoreDatabase::exec(const QString& sql) {
    QSqlQuery query(m_db);
    if (!query.exec(sql))
        return describe(query);
    return std::nullopt;
}

void StoreDatabase::close() {
    // The read-only reason and log path are cleared even when no connection was open.
    m_readOnlyReason.clear();
    m_changeLogPath.clear();
    if (!m_db.isValid())
        return;
    m_db.close();
    // The handle is released before removeDatabase, which Qt expects for a connection no longer in
    // use.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

} // namespace tonewell
