/*
 * Serves scripted HTTP replies over plain sockets, with one thread accepting and one worker thread
 * per connection. A worker parses the request, records it and copies the matching handler under
 * the lock, then runs the handler and sends its reply without the lock. Recorded requests, routes
 * and the hold gate share one mutex, and a condition variable announces changes to them; the
 * counters and the stop flag are atomic. Socket waits poll in slices of at most 20 ms so that they
 * notice the stop flag. Stopping sets that flag, wakes the waiters, joins the acceptor and only
 * then the workers, because the acceptor is what adds workers.
 */
#include "tests/support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace kesto::test {

// Compares names byte for byte, which works because read_request() stores them lower-cased; asking
// for "Content-Type" would find nothing.
std::string HttpRequest::header(std::string_view lower_name) const {
    for (const auto& [n, v] : headers)
        if (n == lower_name) return v;
    return "";
}

// Tells an absent header from one sent with an empty value, for which header() gives the same "".
bool HttpRequest::has_header(std::string_view lower_name) const {
    for (const auto& h : headers)
        if (h.first == lower_name) return true;
    return false;
}

HttpReply HttpReply::Text(int status, std::string body, std::string content_type) {
    HttpReply r;
    r.status = status;
    r.body = std::move(body);
    r.headers.emplace_back("Content-Type", std::move(content_type));
    return r;
}

// Stores only the size; send_body() makes the bytes piece by piece, so a large body need not sit
// in memory unless gzip is asked for too.
HttpReply HttpReply::Generated(int64_t size) {
    HttpReply r;
    r.generated_size = size;
    r.headers.emplace_back("Content-Type", "application/octet-stream");
    return r;
}

HttpReply HttpReply::Redirect(std::string location, int status) {
    HttpReply r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

HttpReply HttpReply::Silent() {
    HttpReply r;
    r.kind = Kind::kSilent;
    return r;
}

HttpReply HttpReply::CloseAtOnce() {
    HttpReply r;
    r.kind = Kind::kCloseAtOnce;
    return r;
}

HttpReply HttpReply::Raw(std::string bytes) {
    HttpReply r;
    r.kind = Kind::kRaw;
    r.raw = std::move(bytes);
    return r;
}

HttpReply HttpReply::Endless() {
    HttpReply r;
    r.kind = Kind::kEndless;
    return r;
}

std::string PatternBytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = PatternByte(i);
    return s;
}

// The port stays 0 for bind(), so the kernel picks a free one, and getsockname() reads it back
// before the socket is closed. listen() is never called, so the socket takes no connection.
int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

namespace {

// Used by answer() only when the reply carries no reason of its own.
const char* reason_of(int status) {
    switch (status) {
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 303: return "See Other";
        case 307: return "Temporary Redirect";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Whatever";
    }
}

// Compresses in a single deflate() call: the buffer is sized from deflateBound(), so Z_FINISH has
// room to complete, and total_out then trims it. Adding 16 to the 15 window bits makes zlib write
// a gzip wrapper instead of a zlib one.
std::string gzip_of(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// PatternByte(i + kPatternPeriod) == PatternByte(i): 7 * 6526 + 26 is a multiple of 26.
constexpr size_t kPatternPeriod = 26 * 251;

// The lambda takes unsigned char because tolower() is undefined for negative values, which a plain
// char above 127 can be.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

}  // namespace

// State shared by the acceptor, the workers and the test's own threads. The server's threads hold
// a bare pointer to it, so stop() has to join them before it is destroyed.
struct HttpTestServer::Impl {
    int listen_fd = -1;
    // Goes from false to true once and is never reset, so a stopped server cannot be started
    // again.
    std::atomic<bool> stopping{false};
    std::atomic<int> in_flight{0};
    std::atomic<int> max_in_flight{0};
    std::atomic<int> connections{0};
    // Atomic because workers read it while receiving a body, without taking the lock.
    std::atomic<size_t> record_limit{64u << 20};
    std::thread acceptor;

    mutable std::mutex lock;
    mutable std::condition_variable changed;  // a request recorded, the gate opened, stopping
    // Below: protected by lock.
    std::vector<std::thread> workers;
    // Only ever appended to, so the index a worker remembers keeps naming its own request even
    // when the vector reallocates.
    std::vector<HttpRequest> requests;
    std::map<std::string, HttpHandler> routes;
    // While empty, serve() answers unknown paths with a 404.
    HttpHandler fallback;
    bool gate_open = false;

    void accept_loop() {
        while (!stopping) {
            pollfd p{listen_fd, POLLIN, 0};
            // The short time-out lets the loop see `stopping` even when no client connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int fd = ::accept(listen_fd, nullptr, nullptr);
            if (fd < 0) continue;
            // Counts the connection before anything is read, so one that never sends a full
            // request is included here but not in `requests`.
            ++connections;
            // stop() takes this vector over under the same lock. Finished workers stay in it until
            // then, since a joinable thread must be joined before its object is destroyed.
            std::lock_guard<std::mutex> hold(lock);
            workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Waits up to `ms` for `events`; false on stop, time-out or a closed peer (for POLLOUT).
    bool wait_for(int fd, short events, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stopping) {
            pollfd p{fd, events, 0};
            const int n = ::poll(&p, 1, 20);
            // For POLLIN, a hang-up or error also counts as ready, so that the following recv()
            // reports it. For POLLOUT, it gives false unless the socket is writable as well.
            if (n > 0) return (p.revents & events) != 0 || (events & POLLIN);
            if (std::chrono::steady_clock::now() >= end) return false;
        }
        return false;
    }

    // The 30 s limit applies to each wait for buffer space, not to the whole transfer, so a slow
    // client that keeps reading is not cut off.
    bool send_all(int fd, const char* data, size_t size) {
        size_t sent = 0;
        while (sent < size) {
            if (!wait_for(fd, POLLOUT, 30000)) return false;
            // MSG_NOSIGNAL turns a write to a departed client into an error instead of a SIGPIPE
            // that would end the test program. MSG_DONTWAIT keeps the call from blocking past a
            // stop; whatever did not fit goes out in the next round.
            const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
    bool send_all(int fd, const std::string& s) { return send_all(fd, s.data(), s.size()); }

    // Reads more bytes into `data`; false when the peer closed, on stop or after 10 s of silence.
    bool read_more(int fd, std::string& data) {
        char buffer[65536];
        for (;;) {
            if (!wait_for(fd, POLLIN, 10000)) return false;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return false;
            data.append(buffer, static_cast<size_t>(n));
            return true;
        }
    }

    // Counts every byte but stores only up to the limit. With a limit of 10 and 8 bytes stored, 5
    // more raise body_size to 13 and append 2. The comparison comes first because the limit may be
    // lowered meanwhile, and the unsigned subtraction would then wrap.
    void keep_body(HttpRequest& r, const char* data, size_t n) {
        r.body_size += n;
        const size_t limit = record_limit;
        if (r.body.size() < limit) r.body.append(data, std::min(n, limit - r.body.size()));
    }

    // Reads the head, then the body by chunks or by Content-Length. On false the caller closes the
    // connection without recording the request.
    bool read_request(int fd, HttpRequest& r) {
        std::string data;
        size_t head_end;
        // Searches all the data again after each read, so a blank line split between two reads is
        // still found.
        while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
            if (data.size() > (1u << 20) || !read_more(fd, data)) return false;
        }
        r.head = data.substr(0, head_end + 4);
        // Reads do not stop at the end of the head, so the start of the body may already be here
        // and has to be used before reading more.
        std::string rest = data.substr(head_end + 4);
        size_t line_end = r.head.find("\r\n");
        const std::string first = r.head.substr(0, line_end);
        const size_t sp1 = first.find(' ');
        const size_t sp2 = first.find(' ', sp1 + 1);
        // Both spaces are required. "GET /a?x=1 HTTP/1.1" has them at 3 and 10, which gives the
        // target "/a?x=1", then the path "/a" and the query "x=1".
        if (sp1 == std::string::npos || sp2 == std::string::npos) return false;
        r.method = first.substr(0, sp1);
        r.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        const size_t q = r.target.find('?');
        r.path = r.target.substr(0, q);
        r.query = q == std::string::npos ? "" : r.target.substr(q + 1);
        uint64_t content_length = 0;
        bool chunked = false;
        for (;;) {
            const size_t start = line_end + 2;
            const size_t next = r.head.find("\r\n", start);
            if (next == std::string::npos || next == start) break;
            const std::string line = r.head.substr(start, next - start);
            // Moves on before the colon check; otherwise a line without a colon would be read
            // again forever.
            line_end = next;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = lower(line.substr(0, colon));
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
            if (name == "content-length") content_length = std::strtoull(value.c_str(), nullptr, 10);
            if (name == "transfer-encoding" && lower(value).find("chunked") != std::string::npos) chunked = true;
            // Sent before the body is read, because a client that asks for this may hold the body
            // back until it arrives.
            if (name == "expect" && lower(value) == "100-continue") send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            r.headers.emplace_back(std::move(name), std::move(value));
        }
        if (!chunked) {
            uint64_t left = content_length;
            // Takes no more than the announced length; bytes beyond it are dropped, as the
            // connection serves a single request. Without a Content-Length the body is empty.
            const size_t first_part = static_cast<size_t>(std::min<uint64_t>(left, rest.size()));
            keep_body(r, rest.data(), first_part);
            left -= first_part;
            while (left > 0) {
                std::string more;
                if (!read_more(fd, more)) return false;
                const size_t take = static_cast<size_t>(std::min<uint64_t>(left, more.size()));
                keep_body(r, more.data(), take);
                left -= take;
            }
            return true;
        }
        // Chunked request body: size line, data, CR LF; a zero size ends it (trailers ignored).
        for (;;) {
            size_t eol;
            while ((eol = rest.find("\r\n")) == std::string::npos)
                if (!read_more(fd, rest)) return false;
            // The size is hexadecimal, and strtoull() stops at the first other character, so a
            // chunk extension after ";" is ignored.
            const uint64_t size = std::strtoull(rest.substr(0, eol).c_str(), nullptr, 16);
            rest.erase(0, eol + 2);
            if (size == 0) return true;
            // Waits for the CR LF after the data too. For "5\r\nhello\r\n" it needs 7 bytes, keeps
            // 5 and erases 7; a CR LF left behind would be taken for an empty size line, which
            // reads as 0 and ends the body early.
            while (rest.size() < size + 2)
                if (!read_more(fd, rest)) return false;
            keep_body(r, rest.data(), static_cast<size_t>(size));
            rest.erase(0, static_cast<size_t>(size) + 2);
        }
    }

    // Waits for the client to leave (or the server to stop), reading and dropping what it sends.
    void wait_until_gone(int fd) {
        std::string sink;
        while (!stopping) {
            sink.clear();
            // Polls here first because read_more() gives up after 10 s of silence, while a quiet
            // client that stays connected must be kept.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            if (!read_more(fd, sink)) return;
        }
    }

    // Sleeps up to `d`; false when the server stops meanwhile or the client left.
    bool pause(int fd, std::chrono::milliseconds d) {
        const auto end = std::chrono::steady_clock::now() + d;
        while (!stopping && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // Clamped at 0 because the end may pass between the two clock readings, and a negative
            // time-out would make poll() wait without limit.
            if (::poll(&p, 1, static_cast<int>(std::clamp<long long>(left.count(), 0, 20))) > 0) {
                char b[256];
                // Peeks, so that bytes the client sent stay in the socket; a result of 0 means it
                // closed its side.
                if (::recv(fd, b, sizeof b, MSG_DONTWAIT | MSG_PEEK) == 0) return false;  // peer gone
            }
        }
        return !stopping;
    }

    // Sends `whole` when given, otherwise generates the pattern. Both go out in pieces of
    // piece_size, or 256 KiB when that is 0.
    bool send_body(int fd, const HttpReply& reply, const std::string* whole) {
        const int64_t total = whole ? static_cast<int64_t>(whole->size()) : reply.generated_size;
        const size_t piece = reply.piece_size > 0 ? reply.piece_size : (256u << 10);
        std::string buffer;
        for (int64_t at = 0; at < total;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(piece, total - at));
            const char* data;
            if (whole) {
                data = whole->data() + at;
            } else {
                // The pattern repeats every kPatternPeriod bytes: copy from one period.
                static const std::string period = PatternBytes(kPatternPeriod);
                buffer.resize(n);
                for (size_t done = 0; done < n;) {
                    // Continues the pattern at the body offset, not at the start of the piece. At
                    // offset 262144 this is 1104, so 5422 bytes are copied up to the end of the
                    // period and the next copy starts at 0.
                    const size_t from = static_cast<size_t>((static_cast<uint64_t>(at) + done) % kPatternPeriod);
                    const size_t take = std::min(n - done, kPatternPeriod - from);
                    std::memcpy(buffer.data() + done, period.data() + from, take);
                    done += take;
                }
                data = buffer.data();
            }
            if (reply.chunked) {
                char size_line[32];
                // The length goes out in hexadecimal: 262144 becomes "40000". A piece is never
                // empty here, which matters because a zero size would end the body.
                std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
                if (!send_all(fd, size_line)) return false;
            }
            if (!send_all(fd, data, n)) return false;
            if (reply.chunked && !send_all(fd, "\r\n")) return false;
            at += static_cast<int64_t>(n);
            if (reply.piece_pause.count() > 0 && at < total && !pause(fd, reply.piece_pause)) return false;
        }
        if (reply.chunked && !send_all(fd, "0\r\n\r\n")) return false;
        return true;
    }

    bool answer(int fd, const HttpReply& reply) {
        std::string body_text;
        const std::string* whole = nullptr;
        // A generated body is streamed unless gzip is set; then it is built whole, since the
        // compressed length must be known for the head. A generated size takes precedence over
        // `body`.
        if (reply.generated_size < 0 || reply.gzip) {
            body_text = reply.generated_size >= 0 ? PatternBytes(static_cast<size_t>(reply.generated_size)) : reply.body;
            if (reply.gzip) body_text = gzip_of(body_text);
            whole = &body_text;
        }
        const int64_t length = whole ? static_cast<int64_t>(whole->size()) : reply.generated_size;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                           (reply.reason.empty() ? reason_of(reply.status) : reply.reason) + "\r\n";
        for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
        if (reply.gzip) head += "Content-Encoding: gzip\r\n";
        if (reply.chunked) {
            head += "Transfer-Encoding: chunked\r\n";
        } else if (!reply.no_content_length) {
            // An announced length changes only the header; send_body() still sends the real body,
            // so a test can script a reply that ends short of its promise.
            head += "Content-Length: " +
                    std::to_string(reply.content_length >= 0 ? reply.content_length : length) + "\r\n";
        }
        head += "Connection: close\r\n\r\n";
        if (!send_all(fd, head)) return false;
        return send_body(fd, reply, whole);
    }

    // Each 64 KiB chunk starts the pattern afresh, and 65536 is not a multiple of its period, so
    // bytes past the first chunk do not follow PatternByte() of their offset.
    void endless(int fd) {
        if (!send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n")) return;
        const std::string chunk = PatternBytes(64 * 1024);
        while (!stopping && send_all(fd, chunk)) {
        }
    }

    void serve(int fd) {
        HttpRequest request;
        if (read_request(fd, request)) {
            const int now = ++in_flight;
            int seen = max_in_flight.load();
            // A failed exchange reloads `seen`, so the loop ends once this thread has stored its
            // count or another has stored one at least as high.
            while (seen < now && !max_in_flight.compare_exchange_weak(seen, now)) {
            }
            // Copied out so that it runs without the lock and may itself call the server, for
            // example on() or requests(). Requests on several connections can run the same handler
            // at once, so any state it shares needs its own protection.
            HttpHandler handler;
            size_t index;
            {
                std::lock_guard<std::mutex> hold(lock);
                index = requests.size();
                request.index = static_cast<int>(index);
                auto route = routes.find(request.path);
                handler = route != routes.end() ? route->second : fallback;
                // Recorded before the handler runs, so wait_for_requests() also sees requests
                // whose reply is held, delayed or silent.
                requests.push_back(request);
            }
            changed.notify_all();
            HttpReply reply = handler ? handler(request) : HttpReply::Text(404, "not found");
            // A request stops counting before the bytes that let the client go on leave: the
            // client may send its next request before this thread runs again.
            bool counted = true;
            // Lowers the counter at most once, so the call at the end is harmless after an earlier
            // one. Silent and endless replies reach only that last call and count as in flight
            // until the client leaves or the server stops.
            auto release = [&] {
                if (counted) --in_flight;
                counted = false;
            };
            bool go = true;
            if (reply.hold) {
                std::unique_lock<std::mutex> hold(lock);
                // Has no time limit of its own: it ends when release_held() opens the gate or
                // stop() sets the flag, and both notify.
                changed.wait(hold, [this] { return gate_open || stopping; });
                go = !stopping;
            }
            if (go && reply.delay.count() > 0) go = pause(fd, reply.delay);
            if (go) {
                switch (reply.kind) {
                    case HttpReply::Kind::kNormal:
                        {
                            // Marked first: the client may look before this thread runs again.
                            std::lock_guard<std::mutex> hold(lock);
                            requests[index].answered = true;
                        }
                        release();
                        answer(fd, reply);
                        break;
                    case HttpReply::Kind::kSilent: wait_until_gone(fd); break;
                    case HttpReply::Kind::kCloseAtOnce: break;
                    case HttpReply::Kind::kRaw:
                        release();
                        send_all(fd, reply.raw);
                        break;
                    case HttpReply::Kind::kEndless: endless(fd); break;
                }
            }
            release();
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
};

// Binds to port 0 and reads back the port the kernel chose. The socket already listens when the
// constructor returns, so a client may connect at once, even before the acceptor first runs.
HttpTestServer::HttpTestServer() : impl_(std::make_unique<Impl>()) {
    impl_->listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(impl_->listen_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(impl_->listen_fd, 128);
    socklen_t len = sizeof addr;
    ::getsockname(impl_->listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

HttpTestServer::~HttpTestServer() { stop(); }

void HttpTestServer::stop() {
    // Only the first call does the work, so the destructor may follow an explicit stop().
    if (impl_->stopping.exchange(true)) return;
    {
        std::lock_guard<std::mutex> hold(impl_->lock);  // a waiter is inside wait() or sees stopping
    }
    impl_->changed.notify_all();
    // Joined before the socket is closed, as the acceptor still polls it, and before the workers
    // are collected, so that none is added afterwards.
    impl_->acceptor.join();
    ::close(impl_->listen_fd);
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> hold(impl_->lock);
        // Moved out so that the joins happen without the lock, which a worker may still need in
        // order to finish.
        workers.swap(impl_->workers);
    }
    for (auto& w : workers) w.join();
}

void HttpTestServer::on(const std::string& path, HttpReply reply) {
    // Wraps the fixed reply in a handler that returns a fresh copy for each request.
    on(path, [reply = std::move(reply)](const HttpRequest&) { return reply; });
}

// Affects requests looked up from now on; a worker that has already copied the old handler still
// uses it.
void HttpTestServer::on(const std::string& path, HttpHandler handler) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->routes[path] = std::move(handler);
}

void HttpTestServer::set_default(HttpHandler handler) {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->fallback = std::move(handler);
}

void HttpTestServer::release_held() {
    {
        // Set under the lock so that a worker between checking the gate and going to sleep cannot
        // miss the notification.
        std::lock_guard<std::mutex> hold(impl_->lock);
        impl_->gate_open = true;
    }
    impl_->changed.notify_all();
}

// Needs no notification, since closing the gate lets nobody go on; replies already past it are not
// called back.
void HttpTestServer::hold_again() {
    std::lock_guard<std::mutex> hold(impl_->lock);
    impl_->gate_open = false;
}

void HttpTestServer::set_body_record_limit(size_t bytes) { impl_->record_limit = bytes; }

// Returns a snapshot: a request's `answered` flag may be set later without showing in the copy.
std::vector<HttpRequest> HttpTestServer::requests() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->requests;
}

size_t HttpTestServer::request_count() const {
    std::lock_guard<std::mutex> hold(impl_->lock);
    return impl_->requests.size();
}

// Checks the count before sleeping, so it returns at once when enough requests have already come.
bool HttpTestServer::wait_for_requests(size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> hold(impl_->lock);
    return impl_->changed.wait_for(hold, limit, [&] { return impl_->requests.size() >= n; });
}

int HttpTestServer::in_flight() const { return impl_->in_flight; }
int HttpTestServer::max_in_flight() const { return impl_->max_in_flight; }
int HttpTestServer::connection_count() const { return impl_->connections; }

}  // namespace kesto::test
