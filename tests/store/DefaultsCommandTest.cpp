/*
 * Drives the text command that lists, reads, writes and deletes raw store entries, checking its
 * exit code and what it writes to each stream. run gathers the output and error streams into
 * strings through QTextStream, so each test sees exactly what a user would see. Values are given
 * and printed as JSON. The tests pin the exit code to 0 on success, 1 when a key is absent or the
 * file cannot be written, and 2 for a usage error, which also leaves the store untouched.
 */
#include "store/DefaultsCommand.h"

#include "platform/defaults/QtPrinters.h"
#include "platform/defaults/UserDefaults.h"
#include "store/DefaultManager.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

struct Result {
    int code;
    QString out;
    QString err;
};

class DefaultsCommandTest : public ::testing::Test {
protected:
    // Every call shares the fixture's manager, so values set by one run are visible to the next.
    Result run(const QStringList& args) {
        Result result{0, {}, {}};
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        result.code = runDefaultsCommand(m_manager, args, out, err);
        return result;
    }
    // Lets tests write argument lists as string literals; each literal is decoded as UTF-8.
    Result run(std::initializer_list<const char*> args) {
        QStringList list;
        for (const char* arg : args) {
            list.append(QString::fromUtf8(arg));
        }
        return run(list);
    }

    QString path() const { return m_dir.filePath(QStringLiteral("defaults.plist")); }

    QTemporaryDir m_dir;
    UserDefaults m_defaults{path()};
    DefaultManager m_manager{m_defaults};
};

TEST_F(DefaultsCommandTest, SetGetAndDeleteAValue) {
    struct Case {
        const char* json;
        const char* printed;
    };
    // Integers print without a decimal point and doubles always with one, so the stored type
    // survives a round trip: 7.0 and 1e2 are doubles and print as 7.0 and 100.0. Surrounding
    // spaces are dropped, arrays print compactly and object keys come out sorted.
    const std::vector<Case> cases{
        {"7", "7"},
        {"7.0", "7.0"},
        {"1e2", "100.0"},
        {"true", "true"},
        {" \"DE\" ", "\"DE\""},
        {"[1.5, -2, 0]", "[1.5,-2,0]"},
        {"{\"b\": [], \"a\": \"x\"}", "{\"a\":\"x\",\"b\":[]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const Result set = run({"set", "someKey", c.json});
        EXPECT_EQ(set.code, 0);
        EXPECT_TRUE(set.out.isEmpty());
        EXPECT_TRUE(set.err.isEmpty());
        const Result get = run({"get", "someKey"});
        EXPECT_EQ(get.code, 0);
        EXPECT_EQ(get.out, QString::fromUtf8(c.printed) + QLatin1Char('\n'));
    }

    // After a delete, get exits 1 with both streams empty, and deleting an already absent key
    // still succeeds.
    EXPECT_EQ(run({"delete", "someKey"}).code, 0);
    const Result absent = run({"get", "someKey"});
    EXPECT_EQ(absent.code, 1);
    EXPECT_TRUE(absent.out.isEmpty());
    EXPECT_TRUE(absent.err.isEmpty());
    EXPECT_EQ(run({"delete", "someKey"}).code, 0);
}

TEST_F(DefaultsCommandTest, SetValuesReachTheFileWithTheirTypes) {
    // The JSON number form decides the stored type: 9 is kept as a 64-bit integer and 120.0 as a
    // double. The manager's float getters accept both.
    ASSERT_EQ(run({"set", "bassboosterValueKey", "9"}).code, 0);
    ASSERT_EQ(run({"set", "volumeboosterValueKey", "120.0"}).code, 0);
    ASSERT_EQ(run({"set", "equalizerArrayValueKey", "[1, 2.5, -3]"}).code, 0);

    UserDefaults reloaded(path());
    const DefaultManager manager(reloaded);
    EXPECT_EQ(reloaded.value(DefaultManager::bassboosterValueKey).typeId(), QMetaType::LongLong);
    EXPECT_EQ(manager.bassBoostValue(), 9.0f);
    EXPECT_EQ(reloaded.value(DefaultManager::volumeboosterValueKey).typeId(), QMetaType::Double);
    EXPECT_EQ(manager.equalizerBandGains(), (QVector<float>{1.0f, 2.5f, -3.0f}));
}

TEST_F(DefaultsCommandTest, ListPrintsStoredKeysSorted) {
    // An empty store lists nothing, not even a newline.
    EXPECT_EQ(run({"list"}).out, QString());
    ASSERT_EQ(run({"set", "b", "2.5"}).code, 0);
    ASSERT_EQ(run({"set", "a", "\"x y\""}).code, 0);
    const Result list = run({"list"});
    EXPECT_EQ(list.code, 0);
    // Prints one line per key, with key and value separated by a tab and keys sorted, whatever
    // order they were set in.
    EXPECT_EQ(list.out, QStringLiteral("a\t\"x y\"\nb\t2.5\n"));
}

TEST_F(DefaultsCommandTest, BadInvocationsAreUsageErrors) {
    // Covers a missing or unknown verb, wrong argument counts, text that is not JSON, and null at
    // the top level or inside an array. It also covers a string holding a NUL character, an empty
    // key, and a key containing a tab, which would break the tab-separated list output.
    const std::vector<QStringList> cases{
        {},
        {QStringLiteral("frobnicate")},
        {QStringLiteral("list"), QStringLiteral("extra")},
        {QStringLiteral("get")},
        {QStringLiteral("get"), QStringLiteral("a"), QStringLiteral("b")},
        {QStringLiteral("set"), QStringLiteral("key")},
        {QStringLiteral("set"), QStringLiteral("key"), QStringLiteral("1"), QStringLiteral("2")},
        {QStringLiteral("set"), QStringLiteral("key"), QStringLiteral("not json")},
        {QStringLiteral("set"), QStringLiteral("key"), QStringLiteral("[1,")},
        {QStringLiteral("set"), QStringLiteral("key"), QStringLiteral("null")},
        {QStringLiteral("set"), QStringLiteral("key"), QStringLiteral("[1, null]")},
        {QStringLiteral("set"), QStringLiteral("key"), QStringLiteral("\"a\\u0000b\"")},
        {QStringLiteral("set"), QString(), QStringLiteral("1")},
        {QStringLiteral("set"), QStringLiteral("two\tfields"), QStringLiteral("1")},
        {QStringLiteral("delete")},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const Result result = run(args);
        EXPECT_EQ(result.code, 2);
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_TRUE(result.err.contains(QStringLiteral("usage: tonewell defaults")));
    }
    // Rejected commands write nothing: no key is stored and the file is never created.
    EXPECT_TRUE(m_defaults.keys().isEmpty());
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(DefaultsCommandTest, UnwritableFileFailsAndSaysWhy) {
    // A file where the folder should be makes every write fail.
    const QString folder = m_dir.filePath(QStringLiteral("config"));
    {
        // The scope closes the blocking file before the store tries to use the path.
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    UserDefaults defaults(folder + QStringLiteral("/defaults.plist"));
    DefaultManager manager(defaults);
    for (const QStringList& args :
         {QStringList{QStringLiteral("set"), QStringLiteral("key"), QStringLiteral("1")},
          QStringList{QStringLiteral("delete"), QStringLiteral("key")}}) {
        SCOPED_TRACE(args.join(u' ').toStdString());
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        // Both set and delete fail with code 1 and an error naming the file and the folder that
        // could not be created.
        EXPECT_EQ(runDefaultsCommand(manager, args, outStream, errStream), 1);
        EXPECT_EQ(err,
                  QStringLiteral("tonewell defaults: the change was not saved: cannot write ") +
                      folder + QStringLiteral("/defaults.plist: cannot create folder ") + folder +
                      u'\n');
    }
}

TEST_F(DefaultsCommandTest, AValueTooLargeForTheFileIsAUsageError) {
    ASSERT_EQ(run({"set", "keep", "1"}).code, 0);
    // The string alone is maximumFileSize characters long, so with its quotes the saved file would
    // exceed the limit.
    const QString big = u'"' + QString(UserDefaults::maximumFileSize, u'a') + u'"';
    const Result result = run({QStringLiteral("set"), QStringLiteral("big"), big});
    EXPECT_EQ(result.code, 2);
    EXPECT_TRUE(result.err.contains(QStringLiteral("cannot be stored")))
        << result.err.toStdString();
    // The rejected value leaves the file as it was: a fresh store over it still holds only keep.
    EXPECT_EQ(UserDefaults(path()).keys(), QStringList{QStringLiteral("keep")});
}

} // namespace
} // namespace tonewell
