#pragma once

#include "store/StoreRecords.h"
#include "store/Track.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

namespace tonewell::test {

/// A track as the store sees it; with `file`, an app-owned file (source kind 1).
TrackRef makeTrack(std::optional<QString> title, std::optional<QString> artist,
                   std::optional<QString> file = std::nullopt);
/// A station record with every text field derived from `name`.
RadioChannel makeStation(const QString& name, qint64 bitrate = 128);

/// Runs `sql` with `values` bound on its own connection to the SQLite file `path` and returns
/// the first column of every row as text (NULL as "<null>"). Fails the test on error.
QStringList queryFile(const QString& path, const QString& sql, const QVariantList& values = {});
/// Executes statements on its own connection to `path`.
void execOnFile(const QString& path, const QStringList& statements);

void writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

/// Another connection holding the store file's write lock while it lives: saves wait for it,
/// then fail as "database is locked".
class WriteLock {
public:
    explicit WriteLock(const QString& path);
    ~WriteLock();
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    QString m_connection;
};

/// While it lives, this process may not grow any file (RLIMIT_FSIZE 0, SIGXFSZ ignored): a
/// save then fails like on a full disk.
class NoFileGrowth {
public:
    NoFileGrowth();
    ~NoFileGrowth();
    NoFileGrowth(const NoFileGrowth&) = delete;
    NoFileGrowth& operator=(const NoFileGrowth&) = delete;

private:
    unsigned long long m_soft;
};

/// Makes `path` refuse changes while it lives: a folder refuses to have entries removed or
/// added, a file to be written. Read-only mode, and for a privileged user (who ignores modes)
/// the immutable attribute. `works()` says whether it really refuses.
class LockedFolder {
public:
    explicit LockedFolder(const QString& path);
    ~LockedFolder();
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    bool works() const { return m_works; }

private:
    bool setImmutable(bool on);
    bool refuses() const;
    QString m_folder;
    bool m_isFolder = true;
    bool m_immutable = false;
    bool m_works = false;
};

} // namespace tonewell::test
