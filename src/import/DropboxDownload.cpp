#include "import/DropboxDownload.h"

#include "platform/files/FileName.h"
#include "platform/files/TemporaryFile.h"
#include "store/DirectoryManager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTimer>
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
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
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
    if (m_inBlock > 0)
        endBlock();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_overall, digest, &length);
    EVP_DigestInit_ex(m_overall, EVP_sha256(), nullptr);
    return QByteArray(reinterpret_cast<const char*>(digest), static_cast<qsizetype>(length))
        .toHex();
}

DropboxDownload::DropboxDownload(DropboxClient& client, RemoteFile file, QString musicFolder)
    : m_client(client)
    , m_file(std::move(file))
    , m_musicFolder(std::move(musicFolder)) {
    // Signals are connected once the caller has the transfer, so everything is reported later.
    QTimer::singleShot(0, this, &DropboxDownload::start);
}

DropboxDownload::~DropboxDownload() {
    if (m_call && !m_done)
        cancel();
}

void DropboxDownload::start() {
    if (m_done)
        return;
    const auto name = DirectoryManager::safeFileName(m_file.name);
    if (!name) {
        fail(QStringLiteral("\"%1\" cannot be a file name").arg(m_file.name));
        return;
    }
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
    m_expected = m_file.size;
    m_expectedHash = m_file.contentHash;

    auto call = std::make_shared<DropboxClient::Call>();
    call->url = m_client.config().contentUrl;
    call->url.setPath(call->url.path().chopped(call->url.path().endsWith(u'/') ? 1 : 0) +
                      QStringLiteral("/2/files/download"));
    call->headers.emplace_back(
        "Dropbox-API-Arg",
        DropboxClient::apiArgument({{QStringLiteral("path"), m_file.pathDisplay}}));
    call->headers.emplace_back("Content-Type", "application/octet-stream");
    call->attach = [this](QNetworkReply* reply) { attach(reply); };
    call->completed = [this](QNetworkReply* reply, int status) { complete(reply, status); };
    call->failed = [this](const DropboxClient::Failure& failure) { fail(failure.message); };
    m_call = call;
    m_client.send(std::move(call));
}

void DropboxDownload::attach(QNetworkReply* reply) {
    reply->setReadBufferSize(readBufferSize);
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { readAvailable(reply); });
}

void DropboxDownload::readAvailable(QNetworkReply* reply) {
    if (m_done)
        return;
    // An error answer stays in the reply for the client to read; only content is written.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        return;
    if (!m_resultRead) {
        m_resultRead = true;
        const QJsonObject result =
            QJsonDocument::fromJson(reply->rawHeader("Dropbox-API-Result")).object();
        if (result.contains(QStringLiteral("size")))
            m_expected = result.value(QStringLiteral("size")).toInteger(-1);
        const QString hash = result.value(QStringLiteral("content_hash")).toString();
        if (!hash.isEmpty())
            m_expectedHash = hash;
        if (result.isEmpty())
            m_expected = -1;
        m_buffer.resize(readBufferSize);
    }
    while (reply->bytesAvailable() > 0) {
        const qint64 got = reply->read(m_buffer.data(), readBufferSize);
        if (got <= 0)
            break;
        if (m_expected >= 0 && m_received + got > m_expected) {
            fail(QStringLiteral("Dropbox sent more than the %1 bytes of %2")
                     .arg(m_expected)
                     .arg(m_file.name));
            return;
        }
        const char* data = m_buffer.constData();
        qint64 left = got;
        while (left > 0) {
            const ssize_t put = ::write(m_temporary->fd(), data, static_cast<size_t>(left));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                fail(QStringLiteral("Cannot write %1: %2").arg(m_file.name, errnoText(errno)));
                return;
            }
            data += put;
            left -= put;
        }
        m_hasher.addData(m_buffer.constData(), got);
        m_received += got;
    }
    Q_EMIT progress(m_received, m_expected);
}

void DropboxDownload::complete(QNetworkReply* reply, int status) {
    if (m_done)
        return;
    if (status == 200 && reply->error() == QNetworkReply::NoError)
        readAvailable(reply);
    if (m_done)
        return;
    if (status == 0 || (status == 200 && reply->error() != QNetworkReply::NoError)) {
        fail(QStringLiteral("The download of %1 broke off: %2")
                 .arg(m_file.name, reply->errorString()));
        return;
    }
    if (status != 200) {
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        QString summary = answer.value(QStringLiteral("error_summary")).toString();
        if (summary.isEmpty())
            summary = reply->errorString();
        fail(QStringLiteral("Dropbox error %1 for %2: %3").arg(status).arg(m_file.name, summary));
        return;
    }
    if (m_expected < 0) {
        fail(QStringLiteral("Dropbox did not say how large %1 is").arg(m_file.name));
        return;
    }
    if (m_received != m_expected) {
        fail(QStringLiteral("%1 arrived with %2 of its %3 bytes")
                 .arg(m_file.name)
                 .arg(m_received)
                 .arg(m_expected));
        return;
    }
    if (!m_expectedHash.isEmpty() && m_hasher.hexDigest() != m_expectedHash.toLatin1().toLower()) {
        fail(QStringLiteral("%1 arrived damaged (its content hash differs)").arg(m_file.name));
        return;
    }
    // On disk before it has its name: a crash never leaves a short file that looks complete.
    if (::fdatasync(m_temporary->fd()) != 0 || !m_temporary->close()) {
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
    m_temporary->release();
    m_temporary.reset();
    m_done = true;
    Q_EMIT progress(m_received, m_expected);
    Q_EMIT finished(true, m_finalPath, QString());
}

void DropboxDownload::fail(const QString& error) {
    if (m_done)
        return;
    m_done = true;
    if (m_call) {
        m_call->cancelled = true;
        if (m_call->reply)
            m_call->reply->abort();
    }
    m_temporary.reset(); // removes the partial file
    Q_EMIT finished(false, QString(), error);
}

void DropboxDownload::cancel() {
    if (m_done)
        return;
    m_done = true;
    if (m_call) {
        m_call->cancelled = true;
        if (m_call->reply)
            m_call->reply->abort();
    }
    m_temporary.reset();
}

} // namespace tonewell
