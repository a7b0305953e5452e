#pragma once
// Finding another process's window by its class name and sending it a message, synchronously.
//
// A window that other processes may reach publishes a Unix socket "<class name>.sock" in the
// per-user runtime folder (single_instance.h) while it exists; a socket path longer than a socket
// address holds is reached through the folder's descriptor (/proc/self/fd), by both sides. Find
// is a successful connect: a refused connection or a missing file is no window, so a socket left
// behind by a crash counts as none. Send writes one record and waits for the receiver's answer.
//
// The receiving side: Publish starts a listener thread that accepts connections, checks that the
// peer runs as the same user (SO_PEERCRED), reads one record per connection and hands it on. A
// handler runs on the connection thread, which answers with its result. A receiver gets the
// record with its reply and answers from whichever thread runs the message: the shell runs it on
// its UI thread and answers there, before that thread's loop can end and the process return
// (this layer knows no loops, and the process never waits for a connection thread).
// A record larger than kMaxWindowRecordBytes, a malformed or truncated one, a peer of another
// user and a peer that stays silent past the read time-out are dropped without reaching the
// handler; none of them holds up other senders.
//
// Record (native byte order, both sides are this machine): magic "KWD1", message u32, wParam
// u64, lParam i64, flags u32 (bit 0: copy data present), dwData u64, cbData u32, then cbData
// bytes. Answer: the result as i64.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

inline constexpr uint32_t kMaxWindowRecordBytes = 64u * 1024u * 1024u;

// WM_COPYDATA's COPYDATASTRUCT: dwData and the bytes cbData counts. A receiver reads a text
// through bytes.c_str(), which ends within cbData + 1 bytes whatever the sender wrote.
struct WindowCopyData {
    uintptr_t data = 0;
    std::string bytes;
};

struct WindowRecord {
    uint32_t message = 0;
    uintptr_t wparam = 0;
    intptr_t lparam = 0;
    std::optional<WindowCopyData> copy_data;
};

// Runs one received record; its result is the answer.
using WindowRecordHandler = std::function<intptr_t(const WindowRecord& record)>;

// The way back to the sender of one received record; copies share it. The first Answer sends the
// result at once from the calling thread, without waiting on the sender, and closes the
// connection; later ones do nothing. When the last copy goes unanswered the sender gets 0, as a
// sent message does from a window that goes away.
class WindowReply {
public:
    // Made by the listener only (the connection is its own).
    struct Connection;
    explicit WindowReply(std::shared_ptr<Connection> connection) : connection_(std::move(connection)) {}

    void Answer(intptr_t result) const;

private:
    std::shared_ptr<Connection> connection_;
};

// Takes one received record and its reply.
using WindowRecordReceiver = std::function<void(const WindowRecord& record, WindowReply reply)>;

// Runs on the connection thread once its record has been handed on (tests hold the thread back
// with it); none by default.
void SetConnectionHookForTesting(std::function<void()> hook);

class WindowDirectory;

// A published window: the socket exists while the object lives.
class PublishedWindow {
public:
    ~PublishedWindow();
    PublishedWindow(const PublishedWindow&) = delete;
    PublishedWindow& operator=(const PublishedWindow&) = delete;

    const std::string& socket_path() const;

    struct State;

private:
    friend class WindowDirectory;
    explicit PublishedWindow(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

class WindowDirectory {
public:
    // `folder` "" means RuntimeFolder().
    explicit WindowDirectory(std::string folder = {});

    const std::string& folder() const { return folder_; }
    std::string SocketPath(const std::string& class_name) const;

    // Publishes the window of `class_name`, replacing a stale socket file; none when the socket
    // cannot be made.
    std::unique_ptr<PublishedWindow> Publish(const std::string& class_name, WindowRecordHandler handler) const;
    // The same with a receiver that answers when and where it has run the record.
    std::unique_ptr<PublishedWindow> PublishReceiver(const std::string& class_name, WindowRecordReceiver receiver) const;

    // Whether a window of `class_name` answers.
    bool Find(const std::string& class_name) const;
    // Why no window of `class_name` answers (no runtime folder, no address for its socket, the
    // connect's failure); "" when one does.
    std::string WhyNotFound(const std::string& class_name) const;

    // Sends one record and waits for the answer: none when there is no such window or the
    // connection failed before an answer came (including `timeout` without an answer).
    std::optional<intptr_t> Send(const std::string& class_name, const WindowRecord& record,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

    // Removes the socket file of `class_name` (a first instance clears what a crash left).
    void RemoveStale(const std::string& class_name) const;

    // Encodes the header of a record whose copy data counts `cbData` bytes (tests write
    // malformed records with it).
    static std::string EncodeHeader(const WindowRecord& record, uint32_t cbData);

    // How long a connection to a window published after this may stay silent before the
    // listener drops it.
    void SetReadTimeout(std::chrono::milliseconds timeout) { read_timeout_ = timeout; }

private:
    std::string folder_;
    std::chrono::milliseconds read_timeout_{5000};
};

}  // namespace platform
