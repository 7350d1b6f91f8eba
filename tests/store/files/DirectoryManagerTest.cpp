/*
 * Checks a directory manager built on a documents folder path: it creates fixed subfolders, vets
 * bare file names, finds files directly in Music, copies audio into Music without overwriting, and
 * builds track records whose duration is filled in later on a background thread. Each fixture test
 * gets its own temporary directory, and the manager must create the documents path itself. The
 * small helpers write, read and list files so that results can be compared as plain byte arrays
 * and sorted name lists. The duration tests wait on the event loop for a callback, and the last
 * test drains the global thread pool and then posts a queued marker, which shows that a destroyed
 * manager drops late results.
 */
#include "store/DirectoryManager.h"

#include "support/TestAudio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>

namespace tonewell {
namespace {

// An ASSERT in this void helper returns only from the helper. The failure is still recorded, but
// the calling test carries on.
void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(text), text.size());
}

// A file that cannot be opened reads as an empty array, so a missing file compares equal to empty
// content rather than failing.
QByteArray readText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Hidden entries are included and the result is sorted by name, so comparisons do not depend on
// directory order and a leftover hidden temporary file would show up.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

class DirectoryManagerTest : public ::testing::Test {
protected:
    // Stops every test before it uses the path of a temporary directory that could not be made.
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    /// Not created yet: the manager makes it, with its parents.
    QString documents() const { return m_temp.path() + QStringLiteral("/data/Documents"); }
    QString music() const { return documents() + QStringLiteral("/Music"); }

    // Removed with its contents when the fixture is destroyed, so no test sees another's files.
    QTemporaryDir m_temp;
};

// The listing is sorted by name, but the log shows the creation order: Music, then Custom, then
// PlaylistMusic.
TEST_F(DirectoryManagerTest, constructionCreatesMusicCustomAndPlaylistMusicInOrder) {
    test::LogCapture log;
    DirectoryManager manager(documents());

    EXPECT_EQ(entries(documents()), (QStringList{QStringLiteral("Custom"), QStringLiteral("Music"),
                                                 QStringLiteral("PlaylistMusic")}));
    const QStringList expected{
        QStringLiteral("Document directory is ") + documents() + QStringLiteral("/Music"),
        QStringLiteral("Document directory is ") + documents() + QStringLiteral("/Custom"),
        QStringLiteral("Document directory is ") + documents() + QStringLiteral("/PlaylistMusic"),
    };
    // The exact comparison also proves that construction logs nothing else.
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(manager.documentsFolder(), documents());
}

// The static launch set differs from the constructor's: it has WifiSync and no Custom.
TEST_F(DirectoryManagerTest, launchFoldersIncludeWifiSync) {
    DirectoryManager::createLaunchFolders(documents());
    EXPECT_EQ(entries(documents()),
              (QStringList{QStringLiteral("Music"), QStringLiteral("PlaylistMusic"),
                           QStringLiteral("WifiSync")}));
    // Running again over existing folders keeps their content.
    writeText(music() + QStringLiteral("/a.mp3"), "x");
    // A second run over existing folders must not fail or empty them.
    DirectoryManager::createLaunchFolders(documents());
    EXPECT_EQ(readText(music() + QStringLiteral("/a.mp3")), "x");
}

// Favourites is created lazily by the first favouritesFolder call, not by the constructor.
TEST_F(DirectoryManagerTest, favouritesFolderOnlyWhenAsked) {
    DirectoryManager manager(documents());
    const auto favourites = documents() + QStringLiteral("/Favourites");
    EXPECT_FALSE(QFileInfo::exists(favourites));
    EXPECT_EQ(manager.favouritesFolder(), favourites);
    EXPECT_TRUE(QFileInfo(favourites).isDir());
}

TEST_F(DirectoryManagerTest, folderThatCannotBeCreatedIsLoggedAndGivesNoFavourites) {
    // A file where the documents folder should be: nothing under it can be created.
    writeText(m_temp.path() + QStringLiteral("/blocked"), "not a folder");
    const auto blocked = m_temp.path() + QStringLiteral("/blocked");
    test::LogCapture log;
    DirectoryManager manager(blocked);

    int failures = 0;
    for (const auto& line : log.lines())
        failures += line.startsWith(QStringLiteral("Couldn't create document directory ")) ? 1 : 0;
    // Each of the three construction folders logs one failure, yet the Music path is still
    // reported.
    EXPECT_EQ(failures, 3) << log.lines().join(u'\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Document directory is ") + blocked +
                             QStringLiteral("/Music")));
    // With no usable folders, favouritesFolder gives nullopt, and lookups give nothing rather than
    // a path under a file.
    EXPECT_EQ(manager.favouritesFolder(), std::nullopt);
    EXPECT_EQ(manager.findFile(QStringLiteral("a.mp3")), std::nullopt);
    EXPECT_EQ(manager.trackForFileName(QStringLiteral("a.mp3")), nullptr);
}

// Only a single non-empty path component passes. Dot names, any separator, absolute paths, a
// trailing slash and an embedded NUL are all refused.
TEST(DirectoryManagerSafeName, rejectsNamesThatLeaveTheFolder) {
    const QString rejected[] = {
        QString(),
        QStringLiteral("."),
        QStringLiteral(".."),
        QStringLiteral("../song.mp3"),
        QStringLiteral("sub/song.mp3"),
        QStringLiteral("/etc/passwd"),
        QStringLiteral("song.mp3/"),
        QStringLiteral("so") + QChar(u'\0') + QStringLiteral("ng.mp3"),
    };
    for (const auto& name : rejected)
        EXPECT_EQ(DirectoryManager::safeFileName(name), std::nullopt) << name.toStdString();

    // Names that merely start with dots, contain double dots, spaces or non-ASCII text are
    // returned unchanged.
    const QString accepted[] = {
        QStringLiteral("song.mp3"),
        QStringLiteral(".hidden.m4a"),
        QStringLiteral("..a"),
        QStringLiteral("a..b.wav"),
        QStringLiteral(" spaced name .flac"),
        QStringLiteral("Ünïcødé – 曲.mp3"),
    };
    for (const auto& name : accepted)
        EXPECT_EQ(DirectoryManager::safeFileName(name), name) << name.toStdString();
}

TEST_F(DirectoryManagerTest, findFileFindsOnlyFilesDirectlyInMusic) {
    DirectoryManager manager(documents());
    writeText(music() + QStringLiteral("/song.mp3"), "audio");
    // Bait outside and below Music that an escaping name would reach.
    writeText(documents() + QStringLiteral("/secret.mp3"), "secret");
    // A subfolder and a folder named like an audio file, to prove that only regular files directly
    // in Music are found.
    QDir(music()).mkdir(QStringLiteral("sub"));
    writeText(music() + QStringLiteral("/sub/inner.mp3"), "inner");
    QDir(music()).mkdir(QStringLiteral("folder.mp3"));

    EXPECT_EQ(manager.findFile(QStringLiteral("song.mp3")), music() + QStringLiteral("/song.mp3"));

    // Each of these must miss: a different case, escapes upward or downward, a folder, dot names,
    // empty, and even an absolute path to a file that exists.
    const QString none[] = {
        QStringLiteral("missing.mp3"),
        QStringLiteral("SONG.MP3"),
        QStringLiteral("../secret.mp3"),
        QStringLiteral("sub/inner.mp3"),
        QStringLiteral("folder.mp3"),
        QStringLiteral(".."),
        QStringLiteral("."),
        QString(),
        documents() + QStringLiteral("/secret.mp3"),
    };
    for (const auto& name : none) {
        EXPECT_EQ(manager.findFile(name), std::nullopt) << name.toStdString();
        // trackForFileName refuses exactly the names findFile refuses.
        EXPECT_EQ(manager.trackForFileName(name), nullptr) << name.toStdString();
    }
}

TEST_F(DirectoryManagerTest, findFileLogsAMissingMusicFolder) {
    DirectoryManager manager(documents());
    // Music is removed after construction, so the lookup hits an enumeration error instead of
    // simply finding no match.
    ASSERT_TRUE(QDir(music()).removeRecursively());
    test::LogCapture log;
    EXPECT_EQ(manager.findFile(QStringLiteral("song.mp3")), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("Error while enumerating files ") + music()))
        << log.lines().join(u'\n').toStdString();
}

TEST_F(DirectoryManagerTest, copyIntoMusicCopiesUnderItsOwnNameAndNeverOverwrites) {
    DirectoryManager manager(documents());
    const auto outside = m_temp.path() + QStringLiteral("/outside");
    QDir().mkpath(outside);
    const auto source = outside + QStringLiteral("/clip.wav");
    const AudioFormat format{8000, 1};
    test::writeWav(source, format, test::sine(format, 0.1, 440, 0.5));
    const QByteArray first = readText(source);

    QString error;
    // On failure the error text goes to the out parameter; on success the source must be left
    // untouched.
    ASSERT_TRUE(manager.copyIntoMusic(source, &error)) << error.toStdString();
    EXPECT_EQ(readText(music() + QStringLiteral("/clip.wav")), first);
    EXPECT_EQ(readText(source), first);

    // New content under the same name, so an overwrite would be detectable.
    test::writeWav(source, format, test::sine(format, 0.2, 880, 0.5));
    test::LogCapture log;
    // The copy is refused with this exact message, the message is also logged, and the first copy
    // keeps its bytes.
    EXPECT_FALSE(manager.copyIntoMusic(source, &error));
    EXPECT_EQ(error, QStringLiteral("A file named clip.wav is already in Music"));
    EXPECT_TRUE(log.contains(error));
    EXPECT_EQ(readText(music() + QStringLiteral("/clip.wav")), first);

    // The file already in Music (an export's own output) is not copied onto itself.
    EXPECT_FALSE(manager.copyIntoMusic(music() + QStringLiteral("/clip.wav"), &error));
    EXPECT_EQ(readText(music() + QStringLiteral("/clip.wav")), first);

    // No temporary file is left behind.
    EXPECT_EQ(entries(music()), QStringList{QStringLiteral("clip.wav")});
}

TEST_F(DirectoryManagerTest, copyIntoMusicKeepsLargeFilesWhole) {
    DirectoryManager manager(documents());
    // More than the copy's 1 MB chunks, and not a whole number of them.
    const auto source = m_temp.path() + QStringLiteral("/big.wav");
    const AudioFormat format{44100, 2};
    test::writeWav(source, format, test::sine(format, 9.3, 440, 0.5));
    const QByteArray content = readText(source);
    // Guards the premise: if the audio helper's output shrank, the chunked path would no longer be
    // exercised.
    ASSERT_GT(content.size(), 3 * 1024 * 1024);

    QString error;
    ASSERT_TRUE(manager.copyIntoMusic(source, &error)) << error.toStdString();
    EXPECT_EQ(readText(music() + QStringLiteral("/big.wav")), content);
    EXPECT_EQ(entries(music()), QStringList{QStringLiteral("big.wav")});
}

TEST_F(DirectoryManagerTest, copyIntoMusicRejectsWhatIsNotAnAudioFile) {
    DirectoryManager manager(documents());
    QDir().mkpath(m_temp.path() + QStringLiteral("/folder.mp3"));
    const auto text = m_temp.path() + QStringLiteral("/notes.mp3");
    writeText(text, QByteArray("hello, this is text\n").repeated(100));
    // Each case pairs a source with a fragment the error must contain.
    const struct {
        QString source;
        QString error; // a piece of it
    } cases[] = {
        {m_temp.path() + QStringLiteral("/missing.mp3"), QStringLiteral("No file at")},
        {m_temp.path() + QStringLiteral("/folder.mp3"), QStringLiteral("is a folder")},
        {m_temp.path() + QStringLiteral("/folder.mp3/"), QStringLiteral("no usable file name")},
        {QString(), QStringLiteral("no usable file name")},
        {text, text},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(manager.copyIntoMusic(c.source, &error)) << c.source.toStdString();
        EXPECT_TRUE(error.contains(c.error))
            << c.source.toStdString() << ": " << error.toStdString();
    }
    // No rejected case may leave anything behind in Music.
    EXPECT_TRUE(entries(music()).isEmpty());
}

TEST_F(DirectoryManagerTest, trackForFileNameReadsTheDurationInTheBackground) {
    DirectoryManager manager(documents());
    const AudioFormat format{8000, 1};
    test::writeWav(music() + QStringLiteral("/tone 65s.wav"), format,
                   test::sine(format, 65.0, 440.0, 0.5));

    TrackRef reported;
    int calls = 0;
    // The track comes back at once with its file details and a placeholder duration of "00:00".
    // The callback fires after the background read.
    const auto track =
        manager.trackForFileName(QStringLiteral("tone 65s.wav"), [&](const TrackRef& t) {
            reported = t;
            ++calls;
        });
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->title, QStringLiteral("tone 65s.wav"));
    EXPECT_EQ(track->tracksURL, QUrl::fromLocalFile(music() + QStringLiteral("/tone 65s.wav")));
    EXPECT_EQ(track->playerSourceStatus, PlayerSourceStatus::file);
    // Pins the enum's underlying value of the file status to 1.
    EXPECT_EQ(static_cast<int>(*track->playerSourceStatus), 1);
    EXPECT_EQ(track->artistName, std::nullopt);
    EXPECT_EQ(track->duration, QStringLiteral("00:00"));

    ASSERT_TRUE(test::waitUntil([&] { return calls > 0; }, 10000));
    // The callback gets the same shared object, so the duration is written into the track already
    // returned.
    EXPECT_EQ(reported, track);
    // 65 seconds formats as minutes and seconds: 1 min 5 s becomes "01:05".
    EXPECT_EQ(track->duration, QStringLiteral("01:05"));
    // Exactly one report per request.
    EXPECT_EQ(calls, 1);
}

TEST_F(DirectoryManagerTest, durationFromAnHourOnShowsHours) {
    DirectoryManager manager(documents());
    // A low rate keeps a file of over an hour small.
    const AudioFormat format{200, 1};
    test::writeWav(music() + QStringLiteral("/long.wav"), format,
                   test::sine(format, 3725.0, 10.0, 0.5));
    bool done = false;
    const auto track =
        manager.trackForFileName(QStringLiteral("long.wav"), [&](const TrackRef&) { done = true; });
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 10000));
    EXPECT_EQ(track->duration, QStringLiteral("01:02:05"));
}

TEST_F(DirectoryManagerTest, unreadableAudioKeepsZeroDurationAndStillReports) {
    DirectoryManager manager(documents());
    writeText(music() + QStringLiteral("/notes.mp3"), "this is not audio");
    bool done = false;
    const auto track = manager.trackForFileName(QStringLiteral("notes.mp3"),
                                                [&](const TrackRef&) { done = true; });
    ASSERT_NE(track, nullptr);
    // The callback still runs when the file cannot be decoded, and the placeholder duration stays.
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 10000));
    EXPECT_EQ(track->duration, QStringLiteral("00:00"));
}

TEST_F(DirectoryManagerTest, aManagerDestroyedBeforeTheDurationArrivesDropsIt) {
    auto manager = std::make_unique<DirectoryManager>(documents());
    const AudioFormat format{8000, 1};
    test::writeWav(music() + QStringLiteral("/tone.wav"), format,
                   test::sine(format, 5.0, 440.0, 0.5));
    bool called = false;
    const auto track = manager->trackForFileName(QStringLiteral("tone.wav"),
                                                 [&](const TrackRef&) { called = true; });
    ASSERT_NE(track, nullptr);
    // The manager is destroyed while the background read may still be running.
    manager.reset();

    // Once the read has finished, any delivery of its result is queued ahead of the marker.
    QThreadPool::globalInstance()->waitForDone();
    bool marker = false;
    // This marker is queued after any delivery the finished read could have posted, so once it
    // runs, a dropped delivery is proven.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { marker = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(test::waitUntil([&] { return marker; }, 5000));
    EXPECT_FALSE(called);
    EXPECT_EQ(track->duration, QStringLiteral("00:00"));
}

} // namespace
} // namespace tonewell
