#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace tonewell {

namespace wifisync {
class UploadServer;
}

/// The Wi-Fi Sync screen: runs the upload server on the staging folder while it is shown and
/// tells the user where to point a browser. Main thread.
class WifiSyncScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    /// "http://ADDR:PORT/", "No Wi-Fi Connection" or "Session Cancelled".
    Q_PROPERTY(QString addressText READ addressText NOTIFY addressChanged)
    /// White for an address, red otherwise ("#rrggbb").
    Q_PROPERTY(QString addressColor READ addressColor NOTIFY addressChanged)
    Q_PROPERTY(bool running READ running NOTIFY addressChanged)
public:
    /// What the address of a server on `bindAddress`:`port` is for others; empty for none.
    using AddressLookup = std::function<QString(const QString& bindAddress, int port)>;

    /// Serves `stagingFolder` on `port` (0: any free one; below 0: configuredPort() at each
    /// start), every interface unless `bindAddress`.
    WifiSyncScreen(QString stagingFolder, int port, QString bindAddress = {},
                   QObject* parent = nullptr);
    ~WifiSyncScreen() override;

    /// The port TONEWELL_WIFI_PORT names, else 8080.
    static int configuredPort();
    /// Tests give the address a network would have.
    void setAddressLookup(AddressLookup lookup) { m_lookup = std::move(lookup); }

    QString title() const { return QStringLiteral("Wi-Fi Sync"); }
    QString cancelText() const { return QStringLiteral("Cancel"); }
    QString addressText() const { return m_addressText; }
    QString addressColor() const;
    bool running() const;
    /// The server's port while it runs.
    int port() const;
    /// Why the last start failed; empty after a start that worked.
    QString failure() const { return m_failure; }

    /// The screen appears: a fresh server starts.
    Q_INVOKABLE void shown();
    /// The screen goes away: the server stops and is dropped.
    Q_INVOKABLE void hidden();

Q_SIGNALS:
    void addressChanged();

private:
    QString m_stagingFolder;
    int m_port;
    QString m_bindAddress;
    AddressLookup m_lookup;
    std::unique_ptr<wifisync::UploadServer> m_server;
    QString m_addressText = QStringLiteral("Session Cancelled");
    QString m_failure;
    bool m_hasAddress = false;
};

} // namespace tonewell
