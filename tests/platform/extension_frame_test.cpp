// The browser's one message on standard input: lengths, short and long input, refusal, stop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/extension_frame.h"
#include "tests/support/wait.h"

namespace {

using platform::ExtensionFrame;
using Status = platform::ExtensionFrame::Status;

// Owns both ends of a pipe. The write end can be closed early, so a test decides when the reader
// meets end of input, and the destructor closes what is still open.
struct Pipe {
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        CloseWrite();
        if (fds[0] >= 0) ::close(fds[0]);
    }
    void CloseWrite() {
        if (fds[1] >= 0) ::close(fds[1]);
        // Resetting to -1 makes a second call do nothing, which the destructor relies on after a
        // test has closed the end itself.
        fds[1] = -1;
    }
    void Write(const std::string& bytes) {
        size_t done = 0;
        // write(2) may take fewer bytes than offered, so the loop goes on from the first byte not
        // yet taken.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
            ASSERT_GT(n, 0);
            done += static_cast<size_t>(n);
        }
    }
    std::string ReadRest() {
        std::string rest;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) rest.append(buffer, static_cast<size_t>(n));
        return rest;
    }
};

// Builds the four length bytes, lowest first: 7 becomes 07 00 00 00, and 0x4241 becomes 41 42 00
// 00, the letters "AB" and two zeros.
std::string Header(uint32_t length) {
    std::string header;
    for (int i = 0; i < 4; ++i) header += static_cast<char>((length >> (8 * i)) & 0xFF);
    return header;
}

TEST(ExtensionFrame, SmallInputs) {
    struct Case {
        const char* name;
        std::string input;
        Status status;
        std::string text;
    };
    // The text ends at the first zero byte even when the length counts more: "ab\0cdef" has 7
    // bytes and yields "ab". Those inputs pass their size to std::string, which would otherwise
    // stop at the zero itself.
    const Case cases[] = {
        {"message", platform::EncodeExtensionFrame("{\"message\":\"abc\"}"), Status::kMessage, "{\"message\":\"abc\"}"},
        {"length 0", Header(0) + "ignored", Status::kEmpty, ""},
        {"no input", "", Status::kNoInput, ""},
        // Two bytes of header make the length 0x4241; the body then ends at once.
        {"short header", "AB", Status::kMessage, ""},
        {"embedded zero", Header(7) + std::string("ab\0cdef", 7), Status::kMessage, "ab"},
        {"zero first", Header(3) + std::string("\0bc", 3), Status::kMessage, ""},
        {"end mid-body", Header(100) + "partial", Status::kMessage, "partial"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        pipe.Write(c.input);
        // Closing before the read turns missing bytes into end of input; with the end open,
        // "partial" after a length of 100 would leave the reader waiting for 93 more.
        pipe.CloseWrite();
        const ExtensionFrame frame = platform::ReadExtensionFrame(pipe.fds[0]);
        EXPECT_EQ(frame.status, c.status);
        EXPECT_EQ(frame.text, c.text);
    }
}

TEST(ExtensionFrame, RefusedLengthsReadNothingMore) {
    // The largest length the header can hold, and the first one past the limit.
    for (uint32_t length : {0xFFFFFFFFu, platform::kMaxExtensionFrameBytes + 1}) {
        SCOPED_TRACE(length);
        Pipe pipe;
        pipe.Write(Header(length) + "body");
        pipe.CloseWrite();
        const ExtensionFrame frame = platform::ReadExtensionFrame(pipe.fds[0]);
        EXPECT_EQ(frame.status, Status::kRefused);
        EXPECT_EQ(frame.length, length);
        EXPECT_TRUE(frame.text.empty());
        // Not a byte of the body was taken.
        EXPECT_EQ(pipe.ReadRest(), "body");
    }
}

TEST(ExtensionFrame, LargeBodyThroughAPipeInChunks) {
    std::string text(200 * 1024, 'x');
    // The letters depend on the position, so a lost or swapped chunk changes the text and not only
    // its size.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    Pipe pipe;
    const std::string frame = platform::EncodeExtensionFrame(text);
    // The frame is larger than a Linux pipe holds by default, so writing it on the reading thread
    // would block before the read began.
    std::thread writer([&] {
        // Uneven chunks with pauses: one read(2) never sees the whole body.
        size_t at = 0, chunk = 1;
        while (at < frame.size()) {
            const size_t n = std::min(chunk, frame.size() - at);
            pipe.Write(frame.substr(at, n));
            at += n;
            // Sizes run 1, 10, 37, 118 and so on; the first chunk already cuts the four-byte
            // header in two.
            chunk = chunk * 3 + 7;
            std::this_thread::yield();
        }
        pipe.CloseWrite();
    });
    const ExtensionFrame read = platform::ReadExtensionFrame(pipe.fds[0]);
    writer.join();
    EXPECT_EQ(read.status, Status::kMessage);
    EXPECT_EQ(read.text.size(), text.size());
    EXPECT_TRUE(read.text == text);
}

TEST(ExtensionFrame, StopEndsAWaitOnASilentWriter) {
    // The stop is tried at two points: before any header byte, and in the body with 3 of 10 bytes
    // there. The second must drop the "abc" it has read.
    for (const std::string& before : {std::string(), Header(10) + "abc"}) {
        Pipe input, stop;
        input.Write(before);  // the writer stays open and says nothing more
        // Taken here because inside the lambda it would name the stopper's own thread.
        const pid_t reader = kesto::test::ThisThreadId();
        std::thread stopper([&] {
            // The stop comes while the reader waits on the silent writer.
            EXPECT_TRUE(kesto::test::WaitUntilBlocked(reader, kesto::test::kPollWait));
            // Sent even if the wait above failed, since that check does not return; otherwise the
            // read below would have nothing to end it.
            stop.Write("x");
        });
        const ExtensionFrame frame = platform::ReadExtensionFrame(input.fds[0], stop.fds[0]);
        stopper.join();
        EXPECT_EQ(frame.status, Status::kStopped);
        EXPECT_TRUE(frame.text.empty());
    }
}

}  // namespace
