/*
 * Keeps observers in a vector in registration order and calls a copied list of matching handlers
 * on post. Before each post, observers whose owner QObject has been destroyed are dropped.
 */
#include "app/NotificationCenter.h"

#include <algorithm>

namespace tonewell {

int NotificationCenter::addObserver(const QString& name, QObject* owner, Handler handler) {
    const int token = m_nextToken++;
    // hasOwner is stored separately because a null QPointer cannot tell "no owner given" from
    // "owner destroyed".
    m_observers.push_back({token, name, owner, owner != nullptr, std::move(handler)});
    return token;
}

void NotificationCenter::removeObserver(int token) {
    std::erase_if(m_observers, [&](const Observer& o) { return o.token == token; });
}

void NotificationCenter::removeObservers(const QObject* owner) {
    std::erase_if(m_observers, [&](const Observer& o) { return o.hasOwner && o.owner == owner; });
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo) {
    // Only observers that had an owner and lost it are purged; ownerless observers stay until
    // removeObserver.
    std::erase_if(m_observers, [](const Observer& o) { return o.hasOwner && !o.owner; });
    // Handlers may add or remove observers: call a snapshot.
    std::vector<Handler> handlers;
    for (const Observer& o : m_observers) {
        if (o.name == name)
            handlers.push_back(o.handler);
    }
    for (const Handler& handler : handlers)
        handler(userInfo);
}

} // namespace tonewell
