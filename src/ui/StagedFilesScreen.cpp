/*
 * Lists the staging folder as rows the view can tick, and moves the ticked audio files into the
 * music folder. reload builds a fresh row list with folders first, keyed "0/name", then audio
 * files, keyed "1/name". toggle and toggleAll edit a copy of the rows. Every change goes through
 * setRowsAndTell, which hands the list to RowListModel::setRows so the view gets only the row
 * signals it needs. It then emits countChanged and tickedChanged only when those values moved.
 */
#include "ui/StagedFilesScreen.h"

#include "wifisync/StagedAudio.h"

#include <algorithm>

namespace tonewell {

StagedFilesScreen::StagedFilesScreen(QString stagingFolder, QString musicFolder,
                                     std::function<void(const QString&)> addedToDownloads,
                                     QObject* parent)
    : RowListModel(parent)
    , m_stagingFolder(std::move(stagingFolder))
    , m_musicFolder(std::move(musicFolder))
    , m_addedToDownloads(std::move(addedToDownloads)) {
    // The rows are filled at once, so the listing is there before a view first asks for it.
    reload();
}

int StagedFilesScreen::tickedCount() const {
    return static_cast<int>(
        std::count_if(rows().begin(), rows().end(), [](const auto& row) { return row.ticked; }));
}

bool StagedFilesScreen::allTicked() const {
    // With no audio file, for example an empty or folder-only listing, this is false and the
    // button reads Select All. Folder rows pass the all_of check because they can never be ticked.
    const bool anyFile =
        std::any_of(rows().begin(), rows().end(), [](const auto& row) { return row.section == 1; });
    return anyFile && std::all_of(rows().begin(), rows().end(),
                                  [](const auto& row) { return row.section == 0 || row.ticked; });
}

QString StagedFilesScreen::addedAlert() const {
    return wifisync::kAddedAlert;
}

QVariant StagedFilesScreen::data(const QModelIndex& index, int role) const {
    const StagedFileRow* row = rowAt(index);
    if (row == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return row->name;
    case SectionRole:
        return row->section;
    case IconRole:
        return row->section == 0 ? QStringLiteral("folder-icon") : QStringLiteral("audio-icon");
    case TickedRole:
        return row->ticked;
    case IsFolderRole:
        return row->section == 0;
    default:
        return {};
    }
}

QHash<int, QByteArray> StagedFilesScreen::roleNames() const {
    return {{NameRole, "name"},
            {SectionRole, "section"},
            {IconRole, "iconName"},
            {TickedRole, "ticked"},
            {IsFolderRole, "isFolder"}};
}

void StagedFilesScreen::setRowsAndTell(const QList<StagedFileRow>& fresh) {
    // Both values are read before setRows changes the rows in place. tickedChanged also fires when
    // only the count moved, because allTicked can flip then: removing the one unticked file of
    // three leaves two, all ticked.
    const int before = count();
    const int tickedBefore = tickedCount();
    setRows(fresh);
    if (count() != before)
        Q_EMIT countChanged();
    if (tickedCount() != tickedBefore || count() != before)
        Q_EMIT tickedChanged();
}

void StagedFilesScreen::reload() {
    const wifisync::StagedListing listing = wifisync::listStaged(m_stagingFolder);
    QList<StagedFileRow> fresh;
    for (const QString& folder : listing.folders)
        fresh.append({QStringLiteral("0/") + folder, folder, 0, false});
    for (const QString& file : listing.audioFiles) {
        const QString key = QStringLiteral("1/") + file;
        // A file keeps its tick across reloads by finding its key among the current rows; a file
        // seen for the first time starts unticked.
        const auto old = std::find_if(rows().begin(), rows().end(),
                                      [&](const auto& row) { return row.key == key; });
        fresh.append({key, file, 1, old != rows().end() && old->ticked});
    }
    setRowsAndTell(fresh);
}

void StagedFilesScreen::toggle(int row) {
    // Rows out of range and folder rows are ignored.
    if (row < 0 || row >= count() || rows()[row].section != 1)
        return;
    QList<StagedFileRow> fresh = rows();
    fresh[row].ticked = !fresh[row].ticked;
    setRowsAndTell(fresh);
}

void StagedFilesScreen::toggleAll() {
    // When every file is ticked, all are unticked; otherwise every file is ticked. Folder rows are
    // set to unticked either way.
    const bool tick = !allTicked();
    QList<StagedFileRow> fresh = rows();
    for (StagedFileRow& row : fresh)
        row.ticked = row.section == 1 && tick;
    setRowsAndTell(fresh);
}

QStringList StagedFilesScreen::move() {
    QStringList ticked;
    for (const StagedFileRow& row : rows()) {
        if (row.ticked)
            ticked << row.name;
    }
    // With nothing ticked there is no move, no reload and no alert.
    if (ticked.isEmpty())
        return {};
    const wifisync::StagedMove result =
        wifisync::moveStaged(m_stagingFolder, m_musicFolder, ticked);
    if (m_addedToDownloads) {
        for (const QString& name : result.moved)
            m_addedToDownloads(name);
    }
    // After the move the folder is listed again, so moved files leave the list; any ticked file
    // still in the staging folder keeps its tick.
    reload();
    return result.alerts;
}

} // namespace tonewell
