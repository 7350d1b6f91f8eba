/*
 * Checks that the import menu's Files entry opens the window's own file dialog, and that its first
 * name filter keeps audio and hides other files. The test reads the dialog's starting folder and
 * filters, points it at a temporary folder of three empty files, and opens it through tab 2's
 * import menu. It then walks the visual tree for visible items whose text equals each file name,
 * and finally rejects the dialog.
 */
#include "WindowFixture.h"
#include "ui/DownloadsScreen.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

namespace tonewell {
namespace {

using test::WindowTest;

// The Files entry opens the window's own file picker, which needs its QML modules installed.
TEST_F(WindowTest, FilesEntryOpensTheFilePickerOnAudioFiles) {
    QObject* dialog = window->findChild<QObject*>(QStringLiteral("importFileDialog"));
    ASSERT_NE(dialog, nullptr);
    // The dialog must start in the folder that DownloadsScreen reports.
    EXPECT_EQ(dialog->property("currentFolder").toUrl(), DownloadsScreen::fileDialogFolder());
    const QStringList filters = dialog->property("nameFilters").toStringList();
    ASSERT_FALSE(filters.isEmpty());
    // The bracket classes match the extension in any letter case, so "Evening.MP3" passes.
    EXPECT_TRUE(filters.first().contains(QStringLiteral("*.[mM][pP]3")))
        << filters.first().toStdString();

    // A folder of the user's: the text file is left out by the filter.
    QTemporaryDir folder;
    // Empty files are enough, since only their names go through the filter.
    for (const char* name : {"Evening.MP3", "Morning.flac", "notes.txt"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The folder is set before the dialog opens, so its listing comes from the temporary folder.
    dialog->setProperty("currentFolder", QUrl::fromLocalFile(folder.path()));

    click("tab2");
    click("importFiles");
    ASSERT_TRUE(opened("importMenu"));
    click("importEntry1");
    QObject* menu = window->findChild<QObject*>(QStringLiteral("importMenu"));
    // The menu closes first; only then is the dialog expected to open.
    ASSERT_TRUE(test::waitUntil([&] { return !menu->property("visible").toBool(); }, 5000));
    ASSERT_TRUE(test::waitUntil([&] { return dialog->property("visible").toBool(); }, 5000))
        << "the file picker did not open";
    // Delegates are found by the visual tree: a view does not make them its QObject children.
    const std::function<bool(const QQuickItem*, const QString&)> holds = [&](const QQuickItem* item,
                                                                             const QString& name) {
        // Hidden branches are skipped, so a name counts as shown only when every item above it is
        // visible.
        if (!item->isVisible())
            return false;
        if (item->property("text").toString() == name)
            return true;
        const QList<QQuickItem*> children = item->childItems();
        return std::any_of(children.cbegin(), children.cend(),
                           [&](const QQuickItem* child) { return holds(child, name); });
    };
    const auto shown = [&](const QString& name) { return holds(window->contentItem(), name); };
    EXPECT_TRUE(test::waitUntil([&] { return shown(QStringLiteral("Evening.MP3")); }, 5000));
    EXPECT_TRUE(shown(QStringLiteral("Morning.flac")));
    // notes.txt fails the filter, so no visible item carries its name.
    EXPECT_FALSE(shown(QStringLiteral("notes.txt")));
    grab(QStringLiteral("downloads-file-picker-phone"));
    // reject closes the dialog without choosing any file.
    QMetaObject::invokeMethod(dialog, "reject");
    EXPECT_TRUE(test::waitUntil([&] { return !dialog->property("visible").toBool(); }, 5000));
}

} // namespace
} // namespace tonewell
