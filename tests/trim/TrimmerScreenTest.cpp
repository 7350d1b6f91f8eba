#include "ui/TrimmerScreen.h"

#include "support/TestAudio.h"
#include "trim/TrimFixtures.h"

#include <QFile>
#include <QSignalSpy>

namespace tonewell {
namespace {

using test::TrimFolders;

class TrimmerScreenTest : public testing::Test {
protected:
    void SetUp() override {
        m_source = m_folders.path(QStringLiteral("Song.mp3.wav"));
        constexpr AudioFormat format{44100, 2};
        test::writeWav(m_source, format, test::sine(format, 12, 440, 0.5));
        m_screen = std::make_unique<TrimmerScreen>(m_source, QStringLiteral("Song"),
                                                   QStringLiteral("Artist"), m_folders.music(),
                                                   m_folders.documents());
        m_screen->setMessageDelays(0, 0);
        QString error;
        ASSERT_TRUE(m_screen->loadTrack(&error)) << error.toStdString();
    }

    void touch(const QString& name) {
        QFile file(m_folders.music() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    /// Saves and waits for the export's end; returns its outcome.
    int saveAndWait() {
        QSignalSpy finished(m_screen.get(), &TrimmerScreen::saveFinished);
        m_screen->save();
        if (!test::waitUntil([&] { return !finished.isEmpty(); }, 20000))
            return -1;
        return finished[0][0].toInt();
    }

    TrimFolders m_folders;
    QString m_source;
    std::unique_ptr<TrimmerScreen> m_screen;
};

// A file whose name without its extension is the clip's name blocks Save with "Already
// Exists"; the comparison keeps case, so "song" is saved, and the message comes once the file
// is in place.
TEST_F(TrimmerScreenTest, SaveChecksTheNameThenExports) {
    touch(QStringLiteral("Song.mp3"));
    QSignalSpy alerts(m_screen.get(), &TrimmerScreen::alertRequested);
    m_screen->save();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0][0].toString(), u"Already Exists");
    EXPECT_EQ(alerts[0][1].toString(),
              u"This file already exists. Please try again with another name.");
    EXPECT_FALSE(m_screen->isBusy());

    ASSERT_TRUE(m_screen->rename(QStringLiteral("  song ")));
    QSignalSpy messages(m_screen.get(), &TrimmerScreen::messageShown);
    bool inPlace = false;
    QObject::connect(m_screen.get(), &TrimmerScreen::messageShown, [&] {
        inPlace = QFile::exists(m_folders.music() + QStringLiteral("/song.m4a"));
    });
    EXPECT_EQ(saveAndWait(), int(TrimExport::Outcome::Completed));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(), u"Saved to Downloads");
    EXPECT_TRUE(inPlace);
    EXPECT_EQ(m_screen->savedFileName(), u"song.m4a");
}

// An export that fails shows the trim alert and leaves nothing in the music folder.
TEST_F(TrimmerScreenTest, AFailedExportShowsTheTrimAlert) {
    ASSERT_TRUE(QFile::remove(m_source));
    QSignalSpy alerts(m_screen.get(), &TrimmerScreen::trimAlertRequested);
    EXPECT_EQ(saveAndWait(), int(TrimExport::Outcome::NoExporter));
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts[0][0].toString(), u"Failed to export. Try with another One.");
    EXPECT_TRUE(TrimFolders::entries(m_folders.music()).isEmpty());
}

// Rename trims the entry and ignores an empty one; a name that is a path is refused. The fade
// pickers hold 0 … 5 s in tenths; Reset turns the fades off and the selection back.
TEST_F(TrimmerScreenTest, RenameFadesResetAndBack) {
    EXPECT_FALSE(m_screen->rename(QStringLiteral("   ")));
    QSignalSpy alerts(m_screen.get(), &TrimmerScreen::alertRequested);
    EXPECT_FALSE(m_screen->rename(QStringLiteral("../up")));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(m_screen->audioTitleAfterRename(), u"Song");

    QSignalSpy pickers(m_screen.get(), &TrimmerScreen::fadePickerRequested);
    m_screen->fadeInTapped();
    m_screen->fadeOutTapped();
    EXPECT_EQ(pickers.size(), 2);
    EXPECT_EQ(m_screen->fadeInImage(), u"selctfadeInOutIcon");
    for (const auto& [picked, kept] : {std::pair{2.34, 2.3}, {7.0, 5.0}, {-1.0, 0.0}}) {
        m_screen->setFadeInDuration(picked);
        EXPECT_DOUBLE_EQ(m_screen->fadeInDuration(), kept);
    }

    m_screen->trimmer()->startForward();
    EXPECT_TRUE(m_screen->trimmer()->isResetVisible());
    m_screen->reset();
    EXPECT_FALSE(m_screen->trimmer()->isResetVisible());
    EXPECT_FALSE(m_screen->isFadeIn());
    EXPECT_FALSE(m_screen->isFadeOut());
    EXPECT_EQ(m_screen->fadeOutImage(), u"deselctfadeInOutIcon");

    QSignalSpy discard(m_screen.get(), &TrimmerScreen::discardRequested);
    QSignalSpy closed(m_screen.get(), &TrimmerScreen::closeRequested);
    m_screen->back();
    ASSERT_EQ(discard.size(), 1);
    EXPECT_EQ(discard[0][0].toString(), u"Discard Changes");
    EXPECT_EQ(discard[0][1].toString(), u"Are you sure you want to discard all changes?");
    EXPECT_TRUE(closed.isEmpty());
    m_screen->discard();
    EXPECT_EQ(closed.size(), 1);
}

} // namespace
} // namespace tonewell
