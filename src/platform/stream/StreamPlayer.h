#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tonewell {

class AudioOutput;
namespace stream {
struct PlayerState;
}

struct StreamPlayerOptions {
    /// Opens the output the stream plays on, at the first play(). Without one, the output
    /// TONEWELL_AUDIO_OUTPUT names (the sound server, else the null output).
    std::function<std::unique_ptr<AudioOutput>(std::string* error)> output;
    /// The certificate authorities https is checked against (PEM); empty for the system's list.
    /// TONEWELL_EXTRA_CA_FILE adds one more file to either.
    QString caFile;
    QString userAgent = QStringLiteral("Tonewell");
    /// Buffered audio that ends buffering (at least one block of the output).
    double keepUpSeconds = 0.25;
    /// How much decoded audio is held ahead of the output.
    double bufferSeconds = 4.0;
    /// How long the buffer may stay empty before the stream counts as stalled.
    std::chrono::milliseconds stallAfter{10000};
    /// A connection that delivers nothing for this long is dropped and made again.
    std::chrono::milliseconds readTimeout{5000};
    int maxRedirects = 5;
};

/// Plays one http(s) stream without effects: an Icecast or SHOUTcast station (with its ICY
/// titles), an HLS playlist, a .pls/.m3u playlist's first stream, or a finite file on a web
/// server. A decoder thread reads and decodes into a ring ahead of the output; the buffering
/// state follows the ring's fill level. A live stream that breaks off or stalls is connected
/// again with growing pauses; a finite one ends (didPlayToEnd) and can be sought. Nothing is
/// written to disk. Every report is a signal of this object, so observers end with it; the
/// destructor stops both threads. Used from the main thread.
class StreamPlayer : public QObject {
    Q_OBJECT
public:
    explicit StreamPlayer(QUrl url, StreamPlayerOptions options = {}, QObject* parent = nullptr);
    ~StreamPlayer() override;

    QUrl url() const { return m_url; }
    /// Whether the address may be played at all (http or https with a host).
    bool isPlayable() const;

    /// Starts or resumes. The first call opens the output and the connection; a refused
    /// address or an output that cannot open reports failed().
    void play();
    void pause();
    /// Lets go of the sound device and opens the output again, so a running stream moves to
    /// where sound goes now (a device plugged in). Buffered audio is kept.
    void restartOutput();
    /// 1.0 after play(), 0.0 after pause() and before the first play().
    double rate() const { return m_rate; }

    bool isPlaybackBufferEmpty() const { return m_bufferEmpty; }
    bool isPlaybackLikelyToKeepUp() const { return m_likelyToKeepUp; }
    bool isPlaybackBufferFull() const { return m_bufferFull; }
    /// The buffer has been empty for longer than `stallAfter` while playing.
    bool isStalled() const { return m_stalled; }
    /// The latest ICY title, cleaned for display; empty before the first.
    QString streamTitle() const { return m_title; }
    /// Why the last connection failed; empty while connected.
    QString errorText() const { return m_error; }
    bool hasFailed() const { return m_failed; }
    /// Whether any audio of the stream has reached the output.
    bool hasStartedAudio() const { return m_audioStarted; }

    /// Seconds; none for a live stream and before the stream is open.
    std::optional<double> duration() const { return m_duration; }
    /// Seconds of the stream played (from the last seek's position).
    double currentTime() const;
    /// Moves a finite stream to `seconds`; ignored for a live one.
    void seek(double seconds);

Q_SIGNALS:
    void playbackBufferEmptyChanged(bool empty);
    void playbackLikelyToKeepUpChanged(bool likely);
    void playbackBufferFullChanged(bool full);
    void stalledChanged(bool stalled);
    void streamTitleChanged(const QString& title);
    void errorTextChanged(const QString& error);
    void durationChanged();
    void audioStarted();
    /// The stream cannot be played at all (refused address, no output).
    void failed(const QString& error);
    /// A finite stream has played to its end.
    void didPlayToEnd();

private:
    void poll();
    void startOutput();
    void fail(const QString& error);

    QUrl m_url;
    StreamPlayerOptions m_options;
    std::shared_ptr<stream::PlayerState> m_shared;
    std::unique_ptr<AudioOutput> m_output;
    std::thread m_decoder;
    QTimer m_poll;
    double m_rate = 0.0;
    bool m_started = false;
    bool m_failed = false;
    bool m_bufferEmpty = false;
    bool m_likelyToKeepUp = false;
    bool m_bufferFull = false;
    bool m_stalled = false;
    bool m_audioStarted = false;
    bool m_ended = false;
    QString m_title;
    QString m_error;
    quint64 m_titleGeneration = 0;
    quint64 m_errorGeneration = 0;
    std::optional<double> m_duration;
};

} // namespace tonewell
