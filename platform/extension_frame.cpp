/*
 * Reads and writes length-prefixed messages over a file descriptor. ReadExtensionFrame takes the
 * four length bytes, settles the empty and oversized cases, then gathers the body; both parts go
 * through ReadUpTo, which polls before each read. A stop request seen at one of those polls ends
 * the call with kStopped. EncodeExtensionFrame builds the same layout in memory.
 */
#include "platform/extension_frame.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace platform {
namespace {

enum class Wait { kReady, kStopped, kFailed };

Wait WaitReadable(int fd, int stop_fd) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const nfds_t count = stop_fd >= 0 ? 2 : 1;
    for (;;) {
        fds[0].revents = fds[1].revents = 0;
        const int ready = ::poll(fds, count, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Wait::kFailed;
        // Checked before the data descriptor, so a stop request wins even when input is waiting
        // too.
        if (count == 2 && fds[1].revents != 0) return Wait::kStopped;
        // Any event counts, a hang-up or error included: the read that follows then reports the
        // end or the failure.
        if (fds[0].revents != 0) return Wait::kReady;
    }
}

// Reads up to `size` bytes; stops early at end of input. -1: stopped.
ssize_t ReadUpTo(int fd, int stop_fd, char* data, size_t size) {
    size_t got = 0;
    while (got < size) {
        const Wait wait = WaitReadable(fd, stop_fd);
        if (wait == Wait::kStopped) return -1;
        if (wait == Wait::kFailed) break;
        const ssize_t n = ::read(fd, data + got, size - got);
        // EAGAIN goes back to poll, so a non-blocking descriptor does not spin here.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

ExtensionFrame ReadExtensionFrame(int fd, int stop_fd) {
    ExtensionFrame frame;
    unsigned char header[4] = {0, 0, 0, 0};
    const ssize_t got = ReadUpTo(fd, stop_fd, reinterpret_cast<char*>(header), sizeof header);
    if (got < 0) {
        frame.status = ExtensionFrame::Status::kStopped;
        return frame;
    }
    if (got == 0) return frame;
    // Least significant byte first: 2C 01 00 00 gives 44 + 256 = 300.
    frame.length = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
                   static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
    if (frame.length == 0) {
        frame.status = ExtensionFrame::Status::kEmpty;
        return frame;
    }
    if (frame.length > kMaxExtensionFrameBytes) {
        frame.status = ExtensionFrame::Status::kRefused;
        return frame;
    }
    // The buffer grows with what arrives, so a length that the writer never fills costs nothing.
    std::string body;
    constexpr size_t kChunk = 64 * 1024;
    uint64_t remaining = frame.length;
    while (remaining > 0) {
        // A length of 150000 is asked for as 65536, 65536 and 18928 bytes.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(remaining, kChunk));
        const size_t old = body.size();
        body.resize(old + want);
        const ssize_t n = ReadUpTo(fd, stop_fd, body.data() + old, want);
        if (n < 0) {
            frame.status = ExtensionFrame::Status::kStopped;
            return frame;
        }
        // Cuts off the zero bytes that resize added beyond what was read.
        body.resize(old + static_cast<size_t>(n));
        if (static_cast<size_t>(n) < want) break;  // end of input
        remaining -= want;
    }
    frame.status = ExtensionFrame::Status::kMessage;
    // With no zero byte find gives npos, and substr keeps the whole body.
    frame.text = body.substr(0, body.find('\0'));
    return frame;
}

std::string EncodeExtensionFrame(const std::string& text) {
    const uint32_t length = static_cast<uint32_t>(text.size());
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return frame + text;
}

}  // namespace platform
