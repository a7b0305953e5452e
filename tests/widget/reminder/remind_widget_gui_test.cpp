// The reminder pop-up on the GTK backend under Xvfb (no window manager): a tool window kept
// above, in a layer of its own (not transient for the main window, which keeps its layer), shown
// at exactly its corner place while the main window is hidden, and a real click on a row and on
// "btn_complete" reaching the main window.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/window_shots.h"
#include "tests/support/daily_checkin.h"
#include "base/config/app_config.h"
#include "base/messages/app_message.h"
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
#include "ui/tab_box.h"
#include "ui/timer_queue.h"
#include "widget/reminder/remind_rules.h"
#include "widget/reminder/remind_widget_new.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/support/message_recorder.h"
#include "tests/ui_gui/gtk_test_util.h"
#include "tests/support/model_settings.h"
#include "tests/widget/reminder/remind_test_util.h"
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

class Owner : public ui::test::HostWindow {
public:
    Owner() : HostWindow(400, 300) {}
    platform::LResult HandleMessage(uint32_t m, platform::WParam w, platform::LParam l) override {
        if (((m >= UM_TASK_NOTICE_COMPLETE && m <= UM_TASK_NOTICE_DISABLE) || m == UM_CLOCKIN_DONE ||
             m == UM_OPEN_CLOCKIN_LOG) &&
            kesto_test::RecordAppMessage(posted, m, w, l)) {
            return 0;
        }
        return HostWindow::HandleMessage(m, w, l);
    }
    std::vector<kesto_test::RecordedMessage> posted;
};

void Click(platform::WindowHandle h, ui::Control* c) {
    const ui::Rect pos = c->GetPos();
    platform::Point at{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
    platform::ClientToScreen(h, &at);
    XTestFakeMotionEvent(XDisplay(), -1, at.x, at.y, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    XFlush(XDisplay());
}

using kesto::test::SavePng;

using kesto::test::Ink;
using kesto::test::InkIn;
using kesto::test::SamePixels;

void PointerAt(platform::WindowHandle h, int x, int y) {
    platform::Point at{x, y};
    platform::ClientToScreen(h, &at);
    XTestFakeMotionEvent(XDisplay(), -1, at.x, at.y, CurrentTime);
    XFlush(XDisplay());
}

// The text of the tooltip window the process shows now, if any, without the line breaks the
// window puts into a long tip.
bool ShownTooltip(std::string& text) {
    bool found = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (gtk_window_get_type_hint(window) != GDK_WINDOW_TYPE_HINT_TOOLTIP) continue;
        if (!gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child && GTK_IS_LABEL(child)) {
            text = gtk_label_get_text(GTK_LABEL(child));
            std::erase(text, '\n');
            found = true;
        }
    }
    g_list_free(all);
    return found;
}

// The pop-up of the program over the installed skins, with the toolkit's timers as its scheduler.
struct PopupRig {
    PopupRig() {
        ui::test::ResetToolkit();
        const std::filesystem::path resources =
            std::filesystem::path(Narrow(vbase::CurrentModuleDirectory())) / "resources";
        ui::SkinRegistry::Startup(ui::test::Wide(resources.string() + "/"), nullptr, u"themes/default", u"lang/zh_CN");
        owner = new Owner;
        const RemindWidgetNew::Scheduler s = kesto::test::TimerQueueScheduler([] { return std::time(nullptr); });
        popup = new RemindWidgetNew(owner->GetHWND(), s);
        created = popup->CreatePopup();
        h = popup->GetHWND();
    }
    ~PopupRig() {
        platform::DestroyWindow(h);
        Settle(50);
        delete owner;
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::Shutdown();
        ui::SkinRegistry::ResetForTesting();
    }
    // Shown at a place where the pointer can reach it (no window manager moves it).
    void MoveOnScreen() {
        XTestFakeMotionEvent(XDisplay(), -1, 2, 2, CurrentTime);  // the pointer off the window
        platform::SetWindowPos(h, platform::HWND_TOP, 200, 200, 0, 0, platform::SWP_NOSIZE);
        Settle(300);
    }
    cairo_surface_t* Surface() const { return platform::GetWindowSurface(h); }

    Owner* owner = nullptr;
    RemindWidgetNew* popup = nullptr;
    bool created = false;
    platform::WindowHandle h;
};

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
    const RemindWidgetNew::Scheduler s = kesto::test::TimerQueueScheduler([] { return std::time_t{1797036000}; });
    auto* popup = new RemindWidgetNew(owner->GetHWND(), s);
    ASSERT_TRUE(popup->CreatePopup());
    const platform::WindowHandle h = popup->GetHWND();
    Settle(50);
    EXPECT_FALSE(platform::IsWindowVisible(h));
    EXPECT_FALSE(platform::IsWindowVisible(owner->GetHWND()));

    GtkWindow* native = GTK_WINDOW(platform::gtk::NativeWindow(h));
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(native));
    EXPECT_TRUE(gtk_window_get_skip_pager_hint(native));
    // Kept above by its own layer: a manager that moves a transient family into one layer (fluxbox)
    // would lift the main window with it.
    EXPECT_EQ(gtk_window_get_transient_for(native), nullptr);
    EXPECT_FALSE(gtk_window_get_decorated(native));

    popup->AddTodoNotice(u"b", u"买菜\n和水果", u"2026-12-12 10:00");
    popup->AddTodoNotice(u"a", u"写周报", u"2026-12-12 09:00");
    EXPECT_FALSE(platform::IsWindowVisible(owner->GetHWND()));
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(h); }));
    Settle(400);
    EXPECT_FALSE(platform::IsWindowVisible(owner->GetHWND()));
    platform::Rect r;
    platform::GetWindowRect(h, &r);
    const platform::Rect work = platform::GetPrimaryWorkArea();
    EXPECT_EQ(r.left, work.right - r.width());
    EXPECT_EQ(r.top, work.bottom - r.height());
    EXPECT_EQ(r.width(), 340);
    int x = 0, y = 0;
    gtk_window_get_position(native, &x, &y);
    EXPECT_EQ(x, r.left);
    EXPECT_EQ(y, r.top);

    // Move it on screen to click (no window manager clamps it), then tick the second row and
    // complete it.
    platform::SetWindowPos(h, platform::HWND_TOP, 200, 200, 0, 0, platform::SWP_NOSIZE);
    Settle(200);
    SavePng(h, "remind_widget.png");
    std::vector<NoticeItem*> rows = popup->Rows();
    ASSERT_EQ(rows.size(), 2u);
    Click(h, rows[1]->Check());
    ASSERT_TRUE(RunUntil([&] { return rows[1]->Check()->IsSelected(); }));
    EXPECT_EQ(popup->FindControl(u"select_all") ? dynamic_cast<ui::CheckBox*>(popup->FindControl(u"select_all"))->GetText()
                                                : u"",
              u"全选(1/2)");
    Settle(100);
    SavePng(h, "remind_widget_ticked.png");
    Click(h, popup->FindControl(u"btn_complete"));
    ASSERT_TRUE(RunUntil([&] { return owner->posted.size() == 1; }));
    EXPECT_EQ(owner->posted[0].msg, UM_TASK_NOTICE_COMPLETE);
    EXPECT_EQ(owner->posted[0].w.text, "a");
    EXPECT_EQ(popup->Rows().size(), 1u);
    EXPECT_TRUE(platform::IsWindowVisible(h));

    platform::DestroyWindow(h);
    Settle(50);
    delete owner;
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::Shutdown();
    ui::SkinRegistry::ResetForTesting();
}

TEST(RemindWidgetGui, ACardTakesRealClicksOnItsButtonAndItsBody) {
    kesto::test::TempDir data;
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    MExports::set_app_data_dir(data.str());
    ASSERT_TRUE(MExports::set_user_id("gui_card_user"));
    const ClockIn::ClockinObj c = kesto::test::DailyCheckin("b1000000000000000000000000000001", "晨跑", 3, "07:00,21:00");
    ModelError e;
    ASSERT_TRUE(MExports::up_insert_clock(c, e)) << e.message;

    ui::test::ResetToolkit();
    const std::filesystem::path resources =
        std::filesystem::path(Narrow(vbase::CurrentModuleDirectory())) / "resources";
    ui::SkinRegistry::Startup(ui::test::Wide(resources.string() + "/"), nullptr, u"themes/default", u"lang/zh_CN");
    auto* owner = new Owner;
    const RemindWidgetNew::Scheduler s = kesto::test::TimerQueueScheduler([] { return std::time(nullptr); });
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
    EXPECT_EQ(owner->posted[0].msg, UM_CLOCKIN_DONE);
    EXPECT_EQ(card->Title()->GetText(), u"晨跑(1/3)");
    Settle(100);
    SavePng(h, "remind_card_clocking.png");
    ASSERT_TRUE(RunUntil([&] { return !card->IsBusy(); }));

    Click(h, card->Icon());  // on the body, away from the button
    ASSERT_TRUE(RunUntil([&] { return owner->posted.size() == 2; }));
    EXPECT_EQ(owner->posted[1].msg, UM_OPEN_CLOCKIN_LOG);

    platform::DestroyWindow(h);
    Settle(50);
    delete owner;
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::Shutdown();
    ui::SkinRegistry::ResetForTesting();
}

// A check-in name of a long run of combining marks: the card measures and shows only what its
// width can hold (a cluster cut at a code point), whatever the name's length; the count after
// the name's last "(" stays.
TEST(RemindWidgetGui, ACheckInNameOfLongRunsOfMarksIsMeasuredOnlyAsFarAsItShows) {
    PopupRig rig;
    ASSERT_TRUE(rig.created);
    kesto::test::TempDir data;
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    MExports::set_app_data_dir(data.str());
    ASSERT_TRUE(MExports::set_user_id("gui_marks_user"));
    struct Case {
        const char* id;
        std::u16string name;
    };
    const Case cases[] = {
        {"b2000000000000000000000000000001", u"a" + std::u16string(32767, u'\u0301')},
        {"b2000000000000000000000000000002", u"跑步" + std::u16string(5000, u'\u0308') + u"(a" + std::u16string(5000, u'\u0301')},
    };
    for (const Case& c : cases) {
        const ClockIn::ClockinObj item = kesto::test::DailyCheckin(c.id, Narrow(c.name), 3, "07:00,21:00");
        ModelError e;
        ASSERT_TRUE(MExports::up_insert_clock(item, e)) << e.message;
        ClockinItem* card = rig.popup->AddClockinNotice(c.id, "1", c.name, std::to_string(std::time(nullptr)), true);
        ASSERT_NE(card, nullptr) << c.id;
        const std::u16string title = card->Title()->GetText();
        EXPECT_LE(title.size(), 2 * remind::kTitleUnits + 16) << c.id;
        EXPECT_EQ(title.substr(0, 2), c.name.substr(0, 2)) << c.id;
        EXPECT_EQ(title.substr(title.size() - 5), u"(0/3)") << c.id;
    }
    rig.MoveOnScreen();
    SavePng(rig.h, "remind_card_marks.png");
}

// A to-do whose title is a million characters: the row shows exactly what the row of its first
// thousand characters shows, its tooltip is a few lines with "…", and the row still takes a
// real click at once.
TEST(RemindWidgetGui, AMillionCharacterTitleShowsWhatFitsAndTheRowStillTakesClicks) {
    PopupRig rig;
    ASSERT_TRUE(rig.created);
    std::u16string huge;
    while (huge.size() < 1000000) huge += u"很长的待办标题 with words ";
    rig.popup->AddTodoNotice(u"long", huge, u"2026-12-12 10:00");
    rig.popup->AddTodoNotice(u"short", huge.substr(0, 1000), u"2026-12-12 10:00");
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(rig.h); }));
    rig.MoveOnScreen();
    std::vector<NoticeItem*> rows = rig.popup->Rows();
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0]->Id(), u"long");
    EXPECT_EQ(rows[0]->GetRecord().title.size(), huge.size());  // the record keeps the whole title
    EXPECT_LE(rows[0]->Check()->GetText().size(), 256u);
    EXPECT_EQ(rows[0]->Check()->GetText().back(), u'…');
    EXPECT_LE(rows[0]->Check()->GetToolTipText().size(), 200u);
    SavePng(rig.h, "remind_long_title.png");
    EXPECT_TRUE(SamePixels(rig.Surface(), rows[0]->GetPos(), rig.Surface(), rows[1]->GetPos()));

    Click(rig.h, rows[0]->Check());
    ASSERT_TRUE(RunUntil([&] { return rows[0]->Check()->IsSelected(); }));
    // Resting on the title brings its tooltip: the start of the title, cut with "…".
    const ui::Rect title = rows[0]->Check()->GetPos();
    PointerAt(rig.h, title.left + 60, (title.top + title.bottom) / 2 - 2);
    PointerAt(rig.h, title.left + 61, (title.top + title.bottom) / 2);
    std::string tip;
    ASSERT_TRUE(RunUntil([&] { return ShownTooltip(tip); }));
    const std::u16string tip16 = vbase::Utf8ToUtf16(tip);
    EXPECT_LE(tip16.size(), 200u);
    EXPECT_EQ(tip16.substr(0, 7), u"很长的待办标题");
    EXPECT_EQ(tip16.back(), u'…');
}

// The skin as it says: the 16-pixel icons of the 36-pixel rows and the 40-pixel tabs sit on the
// text's middle, the tab text starts after the icon; the empty page's text is in the middle of
// the page; the settings menu's label starts 12 pixels in.
TEST(RemindWidgetGui, IconsTextsAndTheMenuLabelSitWhereTheSkinPutsThem) {
    PopupRig rig;
    ASSERT_TRUE(rig.created);
    rig.popup->AddTodoNotice(u"a", u"写周报", u"2026-12-12 09:00");
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(rig.h); }));
    rig.MoveOnScreen();
    SavePng(rig.h, "remind_icons.png");
    cairo_surface_t* surface = rig.Surface();
    auto icon_and_text = [&](ui::Control* control, const char* what) {
        const ui::Rect r = control->GetPos();
        SCOPED_TRACE(what);
        const uint32_t background = ui::test::Pixel(surface, r.left + 19, r.top + 1);
        // The first and last pixel rows left out: a row's bottom border runs there.
        const Ink icon = InkIn(surface, ui::Rect(r.left, r.top + 1, r.left + 16, r.bottom - 1), background);
        const Ink text = InkIn(surface, ui::Rect(r.left + 20, r.top + 1, r.right, r.bottom - 1), background);
        ASSERT_FALSE(icon.empty());
        ASSERT_FALSE(text.empty());
        EXPECT_NEAR(icon.cy(), (r.top + r.bottom - 1) / 2.0, 1.0);
        EXPECT_NEAR(text.cy(), icon.cy(), 2.0);
        EXPECT_LE(text.left, r.left + 25);  // left-aligned after the icon, not centred
    };
    icon_and_text(rig.popup->Rows()[0]->Check(), "notice row, 36 px");
    icon_and_text(rig.popup->FindControl(u"pt_todo"), "to-do tab, 40 px");
    icon_and_text(rig.popup->FindControl(u"select_all"), "select all, 28 px");

    // No check-ins: a real click on the check-in tab shows the empty page's text in its middle.
    Click(rig.h, rig.popup->FindControl(u"pt_daka"));
    auto* tabs = dynamic_cast<ui::TabBox*>(rig.popup->FindControl(u"tab_show"));
    ASSERT_TRUE(RunUntil([&] { return tabs->GetCurSel() == remind::kPageEmpty; }));
    Settle(300);  // the page's slide
    SavePng(rig.h, "remind_empty.png");
    const ui::Rect page = tabs->GetPos();
    const Ink empty = InkIn(surface, page, ui::test::Pixel(surface, page.left + 2, page.top + 2));
    ASSERT_FALSE(empty.empty());
    EXPECT_NEAR(empty.cx(), (page.left + page.right - 1) / 2.0, 2.0);
    EXPECT_NEAR(empty.cy(), (page.top + page.bottom - 1) / 2.0, 3.0);

    // The settings menu, opened by a real click; its label starts 12 pixels into the item.
    Click(rig.h, rig.popup->FindControl(u"btn_set"));
    platform::WindowHandle menu;
    ASSERT_TRUE(RunUntil([&] {
        for (platform::WindowHandle w = platform::GetWindow(platform::GetTopWindow(), platform::GW_HWNDFIRST); w;
             w = platform::GetWindow(w, platform::GW_HWNDNEXT)) {
            if (platform::GetClassName(w) == u"MenuWnd" && platform::IsWindowVisible(w)) menu = w;
        }
        return static_cast<bool>(menu);
    }));
    Settle(300);
    SavePng(menu, "remind_menu.png");
    cairo_surface_t* menu_surface = platform::GetWindowSurface(menu);
    ASSERT_NE(menu_surface, nullptr);
    // Inside the menu's border and padding (1 + 1 pixels); the text then starts 12 pixels in.
    const int width = cairo_image_surface_get_width(menu_surface);
    const int height = cairo_image_surface_get_height(menu_surface);
    const Ink label = InkIn(menu_surface, ui::Rect(2, 2, width - 2, height - 2), ui::test::Pixel(menu_surface, 3, 3));
    ASSERT_FALSE(label.empty());
    EXPECT_GE(label.left, 1 + 12);
    EXPECT_LE(label.left, 2 + 12 + 3);
    EXPECT_NEAR(label.cy(), (height - 1) / 2.0, 2.0);
    platform::DestroyWindow(menu);
}

// A check-in icon file that is not a picture shows the default image, exactly as a card whose
// icon file is missing does; a real picture shows its 34 x 34 copy.
TEST(RemindWidgetGui, AnIconFileThatIsNotAPictureShowsTheDefaultImage) {
    kesto::test::TempDir data;
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    MExports::set_app_data_dir(data.str());
    ASSERT_TRUE(MExports::set_user_id("gui_icon_user"));
    const std::filesystem::path icons = std::filesystem::path(AppConfig::instance().get_app_data_dir()) / "imgs" / "clockicon";
    std::filesystem::create_directories(icons);
    {
        FILE* f = std::fopen((icons / "71.png").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("<html>not a picture</html>", f);
        std::fclose(f);
        cairo_surface_t* red = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 50, 50);
        cairo_t* cr = cairo_create(red);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        ASSERT_EQ(cairo_surface_write_to_png(red, (icons / "73.png").c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(red);
    }
    std::filesystem::remove(icons / "72.png");
    const struct {
        const char* id;
        int icon;
        const char* title;
        const char* tips;
    } items[] = {{"c0000000000000000000000000000071", 71, "不是图片", "07:00"},
                 {"c0000000000000000000000000000072", 72, "没有图标", "08:00"},
                 {"c0000000000000000000000000000073", 73, "红色图标", "09:00"}};
    for (const auto& item : items) {
        const ClockIn::ClockinObj c = kesto::test::DailyCheckin(item.id, item.title, 1, item.tips, item.icon);
        ModelError e;
        ASSERT_TRUE(MExports::up_insert_clock(c, e)) << e.message;
    }
    PopupRig rig;
    ASSERT_TRUE(rig.created);
    std::vector<ClockinItem*> cards;
    for (const auto& item : items) {
        cards.push_back(rig.popup->AddClockinNotice(item.id, std::to_string(item.icon), vbase::Utf8ToUtf16(item.title),
                                                    std::to_string(std::time(nullptr)), true));
        ASSERT_NE(cards.back(), nullptr);
    }
    ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(rig.h); }));
    rig.MoveOnScreen();
    SavePng(rig.h, "remind_icons_cards.png");
    cairo_surface_t* surface = rig.Surface();
    const ui::Rect not_picture = cards[0]->Icon()->GetPos();
    const ui::Rect missing = cards[1]->Icon()->GetPos();
    const ui::Rect picture = cards[2]->Icon()->GetPos();
    ASSERT_EQ(not_picture.GetWidth(), 34);
    const uint32_t background = ui::test::Pixel(surface, not_picture.left - 2, not_picture.top);
    EXPECT_FALSE(InkIn(surface, not_picture, background).empty());
    EXPECT_TRUE(SamePixels(surface, not_picture, surface, missing));
    // The picture's copy: red through the middle.
    const uint32_t middle = ui::test::Pixel(surface, (picture.left + picture.right) / 2, (picture.top + picture.bottom) / 2);
    EXPECT_EQ(middle, 0xFFFF0000u);
    EXPECT_TRUE(std::filesystem::exists(icons / "73_34_34.png"));
    EXPECT_FALSE(std::filesystem::exists(icons / "71_34_34.png"));
    MExports::set_user_id("");
}

}  // namespace
