#pragma once

#include <QString>

namespace tonewell {

class LibraryStore;
class DefaultManager;

/// Carries the collections of the older store file ("account1.sqlite" in the documents folder,
/// an object-graph SQLite file) into the current store at launch, then deletes the old file.
/// The file's absence marks the work as done. Main thread, during launch.
class StoreMigration {
public:
    StoreMigration(LibraryStore& store, DefaultManager& defaults, QString documentsFolder);

    static inline const QString oldStoreFileName = QStringLiteral("account1.sqlite");

    /// Carries play counts, recent songs, playlists with their entries and custom presets, then
    /// deletes the old file and its journal companions and lists the new recent songs in the log.
    /// A file that cannot be read is logged and left alone; nothing is carried from it.
    void mergeOldContainerData();

private:
    QString oldStorePath() const;
    void deleteOldStore(const QString& signature);
    void listNewData();

    LibraryStore& m_store;
    DefaultManager& m_defaults;
    QString m_documentsFolder;
};

} // namespace tonewell
