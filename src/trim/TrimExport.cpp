/*
 * Plans and runs the export of a trimmed clip. `planTrim` turns a selection and its fade settings
 * into whole-second bounds and volume ramps, and the name helpers check a clip name before saving.
 * `TrimExport` drives one AudioExportSession: `start()` creates it, plans against its duration and
 * begins the export, and a timer reports progress while the session is held. The session's handler
 * queues `complete()` onto this object's thread, which releases the session and emits `finished`
 * with the outcome.
 */
#include "trim/TrimExport.h"

#include "platform/files/FileName.h"
#include "trim/TrimLog.h"

#include <QUrl>
#include <cmath>
#include <dirent.h>

namespace tonewell {

namespace {

/// A name of 251 bytes is the longest that still fits 255 with ".m4a".
constexpr qsizetype kLongestName = 251;
constexpr int kProgressIntervalMs = 50;

/// How the exporter's status reads in the log: its platform's numbers.
int statusNumber(AudioExportSession::Status status) {
    switch (status) {
    case AudioExportSession::Status::Waiting:
        return 1;
    case AudioExportSession::Status::Exporting:
        return 2;
    case AudioExportSession::Status::Completed:
        return 3;
    case AudioExportSession::Status::Failed:
        return 4;
    case AudioExportSession::Status::Cancelled:
        return 5;
    }
    return 0;
}

QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    // `dot > 0` keeps a name that only starts with a dot whole, so ".hidden" stays ".hidden",
    // while "a.b.m4a" gives "a.b".
    return dot > 0 ? name.left(dot) : name;
}

} // namespace

TrimPlan planTrim(double assetDuration, double startingDuration, double endingDuration,
                  const TrimFades& fades) {
    TrimPlan plan;
    double start = startingDuration;
    double end = endingDuration;
    // A selection running past the source keeps its length and is moved back: source 100,
    // selection 90–110 gives 80–100.
    if (assetDuration < end) {
        start = assetDuration - (end - start);
        end = assetDuration;
    }
    plan.croppedDuration = end - start;
    // The bounds are cut to whole seconds, the start never below 0 and the end never before the
    // start: 80.7–100.4 gives 80–100, while `croppedDuration` stays 19.7.
    plan.start = std::trunc(std::max(start, 0.0));
    plan.end = std::max(plan.start, std::trunc(end));

    const double half = plan.croppedDuration / 2;
    if (fades.isFadeIn) {
        if (fades.fadeInDuration <= half && fades.fadeInDuration > 0) {
            // With a 20-second clip (half is 10): fade-in 3 gives a 6-second ramp; fade-in 6 gives
            // 12, which is not under 10, so the ramp is 6; fade-in 11 is dropped and flagged.
            const double length =
                2 * fades.fadeInDuration < half ? 2 * fades.fadeInDuration : fades.fadeInDuration;
            plan.ramps.push_back({plan.start, length, 0.0f, 1.0f});
        } else {
            // A zero or negative fade adds no ramp and is not flagged as dropped.
            plan.fadeInDropped = fades.fadeInDuration > half;
        }
    }
    if (fades.isFadeOut) {
        if (fades.fadeoutDuration <= half && fades.fadeoutDuration > 0) {
            // The fade-out ends on `plan.end`: end 100 with a fade of 3 ramps from 97 to 100.
            plan.ramps.push_back(
                {plan.end - fades.fadeoutDuration, fades.fadeoutDuration, 1.0f, 0.0f});
        } else {
            plan.fadeOutDropped = fades.fadeoutDuration > half;
        }
    }
    return plan;
}

// The checks run in this order and the first one that fails is the message returned.
std::optional<QString> clipNameProblem(const QString& name) {
    if (name.isEmpty())
        return QStringLiteral("A name is needed.");
    if (name == u"." || name == u"..")
        return QStringLiteral("\"%1\" cannot be a file name.").arg(name);
    if (name.contains(u'/') || name.contains(QChar(u'\0')))
        return QStringLiteral("A name cannot hold \"/\" or a NUL character.");
    // The limit counts the bytes of the encoded name, not its characters.
    if (FileName::encode(name).size() > kLongestName)
        return QStringLiteral("A name can be at most %1 bytes long.").arg(kLongestName);
    return std::nullopt;
}

bool musicFolderHasName(const QString& musicFolder, const QString& name) {
    DIR* folder = ::opendir(FileName::encode(musicFolder).constData());
    // A folder that cannot be opened reports no match.
    if (!folder)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(folder)) {
        const QByteArray entryName(entry->d_name);
        if (entryName == "." || entryName == "..")
            continue;
        if (withoutExtension(FileName::decode(entryName)) == name) {
            found = true;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

TrimExport::TrimExport(QString musicFolder, QString documentsFolder, QObject* parent)
    : QObject(parent)
    , m_musicFolder(std::move(musicFolder))
    , m_documentsFolder(std::move(documentsFolder)) {
    m_progressTimer.setInterval(kProgressIntervalMs);
    // Progress is polled every 50 ms only while a session is held; `complete()` stops the timer.
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        if (m_session)
            Q_EMIT progressChanged(m_session->progress());
    });
}

TrimExport::~TrimExport() = default;

void TrimExport::start(const QString& source, const QString& name, double startingDuration,
                       double endingDuration, const TrimFades& fades) {
    // The path is set before the session exists, so `outputPath()` holds it even when creation
    // fails.
    m_outputPath = m_musicFolder + u'/' + name + QStringLiteral(".m4a");
    qCInfo(lcTrim).noquote() << QStringLiteral("saving to ") +
                                    QUrl::fromLocalFile(m_outputPath).toString(QUrl::FullyEncoded);
    AudioError error;
    m_session = AudioExportSession::create(FileName::encodeToStd(source), &error);
    if (!m_session) {
        qCWarning(lcTrim).noquote()
            << QStringLiteral("cannot create AVAssetExportSession for asset ") +
                   FileName::decode(error.debugDescription());
        Q_EMIT finished(Outcome::NoExporter, FileName::decode(error.description));
        return;
    }

    // The plan is made against the duration the session reports for the source, not the caller's.
    m_plan = planTrim(m_session->duration(), startingDuration, endingDuration, fades);
    AudioExportSession::Request request;
    request.outputPath = FileName::encodeToStd(m_outputPath);
    request.temporaryFolder = FileName::encodeToStd(m_documentsFolder);
    request.start = m_plan.start;
    request.duration = m_plan.end - m_plan.start;
    request.ramps = m_plan.ramps;
    request.title = name.toStdString();
    m_progressTimer.start();
    AudioExportSession* session = m_session.get();
    // The handler may run on another thread, so it only logs through the captured session pointer
    // and queues `complete()` onto this object's thread.
    session->exportAsynchronously(std::move(request), [this, session] {
        qCInfo(lcTrim) << "export handler begins" << statusNumber(session->status());
        QMetaObject::invokeMethod(this, &TrimExport::complete, Qt::QueuedConnection);
    });
}

void TrimExport::cancel() {
    if (m_session)
        m_session->cancel();
}

void TrimExport::complete() {
    m_progressTimer.stop();
    // Moving the session out makes `isRunning()` false at once and destroys the session when
    // `complete()` returns.
    std::unique_ptr<AudioExportSession> session = std::move(m_session);
    const QString error = FileName::decode(session->error().debugDescription());
    switch (session->status()) {
    case AudioExportSession::Status::Cancelled:
        qCInfo(lcTrim).noquote() << QStringLiteral("export cancelled ") + error;
        Q_EMIT finished(Outcome::Cancelled, {});
        return;
    case AudioExportSession::Status::Failed:
        qCWarning(lcTrim).noquote() << QStringLiteral("export failed ") + error;
        // A FileAlreadyExists failure becomes AlreadyExists and any other failure Failed; both
        // pass on the error's description.
        Q_EMIT finished(session->failure() == AudioExportSession::Failure::FileAlreadyExists
                            ? Outcome::AlreadyExists
                            : Outcome::Failed,
                        FileName::decode(session->error().description));
        return;
    // Every other status counts as success, and progress is forced to 1 before `finished`.
    default:
        Q_EMIT progressChanged(1);
        Q_EMIT finished(Outcome::Completed, {});
    }
}

} // namespace tonewell
