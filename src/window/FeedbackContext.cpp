/*
 * Builds Report a Problem forms from the application's services and from one reachability monitor
 * made when the context is created.
 */
#include "window/FeedbackContext.h"

#include "app/Application.h"
#include "app/FeedbackServices.h"
#include "platform/net/Reachability.h"
#include "support/SupportClient.h"
#include "ui/ReportProblemPage.h"

#include <QDesktopServices>

namespace tonewell {

FeedbackContext::FeedbackContext(Application& app, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_reachability(net::createSystemReachability()) {
}

FeedbackContext::~FeedbackContext() = default;

ReportProblemPage* FeedbackContext::newPage() {
    // Parented to this context, so each visit adds a client that lives as long as the context
    // does.
    auto* client = new support::SupportClient(support::SupportConfig::fromEnvironment(), this);
    ReportProblemPage::Services services(*client, *m_reachability);
    services.defaults = &m_app.defaultManager();
    // Held by the lambda through a shared pointer, so the collector outlives this call and
    // collects anew each time the form asks.
    auto collector = std::make_shared<support::SystemInfoCollector>(
        feedbackSystemInfoSources(m_app, *m_reachability));
    services.systemInfo = [collector] { return collector->collect(); };
    services.supportMail = qEnvironmentVariable("TONEWELL_SUPPORT_MAIL");
    services.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    return new ReportProblemPage(std::move(services));
}

} // namespace tonewell
