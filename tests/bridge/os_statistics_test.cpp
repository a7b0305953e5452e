// The system group's usage-statistics functions: the answer comes at once, the event is stored
// on "osTaskThread" and its upload reaches the loopback server.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/framework_thread.h"
#include "bridge/os_group.h"
#include "bridge/params.h"
#include "model/statistics_db.h"
#include "model/statistics_repo.h"
#include "model/statistics_upload.h"
#include "storage/sqlite_db.h"
#include "tests/bridge/harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/wait.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using kesto::test::HttpReply;
using kesto::test::HttpTestServer;

using bridge_test::parse;

class OsStatisticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(stastics_.Start());
        set_statistics_thread(&stastics_);
        AppConfig::instance().value_ref(kStatisticsOriginSetting) = server_.host_port();
        server_.set_default([](const kesto::test::HttpRequest&) {
            return HttpReply::Text(200, "{\"code\":0}", "application/json");
        });
        take_unsent();  // start from an empty store
    }
    void TearDown() override {
        stastics_.Stop();
        set_statistics_thread(nullptr);
    }
    std::vector<StatisticsRecord> take_unsent() {
        std::vector<StatisticsRecord> out;
        Kesto::StatisticsRepo::instance().get_all_not_synced_and_set(out);
        return out;
    }

    // Waits until the statistics thread has run what was posted to it so far.
    static bool drain_statistics_thread() {
        auto ran = std::make_shared<std::promise<void>>();
        std::future<void> done = ran->get_future();
        if (!post_to_statistics_thread([ran] { ran->set_value(); })) return false;
        return done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    }

    // How many of the events "<prefix>0" to "<prefix>19" the server has received, one by one or
    // in batches.
    size_t events_sent(const std::string& prefix) const {
        std::set<std::string> ids;
        for (const kesto::test::HttpRequest& request : server_.requests()) {
            const Json::Value params = parse(request.body)["params"];
            if (params.isArray()) {
                for (const Json::Value& record : params) ids.insert(record["statisticalid"].asString());
            } else {
                ids.insert(params["statisticalid"].asString());
            }
        }
        size_t events = 0;
        for (int i = 0; i < 20; ++i) events += ids.count(prefix + std::to_string(i));
        return events;
    }

    HttpTestServer server_;
    vbase::FrameworkThread stastics_{"stastics"};
    BridgeHarness h_{{bridge::RegisterOsFunctions}};
};

TEST_F(OsStatisticsTest, AddRecordsOnTheWorkerAndUploads) {
    CallResult r = h_.call("xutils_add_statistics", "{}");
    EXPECT_EQ(r.reply_count, 1);
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    EXPECT_EQ(r.loops_used["osTaskThread"], 1);
    EXPECT_EQ(r.reply_thread, "ui");
    // The answer came before the event was stored.
    ASSERT_TRUE(server_.wait_for_requests(1));
    const Json::Value body = parse(server_.requests()[0].body);
    const Json::Value& record = body["params"].isArray() ? body["params"][0] : body["params"];
    EXPECT_EQ(record["statisticalid"], "");
    EXPECT_EQ(record["statisticalmemo"], "");

    CallResult named = h_.call("xutils_add_statistics", R"({"id":"E1","memo":"中文"})");
    EXPECT_TRUE(named.flag);
    ASSERT_TRUE(server_.wait_for_requests(2));
    const Json::Value second = parse(server_.requests()[1].body);
    const Json::Value& rec2 = second["params"].isArray() ? second["params"][0] : second["params"];
    EXPECT_EQ(rec2["statisticalid"], "E1");
    EXPECT_EQ(rec2["statisticalmemo"], "中文");
}

// The answer comes only once the event waits in the repository, where the quit keeps it: with
// the loop that records it still busy, the event is there to be written.
TEST_F(OsStatisticsTest, AnAnsweredEventWaitsInTheRepositoryBeforeItsLoopRecordsIt) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    h_.run_on(bridge::Loop::kOsTaskThread, [released] { released.wait_for(std::chrono::seconds(60)); }, false);
    const std::shared_ptr<std::atomic<int>> replies =
        h_.call_no_wait("xutils_add_statistics", R"({"id":"Q1","memo":"m"})");
    const bool answered = kesto::test::WaitUntil([&] { return replies->load() == 1; }, std::chrono::seconds(60));
    Kesto::StatisticsRepo::instance().write_waiting();
    const std::vector<StatisticsRecord> unsent = take_unsent();
    release.set_value();
    ASSERT_TRUE(answered);
    ASSERT_EQ(unsent.size(), 1u) << "answered before the event was waiting";
    EXPECT_EQ(unsent[0].stat_id, "Q1");
    EXPECT_TRUE(h_.settle());
    EXPECT_EQ(replies->load(), 1);
}

TEST_F(OsStatisticsTest, RefusedTextRecordsNothing) {
    set_statistics_thread(nullptr);  // nothing is sent: the store keeps what is recorded
    for (const char* params : {"x", R"({"id":{}})"}) {
        CallResult r = h_.call("xutils_add_statistics", params);
        EXPECT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], 87);
        EXPECT_EQ(r.loops_used.count("osTaskThread"), 0u);
    }
    EXPECT_TRUE(take_unsent().empty());
    EXPECT_EQ(server_.request_count(), 0u);
}

// Runs `sql` on the statistics file through a connection of its own.
void exec_on_store(const std::string& sql) {
    const std::string path = AppConfig::instance().get_app_data_dir() + "/" + Kesto::StatisticsDB::kFileName;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}

TEST_F(OsStatisticsTest, AStoreThatRefusesWritesStillAnswersOk) {
    // Every insert into the store fails (file modes would not stop a root test run).
    exec_on_store("CREATE TRIGGER refuse_writes BEFORE INSERT ON statistics "
                  "BEGIN SELECT RAISE(ABORT, 'read-only'); END");
    CallResult r = h_.call("xutils_add_statistics", R"({"id":"E2","memo":"m"})");
    ASSERT_TRUE(drain_statistics_thread());  // the event is recorded there
    exec_on_store("DROP TRIGGER refuse_writes");
    EXPECT_EQ(r.reply_count, 1);
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    EXPECT_EQ(r.loops_used["osTaskThread"], 1);
    EXPECT_TRUE(take_unsent().empty());
    // The store takes events again afterwards.
    Kesto::StatisticsRepo::instance().add("E3", "");
    const std::vector<StatisticsRecord> unsent = take_unsent();
    ASSERT_EQ(unsent.size(), 1u);
    EXPECT_EQ(unsent[0].stat_id, "E3");
}

TEST_F(OsStatisticsTest, DoPostAnswersAndSendsNothing) {
    Kesto::StatisticsRepo::instance().add("kept", "memo");
    for (const char* params : {"{}", "x"}) {
        CallResult r = h_.call("xutils_do_post_statistics", params);
        EXPECT_EQ(r.reply_count, 1);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    }
    const std::vector<StatisticsRecord> unsent = take_unsent();
    ASSERT_EQ(unsent.size(), 1u);
    EXPECT_EQ(unsent[0].stat_id, "kept");
    EXPECT_EQ(server_.request_count(), 0u);
}

// Another process holds stat.db: the usage event may be lost, but the settings saves queued
// behind it on the same loop are answered as usual, not after the minute a statement would wait.
TEST_F(OsStatisticsTest, AHeldStoreCostsTheUsageEventNotTheSettingsSavedBehindIt) {
    const std::string path = AppConfig::instance().get_app_data_dir() + "/" + Kesto::StatisticsDB::kFileName;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    h_.set_call_bound(std::chrono::seconds(30));
    std::shared_ptr<std::atomic<int>> event = h_.call_no_wait("xutils_add_statistics", R"({"id":"H1","memo":"m"})");
    const CallResult opts = h_.call("utils_set_opts", R"({"use_template":true})");
    const CallResult user = h_.call("utils_set_user_info", R"({"name":"held"})");
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    EXPECT_EQ(event->load(), 1);
    EXPECT_EQ(opts.reply_count, 1);
    EXPECT_EQ(opts.json["ec"], 0) << opts.text;
    EXPECT_EQ(user.reply_count, 1);
    EXPECT_TRUE(h_.settle());
}

// Twenty usage events on a stat.db another process holds, then a settings save on the loop they
// came on: the events wait on the statistics thread (kept busy here until the save is answered),
// never on that loop, so no busy wait runs out before the save's answer. Once the store is free,
// every event is recorded and sent.
TEST_F(OsStatisticsTest, TwentyEventsOnAHeldStoreCostTheSettingsSaveNoBusyWait) {
    const std::string path = AppConfig::instance().get_app_data_dir() + "/" + Kesto::StatisticsDB::kFileName;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::promise<void> answered;
    std::shared_future<void> saved = answered.get_future().share();
    ASSERT_TRUE(post_to_statistics_thread([saved] { saved.wait_for(std::chrono::seconds(60)); }));
    h_.set_call_bound(std::chrono::seconds(120));  // a loop that waits for each event takes 40 s

    const std::uint64_t waits_before = SQLiteDB::busy_waits_run_out();
    for (int i = 0; i < 20; ++i)
        h_.call_no_wait("xutils_add_statistics", R"({"id":"T)" + std::to_string(i) + R"(","memo":"m"})");
    const CallResult opts = h_.call("utils_set_opts", R"({"use_template":true})");
    const std::uint64_t waits = SQLiteDB::busy_waits_run_out() - waits_before;
    answered.set_value();
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    EXPECT_EQ(opts.reply_count, 1);
    EXPECT_EQ(opts.json["ec"], 0) << opts.text;
    EXPECT_EQ(waits, 0u) << "busy waits run out before the settings save was answered";
    const auto sent = [this] { return events_sent("T"); };
    EXPECT_TRUE(kesto::test::WaitUntil([&] { return sent() == 20; }, std::chrono::seconds(60))) << sent();
    EXPECT_TRUE(h_.settle());
}

// Twenty usage events sent through the page while another connection holds stat.db's write
// lock: each is answered at once and none is lost. They wait while the file is held (the
// statistics thread has taken all twenty, and the store holds none of them yet) and are all
// written and sent once it is free.
TEST_F(OsStatisticsTest, TwentyEventsOnAHeldStoreAreAllWrittenOnceItIsFree) {
    const std::string path = AppConfig::instance().get_app_data_dir() + "/" + Kesto::StatisticsDB::kFileName;
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    h_.set_call_bound(std::chrono::seconds(60));
    std::vector<std::shared_ptr<std::atomic<int>>> replies;
    for (int i = 0; i < 20; ++i)
        replies.push_back(h_.call_no_wait("xutils_add_statistics", R"({"id":"W)" + std::to_string(i) + R"(","memo":"m"})"));
    EXPECT_TRUE(kesto::test::WaitUntil([&] {
        for (const auto& reply : replies)
            if (reply->load() != 1) return false;
        return true;
    }, std::chrono::seconds(60)));
    ASSERT_TRUE(drain_statistics_thread());  // every event has met the held file
    const auto stored = [holder] {
        sqlite3_stmt* count = nullptr;
        sqlite3_prepare_v2(holder, "SELECT count(*) FROM statistics WHERE stat_id LIKE 'W%'", -1, &count, nullptr);
        const int n = sqlite3_step(count) == SQLITE_ROW ? sqlite3_column_int(count, 0) : -1;
        sqlite3_finalize(count);
        return n;
    };
    EXPECT_EQ(stored(), 0);
    EXPECT_EQ(server_.request_count(), 0u);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    const auto sent = [this] { return events_sent("W"); };
    EXPECT_TRUE(kesto::test::WaitUntil([&] { return sent() == 20; }, std::chrono::seconds(60))) << sent();
    EXPECT_TRUE(h_.settle());
}

}  // namespace
