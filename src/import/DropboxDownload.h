#pragma once

#include "import/DropboxClient.h"

#include <QByteArray>
#include <memory>

class QNetworkReply;
struct evp_md_ctx_st;

namespace tonewell {

class TemporaryFile;

/// Dropbox's content hash: SHA-256 over the SHA-256s of the content's 4 MiB blocks, taken
/// while the bytes stream by.
/// OpenSSL's SHA-256 (several times faster than QCryptographicHash's where the processor has
/// SHA instructions): hashing must keep up with the network.
class DropboxContentHasher {
public:
    static constexpr qint64 blockSize = 4 * 1024 * 1024;

    DropboxContentHasher();
    ~DropboxContentHasher();
    DropboxContentHasher(const DropboxContentHasher&) = delete;
    DropboxContentHasher& operator=(const DropboxContentHasher&) = delete;

    void addData(const char* data, qint64 size);
    /// Lower-case hex of the digest of everything added.
    QByteArray hexDigest();

private:
    void endBlock();

    evp_md_ctx_st* m_block;
    evp_md_ctx_st* m_overall;
    qint64 m_inBlock = 0;
};

/// One file from /2/files/download streamed into a hidden temporary file in the music folder
/// (read from the reply in pieces of at most 1 MiB; Qt's network thread may still buffer ahead
/// of a slow disk, as it does not bound its socket's buffer) and renamed to its name, never
/// replacing one, only once the answer ended cleanly with exactly the bytes and content hash
/// Dropbox-API-Result announced. Anything else leaves neither the name nor the temporary file.
class DropboxDownload : public DownloadTransfer {
    Q_OBJECT
public:
    static constexpr qint64 readBufferSize = 1024 * 1024;

    DropboxDownload(DropboxClient& client, RemoteFile file, QString musicFolder);
    ~DropboxDownload() override;

    void cancel() override;

private:
    void start();
    void attach(QNetworkReply* reply);
    void readAvailable(QNetworkReply* reply);
    void complete(QNetworkReply* reply, int status);
    void fail(const QString& error);

    DropboxClient& m_client;
    RemoteFile m_file;
    QString m_musicFolder;
    QString m_finalPath;
    std::unique_ptr<TemporaryFile> m_temporary;
    std::shared_ptr<DropboxClient::Call> m_call;
    QByteArray m_buffer;
    DropboxContentHasher m_hasher;
    qint64 m_received = 0;
    qint64 m_expected = -1;
    QString m_expectedHash;
    bool m_resultRead = false;
    bool m_done = false;
    QString m_writeError;
};

} // namespace tonewell
