/*
 * Gives each test its own temporary folder containing a Documents folder and a store file path
 * under data/. SetUp builds a DirectoryManager for the documents folder and then opens a
 * LibraryStore session through reopen, which tests also call to start a new session on the same
 * file. The playlist helpers look up playlists by name through the current session.
 */
#pragma once

#include "StoreTestSupport.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tonewell::test {

/// A fresh documents folder and store file per test; `reopen` starts a new session on the file.
class StoreFixture : public ::testing::Test {
protected:
    // A fatal assertion here stops SetUp, and gtest then skips the test body.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        directories = std::make_unique<DirectoryManager>(documents());
        reopen();
    }

    // The old session is destroyed before the new one is constructed, so two sessions of this
    // fixture are never open on the file at once. The assertion only leaves this helper, so a
    // caller keeps running after a failed open.
    void reopen() {
        store.reset();
        store = std::make_unique<LibraryStore>(storePath(), directories.get());
        ASSERT_TRUE(store->openFailure().isEmpty()) << store->openFailure().toStdString();
    }

    QString storePath() const {
        return m_dir.filePath(QStringLiteral("data/Tunebay-Migrated.sqlite"));
    }
    QString documents() const { return m_dir.filePath(QStringLiteral("Documents")); }
    QString documentsFile(const QString& relative) const {
        return QDir(documents()).filePath(relative);
    }

    // Returns the first match. When there is none it records a non-fatal failure and returns a
    // default Playlist, so the test continues.
    Playlist playlist(const QString& name) {
        for (const Playlist& p : store->fetchPlaylists())
            if (p.playlistName == name)
                return p;
        ADD_FAILURE() << "no playlist " << name.toStdString();
        return {};
    }
    Playlist newPlaylist(const QString& name) {
        store->createPlaylist(name);
        return playlist(name);
    }

    // Members are destroyed in reverse order, so the store and the directory manager go before the
    // temporary folder is removed.
    QTemporaryDir m_dir;
    std::unique_ptr<DirectoryManager> directories;
    std::unique_ptr<LibraryStore> store;
};

} // namespace tonewell::test
