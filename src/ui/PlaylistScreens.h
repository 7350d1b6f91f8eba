#pragma once

#include <QString>
#include <QStringList>

namespace tonewell {

/// What a screen puts in front of the user: an alert (title, message, buttons) or a short
/// indicator that goes away by itself. The CLI prints the same texts.
struct ScreenMessage {
    enum class Kind { alert, indicator };

    Kind kind = Kind::alert;
    QString title;
    QString message;     ///< may be empty
    QStringList buttons; ///< an alert's buttons, the confirming one first; none for an indicator

    bool operator==(const ScreenMessage&) const = default;
};

/// Texts shared by the playlist screens.
namespace PlaylistScreens {

inline const QString okButton = QStringLiteral("OK");
inline const QString cancelButton = QStringLiteral("Cancel");
/// Title of the favourites tile beside the playlist tiles.
inline const QString favouritesTileTitle = QStringLiteral("Favorites");

/// The line under a playlist tile: "No Songs", "1 Song", "N Songs".
QString songCountText(qsizetype count);

} // namespace PlaylistScreens

} // namespace tonewell
