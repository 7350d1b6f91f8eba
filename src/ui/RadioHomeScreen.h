#pragma once

#include "ui/RadioStationListModel.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tonewell {

class DefaultManager;
class LibraryStore;
class RadioAPIManager;

/// The Radio tab's home: the stations of the user's country, the top voted, the last search
/// (when there is one), the top clicked and the recently played stations (oldest first). Each
/// directory list shows its saved answer at once and the network's on the next visit. Main
/// thread; what it is given must outlive it.
class RadioHomeScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(tonewell::RadioStationListModel* countryStations READ countryStations CONSTANT)
    Q_PROPERTY(tonewell::RadioStationListModel* topVoted READ topVoted CONSTANT)
    Q_PROPERTY(tonewell::RadioStationListModel* lastSearch READ lastSearch CONSTANT)
    Q_PROPERTY(tonewell::RadioStationListModel* topClicked READ topClicked CONSTANT)
    Q_PROPERTY(tonewell::RadioStationListModel* recents READ recents CONSTANT)
    /// The country whose stations are listed.
    Q_PROPERTY(QString countryCode READ countryCode NOTIFY countryCodeChanged)
    /// The last searched text; empty when there was no search.
    Q_PROPERTY(QString lastSearchText READ lastSearchText NOTIFY lastSearchTextChanged)
    /// The radio banner on the music library's home screen.
    Q_PROPERTY(bool showsRadioBanner READ showsRadioBanner WRITE setShowsRadioBanner NOTIFY
                   showsRadioBannerChanged)

public:
    enum Section { Country, TopVoted, LastSearch, TopClicked, Recents };
    Q_ENUM(Section)

    static constexpr int listLimit = 20;
    static constexpr int reloadDelayMs = 500;

    RadioHomeScreen(RadioAPIManager& api, LibraryStore& store, DefaultManager& defaults,
                    RadioFavicons* favicons = nullptr, QObject* parent = nullptr);

    RadioStationListModel* countryStations() const { return m_country; }
    RadioStationListModel* topVoted() const { return m_topVoted; }
    RadioStationListModel* lastSearch() const { return m_lastSearch; }
    RadioStationListModel* topClicked() const { return m_topClicked; }
    RadioStationListModel* recents() const { return m_recents; }
    RadioStationListModel* section(int section) const;
    QString countryCode() const { return m_countryCode; }
    QString lastSearchText() const { return m_lastSearchText; }
    bool showsRadioBanner() const;
    void setShowsRadioBanner(bool shows);

    /// Where a tapped station goes (the radio player page).
    void setStartStation(RadioStartStation start) { m_start = std::move(start); }

    /// Reads every section again (the screen appears).
    Q_INVOKABLE void reload();
    /// A station was recorded as recent: the sections are read again half a second later.
    Q_INVOKABLE void stationRecorded();
    /// Starts the station at `row` of `section`, rotated to the front of that list. False when
    /// there is no such station or no player to start it.
    Q_INVOKABLE bool play(int section, int row);

Q_SIGNALS:
    void countryCodeChanged();
    void lastSearchTextChanged();
    void showsRadioBannerChanged();

private:
    void reloadRecents();

    RadioAPIManager& m_api;
    LibraryStore& m_store;
    DefaultManager& m_defaults;
    RadioStationListModel* m_country;
    RadioStationListModel* m_topVoted;
    RadioStationListModel* m_lastSearch;
    RadioStationListModel* m_topClicked;
    RadioStationListModel* m_recents;
    QString m_countryCode;
    QString m_lastSearchText;
    RadioStartStation m_start;
};

} // namespace tonewell
