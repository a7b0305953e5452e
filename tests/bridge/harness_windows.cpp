// The harness's stand-ins for the main window and the login and QQ/WeChat windows: each
// operation is recorded with its thread and its place among the call's effects.

#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/string_util.h"
#include "tests/bridge/harness_state.h"

namespace bridge_test {

// The op is complete before mu is taken because thread_name locks mu itself; with the lock_guard
// first, the thread would block on its own lock. For the same reason callers must not hold mu.
void FakeMainWindow::record(const char* name, Json::Value args) {
    WindowOp op{name, std::move(args), st_->thread_name(), st_->next_seq++};
    std::lock_guard<std::mutex> lock(st_->mu);
    st_->window_ops.push_back(std::move(op));
}

void FakeMainWindow::ShowToast(const std::u16string& text) {
    // Json strings are narrow, so the UTF-16 text is kept and compared as UTF-8.
    record("ShowToast", vbase::Utf16ToUtf8(text));
}
// A null Json::Value marks an operation that has no arguments.
void FakeMainWindow::ShowWithoutFocusOrHide() { record("ShowWithoutFocusOrHide", Json::Value()); }
void FakeMainWindow::ShowGuideIfFirstRun(const std::string& user_id) {
    record("ShowGuideIfFirstRun", user_id);
}
// The call is recorded and the layout stored even when the preset error makes it throw, so a test
// can check what was passed in a failing call.
void FakeMainWindow::ApplyLineLayout(const Json::Value& lines) {
    record("ApplyLineLayout", lines);
    std::string error;
    {
        std::lock_guard<std::mutex> lock(st_->mu);
        st_->layout = lines;
        error = st_->layout_error;
    }
    if (!error.empty()) throw std::runtime_error(error);
}

void FakeMainWindow::SetPageLoaded() {
    // Record and flag are written under separate locks, so another thread may see the op while
    // page_loaded is still false.
    record("SetPageLoaded", Json::Value());
    std::lock_guard<std::mutex> lock(st_->mu);
    st_->page_loaded = true;
}
void FakeMainWindow::SetPageReady() {
    record("SetPageReady", Json::Value());
    std::lock_guard<std::mutex> lock(st_->mu);
    st_->page_ready = true;
}
void FakeMainWindow::UpdateWindow() { record("UpdateWindow", Json::Value()); }
void FakeMainWindow::ShowMask(bool show) { record("ShowMask", show); }
void FakeMainWindow::RedirectStartPage() { record("RedirectStartPage", Json::Value()); }
bool FakeMainWindow::WidgetSwitch() {
    std::lock_guard<std::mutex> lock(st_->mu);
    return st_->widget_switch;
}
void FakeMainWindow::SetWidgetSwitch(bool selected) {
    record("SetWidgetSwitch", selected);
    std::lock_guard<std::mutex> lock(st_->mu);
    st_->widget_switch = selected;
}
void FakeMainWindow::ShowDeskWidget(bool show) { record("ShowDeskWidget", show); }
bool FakeMainWindow::IsSignedIn() {
    std::lock_guard<std::mutex> lock(st_->mu);
    return st_->signed_in;
}
void FakeMainWindow::OpenThirdPartyLogin(const std::string& html, int32_t cx, int32_t cy) {
    Json::Value args;
    args["html"] = html;
    args["cx"] = cx;
    args["cy"] = cy;
    record("OpenThirdPartyLogin", args);
}
std::vector<std::string> FakeMainWindow::TakeDroppedFiles() {
    std::lock_guard<std::mutex> lock(st_->list_lock);
    // Hands the list over once: with two files dropped, the first call returns both and the next
    // returns none.
    return std::exchange(st_->dropped, {});
}
bool FakeMainWindow::ClipboardListEmpty() {
    std::lock_guard<std::mutex> lock(st_->list_lock);
    return st_->clipboard.empty();
}
// Appends to the clipboard list without clearing it, so reading an offer of one file twice lists
// that file twice. clipboard_time is left as it was.
bool FakeMainWindow::ReadClipboardFiles() {
    record("ReadClipboardFiles", Json::Value());
    std::lock_guard<std::mutex> lock(st_->list_lock);
    if (!st_->clipboard_offer) return false;
    for (const std::string& path : *st_->clipboard_offer) {
        std::error_code ec;
        // Folders are skipped. The error_code overload returns false for a path that doesn't exist
        // instead of throwing, so such a path is kept.
        if (!std::filesystem::is_directory(path, ec)) st_->clipboard.push_back(path);
    }
    return true;
}
// Time and paths are read under one lock so that they belong together. The list is copied and
// stays in place, unlike the dropped files.
std::vector<std::string> FakeMainWindow::ClipboardPaths(int64_t& change_time) {
    std::lock_guard<std::mutex> lock(st_->list_lock);
    change_time = st_->clipboard_time;
    return st_->clipboard;
}
void FakeMainWindow::GetSoftList(Json::Value& list) {
    record("GetSoftList", Json::Value());
    std::lock_guard<std::mutex> lock(st_->mu);
    // Adds to what the caller's list already holds.
    for (const Json::Value& entry : st_->soft_list) list.append(entry);
}
// Counts the run and wakes waiting tests before it blocks, so a test can wait for the start and
// then let the run go. While waiting, the condition variable releases mu, so other operations can
// still be recorded. When runs aren't held, the wait returns at once. The inner block ends first
// because record locks mu again.
void FakeMainWindow::RunSoft(int64_t id) {
    {
        std::unique_lock<std::mutex> lock(st_->mu);
        ++st_->soft_runs_started;
        st_->soft_run_cv.notify_all();
        st_->soft_run_cv.wait(lock, [this] { return !st_->soft_runs_held; });
    }
    record("RunSoft", Json::Int64(id));  // recorded when the run has ended
}

namespace {
// Each filter becomes a [name, patterns] pair in the given order; no filters give an empty array,
// not null.
Json::Value FiltersJson(const std::vector<bridge::MainWindowPort::FileFilter>& filters) {
    Json::Value list(Json::arrayValue);
    for (const auto& f : filters) {
        Json::Value pair(Json::arrayValue);
        pair.append(f.name);
        pair.append(f.patterns);
        list.append(pair);
    }
    return list;
}
}  // namespace

// Returns a copy and keeps the preset, so successive dialogs get the same answer until a test
// changes it.
std::optional<std::string> FakeMainWindow::dialog_answer() {
    std::lock_guard<std::mutex> lock(st_->mu);
    return st_->dialog_answer;
}
std::optional<std::string> FakeMainWindow::OpenFileDialog(const std::string& title,
                                                          const std::vector<FileFilter>& filters) {
    Json::Value args;
    args["title"] = title;
    args["filters"] = FiltersJson(filters);
    record("OpenFileDialog", args);
    return dialog_answer();
}
std::optional<std::string> FakeMainWindow::SaveFileDialog(const std::string& title,
                                                          const std::vector<FileFilter>& filters,
                                                          const std::string& proposed_name) {
    Json::Value args;
    args["title"] = title;
    args["filters"] = FiltersJson(filters);
    args["name"] = proposed_name;
    record("SaveFileDialog", args);
    return dialog_answer();
}
std::optional<std::string> FakeMainWindow::BrowseForFolder(const std::string& title) {
    Json::Value args;
    args["title"] = title;
    record("BrowseForFolder", args);
    return dialog_answer();
}
void FakeMainWindow::OpenWebLink(const std::string& url) { record("OpenWebLink", url); }
void FakeMainWindow::OpenFolder(const std::string& path) { record("OpenFolder", path); }
// Only switching on can fail. With a preset error "taken", on gives false and that text; off gives
// true and leaves error_text untouched.
bool FakeMainWindow::RegisterHideShowHotKey(bool on, std::string& error_text) {
    record("RegisterHideShowHotKey", on);
    std::lock_guard<std::mutex> lock(st_->mu);
    if (!on || st_->hot_key_error.empty()) return true;
    error_text = st_->hot_key_error;
    return false;
}

// The record doesn't say which handle was set, or whether it was null. The old handle is released
// with mu held, so its destructor must not lock mu.
void FakeMainWindow::SetUpdateDownload(std::shared_ptr<bridge::TransferHandle> download) {
    record("SetUpdateDownload", Json::Value());
    std::lock_guard<std::mutex> lock(st_->mu);
    st_->update_download = std::move(download);
}
std::shared_ptr<bridge::TransferHandle> FakeMainWindow::UpdateDownload() {
    std::lock_guard<std::mutex> lock(st_->mu);
    // The returned copy keeps the handle alive even if another is set meanwhile.
    return st_->update_download;
}
void FakeMainWindow::PostUpdateProgress(int64_t current, int64_t total) {
    Json::Value args;
    // The cast picks Json's own 64-bit type, so the overload doesn't depend on how the platform
    // defines int64_t.
    args["cur"] = Json::Int64(current);
    args["total"] = Json::Int64(total);
    record("PostUpdateProgress", args);
}
void FakeMainWindow::PostSwitchToMain() { record("PostSwitchToMain", Json::Value()); }
bridge::MainWindowPort::Rect FakeMainWindow::GetWindowRect() {
    record("GetWindowRect", Json::Value());
    std::lock_guard<std::mutex> lock(st_->mu);
    return st_->window_rect;
}
// Records the size but stores edges: (10, 20, 300, 200, true) is recorded as [10, 20, 300, 200,
// true], and GetWindowRect then returns {10, 20, 310, 220}.
void FakeMainWindow::MoveWindow(int x, int y, int width, int height, bool repaint) {
    Json::Value args(Json::arrayValue);
    for (int v : {x, y, width, height}) args.append(v);
    args.append(repaint);
    record("MoveWindow", args);
    std::lock_guard<std::mutex> lock(st_->mu);
    st_->window_rect = {x, y, x + width, y + height};
}

namespace {

// Shares the main window's list and counter, so operations of both windows can be put in one
// order. Here too the caller must not hold mu.
void RecordOwnOp(BridgeHarness::State* st, const char* name, Json::Value args) {
    WindowOp op{name, std::move(args), st->thread_name(), st->next_seq++};
    std::lock_guard<std::mutex> lock(st->mu);
    st->window_ops.push_back(std::move(op));
}

}  // namespace

int32_t FakeOwnWindow::LoginScene() { return st_->login_scene; }

void FakeOwnWindow::OpenQQWechatWindow(const std::string& html, int32_t cx, int32_t cy) {
    Json::Value args;
    args["html"] = html;
    args["cx"] = cx;
    args["cy"] = cy;
    RecordOwnOp(st_, "OpenQQWechatWindow", args);
}

void FakeOwnWindow::CloseQQWechatWindow() { RecordOwnOp(st_, "CloseQQWechatWindow", Json::Value()); }

bridge::QQWechatWindowPort::Kind FakeOwnWindow::kind() {
    // An empty optional equals no value, so kLogin is also the answer when own_kind is unset.
    return st_->own_kind == BridgeHarness::OwnWindow::kQQWechatBinding ? Kind::kBinding : Kind::kLogin;
}

// Only leaves a record: own_kind stays as it was, and the fake still answers afterwards.
void FakeOwnWindow::CloseWindow() { RecordOwnOp(st_, "CloseWindow", Json::Value()); }

}  // namespace bridge_test
