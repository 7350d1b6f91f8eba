/*
 * Helpers for the store tests: they build tracks and stations, read and write a store file through
 * their own SQLite connections, and provide scoped objects that make the store's saves fail.
 * WriteLock holds the file's write lock from a second connection. NoFileGrowth stops this process
 * from growing any file. LockedFolder makes a file or folder refuse writes. Each scoped helper
 * undoes its change in its destructor, so a test limits the failure to a block. Every raw
 * connection takes a unique name from one shared counter and is removed after use.
 */
#include "StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tonewell::test {

namespace {

// Qt registers connections by name for the whole process. The atomic counter gives each helper
// call a fresh name, even when called from several threads.
QString connectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("test.raw.%1").arg(counter.fetch_add(1));
}

} // namespace

// When file is given, the track points at it by URL and is marked as a file source. Otherwise it
// is a library track with no URL.
TrackRef makeTrack(std::optional<QString> title, std::optional<QString> artist,
                   std::optional<QString> file) {
    std::optional<QUrl> url;
    std::optional<PlayerSourceStatus> source = PlayerSourceStatus::library;
    if (file) {
        url = QUrl::fromLocalFile(*file);
        source = PlayerSourceStatus::file;
    }
    return std::make_shared<Track>(std::move(title), std::move(artist), std::nullopt,
                                   QStringLiteral("00:00"), std::nullopt, std::nullopt, url, source,
                                   std::nullopt, false);
}

// Every text field is derived from name, so stations made from different names differ in each of
// those fields.
RadioChannel makeStation(const QString& name, qint64 bitrate) {
    RadioChannel station;
    station.name = name;
    station.url = QStringLiteral("http://127.0.0.1/%1").arg(name);
    station.url_resolved = QStringLiteral("http://127.0.0.1/%1/resolved").arg(name);
    station.homepage = QStringLiteral("http://127.0.0.1/%1/home").arg(name);
    station.favicon = QStringLiteral("http://127.0.0.1/%1.png").arg(name);
    station.country = QStringLiteral("Country of %1").arg(name);
    station.countrycode = QStringLiteral("CC");
    station.language = QStringLiteral("language of %1").arg(name);
    station.languagecodes = QStringLiteral("xx,yy");
    station.bitrate = bitrate;
    return station;
}

// Returns column 0 of every row as text, with SQL NULL shown as "<null>". values are bound by
// position. The inner block destroys db and query before removeDatabase, which Qt requires of a
// connection it removes.
QStringList queryFile(const QString& path, const QString& sql, const QVariantList& values) {
    const QString name = connectionName();
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        EXPECT_TRUE(query.prepare(sql)) << query.lastError().text().toStdString();
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        EXPECT_TRUE(query.exec()) << query.lastError().text().toStdString() << " in "
                                  << sql.toStdString();
        while (query.next())
            rows << (query.isNull(0) ? QStringLiteral("<null>") : query.value(0).toString());
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

void execOnFile(const QString& path, const QStringList& statements) {
    const QString name = connectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        for (const QString& sql : statements) {
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(sql))
                << query.lastError().text().toStdString() << " in " << sql.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Truncate drops the file's old contents, so a shorter array leaves no stale tail.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // When the file cannot be opened, this returns an empty array, so a missing file compares
    // equal to an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// BEGIN IMMEDIATE takes the write lock at once and holds it until the destructor's ROLLBACK.
// Meanwhile other connections cannot begin a write on the file.
WriteLock::WriteLock(const QString& path)
    : m_connection(connectionName()) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    db.setDatabaseName(path);
    EXPECT_TRUE(db.open());
    QSqlQuery query(db);
    EXPECT_TRUE(query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        << query.lastError().text().toStdString();
}

WriteLock::~WriteLock() {
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

// Sets the soft RLIMIT_FSIZE limit to 0, so any write that extends a file fails. Ignoring SIGXFSZ
// turns that into an error instead of the signal's default process termination. The old soft limit
// is kept for the destructor.
NoFileGrowth::NoFileGrowth() {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    m_soft = limit.rlim_cur;
    limit.rlim_cur = 0;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

NoFileGrowth::~NoFileGrowth() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = m_soft;
    setrlimit(RLIMIT_FSIZE, &limit);
}

// First makes the path read-only, keeping execute on folders. If writes still succeed, it sets the
// immutable flag, and works records whether either step made writes fail.
LockedFolder::LockedFolder(const QString& path)
    : m_folder(path)
    , m_isFolder(QFileInfo(path).isDir()) {
    QFile::setPermissions(path, m_isFolder ? QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                           : QFileDevice::ReadOwner);
    m_works = refuses();
    if (!m_works) {
        m_immutable = setImmutable(true);
        m_works = m_immutable && refuses();
    }
}

LockedFolder::~LockedFolder() {
    if (m_immutable)
        setImmutable(false);
    QFile::setPermissions(m_folder, m_isFolder ? QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner
                                               : QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// A file is tested by opening it for append. A folder is tested by creating a probe file, which is
// removed again when creation succeeds.
bool LockedFolder::refuses() const {
    if (!m_isFolder)
        return !QFile(m_folder).open(QIODevice::WriteOnly | QIODevice::Append);
    const QString probe = QDir(m_folder).filePath(QStringLiteral(".probe"));
    QFile file(probe);
    if (!file.open(QIODevice::WriteOnly))
        return true;
    file.close();
    QFile::remove(probe);
    return false;
}

// Reads the inode flags, sets or clears only the immutable bit, and writes them back. It returns
// false if the path cannot be opened or either ioctl fails.
bool LockedFolder::setImmutable(bool on) {
    const int fd =
        ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | (m_isFolder ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace tonewell::test
