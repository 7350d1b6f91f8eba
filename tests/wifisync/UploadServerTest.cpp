/*
 * Drives a running upload server through curl processes and raw sockets. The first test walks an
 * ordered table of steps, checking status, Content-Type and body for each. The steps share the
 * staging folder, so later steps rely on files that earlier ones created. The other tests cover:
 * names escaped in headers and the page; names that are not UTF-8, reached through encodedPath;
 * refusal of foreign Origin and Host headers; parallel uploads of one name; temporary files
 * removed after cut, stalled or stopped uploads; malformed forms; body, field and free-disk
 * limits; and a port already in use.
 */
#include "UploadServerFixture.h"
#include "support/LogCapture.h"
#include "support/TestAudio.h"

#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tonewell::test {
namespace {

using UploadServerTest = UploadServerFixture;

// Success and error texts come back as kText unless the request sends "Accept: application/json",
// in which case the type is kJson.
constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json";

struct Step {
    const char* what;
    const char* path;
    QStringList args;
    int status;
    const char* type;
    QByteArray body;
};

QStringList list(std::initializer_list<const char*> items) {
    QStringList result;
    for (const char* item : items)
        result << QString::fromUtf8(item);
    return result;
}

// -F makes curl send a multipart upload. The json flag only adds the Accept header, and the table
// shows the body stays "{}" either way.
QStringList upload(const char* file, const char* to, bool json = false) {
    QStringList args{QStringLiteral("-F"), QStringLiteral("files[]=@") + QString::fromUtf8(file),
                     QStringLiteral("-F"), QStringLiteral("path=") + QString::fromUtf8(to)};
    if (json)
        args << QStringLiteral("-H") << QStringLiteral("Accept: application/json");
    return args;
}

// --data-urlencode encodes the value, so the server receives exactly the given text after one
// decoding.
QStringList form(const char* field, const QString& value) {
    return {QStringLiteral("--data-urlencode"), QString::fromUtf8(field) + u'=' + value};
}

QStringList form(const char* field, const char* value) {
    return form(field, QString::fromUtf8(value));
}

TEST_F(UploadServerTest, EndpointsAnswerWithTheirFieldsTypesAndErrorTexts) {
    writeFile(staging + QStringLiteral("/.hidden"), "h");
    startServer();
    LogCapture log;
    // "/README (1)" exists only after the steps that upload README twice, and the folder only
    // after "/create"; the move step comes after both.
    const QStringList moveNotes =
        form("oldPath", "/README (1)") + form("newPath", "/Live.2019/notes");
    // A repeated name gets " (1)" before its extension, or at the end when there is none. The
    // listing shows hidden files and gives folders a trailing slash and no size. Entries come in
    // name byte order, so ".hidden" is first and "song (1).mp3" sorts before "song.mp3", because a
    // space sorts before a dot. encodedPath escapes spaces and parentheses.
    const std::vector<Step> steps{
        {"upload, json asked", "/upload", upload("song.mp3", "/", true), 200, kJson, "{}"},
        {"same name again", "/upload", upload("song.mp3", "/"), 200, kText, "{}"},
        {"a name without extension", "/upload", upload("README", "/"), 200, kText, "{}"},
        {"and again", "/upload", upload("README", "/"), 200, kText, "{}"},
        {"folder", "/create", form("path", "/Live.2019"), 200, kText, "{}"},
        {"into the folder, no leading slash", "/upload", upload("song.mp3", "Live.2019"), 200,
         kText, "{}"},
        {"listing",
         "/list?path=/",
         {},
         200,
         kText,
         R"j([{"encodedPath":"/.hidden","name":".hidden","path":"/.hidden","size":1},)j"
         R"j({"encodedPath":"/Live.2019/","name":"Live.2019","path":"/Live.2019/"},)j"
         R"j({"encodedPath":"/README","name":"README","path":"/README","size":7},)j"
         R"j({"encodedPath":"/README%20%281%29","name":"README (1)","path":"/README (1)",)j"
         R"j("size":7},)j"
         R"j({"encodedPath":"/song%20%281%29.mp3","name":"song (1).mp3",)j"
         R"j("path":"/song (1).mp3","size":70000},)j"
         R"j({"encodedPath":"/song.mp3","name":"song.mp3","path":"/song.mp3","size":70000}])j"},
        {"listing a sub-folder", "/list?path=/Live.2019/", list({"-H", "Accept: application/json"}),
         200, kJson,
         R"j([{"encodedPath":"/Live.2019/song.mp3","name":"song.mp3",)j"
         R"j("path":"/Live.2019/song.mp3","size":70000}])j"},
        {"move", "/move", moveNotes, 200, kText, "{}"},
        {"download",
         "/download?path=/Live.2019/notes",
         {},
         200,
         "application/octet-stream",
         "read me"},
        {"list a missing folder",
         "/list?path=/missing",
         {},
         404,
         kText,
         R"j("/missing" does not exist)j"},
        {"list a file",
         "/list?path=/song.mp3",
         {},
         400,
         kText,
         R"j("/song.mp3" is not a directory)j"},
        {"list without path", "/list", {}, 400, kText, R"j(Missing "path")j"},
        {"download a folder",
         "/download?path=/Live.2019",
         {},
         400,
         kText,
         R"j("/Live.2019" is a directory)j"},
        {"download a missing file",
         "/download?path=/nope.mp3",
         {},
         404,
         kText,
         R"j("/nope.mp3" does not exist)j"},
        {"upload into a file", "/upload", upload("song.mp3", "/song.mp3"), 400, kText,
         R"j("/song.mp3" is not a directory)j"},
        {"upload into a missing folder", "/upload", upload("song.mp3", "/ghost"), 404, kText,
         R"j("/ghost" does not exist)j"},
        {"upload without path", "/upload", list({"-F", "files[]=@song.mp3"}), 400, kText,
         R"j(Missing "path")j"},
        {"multipart without a boundary", "/upload",
         list({"-H", "Content-Type: multipart/form-data", "--data-binary", "x"}), 400, kText,
         "Malformed upload"},
        {"move a missing item", "/move", form("oldPath", "/ghost") + form("newPath", "/ghost2"),
         404, kText, R"j("/ghost" does not exist)j"},
        {"move into a missing folder", "/move",
         form("oldPath", "/song.mp3") + form("newPath", "/ghost/song.mp3"), 404, kText,
         R"j("/ghost/song.mp3" does not exist)j"},
        {"move the root", "/move", form("oldPath", "/") + form("newPath", "/x"), 403, kText,
         R"j(Moving "/" to "/x" is not permitted)j"},
        {"move onto the root", "/move", form("oldPath", "/song.mp3") + form("newPath", "/"), 403,
         kText, R"j(Moving to item name "/" is not allowed)j"},
        {"move a folder into itself", "/move",
         form("oldPath", "/Live.2019") + form("newPath", "/Live.2019/in"), 403, kText,
         R"j(Moving "/Live.2019" to "/Live.2019/in" is not permitted)j"},
        {"delete the root", "/delete", form("path", "/"), 403, kText,
         R"j(Deleting "/" is not permitted)j"},
        {"delete a missing item", "/delete", form("path", "/ghost"), 404, kText,
         R"j("/ghost" does not exist)j"},
        {"create in a missing folder", "/create", form("path", "/ghost/dir"), 404, kText,
         R"j("/ghost" does not exist)j"},
        {"delete without path", "/delete", form("other", "x"), 400, kText, R"j(Missing "path")j"},
        {"delete a folder with its content", "/delete", form("path", "/Live.2019"), 200, kText,
         "{}"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const CurlAnswer answer = request(QString::fromUtf8(step.path), step.args);
        EXPECT_EQ(answer.status, step.status);
        EXPECT_EQ(answer.type.toStdString(), step.type);
        EXPECT_EQ(answer.body.toStdString(), step.body.toStdString());
    }
    // The second same-name upload is stored in full under the " (1)" name.
    EXPECT_EQ(readFile(staging + QStringLiteral("/song (1).mp3")), QByteArray(70000, 's'));
    EXPECT_FALSE(QFileInfo::exists(staging + QStringLiteral("/Live.2019")));
    // Each change is logged with its tag and the path inside staging.
    EXPECT_TRUE(log.contains(QStringLiteral("[UPLOAD] /song (1).mp3")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UPLOAD] /Live.2019/song.mp3")));
    EXPECT_TRUE(log.contains(QStringLiteral("[MOVE] /README (1) -> /Live.2019/notes")));
    EXPECT_TRUE(log.contains(QStringLiteral("[CREATE] /Live.2019")));
    EXPECT_TRUE(log.contains(QStringLiteral("[DELETE] /Live.2019")));
}

TEST_F(UploadServerTest, PageAndDownloadHeadersKeepNamesOutOfMarkupAndHeaders) {
    // Quotes, CR/LF, "%" and an emoji: stored as they are, never a header line of their own.
    const QString name = QStringLiteral("a\"b\r\nX-Evil: 1 %41 \U0001F3B5.mp3");
    writeFile(staging + u'/' + name, "tune");
    startServer();
    const QString headers = sources + QStringLiteral("/headers");
    const CurlAnswer answer = request(QStringLiteral("/download?path=") +
                                          QString::fromUtf8(QUrl::toPercentEncoding(u'/' + name)),
                                      {QStringLiteral("-D"), headers});
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "tune");
    const QByteArray head = readFile(headers);
    // The CR LF inside the name must not open a header line of its own.
    EXPECT_FALSE(head.contains("\nX-Evil")) << head.toStdString();
    EXPECT_TRUE(head.contains("X-Content-Type-Options: nosniff"));
    // filename* must carry the name percent-encoded, with exactly these characters left unescaped.
    const QByteArray encoded = QUrl::toPercentEncoding(name, "!#$&+-.^_`|~");
    EXPECT_TRUE(
        head.contains("Content-Disposition: attachment; filename=\"a_b__X-Evil: 1 _41 ____.mp3\"; "
                      "filename*=UTF-8''" +
                      encoded))
        << head.toStdString();

    const CurlAnswer page = request(QStringLiteral("/"), {QStringLiteral("-D"), headers});
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.type, QStringLiteral("text/html; charset=utf-8"));
    EXPECT_TRUE(readFile(headers).contains("Content-Security-Policy: default-src 'self'"));
    // The page is served with a Content-Security-Policy, every template placeholder must be
    // filled, and the page must contain no absolute http or https link.
    EXPECT_FALSE(page.body.contains("{{")) << "every template field is filled";
    EXPECT_FALSE(page.body.contains("http://")) << "the page reaches nothing outside";
    EXPECT_FALSE(page.body.contains("https://"));
}

TEST_F(UploadServerTest, FileNamesAreStoredAsTheUserNamedThem) {
    startServer();
    LogCapture log;
    // curl, like browsers, sends '"', CR and LF in a file name as %22, %0D and %0A, and every
    // other character as it is.
    const struct {
        const char* what;
        QString name;
    } cases[]{
        {"quotes", QStringLiteral("odd \"name\" 5.1.flac")},
        {"CR and LF, kept as they are", QStringLiteral("two\r\nlines.mp3")},
        {"other escapes stay literal", QStringLiteral("100%41 %252e%252e %2e.mp3")},
        {"a backslash", QStringLiteral("back\\slash.mp3")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        QString quoted = test.name;
        // Backslash and quote are escaped for curl's quoted filename syntax, so the server
        // receives the name as written.
        quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        const CurlAnswer answer = request(
            QStringLiteral("/upload"),
            {QStringLiteral("-F"), QStringLiteral("files[]=@song.mp3;filename=\"%1\"").arg(quoted),
             QStringLiteral("-F"), QStringLiteral("path=/")});
        // %0D and %0A are decoded back to CR and LF, while other escapes such as %41 and %252e are
        // stored literally.
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        EXPECT_EQ(readFile(staging + u'/' + test.name), QByteArray(70000, 's'));
    }
    // Exactly four files exist, one per case, so no two names collided or were rewritten into each
    // other.
    EXPECT_EQ(QDir(staging).entryList(QDir::Files).size(), std::size(cases));
    // No name starts a log line of its own.
    EXPECT_TRUE(log.contains(QStringLiteral("[UPLOAD] /two\\x0d\\x0alines.mp3")));
    for (const QString& line : log.messages(QStringLiteral("tonewell.import")))
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r')) << line.toStdString();
}

/// Files by their exact bytes: QFile would take the names as UTF-8.
void writeBytes(const std::string& path, std::string_view bytes) {
    // O_EXCL makes the open fail if the file already exists, and the assertion then reports the
    // path.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Reads the whole file in binary; a file that cannot be opened yields an empty string.
std::string readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(UploadServerTest, NamesThatAreNotUtf8AreReachedThroughTheirEncodedPath) {
    // Latin-1 names, as an old archive unpacks them: "dé/café.mp3".
    const std::string folder = staging.toStdString() + "/d\xe9";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    writeBytes(folder + "/caf\xe9.mp3", "latin");
    startServer();
    const QByteArray top = request(QStringLiteral("/list?path=/")).body;
    // encodedPath percent-encodes the name's raw bytes, so a client can send them back unchanged.
    EXPECT_TRUE(top.contains(R"("encodedPath":"/d%E9/")")) << top.toStdString();
    const QByteArray inner = request(QStringLiteral("/list?path=/d%E9/")).body;
    EXPECT_TRUE(inner.contains(R"("encodedPath":"/d%E9/caf%E9.mp3")")) << inner.toStdString();
    // The display name replaces the byte that is not valid UTF-8 with U+FFFD.
    EXPECT_TRUE(inner.contains("\"name\":\"caf\xef\xbf\xbd.mp3\"")) << "shown lossily";

    EXPECT_EQ(request(QStringLiteral("/download?path=/d%E9/caf%E9.mp3")).body, "latin");
    // Into the same folder, its bytes sent as a form field read from a file.
    writeBytes(sources.toStdString() + "/folder", "/d\xe9");
    const CurlAnswer uploaded =
        request(QStringLiteral("/upload"), {QStringLiteral("-F"), QStringLiteral("files[]=@README"),
                                            QStringLiteral("-F"), QStringLiteral("path=<folder")});
    EXPECT_EQ(uploaded.status, 200) << uploaded.body.toStdString();
    EXPECT_EQ(readBytes(folder + "/README"), "read me");
    // Each escape in oldPath and newPath is decoded once into raw bytes, so the move renames
    // within the same byte-named folder.
    EXPECT_EQ(request(QStringLiteral("/move"),
                      {QStringLiteral("--data-raw"),
                       QStringLiteral("oldPath=/d%E9/caf%E9.mp3&newPath=/d%E9/caf%E9%20(old).mp3")})
                  .status,
              200);
    EXPECT_EQ(readBytes(folder + "/caf\xe9 (old).mp3"), "latin");
    EXPECT_EQ(request(QStringLiteral("/delete"), {QStringLiteral("--data-raw"),
                                                  QStringLiteral("path=/d%E9/caf%E9%20(old).mp3")})
                  .status,
              200);
    // After the move and the delete, neither the old name nor the renamed file may remain.
    EXPECT_NE(::access((folder + "/caf\xe9 (old).mp3").c_str(), F_OK), 0);
    EXPECT_NE(::access((folder + "/caf\xe9.mp3").c_str(), F_OK), 0);
    // QTemporaryDir cannot remove what it cannot name.
    ::unlink((folder + "/README").c_str());
    // rmdir succeeds only on an empty folder, which confirms nothing else was left inside.
    EXPECT_EQ(::rmdir(folder.c_str()), 0);
}

TEST_F(UploadServerTest, ForeignOriginsAndHostsAreRefusedBeforeAnythingHappens) {
    writeFile(staging + QStringLiteral("/keep.mp3"), "keep");
    startServer();
    // The foreign Origin must be refused with 403 before the delete runs; the next check confirms
    // keep.mp3 is still there.
    const CurlAnswer foreign = request(
        QStringLiteral("/delete"),
        form("path", "/keep.mp3") +
            QStringList{QStringLiteral("-H"), QStringLiteral("Origin: http://elsewhere.example")});
    EXPECT_EQ(foreign.status, 403);
    EXPECT_TRUE(QFileInfo::exists(staging + QStringLiteral("/keep.mp3")));

    const CurlAnswer rebound =
        request(QStringLiteral("/list?path=/"),
                {QStringLiteral("-H"), QStringLiteral("Host: attacker.example")});
    EXPECT_EQ(rebound.status, 403);
    // A foreign Host header gets 403 and no listing.
    EXPECT_FALSE(rebound.body.contains("keep.mp3"));

    // The server's own origin, with its port, is accepted, as is the Host "localhost".
    const QString own = QStringLiteral("Origin: http://127.0.0.1:%1").arg(server->port());
    const CurlAnswer ours =
        request(QStringLiteral("/delete"),
                form("path", "/keep.mp3") + QStringList{QStringLiteral("-H"), own});
    EXPECT_EQ(ours.status, 200);
    EXPECT_FALSE(QFileInfo::exists(staging + QStringLiteral("/keep.mp3")));
    EXPECT_EQ(request(QStringLiteral("/list?path=/"),
                      {QStringLiteral("-H"), QStringLiteral("Host: localhost")})
                  .status,
              200);
}

TEST_F(UploadServerTest, EightParallelUploadsOfOneNameAllLand) {
    startServer();
    std::vector<std::unique_ptr<QProcess>> clients;
    QList<QByteArray> sent;
    // Each client sends a different length filled with its own letter, so every stored file can be
    // matched to exactly one sender. -f makes curl exit with a non-zero code on an HTTP error.
    for (int i = 0; i < 8; ++i) {
        const QString dir = sources + QStringLiteral("/client%1").arg(i);
        QDir().mkpath(dir);
        sent << QByteArray(300000 + i, static_cast<char>('a' + i));
        writeFile(dir + QStringLiteral("/same.mp3"), sent.back());
        auto process = std::make_unique<QProcess>();
        process->setWorkingDirectory(dir);
        process->start(QStringLiteral("curl"),
                       QStringList{QStringLiteral("-sS"), QStringLiteral("-f"),
                                   QStringLiteral("-o"), QStringLiteral("/dev/null")} +
                           upload("same.mp3", "/") + QStringList{url(QStringLiteral("/upload"))});
        clients.push_back(std::move(process));
    }
    for (auto& process : clients) {
        ASSERT_TRUE(process->waitForFinished(60000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    // Hidden files are included, so a leftover temporary file would also fail the comparison.
    QStringList names = QDir(staging).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    QStringList expected{QStringLiteral("same.mp3")};
    for (int i = 1; i < 8; ++i)
        expected << QStringLiteral("same (%1).mp3").arg(i);
    expected.sort();
    EXPECT_EQ(names, expected);
    QList<QByteArray> stored;
    for (const QString& name : names)
        stored << readFile(staging + u'/' + name);
    // Both sides are sorted because which client receives which numbered name is not fixed.
    std::sort(stored.begin(), stored.end());
    std::sort(sent.begin(), sent.end());
    EXPECT_EQ(stored, sent);
}

/// Sends the start of a multipart upload of `name` that promises more than it sends.
std::unique_ptr<QTcpSocket> startCutUpload(int port, const QByteArray& name) {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    EXPECT_TRUE(socket->waitForConnected(5000));
    // Content-Length promises 1000000 bytes, but only the heads plus 200000 content bytes are
    // sent, so the server keeps waiting with a temporary file open.
    const QByteArray head = "--b\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\n/\r\n"
                            "--b\r\nContent-Disposition: form-data; name=\"files[]\"; filename=\"" +
                            name + "\"\r\n\r\n" + QByteArray(200000, 'x');
    socket->write(
        "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: 1000000\r\n\r\n" +
        head);
    EXPECT_TRUE(socket->waitForBytesWritten(5000));
    return socket;
}

bool hasTemporary(const QString& staging) {
    // Temporary files are hidden files named ".tonewell-upload-*". Finding one shows the server
    // has started writing the file part.
    return !QDir(staging)
                .entryList({QStringLiteral(".tonewell-upload-*")}, QDir::Files | QDir::Hidden)
                .isEmpty();
}

TEST_F(UploadServerTest, CutStalledAndStoppedUploadsLeaveNothing) {
    wifisync::UploadServerOptions options = testOptions();
    // A one-second idle timeout lets the stalled upload end well within the 20-second wait.
    options.idleTimeoutSeconds = 1;
    startServer(options);
    const auto before = snapshot(staging);

    auto cut = startCutUpload(server->port(), "cut.mp3");
    ASSERT_TRUE(waitUntil([&] { return hasTemporary(staging); }, 10000));
    // abort() drops the connection at once, and the server must then delete the temporary file.
    cut->abort();
    EXPECT_TRUE(waitUntil([&] { return !hasTemporary(staging); }, 10000));

    auto stalled = startCutUpload(server->port(), "stalled.mp3");
    ASSERT_TRUE(waitUntil([&] { return hasTemporary(staging); }, 10000));
    // The client stays connected and silent: the idle timeout ends the upload.
    EXPECT_TRUE(waitUntil([&] { return !hasTemporary(staging); }, 20000));
    // After both uploads end, staging must be exactly as it was before.
    EXPECT_EQ(snapshot(staging), before);
}

TEST_F(UploadServerTest, StoppingDropsUploadsInFlight) {
    startServer(); // the idle timeout is long: stop() must not wait for it
    auto upload = startCutUpload(server->port(), "inflight.mp3");
    ASSERT_TRUE(waitUntil([&] { return hasTemporary(staging); }, 10000));
    // The check straight after stop(), with no wait, requires the temporary file to be gone by the
    // time stop() returns.
    server->stop();
    EXPECT_FALSE(hasTemporary(staging));
    EXPECT_FALSE(QFileInfo::exists(staging + QStringLiteral("/inflight.mp3")));
    EXPECT_FALSE(server->isRunning());
}

TEST_F(UploadServerTest, MalformedFormsAreRefusedAndLeaveNothing) {
    startServer();
    const auto before = snapshot(staging);
    const QByteArray path = "--b\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\n/\r\n";
    const QByteArray file =
        "--b\r\nContent-Disposition: form-data; name=\"files[]\"; filename=\"x.mp3\"\r\n\r\nbytes";
    // 10000 extra parts, each a tiny field, push the count past the server's part limit, which it
    // reports with 413.
    QByteArray manyParts = path;
    for (int i = 0; i < 10000; ++i)
        manyParts += "--b\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nx\r\n";
    const struct {
        const char* what;
        QByteArray body;
        int status;
        QByteArray text;
    } cases[]{
        {"never closed", path + file, 400, "Malformed upload"},
        {"cut in its closing delimiter", path + file + "\r\n--b", 400, "Malformed upload"},
        {"10,000 parts", manyParts + file + "\r\n--b--\r\n", 413, "Too many parts"},
        {"a 1 MB part head",
         path + "--b\r\nX-Pad: " + QByteArray(1 << 20, 'p') + "\r\n\r\nx\r\n--b--\r\n", 400,
         "Malformed upload"},
        {"a file part without a name",
         path + "--b\r\nContent-Disposition: form-data; name=\"files[]\"\r\n\r\nx\r\n--b--\r\n",
         403, R"(Uploaded file name "" is not allowed)"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // The body is sent byte for byte from a file with --data-binary under a hand-set boundary
        // "b".
        writeFile(sources + QStringLiteral("/body"), test.body);
        const CurlAnswer answer = request(
            QStringLiteral("/upload"),
            {QStringLiteral("-H"), QStringLiteral("Content-Type: multipart/form-data; boundary=b"),
             QStringLiteral("--data-binary"), QStringLiteral("@body")});
        EXPECT_EQ(answer.status, test.status);
        EXPECT_EQ(answer.body.toStdString(), test.text.toStdString());
    }
    EXPECT_EQ(snapshot(staging), before);
}

TEST_F(UploadServerTest, OversizedBodiesFieldsAndFullDisksAreRefused) {
    wifisync::UploadServerOptions options = testOptions();
    // The song (70000 bytes) plus a 40000-byte pad field exceeds the 100000-byte limit, giving
    // 413.
    options.maxBodyBytes = 100000;
    startServer(options);
    const auto before = snapshot(staging);
    EXPECT_EQ(request(QStringLiteral("/upload"),
                      upload("song.mp3", "/") +
                          QStringList{QStringLiteral("-F"),
                                      QStringLiteral("pad=") + QString(40000, u'p')})
                  .status,
              413);
    // This body is 5 + 71680 = 71685 bytes, under maxBodyBytes, yet the single large field is
    // still refused with 413.
    EXPECT_EQ(request(QStringLiteral("/delete"), form("path", QString(70 * 1024, u'p'))).status,
              413);
    server->stop();

    options = testOptions();
    // 2^62 bytes of free space cannot be met, so the upload is refused with 507 and staging stays
    // unchanged.
    options.minFreeBytes = std::uint64_t{1} << 62; // more than any disk has
    startServer(options);
    const CurlAnswer full = request(QStringLiteral("/upload"), upload("song.mp3", "/"));
    EXPECT_EQ(full.status, 507);
    EXPECT_EQ(snapshot(staging), before);
}

TEST_F(UploadServerTest, ATakenPortIsReported) {
    startServer();
    wifisync::UploadServerOptions options;
    options.bindAddress = "127.0.0.1";
    // The second server takes the first one's port, so its start must fail and report the system's
    // "Address already in use" message.
    options.port = server->port();
    wifisync::UploadServer second(staging.toStdString(), options);
    std::string error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find("Address already in use"), std::string::npos) << error;
}

} // namespace
} // namespace tonewell::test
