#pragma once

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell::test {

/// Runs `program` with `args`; fails the test with its output when it does not succeed.
inline bool runTool(const QString& program, const QStringList& args) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << ' ' << args.join(u' ').toStdString() << ":\n"
                      << process.readAll().toStdString();
        return false;
    }
    return true;
}

/// A documents folder with its "Music" folder, as the trimmer finds them.
class TrimFolders {
public:
    TrimFolders() {
        EXPECT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath(QStringLiteral("Documents/Music"));
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString documents() const { return m_dir.filePath(QStringLiteral("Documents")); }
    QString music() const { return m_dir.filePath(QStringLiteral("Documents/Music")); }
    /// Everything in a folder, hidden files too.
    static QStringList entries(const QString& folder) {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private:
    QTemporaryDir m_dir;
};

} // namespace tonewell::test
