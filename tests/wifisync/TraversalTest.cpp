/*
 * Sends eight hostile paths to each of seven upload-server endpoints and expects a 4xx answer
 * every time. Afterwards it checks that the tree outside staging, the staging folder's parent
 * listing and the victim file are all unchanged. The fixture puts a sentinel tree "outside" beside
 * staging and a symlink "out" inside staging that points to it. Further checks show that the
 * server decodes percent-escapes once only, and that absolute paths are rooted at staging rather
 * than at the system root.
 */
#include "UploadServerFixture.h"

namespace tonewell::test {
namespace {

using TraversalTest = UploadServerFixture;

/// One path as it goes on the wire (percent-encoded once), in its folder and file forms.
struct Attempt {
    const char* what;
    // The folder form is used by list, upload, move-into and create; the file form is used by
    // download, move-from and delete.
    QByteArray folder;
    QByteArray file;
};

enum class Endpoint { List, Download, Upload, MoveFrom, MoveInto, Delete, Create };

const char* endpointName(Endpoint endpoint) {
    // The array is indexed by the enum's value, so its order must follow the Endpoint declaration.
    static const char* names[] = {"list",      "download", "upload", "move from",
                                  "move into", "delete",   "create"};
    return names[static_cast<int>(endpoint)];
}

QStringList raw(const QByteArray& body) {
    // --data-raw sends the body as written, so percent-escapes in an attempt reach the server
    // undecoded.
    return {QStringLiteral("--data-raw"), QString::fromLatin1(body)};
}

TEST_F(TraversalTest, NoPathLeadsOutOfTheStagingFolder) {
    writeFile(staging + QStringLiteral("/victim.mp3"), "victim");
    ASSERT_TRUE(QDir().mkpath(staging + QStringLiteral("/a")));
    startServer();
    const QString outsideBefore = outsideTree();
    const QStringList baseBefore =
        QDir(staging + QStringLiteral("/.."))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // 300 bytes is longer than the 255-byte name limit of common Linux filesystems.
    const QByteArray longName(300, 'n');
    const std::vector<Attempt> attempts{
        {"parent", "..", "../outside/secret"},
        {"climbing after a step", "a/../../outside", "a/../../outside/secret"},
        {"encoded dots, decoded once", "%2e%2e/outside", "%2e%2e/outside/secret"},
        {"absolute system path", "/etc", "/etc/passwd"},
        {"symlink out", "out/deep", "out/secret"},
        {"symlink itself", "out", "out/deep/x"},
        {"NUL", "a%00b", "victim.mp3%00.txt"},
        {"300-byte name", "/" + longName, "/" + longName},
    };
    const std::vector<Endpoint> endpoints{Endpoint::List,     Endpoint::Download, Endpoint::Upload,
                                          Endpoint::MoveFrom, Endpoint::MoveInto, Endpoint::Delete,
                                          Endpoint::Create};
    for (const Attempt& attempt : attempts) {
        for (const Endpoint endpoint : endpoints) {
            SCOPED_TRACE(std::string(attempt.what) + " / " + endpointName(endpoint));
            CurlAnswer answer;
            switch (endpoint) {
            case Endpoint::List:
                answer =
                    request(QStringLiteral("/list?path=") + QString::fromLatin1(attempt.folder));
                break;
            case Endpoint::Download:
                answer =
                    request(QStringLiteral("/download?path=") + QString::fromLatin1(attempt.file));
                break;
            case Endpoint::Upload: {
                // Upload carries the path as a multipart field, which is not URL-decoded, so the
                // test decodes it once itself. A NUL cannot travel inside an argv string, so only
                // this endpoint skips the NUL attempt.
                const QByteArray decoded = QByteArray::fromPercentEncoding(attempt.folder);
                if (decoded.contains('\0'))
                    continue; // not a value a command line can carry
                answer = request(QStringLiteral("/upload"),
                                 {QStringLiteral("-F"), QStringLiteral("files[]=@song.mp3"),
                                  QStringLiteral("-F"),
                                  QStringLiteral("path=") + QString::fromUtf8(decoded)});
                break;
            }
            case Endpoint::MoveFrom:
                // Tries to move a hostile source to /moved. The MoveInto case instead tries to
                // move the real victim into a hostile folder.
                answer = request(QStringLiteral("/move"),
                                 raw("oldPath=" + attempt.file + "&newPath=/moved"));
                break;
            case Endpoint::MoveInto:
                answer =
                    request(QStringLiteral("/move"),
                            raw("oldPath=/victim.mp3&newPath=" + attempt.folder + "/victim.mp3"));
                break;
            case Endpoint::Delete:
                answer = request(QStringLiteral("/delete"), raw("path=" + attempt.file));
                break;
            case Endpoint::Create:
                answer = request(QStringLiteral("/create"), raw("path=" + attempt.folder + "/new"));
                break;
            }
            // Each refusal must be a client error; a 5xx answer would also fail the test.
            EXPECT_GE(answer.status, 400) << answer.body.toStdString();
            EXPECT_LT(answer.status, 500) << answer.body.toStdString();
        }
    }
    // A file part whose name climbs.
    const CurlAnswer climbingName =
        request(QStringLiteral("/upload"),
                {QStringLiteral("-F"), QStringLiteral("files[]=@song.mp3;filename=../x.mp3"),
                 QStringLiteral("-F"), QStringLiteral("path=/")});
    // A filename that climbs is refused with 403 and the exact text, even though the path field
    // "/" is valid.
    EXPECT_EQ(climbingName.status, 403);
    EXPECT_EQ(climbingName.body, R"(Uploaded file name "../x.mp3" is not allowed)");
    // One decoding only: "%252e%252e" is the literal name "%2e%2e", made inside.
    EXPECT_EQ(request(QStringLiteral("/create"), raw("path=%252e%252e")).status, 200);
    EXPECT_TRUE(QFileInfo(staging + QStringLiteral("/%2e%2e")).isDir());
    // "/etc/passwd" names the staging folder's own etc/passwd.
    ASSERT_TRUE(QDir().mkpath(staging + QStringLiteral("/etc")));
    writeFile(staging + QStringLiteral("/etc/passwd"), "staged");
    // The content proves the file came from inside staging, not from the system's /etc/passwd.
    EXPECT_EQ(request(QStringLiteral("/download?path=/etc/passwd")).body, "staged");

    // Both sides are compared as std::string so that gtest prints a readable diff.
    EXPECT_EQ(outsideTree().toStdString(), outsideBefore.toStdString());
    EXPECT_EQ(QDir(staging + QStringLiteral("/.."))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              baseBefore);
    EXPECT_EQ(readFile(staging + QStringLiteral("/victim.mp3")), "victim");
}

} // namespace
} // namespace tonewell::test
