#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace tonewell {

/// Reads an older object-graph store: an SQLite file with a table per root entity ("Z" and the
/// upper-case entity name) whose columns are "Z_PK", "Z_ENT" and "Z" plus each upper-case
/// attribute name, the entities listed in "Z_PRIMARYKEY", and a join table per many-to-many
/// relation. Entity numbers and the join table are read from the file, never assumed.
/// Owns its connection (own name) until destroyed. Main thread.
class OldStoreReader {
public:
    /// One record: its primary key and the requested attributes (a null value is absent).
    struct Record {
        qint64 pk = 0;
        QVariantList values;

        std::optional<QString> text(int i) const;
        qint64 integer(int i) const;
    };

    OldStoreReader();
    ~OldStoreReader();
    OldStoreReader(const OldStoreReader&) = delete;
    OldStoreReader& operator=(const OldStoreReader&) = delete;

    /// Opens `path` and reads its entity list; the error when it is not a readable store. A
    /// database without any table is an empty store.
    std::optional<QString> open(const QString& path);

    /// Every record of `entity` (none when the store has no such entity) with the values of
    /// `attributes` in that order, by primary key.
    QList<Record> records(const QString& entity, const QStringList& attributes);
    /// For the many-to-many relation between `owner` and `member`: the member keys of each
    /// owner key. Empty when the store has no join table for them.
    QHash<qint64, QList<qint64>> relation(const QString& owner, const QString& member);

private:
    struct Entity {
        int number = 0;
        int super = 0;
        QString name;
    };
    QString tableOf(const Entity& entity) const;
    QStringList columnsOf(const QString& table);
    QStringList tables();

    QString m_connectionName;
    QSqlDatabase m_db;
    QHash<QString, Entity> m_entities;
    QHash<int, Entity> m_byNumber;
};

} // namespace tonewell
