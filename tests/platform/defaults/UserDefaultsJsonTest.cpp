/*
 * Tests UserDefaults' static JSON conversion in both directions. toJson must keep a value's type
 * visible in its text, so whole doubles print with ".0" and map keys come out sorted. fromJson
 * must give integers as qint64, numbers with a fraction or exponent as double, and null as a valid
 * null value. Any text that is not exactly one JSON value must read as an invalid QVariant.
 * Printed values must read back with the same type and value.
 */
#include "platform/defaults/QtPrinters.h"
#include "platform/defaults/UserDefaults.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

// 7.0 prints as "7.0" and qint64 7 as "7", which keeps integers and doubles apart; the map with
// keys b, a prints with a first.
TEST(UserDefaultsJson, ValuesPrintAsJsonThatKeepsTheirType) {
    const std::vector<std::pair<QVariant, QString>> cases{
        {true, QStringLiteral("true")},
        {false, QStringLiteral("false")},
        {qint64(7), QStringLiteral("7")},
        {qint64(-1), QStringLiteral("-1")},
        {7.0, QStringLiteral("7.0")},
        {2.5, QStringLiteral("2.5")},
        {0.1, QStringLiteral("0.1")},
        {1e300, QStringLiteral("1e+300")},
        {123456789012345678.0, QStringLiteral("123456789012345680.0")},
        {QStringLiteral("a\"b\\c\n\t\u0001é"), QStringLiteral("\"a\\\"b\\\\c\\n\\t\\u0001é\"")},
        {QByteArray("\x00\xff", 2), QStringLiteral("\"AP8=\"")},
        {QDateTime(QDate(2026, 12, 12), QTime(15, 30), Qt::UTC),
         QStringLiteral("\"2026-12-12T15:30:00.000Z\"")},
        {QVariantList{qint64(1), 2.0, QStringLiteral("x"), QVariantList{}},
         QStringLiteral("[1,2.0,\"x\",[]]")},
        {QVariantMap{{QStringLiteral("b"), qint64(1)}, {QStringLiteral("a"), QVariantMap{}}},
         QStringLiteral("{\"a\":{},\"b\":1}")},
    };
    for (const auto& [value, json] : cases) {
        // Both the value and the text must match exactly, including the escaping of quotes,
        // backslashes and control characters.
        EXPECT_EQ(UserDefaults::toJson(value), json);
    }
}

TEST(UserDefaultsJson, TextReadsIntoTypedValues) {
    const std::vector<std::pair<QString, QVariant>> cases{
        {QStringLiteral("7"), qint64(7)},
        {QStringLiteral(" -12 \n"), qint64(-12)},
        {QStringLiteral("-0"), qint64(0)},
        {QStringLiteral("7.0"), 7.0},
        {QStringLiteral("1e2"), 100.0},
        {QStringLiteral("1E-2"), 0.01},
        {QStringLiteral("12345678901234567890"), 12345678901234567890.0},
        {QStringLiteral("true"), true},
        {QStringLiteral("\"caf\\u00e9 \\ud83c\\udfb5 \\\"q\\\" \\/\""),
         QStringLiteral("café \U0001F3B5 \"q\" /")},
        {QStringLiteral("[1, 2.5, [\"a\"]]"),
         QVariantList{qint64(1), 2.5, QVariantList{QStringLiteral("a")}}},
        {QStringLiteral("{\"a\": [1.0], \"b\": {}}"),
         QVariantMap{{QStringLiteral("a"), QVariantList{1.0}},
                     {QStringLiteral("b"), QVariantMap{}}}},
    };
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json.toStdString());
        const QVariant value = UserDefaults::fromJson(json);
        // The type is checked separately, since QVariant equality compares numbers of different
        // types by value and would let 7 and 7.0 pass.
        EXPECT_EQ(value.typeId(), expected.typeId()) << value.typeName();
        EXPECT_EQ(value, expected);
        if (value.typeId() == QMetaType::QVariantList) {
            // Only the list case reaches here, and its second element, 2.5, must be a double.
            EXPECT_EQ(value.toList().at(1).typeId(), QMetaType::Double);
        }
    }
    EXPECT_TRUE(UserDefaults::fromJson(QStringLiteral("null")).isNull());
    // null reads as a null but valid QVariant, which keeps it apart from the invalid result of
    // unreadable text.
    EXPECT_TRUE(UserDefaults::fromJson(QStringLiteral("null")).isValid());
}

TEST(UserDefaultsJson, TextThatIsNotOneJsonValueReadsInvalid) {
    const QStringList cases{
        QString(),
        QStringLiteral("   "),
        QStringLiteral("nope"),
        QStringLiteral("tru"),
        QStringLiteral("1 2"),
        QStringLiteral("[1,"),
        QStringLiteral("[1,]"),
        QStringLiteral("{\"a\":1,}"),
        QStringLiteral("{a:1}"),
        QStringLiteral("01"),
        QStringLiteral("1."),
        QStringLiteral("+1"),
        QStringLiteral(".5"),
        QStringLiteral("1e400"),
        QStringLiteral("\"unterminated"),
        QStringLiteral("\"bad \\x escape\""),
        QStringLiteral("\"\\u12g4\""),
        QStringLiteral("\"raw\nline\""),
        QStringLiteral("[1] [2]"),
        QStringLiteral("NaN"),
        QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']')),
    };
    for (const QString& text : cases) {
        // Only the first 40 characters go into the trace, so the deep-nesting case does not flood
        // the output.
        SCOPED_TRACE(text.left(40).toStdString());
        EXPECT_FALSE(UserDefaults::fromJson(text).isValid());
    }
}

TEST(UserDefaultsJson, PrintedValuesReadBackUnchanged) {
    const QVariantList values{
        true,
        qint64(-3),
        7.0,
        0.1,
        1e-7,
        QStringLiteral("tab\there \"quoted\" \u0002"),
        QVariantList{1.5, qint64(2), QVariantMap{{QStringLiteral("k"), false}}},
    };
    for (const QVariant& value : values) {
        const QString json = UserDefaults::toJson(value);
        SCOPED_TRACE(json.toStdString());
        const QVariant back = UserDefaults::fromJson(json);
        // Type and value are both checked: 7.0 has to stay a double and -3 has to stay a qint64.
        EXPECT_EQ(back.typeId(), value.typeId());
        EXPECT_EQ(back, value);
    }
}

} // namespace
} // namespace tonewell
