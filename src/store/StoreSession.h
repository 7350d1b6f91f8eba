#pragma once

#include "store/StoreContext.h"
#include "store/StoreDatabase.h"

#include <QFileSystemWatcher>
#include <QList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace tonewell {

/// One session on a store file that other processes may change at the same time: the records
/// in memory, the changes not yet in the file, and the transactions that bring the two level.
///
/// Every change runs on the file's latest state under its write lock and is written in the same
/// transaction. A change whose save failed stays pending; before the next save the file is read
/// again when another process committed since, and the pending changes are made again on top of
/// what it wrote instead of overwriting it. While the event loop runs, a watch on the
/// write-ahead log reads the file again shortly after another process's commit. Main thread.
class StoreSession {
public:
    using Change = std::function<void(StoreContext&)>;
    /// Which lists another process changed.
    struct ChangedLists {
        bool presets = false;
        bool playCounts = false;
        bool playlists = false; ///< the playlists, their entries or the links between them
        bool favourites = false;
        bool any() const { return presets || playCounts || playlists || favourites; }
    };
    /// Told, after the operation that noticed it, which lists another process changed.
    using ChangedElsewhere = std::function<void(const ChangedLists& lists)>;

    explicit StoreSession(ChangedElsewhere changedElsewhere);

    /// Opens the file (see `StoreDatabase::open`) and reads it. Returns the error.
    std::optional<QString> open(const QString& path);
    /// Starts again on an empty store in memory.
    std::optional<QString> openInMemory();

    StoreContext& context() { return *m_context; }
    QString readOnlyReason() const { return m_database.readOnlyReason(); }
    /// The id a record handed out earlier goes by now.
    qint64 resolve(qint64 id) const { return m_ids.resolve(id); }

    /// Runs `change` (when given) and writes it with every change still pending. Without the
    /// write lock (another writer holds it too long, the file is read-only) the change is made
    /// in memory all the same and waits for the next save. `before` sees the state `change`
    /// meets. Returns the error of a failed save.
    std::optional<QString> write(Change change,
                                 const std::function<void(const StoreContext&)>& before = {});
    /// A change made in memory only, for a later `write({})`.
    void stage(Change change);
    /// Reads the file again when the watch saw another process commit.
    void freshen() {
        if (m_mayBeStale)
            refresh();
    }

private:
    /// A change not yet in the file, with the ids its inserts took.
    struct Pending {
        Change change;
        QList<qint64> ids;
    };

    std::optional<QString> load();
    void apply(Pending& change);
    std::optional<QString> catchUp();
    void refresh();
    void watch();
    void announce();

    StoreDatabase m_database;
    TemporaryIds m_ids;
    std::unique_ptr<StoreContext> m_context = std::make_unique<StoreContext>(m_ids);
    QList<Pending> m_pending;
    /// The file's data version the context was read at.
    std::optional<qint64> m_seenVersion;

    QFileSystemWatcher m_watcher;
    QTimer m_refreshTimer;
    bool m_mayBeStale = false;
    ChangedLists m_changedLists;
    ChangedElsewhere m_changedElsewhere;
};

} // namespace tonewell
