#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QJSEngine;
class QQmlEngine;

namespace tonewell {

namespace net {
class Reachability;
}

class AddToPlaylistPicker;
class Application;
class DeleteDownloadAlert;
class DropboxPage;
class DownloadsScreen;
class FavouritesScreen;
class FeedbackContext;
class HomeScreen;
class MusicFolderModel;
class PlayerEffectsController;
class PlayerPage;
class PlaylistEntriesModel;
class PlaylistsModel;
class QueueScreen;
class RadioContext;
class RadioManager;
class RadioPlayerPage;
class ReportProblemPage;
class TrimmerScreen;
class VisualizerView;
class WifiSyncScreen;
class StagedFilesScreen;

/// What the window's QML reaches, as the singleton `App`: the player page, the queue screen
/// and the effect panels the application owns, and the start-up notices. The window builds one
/// before it loads the QML; the QML only binds to it.
class WindowContext : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(tonewell::PlayerPage* player READ player CONSTANT)
    Q_PROPERTY(tonewell::QueueScreen* queue READ queue CONSTANT)
    Q_PROPERTY(tonewell::PlayerEffectsController* effects READ effects CONSTANT)
    Q_PROPERTY(tonewell::PlaylistsModel* playlists READ playlists CONSTANT)
    Q_PROPERTY(tonewell::MusicFolderModel* musicFiles READ musicFiles CONSTANT)
    /// The Downloads tab; `musicFiles` is its rows.
    Q_PROPERTY(tonewell::DownloadsScreen* downloads READ downloads CONSTANT)
    Q_MOC_INCLUDE("ui/DownloadsScreen.h")
    Q_PROPERTY(tonewell::FavouritesScreen* favourites READ favourites CONSTANT)
    Q_PROPERTY(tonewell::VisualizerView* visualizer READ visualizer CONSTANT)
    Q_PROPERTY(tonewell::HomeScreen* home READ home CONSTANT)
    Q_MOC_INCLUDE("ui/HomeScreen.h")
    /// The Radio tab's screens.
    Q_PROPERTY(tonewell::RadioContext* radio READ radio CONSTANT)
    Q_MOC_INCLUDE("window/RadioContext.h")
    /// The radio player page; a station tapped in the Radio tab plays there.
    Q_PROPERTY(tonewell::RadioPlayerPage* radioPlayer READ radioPlayer CONSTANT)
    Q_MOC_INCLUDE("playback/RadioPlayerPage.h")
    Q_PROPERTY(
        bool introFinished READ introFinished WRITE setIntroFinished NOTIFY introFinishedChanged)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString musicFolder READ musicFolder CONSTANT)
    Q_PROPERTY(QString dataFolder READ dataFolder CONSTANT)
    Q_PROPERTY(QString settingsFile READ settingsFile CONSTANT)
    Q_PROPERTY(QStringList notices READ notices CONSTANT)
    /// The playing song's cover (or our placeholder) from the artwork image provider.
    Q_PROPERTY(QUrl artwork READ artwork NOTIFY artworkChanged)
    /// The trim button: a song from a file, at least a second long.
    Q_PROPERTY(bool trimAvailable READ trimAvailable NOTIFY trimAvailableChanged)
    /// Wi-Fi Sync's server screen and its staged files (made on first use).
    Q_PROPERTY(tonewell::WifiSyncScreen* wifiSync READ wifiSync CONSTANT)
    Q_MOC_INCLUDE("ui/WifiSyncScreen.h")
    Q_PROPERTY(tonewell::StagedFilesScreen* stagedFiles READ stagedFiles CONSTANT)
    Q_MOC_INCLUDE("ui/StagedFilesScreen.h")
public:
    /// `app` has launched and started its player; it outlives the context.
    explicit WindowContext(Application& app, QObject* parent = nullptr);
    ~WindowContext() override;

    /// The window's root component.
    static QUrl mainUrl();
    /// The QML engine's way to the one context (registered with QML_SINGLETON).
    static WindowContext* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    PlayerPage* player() const;
    QueueScreen* queue() const { return m_queue; }
    PlayerEffectsController* effects() const;
    PlaylistsModel* playlists() const { return m_playlists; }
    MusicFolderModel* musicFiles() const { return m_musicFiles; }
    DownloadsScreen* downloads() const { return m_downloadsScreen; }
    FavouritesScreen* favourites() const { return m_favourites; }
    VisualizerView* visualizer() const;
    HomeScreen* home() const { return m_home; }
    RadioContext* radio() const { return m_radio; }
    RadioPlayerPage* radioPlayer() const { return m_radioPlayer; }
    /// Opens `url` with the desktop's handler (a store page in the browser, a folder).
    Q_INVOKABLE void openUrl(const QUrl& url);

    /// A tap on a favourite: the favourites become the queue's list and the tapped one plays.
    Q_INVOKABLE void playFavourite(int row);

    /// A tap on a row of the Downloads list: the folder's files become the queue's list and
    /// the tapped one plays, as downloaded files (source kind 1).
    Q_INVOKABLE void playMusicFile(int row);
    /// The songs of the playlist at `row` of the playlists list, for its page (the caller owns
    /// it); null for a row that is not there.
    Q_INVOKABLE tonewell::PlaylistEntriesModel* openPlaylist(int row);
    /// The add-to-playlist picker for the file at `row` of the Downloads list, and for the song
    /// that plays; its selection is empty when there is no such file or song. The caller owns it.
    Q_INVOKABLE tonewell::AddToPlaylistPicker* pickerForMusicFile(int row);
    Q_INVOKABLE tonewell::AddToPlaylistPicker* pickerForCurrentSong();
    /// A song of the Home tab's lists (HomeScreen::Row); null, with "Unable to Add" shown, when
    /// the library no longer holds it.
    Q_INVOKABLE tonewell::AddToPlaylistPicker* pickerForLibrarySong(int list, int row);
    /// The delete confirmation for the file at `row` of the Downloads list (the caller owns it);
    /// null for a row that is not there.
    Q_INVOKABLE tonewell::DeleteDownloadAlert* newDeleteDownloadAlert(int row);
    /// Copies the files at `urls` (a file dialog's choice, or files dropped on the window) into
    /// the music folder; returns a message for each one that was refused, empty when all came.
    Q_INVOKABLE QStringList importFiles(const QList<QUrl>& urls);
    /// The Report a Problem form for one visit to the screen (the caller owns it).
    Q_INVOKABLE tonewell::ReportProblemPage* newReportProblemPage();
    /// The Dropbox entry of the import menu: the sign-in and the folder browsers.
    Q_PROPERTY(tonewell::DropboxPage* dropbox READ dropbox CONSTANT)
    Q_MOC_INCLUDE("ui/DropboxFolderScreen.h")
    /// The trimmer for the song that plays, which is paused first (the caller owns it); null
    /// when the protected-song guard keeps it closed (it asks for its alert then) or there is
    /// nothing to trim.
    Q_INVOKABLE tonewell::TrimmerScreen* openTrimmer();
    bool trimAvailable() const;
    /// The introduction was gone through once (stored as "INTRO_FINISHED").
    bool introFinished() const;
    void setIntroFinished(bool finished);
    QString version() const;
    QString musicFolder() const;
    QString dataFolder() const;
    QString settingsFile() const;
    QStringList notices() const;
    DropboxPage* dropbox();
    QUrl artwork() const { return m_artwork; }
    WifiSyncScreen* wifiSync();
    StagedFilesScreen* stagedFiles();

Q_SIGNALS:
    void introFinishedChanged();
    void artworkChanged();
    void trimAvailableChanged();

private:
    /// Points the artwork at the current track's picture.
    void updateArtwork();

    Application& m_app;
    QueueScreen* m_queue;
    PlaylistsModel* m_playlists;
    MusicFolderModel* m_musicFiles;
    DownloadsScreen* m_downloadsScreen = nullptr;
    FavouritesScreen* m_favourites;
    HomeScreen* m_home;
    RadioContext* m_radio;
    std::unique_ptr<net::Reachability> m_reachability;
    RadioManager* m_radioManager;
    RadioPlayerPage* m_radioPlayer;
    QUrl m_artwork;
    FeedbackContext* m_feedback = nullptr;
    DropboxPage* m_dropbox = nullptr;
    WifiSyncScreen* m_wifiSync = nullptr;
    StagedFilesScreen* m_stagedFiles = nullptr;
};

} // namespace tonewell
