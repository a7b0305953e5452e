/*
 * Runs the statistics upload end to end: events go into a SQLite file, a thread sends them by HTTP
 * to a local test server, and the result is read back from the recorded requests, the rows left in
 * the table and the captured trace. A row starts with sync 0, has sync 1 while being sent,
 * disappears once delivered and returns to 0 when its transfer fails. The upload posts its
 * transfers, so a test calls flush() before it looks at results. The origin setting, thread
 * pointer and user info are process-wide, so the fixture sets them anew.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "base/framework_thread.h"
#include "base/logger.h"
#include "model/model_instance.h"
#include "model/statistics_repo.h"
#include "model/statistics_upload.h"
#include "platform/trace.h"
#include "storage/sqlite_db.h"
#include "tests/support/http_test_server.h"
#include "tests/support/model_settings.h"
#include "tests/support/json_text.h"
#include "tests/support/test_env.h"

namespace {

using kesto::test::parse_json_text;

using namespace std::chrono_literals;
using kesto::test::HttpReply;
using kesto::test::HttpRequest;
using kesto::test::HttpTestServer;
using Request = HttpRequest;

HttpReply json_reply(int status = 200, std::string body = "{\"code\":0}") {
    return HttpReply::Text(status, std::move(body), "application/json");
}

// The fields follow the column order of the SELECT in stat_rows_of(), which fills them by
// position, so the two have to change together.
struct StatRow {
    int id;
    std::string stat_id;
    std::string stat_memo;
    int sync;
};

// Reads through a connection of its own, so it sees what has been committed to the file, not the
// state of the repository object. Ordering by id gives the order of insertion.
std::vector<StatRow> stat_rows_of(const std::string& path) {
    SQLiteDB db;
    db.open(path);
    std::vector<StatRow> rows;
    for (SQLiteQuery q = db.query("SELECT id, stat_id, stat_memo, sync FROM statistics ORDER BY id", {});
         !q.at_end(); q.advance()) {
        rows.push_back({q.int_value(0), q.text_value(1), q.text_value(2), q.int_value(3)});
    }
    return rows;
}

// The records of a body: "params" as a list, whatever its shape.
std::vector<Json::Value> records_of(const Json::Value& body) {
    // A batch of one travels as a bare object and a larger one as an array, so callers can loop
    // over the result without caring which it was.
    std::vector<Json::Value> out;
    if (body["params"].isArray()) {
        for (const Json::Value& r : body["params"]) out.push_back(r);
    } else {
        out.push_back(body["params"]);
    }
    return out;
}

// Each test: its own stat.db, its own "stastics" thread, a server of its own.
class StatisticsUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The model instance outlives a single test, so it is created by whichever test comes
        // first and then reused.
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
        thread_ = std::make_unique<vbase::FrameworkThread>("stastics");
        ASSERT_TRUE(thread_->Start());
        set_statistics_thread(thread_.get());
        // The server belongs to this test, so the setting left by an earlier test would point at
        // another port.
        point_at(server_.host_port());
        server_.set_default([](const HttpRequest&) { return json_reply(); });
        Json::Value user(Json::objectValue);
        user["user_id"] = 42;
        // This uuid is what the tests expect to find again in the "extinfo" of a sent record.
        user["uuid"] = "user-uuid-42";
        UserInfoStore::set(user);
    }

    // The thread stops first, then the global pointer is cleared, because thread_ is destroyed
    // with the fixture and a pointer left behind would dangle. The StatisticsThreadPointer test
    // also relies on finding it null.
    void TearDown() override {
        thread_->Stop();
        set_statistics_thread(nullptr);
    }

    static void point_at(const std::string& origin) {
        AppConfig::instance().value_ref(kStatisticsOriginSetting) = origin;
    }

    // Waits until every task posted to "stastics" so far has run.
    void flush() {
        // The promise is shared with the posted task: if the wait below runs out, flush() returns
        // while the task may still be queued, and the task then needs a promise that is still
        // alive.
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> f = done->get_future();
        // The marker task queues behind what was posted before it. Work that a running task posts
        // later can land behind the marker and needs another flush(). A failed ASSERT here leaves
        // flush() alone, not the calling test.
        ASSERT_TRUE(thread_->message_loop()->proxy()->PostTask([done] { done->set_value(); }));
        ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    }

    // Ids count up from the prefix: add_events(2) records E0 with "memo 0" and E1 with "memo 1".
    void add_events(int count, const std::string& prefix = "E") {
        for (int i = 0; i < count; ++i) repo_.add(prefix + std::to_string(i), "memo " + std::to_string(i));
    }

    // Many unsent events at once, written in one transaction of a connection of its own.
    void bulk_add(int count, const std::string& prefix) {
        SQLiteDB db;
        db.open(path_);
        // One commit for the whole set keeps hundreds of inserts quick, and other connections see
        // either none of the rows or the full number.
        SQLiteTransaction batch(db);
        for (int i = 0; i < count; ++i) {
            db.execute("INSERT INTO statistics (stat_id, stat_memo, sync, create_time) VALUES "
                       "(?,?,0,'2024-07-09 17:12:33')",
                       {prefix + std::to_string(i), "memo"});
        }
        batch.commit();
    }

    // One parsed body per request, in the order of the server's list; tests index into it to
    // compare batches.
    std::vector<Json::Value> bodies() const {
        std::vector<Json::Value> out;
        for (const Request& r : server_.requests()) out.push_back(parse_json_text(r.body));
        return out;
    }

    // The process log goes to a file of the test from before the repository is built.
    struct LogToFile {
        // The logger is reset before it gets the new name, so that nothing set up by an earlier
        // test carries over into this test's file.
        explicit LogToFile(const kesto::test::TempDir& dir) {
            Logger::instance().reset_for_testing();
            Logger::instance().setLogFileName((dir / "commonlog.txt").string());
        }
        ~LogToFile() { Logger::instance().reset_for_testing(); }
    };

    // Declaration order matters here: members are built from top to bottom and destroyed from
    // bottom to top. The log file and path_ need dir_, and repo_ needs path_ and a logger that is
    // already redirected. At the end thread_ goes first, while the server and the repository still
    // exist.
    kesto::test::TempDir dir_;
    LogToFile log_{dir_};
    std::string path_ = (dir_ / "stat.db").string();
    Kesto::StatisticsRepo repo_{path_};
    HttpTestServer server_;
    std::unique_ptr<vbase::FrameworkThread> thread_;
};

TEST(StatisticsThreadPointer, EmptyUntilSetAndUrlFromTheSetting) {
    EXPECT_EQ(statistics_thread(), nullptr);
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    struct Case {
        const char* origin;
        const char* url;
    };
    // An empty setting selects the built-in host, and 8972 is added when the setting names no
    // port. The colons inside a bracketed IPv6 address do not count as a port separator: "[::1]"
    // gets 8972, while "[::1]:99" keeps 99.
    const Case cases[] = {
        {"", "http://stat.kesto.app:8972/api/request"},
        {"127.0.0.1:4321", "http://127.0.0.1:4321/api/request"},
        {"example.org", "http://example.org:8972/api/request"},
        {"[::1]", "http://[::1]:8972/api/request"},
        {"[::1]:99", "http://[::1]:99/api/request"},
    };
    for (const Case& c : cases) {
        AppConfig::instance().value_ref(kStatisticsOriginSetting) = c.origin;
        EXPECT_EQ(statistics_url(), c.url);
    }
    // The setting is process-wide, so it goes back to empty for whatever runs next.
    AppConfig::instance().value_ref(kStatisticsOriginSetting) = "";
}

TEST(StatisticsSystemCode, VersionTable) {
    struct Case {
        OsVersion version;
        bool wow64;
        int code;
        const char16_t* text;
    };
    // The code doubles from one system to the next, from 1 up to 256, and ignores the bitness. The
    // text is the system's name followed by 32 or 64, so "764" reads as 7 and 64; "2k" carries no
    // bitness even with wow64 set. Version 10.0 is split by build: 21999 still gives 128, 22000
    // gives 256. Versions outside the known ones give 0 and an empty text.
    const Case cases[] = {
        {{5, 0, 2195}, true, 1, u"2k"},
        {{5, 1, 2600}, false, 2, u"xp32"},
        {{5, 2, 3790}, true, 4, u"xp64"},
        {{6, 0, 6002}, true, 8, u"vista64"},
        {{6, 1, 7601}, true, 16, u"764"},
        {{6, 2, 9200}, false, 32, u"832"},
        {{6, 3, 9600}, true, 64, u"864"},
        {{6, 4, 9841}, true, 128, u"1064"},
        {{10, 0, 19045}, true, 128, u"1064"},
        {{10, 0, 21999}, false, 128, u"1032"},
        {{10, 0, 22000}, false, 256, u"1132"},
        {{10, 0, 22631}, true, 256, u"1164"},
        {{4, 0, 0}, true, 0, u""},
        {{0, 0, 0}, true, 0, u""},
        {{11, 0, 0}, false, 0, u""},
    };
    for (const Case& c : cases) {
        // Labels a failure with the version as one number: 6.1 shows as 61, 10.0 as 100.
        SCOPED_TRACE(c.version.major * 10 + c.version.minor);
        EXPECT_EQ(os_version_code(c.version), c.code);
        EXPECT_EQ(os_system_code(c.version, c.wow64), c.text);
    }
    // No Windows version here: the running system's text is empty.
    EXPECT_EQ(os_system_code(), u"");
}

TEST(StatisticsWriteCallback, CollectsAndRefusesWithoutTarget) {
    std::string reply;
    char data[] = "abcdef";
    EXPECT_EQ(statistics_write_callback(data, 1, 6, &reply), 6u);
    // The byte count is size times count, so 2 by 3 appends the same six bytes as 1 by 6.
    EXPECT_EQ(statistics_write_callback(data, 2, 3, &reply), 6u);
    EXPECT_EQ(reply, "abcdefabcdef");
    // libcurl ends a transfer when the callback returns a count other than the one it was given,
    // so size_t(-1) is how a missing buffer or target stops it.
    EXPECT_EQ(statistics_write_callback(nullptr, 1, 6, &reply), static_cast<size_t>(-1));
    EXPECT_EQ(statistics_write_callback(data, 1, 6, nullptr), static_cast<size_t>(-1));

    // A huge reply is consumed whole but only its start is kept.
    std::string big(kStatisticsReplyLimit + 100, 'x');
    std::string kept;
    EXPECT_EQ(statistics_write_callback(big.data(), 1, big.size(), &kept), big.size());
    // The buffer is already at its limit: the ten bytes are reported as taken, which keeps the
    // transfer going, but are not stored.
    EXPECT_EQ(statistics_write_callback(big.data(), 1, 10, &kept), 10u);
    EXPECT_EQ(kept.size(), kStatisticsReplyLimit);
}

TEST_F(StatisticsUploadTest, OneEventTravelsAsOneObject) {
    repo_.add("45D2262C-1F0E-4DD1-A3FE-E03512D93066", "The application is running.");
    // Capturing starts before the upload because the line about posting the task is written by the
    // upload call itself, not by the thread.
    platform::ScopedTraceCapture trace;
    repo_.upload_not_synced();
    flush();

    const std::vector<Request> requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    const Request& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/request");
    EXPECT_EQ(r.header("content-type"), "application/json;charset=UTF-8");
    // Searching backwards from position 0 makes this a "starts with" test. It pins the exact
    // layout, three-space indent and key order, up to the creation time, whose value changes from
    // run to run.
    EXPECT_EQ(r.body.rfind("{\n   \"appid\" : \"qorl.note.win\",\n   \"channel\" : \"default\",\n   "
                           "\"params\" : {\n      \"create_time\" : \"",
                           0),
              0u)
        << r.body;

    const Json::Value body = parse_json_text(r.body);
    EXPECT_EQ(body.getMemberNames(), (std::vector<std::string>{"appid", "channel", "params"}));
    const Json::Value& p = body["params"];
    ASSERT_TRUE(p.isObject());
    EXPECT_EQ(p.getMemberNames(), (std::vector<std::string>{"create_time", "extinfo", "statisticalid",
                                                            "statisticalmemo", "systemcode"}));
    EXPECT_EQ(p["statisticalid"], "45D2262C-1F0E-4DD1-A3FE-E03512D93066");
    EXPECT_EQ(p["statisticalmemo"], "The application is running.");
    // Nineteen characters is the length of a time such as "2024-07-09 17:12:33".
    EXPECT_EQ(p["create_time"].asString().size(), 19u);
    // Empty because os_system_code() has no Windows version to report on the system running the
    // tests.
    EXPECT_EQ(p["systemcode"], "");
    EXPECT_EQ(p["extinfo"]["user_uuid"], "user-uuid-42");
    EXPECT_EQ(p["extinfo"]["soft_version"], KESTO_VERSION);
    EXPECT_EQ(p["extinfo"].size(), 2u);

    EXPECT_TRUE(stat_rows_of(path_).empty());
    const std::string t = trace.text();
    // The id is 1 because the event is the first row of a fresh database.
    EXPECT_NE(t.find("添加发送任务到统计专用线程，发送统计数据1条，id = 1\n"), std::string::npos) << t;
    EXPECT_NE(t.find("PostOneStatistics result code: 0\n"), std::string::npos) << t;
    EXPECT_NE(t.find("PostOneStatistics result string: {\"code\":0}\n"), std::string::npos) << t;
}

TEST_F(StatisticsUploadTest, TwoEventsTravelAsAnArrayInOrder) {
    add_events(2);
    platform::ScopedTraceCapture trace;
    repo_.upload_not_synced();
    flush();
    const std::vector<Json::Value> b = bodies();
    ASSERT_EQ(b.size(), 1u);
    // From two records on, "params" is an array, and the trace line below gives a count in place
    // of an id.
    ASSERT_TRUE(b[0]["params"].isArray());
    ASSERT_EQ(b[0]["params"].size(), 2u);
    EXPECT_EQ(b[0]["params"][0]["statisticalid"], "E0");
    EXPECT_EQ(b[0]["params"][1]["statisticalid"], "E1");
    EXPECT_EQ(b[0]["params"][1]["statisticalmemo"], "memo 1");
    EXPECT_EQ(b[0]["params"][1]["extinfo"]["user_uuid"], "user-uuid-42");
    EXPECT_TRUE(stat_rows_of(path_).empty());
    EXPECT_NE(trace.text().find("添加发送任务到统计专用线程，统计数据条数:2\n"), std::string::npos);
    EXPECT_NE(trace.text().find("PostMultiStatistics result code: 0\n"), std::string::npos);
}

TEST_F(StatisticsUploadTest, BatchesOfAtMostOneHundred) {
    struct Case {
        int events;
        std::vector<int> batches;  // records per body, 1 meaning one object
    };
    // 101 events make a full batch plus a single one, and that last record must travel as an
    // object; 250 split into 100, 100 and 50.
    const Case cases[] = {{100, {100}}, {101, {100, 1}}, {250, {100, 100, 50}}};
    // The server's request list grows across the cases, so this is where the current case begins:
    // the third one starts at 3, after one and two requests.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.events);
        bulk_add(c.events, "N" + std::to_string(c.events) + "_");
        repo_.upload_not_synced();
        flush();
        const std::vector<Json::Value> all = bodies();
        ASSERT_EQ(all.size() - seen, c.batches.size());
        // Runs on across the batches of a case, so the second body for 250 events has to begin
        // with N250_100. A gap or a swap between batches shows up as well as one inside a batch.
        int next = 0;
        for (size_t i = 0; i < c.batches.size(); ++i) {
            const Json::Value& body = all[seen + i];
            EXPECT_EQ(body["params"].isObject(), c.batches[i] == 1);
            const std::vector<Json::Value> records = records_of(body);
            ASSERT_EQ(records.size(), static_cast<size_t>(c.batches[i]));
            for (const Json::Value& r : records) {  // batch order is row order
                EXPECT_EQ(r["statisticalid"].asString(),
                          "N" + std::to_string(c.events) + "_" + std::to_string(next++));
            }
        }
        seen = all.size();
        EXPECT_TRUE(stat_rows_of(path_).empty());
    }
}

TEST_F(StatisticsUploadTest, ErrorStatusStillCountsAsDelivered) {
    for (int status : {500, 404, 302}) {
        SCOPED_TRACE(status);
        // Delivery is decided by whether the transfer completed, not by the HTTP status or by what
        // the body says.
        server_.set_default([status](const HttpRequest&) { return json_reply(status, "<html>oops</html>"); });
        add_events(3);
        repo_.upload_not_synced();
        flush();
        EXPECT_TRUE(stat_rows_of(path_).empty());
    }
    // One request per round: no status led to a repeat, and the 302 was not followed.
    EXPECT_EQ(server_.requests().size(), 3u);
}

TEST_F(StatisticsUploadTest, UnreachableHostPutsTheEventsBackForTheNextUpload) {
    // Nobody listens on this port, so the connection is refused at once and curl reports code 7,
    // with no time-out to wait for.
    point_at("127.0.0.1:" + std::to_string(kesto::test::ClosedPort()));
    // 101 events give a batch of 100 and a single record, so both ways of posting fail in one run
    // and each leaves its own trace line.
    bulk_add(101, "E");
    platform::ScopedTraceCapture trace;
    repo_.upload_not_synced();
    flush();
    std::vector<StatRow> rows = stat_rows_of(path_);
    ASSERT_EQ(rows.size(), 101u);
    for (const StatRow& r : rows) EXPECT_EQ(r.sync, 0);
    EXPECT_NE(trace.text().find("PostMultiStatistics result code: 7\n"), std::string::npos)
        << trace.text();
    EXPECT_NE(trace.text().find("PostOneStatistics result code: 7\n"), std::string::npos);

    point_at(server_.host_port());
    repo_.upload_not_synced();
    flush();
    EXPECT_TRUE(stat_rows_of(path_).empty());
    // A set of ids counts distinct events, so the size of 101 below shows that none was lost
    // between the failed upload and the second one.
    std::set<std::string> delivered;
    for (const Json::Value& body : bodies())
        for (const Json::Value& r : records_of(body)) delivered.insert(r["statisticalid"].asString());
    EXPECT_EQ(delivered.size(), 101u);
}

TEST_F(StatisticsUploadTest, SilentHostTimesOutAndTheEventsReturnSlow) {
    // The first request gets no answer and later ones a normal reply, so the same server serves
    // both the time-out and the retry.
    server_.set_default([](const HttpRequest& r) { return r.index == 0 ? HttpReply::Silent() : json_reply(); });
    add_events(2);
    platform::ScopedTraceCapture trace;
    const auto start = std::chrono::steady_clock::now();
    repo_.upload_not_synced();
    flush();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The whole-transfer limit is 5 seconds; the lower bound leaves some slack for timers and the
    // upper one for a busy machine.
    EXPECT_GE(elapsed, 4500ms);
    EXPECT_LT(elapsed, 15s);
    EXPECT_NE(trace.text().find("PostMultiStatistics result code: 28\n"), std::string::npos);
    for (const StatRow& r : stat_rows_of(path_)) EXPECT_EQ(r.sync, 0);
    EXPECT_EQ(stat_rows_of(path_).size(), 2u);

    repo_.upload_not_synced();
    flush();
    EXPECT_TRUE(stat_rows_of(path_).empty());
    ASSERT_EQ(server_.requests().size(), 2u);
    // Equal bodies also mean that the order and the creation times survived the trip back into the
    // table.
    EXPECT_EQ(server_.requests()[0].body, server_.requests()[1].body);  // the same batch again
}

// A listener whose accept queue is full drops new connection attempts: the connect time-out of
// 3 seconds ends the transfer before the whole-transfer time-out of 5.
TEST_F(StatisticsUploadTest, ConnectTimeOutIsThreeSecondsSlow) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The bind above asked for port 0, so the system chose one; getsockname() puts it into addr
    // for the fillers and the URL.
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    ASSERT_EQ(::listen(listener, 0), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 8; ++i) {
        // Non-blocking, so that connect() returns at once and the poll below can tell an accepted
        // connection from a hanging one.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
        // A socket turns writable when its connection is made. Nothing within 300 ms means that
        // the attempt is being dropped, which is the state the transfer below needs.
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 300) == 0) break;  // this one hangs: the queue is full
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/api/request";
    std::string reply;
    const auto start = std::chrono::steady_clock::now();
    // Called directly on the test's own thread, so the measured time holds no queueing or database
    // work.
    const int result = http_post_json(url, "{}", reply);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    for (int fd : fillers) ::close(fd);
    ::close(listener);
    EXPECT_EQ(result, CURLE_OPERATION_TIMEDOUT);
    // The window takes in 3 seconds and shuts out 5, so a transfer ended by the overall limit
    // would fail the upper bound.
    EXPECT_GE(elapsed, 2800ms);
    EXPECT_LT(elapsed, 4800ms);
}

TEST_F(StatisticsUploadTest, BadRepliesNeitherEndTheProgramNorBlockTheThread) {
    struct Case {
        const char* name;
        HttpReply reply;
        bool delivered;
    };
    // The explicit length in the last case carries the null byte into the body, where a plain C
    // string would end. That case still counts as delivered, since the HTTP exchange itself
    // completed; the first two never produce a valid response.
    const Case cases[] = {
        {"garbage", HttpReply::Raw(std::string("\x01\x02 no http here \xff\r\n\r\n{]", 22)), false},
        {"closed without reply", HttpReply::CloseAtOnce(), false},
        {"malformed json body", json_reply(200, std::string("{\"unterminated\0 ", 16) + "\xff\xfe"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler owns a copy of the reply, so it does not depend on the loop variable.
        server_.set_default([reply = c.reply](const HttpRequest&) { return reply; });
        add_events(2);
        repo_.upload_not_synced();
        flush();
        EXPECT_EQ(stat_rows_of(path_).empty(), c.delivered);
        for (const StatRow& r : stat_rows_of(path_)) EXPECT_EQ(r.sync, 0);
        // Rows that came back are removed, or the next case would send them along with its own
        // two.
        for (const StatRow& r : stat_rows_of(path_)) repo_.del(r.id);
    }
}

TEST_F(StatisticsUploadTest, HugeReplyIsReadWhole) {
    // The body is 32 times the size that is kept. Result code 0 below shows that the callback
    // accepted it to the end, and the bound on the trace shows that just the kept part is printed.
    server_.set_default([](const HttpRequest&) { return json_reply(200, std::string(32 * kStatisticsReplyLimit, 'h')); });
    add_events(1);
    platform::ScopedTraceCapture trace;
    repo_.upload_not_synced();
    flush();
    EXPECT_TRUE(stat_rows_of(path_).empty());
    EXPECT_NE(trace.text().find("PostOneStatistics result code: 0\n"), std::string::npos);
    EXPECT_LT(trace.text().size(), 2 * kStatisticsReplyLimit);
}

TEST_F(StatisticsUploadTest, EndlessReplyIsCutByTheTimeOutSlow) {
    // Data keeps arriving, so neither the connect limit nor a closed connection ends this
    // transfer; the whole-transfer limit does, with code 28.
    server_.set_default([](const HttpRequest&) { return HttpReply::Endless(); });
    add_events(1);
    platform::ScopedTraceCapture trace;
    repo_.upload_not_synced();
    flush();
    EXPECT_NE(trace.text().find("PostOneStatistics result code: 28\n"), std::string::npos);
    // Stops the test here if the row is gone, because the next line indexes element 0.
    ASSERT_EQ(stat_rows_of(path_).size(), 1u);
    EXPECT_EQ(stat_rows_of(path_)[0].sync, 0);
}

TEST_F(StatisticsUploadTest, QuotedTextsAreSentAsGiven) {
    // Quotes, backslash and non-ASCII text have to survive both the insert into the table and the
    // JSON encoding unchanged.
    repo_.add("stat_id", "a \"quoted\" memo, with 'both' and \\ and 中文");
    repo_.upload_not_synced();
    flush();
    const std::vector<Json::Value> b = bodies();
    ASSERT_EQ(b.size(), 1u);
    const Json::Value& p = b[0]["params"];
    EXPECT_EQ(p["statisticalid"], "stat_id");
    EXPECT_EQ(p["statisticalmemo"], "a \"quoted\" memo, with 'both' and \\ and 中文");
}

TEST_F(StatisticsUploadTest, WithoutTheThreadNothingIsSentUntilTheNextStart) {
    set_statistics_thread(nullptr);
    add_events(3);
    repo_.upload_not_synced();
    // flush() uses thread_ directly, not the global pointer, so it still works while that pointer
    // is null.
    flush();
    EXPECT_TRUE(server_.requests().empty());
    // The rows were marked before it turned out that there was no thread to post to, and they stay
    // marked.
    for (const StatRow& r : stat_rows_of(path_)) EXPECT_EQ(r.sync, 1);

    set_statistics_thread(thread_.get());
    repo_.upload_not_synced();  // still "being sent": nothing to take
    flush();
    EXPECT_TRUE(server_.requests().empty());

    // Turns the marks back to 0, which makes the rows available to an upload again.
    repo_.clear_sync_flag();  // the next start
    repo_.upload_not_synced();
    flush();
    EXPECT_EQ(server_.requests().size(), 1u);
    EXPECT_TRUE(stat_rows_of(path_).empty());
}

// When the rows cannot be marked, the upload sends nothing: unmarked rows could otherwise be
// taken by a second upload while the first is still sending them.
TEST_F(StatisticsUploadTest, RowsThatCannotBeMarkedAreNotSent) {
    add_events(2);
    {
        SQLiteDB db;
        db.open(path_);
        // The trigger refuses just the change to 1, so inserts and a change back to 0 still work.
        // The failure thus hits the marking step alone.
        db.execute("CREATE TRIGGER refuse_marking BEFORE UPDATE OF sync ON statistics "
                   "WHEN NEW.sync = 1 BEGIN SELECT RAISE(ABORT, 'marking refused'); END");
    }
    std::vector<StatisticsRecord> read;
    repo_.get_all_not_synced_and_set(read);
    // The list is filled although the marking failed, so its size does not tell a caller that the
    // rows may be sent.
    EXPECT_EQ(read.size(), 2u);  // filled as far as it got

    repo_.upload_not_synced();
    flush();
    EXPECT_TRUE(server_.requests().empty());
    for (const StatRow& r : stat_rows_of(path_)) EXPECT_EQ(r.sync, 0);
    // The failure shows up in the log file named by LogToFile; it does not leave the call as an
    // exception.
    std::ifstream log((dir_ / "commonlog.txt").string());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("Kesto::StatisticsRepo::get_all_not_synced_and_set发生异常:"),
              std::string::npos);
}

TEST_F(StatisticsUploadTest, ABatchInFlightIsNotSentAgain) {
    server_.set_default([](const HttpRequest&) {
        HttpReply r = json_reply();
        // The delay keeps the first batch under way while the calls below run.
        r.delay = 800ms;
        return r;
    });
    add_events(3, "first");
    repo_.upload_not_synced();
    // While the first batch travels, more uploads start and one more event arrives.
    repo_.upload_not_synced();
    repo_.add("late", "x");
    // Takes "late" alone, because the first three rows are marked or already gone. The calls
    // before and after it find nothing to take, which leaves two requests in total.
    repo_.upload_not_synced();
    repo_.upload_not_synced();
    flush();
    const std::vector<Request> requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(records_of(parse_json_text(requests[0].body)).size(), 3u);
    EXPECT_EQ(records_of(parse_json_text(requests[1].body))[0]["statisticalid"], "late");
    EXPECT_EQ(server_.max_in_flight(), 1);
    EXPECT_TRUE(stat_rows_of(path_).empty());
}

// Events recorded and uploaded from several threads while some transfers fail: every event
// is delivered exactly once, and an event travels again only after its transfer failed.
TEST_F(StatisticsUploadTest, NoEventIsLostOrDeliveredTwiceStress) {
    server_.set_default([](const HttpRequest& r) {
        // Requests 1, 4, 7 and so on are closed without an answer, so roughly a third of the
        // transfers fail and their events must be sent again.
        return r.index % 3 == 1 ? HttpReply::CloseAtOnce() : json_reply();
    });
    constexpr int kThreads = 4;
    constexpr int kEach = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < kEach; ++i) {
                repo_.add("T" + std::to_string(t) + "_" + std::to_string(i), "m");
                repo_.upload_not_synced();
            }
        });
    }
    for (auto& th : threads) th.join();
    // Rows still present are either under way or back from a failure. Flushing first settles the
    // former, so the upload can pick up whatever failed; the round limit keeps a stuck row from
    // looping forever.
    for (int round = 0; round < 20 && !stat_rows_of(path_).empty(); ++round) {
        flush();
        repo_.upload_not_synced();
    }
    flush();
    EXPECT_TRUE(stat_rows_of(path_).empty());

    std::map<std::string, int> delivered;  // answered transfers per event
    std::map<std::string, int> sent;       // transfers per event
    for (const Request& r : server_.requests()) {
        for (const Json::Value& rec : records_of(parse_json_text(r.body))) {
            ++sent[rec["statisticalid"].asString()];
            if (r.answered) ++delivered[rec["statisticalid"].asString()];
        }
    }
    // 4 threads with 15 events each make 60 distinct ids.
    EXPECT_EQ(delivered.size(), static_cast<size_t>(kThreads * kEach));
    for (const auto& [id, n] : delivered) EXPECT_EQ(n, 1) << id;
    // An event that travelled k times failed k-1 times first: all its earlier requests were
    // unanswered.
    for (const auto& [id, n] : sent) {
        int seen = 0;
        for (const Request& r : server_.requests()) {
            for (const Json::Value& rec : records_of(parse_json_text(r.body))) {
                if (rec["statisticalid"].asString() != id) continue;
                ++seen;
                // For an event sent three times, the first two requests must be unanswered and the
                // third answered.
                EXPECT_EQ(r.answered, seen == n) << id;
            }
        }
    }
    EXPECT_EQ(server_.max_in_flight(), 1);
}

TEST_F(StatisticsUploadTest, StartUpTaskRecordsAndUploadsThroughTheProcessRepository) {
    thread_->message_loop()->Post(post_app_running_statistic);
    // The first flush() waits for the start-up task. Its send task may sit behind that marker, but
    // it is queued before the second one.
    flush();  // the start-up task has posted its send task
    flush();
    // The process-wide repository may hold other events too, so the test searches for its record
    // and does not count requests.
    bool found = false;
    for (const Json::Value& body : bodies())
        for (const Json::Value& r : records_of(body))
            found = found || (r["statisticalid"] == "45D2262C-1F0E-4DD1-A3FE-E03512D93066" &&
                              r["statisticalmemo"] == "The application is running.");
    EXPECT_TRUE(found);
    EXPECT_TRUE(stat_rows_of(Kesto::StatisticsRepo::instance().database().path()).empty());
}

}  // namespace
