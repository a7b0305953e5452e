/*
 * Runs the pop-up on a fake windowing backend whose clock and message queue the test drives, so
 * most helpers end by draining that queue. SetUp works in a fixed order: skins and shared state
 * first, then the owner window, the pop-up that is given the owner's handle, and last the emptied
 * statistics store. RemindCardTest adds a data folder and a user to this and replaces the fixed
 * time with the real one. Two clocks run side by side: now_ is what the pop-up's scheduler reads
 * as the time of day, while Advance moves only the backend's clock.
 */
#pragma once
// The reminder pop-up's fixtures for remind_widget_test.cpp: the pop-up on the recording backend
// with the shipped skins and the real statistics store, and its cards over a real check-in store.
// Only that file includes this: its names are file-local.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/config/cached_json_config.h"
#include "base/messages/app_message.h"
#include "base/string_util.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "model/statistics_repo.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/desktop.h"
#include "platform/window/window.h"
#include "tests/support/message_recorder.h"
#include "tests/support/model_settings.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
#include "widget/reminder/remind_rules.h"
#include "widget/reminder/remind_widget_new.h"
#include "tests/widget/reminder/remind_test_util.h"

namespace {

using ui::test::Wide;

std::string Narrow(const std::u16string& text) {
    std::string out;
    ui::StringHelper::UnicodeToUtf8(text, out);
    return out;
}

// The main window as far as the pop-up sees it: it keeps what the pop-up posts and frees it.
class Owner : public ui::test::HostWindow {
public:
    // The range check takes every id from COMPLETE to DISABLE, so an id inserted between them is
    // recorded too. A message the recorder declines still goes on to HostWindow.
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

// Uses a second connection to the store's own file, so the repo object keeps its own one open.
void ClearStatistics() {
    sqlite3* db = nullptr;
    if (sqlite3_open(Kesto::StatisticsRepo::instance().database().path().c_str(), &db) == SQLITE_OK) {
        sqlite3_exec(db, "DELETE FROM statistics", nullptr, nullptr, nullptr);
    }
    // Outside the if because SQLite can hand back a handle even when the open fails, and closing a
    // null one does nothing.
    sqlite3_close(db);
}

class RemindWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::test::ResetToolkit();
        const std::filesystem::path resources =
            std::filesystem::path(Narrow(vbase::CurrentModuleDirectory())) / "resources";
        ui::SkinRegistry::Startup(Wide(resources.string() + "/"), nullptr, u"themes/default", u"lang/zh_CN");
        // Drops the cached copy as well as the file; otherwise a "push_status" of "0" saved by one
        // test would keep the next from storing statistics.
        BuryingPointConfig::reset_for_testing();
        std::filesystem::remove(BuryingPointConfig::path());
        // Both counters live outside the pop-up, so a value left by an earlier test would carry
        // over.
        remind::SelectedTodoCount() = 0;
        remind::RemainingClockinCount() = 0;
        // Sat 2026-12-12 09:00 in Asia/Shanghai.
        now_ = 1797036000;
        owner_ = new Owner;
        Make();
        // Creating the store is the first statistic's work: make it before a clean start.
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
        Kesto::StatisticsRepo::instance();
        ClearStatistics();
    }
    void TearDown() override {
        if (popup_ && platform::IsWindow(hwnd_)) platform::DestroyWindow(hwnd_);
        // Runs what the destroyed window left queued while the owner still exists to receive it.
        fake_.RunUntilIdle();
        delete owner_;
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::Shutdown();
        ui::SkinRegistry::ResetForTesting();
        ui::StringTable::GetInstance().ResetForTesting();
    }

    void Make() {
        // The lambda reads now_ at each call, so a test can change the date after the pop-up is
        // made.
        const RemindWidgetNew::Scheduler s = kesto::test::TimerQueueScheduler([this] { return now_; });
        popup_ = new RemindWidgetNew(owner_->GetHWND(), s);
        ASSERT_TRUE(popup_->CreatePopup());
        hwnd_ = popup_->GetHWND();
        fake_.RunUntilIdle();
    }

    // Gives null both for an unknown name and for a control of another type.
    template <typename T>
    T* Get(const char16_t* name) {
        return dynamic_cast<T*>(popup_->FindControl(name));
    }
    ui::TabBox* Tab() { return Get<ui::TabBox>(u"tab_show"); }
    ui::CheckBox* SelectAll() { return Get<ui::CheckBox>(u"select_all"); }
    std::u16string SelectAllText() { return SelectAll()->GetText(); }

    std::vector<std::u16string> Times() {
        std::vector<std::u16string> out;
        for (NoticeItem* row : popup_->Rows()) out.push_back(row->TimeLabel()->GetText());
        return out;
    }
    std::vector<std::string> Ids() {
        std::vector<std::string> out;
        for (NoticeItem* row : popup_->Rows()) out.push_back(Narrow(row->GetRecord().id));
        return out;
    }

    // A click by the user on a control of the pop-up.
    void Click(const char16_t* name) {
        ui::Control* c = popup_->FindControl(name);
        ASSERT_NE(c, nullptr) << Narrow(name);
        // Queued work may still move controls, so it runs before the position is read.
        fake_.RunUntilIdle();
        const ui::Rect pos = c->GetPos();
        fake_.Click(hwnd_, {(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2});
        fake_.RunUntilIdle();
    }
    // A tick or untick by the user.
    void Toggle(NoticeItem* row) {
        row->Check()->Activate();
        fake_.RunUntilIdle();
    }
    void Advance(int64_t ms) {
        fake_.AdvanceClock(ms);
        fake_.RunUntilIdle();
    }
    // The times come in as 08:00, 10:00, 09:00, in neither direction sorted, so an order of b, c,
    // a proves that the list sorts them.
    void AddThree() {
        popup_->AddTodoNotice(u"a", u"first", u"08:00");
        popup_->AddTodoNotice(u"b", u"second", u"10:00");
        popup_->AddTodoNotice(u"c", u"third", u"09:00");
        fake_.RunUntilIdle();
    }
    platform::Rect WindowRect() {
        platform::Rect r;
        platform::GetWindowRect(hwnd_, &r);
        return r;
    }
    // Where the window sits flush with the bottom right of the work area: with a right edge of
    // 1920, a width of 340 gives left 1580.
    platform::Point Corner() {
        const platform::Rect r = WindowRect();
        const platform::Rect work = platform::GetPrimaryWorkArea();
        return {work.right - r.width(), work.bottom - r.height()};
    }

    // As a member it is installed before SetUp runs and removed after TearDown, and both need it.
    platform::ScopedFakeBackend fake_;
    Owner* owner_ = nullptr;
    RemindWidgetNew* popup_ = nullptr;
    platform::WindowHandle hwnd_;
    std::time_t now_ = 0;
};

// Cards over the real check-in store of a signed-in user; "now" is the real clock, as the
// store's own day.
class RemindCardTest : public RemindWidgetTest {
protected:
    void SetUp() override {
        RemindWidgetTest::SetUp();
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
        MExports::set_app_data_dir(data_.str());
        // Each test gets a user of its own, "card_user1", "card_user2" and so on, so check-ins of
        // one do not count in the next.
        static int serial = 0;
        ASSERT_TRUE(MExports::set_user_id("card_user" + std::to_string(++serial)));
        now_ = std::time(nullptr);
    }

    // An item due every day with `repeats` a day and `done` check-ins already today.
    std::string Item(const std::string& id, int repeats, int done, const std::string& tips = "08:00",
                     const std::string& weeks = "1,2,3,4,5,6,7") {
        ClockIn::ClockinObj c;
        c.id = id;
        c.title = "跑步";
        c.icon_id = 1;
        c.template_id = "0";
        c.cycle_type = 1;
        c.cycle_weeks = weeks;
        c.cycle_month = "";
        c.is_migration = 0;
        c.clockin_starttime = 1700000000;
        c.clockin_endtime = 0;
        c.repeats = repeats;
        c.tips_times = tips;
        c.create_time = 1700000000;
        ModelError e;
        EXPECT_TRUE(MExports::up_insert_clock(c, e)) << e.message;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return the id.
        for (int i = 0; i < done; ++i) EXPECT_TRUE(MExports::create_local_clock_log(id, e)) << e.message;
        return id;
    }
    std::string Now() const { return std::to_string(now_); }
    // The icon folder, empty (it is the program's, shared by the tests).
    std::filesystem::path EmptyIconFolder() {
        const std::filesystem::path folder =
            std::filesystem::path(AppConfig::instance().get_app_data_dir()) / "imgs/clockicon";
        // A "1_34_34.png" left by one test would otherwise be found by the next.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        return folder;
    }
    // A refresh builds a new card, so tests look the card up again here instead of keeping the old
    // pointer.
    ClockinItem* Card(const std::string& id) {
        ClockinCardRecord r;
        return popup_->FindCard(id, nullptr, &r) ? r.card : nullptr;
    }
    void ClickCard(ClockinItem* card) {
        card->ClockinButton()->SendEvent(ui::EventKind::Click);
        fake_.RunUntilIdle();
    }
    // Counts in the store, not on the card, so a stored check-in can be told from one that is only
    // shown.
    int Logs(const std::string& id) {
        int count = 0;
        ModelError e;
        MExports::get_clock_log_times_by_time(id, now_, count, e);
        return count;
    }
    std::u16string BadgeText() { return Get<ui::Button>(u"btn_daka")->GetText(); }

    kesto::test::TempDir data_;
};

}  // namespace
