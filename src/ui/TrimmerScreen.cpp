/*
 * Drives the ringtone trimming screen: it loads a track's length and waveform, keeps the fade
 * settings, previews the selected range and exports it under a checked name. The TrimmerView
 * member holds the selection, and its changed signal is passed on as this object's changed.
 * TrimExport reports progress and an outcome, which exportFinished turns into alerts and
 * saveFinished. The optional TrimPreviewPlayer's position drives the view's seek slider. loadTrack
 * reads only the length, synchronously; loadInBackground also computes the waveform on a worker,
 * and the m_loader handler applies the result on this object's thread.
 */
#include "ui/TrimmerScreen.h"

#include "engine/WaveformAnalyzer.h"
#include "platform/audio/file/AudioFile.h"
#include "platform/files/FileName.h"
#include "trim/TrimLog.h"
#include "trim/TrimPreviewPlayer.h"

#include <QTimer>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace tonewell {

namespace {

const QString kExistsTitle = QStringLiteral("Already Exists");
const QString kExistsMessage =
    QStringLiteral("This file already exists. Please try again with another name.");
const QString kInvalidNameTitle = QStringLiteral("Invalid Name");
const QString kFailedText = QStringLiteral("Failed to export. Try with another One.");
const QString kSavedText = QStringLiteral("Saved to Downloads");

double pickerValue(double seconds) {
    if (!std::isfinite(seconds))
        return 0;
    const double steps = std::round(seconds / TrimmerScreen::kFadeStep);
    return std::clamp(steps * TrimmerScreen::kFadeStep, 0.0, TrimmerScreen::kLongestFade);
}

/// The file's length in seconds; below 0 with `error` (logged as the exporter's creation
/// failure) when it holds no audio.
double readLength(const QString& path, QString* error) {
    AudioError audioError;
    const std::unique_ptr<AudioFile> file =
        AudioFile::open(FileName::encodeToStd(path), &audioError);
    if (!file) {
        qCWarning(lcTrim).noquote()
            << QStringLiteral("cannot create AVAssetExportSession for asset ") +
                   FileName::decode(audioError.debugDescription());
        *error = FileName::decode(audioError.description);
        return -1;
    }
    // The length is the frame count divided by the processing sample rate: 441000 frames at 44100
    // Hz give 10 s.
    return double(file->length()) / file->processingFormat().sampleRate;
}

} // namespace

// musicFolder is copied into m_musicFolder and only moved in m_export's initialiser. Because
// members are initialised in declaration order, the order of these two declarations matters.
TrimmerScreen::TrimmerScreen(QString audioUrl, QString title, QString artist, QString musicFolder,
                             QString documentsFolder, std::unique_ptr<TrimPreviewPlayer> preview,
                             QObject* parent)
    : QObject(parent)
    , m_audioUrl(std::move(audioUrl))
    , m_audioTitle(std::move(title))
    , m_artistName(std::move(artist))
    , m_audioTitleAfterRename(m_audioTitle)
    , m_musicFolder(musicFolder)
    , m_export(std::move(musicFolder), std::move(documentsFolder))
    , m_preview(std::move(preview)) {
    connect(&m_trimmer, &TrimmerView::previewJumpRequested, this, &TrimmerScreen::previewJump);
    connect(&m_trimmer, &TrimmerView::changed, this, &TrimmerScreen::changed);
    connect(&m_export, &TrimExport::progressChanged, this, [this](float progress) {
        m_progress = progress;
        Q_EMIT changed();
    });
    connect(&m_export, &TrimExport::finished, this, &TrimmerScreen::exportFinished);
    // Without a preview player the screen still trims and exports, but playPause does nothing.
    if (m_preview) {
        connect(m_preview.get(), &TrimPreviewPlayer::positionChanged, &m_trimmer,
                &TrimmerView::updatingSeekingSliderValue);
        connect(m_preview.get(), &TrimPreviewPlayer::ended, this,
                [this] { setPreviewPlaying(false); });
    }
    // m_loading is cleared first so that loadInBackground can be called again, even after a
    // failure. A negative length means the file held no audio: loadFailed carries the reason, and
    // the waveform and layout stay as they were.
    connect(&m_loader, &QFutureWatcher<Loaded>::finished, this, [this] {
        const Loaded loaded = m_loader.result();
        m_loading = false;
        if (loaded.seconds < 0) {
            Q_EMIT changed();
            Q_EMIT loadFailed(loaded.error);
            return;
        }
        m_waveform = loaded.waveform;
        Q_EMIT waveformChanged();
        m_trimmer.layout(loaded.seconds);
        Q_EMIT changed();
    });
}

TrimmerScreen::~TrimmerScreen() {
    // The shared flag asks a running waveform analysis to stop, and any export is cancelled.
    if (m_loadCancelled)
        m_loadCancelled->store(true);
    m_export.cancel();
}

// Reads only the length, with no waveform, and lays out the trimmer at once; error may be null.
bool TrimmerScreen::loadTrack(QString* error) {
    QString why;
    const double seconds = readLength(m_audioUrl, &why);
    if (seconds < 0) {
        if (error)
            *error = why;
        return false;
    }
    m_trimmer.layout(seconds);
    return true;
}

void TrimmerScreen::loadInBackground(int columns) {
    // A load already running wins; a second call is dropped, not queued.
    if (m_loading)
        return;
    m_loading = true;
    // Any earlier analysis is told to stop and a new flag is made. The worker holds its own
    // shared_ptr, so its flag outlives a later replacement here.
    if (m_loadCancelled)
        m_loadCancelled->store(true);
    m_loadCancelled = std::make_shared<std::atomic<bool>>(false);
    m_loader.setFuture(QtConcurrent::run(
        [path = m_audioUrl, columns = std::max(columns, 1), cancelled = m_loadCancelled] {
            Loaded loaded;
            loaded.seconds = readLength(path, &loaded.error);
            if (loaded.seconds < 0)
                return loaded;
            const std::vector<float> values =
                WaveformAnalyzer(FileName::encodeToStd(path)).values(columns, cancelled.get());
            loaded.waveform = QList<float>(values.begin(), values.end());
            return loaded;
        }));
    Q_EMIT changed();
}

QString TrimmerScreen::fadeInImage() const {
    return m_fades.isFadeIn ? QStringLiteral("selctfadeInOutIcon")
                            : QStringLiteral("deselctfadeInOutIcon");
}

QString TrimmerScreen::fadeOutImage() const {
    return m_fades.isFadeOut ? QStringLiteral("selctfadeInOutIcon")
                             : QStringLiteral("deselctfadeInOutIcon");
}

QVariantList TrimmerScreen::typeRows() const {
    QVariantList rows;
    // marked is the row index of the view's current type; only the map at that index has selected
    // set to true.
    const int marked = ringtoneTypeRow(m_trimmer.selectedTrimmerType());
    int index = 0;
    for (const RingtoneTypeRow& row : ringtoneTypeRows()) {
        rows.append(QVariantMap{{QStringLiteral("title"), row.title},
                                {QStringLiteral("description"), row.description},
                                {QStringLiteral("icon"), row.icon},
                                {QStringLiteral("type"), int(row.type)},
                                {QStringLiteral("selected"), index == marked}});
        ++index;
    }
    return rows;
}

TrimPlan TrimmerScreen::plan() const {
    return planTrim(m_trimmer.trackSeconds(), m_trimmer.startingDuration(),
                    m_trimmer.endingDuration(), m_fades);
}

// Turning a fade on asks the view to show its duration picker (true for fade in, false for fade
// out). Turning it off leaves the stored duration as it was.
void TrimmerScreen::fadeInTapped() {
    m_fades.isFadeIn = !m_fades.isFadeIn;
    Q_EMIT changed();
    if (m_fades.isFadeIn)
        Q_EMIT fadePickerRequested(true);
}

void TrimmerScreen::fadeOutTapped() {
    m_fades.isFadeOut = !m_fades.isFadeOut;
    Q_EMIT changed();
    if (m_fades.isFadeOut)
        Q_EMIT fadePickerRequested(false);
}

void TrimmerScreen::setFadeInDuration(double seconds) {
    m_fades.fadeInDuration = pickerValue(seconds);
    Q_EMIT changed();
}

void TrimmerScreen::setFadeoutDuration(double seconds) {
    m_fades.fadeoutDuration = pickerValue(seconds);
    Q_EMIT changed();
}

bool TrimmerScreen::rename(const QString& text) {
    // A name that is blank after trimming is refused with no alert. A name clipNameProblem rejects
    // raises the Invalid Name alert. Only an accepted name becomes the title that save uses.
    const QString name = text.trimmed();
    if (name.isEmpty())
        return false;
    if (const std::optional<QString> problem = clipNameProblem(name)) {
        Q_EMIT alertRequested(kInvalidNameTitle, *problem);
        return false;
    }
    m_audioTitleAfterRename = name;
    Q_EMIT changed();
    return true;
}

void TrimmerScreen::chooseTypeRow(int row) {
    const auto rows = ringtoneTypeRows();
    if (row < 0 || row >= int(rows.size()))
        return;
    // Row numbers follow ringtoneTypeRows, the same order in which typeRows lists them.
    m_trimmer.setTrimmerType(rows[std::size_t(row)].type);
}

void TrimmerScreen::save() {
    const QString name = m_audioTitleAfterRename;
    // Nothing happens while isBusy is true, so a second tap cannot start a second export.
    if (name.isEmpty() || isBusy())
        return;
    if (const std::optional<QString> problem = clipNameProblem(name)) {
        Q_EMIT alertRequested(kInvalidNameTitle, *problem);
        return;
    }
    // A name clash found here stops the save before any export starts. exportFinished also handles
    // AlreadyExists.
    if (musicFolderHasName(m_musicFolder, name)) {
        Q_EMIT alertRequested(kExistsTitle, kExistsMessage);
        return;
    }
    // The progress, the saved name and the last error are cleared before the start, so the view
    // shows nothing left over from an earlier save.
    m_progress = 0;
    m_savedFileName.clear();
    m_lastError.clear();
    m_export.start(m_audioUrl, name, m_trimmer.startingDuration(), m_trimmer.endingDuration(),
                   m_fades);
    Q_EMIT changed();
}

void TrimmerScreen::cancelExport() {
    m_export.cancel();
}

void TrimmerScreen::exportFinished(TrimExport::Outcome outcome, const QString& error) {
    Q_EMIT changed();
    // The error is stored for every outcome, even an empty one.
    m_lastError = error;
    switch (outcome) {
    case TrimExport::Outcome::Cancelled:
        Q_EMIT saveFinished(int(outcome));
        return;
    case TrimExport::Outcome::AlreadyExists:
        Q_EMIT alertRequested(kExistsTitle, kExistsMessage);
        Q_EMIT saveFinished(int(outcome));
        return;
    case TrimExport::Outcome::Failed:
    case TrimExport::Outcome::NoExporter:
        // Failure and success are announced after the delays set by setMessageDelays. The timers
        // use this as their context, so a screen destroyed in the meantime announces nothing.
        QTimer::singleShot(m_failedDelayMs, this, [this, outcome] {
            Q_EMIT trimAlertRequested(kFailedText);
            Q_EMIT saveFinished(int(outcome));
        });
        return;
    case TrimExport::Outcome::Completed: {
        // The name is the output path without the music folder and its separator: "/Music" and
        // "/Music/Ring.m4r" give "Ring.m4r". It is computed now, before the delay.
        const QString saved = m_export.outputPath().mid(m_musicFolder.size() + 1);
        QTimer::singleShot(m_savedDelayMs, this, [this, saved, outcome] {
            m_savedFileName = saved;
            Q_EMIT messageShown(kSavedText);
            Q_EMIT saveFinished(int(outcome));
        });
        return;
    }
    }
}

// Clears the selection and switches both fades off; their durations and the rename are kept.
void TrimmerScreen::reset() {
    m_trimmer.resetSelection();
    m_fades.isFadeIn = false;
    m_fades.isFadeOut = false;
    Q_EMIT changed();
}

void TrimmerScreen::back() {
    // Only asks for confirmation; discard does the closing.
    Q_EMIT discardRequested(QStringLiteral("Discard Changes"),
                            QStringLiteral("Are you sure you want to discard all changes?"));
}

void TrimmerScreen::discard() {
    // The preview is stopped before the screen closes.
    stopPreview();
    Q_EMIT closeRequested();
}

void TrimmerScreen::playPause() {
    if (!m_preview || !m_trimmer.isLaidOut())
        return;
    if (m_preview->isPlaying()) {
        m_preview->pause();
        setPreviewPlaying(false);
        return;
    }
    const double start = m_trimmer.startingDuration();
    const double end = m_trimmer.endingDuration();
    double from = m_trimmer.previewPosition();
    // Playback resumes from the slider when it lies inside the selection, otherwise from the
    // selection start, and it ends at the selection end. With a selection of 5 to 20 s and the
    // slider at 25 s, it plays 5 to 20 s.
    if (from < start || from >= end)
        from = start;
    QString error;
    if (m_preview->play(from, end, &error)) {
        setPreviewPlaying(true);
    } else {
        // A failed start is only logged, and the view's playing state is not set.
        qCWarning(lcTrim).noquote() << "cannot play the preview:" << error;
    }
}

void TrimmerScreen::stopPreview() {
    if (m_preview)
        m_preview->stop();
    setPreviewPlaying(false);
}

void TrimmerScreen::previewJump(double seconds) {
    m_trimmer.updatingSeekingSliderValue(seconds);
    // A seek during playback restarts play at the new place, still ending at the selection end;
    // while paused, only the slider moves.
    if (m_preview && m_preview->isPlaying())
        m_preview->play(seconds, m_trimmer.endingDuration());
}

void TrimmerScreen::setPreviewPlaying(bool playing) {
    // The playing state is held by the view, not by this object.
    m_trimmer.setAudioPlaying(playing);
}

// Delays in milliseconds before exportFinished announces a saved and a failed export.
void TrimmerScreen::setMessageDelays(int savedMs, int failedMs) {
    m_savedDelayMs = savedMs;
    m_failedDelayMs = failedMs;
}

} // namespace tonewell
