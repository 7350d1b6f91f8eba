/*
 * Writes the support records as JSON text by hand, so keys keep the order they are added in rather
 * than QJsonObject's sorted order. OrderedJsonObject appends each key and value as text, escaping
 * strings through Qt's JSON writer; each record's toJson chains add calls in a fixed order and
 * skips optional fields that are unset, and UID::fromJson reads the server's answer.
 */
#include "support/SupportRecords.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace tonewell::support {

namespace {

// Qt's own string escaping, taken from a one-element array.
QByteArray jsonString(const QString& text) {
    // Serialising ["text"] compactly and dropping the first and last bytes, the brackets, leaves
    // the quoted and escaped string: a"b becomes "a\"b".
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

void OrderedJsonObject::addKey(const QString& key) {
    // A size of one or less counts as no member written yet, so commas fall only between members.
    if (m_text.size() > 1)
        m_text += ',';
    m_text += jsonString(key);
    m_text += ':';
}

OrderedJsonObject& OrderedJsonObject::add(const QString& key, const QString& value) {
    return addRaw(key, jsonString(value));
}

OrderedJsonObject& OrderedJsonObject::add(const QString& key, qint64 value) {
    return addRaw(key, QByteArray::number(value));
}

// The list is written as a compact JSON array of strings.
OrderedJsonObject& OrderedJsonObject::add(const QString& key, const QStringList& values) {
    return addRaw(key,
                  QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact));
}

OrderedJsonObject& OrderedJsonObject::addRaw(const QString& key, const QByteArray& json) {
    addKey(key);
    m_text += json;
    return *this;
}

QStringList SystemInfo::lines() const {
    return {appName,
            appVersion,
            device,
            osVersion,
            memory,
            appleMusicTotalSong,
            playerCurrentSource,
            mediaAccessStatus,
            connectionType,
            region,
            appLanguage};
}

QByteArray SystemInfo::toJson() const {
    return OrderedJsonObject()
        .add(QStringLiteral("appName"), appName)
        .add(QStringLiteral("appVersion"), appVersion)
        .add(QStringLiteral("device"), device)
        .add(QStringLiteral("osVersion"), osVersion)
        .add(QStringLiteral("memory"), memory)
        .add(QStringLiteral("appleMusicTotalSong"), appleMusicTotalSong)
        .add(QStringLiteral("playerCurrentSource"), playerCurrentSource)
        .add(QStringLiteral("mediaAccessStatus"), mediaAccessStatus)
        .add(QStringLiteral("connectionType"), connectionType)
        .add(QStringLiteral("region"), region)
        .add(QStringLiteral("appLanguage"), appLanguage)
        .toJson();
}

void UserInfo::setComplainText(const QString& text) {
    // The placeholder counts as no complaint, so the key is left out of the JSON instead of
    // sending the placeholder text.
    if (text == complainPlaceholder)
        senderComplainText.reset();
    else
        senderComplainText = text;
}

QByteArray UserInfo::toJson() const {
    OrderedJsonObject object;
    // Account, app name and e-mail are always written, even when empty; the other keys appear only
    // when set or non-empty.
    object.add(QStringLiteral("AppstoreAccount"), appstoreAccount)
        .add(QStringLiteral("AppName"), appName);
    if (senderName)
        object.add(QStringLiteral("SenderName"), *senderName);
    object.add(QStringLiteral("SenderEmail"), senderEmail);
    if (senderComplainText)
        object.add(QStringLiteral("SenderComplainText"), *senderComplainText);
    if (systemInfo)
        object.addRaw(QStringLiteral("SystemInfo"), systemInfo->toJson());
    if (!images.isEmpty())
        object.add(QStringLiteral("images"), images);
    return object.toJson();
}

QByteArray UploadImageModel::toJson() const {
    // The Base64 alphabet needs no escaping, so a large image is not copied through QString.
    return OrderedJsonObject()
        .addRaw(QStringLiteral("image"), '"' + image + '"')
        .add(QStringLiteral("uploadedImageIndex"), uploadedImageIndex)
        .toJson();
}

QByteArray UID::toJson() const {
    return OrderedJsonObject().add(QStringLiteral("uid"), uid).toJson();
}

// A parse error, a non-object document, or a uid that is missing or not a string all give nullopt;
// other keys are ignored.
std::optional<UID> UID::fromJson(const QByteArray& body) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(QStringLiteral("uid"));
    if (!value.isString())
        return std::nullopt;
    return UID{value.toString()};
}

} // namespace tonewell::support
