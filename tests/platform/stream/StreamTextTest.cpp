/*
 * Table tests for the text helpers used by the stream player. They cover how ICY metadata blocks
 * become display titles, which entry a pls or m3u body yields when resolved against its own
 * address, and which URLs count as streams.
 */
#include "platform/stream/StreamText.h"

#include <gtest/gtest.h>

namespace tonewell::stream {
namespace {

TEST(StreamTextTest, IcyTitlesAreCleanedForDisplay) {
    struct Case {
        QByteArray block;
        std::optional<QString> title;
    };
    // The title ends at "';", so doubled quotes stay as they are and an apostrophe inside the
    // title is kept. Control characters are dropped, a tab becomes a space, and runs of spaces
    // collapse and are trimmed.
    const Case cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='';", QStringLiteral("Artist - Song")},
        {"StreamTitle='It''s';", QStringLiteral("It''s")},
        {"StreamTitle='Don't Stop';StreamUrl='http://x';", QStringLiteral("Don't Stop")},
        {"StreamTitle='A\x01\x1b[31mB\tC';", QStringLiteral("A[31mB C")},
        {"StreamTitle='Caf\xc3\xa9 \xe2\x99\xab';", QStringLiteral("Caf\u00e9 \u266b")},
        // One broken byte in UTF-8 is dropped; a Latin-1 block reads as Latin-1.
        {"StreamTitle='Ok \xc3\xa9 \xff end';", QStringLiteral("Ok \u00e9 end")},
        {"StreamTitle='Caf\xe9';", QStringLiteral("Caf\u00e9")},
        {"StreamTitle='  spaced   out  ';", QStringLiteral("spaced out")},
        {QByteArray("StreamTitle='padded\0\0\0", 21), QStringLiteral("padded")},
        {"StreamUrl='x';", std::nullopt},
        {"", std::nullopt},
    };
    // Missing StreamTitle or an empty block yields nullopt rather than an empty title.
    for (const Case& c : cases)
        EXPECT_EQ(icyStreamTitle(c.block), c.title) << c.block.toStdString();
}

TEST(StreamTextTest, PlaylistsNameTheirFirstHttpStream) {
    const QUrl base(QStringLiteral("http://radio.test/lists/a.pls"));
    struct Case {
        QByteArray body;
        std::optional<QString> url;
    };
    // The first http or https entry wins, and a file URL before it is skipped. Relative m3u lines
    // resolve against the playlist's directory, queries are kept, and an ftp line is skipped while
    // "/etc/passwd" resolves against the playlist's host.
    const Case cases[] = {
        {"[playlist]\nNumberOfEntries=2\nFile1=http://s.test/one\nTitle1=x\nFile2=http://s.test/"
         "two\n",
         QStringLiteral("http://s.test/one")},
        {"[playlist]\r\nFile1=file:///etc/passwd\r\nFile2=https://s.test/two\r\n",
         QStringLiteral("https://s.test/two")},
        {"#EXTM3U\n#EXTINF:-1,Radio\nstream.mp3\n",
         QStringLiteral("http://radio.test/lists/stream.mp3")},
        {"#EXTM3U\nhttp://s.test/live?id=1&fmt=mp3\n",
         QStringLiteral("http://s.test/live?id=1&fmt=mp3")},
        {"ftp://s.test/a\n/etc/passwd\n", QStringLiteral("http://radio.test/etc/passwd")},
        {"[playlist]\nNumberOfEntries=0\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<QUrl> entry = firstPlaylistEntry(c.body, base);
        EXPECT_EQ(entry ? std::optional<QString>(entry->toString()) : std::nullopt, c.url)
            << c.body.toStdString();
    }
    // A relative entry in a playlist read from a file URL resolves to a non-stream URL, so no
    // entry is returned.
    const QUrl fileBase(QStringLiteral("file:///tmp/a.m3u"));
    EXPECT_FALSE(firstPlaylistEntry("b.mp3\n", fileBase));
}

TEST(StreamTextTest, OnlyHttpAndHttpsWithAHostAreStreams) {
    EXPECT_TRUE(isStreamUrl(QUrl(QStringLiteral("http://a.test/x"))));
    EXPECT_TRUE(isStreamUrl(QUrl(QStringLiteral("HTTPS://a.test:8443/x"))));
    for (const char* text : {"file:///etc/passwd", "ftp://a.test/x", "/etc/passwd", "http:///x",
                             "data:audio/mpeg;base64,AAAA", ""})
        EXPECT_FALSE(isStreamUrl(QUrl(QString::fromLatin1(text)))) << text;
}

} // namespace
} // namespace tonewell::stream
