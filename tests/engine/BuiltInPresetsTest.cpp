/*
 * Checks the preset list that BuiltInPresets::load reads by default, and how load copes with
 * damaged plist files. A shipped list must begin with Flat and use distinct names. Each preset
 * must carry seven gains within ±12 dB, written exactly as GainText::format writes them. Damaged
 * files give an empty list, while damaged entries keep their place with a default name and no
 * gains.
 */
#include "engine/BuiltInPresets.h"

#include "engine/GainText.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

TEST(BuiltInPresetsTest, TheShippedListStartsFlatAndStaysWithinTwelveDecibels) {
    const QList<BuiltInPreset> presets = BuiltInPresets::load();
    ASSERT_GE(presets.size(), 16);
    ASSERT_LE(presets.size(), 20);
    EXPECT_EQ(presets[0].name, QStringLiteral("Flat"));
    EXPECT_EQ(presets[0].eqSet, QStringLiteral("0.0|0.0|0.0|0.0|0.0|0.0|0.0"));
    QSet<QString> names;
    for (const BuiltInPreset& preset : presets) {
        const std::string name = preset.name.toStdString();
        EXPECT_NE(preset.name, BuiltInPresets::unnamed);
        EXPECT_FALSE(names.contains(preset.name)) << name;
        names.insert(preset.name);
        // eqSet is optional; each shipped preset must have one before it is parsed.
        ASSERT_TRUE(preset.eqSet) << name;
        const QVector<float> gains = GainText::parse(*preset.eqSet);
        EXPECT_EQ(gains.size(), 7) << name;
        for (float gain : gains)
            EXPECT_LE(std::abs(gain), 12.0f) << name;
        // Parsing and then formatting must give back the stored text exactly, as with Flat's
        // "0.0|0.0|0.0|0.0|0.0|0.0|0.0".
        EXPECT_EQ(GainText::format(gains), *preset.eqSet) << name << ": written as we write gains";
    }
}

TEST(BuiltInPresetsTest, DamagedFilesGiveEmptyListsAndDamagedEntriesDefaults) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Writes the bytes to a file in the temporary directory and returns its path; the directory
    // and its files go when dir leaves scope.
    const auto file = [&](const char* name, const QByteArray& bytes) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return path;
    };
    // A missing file, cut-off XML and a top-level dict instead of an array each give an empty
    // list.
    EXPECT_TRUE(BuiltInPresets::load(dir.filePath(QStringLiteral("missing.plist"))).isEmpty());
    EXPECT_TRUE(BuiltInPresets::load(file("garbage.plist", "<plist><arr")).isEmpty());
    EXPECT_TRUE(BuiltInPresets::load(file("dict.plist", "<plist><dict><key>Name</key>"
                                                        "<string>A</string></dict></plist>"))
                    .isEmpty());

    const QList<BuiltInPreset> presets = BuiltInPresets::load(
        file("entries.plist", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><array>"
                              "<dict><key>Name</key><integer>3</integer>"
                              "<key>EQset</key><string>1.0|2.0</string></dict>"
                              "<string>not a dictionary</string>"
                              "<dict><key>Name</key><string>No gains</string></dict>"
                              "</array></plist>"));
    // An integer Name falls back to "Preset name" but keeps its gains. A non-dictionary element
    // gets the default name and no gains. A dict without EQset keeps its name and has no gains.
    ASSERT_EQ(presets.size(), 3) << "every element keeps its place";
    EXPECT_EQ(presets[0].name, QStringLiteral("Preset name"));
    EXPECT_EQ(presets[0].eqSet, QStringLiteral("1.0|2.0"));
    EXPECT_EQ(presets[1].name, QStringLiteral("Preset name"));
    EXPECT_FALSE(presets[1].eqSet);
    EXPECT_EQ(presets[2].name, QStringLiteral("No gains"));
    EXPECT_FALSE(presets[2].eqSet);
}

} // namespace
} // namespace tonewell
