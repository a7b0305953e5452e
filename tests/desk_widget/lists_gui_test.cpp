// The desktop widget's lists on the GTK backend under Xvfb, over a real model: real pointer
// clicks tick a to-do and double-click rows.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/config/app_config.h"
#include "app/messages/app_message.h"
#include "base/framework_thread.h"
#include "base/string_util.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "tests/support/test_env.h"
#include "tests/support/thread_zero.h"
#include "ui/check_box.h"
#include "ui/skin_registry.h"
#include "widget/desktop_widget.h"
#include "widget/list_rows.h"
#include "widget/today_lists.h"
#include <X11/Xatom.h>
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

using namespace kesto::test;

// gtest runs SetUp once before the first test and TearDown after the last, so the display
// connection and the skins are shared by the whole binary.
class ListsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Has to come before Initialize, since GDK reads the variable when it opens the display.
        // The XTest clicks and GDK_DISPLAY_XDISPLAY below work only on an X11 display.
        setenv("GDK_BACKEND", "x11", 1);
        ASSERT_TRUE(platform::gtk::Initialize()) << "no X display";
        ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default",
                                  u"lang/zh_CN");
    }
    void TearDown() override {
        // Reverse of the start order: the skins go while GTK is still up.
        ui::SkinRegistry::Shutdown();
        platform::gtk::Shutdown();
    }
};
// Registered during static initialisation, before RUN_ALL_TESTS. gtest takes ownership of the
// object and deletes it, so nothing here may.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ListsEnvironment);

// One message caught by RecorderProc, with its wparam kept as text and its lparam as an integer,
// each decoded by the message's own spec.
struct Posted {
    uint32_t msg = 0;
    std::string w;
    int64_t l = 0;
};
std::vector<Posted> g_posted;

// Stands in for the main window's procedure. A message with a spec is recorded and swallowed with
// result 0; the rest get default handling.
platform::LResult RecorderProc(platform::WindowHandle h, uint32_t m, platform::WParam w, platform::LParam l) {
    if (const app_messages::MessageSpec* spec = app_messages::FindMessage(m)) {
        // Decoding comes before FreePayloads, because w and l may refer to payloads which that
        // call releases. The record keeps its own string.
        g_posted.push_back({m, app_messages::Decode(spec->wparam, w).text, app_messages::Decode(spec->lparam, l).integer});
        app_messages::FreePayloads(m, w, l);
        return 0;
    }
    return platform::DefWindowProc(h, m, w, l);
}

// Pumps the main loop until done() holds and returns false on timeout. A predicate that stays
// false turns it into a fixed pause during which events are still handled; those callers ignore
// the result.
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    // The test body may itself be running inside a task of this loop, so nested tasks have to be
    // allowed or posted work would wait until the body returns.
    vbase::MessageLoop::ScopedNestableTaskAllower allow(vbase::MessageLoop::current());
    const auto end = std::chrono::steady_clock::now() + limit;
    // The blocking iteration below returns only when some source fires. This 5 ms timer wakes it,
    // so done() and the deadline are checked even when nothing else happens.
    guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = true;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            ok = false;
            break;
        }
        g_main_context_iteration(nullptr, TRUE);
    }
    // The callback asks to continue each time, so the timer would go on firing after the return if
    // it were not removed here.
    g_source_remove(tick);
    return ok;
}

Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// Clicks the centre of the control: edges 10 and 30 give x = 20. The events go through the X
// server, so the window must already be shown and the control laid out.
void ClickAt(platform::WindowHandle window, ui::Control* control, int times) {
    const ui::Rect pos = control->GetPos();
    platform::Point p{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
    platform::ClientToScreen(window, &p);
    XTestFakeMotionEvent(XDisplay(), -1, p.x, p.y, CurrentTime);
    XFlush(XDisplay());
    // Lets the motion reach the widget before the button goes down.
    RunUntil([] { return false; }, std::chrono::milliseconds(100));
    for (int i = 0; i < times; ++i) {
        XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        XFlush(XDisplay());
        // Handles this click before the next one. The gap is short enough for two clicks to count
        // as a double-click.
        RunUntil([] { return false; }, std::chrono::milliseconds(40));
    }
}

// Depth-first search that tests the control itself before its children and returns the first
// match, or null when no control in the tree has the name.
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

TEST(WidgetListsGui, RealClicksTickAndOpenATodo) {
    RunOnThread0([] {
        TempDir data;
        // The model instance is process-wide, so one that another test has already created is
        // reused.
        if (model_instance() == nullptr) init_model_instance();
        MExports::set_app_data_dir(data.str());
        ASSERT_TRUE(MExports::set_user_id("61201"));
        TodoObj todo;
        todo.id = "t1";
        todo.name = "water the plants";
        todo.parent_id = "0000000000000000";
        todo.content = "";
        // An end time of now puts the to-do in today's list.
        todo.end_time = std::time(nullptr);
        todo.create_time = todo.modify_time = todo.end_time - 100;
        todo.template_ = todo.del_parent_id = "";
        todo.priority = todo.notice_time = todo.notice_interval = todo.usn = 0;
        TodoObj stored;
        ModelError e;
        ASSERT_TRUE(MExports::todo_item_create_by_remote(todo, stored, e)) << e.message;

        vbase::FrameworkThread worker("deskWidgetTaskThread");
        ASSERT_TRUE(worker.Start());
        // g_posted is global; the counts and indexes checked below assume it starts empty.
        g_posted.clear();
        AppConfig::instance().set("locked", "0");
        // A plain control takes the browser's place, so the widget can be built without a web
        // engine.
        DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
        platform::WindowClass wc;
        wc.name = u"KestoListsGuiMain";
        wc.procedure = &RecorderProc;
        platform::RegisterClass(wc);
        const platform::WindowHandle main =
            platform::CreateWindowEx(0, wc.name, u"main", platform::WS_POPUP, 0, 0, 100, 100, {}, nullptr);
        auto* widget = new DesktopWidgetWndEx();
        widget->SetLists(std::make_unique<desk_widget::TodayLists>());
        widget->SetMainWindow(main);
        const platform::WindowHandle hwnd =
            widget->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
        ASSERT_TRUE(hwnd);
        widget->SetTaskLoop(worker.message_loop()->proxy());
        platform::ShowWindow(hwnd, platform::SW_SHOW);
        auto* list = dynamic_cast<ui::ListBox*>(widget->FindControl(u"list_tasks"));
        // The rows are loaded asynchronously, so the list is polled until the single stored to-do
        // shows up.
        ASSERT_TRUE(RunUntil([&] { return list->GetCount() == 1; }));
        RunUntil([] { return false; }, std::chrono::milliseconds(300));

        auto* row = dynamic_cast<CTaskItem*>(list->GetItemAt(0));
        ASSERT_NE(row, nullptr);
        ClickAt(hwnd, row->check(), 1);
        EXPECT_TRUE(row->check()->IsSelected());
        // The messages arrive while the loop runs. Waiting for three and then comparing the whole
        // list checks their order and also catches an extra one that has already come in.
        ASSERT_TRUE(RunUntil([] { return g_posted.size() >= 3; }));
        EXPECT_EQ(Kinds(), (std::vector<uint32_t>{UM_DESKWIDGET_TASK_CHECKED, UM_TASK_NOTICE_CLEAR,
                                                  UM_TASK_NOTICE_COMPLETE}));
        EXPECT_EQ(g_posted[1].l, 1);

        // The next load rebuilds the row from the store; a double-click on its title opens it.
        ASSERT_TRUE(RunUntil([&] { return list->GetCount() == 1 && list->GetItemAt(0) != row; }));
        RunUntil([] { return false; }, std::chrono::milliseconds(300));
        // The reload replaced the row object, so the old pointer must not be used again; it served
        // above only for comparing addresses.
        row = dynamic_cast<CTaskItem*>(list->GetItemAt(0));
        EXPECT_TRUE(row->check()->IsSelected());
        // Drops the messages from the tick, so that index 0 below belongs to the double-click.
        g_posted.clear();
        RunUntil([] { return false; }, std::chrono::milliseconds(600));  // past the double-click time
        ClickAt(hwnd, Named(row, u"label_title"), 2);
        ASSERT_TRUE(RunUntil([] { return !g_posted.empty(); }));
        EXPECT_EQ(g_posted[0].msg, UM_GOTO_TASK);
        EXPECT_EQ(g_posted[0].w, "t1");

        platform::DestroyWindow(hwnd);
        platform::DestroyWindow(main);
        // Gives work left over from destroying the windows a turn while the worker is still
        // running.
        RunUntil([] { return false; }, std::chrono::milliseconds(50));
        worker.Stop();
        // The factory and the user id outlive this test, so both are reset for whatever runs next
        // in the process.
        DesktopWidgetWndEx::SetBrowserFactory(nullptr);
        MExports::set_user_id("");
    });
}

}  // namespace
