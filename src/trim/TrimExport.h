#pragma once

#include "platform/audio/file/AudioExportSession.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

namespace tonewell {

/// The fades a clip is saved with; durations in seconds.
struct TrimFades {
    bool isFadeIn = false;
    double fadeInDuration = 3;
    bool isFadeOut = false;
    double fadeoutDuration = 3;
};

/// What an export cuts from a source of a given length.
struct TrimPlan {
    double start = 0; ///< whole seconds
    double end = 0;   ///< whole seconds
    /// The selection's length after it was moved back inside the source.
    double croppedDuration = 0;
    std::vector<AudioExportSession::VolumeRamp> ramps;
    bool fadeInDropped = false;  ///< asked for, but longer than half the clip
    bool fadeOutDropped = false; ///< the same for the fade-out
};

/// The selection `startingDuration` … `endingDuration` of a source `assetDuration` seconds long
/// as an export: moved back to end at the source's end when it runs past it, cut to whole
/// seconds, with a fade-in that starts on the clip's first frame (twice its length while that
/// stays under half the clip) and a fade-out that reaches silence on its last frame. A fade
/// over half the clip is dropped.
TrimPlan planTrim(double assetDuration, double startingDuration, double endingDuration,
                  const TrimFades& fades);

/// Why a clip name cannot be a file name in the music folder (with ".m4a" added); none when it
/// can: "/", NUL, "." and ".." would leave the folder, and 252 bytes or more no longer fit.
std::optional<QString> clipNameProblem(const QString& name);
/// Whether a file in `musicFolder` has `name` once its extension is taken off (exact case).
bool musicFolderHasName(const QString& musicFolder, const QString& name);

/// Saves a clip of a source as `name`.m4a in the music folder, on the exporter's thread, and
/// reports on the main thread. Logs the export's fixed lines. Main thread.
class TrimExport : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Completed, Failed, Cancelled, AlreadyExists, NoExporter };
    Q_ENUM(Outcome)

    /// `musicFolder` and `documentsFolder` in FileName's encoding; the clip is written in the
    /// documents folder until it is complete, so the music folder never lists a partial file.
    TrimExport(QString musicFolder, QString documentsFolder, QObject* parent = nullptr);
    ~TrimExport() override;

    /// Starts saving. The plan and the output path are known once this returns.
    void start(const QString& source, const QString& name, double startingDuration,
               double endingDuration, const TrimFades& fades);
    void cancel();
    bool isRunning() const { return m_session != nullptr; }
    const TrimPlan& plan() const { return m_plan; }
    QString outputPath() const { return m_outputPath; }

Q_SIGNALS:
    /// 0 … 1 while the export runs.
    void progressChanged(float progress);
    /// `error` names the cause of a failure.
    void finished(tonewell::TrimExport::Outcome outcome, const QString& error);

private:
    void complete();

    QString m_musicFolder;
    QString m_documentsFolder;
    QString m_outputPath;
    TrimPlan m_plan;
    std::unique_ptr<AudioExportSession> m_session;
    QTimer m_progressTimer;
};

} // namespace tonewell
