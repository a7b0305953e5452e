#include "app/startup/start_routine.h"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/app_identity.h"
#include "base/config/cached_json_config.h"
#include "base/config/user_info_store.h"
#include "app/console_log.h"
#include "app/data_move/user_data_move.h"
#include "base/messages/app_message.h"
#include "app/startup/extension_host.h"
#include "app/startup/launch_state.h"
#include "base/framework_thread.h"
#include "base/logger.h"
#include "base/string_util.h"
#include "browser/engine/cef_manager.h"
#include "browser/transfer/download_tasks.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "model/statistics_upload.h"
#include "platform/crash_handler.h"
#include "platform/extension_frame.h"
#include "platform/file_stream.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/heap_policy.h"
#include "platform/paths.h"
#include "platform/private_files.h"
#include "platform/single_instance.h"
#include "platform/trace.h"
#include "platform/window/services.h"
#include "platform/window/window_defs.h"
#include "platform/window_directory.h"

extern char** environ;

namespace {

// "file_io" is never stopped: records posted late still find a loop.
constexpr std::array<Worker, kWorkerCount - 1> kStopOrder = {
    Worker::kAsio,
    Worker::kXnet,
    Worker::kStastics,
    Worker::kNoteAsio,
    Worker::kClockAsio,
    Worker::kClockCheckAsio,
    Worker::kClockStaticAsio,
    Worker::kClockLogAsio,
    Worker::kCheckBillResource,
    Worker::kBillTaskThread,
    Worker::kDeskClockinTaskThread,
    Worker::kOsTaskThread,
    Worker::kDeskWidgetTaskThread,
    Worker::kNoticeTaskThread,
    Worker::kSoftRecommendTaskThread,
    Worker::kSendMsgThread,
    Worker::kReceiveMsgThread,
    Worker::kChromeResourceDownLoadThread,
};

std::mutex g_workers_lock;
// One object per worker; a stopped worker's object stays until the process ends (or the next
// start routine in the same process replaces it). Never destroyed: "file_io" and a reader that
// a second start gave up on still run while the process exits.
auto& g_workers = *new std::array<std::unique_ptr<vbase::FrameworkThread>, bridge::kLoopCount>;  // g_workers_lock

size_t Index(Worker worker) { return static_cast<size_t>(worker); }

// The worker's object, new unless it is a "file_io" left running by an earlier start in this
// process, which goes on serving; `to_start` tells whether its thread still has to start.
vbase::FrameworkThread* MakeWorker(Worker worker, const StartOptions& options, bool& to_start) {
    vbase::FrameworkThread* thread;
    {
        std::lock_guard<std::mutex> guard(g_workers_lock);
        auto& slot = g_workers[Index(worker)];
        to_start = !(worker == Worker::kFileIo && slot && slot->IsRunning());
        if (to_start) slot = std::make_unique<vbase::FrameworkThread>(worker_name(worker));
        thread = slot.get();
    }
    if (options.on_worker) options.on_worker("start", worker_name(worker));
    return thread;
}

vbase::FrameworkThread* StartWorker(Worker worker, const StartOptions& options) {
    bool to_start = false;
    vbase::FrameworkThread* thread = MakeWorker(worker, options, to_start);
    if (to_start) thread->Start();
    return thread;
}

void StopWorker(Worker worker, const StartOptions& options) {
    if (options.on_worker) options.on_worker("stop", worker_name(worker));
    if (vbase::FrameworkThread* thread = worker_thread(worker)) thread->Stop();
}

void DestroyWorker(Worker worker) {
    std::unique_ptr<vbase::FrameworkThread> gone;
    std::lock_guard<std::mutex> guard(g_workers_lock);
    gone = std::move(g_workers[Index(worker)]);
}

// GLib (and so GTK and WebKit) writes some of its messages to standard output, which belongs to
// the browser extension: all of them go to standard error.
GLogWriterOutput WriteGLibLog(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    const char* domain = nullptr;
    for (gsize i = 0; i < count; ++i) {
        if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
    }
    // Debug and info messages stay as quiet as GLib keeps them (G_MESSAGES_DEBUG).
    if (g_log_writer_default_would_drop(level, domain)) return G_LOG_WRITER_HANDLED;
    gchar* text = g_log_writer_format_fields(level, fields, count, FALSE);
    std::fprintf(stderr, "%s\n", text);
    g_free(text);
    return G_LOG_WRITER_HANDLED;
}

void PrintToStderr(const gchar* text) { std::fputs(text, stderr); }

void PrepareProcess() {
    // Before the engine or any thread: whatever the program, its engine's processes and the
    // libraries it uses create is the user's alone. Files meant for other programs get their
    // mode explicitly (platform/private_files.h).
    ::umask(0077);
    ::signal(SIGPIPE, SIG_IGN);
    static std::once_flag once;
    std::call_once(once, [] {
        // Before any thread: long replies reuse freed memory instead of faulting it in anew.
        platform::KeepFreedMemory();
        g_log_set_writer_func(WriteGLibLog, nullptr, nullptr);
        g_set_print_handler(PrintToStderr);
    });
}

std::string ExecutableFolder() { return platform::ExecutableFolder(); }

void EmptyCefTemp() {
    const std::string folder = ExecutableFolder();
    if (folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder + "/cef_temp", ignored);
}

// Sends one record to the running main window and waits for it to be handled.
void SendToMainForm(const platform::WindowDirectory& directory, const platform::WindowRecord& record) {
    if (!directory.Send(kMainFormClassName, record)) {
        platform::Trace("Singleton App: the running window did not answer\n");
    }
}

// The second start: the running main window gets what this start was for, then comes to front.
// How long a start waits for the instance that holds the lock to show its window or to end.
constexpr auto kHolderWait = std::chrono::seconds(10);

// The lock is held, but the holder may be starting (its window not offered yet) or quitting
// (its window gone, the lock held for its last second): waits, bounded, until its window is
// there (kSecond) or the lock is free (the outcome of taking it).
platform::SingleInstance::Outcome WaitForHolder(platform::SingleInstance& instance,
                                                const platform::WindowDirectory& directory) {
    const auto end = std::chrono::steady_clock::now() + kHolderWait;
    while (!directory.Find(kMainFormClassName)) {
        const platform::SingleInstance::Outcome outcome = instance.Acquire();
        if (outcome != platform::SingleInstance::Outcome::kSecond) return outcome;
        if (std::chrono::steady_clock::now() >= end) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return platform::SingleInstance::Outcome::kSecond;
}

void HandOver(const platform::WindowDirectory& directory) {
    platform::Trace("Singleton App: App Is Already Running!\n");
    if (started_by_extension()) {
        ExtensionMessageReader& reader = ExtensionMessageReader::instance();
        reader.WaitDone(std::chrono::milliseconds(kExtensionMessageWaitMs));
        reader.Stop();
    }
    const std::string unreachable = directory.WhyNotFound(kMainFormClassName);
    if (!unreachable.empty()) {
        // Neither a window nor the end of the instance that holds the lock: the user hears why
        // nothing opens.
        platform::Trace("Singleton App: the running instance does not answer: " + unreachable + "\n");
        if (platform::gtk::Initialize())
            platform::MessageBox(platform::WindowHandle{}, u"Tovani便签已在运行，但暂时没有响应，请稍后再打开。", u"Tovani便签",
                                 platform::MB_OK | platform::MB_ICONINFORMATION);
        return;
    }
    const std::string command = get_launch_command();
    const std::string payload = pending_extension_payload();
    platform::WindowRecord record;
    record.message = UM_ACTIVATE_INSTANCE;
    if (command == "-todo") {
        record.lparam = 2;
        SendToMainForm(directory, record);
    } else if (command == "-note") {
        record.lparam = 3;
        SendToMainForm(directory, record);
    } else if (!started_by_extension()) {
        SendToMainForm(directory, record);
    } else if (!payload.empty()) {
        platform::WindowRecord copy;
        copy.message = platform::WM_COPYDATA;
        copy.wparam = 4;
        copy.copy_data = platform::WindowCopyData{0, payload + std::string(1, '\0')};
        SendToMainForm(directory, copy);
    }
    platform::WindowRecord restore;
    restore.message = platform::WM_SYSCOMMAND;
    restore.wparam = platform::SC_RESTORE;
    restore.lparam = 1;
    SendToMainForm(directory, restore);
}

// The browser kills the host's whole process group when the port closes: the application goes
// on in a copy of its own session that gets the same message on its standard input. False when
// the copy did not start.
bool Relaunch(int argc, const char* const* argv) {
    ExtensionMessageReader& reader = ExtensionMessageReader::instance();
    reader.WaitDone(std::chrono::milliseconds(kExtensionMessageWaitMs));
    reader.Stop();
    std::string frame;
    switch (reader.status()) {
        case platform::ExtensionFrame::Status::kMessage:
            frame = platform::EncodeExtensionFrame(pending_extension_payload());
            break;
        case platform::ExtensionFrame::Status::kEmpty:
            frame = platform::EncodeExtensionFrame("");
            break;
        default:
            break;
    }
    const std::string executable = platform::ExecutablePath();
    int input[2];
    if (executable.empty() || ::pipe2(input, O_CLOEXEC) != 0) {
        platform::Trace("extension start: the program cannot start its copy\n");
        return false;
    }
    std::vector<std::string> env_texts;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, kExtensionRelaunchVariable, std::strlen(kExtensionRelaunchVariable)) == 0 &&
            (*entry)[std::strlen(kExtensionRelaunchVariable)] == '=') {
            continue;
        }
        env_texts.emplace_back(*entry);
    }
    env_texts.push_back(std::string(kExtensionRelaunchVariable) + "=1");
    std::vector<char*> env;
    for (auto& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) args.push_back(const_cast<char*>(argv[i]));
    if (args.empty()) args.push_back(const_cast<char*>(executable.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    if (rc != 0) {
        platform::Trace(std::string("extension start: the copy did not start: ") + std::strerror(rc) + "\n");
    } else {
        size_t written = 0;
        while (written < frame.size()) {
            const ssize_t n = ::write(input[1], frame.data() + written, frame.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
    }
    ::close(input[1]);
    return rc == 0;
}

}  // namespace

const char* worker_name(Worker worker) { return bridge::LoopName(worker); }

vbase::FrameworkThread* worker_thread(Worker worker) {
    std::lock_guard<std::mutex> guard(g_workers_lock);
    return g_workers[Index(worker)].get();
}

int RunStartRoutine(int argc, const char* const* argv, const MainThreadFactory& make_main_thread,
                    const StartOptions& options) {
    PrepareProcess();

    // 1. The reader's thread exists before anything else.
    vbase::FrameworkThread* receive = StartWorker(Worker::kReceiveMsgThread, options);
    // 2.
    EmptyCefTemp();
    // 3.
    set_pending_extension_payload("");
    const CommandLine line = ParseCommandLine(JoinArguments(argc, argv));
    set_command_line(line);
    ExtensionMessageReader& reader = ExtensionMessageReader::instance();
    reader.Prepare(options.input_fd, options.output_fd);
    if (line.started_by_extension && receive->message_loop()) receive->message_loop()->Post(read_extension_message);
    // 4. Without the "cef" folder this ends the process.
    vux_comp::CefManager::GetInstance()->PrepareEnvironment();
    // 5. Nothing to initialise for OLE here.
    // 6.
    auto crash_context = std::make_unique<platform::CrashDumpContext>();
    platform::SetCrashDumpContext(crash_context.get());
    platform::InstallCrashHandler();
    // 7. The engine's web context needs the toolkit, and so a display: without one the
    // embedded browser cannot start.
    if (!platform::gtk::OpenDisplay()) {
        platform::Trace("start: cannot open the X display\n");
        return 0;
    }
    vux_comp::CefSettings settings;
    settings.locale = u"zh-CN";
    settings.windowless_rendering_enabled = 1;
    if (!vux_comp::CefManager::GetInstance()->Initialize(vbase::TempDirectory() + u"kesto_cef_temp/", settings)) {
        return 0;
    }
    // 8.
    platform::SingleInstance instance;
    platform::SingleInstance::Outcome outcome = instance.Acquire();
    platform::WindowDirectory directory(instance.folder());
    if (outcome == platform::SingleInstance::Outcome::kSecond) outcome = WaitForHolder(instance, directory);
    if (outcome != platform::SingleInstance::Outcome::kSecond && line.started_by_extension &&
        platform::GetEnv(kExtensionRelaunchVariable).empty()) {
        instance.Release();
        if (Relaunch(argc, argv)) return 0;
        // Without the copy this process keeps the message itself, and may be killed with the port.
        outcome = instance.Acquire();
        if (outcome == platform::SingleInstance::Outcome::kSecond) outcome = WaitForHolder(instance, directory);
    }
    if (outcome == platform::SingleInstance::Outcome::kSecond) {
        HandOver(directory);
        return 0;
    }
    if (outcome == platform::SingleInstance::Outcome::kFirst) directory.RemoveStale(kMainFormClassName);
    // 9.
    const std::string app_data = platform::AppDataFolder() + "/kesto";
    platform::CreatePrivateFolders(app_data);
    Logger::instance().setLogFileName(app_data + "/commonlog.txt");
    if (outcome == platform::SingleInstance::Outcome::kUnguarded) {
        LogSite("Common", LOG_LEVEL_WARN, "RunStartRoutine")
            .write("running without the single-instance lock: " + instance.error());
    }
    // 10.
    if (line.started_with_windows) {
        const std::string folder = ExecutableFolder();
        if (!folder.empty() && ::chdir(folder.c_str()) != 0) {
            // Ignored: the current folder only matters to relative paths nobody uses.
        }
    }
    // 11.
    AppIdentity::get_device_code();
    AppConfig::instance().load();
    // Before any store opens: a data move killed during its copy leaves no half copy behind.
    TakeBackUnfinishedDataMoves();
    UserInfoStore::load();
    BuryingPointConfig::load();
    QrCodeConfig::load();
    // 12.
    ConsoleLog::setup(AppConfig::instance().get_app_data_dir(), AppConfig::instance().get("log_level"));
    // 13. The stores ask for the data folder at each build: a data move changes the setting.
    ModelSettings model_settings;
    model_settings.user_data_dir = [] { return AppConfig::instance().get_user_data_dir(); };
    model_settings.app_data_dir = [] { return AppConfig::instance().get("app_data_dir"); };
    model_settings.bill_icon_dir = [] { return AppConfig::instance().get_bill_icon_dir(); };
    model_settings.statistics_origin = [] { return AppConfig::instance().get(kStatisticsOriginSetting); };
    model_settings.app_id = [] { return AppIdentity::get_appid(); };
    model_settings.app_channel = [] { return AppIdentity::get_channel(); };
    model_settings.user_record = [] { return UserInfoStore::get(); };
    model_settings.save_user_id = [](const std::string& id) { AppConfig::instance().set("uid", id); };
    model_settings.save_user_data_dir = [](const std::string& folder) {
        return AppConfig::instance().set_user_data_dir(folder);
    };
    init_model_instance(std::move(model_settings));
    // The attachment downloads' folder: the current user's, as the model layer has it.
    SetAppResourceDirProvider([] { return MExports::get_app_resource_dir(); });
    // 14. In the listed order, but side by side: each start waits for its thread's loop to run,
    // and on a busy machine eighteen such waits one after another hold up the first paint.
    {
        std::vector<std::thread> starters;
        vbase::FrameworkThread* file_io = nullptr;
        for (int i = 1; i < kWorkerCount; ++i) {
            const Worker worker = kWorkerStartOrder[i];
            bool to_start = false;
            vbase::FrameworkThread* thread = MakeWorker(worker, options, to_start);
            if (to_start) starters.emplace_back([thread] { thread->Start(); });
            if (worker == Worker::kFileIo) file_io = thread;
        }
        for (std::thread& starter : starters) starter.join();
        set_file_io_thread(file_io);
    }
    // What a library opened without close-on-exec (libcurl's wake-up pair among it) stays out
    // of the embedded browser's processes, which start with the first view.
    platform::MarkDescriptorsCloseOnExec();
    vbase::FrameworkThread* stastics = worker_thread(Worker::kStastics);
    set_statistics_thread(stastics);
    if (stastics->message_loop()) stastics->message_loop()->Post(post_app_running_statistic);
    // 15.
    ConsoleLog::write(kConsoleLogStartLine);
    // 16.
    std::unique_ptr<vbase::FrameworkThread> main_thread = make_main_thread();
    if (main_thread) main_thread->RunOnCurrentThread(vbase::MessageLoop::kUILoop);

    // Shutdown. A reader still waiting for the browser lets go first.
    reader.Stop();
    for (Worker worker : kStopOrder) StopWorker(worker, options);
    // An end without the main window's quit: usage events waiting for a held stat.db are kept.
    MExports::keep_statistics_before_exit();
    vux_comp::cef_shutdown();
    ConsoleLog::shutdown();
    DestroyWorker(Worker::kAsio);
    DestroyWorker(Worker::kXnet);
    instance.Release();
    main_thread.reset();
    return exit_status();
}
