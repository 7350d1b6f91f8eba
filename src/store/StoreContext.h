#pragma once

#include "store/StoreChanges.h"
#include "store/StoreDatabase.h"
#include "store/StoreRecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <algorithm>
#include <optional>

namespace tonewell {

/// Ids of records not yet in the file, and what they became once written. A temporary id lies
/// above any id SQLite hands out and they increase, so a larger id is still a newer record.
/// While a pending change is applied again (`reuse`), its inserts take the ids they took the
/// first time, so later changes that name those records still find them. Lives for the session.
class TemporaryIds {
public:
    static bool isTemporary(qint64 id) { return id >= firstTemporaryId; }

    /// The id for a new record.
    qint64 take() {
        if (m_taken && m_position < m_taken->size())
            return (*m_taken)[m_position++];
        const qint64 id = m_next++;
        if (m_taken) {
            m_taken->append(id);
            ++m_position;
        }
        return id;
    }
    /// Inserts from now on take (and record) the ids in `taken`; null ends that.
    void reuse(QList<qint64>* taken) {
        m_taken = taken;
        m_position = 0;
    }
    /// The id a record goes by now: a temporary id that was written since is its file id.
    qint64 resolve(qint64 id) const { return isTemporary(id) ? m_written.value(id, id) : id; }
    void written(qint64 temporary, qint64 id) { m_written.insert(temporary, id); }

private:
    qint64 m_next = firstTemporaryId;
    QList<qint64>* m_taken = nullptr;
    qsizetype m_position = 0;
    QHash<qint64, qint64> m_written;
};

/// The records of one table in memory, each change marked for the next save. New records get
/// temporary ids until they are written. Optionally indexed by a title.
template <typename Record> class RecordTable {
public:
    using TitleOf = const std::optional<QString>& (*)(const Record&);

    RecordTable(StoreTable table, StoreChanges& changes, TemporaryIds& ids,
                TitleOf titleOf = nullptr)
        : m_table(table)
        , m_changes(changes)
        , m_ids(ids)
        , m_titleOf(titleOf) {}

    const Record* find(qint64 id) const {
        const auto it = m_records.constFind(m_ids.resolve(id));
        return it == m_records.cend() ? nullptr : &*it;
    }
    /// The record to change, marked for the next save; null when there is none. The indexed
    /// title must not be changed through it.
    Record* edit(qint64 id) {
        const auto it = m_records.find(m_ids.resolve(id));
        if (it == m_records.end())
            return nullptr;
        m_changes.markWritten(m_table, it->id);
        return &*it;
    }
    /// Adds `record` under a new id, which it returns.
    qint64 insert(Record record) {
        record.id = m_ids.take();
        add(record);
        m_changes.markWritten(m_table, record.id);
        return record.id;
    }
    bool remove(qint64 id) {
        const auto it = m_records.find(m_ids.resolve(id));
        if (it == m_records.end())
            return false;
        const qint64 found = it->id;
        if (m_titleOf)
            unindex(m_titleOf(*it), found);
        m_records.erase(it);
        m_changes.markDeleted(m_table, found);
        return true;
    }
    /// A record read from the file: kept, not marked.
    void load(const Record& record) { add(record); }
    /// The record written under temporary id `from` is now `to` in the file.
    void rename(qint64 from, qint64 to) {
        const auto it = m_records.find(from);
        if (it == m_records.end())
            return;
        Record record = *it;
        m_records.erase(it);
        record.id = to;
        m_records.insert(to, record);
        if (m_titleOf) {
            const std::optional<QString>& title = m_titleOf(record);
            QList<qint64>& ids = title ? m_byTitle[*title] : m_untitled;
            ids.replace(ids.indexOf(from), to);
        }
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
    TemporaryIds& m_ids;
    TitleOf m_titleOf;
    QHash<qint64, Record> m_records;
    QHash<QString, QList<qint64>> m_byTitle;
    QList<qint64> m_untitled;
};

/// The many-to-many relation between playlists and their entries, both ways.
class PlaylistLinks {
public:
    explicit PlaylistLinks(StoreChanges& changes)
        : m_changes(changes) {}

    void link(qint64 playlist, qint64 song);
    void unlink(qint64 playlist, qint64 song);
    void load(qint64 playlist, qint64 song);
    /// A playlist or entry written under temporary id `from` is now `to` in the file.
    void renamePlaylist(qint64 from, qint64 to);
    void renameSong(qint64 from, qint64 to);

    bool isLinked(qint64 playlist, qint64 song) const;
    QSet<qint64> songsOf(qint64 playlist) const { return m_songsOf.value(playlist); }
    QSet<qint64> playlistsOf(qint64 song) const { return m_playlistsOf.value(song); }
    bool sameLinks(const PlaylistLinks& other) const { return m_songsOf == other.m_songsOf; }

private:
    StoreChanges& m_changes;
    QHash<qint64, QSet<qint64>> m_songsOf;
    QHash<qint64, QSet<qint64>> m_playlistsOf;
};

/// Everything the store holds, in memory, plus what is still to be written: the file's records
/// as last read, with this session's unsaved changes applied on top.
class StoreContext {
    // First: the tables below keep a reference to it.
    StoreChanges m_changes;

public:
    explicit StoreContext(TemporaryIds& ids);

    /// Reads the file's records into this (empty) context. Returns the error when a read failed.
    std::optional<QString> load(StoreDatabase& database);
    /// Writes every pending change inside the transaction the caller holds and lists the
    /// records inserted. On failure the error is returned (the caller rolls back).
    std::optional<QString> write(StoreDatabase& database, QList<StoreDatabase::NewRow>* added);
    /// The transaction of `write` committed: the new records go by the ids the file gave them
    /// and nothing is pending.
    void settle(const QList<StoreDatabase::NewRow>& added);
    bool hasChanges() const { return !m_changes.isEmpty(); }

    RecordTable<Playlist> playlists;
    RecordTable<PlaylistEntry> songs;
    PlaylistLinks links;
    RecordTable<Favourite> favourites;
    RecordTable<CustomPreset> presets;
    RecordTable<RecentSong> recentSongs;
    RecordTable<PlayCount> mostPlayed;
    RecordTable<RadioChannel> favoriteChannels;
    RecordTable<RadioChannel> recentChannels;

private:
    QVariantList row(StoreTable table, qint64 id) const;
    void rename(StoreTable table, qint64 from, qint64 to);

    TemporaryIds& m_ids;
};

} // namespace tonewell
