/*
 * Tests a streaming multipart/form-data reader that uses the boundary "XyZ". Each good body is fed
 * three ways: whole, split in two at every byte position, and one byte at a time. All three must
 * give the same heads, content and end state. A Reading records what the reader's two callbacks
 * saw. The head callback opens a "name|filename|" entry, and the data callback appends to the
 * newest entry, so the recording relies on content only ever arriving after a head. Separate tests
 * check which broken bodies count as failed rather than merely unfinished, and that boundaryOf
 * takes a boundary only from a multipart/form-data Content-Type.
 */
#include "wifisync/MultipartReader.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace tonewell::test {
namespace {

using wifisync::MultipartHead;
using wifisync::MultipartReader;

/// What a reader gave: "name|filename" for each head, then its content, and how it ended.
struct Reading {
    // One entry per part head: the part's name and filename, each followed by '|', then every
    // content byte delivered for that part, in order.
    std::vector<std::string> parts;
    bool finished = false;
    bool failed = false;

    // Defaulted equality lets EXPECT_EQ compare whole readings, and the operator<< below lets
    // gtest print both sides when they differ.
    bool operator==(const Reading&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Reading& reading) {
    for (const std::string& part : reading.parts)
        out << '[' << part << "] ";
    return out << (reading.finished ? "finished" : "") << (reading.failed ? "failed" : "");
}

/// Reads `body` fed in pieces that end at each of `cuts`.
Reading read(const std::string& body, const std::vector<std::size_t>& cuts) {
    Reading reading;
    // The boundary must be "XyZ" to match part() and the bodies in the cases. Both callbacks
    // return true on every call.
    MultipartReader reader(
        "XyZ",
        [&](const MultipartHead& head) {
            reading.parts.push_back(head.name + '|' + head.filename + '|');
            return true;
        },
        [&](const char* data, std::size_t length) {
            // The reader must never hand over an empty chunk, not even when a cut falls exactly at
            // a delimiter.
            EXPECT_GT(length, 0u);
            reading.parts.back().append(data, length);
            return true;
        });
    std::size_t from = 0;
    // Cuts are absolute, ascending offsets, and each piece is body[from, cut). Example: a 10-byte
    // body with cuts {3, 7} is fed as 0..3 and 3..7 here, then 7..10 after the loop.
    for (std::size_t cut : cuts) {
        // A false return stops the loop, and the check below then decides whether the rest may
        // still be fed.
        if (!reader.feed(body.data() + from, cut - from))
            break;
        from = cut;
    }
    // The tail after the last cut is fed unless the reader has already failed. With no cuts, this
    // single call carries the whole body.
    if (!reader.failed())
        reader.feed(body.data() + from, body.size() - from);
    reading.finished = reader.finished();
    reading.failed = reader.failed();
    return reading;
}

struct Case {
    const char* what;
    std::string body;
    Reading expected;
};

// The CRLF after the content belongs to the next delimiter, so the reader must return the content
// without it; an empty content gives "name||" with nothing after it.
std::string part(const std::string& disposition, const std::string& content) {
    return "--XyZ\r\nContent-Disposition: " + disposition +
           "\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n";
}

// Content that looks like delimiters without being one, and ends on a lone CR.
const std::string kTricky = "a\r\n--XyQ\r\n--Xy\r\n-\r\r\n\r\n --XyZ mid-line\r";

TEST(MultipartReaderTest, PartsComeOutTheSameHoweverTheBodyIsCut) {
    // The second case checks several rules at once. Whitespace after a delimiter is accepted, and
    // header names, "Form-Data" and "NAME" match in any case. In the name, %22, %0d and %0A
    // decode, giving n";\r\n. In the filename only %22 decodes, while %41, %252e and the backslash
    // stay literal. A final "--XyZ--" with no CRLF still counts as finished.
    const std::vector<Case> cases{
        {"fields and a file between a preamble and an epilogue",
         "preamble --XyZ not at a line start\r\n" + part(R"(form-data; name="path")", "/a b") +
             part(R"(form-data; name="files[]"; filename="song.mp3")", kTricky) +
             part(R"(form-data; name="empty")", "") + "--XyZ--\r\nepilogue --XyZ\r\n",
         {{"path||/a b", "files[]|song.mp3|" + kTricky, "empty||"}, true, false}},
        {"names as forms encode them, padding after a delimiter, any case",
         "--XyZ \t\r\ncontent-disposition: Form-Data ; NAME=\"n%22;%0d%0A\" ; "
         "filename=\"odd %22name%22 %41%252e \\x; y.flac\"\r\n\r\nbytes\r\n--XyZ--",
         {{"n\";\r\n|odd \"name\" %41%252e \\x; y.flac|bytes"}, true, false}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(read(test.body, {}), test.expected);
        std::vector<std::size_t> everyByte;
        // Cuts run from 1 to size-1, so both pieces are non-empty. everyByte collects every cut,
        // so the last read below feeds one byte per call.
        for (std::size_t cut = 1; cut < test.body.size(); ++cut) {
            EXPECT_EQ(read(test.body, {cut}), test.expected) << "cut at " << cut;
            everyByte.push_back(cut);
        }
        EXPECT_EQ(read(test.body, everyByte), test.expected);
    }
}

TEST(MultipartReaderTest, MalformedAndCutBodiesAreTold) {
    // Bodies that simply stop, even in the middle of a delimiter, are expected to be unfinished
    // but not failed, since more bytes could still come. Bodies that are already wrong, such as an
    // endless 10000-byte head, must fail at once.
    const std::string head = "--XyZ\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\n";
    const struct {
        const char* what;
        std::string body;
        bool failed;
    } cases[]{
        {"never closed", head + "data\r\n", false},
        {"cut inside a delimiter", head + "data\r\n--Xy", false},
        {"something else after a delimiter", head + "data\r\n--XyZ!\r\n", true},
        {"no disposition", "--XyZ\r\nContent-Type: text/plain\r\n\r\nx\r\n--XyZ--", true},
        {"a disposition without a name", "--XyZ\r\nContent-Disposition: form-data\r\n\r\n--XyZ--",
         true},
        {"not form data", "--XyZ\r\nContent-Disposition: attachment; name=\"f\"\r\n\r\n--XyZ--",
         true},
        {"an unclosed quote", "--XyZ\r\nContent-Disposition: form-data; name=\"f\r\n\r\n--XyZ--",
         true},
        {"a head that never ends", "--XyZ\r\nX: " + std::string(10000, 'h'), true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        const Reading reading = read(test.body, {});
        // No case may count as finished, whether or not it failed.
        EXPECT_FALSE(reading.finished);
        EXPECT_EQ(reading.failed, test.failed);
    }
}

TEST(MultipartReaderTest, BoundaryComesFromAFormContentTypeOnly) {
    const struct {
        const char* type;
        std::optional<std::string> boundary;
    } cases[]{
        {"multipart/form-data; boundary=----abc", "----abc"},
        {"Multipart/Form-Data;BOUNDARY=\"a b;c\"; charset=utf-8", "a b;c"},
        {"multipart/form-data", std::nullopt},
        {"multipart/form-data; boundary=", std::nullopt},
        {"multipart/mixed; boundary=abc", std::nullopt},
        {"text/plain; boundary=abc", std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.type);
        // boundaryOf returns nullopt for a missing or empty boundary and for any type other than
        // multipart/form-data. A quoted value keeps its space and semicolon, and the type and
        // parameter names match in any case.
        EXPECT_EQ(MultipartReader::boundaryOf(test.type), test.boundary);
    }
}

} // namespace
} // namespace tonewell::test
