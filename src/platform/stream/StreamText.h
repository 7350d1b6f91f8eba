#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

namespace tonewell::stream {

/// Whether `url` may be opened by the stream player: http or https with a host. Files, ftp and
/// anything else are refused, so a station's address can never read from this machine.
bool isStreamUrl(const QUrl& url);

/// The StreamTitle of an ICY metadata block ("StreamTitle='Artist - Song';StreamUrl='';"),
/// cleaned for display: invalid UTF-8 is dropped (Latin-1 when the block is no UTF-8 at all),
/// control characters are removed, runs of spaces shrink to one, and the ends are trimmed.
/// None when the block names no title.
std::optional<QString> icyStreamTitle(const QByteArray& metadata);

/// The text shown for a stream title: `raw` without control characters or invalid UTF-8.
QString cleanTitle(const QByteArray& raw);

/// Whether `url`'s path names a playlist file (.pls, .m3u, .m3u8).
bool looksLikePlaylist(const QUrl& url);

/// Whether a playlist body is an HLS playlist (its tags start with #EXT-X-).
bool isHlsPlaylist(const QByteArray& body);

/// The first stream a .pls or .m3u body names, resolved against `base`; none when it names no
/// http(s) stream.
std::optional<QUrl> firstPlaylistEntry(const QByteArray& body, const QUrl& base);

} // namespace tonewell::stream
