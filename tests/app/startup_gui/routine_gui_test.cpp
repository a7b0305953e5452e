// The start routine, the hand-over of a second start and the start by the browser. The cases
// run this program again as a second process (KESTO_STARTUP_CHILD in its environment) that runs
// the routine with a test UI thread, sharing the test's folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>


#include "base/config/app_config.h"
#include "app/startup/extension_host.h"
#include "app/startup/launch_state.h"
#include "app/startup/start_routine.h"
#include "app/startup/ui_endpoint.h"
#include "base/base64.h"
#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "base/string_util.h"
#include "base/thread_registry.h"
#include "browser/engine/cef_manager.h"
#include "platform/extension_frame.h"
#include "platform/window/services.h"
#include "platform/single_instance.h"
#include "platform/window_directory.h"
#include "tests/support/file_modes.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kesto::test::ScopedEnv;
using kesto::test::TempDir;
using platform::WindowRecord;

constexpr uint32_t kReportMessage = 0x8001;
constexpr uint32_t kQuitMessage = 0x8002;

// One line per record: message, wParam, lParam in hex and decimal, then the copy data.
std::string Describe(const WindowRecord& record) {
    std::ostringstream out;
    out << std::hex << record.message << std::dec << " " << record.wparam << " " << record.lparam;
    if (record.copy_data) {
        out << " data=" << record.copy_data->data << " cb=" << record.copy_data->bytes.size() << " "
            << BytesToHex(record.copy_data->bytes);
    }
    return out.str();
}

void AppendLine(const std::string& path, const std::string& line) {
    std::ofstream out(path, std::ios::app);
    out << line << "\n";
}

// The UI thread of these tests: thread 0 with the main window's endpoint. Each record is
// handled on thread 0 and written to "received.txt" of the report folder; kReportMessage writes
// the process's state to "status.txt"; kQuitMessage ends the loop. Without a report folder it
// quits as soon as it runs.
class TestMainThread : public vbase::FrameworkThread {
public:
    explicit TestMainThread(std::string report) : FrameworkThread("MainThread"), report_(std::move(report)) {}
    ~TestMainThread() override { Stop(); }

protected:
    void Init() override {
        vbase::ThreadRegistry::RegisterCurrentThread(0);
        seen_command_ = get_launch_command();
        if (report_.empty()) {
            vbase::MessageLoop::current()->Post([] { vbase::MessageLoop::current()->QuitWhenIdle(); });
            return;
        }
        window_ = PublishUiWindow(kMainFormClassName, [this](const WindowRecord& record) { return OnRecord(record); });
    }
    void Cleanup() override {
        window_.reset();
        vbase::ThreadRegistry::UnregisterCurrentThread();
    }

private:
    intptr_t OnRecord(const WindowRecord& record) {
        AppendLine(report_ + "/received.txt", Describe(record));
        if (record.message == kReportMessage) {
            ExtensionMessageReader::instance().WaitDone(std::chrono::seconds(3));
            std::ofstream out(report_ + "/status.txt", std::ios::trunc);
            out << ::getpid() << "\n" << ::getsid(0) << "\n" << seen_command_ << "\n" << pending_extension_payload();
        } else if (record.message == kQuitMessage) {
            vbase::MessageLoop::current()->QuitWhenIdle();
        }
        return 1;
    }

    std::string report_;
    std::string seen_command_;
    std::unique_ptr<platform::PublishedWindow> window_;
};

// A program folder whose "cef" folder holds a stand-in for the web extension: the routine only
// checks that it is there, and no page is ever loaded.
void MakeModuleFolder(const fs::path& folder) {
    kesto::test::write_file(folder / "cef" / vux_comp::kWebExtensionFileName, "");
}

int ChildMain(int argc, char** argv) {
    const char* report_env = std::getenv("KESTO_STARTUP_REPORT");
    const std::string report = report_env ? report_env : "";
    auto* cef = vux_comp::CefManager::GetInstance();
    cef->SetModuleDirectoryForTesting(vbase::Utf8ToUtf16(std::string(std::getenv("KESTO_STARTUP_MODULE_DIR")) + "/"));
    cef->SetMissingFolderHookForTesting([report](const std::string& text, const std::string& title, int code) {
        AppendLine(report + "/missing.txt", text + "|" + title);
        ::_exit(code);
    });
    // The start-up statistic goes nowhere.
    AppConfig::instance().set("statistics_origin", "127.0.0.1:1");
    // What a message box would tell the user.
    platform::SetMessageBoxHook([report](platform::WindowHandle, std::u16string_view text, std::u16string_view caption,
                                         uint32_t) {
        AppendLine(report + "/box.txt", vbase::Utf16ToUtf8(std::u16string(text)) + "|" +
                                            vbase::Utf16ToUtf8(std::u16string(caption)));
        return 1;
    });
    return RunStartRoutine(argc, argv, [report] { return std::make_unique<TestMainThread>(report); });
}

// --- Starting this program again ---------------------------------------------------------------

struct Child {
    pid_t pid = -1;
    int output = -1;  // read end of its standard output
    int input = -1;   // write end of its standard input, when kept open
};

struct ChildLaunch {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::optional<std::string> input;  // none: /dev/null
    bool own_group = false;
    bool keep_input_open = false;  // the input is written, then the pipe stays open and silent
    std::string error_path = {};   // where its standard error goes; "" keeps this process's
};

Child StartChild(const ChildLaunch& launch) {
    std::vector<std::string> env_texts;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (!launch.env.count(name)) env_texts.push_back(text);
    }
    for (const auto& [name, value] : launch.env) env_texts.push_back(name + "=" + value);
    std::vector<char*> env;
    for (auto& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_texts = {"startup_test"};
    arg_texts.insert(arg_texts.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> args;
    for (auto& text : arg_texts) args.push_back(text.data());
    args.push_back(nullptr);

    int output[2], input[2] = {-1, -1};
    EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.input) {
        EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    if (!launch.error_path.empty())
        posix_spawn_file_actions_addopen(&actions, 2, launch.error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (launch.own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    Child child;
    EXPECT_EQ(::posix_spawn(&child.pid, "/proc/self/exe", &actions, &attributes, args.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(output[1]);
    child.output = output[0];
    if (launch.input) {
        ::close(input[0]);
        const std::string& bytes = *launch.input;
        EXPECT_EQ(::write(input[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        if (launch.keep_input_open) {
            child.input = input[1];
        } else {
            ::close(input[1]);
        }
    }
    return child;
}

// The exit status, or -1 after `limit` (the child is then killed).
int WaitExit(pid_t pid, std::chrono::milliseconds limit = kesto::test::kStateWait) {
    int status = 0;
    pid_t done = 0;
    kesto::test::WaitUntil([&] { return (done = ::waitpid(pid, &status, WNOHANG)) != 0; }, limit);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0) return -2;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

std::string ReadToEnd(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return bytes;
}

// A runtime folder of one test (as $XDG_RUNTIME_DIR; `run` below the test's folder) and the
// program folder the children use.
struct Stage {
    TempDir dir;
    fs::path runtime;
    fs::path module = dir / "module";
    fs::path report = dir / "report";

    explicit Stage(const std::string& run = "run") : runtime(dir / run) {
        fs::create_directories(runtime / "kesto");
        ::chmod(runtime.c_str(), 0700);
        ::chmod((runtime / "kesto").c_str(), 0700);
        fs::create_directories(report);
        MakeModuleFolder(module);
    }
    std::string folder() const { return (runtime / "kesto").string(); }
    std::map<std::string, std::string> Env() const {
        return {{"KESTO_STARTUP_CHILD", "routine"},
                {"KESTO_STARTUP_REPORT", report.string()},
                {"KESTO_STARTUP_MODULE_DIR", module.string()},
                {"XDG_RUNTIME_DIR", runtime.string()}};
    }
};

struct Recorder {
    std::mutex lock;
    std::vector<std::string> lines;

    platform::WindowRecordHandler Handler() {
        return [this](const WindowRecord& record) -> intptr_t {
            std::lock_guard<std::mutex> guard(lock);
            lines.push_back(Describe(record));
            return 1;
        };
    }
};

const std::string kRestore = "112 61728 1";

TEST(SecondStart, HandsItsCommandLineToTheRunningWindow) {
    const std::string message = "{\"message\":\"abc\"}";
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> input;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"-todo"}, {}, {"6524 0 2", kRestore}},
        {{"-note"}, {}, {"6524 0 3", kRestore}},
        {{"-arn"}, {}, {"6524 0 0", kRestore}},
        {{}, {}, {"6524 0 0", kRestore}},
        {{"chrome-extension://x/"},
         platform::EncodeExtensionFrame(message),
         {"4a 4 0 data=0 cb=18 " + BytesToHex(message + std::string(1, '\0')), kRestore}},
        {{"chrome-extension://x/"}, platform::EncodeExtensionFrame(""), {kRestore}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
        Stage stage;
        platform::SingleInstance first(stage.folder());
        ASSERT_EQ(first.Acquire(), platform::SingleInstance::Outcome::kFirst);
        Recorder recorder;
        auto window = platform::WindowDirectory(stage.folder()).Publish(kMainFormClassName, recorder.Handler());
        ASSERT_TRUE(window);
        Child child = StartChild({c.args, stage.Env(), c.input});
        EXPECT_EQ(ReadToEnd(child.output), "");
        EXPECT_EQ(WaitExit(child.pid), 0);
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_EQ(recorder.lines, c.expected);
    }
}

TEST(SecondStart, ABrowserThatNeverWritesIsNotWaitedForLong) {
    Stage stage;
    platform::SingleInstance first(stage.folder());
    ASSERT_EQ(first.Acquire(), platform::SingleInstance::Outcome::kFirst);
    Recorder recorder;
    auto window = platform::WindowDirectory(stage.folder()).Publish(kMainFormClassName, recorder.Handler());
    ASSERT_TRUE(window);
    const auto begin = std::chrono::steady_clock::now();
    ChildLaunch launch{{"chrome-extension://x/"}, stage.Env(), std::string()};
    launch.keep_input_open = true;
    Child child = StartChild(launch);
    EXPECT_EQ(WaitExit(child.pid), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(15));
    ::close(child.input);
    EXPECT_EQ(ReadToEnd(child.output), "");
    std::lock_guard<std::mutex> guard(recorder.lock);
    EXPECT_EQ(recorder.lines, std::vector<std::string>{kRestore});
}

// A runtime folder so deep that the window's socket path passes a socket address's 108 bytes (as
// below a long home folder): the running window is published there all the same, and a second
// start hands over to it.
const std::string kDeepRun = std::string(50, 'r') + "/" + std::string(50, 'u');

TEST(SecondStart, ReachesTheRunningWindowInADeepRuntimeFolder) {
    Stage stage(kDeepRun);
    ASSERT_GT(stage.folder().size() + std::string("/KKestoMainForm.sock").size(), sizeof(sockaddr_un{}.sun_path));
    platform::SingleInstance first(stage.folder());
    ASSERT_EQ(first.Acquire(), platform::SingleInstance::Outcome::kFirst);
    Recorder recorder;
    auto window = platform::WindowDirectory(stage.folder()).Publish(kMainFormClassName, recorder.Handler());
    ASSERT_TRUE(window);
    Child child = StartChild({{"-todo"}, stage.Env(), {}});
    EXPECT_EQ(ReadToEnd(child.output), "");
    EXPECT_EQ(WaitExit(child.pid), 0);
    std::lock_guard<std::mutex> guard(recorder.lock);
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"6524 0 2", kRestore}));
}

// The lock's holder neither shows a window nor ends: after a bounded wait the start tells the user
// and ends, sending nothing, and its trace says what it could not reach.
TEST(SecondStart, WithoutAWindowSendsNothingAndTellsTheUser) {
    // The starts wait out the holder's bound side by side, each in a stage of its own.
    struct Case {
        bool stale;
        std::string run;
        Stage stage{run};
        platform::SingleInstance first{stage.folder()};
        Child child{};
    };
    std::vector<std::unique_ptr<Case>> cases;
    for (bool stale : {false, true}) cases.push_back(std::unique_ptr<Case>(new Case{stale, "run"}));
    cases.push_back(std::unique_ptr<Case>(new Case{false, kDeepRun}));
    const auto begin = std::chrono::steady_clock::now();
    for (auto& c : cases) {
        ASSERT_EQ(c->first.Acquire(), platform::SingleInstance::Outcome::kFirst);
        if (c->stale) {
            // The endpoint of a window that has gone: the file stays, nobody listens.
            Recorder recorder;
            platform::WindowDirectory(c->stage.folder()).Publish(kMainFormClassName, recorder.Handler()).reset();
            kesto::test::write_file(c->stage.runtime / "kesto" / "KKestoMainForm.sock", "");
        }
        ChildLaunch launch{{"-todo"}, c->stage.Env(), {}};
        launch.env["KESTO_TRACE"] = "1";
        launch.error_path = (c->stage.report / "trace.txt").string();
        c->child = StartChild(launch);
    }
    for (auto& c : cases) {
        SCOPED_TRACE((c->stale ? "stale socket in " : "no socket in ") + c->run);
        const Stage& stage = c->stage;
        EXPECT_EQ(ReadToEnd(c->child.output), "");
        EXPECT_EQ(WaitExit(c->child.pid), 0);
        const auto waited = std::chrono::steady_clock::now() - begin;
        EXPECT_GE(waited, std::chrono::seconds(10));
        EXPECT_LT(waited, std::chrono::seconds(40));
        EXPECT_FALSE(fs::exists(stage.report / "received.txt"));
        EXPECT_EQ(kesto::test::read_file(stage.report / "box.txt"),
                  "Tovani便签已在运行，但暂时没有响应，请稍后再打开。|Tovani便签\n");
        const std::string trace = kesto::test::read_file(stage.report / "trace.txt");
        const std::string why = "Singleton App: the running instance does not answer: " + stage.folder() +
                                "/KKestoMainForm.sock: " + std::strerror(c->stale ? ECONNREFUSED : ENOENT) + "\n";
        EXPECT_NE(trace.find(why), std::string::npos) << trace;
        // A second start leaves the first one's files alone.
        EXPECT_EQ(fs::exists(stage.runtime / "kesto" / "KKestoMainForm.sock"), c->stale);
    }
}

TEST(SecondStart, MissingCefFolderEndsBeforeTheLock) {
    Stage stage;
    fs::remove_all(stage.module / "cef");
    Child child = StartChild({{}, stage.Env(), {}});
    EXPECT_EQ(ReadToEnd(child.output), "");
    EXPECT_EQ(WaitExit(child.pid), 0);
    EXPECT_EQ(kesto::test::read_file(stage.report / "missing.txt"), "请解压Cef.rar压缩包|提示\n");
    EXPECT_FALSE(fs::exists(stage.runtime / "kesto" / platform::kSingleInstanceLockName));
}

TEST(BrowserStart, RelaunchesItselfOutOfTheBrowsersReach) {
    // The relaunched copy is this test's grandchild: adopt it when its parent ends.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    Stage stage;
    const std::string message = "{\"message\":\"abc\"}";
    Child original = StartChild({{"chrome-extension://x/"}, stage.Env(), platform::EncodeExtensionFrame(message),
                                 /*own_group=*/true});
    // Nothing ever reaches the browser's end of standard output; the copy does not hold it.
    EXPECT_EQ(ReadToEnd(original.output), "");
    EXPECT_EQ(WaitExit(original.pid), 0);
    // What the browser does when the port closes.
    ::kill(-original.pid, SIGKILL);

    platform::WindowDirectory directory(stage.folder());
    ASSERT_TRUE(kesto::test::WaitUntil([&] { return bool(directory.Find(kMainFormClassName)); }));
    platform::SingleInstance probe(stage.folder());
    EXPECT_EQ(probe.Acquire(), platform::SingleInstance::Outcome::kSecond);

    WindowRecord report;
    report.message = kReportMessage;
    EXPECT_EQ(directory.Send(kMainFormClassName, report), 1);
    std::istringstream status(kesto::test::read_file(stage.report / "status.txt"));
    pid_t pid = 0, sid = 0;
    std::string command, payload;
    status >> pid >> sid;
    status.ignore();
    std::getline(status, command);
    std::getline(status, payload);
    EXPECT_NE(pid, original.pid);
    EXPECT_EQ(sid, pid);  // a session of its own
    EXPECT_EQ(command, "chrome-extension://x/");
    EXPECT_EQ(payload, message);

    WindowRecord quit;
    quit.message = kQuitMessage;
    EXPECT_EQ(directory.Send(kMainFormClassName, quit), 1);
    EXPECT_EQ(WaitExit(pid), 0);
    EXPECT_FALSE(directory.Find(kMainFormClassName));
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// --- The routine in this process -----------------------------------------------------------------

TEST(StartRoutine, StartsAndStopsTheWorkersInOrder) {
    Stage stage;
    vux_comp::CefManager::GetInstance()->SetModuleDirectoryForTesting(vbase::Utf8ToUtf16(stage.module.string() + "/"));
    ScopedEnv runtime("XDG_RUNTIME_DIR", stage.runtime.string());
    // A copy already relaunched, whose browser never writes and never closes its end.
    ScopedEnv relaunched(kExtensionRelaunchVariable, "1");
    int input[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    AppConfig::instance().set("statistics_origin", "127.0.0.1:1");

    std::vector<std::string> started, stopped;
    StartOptions options;
    options.input_fd = input[0];
    options.output_fd = -1;
    options.on_worker = [&](const std::string& event, const std::string& name) {
        (event == "start" ? started : stopped).push_back(name);
    };
    const char* argv[] = {"kesto", "chrome-extension://a/"};
    // A user's loose umask: what the run creates is private all the same.
    const mode_t user_mask = ::umask(022);
    const auto modes_before = kesto::test::ModesBelow(kesto::test::UserFolders());
    EXPECT_EQ(RunStartRoutine(2, argv, [] { return std::make_unique<TestMainThread>(""); }, options), 0);
    const auto modes_after = kesto::test::ModesBelow(kesto::test::UserFolders());
    const mode_t mask = ::umask(user_mask);
    EXPECT_EQ(mask, 0077u);
    EXPECT_GT(modes_after.size(), modes_before.size());
    // The autostart entry and the browsers' host manifests are read by other programs.
    const auto open = kesto::test::NewEntriesOpenToOthers(modes_before, modes_after, {"/autostart", "/NativeMessagingHosts"});
    EXPECT_TRUE(open.empty()) << open.size() << " entries, e.g. " << (open.empty() ? "" : open[0]);

    const std::vector<std::string> start_order = {
        "receiveMsgThread", "asio", "noteasio", "clockasio", "clockcheckasio", "clockstaticasio", "clocklogasio",
        "checkBillResource", "billTaskThread", "deskClockinTaskThread", "osTaskThread", "deskWidgetTaskThread",
        "noticeTaskThread", "softRecommendTaskThread", "sendMsgThread", "chromeResourceDownLoadThread", "xnet",
        "file_io", "stastics"};
    const std::vector<std::string> stop_order = {
        "asio", "xnet", "stastics", "noteasio", "clockasio", "clockcheckasio", "clockstaticasio", "clocklogasio",
        "checkBillResource", "billTaskThread", "deskClockinTaskThread", "osTaskThread", "deskWidgetTaskThread",
        "noticeTaskThread", "softRecommendTaskThread", "sendMsgThread", "receiveMsgThread",
        "chromeResourceDownLoadThread"};
    EXPECT_EQ(started, start_order);
    EXPECT_EQ(stopped, stop_order);
    ASSERT_TRUE(worker_thread(Worker::kFileIo));
    EXPECT_TRUE(worker_thread(Worker::kFileIo)->IsRunning());
    EXPECT_FALSE(worker_thread(Worker::kReceiveMsgThread)->IsRunning());
    EXPECT_FALSE(worker_thread(Worker::kAsio));
    EXPECT_FALSE(worker_thread(Worker::kXnet));
    EXPECT_EQ(ExtensionMessageReader::instance().status(), platform::ExtensionFrame::Status::kStopped);
    EXPECT_EQ(get_launch_command(), "chrome-extension://a/");
    EXPECT_TRUE(started_by_extension());
    // The log and the settings are in place, and the lock is free again.
    EXPECT_TRUE(fs::exists(fs::path(std::getenv("APPDATA")) / "kesto" / "gen_cfg.json") ||
                fs::exists(fs::path(std::getenv("APPDATA")) / "kesto" / "sid.txt"));
    platform::SingleInstance after(stage.folder());
    EXPECT_EQ(after.Acquire(), platform::SingleInstance::Outcome::kFirst);
    ::close(input[0]);
    ::close(input[1]);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("KESTO_STARTUP_CHILD")) return ChildMain(argc, argv);
    kesto::test::setup_environment();
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    kesto::test::teardown_environment();
    return rc;
}
