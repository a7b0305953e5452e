#pragma once
// The start routine: every start of the program runs it once from main().
//
// It prepares the process, starts the embedded browser, makes the application one instance per
// user (a second start hands its command line, or the browser extension's message, to the
// running main window and ends), loads the settings and the small configuration files, starts
// the 19 named workers, runs the UI thread on the calling thread and, when its loop ends, stops
// the workers and shuts down in a fixed order. It returns 0 on every path.
//
// The UI thread is a parameter: the routine builds it with `make_main_thread` once the workers
// run and runs it with the UI loop (RunOnCurrentThread). Its Init registers thread 0 and
// creates the main window, which publishes itself as kMainFormClassName in the window directory
// (platform/window_directory.h) so that a second start finds it.
//
// A first instance started by the browser (its command line names "chrome-extension") is killed
// by the browser when the extension's port closes. Unless it is itself such a copy, it reads the
// message, gives the lock up, starts a copy of the program in a new session with the same
// arguments and the same message on its standard input, and returns; the copy runs as the first
// instance.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "bridge/host.h"

namespace vbase {
class FrameworkThread;
}

// The class name the main window is found by.
inline constexpr char kMainFormClassName[] = "KKestoMainForm";
// Set in the environment of the copy a start by the browser makes of itself.
inline constexpr char kExtensionRelaunchVariable[] = "KESTO_EXTENSION_RELAUNCHED";
// How long a start by the browser waits for the message before it goes on without it.
inline constexpr int kExtensionMessageWaitMs = 3000;

// The workers are the process's named loops (bridge::Loop) but thread 0 and the browser's
// stand-ins; their threads bear the loops' names.
using Worker = bridge::Loop;
inline constexpr int kWorkerCount = 19;
inline constexpr std::array<Worker, kWorkerCount> kWorkerStartOrder = {
    Worker::kReceiveMsgThread,  Worker::kAsio,
    Worker::kNoteAsio,          Worker::kClockAsio,
    Worker::kClockCheckAsio,    Worker::kClockStaticAsio,
    Worker::kClockLogAsio,      Worker::kCheckBillResource,
    Worker::kBillTaskThread,    Worker::kDeskClockinTaskThread,
    Worker::kOsTaskThread,      Worker::kDeskWidgetTaskThread,
    Worker::kNoticeTaskThread,  Worker::kSoftRecommendTaskThread,
    Worker::kSendMsgThread,     Worker::kChromeResourceDownLoadThread,
    Worker::kXnet,              Worker::kFileIo,
    Worker::kStastics,
};
constexpr bool is_worker(bridge::Loop loop) {
    return loop != bridge::Loop::kUI && loop != bridge::Loop::kBrowserUi &&
           loop != bridge::Loop::kBrowserFile;
}

// The thread's name ("receiveMsgThread", "asio", ...).
const char* worker_name(Worker worker);
// The worker's thread object: none before the routine made it, and none for "asio" and "xnet"
// after the shutdown destroyed them.
vbase::FrameworkThread* worker_thread(Worker worker);

using MainThreadFactory = std::function<std::unique_ptr<vbase::FrameworkThread>()>;

struct StartOptions {
    // Where the browser's message is read from.
    int input_fd = 0;
    // Pointed at /dev/null once the message is read (-1: left alone).
    int output_fd = 1;
    // Told of each worker start and stop, in order ("start" or "stop", the worker's name).
    std::function<void(const std::string& event, const std::string& name)> on_worker;
};

int RunStartRoutine(int argc, const char* const* argv, const MainThreadFactory& make_main_thread,
                    const StartOptions& options = {});
