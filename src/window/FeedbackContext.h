#pragma once

#include <QObject>
#include <memory>

namespace tonewell {

class Application;
class ReportProblemPage;

namespace net {
class Reachability;
}

/// What the window's Report a Problem screen needs beyond the form: the reachability, a support
/// client per visit (read from the environment then, and kept while the window lives so that
/// a late upload answer can still be deleted) and the system information of this application.
class FeedbackContext : public QObject {
    Q_OBJECT
public:
    FeedbackContext(Application& app, QObject* parent = nullptr);
    ~FeedbackContext() override;

    /// A new form for one visit to the screen; the caller owns it.
    ReportProblemPage* newPage();

private:
    Application& m_app;
    std::unique_ptr<net::Reachability> m_reachability;
};

} // namespace tonewell
