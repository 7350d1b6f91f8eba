/*
 * Converts between file-system byte names and QString so that any byte string survives the round
 * trip. decode turns each run of valid UTF-8 into text and each other byte b into the lone
 * surrogate U+DC00 + b. encode reverses that: it writes real text as UTF-8 and each such escape as
 * its single byte. validSequence decides what counts as valid UTF-8, and appendUtf8 writes one
 * code point. absolutePath encodes, lets std::filesystem work on the bytes, and decodes the
 * result, so escaped bytes are kept.
 */
#include "platform/files/FileName.h"

#include <filesystem>
#include <system_error>

namespace tonewell::FileName {

namespace {

// Bytes below 0x80 are always valid on their own, so only 0x80 through 0xFF are escaped, to U+DC80
// through U+DCFF.
constexpr char16_t kEscapeBase = 0xDC00;

/// Length of the valid UTF-8 sequence at `p` (before `end`), 0 when it is not one.
int validSequence(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    // The bound is checked before the byte is read, so a sequence cut off at `end` yields 0
    // instead of reading past the buffer.
    const auto continuation = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (lead < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, so they reach the final return 0.
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        // Overlong forms and UTF-8-encoded surrogates are not valid UTF-8.
        if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] >= 0xA0))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        // F0 followed by a byte below 0x90 is an overlong form, and F4 followed by 0x90 or more
        // would pass U+10FFFF.
        if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

void appendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out.append(char(c));
    } else if (c < 0x800) {
        out.append(char(0xC0 | (c >> 6)));
        out.append(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.append(char(0xE0 | (c >> 12)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    } else {
        out.append(char(0xF0 | (c >> 18)));
        out.append(char(0x80 | ((c >> 12) & 0x3F)));
        out.append(char(0x80 | ((c >> 6) & 0x3F)));
        out.append(char(0x80 | (c & 0x3F)));
    }
}

} // namespace

QByteArray encode(const QString& path) {
    QByteArray out;
    out.reserve(path.size());
    const qsizetype size = path.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = path[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < size && path[i + 1].isLowSurrogate()) {
            appendUtf8(out, QChar::surrogateToUcs4(unit, path[i + 1].unicode()));
            ++i;
        } else if (unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF) {
            out.append(char(unit - kEscapeBase));
        } else if (QChar::isSurrogate(unit)) {
            // An unpaired high surrogate, or a low one outside the escape range (U+DC00 to
            // U+DC7F), has no UTF-8 form and becomes U+FFFD.
            appendUtf8(out, QChar::ReplacementCharacter);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

std::string encodeToStd(const QString& path) {
    return encode(path).toStdString();
}

QString decode(const QByteArray& name) {
    QString out;
    out.reserve(name.size());
    const auto* p = reinterpret_cast<const unsigned char*>(name.constData());
    const auto* end = p + name.size();
    const auto* run = p; // start of the valid UTF-8 not yet appended
    const auto appendRun = [&] {
        out.append(QString::fromUtf8(reinterpret_cast<const char*>(run), p - run));
    };
    while (p < end) {
        // Valid sequences are only stepped over, so fromUtf8 runs once per unbroken run rather
        // than once per character.
        if (const int length = validSequence(p, end); length > 0) {
            p += length;
            continue;
        }
        appendRun();
        // Bytes 'a', 0xFF, 'b' give "a", U+DCFF, "b".
        out.append(QChar(char16_t(kEscapeBase + *p)));
        run = ++p;
    }
    appendRun();
    return out;
}

QString decode(const std::string& name) {
    return decode(QByteArray::fromStdString(name));
}

QString absolutePath(const QString& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(encodeToStd(path), error);
    if (error)
        return path;
    // lexically_normal works on the text alone, so "a/link/.." becomes "a" whatever the link
    // points to.
    return decode(absolute.lexically_normal().string());
}

} // namespace tonewell::FileName
