/*
 * Tests FolderMediaLibrary, which scans music folders into an SQLite index and serves songs,
 * albums, artists, playlists and queries. The fixture builds tagged tones under a temporary Music
 * folder. library() makes a new object over the same folder and index file, so a later object sees
 * what an earlier scan stored. The tests cover incremental rescans, query matching, protected and
 * cloud items, skipped input with its logging, authorization and the folder watcher.
 */
#include "platform/media/FolderMediaLibrary.h"

#include "MediaFixtures.h"
#include "support/LogCapture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using test::tagFile;
using test::writeText;
using test::writeTone;

class FolderMediaLibraryTest : public ::testing::Test {
protected:
    QString music(const QString& name) const {
        return m_dir.filePath(QStringLiteral("Music/") + name);
    }
    QString index() const { return m_dir.filePath(QStringLiteral("index.sqlite")); }
    // Each call builds a separate object. Only the index file is shared between them.
    FolderMediaLibrary library() const {
        return FolderMediaLibrary({m_dir.filePath(QStringLiteral("Music"))}, index());
    }
    QStringList titles(const QList<MediaItem>& items) const {
        QStringList result;
        for (const MediaItem& item : items)
            result << item.title;
        return result;
    }

    QTemporaryDir m_dir;
};

TEST_F(FolderMediaLibraryTest, rescanReadsOnlyWhatChangedAndDropsWhatWentAway) {
    writeTone(music(QStringLiteral("a/one.mp3")));
    tagFile(music(QStringLiteral("a/one.mp3")), QStringLiteral("One"), QStringLiteral("Ann"),
            QStringLiteral("First"), 1);
    writeTone(music(QStringLiteral("a/two.flac")));
    tagFile(music(QStringLiteral("a/two.flac")), QStringLiteral("Two"), QStringLiteral("Ann"),
            QStringLiteral("First"), 2);
    writeTone(music(QStringLiteral("b/three.ogg")));
    tagFile(music(QStringLiteral("b/three.ogg")), QStringLiteral("Three"), QStringLiteral("Bo"),
            QStringLiteral("Second"), 1);

    {
        // Scoped so the first object is destroyed before the second opens the same index.
        FolderMediaLibrary first = library();
        const auto report = first.scan();
        EXPECT_EQ(report.added, 3);
        EXPECT_EQ(report.songs, 3);
    }

    // After this, one file is retagged (updated), one deleted (removed) and one new (added), and
    // "One" stays unchanged.
    tagFile(music(QStringLiteral("a/two.flac")), QStringLiteral("Two (edit)"),
            QStringLiteral("Ann"), QStringLiteral("First"), 2);
    ASSERT_TRUE(QFile::remove(music(QStringLiteral("b/three.ogg"))));
    writeTone(music(QStringLiteral("b/four.m4a")));
    tagFile(music(QStringLiteral("b/four.m4a")), QStringLiteral("Four"), QStringLiteral("Bo"),
            QStringLiteral("Second"), 2);

    // A new object: the index on disk is what remembers the first scan.
    FolderMediaLibrary second = library();
    const auto report = second.scan();
    EXPECT_EQ(report.unchanged, 1);
    EXPECT_EQ(report.updated, 1);
    EXPECT_EQ(report.added, 1);
    EXPECT_EQ(report.removed, 1);
    // Songs come back ordered by title. The albums are "First" then "Second".
    EXPECT_EQ(titles(second.songs()), (QStringList{QStringLiteral("Four"), QStringLiteral("One"),
                                                   QStringLiteral("Two (edit)")}));
    ASSERT_EQ(second.albums().size(), 2);
    EXPECT_EQ(second.albums()[0].name, QStringLiteral("First"));
    EXPECT_EQ(titles(second.albums()[0].items),
              (QStringList{QStringLiteral("One"), QStringLiteral("Two (edit)")}));
    EXPECT_EQ(second.artists().size(), 2);

    // Loading the index without a walk publishes the same songs.
    FolderMediaLibrary third = library();
    // load() reads the index without walking the folders.
    third.load();
    EXPECT_EQ(titles(third.songs()), titles(second.songs()));
}

// "contains" ignores case and accents: "CAFE DEL" and "energie" match. "equalTo" is exact, so the
// lowercase title finds nothing.
TEST_F(FolderMediaLibraryTest, predicatesCompareExactlyOrIgnoringCaseAndAccents) {
    writeTone(music(QStringLiteral("cafe.mp3")));
    tagFile(music(QStringLiteral("cafe.mp3")), QStringLiteral("Café del Mar"),
            QStringLiteral("Énergie"), QStringLiteral("X"));
    writeTone(music(QStringLiteral("other.mp3")));
    tagFile(music(QStringLiteral("other.mp3")), QStringLiteral("Other"), QStringLiteral("Zed"),
            QStringLiteral("X"));
    FolderMediaLibrary media = library();
    media.scan();

    using P = MediaPredicate;
    struct Case {
        MediaQuery query;
        int found;
    } cases[] = {
        {{{P::Property::title, QStringLiteral("CAFE DEL"), P::Comparison::contains}}, 1},
        {{{P::Property::title, QStringLiteral("café"), P::Comparison::contains}}, 1},
        {{{P::Property::artist, QStringLiteral("energie"), P::Comparison::contains}}, 1},
        {{{P::Property::title, QStringLiteral("Café del Mar"), P::Comparison::equalTo}}, 1},
        {{{P::Property::title, QStringLiteral("cafe del mar"), P::Comparison::equalTo}}, 0},
        {{{P::Property::title, QStringLiteral("Café del Mar")},
          {P::Property::artist, QStringLiteral("Zed")}},
         0},
        {{{P::Property::title, QStringLiteral("")}, {P::Property::artist, QStringLiteral("")}}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(media.items(c.query).size(), c.found) << c.query.front().value.toStdString();
}

TEST_F(FolderMediaLibraryTest, encryptedSampleEntryMakesTheSongProtected) {
    writeTone(music(QStringLiteral("open.m4a")));
    tagFile(music(QStringLiteral("open.m4a")), QStringLiteral("Open"), QStringLiteral("A"),
            QStringLiteral("B"));
    writeTone(music(QStringLiteral("locked.m4a")));
    tagFile(music(QStringLiteral("locked.m4a")), QStringLiteral("Locked"), QStringLiteral("A"),
            QStringLiteral("B"));
    // The encrypted sample entry, not the name, makes the song protected. The renamed .m4p is
    // still read as a song.
    test::markSampleEntryEncrypted(music(QStringLiteral("locked.m4a")));
    QFile::rename(music(QStringLiteral("locked.m4a")), music(QStringLiteral("locked.m4p")));

    FolderMediaLibrary media = library();
    EXPECT_EQ(media.scan().protectedItems, 1);
    for (const MediaItem& item : media.songs()) {
        const bool locked = item.title == u"Locked";
        EXPECT_EQ(item.hasProtectedAsset, locked) << item.title.toStdString();
        // Nothing offers its audio to a player.
        EXPECT_EQ(item.assetUrl.isEmpty(), locked) << item.title.toStdString();
    }
}

// Relative playlist entries resolve against the playlist's own folder, so "../in.mp3" finds
// Music/in.mp3. A file outside the library and a missing name are dropped. A URL becomes a cloud
// item, and its EXTINF "Artist - Title" is split.
TEST_F(FolderMediaLibraryTest,
       playlistEntriesOutsideTheLibraryAreLeftOutAndAddressesAreCloudItems) {
    writeTone(music(QStringLiteral("in.mp3")));
    tagFile(music(QStringLiteral("in.mp3")), QStringLiteral("Inside"), QStringLiteral("A"),
            QStringLiteral("B"));
    writeTone(m_dir.filePath(QStringLiteral("elsewhere.mp3")));
    writeText(music(QStringLiteral("lists/mix.m3u8")),
              "#EXTM3U\n"
              "../in.mp3\n" +
                  QFile::encodeName(m_dir.filePath(QStringLiteral("elsewhere.mp3"))) +
                  "\n"
                  "missing.mp3\n"
                  "#EXTINF:200,Far Artist - Far Song\n"
                  "https://music.example/far.mp3\n");
    writeText(music(QStringLiteral("radio.pls")),
              "[playlist]\nFile1=http://music.example/near.ogg\nTitle1=Near\nNumberOfEntries=1\n");

    FolderMediaLibrary media = library();
    const auto report = media.scan();
    EXPECT_EQ(report.playlists, 2);
    EXPECT_EQ(report.cloudItems, 2);
    const QList<MediaCollection> playlists = media.playlists();
    ASSERT_EQ(playlists.size(), 2);
    // Playlist order is not asserted, so pick the mix by name.
    const MediaCollection& mix = playlists[0].name == u"mix" ? playlists[0] : playlists[1];
    EXPECT_EQ(titles(mix.items),
              (QStringList{QStringLiteral("Inside"), QStringLiteral("Far Song")}));
    EXPECT_TRUE(mix.items[1].isCloudItem);
    EXPECT_EQ(mix.items[1].artist, QStringLiteral("Far Artist"));
    EXPECT_EQ(mix.items[1].assetUrl, QUrl(QStringLiteral("https://music.example/far.mp3")));
    EXPECT_FALSE(mix.items[0].isCloudItem);
    // Cloud items are songs of the library as well.
    EXPECT_EQ(media.songs().size(), 3);
}

// Three songs are expected: good, the one with a newline in its name and the long-titled one. The
// empty and noise files fail, and the looping link adds no second copy of any song.
TEST_F(FolderMediaLibraryTest, badFilesAndFoldersAreSkippedCountedAndLoggedOnce) {
    writeTone(music(QStringLiteral("good.mp3")));
    writeText(music(QStringLiteral("empty.mp3")), "");
    writeText(music(QStringLiteral("noise.flac")), QByteArray(4096, 'x'));
    writeTone(music(QStringLiteral("line\nbreak.mp3")));
    writeTone(music(QStringLiteral("long.mp3")));
    tagFile(music(QStringLiteral("long.mp3")), QString(100 * 1024, u'T'), QStringLiteral("A"),
            QStringLiteral("B"));
    // A folder that links back to its parent.
    ASSERT_TRUE(
        QFile::link(m_dir.filePath(QStringLiteral("Music")), music(QStringLiteral("loop"))));
    FolderMediaLibrary media(
        {m_dir.filePath(QStringLiteral("Music")), m_dir.filePath(QStringLiteral("not-there"))},
        index());

    test::LogCapture log;
    const auto report = media.scan();
    EXPECT_EQ(report.songs, 3);
    EXPECT_EQ(report.skipped, 3); // two files and the missing folder
    EXPECT_EQ(log.messages(QStringLiteral("tonewell.media"), QtWarningMsg).size(), 3);
    for (const MediaItem& item : media.songs()) {
        // Neither the 100 KiB tag nor a newline in a file name reaches a title uncapped or
        // unstripped.
        EXPECT_LE(item.title.size(), 512);
        EXPECT_FALSE(item.title.contains(u'\n'));
    }
    // One readable folder is enough for authorized, even with another missing.
    EXPECT_EQ(media.authorizationStatus(), MediaAuthorization::authorized);

    log.clear();
    // The same three are skipped again but not logged again: each is warned about once.
    const auto again = media.scan();
    EXPECT_EQ(again.skipped, 3);
    EXPECT_EQ(again.unchanged, 3);
    EXPECT_TRUE(log.messages(QStringLiteral("tonewell.media"), QtWarningMsg).isEmpty());
}

// With no readable folder, access is denied and no songs are served.
TEST_F(FolderMediaLibraryTest, noReadableFolderIsDenied) {
    FolderMediaLibrary media({m_dir.filePath(QStringLiteral("nothing"))}, index());
    EXPECT_EQ(media.authorizationStatus(), MediaAuthorization::denied);
    EXPECT_TRUE(media.songs().isEmpty());
}

TEST_F(FolderMediaLibraryTest, watcherPublishesAFileAddedWhileRunning) {
    writeTone(music(QStringLiteral("first.mp3")));
    FolderMediaLibrary media = library();
    media.scan();
    media.watch();
    QSignalSpy changed(&media, &MediaLibrary::changed);
    // Written outside the library and renamed in, so the watcher sees a complete file appear at
    // once.
    writeTone(m_dir.filePath(QStringLiteral("second.mp3")));
    ASSERT_TRUE(QFile::rename(m_dir.filePath(QStringLiteral("second.mp3")),
                              music(QStringLiteral("second.mp3"))));
    EXPECT_TRUE(changed.wait(10000));
    EXPECT_EQ(media.songs().size(), 2);
}

} // namespace
} // namespace tonewell
