#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tonewell::wifisync {

/// The head of one part of a multipart/form-data body.
struct MultipartHead {
    std::string name;
    /// Empty when the part carries no file name.
    std::string filename;
};

/// A multipart/form-data body read as it arrives, in pieces of any size: each part's head, then
/// its content in pieces, go to the handlers; no content is held beyond a possible delimiter's
/// length. Field and file names come as forms encode them: "%22", "%0D" and "%0A" stand for '"',
/// CR and LF, and every other '%' is the character itself.
class MultipartReader {
public:
    /// Return false to stop reading.
    using HeadHandler = std::function<bool(const MultipartHead&)>;
    using ContentHandler = std::function<bool(const char* data, std::size_t length)>;

    /// The boundary of a "multipart/form-data; boundary=..." content type, nullopt for another
    /// type or a missing or unusable boundary.
    static std::optional<std::string> boundaryOf(std::string_view contentType);

    MultipartReader(std::string_view boundary, HeadHandler onHead, ContentHandler onContent);

    /// Takes the next bytes of the body. False once the body is malformed or a handler stopped.
    bool feed(const char* data, std::size_t length);
    /// Whether the closing delimiter arrived: a body that ends before it was cut.
    bool finished() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }

private:
    enum class State { Preamble, AfterDelimiter, Head, Content, Done, Failed };

    /// Consumes what it can of `bytes`; the rest waits for more.
    std::size_t consume(std::string_view bytes);
    bool readContent(std::string_view bytes, std::size_t& at);
    bool readHead(std::string_view bytes, std::size_t& at);
    bool fail();

    std::string m_delimiter;
    HeadHandler m_onHead;
    ContentHandler m_onContent;
    State m_state = State::Preamble;
    std::string m_carry;
};

} // namespace tonewell::wifisync
