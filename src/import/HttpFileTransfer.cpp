/*
 * Runs one streaming HTTP POST with cpp-httplib on the thread the constructor starts, passing a
 * 200 answer's body to the caller's sink through a bounded set of reusable buffers. perform()
 * fills pieces from Pipeline in the library's content callback, runs the sink's check on them and
 * hands them over, while a second thread started inside perform() drains them into the sink's
 * write. stop() may be called from any thread: it sets m_stopping, stops the pipeline and shuts
 * down a duplicate of the connection's socket taken in adoptSocket, so a blocked read returns. The
 * Result is built after the writer is joined and given to done as the thread's last step.
 */
#include "import/HttpFileTransfer.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <httplib.h>
#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <optional>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tonewell {

namespace {

// The comparison ignores case, byte by byte, and the lengths must match: "Content-Length" equals
// "content-length".
bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// For a verification failure over https, OpenSSL's verify result tells an untrusted chain from a
// trusted one for another host; the cast relies on perform() making an SSLClient whenever https is
// set.
std::string describe(httplib::Error error, httplib::ClientImpl& client, bool https) {
    switch (error) {
    case httplib::Error::Connection:
        return "cannot connect";
    case httplib::Error::ConnectionTimeout:
        return "connecting timed out";
    case httplib::Error::Read:
        return "the answer broke off or stalled";
    case httplib::Error::Write:
        return "the request could not be sent";
    case httplib::Error::SSLConnection:
        return "the secure connection failed";
    case httplib::Error::SSLLoadingCerts:
        return "cannot load the certificate authorities";
    case httplib::Error::SSLServerVerification:
        if (https) {
            const long result =
                static_cast<httplib::SSLClient&>(client).get_openssl_verify_result();
            if (result != X509_V_OK)
                return std::string("the server's certificate is not trusted: ") +
                       X509_verify_cert_error_string(result);
        }
        return "the server's certificate is not for this host";
    case httplib::Error::Canceled:
        return "stopped";
    default:
        return "the request failed (" + httplib::to_string(error) + ")";
    }
}

} // namespace

/// The pieces between the thread that reads the answer and the one that runs the sink: at most
/// `pieceCount` of them, made as they are first needed and used again.
class HttpFileTransfer::Pipeline {
public:
    // A buffer of pieceSize bytes; size is how many of them are filled.
    struct Piece {
        std::unique_ptr<char[]> data;
        std::size_t size = 0;
    };

    /// Reader: an empty piece, once one is free; none once stopped.
    std::optional<Piece> takeEmpty() {
        std::unique_lock lock(m_mutex);
        // With all pieceCount pieces made and none returned, the reader blocks here until the sink
        // frees one; this is what slows the socket down for a slow disk.
        m_moved.wait(lock, [&] { return m_stopped || !m_empty.empty() || m_made < pieceCount; });
        if (m_stopped)
            return std::nullopt;
        if (m_empty.empty()) {
            ++m_made;
            return Piece{std::make_unique_for_overwrite<char[]>(pieceSize), 0};
        }
        Piece piece = std::move(m_empty.back());
        m_empty.pop_back();
        // A reused buffer counts as empty; its old bytes are overwritten before being read.
        piece.size = 0;
        return piece;
    }
    /// Reader: false once stopped.
    bool handOver(Piece piece) {
        std::lock_guard lock(m_mutex);
        // After stop() the piece is dropped here and its buffer freed.
        if (m_stopped)
            return false;
        m_full.push_back(std::move(piece));
        m_moved.notify_all();
        return true;
    }
    /// Reader: no more pieces come; the sink gets those handed over.
    void finish() {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_moved.notify_all();
    }
    /// Any thread: the pieces not yet taken are dropped, and both sides stop waiting.
    void stop() {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_moved.notify_all();
    }
    /// Sink's thread: writes each piece until the last one, or until stopped or refused.
    void drain(const std::function<bool(const char*, std::size_t)>& write) {
        std::unique_lock lock(m_mutex);
        for (;;) {
            // drain returns on finish only once m_full is empty, so pieces handed over before
            // finish() are still written; stop() ends it even with pieces waiting.
            m_moved.wait(lock, [&] { return m_stopped || m_finished || !m_full.empty(); });
            if (m_stopped || m_full.empty())
                return;
            Piece piece = std::move(m_full.front());
            m_full.pop_front();
            // The lock is released during the write so the reader can keep filling and handing
            // over pieces.
            lock.unlock();
            const bool taken = write(piece.data.get(), piece.size);
            lock.lock();
            m_empty.push_back(std::move(piece));
            if (!taken)
                m_refused = m_stopped = true;
            m_moved.notify_all();
        }
    }
    bool refused() {
        std::lock_guard lock(m_mutex);
        return m_refused;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_moved;
    std::vector<Piece> m_empty;
    std::deque<Piece> m_full;
    std::size_t m_made = 0;
    bool m_finished = false;
    bool m_stopped = false;
    bool m_refused = false;
};

// m_thread is declared and so initialized last, which means run() starts with every other member
// already constructed.
HttpFileTransfer::HttpFileTransfer(Request request, Sink sink, std::function<void(Result)> done)
    : m_request(std::move(request))
    , m_sink(std::move(sink))
    , m_done(std::move(done))
    , m_pipeline(std::make_unique<Pipeline>())
    , m_thread([this] { run(); }) {
}

HttpFileTransfer::~HttpFileTransfer() {
    // stop() comes first so a blocked read returns; the duplicate is closed only after the join,
    // so stop() cannot meet a closed descriptor.
    stop();
    m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
}

void HttpFileTransfer::stop() {
    m_stopping = true;
    m_pipeline->stop();
    std::lock_guard lock(m_socketMutex);
    // Our duplicate keeps the socket alive, so this never reaches a descriptor reused since.
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

// The library calls this with each new connection's socket. A close-on-exec duplicate is kept so
// stop() has a descriptor that stays valid; any earlier duplicate is closed, and if stop() already
// ran, the new socket is shut down at once.
void HttpFileTransfer::adoptSocket(int socket) {
    std::lock_guard lock(m_socketMutex);
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (m_stopping)
        ::shutdown(socket, SHUT_RDWR);
}

std::string HttpFileTransfer::header(const Headers& headers, std::string_view name) {
    // The first matching name wins.
    for (const auto& [key, value] : headers) {
        if (sameName(key, name))
            return value;
    }
    return {};
}

void HttpFileTransfer::run() {
    // A write to a peer that hung up must fail with EPIPE here rather than end the process, and
    // the process's signals belong to its main thread.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    // Every way out of perform() returns a Result, so done runs exactly once.
    Result result = perform();
    m_done(std::move(result));
}

HttpFileTransfer::Result HttpFileTransfer::perform() {
    Result result;
    std::unique_ptr<httplib::ClientImpl> client;
    if (m_request.https) {
        auto secure = std::make_unique<httplib::SSLClient>(m_request.host, m_request.port);
        // Added to the context's store; the system's authorities join them when it connects.
        if (!m_request.extraCaFile.empty() &&
            SSL_CTX_load_verify_locations(secure->ssl_context(), m_request.extraCaFile.c_str(),
                                          nullptr) != 1)
            ERR_clear_error();
        secure->enable_server_certificate_verification(true);
        client = std::move(secure);
    } else {
        client = std::make_unique<httplib::ClientImpl>(m_request.host, m_request.port);
    }
    // The one timeout applies to connecting and to each read or write pause; there is no limit on
    // the answer's total time.
    client->set_connection_timeout(m_request.timeout);
    client->set_read_timeout(m_request.timeout);
    client->set_write_timeout(m_request.timeout);
    client->set_keep_alive(false);
    client->set_follow_location(false);
    // The path is sent as given, since Request::path is already percent-encoded.
    client->set_url_encode(false);
    client->set_socket_options([this](int socket) { adoptSocket(socket); });

    httplib::Request request;
    request.method = "POST";
    request.path = m_request.path;
    for (const auto& [name, value] : m_request.headers)
        request.headers.emplace(name, value);

    // Pieces are gathered here: the library reads the socket a few kilobytes at a time.
    std::optional<Pipeline::Piece> piece;
    auto heldSince = std::chrono::steady_clock::now();
    // The writer is joined explicitly further down before the result is read; being a jthread, it
    // is also joined on any other way out.
    std::jthread writer([this] { m_pipeline->drain(m_sink.write); });
    // The check runs here, beside the reading, so the two threads share the work.
    auto pass = [&](Pipeline::Piece done) {
        if (m_sink.check && !m_sink.check(done.data.get(), done.size)) {
            result.refused = true;
            return false;
        }
        return m_pipeline->handOver(std::move(done));
    };

    // Status and headers are recorded for every answer so the caller can see them; begin is called
    // only for 200.
    request.response_handler = [&](const httplib::Response& response) {
        result.status = response.status;
        result.headers.assign(response.headers.begin(), response.headers.end());
        if (m_stopping)
            return false;
        if (response.status == 200 && !m_sink.begin(result.headers)) {
            result.refused = true;
            return false;
        }
        return true;
    };
    request.content_receiver = [&](const char* data, std::size_t size, uint64_t, uint64_t) {
        if (m_stopping)
            return false;
        // For any other status, up to errorBodyLimit bytes are kept and the rest is read and
        // dropped, so the answer still ends normally.
        if (result.status != 200) {
            const std::size_t room = errorBodyLimit - result.errorBody.size();
            result.errorBody.append(data, std::min(size, room));
            return true;
        }
        // For example, with 1023 KiB already in the piece, a 3 KiB chunk fills it with 1 KiB and
        // passes it on, and the other 2 KiB start a fresh piece.
        while (size > 0) {
            if (!piece) {
                piece = m_pipeline->takeEmpty();
                if (!piece)
                    return false;
                heldSince = std::chrono::steady_clock::now();
            }
            const std::size_t take = std::min(size, pieceSize - piece->size);
            std::memcpy(piece->data.get() + piece->size, data, take);
            piece->size += take;
            data += take;
            size -= take;
            if (piece->size == pieceSize ||
                std::chrono::steady_clock::now() - heldSince >= longestHold) {
                const bool taken = pass(std::move(*piece));
                piece.reset();
                if (!taken)
                    return false;
            }
        }
        return true;
    };

    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    const bool answered = client->send(request, response, error);
    // The last partial piece is passed on only when the answer ended cleanly; finish() lets the
    // writer drain everything, while stop() drops whatever is still waiting.
    const bool whole =
        answered && result.status == 200 && !m_stopping && (!piece || pass(std::move(*piece)));
    if (whole)
        m_pipeline->finish();
    else
        m_pipeline->stop();
    writer.join();
    // A refusal on either thread takes precedence over errors and leaves error empty, as Result
    // documents.
    if (result.refused || m_pipeline->refused()) {
        result.refused = true;
        return result;
    }
    if (m_stopping) {
        result.error = "stopped";
        return result;
    }
    if (!answered) {
        result.error = describe(error, *client, m_request.https);
        return result;
    }
    result.complete = true;
    return result;
}

} // namespace tonewell
