#pragma once

#include "platform/media/MediaItem.h"

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace tonewell {

class AudioFile;
class AudioGraph;
class AudioOutput;
class StreamPlayer;

/// Plays library songs that the effects engine must not take (protected, or in the cloud) as a
/// desktop's own player would: no effects, on the same sound device, a stream of its own.
/// Cloud items stream over http(s), certificates verified, and nothing of them is written to
/// disk. Main thread only.
class SystemMusicPlayer : public QObject {
    Q_OBJECT
public:
    enum class PlaybackState { stopped = 0, playing = 1, paused = 2 };
    Q_ENUM(PlaybackState)
    /// Builds an opened output on the engine's device; null when there is none.
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

    explicit SystemMusicPlayer(OutputFactory outputs, QObject* parent = nullptr);
    ~SystemMusicPlayer() override;

    /// Stops what plays; none leaves the player empty.
    void setNowPlayingItem(const std::optional<MediaItem>& item);
    const std::optional<MediaItem>& nowPlayingItem() const { return m_item; }
    void setQueue(const QList<MediaItem>& items) { m_queue = items; }
    const QList<MediaItem>& queue() const { return m_queue; }

    /// Seconds.
    void setCurrentPlaybackTime(double seconds);
    double currentPlaybackTime() const;
    /// The now-playing item's length in seconds (0 without one).
    double playbackDuration() const;
    PlaybackState playbackState() const { return m_state; }

    void play();
    void pause();

    void beginGeneratingPlaybackNotifications() { m_notify = true; }
    void endGeneratingPlaybackNotifications() { m_notify = false; }
    /// The last failure to play the item (unreadable, encrypted, the stream refused).
    QString lastError() const { return m_error; }

Q_SIGNALS:
    void nowPlayingItemDidChange();
    void playbackStateDidChange();
    /// The item could not be played; `message` says why.
    void playbackFailed(const QString& message);

private:
    void setState(PlaybackState state);
    void fail(const QString& message);
    void openLocal(const QString& path);
    void openStream(const QUrl& url);
    void schedule(int64_t frame);
    void finished(quint64 generation);
    bool ensureGraph();

    OutputFactory m_outputs;
    std::unique_ptr<AudioGraph> m_graph;
    std::shared_ptr<AudioFile> m_file;
    std::unique_ptr<StreamPlayer> m_stream;
    std::optional<MediaItem> m_item;
    QList<MediaItem> m_queue;
    PlaybackState m_state = PlaybackState::stopped;
    int64_t m_startFrame = 0;
    /// Where the node's schedule starts; none before the first play.
    std::optional<int64_t> m_scheduledFrom;
    double m_pendingTime = 0;
    bool m_playWhenReady = false;
    bool m_notify = false;
    quint64 m_generation = 0;
    QString m_error;
};

} // namespace tonewell
