#pragma once

#include "ui/RadioStationListModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tonewell {

class LibraryStore;

/// The favourite stations in their stored order, under "N Station(s)". Removing one tells the
/// app (`RELOAD_PLAYER_PLAYLIST_TABLE`) so that an open radio queue list reads them again.
/// Main thread; the store must outlive it.
class FavouriteStationsScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(tonewell::RadioStationListModel* stations READ stations CONSTANT)
    Q_PROPERTY(QString headerText READ headerText NOTIFY headerTextChanged)

public:
    static inline const QString reloadPlayerPlaylistNotification =
        QStringLiteral("RELOAD_PLAYER_PLAYLIST_TABLE");
    /// Posts a notification by name to the app.
    using Post = std::function<void(const QString& name)>;

    FavouriteStationsScreen(LibraryStore& store, Post post, RadioFavicons* favicons = nullptr,
                            QObject* parent = nullptr);

    RadioStationListModel* stations() const { return m_stations; }
    /// "1 Station", "3 Stations".
    QString headerText() const;

    void setStartStation(RadioStartStation start) { m_start = std::move(start); }

    /// Reads the favourites again (the screen appears, or one was added elsewhere).
    Q_INVOKABLE void refresh();
    /// Takes the station at `row` out of the favourites; false for a row that is not there.
    Q_INVOKABLE bool removeAt(int row);
    /// Starts the station at `row`, with the favourites as the radio queue.
    Q_INVOKABLE bool play(int row);

Q_SIGNALS:
    void headerTextChanged();

private:
    LibraryStore& m_store;
    Post m_post;
    RadioStationListModel* m_stations;
    RadioStartStation m_start;
};

} // namespace tonewell
