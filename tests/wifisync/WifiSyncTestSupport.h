/*
 * Shared helpers for the wifi-sync tests. `curl` runs the curl command line and returns the HTTP
 * status, content type and body. `snapshot` flattens a directory tree into a map of relative paths
 * to bytes, so two trees can be compared with one equality check. `writeFile` and `readFile` are
 * small file helpers: the first fails the test on error, and the second hands back an empty array
 * instead.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

namespace tonewell::test {

/// One answer as curl saw it.
struct CurlAnswer {
    // Stays 0 when curl's output has no number to parse; curl's own "000" for a failed connection
    // also reads as 0.
    int status = 0;
    QString type;
    QByteArray body;
};

/// Runs curl against `url` with `args` before it; the body is read from a file curl writes.
inline CurlAnswer curl(const QString& url, const QStringList& args, const QString& workDir) {
    // Removed first so that a body left over from an earlier call is not read back when this call
    // writes none.
    const QString bodyFile = workDir + QStringLiteral("/curl-body");
    QFile::remove(bodyFile);
    QProcess process;
    process.setWorkingDirectory(workDir);
    // -sS hides the progress bar but keeps error messages; --path-as-is sends ".." segments
    // unchanged; -w prints the status and content type on two lines to stdout. Extra args go
    // before the URL.
    process.start(QStringLiteral("curl"),
                  QStringList{QStringLiteral("-sS"), QStringLiteral("--path-as-is"),
                              QStringLiteral("-o"), bodyFile, QStringLiteral("-w"),
                              QStringLiteral("%{http_code}\n%{content_type}")} +
                      args + QStringList{url});
    EXPECT_TRUE(process.waitForFinished(60000));
    // Splitting on the newline gives [code, type]; value() gives an empty string for a missing
    // part, so short output does not index past the end.
    const QStringList written = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    QFile body(bodyFile);
    CurlAnswer answer;
    answer.status = written.value(0).toInt();
    answer.type = written.value(1);
    // The body stays empty when curl wrote no file.
    if (body.open(QIODevice::ReadOnly))
        answer.body = body.readAll();
    return answer;
}

/// Every file and folder under `root` with the bytes of each file: a picture to compare.
inline QMap<QString, QByteArray> snapshot(const QString& root) {
    QMap<QString, QByteArray> tree;
    QDir dir(root);
    // Hidden and system entries are listed too, so dotfiles show up in the comparison.
    const auto entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // The symlink test comes before isDir because isDir follows links, and a link to a folder
        // would otherwise be walked into.
        if (entry.isSymLink()) {
            tree.insert(name, "-> " + entry.symLinkTarget().toUtf8());
        } else if (entry.isDir()) {
            tree.insert(name + u'/', {});
            const auto inner = snapshot(entry.filePath());
            for (auto it = inner.begin(); it != inner.end(); ++it)
                tree.insert(name + u'/' + it.key(), it.value());
        } else {
            QFile file(entry.filePath());
            // An unreadable file fails the check but is still recorded, with empty bytes.
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            tree.insert(name, file.readAll());
        }
    }
    return tree;
}

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // ASSERT in a void helper returns only from this function; the calling test keeps running
    // after the recorded failure.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    // A missing or unreadable file gives an empty array, the same as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace tonewell::test
