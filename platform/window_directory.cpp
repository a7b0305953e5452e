/*
 * Passes window messages between processes of one user over Unix stream sockets, one socket file
 * per class name. On the receiving side a listener thread accepts connections and gives each its
 * own detached thread, which reads one record and hands it on with a reply object that owns the
 * connection. On the sending side a call connects, writes a fixed header plus optional bytes, and
 * blocks until eight answer bytes arrive. The publisher, its listener, the connection threads and
 * the replies share one state object, so its descriptors close when the last of them lets go.
 */
#include "platform/window_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/single_instance.h"
#include "platform/trace.h"

namespace platform {
namespace {

constexpr char kMagic[4] = {'K', 'W', 'D', '1'};
// The fields lie without padding: mark at 0, message at 4, wparam at 8, lparam at 16, flags at 24,
// data at 28, byte count at 36, which ends at 40. ReadRecord and EncodeHeader must change together
// with it.
constexpr size_t kHeaderSize = 40;
constexpr uint32_t kHasCopyData = 1;
// Connections served at once; more are closed at once (a flood cannot exhaust threads).
constexpr int kMaxConnections = 32;

// Copies the value's bytes instead of writing through a cast pointer, because offsets such as 28
// are not aligned for a 64-bit value. The string must already hold at + sizeof value bytes;
// nothing here checks that.
template <typename T>
void Put(std::string& out, size_t at, T value) {
    std::memcpy(out.data() + at, &value, sizeof value);
}

template <typename T>
T Get(const char* in, size_t at) {
    T value;
    std::memcpy(&value, in + at, sizeof value);
    return value;
}

// The address of the socket at `path`. A path longer than sun_path holds (a runtime folder deep
// below a long home folder) is reached through its folder's descriptor, as
// "/proc/self/fd/<n>/<name>": the socket stays where it always is, in the private runtime folder,
// and the first start and every later one reach it the same way. The descriptor lives as long as
// the address, which a bind or a connect needs only while it runs.
class SocketAddress {
public:
    explicit SocketAddress(const std::string& path) {
        std::memset(&address_, 0, sizeof address_);
        address_.sun_family = AF_UNIX;
        if (Take(path)) return;
        // For "/long/folder/app.sock" and descriptor 7 the address becomes
        // "/proc/self/fd/7/app.sock". The split needs a folder part before the last slash; without
        // one there is nothing to shorten.
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) {
            error_ = "the socket path is too long: " + path;
            return;
        }
        // O_PATH is enough, since the descriptor only serves as a starting point for path lookup
        // and is never read.
        folder_ = ::open(path.substr(0, slash).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) {
            const int error = errno;
            error_ = "the socket path is too long and its folder cannot be opened: " + path + ": " +
                     std::strerror(error);
            return;
        }
        if (!Take("/proc/self/fd/" + std::to_string(folder_) + path.substr(slash)))
            error_ = "the socket path is too long: " + path;
    }
    ~SocketAddress() {
        if (folder_ >= 0) ::close(folder_);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool ok() const { return error_.empty(); }
    // Why there is no address.
    const std::string& error() const { return error_; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address_); }
    socklen_t size() const { return sizeof address_; }

private:
    // Fills the address if the path fits along with its terminating zero, hence >= in the check: a
    // path exactly as long as sun_path is refused. On false the address is untouched, so the
    // constructor can try again with the shorter form.
    bool Take(const std::string& path) {
        if (path.size() >= sizeof address_.sun_path) return false;
        std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
        return true;
    }

    sockaddr_un address_;
    int folder_ = -1;
    std::string error_;
};

// Splits milliseconds into the seconds and microseconds the socket options take: 1500 gives 1 s
// and 500000 us. The limit applies to each blocking receive or send, not to a whole record, and a
// timeout of zero means waiting without limit.
void SetTimeouts(int fd, std::chrono::milliseconds timeout) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads exactly `size` bytes; false on end of input, time-out or error.
bool ReadAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the peer closed its end; a time-out arrives as -1 with EAGAIN. Both end the
        // read, and bytes already received are lost to the caller.
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const char* data, size_t size, int flags = 0) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a vanished peer into an ordinary error; without it the write would
        // raise SIGPIPE, which by default ends the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | flags);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Guards the hook, which connection threads copy while another thread may be setting it.
std::mutex g_connection_hook_lock;
std::function<void()> g_connection_hook;

}  // namespace

void SetConnectionHookForTesting(std::function<void()> hook) {
    std::lock_guard<std::mutex> guard(g_connection_hook_lock);
    g_connection_hook = std::move(hook);
}

// Held through shared_ptr by the PublishedWindow, the listener, each connection thread and each
// unanswered or still referenced reply. It can therefore outlive the PublishedWindow, and a late
// answer still finds the slot counter.
struct PublishedWindow::State {
    std::string path;
    WindowRecordReceiver receiver;
    std::chrono::milliseconds read_timeout{0};
    int listen_fd = -1;
    int wake[2] = {-1, -1};
    std::thread listener;
    std::atomic<bool> closing{false};
    std::atomic<int> connections{0};

    // Runs on partly built states too: PublishReceiver's early returns rely on it to close
    // whatever was opened, with -1 marking what was not.
    ~State() {
        if (listen_fd >= 0) ::close(listen_fd);
        if (wake[0] >= 0) ::close(wake[0]);
        if (wake[1] >= 0) ::close(wake[1]);
    }
};

// One accepted connection whose record was handed on: it holds one of the listener's slots until
// it is answered or dropped.
struct WindowReply::Connection {
    Connection(std::shared_ptr<PublishedWindow::State> owner, int socket) : state(std::move(owner)), fd(socket) {}
    // Reached when the last reply copy goes. After an earlier answer this call does nothing,
    // because the descriptor is already -1.
    ~Connection() { Answer(0); }

    void Answer(intptr_t result) {
        // The exchange lets exactly one caller take the descriptor, even when copies answer from
        // several threads at once. So the socket is closed once and the slot is given back once.
        const int socket = fd.exchange(-1);
        if (socket < 0) return;
        const int64_t answer = static_cast<int64_t>(result);
        // Eight bytes on a connection that has carried nothing back fit at once; the answering
        // thread (the UI thread) never waits on the sender.
        if (!WriteAll(socket, reinterpret_cast<const char*>(&answer), sizeof answer, MSG_DONTWAIT)) {
            Trace("window directory: an answer could not be sent\n");
        }
        ::close(socket);
        state->connections.fetch_sub(1);
    }

    std::shared_ptr<PublishedWindow::State> state;
    std::atomic<int> fd;
};

void WindowReply::Answer(intptr_t result) const {
    if (connection_) connection_->Answer(result);
}

namespace {

// Reads the record of a connection; none for a probe and for what is refused or dropped.
std::optional<WindowRecord> ReadRecord(const PublishedWindow::State& state, int fd) {
    SetTimeouts(fd, state.read_timeout);
    ucred peer{};
    socklen_t peer_size = sizeof peer;
    // The uid check comes before any byte is read, so another user's process cannot occupy the
    // slot by staying silent.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peer_size) != 0 || peer.uid != ::geteuid()) {
        Trace("window directory: a peer of another user was refused\n");
        return std::nullopt;
    }
    char header[kHeaderSize];
    if (!ReadAll(fd, header, sizeof header)) return std::nullopt;  // a probe from Find, or a truncated record
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0) {
        Trace("window directory: a record without its mark was dropped\n");
        return std::nullopt;
    }
    WindowRecord record;
    record.message = Get<uint32_t>(header, 4);
    record.wparam = static_cast<uintptr_t>(Get<uint64_t>(header, 8));
    record.lparam = static_cast<intptr_t>(Get<int64_t>(header, 16));
    const uint32_t flags = Get<uint32_t>(header, 24);
    const uint64_t data = Get<uint64_t>(header, 28);
    const uint32_t size = Get<uint32_t>(header, 36);
    // Refuses unknown flag bits (flags 2), and a byte count without copy data (flags 0, size 5).
    // The size limit must be checked before the resize below, which allocates whatever the header
    // claims.
    if ((flags & ~kHasCopyData) != 0 || (!(flags & kHasCopyData) && size != 0) || size > kMaxWindowRecordBytes) {
        Trace("window directory: a record with a wrong size or flags was dropped\n");
        return std::nullopt;
    }
    // With the flag set and size 0, ReadAll succeeds at once and the record carries present but
    // empty copy data, which stays distinct from having none.
    if (flags & kHasCopyData) {
        WindowCopyData copy;
        copy.data = static_cast<uintptr_t>(data);
        copy.bytes.resize(size);
        if (!ReadAll(fd, copy.bytes.data(), size)) {
            Trace("window directory: a truncated record was dropped\n");
            return std::nullopt;
        }
        record.copy_data = std::move(copy);
    }
    return record;
}

void Serve(const std::shared_ptr<PublishedWindow::State>& state, int fd) {
    std::optional<WindowRecord> record = ReadRecord(*state, fd);
    // A record that finishes arriving after closing began is not handed on. Its sender sees the
    // connection end without an answer, unlike the 0 sent for a record that was handed on and
    // never answered.
    if (!record || state->closing.load()) {
        ::close(fd);
        state->connections.fetch_sub(1);
        return;
    }
    // From here the reply owns the socket and the slot.
    state->receiver(*record, WindowReply(std::make_shared<WindowReply::Connection>(state, fd)));
    std::function<void()> hook;
    {
        // The hook is copied under the lock and run outside it, so a hook that blocks does not
        // hold up SetConnectionHookForTesting or other connection threads.
        std::lock_guard<std::mutex> guard(g_connection_hook_lock);
        hook = g_connection_hook;
    }
    if (hook) hook();
}

void Listen(std::shared_ptr<PublishedWindow::State> state) {
    // The second descriptor is the read end of the wake pipe. The poll has no time-out, so a write
    // to that pipe is what gets an idle listener to stop.
    pollfd fds[2] = {{state->listen_fd, POLLIN, 0}, {state->wake[0], POLLIN, 0}};
    while (!state->closing.load()) {
        fds[0].revents = fds[1].revents = 0;
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || fds[1].revents != 0) break;
        if (!(fds[0].revents & POLLIN)) continue;
        const int fd = ::accept4(state->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // fetch_add returns the count before adding: with 31 connections held the new one takes
        // the last slot, with 32 it is turned away and the add undone. The slot is taken before
        // the thread starts and released in Serve or by the reply's answer.
        if (state->connections.fetch_add(1) >= kMaxConnections) {
            state->connections.fetch_sub(1);
            ::close(fd);
            continue;
        }
        // One thread per connection: a silent peer waits out its own time-out, nobody else's.
        std::thread([state, fd] { Serve(state, fd); }).detach();
    }
}

}  // namespace

PublishedWindow::PublishedWindow(std::shared_ptr<State> state) : state_(std::move(state)) {}

// The flag is set before the wake byte, and the join comes before the socket file is removed, so
// no connection is accepted after this returns. Connection threads are not joined; they keep the
// state alive themselves.
PublishedWindow::~PublishedWindow() {
    state_->closing.store(true);
    const char byte = 1;
    while (::write(state_->wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    if (state_->listener.joinable()) state_->listener.join();
    ::unlink(state_->path.c_str());
}

const std::string& PublishedWindow::socket_path() const { return state_->path; }

WindowDirectory::WindowDirectory(std::string folder) : folder_(std::move(folder)) {
    if (folder_.empty()) folder_ = RuntimeFolder();
}

// An empty folder would yield a path in the root directory, so callers test folder_ before using
// the result.
std::string WindowDirectory::SocketPath(const std::string& class_name) const {
    return folder_ + "/" + class_name + ".sock";
}

std::unique_ptr<PublishedWindow> WindowDirectory::Publish(const std::string& class_name,
                                                          WindowRecordHandler handler) const {
    if (!handler) return nullptr;
    // Wraps the handler as a receiver that answers before returning, so the handler's run time is
    // spent on the connection thread and keeps its slot occupied.
    return PublishReceiver(class_name, [handler = std::move(handler)](const WindowRecord& record, WindowReply reply) {
        reply.Answer(handler(record));
    });
}

std::unique_ptr<PublishedWindow> WindowDirectory::PublishReceiver(const std::string& class_name,
                                                                  WindowRecordReceiver receiver) const {
    if (folder_.empty() || !receiver) return nullptr;
    auto state = std::make_shared<PublishedWindow::State>();
    state->path = SocketPath(class_name);
    state->receiver = std::move(receiver);
    state->read_timeout = read_timeout_;
    // Lives until the function returns, because a long path is bound through the folder descriptor
    // this object keeps open.
    const SocketAddress address(state->path);
    if (!address.ok()) {
        Trace("window directory: " + address.error() + "\n");
        return nullptr;
    }
    if (::pipe2(state->wake, O_CLOEXEC) != 0) return nullptr;
    state->listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (state->listen_fd < 0) return nullptr;
    ::unlink(state->path.c_str());
    // Only this user may connect; the peer's uid is checked anyway.
    const mode_t old_mask = ::umask(0077);
    const int bound = ::bind(state->listen_fd, address.get(), address.size());
    ::umask(old_mask);
    if (bound != 0 || ::listen(state->listen_fd, 16) != 0) {
        Trace("window directory: cannot listen on " + state->path + ": " + std::strerror(errno) + "\n");
        return nullptr;
    }
    // Started last, once the socket listens and the pipe exists, since Listen reads both from the
    // state without further checks. After this point only ~PublishedWindow joins the thread.
    state->listener = std::thread(Listen, state);
    return std::unique_ptr<PublishedWindow>(new PublishedWindow(state));
}

namespace {

// A connected socket, or -1 with `why` (when given) telling what failed.
int Connect(const std::string& path, std::string* why = nullptr) {
    const SocketAddress address(path);
    if (!address.ok()) {
        if (why) *why = address.error();
        return -1;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        if (why) *why = std::string("no socket: ") + std::strerror(error);
        return -1;
    }
    int rc;
    do {
        rc = ::connect(fd, address.get(), address.size());
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // errno is saved before building the text and closing the socket, since either may
        // overwrite it.
        const int error = errno;
        if (why) *why = path + ": " + std::strerror(error);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool WindowDirectory::Find(const std::string& class_name) const { return WhyNotFound(class_name).empty(); }

// An empty string means success, so each failure path, including those in Connect, has to supply
// some text; Find depends on that. The connection is closed without sending, which the listener
// side takes as a probe.
std::string WindowDirectory::WhyNotFound(const std::string& class_name) const {
    if (folder_.empty()) return "no runtime folder";
    std::string why;
    const int fd = Connect(SocketPath(class_name), &why);
    if (fd < 0) return why;
    ::close(fd);
    return {};
}

// cbData is written as given and not compared with the bytes in the record; Send passes the real
// size. Without copy data, flags and data are both written as 0.
std::string WindowDirectory::EncodeHeader(const WindowRecord& record, uint32_t cbData) {
    std::string header(kHeaderSize, '\0');
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    Put<uint32_t>(header, 4, record.message);
    Put<uint64_t>(header, 8, static_cast<uint64_t>(record.wparam));
    Put<int64_t>(header, 16, static_cast<int64_t>(record.lparam));
    Put<uint32_t>(header, 24, record.copy_data ? kHasCopyData : 0);
    Put<uint64_t>(header, 28, record.copy_data ? static_cast<uint64_t>(record.copy_data->data) : 0);
    Put<uint32_t>(header, 36, cbData);
    return header;
}

std::optional<intptr_t> WindowDirectory::Send(const std::string& class_name, const WindowRecord& record,
                                              std::chrono::milliseconds timeout) const {
    if (folder_.empty()) return std::nullopt;
    if (record.copy_data && record.copy_data->bytes.size() > kMaxWindowRecordBytes) return std::nullopt;
    const int fd = Connect(SocketPath(class_name));
    if (fd < 0) return std::nullopt;
    SetTimeouts(fd, timeout);
    const uint32_t size = record.copy_data ? static_cast<uint32_t>(record.copy_data->bytes.size()) : 0;
    const std::string header = EncodeHeader(record, size);
    std::optional<intptr_t> answer;
    int64_t result = 0;
    // The steps run in order and stop at the first failure. Only a complete eight-byte answer
    // counts, so a result of 0 from the window stays distinct from no answer.
    if (WriteAll(fd, header.data(), header.size()) &&
        (size == 0 || WriteAll(fd, record.copy_data->bytes.data(), size)) &&
        ReadAll(fd, reinterpret_cast<char*>(&result), sizeof result)) {
        answer = static_cast<intptr_t>(result);
    }
    ::close(fd);
    return answer;
}

void WindowDirectory::RemoveStale(const std::string& class_name) const {
    if (!folder_.empty()) ::unlink(SocketPath(class_name).c_str());
}

}  // namespace platform
