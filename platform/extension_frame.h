#pragma once
// The one message a browser writes to a native-messaging host's standard input: a 32-bit
// little-endian length, then that many bytes of UTF-8 JSON.

#include <cstdint>
#include <string>

namespace platform {

// The longest message accepted; a longer length is refused before anything is read or kept.
inline constexpr uint32_t kMaxExtensionFrameBytes = 64u * 1024u * 1024u;

struct ExtensionFrame {
    enum class Status {
        kMessage,  // a length above 0 (the body may have ended early: `text` holds what came)
        kEmpty,    // a length of 0
        kNoInput,  // end of input (or a read error) before any byte
        kRefused,  // a length above kMaxExtensionFrameBytes
        kStopped,  // the stop descriptor became readable first
    };
    Status status = Status::kNoInput;
    uint32_t length = 0;
    // The body up to its first zero byte.
    std::string text;
};

// Reads one frame from `fd`, waiting in poll(2) on `fd` and on `stop_fd` (-1: none) together,
// so that a writer that never writes can be given up by making `stop_fd` readable. A short
// header is a length made of the bytes that came (the rest zero).
ExtensionFrame ReadExtensionFrame(int fd, int stop_fd = -1);

// The frame that carries `text` (length and bytes).
std::string EncodeExtensionFrame(const std::string& text);

}  // namespace platform
