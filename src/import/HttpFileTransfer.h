#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tonewell {

/// One HTTP POST without a body, made on a thread of its own, whose 200 answer is handed to a
/// sink in pieces of at most `pieceSize` bytes as it arrives. The sink runs on a second thread,
/// so reading the socket and, say, writing and hashing overlap; at most `pieceCount` pieces
/// exist, so the memory it needs is the same whatever the answer's length, and a sink that falls
/// behind only slows the socket down. The first bytes of any other answer are kept for the
/// caller. https is verified against the
/// system's authorities (and one more file of them, for tests), host name included; no
/// redirect is followed.
class HttpFileTransfer {
public:
    static constexpr std::size_t pieceSize = 1024 * 1024;
    static constexpr std::size_t pieceCount = 4;
    /// A piece is handed over before it is full once it is this old, so a slow answer's progress
    /// still shows.
    static constexpr std::chrono::milliseconds longestHold{100};
    static constexpr std::size_t errorBodyLimit = 64 * 1024;

    using Headers = std::vector<std::pair<std::string, std::string>>;

    struct Request {
        bool https = true;
        std::string host;
        int port = 443;
        std::string path; ///< percent-encoded
        Headers headers;
        std::chrono::milliseconds timeout{30000}; ///< to connect, and the longest pause after
        std::string extraCaFile;                  ///< PEM; empty for the system's only
    };

    /// Called on the transfer's two threads: `begin` before any piece, each piece through
    /// `check` and then `write` in order, all before `done`.
    struct Sink {
        /// A 200 answer's headers, before its body; false refuses the body.
        std::function<bool(const Headers&)> begin;
        /// On the reading thread, the body's next piece before `write` gets it (a hash, a
        /// length check); may be empty. False stops the transfer.
        std::function<bool(const char* data, std::size_t size)> check;
        /// On the sink's thread, the body's next piece; false stops the transfer.
        std::function<bool(const char* data, std::size_t size)> write;
    };

    struct Result {
        int status = 0; ///< 0: no answer came
        Headers headers;
        std::string errorBody; ///< an answer other than 200: its first bytes
        bool complete = false; ///< the answer ended cleanly and the sink took all of it
        bool refused = false;  ///< the sink stopped it
        std::string error;     ///< why it is not complete (empty when the sink refused)
    };

    /// Starts at once. `done` runs once, on the transfer's thread, as its last step.
    HttpFileTransfer(Request request, Sink sink, std::function<void(Result)> done);
    /// Stops the transfer and waits for its thread.
    ~HttpFileTransfer();
    HttpFileTransfer(const HttpFileTransfer&) = delete;
    HttpFileTransfer& operator=(const HttpFileTransfer&) = delete;

    /// Ends the transfer soon, from any thread: its socket is shut down. While the host name is
    /// still being resolved it ends once that is done.
    void stop();

    /// The value of header `name` (any case), empty when absent.
    static std::string header(const Headers& headers, std::string_view name);

private:
    class Pipeline;

    void run();
    Result perform();
    void adoptSocket(int socket);

    Request m_request;
    Sink m_sink;
    std::function<void(Result)> m_done;
    std::unique_ptr<Pipeline> m_pipeline;
    std::atomic<bool> m_stopping{false};
    std::mutex m_socketMutex;
    int m_socket = -1; ///< our duplicate of the connection's socket, so stop() can shut it down
    std::thread m_thread;
};

} // namespace tonewell
