/*
 * Tests the staging-folder helpers. listStaged splits a folder into sub-folders and audio files.
 * moveStaged moves ticked files into a music folder without replacing anything there, and returns
 * the moved names and the alert texts. Each test builds its own temporary "WifiSync" staging
 * folder and "Music" folder.
 */
#include "wifisync/StagedAudio.h"

#include "WifiSyncTestSupport.h"

#include <QTemporaryDir>

namespace tonewell::test {
namespace {

using wifisync::kAddedAlert;
using wifisync::kSongExistsAlert;

class StagedAudioTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_base.isValid());
        staging = m_base.path() + QStringLiteral("/WifiSync");
        music = m_base.path() + QStringLiteral("/Music");
        // The dot in "Live.2019" shows that a folder whose name looks like it has an extension is
        // still listed as a folder.
        QDir().mkpath(staging + QStringLiteral("/Live.2019"));
        QDir().mkpath(music);
    }

    QTemporaryDir m_base;
    QString staging;
    QString music;
};

TEST_F(StagedAudioTest, ListsFoldersByTypeAndAudioInAnyCase) {
    // Only b.flac, song.MP3 and x.au may list as audio. The extension check ignores case, and
    // README, notes.txt and the hidden .hidden.mp3 are left out. The expected list is compared
    // with its order, which here is alphabetical.
    for (const char* name : {"song.MP3", "b.flac", "README", "notes.txt", ".hidden.mp3", "x.au"})
        writeFile(staging + u'/' + QString::fromUtf8(name), "x");
    const wifisync::StagedListing listing = wifisync::listStaged(staging);
    EXPECT_EQ(listing.folders, QStringList{QStringLiteral("Live.2019")});
    EXPECT_EQ(listing.audioFiles, (QStringList{QStringLiteral("b.flac"), QStringLiteral("song.MP3"),
                                               QStringLiteral("x.au")}));
}

TEST(StagedMoveTest, MovesNeverReplaceAndSayWhatHappened) {
    struct Case {
        const char* what;
        std::vector<const char*> staged;
        std::vector<const char*> ticked;
        std::vector<const char*> moved;
        QStringList alerts;
    };
    const auto names = [](const std::vector<const char*>& items) {
        QStringList result;
        for (const char* item : items)
            result << QString::fromUtf8(item);
        return result;
    };
    // The alerts depend on the outcome. When the only ticked file is taken, the only alert is
    // kSongExistsAlert. When at least one file moves, the only alert is kAddedAlert, even if
    // another ticked file was taken.
    const std::vector<Case> cases{
        {"the only ticked name is taken: nothing moved, no \"Added\"",
         {"taken.mp3"},
         {"taken.mp3"},
         {},
         {kSongExistsAlert}},
        {"an upper-case extension moves", {"song.MP3"}, {"song.MP3"}, {"song.MP3"}, {kAddedAlert}},
        {"three ticked, one taken",
         {"a.mp3", "b.m4a", "taken.mp3"},
         {"a.mp3", "b.m4a", "taken.mp3"},
         {"a.mp3", "b.m4a"},
         {kAddedAlert}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir base;
        const QString staging = base.path() + QStringLiteral("/WifiSync");
        const QString music = base.path() + QStringLiteral("/Music");
        QDir().mkpath(staging);
        QDir().mkpath(music);
        // Every case starts with Music/taken.mp3 holding "already there". The check after the move
        // proves that it is never overwritten.
        writeFile(music + QStringLiteral("/taken.mp3"), "already there");
        const QStringList staged = names(c.staged);
        for (const QString& name : staged)
            writeFile(staging + u'/' + name, "staged " + name.toUtf8());
        const wifisync::StagedMove result = wifisync::moveStaged(staging, music, names(c.ticked));
        EXPECT_EQ(result.moved, names(c.moved));
        EXPECT_EQ(result.alerts, c.alerts);
        EXPECT_EQ(readFile(music + QStringLiteral("/taken.mp3")), "already there");
        for (const QString& name : staged) {
            const bool moved = names(c.moved).contains(name);
            // A moved file must be gone from staging and present in Music with its staged bytes.
            // Any file that did not move must still be in staging.
            EXPECT_EQ(QFileInfo::exists(staging + u'/' + name), !moved) << name.toStdString();
            if (moved) {
                EXPECT_EQ(readFile(music + u'/' + name), "staged " + name.toUtf8());
            }
        }
        // A refused file stays in staging with its own content untouched.
        if (staged.contains(QStringLiteral("taken.mp3"))) {
            EXPECT_EQ(readFile(staging + QStringLiteral("/taken.mp3")), "staged taken.mp3");
        }
    }
}

} // namespace
} // namespace tonewell::test
