/*
 * Runs the upload server only while the screen is shown. shown() replaces any running server with
 * a new one on the configured port and bind address, and hidden() and the destructor stop it. The
 * address text is the server's URL in white, "No Wi-Fi Connection" in red when no URL is found, or
 * "Session Cancelled" in red after a stop or a failed start, whose error is kept.
 */
#include "ui/WifiSyncScreen.h"

#include "platform/files/FileName.h"
#include "wifisync/ServerAddress.h"
#include "wifisync/UploadServer.h"

namespace tonewell {

namespace {
const QString kCancelled = QStringLiteral("Session Cancelled");
const QString kNoConnection = QStringLiteral("No Wi-Fi Connection");
// (0.96, 0.08, 0.22)
const QString kRed = QStringLiteral("#f51438");
const QString kWhite = QStringLiteral("#ffffff");
} // namespace

WifiSyncScreen::WifiSyncScreen(QString stagingFolder, int port, QString bindAddress,
                               QObject* parent)
    : QObject(parent)
    , m_stagingFolder(std::move(stagingFolder))
    , m_port(port)
    , m_bindAddress(std::move(bindAddress))
    , m_lookup(&wifisync::serverUrlText) {
}

WifiSyncScreen::~WifiSyncScreen() {
    hidden();
}

int WifiSyncScreen::configuredPort() {
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("TONEWELL_WIFI_PORT", &ok);
    // An unset, unparsable or out-of-range TONEWELL_WIFI_PORT falls back to 8080.
    return ok && port >= 0 && port <= 65535 ? port : 8080;
}

QString WifiSyncScreen::addressColor() const {
    return m_hasAddress ? kWhite : kRed;
}

bool WifiSyncScreen::running() const {
    return m_server != nullptr;
}

int WifiSyncScreen::port() const {
    return m_server ? m_server->port() : 0;
}

void WifiSyncScreen::shown() {
    // Stops a server left from an earlier shown(), so two never run at once.
    hidden();
    wifisync::UploadServerOptions options;
    options.port = m_port < 0 ? configuredPort() : m_port;
    if (!m_bindAddress.isEmpty())
        options.bindAddress = m_bindAddress.toStdString();
    auto server =
        std::make_unique<wifisync::UploadServer>(FileName::encodeToStd(m_stagingFolder), options);
    std::string error;
    if (server->start(&error)) {
        m_server = std::move(server);
        m_failure.clear();
        const QString url =
            m_lookup(QString::fromStdString(m_server->options().bindAddress), m_server->port());
        m_hasAddress = !url.isEmpty();
        m_addressText = m_hasAddress ? url : kNoConnection;
    } else {
        m_failure = QString::fromStdString(error);
        m_hasAddress = false;
        m_addressText = kCancelled;
    }
    Q_EMIT addressChanged();
}

void WifiSyncScreen::hidden() {
    if (!m_server)
        return;
    m_server->stop();
    m_server.reset();
    m_hasAddress = false;
    m_addressText = kCancelled;
    Q_EMIT addressChanged();
}

} // namespace tonewell
