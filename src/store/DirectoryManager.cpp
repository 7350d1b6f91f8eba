#include "store/DirectoryManager.h"

#include "store/PlayerTime.h"

#include "platform/audio/file/AudioFile.h"
#include "store/StoreLog.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTemporaryFile>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace tonewell {

namespace {

DirectoryManager* sharedManager = nullptr;

constexpr qint64 copyChunkBytes = 1 << 20;

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

/// Creates `path` (with its parents when `intermediates`); the error text, empty on success.
QString makeFolder(const QString& path, bool intermediates) {
    std::error_code error;
    const std::filesystem::path folder = QFile::encodeName(path).toStdString();
    if (intermediates)
        std::filesystem::create_directories(folder, error);
    else
        std::filesystem::create_directory(folder, error);
    if (error)
        return QString::fromLocal8Bit(error.message());
    if (!QFileInfo(path).isDir())
        return QStringLiteral("%1 exists and is not a folder").arg(path);
    return {};
}

/// MM:SS below one hour, HH:MM:SS from one hour on; the fraction of a second is dropped.
/// Seconds of audio in the file at `path`; 0 when it cannot be read. Any thread.
double readDurationSeconds(const QString& path) {
    AudioError error;
    const auto file = AudioFile::open(QFile::encodeName(path).toStdString(), &error);
    if (!file) {
        qCInfo(lcStore, "%s", error.debugDescription().c_str());
        return 0;
    }
    const auto rate = file->processingFormat().sampleRate;
    return rate > 0 ? static_cast<double>(file->length()) / rate : 0;
}

/// Gives `from` the name `to` in the same folder, failing when `to` exists. Falls back to a hard
/// link where the file system has no no-replace rename; `from` stays in place in that case.
bool renameNoReplace(const QString& from, const QString& to, QString* error) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        *error = errnoText(errno);
        return false;
    }
    if (::link(source.constData(), target.constData()) == 0)
        return true;
    *error = errnoText(errno);
    return false;
}

} // namespace

DirectoryManager::DirectoryManager(QString documentsFolder, QObject* parent)
    : QObject(parent)
    , m_documentsFolder(std::move(documentsFolder)) {
    ensureMusicFolder();
    ensureCustomFolder();
    ensurePlaylistMusicFolder();
}

DirectoryManager* DirectoryManager::shared() {
    return sharedManager;
}

void DirectoryManager::setShared(DirectoryManager* manager) {
    sharedManager = manager;
}

void DirectoryManager::createLaunchFolders(const QString& documentsFolder) {
    // The documents folder itself is ours to make on a fresh home; its sub-folders are made one
    // level deep only.
    if (const auto error = makeFolder(documentsFolder, true); !error.isEmpty()) {
        qCWarning(lcStore).noquote()
            << QStringLiteral("Couldn't create document directory ") + error;
        return;
    }
    for (const auto& name : {wifiSyncFolderName, downloadFolder, playlistMusicFolder}) {
        const auto path = documentsFolder + u'/' + name;
        if (const auto error = makeFolder(path, false); !error.isEmpty())
            qCWarning(lcStore).noquote()
                << QStringLiteral("Couldn't create document directory ") + error;
    }
}

std::optional<QString> DirectoryManager::documentsFolder() const {
    if (m_documentsFolder.isEmpty())
        return std::nullopt;
    return m_documentsFolder;
}

QString DirectoryManager::ensureFolder(const QString& name) {
    const auto path = m_documentsFolder + u'/' + name;
    if (const auto error = makeFolder(path, true); !error.isEmpty())
        qCWarning(lcStore).noquote()
            << QStringLiteral("Couldn't create document directory ") + error;
    qCInfo(lcStore).noquote() << QStringLiteral("Document directory is ") + path;
    return path;
}

QString DirectoryManager::ensureCustomFolder() {
    return ensureFolder(customFolderName);
}

QString DirectoryManager::ensureMusicFolder() {
    return ensureFolder(downloadFolder);
}

QString DirectoryManager::ensurePlaylistMusicFolder() {
    return ensureFolder(playlistMusicFolder);
}

std::optional<QString> DirectoryManager::favouritesFolder() {
    const auto documents = documentsFolder();
    if (!documents)
        return std::nullopt;
    const auto path = *documents + u'/' + favouritesFolderName;
    if (const auto error = makeFolder(path, true); !error.isEmpty()) {
        qCWarning(lcStore).noquote()
            << QStringLiteral("Couldn't create document directory ") + error;
        return std::nullopt;
    }
    return path;
}

std::optional<QString> DirectoryManager::safeFileName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') ||
        name.contains(QChar(u'\0')))
        return std::nullopt;
    return name;
}

std::optional<QString> DirectoryManager::findFile(const QString& name) {
    const auto safe = safeFileName(name);
    const auto documents = documentsFolder();
    if (!safe || !documents)
        return std::nullopt;
    const auto folder = *documents + u'/' + downloadFolder;
    // A name is one path component, so the entry is looked up directly rather than by listing.
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir() || !folderInfo.isReadable() || !folderInfo.isExecutable()) {
        qCWarning(lcStore).noquote() << QStringLiteral("Error while enumerating files ") + folder;
        return std::nullopt;
    }
    const auto path = folder + u'/' + *safe;
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

bool DirectoryManager::copyIntoMusic(const QString& sourcePath, QString* error) {
    const auto fail = [error](const QString& message) {
        qCWarning(lcStore).noquote() << message;
        if (error)
            *error = message;
        return false;
    };

    const QFileInfo sourceInfo(sourcePath);
    const auto name = safeFileName(sourceInfo.fileName());
    if (!name)
        return fail(QStringLiteral("%1 has no usable file name").arg(sourcePath));
    if (!sourceInfo.isFile())
        return fail(QStringLiteral("No file at %1").arg(sourcePath));
    if (!documentsFolder())
        return fail(QStringLiteral("There is no documents folder"));

    const auto folder = ensureMusicFolder();
    const auto target = folder + u'/' + *name;
    const auto exists = QStringLiteral("A file named %1 is already in Music").arg(*name);
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        return fail(exists);

    QFile source(sourcePath);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Couldn't read %1: %2").arg(sourcePath, source.errorString()));

    // The copy is written under a hidden temporary name and only then given its name, so a
    // half-copied file never shows under the final name (nor in a listing of Music).
    QTemporaryFile temp(folder + QStringLiteral("/.%1.XXXXXX.part").arg(*name));
    if (!temp.open())
        return fail(QStringLiteral("Couldn't write into %1: %2").arg(folder, temp.errorString()));
    QByteArray buffer(copyChunkBytes, Qt::Uninitialized);
    for (;;) {
        const auto read = source.read(buffer.data(), buffer.size());
        if (read < 0)
            return fail(
                QStringLiteral("Couldn't read %1: %2").arg(sourcePath, source.errorString()));
        if (read == 0)
            break;
        if (temp.write(buffer.constData(), read) != read)
            return fail(
                QStringLiteral("Couldn't write %1 into Music: %2").arg(*name, temp.errorString()));
    }
    if (!temp.flush() || ::fsync(temp.handle()) != 0)
        return fail(
            QStringLiteral("Couldn't write %1 into Music: %2").arg(*name, temp.errorString()));
    temp.setPermissions(source.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QString renameError;
    if (!renameNoReplace(temp.fileName(), target, &renameError)) {
        if (QFileInfo::exists(target))
            return fail(exists);
        return fail(QStringLiteral("Couldn't write %1 into Music: %2").arg(*name, renameError));
    }
    // After a rename the temporary name is gone; after a hard link it is removed here.
    temp.close();
    if (QFileInfo::exists(temp.fileName()))
        temp.remove();
    else
        temp.setAutoRemove(false);
    return true;
}

TrackRef DirectoryManager::trackForFileName(const QString& name,
                                            std::function<void(const TrackRef&)> durationRead) {
    if (!safeFileName(name) || !documentsFolder())
        return nullptr;
    ensureMusicFolder();
    const auto path = findFile(name);
    if (!path)
        return nullptr;

    auto track = std::make_shared<Tracks>(name, std::nullopt, std::nullopt, timeText(0),
                                          std::nullopt, std::nullopt, QUrl::fromLocalFile(*path),
                                          PlayerSourceStatus::file, std::nullopt, false);

    // The watcher is the manager's child: when the manager goes first, the result is dropped.
    auto* watcher = new QFutureWatcher<double>(this);
    connect(watcher, &QFutureWatcher<double>::finished, this,
            [watcher, track, callback = std::move(durationRead)] {
                track->duration = timeText(watcher->result());
                watcher->deleteLater();
                if (callback)
                    callback(track);
            });
    watcher->setFuture(QtConcurrent::run(readDurationSeconds, *path));
    return track;
}

} // namespace tonewell
