/*
 * Keeps the records of a store file in memory and level with the file while other processes write
 * it too. Each write opens a write transaction, reads the file again through catchUp when its data
 * version has moved past m_seenVersion, replays every pending change on top, then writes and
 * commits; pending changes are dropped only after a commit. A file-system watch on the change log
 * marks the session stale and starts a single-shot timer that calls refresh, which does the same
 * catch-up under a read transaction. Lists found changed are gathered in m_changedLists and
 * reported once, through announce, at the end of the operation.
 */
#include "store/StoreSession.h"

#include "store/StoreLog.h"

#include <QFileInfo>
#include <utility>

namespace tonewell {

namespace {

// At most a few re-reads a second while another process writes in a burst.
constexpr int refreshDelayMs = 100;

} // namespace

StoreSession::StoreSession(ChangedElsewhere changedElsewhere)
    : m_changedElsewhere(std::move(changedElsewhere)) {
}

// The watch is set only after a successful load, so no timed refresh can run against a context
// that was never read.
std::optional<QString> StoreSession::open(const QString& path) {
    std::optional<QString> error = m_database.open(path);
    if (!error)
        error = load();
    if (!error)
        watch();
    return error;
}

std::optional<QString> StoreSession::openInMemory() {
    // A new context and no pending changes, so nothing from an earlier file is replayed onto the
    // empty store; watch is not called here.
    m_context = std::make_unique<StoreContext>(m_ids);
    m_pending.clear();
    std::optional<QString> error = m_database.openInMemory();
    if (!error)
        error = load();
    return error;
}

// The version is taken inside the same read transaction as the records, so a later catchUp
// compares against the state actually read; a failed read rolls back and leaves m_seenVersion as
// it was.
std::optional<QString> StoreSession::load() {
    if (std::optional<QString> error = m_database.beginRead())
        return error;
    std::optional<QString> error = m_context->load(m_database);
    if (error) {
        m_database.rollback();
        return error;
    }
    m_seenVersion = m_database.dataVersion();
    return m_database.commit();
}

void StoreSession::apply(Pending& change) {
    // m_ids gets the change's own id list while the change runs, the list Pending keeps for the
    // ids its inserts took, and is detached again afterwards.
    m_ids.reuse(&change.ids);
    change.change(*m_context);
    m_ids.reuse(nullptr);
}

std::optional<QString> StoreSession::catchUp() {
    // Inside a transaction: when another connection has committed since the context was read,
    // read the file again and make the pending changes on top of it.
    const std::optional<qint64> version = m_database.dataVersion();
    if (!version)
        return QStringLiteral("the store's version cannot be read");
    if (version == m_seenVersion)
        return std::nullopt;
    // The file is read into a new context first and replaces m_context only on success, so a
    // failed read leaves the old records in place; after the swap, fresh holds the old context for
    // the comparisons below.
    auto fresh = std::make_unique<StoreContext>(m_ids);
    if (std::optional<QString> error = fresh->load(m_database))
        return error;
    std::swap(m_context, fresh);
    for (Pending& change : m_pending)
        apply(change);
    m_seenVersion = version;
    // Flags are ORed in, so changes seen by several catch-ups before an announce are all reported.
    ChangedLists& lists = m_changedLists;
    lists.presets |= m_context->presets.records() != fresh->presets.records();
    lists.playCounts |= m_context->mostPlayed.records() != fresh->mostPlayed.records();
    lists.playlists |= m_context->playlists.records() != fresh->playlists.records() ||
                       m_context->songs.records() != fresh->songs.records() ||
                       !m_context->links.sameLinks(fresh->links);
    lists.favourites |= m_context->favourites.records() != fresh->favourites.records();
    return std::nullopt;
}

std::optional<QString> StoreSession::write(Change change,
                                           const std::function<void(const StoreContext&)>& before) {
    // Nothing to run and nothing unsaved: no transaction is opened.
    if (!change && !m_context->hasChanges())
        return std::nullopt;
    std::optional<QString> error = m_database.beginWrite();
    if (!error) {
        error = catchUp();
        if (error)
            m_database.rollback();
    }
    // The change is made in memory even when the lock or the catch-up failed; it then stays in
    // m_pending for the next write.
    const bool locked = !error;
    if (change) {
        if (before)
            before(*m_context);
        m_pending.append({std::move(change), {}});
        apply(m_pending.last());
    }
    if (locked) {
        QList<StoreDatabase::NewRow> added;
        error = m_context->write(m_database, &added);
        if (error)
            m_database.rollback();
        else
            error = m_database.commit();
        // settle runs only after a commit succeeded, with the rows the transaction added; only
        // then are the pending changes dropped.
        if (!error) {
            m_context->settle(added);
            m_pending.clear();
        }
    }
    // Runs whether or not the save succeeded, since the catch-up may have found other processes'
    // changes.
    announce();
    return error;
}

void StoreSession::stage(Change change) {
    m_pending.append({std::move(change), {}});
    apply(m_pending.last());
}

void StoreSession::refresh() {
    // Cleared first, so a watch event during the reread marks the session stale again; the version
    // check avoids a transaction when nothing new was committed.
    m_mayBeStale = false;
    const std::optional<qint64> version = m_database.dataVersion();
    if (!version || version == m_seenVersion)
        return;
    std::optional<QString> error = m_database.beginRead();
    if (!error) {
        error = catchUp();
        if (error)
            m_database.rollback();
        else
            error = m_database.commit();
    }
    if (error)
        qCWarning(lcStore).noquote() << QStringLiteral("Store could not be read again: ") + *error;
    announce();
}

void StoreSession::watch() {
    const QString log = m_database.changeLogPath();
    if (log.isEmpty())
        return;
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(refreshDelayMs);
    QObject::connect(&m_refreshTimer, &QTimer::timeout, [this] { refresh(); });
    // A burst of log changes starts the timer once; events while it runs only set m_mayBeStale, so
    // a reread follows within about 100 ms of the first event.
    QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, [this, log] {
        // A log file removed and made again is a new file to watch.
        if (!m_watcher.files().contains(log) && QFileInfo::exists(log))
            m_watcher.addPath(log);
        m_mayBeStale = true;
        if (!m_refreshTimer.isActive())
            m_refreshTimer.start();
    });
    if (QFileInfo::exists(log))
        m_watcher.addPath(log);
}

void StoreSession::announce() {
    // std::exchange clears the flags before the callback runs, so changes are reported once even
    // if the callback starts another operation.
    const ChangedLists lists = std::exchange(m_changedLists, {});
    if (lists.any() && m_changedElsewhere)
        m_changedElsewhere(lists);
}

} // namespace tonewell
