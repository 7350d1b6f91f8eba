/*
 * Reads the built-in equalizer presets from a property list and turns each array element into a
 * name and an optional gain text. A missing file, or a root that is not a list, gives an empty
 * result and logs a warning.
 */
#include "engine/BuiltInPresets.h"

#include "engine/EngineLog.h"
#include "platform/defaults/PlistNode.h"

#include <QFile>
#include <QVariantList>
#include <QVariantMap>

namespace tonewell {

// The ":/" prefix makes this a Qt resource path, so the list is read from the resources compiled
// into the program.
QString BuiltInPresets::bundledPath() {
    return QStringLiteral(":/tonewell/") + fileName;
}

QList<BuiltInPreset> BuiltInPresets::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcEngine) << "no built-in presets:" << path << file.errorString();
        return {};
    }
    const QVariant root = PlistNode::parse(file.readAll()).toVariant();
    if (root.typeId() != QMetaType::QVariantList) {
        qCWarning(lcEngine) << "no built-in presets:" << path << "holds no list";
        return {};
    }

    // A value counts only when it is a string. A number or dictionary under "EQset" reads as
    // absent, so that preset applies an empty gain list.
    const auto textOf = [](const QVariantMap& entry, const QString& key) -> std::optional<QString> {
        const QVariant value = entry.value(key);
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        return value.toString();
    };
    QList<BuiltInPreset> presets;
    for (const QVariant& element : root.toList()) {
        // Anything but a dictionary reads as an entry without name or gains, so that the
        // indexes stay those of the file.
        const QVariantMap entry = element.toMap();
        presets.append({textOf(entry, QStringLiteral("Name")).value_or(unnamed),
                        textOf(entry, QStringLiteral("EQset"))});
    }
    return presets;
}

} // namespace tonewell
