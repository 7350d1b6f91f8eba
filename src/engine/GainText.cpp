/*
 * Converts gain lists to and from "|"-separated text with std::to_chars and std::from_chars, which
 * ignore the locale. format writes fixed notation and parse drops any piece it cannot read whole,
 * so finite gains read back as the same floats.
 */
#include "engine/GainText.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <string>

namespace tonewell::GainText {

namespace {

QString formatOne(float gain) {
    // Non-finite gains are written as nan, inf or -inf, which parse reads back.
    if (!std::isfinite(gain))
        return std::isnan(gain) ? QStringLiteral("nan")
                                : (gain > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, gain, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // Fixed output of a whole number has no point: 12 gives "12", and the appended ".0" makes it
    // "12.0".
    if (text.find('.') == std::string::npos)
        text += ".0";
    return QString::fromStdString(text);
}

bool startsBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == QChar(0);
}

} // namespace

QString format(std::span<const float> gains) {
    QStringList pieces;
    pieces.reserve(static_cast<qsizetype>(gains.size()));
    for (float gain : gains)
        pieces << formatOne(gain);
    return pieces.join(u'|');
}

QVector<float> parse(const QString& text) {
    QVector<float> gains;
    for (const QString& piece : text.split(u'|')) {
        // Pieces such as " 3.5" or an empty piece between two "|" are skipped.
        if (piece.isEmpty() || startsBlank(piece.front()))
            continue;
        const std::string bytes = piece.toStdString();
        const char* first = bytes.data();
        const char* last = first + bytes.size();
        // from_chars rejects a leading plus, so one is dropped: "+3.5" reads as 3.5, while "+-3"
        // keeps its plus and is then skipped.
        if (*first == '+' && last - first > 1 && first[1] != '-')
            ++first;
        float value = 0;
        const auto result = std::from_chars(first, last, value, std::chars_format::general);
        // A piece with trailing characters, such as "3.5dB", is skipped rather than read as 3.5.
        if (result.ec != std::errc() || result.ptr != last)
            continue;
        gains << value;
    }
    return gains;
}

} // namespace tonewell::GainText
