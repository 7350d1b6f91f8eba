#pragma once

#include "ui/RadioStationListModel.h"

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace tonewell {

class RadioAPIManager;

/// The station search: the stations of the user's country at first, then the results of the
/// latest search. Typing searches from the 4th character on; pressing Return searches any text
/// that is not blank (through the search timer, which ending the editing stops). Main thread.
class RadioSearchScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the window")
    Q_PROPERTY(tonewell::RadioStationListModel* results READ results CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /// A search is waiting for its answer.
    Q_PROPERTY(bool searching READ searching NOTIFY searchingChanged)
    /// Why the last search has no results to show; empty otherwise.
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)
    Q_PROPERTY(bool shouldUpdateSearchResults MEMBER m_shouldUpdateSearchResults)

public:
    static constexpr int minimumTypedLength = 4;

    RadioSearchScreen(RadioAPIManager& api, RadioFavicons* favicons = nullptr,
                      QObject* parent = nullptr);

    RadioStationListModel* results() const { return m_results; }
    QString text() const { return m_text; }
    void setText(const QString& text);
    bool searching() const { return m_searching > 0; }
    QString problem() const { return m_problem; }
    /// The search timer's interval; 0 fires on the next turn of the event loop.
    void setSearchDelay(int ms) { m_timer.setInterval(ms); }
    bool timerActive() const { return m_timer.isActive(); }

    void setStartStation(RadioStartStation start) { m_start = std::move(start); }

    /// The screen appears: the stations of the user's country, until a search answers.
    Q_INVOKABLE void load();
    /// Return in the search field.
    Q_INVOKABLE void submit();
    /// The search field lost the focus.
    Q_INVOKABLE void endEditing();
    /// Starts the station at `row` of the results, rotated to the front of them.
    Q_INVOKABLE bool play(int row);

Q_SIGNALS:
    void textChanged();
    void searchingChanged();
    void problemChanged();

private:
    void search(const QString& text);
    void setProblem(const QString& problem);

    RadioAPIManager& m_api;
    RadioStationListModel* m_results;
    QString m_text;
    QTimer m_timer;
    bool m_shouldUpdateSearchResults = true;
    int m_searching = 0;
    int m_latest = 0; ///< number of the latest search; older answers are dropped
    QString m_problem;
    RadioStartStation m_start;
};

} // namespace tonewell
