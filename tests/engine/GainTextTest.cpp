/*
 * Checks GainText, which joins gains into '|'-separated text and reads them back, plus timeText
 * from PlayerTime. Each test runs a table of cases through one call, so a new case needs only a
 * new row.
 */
#include "engine/GainText.h"

#include "store/PlayerTime.h"

#include <clocale>
#include <gtest/gtest.h>
#include <random>

namespace tonewell {
namespace {

TEST(GainText, WritesShortestDecimalWithFractionPart) {
    const struct {
        std::vector<float> gains;
        const char* text;
    } cases[] = {
        {{0.0f, -3.5f, 12.25f}, "0.0|-3.5|12.25"},
        {{0.1f, -24.0f, 24.0f}, "0.1|-24.0|24.0"},
        {{1.0f / 3.0f}, "0.33333334"},
        {{-0.0f}, "-0.0"},
        {{}, ""},
    };
    // Every value keeps a fraction part, so 24 prints as 24.0 and -0.0 keeps its sign, while 1/3
    // gets just enough digits to give back the same float.
    for (const auto& c : cases)
        EXPECT_EQ(GainText::format(c.gains), QString::fromLatin1(c.text));
}

TEST(GainText, ReadsSkippingPiecesThatDoNotParseCompletely) {
    const struct {
        const char* text;
        QVector<float> gains;
    } cases[] = {
        {"0.0|-3.5|12.25", {0.0f, -3.5f, 12.25f}},
        {"1|2||3", {1.0f, 2.0f, 3.0f}},
        {"1| 2|\t3|\n4|5", {1.0f, 5.0f}},
        {"1.5x|abc|2,5|7", {7.0f}},
        {"+3.5|-0.25", {3.5f, -0.25f}},
        {"", {}},
        {"|||", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GainText::parse(QString::fromLatin1(c.text)), c.gains) << c.text;
    // A piece holding a NUL is dropped whole rather than cut at the NUL, so NUL followed by 2 does
    // not come back as 2.
    EXPECT_TRUE(GainText::parse(QStringLiteral("1") + QChar(0) + QStringLiteral("|2")).size() == 1);
    EXPECT_EQ(GainText::parse(QStringLiteral("1|") + QChar(0) + QStringLiteral("2")),
              QVector<float>{1.0f});
}

TEST(GainText, RoundTripsEveryFloatWhateverTheLocale) {
    // A comma-decimal locale, so a parse or format that follows the C locale shows here.
    struct CommaLocale {
        // setlocale returns null when the locale is not installed, and the ASSERT below then says
        // so instead of running under C.
        CommaLocale() { active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr; }
        // Restores C even when an ASSERT returns early, so later tests run in the default locale.
        ~CommaLocale() { std::setlocale(LC_ALL, "C"); }
        bool active;
    } locale;
    ASSERT_TRUE(locale.active) << "de_DE.UTF-8 is not installed: run scripts/install-deps";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    std::mt19937 random(7);
    std::uniform_real_distribution<float> gain(-24.0f, 24.0f);
    std::vector<float> gains(500);
    for (float& g : gains)
        g = gain(random);
    // The values must match exactly, so the text has to carry enough digits to give each float
    // back bit for bit.
    const QVector<float> back = GainText::parse(GainText::format(gains));
    ASSERT_EQ(back.size(), static_cast<qsizetype>(gains.size()));
    for (std::size_t i = 0; i < gains.size(); ++i)
        EXPECT_EQ(back[static_cast<qsizetype>(i)], gains[i]);
}

TEST(PlayerTime, TimeTextSwitchesToHoursAtOneHour) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00"},    {59, "00:59"},      {59.99, "00:59"},   {60, "01:00"},
                 {3599, "59:59"}, {3600, "01:00:00"}, {3661, "01:01:01"}, {36000, "10:00:00"}};
    // 59.99 shows as 00:59, so part seconds are dropped, not rounded, and 3600 is the first value
    // written with hours.
    for (const auto& c : cases)
        EXPECT_EQ(timeText(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

} // namespace
} // namespace tonewell
