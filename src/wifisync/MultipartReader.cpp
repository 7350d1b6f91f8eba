#include "wifisync/MultipartReader.h"

#include <algorithm>
#include <cctype>

namespace tonewell::wifisync {

namespace {

// A part's head holds a few short lines; anything longer is not a form a browser sends.
constexpr std::size_t kMaxHeadBytes = 8 * 1024;
// RFC 2046 allows 70; some clients pad theirs.
constexpr std::size_t kMaxBoundaryBytes = 200;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool isSpace(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

/// Reads `text` as "type; key=value; key="quoted value"", one piece at a time.
class ParameterReader {
public:
    explicit ParameterReader(std::string_view text)
        : m_text(text) {}

    std::string_view token() {
        skipSpace();
        const std::size_t start = m_at;
        while (m_at < m_text.size() && m_text[m_at] != ';' && m_text[m_at] != '=' &&
               !isSpace(m_text[m_at]))
            ++m_at;
        return m_text.substr(start, m_at - start);
    }

    /// Steps over the ';' before the next parameter; false at the end.
    bool next() {
        skipSpace();
        if (m_at >= m_text.size() || m_text[m_at] != ';')
            return false;
        ++m_at;
        return true;
    }

    /// The value after "=", quoted or not; nullopt for a parameter without one or an unclosed
    /// quote. A quoted value ends at the next quote: forms escape quotes as "%22", never with
    /// a backslash, so a backslash is an ordinary character of the name.
    std::optional<std::string_view> value() {
        skipSpace();
        if (m_at >= m_text.size() || m_text[m_at] != '=')
            return std::nullopt;
        ++m_at;
        skipSpace();
        if (m_at < m_text.size() && m_text[m_at] == '"') {
            const std::size_t end = m_text.find('"', m_at + 1);
            if (end == std::string_view::npos)
                return std::nullopt;
            const std::string_view quoted = m_text.substr(m_at + 1, end - m_at - 1);
            m_at = end + 1;
            return quoted;
        }
        return token();
    }

private:
    void skipSpace() {
        while (m_at < m_text.size() && isSpace(m_text[m_at]))
            ++m_at;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
};

/// The three escapes forms use in a part's names; any other "%xx" stays as it is.
std::string decodedFormName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::string_view code = text.substr(i + 1, 2);
            const char decoded = equalsIgnoringCase(code, "22")   ? '"'
                                 : equalsIgnoringCase(code, "0d") ? '\r'
                                 : equalsIgnoringCase(code, "0a") ? '\n'
                                                                  : '\0';
            if (decoded != '\0') {
                out += decoded;
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

/// The part's head from its header lines; nullopt without a form-data disposition and a name.
std::optional<MultipartHead> parseHead(std::string_view lines) {
    std::optional<MultipartHead> head;
    while (!lines.empty()) {
        std::size_t end = lines.find("\r\n");
        if (end == std::string_view::npos)
            end = lines.size();
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(std::min(lines.size(), end + 2));
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            !equalsIgnoringCase(trimmed(line.substr(0, colon)), "Content-Disposition"))
            continue;
        ParameterReader reader(line.substr(colon + 1));
        if (!equalsIgnoringCase(reader.token(), "form-data"))
            return std::nullopt;
        MultipartHead parsed;
        bool named = false;
        while (reader.next()) {
            const std::string_view key = reader.token();
            const auto value = reader.value();
            if (!value)
                return std::nullopt;
            if (equalsIgnoringCase(key, "name")) {
                parsed.name = decodedFormName(*value);
                named = true;
            } else if (equalsIgnoringCase(key, "filename")) {
                parsed.filename = decodedFormName(*value);
            }
        }
        if (!named)
            return std::nullopt;
        head = std::move(parsed);
    }
    return head;
}

} // namespace

std::optional<std::string> MultipartReader::boundaryOf(std::string_view contentType) {
    ParameterReader reader(contentType);
    const std::string_view type = reader.token();
    if (!equalsIgnoringCase(type, "multipart/form-data"))
        return std::nullopt;
    std::optional<std::string> boundary;
    while (reader.next()) {
        const std::string_view key = reader.token();
        const auto value = reader.value();
        if (!value)
            return std::nullopt;
        if (equalsIgnoringCase(key, "boundary"))
            boundary = std::string(*value);
    }
    if (!boundary || boundary->empty() || boundary->size() > kMaxBoundaryBytes ||
        boundary->find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    return boundary;
}

MultipartReader::MultipartReader(std::string_view boundary, HeadHandler onHead,
                                 ContentHandler onContent)
    : m_delimiter("\r\n--" + std::string(boundary))
    , m_onHead(std::move(onHead))
    , m_onContent(std::move(onContent))
    // The first delimiter may open the body without a line break before it.
    , m_carry("\r\n") {
}

bool MultipartReader::feed(const char* data, std::size_t length) {
    if (m_state == State::Failed)
        return false;
    if (m_carry.empty()) {
        // The usual case: nothing waits, so the content goes out straight from `data`.
        const std::size_t used = consume(std::string_view(data, length));
        m_carry.assign(data + used, length - used);
    } else {
        m_carry.append(data, length);
        const std::size_t used = consume(m_carry);
        m_carry.erase(0, used);
    }
    return m_state != State::Failed;
}

std::size_t MultipartReader::consume(std::string_view bytes) {
    std::size_t at = 0;
    for (;;) {
        switch (m_state) {
        case State::Preamble:
        case State::Content:
            if (!readContent(bytes, at))
                return at;
            break;
        case State::AfterDelimiter:
            // Transport padding may follow a delimiter before its line break.
            while (at < bytes.size() && isSpace(bytes[at]))
                ++at;
            if (bytes.size() - at < 2)
                return at;
            if (bytes.substr(at, 2) == "--") {
                m_state = State::Done;
                return bytes.size();
            }
            if (bytes.substr(at, 2) != "\r\n") {
                fail();
                return at;
            }
            at += 2;
            m_state = State::Head;
            break;
        case State::Head:
            if (!readHead(bytes, at))
                return at;
            break;
        case State::Done:
            return bytes.size(); // the epilogue means nothing
        case State::Failed:
            return at;
        }
    }
}

bool MultipartReader::readContent(std::string_view bytes, std::size_t& at) {
    const bool keeping = m_state == State::Content;
    const std::size_t found = bytes.find(m_delimiter, at);
    if (found != std::string_view::npos) {
        if (keeping && found > at && !m_onContent(bytes.data() + at, found - at))
            return fail();
        at = found + m_delimiter.size();
        m_state = State::AfterDelimiter;
        return true;
    }
    // Hold back the longest tail that may be the start of a delimiter.
    std::size_t end = bytes.size();
    const std::size_t tail = std::min(bytes.size() - at, m_delimiter.size() - 1);
    for (std::size_t cr = bytes.find('\r', bytes.size() - tail); cr != std::string_view::npos;
         cr = bytes.find('\r', cr + 1)) {
        if (m_delimiter.compare(0, bytes.size() - cr, bytes.substr(cr)) == 0) {
            end = cr;
            break;
        }
    }
    if (keeping && end > at && !m_onContent(bytes.data() + at, end - at))
        return fail();
    at = end;
    return false;
}

bool MultipartReader::readHead(std::string_view bytes, std::size_t& at) {
    std::string_view lines;
    std::size_t next = 0;
    if (bytes.substr(at, 2) == "\r\n") {
        next = at + 2;
    } else {
        const std::size_t blank = bytes.find("\r\n\r\n", at);
        if (blank == std::string_view::npos) {
            if (bytes.size() - at > kMaxHeadBytes)
                return fail();
            return false;
        }
        lines = bytes.substr(at, blank - at);
        next = blank + 4;
    }
    if (lines.size() > kMaxHeadBytes)
        return fail();
    const auto head = parseHead(lines);
    if (!head || !m_onHead(*head))
        return fail();
    at = next;
    m_state = State::Content;
    return true;
}

bool MultipartReader::fail() {
    m_state = State::Failed;
    return false;
}

} // namespace tonewell::wifisync
