// The reminder pop-up on the GTK backend under Xvfb (no window manager): a tool window kept
// above and transient for the main window, shown at exactly its corner place while the main
// window is hidden, and a real click on a row and on "btn_complete" reaching the main window.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/messages/app_message.h"
#include "base/string_util.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "tests/support/test_env.h"
#include "platform/window/desktop.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
#include "widget/reminder/remind_rules.h"
#include "widget/reminder/remind_widget_new.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/ui_gui/gtk_test_util.h"
#include <X11/extensions/XTest.h>

namespace {

using ui::test::RunUntil;
using ui::test::Settle;
using ui::test::XDisplay;

std::string Narrow(const std::u16string& text) {
    std::string out;
    ui::StringHelper::UnicodeToUtf8(text, out);
    return out;
}

// Plays the main window by recording what the pop-up posts instead of acting on it. HandleMessage
// keeps the id and decoded text of a task or check-in message in posted, in order of arrival, and
// passes the rest to HostWindow. The tests run the event loop until posted has grown, then compare
// its entries.
class Owner : public ui::test::HostWindow {
public:
    Owner() : HostWindow(400, 300) {}
    platform::LResult HandleMessage(uint32_t m, platform::WParam w, platform::LParam l) override {
        // The first pair of comparisons takes in a whole range, so the row buttons' message ids
        // must stay between UM_TASK_NOTICE_COMPLETE and UM_TASK_NOTICE_DISABLE. An id outside it
        // goes to HostWindow and leaves posted unchanged.
        if ((m >= UM_TASK_NOTICE_COMPLETE && m <= UM_TASK_NOTICE_DISABLE) || m == UM_CLOCKIN_DONE ||
            m == UM_OPEN_CLOCKIN_LOG) {
            const app_messages::MessageSpec* spec = app_messages::FindMessage(m);
            // The text must be decoded before FreePayloads runs on the next line; the pair holds
            // its own std::string, which stays readable afterwards.
            posted.emplace_back(m, app_messages::Decode(spec->wparam, w).text);
            app_messages::FreePayloads(m, w, l);
            return 0;
        }
        return HostWindow::HandleMessage(m, w, l);
    }
    std::vector<std::pair<uint32_t, std::string>> posted;
};

// Clicks the middle of a control through the X server, so the event takes the same way as a
// user's. GetPos counts from the window's client area while XTest wants screen coordinates: a
// control at (10,20)-(30,40) in a window at (200,200) is clicked at (220,230). XFlush sends the
// requests but does not wait for their effect, so callers follow up with RunUntil.
void Click(platform::WindowHandle h, ui::Control* c) {
    const ui::Rect pos = c->GetPos();
    platform::Point at{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
    platform::ClientToScreen(h, &at);
    XTestFakeMotionEvent(XDisplay(), -1, at.x, at.y, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    XFlush(XDisplay());
}

// Writes a picture for a person to look at when KESTO_UI_PNG_DIR is set, and does nothing
// otherwise. The result is not checked, so a failed write does not fail the test.
void SavePng(platform::WindowHandle h, const char* name) {
    if (const char* out = std::getenv("KESTO_UI_PNG_DIR"))
        cairo_surface_write_to_png(platform::GetWindowSurface(h), (std::string(out) + "/" + name).c_str());
}

TEST(RemindWidgetGui, ShowsAtTheCornerWhileTheMainWindowIsHiddenAndTakesRealClicks) {
    ui::test::ResetToolkit();
    const std::filesystem::path resources =
        std::filesystem::path(Narrow(vbase::CurrentModuleDirectory())) / "resources";
    ui::SkinRegistry::Startup(ui::test::Wide(resources.string() + "/"), nullptr, u"themes/default", u"lang/zh_CN");
    auto* owner = new Owner;
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(platform::gtk::NativeWindow(owner->GetHWND())); }));
    Settle(300);  // its map event too
    // The main window hidden in the tray.
    platform::ShowWindow(owner->GetHWND(), platform::SW_HIDE);
    Settle(100);
    ASSERT_FALSE(platform::IsWindowVisible(owner->GetHWND()));

    // The program's scheduler posts to thread 0; here the toolkit's timers stand for it.
    RemindWidgetNew::Scheduler s;
    // The last argument is the number of runs: 1 for a delayed task, -1 below for one that keeps
    // repeating.
    s.post_delayed = [](vbase::WeakClosure task, int64_t ms) {
        ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, 1);
    };
    s.post_repeating = [](vbase::WeakClosure task, int64_t ms) {
        ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, -1);
    };
    // A fixed clock, 2026-12-12 08:40 in Shanghai, a little before the two notices added below, so
    // the result does not depend on the day the test runs.
    s.now = [] { return std::time_t{1797036000}; };
    auto* popup = new RemindWidgetNew(owner->GetHWND(), s);
    ASSERT_TRUE(popup->CreatePopup());
    const platform::WindowHandle h = popup->GetHWND();
    Settle(50);
    // Creating the pop-up shows neither window; it takes a notice to bring the pop-up up.
    EXPECT_FALSE(platform::IsWindowVisible(h));
    EXPECT_FALSE(platform::IsWindowVisible(owner->GetHWND()));

    GtkWindow* native = GTK_WINDOW(platform::gtk::NativeWindow(h));
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(native));
    EXPECT_TRUE(gtk_window_get_skip_pager_hint(native));
    EXPECT_EQ(gtk_window_get_transient_for(native), GTK_WINDOW(platform::gtk::NativeWindow(owner->GetHWND())));
    EXPECT_FALSE(gtk_window_get_decorated(native));

    // Added with the 10:00 notice first. Rows put later times first, so "b" becomes row 0 and "a"
    // row 1, which is why the completed row is expected to report "a".
    popup->AddTodoNotice(u"b", u"买菜\n和水果", u"2026-12-12 10:00");
    popup->AddTodoNotice(u"a", u"写周报", u"2026-12-12 09:00");
    EXPECT_FALSE(platform::IsWindowVisible(owner->GetHWND()));
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(h); }));
    Settle(400);
    EXPECT_FALSE(platform::IsWindowVisible(owner->GetHWND()));
    platform::Rect r;
    platform::GetWindowRect(h, &r);
    const platform::Rect work = platform::GetPrimaryWorkArea();
    // The window lies flush with the right and bottom edges of the work area: with a right edge of
    // 1920 and a width of 340, its left edge is 1580.
    EXPECT_EQ(r.left, work.right - r.width());
    EXPECT_EQ(r.top, work.bottom - r.height());
    EXPECT_EQ(r.width(), 340);
    // GTK is asked for the position as well, so the backend's rectangle and the native window have
    // to agree.
    int x = 0, y = 0;
    gtk_window_get_position(native, &x, &y);
    EXPECT_EQ(x, r.left);
    EXPECT_EQ(y, r.top);

    // Move it on screen to click (no window manager clamps it), then tick the second row and
    // complete it.
    platform::SetWindowPos(h, platform::HWND_TOP, 200, 200, 0, 0, platform::SWP_NOSIZE);
    // The move has to reach the X server before the click, because Click computes screen
    // coordinates from the window's place and the server delivers the event to whatever lies
    // there.
    Settle(200);
    SavePng(h, "remind_widget.png");
    std::vector<NoticeItem*> rows = popup->Rows();
    ASSERT_EQ(rows.size(), 2u);
    Click(h, rows[1]->Check());
    ASSERT_TRUE(RunUntil([&] { return rows[1]->Check()->IsSelected(); }));
    // One of two rows is ticked. If the control is not found, the empty text fails the comparison.
    EXPECT_EQ(popup->FindControl(u"select_all") ? dynamic_cast<ui::CheckBox*>(popup->FindControl(u"select_all"))->GetText()
                                                : u"",
              u"全选(1/2)");
    Settle(100);
    SavePng(h, "remind_widget_ticked.png");
    Click(h, popup->FindControl(u"btn_complete"));
    ASSERT_TRUE(RunUntil([&] { return owner->posted.size() == 1; }));
    EXPECT_EQ(owner->posted[0].first, UM_TASK_NOTICE_COMPLETE);
    EXPECT_EQ(owner->posted[0].second, "a");
    // The completed row is gone, and the remaining to-do keeps the pop-up on screen.
    EXPECT_EQ(popup->Rows().size(), 1u);
    EXPECT_TRUE(platform::IsWindowVisible(h));

    // The pop-up goes before the owner whose handle it was given, and both go before the timers
    // and skins are reset for the next test.
    platform::DestroyWindow(h);
    Settle(50);
    delete owner;
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::Shutdown();
    ui::SkinRegistry::ResetForTesting();
}

TEST(RemindWidgetGui, ACardTakesRealClicksOnItsButtonAndItsBody) {
    // Declared first so that it is destroyed last, after the windows below are gone.
    kesto::test::TempDir data;
    // Another test in the same process may have created the model already, so it is created only
    // when there is none.
    if (model_instance() == nullptr) init_model_instance();
    MExports::set_app_data_dir(data.str());
    ASSERT_TRUE(MExports::set_user_id("gui_card_user"));
    ClockIn::ClockinObj c;
    c.id = "b1000000000000000000000000000001";
    c.title = "晨跑";
    c.icon_id = 1;
    c.template_id = "0";
    c.cycle_type = 1;
    // All seven weekdays are listed because this test uses the real clock and must pass on
    // whichever day it runs.
    c.cycle_weeks = "1,2,3,4,5,6,7";
    c.cycle_month = "";
    c.is_migration = 0;
    c.clockin_starttime = 1700000000;
    // The 3 returns as the total in the title: one check-in turns it into "晨跑(1/3)".
    c.repeats = 3;
    c.tips_times = "07:00,21:00";
    ModelError e;
    ASSERT_TRUE(MExports::up_insert_clock(c, e)) << e.message;

    ui::test::ResetToolkit();
    const std::filesystem::path resources =
        std::filesystem::path(Narrow(vbase::CurrentModuleDirectory())) / "resources";
    ui::SkinRegistry::Startup(ui::test::Wide(resources.string() + "/"), nullptr, u"themes/default", u"lang/zh_CN");
    auto* owner = new Owner;
    RemindWidgetNew::Scheduler s;
    s.post_delayed = [](vbase::WeakClosure task, int64_t ms) {
        ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, 1);
    };
    s.post_repeating = [](vbase::WeakClosure task, int64_t ms) {
        ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, -1);
    };
    s.now = [] { return std::time(nullptr); };
    auto* popup = new RemindWidgetNew(owner->GetHWND(), s);
    ASSERT_TRUE(popup->CreatePopup());
    const platform::WindowHandle h = popup->GetHWND();
    ClockinItem* card = popup->AddClockinNotice(c.id, "1", u"晨跑", std::to_string(std::time(nullptr)), true);
    ASSERT_NE(card, nullptr);
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(h); }));
    platform::SetWindowPos(h, platform::HWND_TOP, 200, 200, 0, 0, platform::SWP_NOSIZE);
    Settle(300);
    SavePng(h, "remind_card.png");

    Click(h, card->ClockinButton());
    ASSERT_TRUE(RunUntil([&] { return !owner->posted.empty(); }));
    EXPECT_EQ(owner->posted[0].first, UM_CLOCKIN_DONE);
    // There is no wait between the message and this check, so the new count must be in the title
    // by the time the message has arrived.
    EXPECT_EQ(card->Title()->GetText(), u"晨跑(1/3)");
    Settle(100);
    SavePng(h, "remind_card_clocking.png");
    // The second click waits until the card has finished with the first, so that it meets an idle
    // card.
    ASSERT_TRUE(RunUntil([&] { return !card->IsBusy(); }));

    Click(h, card->Icon());  // on the body, away from the button
    ASSERT_TRUE(RunUntil([&] { return owner->posted.size() == 2; }));
    EXPECT_EQ(owner->posted[1].first, UM_OPEN_CLOCKIN_LOG);

    platform::DestroyWindow(h);
    Settle(50);
    delete owner;
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::Shutdown();
    ui::SkinRegistry::ResetForTesting();
}

}  // namespace
