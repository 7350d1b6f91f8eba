#pragma once

#include <QString>
#include <QVector>
#include <span>

namespace tonewell {

/// The text form of a gain list: decimals joined by "|", e.g. "0.0|-3.5|12.25".
namespace GainText {

/// Each gain as the shortest decimal that reads back as the same 32-bit float, always with a
/// fraction part.
QString format(std::span<const float> gains);
/// Splits at "|" and parses each piece with a point as the decimal separator, whatever the
/// locale. Skips pieces that are empty, start with a blank, tab, line break or NUL, or do not
/// parse completely; the result may be shorter than the number of pieces.
QVector<float> parse(const QString& text);

} // namespace GainText
} // namespace tonewell
