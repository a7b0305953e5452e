#pragma once
// The seam between the page-function groups and the windows that host them.
//
// A group never sees a window, GTK or the browser engine: it reaches its window's services
// through Host (loops, window messages, page functions, pauses) and the main window's own
// operations through MainWindowPort. The application implements both over its windows; the tests'
// harness (tests/bridge/harness.h) implements them with recorders.
//
// Usage (inside a handler, on the UI thread):
//   host.post_message(bridge::Target::kMainWindow, UM_SET_MASK, 0, 1);
//   bridge::PostGuarded(host, bridge::Loop::kNoteAsio, site, name, work);  // the frame's guard
//   host.main_window().ShowGuideIfFirstRun(id);
//   host.transfers().DownloadResource(name, token, on_done);  // on_done runs on "browser-ui"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "base/closure.h"
#include "base/message_loop.h"
#include "base/weak_callback.h"
#include "browser/common/native_function.h"
#include "bridge/transfers.h"
#include "platform/window/window_defs.h"

namespace bridge {

// The loops a group may post to: the UI thread (thread 0), the nineteen named workers of the
// process, and the loops that stand for the browser's UI thread (transfer completions) and its
// file thread (checksums).
enum class Loop : uint8_t {
    kUI,
    kAsio,
    kNoteAsio,
    kClockAsio,
    kClockLogAsio,
    kClockCheckAsio,
    kXnet,
    kClockStaticAsio,
    kStastics,
    kCheckBillResource,
    kBillTaskThread,
    kDeskClockinTaskThread,
    kOsTaskThread,
    kDeskWidgetTaskThread,
    kNoticeTaskThread,
    kSoftRecommendTaskThread,
    kSendMsgThread,
    kReceiveMsgThread,
    kChromeResourceDownLoadThread,
    kFileIo,
    kBrowserUi,
    kBrowserFile,
};
inline constexpr int kLoopCount = static_cast<int>(Loop::kBrowserFile) + 1;

// The thread's name ("noteasio", "billTaskThread"...); "ui" for thread 0, "browser-ui" and
// "browser-file" for the browser's stand-ins.
const char* LoopName(Loop loop);

// Where a window message goes.
enum class Target : uint8_t {
    kMainWindow,
    kLoginWindow,
    kDeskWidget,
    kOwnWindow,  // the window that hosts the calling group
};
const char* TargetName(Target target);

// The main window's operations that groups call, one interface per concern; MainWindowPort is
// all of them, as Host hands it out. UI thread only unless a method says otherwise.

// The page and what is drawn over it.
class MainPagePort {
public:
    virtual ~MainPagePort() = default;
    // Page state. The page has loaded / its script is ready (flags that stay set).
    virtual void SetPageLoaded() = 0;
    virtual void SetPageReady() = 0;
    // Repaints the window at once.
    virtual void UpdateWindow() = 0;
    // The mask layer over the page.
    virtual void ShowMask(bool show) = 0;
    // Hands the view named by the kept launch text ("-note", "-todo") to the page and forgets
    // the text.
    virtual void RedirectStartPage() = 0;
    // The toast over the main window, text as given.
    virtual void ShowToast(const std::u16string& text) = 0;
    // Clears the reminder pop-up and shows the guide on a user's first run.
    virtual void ShowGuideIfFirstRun(const std::string& user_id) = 0;
    // Stores `lines` as the line layout (replacing the previous one), then computes the line
    // positions and places the lines. Throws what the JSON library throws while reading the
    // layout; the layout stays stored.
    virtual void ApplyLineLayout(const Json::Value& lines) = 0;
};

// The main window's frame on the screen.
class MainFramePort {
public:
    virtual ~MainFramePort() = default;
    // Shows the main window without taking the focus, or hides it while the desktop widget's
    // window does not exist.
    virtual void ShowWithoutFocusOrHide() = 0;
    // The main window's frame in screen coordinates (the window is undecorated).
    using Rect = platform::Rect;
    virtual Rect GetWindowRect() = 0;
    // Moves and sizes the main window through the window layer; `repaint` false asks for no
    // redraw.
    virtual void MoveWindow(int x, int y, int width, int height, bool repaint = false) = 0;
};

// The desktop around the window: the widget, dropped and copied files, the hot key.
class DesktopPort {
public:
    virtual ~DesktopPort() = default;
    // The "btn_widget" check box; setting it raises no selection event.
    virtual bool WidgetSwitch() = 0;
    virtual void SetWidgetSwitch(bool selected) = 0;
    // Shows the desktop widget in its normal state, or hides it.
    virtual void ShowDeskWidget(bool show) = 0;

    // The dropped-file and clipboard lists, any thread; each operation holds the list lock.
    // The dropped paths (UTF-8), in order; the list is emptied.
    virtual std::vector<std::string> TakeDroppedFiles() = 0;
    virtual bool ClipboardListEmpty() = 0;
    // Fills the clipboard list from the clipboard (hops to thread 0 and waits); whether the
    // clipboard could be taken.
    virtual bool ReadClipboardFiles() = 0;
    // The clipboard list's paths (UTF-8) and the last clipboard change time (epoch seconds, 0
    // before the first change); the list stays.
    virtual std::vector<std::string> ClipboardPaths(int64_t& change_time) = 0;

    // Turns the system-wide "hide_or_show" hot key on (registering the list's keys when they
    // changed) or off. False with `error_text` set when the keys could not be registered.
    virtual bool RegisterHideShowHotKey(bool on, std::string& error_text) = 0;
};

// The desktop's own dialogs and openers.
class ShellPort {
public:
    virtual ~ShellPort() = default;
    // One file-type choice of a file dialog: the shown name and its patterns ("*.png;*.jpg").
    struct FileFilter {
        std::string name;
        std::string patterns;
        bool operator==(const FileFilter&) const = default;
    };
    // The modal file dialogs, run inside the call; the chosen path (UTF-8), or nothing when the
    // user cancelled or the dialog failed. The first filter is selected.
    // Open: transient for the main window.
    virtual std::optional<std::string> OpenFileDialog(const std::string& title,
                                                      const std::vector<FileFilter>& filters) = 0;
    // Save: no parent, no question before replacing a file; `proposed_name` ("" for none).
    virtual std::optional<std::string> SaveFileDialog(const std::string& title,
                                                      const std::vector<FileFilter>& filters,
                                                      const std::string& proposed_name) = 0;
    // Folder choice, starting at the desktop folder.
    virtual std::optional<std::string> BrowseForFolder(const std::string& title) = 0;
    // Opens the link in the default browser; whether it opened is not reported.
    virtual void OpenWebLink(const std::string& url) = 0;
    // Shows the existing folder in the file manager; whether it opened is not reported.
    virtual void OpenFolder(const std::string& path) = 0;
};

// Who is signed in, and the ways to sign in.
class SignInPort {
public:
    virtual ~SignInPort() = default;
    // Whether a user other than the signed-out one is signed in.
    virtual bool IsSignedIn() = 0;
    // Opens (or reuses) the QQ/WeChat window on the page file `html`, cx wide, its page cy high.
    virtual void OpenThirdPartyLogin(const std::string& html, int32_t cx, int32_t cy) = 0;
    // Posts UM_LOGIN_TO_MAIN to the main window with a copy of the signed-in user record.
    virtual void PostSwitchToMain() = 0;
};

// The program's update download.
class UpdatePort {
public:
    virtual ~UpdatePort() = default;
    // The current update download: each new one replaces (releases) the previous; null before
    // the first. The cancel reads it.
    virtual void SetUpdateDownload(std::shared_ptr<TransferHandle> download) = 0;
    virtual std::shared_ptr<TransferHandle> UpdateDownload() = 0;
    // Hands an update download's progress to the page: UM_UPDATE_PROGRESS with the heap record,
    // after which the window calls "jsf_on_download_update_progress". Any thread.
    virtual void PostUpdateProgress(int64_t current, int64_t total) = 0;
};

// The recommended software, on "softRecommendTaskThread" (both wait for the library).
class SoftRecommendPort {
public:
    virtual ~SoftRecommendPort() = default;
    // Appends [{"appid","id","logo","name","url"}...] to `list`.
    virtual void GetSoftList(Json::Value& list) = 0;
    // Runs one entry and returns when it has ended (or after the run's time-out).
    virtual void RunSoft(int64_t id) = 0;
};

class MainWindowPort : public MainPagePort,
                       public MainFramePort,
                       public DesktopPort,
                       public ShellPort,
                       public SignInPort,
                       public UpdatePort,
                       public SoftRecommendPort {};

// The login window's own operations. UI thread.
class LoginWindowPort {
public:
    virtual ~LoginWindowPort() = default;
    // The scene its creator gave it (0 for the window made at start).
    virtual int32_t LoginScene() = 0;
    // Opens the QQ/WeChat window on the page file `html`, cx wide, its page cy high; an open one
    // is reloaded with the new page and size instead.
    virtual void OpenQQWechatWindow(const std::string& html, int32_t cx, int32_t cy) = 0;
    // Closes the open QQ/WeChat window; nothing when none is open.
    virtual void CloseQQWechatWindow() = 0;
};

// The QQ/WeChat window's own operations. UI thread.
class QQWechatWindowPort {
public:
    // Binding (opened by the main window, modal) or sign-in (opened by the login window).
    enum class Kind : uint8_t { kBinding = 0, kLogin = 1 };
    virtual ~QQWechatWindowPort() = default;
    virtual Kind kind() = 0;
    // Closes the window itself.
    virtual void CloseWindow() = 0;
};

// One window's services. One per hosting window; outlives every callable registered with it
// while its weak flag lives.
class Host {
public:
    virtual ~Host() = default;

    // The window's weak flag: a registered function runs only while it lives.
    virtual std::weak_ptr<vbase::WeakFlag> weak_flag() = 0;
    // The loop's proxy (posting never blocks; a loop that is gone refuses). Any thread.
    virtual std::shared_ptr<vbase::MessageLoopProxy> loop(Loop loop) = 0;
    // Posts a window message. A heap payload (base/messages/app_message.h) belongs to the receiver
    // from now on; when the target does not exist the payload is freed and false returned.
    // Any thread.
    virtual bool post_message(Target target, uint32_t msg, uintptr_t wparam, intptr_t lparam) = 0;
    // Calls the page function `name` with the JSON text `json_utf8` in the window's main frame;
    // the page's answer goes to `on_result` (may be empty). UI thread.
    virtual void call_page_function(const std::string& name, const std::string& json_utf8,
                                     vux_comp::PageResultCallback on_result = {}) = 0;
    // The pauses some workers make between steps. Any thread.
    virtual void sleep_for(int milliseconds) = 0;
    // The main window's operations. UI thread.
    virtual MainWindowPort& main_window() = 0;
    // The browser's transfer tasks (bridge/transfers.h). Any thread.
    virtual Transfers& transfers() = 0;
    // Starts `program` with raised rights and `parameters`, shown or not. False with errno set
    // when it did not start (1223: the user refused the raised rights). UI thread.
    virtual bool RunElevated(const std::string& program, const std::string& parameters, bool show) = 0;
    // The hosting window's own operations when it is the login window or a QQ/WeChat window;
    // null for every other window. UI thread.
    virtual LoginWindowPort* login_window() { return nullptr; }
    virtual QQWechatWindowPort* qq_wechat_window() { return nullptr; }
    // Fault injection for tests: the frame runs this hook first inside its guard in every posted
    // body and completion, so a test's host can make each group's work throw. The frame takes a
    // copy when the work is handed on; the hook must not refer to the host. Empty (the
    // application's) does nothing.
    virtual vbase::Closure work_fault() { return {}; }
};

// Where a group's functions are registered: the browser control's registration (the first
// registration of a name is kept, later ones are refused).
class Registrar {
public:
    virtual ~Registrar() = default;
    virtual bool Register(const std::string& name_utf8, vux_comp::NativeFunction fn) = 0;
};

}  // namespace bridge
