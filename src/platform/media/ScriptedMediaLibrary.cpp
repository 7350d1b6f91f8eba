/*
 * A test library: requestAuthorization counts each call and adopts the scripted answer, and
 * setContents numbers songs that have no identifier before publishing them.
 */
#include "platform/media/ScriptedMediaLibrary.h"

namespace tonewell {

void ScriptedMediaLibrary::requestAuthorization(std::function<void(MediaAuthorization)> answer) {
    ++m_requests;
    m_status = m_answer;
    if (answer)
        answer(m_status);
}

void ScriptedMediaLibrary::setContents(QList<MediaItem> songs, QList<MediaCollection> playlists) {
    // Identifiers count up from 1 in the order given, before publish sorts the songs.
    int64_t next = 1;
    for (MediaItem& item : songs)
        if (item.persistentId == 0)
            item.persistentId = next++;
    publish(std::move(songs), std::move(playlists));
}

} // namespace tonewell
