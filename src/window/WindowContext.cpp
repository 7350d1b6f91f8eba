#include "window/WindowContext.h"

#include "app/Application.h"
#include "playback/PlayerPage.h"
#include "ui/PlayerEffectsController.h"
#include "ui/QueueScreen.h"

#include <QJSEngine>

namespace tonewell {

namespace {
WindowContext* g_context = nullptr;
}

WindowContext::WindowContext(Application& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_queue(new QueueScreen(app.player(), this)) {
    Q_ASSERT(!g_context);
    g_context = this;
}

WindowContext::~WindowContext() {
    g_context = nullptr;
}

QUrl WindowContext::mainUrl() {
    return QUrl(QStringLiteral("qrc:/Tonewell/qml/Main.qml"));
}

WindowContext* WindowContext::create(QQmlEngine*, QJSEngine*) {
    Q_ASSERT(g_context);
    // Owned by the window, not by the QML engine.
    QJSEngine::setObjectOwnership(g_context, QJSEngine::CppOwnership);
    return g_context;
}

PlayerPage* WindowContext::player() const {
    return &m_app.player();
}

PlayerEffectsController* WindowContext::effects() const {
    return &m_app.effects();
}

QString WindowContext::version() const {
    return Application::version();
}

QStringList WindowContext::notices() const {
    return m_app.notices();
}

} // namespace tonewell
