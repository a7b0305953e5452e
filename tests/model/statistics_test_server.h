/*
 * Gives a test a real loopback server whose replies it can script and whose received requests it
 * can inspect afterwards. A connection flows from accept_loop() to a worker running serve(), which
 * parses one request with read_request(), records it, picks a Behaviour, replies and closes.
 * Setters and recorded requests meet the workers through one mutex, while simple counters and
 * flags are atomics. All blocking waits on incoming data poll in short slices, so that destruction
 * can end them through the stop flag.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the statistics upload tests: one thread accepts, one
// thread serves each connection, and every request is recorded. The reply is chosen per
// request by a Behaviour.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace stats_test {

struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
    std::string body;
    // Set only for kStatus, just before the reply is sent; the other behaviours leave it false.
    bool answered = false;  // a whole reply was written back

    // Returns the first match, or an empty string, so an absent header and an empty one look the
    // same. The name must be passed in lower case.
    std::string header(const std::string& lower_name) const {
        for (const auto& [n, v] : headers)
            if (n == lower_name) return v;
        return "";
    }
};

enum class Behaviour {
    kStatus,             // status() with reply_body()
    kSilent,             // read the request, never answer (until the client goes)
    kGarbage,            // bytes that are no HTTP reply, then close
    kCloseWithoutReply,  // close as soon as the request is read
    kEndless,            // a 200 header, then body bytes until the client goes
};

class TestHttpServer {
public:
    TestHttpServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free port, so parallel test runs do not collide;
        // getsockname() below reads back the number chosen.
        addr.sin_port = 0;
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_fd_, 64);
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started last, because accept_loop() uses the listening socket and the members at once.
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~TestHttpServer() {
        // Order matters here. Once the acceptor is joined no worker can be added, so the list
        // taken below is complete.
        stop_ = true;
        acceptor_.join();
        ::close(listen_fd_);
        std::vector<std::thread> workers;
        {
            // The threads are moved out under the lock but joined without it, since a worker in
            // serve() may still need lock_ to finish.
            std::lock_guard<std::mutex> hold(lock_);
            workers.swap(workers_);
        }
        for (auto& w : workers) w.join();
    }

    int port() const { return port_; }
    std::string origin() const { return "127.0.0.1:" + std::to_string(port_); }

    // Chooses the behaviour for the n-th request (0-based); default kStatus for all.
    void set_behaviour(std::function<Behaviour(int)> choose) {
        std::lock_guard<std::mutex> hold(lock_);
        choose_ = std::move(choose);
    }
    void set_status(int status) { status_ = status; }
    void set_reply_body(std::string body) {
        std::lock_guard<std::mutex> hold(lock_);
        reply_body_ = std::move(body);
    }
    // Time the server waits between reading a request and answering it.
    void set_delay(std::chrono::milliseconds delay) { delay_ms_ = delay.count(); }

    std::vector<Request> requests() const {
        // Returns a copy, so the caller can read it while workers go on adding requests.
        std::lock_guard<std::mutex> hold(lock_);
        return requests_;
    }
    int max_in_flight() const { return max_in_flight_; }

private:
    void accept_loop() {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The 50 ms timeout bounds how long a stop goes unnoticed when no client connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard<std::mutex> hold(lock_);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Waits for readable data up to `ms`; false on stop or timeout.
    bool wait_readable(int fd, int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            // poll() also reports a closed connection as an event, so true can mean that the next
            // recv() returns 0. The 20 ms slices let stop_ be seen soon.
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }

    static void send_all(int fd, const std::string& data) {
        size_t sent = 0;
        while (sent < data.size()) {
            // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to
            // a departed client into an error return instead of a SIGPIPE that would kill the test
            // process.
            const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    // Reads up to the blank line, parses the head, then reads on until the body has Content-Length
    // bytes. Returns false on stop, timeout or a closed connection, and serve() then records
    // nothing.
    bool read_request(int fd, Request& request) {
        std::string data;
        char buffer[65536];
        size_t header_end;
        while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
            if (!wait_readable(fd, 10000)) return false;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<size_t>(n));
        }
        const std::string head = data.substr(0, header_end);
        size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        const size_t sp1 = first.find(' ');
        const size_t sp2 = first.find(' ', sp1 + 1);
        request.method = first.substr(0, sp1);
        // For "POST /a HTTP/1.1", sp1 is 4 and sp2 is 7, so the target is 2 characters from
        // position 5: "/a".
        request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t content_length = 0;
        // line_end is the CRLF before the header being parsed. The last header has no CRLF after
        // it in head, so next becomes npos and ends the loop.
        while (line_end != std::string::npos) {
            const size_t next = head.find("\r\n", line_end + 2);
            const std::string line = head.substr(line_end + 2, next == std::string::npos
                                                                   ? std::string::npos
                                                                   : next - line_end - 2);
            // Advanced before the colon check, so that the continue below cannot repeat the same
            // line.
            line_end = next;
            const size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            if (name == "content-length") content_length = std::stoul(value);
            // Such a client may hold back its body until it sees this interim reply, so it must go
            // out before the body is awaited.
            if (name == "expect" && value == "100-continue") send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            request.headers.emplace_back(name, value);
        }
        // The first reads may already have brought in part or all of the body.
        std::string body = data.substr(header_end + 4);
        while (body.size() < content_length) {
            if (!wait_readable(fd, 10000)) return false;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            body.append(buffer, static_cast<size_t>(n));
        }
        request.body = body;
        return true;
    }

    void serve(int fd) {
        const int now_in_flight = ++in_flight_;
        int seen = max_in_flight_.load();
        // Raises the maximum without a lock. A failed exchange reloads seen, so the loop ends once
        // another worker has stored an equal or higher value.
        while (seen < now_in_flight && !max_in_flight_.compare_exchange_weak(seen, now_in_flight)) {
        }
        Request request;
        if (read_request(fd, request)) {
            size_t index;
            Behaviour behaviour;
            std::string reply_body;
            {
                std::lock_guard<std::mutex> hold(lock_);
                // An index is kept rather than a reference, because later push_backs from other
                // workers can move the elements.
                index = requests_.size();
                requests_.push_back(request);
                // choose_ runs with lock_ held, so it must not call requests(), set_behaviour() or
                // set_reply_body(), which would deadlock.
                behaviour = choose_ ? choose_(static_cast<int>(index)) : Behaviour::kStatus;
                reply_body = reply_body_;
            }
            // Ends early if the client closes or sends more. The body was copied before this wait
            // but status_ is read after it, so a set_status() during the delay still takes effect.
            if (delay_ms_ > 0) wait_readable(fd, static_cast<int>(delay_ms_));  // client may go
            switch (behaviour) {
                case Behaviour::kStatus:
                    {
                        // Marked first: the client may look before this thread runs again.
                        std::lock_guard<std::mutex> hold(lock_);
                        requests_[index].answered = true;
                    }
                    send_all(fd, "HTTP/1.1 " + std::to_string(status_.load()) +
                                     " Whatever\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(reply_body.size()) +
                                     "\r\nConnection: close\r\n\r\n" + reply_body);
                    break;
                case Behaviour::kSilent:
                    // Incoming bytes are discarded; recv() returning 0 or less means the client
                    // has gone.
                    while (wait_readable(fd, 100000)) {
                        char b[256];
                        if (::recv(fd, b, sizeof b, 0) <= 0) break;
                    }
                    break;
                case Behaviour::kGarbage:
                    send_all(fd, std::string("\x01\x02 no http here \xff\r\n\r\n{]", 22));
                    break;
                case Behaviour::kCloseWithoutReply:
                    break;
                case Behaviour::kEndless: {
                    // With no Content-Length the body ends only when the connection closes, so the
                    // client cannot tell how much is to come.
                    send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
                    const std::string chunk(64 * 1024, 'z');
                    while (!stop_) {
                        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                        if (n <= 0) break;
                    }
                    break;
                }
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        // Lowered only after the close, so in_flight_ covers a connection's whole time in serve(),
        // including reading and delay.
        --in_flight_;
    }

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> status_{200};
    std::atomic<long long> delay_ms_{0};
    std::atomic<int> in_flight_{0};
    std::atomic<int> max_in_flight_{0};
    std::thread acceptor_;

    // Mutable so that the const requests() can lock it.
    mutable std::mutex lock_;
    // State below is protected by lock_.
    std::vector<std::thread> workers_;
    std::vector<Request> requests_;
    // While empty, requests are answered as kStatus.
    std::function<Behaviour(int)> choose_;
    std::string reply_body_ = "{\"code\":0}";
};

}  // namespace stats_test
