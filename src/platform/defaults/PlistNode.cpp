/*
 * Converts between QVariant trees and libplist node trees in both directions. fromVariant()
 * dispatches on the QVariant type and builds nodes through the helpers above. Each child passes to
 * its parent via release(), and any child that cannot be converted turns the whole result into a
 * null node. variantOf() walks a tree the other way. parse() and toXml() wrap libplist's reading
 * and XML writing, while PlistNode owns the root and frees it with plist_free.
 */
#include "platform/defaults/PlistNode.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <plist/plist.h>

namespace tonewell {

namespace {

// Property-list dates count seconds from 2001-01-01 UTC.
constexpr qint64 plistEpochOffsetSeconds = 978307200;

// libplist hands out dictionary keys and iterators allocated with malloc.
struct MallocFree {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <typename T> using MallocPtr = std::unique_ptr<T, MallocFree>;

// Rounds toward negative infinity, unlike '/': floorDiv(-1500, 1000) is -2, where -1500 / 1000 is
// -1.
qint64 floorDiv(qint64 a, qint64 b) {
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

PlistNode dateNode(const QDateTime& time) {
    if (!time.isValid()) {
        return {};
    }
    const qint64 ms = time.toMSecsSinceEpoch();
    const qint64 unixSeconds = floorDiv(ms, 1000);
    const qint64 seconds = unixSeconds - plistEpochOffsetSeconds;
    // plist_new_date takes 32-bit seconds, so an out-of-range time yields a null node rather than
    // a truncated one.
    if (seconds < std::numeric_limits<int32_t>::min() ||
        seconds > std::numeric_limits<int32_t>::max()) {
        return {};
    }
    // Flooring keeps the sub-second part non-negative: -1500 ms gives -2 s plus 500 ms, so micros
    // is 500000 and always within 0..999000.
    const auto micros = static_cast<int32_t>((ms - unixSeconds * 1000) * 1000);
    return PlistNode(plist_new_date(static_cast<int32_t>(seconds), micros));
}

PlistNode stringNode(const QString& text) {
    // An embedded U+0000 would cut the C string that plist_new_string reads, so such text is
    // refused.
    if (text.contains(QChar(0))) {
        return {};
    }
    return PlistNode(plist_new_string(text.toUtf8().constData()));
}

PlistNode arrayNode(const QVariantList& list) {
    PlistNode array(plist_new_array());
    for (const QVariant& item : list) {
        PlistNode child = PlistNode::fromVariant(item);
        if (!child) {
            return {};
        }
        // Once the child is released the array owns it; on an early return the partly built array
        // is freed together with its children.
        plist_array_append_item(array.get(), child.release());
    }
    return array;
}

PlistNode dictionaryNode(const QVariantMap& map) {
    PlistNode dict(plist_new_dict());
    // QVariantMap iterates in key order, so keys reach the dictionary sorted.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.key().contains(QChar(0))) {
            return {};
        }
        PlistNode child = PlistNode::fromVariant(it.value());
        if (!child) {
            return {};
        }
        plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), child.release());
    }
    return dict;
}

QVariant variantOf(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return QVariant(flag != 0);
    }
    case PLIST_UINT: {
        // Stored as the two's complement bits of a signed integer.
        uint64_t bits = 0;
        plist_get_uint_val(node, &bits);
        // Casting back restores the negative values that fromVariant() stored as bits: 2^64-1
        // reads as -1.
        return QVariant(static_cast<qint64>(bits));
    }
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(node, &real);
        return QVariant(real);
    }
    case PLIST_STRING: {
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return QVariant(QString::fromUtf8(text, static_cast<qsizetype>(length)));
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return QVariant(QByteArray(bytes, static_cast<qsizetype>(length)));
    }
    case PLIST_DATE: {
        int32_t seconds = 0;
        int32_t micros = 0;
        plist_get_date_val(node, &seconds, &micros);
        // micros / 1000 drops to whole milliseconds: 500999 µs adds 500 ms.
        const qint64 ms = (qint64(seconds) + plistEpochOffsetSeconds) * 1000 + micros / 1000;
        return QVariant(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t size = plist_array_get_size(node);
        list.reserve(size);
        for (uint32_t i = 0; i < size; ++i) {
            QVariant item = variantOf(plist_array_get_item(node, i));
            if (item.isValid()) {
                list.append(std::move(item));
            }
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter rawIter = nullptr;
        plist_dict_new_iter(node, &rawIter);
        // Held in MallocPtr so the iterator is freed however the loop ends.
        const MallocPtr<void> iter(rawIter);
        for (;;) {
            char* rawKey = nullptr;
            plist_t child = nullptr;
            // A null child marks the end of the entries; the key returned on each pass is freed
            // when that pass ends.
            plist_dict_next_item(node, iter.get(), &rawKey, &child);
            const MallocPtr<char> key(rawKey);
            if (child == nullptr) {
                break;
            }
            QVariant value = variantOf(child);
            // An entry without a key is skipped rather than inserted under an empty name.
            if (value.isValid() && key) {
                map.insert(QString::fromUtf8(key.get()), std::move(value));
            }
        }
        return QVariant(map);
    }
    default:
        return {};
    }
}

} // namespace

PlistNode::PlistNode(void* node)
    : m_node(node) {
}

void PlistNode::Free::operator()(void* node) const noexcept {
    plist_free(node);
}

PlistNode PlistNode::fromVariant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return PlistNode(plist_new_bool(value.toBool() ? 1 : 0));
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        // Signed integers keep their two's-complement bits in the uint node: -1 is stored as
        // 2^64-1.
        return PlistNode(plist_new_uint(static_cast<uint64_t>(value.toLongLong())));
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        // Above the signed maximum the value would read back as negative, so it is refused.
        if (number > qulonglong(std::numeric_limits<qint64>::max())) {
            return {};
        }
        return PlistNode(plist_new_uint(number));
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return PlistNode(plist_new_real(value.toDouble()));
    case QMetaType::QString:
        return stringNode(value.toString());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return PlistNode(plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size())));
    }
    case QMetaType::QDateTime:
        return dateNode(value.toDateTime());
    case QMetaType::QVariantList:
    // A QStringList becomes a list of QString variants, each turned into a string node.
    case QMetaType::QStringList:
        return arrayNode(value.toList());
    case QMetaType::QVariantMap:
    // A QVariantHash goes through toMap(), so its keys come out ordered.
    case QMetaType::QVariantHash:
        return dictionaryNode(value.toMap());
    default:
        return {};
    }
}

PlistNode PlistNode::parse(const QByteArray& bytes) {
    // The length is passed to libplist as uint32_t, so an empty or larger input gives a null node
    // without calling it.
    if (bytes.isEmpty() || bytes.size() > qsizetype(std::numeric_limits<uint32_t>::max())) {
        return {};
    }
    plist_t root = nullptr;
    // root starts null, so the result is a null node if no tree is produced.
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    return PlistNode(root);
}

bool PlistNode::isDictionary() const {
    return m_node && plist_get_node_type(m_node.get()) == PLIST_DICT;
}

QVariant PlistNode::toVariant() const {
    return m_node ? variantOf(m_node.get()) : QVariant();
}

QByteArray PlistNode::toXml() const {
    if (!m_node) {
        return {};
    }
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(m_node.get(), &xml, &length);
    // No buffer from plist_to_xml gives an empty result.
    if (xml == nullptr) {
        return {};
    }
    QByteArray text(xml, static_cast<qsizetype>(length));
    // The text is copied into the QByteArray before the buffer goes back through libplist's own
    // free function.
    plist_to_xml_free(xml);
    return text;
}

} // namespace tonewell
