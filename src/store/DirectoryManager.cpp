#include "store/DirectoryManager.h"

#include "platform/audio/file/AudioFile.h"
#include "platform/files/FileName.h"
#include "platform/files/TemporaryFile.h"
#include "store/PlayerTime.h"
#include "store/StoreLog.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tonewell {

namespace {

constexpr std::size_t copyChunkBytes = 1 << 20;

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

/// Creates `path` (with its parents when `intermediates`); the error text, empty on success.
QString makeFolder(const QString& path, bool intermediates) {
    std::error_code error;
    const std::filesystem::path folder = FileName::encodeToStd(path);
    if (intermediates)
        std::filesystem::create_directories(folder, error);
    else
        std::filesystem::create_directory(folder, error);
    if (error)
        return QString::fromLocal8Bit(error.message());
    if (!std::filesystem::is_directory(folder, error))
        return QStringLiteral("%1 exists and is not a folder").arg(path);
    return {};
}

/// MM:SS below one hour, HH:MM:SS from one hour on; the fraction of a second is dropped.
/// Seconds of audio in the file at `path`; 0 when it cannot be read. Any thread.
double readDurationSeconds(const QString& path) {
    AudioError error;
    const auto file = AudioFile::open(FileName::encodeToStd(path), &error);
    if (!file) {
        qCInfo(lcStore, "%s", error.debugDescription().c_str());
        return 0;
    }
    const auto rate = file->processingFormat().sampleRate;
    return rate > 0 ? static_cast<double>(file->length()) / rate : 0;
}

/// Gives `from` the name `to` in the same folder, failing when `to` exists. Falls back to a hard
/// link where the file system has no no-replace rename; `from` stays in place in that case
/// (`*linked` says so).
bool renameNoReplace(const std::string& from, const QByteArray& to, bool* linked, QString* error) {
    *linked = false;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS) {
        *error = errnoText(errno);
        return false;
    }
    if (::link(from.c_str(), to.constData()) == 0) {
        *linked = true;
        return true;
    }
    *error = errnoText(errno);
    return false;
}

bool isRegularFile(const QString& path) {
    struct stat info {};
    return ::stat(FileName::encode(path).constData(), &info) == 0 && S_ISREG(info.st_mode);
}

/// Copies what is left of `in` into `out`; the errno of a failure, 0 on success, with `readFailed`
/// saying which side failed.
int copyAll(int in, int out, bool* readFailed) {
    std::vector<char> buffer(copyChunkBytes);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        *readFailed = got < 0;
        if (got <= 0)
            return got < 0 ? errno : 0;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out, buffer.data() + done, std::size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return errno;
            done += put;
        }
    }
}

} // namespace

DirectoryManager::DirectoryManager(QString documentsFolder, QObject* parent)
    : QObject(parent)
    , m_documentsFolder(std::move(documentsFolder)) {
    // An import cut short by a kill left its hidden temporary copy.
    TemporaryFile::removeStale(FileName::encodeToStd(ensureMusicFolder()));
    ensureCustomFolder();
    ensurePlaylistMusicFolder();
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
    if (!isRegularFile(path))
        return std::nullopt;
    return path;
}

QStringList DirectoryManager::musicFileNames() {
    QStringList names;
    const QByteArray folder = FileName::encode(ensureMusicFolder());
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return names;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, 0) == 0 && S_ISREG(info.st_mode))
            names << FileName::decode(QByteArray(entry->d_name));
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

bool DirectoryManager::copyIntoMusic(const QString& sourcePath, QString* error) {
    const auto fail = [error](const QString& message) {
        qCWarning(lcStore).noquote() << message;
        if (error)
            *error = message;
        return false;
    };

    const QByteArray source = FileName::encode(sourcePath);
    const auto name = safeFileName(sourcePath.section(u'/', -1));
    if (!name)
        return fail(QStringLiteral("%1 has no usable file name").arg(sourcePath));
    struct stat sourceInfo {};
    if (::stat(source.constData(), &sourceInfo) != 0)
        return fail(errno == ENOENT
                        ? QStringLiteral("No file at %1").arg(sourcePath)
                        : QStringLiteral("Couldn't read %1: %2").arg(sourcePath, errnoText(errno)));
    if (S_ISDIR(sourceInfo.st_mode))
        return fail(QStringLiteral("%1 is a folder, not a file").arg(sourcePath));
    if (!S_ISREG(sourceInfo.st_mode))
        return fail(QStringLiteral("%1 is not a regular file").arg(sourcePath));
    if (!documentsFolder())
        return fail(QStringLiteral("There is no documents folder"));

    const auto folder = ensureMusicFolder();
    const QByteArray target = FileName::encode(folder + u'/' + *name);
    const auto exists = QStringLiteral("A file named %1 is already in Music").arg(*name);
    struct stat targetInfo {};
    if (::lstat(target.constData(), &targetInfo) == 0)
        return fail(exists);

    // Music holds what plays: a file FFmpeg cannot open as audio is refused with its reason.
    AudioError notAudio;
    if (!AudioFile::open(source.toStdString(), &notAudio))
        return fail(FileName::decode(notAudio.description));

    const int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(QStringLiteral("Couldn't read %1: %2").arg(sourcePath, errnoText(errno)));
    // The copy is written under a hidden temporary name and only then given its name, so a
    // half-copied file never shows under the final name (nor in a listing of Music).
    const auto temp = TemporaryFile::create(FileName::encodeToStd(folder));
    if (!temp) {
        const int code = errno;
        ::close(in);
        return fail(QStringLiteral("Couldn't write into %1: %2").arg(folder, errnoText(code)));
    }
    bool readFailed = false;
    const int copyError = copyAll(in, temp->fd(), &readFailed);
    ::close(in);
    if (copyError != 0)
        return fail(
            readFailed
                ? QStringLiteral("Couldn't read %1: %2").arg(sourcePath, errnoText(copyError))
                : QStringLiteral("Couldn't write %1 into Music: %2")
                      .arg(*name, errnoText(copyError)));
    if (::fsync(temp->fd()) != 0 ||
        ::fchmod(temp->fd(), (sourceInfo.st_mode & 0777) | S_IRUSR | S_IWUSR) != 0 ||
        !temp->close())
        return fail(
            QStringLiteral("Couldn't write %1 into Music: %2").arg(*name, errnoText(errno)));

    QString renameError;
    bool linked = false;
    if (!renameNoReplace(temp->path(), target, &linked, &renameError)) {
        if (::lstat(target.constData(), &targetInfo) == 0)
            return fail(exists);
        return fail(QStringLiteral("Couldn't write %1 into Music: %2").arg(*name, renameError));
    }
    // After a rename the temporary name is gone; after a hard link it goes with `temp`.
    if (!linked)
        temp->release();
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

    auto track = std::make_shared<Track>(name, std::nullopt, std::nullopt, timeText(0),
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
