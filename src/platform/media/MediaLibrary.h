#pragma once

#include "platform/media/MediaItem.h"

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

namespace tonewell {

/// The device music library: its permission and its queries. The queries answer from the
/// contents last published and may be called from any thread; backends fill it with publish().
class MediaLibrary : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual MediaAuthorization authorizationStatus() const = 0;
    /// Asks for access; `answer` runs with the new status on the caller's thread.
    virtual void requestAuthorization(std::function<void(MediaAuthorization)> answer) = 0;

    /// Every song, in title order.
    QList<MediaItem> songs() const;
    QList<MediaCollection> albums() const;
    QList<MediaCollection> artists() const;
    QList<MediaCollection> playlists() const;
    /// The songs for which every predicate holds, in title order.
    QList<MediaItem> items(const MediaQuery& query) const;

    /// Text folded the way a contains comparison sees it: case and accents dropped.
    static QString fold(const QString& text);

Q_SIGNALS:
    /// The library's contents changed (a scan found something new). Emitted on the thread
    /// that published.
    void changed();

protected:
    /// Replaces the contents; `songs` in any order. Thread-safe.
    void publish(QList<MediaItem> songs, QList<MediaCollection> playlists);

private:
    struct Contents;
    std::shared_ptr<const Contents> contents() const;

    mutable std::mutex m_mutex;
    std::shared_ptr<const Contents> m_contents;
};

} // namespace tonewell
