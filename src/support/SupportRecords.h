#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tonewell::support {

/// The system-information block of a report: each value a finished display line, label
/// included. Encoded with its keys in this order.
struct SystemInfo {
    QString appName;
    QString appVersion;
    QString device;
    QString osVersion;
    QString memory;
    QString appleMusicTotalSong;
    QString playerCurrentSource;
    QString mediaAccessStatus;
    QString connectionType;
    QString region;
    QString appLanguage;

    /// The lines in report order.
    QStringList lines() const;
    QByteArray toJson() const;
};

/// A problem report. Optional members left empty are left out of the JSON, never null.
struct UserInfo {
    static inline const QString complainPlaceholder =
        QStringLiteral("Please tell us about the problem in as much detail as possible.");

    QString appstoreAccount = QStringLiteral("brightfold");
    QString appName = QStringLiteral("Tonewell");
    std::optional<QString> senderName;
    QString senderEmail;
    std::optional<QString> senderComplainText;
    std::optional<SystemInfo> systemInfo;
    QStringList images; ///< uploaded identifiers in attachment order; left out when empty

    /// `SenderComplainText` is the details text, except the placeholder, which is left out.
    void setComplainText(const QString& text);
    QByteArray toJson() const;
};

/// The body of one screenshot upload.
struct UploadImageModel {
    QByteArray image; ///< Base64 of the JPEG
    int uploadedImageIndex = 0;

    QByteArray toJson() const;
};

/// The server's answer to an upload, and the body of a delete.
struct UID {
    QString uid;

    QByteArray toJson() const;
    /// The answer's `uid` when the body is a JSON object holding it as a string.
    static std::optional<UID> fromJson(const QByteArray& body);
};

/// Builds a JSON object with its keys in the order they are added (QJsonObject sorts them).
class OrderedJsonObject {
public:
    OrderedJsonObject& add(const QString& key, const QString& value);
    OrderedJsonObject& add(const QString& key, qint64 value);
    OrderedJsonObject& add(const QString& key, const QStringList& values);
    /// `json` is an already encoded value.
    OrderedJsonObject& addRaw(const QString& key, const QByteArray& json);
    QByteArray toJson() const { return m_text + '}'; }

private:
    void addKey(const QString& key);
    QByteArray m_text = "{";
};

} // namespace tonewell::support
