/*
 * Draws a 40-column text bar that a carriage return rewrites in place, writing only when the whole
 * percent changes and never when disabled.
 */
#include "app/ProgressBar.h"

#include <QString>
#include <algorithm>

namespace tonewell {

ProgressBar::ProgressBar(QTextStream& stream, int64_t total, bool enabled)
    : m_stream(stream)
    , m_total(std::max<int64_t>(total, 1))
    , m_enabled(enabled) {
}

void ProgressBar::update(int64_t done) {
    // With total 200 and done 57, percent is 28, so 28 * 40 / 100 gives 11 filled columns.
    const int percent = static_cast<int>(done * 100 / m_total);
    if (!m_enabled || percent == m_percent)
        return;
    m_percent = percent;
    constexpr int kWidth = 40;
    const int filled = percent * kWidth / 100;
    m_stream << "\r[" << QString(filled, u'=') << QString(kWidth - filled, u' ') << "] " << percent
             << '%' << Qt::flush;
}

void ProgressBar::done() {
    if (m_enabled)
        m_stream << Qt::endl;
}

} // namespace tonewell
