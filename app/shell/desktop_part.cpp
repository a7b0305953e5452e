/*
 * Ties one window to the desktop around it: tray icon, global hot key, file drops, clipboard and
 * the header's widget switch. Init sets up all but the tray icon, which AddTrayIcon makes; from
 * then on the window offers its messages to HandleDesktopMessage, whose result says whether they
 * were taken. Browser callbacks and clipboard messages fill or empty two lists of paths, both
 * guarded by one recursive lock, and the page is told of keys, pasted files and switch changes
 * through page calls. ReleaseDesktopHooks undoes the registrations and needs the window's handle
 * to do so.
 */
#include "app/shell/desktop_part.h"

#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include <sys/stat.h>

#include <json/writer.h>

#include "base/config/hot_key_config.h"
#include "base/config/app_config.h"
#include "base/messages/app_message.h"
#include "base/string_util.h"
#include "base/styled_json.h"
#include "base/thread_registry.h"
#include "browser/control/cef_control_base.h"
#include "platform/gtk/clipboard_files.h"
#include "platform/gtk/drop_destination.h"
#include "platform/gtk/global_hot_key.h"
#include "platform/trace.h"
#include "platform/window/messages.h"
#include "platform/window/window.h"
#include "ui/check_box.h"
#include "ui/skin_registry.h"

namespace shell {
namespace {

constexpr const char* kTrayTip = "Tovani便签";
// These ids come back in WM_COMMAND, so PopupMenu and HandleDesktopMessage must use the same two
// values.
constexpr uint32_t kMenuShowMain = 32775;
constexpr uint32_t kMenuQuit = 32776;

bool IsFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Not the reverse of IsFolder: when stat fails both are false, so a missing path is left out of
// the clipboard list but kept among the dropped files.
bool IsExistingFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

}  // namespace

// The system's hot keys for this window.
class DesktopPart::WindowHotKeys : public GlobalHotKeys {
public:
    // Binds the window's handle, so that the hot key's Apply can register and unregister through
    // the interface without knowing the window.
    explicit WindowHotKeys(platform::WindowHandle window) : window_(window) {}
    uint16_t AddAtom(const std::string& name) override { return platform::gtk::AddGlobalAtom(name); }
    bool Unregister(uint16_t id) override { return platform::gtk::UnregisterHotKey(window_, id); }
    bool Register(uint16_t id, uint32_t modifiers, int32_t virtual_key) override {
        return platform::gtk::RegisterHotKey(window_, id, modifiers, virtual_key);
    }

private:
    platform::WindowHandle window_;
};

// GTK's drag destination in front of the drop target.
class DesktopPart::DropSink : public platform::gtk::DropSink {
public:
    explicit DropSink(WinCore::CDropTargetEx* target) : target_(target) {}
    uint32_t DragEnter(const platform::gtk::DroppedData& data, platform::Point p) override {
        WinCore::DropData d{data.has_files, data.files, data.has_text, data.text};
        // Starting from "none" means that a target which leaves the effect alone refuses the drag.
        uint32_t effect = WinCore::kDropEffectNone;
        target_->DragEnter(d, p.x, p.y, &effect);
        return effect;
    }
    uint32_t DragOver(platform::Point p) override {
        uint32_t effect = WinCore::kDropEffectNone;
        target_->DragOver(p.x, p.y, &effect);
        return effect;
    }
    void DragLeave() override { target_->DragLeave(); }
    uint32_t Drop(platform::Point p) override {
        uint32_t effect = WinCore::kDropEffectNone;
        target_->Drop(p.x, p.y, &effect);
        return effect;
    }

private:
    WinCore::CDropTargetEx* target_;
};

DesktopPart::DesktopPart(PartWindow& window) : window_(window) {}

DesktopPart::~DesktopPart() = default;

// Either pointer may be null: the steps that need it are skipped and the rest still run.
void DesktopPart::Init(ui::Control* widget_switch, vux_comp::CefControlBase* browser) {
    InitDropTarget();
    InitPageHooks(browser);
    InitWidgetSwitch(widget_switch);
    InitHotKey();
}

void DesktopPart::InitDropTarget() {
    drop_target_.SetCallback(this);
    drop_sink_ = std::make_shared<DropSink>(&drop_target_);
    // GTK's side gets a bare pointer, so drop_sink_ has to live as long as the registration. The
    // result is kept so that ReleaseDesktopHooks removes only a registration that succeeded.
    drop_registered_ = platform::gtk::AddDropDestination(window_.handle(), drop_sink_.get());
    drop_target_.SetMode(1);
    drop_target_.SetFilter(".txt;.png");
}

void DesktopPart::InitHotKey() {
    // Must come before the registration below, which takes its keys from HotKeyConfig::get_list.
    HotKeyConfig::load_or_create();
    hot_keys_ = std::make_shared<WindowHotKeys>(window_.handle());
    std::string ignored;
    RegisterHideShowHotKey(true, ignored);
}

void DesktopPart::InitPageHooks(vux_comp::CefControlBase* cef_control) {
    // Added before the null check: clipboard changes arrive as window messages and need no
    // browser.
    platform::gtk::AddClipboardListener(window_.handle());
    if (!cef_control) return;
    // Both callbacks hold a bare this, so the control must not call them once this object is gone.
    cef_control->SetPreKeyEventCallback(
        [this](vux_comp::BrowserRef b, const vux_comp::KeyEvent& e, vux_comp::NativeEvent n, bool* shortcut) {
            return OnPreKeyEvent(b, e, n, shortcut);
        });
    cef_control->SetDragEnterCallback([this](vux_comp::BrowserRef b, const vux_comp::DragData& d, uint32_t ops) {
        return OnBrowserDragEnter(b, d, ops);
    });
}

void DesktopPart::AddTrayIcon() {
    // The icon object and the message id are made once; a later call, caused by the taskbar
    // message, only adds the icon again.
    if (!tray_) {
        tray_ = std::make_unique<platform::gtk::TrayIcon>(window_.handle(), UM_TRAY_NOTIFY);
        // The callback below copies the handle and this id instead of holding this, and it only
        // posts, so the retry runs through HandleDesktopMessage.
        taskbar_created_ = platform::RegisterWindowMessage(u"TaskbarCreated");
        // One retry at most, when a tray host shows up; no polling.
        tray_->SetHostAppearedCallback([hwnd = window_.handle(), msg = taskbar_created_] { platform::PostMessage(hwnd, msg, 0, 0); });
    }
    const std::string icon = vbase::Utf16ToUtf8(ui::SkinRegistry::GetResourcePath() + u"icon.png");
    if (!tray_->Add(icon, kTrayTip)) platform::Trace("创建托盘失败，需要重新创建托盘\n");
}

void DesktopPart::ShowTrayBalloon() {
    if (tray_) tray_->ShowBalloon("Tovani便签已最小化到托盘", kTrayTip, 4000);
}

void DesktopPart::OnTrayNotify(uint32_t mouse_message) {
    if (mouse_message == platform::WM_LBUTTONDOWN) {
        window_.ShowFrame(true, true);
        platform::BringWindowToTop(window_.handle());
        platform::SetForegroundWindow(window_.handle());
    } else if (mouse_message == platform::WM_RBUTTONDOWN && tray_) {
        // By the Windows rule for tray menus the window comes to the front first; otherwise the
        // menu could stay open when the user clicks elsewhere.
        platform::SetForegroundWindow(window_.handle());
        tray_->PopupMenu({{kMenuShowMain, "显示主界面"}, {kMenuQuit, "退出"}});
    }
}

void DesktopPart::ReleaseDesktopHooks() {
    if (tray_) tray_->Remove();
    platform::gtk::RemoveClipboardListener(window_.handle());
    if (drop_registered_) platform::gtk::RemoveDropDestination(window_.handle());
    // Clearing the flag, like forgetting the atom below, keeps a second call from releasing the
    // same thing twice.
    drop_registered_ = false;
    if (hot_key_.atom() != 0) {
        // As with a destroyed window's hot keys on Windows, the grab goes with the window.
        if (hot_key_.registered()) platform::gtk::UnregisterHotKey(window_.handle(), hot_key_.atom());
        // Deleted after the grab is released, because the atom is the id by which the grab is
        // named.
        platform::gtk::DeleteGlobalAtom(hot_key_.atom());
        hot_key_.forget_atom();
    }
}

bool DesktopPart::HandleDesktopMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam,
                                       platform::LResult& result) {
    result = 0;
    // The id is 0 until AddTrayIcon has registered it; without the first test, a message numbered
    // 0 would add a tray icon.
    if (taskbar_created_ != 0 && message == taskbar_created_) {
        AddTrayIcon();
        return true;
    }
    // The command id is the low 16 bits of wparam; the upper half is masked off because it can
    // carry other data.
    if (message == platform::WM_COMMAND && (wparam & 0xFFFF) == kMenuShowMain) {
        window_.ActivateWindow();
        return true;
    }
    if (message == platform::WM_COMMAND && (wparam & 0xFFFF) == kMenuQuit) {
        platform::PostMessage(window_.handle(), UM_QUIT_APP, 0, 0);
        return true;
    }
    switch (message) {
    case UM_TRAY_NOTIFY: OnTrayNotify(static_cast<uint32_t>(lparam)); return true;
    case platform::WM_HOTKEY: OnHotKey(wparam); return true;
    case platform::WM_CLIPBOARDUPDATE: OnClipboardUpdate(); return true;
    default: return false;
    }
}

bool DesktopPart::RegisterHideShowHotKey(bool on, std::string& error_text) {
    // Made on demand, so this also works before InitHotKey has run.
    if (!hot_keys_) hot_keys_ = std::make_shared<WindowHotKeys>(window_.handle());
    return hot_key_.Apply(on, HotKeyConfig::get_list(), error_text, *hot_keys_);
}

void DesktopPart::OnHotKey(platform::WParam id) {
    // An id that the hot key does not recognise as its own is ignored; its own id hides a visible
    // window and activates a hidden one.
    if (!hot_key_.OnHotKey(id)) return;
    if (platform::IsWindowVisible(window_.handle()))
        window_.ShowFrame(false, true);
    else
        window_.ActivateWindow();
}

bool DesktopPart::OnPreKeyEvent(vux_comp::BrowserRef, const vux_comp::KeyEvent& event, vux_comp::NativeEvent, bool*) {
    const bool mask_visible = window_.MaskVisible();
    // The decision has three independent parts: an event name for the page, whether to paste
    // files, and whether the key stops here. One key press may carry several of them.
    const PreKeyDecision d = DecidePreKey(event.type == vux_comp::KEYEVENT_RAWKEYDOWN, event.modifiers,
                                                        event.windows_key_code, mask_visible);
    if (!d.key_event_type.empty()) {
        Json::Value v;
        v["type"] = d.key_event_type;
        const std::string params = styled_json(v);
        platform::Trace("call jsf_key_event(" + params + ")\n");
        window_.CallPageFunction("jsf_key_event", params);
    }
    // A filled list is reused and only an empty one causes a clipboard read. Since
    // OnClipboardUpdate empties it, pasting twice without a clipboard change sends the same paths
    // from a single read.
    if (d.paste_files && (!ClipboardListEmpty() || ReadClipboardFiles())) {
        // Taken only after the read above, and held through the loop so that another thread cannot
        // change the list under the iteration.
        std::lock_guard<std::recursive_mutex> guard(list_lock_);
        for (const ClipboardItem& item : clipboard_items_) {
            Json::Value v;
            v["message"] = item.path;
            window_.CallPageFunction("jsf_add_file_to_editor_event", styled_json(v));
        }
    }
    return d.consumed;
}

bool DesktopPart::OnBrowserDragEnter(vux_comp::BrowserRef, const vux_comp::DragData& data, uint32_t) {
    // In CEF, true cancels the drag: links and page fragments are refused, while files go on to
    // the page.
    if (data.IsLink() || data.IsFragment()) return true;
    if (data.IsFile()) {
        std::lock_guard<std::recursive_mutex> guard(list_lock_);
        // Replaced, not extended, so the list holds the latest file drag alone.
        dropped_files_.clear();
        for (const std::string& name : data.file_names)
            if (!IsFolder(name)) dropped_files_.push_back(name);
    }
    return false;
}

void DesktopPart::OnClipboardUpdate() {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    // Whole seconds; a picture saved later carries this time in its list entry.
    last_clipboard_change_ = static_cast<int64_t>(std::time(nullptr));
    ClearClipboardList(clipboard_items_);
}

std::vector<std::string> DesktopPart::TakeDroppedFiles() {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    std::vector<std::string> out;
    // Swapping empties the member under the lock, so each name is handed out once and a second
    // call returns nothing.
    out.swap(dropped_files_);
    return out;
}

bool DesktopPart::ClipboardListEmpty() {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    return clipboard_items_.empty();
}

std::vector<std::string> DesktopPart::ClipboardPaths(int64_t& change_time) {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    // Read under the same lock as the paths, so the time and the list belong together.
    change_time = last_clipboard_change_;
    std::vector<std::string> paths;
    for (const ClipboardItem& item : clipboard_items_) paths.push_back(item.path);
    return paths;
}

// Off thread 0 the caller must not hold list_lock_: the task on thread 0 takes that lock, and both
// threads would wait for each other.
bool DesktopPart::ReadClipboardFiles() {
    if (vbase::ThreadRegistry::CurrentThreadIdentifier() == 0) return ReadClipboardOnUiThread();
    // GTK's clipboard lives on thread 0: ask there and wait (thread 0 never waits on us).
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        bool result = false;
    };
    // Signals when the task is done or dropped unrun.
    struct Signal {
        explicit Signal(std::shared_ptr<Wait> w) : wait(std::move(w)) {}
        Signal(const Signal&) = delete;
        std::shared_ptr<Wait> wait;
        ~Signal() {
            std::lock_guard<std::mutex> g(wait->m);
            wait->done = true;
            wait->cv.notify_all();
        }
    };
    auto wait = std::make_shared<Wait>();
    // The task and this function share one Signal, and whichever lets go last runs its destructor,
    // which sets done. A task that is thrown away without running therefore still ends the wait,
    // with the result left false.
    auto signal = std::make_shared<Signal>(wait);
    std::weak_ptr<vbase::WeakFlag> alive = window_.weak_flag();
    vbase::ThreadRegistry::PostTo(0, [this, alive, signal] {
        if (alive.expired()) return;
        const bool result = ReadClipboardOnUiThread();
        // This lock ends with the lambda's body, before the captured Signal is destroyed; its
        // destructor locks the same mutex and would otherwise hang.
        std::lock_guard<std::mutex> g(signal->wait->m);
        signal->wait->result = result;
    });
    // Gives up this side's share; if it were kept, the destructor could not run and the wait below
    // would never end.
    signal.reset();
    std::unique_lock<std::mutex> lock(wait->m);
    // The done test covers a task that finished before the wait began, whose notification nobody
    // heard.
    wait->cv.wait(lock, [&] { return wait->done; });
    return wait->result;
}

bool DesktopPart::ReadClipboardOnUiThread() {
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    std::vector<std::string> paths;
    // A file list settles the matter even when none of its paths exists: the result is true with
    // nothing added, and no picture is tried.
    if (platform::gtk::ClipboardFileList(paths)) {
        for (const std::string& path : paths)
            if (IsExistingFile(path)) clipboard_items_.push_back({ClipboardItem::kFile, path, 0});
        return true;
    }
    return SaveClipboardBitmap(MakeClipboardPicturePath() + ".bmp");
}

bool DesktopPart::SaveClipboardBitmap(const std::string& path) {
    // ReadClipboardOnUiThread already holds this lock when it calls here, which works only because
    // the mutex is recursive.
    std::lock_guard<std::recursive_mutex> guard(list_lock_);
    switch (platform::gtk::SaveClipboardPictureAsBmp(path)) {
    case platform::gtk::ClipboardPicture::kNone:
        std::fputs("无法打开剪贴板,或者剪切板不是位图模式\n", stderr);
        return false;
    case platform::gtk::ClipboardPicture::kWriteFailed:
        std::fputs(("无法打开文件：" + path + "\n").c_str(), stderr);
        return false;
    case platform::gtk::ClipboardPicture::kSaved: break;
    }
    // Reached for a saved picture alone, so the list never names a picture whose writing failed.
    clipboard_items_.push_back({ClipboardItem::kPicture, path, last_clipboard_change_});
    return true;
}

// ---- the desktop widget switch in the header

void DesktopPart::InitWidgetSwitch(ui::Control* widget_switch) {
    btn_widget_ = dynamic_cast<ui::CheckBox*>(widget_switch);
    if (!btn_widget_) return;
    // The stored state is restored before the handlers are attached, so start-up does not report
    // it to the page as a change.
    if (AppConfig::instance().get("show_deskwidget") == "1") btn_widget_->Selected(true, false);
    // The handlers are tied to the window's weak flag, since they use this and the switch may
    // outlive it.
    btn_widget_->AttachEvent(ui::EventKind::Select,
                             vbase::MakeWeakCallback(window_.weak_flag(), [this](ui::EventArgs* a) { return OnWidgetSelected(a); }));
    btn_widget_->AttachEvent(ui::EventKind::Unselect,
                             vbase::MakeWeakCallback(window_.weak_flag(), [this](ui::EventArgs* a) { return OnWidgetUnselected(a); }));
}

bool DesktopPart::WidgetSwitch() { return btn_widget_ && btn_widget_->IsSelected(); }

void DesktopPart::SetWidgetSwitch(bool selected) {
    if (btn_widget_) btn_widget_->Selected(selected, false);
}

bool DesktopPart::OnWidgetSelected(ui::EventArgs*) {
    Json::Value v;
    v["value"] = "1";
    window_.CallPage("jsf_show_deskwidget_event", v);
    platform::Rect r;
    const platform::WindowHandle widget = window_.deskwidget_window();
    // The rectangle serves the trace alone; the page has been told already, whether or not a
    // widget window exists.
    if (widget && platform::GetWindowRect(widget, &r)) {
        platform::Trace("desktop:left:" + std::to_string(r.left) + ";top=" + std::to_string(r.top) +
                        ";right=" + std::to_string(r.right) + ";bottom=" + std::to_string(r.bottom) + "\r\n");
    }
    return true;
}

bool DesktopPart::OnWidgetUnselected(ui::EventArgs*) {
    Json::Value v;
    v["value"] = "0";
    window_.CallPage("jsf_show_deskwidget_event", v);
    return true;
}

// ---- WinCore::IDropTargetCallback: drags over the window outside the page are only traced.

int32_t DesktopPart::OnDragEnter(int32_t x, int32_t y) {
    platform::Trace("+++++++++++++++++++++++++++++++++++++++++++++++OnDragEnter ptx=" + std::to_string(x) +
                    " pty=" + std::to_string(y) + "\r\n");
    return 1;
}

int32_t DesktopPart::OnDragOver(int32_t x, int32_t y) {
    platform::Trace("+++++++++++++++++++++++++++++++++++++++++++++++OnDragOver ptx=" + std::to_string(x) +
                    " pty=" + std::to_string(y) + "\r\n");
    return 1;
}

int32_t DesktopPart::OnDragLeave() {
    platform::Trace("+++++++++++++++++++++++++++++++++++++++++++++++OnDragLeave\r\n");
    return 1;
}

// The dropped names are not stored here: TakeDroppedFiles returns those that OnBrowserDragEnter
// recorded.
int32_t DesktopPart::OnDrop(int32_t x, int32_t y) {
    platform::Trace("+++++++++++++++++++++++++++++++++++++++++++++++OnDrop ptx=" + std::to_string(x) +
                    " pty=" + std::to_string(y) + "\r\n");
    return 1;
}

}  // namespace shell
