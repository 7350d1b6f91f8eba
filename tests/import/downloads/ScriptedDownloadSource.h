#pragma once

#include "import/DownloadSource.h"
#include "platform/files/FileName.h"
#include "platform/files/TemporaryFile.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tonewell::test {

/// A transfer the test drives: it streams into a temporary file of ours in the music folder
/// and lands by a rename that never replaces, as a real source does.
class ScriptedTransfer : public DownloadTransfer {
public:
    ScriptedTransfer(RemoteFile file, QString folder)
        : m_file(std::move(file))
        , m_folder(std::move(folder))
        , m_temp(TemporaryFile::create(FileName::encodeToStd(m_folder))) {}

    const RemoteFile& file() const { return m_file; }
    /// The temporary file's path; empty once it is gone.
    QString tempPath() const {
        return m_temp ? FileName::decode(QByteArray::fromStdString(m_temp->path())) : QString();
    }
    bool cancelled() const { return m_cancelled; }

    void receive(const QByteArray& bytes, qint64 total) {
        m_received += bytes.size();
        if (::write(m_temp->fd(), bytes.constData(), std::size_t(bytes.size())) != bytes.size())
            qFatal("write failed");
        Q_EMIT progress(m_received, total);
    }
    /// Ends cleanly: the file takes its name unless the name was taken meanwhile.
    void land() {
        const std::string target = FileName::encodeToStd(m_folder + u'/' + m_file.name);
        m_temp->close();
        if (::renameat2(AT_FDCWD, m_temp->path().c_str(), AT_FDCWD, target.c_str(),
                        RENAME_NOREPLACE) != 0) {
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            m_temp.reset();
            Q_EMIT finished(false, {}, why);
            return;
        }
        m_temp->release();
        m_temp.reset();
        Q_EMIT finished(true, FileName::decode(QByteArray::fromStdString(target)), {});
    }
    void fail(const QString& error) {
        m_temp.reset();
        Q_EMIT finished(false, {}, error);
    }
    void cancel() override {
        m_cancelled = true;
        m_temp.reset();
    }

private:
    RemoteFile m_file;
    QString m_folder;
    std::unique_ptr<TemporaryFile> m_temp;
    qint64 m_received = 0;
    bool m_cancelled = false;
};

/// Hands out scripted transfers and keeps every request in order.
class ScriptedDownloadSource : public DownloadSource {
public:
    std::unique_ptr<DownloadTransfer> download(const RemoteFile& file,
                                               const QString& musicFolder) override {
        requests << file.pathDisplay;
        if (refuse)
            return nullptr;
        auto transfer = std::make_unique<ScriptedTransfer>(file, musicFolder);
        transfers << transfer.get();
        return transfer;
    }
    /// The transfer of the last request (the running one while the queue runs).
    ScriptedTransfer* running() const {
        return transfers.isEmpty() ? nullptr : transfers.last().get();
    }

    QStringList requests;
    QList<QPointer<ScriptedTransfer>> transfers;
    bool refuse = false;
};

/// A file entry of a remote folder.
inline RemoteFile remote(const QString& name, const QString& folder = QStringLiteral("/Music")) {
    return {name, folder + u'/' + name, -1, {}};
}

} // namespace tonewell::test
