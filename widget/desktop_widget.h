#pragma once
// The desktop widget: a small tool window beside the main window that shows the day (clock,
// date, four list pages), a user badge, buttons that hand work to the main window, a to-do entry
// page and a QR-code page (two off-screen browser pages), a lock that pins it on top, a
// 108-pixel collapse, and docking at the screen edges (widget/dock.h).
//
// One per process, made hidden by the UI thread and never destroyed before the process ends:
//
//   auto* widget = new DesktopWidgetWndEx();
//   widget->SetMainWindow(main_form->GetHWND());
//   widget->Create({}, u"Tovani便签", 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
//   widget->SetTaskLoop(loop_of_deskWidgetTaskThread);
//
// Everything runs on the UI thread; only the list loads run on the task loop.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "base/message_loop.h"
#include "platform/window/window_defs.h"
#include "ui/button.h"
#include "ui/control_ref.h"
#include "ui/label.h"
#include "ui/list_box.h"
#include "ui/option.h"
#include "ui/tab_box.h"
#include "ui/window_impl_base.h"
#include "widget/dock.h"
#include "widget/widget_lists.h"

namespace vux_comp {
class CefControlBase;
}

class DesktopWidgetWndEx : public ui::WindowImplBase,
                           public INotifyTaskItemCheckBoxSelectChanged,
                           private desk_widget::DockHost {
public:
    static constexpr const char16_t* kClassName = u"Tovani便签";
    static constexpr int32_t kCollapsedHeight = 108;
    static constexpr int32_t kQrWidth = 332;
    static constexpr int32_t kQrHeight = 320;
    static constexpr const char* kHelpLink = "https://www.tovani.cn/help";
    static constexpr const char* kEntryPage = "resources/themes/default/desktop_widget/ex/c3.html";
    static constexpr const char* kQrPage = "resources/themes/default/desktop_widget/ex/codes/code.html";

    DesktopWidgetWndEx();
    ~DesktopWidgetWndEx() override;

    void SetMainWindow(platform::WindowHandle window) { main_window_ = window; }
    void SetTaskLoop(std::shared_ptr<vbase::MessageLoopProxy> loop) { task_loop_ = std::move(loop); }
    std::shared_ptr<vbase::MessageLoopProxy> task_loop() const { return task_loop_; }
    platform::WindowHandle main_window() const { return main_window_; }
    // Takes the lists before creation (their Attach runs in InitWindow).
    void SetLists(std::unique_ptr<desk_widget::WidgetLists> lists);

    // ---- ui::WindowImplBase
    std::u16string WindowClassName() const override { return kClassName; }
    std::u16string GetSkinFolder() override { return u"desktop_widget"; }
    std::u16string GetSkinFile() override { return u"desktop_widget_ex.xml"; }
    ui::Control* CreateControl(const std::u16string& class_name) override;
    void InitWindow() override;
    LResult HandleMessage(uint32_t message, WParam wparam, LParam lparam) override;
    // The widget lives as long as the process: a close from the desktop hides it as its close
    // button does.
    LResult OnClose(uint32_t message, WParam wparam, LParam lparam, bool& handled) override;
    // Built but not registered: the toolkit hit-tests every pointer motion.
    LResult FilterMessage(uint32_t message, WParam wparam, LParam lparam, bool& handled) override;

    // ---- INotifyTaskItemCheckBoxSelectChanged (the to-do rows; their work is the lists')
    void OnChecked(const std::string& id) override;
    void OnUnchecked(const std::string& id) override;

    void UpdateClock();
    void RefreshUserBadge();
    // Without touching the setting: locked (empty caption, topmost) or unlocked.
    void ApplyLock(bool locked);
    // The lock as the setting has it now, however it changed: applied when it differs from the
    // one applied, and shown by the options and the header's buttons.
    void FollowLockSetting();
    desk_widget::Dock& dock() { return dock_; }
    bool qr_open() const;
    bool expanded() const { return expanded_; }

    // The page functions of the two pages (registered on their browsers when those exist).
    void CreateNewTodo(const std::string& params_utf8);
    void GetBuryingPoint(const std::string& params_utf8, const std::function<void(bool, const std::string&)>& reply);

    // ---- seams: defaults are the real facilities
    // Opens the customer-service link ("help").
    static void SetLinkOpener(std::function<void(const std::string&)> opener);
    // Makes the two browser controls (null: off-screen browser controls).
    static void SetBrowserFactory(std::function<ui::Control*()> factory);
    // The clock's "now".
    static void SetClock(std::function<std::time_t()> clock);
    // The waits of the docking and the QR page: (ms, keep the windows responsive).
    void SetWaitForTesting(std::function<void(int32_t, bool)> wait) { wait_ = std::move(wait); }
    // The height the first "shrink_btn" collapse remembered.
    int32_t shrink_saved_height() const { return shrink_saved_height_; }

private:
    // InitWindow's steps, in its order: each finds the controls it wires.
    void WireHeader();
    void WireTabs();
    void WireBrowsers();
    void SelectFirstTab();
    void WireLock();
    void StartTimers();
    void WireUserPanel();
    void WireBills();
    void WireDockHandles();

    bool OnClick(ui::EventArgs* args);
    void HideByUser();
    void ToggleShrink();
    void Pickup();
    void Unfold();
    void ToggleQrPanel();
    void CloseQrPanel();
    void OnOutsidePress();
    void Lock();
    void Unlock(bool twice);
    // The options and the header's buttons show `locked`, without their events.
    void ShowLock(bool locked);
    void SetHeight(int32_t height);
    void PostToMain(uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);
    // A shown modal dialog of the program that the widget overlaps: the widget stays out of the
    // topmost band meanwhile, so that the dialog shows above it.
    bool CoversModalDialog();
    void OnEntryBrowserCreated();
    void OnQrBrowserCreated();

    // ---- desk_widget::DockHost
    platform::Rect WindowRect() override;
    platform::Size ScreenSize() override;
    platform::Rect WorkArea() override;
    platform::Point CursorPos() override;
    bool WidgetUnderCursor() override;
    void MoveTo(int32_t x, int32_t y, bool repaint) override;
    void Wait(int32_t ms, bool pump) override;
    bool Locked() override;
    bool Topmost() override;
    void SetTopmost(bool on) override;
    platform::Rect CaptionRect() override;
    void SetCaptionRect(const platform::Rect& rect) override;
    int32_t DpiPercent() override;
    void SetHandleVisible(const std::u16string& name, bool visible) override;

    platform::WindowHandle main_window_;
    std::shared_ptr<vbase::MessageLoopProxy> task_loop_;
    std::unique_ptr<desk_widget::WidgetLists> lists_;
    desk_widget::Dock dock_{*this};
    std::function<void(int32_t, bool)> wait_;

    // Controls found by name: a skin may put one in a list the program empties.
    ui::ControlRef<ui::Label> date_label_;
    ui::ControlRef<ui::Label> time_label_;
    ui::ControlRef<ui::Button> shrink_btn_;
    desk_widget::TodayControls today_;
    ui::ControlRef<ui::Control> cef_entry_;
    ui::ControlRef<ui::Control> cef_qr_;
    ui::ControlRef<ui::Control> qrencode_;
    ui::ControlRef<ui::Control> mobile_download_;
    ui::ControlRef<ui::Option> opt_lock_;
    ui::ControlRef<ui::Option> opt_unlock_;
    ui::ControlRef<ui::Control> lock_btn_;
    ui::ControlRef<ui::Control> unlock_btn_;
    ui::ControlRef<ui::Control> nick_label_;
    ui::ControlRef<ui::Control> nick_btn_;
    ui::ControlRef<ui::Control> type_label_;
    ui::ControlRef<ui::Control> avatar_;
    ui::ControlRef<ui::Control> pickup_;
    ui::ControlRef<ui::Control> unfold_;

    bool expanded_ = true;
    bool lock_applied_ = false;
    // Written once, by the first collapse of "shrink_btn" (one widget per process).
    int32_t shrink_saved_height_ = 0;
    int32_t pickup_height_ = 0;
    // 1 until InitWindow: the QR page then loads only from its browser-created callback.
    int32_t qr_load_ = 1;
    bool qr_loaded_ = false;
};
