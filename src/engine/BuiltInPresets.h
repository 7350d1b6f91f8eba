#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace tonewell {

/// One built-in equalizer preset: a title and its gain text.
struct BuiltInPreset {
    QString name;
    /// Absent when the entry has no gain text; choosing it applies an empty list.
    std::optional<QString> eqSet;
};

/// The built-in presets shipped with the program, a property list of dictionaries with the keys
/// "Name" and "EQset".
namespace BuiltInPresets {

inline const QString fileName = QStringLiteral("EQPresets.plist");
/// The title of an entry without a string "Name".
inline const QString unnamed = QStringLiteral("Preset name");

/// Where the shipped list lives (compiled into the program).
QString bundledPath();
/// The presets of the file at `path`, in file order; empty when the file is missing or is not a
/// property list holding an array.
QList<BuiltInPreset> load(const QString& path = bundledPath());

} // namespace BuiltInPresets
} // namespace tonewell
