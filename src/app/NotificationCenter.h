#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <vector>

namespace tonewell {

/// Posts named notifications with a user-info map to the observers of that name, in the order
/// they registered. Main thread only. An observer bound to a QObject is dropped with it.
class NotificationCenter {
public:
    using Handler = std::function<void(const QVariantMap& userInfo)>;

    /// Registers `handler` for `name`; returns a token for removeObserver().
    int addObserver(const QString& name, QObject* owner, Handler handler);
    void removeObserver(int token);
    /// Drops every observer bound to `owner`.
    void removeObservers(const QObject* owner);
    void post(const QString& name, const QVariantMap& userInfo = {});

private:
    struct Observer {
        int token;
        QString name;
        QPointer<QObject> owner;
        bool hasOwner;
        Handler handler;
    };
    std::vector<Observer> m_observers;
    int m_nextToken = 1;
};

} // namespace tonewell
