// Windows of other processes found by class name and sent to, and what the listener refuses.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window_directory.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

using kesto::test::TempDir;
using platform::WindowDirectory;
using platform::WindowRecord;
namespace fs = std::filesystem;

struct Recorder {
    std::mutex lock;
    std::vector<WindowRecord> records;

    platform::WindowRecordHandler Handler() {
        return [this](const WindowRecord& record) -> intptr_t {
            std::lock_guard<std::mutex> guard(lock);
            records.push_back(record);
            return static_cast<intptr_t>(record.message) + 1;
        };
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return records.size();
    }
};

int Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes raw bytes, closes the sending half and tells whether an answer came.
bool SendRaw(const std::string& path, const std::string& bytes) {
    const int fd = Connect(path);
    if (fd < 0) return false;
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    int64_t answer;
    const bool answered = ::recv(fd, &answer, sizeof answer, MSG_WAITALL) == sizeof answer;
    ::close(fd);
    return answered;
}

// First in the program: the child is forked while no other thread runs.
TEST(WindowDirectory, APeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    // A folder the other user can reach and a socket anyone may connect to: only the peer check
    // stands in the way.
    std::string folder = "/tmp/kesto-peer-XXXXXX";
    ASSERT_TRUE(::mkdtemp(folder.data()));
    ::chmod(folder.c_str(), 0755);
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(go[1]);
        char byte;
        if (::read(go[0], &byte, 1) != 1) ::_exit(4);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        WindowRecord record;
        record.message = 0x6524;
        ::_exit(WindowDirectory(folder).Send("W", record) ? 1 : 0);
    }
    ::close(go[0]);
    Recorder recorder;
    auto window = WindowDirectory(folder).Publish("W", recorder.Handler());
    ASSERT_TRUE(window);
    ::chmod(window->socket_path().c_str(), 0777);
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // 0: no answer came
    EXPECT_EQ(recorder.count(), 0u);
    // The window goes on serving its own user.
    EXPECT_EQ(WindowDirectory(folder).Send("W", WindowRecord{}), 1);
    window.reset();
    fs::remove_all(folder);
}

// In a folder whose socket path fits a socket address, and in one so deep that it passes the
// address's 108 bytes (a runtime folder below a long home folder).
TEST(WindowDirectory, PublishFindSendAndWithdraw) {
    TempDir dir;
    const fs::path deep = dir / (std::string(60, 'd') + "/" + std::string(60, 'e'));
    fs::create_directories(deep);
    ASSERT_GT((deep / "KKestoMainForm.sock").string().size(), sizeof(sockaddr_un{}.sun_path));
    for (const fs::path& folder : {dir.path(), deep}) {
        SCOPED_TRACE(folder.string());
        WindowDirectory directory(folder.string());
        Recorder recorder;
        EXPECT_FALSE(directory.Find("KKestoMainForm"));
        {
            auto window = directory.Publish("KKestoMainForm", recorder.Handler());
            ASSERT_TRUE(window);
            EXPECT_EQ(window->socket_path(), folder.string() + "/KKestoMainForm.sock");
            EXPECT_TRUE(fs::is_socket(folder / "KKestoMainForm.sock"));
            EXPECT_TRUE(directory.Find("KKestoMainForm"));
            EXPECT_EQ(directory.WhyNotFound("KKestoMainForm"), "");
            EXPECT_FALSE(directory.Find("Other"));
            // Another process's directory of the same folder reaches it the same way.
            EXPECT_TRUE(WindowDirectory(folder.string()).Find("KKestoMainForm"));

            WindowRecord plain;
            plain.message = 0x6524;
            plain.lparam = -3;
            plain.wparam = UINTPTR_MAX;
            EXPECT_EQ(directory.Send("KKestoMainForm", plain), 0x6525);
            WindowRecord copy;
            copy.message = 0x4A;
            copy.wparam = 4;
            copy.copy_data = platform::WindowCopyData{7, std::string("ab\0c", 4)};
            EXPECT_EQ(directory.Send("KKestoMainForm", copy), 0x4B);
            ASSERT_EQ(recorder.count(), 2u);
            EXPECT_EQ(recorder.records[0].lparam, -3);
            EXPECT_EQ(recorder.records[0].wparam, UINTPTR_MAX);
            EXPECT_FALSE(recorder.records[0].copy_data);
            ASSERT_TRUE(recorder.records[1].copy_data);
            EXPECT_EQ(recorder.records[1].copy_data->data, 7u);
            EXPECT_EQ(recorder.records[1].copy_data->bytes, std::string("ab\0c", 4));
        }
        // Withdrawn with the object: the file goes, and nothing answers.
        EXPECT_FALSE(fs::exists(folder / "KKestoMainForm.sock"));
        EXPECT_FALSE(directory.Find("KKestoMainForm"));
        EXPECT_NE(directory.WhyNotFound("KKestoMainForm").find("KKestoMainForm.sock"), std::string::npos);
        EXPECT_FALSE(directory.Send("KKestoMainForm", WindowRecord{}));
    }
}

TEST(WindowDirectory, StaleSocketIsNoWindowAndIsReplaced) {
    TempDir dir;
    WindowDirectory directory(dir.str());
    {
        // What a crashed process leaves: a bound socket file nobody listens on.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, directory.SocketPath("KKestoMainForm").c_str());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    ASSERT_TRUE(fs::exists(dir / "KKestoMainForm.sock"));
    EXPECT_FALSE(directory.Find("KKestoMainForm"));
    EXPECT_FALSE(directory.Send("KKestoMainForm", WindowRecord{}));
    directory.RemoveStale("KKestoMainForm");
    EXPECT_FALSE(fs::exists(dir / "KKestoMainForm.sock"));

    Recorder recorder;
    auto window = directory.Publish("KKestoMainForm", recorder.Handler());
    ASSERT_TRUE(window);
    EXPECT_EQ(directory.Send("KKestoMainForm", WindowRecord{}), 1);
}

TEST(WindowDirectory, BadRecordsNeverReachTheHandler) {
    TempDir dir;
    WindowDirectory directory(dir.str());
    directory.SetReadTimeout(std::chrono::milliseconds(300));
    Recorder recorder;
    auto window = directory.Publish("W", recorder.Handler());
    ASSERT_TRUE(window);
    const std::string path = directory.SocketPath("W");

    // A client that connects and says nothing does not hold up the others.
    const int silent = Connect(path);
    ASSERT_GE(silent, 0);

    WindowRecord plain;
    plain.message = 0x10;
    WindowRecord copy = plain;
    copy.copy_data = platform::WindowCopyData{0, "xyz"};
    std::string wrong_mark = WindowDirectory::EncodeHeader(plain, 0);
    wrong_mark[0] = 'X';
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"size without copy data", WindowDirectory::EncodeHeader(plain, 5) + "12345"},
        {"wrong mark", wrong_mark},
        {"truncated header", WindowDirectory::EncodeHeader(plain, 0).substr(0, 20)},
        {"truncated body", WindowDirectory::EncodeHeader(copy, 10) + "abc"},
        {"above the cap", WindowDirectory::EncodeHeader(copy, platform::kMaxWindowRecordBytes + 1) + "abc"},
        {"unknown flags", WindowDirectory::EncodeHeader(plain, 0).replace(24, 1, "\x06")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SendRaw(path, c.bytes));
    }
    EXPECT_EQ(recorder.count(), 0u);

    // Copy data without a zero arrives as its bytes, no more.
    EXPECT_EQ(directory.Send("W", copy), 0x11);
    ASSERT_EQ(recorder.count(), 1u);
    EXPECT_EQ(recorder.records[0].copy_data->bytes, "xyz");
    ::close(silent);
}

// A receiver answers when and where it has run the record: once, from any thread, also after it
// has returned and after the window has gone; a reply it drops answers 0.
TEST(WindowDirectory, AReceiverAnswersWhereItRunsTheRecord) {
    TempDir dir;
    WindowDirectory directory(dir.str());
    std::mutex lock;
    std::vector<platform::WindowReply> kept;
    auto window = directory.PublishReceiver("W", [&](const WindowRecord& record, platform::WindowReply reply) {
        if (record.message == 1) {
            reply.Answer(5);
            reply.Answer(6);
        } else if (record.message == 2) {
            std::lock_guard<std::mutex> guard(lock);
            kept.push_back(reply);
        }
    });
    ASSERT_TRUE(window);
    WindowRecord twice, later, dropped;
    twice.message = 1;
    later.message = 2;
    dropped.message = 3;
    EXPECT_EQ(directory.Send("W", twice), 5);
    EXPECT_EQ(directory.Send("W", dropped), 0);
    auto sent = std::async(std::launch::async, [&] { return directory.Send("W", later); });
    ASSERT_TRUE(kesto::test::WaitUntil([&] {
        std::lock_guard<std::mutex> guard(lock);
        return kept.size() == 1;
    }));
    window.reset();
    std::thread([&] { kept[0].Answer(-9); }).join();
    EXPECT_EQ(sent.get(), -9);
    kept.clear();
}

TEST(WindowDirectory, SendWaitsForTheAnswer) {
    TempDir dir;
    WindowDirectory directory(dir.str());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> answered{false};
    auto window = directory.Publish("W", [&](const WindowRecord&) -> intptr_t {
        released.wait();
        return 42;
    });
    ASSERT_TRUE(window);
    auto sent = std::async(std::launch::async, [&] {
        auto result = directory.Send("W", WindowRecord{});
        answered = true;
        return result;
    });
    EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    EXPECT_FALSE(answered);
    release.set_value();
    EXPECT_EQ(sent.get(), 42);
    // A receiver that never answers gives the sender up after its time-out.
    std::promise<void> unstick;
    std::shared_future<void> unstuck = unstick.get_future().share();
    auto stuck = directory.Publish("Stuck", [unstuck](const WindowRecord&) -> intptr_t {
        unstuck.wait();
        return 1;
    });
    EXPECT_FALSE(directory.Send("Stuck", WindowRecord{}, std::chrono::milliseconds(50)));
    unstick.set_value();
}

}  // namespace
