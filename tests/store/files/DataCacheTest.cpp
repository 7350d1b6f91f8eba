/*
 * Tests DataCache, a keyed store of raw bytes or JSON kept in memory and mirrored to one file per
 * key, in a folder named after the cache. Writes return at once and reach disk later on a worker.
 * cleanExpiredDiskCache runs behind the queued writes, so tests call it to wait until the files
 * exist. Time comes from a clock the fixture controls, which lets tests age entries past seven
 * days or order files by age without real waiting. Reads fall back from memory to the file, and an
 * expired or unparsable entry reads as absent.
 */
#include "store/DataCache.h"

#include "support/TestAudio.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace tonewell {
namespace {

// Seconds in one day: 86400.
constexpr qint64 day = 24 * 3600;

/// Writes are queued; the cleaning pass runs behind them on the same worker and waits.
void waitForWrites(DataCache& cache) {
    cache.cleanExpiredDiskCache();
}

// A key's file name is the lowercase hex SHA-256 of its UTF-8 bytes, so any key, even a URL, gives
// a 64-character name with no path separators.
QString hashName(const QString& key) {
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

class DataCacheTest : public ::testing::Test {
protected:
    // Fails early if the temporary folder could not be made, since every test writes under it.
    void SetUp() override { ASSERT_TRUE(m_temp.isValid()); }

    // Every cache shares the root and the fixture's clock; caches with the same name share a
    // folder and so read each other's files.
    std::unique_ptr<DataCache> makeCache(const QString& name = QStringLiteral("default")) {
        return std::make_unique<DataCache>(
            name, root(), [this] { return QDateTime::fromSecsSinceEpoch(m_now.load(), Qt::UTC); });
    }
    QString root() const { return m_temp.path() + QStringLiteral("/cache"); }
    void advance(qint64 seconds) { m_now += seconds; }

    QTemporaryDir m_temp;
    // The clock the cache sees, in seconds since the epoch; advance moves it forward so entries
    // age without real waiting.
    std::atomic<qint64> m_now{1'700'000'000};
};

TEST_F(DataCacheTest, keepsOneFilePerKeyUnderItsNamedFolder) {
    const auto cache = makeCache();
    EXPECT_EQ(cache->name(), QStringLiteral("default"));
    // The folder is the root followed by org.tonewell.cache. and the cache name.
    EXPECT_EQ(cache->cachePath(), root() + QStringLiteral("/org.tonewell.cache.default"));

    const auto key = QStringLiteral("https://radio.example/json/stations/bycountry/France");
    cache->storeData(key, "payload");
    // The read is served from memory before the write has reached disk.
    EXPECT_EQ(cache->data(key), QByteArray("payload"));
    waitForWrites(*cache);

    // Hidden files are listed too, so a leftover temporary file would make this list longer than
    // one.
    const auto files = QDir(cache->cachePath()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files, QStringList{hashName(key)});
}

TEST_F(DataCacheTest, roundTripsJsonAndDataThroughMemoryAndDisk) {
    const QJsonValue values[] = {
        QJsonObject{{QStringLiteral("name"), QStringLiteral("Jazz FM")},
                    {QStringLiteral("votes"), 12}},
        QJsonArray{1, QStringLiteral("two"), QJsonObject{}},
        QJsonArray{},
        QStringLiteral("text with \"quotes\" and ünïcode"),
        3.25,
        true,
        QJsonValue(QJsonValue::Null),
    };
    // Ten bytes including a zero byte; the explicit length keeps the bytes that follow the zero.
    QByteArray binary("\0\x01\xff\nbinary", 10);
    {
        const auto cache = makeCache();
        for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
            cache->storeJson(QStringLiteral("json%1").arg(i), values[i]);
        cache->storeData(QStringLiteral("raw"), binary);

        for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
            EXPECT_EQ(cache->jsonValue(QStringLiteral("json%1").arg(i)), values[i]) << i;
        EXPECT_EQ(cache->data(QStringLiteral("raw")), binary);
        EXPECT_EQ(cache->data(QStringLiteral("missing")), std::nullopt);
        EXPECT_EQ(cache->jsonValue(QStringLiteral("missing")), std::nullopt);
    }
    // A new instance has an empty memory: everything comes from the files.
    const auto reopened = makeCache();
    for (int i = 0; i < static_cast<int>(std::size(values)); ++i)
        EXPECT_EQ(reopened->jsonValue(QStringLiteral("json%1").arg(i)), values[i]) << i;
    EXPECT_EQ(reopened->data(QStringLiteral("raw")), binary);

    // Another name is another folder.
    EXPECT_EQ(makeCache(QStringLiteral("other"))->data(QStringLiteral("raw")), std::nullopt);
}

TEST_F(DataCacheTest, laterWriteReplacesEarlier) {
    const auto cache = makeCache();
    cache->storeData(QStringLiteral("k"), "one");
    cache->storeData(QStringLiteral("k"), "two");
    // Memory already holds the later value.
    EXPECT_EQ(cache->data(QStringLiteral("k")), QByteArray("two"));
    waitForWrites(*cache);
    // The writes reach disk in order, so the file ends up holding the second value.
    EXPECT_EQ(makeCache()->data(QStringLiteral("k")), QByteArray("two"));
}

TEST_F(DataCacheTest, entryThatIsNotJsonCountsAsAbsent) {
    const auto cache = makeCache();
    // Truncated objects, empty text, comma-separated values and stray brackets all fail to parse,
    // while data still returns the raw bytes.
    const QByteArray texts[] = {"{not json", "", "1, 2", "[1]]", "]["};
    for (const auto& text : texts) {
        cache->storeData(QStringLiteral("k"), text);
        EXPECT_EQ(cache->jsonValue(QStringLiteral("k")), std::nullopt) << text.toStdString();
        EXPECT_EQ(cache->data(QStringLiteral("k")), text);
    }
    // Surrounding whitespace is allowed, so this parses as the array [1, 2].
    cache->storeData(QStringLiteral("k"), " [1, 2] ");
    EXPECT_EQ(cache->jsonValue(QStringLiteral("k")), QJsonValue(QJsonArray{1, 2}));
}

TEST_F(DataCacheTest, entriesExpireAfterSevenDaysEvenBeforeCleaning) {
    const auto cache = makeCache();
    cache->storeJson(QStringLiteral("old"), QJsonArray{1});
    advance(3 * day);
    cache->storeJson(QStringLiteral("newer"), QJsonArray{2});
    // Now old has aged 3*86400 + 4*86400 - 1 = 604799 seconds, one second short of seven days, and
    // newer has aged one second short of four days.
    advance(4 * day - 1);

    // Exactly-not-yet seven days old: still there, in memory and on disk.
    EXPECT_EQ(cache->jsonValue(QStringLiteral("old")), QJsonValue(QJsonArray{1}));
    waitForWrites(*cache);
    EXPECT_EQ(makeCache()->jsonValue(QStringLiteral("old")), QJsonValue(QJsonArray{1}));

    // Two seconds later old has aged 604801 seconds and reads as absent, both here and in a fresh
    // instance. newer, about four days old, stays.
    advance(2);
    EXPECT_EQ(cache->jsonValue(QStringLiteral("old")), std::nullopt);
    EXPECT_EQ(makeCache()->data(QStringLiteral("old")), std::nullopt);
    EXPECT_EQ(cache->jsonValue(QStringLiteral("newer")), QJsonValue(QJsonArray{2}));
}

TEST_F(DataCacheTest, cleaningRemovesOnlyExpiredFiles) {
    const auto cache = makeCache();
    cache->storeData(QStringLiteral("old"), "a");
    advance(5 * day);
    cache->storeData(QStringLiteral("fresh"), "b");
    waitForWrites(*cache);
    // Now old is 8 days old and fresh is 3 days old.
    advance(3 * day);

    // A second instance over the same folder holds neither entry in memory: its pass works
    // from the files alone.
    const auto other = makeCache();
    other->cleanExpiredDiskCache();
    EXPECT_EQ(QDir(cache->cachePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{hashName(QStringLiteral("fresh"))});
    // Neither instance serves old any more, while fresh is still served.
    EXPECT_EQ(cache->data(QStringLiteral("old")), std::nullopt);
    EXPECT_EQ(other->data(QStringLiteral("old")), std::nullopt);
    EXPECT_EQ(cache->data(QStringLiteral("fresh")), QByteArray("b"));

    // Five more days make fresh 8 days old, so the next pass removes the last file.
    advance(5 * day);
    other->cleanExpiredDiskCache();
    EXPECT_TRUE(QDir(cache->cachePath()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(cache->data(QStringLiteral("fresh")), std::nullopt);
}

TEST_F(DataCacheTest, diskSizeLimitRemovesOldestFilesFirst) {
    const auto cache = makeCache();
    // A limit of 0 removes nothing by size, so all three files, 300 bytes in total, stay.
    EXPECT_EQ(cache->maxDiskCacheSize(), 0);
    for (const auto* key : {"a", "b", "c"}) {
        cache->storeData(QString::fromLatin1(key), QByteArray(100, 'x'));
        // Sixty seconds between writes give the files a clear age order: a is the oldest and c the
        // newest.
        advance(60);
    }
    cache->cleanExpiredDiskCache();
    EXPECT_EQ(QDir(cache->cachePath()).entryList(QDir::Files).size(), 3);

    // 300 bytes exceed 250, so the pass deletes the oldest file, a. The remaining 200 bytes fit,
    // and b and c stay.
    cache->setMaxDiskCacheSize(250);
    cache->cleanExpiredDiskCache();
    auto files = QDir(cache->cachePath()).entryList(QDir::Files);
    files.sort();
    QStringList expected{hashName(QStringLiteral("b")), hashName(QStringLiteral("c"))};
    expected.sort();
    EXPECT_EQ(files, expected);
}

TEST_F(DataCacheTest, concurrentWritersLeaveReadableEntries) {
    constexpr int perThread = 200;
    std::atomic<int> mismatches{0};
    {
        const auto cache = makeCache();
        // Each thread writes its own keys plus one key both threads share, then reads both back.
        const auto writer = [&](int id) {
            for (int i = 0; i < perThread; ++i) {
                const auto key = QStringLiteral("t%1-%2").arg(id).arg(i);
                const auto value =
                    QJsonObject{{QStringLiteral("thread"), id}, {QStringLiteral("i"), i}};
                cache->storeJson(key, value);
                cache->storeJson(QStringLiteral("shared"), value);
                // A read right after a write from the same thread sees it.
                if (cache->jsonValue(key) != QJsonValue(value))
                    ++mismatches;
                if (!cache->jsonValue(QStringLiteral("shared")))
                    ++mismatches;
            }
        };
        std::thread first(writer, 1);
        std::thread second(writer, 2);
        first.join();
        second.join();
        EXPECT_EQ(mismatches.load(), 0);

        // Each thread's last write sets i to 199, so whichever thread wrote shared last, i equals
        // perThread - 1.
        const auto last = cache->jsonValue(QStringLiteral("shared"));
        ASSERT_TRUE(last && last->isObject());
        EXPECT_EQ(last->toObject().value(QStringLiteral("i")).toInt(), perThread - 1);
    }

    // Everything reached the disk whole: a fresh instance reads every entry back.
    const auto reopened = makeCache();
    for (int id = 1; id <= 2; ++id) {
        for (int i = 0; i < perThread; ++i) {
            const auto value = reopened->jsonValue(QStringLiteral("t%1-%2").arg(id).arg(i));
            ASSERT_TRUE(value) << id << ' ' << i;
            EXPECT_EQ(value->toObject().value(QStringLiteral("i")).toInt(), i);
        }
    }
    const auto shared = reopened->jsonValue(QStringLiteral("shared"));
    ASSERT_TRUE(shared && shared->isObject());
    EXPECT_EQ(shared->toObject().value(QStringLiteral("i")).toInt(), perThread - 1);
    // Two threads times 200 own keys, plus the shared key, make 401 files, with no partial files
    // left over.
    EXPECT_EQ(QDir(reopened->cachePath()).entryList(QDir::Files | QDir::Hidden).size(),
              2 * perThread + 1);
}

TEST_F(DataCacheTest, aFolderThatCannotBeCreatedIsLogged) {
    // A file where the cache root should be.
    QFile blocker(root());
    // A regular file at the root path stops the cache folder from being created.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    test::LogCapture log;
    const auto cache = makeCache();
    cache->storeData(QStringLiteral("k"), "v");
    // The entry still serves from memory for this session.
    EXPECT_EQ(cache->data(QStringLiteral("k")), QByteArray("v"));
    // Waits for the queued write, so its failure has been logged before the lines are checked.
    cache->cleanExpiredDiskCache();

    bool logged = false;
    for (const auto& line : log.lines())
        logged |= line.startsWith(QStringLiteral("DataCache: Error while creating cache folder: "));
    EXPECT_TRUE(logged) << log.lines().join(u'\n').toStdString();
    // The cache leaves the blocking file in place.
    EXPECT_TRUE(QFileInfo(root()).isFile());
}

} // namespace
} // namespace tonewell
