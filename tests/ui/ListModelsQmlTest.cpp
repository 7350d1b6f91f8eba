// The playlist lists as a QML page binds them: rows through their role names, the dialogs made
// and driven from script.

#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "ui/CreatePlaylistDialog.h"
#include "ui/PlaylistScreens.h"
#include "ui/RenamePlaylistDialog.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace tonewell {
namespace {

const char* const page = R"(
import QtQml
import QtQml.Models

Instantiator {
    model: playlists
    delegate: QtObject { property string line: name + " | " + songCountText }

    function create(name) {
        const dialog = playlists.newCreateDialog();
        dialog.text = name;
        return dialog.createEnabled && dialog.create().created;
    }
    function rename(row, name) {
        const dialog = playlists.newRenameDialog(row);
        dialog.text = name;
        return dialog.doneEnabled && dialog.done();
    }
    function lines() {
        const result = [];
        for (let i = 0; i < count; ++i)
            result.push(objectAt(i).line);
        return result.join(", ");
    }
}
)";

/// Calls a script function of the page with its arguments as QML passes them.
template <typename... Args>
QVariant call(QObject* object, const char* function, const Args&... args) {
    QVariant result;
    EXPECT_TRUE(QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result),
                                          Q_ARG(QVariant, QVariant(args))...))
        << function;
    return result;
}

TEST(ListModelsQmlTest, APageShowsTheTilesAndDrivesTheDialogs) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DirectoryManager directories(dir.filePath(QStringLiteral("Documents")));
    LibraryStore store(dir.filePath(QStringLiteral("store.sqlite")), &directories);
    PlaylistsModel playlists(store);

    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("playlists"), &playlists);
    QQmlComponent component(&engine);
    component.setData(page, QUrl());
    const std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();

    EXPECT_TRUE(call(root.get(), "create", QStringLiteral("Road")).toBool());
    EXPECT_FALSE(call(root.get(), "create", QStringLiteral(" \n")).toBool());
    EXPECT_EQ(call(root.get(), "lines").toString(), QStringLiteral("Road | No Songs"));

    auto song = std::make_shared<Track>(QStringLiteral("a"), std::nullopt, std::nullopt, QString(),
                                        std::nullopt, std::nullopt, std::nullopt,
                                        PlayerSourceStatus::library, AssetKind::localFile, false);
    store.addTracksToPlaylist(store.fetchPlaylists().front(), {song});
    playlists.refresh();
    EXPECT_TRUE(call(root.get(), "rename", 0, QStringLiteral("Trip")).toBool());
    EXPECT_EQ(call(root.get(), "lines").toString(), QStringLiteral("Trip | 1 Song"));
    EXPECT_EQ(store.fetchPlaylists().front().playlistName, QStringLiteral("Trip"));
}

} // namespace
} // namespace tonewell
