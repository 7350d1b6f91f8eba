/*
 * Drives ReportProblemPage in process against FakeSupportServer instances on this thread, checking
 * form state, uploads, the report body and the panel each attempt ends on. The fixture builds
 * every page on a fresh SupportClient and a Services bundle. That bundle swaps in scripted
 * reachability, fixed system information, a defaults manager over a temporary home, a mailbox
 * address and a URL opener that records instead of launching anything. Pages and clients live in
 * vectors, so a test can make several pages, and clearing pages ends one while its uploads are
 * still pending. Waits go through test::waitUntil so the fake servers keep answering meanwhile.
 */
#include "ui/ReportProblemPage.h"

#include "feedback/FeedbackTestSupport.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/Reachability.h"
#include "store/DefaultManager.h"
#include "support/LogCapture.h"
#include "support/SupportClient.h"
#include "support/TestAudio.h"
#include "support/TestWait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace tonewell {
namespace {

using namespace Qt::StringLiterals;
using support::SupportClient;
using support::SupportConfig;
using test::FakeSupportServer;
using test::Reply;

support::SystemInfo sampleInfo() {
    // Fixed lines the page reports; the report and mail tests compare against them exactly.
    return {u"App Name: Tonewell"_s,
            u"App Version: v0.1.0 (abc1234)"_s,
            u"Device: Framework Laptop"_s,
            u"OS Version: Debian GNU/Linux 12 (bookworm), Linux 6.1.0"_s,
            u"Storage: 1.5 GB"_s,
            u"Total Song: 1"_s,
            u"Connected Source: Radio"_s,
            u"Media & Apple Music Access: Enabled"_s,
            u"Connection Type: Ethernet"_s,
            u"Region: Germany"_s,
            u"App Language: German"_s};
}

QJsonObject parse(const QByteArray& body) {
    // Anything that is not a JSON object gives an empty object, so a missing key simply reads as
    // absent.
    return QJsonDocument::fromJson(body).object();
}

class ReportProblemTest : public ::testing::Test {
protected:
    // Fails early if the temporary home could not be created.
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    SupportConfig config(const QString& url) const {
        SupportConfig config;
        config.baseUrl = QUrl(url);
        config.user = test::supportUser;
        config.password = test::supportPassword;
        // One second bounds the unanswered-request case in FailuresKeepTheForm.
        config.timeout = std::chrono::milliseconds(1000);
        return config;
    }

    /// A page on a client for `config` (by default the HTTP fake server).
    ReportProblemPage& makePage(std::optional<SupportConfig> custom = std::nullopt,
                                std::function<support::EncodedScreenshot(const QString&)> encode =
                                    support::encodeScreenshot) {
        // The client is stored in the fixture so it outlives the page built on it.
        clients.push_back(std::make_unique<SupportClient>(custom ? *custom : config(server.url())));
        ReportProblemPage::Services services(*clients.back(), reachability);
        services.defaults = &manager;
        services.systemInfo = sampleInfo;
        services.encode = std::move(encode);
        services.supportMail = mailbox;
        // Records the URL and reports success, so no mail program is launched.
        services.openUrl = [this](const QUrl& url) {
            opened.append(url);
            return true;
        };
        pages.push_back(std::make_unique<ReportProblemPage>(std::move(services)));
        return *pages.back();
    }

    static void fill(ReportProblemPage& page) {
        page.setEmail(u"listener@example.com"_s);
        page.setDetails(u"The equalizer resets after a call."_s);
    }

    static bool settled(const ReportProblemPage& page) {
        // True when neither an upload nor a send is in flight.
        return !page.isBusy() && !page.isSendBtnWorking();
    }

    QString png(const QString& name) { return test::writePng(images, name); }

    QTemporaryDir home;
    QTemporaryDir images;
    // Members are built in declaration order: home exists before defaults takes a path in it, and
    // manager is built over defaults.
    UserDefaults defaults{home.filePath(u"defaults.plist"_s)};
    DefaultManager manager{defaults};
    FakeSupportServer server;
    net::ScriptedReachability reachability{true, net::ConnectionType::Ethernet};
    QString mailbox = u"help@tonewell.test"_s;
    QList<QUrl> opened;
    // Destroyed in reverse order, so pages go before their clients, and the server outlives both.
    std::vector<std::unique_ptr<SupportClient>> clients;
    std::vector<std::unique_ptr<ReportProblemPage>> pages;
};

TEST_F(ReportProblemTest, StartState) {
    // A stored address must prefill the field; the hint shows as non-error, system info starts
    // ticked, and with no details Send stays off.
    manager.set(DefaultManager::userEmailKey, u"stored@example.org"_s);
    ReportProblemPage& page = makePage();
    EXPECT_EQ(page.email(), u"stored@example.org"_s);
    EXPECT_EQ(page.emailMessage(), ReportProblemPage::emailHint);
    EXPECT_FALSE(page.emailMessageIsError());
    EXPECT_TRUE(page.isSystemInfoSelected());
    EXPECT_EQ(page.attachmentCount(), 0);
    EXPECT_EQ(page.counterText(), u"0/1000"_s);
    EXPECT_FALSE(page.isSendBtnActive());
    EXPECT_EQ(page.panel(), ReportProblemPage::NoPanel);
}

TEST_F(ReportProblemTest, EmailValidation) {
    struct Case {
        QString text;
        bool valid;
        QString message;
    };
    const Case cases[] = {
        {u""_s, false, ReportProblemPage::emailRequired},
        {u"listener"_s, false, ReportProblemPage::emailInvalid},
        {u"listener@example"_s, false, ReportProblemPage::emailInvalid},
        {u"listener@example.c"_s, false, ReportProblemPage::emailInvalid},
        {u"two words@example.com"_s, false, ReportProblemPage::emailInvalid},
        {u"listener@example.com "_s, false, ReportProblemPage::emailInvalid},
        {u"first.last+tag@example.co.uk"_s, true, ReportProblemPage::emailHint},
        {u"LISTENER@EXAMPLE.COM"_s, true, ReportProblemPage::emailHint},
        // a ten-letter top-level domain, which a six-letter cap would refuse
        {u"me@studio.properties"_s, true, ReportProblemPage::emailHint},
    };
    ReportProblemPage& page = makePage();
    page.setDetails(u"Something is wrong."_s);
    for (const Case& c : cases) {
        page.setEmail(c.text);
        EXPECT_EQ(page.isValidEmail(), c.valid) << c.text.toStdString();
        EXPECT_EQ(page.emailMessage(), c.message) << c.text.toStdString();
        EXPECT_EQ(page.emailMessageIsError(), !c.valid) << c.text.toStdString();
        // Details were filled once above, so Send follows the address alone.
        EXPECT_EQ(page.isSendBtnActive(), c.valid) << c.text.toStdString();
    }
    // Touching the empty field without typing asks for the address too.
    ReportProblemPage& fresh = makePage();
    EXPECT_FALSE(fresh.emailMessageIsError());
    // Touching the field without typing still shows the required message as an error.
    fresh.touchEmail();
    EXPECT_EQ(fresh.emailMessage(), ReportProblemPage::emailRequired);
    EXPECT_TRUE(fresh.emailMessageIsError());
}

TEST_F(ReportProblemTest, DetailsAreCutAtAThousandCharactersNeverInsideOne) {
    ReportProblemPage& page = makePage();
    page.setEmail(u"listener@example.com"_s);

    // Exactly 1000 is kept; 1001 is cut back to 1000.
    page.setDetails(QString(1000, u'a'));
    EXPECT_EQ(page.details().size(), 1000);
    EXPECT_EQ(page.counterText(), u"1000/1000"_s);
    page.setDetails(QString(1001, u'a'));
    EXPECT_EQ(page.details(), QString(1000, u'a'));

    // A thumbs-up with a skin tone is four UTF-16 units and one character: it is kept whole as
    // the thousandth, and what follows is cut.
    const QString emoji = u"👍🏽"_s;
    page.setDetails(QString(999, u'a') + emoji + u"b"_s);
    EXPECT_EQ(page.details(), QString(999, u'a') + emoji);
    EXPECT_EQ(page.counterText(), u"1000/1000"_s);
    // With the emoji as the 1001st it goes entirely, never half of it.
    page.setDetails(QString(1000, u'a') + emoji);
    EXPECT_EQ(page.details(), QString(1000, u'a'));
    page.setDetails(u"👨‍👩‍👧 ok"_s);
    // Counting is by user-perceived characters: the family emoji joined by zero-width joiners
    // counts as one, and with " ok" that gives 4.
    EXPECT_EQ(page.counterText(), u"4/1000"_s);

    // Empty, whitespace only, the placeholder, and the placeholder padded with whitespace all
    // count as unwritten.
    for (const QString& unwritten : {QString(), u"   \n\t  "_s, page.placeholderText(),
                                     u"\n"_s + page.placeholderText() + u"  "_s}) {
        page.setDetails(unwritten);
        EXPECT_FALSE(page.isComplainWritten()) << unwritten.toStdString();
        EXPECT_FALSE(page.isSendBtnActive()) << unwritten.toStdString();
    }
    // Surrounding spaces do not matter once there is a visible character.
    page.setDetails(u" x "_s);
    EXPECT_TRUE(page.isSendBtnActive());
}

TEST_F(ReportProblemTest, ReportWithScreenshotsOneRemoved) {
    ReportProblemPage& page = makePage();
    fill(page);
    for (const QString& name : {u"one.png"_s, u"two.png"_s, u"three.png"_s})
        ASSERT_TRUE(page.pickImage(png(name)));
    ASSERT_TRUE(test::waitUntil([&] { return settled(page); }, 10000));
    ASSERT_EQ(page.attachmentCount(), 3);

    const auto uploads = server.requests("/email_brightfold/api/file_upload");
    ASSERT_EQ(uploads.size(), 3u);
    QList<int> indexes;
    for (const auto& upload : uploads) {
        const QJsonObject body = parse(upload.body);
        EXPECT_EQ(body.keys(), (QStringList{u"image"_s, u"uploadedImageIndex"_s}));
        // The raw body must begin with the image key, so key order is fixed, not just the key set.
        EXPECT_TRUE(upload.body.startsWith("{\"image\":\""));
        // Screenshots travel as base64 JPEG at the source PNG's 64 by 48 size.
        const QImage image = QImage::fromData(
            QByteArray::fromBase64(body.value(u"image"_s).toString().toLatin1()), "JPEG");
        EXPECT_EQ(image.size(), QSize(64, 48));
        indexes.append(body.value(u"uploadedImageIndex"_s).toInt(-1));
    }
    // Sorted because arrival order is not fixed.
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (QList<int>{0, 1, 2}));

    // The uid each upload got stays with its attachment, whatever order the answers came in.
    QMap<int, QString> uidByIndex;
    for (int row = 0; row < 3; ++row)
        uidByIndex[row] = page.attachmentUid(row);
    // Removing row 1 deletes its uid on the server, and the report then lists rows 0 and 2 only.
    page.removeAttachment(1);
    ASSERT_TRUE(test::waitUntil(
        [&] { return server.requests("/email/api/file_delete").size() == 1; }, 10000));
    EXPECT_EQ(server.requests("/email/api/file_delete").front().body,
              "{\"uid\":\"" + uidByIndex[1].toUtf8() + "\"}");

    ASSERT_TRUE(page.send());
    ASSERT_TRUE(test::waitUntil([&] { return page.panel() != ReportProblemPage::NoPanel; }, 10000));
    const auto reports = server.requests("/email_brightfold/api/send_email");
    ASSERT_EQ(reports.size(), 1u);
    support::UserInfo expected;
    expected.senderEmail = u"listener@example.com"_s;
    expected.setComplainText(u"The equalizer resets after a call."_s);
    expected.systemInfo = sampleInfo();
    expected.images = {uidByIndex[0], uidByIndex[2]};
    // Compared byte for byte with UserInfo::toJson, so the page must build exactly the same JSON.
    EXPECT_EQ(reports.front().body, expected.toJson());

    // Every request is a POST with Basic authorization, a JSON content type and a versioned user
    // agent; only the report asks for a JSON answer.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("authorization"),
                  QList<QByteArray>{test::expectedAuthorization()});
        EXPECT_EQ(request.header("content-type"), QList<QByteArray>{"application/json"});
        EXPECT_EQ(request.header("user-agent"), QList<QByteArray>{"Tonewell/" TONEWELL_VERSION});
        const bool isReport = request.path == "/email_brightfold/api/send_email";
        EXPECT_EQ(request.header("accept").contains("application/json"), isReport)
            << request.path.toStdString();
    }

    EXPECT_EQ(page.panel(), ReportProblemPage::SuccessPanel);
    EXPECT_EQ(page.panelImage(), u"submitionSuccess"_s);
    EXPECT_EQ(page.panelTitle(), u"Feedback Submitted"_s);
    EXPECT_EQ(page.panelMessage(),
              u"We will look into it and respond to your email: listener@example.com"_s);
    // A successful send stores the address for next time.
    EXPECT_EQ(manager.string(DefaultManager::userEmailKey), u"listener@example.com"_s);
}

TEST_F(ReportProblemTest, UntickedReportHasNoSystemInfo) {
    ReportProblemPage& page = makePage();
    fill(page);
    // Unticking drops SystemInfo; with no screenshots images is absent, and SenderName is never
    // sent.
    page.setSystemInfoSelected(false);
    ASSERT_TRUE(page.send());
    ASSERT_TRUE(test::waitUntil([&] { return page.panel() != ReportProblemPage::NoPanel; }, 10000));
    const QJsonObject report = parse(server.requests().at(0).body);
    EXPECT_FALSE(report.contains(u"SystemInfo"_s));
    EXPECT_FALSE(report.contains(u"images"_s));
    EXPECT_FALSE(report.contains(u"SenderName"_s));
}

TEST_F(ReportProblemTest, AnswerAfterRemovalDeletesTheLateUid) {
    server.setRule([](const test::ReceivedRequest& request) {
        // defaultReply with number 1 gives every upload uid-1, and hold parks upload answers until
        // release().
        Reply reply = FakeSupportServer::defaultReply(request, 1);
        reply.hold = request.path == "/email_brightfold/api/file_upload";
        return reply;
    });
    ReportProblemPage& page = makePage();
    fill(page);
    ASSERT_TRUE(page.pickImage(png(u"late.png"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return server.held() == 1; }, 10000));
    // Removed while its upload is still unanswered, so there is no uid to delete yet.
    page.removeAttachment(0);
    EXPECT_EQ(page.attachmentCount(), 0);
    EXPECT_TRUE(server.requests("/email/api/file_delete").empty());
    // When the late uid arrives the page deletes it at once and keeps it out of the report.
    server.release();
    ASSERT_TRUE(test::waitUntil(
        [&] { return server.requests("/email/api/file_delete").size() == 1; }, 10000));
    EXPECT_EQ(server.requests("/email/api/file_delete").front().body, "{\"uid\":\"uid-1\"}");

    ASSERT_TRUE(page.send());
    ASSERT_TRUE(test::waitUntil([&] { return page.panel() != ReportProblemPage::NoPanel; }, 10000));
    EXPECT_FALSE(parse(server.requests("/email_brightfold/api/send_email").at(0).body)
                     .contains(u"images"_s));
}

TEST_F(ReportProblemTest, AnswerAfterTheScreenClosedDeletesTheUid) {
    server.setRule([](const test::ReceivedRequest& request) {
        Reply reply = FakeSupportServer::defaultReply(request, 1);
        reply.hold = request.path == "/email_brightfold/api/file_upload";
        return reply;
    });
    ReportProblemPage& page = makePage();
    ASSERT_TRUE(page.pickImage(png(u"left.png"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return server.held() == 1; }, 10000));
    // The page is destroyed while the answer is held; the delete is still sent once the uid
    // arrives.
    pages.clear();
    server.release();
    ASSERT_TRUE(test::waitUntil(
        [&] { return server.requests("/email/api/file_delete").size() == 1; }, 10000));
    EXPECT_EQ(server.requests("/email/api/file_delete").front().body, "{\"uid\":\"uid-1\"}");
}

TEST_F(ReportProblemTest, FailedUploadsAreLeftOut) {
    // Answers in arrival order: a server error, a uid that is not a string, text, then a uid.
    int upload = 0;
    server.setRule([&upload](const test::ReceivedRequest& request) -> Reply {
        if (request.path != "/email_brightfold/api/file_upload")
            return {};
        switch (++upload) {
        case 1:
            // A 500 fails even with a valid uid in the body.
            return {500, "{\"uid\":\"lost\"}"};
        case 2:
            // A numeric uid is refused just as UID::fromJson refuses it.
            return {200, "{\"uid\":5}"};
        case 3:
            return {200, "Service Unavailable"};
        default:
            return {200, "{\"uid\":\"kept\"}"};
        }
    });
    ReportProblemPage& page = makePage();
    fill(page);
    QStringList failed;
    QObject::connect(&page, &ReportProblemPage::attachmentFailed, &page,
                     [&](const QString& path, const QString&) { failed.append(path); });
    // One at a time, so the answers meet the picks in order.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(page.pickImage(png(QString::number(i) + u".png"_s)));
        ASSERT_TRUE(test::waitUntil([&] { return settled(page); }, 10000));
    }
    // Three failures each emit attachmentFailed, yet the fourth pick sits at row 3, so failed
    // attachments stay in the list and count toward the four.
    EXPECT_EQ(failed.size(), 3);
    EXPECT_EQ(page.attachmentState(3), ReportProblemPage::Uploaded);
    EXPECT_FALSE(page.pickImage(png(u"fifth.png"_s))) << "four at most";
    ASSERT_TRUE(page.send());
    ASSERT_TRUE(test::waitUntil([&] { return page.panel() != ReportProblemPage::NoPanel; }, 10000));
    // Only the string uid reaches the report.
    EXPECT_EQ(parse(server.requests("/email_brightfold/api/send_email").at(0).body)
                  .value(u"images"_s)
                  .toArray(),
              QJsonArray{u"kept"_s});
}

TEST_F(ReportProblemTest, SecondReportCarriesNoneOfTheFirstsIds) {
    ReportProblemPage& first = makePage();
    fill(first);
    ASSERT_TRUE(first.pickImage(png(u"a.png"_s)));
    ASSERT_TRUE(first.pickImage(png(u"b.png"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return settled(first); }, 10000));
    ASSERT_TRUE(first.send());
    ASSERT_TRUE(
        test::waitUntil([&] { return first.panel() == ReportProblemPage::SuccessPanel; }, 10000));

    ReportProblemPage& second = makePage();
    fill(second);
    ASSERT_TRUE(second.pickImage(png(u"c.png"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return settled(second); }, 10000));
    ASSERT_TRUE(second.send());
    ASSERT_TRUE(
        test::waitUntil([&] { return second.panel() == ReportProblemPage::SuccessPanel; }, 10000));
    const auto reports = server.requests("/email_brightfold/api/send_email");
    ASSERT_EQ(reports.size(), 2u);
    // The second page's report carries only its own uid.
    EXPECT_EQ(parse(reports[1].body).value(u"images"_s).toArray(),
              QJsonArray{second.attachmentUid(0)});
    // The third upload overall is the second page's first, and its index restarts at 0.
    EXPECT_EQ(parse(server.requests("/email_brightfold/api/file_upload").at(2).body)
                  .value(u"uploadedImageIndex"_s)
                  .toInt(),
              0);
}

TEST_F(ReportProblemTest, SendWaitsForARunningUpload) {
    server.setRule([](const test::ReceivedRequest& request) {
        Reply reply = FakeSupportServer::defaultReply(request, 1);
        reply.hold = request.path == "/email_brightfold/api/file_upload";
        return reply;
    });
    ReportProblemPage& page = makePage();
    fill(page);
    ASSERT_TRUE(page.pickImage(png(u"slow.png"_s)));
    ASSERT_TRUE(test::waitUntil([&] { return server.held() == 1; }, 10000));
    // send() accepts while the upload is held and shows the working state: no title, Send
    // disabled.
    ASSERT_TRUE(page.send());
    EXPECT_TRUE(page.isSendBtnWorking());
    EXPECT_TRUE(page.sendTitle().isEmpty());
    EXPECT_FALSE(page.isSendBtnActive());
    // Past the moment a report would have gone: none has.
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(100)));
    EXPECT_TRUE(server.requests("/email_brightfold/api/send_email").empty());
    server.release();
    ASSERT_TRUE(test::waitUntil([&] { return page.panel() != ReportProblemPage::NoPanel; }, 10000));
    // Once released, the report goes out with that upload's uid.
    EXPECT_EQ(parse(server.requests("/email_brightfold/api/send_email").at(0).body)
                  .value(u"images"_s)
                  .toArray(),
              QJsonArray{u"uid-1"_s});
}

TEST_F(ReportProblemTest, SizeLimitCheckedBeforeEachUpload) {
    // The encoder is the seam: it reports the JPEG sizes the test wants.
    const auto encode = [](const QString& path) {
        support::EncodedScreenshot result;
        // The file's base name is its JPEG size, e.g. 20000000.jpg reports 20,000,000 bytes; the
        // paths need not exist because this encoder never opens them.
        result.jpegSize = QFileInfo(path).baseName().toLongLong();
        result.base64 = "QUJD";
        return result;
    };
    ReportProblemPage& page = makePage(std::nullopt, encode);
    fill(page);
    ASSERT_TRUE(page.pickImage(u"/screens/20000000.jpg"_s));
    ASSERT_TRUE(page.pickImage(u"/screens/6214400.jpg"_s));
    ASSERT_TRUE(test::waitUntil([&] { return settled(page); }, 10000));
    // 20,000,000 + 6,214,400 = 26,214,400 bytes, exactly 25 MiB, which is allowed.
    EXPECT_EQ(server.requests().size(), 2u) << "26,214,400 bytes in total pass";
    EXPECT_FALSE(page.isSizeLimitVisible());

    QStringList refused;
    QObject::connect(&page, &ReportProblemPage::attachmentFailed, &page,
                     [&](const QString& path, const QString&) { refused.append(path); });
    // One more byte makes 26,214,401: the pick is refused before upload, the size notice shows,
    // and the count stays at 2.
    ASSERT_TRUE(page.pickImage(u"/screens/1.jpg"_s));
    ASSERT_TRUE(test::waitUntil([&] { return settled(page); }, 10000));
    EXPECT_EQ(refused, QStringList{u"/screens/1.jpg"_s});
    EXPECT_TRUE(page.isSizeLimitVisible());
    EXPECT_EQ(page.attachmentCount(), 2);
    EXPECT_EQ(server.requests().size(), 2u) << "one byte more is never uploaded";
}

TEST_F(ReportProblemTest, NonImageIsRefusedAndNothingSent) {
    ReportProblemPage& page = makePage();
    // The name ends in .png but the content is text; the content decides, and the message names
    // only the file name.
    QFile text(images.filePath(u"notes.png"_s));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("these are notes, not pixels\n");
    text.close();
    QStringList messages;
    QObject::connect(&page, &ReportProblemPage::message, &page,
                     [&](const QString& shown) { messages.append(shown); });
    ASSERT_TRUE(page.pickImage(text.fileName()));
    ASSERT_TRUE(test::waitUntil([&] { return settled(page); }, 10000));
    EXPECT_EQ(messages, QStringList{u"notes.png is not an image"_s});
    EXPECT_EQ(page.attachmentCount(), 0);
    // Refused before any connection was made.
    EXPECT_EQ(server.connections(), 0);
}

// Every way the report can fail shows the failure panel and keeps the form for another try.
TEST_F(ReportProblemTest, FailuresKeepTheForm) {
    test::TestCertificate certificate;
    // The TLS server uses a self-signed certificate the client does not trust by default;
    // elsewhere is a second server that must never be contacted.
    FakeSupportServer tls(certificate.certificate, certificate.key);
    FakeSupportServer elsewhere;
    struct Case {
        const char* name;
        QString url;
        test::FakeSupportServer::Rule rule;
    };
    const QByteArray elsewhereUrl = elsewhere.url().toUtf8();
    // A server error; an unanswered request ended by the one-second timeout; an untrusted
    // certificate; and a 307 to another host.
    const Case cases[] = {
        {"server error", server.url(),
         [](const auto&) {
             return Reply{500, "{}"};
         }},
        {"no answer", server.url(), [](const auto&) { return Reply::silence(); }},
        {"self-signed certificate", tls.url(), {}},
        {"redirect to another host", server.url(),
         [elsewhereUrl](const test::ReceivedRequest& request) {
             // The target is the other server with the same path, so following it would carry the
             // authorization there.
             return Reply{307, "", elsewhereUrl + request.path};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty rule puts server back on default answers; the TLS case talks to its own server
        // instead.
        server.setRule(c.rule);
        ReportProblemPage& page = makePage(config(c.url));
        fill(page);
        ASSERT_TRUE(page.send());
        ASSERT_TRUE(
            test::waitUntil([&] { return page.panel() != ReportProblemPage::NoPanel; }, 10000));
        EXPECT_EQ(page.panel(), ReportProblemPage::FailurePanel);
        EXPECT_EQ(page.panelImage(), u"submitionFail"_s);
        EXPECT_EQ(page.panelTitle(), u"Feedback Not Submitted"_s);
        EXPECT_EQ(page.panelMessage(), u"Unable to send feedback. Please try again later."_s);
        EXPECT_EQ(page.email(), u"listener@example.com"_s);
        EXPECT_EQ(page.details(), u"The equalizer resets after a call."_s);
        // The form keeps its text and Send stays active for another try.
        EXPECT_TRUE(page.isSendBtnActive());
    }
    EXPECT_EQ(elsewhere.connections(), 0) << "the credentials never went to another host";
    EXPECT_TRUE(tls.requests().empty());

    // The same TLS server with its certificate trusted: the report goes.
    SupportConfig trusted = config(tls.url());
    // Adding the test certificate as an extra CA makes the same server trusted.
    trusted.extraCaFile = certificate.certificateFile;
    ReportProblemPage& page = makePage(trusted);
    fill(page);
    ASSERT_TRUE(page.send());
    ASSERT_TRUE(test::waitUntil([&] { return page.panel() != ReportProblemPage::NoPanel; }, 10000));
    EXPECT_EQ(page.panel(), ReportProblemPage::SuccessPanel);
    ASSERT_EQ(tls.requests().size(), 1u);
    EXPECT_EQ(tls.requests().front().header("authorization"),
              QList<QByteArray>{test::expectedAuthorization()});
}

TEST_F(ReportProblemTest, OfflineOrWithoutCredentialsNothingIsSent) {
    reachability.setReachable(false);
    ReportProblemPage& page = makePage();
    fill(page);
    QStringList messages;
    QObject::connect(&page, &ReportProblemPage::message, &page,
                     [&](const QString& text) { messages.append(text); });
    // Offline, a pick is refused; send() still returns true but only shows a message and opens no
    // panel.
    EXPECT_FALSE(page.pickImage(png(u"offline.png"_s)));
    EXPECT_EQ(page.attachmentCount(), 0);
    EXPECT_TRUE(page.send());
    EXPECT_EQ(messages, (QStringList{u"Internet connection is nedded to upload photo."_s,
                                     u"Internet connection is needed to send feedback."_s}));
    EXPECT_EQ(page.panel(), ReportProblemPage::NoPanel);

    reachability.setReachable(true);
    // Back online but with an empty password: the send fails without connecting.
    SupportConfig noPassword = config(server.url());
    noPassword.password.clear();
    ReportProblemPage& unsigned_ = makePage(noPassword);
    fill(unsigned_);
    ASSERT_TRUE(unsigned_.send());
    ASSERT_TRUE(
        test::waitUntil([&] { return unsigned_.panel() != ReportProblemPage::NoPanel; }, 10000));
    EXPECT_EQ(unsigned_.panel(), ReportProblemPage::FailurePanel);
    // Waits past pending timers, so a late connection would have been counted.
    ASSERT_TRUE(test::waitPastTimers(std::chrono::milliseconds(50)));
    EXPECT_EQ(server.connections(), 0);
}

TEST_F(ReportProblemTest, CredentialsNeverInTheLogOrUnderHome) {
    // Every logging category is on so the capture sees every message; the rules are reset after
    // the block.
    QLoggingCategory::setFilterRules(u"*=true"_s);
    test::LogCapture log;
    {
        // Covers an upload, a successful send and a failed one.
        ReportProblemPage& page = makePage();
        fill(page);
        ASSERT_TRUE(page.pickImage(png(u"shot.png"_s)));
        ASSERT_TRUE(test::waitUntil([&] { return settled(page); }, 10000));
        ASSERT_TRUE(page.send());
        ASSERT_TRUE(
            test::waitUntil([&] { return page.panel() != ReportProblemPage::NoPanel; }, 10000));
        // The new rule affects only the second page, since the first has already finished.
        server.setRule([](const auto&) { return Reply{500, "{}"}; });
        ReportProblemPage& failing = makePage();
        fill(failing);
        ASSERT_TRUE(failing.send());
        ASSERT_TRUE(
            test::waitUntil([&] { return failing.panel() != ReportProblemPage::NoPanel; }, 10000));
    }
    QLoggingCategory::setFilterRules(QString());
    const QStringList lines = log.lines();
    EXPECT_TRUE(lines.contains(u"response code : 200"_s));
    EXPECT_TRUE(lines.contains(u"response code : 500"_s));
    const QByteArray token = (test::supportUser + u':' + test::supportPassword).toUtf8().toBase64();
    for (const QString& line : lines) {
        EXPECT_FALSE(line.contains(test::supportPassword)) << line.toStdString();
        EXPECT_FALSE(line.contains(QString::fromLatin1(token))) << line.toStdString();
    }
    // Flushes defaults to disk so the file scan below sees everything stored.
    defaults.synchronize();
    EXPECT_EQ(test::filesContaining(home.path(), test::supportPassword.toUtf8()), QStringList());
    EXPECT_EQ(test::filesContaining(home.path(), token), QStringList());
}

TEST_F(ReportProblemTest, MailPath) {
    ReportProblemPage& page = makePage();
    // openMail builds a mailto URL and hands it to the recording opener.
    ASSERT_TRUE(page.openMail());
    ASSERT_EQ(opened.size(), 1);
    const QUrl url = opened.front();
    EXPECT_EQ(url.scheme(), u"mailto"_s);
    EXPECT_EQ(url.path(), u"help@tonewell.test"_s);
    const QString encoded = url.toString(QUrl::FullyEncoded);
    EXPECT_FALSE(encoded.contains(u' ')) << "RFC 6068 leaves no space unencoded";
    EXPECT_TRUE(encoded.contains(u"%0D%0A"_s));
    EXPECT_TRUE(encoded.contains(u"Media%20%26%20Apple%20Music"_s)) << "& is encoded in a value";
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(u"subject"_s, QUrl::FullyDecoded), u"Support - Tonewell"_s);
    const QStringList body = query.queryItemValue(u"body"_s, QUrl::FullyDecoded).split(u"\r\n"_s);
    // Body: five empty lines, a dashed rule, each system line with a leading *, and a closing
    // rule, joined by CRLF.
    QStringList expected{u""_s, u""_s, u""_s, u""_s, u""_s, u"------------------------"_s};
    for (const QString& line : sampleInfo().lines())
        expected.append(u"*"_s + line);
    expected.append(u"------------------------"_s);
    EXPECT_EQ(body, expected);

    // With no support mailbox openMail returns false and shows a message instead.
    mailbox.clear();
    ReportProblemPage& noMail = makePage();
    EXPECT_FALSE(noMail.openMail());
    EXPECT_EQ(noMail.lastMessage(), u"Mail services are not available"_s);
}

} // namespace
} // namespace tonewell
