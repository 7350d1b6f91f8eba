/*
 * Backs the problem report form: the email and details fields with their checks, a list model of
 * screenshot attachments, and the send flow. Each picked image is encoded on the thread pool,
 * checked against the size limit and uploaded at once. Its row is found again by a key taken from
 * a counter that rises with each pick. send() saves the email, then waits until no attachment is
 * preparing or uploading. settled() runs after every encode, upload and removal, and posts the
 * report with the uploaded image ids. The answer sets a success or failure panel, and the success
 * panel locks the form.
 */
#include "ui/ReportProblemPage.h"

#include "platform/net/Reachability.h"
#include "store/DefaultManager.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QtConcurrent/QtConcurrentRun>

namespace tonewell {

using support::EncodedScreenshot;

ReportProblemPage::ReportProblemPage(Services services, QObject* parent)
    : QAbstractListModel(parent)
    , m_services(std::move(services)) {
    // The stored email is checked, but m_emailTouched stays false, so no error shows until the
    // user edits the field.
    if (m_services.defaults) {
        if (const std::optional<QString> stored =
                m_services.defaults->string(DefaultManager::userEmailKey)) {
            m_email = *stored;
            m_isValidEmail = isValidEmailAddress(m_email);
        }
    }
}

ReportProblemPage::~ReportProblemPage() = default;

bool ReportProblemPage::isValidEmailAddress(const QString& text) {
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Z0-9._%+-]+@[A-Z0-9.-]+\\.[A-Z]{2,}$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

int ReportProblemPage::characterCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    // Counts grapheme clusters, not UTF-16 units: "e" plus a combining accent counts as 1, and an
    // empty text gives 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString ReportProblemPage::firstCharacters(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int i = 0; i < count; ++i) {
        // A text shorter than count characters comes back whole; otherwise it is cut at the
        // boundary after the count-th character.
        if (finder.toNextBoundary() < 0)
            return text;
    }
    return text.left(finder.position());
}

void ReportProblemPage::setEmail(const QString& email) {
    // Any call marks the field touched, so errors show from then on even when the text is
    // unchanged.
    m_emailTouched = true;
    if (email != m_email) {
        m_email = email;
        Q_EMIT emailChanged();
    }
    refreshEmailState();
}

void ReportProblemPage::touchEmail() {
    if (!m_emailTouched) {
        m_emailTouched = true;
        refreshEmailState();
    }
}

void ReportProblemPage::refreshEmailState() {
    m_isValidEmail = isValidEmailAddress(m_email);
    Q_EMIT emailStateChanged();
    Q_EMIT sendStateChanged();
}

QString ReportProblemPage::emailMessage() const {
    // An untouched or valid field shows the hint; otherwise an empty field says the email is
    // required and any other text says it is invalid.
    if (!m_emailTouched || m_isValidEmail)
        return emailHint;
    return m_email.isEmpty() ? emailRequired : emailInvalid;
}

bool ReportProblemPage::emailMessageIsError() const {
    return m_emailTouched && !m_isValidEmail;
}

void ReportProblemPage::setDetails(const QString& details) {
    const QString cut = firstCharacters(details, maximumDetailsLength);
    // A cut text is announced even when it equals the old one, so the field drops the excess.
    if (cut == m_details && cut == details)
        return;
    m_details = cut;
    Q_EMIT detailsChanged();
    Q_EMIT sendStateChanged();
}

QString ReportProblemPage::counterText() const {
    return QString::number(characterCount(m_details)) + QStringLiteral("/") +
           QString::number(maximumDetailsLength);
}

bool ReportProblemPage::isComplainWritten() const {
    const QString trimmed = m_details.trimmed();
    // Text that is blank, or is the placeholder with or without surrounding space, does not count
    // as written.
    return !trimmed.isEmpty() && trimmed != placeholderText() && m_details != placeholderText();
}

void ReportProblemPage::setSystemInfoSelected(bool selected) {
    if (selected != m_systemInfoSelected) {
        m_systemInfoSelected = selected;
        Q_EMIT systemInfoSelectedChanged();
    }
}

bool ReportProblemPage::isSendBtnActive() const {
    // Sending disables the button, so a second send() while one is under way returns false.
    return m_isValidEmail && isComplainWritten() && !m_sending;
}

QString ReportProblemPage::sendTitle() const {
    return m_sending ? QString() : QStringLiteral("Send");
}

QString ReportProblemPage::sizeLimitText() const {
    return QStringLiteral("Screenshots can be at most 25 MB in total.");
}

bool ReportProblemPage::isOnline() const {
    return m_services.reachability.isReachable(m_services.client.host());
}

void ReportProblemPage::showMessage(const QString& text) {
    m_lastMessage = text;
    Q_EMIT message(text);
}

void ReportProblemPage::setSizeLimitVisible(bool visible) {
    if (visible != m_sizeLimitVisible) {
        m_sizeLimitVisible = visible;
        Q_EMIT sizeLimitVisibleChanged();
    }
}

void ReportProblemPage::setSending(bool sending) {
    if (sending != m_sending) {
        m_sending = sending;
        Q_EMIT sendStateChanged();
    }
}

int ReportProblemPage::rowOf(quint64 key) const {
    // Rows are looked up by key because they shift when earlier attachments are removed during
    // encoding or upload.
    for (size_t i = 0; i < m_attachments.size(); ++i) {
        if (m_attachments[i].key == key)
            return static_cast<int>(i);
    }
    return -1;
}

ReportProblemPage::AttachmentState ReportProblemPage::attachmentState(int row) const {
    return m_attachments.at(static_cast<size_t>(row)).state;
}

QString ReportProblemPage::attachmentUid(int row) const {
    return m_attachments.at(static_cast<size_t>(row)).uid;
}

bool ReportProblemPage::isBusy() const {
    return std::any_of(m_attachments.begin(), m_attachments.end(), [](const Attachment& a) {
        return a.state == Preparing || a.state == Uploading;
    });
}

bool ReportProblemPage::pickImage(const QString& path) {
    // No image is added at the attachment limit, while sending, or after a successful report.
    if (attachmentCount() >= maximumAttachments || m_sending || m_panel == SuccessPanel)
        return false;
    if (!isOnline()) {
        showMessage(offlineUpload);
        return false;
    }
    Attachment attachment;
    attachment.key = m_nextKey++;
    attachment.path = path;
    // Fixed at pick time from the row count, so it does not change when earlier rows are removed
    // later.
    attachment.uploadIndex = attachmentCount();
    const int row = attachmentCount();
    beginInsertRows({}, row, row);
    m_attachments.push_back(attachment);
    endInsertRows();
    Q_EMIT attachmentsChanged();

    // Decoding a large screenshot takes a while: it runs on the pool, the form stays live.
    auto* watcher = new QFutureWatcher<EncodedScreenshot>(this);
    const quint64 key = attachment.key;
    // The watcher deletes itself later; the result is routed to encoded() by key, not by row.
    connect(watcher, &QFutureWatcher<EncodedScreenshot>::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        encoded(key, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(m_services.encode, path));
    return true;
}

void ReportProblemPage::encoded(quint64 key, EncodedScreenshot result) {
    const int row = rowOf(key);
    if (row < 0)
        return; // removed while it was being prepared
    Attachment& attachment = m_attachments[static_cast<size_t>(row)];
    // An encoding error removes the row and shows the error; settled() then lets a waiting send go
    // on without it.
    if (!result.error.isEmpty()) {
        const QString path = attachment.path;
        beginRemoveRows({}, row, row);
        m_attachments.erase(m_attachments.begin() + row);
        endRemoveRows();
        Q_EMIT attachmentsChanged();
        showMessage(result.error);
        Q_EMIT attachmentFailed(path, result.error);
        settled();
        return;
    }
    // The total is checked before the upload, not only at Send: an image that would pass
    // the limit is never sent.
    qint64 total = result.jpegSize;
    // Only images already uploading or uploaded count here; any still preparing are checked when
    // their own encoding finishes.
    for (const Attachment& other : m_attachments) {
        if (other.key != key && (other.state == Uploading || other.state == Uploaded))
            total += other.jpegSize;
    }
    if (total > maximumAttachmentBytes) {
        const QString path = attachment.path;
        beginRemoveRows({}, row, row);
        m_attachments.erase(m_attachments.begin() + row);
        endRemoveRows();
        Q_EMIT attachmentsChanged();
        setSizeLimitVisible(true);
        Q_EMIT attachmentFailed(path, sizeLimitText());
        settled();
        return;
    }
    // A fitting image hides the size warning that an earlier rejection left.
    setSizeLimitVisible(false);
    attachment.jpegSize = result.jpegSize;
    setState(row, Uploading);
    support::UploadImageModel model{std::move(result.base64), attachment.uploadIndex};
    // The answer goes to the client, which outlives the screen: an identifier that arrives
    // after the screen has gone is deleted like one whose attachment was removed.
    support::SupportClient* client = &m_services.client;
    attachment.request = client->uploadImage(
        model, client,
        [self = QPointer<ReportProblemPage>(this), client, key](const std::optional<QString>& uid) {
            if (self)
                self->uploaded(key, uid);
            else if (uid)
                client->deleteImage(*uid, client, [](bool) {});
        });
}

void ReportProblemPage::uploaded(quint64 key, const std::optional<QString>& uid) {
    const int row = rowOf(key);
    if (row < 0) {
        // Removed before the answer came: the server's copy goes too.
        if (uid)
            m_services.client.deleteImage(*uid, &m_services.client, [](bool) {});
        return;
    }
    Attachment& attachment = m_attachments[static_cast<size_t>(row)];
    // The finished request handle is dropped; a missing uid marks the row Failed, which is not
    // busy, so a waiting send goes on without it.
    attachment.request = {};
    if (uid) {
        attachment.uid = *uid;
        setState(row, Uploaded);
    } else {
        setState(row, Failed);
        Q_EMIT attachmentFailed(attachment.path, QStringLiteral("the upload failed"));
    }
    settled();
}

void ReportProblemPage::setState(int row, AttachmentState state) {
    m_attachments[static_cast<size_t>(row)].state = state;
    const QModelIndex changed = index(row);
    // Only StateRole is announced for the row, so a view updates just the state.
    Q_EMIT dataChanged(changed, changed, {StateRole});
}

void ReportProblemPage::removeAttachment(int row) {
    if (row < 0 || row >= attachmentCount() || m_panel == SuccessPanel)
        return;
    // Copied because erase invalidates references, and the state and uid are needed afterwards.
    const Attachment removed = m_attachments[static_cast<size_t>(row)];
    beginRemoveRows({}, row, row);
    m_attachments.erase(m_attachments.begin() + row);
    endRemoveRows();
    Q_EMIT attachmentsChanged();
    // Still uploading: uploaded() finds it gone and deletes the identifier that comes.
    if (removed.state == Uploaded && !removed.uid.isEmpty())
        m_services.client.deleteImage(removed.uid, &m_services.client, [](bool) {});
    // Removing the last busy row can let a waiting send go on.
    settled();
}

bool ReportProblemPage::send() {
    if (!isSendBtnActive() || m_panel == SuccessPanel)
        return false;
    if (m_services.defaults)
        m_services.defaults->set(DefaultManager::userEmailKey, m_email);
    if (!isOnline()) {
        showMessage(offlineSend);
        // Offline returns true with a message but leaves sending off, so Send can be pressed
        // again.
        return true;
    }
    if (m_panel != NoPanel) {
        // A failure panel left by an earlier try is cleared before the retry.
        m_panel = NoPanel;
        Q_EMIT panelChanged();
    }
    setSending(true);
    m_waitingForUploads = true;
    // With no busy attachments this posts the report at once; otherwise the last encode or upload
    // to finish does.
    settled();
    return true;
}

void ReportProblemPage::settled() {
    // Acts only after send() and only once per send, since the flag is cleared before posting.
    if (!m_waitingForUploads || isBusy())
        return;
    m_waitingForUploads = false;
    qint64 total = 0;
    for (const Attachment& attachment : m_attachments) {
        if (attachment.state == Uploaded)
            total += attachment.jpegSize;
    }
    // Failed rows are left out of both the sum and the report; over the limit, sending stops and
    // the warning shows.
    if (total > maximumAttachmentBytes) {
        setSizeLimitVisible(true);
        setSending(false);
        return;
    }
    postReport();
}

void ReportProblemPage::postReport() {
    support::UserInfo report;
    report.senderEmail = m_email;
    report.setComplainText(m_details);
    if (m_systemInfoSelected && m_services.systemInfo)
        report.systemInfo = m_services.systemInfo();
    for (const Attachment& attachment : m_attachments) {
        if (attachment.state == Uploaded)
            report.images.append(attachment.uid);
    }
    // Copied so the success message names the address that was sent, even if the field changes
    // meanwhile.
    const QString email = m_email;
    m_reportRequest = m_services.client.sendReport(report, this, [this, email](bool ok) {
        m_reportRequest = {};
        m_sentEmail = email;
        m_panel = ok ? SuccessPanel : FailurePanel;
        setSending(false);
        Q_EMIT panelChanged();
        Q_EMIT finished(ok);
    });
}

QString ReportProblemPage::panelImage() const {
    switch (m_panel) {
    case SuccessPanel:
        return QStringLiteral("submitionSuccess");
    case FailurePanel:
        return QStringLiteral("submitionFail");
    case NoPanel:
        break;
    }
    return {};
}

QString ReportProblemPage::panelTitle() const {
    switch (m_panel) {
    case SuccessPanel:
        return successTitle;
    case FailurePanel:
        return failureTitle;
    case NoPanel:
        break;
    }
    return {};
}

QString ReportProblemPage::panelMessage() const {
    switch (m_panel) {
    case SuccessPanel:
        return successMessage + m_sentEmail;
    case FailurePanel:
        return failureMessage;
    case NoPanel:
        break;
    }
    return {};
}

QUrl ReportProblemPage::mailUrl(const QString& mailbox, const support::SystemInfo& info) {
    // The composer's block as plain text: five breaks, a rule, one starred line each.
    QString body = QStringLiteral("\r\n\r\n\r\n\r\n\r\n------------------------");
    for (const QString& line : info.lines())
        body += QStringLiteral("\r\n*") + line;
    body += QStringLiteral("\r\n------------------------");
    // RFC 6068: everything but the unreserved characters percent-encoded as UTF-8.
    const QByteArray query =
        "subject=" + QStringLiteral("Support - Tonewell").toUtf8().toPercentEncoding() +
        "&body=" + body.toUtf8().toPercentEncoding();
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(mailbox);
    // StrictMode keeps the already encoded query as given: a line break stays %0D%0A and a space
    // %20.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

bool ReportProblemPage::openMail() {
    // Fails with a message when there is no mailbox, opener or system info, or when the opener
    // refuses the URL; systemInfo() is called only after the first checks pass.
    if (m_services.supportMail.isEmpty() || !m_services.openUrl || !m_services.systemInfo ||
        !m_services.openUrl(mailUrl(m_services.supportMail, m_services.systemInfo()))) {
        showMessage(mailUnavailable);
        return false;
    }
    return true;
}

void ReportProblemPage::dismissPanel() {
    // Only a failure panel is dismissed; the success panel stays and keeps the form locked.
    if (m_panel == FailurePanel) {
        m_panel = NoPanel;
        Q_EMIT panelChanged();
    }
}

int ReportProblemPage::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : attachmentCount();
}

QVariant ReportProblemPage::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= attachmentCount())
        return {};
    const Attachment& attachment = m_attachments[static_cast<size_t>(index.row())];
    switch (role) {
    case SourceRole:
        return QUrl::fromLocalFile(attachment.path);
    case StateRole:
        return static_cast<int>(attachment.state);
    case NameRole:
    case Qt::DisplayRole:
        return QFileInfo(attachment.path).fileName();
    default:
        return {};
    }
}

QHash<int, QByteArray> ReportProblemPage::roleNames() const {
    return {{SourceRole, "source"}, {StateRole, "state"}, {NameRole, "name"}};
}

} // namespace tonewell
