#pragma once

#include "store/StoreSchema.h"

#include <QSet>
#include <array>
#include <utility>

namespace tonewell {

/// Records not yet written carry ids from here on, above any id SQLite hands out.
inline constexpr qint64 firstTemporaryId = qint64(1) << 62;

/// What the in-memory records hold that the file does not yet: rows to write (new ones under
/// temporary ids, changed ones under their file ids), rows to delete, and playlist links to add or
/// drop. A failed save leaves it as it is, so the next save writes everything still pending.
struct StoreChanges {
    using Link = std::pair<qint64, qint64>; ///< playlist id, entry id

    std::array<QSet<qint64>, storeTableCount> written;
    std::array<QSet<qint64>, storeTableCount> deleted;
    QSet<Link> linked;
    QSet<Link> unlinked;

    void markWritten(StoreTable table, qint64 id) { written[index(table)].insert(id); }
    void markDeleted(StoreTable table, qint64 id) {
        written[index(table)].remove(id);
        // A record that never reached the file has nothing there to delete.
        if (id < firstTemporaryId)
            deleted[index(table)].insert(id);
    }
    void markLinked(Link link) {
        unlinked.remove(link);
        linked.insert(link);
    }
    void markUnlinked(Link link) {
        linked.remove(link);
        unlinked.insert(link);
    }

    bool isEmpty() const {
        for (int i = 0; i < storeTableCount; ++i)
            if (!written[i].isEmpty() || !deleted[i].isEmpty())
                return false;
        return linked.isEmpty() && unlinked.isEmpty();
    }
    void clear() { *this = StoreChanges{}; }

    static int index(StoreTable table) { return static_cast<int>(table); }
};

} // namespace tonewell
