/*
 * Guards the visualizer listener with one mutex. Setting or clearing it waits for a delivery in
 * progress, and a cleared listener gets no later block.
 */
#include "engine/EngineListeners.h"

namespace tonewell {

void EngineListeners::setAudioManagerBufferDelegate(AudioManagerBufferDelegate* delegate) {
    std::lock_guard lock(m_bufferDelegateMutex);
    m_audioManagerBufferDelegate = delegate;
}

AudioManagerBufferDelegate* EngineListeners::audioManagerBufferDelegate() const {
    std::lock_guard lock(m_bufferDelegateMutex);
    return m_audioManagerBufferDelegate;
}

// The lock is held through the listener's call, so a call to the setter from inside it would block
// on this same mutex.
void EngineListeners::deliverBuffer(const PcmBuffer& buffer) {
    std::lock_guard lock(m_bufferDelegateMutex);
    if (m_audioManagerBufferDelegate)
        m_audioManagerBufferDelegate->audioManagerDidReceiveBuffer(buffer);
}

} // namespace tonewell
