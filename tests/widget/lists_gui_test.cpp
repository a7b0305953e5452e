// The desktop widget's lists on the GTK backend under Xvfb, over a real model: real pointer
// clicks tick a to-do and double-click rows.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/window_shots.h"
#include "tests/support/daily_checkin.h"
#include "base/config/app_config.h"
#include "base/messages/app_message.h"
#include "base/framework_thread.h"
#include "base/string_util.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/desktop.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "tests/support/message_recorder.h"
#include "tests/support/test_env.h"
#include "tests/support/thread_zero.h"
#include "tests/support/wait.h"
#include "ui/check_box.h"
#include "ui/scroll_bar.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"
#include "widget/desktop_widget.h"
#include "widget/list_rows.h"
#include "widget/reminder/remind_widget_new.h"
#include "widget/today_lists.h"
#include "tests/support/model_settings.h"
#include <X11/Xatom.h>
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include "tests/support/window_manager.h"
#include "tests/support/foreign_window.h"
#include "tests/support/x_errors.h"
#include <X11/keysym.h>
#include "tests/widget/reminder/remind_test_util.h"
#include "tests/widget/lists_gui_fixture.h"

namespace {

using namespace kesto::test;

TEST(WidgetListsGui, RealClicksTickAndOpenATodo) {
    RunOnThread0([] {
        TempDir data;
        ASSERT_NO_FATAL_FAILURE(SignIn(data, "61201"));
        TodoObj todo;
        todo.id = "t1";
        todo.name = "water the plants";
        todo.parent_id = "0000000000000000";
        todo.content = "";
        todo.end_time = std::time(nullptr);
        todo.create_time = todo.modify_time = todo.end_time - 100;
        todo.template_ = todo.del_parent_id = "";
        todo.priority = todo.notice_time = todo.notice_interval = todo.usn = 0;
        TodoObj stored;
        ModelError e;
        ASSERT_TRUE(MExports::todo_item_create_by_remote(todo, stored, e)) << e.message;

        vbase::FrameworkThread worker("deskWidgetTaskThread");
        ASSERT_TRUE(worker.Start());
        g_posted.clear();
        AppConfig::instance().set("locked", "0");
        DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
        platform::WindowClass wc;
        wc.name = u"KestoListsGuiMain";
        wc.procedure = &RecorderProc;
        platform::RegisterClass(wc);
        const platform::WindowHandle main =
            platform::CreateWindowEx(0, wc.name, u"main", platform::WS_POPUP, 0, 0, 100, 100, {}, nullptr);
        auto* widget = new DesktopWidgetWndEx();
        auto owned = std::make_unique<desk_widget::TodayLists>();
        desk_widget::TodayLists* lists = owned.get();
        widget->SetLists(std::move(owned));
        widget->SetMainWindow(main);
        const platform::WindowHandle hwnd =
            widget->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
        ASSERT_TRUE(hwnd);
        widget->SetTaskLoop(worker.message_loop()->proxy());
        platform::ShowWindow(hwnd, platform::SW_SHOW);
        auto* list = dynamic_cast<ui::ListBox*>(widget->FindControl(u"list_tasks"));
        ASSERT_TRUE(RunUntil([&] { return list->GetCount() == 1; }));
        RunUntil([] { return false; }, std::chrono::milliseconds(300));

        auto* row = dynamic_cast<CTaskItem*>(list->GetItemAt(0));
        ASSERT_NE(row, nullptr);
        ClickAt(hwnd, row->check(), 1);
        // The click comes back from the X server when it comes: wait for the tick it makes.
        EXPECT_TRUE(RunUntil([&] { return row->check()->IsSelected(); }));
        ASSERT_TRUE(RunUntil([] { return g_posted.size() >= 3; }));
        EXPECT_EQ(Kinds(), (std::vector<uint32_t>{UM_DESKWIDGET_TASK_CHECKED, UM_TASK_NOTICE_CLEAR,
                                                  UM_TASK_NOTICE_COMPLETE}));
        EXPECT_EQ(g_posted[1].l.integer, 1);

        // The next load finds the row's completion in the store and fills that row again (the
        // list is not rebuilt); a double-click on its title opens it.
        const int fills = lists->fills();
        ASSERT_TRUE(RunUntil([&] { return lists->fills() > fills + 1; }));
        RunUntil([] { return false; }, std::chrono::milliseconds(300));
        ASSERT_EQ(list->GetCount(), 1);
        EXPECT_EQ(list->GetItemAt(0), row);
        EXPECT_TRUE(row->check()->IsSelected());
        g_posted.clear();
        RunUntil([] { return false; }, std::chrono::milliseconds(600));  // past the double-click time
        ClickAt(hwnd, Named(row, u"label_title"), 2);
        ASSERT_TRUE(RunUntil([] { return !g_posted.empty(); }));
        EXPECT_EQ(g_posted[0].msg, UM_GOTO_TASK);
        EXPECT_EQ(g_posted[0].w.text, "t1");

        platform::DestroyWindow(hwnd);
        platform::DestroyWindow(main);
        RunUntil([] { return false; }, std::chrono::milliseconds(50));
        worker.Stop();
        DesktopWidgetWndEx::SetBrowserFactory(nullptr);
        MExports::set_user_id("");
    });
}

// ---- the widget beside the reminder pop-up, its rows and its skin, as a user meets them

// On a work area 768 pixels high both windows start inside it and apart. Put over each other by
// the user, the pop-up stays above the widget while the pointer rests on the widget tick after
// tick, on the screen as in the X server's stacking.
TEST(WidgetListsGui, TheWidgetAndTheReminderStartApartAndTheReminderStaysAbove) {
    RunOnThread0([] {
        TempDir data;
        ASSERT_NO_FATAL_FAILURE(SignIn(data, "61202"));
        const platform::Rect work = platform::GetPrimaryWorkArea();
        ASSERT_EQ(work.bottom, kWorkBottom) << "the announced work area was not taken";

        WidgetRig rig;
        ASSERT_TRUE(rig.started && rig.hwnd);
        platform::WindowHandle pop;
        ASSERT_NO_FATAL_FAILURE(ShowReminder(rig, &pop));
        const platform::Rect w = Bounds(rig.hwnd);
        const platform::Rect p = Bounds(pop);
        EXPECT_EQ(w.width(), 420);
        EXPECT_EQ(w.height(), 600);
        for (const platform::Rect& r : {w, p}) {
            EXPECT_GE(r.left, work.left);
            EXPECT_GE(r.top, work.top);
            EXPECT_LE(r.right, work.right);
            EXPECT_LE(r.bottom, work.bottom);
        }
        EXPECT_FALSE(Overlap(w, p)) << "widget " << w.left << "," << w.top << " pop-up " << p.left << "," << p.top;
        // The widget's bottom bar (lock, help, mobile) is on the screen.
        auto* mobile = rig.widget->FindControl(u"mobile_download");
        EXPECT_LE(w.top + mobile->GetPos().bottom, work.bottom);

        // The user puts the pop-up over the widget's lists.
        platform::SetWindowPos(pop, {}, w.left + 40, w.top + 220, 0, 0,
                               platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
        Settle(200);
        ASSERT_GT(StackIndex(XidOf(pop)), StackIndex(XidOf(rig.hwnd)));
        // The pointer rests on the widget's header, which the pop-up leaves free; the edge watch
        // runs as its one-second timer does.
        XTestFakeMotionEvent(XDisplay(), -1, w.left + 60, w.top + 50, CurrentTime);
        XFlush(XDisplay());
        ASSERT_TRUE(RunUntil([&] {
            return platform::WindowFromPoint(platform::Point{w.left + 60, w.top + 50}) == rig.hwnd;
        }));
        for (int tick = 0; tick < 3; ++tick) {
            rig.widget->dock().WatchEdge();
            Settle(100);
        }
        EXPECT_TRUE(platform::GetWindowLongPtr(rig.hwnd, platform::GWL_EXSTYLE) & platform::WS_EX_TOPMOST);
        EXPECT_GT(StackIndex(XidOf(pop)), StackIndex(XidOf(rig.hwnd)));
        // Where they overlap the screen shows the pop-up's pixel, not the widget's.
        const platform::Rect moved = Bounds(pop);
        const platform::Point inside{moved.left + 170, moved.top + 300};
        const uint32_t own = SurfacePixel(platform::GetWindowSurface(pop), 170, 300) & 0xFFFFFF;
        const uint32_t below = SurfacePixel(rig.Surface(), inside.x - w.left, inside.y - w.top) & 0xFFFFFF;
        ASSERT_NE(own, below);
        EXPECT_EQ(ScreenPixel(inside.x, inside.y), own);
        SavePng(rig.hwnd, "widget_beside_reminder.png");

        // The pointer leaves: the widget drops its topmost state without coming over the pop-up.
        XTestFakeMotionEvent(XDisplay(), -1, 5, 5, CurrentTime);
        XFlush(XDisplay());
        Settle(100);
        rig.widget->dock().WatchEdge();
        Settle(100);
        EXPECT_GT(StackIndex(XidOf(pop)), StackIndex(XidOf(rig.hwnd)));
        platform::DestroyWindow(pop);
        MExports::set_user_id("");
    });
}

// Under a window manager as without one: the pointer leaves the widget and rests on it again, as
// the user moves it, and the widget's own edge watch makes it topmost; the reminder pop-up over
// it stays above it, on the screen as in the stacking order, and again when the pointer leaves.
TEST(WidgetListsGui, StackingThePointerBackOnTheWidgetLeavesTheReminderAbove) {
    RunOnThread0([] {
        TempDir data;
        ASSERT_NO_FATAL_FAILURE(SignIn(data, "61202"));
        WidgetRig rig;
        ASSERT_TRUE(rig.started && rig.hwnd);
        platform::WindowHandle pop;
        ASSERT_NO_FATAL_FAILURE(ShowReminder(rig, &pop));
        const platform::Rect w = Bounds(rig.hwnd);
        platform::SetWindowPos(pop, {}, w.left + 40, w.top + 220, 0, 0,
                               platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
        RunUntil([&] { return WhereAsked(pop); }, std::chrono::seconds(3));
        auto pop_above = [&] {
            int p = -1, v = -1;
            const bool ok = RunUntil([&] {
                const std::vector<Window> order = kesto::test::StackingOrder();
                p = kesto::test::StackIndex(order, XidOf(pop));
                v = kesto::test::StackIndex(order, XidOf(rig.hwnd));
                return p >= 0 && v >= 0 && p > v;
            });
            return ok ? ::testing::AssertionSuccess()
                      : ::testing::AssertionFailure() << "pop-up at " << p << ", widget at " << v;
        };
        ASSERT_TRUE(pop_above());
        auto topmost = [&] { return (platform::GetWindowLongPtr(rig.hwnd, platform::GWL_EXSTYLE) & platform::WS_EX_TOPMOST) != 0; };

        // Away, past the edge watch's one-second tick, then back onto the header the pop-up leaves
        // free, where it rests.
        XTestFakeMotionEvent(XDisplay(), -1, 5, 5, CurrentTime);
        XFlush(XDisplay());
        RunUntil([&] { return !topmost(); }, std::chrono::seconds(3));
        rig.widget->dock().WatchEdge();  // a tick of the watch with the pointer away
        XTestFakeMotionEvent(XDisplay(), -1, w.left + 60, w.top + 50, CurrentTime);
        XFlush(XDisplay());
        ASSERT_TRUE(RunUntil(topmost)) << "the edge watch did not make the widget topmost";
        Settle(1500);  // another tick of the watch
        EXPECT_TRUE(pop_above()) << "the pointer rests on the widget";
        const platform::Rect moved = Bounds(pop);
        const platform::Point inside{moved.left + 170, moved.top + 300};
        const uint32_t own = SurfacePixel(platform::GetWindowSurface(pop), 170, 300) & 0xFFFFFF;
        EXPECT_EQ(ScreenPixel(inside.x, inside.y), own);
        kesto::test::SaveScreenPng(std::string("widget_and_reminder_") + (std::getenv("KESTO_WM") ? "wm" : "nowm") +
                                   (platform::IsCompositingActive() ? "_composited" : "") + ".png");

        // Away again: the widget leaves the topmost band below the pop-up.
        XTestFakeMotionEvent(XDisplay(), -1, 5, 5, CurrentTime);
        XFlush(XDisplay());
        EXPECT_TRUE(RunUntil([&] { return !topmost(); }));
        // The manager has taken it out of its layer above the others.
        RunUntil([&] { return !CarriesAbove(XidOf(rig.hwnd)); }, std::chrono::seconds(3));
        EXPECT_TRUE(pop_above()) << "the pointer left";
        EXPECT_EQ(ScreenPixel(inside.x, inside.y), own);
        platform::DestroyWindow(pop);
        MExports::set_user_id("");
    });
}

// Asks the window manager to minimise a window, as a taskbar, a shortcut or "show desktop" does
// (ICCCM's WM_CHANGE_STATE, what XIconifyWindow sends), and to bring it back as a taskbar click
// does (_NET_ACTIVE_WINDOW from a pager): the program asks nothing itself.
void ManagerMessage(Window window, const char* type, long first) {
    Display* d = XDisplay();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = first;
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
}

// A window comes to the front as the manager activates it on a taskbar click; a bare server
// raises it.
void ActivateFromTaskbar(Window w) {
    if (kesto::test::WindowManagerRuns()) {
        ManagerMessage(w, "_NET_ACTIVE_WINDOW", 2);
    } else {
        kesto::test::Trapped([&] { return XRaiseWindow(XDisplay(), w); });
        XFlush(XDisplay());
    }
}

// A first-run guide of the main window: a tool window it owns, shown over it with the focus.
platform::WindowHandle ShowGuide(platform::WindowHandle main, const platform::Rect& at) {
    platform::WindowClass wc;
    wc.name = u"KestoListsGuiGuide";
    wc.procedure = &RecorderProc;
    platform::RegisterClass(wc);
    const platform::WindowHandle guide = platform::CreateWindowEx(
        platform::WS_EX_TOOLWINDOW, wc.name, u"guide", platform::WS_CHILD, at.left, at.top, at.width(), at.height(), main,
        nullptr);
    platform::ShowWindow(guide, platform::SW_SHOW);
    platform::BringWindowToTop(guide);
    platform::SetForegroundWindow(guide);
    return guide;
}

// Whether the pop-up is above the main window, the guide and the widget in the stacking order and
// shows its own colour at `spot` (a point of it over the guide) on the screen, waited for.
::testing::AssertionResult PopupOnTop(const WidgetRig& rig, platform::WindowHandle pop, platform::WindowHandle guide,
                                      platform::Point spot, uint32_t own, const char* when) {
    std::string order;
    const bool ok = RunUntil([&] {
        const std::vector<Window> now = kesto::test::StackingOrder();
        const int at = kesto::test::StackIndex(now, XidOf(pop));
        order = "pop-up " + std::to_string(at);
        bool above = at >= 0;
        for (const auto& [name, h] : {std::pair{"main", rig.main}, {"guide", guide}, {"widget", rig.hwnd}}) {
            const int other = kesto::test::StackIndex(now, XidOf(h));
            order += std::string(", ") + name + " " + std::to_string(other);
            above = above && at > other;
        }
        return above && ScreenPixel(spot.x, spot.y) == own;
    });
    return ok ? ::testing::AssertionSuccess()
              : ::testing::AssertionFailure() << when << ": " << order << "; screen " << ScreenPixel(spot.x, spot.y)
                                              << " pop-up " << own;
}

// With the main window up (filling the screen, as on a 1024x768 screen, or inside the work area),
// its guide up with the focus and a notice showing, the pointer rests on the widget and leaves
// it: the widget takes and drops the topmost state, and the pop-up stays above every other window
// of the program, in the stacking order and on the screen where it overlaps the guide.
TEST(WidgetListsGui, StackingTheReminderStaysAboveTheGuideWhileTheWidgetTakesAndDropsTopmost) {
    RunOnThread0([] {
        TempDir data;
        ASSERT_NO_FATAL_FAILURE(SignIn(data, "61203"));
        platform::MonitorInfo monitor;
        ASSERT_TRUE(platform::GetMonitorInfo(platform::PrimaryMonitor(), &monitor));
        const platform::Rect work = monitor.work;
        for (const bool fills : {true, false}) {
            SCOPED_TRACE(fills ? "the main window fills the screen" : "the main window inside the work area");
            WidgetRig rig(false);
            ASSERT_TRUE(rig.started && rig.hwnd);
            // Inside the work area, the main window ends left of the widget's place at the right, on a
            // small screen too.
            const platform::Rect main_at =
                fills ? monitor.monitor
                      : platform::Rect{work.left + 20, work.top + 20,
                                       std::min(work.left + 820, work.right - 420 - 20 - 20), work.top + 620};
            platform::SetWindowPos(rig.main, {}, main_at.left, main_at.top, main_at.width(), main_at.height(),
                                   platform::SWP_NOZORDER);
            platform::ShowWindow(rig.main, platform::SW_SHOW);
            // The widget shown again after the main window, as the user switches it off and on.
            rig.Show();
            platform::ShowWindow(rig.hwnd, platform::SW_HIDE);
            rig.Show();
            const platform::Rect guide_at{work.left + 40, work.top + 150, work.left + 440, work.top + 450};
            const platform::WindowHandle guide = ShowGuide(rig.main, guide_at);
            Settle(300);
            platform::WindowHandle pop;
            ASSERT_NO_FATAL_FAILURE(ShowReminder(rig, &pop));
            // The pop-up's rows over the guide; the widget at the right, clear of both.
            platform::SetWindowPos(pop, {}, guide_at.left + 100, guide_at.top + 100, 0, 0,
                                   platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
            platform::SetWindowPos(rig.hwnd, {}, work.right - 420 - 20, work.top + 60, 0, 0,
                                   platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
            Settle(300);
            const platform::Rect w = Bounds(rig.hwnd);
            const platform::Rect p = Bounds(pop);
            ASSERT_FALSE(Overlap(w, p)) << "widget " << w.left << "," << w.top << " pop-up " << p.right << "," << p.top;
            const platform::Point over_guide{p.left + 100, p.top + 150};
            const uint32_t own = SurfacePixel(platform::GetWindowSurface(pop), 100, 150) & 0xFFFFFF;
            ASSERT_NE(own, SurfacePixel(platform::GetWindowSurface(guide), over_guide.x - guide_at.left,
                                        over_guide.y - guide_at.top) & 0xFFFFFF);
            auto pop_on_top = [&](const char* when) { return PopupOnTop(rig, pop, guide, over_guide, own, when); };
            EXPECT_TRUE(pop_on_top("shown"));
            auto topmost = [&] {
                return (platform::GetWindowLongPtr(rig.hwnd, platform::GWL_EXSTYLE) & platform::WS_EX_TOPMOST) != 0;
            };
            // The guide's owner came over the widget with the guide (fluxbox raises an owner with the
            // window it owns, and keeps a window the user is not in where it is): the user brings the
            // widget to the front, then rests the pointer on its header, which the others leave
            // free, and moves it away again.
            ActivateFromTaskbar(XidOf(rig.hwnd));
            const platform::Point header{w.left + 60, w.top + 50};
            XTestFakeMotionEvent(XDisplay(), -1, header.x, header.y, CurrentTime);
            XFlush(XDisplay());
            // With the pointer there, the X server says which window is under it: the widget, once
            // the manager has brought it to the front.
            ASSERT_TRUE(RunUntil([&] { return platform::WindowFromPoint(header) == rig.hwnd; }))
                << "the widget did not come to the front under the pointer; under it "
                << platform::WindowFromPoint(header).id;
            ASSERT_TRUE(RunUntil(topmost))
                << "the edge watch did not make the widget topmost; under the pointer "
                << platform::WindowFromPoint(header).id << ", widget " << rig.hwnd.id << " at " << w.left << ","
                << w.top << ", now " << Bounds(rig.hwnd).left << "," << Bounds(rig.hwnd).top;
            EXPECT_TRUE(pop_on_top("the pointer on the widget"));
            XTestFakeMotionEvent(XDisplay(), -1, work.left + 5, work.bottom - 5, CurrentTime);
            XFlush(XDisplay());
            ASSERT_TRUE(RunUntil([&] { return !topmost(); }));
            EXPECT_TRUE(pop_on_top("the pointer left the widget"));
            kesto::test::SaveScreenPng(std::string("reminder_over_guide_") + (fills ? "fills_" : "inside_") +
                                       (std::getenv("KESTO_WM") ? "wm" : "nowm") +
                                       (platform::IsCompositingActive() ? "_composited" : "") + ".png");
            platform::DestroyWindow(pop);
            platform::DestroyWindow(guide);
        }
        MExports::set_user_id("");
    });
}

// Minimised, the main window stays so while a notice comes: its pop-up shows alone, as when the
// main window was hidden.
TEST(WidgetListsGui, StackingANoticeShowsThePopupAloneWhileTheMainWindowIsMinimised) {
    RunOnThread0([] {
        TempDir data;
        ASSERT_NO_FATAL_FAILURE(SignIn(data, "61204"));
        WidgetRig rig;
        ASSERT_TRUE(rig.started && rig.hwnd);
        const platform::Rect work = platform::GetPrimaryWorkArea();
        platform::SetWindowPos(rig.main, {}, work.left + 20, work.top + 20, 800, 600, platform::SWP_NOZORDER);
        platform::ShowWindow(rig.main, platform::SW_SHOW);
        ASSERT_TRUE(RunUntil([&] { return Viewable(rig.main); }));
        auto* popup = new RemindWidgetNew(rig.main, ToolkitScheduler());
        ASSERT_TRUE(popup->CreatePopup());
        const platform::WindowHandle pop = popup->GetHWND();
        popup->AddTodoNotice(u"n1", u"写周报", u"2026-12-12 09:00");
        ASSERT_TRUE(RunUntil([&] { return Viewable(pop); }));

        platform::ShowWindow(rig.main, platform::SW_MINIMIZE);
        const bool managed = kesto::test::WindowManagerRuns();
        // A manager unmaps what it minimises; without one the window stays where it was.
        ASSERT_TRUE(RunUntil([&] { return platform::IsIconic(rig.main) && (!managed || !Viewable(rig.main)); }));
        Settle(300);
        EXPECT_TRUE(Viewable(pop)) << "the pop-up went with the main window";
        popup->AddTodoNotice(u"n2", u"交房租", u"2026-12-12 10:00");
        EXPECT_TRUE(RunUntil([&] { return Viewable(pop); }));
        Settle(500);
        EXPECT_TRUE(Viewable(pop));
        EXPECT_TRUE(platform::IsIconic(rig.main));
        if (managed) {
            EXPECT_FALSE(Viewable(rig.main)) << "the notice brought the main window back";
        }
        kesto::test::SaveScreenPng(std::string("notice_main_minimised_") + (managed ? "wm" : "nowm") +
                                   (platform::IsCompositingActive() ? "_composited" : "") + ".png");
        platform::DestroyWindow(pop);
        MExports::set_user_id("");
    });
}

// The window manager minimises the main window, which fills the screen, under its guide and a
// notice: the pop-up and the desktop widget stay on the screen, and so does the pop-up when the
// next notice comes; the manager brings the main window back and the pop-up ends above every
// other window of the program, in the stacking order and on the screen over the guide.
TEST(WidgetListsGui, StackingTheReminderAndTheWidgetStayWhenTheManagerMinimisesTheMainWindow) {
    if (!kesto::test::WindowManagerRuns()) GTEST_SKIP() << "the window manager's own minimise needs one";
    RunOnThread0([] {
        TempDir data;
        ASSERT_NO_FATAL_FAILURE(SignIn(data, "61206"));
        platform::MonitorInfo monitor;
        ASSERT_TRUE(platform::GetMonitorInfo(platform::PrimaryMonitor(), &monitor));
        const platform::Rect work = monitor.work;
        WidgetRig rig(false);
        ASSERT_TRUE(rig.started && rig.hwnd);
        const platform::Rect screen = monitor.monitor;
        platform::SetWindowPos(rig.main, {}, screen.left, screen.top, screen.width(), screen.height(),
                               platform::SWP_NOZORDER);
        platform::ShowWindow(rig.main, platform::SW_SHOW);
        rig.Show();
        const platform::Rect guide_at{work.left + 40, work.top + 150, work.left + 440, work.top + 450};
        const platform::WindowHandle guide = ShowGuide(rig.main, guide_at);
        platform::WindowHandle pop;
        RemindWidgetNew* popup = nullptr;
        ASSERT_NO_FATAL_FAILURE(ShowReminder(rig, &pop, &popup));
        platform::SetWindowPos(pop, {}, guide_at.left + 100, guide_at.top + 100, 0, 0,
                               platform::SWP_NOSIZE | platform::SWP_NOZORDER | platform::SWP_NOACTIVATE);
        ASSERT_TRUE(RunUntil([&] { return Viewable(rig.main) && Viewable(guide) && Viewable(pop) && Viewable(rig.hwnd); }));
        Settle(300);

        ManagerMessage(XidOf(rig.main), "WM_CHANGE_STATE", IconicState);
        ASSERT_TRUE(RunUntil([&] { return platform::IsIconic(rig.main) && !Viewable(rig.main); }))
            << "the manager did not minimise the main window";
        // Managers may hide them with the main window before the program hears of it.
        EXPECT_TRUE(RunUntil([&] { return Viewable(pop); })) << "the pop-up went with the main window";
        EXPECT_TRUE(RunUntil([&] { return Viewable(rig.hwnd); })) << "the widget went with the main window";
        popup->AddTodoNotice(u"n2", u"交房租", u"2026-12-12 10:00");
        Settle(500);
        EXPECT_TRUE(Viewable(pop));
        EXPECT_TRUE(Viewable(rig.hwnd));
        EXPECT_FALSE(Viewable(rig.main)) << "the notice brought the main window back";

        ManagerMessage(XidOf(rig.main), "_NET_ACTIVE_WINDOW", 2);
        ASSERT_TRUE(RunUntil([&] { return !platform::IsIconic(rig.main) && Viewable(rig.main) && Viewable(guide); }))
            << "the manager did not bring the main window back";
        const platform::Rect p = Bounds(pop);
        const platform::Point over_guide{p.left + 100, p.top + 150};
        const uint32_t own = SurfacePixel(platform::GetWindowSurface(pop), 100, 150) & 0xFFFFFF;
        EXPECT_TRUE(PopupOnTop(rig, pop, guide, over_guide, own, "restored"));
        kesto::test::SaveScreenPng(std::string("manager_restored_") + (std::getenv("KESTO_WM") ? std::getenv("KESTO_WM") : "wm") +
                                   (platform::IsCompositingActive() ? "_composited" : "") + ".png");
        platform::DestroyWindow(pop);
        platform::DestroyWindow(guide);
        MExports::set_user_id("");
    });
}

// Real key presses from the keyboard, `count` letters, one after another as they arrive.
void TypeKeys(kesto::test::ForeignWindow& into, int count) {
    const KeyCode key = XKeysymToKeycode(XDisplay(), XK_a);
    for (int i = 0; i < count; ++i) {
        const int before = into.keys();
        XTestFakeKeyEvent(XDisplay(), key, True, CurrentTime);
        XTestFakeKeyEvent(XDisplay(), key, False, CurrentTime);
        XFlush(XDisplay());
        // A key lost to another window never arrives: the next one is typed all the same.
        RunUntil([&] { return into.keys() > before; }, std::chrono::seconds(2));
    }
}

// The user types in another program's window while the window manager minimises the main window
// under a notice: the pop-up and the widget come back without taking the keyboard, and every key
// reaches the window the user is in, also after a click on the pop-up, which takes no keyboard.
TEST(WidgetListsGui, StackingTheReminderAndTheWidgetStayOffTheKeyboardWhenTheManagerMinimisesTheMainWindow) {
    if (!kesto::test::WindowManagerRuns()) GTEST_SKIP() << "the window manager's own minimise needs one";
    RunOnThread0([] {
        TempDir data;
        ASSERT_NO_FATAL_FAILURE(SignIn(data, "61207"));
        const platform::Rect work = platform::GetPrimaryWorkArea();
        WidgetRig rig(false);
        ASSERT_TRUE(rig.started && rig.hwnd);
        platform::SetWindowPos(rig.main, {}, work.left + 20, work.top + 20, 600, 400, platform::SWP_NOZORDER);
        platform::ShowWindow(rig.main, platform::SW_SHOW);
        rig.Show();
        platform::WindowHandle pop;
        ASSERT_NO_FATAL_FAILURE(ShowReminder(rig, &pop));
        ASSERT_TRUE(RunUntil([&] { return Viewable(rig.main) && Viewable(pop) && Viewable(rig.hwnd); }));
        // Above the pop-up, at the screen's right.
        const platform::Rect p = Bounds(pop), w = Bounds(rig.hwnd);
        const platform::Rect other_at{p.left + 20, work.top + 40, p.right - 20, std::min(p.top - 20, work.top + 240)};
        ASSERT_FALSE(Overlap(other_at, p) || Overlap(other_at, w))
            << "pop-up " << p.left << "," << p.top << " to " << p.right << "," << p.bottom << ", widget " << w.left
            << "," << w.top << " to " << w.right << "," << w.bottom;
        kesto::test::ForeignWindow other(other_at.left, other_at.top, other_at.width(), other_at.height());
        ASSERT_TRUE(RunUntil([&] { return other.mapped(); })) << "the other program's window did not show";
        XTestFakeMotionEvent(XDisplay(), -1, other_at.left + 100, other_at.top + 80, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        XFlush(XDisplay());
        ASSERT_TRUE(RunUntil([&] { return other.Focused(); })) << "a click did not give the other window the keyboard";
        TypeKeys(other, 3);
        ASSERT_EQ(other.keys(), 3) << "before the minimise";

        ManagerMessage(XidOf(rig.main), "WM_CHANGE_STATE", IconicState);
        ASSERT_TRUE(RunUntil([&] { return platform::IsIconic(rig.main) && !Viewable(rig.main); }))
            << "the manager did not minimise the main window";
        EXPECT_TRUE(RunUntil([&] { return Viewable(pop) && Viewable(rig.hwnd); })) << "the pop-up or the widget went";
        TypeKeys(other, 10);
        EXPECT_EQ(other.keys() - 3, 10) << "keys that reached the window the user is in; the keyboard is in the pop-up: "
                                        << other.FocusWithin(XidOf(pop)) << ", the widget: " << other.FocusWithin(XidOf(rig.hwnd));
        EXPECT_TRUE(other.Focused());
        kesto::test::SaveScreenPng(std::string("keys_after_manager_minimise_") +
                                   (std::getenv("KESTO_WM") ? std::getenv("KESTO_WM") : "wm") +
                                   (platform::IsCompositingActive() ? "_composited" : "") + ".png");

        // The pop-up has nothing to type into: a click on it leaves the keys where the user types.
        XTestFakeMotionEvent(XDisplay(), -1, p.left + p.width() / 2, p.top + 20, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        XFlush(XDisplay());
        const int before_click = other.keys();
        TypeKeys(other, 4);
        EXPECT_EQ(other.keys() - before_click, 4) << "keys after a click on the pop-up; the keyboard is in the pop-up: "
                                        << other.FocusWithin(XidOf(pop));
        platform::DestroyWindow(pop);
        MExports::set_user_id("");
    });
}


// A notice's pop-up never lifts the main window that owns it out of the normal layer: while the
// pop-up shows and after it has gone, another program's window that the manager activates comes
// over the main window, and the main window never carries the manager's "above" state; a manager
// keeps the pop-up above both. The main window inside the work area and filling the screen.
TEST(WidgetListsGui, StackingTheMainWindowStaysInTheNormalLayerThroughANotice) {
    RunOnThread0([] {
        TempDir data;
        ASSERT_NO_FATAL_FAILURE(SignIn(data, "61208"));
        platform::MonitorInfo monitor;
        ASSERT_TRUE(platform::GetMonitorInfo(platform::PrimaryMonitor(), &monitor));
        const platform::Rect work = monitor.work;
        for (const bool fills : {false, true}) {
            SCOPED_TRACE(fills ? "the main window fills the screen" : "the main window inside the work area");
            WidgetRig rig(false);
            ASSERT_TRUE(rig.started && rig.hwnd);
            const platform::Rect main_at =
                fills ? monitor.monitor : platform::Rect{work.left + 20, work.top + 20, work.left + 620, work.top + 420};
            platform::SetWindowPos(rig.main, {}, main_at.left, main_at.top, main_at.width(), main_at.height(),
                                   platform::SWP_NOZORDER);
            platform::ShowWindow(rig.main, platform::SW_SHOW);
            ASSERT_TRUE(RunUntil([&] { return Viewable(rig.main); }));
            platform::WindowHandle pop;
            ASSERT_NO_FATAL_FAILURE(ShowReminder(rig, &pop));
            const platform::Rect p = Bounds(pop);
            // Over the main window's middle, clear of the pop-up.
            const platform::Rect other_at{main_at.left + 60, main_at.top + 60, main_at.left + 360, main_at.top + 260};
            ASSERT_FALSE(Overlap(other_at, p));
            kesto::test::ForeignWindow other(other_at.left, other_at.top, other_at.width(), other_at.height());
            ASSERT_TRUE(RunUntil([&] { return other.mapped(); })) << "the other program's window did not show";
            auto order_is = [&](const char* when, bool with_popup) {
                int o = -1, m = -1, q = -1;
                const bool ok = RunUntil([&] {
                    const std::vector<Window> order = kesto::test::StackingOrder();
                    o = kesto::test::StackIndex(order, other.xid());
                    m = kesto::test::StackIndex(order, XidOf(rig.main));
                    q = with_popup ? kesto::test::StackIndex(order, XidOf(pop)) : 0;
                    // Without a manager nothing keeps a layer: the other program's window comes over all.
                    return m >= 0 && o > m && (!with_popup || q > o || !kesto::test::WindowManagerRuns());
                });
                return ok ? ::testing::AssertionSuccess()
                          : ::testing::AssertionFailure() << when << ": other program at " << o << ", main window at "
                                                          << m << ", pop-up at " << q;
            };
            ActivateFromTaskbar(other.xid());
            EXPECT_TRUE(order_is("the pop-up up", true));
            EXPECT_FALSE(CarriesAbove(XidOf(rig.main))) << "the pop-up up";

            platform::DestroyWindow(pop);
            ASSERT_TRUE(RunUntil([&] { return !platform::IsWindow(pop); }));
            // The user goes back to the main window, then to the other program.
            ActivateFromTaskbar(XidOf(rig.main));
            ASSERT_TRUE(RunUntil([&] {
                const std::vector<Window> order = kesto::test::StackingOrder();
                return kesto::test::StackIndex(order, XidOf(rig.main)) > kesto::test::StackIndex(order, other.xid());
            })) << "the main window did not come back to the front";
            ActivateFromTaskbar(other.xid());
            EXPECT_TRUE(order_is("the pop-up gone", false));
            EXPECT_FALSE(CarriesAbove(XidOf(rig.main))) << "the pop-up gone";
            if (fills) {
                kesto::test::SaveScreenPng(std::string("main_layer_after_notice_") +
                                           (std::getenv("KESTO_WM") ? std::getenv("KESTO_WM") : "nowm") + ".png");
            }
        }
        MExports::set_user_id("");
    });
}
// The rectangle a top-level window takes on the screen: where the X server has it, with the
// frame a window manager put around it.
platform::Rect ShownRect(platform::WindowHandle h) {
    Display* d = XDisplay();
    const Window xid = XidOf(h);
    gdk_display_sync(gdk_display_get_default());
    XWindowAttributes a{};
    int x = 0, y = 0;
    if (!kesto::test::WindowAttributes(d, xid, a) || !kesto::test::RootPosition(d, xid, x, y)) return {};
    platform::Rect r{x, y, x + a.width, y + a.height};
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (kesto::test::Trapped([&] {
            return XGetWindowProperty(d, xid, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                                      &actual, &format, &count, &after, &data);
        }) == Success && data && count == 4) {
        const long* e = reinterpret_cast<const long*>(data);
        r = {r.left - static_cast<int>(e[0]), r.top - static_cast<int>(e[2]), r.right + static_cast<int>(e[1]),
             r.bottom + static_cast<int>(e[3])};
    }
    if (data) XFree(data);
    return r;
}

// Docked at the left, right or top edge with the pointer away, the widget leaves its 33-pixel
// strip on the screen as the screen shows it, with or without a window manager.
TEST(WidgetListsGui, PlacementTheDockedWidgetLeavesItsStripOnTheScreen) {
    RunOnThread0([] {
        TempDir data;
        ASSERT_NO_FATAL_FAILURE(SignIn(data, "61205"));
        WidgetRig rig;
        ASSERT_TRUE(rig.started && rig.hwnd);
        platform::MonitorInfo monitor;
        ASSERT_TRUE(platform::GetMonitorInfo(platform::PrimaryMonitor(), &monitor));
        const platform::Rect screen = monitor.monitor;
        const platform::Rect start = Bounds(rig.hwnd);
        const struct {
            const char* edge;
            platform::Point at;  // near the edge, inside the docking tolerance
            const char16_t* handle;
        } cases[] = {
            {"left", {screen.left + 3, screen.top + 100}, u"bnt_right"},
            {"right", {screen.right - start.width() - 3, screen.top + 100}, u"bnt_left"},
            {"top", {screen.left + 300, screen.top + 3}, u"bnt_top"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.edge);
            platform::MoveWindow(rig.hwnd, c.at.x, c.at.y, start.width(), start.height(), true);
            XTestFakeMotionEvent(XDisplay(), -1, screen.left + screen.width() / 2, screen.bottom - 20, CurrentTime);
            XFlush(XDisplay());
            ASSERT_TRUE(RunUntil([&] { return rig.widget->FindControl(c.handle)->IsVisible(); }))
                << "not docked";
            platform::Rect shown;
            const bool strip = RunUntil([&] {
                shown = ShownRect(rig.hwnd);
                const int left = std::max(shown.left, screen.left), right = std::min(shown.right, screen.right);
                const int top = std::max(shown.top, screen.top), bottom = std::min(shown.bottom, screen.bottom);
                const int across = std::string(c.edge) == "top" ? bottom - top : right - left;
                return across == 33;
            });
            EXPECT_TRUE(strip) << "shown at " << shown.left << "," << shown.top << " to " << shown.right << ","
                               << shown.bottom << " on a " << screen.width() << "x" << screen.height() << " screen";
            kesto::test::SaveScreenPng(std::string("docked_") + c.edge + "_" + (std::getenv("KESTO_WM") ? "wm" : "nowm") +
                                       (platform::IsCompositingActive() ? "_composited" : "") + ".png");
            // The next edge's move takes the widget from this one.
        }
        MExports::set_user_id("");
    });
}

// The widget's rows and texts as the skin says: the empty to-do page's text in the page's
// middle; a million-character to-do title shows exactly what its first thousand characters
// show and the row still ticks at a real click; a 1,000-row list shows its scroll bar without
// the pointer over it; a long check-in title ends in "…" inside its row.
TEST(WidgetListsGui, RowsAndTextsShowWhatFitsWhereTheSkinPutsThem) {
    RunOnThread0([] {
        TempDir data;
        ASSERT_NO_FATAL_FAILURE(SignIn(data, "61203"));
        WidgetRig rig;
        ASSERT_TRUE(rig.started && rig.hwnd);
        ui::Control* empty = rig.widget->FindControl(u"default_no_any_task");
        ASSERT_TRUE(RunUntil([&] { return empty->IsVisible(); }));
        Settle(300);
        SavePng(rig.hwnd, "widget_empty.png");
        {
            const ui::Rect page = rig.widget->FindControl(u"tab_show_lists")->GetPos();
            const Ink text = InkIn(rig.Surface(), page, SurfacePixel(rig.Surface(), page.left + 1, page.top + 1));
            ASSERT_FALSE(text.empty());
            EXPECT_NEAR(text.cx(), (page.left + page.right - 1) / 2.0, 2.0);
        }

        const std::time_t now = std::time(nullptr);
        std::string huge;
        while (huge.size() < 1000000) huge += "很长的待办标题 with words ";
        ModelError e;
        TodoObj stored;
        ASSERT_TRUE(MExports::todo_item_create_by_remote(TodayTodo("huge", huge, now), stored, e)) << e.message;
        ASSERT_TRUE(MExports::todo_item_create_by_remote(TodayTodo("head", huge.substr(0, 1002), now), stored, e));
        ui::ListBox* tasks = rig.List(u"list_tasks");
        ASSERT_TRUE(RunUntil([&] { return tasks->GetCount() == 2; }));
        Settle(300);
        SavePng(rig.hwnd, "widget_huge_title.png");
        auto* first = dynamic_cast<CTaskItem*>(tasks->GetItemAt(0));
        auto* second = dynamic_cast<CTaskItem*>(tasks->GetItemAt(1));
        ASSERT_TRUE(first && second);
        for (CTaskItem* row : {first, second}) {
            auto* title = dynamic_cast<ui::Label*>(Named(row, u"label_title"));
            EXPECT_LE(title->GetText().size(), 256u);
            EXPECT_EQ(title->GetText().back(), u'…');
        }
        EXPECT_TRUE(SamePixels(rig.Surface(), first->GetPos(), rig.Surface(), second->GetPos()));
        ClickAt(rig.hwnd, first->check(), 1);
        EXPECT_TRUE(RunUntil([&] { return first->check()->IsSelected(); }));
        ASSERT_TRUE(RunUntil([] { return g_posted.size() >= 3; }));

        // A long list: its scroll bar shows. The 1,000 records go to the lists as a load hands
        // them over (a store write each would take seconds); the loads stop meanwhile.
        rig.widget->SetTaskLoop(nullptr);
        {
            std::vector<TodoObj> many;
            for (int i = 0; i < 1000; ++i) many.push_back(TodayTodo("t" + std::to_string(i), "事项 " + std::to_string(i), now));
            rig.lists->FillLists(nullptr, &many);
        }
        ASSERT_EQ(tasks->GetCount(), 1000);
        Settle(300);
        ui::ScrollBar* bar = tasks->GetVerticalScrollBar();
        ASSERT_NE(bar, nullptr);
        EXPECT_GT(bar->GetScrollRange(), 0);
        EXPECT_TRUE(bar->IsVisible());
        SavePng(rig.hwnd, "widget_long_list.png");
        {
            const ui::Rect r = bar->GetPos();
            ASSERT_GT(r.GetWidth(), 0);
            const ui::Rect list = tasks->GetPos();
            // The thumb's pixels differ from the rows' under the bar.
            const Ink thumb = InkIn(rig.Surface(), r, SurfacePixel(rig.Surface(), list.left + 2, list.bottom - 2));
            EXPECT_FALSE(thumb.empty());
        }

        // A check-in with a long title, on its page after a real click; the loads (check-ins
        // among them) run again.
        rig.widget->SetTaskLoop(rig.worker.message_loop()->proxy());
        const ClockIn::ClockinObj c = kesto::test::DailyCheckin(
            "c1000000000000000000000000000001", "每天早上六点起床跑步五公里然后吃早饭再去上班的长标题", 3, "07:00,21:00");
        ASSERT_TRUE(MExports::up_insert_clock(c, e)) << e.message;
        ClickAt(rig.hwnd, rig.widget->FindControl(u"opt_clockin"), 1);
        ui::ListBox* checkins = rig.List(u"list_clockin");
        ASSERT_TRUE(RunUntil([&] { return checkins->GetCount() == 1; }));
        Settle(400);
        SavePng(rig.hwnd, "widget_checkin.png");
        ui::Control* row = checkins->GetItemAt(0);
        auto* title = dynamic_cast<ui::Label*>(Named(row, u"label_title"));
        ui::Control* button = Named(row, u"button_card_clockin");
        const ui::Rect t = title->GetPos();
        EXPECT_LE(t.right, button->GetPos().left);
        const Ink ink = InkIn(rig.Surface(), t, SurfacePixel(rig.Surface(), t.right - 1, t.top + 1));
        ASSERT_FALSE(ink.empty());
        EXPECT_LT(ink.right, t.right);
        MExports::set_user_id("");
    });
}

}  // namespace
