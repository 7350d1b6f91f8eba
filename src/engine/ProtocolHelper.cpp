/*
 * Keeps one buffer delegate behind a mutex and forwards each delivered PCM buffer to it; nothing
 * happens while no delegate is set.
 */
#include "engine/ProtocolHelper.h"

namespace tonewell {

void ProtocolHelper::setAudioManagerBufferDelegate(AudioManagerBufferDelegate* delegate) {
    std::lock_guard lock(m_bufferDelegateMutex);
    m_audioManagerBufferDelegate = delegate;
}

AudioManagerBufferDelegate* ProtocolHelper::audioManagerBufferDelegate() const {
    std::lock_guard lock(m_bufferDelegateMutex);
    return m_audioManagerBufferDelegate;
}

// The lock is held through the callback, so once setAudioManagerBufferDelegate returns, the
// previous delegate receives no further buffers.
void ProtocolHelper::deliverBuffer(const PcmBuffer& buffer) {
    std::lock_guard lock(m_bufferDelegateMutex);
    if (m_audioManagerBufferDelegate)
        m_audioManagerBufferDelegate->audioManagerDidReceiveBuffer(buffer);
}

} // namespace tonewell
