/*
 * Tests the list models the screens bind to, checking the exact signals a view receives.
 * RowListModel's diffing comes first. Then come the playlist tiles, a playlist's songs, the
 * favourites and the "Music" folder list, each on a real store or real files. ModelEvents turns
 * each model signal into a short string such as "insert 1-1", in the order the signals arrive.
 * Beside it, a QAbstractItemModelTester aborts on any inconsistent signal. column() reads one role
 * down the rows by its QML role name. The ListModelsTest fixture builds a temporary folder, a
 * DirectoryManager under "Documents" and a LibraryStore on a SQLite file inside it.
 */
#include "import/DownloadManager.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "support/TestAudio.h"
#include "ui/AddToPlaylistPicker.h"
#include "ui/CreatePlaylistDialog.h"
#include "ui/DeletePlaylistAlert.h"
#include "ui/FavouritesScreen.h"
#include "ui/MusicFolderModel.h"
#include "ui/PlaylistScreens.h"
#include "ui/RenamePlaylistDialog.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

/// What a view is told, in order: "insert 1-1", "remove 0-0", "move 2>0", "change 0-0", "reset".
class ModelEvents {
public:
    // The tester is a member, so it is built and connected before the recording lambdas below. For
    // every signal it therefore checks the model first, and the Fatal mode stops the test at the
    // first inconsistency.
    explicit ModelEvents(QAbstractItemModel& model)
        : m_tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal) {
        // Builds the "what first-last" text, for example "remove 0-0" for a single removed first
        // row.
        const auto range = [](const char* what, int first, int last) {
            return QStringLiteral("%1 %2-%3").arg(QLatin1String(what)).arg(first).arg(last);
        };
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [=, this](const QModelIndex&, int first, int last) {
                             m_events << range("insert", first, last);
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [=, this](const QModelIndex&, int first, int last) {
                             m_events << range("remove", first, last);
                         });
        // Only the first moved row and the destination row are kept, so "move 2>0" reads as row 2
        // moved to before row 0; the parents and the last source row are dropped.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex&, int first, int, const QModelIndex&, int to) {
                             m_events << QStringLiteral("move %1>%2").arg(first).arg(to);
                         });
        // The changed roles are ignored; only the row span of the change is recorded.
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [=, this](const QModelIndex& from, const QModelIndex& to) {
                             m_events << range("change", from.row(), to.row());
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset,
                         [this] { m_events << QStringLiteral("reset"); });
    }

    /// The events since the last call.
    QStringList take() { return std::exchange(m_events, {}); }

private:
    QAbstractItemModelTester m_tester; // checks the model's consistency after every signal
    // Filled by the lambdas above and emptied by take(), so each check sees only the events since
    // the previous one.
    QStringList m_events;
};

// Turns the UTF-8 literals of an expectation into the QStringList that take() and column() return.
QStringList texts(const std::vector<const char*>& items) {
    QStringList result;
    for (const char* item : items)
        result << QString::fromUtf8(item);
    return result;
}

/// The values of `role` down the rows.
QStringList column(const QAbstractItemModel& model, const QByteArray& role) {
    // Looks the role up by name in roleNames(). A missing name gives -1, which is reported, and
    // the loop then yields empty strings rather than crashing.
    const int key = model.roleNames().key(role, -1);
    EXPECT_NE(key, -1) << role.constData();
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.index(row, 0).data(key).toString();
    return values;
}

// The cases below expect rows with the same key to count as the same row, and a differing value to
// show as a change of that row.
struct TestRow {
    QString key;
    int value = 0;
    bool operator==(const TestRow&) const = default;
};

class TestRows : public RowListModel<TestRow> {
public:
    // rowAt gives null for an index outside the rows, which gives an invalid QVariant.
    QVariant data(const QModelIndex& index, int role) const override {
        const TestRow* row = rowAt(index);
        if (!row)
            return {};
        if (role == Qt::DisplayRole)
            return row->key;
        return role == Qt::UserRole ? QVariant(row->value) : QVariant();
    }
    // Names the two roles so column() can read them as "key" and "value".
    QHash<int, QByteArray> roleNames() const override {
        return {{Qt::DisplayRole, "key"}, {Qt::UserRole, "value"}};
    }
    using RowListModel::setRows;
};

/// "a1 b2" -> rows a=1, b=2.
QList<TestRow> parseRows(const QString& text) {
    // Each item's first character is the key and the rest its value, so "a12" becomes a=12 and a
    // lone "x" becomes x=0, since toInt of an empty string is 0.
    QList<TestRow> rows;
    for (const QString& item : text.split(u' ', Qt::SkipEmptyParts))
        rows << TestRow{item.left(1), item.mid(1).toInt()};
    return rows;
}

// Traced through the longest case, "a0 b0 c0 d0" to "d0 x0 b1". c and a are removed from the
// bottom up, leaving b d. d moves to the top, giving d b, and x is inserted at row 1, giving d x
// b. Finally b, now at row 2, changes value from 0 to 1. Removals to an empty list also run from
// the last row up.
TEST(RowListModelTest, BringsTheRowsToAFreshListWithTheSignalsAViewNeeds) {
    const struct {
        const char* from;
        const char* to;
        std::vector<const char*> events;
    } cases[] = {
        {"", "a0 b0", {"insert 0-0", "insert 1-1"}},
        {"a0 b0", "a0 x0 b0", {"insert 1-1"}},
        {"a0 b0 c0", "a0 c0", {"remove 1-1"}},
        {"a0 b0", "a0 b1", {"change 1-1"}},
        {"a0 b0 c0", "c0 a0 b0", {"move 2>0"}},
        {"a0 b0", "b0 a0", {"move 1>0"}},
        {"a0 b0 c0 d0",
         "d0 x0 b1",
         {"remove 2-2", "remove 0-0", "move 1>0", "insert 1-1", "change 2-2"}},
        {"a0 b0", "a0 b0", {}},
        {"a0 b0", "", {"remove 1-1", "remove 0-0"}},
    };
    for (const auto& c : cases) {
        TestRows model;
        model.setRows(parseRows(QString::fromLatin1(c.from)));
        // Attached after the first fill, so only the transition from `from` to `to` is recorded.
        ModelEvents events(model);
        const QList<TestRow> fresh = parseRows(QString::fromLatin1(c.to));
        model.setRows(fresh);
        // Whatever the signals, the rows must end up exactly equal to the fresh list.
        EXPECT_EQ(model.rows(), fresh) << c.from << " -> " << c.to;
        EXPECT_EQ(events.take(), texts(c.events)) << c.from << " -> " << c.to;
    }
}

TEST(RowListModelTest, AViewsPlaceInTheListFollowsItsRow) {
    TestRows model;
    model.setRows(parseRows(QStringLiteral("a0 b0 c0")));
    // A persistent index follows its row only because the list is brought over by remove, move and
    // insert rather than by a reset. For b: a is removed, giving b c; c moves up, giving c b; x is
    // inserted at row 1, giving c x b. So b ends at row 2.
    const QPersistentModelIndex b = model.index(1);
    model.setRows(parseRows(QStringLiteral("c0 x0 b0")));
    EXPECT_EQ(b.row(), 2);
    EXPECT_EQ(b.data().toString(), QStringLiteral("b"));
}

/// A real store on a fresh file, with its documents folder beside it.
class ListModelsTest : public testing::Test {
protected:
    // An empty openFailure() means the store opened its file; every test here needs that.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(store.openFailure().isEmpty()) << store.openFailure().toStdString();
    }

    // A library track with only a title and an optional artist; later tests build fresh tracks
    // with the same title to stand for the same song.
    static TrackRef song(const QString& title, std::optional<QString> artist = std::nullopt) {
        return std::make_shared<Track>(title, std::move(artist), std::nullopt, QString(),
                                       std::nullopt, std::nullopt, std::nullopt,
                                       PlayerSourceStatus::library, AssetKind::localFile, false);
    }

    // Fetched anew on each call, so it reflects renames and deletions made since.
    Playlist playlist(int row) { return store.fetchPlaylists().at(row); }

    /// A WAV of `seconds` made outside "Music" and copied in as an import does.
    void importWav(const QString& name, double seconds) {
        // 44.1 kHz stereo, a 440 Hz sine at half amplitude.
        const AudioFormat format{44100, 2};
        const QString source = dir.filePath(name);
        test::writeWav(source, format, test::sine(format, seconds, 440, 0.5));
        QString error;
        ASSERT_TRUE(directories.copyIntoMusic(source, &error)) << error.toStdString();
    }

    // Declared first because storePath, directories and store are all initialised from it, and
    // members are built in declaration order.
    QTemporaryDir dir;
    QString storePath = dir.filePath(QStringLiteral("store.sqlite"));
    DirectoryManager directories{dir.filePath(QStringLiteral("Documents"))};
    LibraryStore store{storePath, &directories};
};

TEST_F(ListModelsTest, PlaylistTilesFollowCreateAddRenameDeleteAndOtherProcesses) {
    PlaylistsModel model(store);
    // Attached after the model has loaded, so its initial empty fill is not recorded.
    ModelEvents events(model);
    EXPECT_EQ(model.rowCount(), 0);

    CreatePlaylistDialog create(store);
    create.setText(QStringLiteral("A"));
    create.create();
    create.setText(QStringLiteral("B"));
    create.create();
    store.addTracksToPlaylist(playlist(1), {song(QStringLiteral("x")), song(QStringLiteral("y"))});
    // Each change shows as it happens: two new tiles, then the second one's count.
    EXPECT_EQ(events.take(), texts({"insert 0-0", "insert 1-1", "change 1-1"}));
    EXPECT_EQ(column(model, "name"), texts({"A", "B"}));
    EXPECT_EQ(column(model, "songCountText"), texts({"No Songs", "2 Songs"}));
    // The QML "count" property tracks rowCount.
    EXPECT_EQ(model.property("count").toInt(), 2);

    store.addTracksToPlaylist(playlist(0), {song(QStringLiteral("z"))});
    RenamePlaylistDialog rename(store, playlist(1));
    rename.setText(QStringLiteral("B2"));
    ASSERT_TRUE(rename.done());
    // Row 0 changes because of its new song count, and row 1 because of its new name.
    EXPECT_EQ(events.take(), texts({"change 0-0", "change 1-1"}));
    EXPECT_EQ(column(model, "name"), texts({"A", "B2"}));
    EXPECT_EQ(column(model, "songCountText"), texts({"1 Song", "2 Songs"}));

    // No playlist is playing (nullopt), so confirm() goes ahead.
    DeletePlaylistAlert remove(store, playlist(0), std::nullopt);
    ASSERT_TRUE(remove.confirm());
    // The one left moves up to order 0: the same tile with a changed record.
    EXPECT_EQ(events.take(), texts({"remove 0-0", "change 0-0"}));
    EXPECT_EQ(column(model, "name"), texts({"B2"}));

    // Another process's playlist reaches this one through the store's watch on the file.
    {
        // A second store on the same file stands for another process. It is destroyed at the end
        // of the block, and the first store must notice its write.
        LibraryStore other(storePath, &directories);
        other.createPlaylist(QStringLiteral("From elsewhere"));
    }
    // qWaitFor runs the event loop until the condition holds or its timeout passes, giving the
    // file watch time to fire.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 2; }));
    EXPECT_EQ(events.take(), texts({"insert 1-1"}));
    EXPECT_EQ(column(model, "name"), texts({"B2", "From elsewhere"}));
}

TEST_F(ListModelsTest, TheDialogsTheListMakesUpdateIt) {
    PlaylistsModel model(store);
    ModelEvents events(model);

    for (const char* name : {"A", "B"}) {
        // The dialog is returned for the caller to own. Creating through it reaches the model
        // through the store, with no refresh call.
        const std::unique_ptr<CreatePlaylistDialog> create(model.newCreateDialog());
        create->setText(QString::fromLatin1(name));
        ASSERT_TRUE(create->create().created());
    }
    EXPECT_EQ(events.take(), texts({"insert 0-0", "insert 1-1"}));

    const std::unique_ptr<RenamePlaylistDialog> rename(model.newRenameDialog(1));
    ASSERT_TRUE(rename);
    // The rename dialog opens filled with the current name of row 1.
    EXPECT_EQ(rename->text(), QStringLiteral("B"));
    rename->setText(QStringLiteral("B2"));
    ASSERT_TRUE(rename->done());
    EXPECT_EQ(events.take(), texts({"change 1-1"}));
    EXPECT_EQ(column(model, "name"), texts({"A", "B2"}));

    // With "A" as the playing playlist, the alert for row 0 refuses to delete it.
    model.setPlayingPlaylistName(QStringLiteral("A"));
    const std::unique_ptr<DeletePlaylistAlert> refused(model.newDeleteAlert(0));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->confirm());
    const std::unique_ptr<DeletePlaylistAlert> remove(model.newDeleteAlert(1));
    ASSERT_TRUE(remove->confirm());
    EXPECT_EQ(events.take(), texts({"remove 1-1"}));
    EXPECT_EQ(column(model, "name"), texts({"A"}));
    // Only one row is left, so row 1 and row -1 are both out of range and give no dialog.
    EXPECT_EQ(model.newRenameDialog(1), nullptr);
    EXPECT_EQ(model.newDeleteAlert(-1), nullptr);
}

TEST_F(ListModelsTest, ThePickersListFollowsItsOwnAddsAndCreates) {
    store.createPlaylist(QStringLiteral("P"));
    // The picker carries two songs to add and owns its own PlaylistsModel.
    AddToPlaylistPicker picker(store, {song(QStringLiteral("a")), song(QStringLiteral("b"))});
    PlaylistsModel& list = *picker.playlistList();
    ModelEvents events(list);
    EXPECT_EQ(column(list, "songCountText"), texts({"No Songs"}));

    // Adding to a row reports addedIndicator as the message title, and the tile's count goes from
    // no songs to two.
    EXPECT_EQ(picker.addToRow(0).title, AddToPlaylistPicker::addedIndicator);
    EXPECT_EQ(events.take(), texts({"change 0-0"}));
    EXPECT_EQ(column(list, "songCountText"), texts({"2 Songs"}));
    EXPECT_EQ(picker.addToRow(1), ScreenMessage{}); // no such row: nothing happens

    // Passing the picker makes the new playlist also receive the picker's songs.
    CreatePlaylistDialog create(store, &picker);
    create.setText(QStringLiteral("New"));
    ASSERT_TRUE(create.create().created());
    // The new tile, then its count once the picker's songs are added to it.
    EXPECT_EQ(events.take(), texts({"insert 1-1", "change 1-1"}));
    EXPECT_EQ(column(list, "name"), texts({"P", "New"}));
    EXPECT_EQ(column(list, "songCountText"), texts({"2 Songs", "2 Songs"}));
}

TEST_F(ListModelsTest, APlaylistsSongsFollowAddsRemovesFavouritesAndTheListItself) {
    store.createPlaylist(QStringLiteral("P"));
    store.addTracksToPlaylist(playlist(0), {song(QStringLiteral("a"), QStringLiteral("Band")),
                                            song(QStringLiteral("b"))});
    PlaylistEntriesModel model(store, playlist(0));
    ModelEvents events(model);
    QSignalSpy playlistChanged(&model, &PlaylistEntriesModel::playlistChanged);
    EXPECT_EQ(column(model, "title"), texts({"a", "b"}));
    // A song without an artist shows an empty string.
    EXPECT_EQ(column(model, "artist"), texts({"Band", ""}));
    EXPECT_EQ(column(model, "favourite"), texts({"false", "false"}));

    // A fresh Track with the same title marks row 1, so favourites are matched by the song's data
    // rather than by the shared pointer.
    store.addFavourite(*song(QStringLiteral("b")));
    EXPECT_EQ(events.take(), texts({"change 1-1"}));
    EXPECT_EQ(column(model, "favourite"), texts({"false", "true"}));

    store.removeTrackFromPlaylist(playlist(0), *song(QStringLiteral("a"), QStringLiteral("Band")));
    store.addTracksToPlaylist(playlist(0), {song(QStringLiteral("c"))});
    // a leaves row 0 and c is appended after b, which has become row 0.
    EXPECT_EQ(events.take(), texts({"remove 0-0", "insert 1-1"}));
    EXPECT_EQ(column(model, "title"), texts({"b", "c"}));
    // Song changes do not count as playlist changes; only the playlist record does.
    EXPECT_EQ(playlistChanged.count(), 0);

    store.renamePlaylist(playlist(0), QStringLiteral("Q"));
    EXPECT_EQ(playlistChanged.count(), 1);
    EXPECT_EQ(model.property("playlistName").toString(), QStringLiteral("Q"));
    // A rename alters the playlist record but not a single song row.
    EXPECT_TRUE(events.take().isEmpty());

    store.deletePlaylist(playlist(0));
    // Deleting the playlist empties the rows from the last one up, and the model then reports that
    // the playlist no longer exists.
    EXPECT_EQ(events.take(), texts({"remove 1-1", "remove 0-0"}));
    EXPECT_FALSE(model.property("exists").toBool());
    EXPECT_EQ(playlistChanged.count(), 2);
}

TEST_F(ListModelsTest, FavouritesFollowTheStoreAndShowAFilesDurationOnceRead) {
    importWav(QStringLiteral("kept.wav"), 1.5);
    store.addFavourite(*song(QStringLiteral("library song")));
    store.addFavourite(*directories.trackForFileName(QStringLiteral("kept.wav")));

    const TrackRef librarySong = song(QStringLiteral("library song"));
    // The lookup maps a favourite's title and artist to a library track. A null TrackRef means the
    // song is not in the library.
    FavouritesScreen screen(store, directories,
                            [&](const QString& title, const std::optional<QString>&) {
                                return title == u"library song" ? librarySong : TrackRef();
                            });
    ModelEvents events(screen);
    EXPECT_EQ(column(screen, "title"), texts({"library song", "kept.wav"}));
    // The library song shows no duration. The file shows "00:00" until its length has been read,
    // then "00:01" for its 1.5 seconds.
    EXPECT_EQ(column(screen, "duration"), texts({"", "00:00"}));

    EXPECT_TRUE(QTest::qWaitFor([&] { return column(screen, "duration")[1] == u"00:01"; }));
    EXPECT_EQ(events.take(), texts({"change 1-1"}));
    // Kept to check below that the file's row keeps the very same track object.
    const TrackRef file = screen.tracks()[1];

    store.addFavourite(*song(QStringLiteral("new"), QStringLiteral("Artist")));
    store.removeFavourite(*librarySong);
    // "new" is no library song here, so it is left out; the file keeps its track and duration.
    EXPECT_EQ(events.take(), texts({"remove 0-0"}));
    EXPECT_EQ(screen.tracks(), QList<TrackRef>{file});
    EXPECT_EQ(column(screen, "duration"), texts({"00:01"}));

    // Deleting the file behind a favourite and refreshing drops its row.
    ASSERT_TRUE(QFile::remove(directories.ensureMusicFolder() + QStringLiteral("/kept.wav")));
    screen.refresh();
    EXPECT_EQ(events.take(), texts({"remove 0-0"}));
}

TEST_F(ListModelsTest, TheMusicFolderListFollowsFilesComingAndGoing) {
    // The model lists what DownloadManager sees in "Music"; the test never calls refresh.
    DownloadManager downloads(directories);
    MusicFolderModel model(downloads);
    ModelEvents events(model);
    EXPECT_EQ(model.rowCount(), 0);

    // No refresh call: the watch on the folder sees each file.
    importWav(QStringLiteral("b.wav"), 1.5);
    // 1.5 seconds shows as " 0: 1" once the duration is read: first the row appears, then it
    // changes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return column(model, "durationText") == texts({" 0: 1"}); }));
    EXPECT_EQ(column(model, "fileName"), texts({"b.wav"}));
    EXPECT_EQ(events.take(), texts({"insert 0-0", "change 0-0"}));

    // a.wav sorts before b.wav, so it is inserted at row 0 and b.wav moves down to row 1.
    importWav(QStringLiteral("a.wav"), 0.5);
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return column(model, "durationText") == texts({" 0: 0", " 0: 1"});
    }));
    EXPECT_EQ(column(model, "fileName"), texts({"a.wav", "b.wav"}));
    EXPECT_EQ(events.take(), texts({"insert 0-0", "change 0-0"}));

    ASSERT_TRUE(QFile::remove(directories.ensureMusicFolder() + QStringLiteral("/b.wav")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 1; }));
    EXPECT_EQ(events.take(), texts({"remove 1-1"}));
    EXPECT_EQ(column(model, "fileName"), texts({"a.wav"}));
}

TEST(MusicFolderModelTest, DurationAndSizeTextsAreTheDownloadListsOwn) {
    const struct {
        long long seconds;
        const char* text;
    } cases[] = {
        {0, " 0: 0"}, {61, " 1: 1"}, {3599, "59:59"}, {3600, "1: 0: 0"}, {36005, "10: 0: 5"}};
    for (const auto& c : cases)
        EXPECT_EQ(MusicFolderModel::durationText(c.seconds), QString::fromLatin1(c.text))
            << c.seconds;
    // 1572864 bytes is 1.5 × 1024 × 1024, shown with two decimals as "1.50mb".
    EXPECT_EQ(MusicFolderModel::sizeText(3 * 1024 * 1024 / 2), QStringLiteral("1.50mb"));
}

} // namespace
} // namespace tonewell
