/*
 * Runs the upload server's web page in Chromium through a Node Playwright script. The script
 * uploads a file into the staging folder. Before the server starts, the test stages three things:
 * a file whose name holds HTML markup, 3 MiB of random bytes to upload, and a folder and file
 * whose names are raw Latin-1 bytes. Afterwards it requires a zero exit code, "OK" in the script's
 * output, and byte-identical copies of the upload both at the staging root and inside the Latin-1
 * folder. If node, Chromium or playwright-core is absent, the test is skipped, or fails when
 * servicesRequired() says so.
 */
#include "UploadServerFixture.h"
#include "support/TestAudio.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tonewell::test {
namespace {

using BrowserTest = UploadServerFixture;

/// What the browser test needs and is missing, empty when all is there.
QString missingBrowserTools(const QString& scriptDir) {
    // Each tool found missing is listed by name. For Chromium, the path is taken from
    // TONEWELL_CHROMIUM and defaults to /usr/bin/chromium. The list is joined with ", ", so an
    // empty result means everything is present.
    QStringList missing;
    if (QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty())
        missing << QStringLiteral("node");
    const QString chromium =
        qEnvironmentVariable("TONEWELL_CHROMIUM", QStringLiteral("/usr/bin/chromium"));
    if (!QFileInfo(chromium).isExecutable())
        missing << chromium;
    if (!QFileInfo::exists(scriptDir +
                           QStringLiteral("/node_modules/playwright-core/package.json")))
        missing << QStringLiteral("playwright-core (scripts/install-deps runs npm ci for it)");
    return missing.join(QStringLiteral(", "));
}

TEST_F(BrowserTest, ChromiumUploadsThroughThePageAndNamesStayText) {
    const QString scriptDir =
        qEnvironmentVariable("TONEWELL_SOURCE_DIR") + QStringLiteral("/tests/wifisync/browser");
    // Without the tools, the test fails if services are required and is otherwise skipped with a
    // message meant to stand out in the log.
    if (const QString missing = missingBrowserTools(scriptDir); !missing.isEmpty()) {
        if (servicesRequired())
            FAIL() << "the browser test needs " << missing.toStdString();
        GTEST_SKIP() << "SKIPPED LOUDLY: the browser test needs " << missing.toStdString()
                     << "; it runs under scripts/test";
    }
    // The markup file name is staged on disk and also passed to the script, so the script can
    // check how the page shows it.
    const QString hostile = QStringLiteral("<img src=x onerror=alert(1)>.mp3");
    writeFile(staging + u'/' + hostile, "x");
    // The generator is fixed at seed 14 so the 3 MiB of bytes, which cover every byte value, are
    // the same on each run.
    QByteArray bytes(3 * 1024 * 1024, '\0');
    QRandomGenerator generator(14);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    const QString upload = sources + QStringLiteral("/chosen file.bin");
    writeFile(upload, bytes);
    // A folder and a file whose names are Latin-1, not UTF-8.
    const std::string latinFolder = staging.toStdString() + "/d\xe9";
    ASSERT_EQ(::mkdir(latinFolder.c_str(), 0755), 0);
    {
        std::ofstream latin(latinFolder + "/caf\xe9.mp3", std::ios::binary);
        latin << "latin";
    }
    startServer();

    QProcess node;
    node.setProcessChannelMode(QProcess::MergedChannels);
    // Arguments in order: the page URL, the staging folder, the file to upload and the markup file
    // name.
    node.start(QStringLiteral("node"), {scriptDir + QStringLiteral("/upload-page.mjs"),
                                        url(QStringLiteral("/")), staging, upload, hostile});
    // This allows up to two minutes for the browser to start, upload and report.
    ASSERT_TRUE(node.waitForFinished(120000));
    const QString output = QString::fromUtf8(node.readAll());
    EXPECT_EQ(node.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("OK"))) << output.toStdString();
    EXPECT_EQ(readFile(staging + QStringLiteral("/chosen file.bin")), bytes);
    // The second copy is read through the raw byte path, because a QString could not name the
    // Latin-1 folder.
    std::ifstream intoLatin(latinFolder + "/chosen file.bin", std::ios::binary);
    EXPECT_EQ(QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(intoLatin), {})),
              bytes);
    // QTemporaryDir cannot remove what it cannot name.
    for (const char* name : {"/chosen file.bin", "/caf\xe9.mp3"})
        ::unlink((latinFolder + name).c_str());
    ::rmdir(latinFolder.c_str());
}

} // namespace
} // namespace tonewell::test
