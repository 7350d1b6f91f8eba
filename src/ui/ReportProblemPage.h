#pragma once

#include "support/ScreenshotEncoder.h"
#include "support/SupportClient.h"
#include "support/SupportRecords.h"

#include <QAbstractListModel>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

namespace tonewell {

class DefaultManager;

namespace net {
class Reachability;
}

/// The "Report a Problem" form: the e-mail address and details with their validation, up to
/// four screenshots that upload as soon as they are picked, the system-information tick box,
/// Send, and the panels that follow. The rows are the attachments. Each attachment keeps the
/// identifier the server gave its upload, so a removal, a late answer or a second report never
/// mixes them up. Main thread.
class ReportProblemPage : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY emailChanged)
    Q_PROPERTY(QString emailMessage READ emailMessage NOTIFY emailStateChanged)
    Q_PROPERTY(bool emailMessageIsError READ emailMessageIsError NOTIFY emailStateChanged)
    Q_PROPERTY(QString details READ details WRITE setDetails NOTIFY detailsChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY detailsChanged)
    Q_PROPERTY(QString placeholderText READ placeholderText CONSTANT)
    Q_PROPERTY(bool systemInfoSelected READ isSystemInfoSelected WRITE setSystemInfoSelected NOTIFY
                   systemInfoSelectedChanged)
    Q_PROPERTY(bool sendActive READ isSendBtnActive NOTIFY sendStateChanged)
    Q_PROPERTY(bool sending READ isSendBtnWorking NOTIFY sendStateChanged)
    Q_PROPERTY(QString sendTitle READ sendTitle NOTIFY sendStateChanged)
    Q_PROPERTY(int attachmentCount READ attachmentCount NOTIFY attachmentsChanged)
    Q_PROPERTY(int maxLimit READ maxLimit CONSTANT)
    Q_PROPERTY(bool sizeLimitVisible READ isSizeLimitVisible NOTIFY sizeLimitVisibleChanged)
    Q_PROPERTY(QString sizeLimitText READ sizeLimitText CONSTANT)
    Q_PROPERTY(int panel READ panel NOTIFY panelChanged)
    Q_PROPERTY(QString panelImage READ panelImage NOTIFY panelChanged)
    Q_PROPERTY(QString panelTitle READ panelTitle NOTIFY panelChanged)
    Q_PROPERTY(QString panelMessage READ panelMessage NOTIFY panelChanged)
    Q_PROPERTY(QString lastMessage READ lastMessage NOTIFY message)
public:
    static constexpr int maximumAttachments = 4;
    static constexpr int maximumDetailsLength = 1000;
    static constexpr qint64 maximumAttachmentBytes = 25 * 1024 * 1024;

    enum Panel { NoPanel = 0, SuccessPanel = 1, FailurePanel = 2 };
    Q_ENUM(Panel)

    enum AttachmentState { Preparing, Uploading, Uploaded, Failed };
    Q_ENUM(AttachmentState)

    enum Role { SourceRole = Qt::UserRole + 1, StateRole, NameRole };

    /// What the form works with. The encoder and the URL opener are the real ones unless a
    /// test puts its own.
    struct Services {
        Services(support::SupportClient& supportClient, const net::Reachability& reach)
            : client(supportClient)
            , reachability(reach) {}

        support::SupportClient& client;
        const net::Reachability& reachability;
        DefaultManager* defaults = nullptr;
        std::function<support::SystemInfo()> systemInfo;
        QString supportMail; ///< TONEWELL_SUPPORT_MAIL; empty: no mail path
        std::function<support::EncodedScreenshot(const QString& path)> encode =
            support::encodeScreenshot;
        std::function<bool(const QUrl&)> openUrl;
    };

    explicit ReportProblemPage(Services services, QObject* parent = nullptr);
    ~ReportProblemPage() override;

    // Texts, as the screen shows them.
    static inline const QString emailHint =
        QStringLiteral("We will respond to you at your email address.");
    static inline const QString emailRequired = QStringLiteral("Email address is required.");
    static inline const QString emailInvalid =
        QStringLiteral("Please enter a valid email address.");
    static inline const QString offlineUpload =
        QStringLiteral("Internet connection is nedded to upload photo.");
    static inline const QString offlineSend =
        QStringLiteral("Internet connection is needed to send feedback.");
    static inline const QString mailUnavailable = QStringLiteral("Mail services are not available");
    static inline const QString successTitle = QStringLiteral("Feedback Submitted");
    static inline const QString successMessage =
        QStringLiteral("We will look into it and respond to your email: ");
    static inline const QString failureTitle = QStringLiteral("Feedback Not Submitted");
    static inline const QString failureMessage =
        QStringLiteral("Unable to send feedback. Please try again later.");

    static bool isValidEmailAddress(const QString& text);
    /// Number of user-perceived characters (grapheme clusters).
    static int characterCount(const QString& text);
    /// The first `count` user-perceived characters of `text`.
    static QString firstCharacters(const QString& text, int count);
    /// The mailto: URL of the mail path (RFC 6068).
    static QUrl mailUrl(const QString& mailbox, const support::SystemInfo& info);

    QString email() const { return m_email; }
    /// Typing in the field: it counts as touched from now on.
    void setEmail(const QString& email);
    /// The field got the focus without a change.
    Q_INVOKABLE void touchEmail();
    QString emailMessage() const;
    bool emailMessageIsError() const;
    bool isValidEmail() const { return m_isValidEmail; }

    QString details() const { return m_details; }
    /// Cuts the text to 1000 characters (detailsChanged tells the field when it was cut).
    void setDetails(const QString& details);
    QString counterText() const;
    QString placeholderText() const { return support::UserInfo::complainPlaceholder; }
    bool isComplainWritten() const;

    bool isSystemInfoSelected() const { return m_systemInfoSelected; }
    void setSystemInfoSelected(bool selected);

    bool isSendBtnActive() const;
    bool isSendBtnWorking() const { return m_sending; }
    QString sendTitle() const;

    int attachmentCount() const { return static_cast<int>(m_attachments.size()); }
    int maxLimit() const { return maximumAttachments; }
    AttachmentState attachmentState(int row) const;
    /// The identifier the server gave the attachment at `row`; empty until then.
    QString attachmentUid(int row) const;
    bool isSizeLimitVisible() const { return m_sizeLimitVisible; }
    QString sizeLimitText() const;

    /// Picks a screenshot: appended, then encoded off this thread and uploaded. False (with a
    /// message) when four are attached already or the device is offline.
    Q_INVOKABLE bool pickImage(const QString& path);
    Q_INVOKABLE bool pickImageUrl(const QUrl& url) { return pickImage(url.toLocalFile()); }
    /// Removes the attachment at `row`; an uploaded one is deleted on the server, one still
    /// uploading as soon as its identifier arrives.
    Q_INVOKABLE void removeAttachment(int row);
    /// True while an attachment is still being prepared or uploaded.
    bool isBusy() const;

    /// Send: false (doing nothing) while the button is inactive or working. Offline gives the
    /// message and sends nothing; otherwise the report goes once every running upload ended.
    Q_INVOKABLE bool send();

    Panel panel() const { return m_panel; }
    QString panelImage() const;
    QString panelTitle() const;
    QString panelMessage() const;

    /// Opens the mail composer with the system information; false (with the message) when no
    /// mail can be sent.
    Q_INVOKABLE bool openMail();
    /// The failure panel goes; the form is as it was, ready for another try.
    Q_INVOKABLE void dismissPanel();

    QString lastMessage() const { return m_lastMessage; }

    // QAbstractListModel
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void emailChanged();
    void emailStateChanged();
    void detailsChanged();
    void systemInfoSelectedChanged();
    void sendStateChanged();
    void attachmentsChanged();
    void sizeLimitVisibleChanged();
    void panelChanged();
    /// A message to show (offline, a refused file, no mail).
    void message(const QString& text);
    /// A screenshot could not be attached or uploaded: the CLI warns about it.
    void attachmentFailed(const QString& path, const QString& reason);
    /// The report was answered (the panel is up).
    void finished(bool success);

private:
    struct Attachment {
        quint64 key = 0;
        QString path;
        int uploadIndex = 0;
        AttachmentState state = Preparing;
        qint64 jpegSize = 0;
        QString uid;
        support::SupportClient::Request request;
    };

    int rowOf(quint64 key) const;
    bool isOnline() const;
    void showMessage(const QString& text);
    void setSizeLimitVisible(bool visible);
    void setSending(bool sending);
    void encoded(quint64 key, support::EncodedScreenshot result);
    void uploaded(quint64 key, const std::optional<QString>& uid);
    void setState(int row, AttachmentState state);
    void settled();
    void postReport();
    void refreshEmailState();

    Services m_services;
    QString m_email;
    bool m_emailTouched = false;
    bool m_isValidEmail = false;
    QString m_details;
    bool m_systemInfoSelected = true;
    bool m_sending = false;
    bool m_waitingForUploads = false;
    bool m_sizeLimitVisible = false;
    Panel m_panel = NoPanel;
    QString m_sentEmail;
    QString m_lastMessage;
    std::vector<Attachment> m_attachments;
    quint64 m_nextKey = 1;
    support::SupportClient::Request m_reportRequest;
};

} // namespace tonewell
