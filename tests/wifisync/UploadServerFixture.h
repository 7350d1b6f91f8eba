#pragma once

#include "WifiSyncTestSupport.h"
#include "wifisync/UploadServer.h"

#include <QTemporaryDir>
#include <memory>

namespace tonewell::test {

/// A staging folder "WifiSync" beside a sentinel tree "outside" it (reached from inside by the
/// symlink "out"), a server on loopback over it, and a folder of files to send.
class UploadServerFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_base.isValid());
        staging = m_base.path() + QStringLiteral("/WifiSync");
        outside = m_base.path() + QStringLiteral("/outside");
        sources = m_base.path() + QStringLiteral("/sources");
        for (const QString& dir : {staging, outside + QStringLiteral("/deep"), sources})
            ASSERT_TRUE(QDir().mkpath(dir));
        writeFile(outside + QStringLiteral("/secret"), "outside bytes");
        writeFile(outside + QStringLiteral("/deep/x"), "deep bytes");
        ASSERT_TRUE(QFile::link(QStringLiteral("../outside"), staging + QStringLiteral("/out")));
        writeFile(sources + QStringLiteral("/song.mp3"), QByteArray(70000, 's'));
        writeFile(sources + QStringLiteral("/README"), "read me");
    }

    /// The defaults, but no free space kept back: the test machine's disk may be small.
    static wifisync::UploadServerOptions testOptions() {
        wifisync::UploadServerOptions options;
        options.minFreeBytes = 0;
        return options;
    }

    void startServer(wifisync::UploadServerOptions options = testOptions()) {
        options.bindAddress = "127.0.0.1";
        options.port = 0;
        server = std::make_unique<wifisync::UploadServer>(staging.toStdString(), options);
        std::string error;
        ASSERT_TRUE(server->start(&error)) << error;
    }

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server->port()).arg(path);
    }

    CurlAnswer request(const QString& path, const QStringList& args = {}) {
        return curl(url(path), args, sources);
    }

    QString outsideTree() const {
        QStringList lines;
        const auto tree = snapshot(m_base.path());
        for (auto it = tree.begin(); it != tree.end(); ++it) {
            if (!it.key().startsWith(QStringLiteral("WifiSync/")) &&
                !it.key().startsWith(QStringLiteral("sources/")))
                lines << it.key() + u'=' + QString::fromUtf8(it.value());
        }
        return lines.join(u'\n');
    }

    QTemporaryDir m_base;
    QString staging;
    QString outside;
    QString sources;
    std::unique_ptr<wifisync::UploadServer> server;
};

} // namespace tonewell::test
