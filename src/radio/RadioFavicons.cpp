#include "radio/RadioFavicons.h"

#include "radio/RadioChannelResponse.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSaveFile>
#include <QUrl>

namespace tonewell {

RadioFavicons::RadioFavicons(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_network(new QNetworkAccessManager(this)) {
    m_network->setCookieJar(nullptr);
}

RadioFavicons::~RadioFavicons() = default;

// The name is the 40 hex characters of the SHA-1 of the UTF-8 address, with no extension.
QString RadioFavicons::pathFor(const QString& remote) const {
    return m_folder + u'/' +
           QString::fromLatin1(
               QCryptographicHash::hash(remote.toUtf8(), QCryptographicHash::Sha1).toHex());
}

QString RadioFavicons::localUrl(const QString& remote) {
    if (remote.isEmpty())
        return {};
    if (const auto found = m_local.constFind(remote); found != m_local.constEnd())
        return *found;
    if (m_tried.contains(remote))
        return {};
    m_tried.insert(remote);
    const QString path = pathFor(remote);
    if (QFileInfo::exists(path)) {
        const QString url = QUrl::fromLocalFile(path).toString();
        m_local.insert(remote, url);
        return url;
    }
    if (RadioChannelResponse::isPlayableUrl(remote)) {
        m_queue.append(remote);
        fetchNext();
    }
    return {};
}

void RadioFavicons::fetchNext() {
    while (m_running < parallelFetches && !m_queue.isEmpty()) {
        const QString remote = m_queue.takeFirst();
        QNetworkRequest request{QUrl(remote)};
        request.setTransferTimeout(30000);
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QByteArray("Tonewell/" TONEWELL_VERSION));
        QNetworkReply* reply = m_network->get(request);
        ++m_running;
        // Aborting ends the reply with an error, so the finished handler saves nothing.
        connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
            if (received > maximumSize)
                reply->abort();
        });
        // deleteLater defers deletion, so the reply can still be read below; QSaveFile writes to a
        // temporary file and renames it only on commit, and fetchNext afterwards starts the next
        // queued address.
        connect(reply, &QNetworkReply::finished, this, [this, reply, remote] {
            reply->deleteLater();
            --m_running;
            const QByteArray bytes = reply->readAll();
            if (reply->error() == QNetworkReply::NoError && !bytes.isEmpty() &&
                bytes.size() <= maximumSize && QDir().mkpath(m_folder)) {
                QSaveFile file(pathFor(remote));
                if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
                    file.commit()) {
                    m_local.insert(remote, QUrl::fromLocalFile(file.fileName()).toString());
                    Q_EMIT ready(remote);
                }
            }
            fetchNext();
        });
    }
}

} // namespace tonewell
