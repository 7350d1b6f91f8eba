/*
 * Puts NowPlaying and RemoteCommands on the session bus as an MPRIS player. The two adaptors are
 * children of MprisService; they answer property reads and method calls by calling into it, and it
 * turns those into NowPlaying queries and RemoteCommands invocations. Signals from NowPlaying and
 * RemoteCommands schedule a zero-delay publish, which compares playerProperties() against the last
 * snapshot and sends one PropertiesChanged with only the differences. Nothing is published until
 * registerOn() succeeds. The cover art is written as a PNG file named by its SHA-1 so it can be
 * given as an artUrl.
 */
#include "platform/session/MprisService.h"

#include "platform/session/NowPlaying.h"
#include "platform/session/SessionLog.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace tonewell {

namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// Each track id is this prefix followed by NowPlaying's trackId; setPosition compares against the
// same string.
constexpr const char* kTrackPrefix = "/org/mpris/MediaPlayer2/tonewell/track/";
// The MPRIS path meaning that no track is loaded.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// MPRIS carries times in microseconds, while NowPlaying uses seconds.
constexpr double kMicroseconds = 1e6;

// Rounds to the nearest microsecond, so 2.5 s becomes 2500000. NaN or infinity becomes 0.
qlonglong toMicroseconds(double seconds) {
    return std::isfinite(seconds) ? qlonglong(std::llround(seconds * kMicroseconds)) : 0;
}

} // namespace

/// org.mpris.MediaPlayer2: who we are, raise and quit.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
public:
    // Becomes a child of `service`; registerOn exports it through ExportAdaptors.
    explicit MprisRootAdaptor(MprisService* service)
        : QDBusAbstractAdaptor(service)
        , m_service(service) {}

    bool canQuit() const { return m_service->canQuit(); }
    bool canRaise() const { return m_service->canRaise(); }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Tonewell"); }
    QString desktopEntry() const { return QStringLiteral("tonewell"); }
    // Serves both SupportedUriSchemes and SupportedMimeTypes: empty lists, matching OpenUri's
    // refusal.
    QStringList none() const { return {}; }

public Q_SLOTS:
    void Raise() { m_service->raise(); }
    void Quit() { m_service->quit(); }

private:
    MprisService* m_service;
};

/// org.mpris.MediaPlayer2.Player: the now-playing centre and the remote commands.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(MprisService* service)
        : QDBusAbstractAdaptor(service)
        , m_service(service) {}

    QString playbackStatus() const { return m_service->playbackStatus(); }
    // Rate, MinimumRate and MaximumRate all read 1.0, and setRate drops writes, so only normal
    // speed is offered.
    double rate() const { return 1.0; }
    void setRate(double) {}
    QVariantMap metadata() const { return m_service->metadata(); }
    double volume() const { return m_service->volume(); }
    void setVolume(double volume) { m_service->setVolume(volume); }
    qlonglong position() const { return m_service->position(); }
    bool canGoNext() const { return m_service->canCommand(RemoteCommand::nextTrack); }
    bool canGoPrevious() const { return m_service->canCommand(RemoteCommand::previousTrack); }
    bool canPlay() const { return m_service->canCommand(RemoteCommand::play); }
    bool canPause() const { return m_service->canCommand(RemoteCommand::pause); }
    bool canSeek() const { return m_service->canSeek(); }
    // Always true: the player accepts control, and each Can* property says which commands
    // currently work.
    bool canControl() const { return true; }

public Q_SLOTS:
    void Next() { answer(m_service->command(RemoteCommand::nextTrack)); }
    void Previous() { answer(m_service->command(RemoteCommand::previousTrack)); }
    void Pause() { answer(m_service->command(RemoteCommand::pause)); }
    void PlayPause() { answer(m_service->command(RemoteCommand::togglePlayPause)); }
    // Stop is not one of our commands: it pauses, as the media keys' users expect.
    void Stop() { answer(m_service->command(RemoteCommand::pause)); }
    void Play() { answer(m_service->command(RemoteCommand::play)); }
    // `offset` is in microseconds and may be negative.
    void Seek(qlonglong offset) { answer(m_service->seek(offset)); }
    void SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
        answer(m_service->setPosition(trackId.path(), position));
    }
    void OpenUri(const QString&) {
        sendErrorReply(QDBusError::NotSupported,
                       QStringLiteral("Opening addresses is not supported"));
    }

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    // Turns a false result into a D-Bus Failed error reply, but only while handling a bus call; a
    // direct C++ call just ignores it.
    void answer(bool done) {
        if (!done && calledFromDBus())
            sendErrorReply(QDBusError::Failed, QStringLiteral("The player could not do that now"));
    }

    MprisService* m_service;
};

MprisService::MprisService(NowPlaying& nowPlaying, RemoteCommands& commands, QObject* parent)
    : QObject(parent)
    , m_nowPlaying(nowPlaying)
    , m_commands(commands)
    , m_connection(QString()) {
    // Owned by this object through its QObject parent, so no pointer is kept.
    new MprisRootAdaptor(this);
    auto* player = new MprisPlayerAdaptor(this);
    connect(&m_nowPlaying, &NowPlaying::changed, this, &MprisService::schedulePublish);
    connect(&m_nowPlaying, &NowPlaying::volumeChanged, this, &MprisService::schedulePublish);
    connect(&m_commands, &RemoteCommands::changed, this, &MprisService::schedulePublish);
    // A position jump is sent at once as Seeked in microseconds, separately from the batched
    // property publish.
    connect(&m_nowPlaying, &NowPlaying::seeked, player,
            [player](double seconds) { Q_EMIT player->Seeked(toMicroseconds(seconds)); });
}

// Unregisters only when registration succeeded, and deletes the cover file last written.
MprisService::~MprisService() {
    if (!m_busName.isEmpty()) {
        m_connection.unregisterObject(QLatin1String(objectPath));
        m_connection.unregisterService(m_busName);
    }
    if (!m_artworkFile.isEmpty())
        QFile::remove(m_artworkFile);
}

// Tries the base name first; when it is taken, adds ".instance<pid>", so pid 4242 gives
// "org.mpris.MediaPlayer2.tonewell.instance4242". If exporting the object fails, the name is
// released again.
bool MprisService::registerOn(const QDBusConnection& connection) {
    if (!connection.isConnected())
        return false;
    m_connection = connection;
    QString name = QLatin1String(baseName);
    if (!m_connection.registerService(name)) {
        name += QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        if (!m_connection.registerService(name))
            return false;
    }
    if (!m_connection.registerObject(QLatin1String(objectPath), this,
                                     QDBusConnection::ExportAdaptors)) {
        m_connection.unregisterService(name);
        return false;
    }
    // Set only after everything succeeded; schedulePublish and publish do nothing while it is
    // empty.
    m_busName = name;
    // Takes the starting snapshot, so the first publish sends only changes made after
    // registration.
    m_published = playerProperties();
    return true;
}

void MprisService::raise() {
    if (m_raise)
        m_raise();
}

void MprisService::quit() {
    if (m_quit)
        m_quit();
}

// Copies valid surrogate pairs, replaces a lone surrogate with U+FFFD and drops NULs. For example,
// "a\0b" becomes "ab".
QString MprisService::busText(const QString& text) {
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            clean += c;
            clean += text[++i];
        } else if (c.isSurrogate()) {
            clean += QChar::ReplacementCharacter;
        } else if (c != QChar::Null) {
            clean += c;
        }
    }
    return clean;
}

// Returns the path of the current cover or an empty string. When the image's cacheKey matches the
// last one and the file still exists, nothing is encoded. Otherwise the image is encoded as PNG
// and named by the SHA-1 of those bytes, so identical pictures map to one file.
QString MprisService::writeArtwork() {
    const auto& info = m_nowPlaying.nowPlayingInfo();
    // With no track, no image or no folder set, the metadata simply has no artUrl.
    if (!info || info->artwork.isNull() || m_artworkFolder.isEmpty())
        return {};
    if (info->artwork.cacheKey() == m_artworkKey && QFile::exists(m_artworkFile))
        return m_artworkFile;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!info->artwork.save(&buffer, "PNG"))
        return {};
    const QString name =
        QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha1).toHex());
    const QString file = QDir(m_artworkFolder).filePath(QStringLiteral("cover-%1.png").arg(name));
    // The same file name with the file still on disk means the same bytes, so writing is skipped.
    if (file != m_artworkFile || !QFile::exists(file)) {
        QDir().mkpath(m_artworkFolder);
        // Complete or absent: a reader never sees half a picture.
        QSaveFile out(file);
        // QSaveFile writes a temporary file and renames it only on commit.
        if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit()) {
            qCWarning(lcSession).noquote() << QStringLiteral("Could not write the cover to %1: %2")
                                                  .arg(file, out.errorString());
            return {};
        }
        // The previous cover is deleted only after the new one is in place.
        if (!m_artworkFile.isEmpty() && m_artworkFile != file)
            QFile::remove(m_artworkFile);
        m_artworkFile = file;
    }
    // Stored after any path that yields a file, so the next call for the same image takes the
    // early return.
    m_artworkKey = info->artwork.cacheKey();
    return m_artworkFile;
}

// With no track, only the NoTrack id is returned. mpris:length appears only when the duration is
// known. xesam:artist is a list of strings, so the single artist is wrapped.
QVariantMap MprisService::metadata() {
    const auto& info = m_nowPlaying.nowPlayingInfo();
    QVariantMap map;
    if (!info) {
        map.insert(QStringLiteral("mpris:trackid"),
                   QVariant::fromValue(QDBusObjectPath(QLatin1String(kNoTrack))));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(QLatin1String(kTrackPrefix) + info->trackId)));
    if (info->playbackDuration)
        map.insert(QStringLiteral("mpris:length"), toMicroseconds(*info->playbackDuration));
    map.insert(QStringLiteral("xesam:title"), busText(info->title));
    map.insert(QStringLiteral("xesam:artist"), QStringList{busText(info->artist)});
    map.insert(QStringLiteral("xesam:album"), busText(info->albumTitle));
    if (const QString art = writeArtwork(); !art.isEmpty())
        map.insert(QStringLiteral("mpris:artUrl"), QUrl::fromLocalFile(art).toString());
    return map;
}

// With no track loaded the status is "Stopped" whatever playbackState says; any state other than
// playing or paused also maps to "Stopped".
QString MprisService::playbackStatus() const {
    if (!m_nowPlaying.nowPlayingInfo())
        return QStringLiteral("Stopped");
    switch (m_nowPlaying.playbackState()) {
    case NowPlayingPlaybackState::playing:
        return QStringLiteral("Playing");
    case NowPlayingPlaybackState::paused:
        return QStringLiteral("Paused");
    default:
        return QStringLiteral("Stopped");
    }
}

qlonglong MprisService::position() const {
    return toMicroseconds(m_nowPlaying.position());
}

double MprisService::volume() const {
    return m_nowPlaying.volume();
}

void MprisService::setVolume(double volume) {
    m_nowPlaying.setVolume(volume);
}

bool MprisService::canCommand(RemoteCommand command) const {
    return m_commands.isEnabled(command);
}

bool MprisService::canSeek() const {
    const auto& info = m_nowPlaying.nowPlayingInfo();
    return info && !info->isLiveStream &&
           m_commands.isEnabled(RemoteCommand::changePlaybackPosition);
}

// Resolves the toggle here from the current state: playing sends pause, anything else sends play.
bool MprisService::command(RemoteCommand command) {
    if (command == RemoteCommand::togglePlayPause) {
        const bool playing = m_nowPlaying.playbackState() == NowPlayingPlaybackState::playing;
        command = playing ? RemoteCommand::pause : RemoteCommand::play;
    }
    return m_commands.invoke(command) == RemoteCommandStatus::success;
}

// A track that cannot be seeked ignores the seek and reports success. The target is clamped at 0:
// at 10 s, an offset of -15000000 µs goes to 0. Going past the end acts as next: at 170 s of 180,
// +20 s gives 190 > 180, so the next track plays.
bool MprisService::seek(qlonglong offsetUs) {
    const auto& info = m_nowPlaying.nowPlayingInfo();
    if (!canSeek())
        return true;
    const double target = std::max(0.0, m_nowPlaying.position() + double(offsetUs) / kMicroseconds);
    if (info->playbackDuration && target > *info->playbackDuration)
        return command(RemoteCommand::nextTrack);
    RemoteCommandEvent event;
    event.positionTime = target;
    const bool done = m_commands.invoke(RemoteCommand::changePlaybackPosition, event) ==
                      RemoteCommandStatus::success;
    // After success, passes the freshly read position to NowPlaying::positionChanged.
    if (done)
        m_nowPlaying.positionChanged(m_nowPlaying.position());
    return done;
}

// Per the interface, the id must equal the prefix plus the current track id, and the position must
// lie between 0 and the length. Otherwise the request is ignored with true: with a 180 s track,
// 181000000 µs exceeds 180000000 and is dropped.
bool MprisService::setPosition(const QString& trackId, qlonglong positionUs) {
    const auto& info = m_nowPlaying.nowPlayingInfo();
    // As the interface says: a stale track or a position outside it changes nothing.
    if (!info || trackId != QLatin1String(kTrackPrefix) + info->trackId || positionUs < 0)
        return true;
    if (info->playbackDuration && positionUs > toMicroseconds(*info->playbackDuration))
        return true;
    if (!canSeek())
        return true;
    RemoteCommandEvent event;
    event.positionTime = double(positionUs) / kMicroseconds;
    const bool done = m_commands.invoke(RemoteCommand::changePlaybackPosition, event) ==
                      RemoteCommandStatus::success;
    if (done)
        m_nowPlaying.positionChanged(m_nowPlaying.position());
    return done;
}

// A zero-delay timer runs after the current event is handled, so several change signals raised
// together cause only one publish.
void MprisService::schedulePublish() {
    if (m_busName.isEmpty() || m_publishScheduled)
        return;
    // Changes made together go out as one signal.
    m_publishScheduled = true;
    QTimer::singleShot(0, this, &MprisService::publish);
}

// Position is left out because clients read it live and learn of jumps through Seeked; Rate and
// CanControl never change.
QVariantMap MprisService::playerProperties() {
    return {
        {QStringLiteral("PlaybackStatus"), playbackStatus()},
        {QStringLiteral("Metadata"), metadata()},
        {QStringLiteral("Volume"), volume()},
        {QStringLiteral("CanGoNext"), canCommand(RemoteCommand::nextTrack)},
        {QStringLiteral("CanGoPrevious"), canCommand(RemoteCommand::previousTrack)},
        {QStringLiteral("CanPlay"), canCommand(RemoteCommand::play)},
        {QStringLiteral("CanPause"), canCommand(RemoteCommand::pause)},
        {QStringLiteral("CanSeek"), canSeek()},
    };
}

// The flag is cleared first, so a change that arrives during publishing schedules another publish.
// Values are compared one by one against the last snapshot, and nothing is sent when none differ.
void MprisService::publish() {
    m_publishScheduled = false;
    if (m_busName.isEmpty())
        return;
    const QVariantMap now = playerProperties();
    QVariantMap changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (m_published.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    }
    m_published = now;
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(objectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // PropertiesChanged carries the interface name, the changed values and an empty list of
    // invalidated properties.
    signal << QLatin1String(kPlayerInterface) << changed << QStringList();
    m_connection.send(signal);
}

} // namespace tonewell

#include "MprisService.moc"
