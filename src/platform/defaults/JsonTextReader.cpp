/*
 * Parses JSON by recursive descent. read() builds a reader over the text, and value() picks
 * object(), array(), string(), literal() or number() from the first non-blank character. Each of
 * these advances the shared m_pos past what it consumed. Containers call value() again with depth
 * + 1, capped at maxDepth. Any helper returning false abandons the whole parse, and read() also
 * requires that only blanks follow the value.
 */
#include "platform/defaults/JsonTextReader.h"

#include <QVariantList>
#include <QVariantMap>
#include <cmath>

namespace tonewell {

namespace {

// Deep enough for any settings value; shallow enough that hostile input cannot exhaust the stack.
constexpr int maxDepth = 256;

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

QVariant JsonTextReader::read(QStringView text) {
    JsonTextReader reader(text);
    QVariant result;
    // Depth starts at 0, so a top-level scalar never reaches the limit.
    if (!reader.value(result, 0)) {
        return {};
    }
    reader.skipBlanks();
    // Text after one complete value, as in "1 2", makes the whole input invalid.
    return reader.atEnd() ? result : QVariant();
}

void JsonTextReader::skipBlanks() {
    while (!atEnd()) {
        const char16_t c = peek();
        if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') {
            return;
        }
        ++m_pos;
    }
}

bool JsonTextReader::value(QVariant& out, int depth) {
    // At most 256 containers can nest: the 257th opens at depth 257, and the value() call for its
    // first item fails here.
    if (depth > maxDepth) {
        return false;
    }
    skipBlanks();
    // peek() yields U+0000 at the end of the text, which falls to number() and fails there.
    switch (peek()) {
    case u'{':
        return object(out, depth + 1);
    case u'[':
        return array(out, depth + 1);
    case u'"': {
        QString text;
        if (!string(text)) {
            return false;
        }
        out = text;
        return true;
    }
    case u't':
        // out is set before the word is checked; on a mismatch the parse fails, so the value is
        // never used.
        out = true;
        return literal(u"true");
    case u'f':
        out = false;
        return literal(u"false");
    case u'n':
        out = QVariant::fromValue(nullptr);
        return literal(u"null");
    default:
        return number(out);
    }
}

bool JsonTextReader::literal(QStringView word) {
    // Only the word itself is compared: "tru" fails here, while "truex" fails later, when the
    // enclosing container or read() meets the x.
    if (!m_text.mid(m_pos).startsWith(word)) {
        return false;
    }
    m_pos += word.size();
    return true;
}

bool JsonTextReader::array(QVariant& out, int depth) {
    ++m_pos; // '['
    QVariantList list;
    skipBlanks();
    // Empty array. "[1,]" is rejected because after the comma value() meets ']' and number() fails
    // on it.
    if (peek() == u']') {
        ++m_pos;
        out = list;
        return true;
    }
    for (;;) {
        QVariant item;
        if (!value(item, depth)) {
            return false;
        }
        list.append(std::move(item));
        skipBlanks();
        if (peek() == u',') {
            ++m_pos;
        } else if (peek() == u']') {
            ++m_pos;
            out = list;
            return true;
        } else {
            return false;
        }
    }
}

bool JsonTextReader::object(QVariant& out, int depth) {
    ++m_pos; // '{'
    QVariantMap map;
    skipBlanks();
    if (peek() == u'}') {
        ++m_pos;
        out = map;
        return true;
    }
    for (;;) {
        // A trailing comma, as in {"a":1,}, fails here because '}' does not start a key.
        skipBlanks();
        QString key;
        if (peek() != u'"' || !string(key)) {
            return false;
        }
        skipBlanks();
        if (peek() != u':') {
            return false;
        }
        ++m_pos;
        QVariant item;
        if (!value(item, depth)) {
            return false;
        }
        // A repeated key keeps its last value, because QVariantMap::insert replaces.
        map.insert(key, std::move(item));
        skipBlanks();
        if (peek() == u',') {
            ++m_pos;
        } else if (peek() == u'}') {
            ++m_pos;
            out = map;
            return true;
        } else {
            return false;
        }
    }
}

bool JsonTextReader::hex4(char16_t& out) {
    if (m_pos + 4 > m_text.size()) {
        return false;
    }
    char16_t code = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        const char16_t c = m_text[m_pos + i].unicode();
        int digit = 0;
        if (isDigit(c)) {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            return false;
        }
        // Accumulates big-endian hex digits: "0041" gives 0x41.
        code = static_cast<char16_t>(code * 16 + digit);
    }
    out = code;
    m_pos += 4;
    return true;
}

bool JsonTextReader::string(QString& out) {
    ++m_pos; // '"'
    out.clear();
    while (!atEnd()) {
        const char16_t c = peek();
        ++m_pos;
        if (c == u'"') {
            return true;
        }
        // JSON requires control characters below U+0020 to be escaped, so a raw one inside a
        // string is rejected.
        if (c < 0x20) {
            return false;
        }
        if (c != u'\\') {
            out.append(QChar(c));
            continue;
        }
        if (atEnd()) {
            return false;
        }
        const char16_t escape = peek();
        ++m_pos;
        switch (escape) {
        case u'"':
        case u'\\':
        case u'/':
            out.append(QChar(escape));
            break;
        case u'b':
            out.append(QChar(u'\b'));
            break;
        case u'f':
            out.append(QChar(u'\f'));
            break;
        case u'n':
            out.append(QChar(u'\n'));
            break;
        case u'r':
            out.append(QChar(u'\r'));
            break;
        case u't':
            out.append(QChar(u'\t'));
            break;
        case u'u': {
            char16_t unit = 0;
            if (!hex4(unit)) {
                return false;
            }
            out.append(QChar(unit));
            break;
        }
        default:
            return false;
        }
    }
    // Reached when the text ends before the closing quote.
    return false;
}

bool JsonTextReader::number(QVariant& out) {
    const qsizetype start = m_pos;
    bool isInteger = true;
    if (peek() == u'-') {
        ++m_pos;
    }
    // A leading zero stands alone: "012" reads as 0, and the leftover "12" then fails the parse.
    if (peek() == u'0') {
        ++m_pos;
    } else if (isDigit(peek())) {
        while (isDigit(peek())) {
            ++m_pos;
        }
    } else {
        return false;
    }
    if (peek() == u'.') {
        isInteger = false;
        ++m_pos;
        // A fraction needs digits on both sides, so "1." fails here and ".5" fails at its first
        // character.
        if (!isDigit(peek())) {
            return false;
        }
        while (isDigit(peek())) {
            ++m_pos;
        }
    }
    if (peek() == u'e' || peek() == u'E') {
        isInteger = false;
        ++m_pos;
        if (peek() == u'+' || peek() == u'-') {
            ++m_pos;
        }
        if (!isDigit(peek())) {
            return false;
        }
        while (isDigit(peek())) {
            ++m_pos;
        }
    }
    const QStringView text = m_text.mid(start, m_pos - start);
    bool ok = false;
    if (isInteger) {
        // toLongLong fails when the digits overflow qint64, as with 9223372036854775808; such a
        // value falls through and becomes a double.
        const qint64 integer = text.toLongLong(&ok);
        if (ok) {
            out = integer;
            return true;
        }
    }
    const double real = text.toDouble(&ok);
    if (!ok || !std::isfinite(real)) {
        return false;
    }
    out = real;
    return true;
}

} // namespace tonewell
