#pragma once
// Runs registered page functions without a browser, against the real model layer.
//
//   BridgeHarness h({bridge::RegisterKestoFunctions});
//   CallResult r = h.call("set_host", R"({"host":"a.com:443"})");
//   EXPECT_EQ(r.reply_count, 1);
//   EXPECT_TRUE(r.flag);
//   EXPECT_EQ(r.json["ec"], 0);
//
// Threads: a real UI loop (GLib pump) registered as thread 0, and a real worker thread per loop a
// group asks for (started on first use). The groups are registered on thread 0 through their real
// Register...Functions, into a name table that keeps the first registration of a name.
// call() posts the handler call to thread 0, as the page bridge does, then settles: barrier tasks
// on every loop, round after round, until a round in which no task of the code ran. Only
// immediate tasks are waited for. A wait gives up when the code has not moved for the bound (a
// minute unless set_call_bound), or at the longest (five minutes, within ctest's limit).
//
// Effects recorded while a call runs come back in its CallResult: window messages (payloads
// decoded through the AppMessage table and freed), page-function calls, main-window operations,
// pauses and trace text. The model is the real one over the program's data folder
// (`data_dir()`, under the test home); the current user is process-wide and survives from one
// harness to the next.
// One harness at a time per program.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "base/messages/app_message.h"
#include "base/closure.h"
#include "bridge/host.h"
#include "bridge/params.h"
#include "bridge/styled_text.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace bridge_test {

// A reply or parameter text as the frame parses it (null when it does not parse).
inline Json::Value parse(const std::string& text) {
    Json::Value v;
    bridge::ParseJson(text, v);
    return v;
}

// A value as the styled writer writes it into a reply.
inline std::string text_of(const Json::Value& v) { return bridge::StyledText::Text(v); }

// The text of the exception `f` throws ("" when none): tests take the JSON library's refusal
// texts from the installed library this way, never as literals.
template <class F>
std::string ExceptionText(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A group's registration, e.g. bridge::RegisterKestoFunctions.
using GroupFn = std::function<void(bridge::Registrar&, bridge::Host&)>;

// One window message posted through the host.
struct RecordedMessage {
    bridge::Target target;
    uint32_t msg = 0;
    std::string name;  // "UM_SET_MASK"; "" for a value outside the AppMessage table
    app_messages::Decoded wparam;
    app_messages::Decoded lparam;
    std::string thread;  // loop name of the posting thread ("ui", "noteasio", ...)
    int64_t seq = 0;     // order among all effects and replies of the harness
};

// One page-function call through the host.
struct PageCall {
    std::string name;
    std::string text;    // the parameter text as passed
    Json::Value param;   // parsed (null when it does not parse)
    std::string thread;
    int64_t seq = 0;
};

// One main-window operation: "ShowToast" (args: the text as UTF-8), "ShowWithoutFocusOrHide"
// (null), "ShowGuideIfFirstRun" (the id), "ApplyLineLayout" (the layout), "OpenFileDialog"
// ({"title", "filters": [[name, patterns]...]}), "SaveFileDialog" (the same plus "name"),
// "BrowseForFolder" ({"title"}), "OpenWebLink" (the url), "OpenFolder" (the path),
// "SetPageLoaded", "SetPageReady", "UpdateWindow", "RedirectStartPage", "ReadClipboardFiles",
// "GetSoftList" (null), "ShowMask", "SetWidgetSwitch", "ShowDeskWidget" (the flag),
// "OpenThirdPartyLogin" ({"html", "cx", "cy"}), "RunSoft" (the id, recorded when the run ends),
// "RegisterHideShowHotKey" (on), "SetUpdateDownload" (null), "PostUpdateProgress" ({"cur",
// "total"}), "PostSwitchToMain" (null), "GetWindowRect" (null), "MoveWindow" ([x, y, width,
// height, repaint]), and the host's "RunElevated" ({"program", "parameters", "show"}).
struct WindowOp {
    std::string name;
    Json::Value args;
    std::string thread;
    int64_t seq = 0;
};

// One transfer started through the host's transfers(): what the group asked for.
struct TransferRecord {
    // "Download", "DownloadPlain", "DownloadResource", "UploadResource", "UploadThumb",
    // "QueryUpdate", "DownloadUpdate".
    std::string kind;
    std::string url;       // Download, DownloadPlain, DownloadUpdate
    std::string path;      // the save path or the uploaded file
    std::string token;     // the access token
    std::string resource;  // the resource name (DownloadResource) or id (UploadThumb)
    std::string md5;       // DownloadUpdate
    int32_t task_id = 0;   // UploadResource
    bool has_progress = false;
    bool cancelled = false;  // the handle's Cancel() was called
    bool completed = false;
    std::string thread;      // the starting thread's loop name
    int64_t seq = 0;
};

struct CallResult {
    bool replied = false;
    int reply_count = 0;       // must be 1 for every call (0 only when the window has gone)
    bool flag = false;         // of the first reply
    std::string text;          // of the first reply
    Json::Value json;          // `text` parsed (null when it does not parse)
    std::string reply_thread;  // loop name of the thread the reply ran on; "ui" is thread 0
    int64_t reply_seq = 0;     // of the first reply, in the order of the effects' `seq`
    // Tasks the code under test ran per loop name during the call (the harness's own call and
    // barrier tasks not counted): a worker row shows {"noteasio": 1, "ui": 1}.
    std::map<std::string, int> loops_used;
    std::string trace;         // trace text captured during the call
    std::vector<RecordedMessage> messages;
    std::vector<PageCall> page_calls;
    std::vector<WindowOp> window_ops;
    std::vector<int> sleeps;   // milliseconds asked for through the host
    std::vector<TransferRecord> transfers;  // started during the call
};

class BridgeHarness;

// The host's transfers in a harness: nothing goes to the network. Each start is recorded as
// pending until a test completes it; the completion then runs on the harness's "browser-ui"
// loop. The checksum is real (browser/transfer's check) and runs on "browser-file" at once.
class FakeTransfers {
public:
    // Every transfer started so far, in order (completed ones included).
    std::vector<TransferRecord> all() const;
    // The transfers not yet completed, in order.
    std::vector<TransferRecord> pending() const;
    // Runs the completion of pending transfer `index` (0: the oldest) with (code, text) on
    // "browser-ui" and settles. The replies and effects meanwhile come back (`replied` and the
    // reply fields then describe the first reply of any earlier call that arrived).
    CallResult complete(int32_t code, const std::string& text, size_t index = 0);
    // Reports progress of pending transfer `index` on "browser-ui" and settles.
    CallResult progress(int64_t current, int64_t total, size_t index = 0);
    // From now on starts are refused, as when the browser's UI thread does not run.
    void set_refused(bool refused);

private:
    friend class BridgeHarness;
    explicit FakeTransfers(BridgeHarness* harness) : harness_(harness) {}
    BridgeHarness* harness_;
};

class BridgeHarness {
public:
    explicit BridgeHarness(std::vector<GroupFn> groups = {});
    ~BridgeHarness();
    BridgeHarness(const BridgeHarness&) = delete;
    BridgeHarness& operator=(const BridgeHarness&) = delete;

    // Calls `name` with `params` and returns once everything it set off has run. A name nobody
    // registered is answered false {"message":"Function does not exist."} without running anything.
    CallResult call(const std::string& name, const std::string& params);
    // Posts the call to thread 0 and returns at once; the returned counter counts its replies
    // (its other effects go to the next call), and `on_reply` gets each (flag, text) first, on
    // the replying thread. For ordering and shutdown tests.
    using ReplySink = std::function<void(bool flag, const std::string& text)>;
    std::shared_ptr<std::atomic<int>> call_no_wait(const std::string& name, const std::string& params,
                                                   ReplySink on_reply = nullptr);
    // Waits until every loop is idle (bounded); false when the bound was hit.
    bool settle();
    // How long a wait lets the code stand still (default a minute; raise it for huge inputs under
    // sanitizers, where one task alone waits that long), and how long it waits at most while the
    // code keeps moving (loops that post work for ever never settle).
    void set_call_bound(std::chrono::milliseconds bound,
                        std::chrono::milliseconds most = std::chrono::minutes(5));

    // The registered names in registration order.
    std::vector<std::string> names() const;
    // The window goes: its weak flag expires, registered functions no longer run.
    void expire_window();
    // Stops thread 0 (its registration ends; later hand-backs are dropped).
    void stop_ui_thread();
    // Runs `task` on the loop as a harness task (not counted in loops_used); `wait` blocks until
    // it has run.
    void run_on(bridge::Loop loop, vbase::Closure task, bool wait = true);
    // Waits (bounded) until each of `loops` has run what thread 0 posted to it so far: every call
    // sent until now has reached its loop there (run, or put off). False when the bound was hit.
    bool reached(const std::vector<bridge::Loop>& loops);
    // The fake main window's own state. A drop onto the page replaces the dropped-file list.
    void drop_files(std::vector<std::string> paths);
    // A clipboard change at `time` (epoch seconds): the clipboard list is emptied, and what
    // ReadClipboardFiles then finds is `offer`'s paths (folders on disk left out), or an
    // unreadable clipboard (nothing).
    void clipboard_changed(int64_t time, std::optional<std::vector<std::string>> offer);
    void set_signed_in(bool signed_in);
    // The host is the login window (scene `login_scene`) or a QQ/WeChat window of either kind:
    // its own operations are recorded as "OpenQQWechatWindow" ({"html", "cx", "cy"}),
    // "CloseQQWechatWindow" and "CloseWindow" (null). By default the host is the main window.
    enum class OwnWindow { kLogin, kQQWechatLogin, kQQWechatBinding };
    void set_own_window(OwnWindow kind, int32_t login_scene = 0);
    // The "btn_widget" check box (default: cleared).
    void set_widget_switch(bool selected);
    bool widget_switch() const;
    bool page_loaded() const;
    bool page_ready() const;
    // What the recommendation service lists.
    void set_soft_list(Json::Value list);
    // While held, a run of a recommendation does not end until the runs are let go.
    void hold_soft_runs(bool held);
    // Waits (bounded) until `count` runs have started since the harness was made.
    bool wait_soft_runs_started(int count);
    // Target windows that do not exist refuse posts (the payload is freed).
    void set_target_exists(bridge::Target target, bool exists);
    // From now on messages `msg` are recorded and then handed to `taker` with their payloads,
    // which it owns as their receiver does (null: freed again, the default).
    using MessageTaker = std::function<void(uintptr_t wparam, intptr_t lparam)>;
    void take_messages(uint32_t msg, MessageTaker taker);
    // The next ApplyLineLayout throws std::runtime_error(text) after storing the layout ("": no).
    void set_layout_error(const std::string& text);
    // What the file and folder dialogs answer from now on: a path, or nothing (cancelled; the
    // default).
    void set_dialog_answer(std::optional<std::string> path);
    // Turning the hide/show hot key on fails with `text` from now on ("": succeeds, the default).
    void set_hot_key_error(const std::string& text);
    // The elevated start fails with this errno from now on (0: it starts, the default; 1223: the
    // user refused).
    void set_launcher_error(int error);
    // The main window's frame that GetWindowRect answers (MoveWindow changes it); at the start
    // {100, 50, 1100, 750}.
    void set_window_rect(bridge::MainWindowPort::Rect rect);
    // The line layout last stored by ApplyLineLayout.
    Json::Value stored_layout() const;
    // Pauses asked for through the host really sleep (default: recorded only).
    void use_real_sleep();
    // Whether call() captures the trace (default: yes). Without it the sink stays off, as in the
    // product, and CallResult::trace is empty.
    void set_trace_capture(bool on);
    // The host's fault hook: `fault` runs first inside the frame's guard of every body and
    // completion handed on from now on, also of those handed on earlier (null: none, the default).
    using WorkFault = void (*)();
    void set_work_fault(WorkFault fault);

    bridge::Host& host();
    // The recorded transfers (see FakeTransfers).
    FakeTransfers& transfers() { return transfers_; }
    // The window operations recorded outside any call (e.g. progress of real transfers after
    // their call returned), taken out.
    std::vector<WindowOp> take_window_ops();
    // Transfers go to `real` from now on (e.g. the application's BrowserTransfers over running
    // transfer threads); null returns to the recorded ones.
    void use_transfers(std::shared_ptr<bridge::Transfers> real);
    // Waits (bounded) until `count` replies of earlier calls have arrived since the harness
    // started (or since the last take_late_replies) and returns them.
    std::vector<CallResult> wait_late_replies(size_t count,
                                              std::chrono::milliseconds bound = kesto::test::kStateWait);
    // The process log of this harness's life (a fresh file; do not make another LogCapture).
    const kesto::test::LogCapture& log() const { return log_; }
    // The program's data folder, set as user_data_dir by every harness at its start.
    const std::string& data_dir() const { return data_dir_; }

    struct State;

private:
    friend class FakeTransfers;
    // Runs `start` and settles; collects the effects meanwhile and the replies of call `call_id`
    // (0: of any call).
    CallResult collect(const std::function<void()>& start, int64_t call_id);

    kesto::test::LogCapture log_;
    std::shared_ptr<State> state_;
    std::string data_dir_;
    FakeTransfers transfers_{this};
};

}  // namespace bridge_test
