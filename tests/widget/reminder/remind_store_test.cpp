// The reminder pop-up's store work given to a worker: with the notes and statistics databases
// locked by another connection (another process holding them), its creation, its ticks and a
// close that records a statistic return at once; the work done once the locks go is handed back.

#include "widget/reminder/remind_widget_new.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/config/cached_json_config.h"
#include "base/string_util.h"
#include "checkin/clockin_db.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "model/statistics_repo.h"
#include "platform/fake/fake_backend.h"
#include "platform/window/window.h"
#include "storage/note_db.h"
#include "tests/support/daily_checkin.h"
#include "tests/support/model_settings.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"
#include "tests/widget/reminder/remind_test_util.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
#include "widget/reminder/remind_rules.h"

namespace {

namespace fs = std::filesystem;

sqlite3* Lock(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

void Unlock(sqlite3* db) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

using kesto::test::StoredStatistics;

TEST(RemindStoreTest, LockedStoresHoldNeitherTheCreationNorTheTicksNorAStatistic) {
    kesto::test::TempDir data;
    ui::test::ResetToolkit();
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    MExports::set_app_data_dir(data.str());
    ASSERT_TRUE(MExports::set_user_id("62001"));
    ModelError e;
    ASSERT_TRUE(MExports::set_root_base_md5("v1", e)) << e.message;
    ASSERT_TRUE(MExports::up_insert_clock(kesto::test::DailyCheckin("k1", "run", 2, "07:00"), e)) << e.message;
    BuryingPointConfig::reset_for_testing();
    ASSERT_TRUE(BuryingPointConfig::save(R"({"push_status": "1"})"));
    Kesto::StatisticsRepo::instance();
    const size_t stored_before = StoredStatistics().size();

    platform::ScopedFakeBackend fake;
    ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default", u"lang/zh_CN");
    auto* owner = new ui::test::HostWindow;
    // The store work waits here for a worker of the test's; what it hands back waits for the UI
    // thread.
    std::mutex lock;
    std::vector<vbase::Closure> work;
    std::vector<vbase::WeakClosure> handed_back;
    RemindWidgetNew::Scheduler s;
    s.post_delayed = [&](vbase::WeakClosure task, int64_t) {
        std::lock_guard<std::mutex> hold(lock);
        handed_back.push_back(std::move(task));
    };
    s.post_repeating = [](vbase::WeakClosure task, int64_t ms) {
        ui::TimerQueue::GetInstance().AddTimer(task.flag(), task.callable(), ms, -1);
    };
    s.now = [] { return std::time(nullptr); };
    s.post_work = [&](vbase::Closure task) {
        std::lock_guard<std::mutex> hold(lock);
        work.push_back(std::move(task));
        return true;
    };

    sqlite3* notes = Lock(model_instance()->stores()->note_db->db_path());
    sqlite3* statistics = Lock(Kesto::StatisticsRepo::instance().database().path());
    ASSERT_TRUE(notes && statistics);
    const auto start = std::chrono::steady_clock::now();
    auto* popup = new RemindWidgetNew(owner->GetHWND(), s);
    ASSERT_TRUE(popup->CreatePopup());
    const platform::WindowHandle hwnd = popup->GetHWND();
    popup->AddClockinNotice("k1", "", u"run", std::to_string(std::time(nullptr)), true);
    ASSERT_EQ(popup->CardCount(), 1);
    for (int tick = 0; tick < 3; ++tick) {
        fake.AdvanceClock(RemindWidgetNew::kTickMs);
        fake.RunUntilIdle();
    }
    popup->AddStatistic(remind::stat::kCloseWithoutAction.id, remind::stat::kCloseWithoutAction.memo);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // One checksum read at a time, however many ticks came; and the statistic.
    std::vector<vbase::Closure> queued;
    {
        std::lock_guard<std::mutex> hold(lock);
        queued.swap(work);
    }
    EXPECT_EQ(queued.size(), 2u);

    std::thread worker([&] {
        for (vbase::Closure& task : queued) task();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Unlock(notes);
    Unlock(statistics);
    worker.join();
    std::vector<vbase::WeakClosure> back;
    {
        std::lock_guard<std::mutex> hold(lock);
        back.swap(handed_back);
    }
    ASSERT_EQ(back.size(), 1u);
    back[0]();
    EXPECT_EQ(StoredStatistics().size(), stored_before + 1);
    // The next tick reads again.
    fake.AdvanceClock(RemindWidgetNew::kTickMs);
    fake.RunUntilIdle();
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(work.size(), 1u);
        work.clear();
    }

    // The one piece of store work queued runs on a thread of its own while the store is still
    // locked; the lock goes 200 ms later, then what the work handed back runs on the UI thread.
    auto FinishAfterUnlock = [&](sqlite3* locked) {
        {
            std::lock_guard<std::mutex> hold(lock);
            queued.swap(work);
            work.clear();
        }
        ASSERT_EQ(queued.size(), 1u);
        std::thread worker([&] { queued[0](); });
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        Unlock(locked);
        worker.join();
        {
            std::lock_guard<std::mutex> hold(lock);
            back.swap(handed_back);
            handed_back.clear();
        }
        ASSERT_EQ(back.size(), 1u);
        back[0]();
    };
    // Everything queued, and what it hands back, twice over.
    auto Drain = [&] {
        for (int round = 0; round < 2; ++round) {
            {
                std::lock_guard<std::mutex> hold(lock);
                queued.swap(work);
                work.clear();
                back.swap(handed_back);
                handed_back.clear();
            }
            for (vbase::Closure& task : queued) task();
            for (vbase::WeakClosure& task : back) task();
            fake.RunUntilIdle();
        }
    };

    // The card's clock-in button with the check-in store locked: the card waits under its notice
    // while the log waits on the worker; the count, the title and R follow once the lock goes.
    ClockinItem* card = popup->Cards().at(0);
    const int remaining = remind::RemainingClockinCount();
    sqlite3* checkins = Lock(model_instance()->stores()->clockin_db->database_path());
    ASSERT_TRUE(checkins);
    const auto clicked = std::chrono::steady_clock::now();
    card->OnClockinClick();
    fake.RunUntilIdle();
    EXPECT_LT(std::chrono::steady_clock::now() - clicked, std::chrono::seconds(5));
    EXPECT_TRUE(card->IsBusy());
    EXPECT_EQ(card->Done(), 0);
    card->OnClockinClick();  // a second click while the first waits records nothing more
    ASSERT_NO_FATAL_FAILURE(FinishAfterUnlock(checkins));
    EXPECT_EQ(card->Done(), 1);
    EXPECT_EQ(card->Title()->GetText(), u"run(1/2)");
    EXPECT_EQ(remind::RemainingClockinCount(), remaining - 1);
    int logged = 0;
    ModelError count_error;
    ASSERT_TRUE(MExports::get_clock_log_times_by_time("k1", std::time(nullptr), logged, count_error));
    EXPECT_EQ(logged, 1);

    // A refresh of the card (the item changed in the main window) with the store locked: the
    // old card stays until the worker has read the item and its count, then a new one shows them.
    ASSERT_TRUE(MExports::up_insert_clock(kesto::test::DailyCheckin("k1", "walk", 3, "07:00"), e)) << e.message;
    checkins = Lock(model_instance()->stores()->clockin_db->database_path());
    ASSERT_TRUE(checkins);
    {
        std::lock_guard<std::mutex> hold(lock);
        work.clear();
        handed_back.clear();
    }
    const auto refreshed = std::chrono::steady_clock::now();
    popup->RefreshClockinCard("k1", 1);
    fake.RunUntilIdle();
    EXPECT_LT(std::chrono::steady_clock::now() - refreshed, std::chrono::seconds(5));
    ASSERT_EQ(popup->CardCount(), 1);
    EXPECT_EQ(popup->Cards().at(0), card);
    ASSERT_NO_FATAL_FAILURE(FinishAfterUnlock(checkins));
    ASSERT_EQ(popup->CardCount(), 1);
    ClockinItem* fresh = popup->Cards().at(0);
    EXPECT_EQ(fresh->Done(), 1);
    EXPECT_EQ(fresh->Repeats(), 3);
    EXPECT_EQ(fresh->Title()->GetText(), u"walk(1/3)");
    EXPECT_EQ(remind::RemainingClockinCount(), 2);

    // A notice for another item's card with the store locked and the pop-up hidden: the UI thread
    // goes on; once the lock goes the card shows with its item, the pop-up comes up and says so
    // once (the main window records the statistic then).
    ASSERT_TRUE(MExports::up_insert_clock(kesto::test::DailyCheckin("k2", "read", 2, "08:00"), e)) << e.message;
    platform::ShowWindow(hwnd, platform::SW_HIDE);
    ASSERT_FALSE(popup->IsShown());
    checkins = Lock(model_instance()->stores()->clockin_db->database_path());
    ASSERT_TRUE(checkins);
    {
        std::lock_guard<std::mutex> hold(lock);
        work.clear();
        handed_back.clear();
    }
    const size_t stored_then = StoredStatistics().size();
    int shown = 0;
    auto notice = [&] {
        popup->PostClockinNotice("k2", "", u"read", std::to_string(std::time(nullptr)), true, [&] {
            ++shown;
            popup->AddStatistic(remind::stat::kShown.id, remind::stat::kShown.memo);
        });
    };
    const auto noticed = std::chrono::steady_clock::now();
    notice();
    fake.RunUntilIdle();
    EXPECT_LT(std::chrono::steady_clock::now() - noticed, std::chrono::seconds(5));
    EXPECT_EQ(popup->CardCount(), 1);
    EXPECT_FALSE(popup->IsShown());
    EXPECT_EQ(shown, 0);
    ASSERT_NO_FATAL_FAILURE(FinishAfterUnlock(checkins));
    ASSERT_EQ(popup->CardCount(), 2);
    EXPECT_TRUE(popup->IsShown());
    EXPECT_EQ(shown, 1);
    ClockinItem* added = nullptr;
    for (ClockinItem* c : popup->Cards()) {
        if (c != fresh) added = c;
    }
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Done(), 0);
    EXPECT_EQ(added->Repeats(), 2);
    EXPECT_EQ(added->Title()->GetText(), u"read(0/2)");
    EXPECT_EQ(remind::RemainingClockinCount(), 4);
    // The same notice again with the pop-up up: the card stays and nothing more is recorded.
    notice();
    Drain();
    EXPECT_EQ(popup->CardCount(), 2);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(StoredStatistics().size(), stored_then + 1);

    // A sign-out (everything cleared) while a card's read is still on the worker: the read comes
    // back to nothing, and no card of the signed-out user shows.
    ASSERT_TRUE(MExports::up_insert_clock(kesto::test::DailyCheckin("k3", "swim", 2, "09:00"), e)) << e.message;
    popup->PostClockinNotice("k3", "", u"swim", std::to_string(std::time(nullptr)), true, [&] { ++shown; });
    popup->ClearAll();
    Drain();
    EXPECT_EQ(popup->CardCount(), 0);
    EXPECT_EQ(shown, 1);

    platform::DestroyWindow(hwnd);
    fake.RunUntilIdle();
    delete owner;
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::Shutdown();
    ui::SkinRegistry::ResetForTesting();
    ui::StringTable::GetInstance().ResetForTesting();
    BuryingPointConfig::reset_for_testing();
    MExports::set_user_id("");
}

}  // namespace
