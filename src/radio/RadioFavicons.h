#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QNetworkAccessManager;

namespace tonewell {

/// Station logos, fetched in the background and kept as files in one folder, so that a list
/// shows a logo from disk at once the next time. Main thread; never waits on the network.
class RadioFavicons : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maximumSize = 512 * 1024;
    static constexpr int parallelFetches = 4;

    explicit RadioFavicons(QString folder, QObject* parent = nullptr);
    ~RadioFavicons() override;

    /// The logo's file URL when it is here; else empty, and a fetch is queued (once per address
    /// and run; addresses that are not http or https are never fetched).
    QString localUrl(const QString& remote);

Q_SIGNALS:
    /// The logo of `remote` has arrived; localUrl(remote) now names its file.
    void ready(const QString& remote);

private:
    QString pathFor(const QString& remote) const;
    void fetchNext();

    QString m_folder;
    QNetworkAccessManager* m_network;
    QHash<QString, QString> m_local; ///< remote address → file URL
    QSet<QString> m_tried;
    QStringList m_queue;
    int m_running = 0;
};

} // namespace tonewell
