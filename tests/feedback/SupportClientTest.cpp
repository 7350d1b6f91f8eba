#include "support/SupportClient.h"

#include "feedback/FeedbackTestSupport.h"
#include "support/TestAudio.h"

#include <gtest/gtest.h>

namespace tonewell::support {
namespace {

using namespace Qt::StringLiterals;

TEST(SupportConfigTest, FromEnvironment) {
    struct Case {
        const char* url; // nullptr: unset
        const char* user;
        const char* password;
        const char* problem; // "" when usable
    };
    const Case cases[] = {
        {"https://support.example.com/base", "u", "p", ""},
        {nullptr, "u", "p", "TONEWELL_SUPPORT_URL is not set"},
        {"http://127.0.0.1:8080", "u", "p", ""},
        {"http://[::1]:8080", "u", "p", ""},
        {"http://localhost:8080", "u", "p", ""},
        {"http://support.example.com", "u", "p", "must use https"},
        {"ftp://support.example.com", "u", "p", "is not an https address"},
        {"https://me:secret@support.example.com", "u", "p", "must not hold credentials"},
        {"https://support.example.com", nullptr, "p", "TONEWELL_SUPPORT_USER is not set"},
        {"https://support.example.com", "u", nullptr, "TONEWELL_SUPPORT_PASSWORD is not set"},
        {"https://support.example.com", nullptr, nullptr,
         "TONEWELL_SUPPORT_USER and TONEWELL_SUPPORT_PASSWORD are not set"},
    };
    for (const Case& c : cases) {
        QProcessEnvironment env;
        if (c.url)
            env.insert(u"TONEWELL_SUPPORT_URL"_s, QString::fromLatin1(c.url));
        if (c.user)
            env.insert(u"TONEWELL_SUPPORT_USER"_s, QString::fromLatin1(c.user));
        if (c.password)
            env.insert(u"TONEWELL_SUPPORT_PASSWORD"_s, QString::fromLatin1(c.password));
        const QString problem = SupportConfig::fromEnvironment(env).problem();
        if (*c.problem == '\0')
            EXPECT_TRUE(problem.isEmpty())
                << (c.url ? c.url : "(unset)") << ": " << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(QString::fromLatin1(c.problem)))
                << (c.url ? c.url : "(unset)") << ": " << problem.toStdString();
    }
}

TEST(SupportClientTest, AnswersAreReadUpToOneMegabyte) {
    test::FakeSupportServer server;
    const QByteArray huge = "{\"uid\":\"" + QByteArray(2 * 1024 * 1024, 'x') + "\"}";
    const QByteArray fits = "{\"uid\":\"" + QByteArray(1000 * 1000, 'y') + "\"}";
    server.setRule([&](const test::ReceivedRequest& request) {
        return test::Reply(200, request.body.contains("\"uploadedImageIndex\":0") ? huge : fits);
    });
    SupportConfig config;
    config.baseUrl = QUrl(server.url() + u"/prefix/"_s);
    config.user = test::supportUser;
    config.password = test::supportPassword;
    config.timeout = std::chrono::milliseconds(5000);
    SupportClient client(config);
    QObject context;
    std::vector<std::optional<QString>> answers;
    for (int index : {0, 1}) {
        client.uploadImage({"QUJD", index}, &context,
                           [&](const std::optional<QString>& uid) { answers.push_back(uid); });
    }
    ASSERT_TRUE(test::waitUntil([&] { return answers.size() == 2; }, 10000));
    // Whichever came first, the huge one failed and the other was read.
    int read = 0;
    for (const auto& answer : answers) {
        if (answer) {
            EXPECT_EQ(answer->size(), 1000 * 1000);
            ++read;
        }
    }
    EXPECT_EQ(read, 1);
    for (const auto& request : server.requests())
        EXPECT_EQ(request.path, "/prefix/email_brightfold/api/file_upload");
}

} // namespace
} // namespace tonewell::support
