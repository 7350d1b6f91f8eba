/*
 * Runs the "radio" command. runRadio first checks the directory configuration and then dispatches
 * on the verb and its argument count. Each directory list goes through fetch, which blocks on a
 * local event loop until the API manager reports idle, then prints one tab-separated station per
 * line on io.out and reports errors on io.err. Favourites and recent stations come from the
 * library store and are converted with fromChannel into the same response form, so they print the
 * same way. play and favourite resolve a name or id to a station list plus an index, and they work
 * only when the play header is present.
 */
#include "app/Application.h"
#include "app/Cli.h"
#include "radio/RadioAPIManager.h"
#include "store/DefaultManager.h"
#include "store/LibraryStore.h"

#include <QEventLoop>
#include <QUuid>

#if __has_include("app/RadioPlayCommand.h")
#include "app/RadioPlayCommand.h"
// Lets playOrFavourite compile its resolving branch; without this define, play and favourite
// report "not available yet" with a usage status.
#define TONEWELL_HAS_RADIO_PLAY 1
#endif

namespace tonewell {

namespace {

using Stations = QList<RadioChannelResponse>;
using Request = std::function<void(RadioAPIManager&, QObject*, RadioAPIManager::Completion)>;

// Codec and bit rate share one field: codec "MP3" with bitrate 128 gives "MP3 128kbps", no codec
// gives "128kbps", and bitrate 0 leaves the codec alone. Every field passes through
// cleanedStationText before its tab.
void printStation(const RadioChannelResponse& station, QTextStream& out) {
    QString format = station.codec.value_or(QString());
    if (station.bitrate != 0)
        format += (format.isEmpty() ? QString() : QStringLiteral(" ")) +
                  QString::number(station.bitrate) + QStringLiteral("kbps");
    out << cleanedStationText(station.name.value_or(QString())) << '\t'
        << cleanedStationText(station.country.value_or(QString())) << '\t'
        << cleanedStationText(format) << '\t'
        << cleanedStationText(station.stationuuid.value_or(QString())) << '\n';
}

/// Runs one request to its end: the first list delivered (a saved one, or the network's), or
/// the error when no list came. Waits for every request of the client, so a refreshed answer
/// reaches the cache before the command ends.
std::optional<Stations> fetch(Application& app, const Request& request, CliIo& io) {
    RadioAPIManager& api = app.radioAPI();
    std::optional<Stations> stations;
    std::optional<APIError> error;
    // The QObject handed to the request as its context; it lives only until fetch returns.
    QObject context;
    QEventLoop loop;
    // The completion can run more than once, so later lists and errors are ignored rather than
    // overwriting the first ones seen.
    request(api, &context, [&](const RadioAPIManager::Result& result) {
        if (const auto* list = std::get_if<Stations>(&result)) {
            if (!stations)
                stations = *list;
        } else if (!error) {
            error = std::get<APIError>(result);
        }
    });
    // When nothing is pending, for example because the answer came at once, idle may not be
    // emitted again, so the loop is skipped instead of being entered.
    if (api.pendingRequests() > 0) {
        QObject::connect(&api, &RadioAPIManager::idle, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // An error that comes with a list is only a warning and the list is still returned; an error
    // without a list makes fetch return nullopt.
    if (error) {
        if (stations)
            io.err << "tonewell radio: the directory could not be reached (" << error->description
                   << "); the list is the one saved last time\n";
        else
            io.err << "tonewell radio: could not get the stations: " << error->description << '\n';
    }
    // Flushed here so a warning appears before the list that printList writes afterwards.
    io.err.flush();
    return stations;
}

// Fails only when no list arrived at all; an empty list prints nothing and succeeds.
int printList(Application& app, const Request& request, CliIo& io) {
    const std::optional<Stations> stations = fetch(app, request, io);
    if (!stations)
        return Cli::kFailure;
    for (const RadioChannelResponse& station : *stations)
        printStation(station, io.out);
    io.out.flush();
    return Cli::kOk;
}

// Keeps the stored order, so an index into the result matches the stored list.
Stations storedList(const QList<RadioChannel>& channels) {
    Stations stations;
    for (const RadioChannel& channel : channels)
        stations << RadioChannelResponse::fromChannel(channel);
    return stations;
}

int printStored(const QList<RadioChannel>& channels, CliIo& io) {
    for (const RadioChannelResponse& station : storedList(channels))
        printStation(station, io.out);
    io.out.flush();
    return Cli::kOk;
}

/// The radio home's sections in its order, each under a "# " heading.
int home(Application& app, CliIo& io) {
    // Falls back to the default country code when no user country is stored; the value is used
    // only in the first section's title.
    const QString country =
        app.defaultManager().radioUserCountry().value_or(RadioAPIManager::defaultCountryCode);
    struct Section {
        QString title;
        Request request;
    };
    QList<Section> sections{
        {QStringLiteral("Stations in ") + country,
         [](RadioAPIManager& api, QObject* context, RadioAPIManager::Completion done) {
             api.stationsOfUserCountry(context, std::move(done));
         }},
        {QStringLiteral("Top voted"),
         [](RadioAPIManager& api, QObject* context, RadioAPIManager::Completion done) {
             api.topVoted(20, context, std::move(done));
         }},
    };
    // The last-search section appears only when a search was saved, and it sits between top voted
    // and top clicked.
    if (const auto searched = app.defaultManager().lastSearchedRadioStation())
        sections << Section{
            QStringLiteral("Last search: ") + cleanedStationText(*searched),
            [](RadioAPIManager& api, QObject* context, RadioAPIManager::Completion done) {
                api.repeatLastSearch(context, std::move(done));
            }};
    sections << Section{QStringLiteral("Top clicked"), [](RadioAPIManager& api, QObject* context,
                                                          RadioAPIManager::Completion done) {
                            api.topClicked(20, context, std::move(done));
                        }};
    int status = Cli::kOk;
    // Each heading is flushed before its fetch so it precedes that section's warnings. A failed
    // section still lets the rest print but makes the status a failure. Recently played never
    // affects the status.
    for (const Section& section : sections) {
        io.out << "# " << section.title << '\n';
        io.out.flush();
        if (printList(app, section.request, io) != Cli::kOk)
            status = Cli::kFailure;
    }
    io.out << "# Recently played\n";
    printStored(app.libraryStore().fetchRecentChannels(), io);
    return status;
}

/// A station by its directory id, else by its exact name in the directory, else by name among
/// the favourites and then the recent stations. The list is the one it was found in, for next
/// and previous; nullopt (with the reason said) when nothing matches.
std::optional<std::pair<Stations, int>> resolve(Application& app, const QString& nameOrUuid,
                                                CliIo& io) {
    // QUuid::fromString gives a null id for text that is not a UUID, so only UUID-shaped input is
    // looked up by id. An empty or failed id lookup falls through to the name lookup.
    if (!QUuid::fromString(nameOrUuid).isNull()) {
        const auto found = fetch(
            app,
            [&](RadioAPIManager& api, QObject* context, RadioAPIManager::Completion done) {
                api.stationByUuid(nameOrUuid, context, std::move(done));
            },
            io);
        if (found && !found->isEmpty())
            return std::pair{*found, 0};
    }
    // If the name lookup fails, fetch has already reported why, but the stored lists are still
    // searched.
    const auto named = fetch(
        app,
        [&](RadioAPIManager& api, QObject* context, RadioAPIManager::Completion done) {
            api.stationsNamedExactly(nameOrUuid, context, std::move(done));
        },
        io);
    if (named && !named->isEmpty())
        return std::pair{*named, 0};
    // Favourites are searched before recent stations, and the first exact, case-sensitive name
    // match wins. Its position is returned so next and previous step through that same list. A
    // station with no name never matches.
    for (const QList<RadioChannel>& channels :
         {app.libraryStore().fetchFavoriteChannels(), app.libraryStore().fetchRecentChannels()}) {
        const Stations stations = storedList(channels);
        for (qsizetype i = 0; i < stations.size(); ++i) {
            if (stations[i].name == nameOrUuid)
                return std::pair{stations, static_cast<int>(i)};
        }
    }
    io.err << "tonewell radio: no station named '" << cleanedStationText(nameOrUuid)
           << "' in the directory, the favourites or the recent stations\n";
    io.err.flush();
    return std::nullopt;
}

int playOrFavourite(Application& app, bool play, const QString& nameOrUuid, CliIo& io) {
#ifdef TONEWELL_HAS_RADIO_PLAY
    const auto found = resolve(app, nameOrUuid, io);
    if (!found)
        return Cli::kFailure;
    return play ? runRadioPlay(app, found->first, found->second, io.out)
                : runRadioFavourite(app, found->first, found->second, io.out);
#else
    (void)app;
    (void)play;
    (void)nameOrUuid;
    (void)&resolve;
    io.err << "tonewell radio: not available yet\n";
    return Cli::kUsage;
#endif
}

int runRadio(Application& app, const QStringList& args, CliIo& io) {
    const QString verb = args.value(0);
    const QString problem = app.radioAPI().config().problem;
    // favourites and recent read only the library store, so they still work when the directory
    // configuration reports a problem; an empty problem means the directory is usable.
    const bool needsDirectory = verb != u"favourites" && verb != u"recent";
    if (needsDirectory && !problem.isEmpty()) {
        io.err << "tonewell radio: " << problem << '\n';
        return Cli::kFailure;
    }
    // Each verb also checks its argument count, and a wrong count falls through to the usage text:
    // "home extra" returns kUsage.
    if (verb == u"home" && args.size() == 1)
        return home(app, io);
    if (verb == u"top-voted" && args.size() == 1)
        return printList(
            app,
            [](RadioAPIManager& api, QObject* context, RadioAPIManager::Completion done) {
                api.topVoted(20, context, std::move(done));
            },
            io);
    if (verb == u"top-clicked" && args.size() == 1)
        return printList(
            app,
            [](RadioAPIManager& api, QObject* context, RadioAPIManager::Completion done) {
                api.topClicked(20, context, std::move(done));
            },
            io);
    if (verb == u"country" && args.size() <= 2) {
        // " de" becomes "DE". An empty code lists the user's own country instead.
        const QString code = args.value(1).trimmed().toUpper();
        return printList(
            app,
            [code](RadioAPIManager& api, QObject* context, RadioAPIManager::Completion done) {
                if (code.isEmpty())
                    api.stationsOfUserCountry(context, std::move(done));
                else
                    api.stationsOfCountry(code, context, std::move(done));
            },
            io);
    }
    if (verb == u"search" && args.size() >= 2) {
        // The remaining arguments join with single spaces: search jazz fm searches for "jazz fm".
        // Whitespace-only text is rejected as a usage error.
        const QString text = args.mid(1).join(u' ').trimmed();
        if (text.isEmpty()) {
            io.err << "tonewell radio search: the text is empty\n";
            return Cli::kUsage;
        }
        return printList(
            app,
            [text](RadioAPIManager& api, QObject* context, RadioAPIManager::Completion done) {
                api.searchStations(text, context, std::move(done));
            },
            io);
    }
    if (verb == u"favourites" && args.size() == 1)
        return printStored(app.libraryStore().fetchFavoriteChannels(), io);
    if (verb == u"recent" && args.size() == 1)
        return printStored(app.libraryStore().fetchRecentChannels(), io);
    // Exactly one argument follows, so a name containing spaces must be passed as one quoted
    // argument.
    if ((verb == u"play" || verb == u"favourite") && args.size() == 2)
        return playOrFavourite(app, verb == u"play", args[1], io);
    io.err << "usage: tonewell radio home | top-voted | top-clicked | country [CODE] | search TEXT"
              " | favourites | recent | play NAME-or-UUID | favourite NAME-or-UUID\n";
    return Cli::kUsage;
}

} // namespace

// Registers the command's name, its one-line summary, its help text and runRadio as its handler.
CliCommand radioCommand() {
    return {QStringLiteral("radio"),
            QStringLiteral("radio home|top-voted|...  internet radio stations"),
            QStringLiteral(
                "Usage: tonewell radio home\n"
                "       tonewell radio top-voted | top-clicked\n"
                "       tonewell radio country [CODE]\n"
                "       tonewell radio search TEXT\n"
                "       tonewell radio favourites | recent\n"
                "       tonewell radio play NAME-or-UUID\n"
                "       tonewell radio favourite NAME-or-UUID\n\n"
                "Lists print one station a line: name, country, codec and bit rate, and the\n"
                "directory's id, separated by tabs. home prints the radio home's lists in\n"
                "order, each under a line starting with '# '. country without a CODE lists the\n"
                "stations of your country as last detected (US until then) and detects it\n"
                "again for next time. A list saved earlier is printed when the directory cannot\n"
                "be reached, with a warning. favourites and recent are the stored stations.\n"
                "play and favourite take a station's id, or its exact name in the directory,\n"
                "the favourites or the recent stations.\n\n"
                "The directory is TONEWELL_RADIO_BROWSER_URL (one or more addresses separated\n"
                "by commas, tried in order) or else a server of the directory's published list;\n"
                "the country comes from TONEWELL_GEO_URL.\n"),
            runRadio};
}

} // namespace tonewell
