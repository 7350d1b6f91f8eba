#pragma once

#include <QStringView>
#include <QVariant>

namespace tonewell {

/// Reads one JSON value (RFC 8259, scalars included) into the QVariant forms the user-defaults
/// store holds. Unlike QJsonDocument it keeps how a number was written: digits alone give a
/// qint64 (a double when they overflow it), a fraction or exponent gives a double, so "7.0"
/// stays a real. null gives a QVariant holding nullptr.
class JsonTextReader {
public:
    /// Invalid QVariant when `text` is not exactly one JSON value (surrounding blanks allowed).
    static QVariant read(QStringView text);

private:
    explicit JsonTextReader(QStringView text)
        : m_text(text) {}

    bool value(QVariant& out, int depth);
    bool array(QVariant& out, int depth);
    bool object(QVariant& out, int depth);
    bool string(QString& out);
    bool number(QVariant& out);
    bool literal(QStringView word);
    bool hex4(char16_t& out);
    void skipBlanks();
    bool atEnd() const { return m_pos >= m_text.size(); }
    char16_t peek() const { return atEnd() ? u'\0' : m_text[m_pos].unicode(); }

    QStringView m_text;
    qsizetype m_pos = 0;
};

} // namespace tonewell
