// The page's sign-out while it waits behind a switch held by another process's lock: the
// window's calls sent after it wait for it, and then act for the signed-out user.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge/bill_group.h"
#include "bridge/clock_group.h"
#include "bridge/notes_group.h"
#include "bridge/os_group.h"
#include "bridge/todo_group.h"
#include "base/config/app_config.h"
#include "model/model_instance.h"
#include "storage/sqlite_db.h"
#include "tests/bridge/harness.h"
#include "tests/support/daily_checkin.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::text_of;
using kesto::test::WaitUntil;

constexpr auto kSignOutBound = std::chrono::seconds(60);

std::string clock_item(const std::string& id) {
    return text_of(kesto::test::DailyCheckin(id, "daily " + id, 1, "", 3).to_json());
}

// One store's list and write, and the row each user writes.
struct StoreCalls {
    const char* store;
    const char* list;
    const char* list_params;
    const char* write;
    std::string (*write_params)(const std::string& row);
};

const StoreCalls kStores[] = {
    {"to-do", "xtodo_find_all_tags", "{}", "xtodo_tag_create_by_local",
     [](const std::string& row) { return R"({"name":")" + row + R"("})"; }},
    {"check-in", "get_all_clockin_obj", "{}", "kesto_insertorupdata_clockin", clock_item},
    {"book", "billbook_find_all", "", "bill_book_insert_update",
     [](const std::string& row) { return R"([{"id":")" + row + R"(","name":")" + row + R"("}])"; }},
};

class SignOutWaitTest : public ::testing::Test {
protected:
    SignOutWaitTest() { AppConfig::instance().set("show_deskwidget", "0"); }

    BridgeHarness h_{{bridge::RegisterKestoFunctions, bridge::RegisterOsFunctions, bridge::RegisterXTodoFunctions,
                      bridge::RegisterXClockFunctions, bridge::RegisterXBillFunctions}};
};

// The sign-out waits for a store another process holds: behind a switch to a user whose check-in
// file is held, or on the signed-out user's own held check-in file. Until it has taken effect the
// window's to-do, check-in and book calls wait for it on their loops and write nothing into the
// last user's stores; then they act for the signed-out user.
TEST_F(SignOutWaitTest, CallsFromTheSignedOutWindowWaitWhileItsSignOutWaitsOnAHeldStore) {
    const struct {
        const char* name;
        const char* held;  // the user whose check-in file is held
        bool switch_first;  // a switch to it is under way when the page signs out
    } cases[] = {{"behind a held switch", "held", true}, {"on the signed-out user's held store", "-100", false}};
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(++serial), user = "9500" + n, row = "alast" + n, late = "signedout" + n;
        const std::string held = c.held;
        ASSERT_TRUE(h_.call("set_user_id", text_of(Json::Value(held))).flag);
        ASSERT_TRUE(h_.call("set_user_id", text_of(Json::Value(user))).flag);
        for (const StoreCalls& s : kStores) {
            ASSERT_TRUE(h_.call(s.write, s.write_params(row)).flag) << s.store;
            ASSERT_NE(h_.call(s.list, s.list_params).text.find(row), std::string::npos) << s.store;
        }
        const fs::path folder = fs::path(AppConfig::instance().get_user_data_dir()) / held;
        // Made again by the switch just before it reaches the held file.
        ASSERT_TRUE(fs::remove(folder / (held + "_todo.db")));
        SQLiteDB other;
        other.open((folder / (held + "_clockin.db")).string());
        other.execute("BEGIN EXCLUSIVE");

        std::shared_ptr<std::atomic<int>> switched, signed_out;
        if (c.switch_first)
            switched = h_.call_no_wait("set_user_id", text_of(Json::Value(held)));
        else
            signed_out = h_.call_no_wait("utils_quit_current_user", "");
        const bool building = WaitUntil([&] { return fs::exists(folder / (held + "_todo.db")); }, kSignOutBound);
        if (c.switch_first && building) signed_out = h_.call_no_wait("utils_quit_current_user", "");
        struct Sent {
            std::string what;
            std::shared_ptr<std::atomic<int>> count;
            std::shared_ptr<std::string> text = std::make_shared<std::string>();
        };
        std::vector<Sent> sent;
        auto send = [&](const std::string& name, const std::string& params) {
            Sent s{name, nullptr};
            s.count = h_.call_no_wait(name, params, [text = s.text](bool, const std::string& reply) { *text = reply; });
            sent.push_back(s);
        };
        for (const StoreCalls& s : kStores) {
            if (!building) break;
            send(s.list, s.list_params);
            send(s.write, s.write_params(late));
        }
        // Their loops have gone past them while the sign-out still waits.
        const bool reached =
            building && h_.reached({bridge::Loop::kAsio, bridge::Loop::kClockAsio, bridge::Loop::kBillTaskThread});
        const bool waited = building && signed_out->load() == 0 && (!switched || switched->load() == 0);
        std::vector<std::string> ran_early;
        for (const Sent& s : sent)
            if (s.count->load() != 0) ran_early.push_back(s.what);
        other.execute("ROLLBACK");
        other.close();
        ASSERT_TRUE(building);
        ASSERT_TRUE(reached);
        EXPECT_TRUE(waited) << "the sign-out did not wait on the held store";
        EXPECT_EQ(ran_early, std::vector<std::string>{});

        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const Sent& s : sent)
                    if (s.count->load() != 1) return false;
                return signed_out->load() == 1 && (!switched || switched->load() == 1);
            },
            kSignOutBound));
        ASSERT_TRUE(h_.settle());
        EXPECT_EQ(model_instance()->user_id(), "-100");
        // The replies were written before their counts went up.
        for (const Sent& s : sent) {
            EXPECT_EQ(bridge_test::parse(*s.text)["ec"], 0) << s.what << " " << *s.text;
            EXPECT_EQ(s.text->find(row), std::string::npos) << s.what << " " << *s.text;
        }
        for (const StoreCalls& s : kStores)
            EXPECT_NE(h_.call(s.list, s.list_params).text.find(late), std::string::npos) << s.store;
        ASSERT_TRUE(h_.call("set_user_id", text_of(Json::Value(user))).flag);
        for (const StoreCalls& s : kStores) {
            const std::string rows = h_.call(s.list, s.list_params).text;
            EXPECT_NE(rows.find(row), std::string::npos) << s.store << rows;
            EXPECT_EQ(rows.find(late), std::string::npos) << s.store << rows;
        }
    }
}

}  // namespace
