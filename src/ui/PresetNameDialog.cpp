/*
 * Holds the text of the field that names a saved or renamed preset and supplies the texts that
 * depend on the kind. Everything about acceptance comes from refusal, which isConfirmEnabled and
 * the refusal property both read.
 */
#include "ui/PresetNameDialog.h"

#include <QTextBoundaryFinder>

namespace tonewell {

PresetNameDialog::PresetNameDialog(Kind kind, QString tempPresetNameToRename, QObject* parent)
    : QObject(parent)
    , m_kind(kind)
    , m_tempPresetNameToRename(std::move(tempPresetNameToRename))
    , m_text(m_tempPresetNameToRename) {
}

QString PresetNameDialog::title() const {
    return m_kind == Kind::save ? QStringLiteral("Save Presets") : QStringLiteral("Rename Presets");
}

QString PresetNameDialog::placeholder() const {
    return m_kind == Kind::save ? QStringLiteral("Enter a preset name.")
                                : QStringLiteral("Enter a new preset name.");
}

QString PresetNameDialog::confirmButton() const {
    return m_kind == Kind::save ? QStringLiteral("Save") : QStringLiteral("Update");
}

void PresetNameDialog::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

QString PresetNameDialog::refusal() const {
    const QString name = trimmedText();
    const int length = characterCount(name);
    // Length is checked before sameness, so a blank field reports the length rule; renaming "Rock"
    // with " Rock " trims to "Rock" and is refused as unchanged.
    if (length < 1 || length > presetNameMaxCharacter)
        return QStringLiteral("a preset name has 1 to %1 characters").arg(presetNameMaxCharacter);
    if (name == m_tempPresetNameToRename)
        return QStringLiteral("the name is unchanged");
    return {};
}

int PresetNameDialog::characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Each boundary after the start closes one grapheme cluster, and -1 marks the end, so "ab"
    // counts 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

} // namespace tonewell
