/*
 * Fills the collector's sources from the application: the documents folder, the build version, the
 * reachability passed in, whether the last player source was radio, and the stored language list.
 * The library callback captures the library by reference and counts its songs and checks
 * authorization each time it is called, not at setup.
 */
#include "app/FeedbackServices.h"

#include "app/Application.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/media/FolderMediaLibrary.h"
#include "store/DefaultManager.h"

namespace tonewell {

support::SystemInfoCollector::Sources
feedbackSystemInfoSources(Application& app, const net::Reachability& reachability) {
    support::SystemInfoCollector::Sources sources;
    sources.documentsDirectory = app.paths().documentsDir;
    sources.version = support::SystemInfoCollector::buildVersion();
    sources.reachability = &reachability;
    DefaultManager& defaults = app.defaultManager();
    sources.radioIsCurrentSource = defaults.lastPlayerSourceStatus() == PlayerSourceStatus::radio;
    // When the array is absent the language list stays empty; entries that are not strings, or are
    // empty strings, are skipped.
    if (const std::optional<QVariantList> languages =
            defaults.defaults().arrayValue(DefaultManager::appleLanguagesKey)) {
        for (const QVariant& language : *languages) {
            if (language.typeId() == QMetaType::QString && !language.toString().isEmpty())
                sources.preferredLanguages.append(language.toString());
        }
    }
    sources.library = [&library = app.mediaLibrary()] {
        return support::LibraryFacts{static_cast<int>(library.songs().size()),
                                     library.authorizationStatus() ==
                                         MediaAuthorization::authorized};
    };
    return sources;
}

} // namespace tonewell
