/*
 * Tests the support records and the system information collector without any network. The record
 * tests pin the JSON of UserInfo, UploadImageModel and UID byte for byte, including key order and
 * which keys drop out. They also check that awkward text survives a round trip and that only a
 * string uid parses. The collector tests give SystemInfoCollector a Sources struct pointing at
 * temporary files, a built environment and scripted reachability. They then check the device name,
 * OS version, size formatting, region and language, and each labelled line from collect().
 */
#include "support/SupportRecords.h"
#include "support/SystemInfoCollector.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell::support {
namespace {

using namespace Qt::StringLiterals;

SystemInfo sampleInfo() {
    // Initialised by position, so the eleven lines must follow SystemInfo's member order, which is
    // also the key order of the JSON below.
    return {u"App Name: Tonewell"_s,
            u"App Version: v0.1.0 (abc1234)"_s,
            u"Device: LENOVO ThinkPad X1"_s,
            u"OS Version: Debian GNU/Linux 12 (bookworm), Linux 6.1.0"_s,
            u"Storage: 12.5 GB"_s,
            u"Total Songs: 0"_s,
            u"Connected Source: Apple Music"_s,
            u"Media & Apple Music Access: Disabled"_s,
            u"Connection Type: Wi-Fi"_s,
            u"Region: United States"_s,
            u"App Language: English"_s};
}

TEST(RecordsTest, ReportKeysInTableOrderAndOptionalKeysLeftOut) {
    UserInfo full;
    full.senderEmail = u"a@b.io"_s;
    full.setComplainText(u"It stops."_s);
    full.systemInfo = sampleInfo();
    full.images = {u"u1"_s, u"u2"_s};
    // Compared as raw bytes, so key order and escaping count, not just content.
    EXPECT_EQ(
        full.toJson(),
        R"j({"AppstoreAccount":"brightfold","AppName":"Tonewell","SenderEmail":"a@b.io",)j"
        R"j("SenderComplainText":"It stops.","SystemInfo":{"appName":"App Name: Tonewell",)j"
        R"j("appVersion":"App Version: v0.1.0 (abc1234)","device":"Device: LENOVO ThinkPad X1",)j"
        R"j("osVersion":"OS Version: Debian GNU/Linux 12 (bookworm), Linux 6.1.0",)j"
        R"j("memory":"Storage: 12.5 GB","appleMusicTotalSong":"Total Songs: 0",)j"
        R"j("playerCurrentSource":"Connected Source: Apple Music",)j"
        R"j("mediaAccessStatus":"Media & Apple Music Access: Disabled",)j"
        R"j("connectionType":"Connection Type: Wi-Fi","region":"Region: United States",)j"
        R"j("appLanguage":"App Language: English"},"images":["u1","u2"]})j");

    // Unticked, the placeholder as details, no screenshots: those keys are absent, not null.
    UserInfo bare;
    bare.senderEmail = u"a@b.io"_s;
    // Giving the placeholder as the complaint leaves SenderComplainText out, as if nothing was
    // written.
    bare.setComplainText(UserInfo::complainPlaceholder);
    EXPECT_EQ(bare.toJson(),
              R"j({"AppstoreAccount":"brightfold","AppName":"Tonewell","SenderEmail":"a@b.io"})j");

    // The extra parentheses keep the braced initializer's comma out of the macro's argument list.
    EXPECT_EQ((UploadImageModel{"QUJD", 2}.toJson()),
              R"j({"image":"QUJD","uploadedImageIndex":2})j");
    // The quote inside the uid must come out escaped.
    EXPECT_EQ(UID{u"x\"y"_s}.toJson(), R"j({"uid":"x\"y"})j");
}

TEST(RecordsTest, AwkwardTextArrivesEqualAfterParsing) {
    // Quotes, a backslash, a newline, a tab, a character outside the Basic Multilingual Plane, an
    // accented letter and a control character must each survive toJson and parsing unchanged.
    const QString text = u"He said \"stop\" \\ then\nnext line\tand a tab, 🎵 and é\u0001"_s;
    UserInfo report;
    report.senderEmail = u"q\"uote@x.io"_s;
    report.setComplainText(text);
    QJsonParseError error{};
    const QJsonObject parsed = QJsonDocument::fromJson(report.toJson(), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    EXPECT_EQ(parsed.value(u"SenderComplainText"_s).toString(), text);
    EXPECT_EQ(parsed.value(u"SenderEmail"_s).toString(), u"q\"uote@x.io"_s);
}

TEST(RecordsTest, UploadAnswerNeedsAStringUid) {
    // Only an object whose uid is a string gives a value, and extra keys are ignored; a number,
    // null, a missing key, an array, HTML or an empty body each give nullopt.
    const std::pair<QByteArray, std::optional<QString>> cases[] = {
        {R"j({"uid":"abc"})j", u"abc"_s},
        {R"j({"uid":"abc","other":1})j", u"abc"_s},
        {R"j({"uid":7})j", std::nullopt},
        {R"j({"uid":null})j", std::nullopt},
        {R"j({})j", std::nullopt},
        {R"j(["abc"])j", std::nullopt},
        {"<html>Bad Gateway</html>", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [body, expected] : cases) {
        const std::optional<UID> uid = UID::fromJson(body);
        // Compared as optional<QString> so a failure prints the offending body.
        EXPECT_EQ(uid ? std::optional<QString>(uid->uid) : std::nullopt, expected)
            << body.toStdString();
    }
}

void writeFile(const QString& path, const QByteArray& text) {
    // Creates parent directories first; the ASSERT below returns only from this helper, not from
    // the calling test.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(SystemInfoTest, DeviceNameSkipsFirmwarePlaceholders) {
    struct Case {
        const char* vendor; // nullptr: no file
        const char* product;
        const char* treeModel;
        const char* expected;
    };
    // Vendor and product are joined when both are real, and a product that already starts with the
    // vendor is kept once. Firmware placeholder strings are skipped, and the device-tree model is
    // used when no usable DMI name remains. With nothing usable the result is Unknown.
    const Case cases[] = {
        {"LENOVO\n", "20XW0055GE\n", nullptr, "LENOVO 20XW0055GE"},
        {"Dell Inc.\n", "Dell Inc. XPS 13 9310\n", nullptr, "Dell Inc. XPS 13 9310"},
        {"System manufacturer\n", "System Product Name\n", nullptr, "Unknown"},
        {"To Be Filled By O.E.M.\n", "To Be Filled By O.E.M.\n", "Raspberry Pi 4 Model B Rev 1.4",
         "Raspberry Pi 4 Model B Rev 1.4"},
        {nullptr, nullptr, "Pine64 PinePhone (1.2)\0", "Pine64 PinePhone (1.2)"},
        {"Default string\n", "Mini PC\n", nullptr, "Mini PC"},
        {"QEMU\n", "Standard PC (Q35 + ICH9, 2009)\n", nullptr,
         "QEMU Standard PC (Q35 + ICH9, 2009)"},
        {nullptr, nullptr, nullptr, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        QTemporaryDir dir;
        SystemInfoCollector::Sources sources;
        sources.dmiDirectory = dir.filePath(u"dmi"_s);
        // Per-case paths keep the machine's own firmware and device-tree files out of the result.
        sources.deviceTreeModels = {dir.filePath(u"model"_s)};
        if (c.vendor)
            writeFile(sources.dmiDirectory + u"/sys_vendor"_s, c.vendor);
        if (c.product)
            writeFile(sources.dmiDirectory + u"/product_name"_s, c.product);
        if (c.treeModel)
            writeFile(dir.filePath(u"model"_s), QByteArray(c.treeModel) + '\0');
        EXPECT_EQ(SystemInfoCollector(sources).deviceName(), QString::fromUtf8(c.expected));
    }
}

TEST(SystemInfoTest, OsVersionAndSizes) {
    QTemporaryDir dir;
    SystemInfoCollector::Sources sources;
    // The first path is missing, so the second is read; its PRETTY_NAME is joined with the kernel
    // release.
    sources.osReleaseFiles = {dir.filePath(u"missing"_s), dir.filePath(u"os-release"_s)};
    sources.kernelRelease = u"6.1.0-18-amd64"_s;
    writeFile(
        dir.filePath(u"os-release"_s),
        "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    // The first file that exists is the one read, as systemd does.
    EXPECT_EQ(SystemInfoCollector(sources).osVersion(),
              u"Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64"_s);
    // With no release file found, only the kernel part remains.
    sources.osReleaseFiles = {dir.filePath(u"missing"_s)};
    EXPECT_EQ(SystemInfoCollector(sources).osVersion(), u"Linux 6.1.0-18-amd64"_s);

    // Steps of 1024. Below 1 MiB the result is whole KB rounded down, so 1023 bytes gives 0 KB and
    // 1048575 gives 1023 KB. From 1 MiB it has one decimal, so 5,767,168 bytes gives 5.5 MB. GB is
    // the largest unit, so 1.5 TiB reads 1536.0 GB.
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0 KB"},
        {1023, "0 KB"},
        {1024, "1 KB"},
        {1048575, "1023 KB"},
        {1048576, "1.0 MB"},
        {5 * 1048576 + 524288, "5.5 MB"},
        {1073741824, "1.0 GB"},
        {1649267441664, "1536.0 GB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(SystemInfoCollector::formatSize(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(SystemInfoTest, RegionAndLanguageFromTheLocale) {
    struct Case {
        QMap<QString, QString> env;
        QStringList preferred;
        const char* region;
        const char* language;
    };
    // LC_ALL outranks LANG. LANGUAGE changes only the language, and is ignored under a C locale. A
    // C or POSIX locale, or none at all, falls back to United States and English, as does a locale
    // with no territory. An unknown territory gives USA. Preferred languages outrank both LANGUAGE
    // and LANG for the language.
    const Case cases[] = {
        {{{u"LANG"_s, u"de_DE.UTF-8"_s}}, {}, "Germany", "German"},
        {{{u"LANG"_s, u"en_US.UTF-8"_s}, {u"LC_ALL"_s, u"fr_CA.UTF-8"_s}}, {}, "Canada", "French"},
        {{{u"LANG"_s, u"en_GB.UTF-8"_s}, {u"LANGUAGE"_s, u"pt_BR:en"_s}},
         {},
         "United Kingdom",
         "Portuguese"},
        {{{u"LANG"_s, u"C.UTF-8"_s}, {u"LANGUAGE"_s, u"de"_s}}, {}, "United States", "English"},
        {{{u"LANG"_s, u"POSIX"_s}}, {}, "United States", "English"},
        {{}, {}, "United States", "English"},
        {{{u"LANG"_s, u"es"_s}}, {}, "United States", "Spanish"},
        {{{u"LANG"_s, u"en_ZZ.UTF-8"_s}}, {}, "USA", "English"},
        {{{u"LANG"_s, u"de_AT.UTF-8"_s}}, {u"ja-JP"_s}, "Austria", "Japanese"},
    };
    for (const Case& c : cases) {
        SystemInfoCollector::Sources sources;
        // An empty environment keeps the test machine's own locale from leaking in.
        sources.environment = QProcessEnvironment();
        for (auto it = c.env.begin(); it != c.env.end(); ++it)
            sources.environment.insert(it.key(), it.value());
        sources.preferredLanguages = c.preferred;
        const SystemInfoCollector collector(sources);
        EXPECT_EQ(collector.regionName(), QString::fromLatin1(c.region)) << c.region;
        EXPECT_EQ(collector.languageName(), QString::fromLatin1(c.language)) << c.language;
    }
}

TEST(SystemInfoTest, LinesFromTheirSources) {
    struct Case {
        int songs;
        bool access;
        bool radio;
        net::ConnectionType type;
        const char* songLine;
        const char* sourceLine;
        const char* accessLine;
        const char* connectionLine;
    };
    // One song takes the singular "Song"; the radio flag alone switches the source line; the
    // connection line follows the scripted type.
    const Case cases[] = {
        {0, false, false, net::ConnectionType::WiFi, "Total Songs: 0",
         "Connected Source: Apple Music", "Media & Apple Music Access: Disabled",
         "Connection Type: Wi-Fi"},
        {1, true, true, net::ConnectionType::Cellular, "Total Song: 1", "Connected Source: Radio",
         "Media & Apple Music Access: Enabled", "Connection Type: Cellular"},
        {2, true, false, net::ConnectionType::Offline, "Total Songs: 2",
         "Connected Source: Apple Music", "Media & Apple Music Access: Enabled",
         "Connection Type: Offline"},
    };
    QTemporaryDir documents;
    for (const Case& c : cases) {
        net::ScriptedReachability reachability(true, c.type);
        SystemInfoCollector::Sources sources;
        // Captures c by reference, which is fine because the collector is used only within this
        // iteration.
        sources.library = [&c] { return LibraryFacts{c.songs, c.access}; };
        sources.radioIsCurrentSource = c.radio;
        sources.reachability = &reachability;
        sources.documentsDirectory = documents.path();
        sources.version = u"0.1.0 (abc1234)"_s;
        const SystemInfo info = SystemInfoCollector(sources).collect();
        EXPECT_EQ(info.appleMusicTotalSong, QString::fromLatin1(c.songLine));
        EXPECT_EQ(info.playerCurrentSource, QString::fromLatin1(c.sourceLine));
        EXPECT_EQ(info.mediaAccessStatus, QString::fromLatin1(c.accessLine));
        EXPECT_EQ(info.connectionType, QString::fromLatin1(c.connectionLine));
        EXPECT_EQ(info.appName, u"App Name: Tonewell"_s);
        EXPECT_EQ(info.appVersion, u"App Version: v0.1.0 (abc1234)"_s);
        EXPECT_TRUE(info.memory.startsWith(u"Storage: "_s));
        EXPECT_NE(info.memory, u"Storage: 0 KB"_s) << "a real folder has some free space";
    }
    // No reachability to ask: the type cannot be read.
    EXPECT_EQ(SystemInfoCollector({}).collect().connectionType, u"Connection Type: Unknown"_s);
    // With no version in Sources the collector falls back to 1.0.0.
    EXPECT_EQ(SystemInfoCollector({}).collect().appVersion, u"App Version: v1.0.0"_s);
}

} // namespace
} // namespace tonewell::support
