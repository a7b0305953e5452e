/*
 * Stands in for the bridge's ports so that page functions can run without real windows. The fakes
 * keep almost nothing themselves: each holds a bare pointer to one State, where a window operation
 * leaves its record and where preset answers are read. State has the host, windows, registrar and
 * recording transfers as members, so it must outlive their use. Calls may come from several
 * threads, so most fields are read and written under mu, while the dropped and clipboard lists
 * have list_lock and the loops' threads have threads_mu.
 */
#pragma once
// What harness.cpp and harness_windows.cpp share: the harness's state and the host, windows,
// transfers and registrar that stand in for the program's around the page functions.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/closure.h"
#include "base/message_loop.h"
#include "base/weak_callback.h"
#include "bridge/host.h"
#include "tests/bridge/harness.h"

namespace bridge_test {

class HarnessThread;

// An operation that does something appends a WindowOp to State; some also change a field there.
// Plain queries such as WidgetSwitch, IsSignedIn, UpdateDownload and ClipboardPaths leave no
// record, so window_ops can't show that they were called. GetWindowRect and GetSoftList are
// queries that do get recorded.
class FakeMainWindow : public bridge::MainWindowPort {
public:
    // Only stores the pointer, so State can pass itself in while its later members are still
    // unbuilt.
    explicit FakeMainWindow(BridgeHarness::State* st) : st_(st) {}
    void ShowToast(const std::u16string& text) override;
    void ShowWithoutFocusOrHide() override;
    void ShowGuideIfFirstRun(const std::string& user_id) override;
    void ApplyLineLayout(const Json::Value& lines) override;
    void SetPageLoaded() override;
    void SetPageReady() override;
    void UpdateWindow() override;
    void ShowMask(bool show) override;
    void RedirectStartPage() override;
    bool WidgetSwitch() override;
    void SetWidgetSwitch(bool selected) override;
    void ShowDeskWidget(bool show) override;
    bool IsSignedIn() override;
    void OpenThirdPartyLogin(const std::string& html, int32_t cx, int32_t cy) override;
    std::vector<std::string> TakeDroppedFiles() override;
    bool ClipboardListEmpty() override;
    bool ReadClipboardFiles() override;
    std::vector<std::string> ClipboardPaths(int64_t& change_time) override;
    void GetSoftList(Json::Value& list) override;
    void RunSoft(int64_t id) override;
    std::optional<std::string> OpenFileDialog(const std::string& title,
                                              const std::vector<FileFilter>& filters) override;
    std::optional<std::string> SaveFileDialog(const std::string& title,
                                              const std::vector<FileFilter>& filters,
                                              const std::string& proposed_name) override;
    std::optional<std::string> BrowseForFolder(const std::string& title) override;
    void OpenWebLink(const std::string& url) override;
    void OpenFolder(const std::string& path) override;
    bool RegisterHideShowHotKey(bool on, std::string& error_text) override;
    void SetUpdateDownload(std::shared_ptr<bridge::TransferHandle> download) override;
    std::shared_ptr<bridge::TransferHandle> UpdateDownload() override;
    void PostUpdateProgress(int64_t current, int64_t total) override;
    void PostSwitchToMain() override;
    Rect GetWindowRect() override;
    void MoveWindow(int x, int y, int width, int height, bool repaint) override;

private:
    // One preset serves the open, save and folder dialogs alike.
    std::optional<std::string> dialog_answer();
    // Json::Value converts implicitly from strings and bools, so callers pass a plain value or a
    // built object.
    void record(const char* name, Json::Value args);
    BridgeHarness::State* st_;
};

// main_window and transfers return references and so must name an object; login_window and
// qq_wechat_window return pointers, which leaves room for a host without such a window.
class FakeHost : public bridge::Host {
public:
    explicit FakeHost(BridgeHarness::State* st) : st_(st) {}
    std::weak_ptr<vbase::WeakFlag> weak_flag() override;
    std::shared_ptr<vbase::MessageLoopProxy> loop(bridge::Loop loop) override;
    bool post_message(bridge::Target target, uint32_t msg, uintptr_t wparam,
                      intptr_t lparam) override;
    void call_page_function(const std::string& name, const std::string& json_utf8,
                            vux_comp::PageResultCallback on_result) override;
    void sleep_for(int milliseconds) override;
    bridge::MainWindowPort& main_window() override;
    bridge::Transfers& transfers() override;
    bool RunElevated(const std::string& program, const std::string& parameters, bool show) override;
    bridge::LoginWindowPort* login_window() override;
    bridge::QQWechatWindowPort* qq_wechat_window() override;
    vbase::Closure work_fault() override;

private:
    BridgeHarness::State* st_;
};

// The login and QQ/WeChat windows' own operations: recorded like the main window's.
class FakeOwnWindow : public bridge::LoginWindowPort, public bridge::QQWechatWindowPort {
public:
    explicit FakeOwnWindow(BridgeHarness::State* st) : st_(st) {}
    int32_t LoginScene() override;
    void OpenQQWechatWindow(const std::string& html, int32_t cx, int32_t cy) override;
    void CloseQQWechatWindow() override;
    Kind kind() override;
    void CloseWindow() override;

private:
    BridgeHarness::State* st_;
};

// A started transfer, kept until a test completes it.
struct FakeTransferEntry {
    TransferRecord record;
    bridge::TransferDone done;
    // Stays at add's default, {}, for starts that take no progress callback, such as Download or
    // QueryUpdate.
    bridge::TransferProgress progress;
};

// The inline starts fill in the record fields their arguments have, leave the others at their
// defaults and hand done to add without calling it. A test tells the starts apart by kind.
class RecordingTransfers : public bridge::Transfers {
public:
    explicit RecordingTransfers(BridgeHarness::State* st) : st_(st) {}
    bool Download(const std::string& save_path, const std::string& url, const std::string& access_token,
                  bridge::TransferDone done) override {
        TransferRecord r;
        r.kind = "Download";
        r.path = save_path;
        r.url = url;
        r.token = access_token;
        // Index 0 is a started transfer too, hence >= 0: the first entry gives true, and a
        // refusal's -1 gives false.
        return add(std::move(r), std::move(done)) >= 0;
    }
    bool DownloadPlain(const std::string& save_path, const std::string& url,
                       bridge::TransferDone done) override {
        // This start has no access token, so the record's token is left as constructed.
        TransferRecord r;
        r.kind = "DownloadPlain";
        r.path = save_path;
        r.url = url;
        return add(std::move(r), std::move(done)) >= 0;
    }
    bool DownloadResource(const std::string& resource_name, const std::string& access_token,
                          bridge::TransferDone done) override {
        TransferRecord r;
        r.kind = "DownloadResource";
        r.resource = resource_name;
        r.token = access_token;
        return add(std::move(r), std::move(done)) >= 0;
    }
    bool UploadResource(int32_t task_id, const std::string& file_path, const std::string& access_token,
                        bridge::TransferDone done) override {
        TransferRecord r;
        r.kind = "UploadResource";
        r.task_id = task_id;
        r.path = file_path;
        r.token = access_token;
        return add(std::move(r), std::move(done)) >= 0;
    }
    bool UploadThumb(const std::string& file_path, const std::string& resource_id,
                     const std::string& access_token, bridge::TransferDone done) override {
        TransferRecord r;
        r.kind = "UploadThumb";
        r.path = file_path;
        // Holds an id here but a name in DownloadResource, so read kind before comparing resource.
        r.resource = resource_id;
        r.token = access_token;
        return add(std::move(r), std::move(done)) >= 0;
    }
    bool QueryUpdate(const std::string& access_token, bridge::TransferDone done) override {
        TransferRecord r;
        r.kind = "QueryUpdate";
        r.token = access_token;
        return add(std::move(r), std::move(done)) >= 0;
    }
    // Gives back a handle instead of a bool so that the caller can cancel the download while it
    // runs; it also takes a progress callback, which the inline starts don't.
    std::shared_ptr<bridge::TransferHandle> DownloadUpdate(const std::string& url,
                                                           const std::string& expected_md5,
                                                           bridge::TransferProgress progress,
                                                           bridge::TransferDone done) override;
    bool CheckFileMd5(const std::string& path, const std::string& expected_md5,
                      std::function<void(bool match)> result) override;

    // The entry's index, or -1 when starts are refused.
    int add(TransferRecord record, bridge::TransferDone done, bridge::TransferProgress progress = {});

private:
    BridgeHarness::State* st_;
};

// Refers to its transfer by index rather than by address, since a vector of entries may move them
// as it grows. The index stays right only while entries are neither removed nor reordered. Handles
// are shared, so a copy may be kept for long, but st_ must not be used once State is gone.
class FakeTransferHandle : public bridge::TransferHandle {
public:
    FakeTransferHandle(BridgeHarness::State* st, size_t index) : st_(st), index_(index) {}
    void Cancel() override;

private:
    BridgeHarness::State* st_;
    size_t index_;
};

class FakeRegistrar : public bridge::Registrar {
public:
    explicit FakeRegistrar(BridgeHarness::State* st) : st_(st) {}
    bool Register(const std::string& name_utf8, vux_comp::NativeFunction fn) override;

private:
    BridgeHarness::State* st_;
};

// One reply of a call through the harness.
struct ReplyRecord {
    // Ids are counted from next_call_id, which starts at 1, so the default 0 comes before the
    // first call's id.
    int64_t call_id = 0;
    bool flag = false;
    std::string text;
    std::string thread;
    int64_t seq = 0;
    bool taken = false;  // handed to a test already
};

// Tests preset answers here and read the records back. Since std::mutex is not recursive, code
// holding mu must not call a helper that locks it, such as thread_name or a window's record.
struct BridgeHarness::State {
    // Out of line: the threads' class is complete in harness.cpp alone.
    State();
    // Deleting a HarnessThread through unique_ptr needs the complete class, so an inline
    // destructor would not compile where the class is only declared. Members are destroyed in
    // reverse order, the fakes before ui and workers, so no thread may still be using a fake when
    // the destructor's body ends.
    ~State();

    // Names the calling thread for a record. A thread that was never entered in thread_names is
    // reported as "main", whichever thread it is. Locks mu, so call it before taking that lock.
    std::string thread_name() {
        std::lock_guard<std::mutex> lock(mu);
        auto it = thread_names.find(std::this_thread::get_id());
        return it == thread_names.end() ? std::string("main") : it->second;
    }

    std::mutex mu;  // guards everything below that is not atomic or thread-confined
    std::map<std::thread::id, std::string> thread_names;
    std::map<std::string, int> counts;  // code tasks per loop name, cumulative
    std::atomic<int64_t> total_tasks{0};
    // Numbers are drawn without mu, so they are unique but records may be stored in another order:
    // one thread draws 4, a second draws 5 and pushes first, and window_ops then holds 5 before 4.
    // Sort by number, not by position, to get the order of effects.
    std::atomic<int64_t> next_seq{1};
    // The vector keeps order and duplicates, which the map below would lose, as it has one
    // function per name.
    std::vector<std::string> names;
    std::map<std::string, vux_comp::NativeFunction> functions;
    std::vector<RecordedMessage> messages;
    std::vector<PageCall> page_calls;
    std::vector<WindowOp> window_ops;
    std::vector<int> sleeps;
    std::set<bridge::Target> missing_targets;
    std::map<uint32_t, BridgeHarness::MessageTaker> takers;
    bool page_loaded = false;
    bool page_ready = false;
    bool widget_switch = false;
    bool signed_in = false;
    std::mutex list_lock;  // the window's list lock: the three below
    std::vector<std::string> dropped;
    std::vector<std::string> clipboard;
    int64_t clipboard_time = 0;
    // Read with list_lock held, like the lists above. An empty list is not the same as nothing:
    // reading then succeeds and adds no paths.
    std::optional<std::vector<std::string>> clipboard_offer;  // nothing: the clipboard is unreadable
    Json::Value soft_list{Json::arrayValue};
    // Whoever clears this must do so under mu and then notify soft_run_cv, or runs already waiting
    // sleep on.
    bool soft_runs_held = false;  // RunSoft waits until they are let go
    int soft_runs_started = 0;
    // Serves two kinds of waiter, so it needs notify_all: notify_one could wake one whose
    // condition is still false, and the other would miss the event.
    std::condition_variable soft_run_cv;  // a run started or the runs were let go
    // When not empty, ApplyLineLayout throws a runtime_error with this text.
    std::string layout_error;
    Json::Value layout;
    std::optional<std::string> dialog_answer;  // nothing: the dialogs are cancelled
    std::string hot_key_error;                 // "": registering succeeds
    std::shared_ptr<bridge::TransferHandle> update_download;
    int launcher_error = 0;                    // 0: the elevated start succeeds
    // The fault the host's hook runs (null: none); shared with the hooks the frame holds.
    std::shared_ptr<std::atomic<BridgeHarness::WorkFault>> work_fault =
        std::make_shared<std::atomic<BridgeHarness::WorkFault>>(nullptr);
    std::vector<ReplyRecord> replies;
    std::condition_variable replies_cv;  // a reply arrived
    int64_t next_call_id = 1;
    std::vector<FakeTransferEntry> transfer_entries;
    bool transfers_refused = false;
    std::shared_ptr<bridge::Transfers> real_transfers;  // set by the test's thread before calls
    // Left, top, right and bottom edges, not a size: this window is 1000 wide and 700 high.
    // MoveWindow keeps the same form.
    bridge::MainWindowPort::Rect window_rect{100, 50, 1100, 750};
    bool real_sleep = false;
    bool capture_trace = true;
    // In milliseconds, so one minute here and five minutes below; both are atomic and can be read
    // without mu.
    std::atomic<int64_t> bound_ms{60000};
    std::atomic<int64_t> most_ms{300000};

    std::mutex threads_mu;  // guards the threads and proxies
    std::unique_ptr<HarnessThread> ui;
    std::shared_ptr<vbase::MessageLoopProxy> ui_proxy;
    std::map<bridge::Loop, std::unique_ptr<HarnessThread>> workers;
    std::map<bridge::Loop, std::shared_ptr<vbase::MessageLoopProxy>> worker_proxies;

    vbase::WeakCallbackFlag window_flag;  // UI thread only
    FakeHost host;
    FakeMainWindow window;
    FakeOwnWindow own_window;
    std::optional<BridgeHarness::OwnWindow> own_kind;  // nothing: the host is the main window
    int32_t login_scene = 0;
    FakeRegistrar registrar;
    RecordingTransfers fake_transfers;
};

}  // namespace bridge_test
