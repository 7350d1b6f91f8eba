#pragma once

#include "trim/TrimExport.h"
#include "trim/TrimPreviewPlayer.h"
#include "ui/TrimmerView.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQmlIntegration/qqmlintegration.h>
#include <atomic>
#include <memory>

namespace tonewell {

/// The trimmer screen without its pixels: the selection (TrimmerView), the fades and their
/// pickers, the clip's name, the preview and Save, which exports the clip as NAME.m4a into the
/// music folder. Its alerts and messages go out as signals. Main thread only.
class TrimmerScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened from the player page")
    Q_PROPERTY(tonewell::TrimmerView* trimmer READ trimmer CONSTANT)
    Q_PROPERTY(QString audioTitle READ audioTitle CONSTANT)
    Q_PROPERTY(QString artistName READ artistName CONSTANT)
    Q_PROPERTY(QString audioURL READ audioUrl CONSTANT)
    Q_PROPERTY(QString audioTitleAfterRename READ audioTitleAfterRename NOTIFY changed)
    Q_PROPERTY(bool isFadeIn READ isFadeIn NOTIFY changed)
    Q_PROPERTY(bool isFadeOut READ isFadeOut NOTIFY changed)
    Q_PROPERTY(double fadeInDuration READ fadeInDuration WRITE setFadeInDuration NOTIFY changed)
    Q_PROPERTY(double fadeoutDuration READ fadeoutDuration WRITE setFadeoutDuration NOTIFY changed)
    Q_PROPERTY(QString fadeInImage READ fadeInImage NOTIFY changed)
    Q_PROPERTY(QString fadeOutImage READ fadeOutImage NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(bool loading READ isLoading NOTIFY changed)
    Q_PROPERTY(QList<float> waveform READ waveform NOTIFY waveformChanged)
    Q_PROPERTY(QVariantList typeRows READ typeRows NOTIFY changed)
public:
    static constexpr double kLongestFade = 5;
    static constexpr double kFadeStep = 0.1;
    static constexpr int kSavedMessageDelayMs = 2000;
    static constexpr int kFailedAlertDelayMs = 300;

    /// `musicFolder` and `documentsFolder` in FileName's encoding; `preview` may be null (no
    /// preview: the command line).
    TrimmerScreen(QString audioUrl, QString title, QString artist, QString musicFolder,
                  QString documentsFolder, std::unique_ptr<TrimPreviewPlayer> preview = {},
                  QObject* parent = nullptr);
    ~TrimmerScreen() override;

    /// Reads the track's length and lays the trimmer out, on the calling thread, without a
    /// waveform. False with `error` (logged) when the file holds no audio.
    bool loadTrack(QString* error);
    /// Reads the length and the waveform's `columns` values in the background and lays the
    /// trimmer out when both are ready.
    Q_INVOKABLE void loadInBackground(int columns);

    TrimmerView* trimmer() { return &m_trimmer; }
    QString audioTitle() const { return m_audioTitle; }
    QString artistName() const { return m_artistName; }
    QString audioUrl() const { return m_audioUrl; }
    QString audioTitleAfterRename() const { return m_audioTitleAfterRename; }
    bool isFadeIn() const { return m_fades.isFadeIn; }
    bool isFadeOut() const { return m_fades.isFadeOut; }
    double fadeInDuration() const { return m_fades.fadeInDuration; }
    double fadeoutDuration() const { return m_fades.fadeoutDuration; }
    QString fadeInImage() const;
    QString fadeOutImage() const;
    TrimFades fades() const { return m_fades; }
    bool isBusy() const { return m_export.isRunning(); }
    double progress() const { return m_progress; }
    bool isLoading() const { return m_loading; }
    QList<float> waveform() const { return m_waveform; }
    QVariantList typeRows() const;
    /// The fades the export would drop, being over half the selection.
    TrimPlan plan() const;
    QString savedFileName() const { return m_savedFileName; }
    /// Why the last export failed.
    QString lastError() const { return m_lastError; }

    /// The Fade In and Fade Out buttons: toggle the fade and open its picker.
    Q_INVOKABLE void fadeInTapped();
    Q_INVOKABLE void fadeOutTapped();
    /// The pickers: 0 … 5 s in steps of 0.1 s.
    void setFadeInDuration(double seconds);
    void setFadeoutDuration(double seconds);
    /// The rename alert's entry: trimmed; an empty one changes nothing, a name that cannot be a
    /// file name is refused (an alert says why). False when refused or empty.
    Q_INVOKABLE bool rename(const QString& text);
    /// A row of the type sheet was chosen.
    Q_INVOKABLE void chooseTypeRow(int row);
    Q_INVOKABLE void save();
    Q_INVOKABLE void cancelExport();
    Q_INVOKABLE void reset();
    /// The back button: asks whether to discard the changes.
    Q_INVOKABLE void back();
    /// "Discard" in that alert: the preview stops and the screen closes.
    Q_INVOKABLE void discard();
    Q_INVOKABLE void playPause();
    /// Leaving the screen or the window going to the background stops the preview.
    Q_INVOKABLE void stopPreview();

    /// For tests: the delays of "Saved to Downloads" and of the failure alert.
    void setMessageDelays(int savedMs, int failedMs);

Q_SIGNALS:
    void changed();
    void waveformChanged();
    /// An alert with one "OK" button.
    void alertRequested(const QString& title, const QString& message);
    /// The trim alert (an export failed).
    void trimAlertRequested(const QString& text);
    /// A passing message of the app's alert view.
    void messageShown(const QString& text);
    /// The fade's picker is to open.
    void fadePickerRequested(bool fadeIn);
    /// "Discard Changes" is to be asked.
    void discardRequested(const QString& title, const QString& message);
    void closeRequested();
    /// The export has ended (after its message or alert was scheduled); `outcome` as
    /// TrimExport's.
    void saveFinished(int outcome);
    void loadFailed(const QString& error);

private:
    void exportFinished(TrimExport::Outcome outcome, const QString& error);
    void previewJump(double seconds);
    void setPreviewPlaying(bool playing);

    QString m_audioUrl;
    QString m_audioTitle;
    QString m_artistName;
    QString m_audioTitleAfterRename;
    QString m_musicFolder;
    TrimFades m_fades;
    TrimmerView m_trimmer;
    TrimExport m_export;
    std::unique_ptr<TrimPreviewPlayer> m_preview;
    QList<float> m_waveform;
    QString m_savedFileName;
    QString m_lastError;
    double m_progress = 0;
    bool m_loading = false;
    int m_savedDelayMs = kSavedMessageDelayMs;
    int m_failedDelayMs = kFailedAlertDelayMs;
    struct Loaded {
        double seconds = -1;
        QList<float> waveform;
        QString error;
    };
    QFutureWatcher<Loaded> m_loader;
    std::shared_ptr<std::atomic<bool>> m_loadCancelled;
};

} // namespace tonewell
