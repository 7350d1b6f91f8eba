#include "platform/stream/StreamText.h"

#include <QList>
#include <QStringDecoder>
#include <algorithm>

namespace tonewell::stream {

bool isStreamUrl(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

QString cleanTitle(const QByteArray& raw) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(raw);
    if (utf8.hasError()) {
        // Old SHOUTcast servers send Latin-1: a block with no UTF-8 sequence at all reads as
        // that; one with some UTF-8 loses only its broken bytes.
        const bool anyUtf8 = std::any_of(decoded.cbegin(), decoded.cend(), [](QChar c) {
            return c.unicode() > 0x7f && c != QChar::ReplacementCharacter;
        });
        decoded = anyUtf8 ? decoded.remove(QChar::ReplacementCharacter) : QString::fromLatin1(raw);
    }
    QString text;
    text.reserve(decoded.size());
    bool space = false;
    for (const QChar c : decoded) {
        const auto category = c.category();
        const bool control = category == QChar::Other_Control || category == QChar::Other_Format ||
                             category == QChar::Other_NotAssigned ||
                             category == QChar::Other_PrivateUse;
        if (c.isSpace() || control) {
            // A tab or line break between words still separates them.
            space = space || c.isSpace();
            continue;
        }
        if (space && !text.isEmpty())
            text += u' ';
        space = false;
        text += c;
    }
    return text;
}

std::optional<QString> icyStreamTitle(const QByteArray& metadata) {
    static const QByteArray key = "StreamTitle='";
    const qsizetype start = metadata.indexOf(key);
    if (start < 0)
        return std::nullopt;
    const qsizetype from = start + key.size();
    // A title may hold a quote: the value ends at the "';" that closes it, or at the block's end.
    qsizetype end = metadata.indexOf("';", from);
    if (end < 0) {
        end = metadata.size();
        while (end > from && (metadata[end - 1] == '\0' || metadata[end - 1] == '\''))
            --end;
    }
    return cleanTitle(metadata.mid(from, end - from));
}

bool looksLikePlaylist(const QUrl& url) {
    const QString path = url.path().toLower();
    return path.endsWith(u".pls") || path.endsWith(u".m3u") || path.endsWith(u".m3u8");
}

bool isHlsPlaylist(const QByteArray& body) {
    return body.contains("#EXT-X-");
}

std::optional<QUrl> firstPlaylistEntry(const QByteArray& body, const QUrl& base) {
    const QList<QByteArray> lines = body.split('\n');
    for (QByteArray line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith('['))
            continue;
        QByteArray target = line;
        // .pls: "File1=http://...". Other keys (Title1, Length1, NumberOfEntries) are skipped.
        if (const qsizetype eq = line.indexOf('='); eq > 0 && line.left(4).toLower() == "file")
            target = line.mid(eq + 1).trimmed();
        else if (eq > 0 && !line.contains("://"))
            continue;
        const QUrl url = base.resolved(QUrl(QString::fromUtf8(target)));
        if (isStreamUrl(url))
            return url;
    }
    return std::nullopt;
}

} // namespace tonewell::stream
