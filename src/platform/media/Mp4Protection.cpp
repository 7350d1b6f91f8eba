/*
 * Walks the box tree of an MPEG-4 file and reads only box headers. readBox decodes one header
 * within its parent's bounds, and search descends through the moov, trak, mdia, minf and stbl
 * containers and checks the sample entries inside each stsd box. The public function first
 * requires the file to begin with an ftyp or moov box.
 */
#include "platform/media/Mp4Protection.h"

#include <QFile>
#include <QtEndian>
#include <array>

namespace tonewell {

namespace {

// The chain moov, trak, mdia, minf, stbl reaches stsd at depth 5, so 8 allows that chain and stops
// deeply nested or looping input.
constexpr int kMaxDepth = 8;

struct Box {
    QByteArray type;
    qint64 bodyStart = 0;
    qint64 end = 0;
};

// A 32-bit size of 1 means a 64-bit size follows, and 0 means the box runs to `limit`. Example:
// size 0x18 at offset 100 gives body 108 and end 124.
bool readBox(QFile& file, qint64 at, qint64 limit, Box* box) {
    if (limit - at < 8 || !file.seek(at))
        return false;
    std::array<uchar, 16> header{};
    if (file.read(reinterpret_cast<char*>(header.data()), 8) != 8)
        return false;
    quint64 size = qFromBigEndian<quint32>(header.data());
    box->type = QByteArray(reinterpret_cast<const char*>(header.data()) + 4, 4);
    qint64 headerSize = 8;
    if (size == 1) {
        if (file.read(reinterpret_cast<char*>(header.data()) + 8, 8) != 8)
            return false;
        size = qFromBigEndian<quint64>(header.data() + 8);
        headerSize = 16;
    } else if (size == 0) {
        size = quint64(limit - at);
    }
    // A box shorter than its own header or reaching past its parent is rejected, and that ends the
    // caller's loop; since size is at least 8, `at` always advances.
    if (size < quint64(headerSize) || size > quint64(limit - at))
        return false;
    box->bodyStart = at + headerSize;
    box->end = at + qint64(size);
    return true;
}

bool isEncryptedEntry(const QByteArray& type) {
    return type == "enca" || type == "encv" || type == "drms";
}

bool search(QFile& file, qint64 from, qint64 to, int depth) {
    if (depth > kMaxDepth)
        return false;
    Box box;
    for (qint64 at = from; readBox(file, at, to, &box); at = box.end) {
        if (box.type == "moov" || box.type == "trak" || box.type == "mdia" || box.type == "minf" ||
            box.type == "stbl") {
            if (search(file, box.bodyStart, box.end, depth + 1))
                return true;
        } else if (box.type == "stsd") {
            // A full box: version and flags, then the entry count, then the entries.
            const qint64 entries = box.bodyStart + 8;
            Box entry;
            for (qint64 e = entries; readBox(file, e, box.end, &entry); e = entry.end)
                if (isEncryptedEntry(entry.type))
                    return true;
        }
    }
    return false;
}

} // namespace

bool hasEncryptedSampleEntry(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    Box first;
    if (!readBox(file, 0, file.size(), &first) || (first.type != "ftyp" && first.type != "moov"))
        return false;
    return search(file, 0, file.size(), 0);
}

} // namespace tonewell
