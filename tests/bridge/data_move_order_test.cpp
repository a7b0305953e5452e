// The data move beside the page's switches and sign-outs, through the harness against the real
// model layer: the move runs on "asio" as the main window's hub runs it, once its message comes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/value.h>

#include "app/data_move/user_data_move.h"
#include "base/config/app_config.h"
#include "base/messages/app_message.h"
#include "bridge/notes_group.h"
#include "bridge/os_group.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "model/user_turns.h"
#include "tests/bridge/harness.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using kesto::test::WaitUntil;

constexpr auto kMoveBound = std::chrono::seconds(60);
constexpr char kRootBook[] = "00000000000000000000000000000000";

std::string move_quoted(const std::string& text) { return bridge_test::text_of(Json::Value(text)); }

// What the settings file on disk names as the data folder.
std::string move_saved_folder() {
    return bridge_test::parse(kesto::test::read_file(AppConfig::instance().get_settings_file_path()))["user_data_dir"]
        .asString();
}

// Holds a loop busy until it is let go (or a bound a hang only reaches has passed).
struct LoopGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void hold() {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait_for(lock, kMoveBound, [&] { return open; });
    }
    void let_go() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

class DataMoveOrderTest : public ::testing::Test {
protected:
    DataMoveOrderTest() {
        AppConfig::instance().set("show_deskwidget", "0");
        // The hub's part: the message's move is posted to "asio" and owns both texts.
        h_.take_messages(UM_MOVE_DATA_BEGIN, [this](uintptr_t w, intptr_t l) {
            auto* new_dir = reinterpret_cast<std::string*>(w);
            auto* old_dir = reinterpret_cast<std::string*>(l);
            h_.run_on(
                bridge::Loop::kAsio,
                [this, new_dir, old_dir] {
                    moved_ = MoveUserData(*new_dir, *old_dir) ? 1 : 2;
                    delete new_dir;
                    delete old_dir;
                },
                false);
        });
    }
    ~DataMoveOrderTest() override {
        h_.settle();
        h_.take_messages(UM_MOVE_DATA_BEGIN, nullptr);
        AppConfig::instance().set_user_data_dir(h_.data_dir());
    }

    // A book: a row of the current user's notes store.
    bool add_book(const std::string& name) {
        return h_.call("kesto_create_directory_with_parent_id",
                       R"({"parent_id":")" + std::string(kRootBook) + R"(","name":)" + move_quoted(name) + "}")
            .flag;
    }
    std::shared_ptr<std::atomic<int>> add_book_no_wait(const std::string& name) {
        return h_.call_no_wait("kesto_create_directory_with_parent_id",
                               R"({"parent_id":")" + std::string(kRootBook) + R"(","name":)" + move_quoted(name) + "}");
    }
    std::string books() { return h_.call("kesto_get_all_dir_objects", "").text; }
    // The user's stores opened afresh, as at the next start.
    std::string books_after_restart(const std::string& user) {
        MExports::release_user();
        if (!h_.call("set_user_id", move_quoted(user)).flag) return "(not selected)";
        return books();
    }
    // Holds "asio", where the move runs, until the gate is let go.
    std::shared_ptr<LoopGate> hold_asio() {
        auto gate = std::make_shared<LoopGate>();
        h_.run_on(bridge::Loop::kAsio, [gate] { gate->hold(); }, false);
        return gate;
    }

    std::atomic<int> moved_{0};  // 1 moved, 2 failed
    kesto::test::TempDir tmp_;
    BridgeHarness h_{{bridge::RegisterKestoFunctions, bridge::RegisterOsFunctions}};
};

// A switch or sign-out the page sends after "set_app_data_dir", before the move's task has begun
// (in the answer's tick, or once the answer came while the to-do loop is busy): it takes effect
// after the move, in the new folder, and what is written next is there after a restart.
TEST_F(DataMoveOrderTest, ASwitchOrSignOutSentBeforeTheMovesTaskTakesEffectAfterItAndKeepsItsWrites) {
    const struct {
        const char* name;
        bool sign_out;
        bool same_tick;
    } cases[] = {
        {"a switch in the answer's tick", false, true},
        {"a switch after the answer, the to-do loop busy", false, false},
        {"a sign-out in the answer's tick", true, true},
        {"a sign-out after the answer, the to-do loop busy", true, false},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(++serial);
        const std::string a = "9100" + n, last = c.sign_out ? "-100" : "9200" + n;
        const fs::path old_dir = tmp_.path() / ("old" + n), new_dir = tmp_.path() / ("new" + n);
        fs::create_directories(old_dir);
        AppConfig::instance().set_user_data_dir(old_dir.string());
        // The user selected next already has data in the old folder.
        ASSERT_TRUE(h_.call("set_user_id", move_quoted(last)).flag);
        ASSERT_TRUE(add_book("before-" + n));
        ASSERT_TRUE(h_.call("set_user_id", move_quoted(a)).flag);
        ASSERT_TRUE(add_book("a-" + n));

        moved_ = 0;
        const std::shared_ptr<LoopGate> busy = hold_asio();
        const auto answered = h_.call_no_wait("set_app_data_dir", move_quoted(new_dir.string()));
        if (!c.same_tick) {
            ASSERT_TRUE(WaitUntil([&] { return answered->load() == 1; }, kMoveBound));
        }
        const auto switched = c.sign_out ? h_.call_no_wait("utils_quit_current_user", "")
                                         : h_.call_no_wait("set_user_id", move_quoted(last));
        const auto written = add_book_no_wait("after-" + n);
        // The move's task begins once the switch has written, or waits for the move.
        const bool either = WaitUntil([&] { return written->load() == 1 || user_turns_waiting() > 0; }, kMoveBound);
        busy->let_go();
        ASSERT_TRUE(either);
        ASSERT_TRUE(WaitUntil([&] { return moved_ != 0 && switched->load() == 1 && written->load() == 1; }, kMoveBound));
        ASSERT_TRUE(h_.settle());
        EXPECT_EQ(moved_, 1);
        EXPECT_EQ(AppConfig::instance().get_user_data_dir(), new_dir.string());
        EXPECT_EQ(move_saved_folder(), new_dir.string());
        EXPECT_EQ(model_instance()->user_id(), last);
        EXPECT_EQ(MExports::get_app_resource_dir(), (new_dir / last / "note-data" / "resource").string());

        const std::string listed = books_after_restart(last);
        EXPECT_NE(listed.find("before-" + n), std::string::npos) << listed;
        EXPECT_NE(listed.find("after-" + n), std::string::npos) << "the write after the switch is gone: " << listed;
        EXPECT_NE(books_after_restart(a).find("a-" + n), std::string::npos);
    }
}

// The copy fails, or it is whole but the settings file refuses the new folder: the old folder
// stays in effect, in memory, on disk and for the stores the user is built on again.
TEST_F(DataMoveOrderTest, AMoveWhoseCopyOrSaveFailsWithTheSettingsRefusedKeepsTheOldFolderInEffect) {
    const struct {
        const char* name;
        bool copy_fails;
    } cases[] = {{"the copy fails", true}, {"the copy is whole", false}};
    const fs::path settings = AppConfig::instance().get_settings_file_path();
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(++serial);
        const std::string a = "9300" + n, other = "9400" + n;
        const fs::path old_dir = tmp_.path() / ("old" + n), new_dir = tmp_.path() / ("new" + n);
        fs::create_directories(old_dir);
        AppConfig::instance().set_user_data_dir(old_dir.string());
        ASSERT_TRUE(h_.call("set_user_id", move_quoted(other)).flag);
        ASSERT_TRUE(h_.call("set_user_id", move_quoted(a)).flag);
        ASSERT_TRUE(add_book("a-" + n));

        moved_ = 0;
        const std::shared_ptr<LoopGate> busy = hold_asio();
        const auto answered = h_.call_no_wait("set_app_data_dir", move_quoted(new_dir.string()));
        const bool asked = WaitUntil([&] { return answered->load() == 1; }, kMoveBound);
        if (!asked) busy->let_go();
        ASSERT_TRUE(asked);
        // Before the move's task: a file where the other user's folder goes, and no settings
        // save reaches the disk.
        if (c.copy_fails) kesto::test::write_file(new_dir / other, "in the way");
        fs::rename(settings, settings.string() + ".aside");
        fs::create_directory(settings);
        busy->let_go();
        const bool ended = WaitUntil([&] { return moved_ != 0; }, kMoveBound);
        fs::remove(settings);
        fs::rename(settings.string() + ".aside", settings);
        ASSERT_TRUE(ended);
        ASSERT_TRUE(h_.settle());

        EXPECT_EQ(moved_, 2);
        EXPECT_EQ(AppConfig::instance().get_user_data_dir(), old_dir.string());
        EXPECT_EQ(move_saved_folder(), old_dir.string());
        EXPECT_EQ(model_instance()->user_id(), a);
        EXPECT_EQ(MExports::get_app_resource_dir(), (old_dir / a / "note-data" / "resource").string());
        EXPECT_NE(books().find("a-" + n), std::string::npos) << books();
        EXPECT_FALSE(fs::exists(new_dir / a));
        EXPECT_NE(books_after_restart(a).find("a-" + n), std::string::npos);
    }
}

}  // namespace
