#include "import/HttpFileTransfer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <httplib.h>
#include <memory>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tonewell {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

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

HttpFileTransfer::HttpFileTransfer(Request request, Sink sink, std::function<void(Result)> done)
    : m_request(std::move(request))
    , m_sink(std::move(sink))
    , m_done(std::move(done))
    , m_thread([this] { run(); }) {
}

HttpFileTransfer::~HttpFileTransfer() {
    stop();
    m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
}

void HttpFileTransfer::stop() {
    m_stopping = true;
    std::lock_guard lock(m_socketMutex);
    // Our duplicate keeps the socket alive, so this never reaches a descriptor reused since.
    if (m_socket >= 0)
        ::shutdown(m_socket, SHUT_RDWR);
}

void HttpFileTransfer::adoptSocket(int socket) {
    std::lock_guard lock(m_socketMutex);
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
    if (m_stopping)
        ::shutdown(socket, SHUT_RDWR);
}

std::string HttpFileTransfer::header(const Headers& headers, std::string_view name) {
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
    client->set_connection_timeout(m_request.timeout);
    client->set_read_timeout(m_request.timeout);
    client->set_write_timeout(m_request.timeout);
    client->set_keep_alive(false);
    client->set_follow_location(false);
    client->set_url_encode(false);
    client->set_socket_options([this](int socket) { adoptSocket(socket); });

    httplib::Request request;
    request.method = "POST";
    request.path = m_request.path;
    for (const auto& [name, value] : m_request.headers)
        request.headers.emplace(name, value);

    // Pieces are gathered here: the library reads the socket a few kilobytes at a time.
    const auto piece = std::make_unique_for_overwrite<char[]>(pieceSize);
    std::size_t held = 0;
    auto heldSince = std::chrono::steady_clock::now();
    auto handOver = [&] {
        const bool taken = held == 0 || m_sink.write(piece.get(), held);
        held = 0;
        result.refused = !taken;
        return taken;
    };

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
        if (result.status != 200) {
            const std::size_t room = errorBodyLimit - result.errorBody.size();
            result.errorBody.append(data, std::min(size, room));
            return true;
        }
        while (size > 0) {
            if (held == 0)
                heldSince = std::chrono::steady_clock::now();
            const std::size_t take = std::min(size, pieceSize - held);
            std::memcpy(piece.get() + held, data, take);
            held += take;
            data += take;
            size -= take;
            if ((held == pieceSize ||
                 std::chrono::steady_clock::now() - heldSince >= longestHold) &&
                !handOver())
                return false;
        }
        return true;
    };

    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    const bool answered = client->send(request, response, error);
    if (answered && result.status == 200 && !m_stopping && !handOver())
        return result;
    if (result.refused)
        return result;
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
