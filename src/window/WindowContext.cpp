/*
 * Builds the window-wide view models that QML reaches as a singleton: the queue, playlists,
 * favourites, home, downloads and the radio tab, along with a radio manager and player page whose
 * streams get their own audio output. The constructor wires these to the application's player,
 * notification centre and library, then records the single instance in g_context. create later
 * returns that instance to the QML engine, so the context must exist before QML asks for it. Other
 * pages are built on first use. Per-row helpers build pickers, alerts, playlists and trimmers from
 * a row index, and several of them return null when the row or its track doesn't qualify.
 */
#include "window/WindowContext.h"

#include "app/Application.h"
#include "engine/AudioManager.h"
#include "import/DownloadManager.h"
#include "platform/audio/output/AudioOutput.h"
#include "platform/media/FolderMediaLibrary.h"
#include "platform/net/Reachability.h"
#include "playback/LibrarySource.h"
#include "playback/PlayerBridge.h"
#include "playback/PlayerPage.h"
#include "playback/RadioManager.h"
#include "playback/RadioPlayerPage.h"
#include "radio/RadioAPIManager.h"
#include "store/DefaultManager.h"
#include "store/DirectoryManager.h"
#include "store/LibraryStore.h"
#include "ui/AddToPlaylistPicker.h"
#include "ui/DeleteDownloadAlert.h"
#include "ui/DownloadsScreen.h"
#include "ui/DropboxFolderScreen.h"
#include "ui/FavouritesScreen.h"
#include "ui/HomeScreen.h"
#include "ui/MusicFolderModel.h"
#include "ui/PlayerEffectsController.h"
#include "ui/PlaylistScreens.h"
#include "ui/QueueScreen.h"
#include "ui/RadioHomeScreen.h"
#include "ui/ReportProblemPage.h"
#include "ui/StagedFilesScreen.h"
#include "ui/TrimmerScreen.h"
#include "ui/VisualizerView.h"
#include "ui/WifiSyncScreen.h"
#include "window/ArtworkProvider.h"
#include "window/FeedbackContext.h"
#include "window/RadioContext.h"

#include <QDesktopServices>
#include <QJSEngine>
#include <QQmlEngine>

namespace tonewell {

namespace {
// Set by the constructor and cleared by the destructor; create hands it to QML.
WindowContext* g_context = nullptr;

/// Stored playlist entries and favourites that are songs of the music library.
LibrarySongLookup librarySongLookup(Application& app) {
    // Holds the library source by reference, so a lookup must not outlive app.
    return [&source = app.librarySource()](const QString& title,
                                           const std::optional<QString>& artist) {
        return source.findSong(title, artist);
    };
}
} // namespace

// m_musicFiles stays null until the downloads screen below supplies its rows. m_radioManager
// dereferences m_reachability, so m_reachability must be initialised first.
WindowContext::WindowContext(Application& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_queue(new QueueScreen(app.player(), this))
    , m_playlists(new PlaylistsModel(app.libraryStore(), this))
    , m_musicFiles(nullptr)
    , m_favourites(new FavouritesScreen(app.libraryStore(), app.directoryManager(),
                                        librarySongLookup(app), this))
    , m_home(new HomeScreen(app.librarySource(), app.player(), app.playerBridge(),
                            &app.libraryStore(), app.mediaLibrary().folders(), this))
    , m_radio(new RadioContext(app, this))
    , m_reachability(net::createSystemReachability())
    , m_radioManager(new RadioManager(
          *m_reachability,
          [name = qEnvironmentVariable("TONEWELL_AUDIO_OUTPUT"),
           agent = QStringLiteral("Tonewell/") + Application::version()](const QUrl& url) {
              // Each stream URL gets a fresh StreamPlayer carrying this app's user agent.
              StreamPlayerOptions options;
              options.userAgent = agent;
              // A file output is the music engine's alone: a stream plays on none then.
              options.output = [name](std::string* error) {
                  // Example: TONEWELL_AUDIO_OUTPUT set to "wav:out.wav" opens "null" for streams.
                  // Any other value, empty included, passes through unchanged.
                  return createAudioOutput(name.startsWith(u"wav:") ? "null" : name.toStdString(),
                                           nullptr, error);
              };
              return std::make_unique<StreamPlayer>(url, options);
          },
          this))
    , m_radioPlayer(new RadioPlayerPage(
          *m_radioManager, app.playQueue(), &app.libraryStore(), app.audioSession(),
          app.nowPlaying(), app.remoteCommands(),
          [&app](const QString& name) { app.notificationCenter().post(name); }, this)) {
    // Only one context may exist at a time.
    Q_ASSERT(!g_context);
    g_context = this;
    // The Downloads tab lives as long as the window; Dropbox and Wi-Fi Sync need the network.
    m_downloadsScreen = new DownloadsScreen(
        app.downloads(), app.directoryManager(), app.libraryStore(), &app.playerBridge(),
        [reachability = std::shared_ptr(net::createSystemReachability())] {
            return reachability->isReachable(QStringLiteral("www.dropbox.com"));
        },
        this);
    m_musicFiles = m_downloadsScreen->rows();
    // The screen is the observer's context, so the callback ends with it.
    app.notificationCenter().addObserver(
        QStringLiteral("DISMISS"), m_downloadsScreen,
        [screen = m_downloadsScreen](const QVariantMap&) { screen->loadDirectoryFiles(); });
    // A tapped station plays on the radio page; one page plays at a time.
    m_radio->setStartStation([this](const QList<RadioChannelResponse>& list,
                                    const RadioChannelResponse& station, bool rotate, bool reset) {
        // The manager receives the tapped list before the page starts the station.
        m_radioManager->radioChannelsArray = list;
        m_radioPlayer->startStation(station, rotate, reset);
    });
    m_radioPlayer->setBeforeStart([&player = app.player()] {
        if (player.isPlaying())
            player.playerPlayToPause();
    });
    // Asked at call time, so it always reads the home's current recents count.
    m_radioPlayer->setRecentCount([home = m_radio->home()] { return home->recents()->rowCount(); });
    // Clicks are reported only when the radio API's config reports no problem.
    if (app.radioAPI().config().problem.isEmpty())
        m_radioPlayer->setClickReport(
            [&api = app.radioAPI()](const QString& uuid) { api.reportClick(uuid); });
    // Maps each remote command name to a page member function. For example, "REMOTE_NEXT_RADIO"
    // calls btnNextAction on the page.
    for (const auto& [name, action] :
         {std::pair{"REMOTE_PLAY_RADIO", &RadioPlayerPage::playerPauseToPlay},
          std::pair{"REMOTE_PAUSE_RADIO", &RadioPlayerPage::playerPlayToPause},
          std::pair{"REMOTE_NEXT_RADIO", &RadioPlayerPage::btnNextAction},
          std::pair{"REMOTE_PREV_RADIO", &RadioPlayerPage::btnPreviousAction}})
        app.notificationCenter().addObserver(
            QLatin1String(name), m_radioPlayer,
            [page = m_radioPlayer, action = action](const QVariantMap&) { (page->*action)(); });
    m_playlists->followPlayingPlaylistName(
        [&bridge = app.playerBridge()] { return bridge.playingPlaylistName(); });
    // Sets the artwork once now, because the signal below fires only on later track changes.
    updateArtwork();
    connect(&app.player(), &PlayerPage::currentTrackChanged, this, &WindowContext::updateArtwork);
    // Trim availability is announced on track changes and on time reports, because the engine
    // learns a file's duration only after the song starts.
    connect(&app.player(), &PlayerPage::currentTrackChanged, this,
            &WindowContext::trimAvailableChanged);
    connect(&app.player(), &PlayerPage::timeChanged, this, &WindowContext::trimAvailableChanged);
    // The library is read on a worker thread (from its index, rereading only changed files)
    // so the window's first frame never waits on it, and follows the folders while the window
    // is open.
    connect(m_home, &HomeScreen::openUrlRequested, this, &WindowContext::openUrl);
    FolderMediaLibrary& library = app.mediaLibrary();
    // Without authorisation the library is neither watched nor scanned.
    if (library.authorizationStatus() == MediaAuthorization::authorized) {
        library.watch();
        library.rescanInBackground();
    }
    m_home->refresh();
    // Favourite library songs are found once the library has loaded.
    connect(&library, &MediaLibrary::changed, m_favourites, &FavouritesScreen::refresh,
            Qt::QueuedConnection);
}

// A local track URL gives the file directly. Otherwise, a file-sourced track is looked up by title
// in the directory. Anything else leaves the file empty. The signal fires only when the resulting
// URL changes.
void WindowContext::updateArtwork() {
    const TrackRef track = m_app.player().currentTrack();
    QString file;
    if (track && track->tracksURL && track->tracksURL->isLocalFile())
        file = track->tracksURL->toLocalFile();
    else if (track && track->title && track->playerSourceStatus == PlayerSourceStatus::file)
        file = m_app.directoryManager().findFile(*track->title).value_or(QString());
    const QUrl artwork = ArtworkProvider::sourceFor(track, file);
    if (artwork != m_artwork) {
        m_artwork = artwork;
        Q_EMIT artworkChanged();
    }
}

// Deleting explicitly fixes this order, which QObject child deletion would not guarantee.
WindowContext::~WindowContext() {
    // The page lets go of the manager, then the manager of its stream.
    delete m_radioPlayer;
    delete m_radioManager;
    g_context = nullptr;
}

QUrl WindowContext::mainUrl() {
    return QUrl(QStringLiteral("qrc:/Tonewell/qml/Main.qml"));
}

// Fails the assert if no context was constructed before QML asked for the singleton. The engine
// takes ownership of the image provider.
WindowContext* WindowContext::create(QQmlEngine* qmlEngine, QJSEngine*) {
    Q_ASSERT(g_context);
    qmlEngine->addImageProvider(QLatin1String(ArtworkProvider::providerId), new ArtworkProvider);
    // Owned by the window, not by the QML engine.
    QJSEngine::setObjectOwnership(g_context, QJSEngine::CppOwnership);
    return g_context;
}

PlayerPage* WindowContext::player() const {
    return &m_app.player();
}

void WindowContext::openUrl(const QUrl& url) {
    // Invalid URLs are ignored.
    if (url.isValid())
        QDesktopServices::openUrl(url);
}

// Example: a local file the engine holds, with a duration of 0.8 s, is refused because 0.8 < 1.
bool WindowContext::trimAvailable() const {
    // The engine holds the playing song's file from its start; the page learns its length
    // only from the first time report, which a short song may end before.
    const TrackRef track = m_app.player().currentTrack();
    const AudioManager& engine = m_app.audioManager();
    return track && track->tracksURL && track->tracksURL->isLocalFile() && engine.hasAudioFile() &&
           engine.fileDurationSeconds() >= 1;
}

TrimmerScreen* WindowContext::openTrimmer() {
    PlayerPage& player = m_app.player();
    // Returns null when the effect panel may not open or trimming isn't available.
    if (!player.mayOpenEffectPanel() || !trimAvailable())
        return nullptr;
    if (player.isPlaying())
        player.playerPlayToPause();
    const TrackRef track = player.currentTrack();
    DirectoryManager& directories = m_app.directoryManager();
    // trimAvailable has already confirmed that track and a local tracksURL exist.
    const QString source = track->tracksURL->toLocalFile();
    // The preview uses the same output name as the music engine.
    auto preview = std::make_unique<TrimPreviewPlayer>(
        source, qEnvironmentVariable("TONEWELL_AUDIO_OUTPUT").toStdString());
    return new TrimmerScreen(source, track->title.value_or(QString()),
                             track->artistName.value_or(QString()), directories.ensureMusicFolder(),
                             directories.documentsFolder().value_or(QString()), std::move(preview));
}

PlayerEffectsController* WindowContext::effects() const {
    return &m_app.effects();
}

void WindowContext::playMusicFile(int row) {
    m_downloadsScreen->play(row);
}

// An out-of-range row does nothing. Otherwise the whole favourites list becomes the global track
// list before the chosen row plays.
void WindowContext::playFavourite(int row) {
    const QList<TrackRef> tracks = m_favourites->tracks();
    if (row < 0 || row >= tracks.size())
        return;
    m_app.playerBridge().setGlobalTracksArray(tracks);
    m_app.player().playTrack(tracks[row], true, true);
}

VisualizerView* WindowContext::visualizer() const {
    return &m_app.visualizer();
}

// An unknown row gives null; otherwise a new model with no parent.
PlaylistEntriesModel* WindowContext::openPlaylist(int row) {
    const std::optional<Playlist> playlist = m_playlists->playlistAt(row);
    // An entry is a file of "Music" or a song of the music library; one that is neither shows
    // as gone.
    return playlist ? new PlaylistEntriesModel(m_app.libraryStore(), *playlist,
                                               &m_app.directoryManager(), librarySongLookup(m_app),
                                               &m_app.playerBridge())
                    : nullptr;
}

// An invalid row, or a file with no track, still gives a picker, just with an empty selection.
AddToPlaylistPicker* WindowContext::pickerForMusicFile(int row) {
    QList<TrackRef> selection;
    const QModelIndex file = m_musicFiles->index(row);
    if (file.isValid())
        if (TrackRef track = m_app.directoryManager().trackForFileName(
                file.data(MusicFolderModel::FileNameRole).toString()))
            selection << track;
    return new AddToPlaylistPicker(m_app.libraryStore(), selection);
}

// With no current track the picker opens empty. A track the home refuses gives null.
AddToPlaylistPicker* WindowContext::pickerForCurrentSong() {
    QList<TrackRef> selection;
    if (TrackRef track = m_app.playerBridge().currentTrack()) {
        if (!m_home->mayAddToPlaylist(*track))
            return nullptr;
        selection << track;
    }
    return new AddToPlaylistPicker(m_app.libraryStore(), selection);
}

// A missing track, or one the home refuses, gives null.
AddToPlaylistPicker* WindowContext::pickerForLibrarySong(int list, int row) {
    const TrackRef track = m_home->trackAt(list, row);
    if (!track || !m_home->mayAddToPlaylist(*track))
        return nullptr;
    return new AddToPlaylistPicker(m_app.libraryStore(), {track});
}

// After a deletion, the downloads list reloads itself from the folder.
DeleteDownloadAlert* WindowContext::newDeleteDownloadAlert(int row) {
    const QModelIndex file = m_musicFiles->index(row);
    if (!file.isValid())
        return nullptr;
    auto* alert = new DeleteDownloadAlert(m_app.directoryManager(), m_app.libraryStore(),
                                          m_app.playerBridge(),
                                          file.data(MusicFolderModel::FileNameRole).toString());
    connect(alert, &DeleteDownloadAlert::deleted, m_downloadsScreen,
            &DownloadsScreen::loadDirectoryFiles);
    return alert;
}

// Example: one local file and one web URL give one refusal, listed first, and one path handed to
// the downloads screen, whose own refusals follow.
QStringList WindowContext::importFiles(const QList<QUrl>& urls) {
    QStringList refused;
    QStringList paths;
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            paths << url.toLocalFile();
        else
            refused << QStringLiteral("%1 is not a file on this computer").arg(url.toString());
    }
    return refused + m_downloadsScreen->importFiles(paths);
}

bool WindowContext::introFinished() const {
    return m_app.defaultManager().flag(DefaultManager::introFinishedKey);
}

void WindowContext::setIntroFinished(bool finished) {
    // An unchanged value neither writes the setting nor emits.
    if (finished == introFinished())
        return;
    m_app.defaultManager().set(DefaultManager::introFinishedKey, QVariant(finished));
    Q_EMIT introFinishedChanged();
}

QString WindowContext::musicFolder() const {
    return m_app.directoryManager().ensureMusicFolder();
}

QString WindowContext::dataFolder() const {
    return m_app.paths().dataDir;
}

QString WindowContext::settingsFile() const {
    return m_app.paths().defaultsFile();
}

QString WindowContext::version() const {
    return Application::version();
}

QStringList WindowContext::notices() const {
    return m_app.notices();
}

// Built on first access and kept, parented to this context.
DropboxPage* WindowContext::dropbox() {
    if (!m_dropbox)
        m_dropbox = new DropboxPage(
            m_app.dropbox(), m_app.downloads(),
            [this] { m_app.notificationCenter().post(QStringLiteral("DROPBOX_LOGIN_SUCCESS")); },
            this);
    return m_dropbox;
}

// The feedback context is built once. Each call makes a new page handed to JavaScript ownership,
// so QML's garbage collector frees it.
ReportProblemPage* WindowContext::newReportProblemPage() {
    if (!m_feedback)
        m_feedback = new FeedbackContext(m_app, this);
    ReportProblemPage* page = m_feedback->newPage();
    QQmlEngine::setObjectOwnership(page, QQmlEngine::JavaScriptOwnership);
    return page;
}

// Built once, for the Wi-Fi Sync folder inside documents.
WifiSyncScreen* WindowContext::wifiSync() {
    if (!m_wifiSync)
        m_wifiSync = new WifiSyncScreen(
            m_app.paths().documentsDir + u'/' + DirectoryManager::wifiSyncFolderName, -1, {}, this);
    return m_wifiSync;
}

// Built once over the same Wi-Fi Sync folder. Each staged name it passes on goes to the downloads
// as a local file.
StagedFilesScreen* WindowContext::stagedFiles() {
    if (!m_stagedFiles) {
        DownloadManager& downloads = m_app.downloads();
        m_stagedFiles = new StagedFilesScreen(
            m_app.paths().documentsDir + u'/' + DirectoryManager::wifiSyncFolderName,
            m_app.directoryManager().ensureMusicFolder(),
            [&downloads](const QString& name) { downloads.addLocalFile(name); }, this);
    }
    return m_stagedFiles;
}

} // namespace tonewell
