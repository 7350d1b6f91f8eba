#pragma once

#include <QObject>
#include <QString>

namespace tonewell {

/// The alert with one text field that names a custom preset: "Save Presets" for a new preset,
/// "Rename Presets" for an existing one. Its confirm button is enabled exactly when the trimmed
/// text has 1 to 12 user-perceived characters and differs from the name being renamed.
class PresetNameDialog : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool confirmEnabled READ isConfirmEnabled NOTIFY textChanged)
public:
    enum class Kind { save, rename };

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
