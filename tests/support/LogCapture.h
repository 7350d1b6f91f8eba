/*
 * Captures Qt log messages for tests by installing a process-wide handler that appends each
 * message, with its category and type, to the one live capture. Tests then filter those entries by
 * category, type or exact text. A static mutex guards the current-capture pointer and every entry
 * list, because the handler may run on any thread. Captured messages are not passed on to the
 * handler that was replaced.
 */
#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <vector>

namespace tonewell::test {

/// Collects the Qt log messages emitted while it lives (one at a time per process). Audio and
/// decoder threads log too, so the list is guarded.
class LogCapture {
public:
    // The handler is installed before `s_current` is set, so a message logged in between finds no
    // capture and is dropped.
    LogCapture()
        : m_previous(qInstallMessageHandler(&LogCapture::handle)) {
        QMutexLocker lock(&s_mutex);
        s_current = this;
    }
    ~LogCapture() {
        // The old handler goes back first; `s_current` is then cleared under the mutex, so a
        // message that reaches `handle` on another thread meanwhile is either stored before the
        // entries go or dropped.
        qInstallMessageHandler(m_previous);
        QMutexLocker lock(&s_mutex);
        s_current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList messages(const QString& category, QtMsgType type) const {
        QMutexLocker lock(&s_mutex);
        QStringList result;
        for (const Entry& entry : m_entries) {
            if (entry.category == category && entry.type == type) {
                result.append(entry.message);
            }
        }
        return result;
    }
    QStringList messages(const QString& category) const {
        QMutexLocker lock(&s_mutex);
        QStringList result;
        for (const Entry& entry : m_entries) {
            if (entry.category == category) {
                result.append(entry.message);
            }
        }
        return result;
    }
    /// Every message, whatever its category.
    QStringList lines() const {
        QMutexLocker lock(&s_mutex);
        QStringList result;
        for (const Entry& entry : m_entries) {
            result.append(entry.message);
        }
        return result;
    }
    // Matches whole messages only, not substrings.
    bool contains(const QString& text) const { return lines().contains(text); }
    void clear() {
        QMutexLocker lock(&s_mutex);
        m_entries.clear();
    }

private:
    struct Entry {
        QtMsgType type;
        QString category;
        QString message;
    };

    // Filtering happens later, in `messages`, so every message is kept whatever its type.
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        QMutexLocker lock(&s_mutex);
        if (s_current != nullptr) {
            s_current->m_entries.push_back(
                {type, QString::fromUtf8(context.category ? context.category : ""), message});
        }
    }

    static inline QMutex s_mutex;
    static inline LogCapture* s_current = nullptr;
    QtMessageHandler m_previous;
    std::vector<Entry> m_entries;
};

} // namespace tonewell::test
