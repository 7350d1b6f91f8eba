#pragma once

#include <QTextStream>
#include <cstdint>

namespace tonewell {

/// A command's progress as a bar redrawn in place on a terminal, at most once a percent;
/// silent when not enabled (output that is not a terminal).
class ProgressBar {
public:
    ProgressBar(QTextStream& stream, int64_t total, bool enabled);

    void update(int64_t done);
    /// Ends the bar's line.
    void done();

private:
    QTextStream& m_stream;
    int64_t m_total;
    bool m_enabled;
    int m_percent = -1;
};

} // namespace tonewell
