#pragma once

#include "store/StoreChanges.h"
#include "store/StoreRecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <algorithm>
#include <optional>

namespace tonewell {

class StoreDatabase;

/// The records of one table in memory, each change marked for the next save. Ids are handed
/// out in increasing order, so a larger id is a newer record. Optionally indexed by a title.
template <typename Record> class RecordTable {
public:
    using TitleOf = const std::optional<QString>& (*)(const Record&);

    RecordTable(StoreTable table, StoreChanges& changes, TitleOf titleOf = nullptr)
        : m_table(table)
        , m_changes(changes)
        , m_titleOf(titleOf) {}

    const Record* find(qint64 id) const {
        const auto it = m_records.constFind(id);
        return it == m_records.cend() ? nullptr : &*it;
    }
    /// The record to change, marked for the next save; null when there is none. The indexed
    /// title must not be changed through it.
    Record* edit(qint64 id) {
        const auto it = m_records.find(id);
        if (it == m_records.end())
            return nullptr;
        m_changes.markWritten(m_table, id);
        return &*it;
    }
    /// Adds `record` under a new id, which it returns.
    qint64 insert(Record record) {
        record.id = m_nextId++;
        add(record);
        m_changes.markWritten(m_table, record.id);
        return record.id;
    }
    bool remove(qint64 id) {
        const auto it = m_records.find(id);
        if (it == m_records.end())
            return false;
        if (m_titleOf)
            unindex(m_titleOf(*it), id);
        m_records.erase(it);
        m_changes.markDeleted(m_table, id);
        return true;
    }
    /// A record read from the file: kept, not marked.
    void load(const Record& record) {
        add(record);
        m_nextId = std::max(m_nextId, record.id + 1);
    }

    qsizetype size() const { return m_records.size(); }
    const QHash<qint64, Record>& records() const { return m_records; }

    /// Ids of the records whose title equals `title` (absent equals absent), oldest first.
    QList<qint64> withTitle(const std::optional<QString>& title) const {
        if (!title)
            return m_untitled;
        return m_byTitle.value(*title);
    }

    /// Every record ordered by `less`, ties broken by id (oldest first).
    template <typename Less> QList<Record> sorted(Less less) const {
        QList<Record> list = m_records.values();
        std::sort(list.begin(), list.end(), [&](const Record& a, const Record& b) {
            if (less(a, b))
                return true;
            if (less(b, a))
                return false;
            return a.id < b.id;
        });
        return list;
    }

private:
    void add(const Record& record) {
        m_records.insert(record.id, record);
        if (m_titleOf) {
            const std::optional<QString>& title = m_titleOf(record);
            (title ? m_byTitle[*title] : m_untitled).append(record.id);
        }
    }
    void unindex(const std::optional<QString>& title, qint64 id) {
        if (!title) {
            m_untitled.removeOne(id);
            return;
        }
        const auto it = m_byTitle.find(*title);
        if (it == m_byTitle.end())
            return;
        it->removeOne(id);
        if (it->isEmpty())
            m_byTitle.erase(it);
    }

    StoreTable m_table;
    StoreChanges& m_changes;
    TitleOf m_titleOf;
    QHash<qint64, Record> m_records;
    QHash<QString, QList<qint64>> m_byTitle;
    QList<qint64> m_untitled;
    qint64 m_nextId = 1;
};

/// The many-to-many relation between playlists and their entries, both ways.
class PlaylistLinks {
public:
    explicit PlaylistLinks(StoreChanges& changes)
        : m_changes(changes) {}

    void link(qint64 playlist, qint64 song);
    void unlink(qint64 playlist, qint64 song);
    void load(qint64 playlist, qint64 song);

    bool isLinked(qint64 playlist, qint64 song) const;
    QSet<qint64> songsOf(qint64 playlist) const { return m_songsOf.value(playlist); }
    QSet<qint64> playlistsOf(qint64 song) const { return m_playlistsOf.value(song); }

private:
    StoreChanges& m_changes;
    QHash<qint64, QSet<qint64>> m_songsOf;
    QHash<qint64, QSet<qint64>> m_playlistsOf;
};

/// Everything the store holds, in memory, plus what is still to be written. The in-memory
/// records are authoritative for the session; `save` brings the file level with them.
class StoreContext {
    // First: the tables below keep a reference to it.
    StoreChanges m_changes;

public:
    StoreContext();

    /// Reads the file's records into this (empty) context. Returns the error when a read failed.
    std::optional<QString> load(StoreDatabase& database);
    /// Writes every pending change in one transaction. On failure the changes stay pending and
    /// the error is returned.
    std::optional<QString> save(StoreDatabase& database);
    bool hasChanges() const { return !m_changes.isEmpty(); }

    RecordTable<Playlist> playlists;
    RecordTable<Songs> songs;
    PlaylistLinks links;
    RecordTable<Favourite> favourites;
    RecordTable<MyPreset> presets;
    RecordTable<RecentSong> recentSongs;
    RecordTable<MostlyPlayed> mostPlayed;
    RecordTable<RadioChannel> favoriteChannels;
    RecordTable<RadioChannel> recentChannels;

private:
    QVariantList row(StoreTable table, qint64 id) const;
};

} // namespace tonewell
