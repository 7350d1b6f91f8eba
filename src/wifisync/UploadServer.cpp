/*
 * Serves a browser page for sending files into a staging folder over HTTP, and answers its
 * listing, download, upload, move, delete and create requests. start opens the folder as a
 * StagingFolder, clears temporaries left from an earlier run, registers the routes on an httplib
 * server and runs its loop on a listener thread; stop ends the loop, shuts down accepted sockets
 * and removes temporaries still tracked. Every request first passes a pre-routing check of header
 * size, Host and Origin, which also moves a multipart Content-Type aside so handlers can stream
 * the body through MultipartReader. Uploads write each file part to a hidden temporary via
 * UploadParts and rename them into place only once the whole body has arrived and its fields check
 * out, while the other POST routes read small forms through readFields. Failures go out as plain
 * text with a status and close the connection.
 */
#include "wifisync/UploadServer.h"

#include "wifisync/MultipartReader.h"
#include "wifisync/StagingFolder.h"
#include "wifisync/UploadPage.h"
#include "wifisync/WifiSyncLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

namespace tonewell::wifisync {

namespace {

// Cap on the request's header bytes as counted in acceptsRequest; above it the answer is 431.
constexpr std::size_t kMaxHeaderBytes = 8 * 1024;
// Cap on all non-file form bytes of one request taken together, in uploads and in readFields;
// above it the answer is 413.
constexpr std::size_t kMaxFieldBytes = 64 * 1024;
// Cap on the parts of one multipart body; the part after the last allowed one ends the read.
constexpr std::size_t kMaxParts = 1024;
// Small enough to stay in the cache between the copy in and the write out.
constexpr std::size_t kWriteBufferBytes = 128 * 1024;
// How often a long upload looks at the free space again.
constexpr std::uint64_t kSpaceCheckBytes = 64 * 1024 * 1024;
constexpr const char* kTextType = "text/plain; charset=utf-8";
// A part with this field name is taken as a file even when it carries no filename.
constexpr const char* kFilesField = "files[]";
// Where a form's multipart content type waits for its handler. The library parses any body it
// sees as multipart itself, copying and scanning it a byte at a time, which held uploads to
// about half the speed of the loopback; the handlers read such bodies raw with MultipartReader.
constexpr const char* kFormTypeHeader = "Tonewell-Form-Type";

// Case-insensitive prefix test, byte by byte with tolower; it spots "multipart/form-data" in any
// letter case, such as "Multipart/Form-Data; boundary=x".
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

/// The multipart content type of a form the pre-routing handler set aside, or empty.
std::string multipartType(const httplib::Request& request) {
    // Reads the header the pre-routing handler set. Any header of this name the client sent was
    // erased there first, so an empty value means the body did not come as multipart.
    return request.get_header_value(kFormTypeHeader);
}

std::string inQuotes(const std::string& text) {
    return '"' + text + '"';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The buffer is zeroed and gethostname gets one byte less than its size, so the last byte stays
// NUL even when a long name is cut. On failure the name is empty, and only IP literals and
// "localhost" pass the Host check.
std::string thisHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

/// The host part of a Host header: "[::1]:80" → "::1", "a:80" → "a".
std::string hostOf(const std::string& header) {
    // A bracketed IPv6 host takes what lies between the brackets; without a closing "]" the host
    // is empty.
    if (!header.empty() && header.front() == '[') {
        const std::size_t end = header.find(']');
        return end == std::string::npos ? std::string() : header.substr(1, end - 1);
    }
    // Cuts at the last colon; with none, rfind gives npos and substr keeps the whole header, so
    // "a" stays "a".
    return header.substr(0, header.rfind(':'));
}

bool isIpLiteral(const std::string& host) {
    // Sized for an IPv6 address, which also has room for the four bytes of IPv4.
    unsigned char buffer[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

// Decodes "+" as a space and a "%" followed by two hex digits as that byte; any other "%" is kept
// as it is. For example "a+b%2Fc" becomes "a b/c".
std::string percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

/// application/x-www-form-urlencoded fields, each decoded once.
std::map<std::string, std::string> parseFormFields(std::string_view body) {
    // Each "&"-separated pair is split at its first "=". A name without "=" maps to an empty
    // value, empty pairs are skipped and a repeated name keeps its last value, so "a=1&&b&a=2"
    // gives a → "2" and b → "".
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    // Runs up to start == size so the last pair is read as well; an empty body yields one empty
    // pair and therefore no fields.
    while (start <= body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string_view::npos)
            end = body.size();
        const std::string_view pair = body.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        const std::size_t equals = pair.find('=');
        fields[percentDecode(pair.substr(0, equals))] =
            equals == std::string_view::npos ? std::string()
                                             : percentDecode(pair.substr(equals + 1));
    }
    return fields;
}

/// `path` with every byte but unreserved ones and "/" as "%XX": what a query or an urlencoded
/// form carries to name exactly these bytes, also when they are not UTF-8 and "path" is not.
std::string encodedPath(std::string_view path) {
    // For example "/a b/é" becomes "/a%20b/%C3%A9" when the name is UTF-8; slashes stay as they
    // are, so the result still reads as a path.
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(path.size());
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                           (byte >= '0' && byte <= '9') ||
                           std::string_view("-._~/").find(c) != std::string_view::npos;
        if (plain) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xf];
        }
    }
    return encoded;
}

/// `path` for a log line: a control character in a name (a CR or LF a form can carry) shows as
/// "\xNN", so that no name starts a line of its own.
std::string logged(const std::string& path) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and DEL are escaped, so "a\nb" logs as "a\x0ab"; bytes from 0x80 up
        // pass through unchanged.
        if (byte < 0x20 || byte == 0x7f) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    return out;
}

/// RFC 6266: an ASCII fallback and the exact name as RFC 5987 UTF-8. No byte of the name
/// reaches the header unescaped, so CR and LF never do.
std::string attachmentDisposition(const std::string& name) {
    std::string fallback;
    std::string encoded;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool printable = byte >= 0x20 && byte < 0x7f;
        // The quoted fallback keeps printable ASCII except the quote, backslash and percent, which
        // become "_", as does every other byte; for "a\"b é" the fallback is "a_b __", one "_" for
        // each byte of "é".
        fallback += printable && c != '"' && c != '\\' && c != '%' ? c : '_';
        // The extended value keeps letters, digits and the listed token characters and
        // percent-encodes every other byte, so "a\"b é" becomes "a%22b%20%C3%A9".
        if (std::isalnum(byte) || std::strchr("!#$&+-.^_`|~", c) != nullptr) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xf];
        }
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

// Escapes the five characters that can end an HTML text or attribute value, so device names and
// other text can go into the template as they are.
std::string htmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Searching again only after the inserted value means a value that itself contains `field` is not
// expanded a second time, so the loop always ends.
void replaceAll(std::string& text, const std::string& field, const std::string& value) {
    for (std::size_t at = text.find(field); at != std::string::npos;
         at = text.find(field, at + value.size()))
        text.replace(at, field.size(), value);
}

// The space an unprivileged user may still fill: f_bavail free blocks times the fragment size
// f_frsize.
std::uint64_t freeBytes(int fd) {
    struct statvfs info {};
    if (::fstatvfs(fd, &info) != 0)
        return UINT64_MAX; // unknown: the write itself reports a full disk
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

/// A failure answer: its status and text.
struct Failure {
    // Zero means no failure; operator bool tests exactly that, so a default-made Failure reads as
    // none.
    int status = 0;
    std::string text;
    explicit operator bool() const { return status != 0; }
};

// Refused gives 403 with refusedText; Missing gives 404, and NotDirectory and IsDirectory give
// 400, each naming `shown` in quotes; Failed or any other value gives 500 with failedText. None
// yields a zero-status Failure, which tests false.
Failure pathFailure(PathFault fault, const std::string& shown, const std::string& refusedText,
                    const std::string& failedText) {
    switch (fault) {
    case PathFault::None:
        return {};
    case PathFault::Refused:
        return {403, refusedText};
    case PathFault::Missing:
        return {404, inQuotes(shown) + " does not exist"};
    case PathFault::NotDirectory:
        return {400, inQuotes(shown) + " is not a directory"};
    case PathFault::IsDirectory:
        return {400, inQuotes(shown) + " is a directory"};
    case PathFault::Failed:
        break;
    }
    return {500, failedText};
}

} // namespace

// State shared by the routes, the listener thread and the worker threads; the handlers reach it
// through the `this` that each route lambda captures.
struct UploadServer::Impl {
    Impl(std::string folderPath, UploadServerOptions serverOptions)
        : path(std::move(folderPath))
        , options(std::move(serverOptions)) {}

    void setUp();
    bool acceptsRequest(const httplib::Request& request, httplib::Response& response) const;
    void answerJson(const httplib::Request& request, httplib::Response& response,
                    const QJsonDocument& json) const;
    void fail(httplib::Response& response, const Failure& failure) const;

    void servePage(httplib::Response& response) const;
    void list(const httplib::Request& request, httplib::Response& response) const;
    void download(const httplib::Request& request, httplib::Response& response) const;
    void upload(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader& reader);
    void move(const httplib::Request& request, httplib::Response& response,
              const httplib::ContentReader& reader) const;
    void remove(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader& reader) const;
    void create(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader& reader) const;
    /// The non-file fields of a form, urlencoded or multipart; nullopt after answering.
    std::optional<std::map<std::string, std::string>>
    readFields(const httplib::Request& request, httplib::Response& response,
               const httplib::ContentReader& reader) const;

    void trackTemporary(const std::string& name);
    void forgetTemporary(const std::string& name);
    /// Shuts down the accepted connections of this server, so that workers blocked on a
    /// silent client return at once.
    void dropConnections() const;

    std::string path;
    UploadServerOptions options;
    std::unique_ptr<StagingFolder> folder;
    httplib::Server server;
    std::thread listener;
    // Set by stop before the loop ends; the upload callbacks test it at each part head and each
    // chunk, so an upload in progress gives up at its next chunk.
    std::atomic<bool> stopping{false};
    // True from just before the listener thread starts until its listen loop returns.
    std::atomic<bool> listening{false};
    // The port actually bound; dropConnections compares each socket's local port against it.
    int boundPort = 0;
    // Read once at construction; it serves the Host check and is the device name when the options
    // give none.
    std::string hostName = thisHostName();
    // Guards `temporaries`, which worker threads add to and remove from while stop empties it.
    mutable std::mutex temporariesMutex;
    // Names of the temporary files owned by uploads in progress; stop removes whatever is still
    // listed here.
    std::set<std::string> temporaries;
};

void UploadServer::Impl::setUp() {
    // The idle timeout from the options bounds each blocking read and write on a connection.
    const auto seconds = static_cast<time_t>(options.idleTimeoutSeconds);
    server.set_read_timeout(seconds);
    server.set_write_timeout(seconds);
    // A kept-alive connection holds one of the few workers; a browser opens several.
    server.set_keep_alive_timeout(std::min<time_t>(seconds, 5));
    // The library itself refuses bodies longer than this; upload also checks Content-Length
    // against the same limit before reading anything.
    server.set_payload_max_length(options.maxBodyBytes);
    // Without the library's SO_REUSEPORT a second server on a taken port fails, as it must.
    server.set_socket_options([](int socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const int workers = options.workers;
    // Connections are served from a pool of this many threads, made by the library when its loop
    // starts.
    server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    // Sent with every answer: browsers must not guess content types, and the page may load scripts
    // and styles only from this server.
    server.set_default_headers(
        {{"X-Content-Type-Options", "nosniff"}, {"Content-Security-Policy", "default-src 'self'"}});
    server.set_pre_routing_handler([this](const httplib::Request& request,
                                          httplib::Response& response) {
        // A refused request has already been answered by acceptsRequest and never reaches a route.
        if (!acceptsRequest(request, response))
            return httplib::Server::HandlerResponse::Handled;
        // The request is the library's own non-const object, handed over as const.
        auto& headers = const_cast<httplib::Headers&>(request.headers);
        // Dropping any header of this name the client sent means it can only hold the value copied
        // in below.
        headers.erase(kFormTypeHeader);
        const auto type = headers.find("Content-Type");
        // Moving the type out of Content-Type is what keeps the library from parsing the body; the
        // handlers find it again through multipartType.
        if (type != headers.end() && startsWithIgnoringCase(type->second, "multipart/form-data")) {
            headers.emplace(kFormTypeHeader, type->second);
            headers.erase(type);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(
        "/", [this](const httplib::Request&, httplib::Response& response) { servePage(response); });
    server.Get("/app.js", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(pageScript()), "text/javascript; charset=utf-8");
    });
    server.Get("/app.css", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(pageStyle()), "text/css; charset=utf-8");
    });
    server.Get("/list", [this](const httplib::Request& request, httplib::Response& response) {
        list(request, response);
    });
    server.Get("/download", [this](const httplib::Request& request, httplib::Response& response) {
        download(request, response);
    });
    // POST routes take a ContentReader, so the body is streamed into the handler instead of being
    // read into the request beforehand.
    server.Post("/upload", [this](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
        upload(request, response, reader);
    });
    server.Post("/move",
                [this](const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& reader) { move(request, response, reader); });
    server.Post("/delete", [this](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
        remove(request, response, reader);
    });
    server.Post("/create", [this](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& reader) {
        create(request, response, reader);
    });
}

bool UploadServer::Impl::acceptsRequest(const httplib::Request& request,
                                        httplib::Response& response) const {
    // Each header counts its name and value plus 4 bytes for ": " and CRLF; a 100-byte name with
    // an 8000-byte value counts 8104 and still passes alone, but the sum over all headers must
    // stay within 8 KiB.
    std::size_t headerBytes = 0;
    for (const auto& [name, value] : request.headers)
        headerBytes += name.size() + value.size() + 4;
    if (headerBytes > kMaxHeaderBytes) {
        fail(response, {431, "Request header fields too large"});
        return false;
    }
    // Only names that cannot be rebound to this machine by someone else's DNS.
    if (request.has_header("Host")) {
        // A request without a Host header skips this check; the port is cut off before comparing.
        const std::string host = hostOf(request.get_header_value("Host"));
        // Passes an IP literal, "localhost", this machine's host name or that name with ".local",
        // each in any letter case; with an empty host name only the first two pass.
        if (!isIpLiteral(host) && !equalsIgnoringCase(host, "localhost") &&
            (hostName.empty() || !equalsIgnoringCase(host, hostName)) &&
            (hostName.empty() || !equalsIgnoringCase(host, hostName + ".local"))) {
            fail(response, {403, "Host " + inQuotes(host) + " is not allowed"});
            return false;
        }
    }
    // A page elsewhere may post a form here without asking first: only our own page may.
    if (request.method == "POST" && request.has_header("Origin") &&
        !equalsIgnoringCase(request.get_header_value("Origin"),
                            "http://" + request.get_header_value("Host"))) {
        fail(response, {403, "Requests from " + inQuotes(request.get_header_value("Origin")) +
                                 " are not allowed"});
        return false;
    }
    return true;
}

void UploadServer::Impl::answerJson(const httplib::Request& request, httplib::Response& response,
                                    const QJsonDocument& json) const {
    // The same compact JSON goes out either way; only the content type follows the Accept header.
    const bool wantsJson =
        request.get_header_value("Accept").find("application/json") != std::string::npos;
    response.set_content(json.toJson(QJsonDocument::Compact).toStdString(),
                         wantsJson ? "application/json" : kTextType);
}

void UploadServer::Impl::fail(httplib::Response& response, const Failure& failure) const {
    response.status = failure.status;
    response.set_content(failure.text, kTextType);
    // What is left of the body is never read: the connection cannot carry another request.
    response.set_header("Connection", "close");
}

void UploadServer::Impl::servePage(httplib::Response& response) const {
    // The template is copied for each request and its fields filled with escaped text; a field the
    // template lacks is simply not found.
    std::string page(pageTemplate());
    // A non-empty options.deviceName wins; otherwise the host name is used, which can itself be
    // empty.
    const std::string device = options.deviceName.empty() ? hostName : options.deviceName;
    replaceAll(page, "{{device}}", htmlEscaped(device));
    replaceAll(page, "{{title}}", htmlEscaped("Tonewell Wi-Fi Sync"));
    replaceAll(page, "{{header}}", htmlEscaped("Tonewell on " + device));
    replaceAll(page, "{{prologue}}",
               htmlEscaped("Drop audio files here, or choose them, to send them to Tonewell."));
    replaceAll(page, "{{epilogue}}",
               htmlEscaped("Uploaded files wait in Wi-Fi Sync until you move them to your "
                           "Downloads in the app."));
    replaceAll(page, "{{footer}}", htmlEscaped("Tonewell"));
    response.set_content(page, "text/html; charset=utf-8");
}

void UploadServer::Impl::list(const httplib::Request& request, httplib::Response& response) const {
    if (!request.has_param("path"))
        return fail(response, {400, "Missing \"path\""});
    // Unlike the POST routes, list and download take their path from the query string.
    const std::string value = request.get_param_value("path");
    const auto staged = StagingFolder::parse(value);
    // Both texts are built before the checks because pathFailure takes them; a Refused fault from
    // the walk gives the same 403 text as a value parse refuses.
    const std::string refused = "Listing directory name " + inQuotes(value) + " is not allowed";
    const std::string failed = "Failed listing directory " + inQuotes(value);
    if (!staged)
        return fail(response, {403, refused});
    PathFault fault = PathFault::None;
    auto entries = folder->list(*staged, &fault);
    if (!entries)
        return fail(response, pathFailure(fault, value, refused, failed));
    // Sorted by plain byte comparison, so "B" comes before "a".
    std::sort(entries->begin(), entries->end(),
              [](const StagedEntry& a, const StagedEntry& b) { return a.name < b.name; });
    // Entries of the root become "/name" and others "/a/b/name", and folders gain a trailing "/";
    // listing "/music" with a file "x.mp3" and a folder "sub" gives "/music/x.mp3" and
    // "/music/sub/".
    const std::string base = staged->isRoot() ? "/" : staged->text() + "/";
    QJsonArray array;
    for (const StagedEntry& entry : *entries) {
        QJsonObject object;
        const std::string entryPath = base + entry.name + (entry.directory ? "/" : "");
        // A name that is not UTF-8 shows with replacement characters; requests name it by
        // "encodedPath".
        object.insert(QStringLiteral("path"), QString::fromStdString(entryPath));
        object.insert(QStringLiteral("encodedPath"),
                      QString::fromStdString(encodedPath(entryPath)));
        object.insert(QStringLiteral("name"), QString::fromStdString(entry.name));
        // Only files carry a size; folders have no "size" key.
        if (!entry.directory)
            object.insert(QStringLiteral("size"), static_cast<qint64>(entry.size));
        array.append(object);
    }
    answerJson(request, response, QJsonDocument(array));
}

void UploadServer::Impl::download(const httplib::Request& request,
                                  httplib::Response& response) const {
    if (!request.has_param("path"))
        return fail(response, {400, "Missing \"path\""});
    const std::string value = request.get_param_value("path");
    const auto staged = StagingFolder::parse(value);
    const std::string refused = "Downlading file name " + inQuotes(value) + " is not allowed";
    if (!staged)
        return fail(response, {403, refused});
    PathFault fault = PathFault::None;
    // O_NONBLOCK keeps the open from waiting on a FIFO or similar special file; any such file is
    // refused just below.
    UniqueFd file = folder->open(*staged, O_RDONLY | O_NOCTTY | O_NONBLOCK, &fault);
    struct stat info {};
    // The stat runs only when the open worked, otherwise the fault set by open stands; a folder
    // then gives 400 and anything other than a regular file 403.
    if (file.valid() && ::fstat(file.get(), &info) != 0)
        fault = PathFault::Failed;
    else if (file.valid() && S_ISDIR(info.st_mode))
        fault = PathFault::IsDirectory;
    else if (file.valid() && !S_ISREG(info.st_mode))
        fault = PathFault::Refused;
    if (fault != PathFault::None)
        return fail(response,
                    pathFailure(fault, value, refused, "Failed reading " + inQuotes(value)));
    // The descriptor is shared with the content provider, which the library runs after this
    // handler returns, so it stays open until the last chunk has gone out.
    auto shared = std::make_shared<UniqueFd>(std::move(file));
    response.set_header("Content-Disposition",
                        attachmentDisposition(staged->isRoot() ? "download" : staged->leaf()));
    // The length announced is the size at the stat. Each call reads at most 64 KiB at the asked
    // offset with pread, so no file position is shared, and a read of zero bytes or an error
    // returns false and ends the answer.
    response.set_content_provider(
        static_cast<std::size_t>(info.st_size), "application/octet-stream",
        [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            char buffer[64 * 1024];
            const ssize_t got = ::pread(shared->get(), buffer, std::min(length, sizeof buffer),
                                        static_cast<off_t>(offset));
            if (got <= 0)
                return false;
            return sink.write(buffer, static_cast<std::size_t>(got));
        });
}

// Called from worker threads as each file part of an upload gets its temporary.
void UploadServer::Impl::trackTemporary(const std::string& name) {
    std::lock_guard lock(temporariesMutex);
    temporaries.insert(name);
}

void UploadServer::Impl::forgetTemporary(const std::string& name) {
    std::lock_guard lock(temporariesMutex);
    temporaries.erase(name);
}

namespace {

/// The files of one upload while they arrive: each in a temporary file of its own.
class UploadParts {
public:
    // Holds the folder by reference, so it must outlive this object; `track` and `forget` report
    // each temporary as it is made and as it is placed or removed.
    UploadParts(const StagingFolder& folder, std::uint64_t minFree,
                std::function<void(const std::string&)> track,
                std::function<void(const std::string&)> forget)
        : m_folder(folder)
        , m_minFree(minFree)
        , m_track(std::move(track))
        , m_forget(std::move(forget)) {}
    // Any return from upload that leaves files unplaced removes their temporaries here.
    ~UploadParts() { discard(); }

    struct File {
        std::string temporary;
        std::string name;
    };

    // Closes the previous file part before counting this one. A part is a file when its name is
    // "files[]" or it has a filename, and gets a fresh temporary; any other part becomes a field,
    // created empty so that a field sent without content still counts as present.
    bool beginPart(const MultipartHead& part) {
        if (!endPart())
            return false;
        // The 1025th part fails with 413.
        if (++m_parts > kMaxParts)
            return setFailure({413, "Too many parts"});
        if (part.name == kFilesField || !part.filename.empty()) {
            std::string temporary;
            int error = 0;
            m_file = m_folder.createTemporary(&temporary, &error);
            if (!m_file.valid())
                return setFailure(
                    {500, "Failed moving uploaded file to " + inQuotes(part.filename)});
            m_track(temporary);
            m_files.push_back({temporary, part.filename});
            m_field.clear();
        } else {
            m_field = part.name;
            m_fields[m_field];
        }
        return true;
    }

    // File data gathers in m_buffer and is written once it reaches 128 KiB. Field bytes of all
    // fields together are capped at 64 KiB; bytes of a part with an empty name count toward the
    // cap but are kept nowhere.
    bool receive(const char* data, std::size_t length) {
        if (m_file.valid()) {
            m_buffer.append(data, length);
            return m_buffer.size() < kWriteBufferBytes || flush();
        }
        m_fieldBytes += length;
        if (m_fieldBytes > kMaxFieldBytes)
            return setFailure({413, "Form fields too large"});
        if (!m_field.empty())
            m_fields[m_field].append(data, length);
        return true;
    }

    /// Ends the file part being written, if any.
    bool endPart() {
        if (!m_file.valid())
            return true;
        // The buffered tail goes out before the descriptor closes; after a failed write the
        // descriptor is still closed and false returned.
        const bool written = flush();
        m_file = UniqueFd();
        return written;
    }

    /// Removes every temporary file not yet placed.
    void discard() {
        // Closes any open descriptor first, then removes and forgets each temporary whose name
        // placed() has not cleared.
        m_file = UniqueFd();
        for (const File& file : m_files) {
            if (file.temporary.empty())
                continue; // placed
            m_folder.removeTemporary(file.temporary);
            m_forget(file.temporary);
        }
        m_files.clear();
    }
    // Marks file `index` as renamed into place: it is forgotten and its temporary name cleared, so
    // discard passes it by.
    void placed(std::size_t index) {
        m_forget(m_files[index].temporary);
        m_files[index].temporary.clear();
    }

    const std::vector<File>& files() const { return m_files; }
    const std::map<std::string, std::string>& fields() const { return m_fields; }
    const Failure& failure() const { return m_failure; }

private:
    // Keeps only the first failure and always returns false, so a callback can end with `return
    // setFailure(...)` to stop the read.
    bool setFailure(Failure failure) {
        if (!m_failure)
            m_failure = std::move(failure);
        return false;
    }

    // Writes the whole buffer, resuming after a short write and retrying after EINTR. ENOSPC or
    // EDQUOT give 507 and any other failure 500 naming the file of the latest part; an empty
    // buffer writes nothing and succeeds.
    bool flush() {
        const char* data = m_buffer.data();
        std::size_t left = m_buffer.size();
        while (left > 0) {
            const ssize_t wrote = ::write(m_file.get(), data, left);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                if (errno == ENOSPC || errno == EDQUOT)
                    return setFailure({507, "Not enough free space for the upload"});
                return setFailure(
                    {500, "Failed moving uploaded file to " + inQuotes(m_files.back().name)});
            }
            data += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
        m_written += m_buffer.size();
        m_buffer.clear();
        // m_written counts every file of this upload together; after each further 64 MiB the free
        // space is checked again, so with 1 GiB to keep and 900 MiB found free the upload fails
        // with 507.
        if (m_written - m_lastSpaceCheck >= kSpaceCheckBytes) {
            m_lastSpaceCheck = m_written;
            if (freeBytes(m_file.get()) < m_minFree)
                return setFailure({507, "Not enough free space for the upload"});
        }
        return true;
    }

    const StagingFolder& m_folder;
    std::uint64_t m_minFree;
    std::function<void(const std::string&)> m_track;
    std::function<void(const std::string&)> m_forget;
    // The temporary of the file part now arriving; invalid between parts and during field parts.
    UniqueFd m_file;
    std::string m_buffer;
    // Bytes written so far in this upload, and that count as it stood at the last free-space
    // check.
    std::uint64_t m_written = 0;
    std::uint64_t m_lastSpaceCheck = 0;
    std::vector<File> m_files;
    std::map<std::string, std::string> m_fields;
    // The field the current part fills; empty during a file part.
    std::string m_field;
    // Field bytes of all parts so far, held against kMaxFieldBytes.
    std::size_t m_fieldBytes = 0;
    std::size_t m_parts = 0;
    Failure m_failure;
};

} // namespace

void UploadServer::Impl::upload(const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader) {
    // The form type is only set for a multipart body, so any other body is refused before a byte
    // of it is read.
    const std::string type = multipartType(request);
    if (type.empty())
        return fail(response, {400, "Uploads are multipart forms"});
    const auto boundary = MultipartReader::boundaryOf(type);
    if (!boundary)
        return fail(response, {400, "Malformed upload"});
    // With a Content-Length, size and free space are checked before reading; without one, only the
    // periodic checks in flush watch the space.
    if (request.has_header("Content-Length")) {
        const std::uint64_t length =
            std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10);
        if (length > options.maxBodyBytes)
            return fail(response, {413, "The upload is too large"});
        const std::uint64_t free = freeBytes(folder->rootFd());
        // Tested in two steps so the unsigned subtraction cannot wrap: with 10 GiB free, 1 GiB to
        // keep and a 9.5 GiB body, 9 GiB is less than 9.5 GiB and the answer is 507.
        if (free < options.minFreeBytes || free - options.minFreeBytes < length)
            return fail(response, {507, "Not enough free space for the upload"});
    }
    // The callbacks keep the server's set of temporaries in step, so stop can remove the files of
    // an upload it cuts short.
    UploadParts parts(
        *folder, options.minFreeBytes, [this](const std::string& name) { trackTemporary(name); },
        [this](const std::string& name) { forgetTemporary(name); });
    // Each part head and each chunk of part data goes to `parts`; false from either ends the read,
    // and so does `stopping`.
    MultipartReader body(
        *boundary, [&](const MultipartHead& part) { return !stopping && parts.beginPart(part); },
        [&](const char* data, std::size_t length) {
            return !stopping && parts.receive(data, length);
        });
    // True only when the reader delivered the whole body and the multipart reader reports it
    // finished.
    const bool read =
        reader([&](const char* data, std::size_t length) { return body.feed(data, length); }) &&
        body.finished();
    // endPart runs first so the last file part is flushed and closed even after a failed read. A
    // failure recorded by parts wins; otherwise a 413 already on the response is kept and anything
    // else is 400.
    if (!parts.endPart() || !read || stopping) {
        Failure failure = parts.failure();
        if (!failure)
            failure = {response.status == 413 ? 413 : 400, "Malformed upload"};
        return fail(response, failure);
    }
    // Fields are looked at only once the whole body is in, so a "path" sent after the files still
    // counts.
    const auto field = parts.fields().find("path");
    if (field == parts.fields().end())
        return fail(response, {400, "Missing \"path\""});
    const std::string& destination = field->second;
    if (parts.files().empty())
        return fail(response, {400, "Missing \"files[]\""});
    // Every name is checked before any file is placed, so a bad name places nothing and the
    // destructor removes every temporary.
    for (const UploadParts::File& file : parts.files()) {
        if (!StagingFolder::isPlainName(file.name) || StagingFolder::isTemporaryName(file.name))
            return fail(response,
                        {403, "Uploaded file name " + inQuotes(file.name) + " is not allowed"});
    }
    const std::string notPermitted = "Uploading file " + inQuotes(parts.files().front().name) +
                                     " to " + inQuotes(destination) + " is not permitted";
    const auto staged = StagingFolder::parse(destination);
    if (!staged)
        return fail(response, {403, notPermitted});
    // Files are placed in the order they arrived, a taken name getting its numbered form. When one
    // fails, the files already placed stay and the rest are removed by the destructor.
    for (std::size_t i = 0; i < parts.files().size(); ++i) {
        const UploadParts::File& file = parts.files()[i];
        PathFault fault = PathFault::None;
        int error = 0;
        const auto placed =
            folder->placeTemporary(file.temporary, *staged, file.name, &fault, &error);
        if (!placed)
            return fail(response, pathFailure(fault, destination, notPermitted,
                                              "Failed moving uploaded file to " +
                                                  inQuotes(staged->child(file.name).text())));
        // Marking the file placed at once keeps the destructor from removing it if a later file
        // fails.
        parts.placed(i);
        qCInfo(lcWifiSync, "[UPLOAD] %s", logged(placed->text()).c_str());
    }
    answerJson(request, response, QJsonDocument(QJsonObject()));
}

std::optional<std::map<std::string, std::string>>
UploadServer::Impl::readFields(const httplib::Request& request, httplib::Response& response,
                               const httplib::ContentReader& reader) const {
    // A multipart body goes through MultipartReader and keeps only parts without a filename; any
    // other body is read as urlencoded. Both share the 64 KiB cap, past which the read stops and
    // the answer is 413.
    std::map<std::string, std::string> fields;
    std::size_t bytes = 0;
    bool tooLarge = false;
    bool read = false;
    if (const std::string type = multipartType(request); !type.empty()) {
        const auto boundary = MultipartReader::boundaryOf(type);
        if (!boundary) {
            fail(response, {400, "Malformed form"});
            return std::nullopt;
        }
        std::string current;
        std::size_t parts = 0;
        MultipartReader body(
            *boundary,
            [&](const MultipartHead& part) {
                // A file part leaves `current` empty, so its bytes count toward the cap but are
                // stored nowhere.
                current = part.filename.empty() ? part.name : std::string();
                if (!current.empty())
                    fields[current];
                // The 1025th part ends the read; that answers 400, not 413.
                return ++parts <= kMaxParts;
            },
            [&](const char* data, std::size_t length) {
                bytes += length;
                // Setting the flag and returning false in one step stops the reader.
                if (bytes > kMaxFieldBytes)
                    return !(tooLarge = true);
                if (!current.empty())
                    fields[current].append(data, length);
                return true;
            });
        read =
            reader([&](const char* data, std::size_t length) { return body.feed(data, length); }) &&
            body.finished();
    } else {
        std::string body;
        read = reader([&](const char* data, std::size_t length) {
            if (body.size() + length > kMaxFieldBytes)
                return !(tooLarge = true);
            body.append(data, length);
            return true;
        });
        // Parsed only once the whole body is in, since a "%XX" or an "&" can be split across
        // chunks.
        fields = parseFormFields(body);
    }
    // Tested before `read` because stopping for size also makes the read fail.
    if (tooLarge) {
        fail(response, {413, "Form fields too large"});
        return std::nullopt;
    }
    if (!read) {
        fail(response, {400, "Malformed form"});
        return std::nullopt;
    }
    return fields;
}

void UploadServer::Impl::move(const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) const {
    const auto fields = readFields(request, response, reader);
    if (!fields)
        return;
    const auto oldField = fields->find("oldPath");
    const auto newField = fields->find("newPath");
    if (oldField == fields->end() || newField == fields->end())
        return fail(response, {400, "Missing \"oldPath\" or \"newPath\""});
    const std::string& oldValue = oldField->second;
    const std::string& newValue = newField->second;
    const auto from = StagingFolder::parse(oldValue);
    const auto to = StagingFolder::parse(newValue);
    const std::string notPermitted =
        "Moving " + inQuotes(oldValue) + " to " + inQuotes(newValue) + " is not permitted";
    // The target must name an entry: not the root, with a plain last name, and not a temporary
    // name at the top level, where temporaries live.
    if (!to || to->isRoot() || !StagingFolder::isPlainName(to->leaf()) ||
        (to->components.size() == 1 && StagingFolder::isTemporaryName(to->leaf())))
        return fail(response,
                    {403, "Moving to item name " + inQuotes(newValue) + " is not allowed"});
    // The staging folder itself can never be moved.
    if (!from || from->isRoot())
        return fail(response, {403, notPermitted});
    PathFault fault = PathFault::None;
    int error = 0;
    // A taken target gets its next free numbered name; `moved` is the path actually used, and that
    // is what gets logged.
    const auto moved = folder->move(*from, *to, &fault, &error);
    if (!moved) {
        // The source is named first: a missing target folder is its own "does not exist".
        const bool targetSide =
            fault == PathFault::Missing && folder->open(*from, O_PATH, nullptr).valid();
        return fail(response, pathFailure(fault, targetSide ? newValue : oldValue, notPermitted,
                                          "Failed moving " + inQuotes(oldValue) + " to " +
                                              inQuotes(newValue)));
    }
    qCInfo(lcWifiSync, "[MOVE] %s -> %s", logged(from->text()).c_str(),
           logged(moved->text()).c_str());
    answerJson(request, response, QJsonDocument(QJsonObject()));
}

void UploadServer::Impl::remove(const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader) const {
    const auto fields = readFields(request, response, reader);
    if (!fields)
        return;
    const auto field = fields->find("path");
    if (field == fields->end())
        return fail(response, {400, "Missing \"path\""});
    const std::string& value = field->second;
    const auto staged = StagingFolder::parse(value);
    if (!staged)
        return fail(response, {403, "Deleting item name " + inQuotes(value) + " is not allowed"});
    const std::string notPermitted = "Deleting " + inQuotes(value) + " is not permitted";
    // Only entries beneath the staging folder can be deleted, never the folder itself.
    if (staged->isRoot())
        return fail(response, {403, notPermitted});
    PathFault fault = PathFault::None;
    int error = 0;
    // A folder is removed together with everything in it.
    if (!folder->remove(*staged, &fault, &error))
        return fail(response,
                    pathFailure(fault, value, notPermitted, "Failed deleting " + inQuotes(value)));
    qCInfo(lcWifiSync, "[DELETE] %s", logged(staged->text()).c_str());
    answerJson(request, response, QJsonDocument(QJsonObject()));
}

void UploadServer::Impl::create(const httplib::Request& request, httplib::Response& response,
                                const httplib::ContentReader& reader) const {
    const auto fields = readFields(request, response, reader);
    if (!fields)
        return;
    const auto field = fields->find("path");
    if (field == fields->end())
        return fail(response, {400, "Missing \"path\""});
    const std::string& value = field->second;
    const auto staged = StagingFolder::parse(value);
    // Same rules as a move target: not the root, and no temporary name at the top level.
    if (!staged || staged->isRoot() ||
        (staged->components.size() == 1 && StagingFolder::isTemporaryName(staged->leaf())))
        return fail(response,
                    {403, "Creating directory name " + inQuotes(value) + " is not allowed"});
    PathFault fault = PathFault::None;
    int error = 0;
    const auto created = folder->createFolder(*staged, &fault, &error);
    // The fault's text names the parent folder, where the new folder was to go.
    if (!created)
        return fail(response,
                    pathFailure(fault, staged->parent().text(),
                                "Creating directory " + inQuotes(value) + " is not permitted",
                                "Failed creating directory " + inQuotes(value)));
    qCInfo(lcWifiSync, "[CREATE] %s", logged(created->text()).c_str());
    answerJson(request, response, QJsonDocument(QJsonObject()));
}

void UploadServer::Impl::dropConnections() const {
    // Walks this process's open descriptors from /proc/self/fd; if it cannot be opened nothing is
    // shut down and blocked workers wait for their timeouts.
    DIR* fds = ::opendir("/proc/self/fd");
    if (fds == nullptr)
        return;
    while (dirent* entry = ::readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        // Skips the standard streams, the listing's own descriptor and entries such as "." that
        // atoi reads as 0.
        if (fd <= 2 || fd == ::dirfd(fds))
            continue;
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        // Only connected sockets have both a local and a peer address; the listening socket and
        // descriptors that are not sockets fail here and are skipped.
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0 ||
            ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            continue;
        // Stays -1 for any other address family, which never matches a port.
        int localPort = -1;
        if (local.ss_family == AF_INET)
            localPort = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        else if (local.ss_family == AF_INET6)
            localPort = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        // Accepted connections have our port locally; clients in this process have it remotely.
        if (localPort == boundPort)
            ::shutdown(fd, SHUT_RDWR);
    }
    ::closedir(fds);
}

// Only stores the folder path and options; nothing is opened or bound until start.
UploadServer::UploadServer(std::string stagingFolder, UploadServerOptions options)
    : m_impl(std::make_unique<Impl>(std::move(stagingFolder), std::move(options))) {
}

// Stopping first makes sure the listener thread is joined and the temporaries removed before Impl
// goes.
UploadServer::~UploadServer() {
    stop();
}

// Does nothing and reports success while a listener thread exists.
bool UploadServer::start(std::string* error) {
    Impl& impl = *m_impl;
    if (impl.listener.joinable())
        return true;
    std::string reason;
    // The folder is opened again on each start, and temporaries that an earlier run left behind
    // are removed before any request is served.
    impl.folder = std::make_unique<StagingFolder>(impl.path, &reason);
    if (!impl.folder->valid()) {
        if (error != nullptr)
            *error = "cannot open " + impl.path + ": " + reason;
        return false;
    }
    impl.folder->removeStaleTemporaries();
    impl.setUp();
    // Cleared so that a bind failure setting no errno reports the generic text rather than an
    // older error.
    errno = 0;
    bool bound = false;
    // Port 0 asks for any free port, whose number the bind returns; otherwise the requested port
    // is recorded as bound.
    if (impl.options.port == 0) {
        impl.boundPort = impl.server.bind_to_any_port(impl.options.bindAddress);
        bound = impl.boundPort > 0;
    } else {
        bound = impl.server.bind_to_port(impl.options.bindAddress, impl.options.port);
        impl.boundPort = impl.options.port;
    }
    if (!bound) {
        if (error != nullptr)
            *error = "cannot listen on " + impl.options.bindAddress + ":" +
                     std::to_string(impl.options.port) + ": " +
                     (errno != 0 ? std::strerror(errno) : "the address cannot be used");
        return false;
    }
    // Both flags are set before the thread starts, so stop and isRunning never see a freshly
    // started thread as not listening.
    impl.stopping = false;
    impl.listening = true;
    // The thread captures Impl by reference, which holds because stop, also run by the destructor,
    // joins the thread before Impl goes.
    impl.listener = std::thread([&impl] {
        impl.server.listen_after_bind();
        impl.listening = false;
    });
    return true;
}

void UploadServer::stop() {
    Impl& impl = *m_impl;
    // Without a listener thread there is nothing to stop, so a second call does nothing.
    if (!impl.listener.joinable())
        return;
    // Set first so uploads in progress give up at their next chunk.
    impl.stopping = true;
    // stop() only reaches a server whose loop has begun.
    while (impl.listening && !impl.server.is_running())
        std::this_thread::yield();
    // Reached once the loop is running, or when the listener thread has already returned.
    impl.server.stop();
    // Shutting down accepted sockets wakes workers waiting on a silent client, so the join does
    // not wait out the idle timeout.
    impl.dropConnections();
    impl.listener.join();
    // What is left here are temporaries that no upload placed or removed; the lock keeps the set
    // from changing while it is emptied.
    std::lock_guard lock(impl.temporariesMutex);
    for (const std::string& name : impl.temporaries)
        impl.folder->removeTemporary(name);
    impl.temporaries.clear();
}

// Running means a listener thread exists and its loop has not yet returned.
bool UploadServer::isRunning() const {
    return m_impl->listener.joinable() && m_impl->listening;
}

// With port 0 in the options, the port the bind chose; 0 before any start.
int UploadServer::port() const {
    return m_impl->boundPort;
}

const UploadServerOptions& UploadServer::options() const {
    return m_impl->options;
}

} // namespace tonewell::wifisync
