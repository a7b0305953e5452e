#include "app/shell/main_thread.h"

#include <cstdlib>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "app/login/login_register_wnd.h"
#include "base/messages/app_message.h"
#include "app/shell/main_form.h"
#include "app/shell/main_form_rules.h"
#include "app/shell/quit_signals.h"
#include "app/startup/launch_state.h"
#include "base/string_util.h"
#include "base/message_pump_glib.h"
#include "base/thread_registry.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "ui/skin_registry.h"
#include "widget/desktop_widget.h"
#include "widget/reminder/reminder_popup_window.h"
#include "widget/today_lists.h"

MainThread::MainThread() : FrameworkThread("MainThread") {}

MainThread::~MainThread() { Stop(); }

void MainThread::Init() {
    vbase::ThreadRegistry::RegisterCurrentThread(0);
    // Before anything that can fail: until the main window exists a quit signal ends the loop.
    shell::InstallQuitSignals({});
    // The engine scales with GDK's own factor: nothing to switch on for high DPI.
    setenv("GDK_BACKEND", "x11", 1);
    platform::gtk::Initialize();
    // A message whose window died before delivery still owns its payload.
    platform::SetDropHook([](platform::WindowHandle, uint32_t message, platform::WParam wparam,
                             platform::LParam lparam) { app_messages::FreePayloads(message, wparam, lparam); });
    ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default",
                              u"lang/zh_CN");

    const bool usable = shell::SignInUsable(UserInfoStore::get());
    auto* form = new CMainForm();
    form->SetStartedWithWindows(started_with_windows());
    form->SetReminderPopupMaker(
        ReminderPopupMakerWithStoreLoop(form->host().loop(bridge::Loop::kDeskClockinTaskThread)));
    form->SetDeferUntilFirstPaint(true);
    if (!form->Create({}, kWindowTitle, kWindowStyle, 0, false)) {
        // Deleted by its final message. The skin did not load: the box was shown and the error
        // recorded; without a main window there is nothing to run.
        set_exit_status(1);
        vbase::WinUIMessagePump::PostQuitMessage(1);
        return;
    }
    main_form_ = form;
    // From here a logout's SIGTERM (or Ctrl+C, SIGHUP) quits as the tray does.
    shell::InstallQuitSignals(form->GetHWND());
    form->PlaceInWorkArea();

    const shell::StartDecision decision =
        shell::DecideStart(usable, started_with_windows(), AppConfig::instance().get("autorun_tray"));
    if (decision.post_switch_to_main) form->host().main_window().PostSwitchToMain();
    if (decision.show_main) form->Show(true, true);
    // The other windows, each with pages of its own, come right after the main window's first
    // frame, before its page is registered and loaded.
    form->AfterFirstPaint([this, form, usable, decision] { MakeOtherWindows(form, usable, decision); });
    // A start to the tray has no frame to wait for.
    if (!decision.show_main) form->RunDeferredNow();
}

void MainThread::MakeOtherWindows(CMainForm* form, bool usable, const shell::StartDecision& decision) {
    // The desktop widget: hidden, no owner; it follows "show_deskwidget" from here on.
    platform::WindowHandle widget_window;
    auto* widget = new DesktopWidgetWndEx();
    widget->SetLists(std::make_unique<desk_widget::TodayLists>());
    widget->SetMainWindow(form->GetHWND());
    if (widget->Create({}, kWindowTitle, kWindowStyle, platform::WS_EX_TOOLWINDOW, true)) {
        widget->SetTaskLoop(form->host().loop(bridge::Loop::kDeskWidgetTaskThread));
        widget_window = widget->GetHWND();
        form->SetDeskWidgetWindow(widget_window);
        // The switch shows or hides the widget wherever it is set (a page, the widget itself),
        // through the main window's hub.
        AppConfig::instance().set_change_hook(shell::MessageHub::WidgetSwitchHook(form->GetHWND()));
        if (AppConfig::instance().get("show_deskwidget") == "1") widget->PostMessage(UM_SHOW_DESKWIDGET, 1, 0);
    }
    if (decision.clear_started_with_windows) set_started_with_windows(false);

    // One login window for the process, owned by the main window, shown only when the stored
    // sign-in cannot be used.
    auto* login = new LoginRegisterWnd();
    login->SetMainWindow(form->GetHWND(), &form->host());
    login->SetDeskWidgetWindow(widget_window);
    login->SetLoginScene(0);
    if (login->Create(form->GetHWND(), kWindowTitle, kWindowStyle, 0, false)) {
        login_window_ = login;
        form->SetLoginWindow(login->GetHWND());
        login->CenterWindow();
        if (!usable) login->Show(true, true);
    }
}

void MainThread::Cleanup() {
    AppConfig::instance().set_change_hook(nullptr);
    platform::SetDropHook(nullptr);
    ui::SkinRegistry::Shutdown();
    vbase::ThreadRegistry::UnregisterCurrentThread();
}
