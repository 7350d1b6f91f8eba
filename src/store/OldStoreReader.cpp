/*
 * Reads records out of an older SQLite store whose tables and columns carry a "Z" prefix. `open`
 * must come first. It opens a uniquely named Qt SQL connection, checks that the file is a
 * database, and loads Z_PRIMARYKEY into two maps of entities, by name and by number. `records`
 * maps an entity to its root table and selects Z_PK plus one column per attribute, limited to that
 * entity's rows by Z_ENT. `relation` looks through the join tables for columns tied to two entity
 * numbers. The destructor closes the connection and removes it.
 */
#include "store/OldStoreReader.h"

#include "store/StoreDatabase.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <atomic>

namespace tonewell {

namespace {

// Double quotes inside are doubled: `a"b` becomes `"a""b"`.
QString quoted(const QString& identifier) {
    return QLatin1Char('"') +
           QString(identifier).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
}

// Example: "name" becomes "ZNAME".
QString column(const QString& attribute) {
    return QLatin1Char('Z') + attribute.toUpper();
}

} // namespace

// `i` must be below `values.size()`; a null value reads as absent.
std::optional<QString> OldStoreReader::Record::text(int i) const {
    if (values[i].isNull())
        return std::nullopt;
    return values[i].toString();
}

qint64 OldStoreReader::Record::integer(int i) const {
    return values[i].toLongLong();
}

OldStoreReader::OldStoreReader() {
    // Qt keeps connections by name, so each reader gets its own name from a shared counter.
    static std::atomic<quint64> counter{0};
    m_connectionName = QStringLiteral("tonewell.oldstore.%1").arg(counter.fetch_add(1));
}

OldStoreReader::~OldStoreReader() {
    if (!m_db.isValid())
        return;
    m_db.close();
    // The handle is released first, because removeDatabase expects no QSqlDatabase still using the
    // connection.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::optional<QString> OldStoreReader::open(const QString& path) {
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    if (!m_db.open())
        return StoreDatabase::describe(m_db);
    QSqlQuery query(m_db);
    // SQLite opens lazily; reading the schema version makes a file that is not a database fail
    // here.
    if (!query.exec(QStringLiteral("PRAGMA schema_version")) || !query.next())
        return StoreDatabase::describe(query);
    // A file with no tables counts as opened, with no entities, so `records` and `relation` return
    // empty.
    if (tables().isEmpty())
        return std::nullopt;
    if (!query.exec(QStringLiteral("SELECT Z_ENT, Z_NAME, Z_SUPER FROM Z_PRIMARYKEY")))
        return StoreDatabase::describe(query);
    while (query.next()) {
        Entity entity{query.value(0).toInt(), query.value(2).toInt(), query.value(1).toString()};
        m_entities.insert(entity.name, entity);
        m_byNumber.insert(entity.number, entity);
    }
    return std::nullopt;
}

QString OldStoreReader::tableOf(const Entity& entity) const {
    // Sub-entities live in their root entity's table, told apart by Z_ENT.
    Entity root = entity;
    // Follows `super` links up to the root entity; the depth cap of 64 keeps a cyclic chain from
    // looping. Example: Song, whose super is Media, whose super is 0, maps to table ZMEDIA.
    for (int depth = 0; root.super != 0 && m_byNumber.contains(root.super) && depth < 64; ++depth)
        root = m_byNumber.value(root.super);
    return column(root.name);
}

QStringList OldStoreReader::tables() {
    QStringList names;
    QSqlQuery query(m_db);
    if (query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")))
        while (query.next())
            names << query.value(0).toString();
    return names;
}

QStringList OldStoreReader::columnsOf(const QString& table) {
    QStringList names;
    QSqlQuery query(m_db);
    if (query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table))))
        while (query.next())
            names << query.value(1).toString().toUpper();
    return names;
}

QList<OldStoreReader::Record> OldStoreReader::records(const QString& entity,
                                                      const QStringList& attributes) {
    const auto found = m_entities.constFind(entity);
    if (found == m_entities.cend())
        return {};
    const QString table = tableOf(*found);
    const QStringList columns = columnsOf(table);
    if (!columns.contains(QStringLiteral("Z_PK")))
        return {};
    // An attribute the file has no column for reads as absent.
    QStringList selected{QStringLiteral("Z_PK")};
    for (const QString& attribute : attributes)
        selected << (columns.contains(column(attribute)) ? quoted(column(attribute))
                                                         : QStringLiteral("NULL"));
    QString sql =
        QStringLiteral("SELECT %1 FROM %2").arg(selected.join(QStringLiteral(", ")), quoted(table));
    // A root table can hold several entities, so only rows with this entity's number are read.
    if (columns.contains(QStringLiteral("Z_ENT")))
        sql += QStringLiteral(" WHERE Z_ENT = %1").arg(found->number);
    sql += QStringLiteral(" ORDER BY Z_PK");

    QList<Record> list;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    // A failed query gives an empty list and reports nothing.
    if (!query.exec(sql))
        return list;
    while (query.next()) {
        Record record;
        record.pk = query.value(0).toLongLong();
        // Values line up with `attributes`. A missing column gives null, which `text` reads as
        // absent and `integer` as 0.
        for (int i = 0; i < attributes.size(); ++i)
            record.values << query.value(i + 1);
        list << record;
    }
    return list;
}

QHash<qint64, QList<qint64>> OldStoreReader::relation(const QString& owner, const QString& member) {
    QHash<qint64, QList<qint64>> members;
    if (!m_entities.contains(owner) || !m_entities.contains(member))
        return members;
    const int ownerNumber = m_entities.value(owner).number;
    const int memberNumber = m_entities.value(member).number;
    // Join columns are named "Z_" + the entity number of the key they hold + a relation name.
    static const QRegularExpression joinColumn(QStringLiteral("^Z_(\\d+)[A-Z_][A-Z0-9_]*$"));
    for (const QString& table : tables()) {
        if (!table.startsWith(QStringLiteral("Z_")) || table == QStringLiteral("Z_PRIMARYKEY") ||
            table == QStringLiteral("Z_METADATA") || table == QStringLiteral("Z_MODELCACHE"))
            continue;
        QString ownerColumn;
        QString memberColumn;
        for (const QString& name : columnsOf(table)) {
            const QRegularExpressionMatch match = joinColumn.match(name);
            if (!match.hasMatch())
                continue;
            const int number = match.captured(1).toInt();
            // The first column per entity number wins. When owner and member share a number, only
            // the owner column is set and the table is skipped.
            if (number == ownerNumber && ownerColumn.isEmpty())
                ownerColumn = name;
            else if (number == memberNumber && memberColumn.isEmpty())
                memberColumn = name;
        }
        if (ownerColumn.isEmpty() || memberColumn.isEmpty())
            continue;
        QSqlQuery query(m_db);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT %1, %2 FROM %3")
                            .arg(quoted(ownerColumn), quoted(memberColumn), quoted(table))))
            continue;
        while (query.next())
            members[query.value(0).toLongLong()] << query.value(1).toLongLong();
        // Only the first table with both columns is read; members are grouped by the owner's
        // primary key.
        return members;
    }
    return members;
}

} // namespace tonewell
