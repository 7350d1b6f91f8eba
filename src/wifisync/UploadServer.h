#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tonewell::wifisync {

/// The limits and address of an upload server.
struct UploadServerOptions {
    /// An IPv4 address; 0.0.0.0 serves every interface.
    std::string bindAddress = "0.0.0.0";
    /// 0 takes any free port.
    int port = 8080;
    /// A connection that sends or takes nothing this long is dropped, its upload with it.
    int idleTimeoutSeconds = 30;
    std::uint64_t maxBodyBytes = std::uint64_t{4} << 30;
    /// An upload that would leave less free space than this is refused.
    std::uint64_t minFreeBytes = std::uint64_t{256} << 20;
    int workers = 8;
    /// Texts of the upload page.
    std::string deviceName;
};

/// The Wi-Fi Sync HTTP server: the upload page and the endpoints it uses (/list, /download,
/// /upload, /move, /delete, /create), confined to the staging folder. It answers on worker
/// threads of its own; its reports go to the `tonewell.import` log.
class UploadServer {
public:
    UploadServer(std::string stagingFolder, UploadServerOptions options = {});
    ~UploadServer();
    UploadServer(const UploadServer&) = delete;
    UploadServer& operator=(const UploadServer&) = delete;

    /// Binds and starts answering. False with the reason in `error` when the folder cannot be
    /// opened or the address cannot be bound (a taken port, no permission).
    bool start(std::string* error = nullptr);
    /// Stops answering: uploads in flight are dropped and their temporary files removed. Waits
    /// for the workers to end. Safe to call more than once.
    void stop();
    bool isRunning() const;
    /// The bound port (the chosen one when the options asked for 0).
    int port() const;
    const UploadServerOptions& options() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace tonewell::wifisync
