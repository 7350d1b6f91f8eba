#pragma once

#include "platform/media/MediaLibrary.h"

namespace tonewell {

/// A library whose contents and permission a test sets: songs of every kind (local, protected,
/// cloud, without audio) without files behind them.
class ScriptedMediaLibrary : public MediaLibrary {
    Q_OBJECT
public:
    using MediaLibrary::MediaLibrary;

    MediaAuthorization authorizationStatus() const override { return m_status; }
    /// Answers with `answerStatus` and keeps it.
    void requestAuthorization(std::function<void(MediaAuthorization)> answer) override;

    void setAuthorizationStatus(MediaAuthorization status) { m_status = status; }
    void setAnswerStatus(MediaAuthorization status) { m_answer = status; }
    /// Songs without an identifier get one.
    void setContents(QList<MediaItem> songs, QList<MediaCollection> playlists = {});
    int authorizationRequests() const { return m_requests; }

private:
    MediaAuthorization m_status = MediaAuthorization::authorized;
    MediaAuthorization m_answer = MediaAuthorization::authorized;
    int m_requests = 0;
};

} // namespace tonewell
