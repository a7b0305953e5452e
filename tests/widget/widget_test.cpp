// The desktop widget on the recording window backend, with the shipped skin, the real settings
// and user stores in the test's folder, and a recording main window. The browser controls are
// plain controls here; widget_gui_test runs the pages on the real engine.

#include "widget/desktop_widget.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include <json/reader.h>

#include "base/config/app_config.h"
#include "base/config/cached_json_config.h"
#include "base/config/user_info_store.h"
#include "base/messages/app_message.h"
#include "base/string_util.h"
#include "platform/fake/fake_backend.h"
#include "platform/trace.h"
#include "platform/window/window.h"
#include "tests/bridge/corpus.h"
#include "tests/support/message_recorder.h"
#include "tests/ui/ui_test_util.h"
#include "ui/control.h"
#include "ui/option.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"

namespace {

using platform::WindowHandle;

// The main window as the widget sees it.
using Posted = kesto_test::RecordedMessage;
// A reference to one list shared by the whole test program, so what an earlier test recorded is
// still in it until SetUp clears it.
std::vector<Posted>& g_posted = kesto_test::RecordedAppMessages();
using kesto_test::RecorderProc;

// Takes a calendar year and a month from 1, and shifts both to what std::tm wants: 2024 and 3
// become 124 and 2. The -1 in tm_isdst leaves it to mktime to work out whether summer time
// applies, so the result reads back as the same wall-clock time in the local zone.
std::time_t LocalTime(int year, int mon, int day, int hour, int min, int sec) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = mon - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// Each test runs on two clocks that do not move together. fake_.AdvanceClock makes timers due,
// while the time of day the widget reads is now_, which changes only when a test assigns it. A
// test of the shown time therefore sets now_ first and advances the fake clock after it, so that
// the timer that fires finds the new value.
class WidgetWindowTest : public ::testing::Test {
protected:
    // Builds the surroundings but no widget, so that a test can change the settings before it
    // calls Make. The factory and the clock have to be in place by then, because the widget is
    // created against them.
    void SetUp() override {
        ui::test::ResetToolkit();
        ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default",
                                  u"lang/zh_CN");
        DesktopWidgetWndEx::SetBrowserFactory([] { return new ui::Control(); });
        DesktopWidgetWndEx::SetLinkOpener([this](const std::string& url) { opened_.push_back(url); });
        DesktopWidgetWndEx::SetClock([this] { return now_; });
        // AppConfig is a single instance and the tests write to it, so both settings are put back
        // to a known start: unlocked, and wanted on the desktop.
        AppConfig::instance().set("locked", "0");
        AppConfig::instance().set("show_deskwidget", "1");
        UserInfoStore::reset_for_testing();
        g_posted.clear();
        platform::WindowClass wc;
        wc.name = u"KestoWidgetTestMain";
        wc.procedure = &RecorderProc;
        platform::RegisterClass(wc);
        main_ = platform::CreateWindowEx(0, wc.name, u"main", platform::WS_POPUP, 0, 0, 100, 100, {}, nullptr);
    }
    // Undoes SetUp with the windows first. The widget goes before the main window it posts to, and
    // the queue is drained while the skin is still loaded. IsWindow covers a test that has already
    // destroyed its widget.
    void TearDown() override {
        if (widget_ && platform::IsWindow(hwnd_)) platform::DestroyWindow(hwnd_);
        platform::DestroyWindow(main_);
        fake_.RunUntilIdle();
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::Shutdown();
        ui::SkinRegistry::ResetForTesting();
        DesktopWidgetWndEx::SetBrowserFactory(nullptr);
        // The clock function holds a pointer to this fixture and is kept in a static setter, so it
        // must not outlive the test.
        DesktopWidgetWndEx::SetClock(nullptr);
    }

    // Creates the widget in the order the rest relies on: main window and wait function first,
    // then the native window. It overwrites widget_ and hwnd_, so a test that calls it twice
    // destroys the earlier window itself; TearDown knows only the last one.
    DesktopWidgetWndEx* Make() {
        widget_ = new DesktopWidgetWndEx();
        widget_->SetMainWindow(main_);
        // Replaces the widget's waiting by a sum, so nothing sleeps and a test can still check how
        // long the widget meant to wait.
        widget_->SetWaitForTesting([this](int32_t ms, bool) { waited_ += ms; });
        hwnd_ = widget_->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
        EXPECT_TRUE(hwnd_);
        // The UI timer of far tasks fires 2 ms after their due time: ticks stay inside each second.
        fake_.AdvanceClock(10);
        fake_.RunUntilIdle();
        return widget_;
    }
    // Goes through the posted message rather than a direct call, so the widget is visible only
    // after the queue has run.
    void ShowWidget() {
        platform::PostMessage(hwnd_, UM_SHOW_DESKWIDGET, 1, 0);
        fake_.RunUntilIdle();
    }
    ui::Control* Find(const char16_t* name) { return widget_->FindControl(name); }
    // Clicks the way a user does, at the middle of the control through the window, so the control
    // must be laid out, visible and not covered. The queue is drained first, since an earlier step
    // may still move things, and again afterwards so that the click's effects are in place on
    // return. The assertions leave only this helper: after a failure the calling test carries on.
    void ClickOn(const char16_t* name) {
        fake_.RunUntilIdle();
        ui::Control* control = Find(name);
        ASSERT_NE(control, nullptr) << vbase::Utf16ToUtf8(name);
        ASSERT_TRUE(control->IsVisible()) << vbase::Utf16ToUtf8(name);
        const ui::Rect pos = control->GetPos();
        fake_.Click(hwnd_, platform::Point{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2});
        fake_.RunUntilIdle();
    }
    platform::Rect Bounds() {
        platform::Rect r;
        platform::GetWindowRect(hwnd_, &r);
        return r;
    }
    bool Topmost() const { return fake_.window(hwnd_)->flags.topmost; }
    std::string LabelText(const char16_t* name) {
        auto* label = dynamic_cast<ui::Label*>(Find(name));
        return label ? vbase::Utf16ToUtf8(label->GetText()) : "<none>";
    }
    // Keeps the order of posting, so comparing the result checks which messages came, how many and
    // in what sequence.
    std::vector<uint32_t> PostedKinds() const {
        std::vector<uint32_t> kinds;
        for (const Posted& p : g_posted) kinds.push_back(p.msg);
        return kinds;
    }

    // Declared first, so the fake backend exists before the other members and is destroyed after
    // them.
    platform::ScopedFakeBackend fake_;
    WindowHandle main_;
    WindowHandle hwnd_;
    DesktopWidgetWndEx* widget_ = nullptr;
    // A Tuesday, half a minute past 09:07, which leaves room for ticks before the shown minute
    // would change.
    std::time_t now_ = LocalTime(2024, 3, 5, 9, 7, 30);
    std::vector<std::string> opened_;
    // Milliseconds asked for through the wait function since the test last set this to zero.
    int32_t waited_ = 0;
};

// The placement works out to left 1920 - 340 - 8 - 420 = 1152 and right 1572, with top 1040 - 1080
// + 200 = 160 and bottom 760. The rest of the test drives the two visibility messages, whose first
// parameter is 1 to show and 0 to hide.
TEST_F(WidgetWindowTest, CreatedHiddenAsAToolWindowAndPlacedNearTheTopRight) {
    Make();
    const platform::FakeBackend::FakeWindow* native = fake_.window(hwnd_);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->state, platform::NativeShowState::kHidden);
    EXPECT_TRUE(native->flags.tool);
    EXPECT_TRUE(native->flags.layered);
    EXPECT_FALSE(native->flags.owner);
    EXPECT_EQ(native->title, u"Tovani便签");
    EXPECT_EQ(platform::GetClassName(hwnd_), u"Tovani便签");
    EXPECT_FALSE(widget_->IsShadowAttached());
    // 1920 x 1080 with a 40-pixel panel at the bottom; the skin is 420 x 600. 100 px from the
    // right edge it would cover the reminder pop-up's corner (340 wide): left of it.
    EXPECT_EQ(Bounds(), (platform::Rect{1920 - 340 - 8 - 420, 1040 - 1080 + 200, 1920 - 340 - 8, 160 + 600}));
    EXPECT_EQ(LabelText(u"date_and_weekday"), "2024年03月05日 周二");
    // The seconds of 09:07:30 are dropped, not rounded up.
    EXPECT_EQ(LabelText(u"real_time"), "09:07");

    // Shown and hidden by the settings message; activated and hidden by the page's; never closed.
    platform::PostMessage(hwnd_, UM_SHOW_DESKWIDGET, 1, 0);
    fake_.RunUntilIdle();
    EXPECT_TRUE(platform::IsWindowVisible(hwnd_));
    platform::PostMessage(hwnd_, UM_SHOW_DESKWIDGET, 0, 0);
    fake_.RunUntilIdle();
    EXPECT_FALSE(platform::IsWindowVisible(hwnd_));
    // Minimized as well as hidden, so the activation has three things to do: show the window,
    // restore it and bring it to the front of the stacking order.
    platform::ShowWindow(hwnd_, platform::SW_MINIMIZE);
    platform::PostMessage(hwnd_, UM_ACTIVATE_DESKWIDGET, 1, 0);
    fake_.RunUntilIdle();
    EXPECT_TRUE(platform::IsWindowVisible(hwnd_));
    EXPECT_FALSE(platform::IsIconic(hwnd_));
    EXPECT_EQ(fake_.stacking().front(), hwnd_);
    platform::PostMessage(hwnd_, UM_ACTIVATE_DESKWIDGET, 0, 0);
    fake_.RunUntilIdle();
    EXPECT_FALSE(platform::IsWindowVisible(hwnd_));
    // Hiding must leave the window alive, because later messages are posted to the same handle.
    EXPECT_TRUE(platform::IsWindow(hwnd_));
}

// The first step changes only the minute, the second moves on five days past midnight, so the
// date, the weekday and the leading zeros of "00:00" all have to be worked out again.
TEST_F(WidgetWindowTest, ClockFollowsTheMinute) {
    Make();
    now_ = LocalTime(2024, 3, 5, 9, 8, 0);
    fake_.AdvanceClock(1000);
    EXPECT_EQ(LabelText(u"real_time"), "09:08");
    now_ = LocalTime(2024, 3, 10, 0, 0, 5);
    fake_.AdvanceClock(1100);  // the repeating timers drift by up to one fast tick a second
    EXPECT_EQ(LabelText(u"date_and_weekday"), "2024年03月10日 周日");
    EXPECT_EQ(LabelText(u"real_time"), "00:00");
}

// Follows the height through 600, 108, 600, then 500 by hand, 108, and 600 again: the second
// expansion returns to the remembered height and not to the 500 it was collapsed from. Left edge
// and width must come through unchanged.
TEST_F(WidgetWindowTest, ShrinkRemembersTheFirstHeightForTheProcess) {
    Make();
    ShowWidget();
    ClickOn(u"shrink_btn");
    EXPECT_EQ(Bounds().height(), 108);
    // Recorded at the moment of the first collapse, when the window still had the full height of
    // the skin.
    EXPECT_EQ(widget_->shrink_saved_height(), 600);
    EXPECT_EQ(Find(u"shrink_btn")->GetStateImage(ui::ControlState::Normal), u"expand_n.png");
    ClickOn(u"shrink_btn");
    EXPECT_EQ(Bounds().height(), 600);
    EXPECT_EQ(Find(u"shrink_btn")->GetStateImage(ui::ControlState::Pushed), u"put_away_p.png");
    // Resized in between: the later collapses still restore the first height.
    const platform::Rect r = Bounds();
    platform::MoveWindow(hwnd_, r.left, r.top, r.width(), 500, true);
    ClickOn(u"shrink_btn");
    EXPECT_EQ(Bounds().height(), 108);
    ClickOn(u"shrink_btn");
    EXPECT_EQ(Bounds().height(), 600);
    EXPECT_EQ(Bounds().left, r.left);
    EXPECT_EQ(Bounds().width(), r.width());

    // "pickup" and "unfold" keep a height of their own.
    platform::MoveWindow(hwnd_, r.left, r.top, r.width(), 550, true);
    ClickOn(u"pickup");
    EXPECT_EQ(Bounds().height(), 108);
    EXPECT_FALSE(Find(u"pickup")->IsVisible());
    ClickOn(u"unfold");
    EXPECT_EQ(Bounds().height(), 550);
    EXPECT_TRUE(Find(u"pickup")->IsVisible());
    EXPECT_FALSE(Find(u"unfold")->IsVisible());
}

// Opening and closing work by fixed sizes: the panel goes between 332 x 320 and a width of 0. The
// page in it shrinks to 1 x 1 and not to nothing.
TEST_F(WidgetWindowTest, QrPanelOpensClosesAndClosesOnAPressOutside) {
    Make();
    ShowWidget();
    ui::Control* panel = Find(u"qrencode");
    ui::Control* page = Find(u"cef_control_qrencode");
    ClickOn(u"mobile_download");
    EXPECT_TRUE(widget_->qr_open());
    EXPECT_EQ(panel->GetFixedWidth(), 332);
    EXPECT_EQ(panel->GetFixedHeight(), 320);
    EXPECT_EQ(page->GetFixedWidth(), 332);
    ClickOn(u"mobile_download");  // the press on the button leaves it open, the click closes it
    EXPECT_FALSE(widget_->qr_open());
    EXPECT_EQ(panel->GetFixedWidth(), 0);
    EXPECT_EQ(page->GetFixedWidth(), 1);
    EXPECT_EQ(page->GetFixedHeight(), 1);

    ClickOn(u"mobile_download");
    fake_.Click(hwnd_, {200, 200});  // inside (75, 34)-(408, 334)
    fake_.RunUntilIdle();
    EXPECT_TRUE(widget_->qr_open());
    // Left of the panel (30 is less than 75) and below it (560 is more than 334), so this press
    // counts as outside.
    fake_.Click(hwnd_, {30, 560});
    fake_.RunUntilIdle();
    EXPECT_FALSE(widget_->qr_open());

    // Collapsed by "pickup": the height comes back first.
    ClickOn(u"pickup");
    ASSERT_EQ(Bounds().height(), 108);
    ClickOn(u"unfold");
    ClickOn(u"pickup");
    // Sent straight to the button, so there is no mouse press beforehand and only the click
    // handling is tested. It has to undo the collapse, from 108 back to the 600 that "pickup"
    // kept, as well as open the panel.
    widget_->FindControl(u"mobile_download")->SendEvent(ui::EventKind::Click);
    fake_.RunUntilIdle();
    EXPECT_EQ(Bounds().height(), 600);
    EXPECT_TRUE(widget_->qr_open());
    EXPECT_TRUE(Find(u"pickup")->IsVisible());

    // The filter, were it consulted, closes an open panel on a hit test and answers 1.
    bool handled = false;
    EXPECT_EQ(widget_->FilterMessage(platform::WM_NCHITTEST, 0, 0, handled), 1);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(widget_->qr_open());
    // Cleared by hand because the first call set it. With the panel already closed, the second
    // call must leave it false and answer 0, letting the message go on.
    handled = false;
    EXPECT_EQ(widget_->FilterMessage(platform::WM_NCHITTEST, 0, 0, handled), 0);
    EXPECT_FALSE(handled);
}

// The lock can be switched by the header's buttons and by the two options. Whichever is used, the
// setting, the topmost flag, the caption and the other pair of controls must all follow.
TEST_F(WidgetWindowTest, LockAndUnlock) {
    Make();
    ShowWidget();
    EXPECT_TRUE(dynamic_cast<ui::Option*>(Find(u"opt_unlock"))->IsSelected());
    ClickOn(u"lock");
    EXPECT_EQ(AppConfig::instance().get("locked"), "1");
    EXPECT_TRUE(widget_->GetCaptionRect().IsEmpty());
    // The height tells the two states apart: 0 when locked, 100 when unlocked, where the caption
    // is {0, 0, 0, 100}.
    EXPECT_EQ(widget_->GetCaptionRect().GetHeight(), 0);
    EXPECT_TRUE(Topmost());
    EXPECT_FALSE(Find(u"lock")->IsVisible());
    EXPECT_TRUE(Find(u"unlock")->IsVisible());
    // The options show the lock too.
    EXPECT_TRUE(dynamic_cast<ui::Option*>(Find(u"opt_lock"))->IsSelected());
    EXPECT_FALSE(dynamic_cast<ui::Option*>(Find(u"opt_unlock"))->IsSelected());

    fake_.ClearCalls();
    ClickOn(u"unlock");
    EXPECT_EQ(AppConfig::instance().get("locked"), "0");
    EXPECT_FALSE(Topmost());
    EXPECT_EQ(widget_->GetCaptionRect(), (ui::Rect{0, 0, 0, 100}));
    EXPECT_TRUE(Find(u"lock")->IsVisible());
    EXPECT_TRUE(dynamic_cast<ui::Option*>(Find(u"opt_unlock"))->IsSelected());

    ClickOn(u"opt_lock");
    EXPECT_EQ(AppConfig::instance().get("locked"), "1");
    EXPECT_TRUE(Topmost());
    // The header's buttons show it too.
    EXPECT_FALSE(Find(u"lock")->IsVisible());
    EXPECT_TRUE(Find(u"unlock")->IsVisible());
    ClickOn(u"opt_unlock");
    EXPECT_EQ(AppConfig::instance().get("locked"), "0");
    EXPECT_FALSE(Topmost());
    EXPECT_TRUE(Find(u"lock")->IsVisible());
    EXPECT_FALSE(Find(u"unlock")->IsVisible());
}

// The setting changed elsewhere (a page's settings call): told of it, the widget applies the lock
// and its options and buttons show it; told again of the same value, it changes nothing.
TEST_F(WidgetWindowTest, LockSetElsewhereShowsOnTheWidget) {
    Make();
    ShowWidget();
    // Checks in one place everything that shows the lock, so that no part can lag behind the
    // others.
    const auto shows = [&](bool locked) {
        EXPECT_EQ(dynamic_cast<ui::Option*>(Find(u"opt_lock"))->IsSelected(), locked);
        EXPECT_EQ(dynamic_cast<ui::Option*>(Find(u"opt_unlock"))->IsSelected(), !locked);
        EXPECT_EQ(Find(u"lock")->IsVisible(), !locked);
        EXPECT_EQ(Find(u"unlock")->IsVisible(), locked);
        EXPECT_EQ(Topmost(), locked);
        EXPECT_EQ(widget_->GetCaptionRect(), locked ? ui::Rect{} : (ui::Rect{0, 0, 0, 100}));
    };
    // The repeated "1" is the notice without a change, and "2" shows that any value but "1" tried
    // here means unlocked, just as "0" does.
    for (const char* value : {"1", "1", "0", "2", "1"}) {
        SCOPED_TRACE(value);
        AppConfig::instance().set("locked", value);
        // The message carries no value: the widget reads the setting when it handles it, so the
        // setting has to be written first.
        platform::PostMessage(hwnd_, UM_DESKWIDGET_LOCK_CHANGED, 0, 0);
        fake_.RunUntilIdle();
        shows(std::string(value) == "1");
    }
    EXPECT_EQ(AppConfig::instance().get("locked"), "1");
}

TEST_F(WidgetWindowTest, StartsLockedOnlyForOne) {
    // Only the exact text "1" locks. The megabyte of ones would pass a test of the first character
    // alone, and must still leave the widget unlocked.
    for (const std::string& value : std::vector<std::string>{"2", "", std::string(1 << 20, '1')}) {
        AppConfig::instance().set("locked", value);
        Make();
        EXPECT_FALSE(Find(u"unlock")->IsVisible());
        EXPECT_TRUE(dynamic_cast<ui::Option*>(Find(u"opt_unlock"))->IsSelected());
        EXPECT_FALSE(Topmost());
        // Make is called again in the next round, so this window has to go now, and the queue is
        // run to finish its removal.
        platform::DestroyWindow(hwnd_);
        fake_.RunUntilIdle();
    }
    AppConfig::instance().set("locked", "1");
    Make();
    EXPECT_TRUE(Find(u"unlock")->IsVisible());
    EXPECT_FALSE(Find(u"lock")->IsVisible());
    EXPECT_TRUE(dynamic_cast<ui::Option*>(Find(u"opt_lock"))->IsSelected());
    EXPECT_FALSE(dynamic_cast<ui::Option*>(Find(u"opt_unlock"))->IsSelected());
    EXPECT_TRUE(Topmost());
    EXPECT_TRUE(widget_->GetCaptionRect().IsEmpty());
}

// Six clicks give four messages: "opt_bill" only changes the page, and "help" goes to the link
// opener. The avatar and the name button both ask for the login, as nobody is signed in after
// SetUp.
TEST_F(WidgetWindowTest, ButtonsHandWorkToTheMainWindow) {
    Make();
    ShowWidget();
    ClickOn(u"opt_bill");
    ClickOn(u"newitem");
    ClickOn(u"search");
    ClickOn(u"avatar");
    ClickOn(u"nick_name_label_btn");
    ClickOn(u"help");
    ASSERT_EQ(PostedKinds(), (std::vector<uint32_t>{UM_NEW_ITEM, UM_GO_SEARCH, UM_OPEN_LOGIN, UM_OPEN_LOGIN}));
    // The kind of item comes from the page in front: 3 for accounting here, the same as that
    // page's tab index, and 2 for "newclockin" further down.
    EXPECT_EQ(g_posted[0].w.integer, 3);
    EXPECT_EQ(g_posted[0].l.integer, 0);
    EXPECT_EQ(opened_, (std::vector<std::string>{DesktopWidgetWndEx::kHelpLink}));

    g_posted.clear();
    ClickOn(u"opt_clockin");
    ClickOn(u"newclockin");
    ClickOn(u"my_close_btn");
    ASSERT_EQ(PostedKinds(), (std::vector<uint32_t>{UM_NEW_ITEM, UM_DESKWIDGET_CLOSED}));
    EXPECT_EQ(g_posted[0].w.integer, 2);
    EXPECT_FALSE(platform::IsWindowVisible(hwnd_));
    EXPECT_TRUE(platform::IsWindow(hwnd_));
    EXPECT_EQ(AppConfig::instance().get("show_deskwidget"), "0");

    // A close from the desktop does the same; the window lives on.
    ShowWidget();
    // The first close left "0" here. Without setting it back to "1", the last check would hold
    // even if the second close wrote nothing.
    AppConfig::instance().set("show_deskwidget", "1");
    g_posted.clear();
    fake_.CloseButton(hwnd_);
    fake_.RunUntilIdle();
    EXPECT_EQ(PostedKinds(), (std::vector<uint32_t>{UM_DESKWIDGET_CLOSED}));
    EXPECT_TRUE(platform::IsWindow(hwnd_));
    EXPECT_FALSE(platform::IsWindowVisible(hwnd_));
    EXPECT_EQ(AppConfig::instance().get("show_deskwidget"), "0");
}

// The entry page belongs to the task list alone: it has 290 x 36 there and shrinks to 1 x 1 on the
// notes page, then gets its size back on return.
TEST_F(WidgetWindowTest, PageOptions) {
    Make();
    ShowWidget();
    auto* tabs = dynamic_cast<ui::TabBox*>(Find(u"tab_show_lists"));
    ui::Control* entry = Find(u"cef_control");
    EXPECT_TRUE(dynamic_cast<ui::Option*>(Find(u"opt_tasks"))->IsSelected());
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_EQ(entry->GetFixedWidth(), 290);
    EXPECT_EQ(entry->GetFixedHeight(), 36);

    ClickOn(u"opt_notes");
    EXPECT_EQ(tabs->GetCurSel(), 1);
    EXPECT_EQ(entry->GetFixedWidth(), 1);
    EXPECT_EQ(entry->GetFixedHeight(), 1);
    EXPECT_TRUE(Find(u"default_no_any_note")->IsVisible());

    ClickOn(u"opt_tasks");
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_EQ(entry->GetFixedWidth(), 290);
    EXPECT_TRUE(Find(u"default_no_any_task")->IsVisible());

    // "opt_expand" empties the accounting list (it refills with expenses).
    ClickOn(u"opt_bill");
    EXPECT_EQ(tabs->GetCurSel(), 3);
    auto* list = dynamic_cast<ui::ListBox*>(Find(u"list_account"));
    list->Add(new ui::Control());
    list->Add(new ui::Control());
    ClickOn(u"opt_income");
    // The income option must leave the two rows alone, so that the empty list below is known to
    // come from "opt_expand".
    EXPECT_EQ(list->GetCount(), 2);
    ClickOn(u"opt_expand");
    EXPECT_EQ(list->GetCount(), 0);
}

// The widget takes the name from the user store and not from the message, whose parameters are
// zero. Each step therefore writes the record first and posts the notice second.
TEST_F(WidgetWindowTest, BadgeFollowsTheUserRecord) {
    Make();
    EXPECT_TRUE(Find(u"nick_name_label_btn")->IsVisible());
    EXPECT_FALSE(Find(u"nick_name_label")->IsVisible());
    EXPECT_EQ(Find(u"avatar")->GetStateImage(ui::ControlState::Normal), u"ex/avatar_not_login.png");

    Json::Value user = UserInfoStore::get();
    user["id"] = 12;
    user["nickname"] = "小明";
    UserInfoStore::set(user);
    platform::PostMessage(hwnd_, UM_DESKWIDGET_USER_CHANGED, 0, 0);
    fake_.RunUntilIdle();
    EXPECT_EQ(LabelText(u"nick_name_label"), "小明");
    EXPECT_TRUE(Find(u"nick_name_label")->IsVisible());
    EXPECT_FALSE(Find(u"nick_name_label_btn")->IsVisible());
    EXPECT_EQ(LabelText(u"user_type_label"), "普通用户");
    EXPECT_EQ(Find(u"avatar")->GetStateImage(ui::ControlState::Normal), u"ex/avatar_logined.png");

    // Wrong member types count as absent; the avatar stays.
    user["nickname"] = 5;
    user["mobile"] = Json::Value(Json::arrayValue);
    UserInfoStore::set(user);
    // The record still has its id, but a number as nickname and an array as mobile leave nothing
    // to show, so the name falls back to the login text and the type label is hidden.
    platform::PostMessage(hwnd_, UM_SIGN_OUT, 0, 0);
    fake_.RunUntilIdle();
    EXPECT_EQ(LabelText(u"nick_name_label"), "登录/注册");
    EXPECT_TRUE(Find(u"nick_name_label_btn")->IsVisible());
    EXPECT_FALSE(Find(u"user_type_label")->IsVisible());
    EXPECT_EQ(Find(u"avatar")->GetStateImage(ui::ControlState::Normal), u"ex/avatar_logined.png");
}

// The widget owns both vectors once the messages are posted: notes travel in the first parameter,
// to-dos in the second. Each message leaves the other parameter zero, so the widget has to cope
// with either list missing. The test must not delete them.
TEST_F(WidgetWindowTest, ListsReadyFreesWhatItGets) {
    Make();
    auto* notes = new std::vector<Kesto::FileObject>(3);
    platform::PostMessage(hwnd_, UM_DESKWIDGET_LISTS_READY, reinterpret_cast<uintptr_t>(notes), 0);
    platform::PostMessage(hwnd_, UM_DESKWIDGET_LISTS_READY, 0,
                          reinterpret_cast<intptr_t>(new std::vector<TodoObj>(2)));
    fake_.RunUntilIdle();  // ASan: nothing leaks
}

// Calls the page function directly with the parameter text a page would send, and looks at what
// reaches the main window.
TEST_F(WidgetWindowTest, NewTodoPageFunction) {
    Make();
    widget_->CreateNewTodo(R"({"content":"buy milk"})");
    fake_.RunUntilIdle();
    ASSERT_EQ(PostedKinds(), (std::vector<uint32_t>{UM_WIDGET_NEW_TASK}));
    EXPECT_EQ(g_posted[0].w.integer, 0);
    EXPECT_EQ(g_posted[0].l.text, "buy milk");

    // Only a non-empty text "content" counts; everything else is dropped without a word.
    std::map<std::string, std::string> expected = {
        {"content duplicate", "two"},
        {"content NUL", std::string("a\0b", 3)},
        {"content 16 MiB", std::string(16u << 20, 'b')},
        {"content=\"s\"", "s"},
        {"content=\"\xff\"", "\xff"},
    };
    for (const bridge_test::CorpusEntry* entry : bridge_test::ParameterCorpus({"content"})) {
        // Emptied for each entry, so the count below speaks of this entry alone.
        g_posted.clear();
        widget_->CreateNewTodo(entry->text);
        fake_.RunUntilIdle();
        auto it = expected.find(entry->label);
        // An entry that is not listed above must post nothing at all, which covers wrong types,
        // broken texts and an empty content alike.
        if (it == expected.end()) {
            EXPECT_TRUE(g_posted.empty()) << entry->label;
        } else {
            ASSERT_EQ(g_posted.size(), 1u) << entry->label;
            // Compared inside EXPECT_TRUE, so a mismatch in the 16 MiB entry does not print both
            // texts. The comparison covers the full length, including what follows the zero byte
            // in "a\0b".
            EXPECT_TRUE(g_posted[0].l.text == it->second) << entry->label;
        }
    }
    // Without a main window the payload is freed at once (ASan).
    widget_->SetMainWindow({});
    widget_->CreateNewTodo(R"({"content":"x"})");
    fake_.RunUntilIdle();
}

TEST_F(WidgetWindowTest, BuryingPointPageFunction) {
    Make();
    struct Reply {
        int count = 0;
        bool ok = false;
        Json::Value json;
    };
    // The reply is written into a local variable by reference, so this relies on the callback
    // running before GetBuryingPoint returns. The count shows that it ran once, not twice or
    // never.
    auto call = [&](const std::string& params) {
        Reply r;
        widget_->GetBuryingPoint(params, [&](bool ok, const std::string& text) {
            ++r.count;
            r.ok = ok;
            Json::Reader().parse(text, r.json);
        });
        return r;
    };
    std::vector<std::string> traced;
    platform::TraceHook previous = platform::SetTraceHook([&](std::string_view text) { traced.emplace_back(text); });
    Reply qr = call(R"({"type":1})");
    // Copied and then cleared, so the lines traced for type 1 are not mixed with those of the type
    // 0 call.
    const std::vector<std::string> traced_for_qr = traced;
    traced.clear();
    call(R"({"type":0})");
    // Put back before the test goes on, because the hook writes into a local vector of this test.
    platform::SetTraceHook(previous);
    // Only the download links' reply is traced.
    ASSERT_EQ(traced_for_qr.size(), 1u);
    EXPECT_NE(traced_for_qr[0].find("androidLink"), std::string::npos);
    EXPECT_TRUE(traced.empty());
    EXPECT_EQ(qr.count, 1);
    EXPECT_TRUE(qr.ok);
    EXPECT_EQ(qr.json["desc"].asString(), "OK");
    EXPECT_EQ(qr.json["ec"], QrCodeConfig::get());
    EXPECT_TRUE(qr.json["ec"]["androidLink"].isString());
    EXPECT_TRUE(qr.json["ec"]["iosLink"].isString());
    EXPECT_FALSE(qr.json.isMember("data"));
    // Type 0 and no type at all give the same configuration, while type 1 gives the download
    // links. A type that is text is refused with 87, as is a parameter text that cannot be read.
    Reply push = call(R"({"type":0})");
    EXPECT_TRUE(push.ok);
    EXPECT_EQ(push.json["ec"], BuryingPointConfig::get());
    EXPECT_EQ(call("{}").json["ec"], BuryingPointConfig::get());
    Reply bad = call("x");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.json["ec"].asInt(), 87);
    EXPECT_EQ(bad.json["desc"].asString(), "错误的输入参数");
    Reply wrong = call(R"({"type":"s"})");
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.json["ec"].asInt(), 87);

    // Most entries have no fixed outcome here. What holds for all is one reply each, and 87 as the
    // code of every refusal.
    for (const bridge_test::CorpusEntry* entry : bridge_test::ParameterCorpus({"type"})) {
        const Reply r = call(entry->text);
        EXPECT_EQ(r.count, 1) << entry->label;
        if (!r.ok) {
            EXPECT_EQ(r.json["ec"].asInt(), 87) << entry->label;
        }
    }
    // Brackets nested 100,000 deep must end in an ordinary refusal and not use up the stack.
    EXPECT_FALSE(call(std::string(100000, '[') + std::string(100000, ']')).ok);
    EXPECT_TRUE(g_posted.empty());
}

// The window starts 3 pixels from the left edge. Once the pointer is away, it slides out until
// only 33 pixels remain, which for a width of 420 puts its left edge at 33 - 420 = -387.
TEST_F(WidgetWindowTest, DocksAtTheLeftEdgeAndComesBackByTheHandle) {
    Make();
    ShowWidget();
    const platform::Rect r = Bounds();
    platform::MoveWindow(hwnd_, 3, 300, r.width(), r.height(), true);
    fake_.Leave(hwnd_, {900, 900});
    fake_.AdvanceClock(1000);
    EXPECT_EQ(Bounds().right, 33);
    EXPECT_TRUE(Find(u"h_right")->IsVisible());
    EXPECT_TRUE(Find(u"bnt_right")->IsVisible());
    EXPECT_TRUE(Topmost());
    EXPECT_EQ(widget_->dock().dock_edge(), desk_widget::kEdgeLeft);

    // The pointer reaches the handle: 120 ms later the widget slides back, no longer on top.
    fake_.RunUntilIdle();
    ui::Control* handle = Find(u"bnt_right");
    const ui::Rect pos = handle->GetPos();
    // Set to zero so that only the delay before sliding back is counted, not any wait from
    // docking.
    waited_ = 0;
    fake_.Move(hwnd_, {(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2});
    fake_.RunUntilIdle();
    EXPECT_GE(waited_, 120);
    // It comes back flush with the edge, at 0 and not at the 3 it was placed at.
    EXPECT_EQ(Bounds().left, 0);
    EXPECT_FALSE(Find(u"h_right")->IsVisible());
    EXPECT_FALSE(Topmost());

    // Locked: it stays where it is.
    AppConfig::instance().set("locked", "1");
    // Only the setting was changed and no lock message was posted, so the docking has to heed the
    // setting itself. The 1100 ms are longer than the second in which the unlocked widget docked
    // above.
    fake_.Leave(hwnd_, {900, 900});
    fake_.AdvanceClock(1100);
    EXPECT_EQ(Bounds().left, 0);
}

// Docks at the right first, with 1920 - 33 = 1887 as the left edge. When the screen shrinks to
// 1280 the widget would lie wholly outside it, so it must move to 1280 - 33 = 1247.
TEST_F(WidgetWindowTest, ScreenSizeChangeRedocksAtTheNewEdge) {
    Make();
    ShowWidget();
    const platform::Rect r = Bounds();
    platform::MoveWindow(hwnd_, 1920 - r.width(), 300, r.width(), r.height(), true);
    fake_.Leave(hwnd_, {900, 900});
    fake_.AdvanceClock(1000);
    ASSERT_EQ(Bounds().left, 1920 - 33);
    platform::MonitorInfo monitor;
    monitor.monitor = {0, 0, 1280, 1024};
    monitor.work = {0, 0, 1280, 984};
    monitor.flags = platform::MONITORINFOF_PRIMARY;
    fake_.SetMonitors({monitor});
    // Nobody tells the widget of the new monitors in this test beyond the backend's change, and it
    // gets a little over a second to settle.
    fake_.AdvanceClock(1100);
    EXPECT_EQ(Bounds().left, 1280 - 33);
}

// From 2500, 1000 the hit test brings the left edge back to 1920 and the top to 1040 - 108 = 932,
// where 1040 is the bottom of the work area and 108 the height of the collapsed widget.
TEST_F(WidgetWindowTest, KeepsOnScreenOnHitTestsAndAtTheEndOfADrag) {
    Make();
    ShowWidget();
    const platform::Rect r = Bounds();
    platform::MoveWindow(hwnd_, 2500, 1000, r.width(), r.height(), true);
    platform::Point inside{10, 10};
    // The point is 10 pixels inside the moved window. SendMessage returns after the handling, so
    // the bounds can be read without running the queue.
    platform::SendMessage(hwnd_, platform::WM_NCHITTEST, 0, platform::PointToLParam(platform::Point{2510, 1010}));
    EXPECT_EQ(Bounds().left, 1920);
    EXPECT_EQ(Bounds().top, 1040 - 108);
    // Shown by hand, so that the end of the drag has a handle to hide and the check below cannot
    // hold by chance.
    Find(u"h_left")->SetVisible(true);
    platform::SendMessage(hwnd_, platform::WM_EXITSIZEMOVE, 0, 0);
    EXPECT_FALSE(Find(u"h_left")->IsVisible());
    (void)inside;
}

}  // namespace
