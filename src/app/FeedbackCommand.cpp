/*
 * Implements tonewell feedback. It parses the address, text and screenshot paths and checks them,
 * then drives a ReportProblemPage built with a support client, a reachability monitor and
 * system-information sources. Input errors are caught before anything is sent and return the usage
 * status. The page's messages and attachment warnings go to the error stream through connections
 * made before any picking or sending. When send leaves no panel yet, an event loop waits for
 * finished; then the panel's title and message are printed, and the command succeeds only on the
 * success panel.
 */
#include "app/Application.h"
#include "app/Cli.h"
#include "app/FeedbackServices.h"
#include "platform/media/FolderMediaLibrary.h"
#include "platform/net/Reachability.h"
#include "support/SupportClient.h"
#include "ui/ReportProblemPage.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>

namespace tonewell {

namespace {

const char* const feedbackHelp =
    "Usage: tonewell feedback --email ADDRESS --message TEXT [--screenshot FILE]...\n\n"
    "Sends a problem report to the support server, as the Report a Problem screen does: the\n"
    "address, the text (up to 1000 characters), up to four screenshots (each uploaded as a JPEG)\n"
    "and the system information. Prints the panel the screen would show.\n\n"
    "The server is TONEWELL_SUPPORT_URL (https), signed in as TONEWELL_SUPPORT_USER with\n"
    "TONEWELL_SUPPORT_PASSWORD; without all three nothing is sent.\n\n"
    "Exit status: 0 submitted, 1 not submitted (offline, server error, no credentials),\n"
    "2 bad input (an invalid address, no text, a fifth screenshot, a file that is not an image).\n";

void printPanel(const ReportProblemPage& page, CliIo& io) {
    io.out << page.panelTitle() << '\n' << page.panelMessage() << Qt::endl;
}

int runFeedback(Application& app, const QStringList& args, CliIo& io) {
    QString email;
    QString message;
    QStringList screenshots;
    // Options may repeat: a later --email or --message replaces the earlier value, while each
    // --screenshot is added to the list.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool takesValue = arg == u"--email" || arg == u"--message" || arg == u"--screenshot";
        if (!takesValue) {
            io.err << "tonewell feedback: unknown argument '" << arg
                   << "'; see tonewell feedback --help" << Qt::endl;
            return Cli::kUsage;
        }
        // An option given as the last argument has no value to take.
        if (i + 1 >= args.size()) {
            io.err << "tonewell feedback: " << arg << " needs a value" << Qt::endl;
            return Cli::kUsage;
        }
        // The next argument is consumed whatever it is, so "--message --email" sets the message to
        // "--email".
        const QString& value = args[++i];
        if (arg == u"--email") {
            email = value;
        } else if (arg == u"--message") {
            message = value;
        } else {
            screenshots.append(value);
        }
    }
    // The count is checked before any file is inspected.
    if (screenshots.size() > ReportProblemPage::maximumAttachments) {
        io.err << "tonewell feedback: at most " << ReportProblemPage::maximumAttachments
               << " screenshots can be attached" << Qt::endl;
        return Cli::kUsage;
    }
    // A file that is not an image is refused before anything is sent.
    for (const QString& path : screenshots) {
        // isFile fails for missing paths and for directories; QImageReader then checks that the
        // file's content is a readable image.
        if (!QFileInfo(path).isFile()) {
            io.err << "tonewell feedback: " << path << " cannot be read" << Qt::endl;
            return Cli::kUsage;
        }
        if (!QImageReader(path).canRead()) {
            io.err << "tonewell feedback: " << path << " is not an image" << Qt::endl;
            return Cli::kUsage;
        }
    }

    // The library's songs as its index holds them; a report needs no fresh scan.
    app.mediaLibrary().load();
    // The reachability object and the collector are declared before the page, so both outlive it;
    // the services and the systemInfo callback hold references to them.
    const std::unique_ptr<net::Reachability> reachability = net::createSystemReachability();
    support::SupportClient client(support::SupportConfig::fromEnvironment());
    ReportProblemPage::Services services(client, *reachability);
    services.defaults = &app.defaultManager();
    const support::SystemInfoCollector collector(feedbackSystemInfoSources(app, *reachability));
    services.systemInfo = [&collector] { return collector.collect(); };
    ReportProblemPage page(std::move(services));

    page.setEmail(email);
    page.setDetails(message);
    // The address is checked before the text, so only the first of the two problems is reported.
    if (!page.isValidEmail()) {
        io.err << "tonewell feedback: " << page.emailMessage() << Qt::endl;
        return Cli::kUsage;
    }
    if (!page.isComplainWritten()) {
        io.err << "tonewell feedback: " << page.placeholderText() << Qt::endl;
        return Cli::kUsage;
    }
    // Without a server or credentials nothing goes out: the report fails as it would offline.
    if (!client.isConfigured())
        io.err << "tonewell feedback: " << client.config().problem() << Qt::endl;

    // The form's messages (offline, a screenshot refused) are what the screen would show.
    bool offline = false;
    // The flag is set only for the two offline messages; every message, including those two, is
    // also printed.
    QObject::connect(&page, &ReportProblemPage::message, &page, [&](const QString& text) {
        if (text == ReportProblemPage::offlineUpload || text == ReportProblemPage::offlineSend)
            offline = true;
        io.err << "tonewell feedback: " << text << Qt::endl;
    });
    QObject::connect(&page, &ReportProblemPage::attachmentFailed, &page,
                     [&](const QString& path, const QString& reason) {
                         io.err << "tonewell feedback: warning: " << path
                                << " is left out: " << reason << Qt::endl;
                     });

    QEventLoop loop;
    QObject::connect(&page, &ReportProblemPage::finished, &loop, &QEventLoop::quit);
    // A false return stops attaching the remaining screenshots.
    for (const QString& path : screenshots) {
        if (!page.pickImage(path))
            break; // offline: said so, nothing attached
    }
    // A send that is not started fails without printing a panel, and so does an offline report.
    if (!page.send())
        return Cli::kFailure;
    if (offline)
        return Cli::kFailure;
    // The loop runs only while no panel is shown, so a result produced during send is not waited
    // on a second time.
    if (page.panel() == ReportProblemPage::NoPanel)
        loop.exec();
    printPanel(page, io);
    return page.panel() == ReportProblemPage::SuccessPanel ? Cli::kOk : Cli::kFailure;
}

} // namespace

CliCommand feedbackCommand() {
    return {QStringLiteral("feedback"),
            QStringLiteral("feedback --email E --message M [--screenshot FILE]...  report a "
                           "problem to support"),
            QString::fromUtf8(feedbackHelp), runFeedback, true};
}

} // namespace tonewell
