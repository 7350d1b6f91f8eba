/*
 * Drives the report-a-problem form end to end with real clicks and key presses on the window,
 * while a fake support server answers in place of the network. Each test builds SupportEnvironment
 * before opening the form, and its variables are cleared when the test scope ends. The fixture
 * helpers open the form from tab 4, type into fields and write a phone-sized screenshot to attach.
 * The tests then check the on-screen messages, the character counter, the panel shown after
 * sending, and the JSON the server received.
 */
#include "WindowFixture.h"
#include "feedback/FakeSupportServer.h"
#include "ui/ReportProblemPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tonewell {
namespace {

using namespace Qt::StringLiterals;
using test::WindowTest;

/// Points the window's support client at a fake server for one test.
struct SupportEnvironment {
    // Sets the support address and user, and sets or clears the password. Each test builds one of
    // these before it calls openForm.
    explicit SupportEnvironment(const QString& url, bool withPassword = true) {
        qputenv("TONEWELL_SUPPORT_URL", url.toUtf8());
        qputenv("TONEWELL_SUPPORT_USER", "help@tonewell.test");
        // With no password, the second test expects a failure panel and no connection to the
        // server at all.
        if (withPassword)
            qputenv("TONEWELL_SUPPORT_PASSWORD", "Xq7!pL2#vR9$wT4%");
        else
            qunsetenv("TONEWELL_SUPPORT_PASSWORD");
        // The mail variable is cleared so the mail button finds no mailbox and shows its toast
        // instead.
        qunsetenv("TONEWELL_SUPPORT_MAIL");
    }
    ~SupportEnvironment() {
        for (const char* name :
             {"TONEWELL_SUPPORT_URL", "TONEWELL_SUPPORT_USER", "TONEWELL_SUPPORT_PASSWORD"})
            qunsetenv(name);
    }
    // Copying is deleted so a second object can never unset the variables while the first is still
    // in use.
    SupportEnvironment(const SupportEnvironment&) = delete;
    SupportEnvironment& operator=(const SupportEnvironment&) = delete;
};

class FeedbackWindowTest : public WindowTest {
protected:
    // Switches to tab 4, waits up to 5 s for the entry, and clicks it. It then returns the C++
    // form held in the sheet's "form" property. The result is null when the cast fails, and
    // callers assert on that.
    ReportProblemPage* openForm() {
        window->setProperty("currentTab", 4);
        EXPECT_TRUE(test::waitUntil([&] { return item("reportProblem")->isVisible(); }, 5000));
        click("reportProblem");
        EXPECT_TRUE(opened("reportProblemPage"));
        auto* sheet = window->findChild<QObject*>(u"reportProblemPage"_s);
        return qobject_cast<ReportProblemPage*>(sheet->property("form").value<QObject*>());
    }
    // The click focuses the field first, so the key presses that follow land in it.
    void type(const char* field, const QString& text) {
        click(field);
        typeText(text);
    }
    void typeText(const QString& text) {
        // Each character is sent as its Latin-1 code, so text outside Latin-1 would reach the
        // window as 0.
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }
    QString text(const char* name) { return item(name)->property("text").toString(); }
    bool panelShown() { return item("feedbackPanel")->isVisible(); }

    // Writes a 1170×2532 PNG into the temporary home: a dark fill with twelve teal bars, each 90
    // rows tall, starting every 180 rows from y=200 and spanning columns 80 to 1089. The first bar
    // covers rows 200–289 and the last starts at 2180.
    QString screenshot(const QString& name) {
        // A phone screenshot: a dark screen with a few teal bars.
        QImage image(1170, 2532, QImage::Format_RGB32);
        image.fill(QColor(30, 30, 40));
        for (int y = 200; y < 2300; y += 180) {
            for (int row = y; row < y + 90; ++row) {
                // RGB32 stores one QRgb per pixel, so a scan line can be filled as a plain span of
                // QRgb values.
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
                std::fill(line + 80, line + 1090, qRgb(46, 196, 182));
            }
        }
        const QString path = home.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    // The tests point the environment at its url() and read back what arrived through requests()
    // and connections().
    test::FakeSupportServer server;
};

TEST_F(FeedbackWindowTest, ReportAProblemFromSettings) {
    SupportEnvironment environment(server.url());
    ReportProblemPage* form = openForm();
    ASSERT_TRUE(form);
    // A fresh form starts with sending disabled and the counter at zero of 1000 characters.
    EXPECT_FALSE(item("feedbackSend")->isEnabled());
    EXPECT_EQ(text("feedbackCounter"), u"0/1000"_s);

    type("feedbackEmail", u"listener@example"_s);
    // "listener@example" has no top-level domain, so validation rejects it. Appending ".com" swaps
    // the warning for the reply notice.
    EXPECT_EQ(text("feedbackEmailMessage"), u"Please enter a valid email address."_s);
    typeText(u".com"_s);
    EXPECT_EQ(text("feedbackEmailMessage"), u"We will respond to you at your email address."_s);
    type("feedbackDetails", u"The equalizer resets after a call."_s);
    // The counter counts the characters of the details: "The equalizer resets after a call." is 34
    // characters long.
    EXPECT_EQ(text("feedbackCounter"), u"34/1000"_s);
    EXPECT_TRUE(item("feedbackSend")->isEnabled());

    ASSERT_TRUE(form->pickImage(screenshot(u"screen.png"_s)));
    // The upload runs asynchronously, so the test waits up to 10 s for one attachment in the
    // Uploaded state. It then waits for its delegate to appear in the visual tree before taking
    // the capture.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return form->attachmentCount() == 1 &&
                   form->attachmentState(0) == ReportProblemPage::Uploaded;
        },
        10000));
    ASSERT_TRUE(test::waitUntil(
        [&] { return findItem(window->contentItem(), u"feedbackAttachment0"_s) != nullptr; },
        5000));
    grab(u"feedback-phone"_s);

    click("feedbackSend");
    ASSERT_TRUE(test::waitUntil([&] { return panelShown(); }, 10000));
    EXPECT_EQ(text("feedbackPanelTitle"), u"Feedback Submitted"_s);
    EXPECT_EQ(text("feedbackPanelMessage"),
              u"We will look into it and respond to your email: listener@example.com"_s);
    // Exactly one request must reach the send endpoint. Its JSON body holds the typed address, one
    // image and a SystemInfo object.
    const auto reports = server.requests("/email_brightfold/api/send_email");
    ASSERT_EQ(reports.size(), 1u);
    const QJsonObject report = QJsonDocument::fromJson(reports.front().body).object();
    EXPECT_EQ(report.value(u"SenderEmail"_s).toString(), u"listener@example.com"_s);
    EXPECT_EQ(report.value(u"images"_s).toArray().size(), 1);
    EXPECT_TRUE(report.value(u"SystemInfo"_s).isObject());
    grab(u"feedback-sent-phone"_s);
    // Done closes the sheet, and the test waits for the sheet to report itself invisible before
    // opening the form again.
    click("feedbackPanelDone");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return !window->findChild<QObject*>(u"reportProblemPage"_s)
                        ->property("visible")
                        .toBool();
        },
        5000));

    // The next visit is a fresh form with the address filled in, at desktop size.
    window->resize(1280, 800);
    // The reopened form must be a new object with no attachments and empty details, while the
    // address carries over.
    ReportProblemPage* next = openForm();
    ASSERT_TRUE(next);
    EXPECT_NE(next, form);
    EXPECT_EQ(text("feedbackEmail"), u"listener@example.com"_s);
    EXPECT_EQ(next->attachmentCount(), 0);
    EXPECT_EQ(text("feedbackDetails"), QString());
    EXPECT_EQ(text("feedbackCounter"), u"0/1000"_s);
    grab(u"feedback-desktop"_s);
}

TEST_F(FeedbackWindowTest, FailureKeepsTheFormAndMailNeedsAMailbox) {
    SupportEnvironment environment(server.url(), false);
    ReportProblemPage* form = openForm();
    ASSERT_TRUE(form);
    type("feedbackEmail", u"listener@example.com"_s);
    type("feedbackDetails", u"No sound on the radio."_s);
    // The system-info option starts selected; this click clears it.
    click("feedbackSystemInfo");
    EXPECT_FALSE(form->isSystemInfoSelected());
    click("feedbackSend");
    ASSERT_TRUE(test::waitUntil([&] { return panelShown(); }, 10000));
    EXPECT_EQ(text("feedbackPanelTitle"), u"Feedback Not Submitted"_s);
    EXPECT_EQ(text("feedbackPanelMessage"), u"Unable to send feedback. Please try again later."_s);
    // With no password the client never contacts the server, yet the panel still reports the
    // failure.
    EXPECT_EQ(server.connections(), 0) << "no password, no request";
    grab(u"feedback-failed-phone"_s);
    click("feedbackPanelDone");
    // After the failure panel closes, the typed fields remain and sending stays enabled, so the
    // user can try again.
    ASSERT_TRUE(test::waitUntil([&] { return !panelShown(); }, 5000));
    EXPECT_EQ(text("feedbackEmail"), u"listener@example.com"_s);
    EXPECT_EQ(text("feedbackDetails"), u"No sound on the radio."_s);
    EXPECT_TRUE(item("feedbackSend")->isEnabled());

    // No mail variable is set, so the mail button shows a toast saying mail is unavailable.
    click("feedbackMail");
    ASSERT_TRUE(test::waitUntil([&] { return item("feedbackToast")->isVisible(); }, 5000));
    EXPECT_EQ(text("feedbackToast"), u"Mail services are not available"_s);
}

} // namespace
} // namespace tonewell
