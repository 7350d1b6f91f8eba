/*
 * Shows the user's country stations or the latest search results in one model, with a busy flag
 * and a problem text for the view. Each search takes a new number from m_latest, and its answer is
 * applied only if no later search has started. load() reuses the current number, so any search
 * begun after it wins over the country list. Return goes through the single-shot timer, which
 * endEditing() cancels.
 */
#include "ui/RadioSearchScreen.h"

#include "radio/RadioAPIManager.h"
#include "radio/RadioLog.h"

namespace tonewell {

RadioSearchScreen::RadioSearchScreen(RadioAPIManager& api, RadioFavicons* favicons, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_results(new RadioStationListModel(favicons, this)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    // Reads m_text when the timer fires, not when Return was pressed; blank text such as "   "
    // sends nothing.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        qCDebug(lcRadio).noquote() << QStringLiteral("Hints for textField: ") + m_text;
        if (!m_text.trimmed().isEmpty())
            search(m_text);
    });
}

void RadioSearchScreen::load() {
    const int number = m_latest;
    m_api.stationsOfUserCountry(this, [this, number](const RadioAPIManager::Result& result) {
        // A search's results are not replaced by the country's list.
        const auto* stations = std::get_if<QList<RadioChannelResponse>>(&result);
        if (stations && number == m_latest)
            m_results->setStations(*stations);
    });
}

void RadioSearchScreen::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
    // The trimmed length counts: " abc " (3) does not search, "abcd" does.
    if (m_text.trimmed().size() >= minimumTypedLength)
        search(m_text);
}

void RadioSearchScreen::submit() {
    m_timer.start();
}

void RadioSearchScreen::endEditing() {
    m_timer.stop();
}

void RadioSearchScreen::search(const QString& text) {
    // With shouldUpdateSearchResults false, nothing is sent and the results keep their contents.
    if (!m_shouldUpdateSearchResults)
        return;
    qCDebug(lcRadio) << "Searching have started";
    const int number = ++m_latest;
    const bool sent =
        m_api.searchStations(text, this, [this, number](const RadioAPIManager::Result& result) {
            // m_searching counts answers still due, raised only when a request was sent;
            // searchingChanged fires only on the step from 0 and back to 0.
            if (--m_searching == 0)
                Q_EMIT searchingChanged();
            // Example: searches 1 and 2 are sent and 1 answers last; 1 differs from m_latest 2, so
            // its stations are dropped, though it still lowers the count.
            if (number != m_latest)
                return;
            if (const auto* stations = std::get_if<QList<RadioChannelResponse>>(&result)) {
                m_results->setStations(*stations);
                setProblem(stations->isEmpty() ? QStringLiteral("No stations found.") : QString());
            } else {
                setProblem(QStringLiteral("The stations could not be loaded: ") +
                           std::get<APIError>(result).description);
            }
        });
    if (sent && m_searching++ == 0)
        Q_EMIT searchingChanged();
}

void RadioSearchScreen::setProblem(const QString& problem) {
    if (problem == m_problem)
        return;
    m_problem = problem;
    Q_EMIT problemChanged();
}

bool RadioSearchScreen::play(int row) {
    const auto station = m_results->stationAt(row);
    if (!station || !m_start)
        return false;
    m_start(m_results->stations(), *station, true, true);
    return true;
}

} // namespace tonewell
