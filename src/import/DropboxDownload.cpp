/*
 * Downloads one Dropbox file into the music folder without ever replacing a file already there.
 * `start` checks the name and the target, opens a temporary file in the folder and hands the
 * client a `Call` whose `transfer` is `startAttempt`; the client calls it with the Authorization
 * value, once per try. Each attempt gets a fresh `Receiver` and an `HttpFileTransfer` whose sink
 * checks, hashes and writes the body on the transfer's thread. When the transfer ends, `ended`
 * runs on this object's thread: it hands non-200 answers to the client's retry rules, otherwise
 * fails or moves the verified temporary file to its name. `m_done` makes every later entry point a
 * no-op once the download has finished, failed or been cancelled.
 */
#include "import/DropboxDownload.h"

#include "platform/files/FileName.h"
#include "platform/files/TemporaryFile.h"
#include "store/DirectoryManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonewell {

namespace {

QString errnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

/// Gives `from` the name `to`, failing when `to` exists (a hard link and an unlink where the
/// file system has no no-replace rename). 0 or the errno.
int renameNoReplace(const std::string& from, const QByteArray& to) {
    // RENAME_NOREPLACE makes the rename fail with EEXIST when `to` exists, which `ended` reports
    // as the file having arrived meanwhile.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS means the file system or kernel cannot do a no-replace rename; every other
    // errno is a real failure.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // `link` also refuses an existing `to` with EEXIST, so the fallback keeps the no-replace rule;
    // the source name is removed only after the link exists.
    if (::link(from.c_str(), to.constData()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

} // namespace

DropboxContentHasher::DropboxContentHasher()
    : m_block(EVP_MD_CTX_new())
    , m_overall(EVP_MD_CTX_new()) {
    EVP_DigestInit_ex(m_block, EVP_sha256(), nullptr);
    EVP_DigestInit_ex(m_overall, EVP_sha256(), nullptr);
}

DropboxContentHasher::~DropboxContentHasher() {
    EVP_MD_CTX_free(m_block);
    EVP_MD_CTX_free(m_overall);
}

// Folds the current block's SHA-256 into the overall digest and starts a fresh block, so the
// result is a hash of the concatenated block hashes.
void DropboxContentHasher::endBlock() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_block, digest, &length);
    EVP_DigestUpdate(m_overall, digest, length);
    EVP_DigestInit_ex(m_block, EVP_sha256(), nullptr);
    m_inBlock = 0;
}

void DropboxContentHasher::addData(const char* data, qint64 size) {
    while (size > 0) {
        // Never lets a block grow past `blockSize`: with 10 bytes left in the block and 25 given,
        // 10 close the block and the remaining 15 start the next one.
        const qint64 take = std::min(size, blockSize - m_inBlock);
        EVP_DigestUpdate(m_block, data, static_cast<size_t>(take));
        m_inBlock += take;
        data += take;
        size -= take;
        if (m_inBlock == blockSize)
            endBlock();
    }
}

QByteArray DropboxContentHasher::hexDigest() {
    // A trailing partial block still counts as a block; input with no bytes at all adds no block
    // digest.
    if (m_inBlock > 0)
        endBlock();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_overall, digest, &length);
    // The overall context is initialised again after being finalised; `toHex` gives lowercase,
    // which is why `verify` lowercases the expected hash.
    EVP_DigestInit_ex(m_overall, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length))
        .toHex();
}

/// One attempt's state on the transfer's thread. The owner reads it once that thread has
/// ended, except the two counters progress shows.
struct DropboxDownload::Receiver {
    int fd = -1;
    QString name;
    std::atomic<qint64> expected{-1};
    qint64 checked = 0;              ///< on the reading thread
    std::atomic<qint64> received{0}; ///< written
    QString expectedHash;
    DropboxContentHasher hasher;
    QString checkError; ///< why the reading thread refused the body
    QString error;      ///< why the writing thread refused it, or why it failed its checks
    bool verified = false;
    std::atomic<bool> progressPosted{false};

    // Runs when the response headers arrive. The size and content hash from the Dropbox-API-Result
    // header take the place of those from the metadata. A missing or unreadable header sets
    // `expected` to -1, which `verify` later refuses. It always accepts.
    bool begin(const HttpFileTransfer::Headers& headers) {
        const QJsonObject result =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(HttpFileTransfer::header(headers, "Dropbox-API-Result")))
                .object();
        if (result.contains(QStringLiteral("size")))
            expected = result.value(QStringLiteral("size")).toInteger(-1);
        const QString hash = result.value(QStringLiteral("content_hash")).toString();
        if (!hash.isEmpty())
            expectedHash = hash;
        if (result.isEmpty())
            expected = -1;
        return true;
    }

    // Runs on the reading thread before `write` sees the same bytes, so the hash covers exactly
    // what was accepted. With `expected` 100, `checked` 90 and 20 new bytes, 110 exceeds 100 and
    // the body is refused.
    bool check(const char* data, std::size_t size) {
        const qint64 length = static_cast<qint64>(size);
        if (expected >= 0 && checked + length > expected) {
            checkError = QStringLiteral("Dropbox sent more than the %1 bytes of %2")
                             .arg(expected.load())
                             .arg(name);
            return false;
        }
        hasher.addData(data, length);
        checked += length;
        return true;
    }

    // Partial writes are continued and EINTR is retried; `received` grows only once the whole
    // piece is on disk, so progress never counts unwritten bytes.
    bool write(const char* data, std::size_t size) {
        std::size_t left = size;
        while (left > 0) {
            const ssize_t put = ::write(fd, data, left);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                error = QStringLiteral("Cannot write %1: %2").arg(name, errnoText(errno));
                return false;
            }
            data += put;
            left -= static_cast<std::size_t>(put);
        }
        received += static_cast<qint64>(size);
        return true;
    }

    /// After a clean end: whole, as hashed, and on disk before it may take its name, so a crash
    /// never leaves a short file that looks complete.
    void verify() {
        // The checks run in this order so the earliest cause wins: a refused body, an unknown
        // size, a short or long body, a wrong hash, and finally a failed flush to disk.
        if (!checkError.isEmpty())
            error = checkError;
        else if (expected < 0)
            error = QStringLiteral("Dropbox did not say how large %1 is").arg(name);
        else if (received != expected)
            error = QStringLiteral("%1 arrived with %2 of its %3 bytes")
                        .arg(name)
                        .arg(received.load())
                        .arg(expected.load());
        else if (!expectedHash.isEmpty() && hasher.hexDigest() != expectedHash.toLatin1().toLower())
            error = QStringLiteral("%1 arrived damaged (its content hash differs)").arg(name);
        else if (::fdatasync(fd) != 0)
            error = QStringLiteral("Cannot write %1: %2").arg(name, errnoText(errno));
        else
            verified = true;
    }
};

DropboxDownload::DropboxDownload(DropboxClient& client, RemoteFile file, QString musicFolder)
    : m_client(client)
    , m_file(std::move(file))
    , m_musicFolder(std::move(musicFolder)) {
    // Signals are connected once the caller has the transfer, so everything is reported later.
    QTimer::singleShot(0, this, &DropboxDownload::start);
}

DropboxDownload::~DropboxDownload() {
    if (!m_done)
        cancel();
    stopTransfer();
}

void DropboxDownload::start() {
    if (m_done)
        return;
    const auto name = DirectoryManager::safeFileName(m_file.name);
    if (!name) {
        fail(QStringLiteral("\"%1\" cannot be a file name").arg(m_file.name));
        return;
    }
    // The target is checked with `lstat` so that even a dangling symbolic link under that name
    // counts as taken.
    m_finalPath = m_musicFolder + u'/' + *name;
    struct stat info {};
    if (::lstat(FileName::encode(m_finalPath).constData(), &info) == 0) {
        fail(QStringLiteral("%1 is already in the music folder").arg(*name));
        return;
    }
    m_temporary = TemporaryFile::create(FileName::encodeToStd(m_musicFolder));
    if (!m_temporary) {
        fail(QStringLiteral("Cannot write in %1: %2").arg(m_musicFolder, errnoText(errno)));
        return;
    }

    auto call = std::make_shared<DropboxClient::Call>();
    call->url = m_client.config().contentUrl;
    // Joins the content URL's path and the route with exactly one slash: "/" gives
    // "/2/files/download", and "/base/" gives "/base/2/files/download".
    call->url.setPath(call->url.path().chopped(call->url.path().endsWith(u'/') ? 1 : 0) +
                      QStringLiteral("/2/files/download"));
    call->headers.emplace_back(
        "Dropbox-API-Arg",
        DropboxClient::apiArgument({{QStringLiteral("path"), m_file.pathDisplay}}));
    call->headers.emplace_back("Content-Type", "application/octet-stream");
    call->transfer = [this](const QByteArray& authorization) { startAttempt(authorization); };
    call->failed = [this](const DropboxClient::Failure& failure) { fail(failure.message); };
    m_call = call;
    m_client.send(std::move(call));
}

void DropboxDownload::startAttempt(const QByteArray& authorization) {
    if (m_done)
        return;
    // Any earlier attempt's transfer is stopped before its receiver is replaced.
    stopTransfer();
    auto receiver = std::make_shared<Receiver>();
    receiver->fd = m_temporary->fd();
    receiver->name = m_file.name;
    receiver->expected = m_file.size;
    receiver->expectedHash = m_file.contentHash;
    m_receiver = receiver;

    const QUrl& url = m_call->url;
    HttpFileTransfer::Request request;
    request.https = url.scheme() == u"https";
    request.host = url.host().toStdString();
    request.port = url.port(request.https ? 443 : 80);
    request.path = url.path(QUrl::FullyEncoded).toStdString();
    for (const auto& [name, value] : m_call->headers)
        request.headers.emplace_back(name.toStdString(), value.toStdString());
    // An empty value means the call is sent without an Authorization header.
    if (!authorization.isEmpty())
        request.headers.emplace_back("Authorization", authorization.toStdString());
    request.headers.emplace_back("User-Agent", "Tonewell/" TONEWELL_VERSION);
    request.timeout = m_client.config().timeout;
    request.extraCaFile = FileName::encodeToStd(m_client.config().extraCaFile);

    HttpFileTransfer::Sink sink;
    sink.begin = [receiver](const HttpFileTransfer::Headers& headers) {
        return receiver->begin(headers);
    };
    sink.check = [receiver](const char* data, std::size_t size) {
        return receiver->check(data, size);
    };
    sink.write = [this, receiver](const char* data, std::size_t size) {
        if (!receiver->write(data, size))
            return false;
        // At most one report waits in the queue, however fast the pieces come.
        if (!receiver->progressPosted.exchange(true)) {
            QMetaObject::invokeMethod(
                this,
                [this, receiver] {
                    // The flag is cleared before emitting, so the next written piece may post the
                    // next report.
                    receiver->progressPosted = false;
                    if (!m_done)
                        Q_EMIT progress(receiver->received, receiver->expected);
                },
                Qt::QueuedConnection);
        }
        return true;
    };
    m_transfer = std::make_unique<HttpFileTransfer>(
        std::move(request), std::move(sink), [this, receiver](HttpFileTransfer::Result result) {
            // A refused body is verified even when the transfer was cut short, so that `error`
            // carries the reason; otherwise only a complete 200 is checked.
            if (!receiver->checkError.isEmpty() || (result.complete && result.status == 200))
                receiver->verify();
            // The result is handed to this object's thread by a queued call, because the receiver
            // and the temporary file belong to that thread.
            QMetaObject::invokeMethod(
                this, [this, result = std::move(result)] { ended(result); }, Qt::QueuedConnection);
        });
}

void DropboxDownload::ended(const HttpFileTransfer::Result& result) {
    stopTransfer(); // its thread has ended: reporting was its last step
    if (m_done)
        return;
    const int status = result.status;
    // Status 0 means no HTTP answer was read. Any other non-200 status first goes through the
    // client's rules, which may retry through `transfer` or end the call through `failed`; then
    // nothing more happens here.
    if (status != 200 && status != 0 &&
        m_client.retryOrRefuse(
            m_call, status, QByteArray::fromStdString(result.errorBody),
            QByteArray::fromStdString(HttpFileTransfer::header(result.headers, "Retry-After"))))
        return;
    // A refusal by the receiver takes precedence over the transfer's own error text.
    if (!m_receiver->error.isEmpty()) {
        fail(m_receiver->error);
        return;
    }
    if (status == 0) {
        fail(QStringLiteral("The download of %1 failed: %2")
                 .arg(m_file.name, QString::fromStdString(result.error)));
        return;
    }
    if (!result.complete) {
        fail(QStringLiteral("The download of %1 broke off: %2")
                 .arg(m_file.name, QString::fromStdString(result.error)));
        return;
    }
    if (status != 200) {
        const QByteArray body = QByteArray::fromStdString(result.errorBody);
        QString summary = QJsonDocument::fromJson(body)
                              .object()
                              .value(QStringLiteral("error_summary"))
                              .toString();
        // Without a JSON `error_summary`, the first 200 bytes of the body, whitespace collapsed,
        // serve as the summary.
        if (summary.isEmpty())
            summary = QString::fromUtf8(body.left(200)).simplified();
        fail(QStringLiteral("Dropbox error %1 for %2: %3").arg(status).arg(m_file.name, summary));
        return;
    }
    // The file is closed only after it has been verified and flushed, and only then does it take
    // its final name.
    if (!m_receiver->verified || !m_temporary->close()) {
        fail(QStringLiteral("Cannot write %1: %2").arg(m_file.name, errnoText(errno)));
        return;
    }
    const int error = renameNoReplace(m_temporary->path(), FileName::encode(m_finalPath));
    if (error != 0) {
        fail(error == EEXIST
                 ? QStringLiteral(
                       "%1 arrived in the music folder meanwhile; the download is dropped")
                       .arg(m_file.name)
                 : QStringLiteral("Cannot name %1: %2").arg(m_file.name, errnoText(error)));
        return;
    }
    // Released before the reset, so that resetting the temporary, which in `cancel` removes the
    // partial file, leaves the renamed file alone.
    m_temporary->release();
    m_temporary.reset();
    m_done = true;
    // One last progress report carries the final counts before `finished`.
    Q_EMIT progress(m_receiver->received, m_receiver->expected);
    Q_EMIT finished(true, m_finalPath, QString());
}

void DropboxDownload::stopTransfer() {
    // Prompt: the transfer's socket is shut down before its thread is waited for.
    m_transfer.reset();
}

void DropboxDownload::fail(const QString& error) {
    if (m_done)
        return;
    // `cancel` sets `m_done` first, so `finished` is emitted at most once and any later call to
    // `fail` returns at once.
    cancel();
    Q_EMIT finished(false, QString(), error);
}

void DropboxDownload::cancel() {
    if (m_done)
        return;
    m_done = true;
    // Marking the shared call as cancelled lets the client drop a retry or refresh that is still
    // pending for it.
    if (m_call)
        m_call->cancelled = true;
    stopTransfer();
    m_temporary.reset(); // removes the partial file
}

} // namespace tonewell
