#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 (ephemeral port) for tests and benchmarks.
//
// One thread accepts; each connection gets a thread of its own, reads one request (the body
// whole, de-chunked; "Expect: 100-continue" is answered), records it and answers with the
// reply scripted for its path, then closes the connection. Every wait inside the server is
// bounded and ends when the server stops, so held, silent and endless replies never outlive
// the fixture that owns the server.
//
//   HttpTestServer server;
//   server.on("/a.bin", HttpReply::Text(200, "hello"));
//   server.on("/slow", [](const HttpRequest& r) { HttpReply x = HttpReply::Generated(1 << 20);
//                                                 x.piece_size = 4096; return x; });
//   ... server.url("/a.bin") ... server.requests()[0].head ...

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/wait.h"

namespace kesto::test {

struct HttpRequest {
    int index = 0;          // arrival order, from 0
    std::string method;
    std::string target;     // as on the request line
    std::string path;       // the target without its query
    std::string query;      // after "?", without it
    std::string head;       // the raw bytes of the request line and headers, blank line included
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed
    std::string body;       // whole, unless the server's record limit cut it
    uint64_t body_size = 0; // bytes of body received
    bool answered = false;  // a normal reply was started (marked before its first byte)

    // The first value of the header (lower-case name), "" when absent.
    std::string header(std::string_view lower_name) const;
    bool has_header(std::string_view lower_name) const;
};

struct HttpReply {
    enum class Kind {
        kNormal,      // status line, headers, body as configured below
        kSilent,      // never answers; waits until the client leaves or the server stops
        kCloseAtOnce, // closes the connection without a byte
        kRaw,         // sends `raw` as it is, then closes
        kEndless,     // a 200 head without length, then body bytes until the client leaves
    };
    Kind kind = Kind::kNormal;
    int status = 200;
    std::string reason;  // "" gives a standard text
    std::vector<std::pair<std::string, std::string>> headers;  // written as given
    std::string body;
    int64_t generated_size = -1;  // >= 0: the body is this many pattern bytes, made while sending
    bool gzip = false;            // the body is sent gzip-compressed, "Content-Encoding: gzip"
    bool chunked = false;         // "Transfer-Encoding: chunked", one chunk per piece
    int64_t content_length = -1;  // >= 0: announced instead of the real length
    bool no_content_length = false;  // the body ends when the connection closes
    size_t piece_size = 0;        // > 0: the body goes out in pieces of this size...
    std::chrono::milliseconds piece_pause{0};  // ...with this pause after each
    std::chrono::milliseconds delay{0};        // pause before answering (the client may leave)
    bool hold = false;            // answer only once release_held() was called
    std::string raw;              // kRaw

    static HttpReply Text(int status, std::string body, std::string content_type = "text/plain");
    // `size` bytes of the pattern PatternByte(i).
    static HttpReply Generated(int64_t size);
    static HttpReply Redirect(std::string location, int status = 302);
    static HttpReply Silent();
    static HttpReply CloseAtOnce();
    static HttpReply Raw(std::string bytes);
    static HttpReply Endless();
};

// The byte at offset i of every generated body.
inline char PatternByte(uint64_t i) { return static_cast<char>('a' + (i * 7 + i / 251) % 26); }
// The first n bytes of the pattern.
std::string PatternBytes(size_t n);

// A port on 127.0.0.1 with nothing listening on it (a connection is refused).
int ClosedPort();

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    std::string host_port() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string origin() const { return "http://" + host_port(); }
    std::string url(const std::string& path) const { return origin() + path; }

    // Scripts the reply for a path (query ignored); a later call for the path replaces it.
    void on(const std::string& path, HttpReply reply);
    void on(const std::string& path, HttpHandler handler);
    // The handler for paths without a script (default: 404 "not found").
    void set_default(HttpHandler handler);

    // Lets every held reply go, now and from now on; hold_again() makes new ones wait again.
    void release_held();
    void hold_again();

    // Bodies are recorded up to this many bytes each (default 64 MiB); body_size counts all.
    void set_body_record_limit(size_t bytes);

    std::vector<HttpRequest> requests() const;
    size_t request_count() const;
    // Waits (bounded) until at least n requests were recorded; false at the limit.
    bool wait_for_requests(size_t n, std::chrono::milliseconds limit = kStateWait) const;
    // Requests read and not yet fully answered: now, and the most at any moment.
    int in_flight() const;
    int max_in_flight() const;
    // Connections accepted so far (one request each).
    int connection_count() const;

    // Ends every connection and joins every thread; the destructor does it too.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace kesto::test
