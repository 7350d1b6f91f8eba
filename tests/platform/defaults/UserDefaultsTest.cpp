/*
 * Tests one UserDefaults store on its settings file: which types survive a reload, how typed reads
 * convert, what happens to unreadable files, which values are refused and how failed writes are
 * kept. It also covers write timing. By default each setValue writes at once, but after
 * setWriteInterval changes are held and written together once the interval passes, on
 * synchronize(), at aboutToQuit or on destruction. LogCapture counts warnings in the
 * tonewell.defaults category, and each refusal or failure is expected to log exactly one.
 */
#include "platform/defaults/UserDefaults.h"

#include "platform/defaults/QtPrinters.h"
#include "support/LogCapture.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <limits>

namespace tonewell {
namespace {

using test::LogCapture;

const QString defaultsCategory = QStringLiteral("tonewell.defaults");

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readFile(const QString& filePath) {
    QFile file(filePath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class UserDefaultsTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("defaults.plist")); }

    QTemporaryDir m_dir;
};

// stored is what is set and reloaded is what a new store reads back; they differ only where the
// type widens.
TEST_F(UserDefaultsTest, ValuesKeepTheirTypesAcrossAReload) {
    struct Case {
        QString key;
        QVariant stored;
        QVariant reloaded;
    };
    const QDateTime date(QDate(2026, 12, 12), QTime(15, 30, 5), Qt::UTC);
    const QByteArray bytes("\x00\x01\xfe\xff", 4);
    const QVariantList gains{1.5, -3.25, 0.0, 12.0};
    const QVariantMap nested{{QStringLiteral("list"), QVariantList{qint64(1), QStringLiteral("x")}},
                             {QStringLiteral("on"), true}};
    const std::vector<Case> cases{
        {QStringLiteral("flag"), true, true},
        {QStringLiteral("integer"), qint64(7), qint64(7)},
        {QStringLiteral("negative"), qint64(-1), qint64(-1)},
        {QStringLiteral("int"), 42, qint64(42)},
        {QStringLiteral("large"), std::numeric_limits<qint64>::min(),
         std::numeric_limits<qint64>::min()},
        {QStringLiteral("real"), 2.5, 2.5},
        {QStringLiteral("wholeReal"), 7.0, 7.0},
        {QStringLiteral("tenth"), 0.1, 0.1},
        {QStringLiteral("float"), 2.5f, 2.5},
        {QStringLiteral("text"), QStringLiteral("héllo <&> \t\n\"'"),
         QStringLiteral("héllo <&> \t\n\"'")},
        {QStringLiteral("empty"), QString(), QString()},
        {QStringLiteral("data"), bytes, bytes},
        {QStringLiteral("date"), date, date},
        {QStringLiteral("gains"), gains, gains},
        {QStringLiteral("strings"), QStringList{QStringLiteral("a"), QStringLiteral("b")},
         QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("nested"), nested, nested},
        {QStringLiteral("k\u00e9y with spaces"), qint64(1), qint64(1)},
    };
    {
        // The store is destroyed before the reload, so the reload reads only what reached the
        // file.
        UserDefaults defaults(path());
        for (const Case& c : cases) {
            ASSERT_TRUE(defaults.setValue(c.key, c.stored)) << c.key.toStdString();
        }
    }
    const UserDefaults reloaded(path());
    EXPECT_EQ(reloaded.keys().size(), qsizetype(cases.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        const QVariant value = reloaded.value(c.key);
        // The type is checked apart from equality, which would treat 42 and qint64(42) as equal.
        EXPECT_EQ(value.typeId(), c.reloaded.typeId()) << value.typeName();
        EXPECT_EQ(value, c.reloaded);
    }
}

TEST_F(UserDefaultsTest, TypedReadsConvertOnlyBetweenNumbersAndFlags) {
    struct Case {
        const char* name;
        QVariant stored;
        std::optional<bool> flag;
        std::optional<qint64> integer;
        std::optional<double> real;
        std::optional<QString> text;
    };
    // Columns are boolValue, integerValue, doubleValue and stringValue; nullopt means that read
    // refuses the stored type.
    const std::vector<Case> cases{
        {"integer", qint64(7), true, 7, 7.0, std::nullopt},
        {"zero", qint64(0), false, 0, 0.0, std::nullopt},
        {"whole real", 2.0, true, 2, 2.0, std::nullopt},
        {"real truncates", 2.7, true, 2, 2.7, std::nullopt},
        {"negative real truncates toward zero", -2.7, true, -2, -2.7, std::nullopt},
        {"huge real saturates", 1e300, true, std::numeric_limits<qint64>::max(), 1e300,
         std::nullopt},
        {"flag", true, true, std::nullopt, std::nullopt, std::nullopt},
        {"numeric string", QStringLiteral("7"), std::nullopt, std::nullopt, std::nullopt,
         QStringLiteral("7")},
        {"true string", QStringLiteral("true"), std::nullopt, std::nullopt, std::nullopt,
         QStringLiteral("true")},
        {"array", QVariantList{qint64(1)}, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"data", QByteArray("1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    // All cases share one key, so each setValue replaces the previous case's value.
    UserDefaults defaults(path());
    const QString key = QStringLiteral("key");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(defaults.setValue(key, c.stored));
        EXPECT_EQ(defaults.boolValue(key), c.flag);
        EXPECT_EQ(defaults.integerValue(key), c.integer);
        EXPECT_EQ(defaults.doubleValue(key), c.real);
        EXPECT_EQ(defaults.stringValue(key), c.text);
        EXPECT_EQ(defaults.arrayValue(key).has_value(),
                  c.stored.typeId() == QMetaType::QVariantList);
    }
    // A key that was never set gives an invalid QVariant from value() and nullopt from every typed
    // read.
    const QString absent = QStringLiteral("absent");
    EXPECT_FALSE(defaults.contains(absent));
    EXPECT_FALSE(defaults.value(absent).isValid());
    EXPECT_EQ(defaults.boolValue(absent), std::nullopt);
    EXPECT_EQ(defaults.integerValue(absent), std::nullopt);
    EXPECT_EQ(defaults.doubleValue(absent), std::nullopt);
    EXPECT_EQ(defaults.stringValue(absent), std::nullopt);
}

// Each case writes contents a store cannot load; the store is expected to move the file aside,
// start with no keys and warn once.
TEST_F(UserDefaultsTest, UnreadableFileIsSetAsideAndDefaultsUsed) {
    struct Case {
        const char* name;
        QByteArray contents;
    };
    const std::vector<Case> cases{
        {"plain text", "not a plist"},
        {"empty file", ""},
        {"array root",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<array>"
         "<integer>1</integer></array>\n</plist>\n"},
        {"truncated xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>bassboosterValueKey</key>\n\t<real>9</re"},
        {"broken binary", QByteArray("bplist00\xd1\x01\x02\x51", 12)},
        {"larger than a settings file may be",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>big</key>\n\t<string>" +
             QByteArray(UserDefaults::maximumFileSize, 'a') + "</string>\n</dict>\n</plist>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder, so the count of files set aside belongs to that case
        // alone.
        const QTemporaryDir dir;
        const QString filePath = dir.filePath(QStringLiteral("defaults.plist"));
        {
            QFile file(filePath);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.contents);
        }
        const auto setAside = [&dir] {
            return QDir(dir.path())
                .entryList({QStringLiteral("defaults.plist.corrupt-*")}, QDir::Files);
        };

        // The capture starts before the constructor, since loading is where the warning is logged.
        LogCapture log;
        UserDefaults defaults(filePath);
        EXPECT_TRUE(defaults.keys().isEmpty());
        const QStringList aside = setAside();
        ASSERT_EQ(aside.size(), 1);
        // The file set aside keeps the original bytes, so it can still be recovered by hand.
        EXPECT_EQ(readFile(dir.filePath(aside.first())), c.contents);
        // The original name is left free, so the next write creates a new file.
        EXPECT_FALSE(QFile::exists(filePath));
        EXPECT_EQ(log.messages(defaultsCategory, QtWarningMsg).size(), 1);

        ASSERT_TRUE(defaults.setValue(QStringLiteral("after"), qint64(1)));
        const UserDefaults reloaded(filePath);
        EXPECT_EQ(reloaded.integerValue(QStringLiteral("after")), 1);
        // Writing over the new file does not set anything else aside: the single copy is still the
        // only one.
        EXPECT_EQ(setAside().size(), 1);
    }
}

TEST_F(UserDefaultsTest, WritesCreateTheMissingFolder) {
    const QString nestedPath = m_dir.filePath(QStringLiteral("config/tonewell/defaults.plist"));
    // None of config/tonewell exists yet; setValue must create the whole chain of folders.
    UserDefaults defaults(nestedPath);
    ASSERT_TRUE(defaults.setValue(QStringLiteral("key"), true));
    EXPECT_EQ(UserDefaults(nestedPath).boolValue(QStringLiteral("key")), true);
}

TEST_F(UserDefaultsTest, FailedWriteKeepsTheValueForTheNextWrite) {
    // A file where the folder should be makes every write fail, even for root.
    const QString folder = m_dir.filePath(QStringLiteral("config"));
    const QString filePath = folder + QStringLiteral("/defaults.plist");
    {
        // A regular file named config stands where the folder would have to be.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    UserDefaults defaults(filePath);
    LogCapture log;
    // setValue reports the failure but still keeps the value in memory.
    EXPECT_FALSE(defaults.setValue(QStringLiteral("first"), qint64(1)));
    EXPECT_EQ(defaults.integerValue(QStringLiteral("first")), 1);
    EXPECT_EQ(log.messages(defaultsCategory, QtWarningMsg).size(), 1);

    ASSERT_TRUE(QFile::remove(folder));
    // Once the blocker is gone, the next write also carries the value whose write failed.
    EXPECT_TRUE(defaults.setValue(QStringLiteral("second"), qint64(2)));
    const UserDefaults reloaded(filePath);
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("first")), 1);
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("second")), 2);
}

TEST_F(UserDefaultsTest, ValuesWithoutAPropertyListFormAreRefused) {
    UserDefaults defaults(path());
    // The file's bytes are kept so the test can show that no refusal touched it.
    ASSERT_TRUE(defaults.setValue(QStringLiteral("keep"), qint64(1)));
    const QByteArray before = readFile(path());
    const std::vector<std::pair<const char*, QVariant>> cases{
        {"invalid", QVariant()},
        {"null", QVariant::fromValue(nullptr)},
        {"point", QPoint(1, 2)},
        {"string with U+0000", QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))},
        {"unsigned beyond int64", std::numeric_limits<quint64>::max()},
        {"date beyond 2069", QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC)},
        {"list holding null", QVariantList{qint64(1), QVariant::fromValue(nullptr)}},
        {"map key with U+0000", QVariantMap{{QString(QStringLiteral("a") + QChar(0)), qint64(1)}}},
        {"larger than the file may grow", QString(UserDefaults::maximumFileSize, u'a')},
    };
    LogCapture log;
    // Each refusal leaves the key absent in memory as well as in the file.
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(defaults.setValue(QStringLiteral("bad"), value));
        EXPECT_FALSE(defaults.contains(QStringLiteral("bad")));
    }
    // A key containing U+0000 is refused just like such a value.
    EXPECT_FALSE(defaults.setValue(QString(QStringLiteral("k") + QChar(0)), qint64(1)));
    // One warning per refused value plus one for the bad key: 9 + 1 = 10.
    EXPECT_EQ(log.messages(defaultsCategory, QtWarningMsg).size(), qsizetype(cases.size() + 1));
    EXPECT_EQ(readFile(path()), before);
}

TEST_F(UserDefaultsTest, RemoveDeletesTheKeyFromTheFile) {
    UserDefaults defaults(path());
    ASSERT_TRUE(defaults.setValue(QStringLiteral("a"), qint64(1)));
    ASSERT_TRUE(defaults.setValue(QStringLiteral("b"), qint64(2)));
    EXPECT_TRUE(defaults.remove(QStringLiteral("a")));
    // Removing a key that was never set still returns true.
    EXPECT_TRUE(defaults.remove(QStringLiteral("never set")));
    EXPECT_EQ(UserDefaults(path()).keys(), QStringList{QStringLiteral("b")});
}

TEST_F(UserDefaultsTest, ADragsChangesAreWrittenOncePerIntervalAndOnSynchronize) {
    UserDefaults defaults(path());
    ASSERT_TRUE(defaults.setValue(QStringLiteral("volume"), 100.0));
    // The interval is set after the first write, so the file already holds volume = 100.
    defaults.setWriteInterval(std::chrono::milliseconds(250));
    const int before = defaults.fileWriteCount();
    // Each drag sets volume 100 times; drag(0) ends at 199 and drag(100) ends at 299.
    const auto drag = [&](int from) {
        for (int i = from; i < from + 100; ++i)
            ASSERT_TRUE(defaults.setValue(QStringLiteral("volume"), 100.0 + i));
    };

    drag(0);
    // The hundred changes of the burst cause no write while the interval is still running.
    EXPECT_EQ(defaults.fileWriteCount(), before) << "nothing written during the burst";
    EXPECT_EQ(UserDefaults(path()).doubleValue(QStringLiteral("volume")), 100.0);
    // Reads from the same store see the newest value even before it is written.
    EXPECT_EQ(defaults.doubleValue(QStringLiteral("volume")), 199.0);
    // The interval passes while the finger rests: one write carries the burst.
    ASSERT_TRUE(QTest::qWaitFor([&] { return defaults.fileWriteCount() > before; }, 10000));
    // A single write carries the whole burst of 100 changes.
    EXPECT_EQ(defaults.fileWriteCount(), before + 1);
    EXPECT_EQ(UserDefaults(path()).doubleValue(QStringLiteral("volume")), 199.0);

    drag(100);
    EXPECT_TRUE(defaults.isUnsaved(QStringLiteral("volume")));
    // synchronize() writes at once without waiting for the interval and clears every unsaved mark.
    ASSERT_TRUE(defaults.synchronize()); // the release
    EXPECT_EQ(defaults.fileWriteCount(), before + 2);
    EXPECT_FALSE(defaults.hasUnsavedChanges());
    EXPECT_EQ(UserDefaults(path()).doubleValue(QStringLiteral("volume")), 299.0);
}

TEST_F(UserDefaultsTest, DeferredChangesAreWrittenAtQuitAndDestruction) {
    {
        UserDefaults defaults(path());
        ASSERT_TRUE(defaults.setValue(QStringLiteral("gone"), qint64(1)));
        defaults.setWriteInterval(std::chrono::hours(1));
        ASSERT_TRUE(defaults.setValue(QStringLiteral("atQuit"), qint64(2)));
        // Emits the application's aboutToQuit signal by name, as a quitting app would, and the
        // store writes its held changes.
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit");
        EXPECT_EQ(UserDefaults(path()).integerValue(QStringLiteral("atQuit")), 2);

        ASSERT_TRUE(defaults.setValue(QStringLiteral("atDestruction"), qint64(3)));
        ASSERT_TRUE(defaults.remove(QStringLiteral("gone")));
        // The later change and the removal are only in memory, so the file still has gone = 1.
        EXPECT_EQ(UserDefaults(path()).integerValue(QStringLiteral("gone")), 1);
    }
    // The destructor wrote the last held changes, including the removal of gone.
    const UserDefaults reloaded(path());
    EXPECT_EQ(reloaded.keys(),
              (QStringList{QStringLiteral("atDestruction"), QStringLiteral("atQuit")}));
    EXPECT_EQ(reloaded.integerValue(QStringLiteral("atDestruction")), 3);
}

TEST_F(UserDefaultsTest, ADeferredWriteThatFailsIsReportedAndKeepsTheChange) {
    const QString folder = m_dir.filePath(QStringLiteral("config"));
    const QString filePath = folder + QStringLiteral("/defaults.plist");
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    UserDefaults defaults(filePath);
    // A 1 ms interval makes the deferred write fail almost immediately after the change.
    defaults.setWriteInterval(std::chrono::milliseconds(1));
    QSignalSpy failed(&defaults, &UserDefaults::writeFailed);
    LogCapture log;

    // With an interval set, setValue returns true because the write has not been tried yet.
    EXPECT_TRUE(defaults.setValue(QStringLiteral("level"), qint64(1)));
    ASSERT_TRUE(failed.wait(10000));
    // The signal's first argument is the same text that lastWriteError() returns.
    EXPECT_EQ(failed.first().first().toString(), defaults.lastWriteError());
    EXPECT_EQ(defaults.integerValue(QStringLiteral("level")), 1);
    EXPECT_TRUE(defaults.isUnsaved(QStringLiteral("level")));
    // Too large is refused at once, as without the interval, not left to fail every write.
    EXPECT_FALSE(
        defaults.setValue(QStringLiteral("huge"), QString(UserDefaults::maximumFileSize, u'a')));
    EXPECT_FALSE(defaults.contains(QStringLiteral("huge")));

    ASSERT_TRUE(QFile::remove(folder));
    // With the blocker gone, synchronize() writes the change that was kept after the failure.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(UserDefaults(filePath).integerValue(QStringLiteral("level")), 1);
}

} // namespace
} // namespace tonewell
