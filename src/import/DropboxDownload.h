#pragma once

#include "import/DropboxClient.h"
#include "import/HttpFileTransfer.h"

#include <QByteArray>
#include <memory>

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
/// and renamed to its name, never replacing one, only once the answer ended cleanly with
/// exactly the bytes and content hash Dropbox-API-Result announced. Anything else leaves neither
/// the name nor the temporary file. The body is read and hashed on one thread and written on
/// another (`HttpFileTransfer`), through a few pieces of at most 1 MiB, so memory stays flat
/// whatever the file's length and however slow the disk; the final checks and the fdatasync
/// run there too. Progress and the end are reported on the thread that made the download.
class DropboxDownload : public DownloadTransfer {
    Q_OBJECT
public:
    DropboxDownload(DropboxClient& client, RemoteFile file, QString musicFolder);
    ~DropboxDownload() override;

    void cancel() override;

private:
    struct Receiver;

    void start();
    void startAttempt(const QByteArray& authorization);
    void ended(const HttpFileTransfer::Result& result);
    void fail(const QString& error);
    void stopTransfer();

    DropboxClient& m_client;
    RemoteFile m_file;
    QString m_musicFolder;
    QString m_finalPath;
    std::unique_ptr<TemporaryFile> m_temporary;
    std::shared_ptr<DropboxClient::Call> m_call;
    std::shared_ptr<Receiver> m_receiver;
    std::unique_ptr<HttpFileTransfer> m_transfer; ///< declared last: its thread uses the above
    bool m_done = false;
};

} // namespace tonewell
