#include "platform/files/FileName.h"

#include <gtest/gtest.h>

namespace tonewell {
namespace {

TEST(FileName, everyByteStringComesBackWholeAndUtf8DecodesAsQtDoes) {
    const QByteArray names[] = {
        "plain.wav",
        "caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5.flac", // valid UTF-8, up to four bytes
        "latin1 caf\xe9.wav",                             // a lone byte above 0x7F
        "\xff\xfe\x80",                                   // no lead byte at all
        "cut \xe2\x99",                                   // a sequence cut short at the end
        "\xc0\xaf overlong",                              // an overlong "/"
        "\xed\xb3\xbf cesu",                              // a surrogate spelled in UTF-8
        "\xf4\x90\x80\x80 beyond",                        // above U+10FFFF
    };
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        const QString decoded = FileName::decode(name);
        EXPECT_EQ(FileName::encode(decoded), name);
        if (QString::fromUtf8(name).toUtf8() == name) {
            EXPECT_EQ(decoded, QString::fromUtf8(name));
        }
    }
}

TEST(FileName, aLoneSurrogateThatIsNoEscapeEncodesAsTheReplacementCharacter) {
    const QString text = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b");
    EXPECT_EQ(FileName::encode(text), QByteArray("a\xef\xbf\xbd"
                                                 "b"));
}

} // namespace
} // namespace tonewell
