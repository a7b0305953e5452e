// Crash dumps, each fault in a forked child that dies of it.
//
// The faulting functions have external linkage and the program exports its symbols, so the
// dump's backtrace can name them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <linux/capability.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "platform/crash_handler.h"
#include "platform/paths.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

__attribute__((noinline)) void CrashTestNullDereference() {
    volatile int* volatile pointer = nullptr;
    *pointer = 1;
}

volatile int g_after_abort = 0;

// Through a pointer and with a store after it, so the call is neither a jump nor the function's
// last instruction, and the return address stays inside the function.
__attribute__((noinline)) void CrashTestAbort() {
    void (*volatile abort_now)() = std::abort;
    abort_now();
    g_after_abort = 1;
}

__attribute__((noinline)) void CrashTestThrow() {
    throw std::runtime_error("not caught");
}

__attribute__((noinline)) int CrashTestRecurse(int depth) {
    if (depth == INT32_MAX) return 0;  // never: the stack ends long before
    volatile char frame[512];
    frame[depth % 512] = static_cast<char>(depth);
    return CrashTestRecurse(depth + 1) + frame[0];
}

namespace {

namespace fs = std::filesystem;
using kesto::test::read_file;

constexpr int kSkipExit = 77;

// Takes away root's right to ignore file permissions, so a read-only folder refuses it too.
// False when the folder is still writable afterwards.
bool DropPermissionOverride(const fs::path& read_only) {
    if (::geteuid() == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2] = {};
        if (::syscall(SYS_capget, &header, data) != 0) return false;
        data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &header, data) != 0) return false;
    }
    // Effective rights: plain access() lets root use its permitted set.
    return ::faccessat(AT_FDCWD, read_only.c_str(), W_OK, AT_EACCESS) != 0;
}

struct ChildResult {
    int status = 0;
    time_t before = 0;
    time_t after = 0;
    bool finished = false;
};

// The child's body: an exception escaping it ends the child by std::terminate, instead of
// reaching the test framework's handlers inherited from the parent.
void RunInChild(const std::function<void()>& body) noexcept {
    body();
    ::_exit(0);
}

// The wall clock's second as the handler reads it: time() reads a coarser clock that can still
// show the second before, so a dump named in a new second would seem to come after `after`.
time_t RealtimeSecond() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// Runs `body` in a forked child (no core file) and waits at most a minute for it to end.
ChildResult RunChild(const std::function<void()>& body) {
    ChildResult result;
    result.before = RealtimeSecond();
    const pid_t pid = ::fork();
    if (pid == 0) {
        struct rlimit no_core {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        RunInChild(body);
    }
    result.finished = kesto::test::WaitUntil([&] { return ::waitpid(pid, &result.status, WNOHANG) == pid; },
                                             kesto::test::kStateWait);
    if (!result.finished) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &result.status, 0);
    }
    result.after = RealtimeSecond();
    return result;
}

std::vector<fs::path> Files(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return out;
    for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path());
    return out;
}

std::string LocalStamp(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d-%H%M%S", &local);
    return text;
}

class CrashDumpTest : public ::testing::Test {
protected:
    CrashDumpTest() {
        fs::create_directories(bin_);
    }

    // The child's handler set-up: a record for <bin>/kesto, dumps falling back to the state folder.
    void Install() const {
        auto* context = new platform::CrashDumpContext((bin_ / "kesto").string(), state_.string());
        platform::SetCrashDumpContext(context);
        platform::InstallCrashHandler();
    }

    // Checks that `result` is a death by `sig` that left exactly one dump in `folder` (and none
    // elsewhere), named after the time of the fault; returns its text.
    std::string ExpectOneDump(const ChildResult& result, int sig, const fs::path& folder) {
        EXPECT_TRUE(result.finished);
        EXPECT_TRUE(WIFSIGNALED(result.status)) << "status " << result.status;
        if (WIFSIGNALED(result.status)) {
            EXPECT_EQ(WTERMSIG(result.status), sig);
        }

        const std::vector<fs::path> files = Files(folder);
        const std::vector<fs::path> other = Files(folder == bin_ ? state_ : bin_);
        EXPECT_TRUE(other.empty()) << other.front();
        if (files.size() != 1) {
            ADD_FAILURE() << files.size() << " dumps in " << folder;
            return {};
        }
        const std::string name = files[0].filename().string();
        // The dump shows the process's memory: for the user alone.
        EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        std::smatch m;
        EXPECT_TRUE(std::regex_match(name, m, std::regex(R"(kesto\.(\d{8}-\d{6})\.dmp)"))) << name;
        if (m.size() == 2) {
            EXPECT_GE(m[1].str(), LocalStamp(result.before)) << name;
            EXPECT_LE(m[1].str(), LocalStamp(result.after)) << name;
        }
        return read_file(files[0]);
    }

    kesto::test::TempDir dir_;
    fs::path bin_ = dir_ / "bin";
    fs::path state_ = dir_ / "state" / "kesto";
};

TEST_F(CrashDumpTest, NullDereference) {
    const ChildResult r = RunChild([&] {
        Install();
        CrashTestNullDereference();
    });
    const std::string dump = ExpectOneDump(r, SIGSEGV, bin_);
    EXPECT_NE(dump.find("Kesto crash dump\nversion: " KESTO_VERSION "\nexecutable: kesto\n"), std::string::npos);
    EXPECT_NE(dump.find("\nsignal: 11 SIGSEGV\ncode: 1\naddress: 0x0000000000000000\n"), std::string::npos) << dump.substr(0, 400);
    EXPECT_TRUE(std::regex_search(dump, std::regex("\npid: [0-9]+\ntid: [0-9]+\n")));
    EXPECT_NE(dump.find("\n  rip 0x"), std::string::npos);
    const size_t trace = dump.find("\nbacktrace:\n");
    const size_t maps = dump.find("\nmaps:\n");
    ASSERT_NE(trace, std::string::npos);
    ASSERT_NE(maps, std::string::npos);
    EXPECT_NE(dump.substr(trace, maps - trace).find("CrashTestNullDereference"), std::string::npos)
        << dump.substr(trace, maps - trace);
    EXPECT_NE(dump.find("[stack]", maps), std::string::npos);
    EXPECT_EQ(dump.substr(dump.size() - 4), "end\n");
}

TEST_F(CrashDumpTest, Abort) {
    const ChildResult r = RunChild([&] {
        Install();
        CrashTestAbort();
    });
    const std::string dump = ExpectOneDump(r, SIGABRT, bin_);
    EXPECT_NE(dump.find("\nsignal: 6 SIGABRT\n"), std::string::npos);
    EXPECT_NE(dump.find("\nsender: "), std::string::npos);
    EXPECT_EQ(dump.find("\nexception: "), std::string::npos);
    EXPECT_NE(dump.find("CrashTestAbort"), std::string::npos);
}

TEST_F(CrashDumpTest, UncaughtException) {
    const ChildResult r = RunChild([&] {
        Install();
        CrashTestThrow();
    });
    const std::string dump = ExpectOneDump(r, SIGABRT, bin_);
    EXPECT_NE(dump.find("\nsignal: 6 SIGABRT\n"), std::string::npos);
    EXPECT_NE(dump.find("\nexception: std::runtime_error\n"), std::string::npos) << dump.substr(0, 400);
    EXPECT_NE(dump.find("CrashTestThrow"), std::string::npos);
}

TEST_F(CrashDumpTest, TwoThreadsFaultingTogetherLeaveOneDump) {
    const ChildResult r = RunChild([&] {
        Install();
        static std::atomic<int> ready{0};
        static vbase::FrameworkThread first("first"), second("second");
        for (vbase::FrameworkThread* t : {&first, &second}) {
            t->Start();
            t->message_loop()->Post([] {
                ready.fetch_add(1);
                while (ready.load() < 2) {
                }
                CrashTestNullDereference();
            });
        }
        ::pause();
    });
    const std::string dump = ExpectOneDump(r, SIGSEGV, bin_);
    EXPECT_NE(dump.find("CrashTestNullDereference"), std::string::npos);
}

// The worker's own alternate stack lets the handler run after the worker's stack is used up.
TEST_F(CrashDumpTest, StackOverflowOnAWorker) {
    const ChildResult r = RunChild([&] {
        Install();
        static vbase::FrameworkThread worker("worker");
        worker.Start();
        worker.message_loop()->Post([] { CrashTestRecurse(0); });
        ::pause();
    });
    const std::string dump = ExpectOneDump(r, SIGSEGV, bin_);
    EXPECT_NE(dump.find("CrashTestRecurse"), std::string::npos);
}

TEST_F(CrashDumpTest, ReadOnlyExecutableFolderSendsTheDumpToTheStateFolder) {
    fs::permissions(bin_, fs::perms::owner_read | fs::perms::owner_exec);
    const ChildResult r = RunChild([&] {
        if (!DropPermissionOverride(bin_)) ::_exit(kSkipExit);
        Install();
        CrashTestNullDereference();
    });
    fs::permissions(bin_, fs::perms::owner_all);
    if (WIFEXITED(r.status) && WEXITSTATUS(r.status) == kSkipExit) GTEST_SKIP() << "folder stays writable";
    const std::string dump = ExpectOneDump(r, SIGSEGV, state_);
    EXPECT_NE(dump.find("\nsignal: 11 SIGSEGV\n"), std::string::npos);
}

// Nowhere to write, or no room: no dump or a short one, and still the signal's death.
TEST_F(CrashDumpTest, NoPlaceOrNoRoom) {
    fs::create_directories(dir_ / "state");
    fs::permissions(bin_, fs::perms::owner_read | fs::perms::owner_exec);
    fs::permissions(dir_ / "state", fs::perms::owner_read | fs::perms::owner_exec);
    ChildResult r = RunChild([&] {
        if (!DropPermissionOverride(bin_)) ::_exit(kSkipExit);
        Install();
        CrashTestNullDereference();
    });
    fs::permissions(bin_, fs::perms::owner_all);
    fs::permissions(dir_ / "state", fs::perms::owner_all);
    if (!(WIFEXITED(r.status) && WEXITSTATUS(r.status) == kSkipExit)) {
        EXPECT_TRUE(r.finished);
        EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGSEGV) << r.status;
        EXPECT_TRUE(Files(bin_).empty());
        EXPECT_TRUE(Files(state_).empty());
    }

    r = RunChild([&] {
        struct rlimit small {100, 100};
        ::setrlimit(RLIMIT_FSIZE, &small);
        Install();
        CrashTestNullDereference();
    });
    EXPECT_TRUE(r.finished);
    EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGSEGV) << r.status;
    const std::vector<fs::path> files = Files(bin_);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_LE(fs::file_size(files[0]), 100u);
}

TEST_F(CrashDumpTest, WithoutRecordOrHandlerTheDefaultActionHappens) {
    const std::function<void()> bodies[] = {
        [] { CrashTestNullDereference(); },
        [] {
            platform::SetCrashDumpContext(nullptr);
            platform::InstallCrashHandler();
            CrashTestNullDereference();
        },
        [&] {
            // A record that is gone again counts as none.
            { platform::CrashDumpContext gone((bin_ / "kesto").string(), state_.string());
              platform::SetCrashDumpContext(&gone); }
            platform::InstallCrashHandler();
            CrashTestAbort();
        },
    };
    const int signals[] = {SIGSEGV, SIGSEGV, SIGABRT};
    for (size_t i = 0; i < std::size(bodies); ++i) {
        const ChildResult r = RunChild(bodies[i]);
        EXPECT_TRUE(r.finished);
        EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == signals[i]) << i << ": " << r.status;
        EXPECT_TRUE(Files(bin_).empty()) << i;
        EXPECT_TRUE(Files(state_).empty()) << i;
    }
}

TEST(CrashDumpContextTest, NamesAndFolders) {
    kesto::test::ScopedTimeZone zone("Asia/Shanghai");
    platform::CrashDumpContext own;
    const std::string exe = platform::ExecutablePath();
    EXPECT_EQ(std::string(own.executable_folder()), platform::ExecutableFolder() + "/");
    EXPECT_EQ(std::string(own.executable_name()), exe.substr(exe.rfind('/') + 1));
    EXPECT_EQ(std::string(own.state_folder()), platform::StateFolder() + "/kesto/");
    EXPECT_EQ(own.utc_offset(), 8 * 3600);

    platform::CrashDumpContext kesto("/opt/kesto/kesto", "/state");
    EXPECT_STREQ(kesto.executable_folder(), "/opt/kesto/");
    EXPECT_STREQ(kesto.state_folder(), "/state/");
    // 2026-12-09 18:15:30 UTC is 02:15:30 the next day in Shanghai.
    EXPECT_EQ(kesto.DumpFileName(1796840130), "kesto.20261210-021530.dmp");
    EXPECT_EQ(kesto.DumpFileName(951782400 - 8 * 3600), "kesto.20000229-000000.dmp");
}

}  // namespace
