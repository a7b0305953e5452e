#pragma once
// The desktop widget's window tests' fixture for lists_gui_test.cpp: the X server's work area,
// thread 0's loop run until a condition, real pointer clicks, pixels and the X server's view of a
// window, and the widget as the program makes it beside a reminder pop-up. Only that file includes
// this: its names are file-local.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/thread_zero.h"
#include "tests/support/window_shots.h"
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
#include "tests/support/wait.h"
#include "tests/support/x_errors.h"
#include "ui/skin_registry.h"
#include "widget/desktop_widget.h"
#include "widget/reminder/remind_widget_new.h"
#include "widget/today_lists.h"
#include "tests/support/model_settings.h"
#include <X11/Xatom.h>
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include "tests/widget/reminder/remind_test_util.h"

namespace {

using namespace kesto::test;

// The X server's screen is 1280 x 1024; a panel of 256 pixels at the bottom, announced as a
// window manager would (_NET_WORKAREA), leaves a work area 768 pixels high, as on a laptop.
constexpr int kWorkBottom = 768;
Display* g_panel_display = nullptr;

void AnnounceWorkArea() {
    g_panel_display = XOpenDisplay(nullptr);
    if (!g_panel_display) return;
    Display* d = g_panel_display;
    const Window root = DefaultRootWindow(d);
    const Window check = XCreateSimpleWindow(d, root, -10, -10, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom supported = XInternAtom(d, "_NET_SUPPORTED", False);
    Atom workarea = XInternAtom(d, "_NET_WORKAREA", False);
    XChangeProperty(d, root, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
    XChangeProperty(d, check, supporting, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&check), 1);
    XChangeProperty(d, root, supported, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&workarea), 1);
    const long area[4] = {0, 0, DisplayWidth(d, DefaultScreen(d)), kWorkBottom};
    XChangeProperty(d, root, workarea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
    XSync(d, False);
}

class ListsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // A real window manager (scripts/wm-run.sh, on a 768-pixel screen) announces its own.
        if (!std::getenv("KESTO_WM")) AnnounceWorkArea();
        setenv("GDK_BACKEND", "x11", 1);
        ASSERT_TRUE(platform::gtk::Initialize()) << "no X display";
        ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default",
                                  u"lang/zh_CN");
    }
    void TearDown() override {
        ui::SkinRegistry::Shutdown();
        platform::gtk::Shutdown();
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ListsEnvironment);

// The main window as the widget sees it.
using Posted = kesto_test::RecordedMessage;
std::vector<Posted>& g_posted = kesto_test::RecordedAppMessages();
using kesto_test::RecorderProc;

bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kesto::test::kStateWait) {
    return kesto::test::RunLoopUntil(done, limit);
}

Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

void ClickAt(platform::WindowHandle window, ui::Control* control, int times) {
    const ui::Rect pos = control->GetPos();
    platform::Point p{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
    platform::ClientToScreen(window, &p);
    XTestFakeMotionEvent(XDisplay(), -1, p.x, p.y, CurrentTime);
    XFlush(XDisplay());
    RunUntil([] { return false; }, std::chrono::milliseconds(100));
    for (int i = 0; i < times; ++i) {
        XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        XFlush(XDisplay());
        RunUntil([] { return false; }, std::chrono::milliseconds(40));
    }
}

ui::Control* Named(ui::Control* control, const std::u16string& name) {
    if (control->GetName() == name) return control;
    if (auto* box = dynamic_cast<ui::Box*>(control)) {
        for (int i = 0; i < box->GetCount(); ++i) {
            if (ui::Control* found = Named(box->GetItemAt(static_cast<size_t>(i)), name)) return found;
        }
    }
    return nullptr;
}

std::vector<uint32_t> Kinds() {
    std::vector<uint32_t> kinds;
    for (const Posted& p : g_posted) kinds.push_back(p.msg);
    return kinds;
}

// A fresh data folder with `user` signed in.
void SignIn(const TempDir& data, const char* user) {
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    MExports::set_app_data_dir(data.str());
    ASSERT_TRUE(MExports::set_user_id(user));
}

using kesto::test::InkIn;
using kesto::test::SurfacePixel;

using kesto::test::SavePng;

void Settle(int ms) { RunUntil([] { return false; }, std::chrono::milliseconds(ms)); }

platform::Rect Bounds(platform::WindowHandle h) {
    platform::Rect r;
    platform::GetWindowRect(h, &r);
    return r;
}

bool Overlap(const platform::Rect& a, const platform::Rect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

Window XidOf(platform::WindowHandle h) { return GDK_WINDOW_XID(gtk_widget_get_window(platform::gtk::NativeWindow(h))); }

// An X window gone meanwhile reads as not viewable (GDK would end the program on the error).
bool Viewable(platform::WindowHandle h) {
    XWindowAttributes a{};
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    const bool viewable = XGetWindowAttributes(XDisplay(), XidOf(h), &a) && a.map_state == IsViewable;
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return viewable;
}

// Whether the window has drawn what it was asked to draw.
bool Painted(platform::WindowHandle h) {
    cairo_surface_t* surface = platform::GetWindowSurface(h);
    if (!surface || platform::GetUpdateRect(h, nullptr, false)) return false;
    return SurfacePixel(surface, cairo_image_surface_get_width(surface) / 2, cairo_image_surface_get_height(surface) / 2) != 0;
}

// Whether the X server has the window where the program last put it: a manager moves it a
// moment after the program asks.
bool WhereAsked(platform::WindowHandle h) {
    int x = 0, y = 0;
    Window child = 0;
    gdk_x11_display_error_trap_push(gdk_display_get_default());
    const bool placed = XTranslateCoordinates(XDisplay(), XidOf(h), DefaultRootWindow(XDisplay()), 0, 0, &x, &y, &child);
    gdk_x11_display_error_trap_pop_ignored(gdk_display_get_default());
    return placed && x == Bounds(h).left && y == Bounds(h).top;
}

// Whether the window manager has put a window in its layer above the others (_NET_WM_STATE_ABOVE).
bool CarriesAbove(Window w) {
    Display* d = XDisplay();
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom above = XInternAtom(d, "_NET_WM_STATE_ABOVE", False);
    bool found = false;
    if (kesto::test::Trapped([&] {
            return XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &actual,
                                      &format, &count, &after, &data);
        }) == Success && data) {
        const long* atoms = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i) found = found || static_cast<Atom>(atoms[i]) == above;
    }
    if (data) XFree(data);
    return found;
}

// The place of a top-level window in the X server's stacking order, bottom first.
int StackIndex(Window w) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    int index = -1;
    if (XQueryTree(XDisplay(), DefaultRootWindow(XDisplay()), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) {
            if (children[i] == w) index = static_cast<int>(i);
        }
    }
    if (children) XFree(children);
    return index;
}

// What the screen shows at a point (0xRRGGBB).
uint32_t ScreenPixel(int x, int y) {
    XImage* image = XGetImage(XDisplay(), DefaultRootWindow(XDisplay()), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFu;
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

TodoObj TodayTodo(const std::string& id, const std::string& name, std::time_t end) {
    TodoObj todo;
    todo.id = id;
    todo.name = name;
    todo.parent_id = "0000000000000000";
    todo.content = "";
    todo.end_time = end;
    todo.create_time = todo.modify_time = end - 100;
    todo.template_ = todo.del_parent_id = "";
    todo.priority = todo.notice_time = todo.notice_interval = todo.usn = 0;
    return todo;
}

// The widget as the program makes it (pages as plain controls), with its lists, its worker and
// a main window that records what the widget posts.
struct WidgetRig {
    // `show`: false leaves the widget hidden, for a test that shows the main window first.
    explicit WidgetRig(bool show = true) {
        started = worker.Start();
        g_posted.clear();
        AppConfig::instance().set("locked", "0");
        DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
        platform::WindowClass wc;
        wc.name = u"KestoListsGuiMain";
        wc.procedure = &RecorderProc;
        platform::RegisterClass(wc);
        main = platform::CreateWindowEx(0, wc.name, u"main", platform::WS_POPUP, 0, 0, 100, 100, {}, nullptr);
        widget = new DesktopWidgetWndEx();
        auto owned = std::make_unique<desk_widget::TodayLists>();
        lists = owned.get();
        widget->SetLists(std::move(owned));
        widget->SetMainWindow(main);
        hwnd = widget->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
        if (!hwnd) return;
        widget->SetTaskLoop(worker.message_loop()->proxy());
        if (show) Show();
    }
    void Show() {
        platform::ShowWindow(hwnd, platform::SW_SHOW);
        RunUntil([&] { return gtk_widget_get_mapped(platform::gtk::NativeWindow(hwnd)); });
    }
    ~WidgetRig() {
        if (hwnd) platform::DestroyWindow(hwnd);
        platform::DestroyWindow(main);
        Settle(50);
        worker.Stop();
        DesktopWidgetWndEx::SetBrowserFactory(nullptr);
    }
    ui::ListBox* List(const char16_t* name) const { return dynamic_cast<ui::ListBox*>(widget->FindControl(name)); }
    cairo_surface_t* Surface() const { return platform::GetWindowSurface(hwnd); }

    vbase::FrameworkThread worker{"deskWidgetTaskThread"};
    bool started = false;
    platform::WindowHandle main;
    platform::WindowHandle hwnd;
    DesktopWidgetWndEx* widget = nullptr;
    desk_widget::TodayLists* lists = nullptr;
};

RemindWidgetNew::Scheduler ToolkitScheduler() {
    return kesto::test::TimerQueueScheduler([] { return std::time(nullptr); });
}

// A reminder pop-up of the rig's main window, shown with one to-do notice and settled.
void ShowReminder(const WidgetRig& rig, platform::WindowHandle* pop, RemindWidgetNew** made = nullptr) {
    auto* popup = new RemindWidgetNew(rig.main, ToolkitScheduler());
    if (made) *made = popup;
    ASSERT_TRUE(popup->CreatePopup());
    *pop = popup->GetHWND();
    popup->AddTodoNotice(u"n1", u"写周报", u"2026-12-12 09:00");
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(*pop) && Viewable(*pop) && Painted(*pop); }));
    // Managers act on what it brings (fluxbox raises its owner) a moment after it shows.
    Settle(300);
}

}  // namespace
