#pragma once

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace tonewell {

/// The alert with one text field that names a custom preset: "Save Presets" for a new preset,
/// "Rename Presets" for an existing one. Its confirm button is enabled exactly when the trimmed
/// text has 1 to 12 user-perceived characters and differs from the name being renamed.
class PresetNameDialog : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by PlayerEffectsController")
    /// The field; writing it is typing.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool confirmEnabled READ isConfirmEnabled NOTIFY textChanged)
    Q_PROPERTY(QString refusal READ refusal NOTIFY textChanged)
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    Q_PROPERTY(QString confirmButton READ confirmButton CONSTANT)
    Q_PROPERTY(QString cancelButton READ cancelButtonText CONSTANT)
    Q_PROPERTY(QString tempPresetNameToRename READ tempPresetNameToRename CONSTANT)
public:
    enum class Kind { save, rename };
    Q_ENUM(Kind)

    static constexpr int presetNameMaxCharacter = 12;
    static inline const QString cancelButton = QStringLiteral("Cancel");

    /// `tempPresetNameToRename`: the title of the preset being renamed, which also prefills the
    /// field; empty for a save.
    PresetNameDialog(Kind kind, QString tempPresetNameToRename = {}, QObject* parent = nullptr);

    Kind kind() const { return m_kind; }
    QString title() const;
    QString placeholder() const;
    /// "Save" or "Update".
    QString confirmButton() const;
    static QString cancelButtonText() { return cancelButton; }
    const QString& tempPresetNameToRename() const { return m_tempPresetNameToRename; }

    QString text() const { return m_text; }
    void setText(const QString& text);
    /// The text without blanks and line breaks at either end.
    QString trimmedText() const { return m_text.trimmed(); }
    bool isConfirmEnabled() const { return refusal().isEmpty(); }
    /// Why the confirm button is disabled; empty while it is enabled.
    QString refusal() const;

    /// User-perceived characters (grapheme clusters): an emoji with a skin-tone modifier or a
    /// letter with a combining accent counts once.
    static int characterCount(const QString& text);

Q_SIGNALS:
    void textChanged();

private:
    Kind m_kind;
    QString m_tempPresetNameToRename;
    QString m_text;
};

} // namespace tonewell
