#pragma once
// The main window's reach outside its page: the tray icon, the hide/show hot key and the page's
// own hot keys, the clipboard's files and pictures, files dragged onto the window or the page,
// and the header's desktop widget switch. Owned by the main window and lives as long as it; it
// reaches the window only through PartWindow (main_window_parts.h).
// UI thread only, except ReadClipboardFiles and the list readers (any thread, under the list
// lock).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/shell/desktop_rules.h"
#include "app/shell/drop_target.h"
#include "browser/handler/handler_types.h"
#include "platform/gtk/tray_icon.h"
#include "platform/window/window_defs.h"
#include "ui/check_box.h"
#include "ui/control_ref.h"

#include "app/shell/main_window_parts.h"

namespace vux_comp {
class CefControlBase;
class EngineBrowser;
using BrowserRef = std::shared_ptr<EngineBrowser>;
}  // namespace vux_comp

namespace shell {

class DesktopPart : public WinCore::IDropTargetCallback {
public:
    explicit DesktopPart(PartWindow& window);
    ~DesktopPart() override;

    // The window exists: the drop target, the clipboard listener, the page's key and drag
    // callbacks on `browser`, the hot key and the widget switch `widget_switch` (the header's
    // "btn_widget"; either may be missing). The tray icon comes with AddTrayIcon.
    void Init(ui::Control* widget_switch, vux_comp::CefControlBase* browser);
    void AddTrayIcon();
    // Deletes the hot-key atom, removes the tray icon and lets go of the clipboard and drag
    // hooks (quit).
    void ReleaseDesktopHooks();
    // The tray's, the hot key's and the clipboard's messages; false for other messages.
    bool HandleDesktopMessage(uint32_t message, platform::WParam wparam, platform::LParam lparam,
                              platform::LResult& result);
    // "Tovani便签已最小化到托盘" as a desktop notification.
    void ShowTrayBalloon();

    // The browser's key and drag-enter callbacks, on thread 0: true consumes the key, refuses
    // the drag.
    bool OnPreKeyEvent(vux_comp::BrowserRef browser, const vux_comp::KeyEvent& event, vux_comp::NativeEvent native,
                       bool* is_shortcut);
    bool OnBrowserDragEnter(vux_comp::BrowserRef browser, const vux_comp::DragData& data, uint32_t operations);
    std::vector<std::string> TakeDroppedFiles();
    bool ClipboardListEmpty();
    bool ReadClipboardFiles();
    std::vector<std::string> ClipboardPaths(int64_t& change_time);
    bool RegisterHideShowHotKey(bool on, std::string& error_text);

    bool WidgetSwitch();
    void SetWidgetSwitch(bool selected);

    WinCore::CDropTargetEx& drop_target() { return drop_target_; }
    const HideShowHotKey& hide_show_hot_key() const { return hot_key_; }
    platform::gtk::TrayIcon* tray_icon() { return tray_.get(); }

    // Drags over the window outside the page: traced only.
    int32_t OnDragEnter(int32_t x, int32_t y) override;
    int32_t OnDragOver(int32_t x, int32_t y) override;
    int32_t OnDragLeave() override;
    int32_t OnDrop(int32_t x, int32_t y) override;

private:
    class WindowHotKeys;
    class DropSink;
    void InitDropTarget();
    void InitPageHooks(vux_comp::CefControlBase* cef_control);
    void InitWidgetSwitch(ui::Control* widget_switch);
    void InitHotKey();
    void OnTrayNotify(uint32_t mouse_message);
    void OnHotKey(platform::WParam id);
    void OnClipboardUpdate();
    bool ReadClipboardOnUiThread();
    // The clipboard's picture into the clipboard list (list lock held).
    bool SaveClipboardBitmap(const std::string& path);
    bool OnWidgetSelected(ui::EventArgs* args);
    bool OnWidgetUnselected(ui::EventArgs* args);

    PartWindow& window_;
    // Found by name: read as null once the control is gone.
    ui::ControlRef<ui::CheckBox> btn_widget_;
    std::recursive_mutex list_lock_;
    std::vector<ClipboardItem> clipboard_items_;
    std::vector<std::string> dropped_files_;
    int64_t last_clipboard_change_ = 0;
    HideShowHotKey hot_key_;
    std::shared_ptr<WindowHotKeys> hot_keys_;
    WinCore::CDropTargetEx drop_target_;
    std::shared_ptr<DropSink> drop_sink_;
    bool drop_registered_ = false;
    std::unique_ptr<platform::gtk::TrayIcon> tray_;
    uint32_t taskbar_created_ = 0;
};

}  // namespace shell
