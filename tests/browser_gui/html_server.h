/*
 * The constructor opens a listening socket on loopback and starts one background thread, which
 * takes connections one after another until the destructor stops it. The request is read only to
 * find where its headers end; path and method play no part in the reply. The page is set before
 * the thread starts and not changed afterwards, so the stop flag is the only member written while
 * both threads run.
 */
#pragma once
// A tiny HTTP server on 127.0.0.1 that answers every request with one HTML page.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace kesto::test {

class HtmlServer {
public:
    explicit HtmlServer(std::string page) : page_(std::move(page)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays zero, so the kernel picks a free one and getsockname below reads back
        // which.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~HtmlServer() {
        // The flag must be set before the join, and the socket closed after it, since the thread
        // still polls that descriptor.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    HtmlServer(const HtmlServer&) = delete;
    HtmlServer& operator=(const HtmlServer&) = delete;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void Serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit lets an idle loop see the stop flag.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string request;
            char buf[4096];
            // The blank line may arrive split across reads, so the whole accumulated text is
            // searched.
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 2000) <= 0) break;
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                      std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_;
            size_t sent = 0;
            while (sent < reply.size()) {
                // One send may take only part of the reply; MSG_NOSIGNAL turns a client that hung
                // up into an error instead of a SIGPIPE.
                const ssize_t n = ::send(c, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            ::close(c);
        }
    }

    std::string page_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace kesto::test
