#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>

namespace tonewell {

class AudioFile;
class AudioGraph;

/// The trimmer's preview: the source's selection played as a segment on a graph of its own
/// (no effects), so the music player's engine is left as it was. Reports the position every
/// 10 ms and stops at the selection's end. Main thread only.
class TrimPreviewPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr int kReportIntervalMs = 10;

    /// `output` names the output as TONEWELL_AUDIO_OUTPUT does ("" for automatic).
    TrimPreviewPlayer(QString source, std::string output, QObject* parent = nullptr);
    ~TrimPreviewPlayer() override;

    /// Plays `from` … `to` seconds; false with `error` when the file or the output cannot be had.
    bool play(double from, double to, QString* error = nullptr);
    void pause();
    void stop();
    bool isPlaying() const { return m_playing; }
    double position() const { return m_position; }

Q_SIGNALS:
    void positionChanged(double seconds);
    /// The segment has played to its end.
    void ended();

private:
    bool open(QString* error);
    void report();
    void finish();

    QString m_source;
    std::string m_outputName;
    std::shared_ptr<AudioFile> m_file;
    std::unique_ptr<AudioGraph> m_graph;
    QTimer m_timer;
    double m_from = 0;
    double m_to = 0;
    double m_position = 0;
    bool m_playing = false;
    /// Tells a schedule's completion from an older one's.
    unsigned m_generation = 0;
};

} // namespace tonewell
