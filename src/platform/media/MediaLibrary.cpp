/*
 * Publishing builds a complete Contents (songs sorted by folded title, albums, artists, playlists)
 * outside any lock and then swaps it in as one shared pointer under m_mutex. Readers copy that
 * pointer under the same mutex and work on a snapshot that never changes afterwards, so a publish
 * on another thread cannot alter what a running query reads. Queries fold their contains values
 * once and compare them with folded columns computed at publish time, so a search per keystroke
 * does no Unicode work per song.
 */
#include "platform/media/MediaLibrary.h"

#include <QMap>
#include <algorithm>
#include <vector>

namespace tonewell {

// foldedTitles[i] and foldedArtists[i] belong to songs[i]; items() indexes all three with the same
// i, so they must be filled together and in the same order.
struct MediaLibrary::Contents {
    QList<MediaItem> songs;
    // Folded once, so a search per keystroke only compares.
    QList<QString> foldedTitles;
    QList<QString> foldedArtists;
    QList<MediaCollection> albums;
    QList<MediaCollection> artists;
    QList<MediaCollection> playlists;
};

namespace {

// QMap keys order the groups by raw name, so case counts and songs with an empty album or artist
// share one group named "". Album songs are reordered by track number; the stable sort keeps the
// title order among equal numbers, so an album whose tracks are all 0 stays alphabetical. Artist
// groups keep the title order they were given.
QList<MediaCollection> group(const QList<MediaItem>& songs, bool byArtist) {
    QMap<QString, QList<MediaItem>> groups;
    for (const MediaItem& item : songs)
        groups[byArtist ? item.artist : item.album].append(item);
    QList<MediaCollection> result;
    result.reserve(groups.size());
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
        MediaCollection collection{it.key(), it.value()};
        if (!byArtist)
            std::stable_sort(collection.items.begin(), collection.items.end(),
                             [](const MediaItem& a, const MediaItem& b) {
                                 return a.albumTrackNumber < b.albumTrackNumber;
                             });
        result.append(std::move(collection));
    }
    return result;
}

} // namespace

// Example: "Café" decomposes to "Cafe" plus a combining acute accent; the accent is a non-spacing
// mark and is dropped, and case folding gives "cafe". KD also splits compatibility forms, such as
// the "ﬁ" ligature into "fi".
QString MediaLibrary::fold(const QString& text) {
    // Decomposed, the accents are marks of their own that can be dropped.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
            category == QChar::Mark_Enclosing)
            continue;
        folded.append(c);
    }
    return folded.toCaseFolded();
}

void MediaLibrary::publish(QList<MediaItem> songs, QList<MediaCollection> playlists) {
    auto contents = std::make_shared<Contents>();
    // Title order as a reader expects it, whatever the locale: case and accents aside.
    struct Keyed {
        QString title;
        QString artist;
        MediaItem item;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(songs.size());
    for (MediaItem& item : songs)
        keyed.push_back({fold(item.title), fold(item.artist), std::move(item)});
    // Equal folded titles fall back to the raw titles, so "ABBA" sorts before "abba" because 'A' <
    // 'a'; songs with identical titles keep their input order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.title != b.title ? a.title < b.title : a.item.title < b.item.title;
    });
    // The items were moved into keyed, so songs is emptied and refilled in sorted order.
    songs.clear();
    contents->foldedTitles.reserve(qsizetype(keyed.size()));
    contents->foldedArtists.reserve(qsizetype(keyed.size()));
    for (Keyed& entry : keyed) {
        contents->foldedTitles.append(std::move(entry.title));
        contents->foldedArtists.append(std::move(entry.artist));
        songs.append(std::move(entry.item));
    }
    // Grouping runs after sorting, so each artist group inherits the title order.
    contents->albums = group(songs, false);
    contents->artists = group(songs, true);
    contents->songs = std::move(songs);
    contents->playlists = std::move(playlists);
    {
        std::lock_guard lock(m_mutex);
        m_contents = std::move(contents);
    }
    // The signal is emitted after the lock is released, on the publishing thread.
    Q_EMIT changed();
}

// Null until the first publish; each accessor then answers with an empty list.
std::shared_ptr<const MediaLibrary::Contents> MediaLibrary::contents() const {
    std::lock_guard lock(m_mutex);
    return m_contents;
}

QList<MediaItem> MediaLibrary::songs() const {
    const auto all = contents();
    return all ? all->songs : QList<MediaItem>();
}

QList<MediaCollection> MediaLibrary::albums() const {
    const auto all = contents();
    return all ? all->albums : QList<MediaCollection>();
}

QList<MediaCollection> MediaLibrary::artists() const {
    const auto all = contents();
    return all ? all->artists : QList<MediaCollection>();
}

QList<MediaCollection> MediaLibrary::playlists() const {
    const auto all = contents();
    return all ? all->playlists : QList<MediaCollection>();
}

// An equalTo predicate compares the raw text exactly, with case and accents; a contains predicate
// compares folded text. An empty query passes every song, because all_of over no predicates is
// true.
QList<MediaItem> MediaLibrary::items(const MediaQuery& query) const {
    const auto all = contents();
    if (!all)
        return {};
    // The copy leaves the caller's query untouched and folds each value once per query rather than
    // once per song.
    MediaQuery prepared = query;
    for (MediaPredicate& predicate : prepared)
        if (predicate.comparison == MediaPredicate::Comparison::contains)
            predicate.value = fold(predicate.value);
    QList<MediaItem> result;
    for (qsizetype i = 0; i < all->songs.size(); ++i) {
        const MediaItem& item = all->songs[i];
        const bool pass =
            std::all_of(prepared.cbegin(), prepared.cend(), [&](const MediaPredicate& predicate) {
                const bool title = predicate.property == MediaPredicate::Property::title;
                if (predicate.comparison == MediaPredicate::Comparison::equalTo)
                    return (title ? item.title : item.artist) == predicate.value;
                return (title ? all->foldedTitles[i] : all->foldedArtists[i])
                    .contains(predicate.value);
            });
        if (pass)
            result.append(item);
    }
    return result;
}

} // namespace tonewell
