// The recommendation service over a scripted stand-in for the library.
#include "app/soft_recommend.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "base/messages/app_message.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

using kesto::test::TempDir;
using kesto::test::write_file;

// One post as it looked on arrival, with the text copied out because the payload is freed before
// the poster returns.
struct Posted {
    uint32_t msg;
    uintptr_t type;
    std::string text;
    // Keeps "no payload" apart from "a payload with an empty text", which the text field alone
    // would show alike.
    bool has_text;
};

// Records posts (freeing their payloads as the main window does).
class Recorder {
public:
    // The returned function holds a pointer to this recorder, so it must not be called once the
    // recorder is gone.
    SoftRecommendService::Poster poster() {
        return [this](uint32_t msg, uintptr_t w, intptr_t l) {
            // Scripts with the word "thread" can bring posts in while the test polls posts(), so
            // both sides take the lock.
            std::lock_guard<std::mutex> guard(mutex_);
            Posted p{msg, w, "", l != 0};
            if (l)
                p.text = app_messages::Decode(app_messages::Payload::kText, l).text;
            app_messages::FreePayloads(msg, w, l);
            posts_.push_back(p);
            return true;
        };
    }
    // Returns a copy, so the caller can index it without the lock while further posts arrive.
    std::vector<Posted> posts() {
        std::lock_guard<std::mutex> guard(mutex_);
        return posts_;
    }

private:
    std::mutex mutex_;
    std::vector<Posted> posts_;
};

// The stand-in's test functions, resolved from the very module the service loads.
struct Fake {
    // Opening a library that is already loaded gives the same module, so the counters read here
    // are the ones the service's own calls change. This handle also keeps the module, and its
    // counts, in place if the service closes its own.
    void* module = dlopen(FAKE_SOFTPR_PATH, RTLD_NOW);
    template <typename F>
    F fn(const char* name) { return reinterpret_cast<F>(dlsym(module, name)); }
    int creates() { return fn<int (*)()>("FakeSP_Creates")(); }
    int destroys() { return fn<int (*)()>("FakeSP_Destroys")(); }
    void reset() { fn<void (*)()>("FakeSP_Reset")(); }
    std::vector<std::string> calls() {
        std::vector<std::string> out;
        int n = fn<int (*)()>("FakeSP_CallCount")();
        for (int i = 0; i < n; ++i)
            out.push_back(fn<const char* (*)(int)>("FakeSP_Call")(i));
        return out;
    }
    ~Fake() { dlclose(module); }
};

class SoftRecommendTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the module.
        ASSERT_NE(fake_.module, nullptr) << dlerror();
        // The counts live in the module and not in the fixture, so they are cleared in case it
        // stayed loaded since an earlier test.
        fake_.reset();
        script_ = (dir_ / "script.txt").string();
        // The service's constructor already loads the list, so the variable must be set, and the
        // script written, before a test builds its service.
        setenv("FAKE_SOFTPR_SCRIPT", script_.c_str(), 1);
    }
    void TearDown() override { unsetenv("FAKE_SOFTPR_SCRIPT"); }

    void Script(const std::string& text) { write_file(script_, text); }

    // Both times are upper bounds in milliseconds. Tests that prove a wait ends early pass a much
    // longer one and check the elapsed time against 30 seconds.
    static SoftRecommendService::Options Options(int64_t load_ms = 5000, int64_t run_ms = 5000) {
        SoftRecommendService::Options o;
        o.library_path = FAKE_SOFTPR_PATH;
        o.load_timeout_ms = load_ms;
        o.run_timeout_ms = run_ms;
        return o;
    }

    Fake fake_;
    TempDir dir_;
    std::string script_;
};

TEST_F(SoftRecommendTest, ListIsCachedFromConstructionInIndexOrder) {
    // An entry line holds id, name, appid, logo and url, with "-" for a null text. The id
    // 9000000000 does not fit in 32 bits, so it shows that ids keep their full width.
    Script("load 1 1\n"
           "entry 7 Alpha app.a http://x/a.png http://x/a\n"
           "entry 9000000000 Beta app.b - http://x/b\n"
           "entry -1 \xff\xfe app.c http://x/c.png -\n");
    SoftRecommendService service(Options());
    Json::Value list;
    service.GetSoftList(list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["id"].asInt64(), 7);
    EXPECT_EQ(list[0]["name"].asString(), "Alpha");
    EXPECT_EQ(list[0]["appid"].asString(), "app.a");
    EXPECT_EQ(list[0]["logo"].asString(), "http://x/a.png");
    EXPECT_EQ(list[0]["url"].asString(), "http://x/a");
    EXPECT_EQ(list[1]["id"].asInt64(), 9000000000LL);
    EXPECT_EQ(list[1]["logo"].asString(), "");  // a null text
    EXPECT_EQ(list[2]["name"].asString(), "\xff\xfe");  // texts unconverted
    EXPECT_EQ(list[2]["url"].asString(), "");

    // The same value is passed in again: the size stays 3 because each call replaces its content
    // and does not append.
    service.GetSoftList(list);
    service.GetSoftList(list);
    EXPECT_EQ(list.size(), 3u);
    EXPECT_EQ(fake_.creates(), 1);  // never reloaded

    std::vector<std::string> calls = fake_.calls();
    // Fatal because the lines below index up to calls[5]. They fix the order of the set-up calls;
    // rfind(text, 0) == 0 tests for a prefix, leaving the values of the first three open.
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0].rfind("appid ", 0), 0u);
    EXPECT_EQ(calls[1].rfind("channel ", 0), 0u);
    EXPECT_EQ(calls[2].rfind("devid ", 0), 0u);
    EXPECT_EQ(calls[3], "language 1");
    EXPECT_EQ(calls[4], "admin 1");
    EXPECT_NE(calls[5].find("/soft"), std::string::npos);
}

TEST_F(SoftRecommendTest, EmptyListReloadsWithANewHandleEachTime) {
    Script("load 1 1\n");
    SoftRecommendService service(Options());
    EXPECT_EQ(fake_.creates(), 1);
    Json::Value list;
    service.GetSoftList(list);
    EXPECT_TRUE(list.isArray());
    EXPECT_EQ(list.size(), 0u);
    // The constructor made handle 1; this call found the cache empty, destroyed that handle and
    // made handle 2.
    EXPECT_EQ(fake_.creates(), 2);
    EXPECT_EQ(fake_.destroys(), 1);

    // Entries appearing later reach the caller only; the cache stays empty.
    Script("load 1 1\nentry 1 A a l u\n");
    service.GetSoftList(list);
    EXPECT_EQ(list.size(), 1u);
    service.GetSoftList(list);
    // Two more calls make handles 3 and 4 and destroy 2 and 3, so the one in use is always the
    // only one left.
    EXPECT_EQ(fake_.creates(), 4);
    EXPECT_EQ(fake_.destroys(), 3);
}

TEST_F(SoftRecommendTest, LoadWaitEndsOnAPositiveCodeOrTheTimeOut) {
    // Rows that must end early get 60000 ms and have to finish within 30000; rows that must wait
    // in full get 100 ms and have to take at least that long. Neither check depends on exact
    // timing.
    struct Case {
        const char* load;
        int64_t timeout_ms;
        bool waits_full;
    } cases[] = {
        {"load 1 1 thread", 60000, false},  // the report ends the wait
        {"load 1 0 thread", 100, true},     // a code of 0 does not
        {"load 1 none", 100, true},         // no report: the time-out, then the list is read
        {"load 0 none", 60000, false},      // SPLoad refused: no wait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load);
        Script(std::string(c.load) + "\nentry 1 A a l u\n");
        auto start = std::chrono::steady_clock::now();
        SoftRecommendService service(Options(c.timeout_ms));
        // Taken before GetSoftList, so that only the wait inside the constructor is measured.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
        Json::Value list;
        service.GetSoftList(list);
        // Holds for all four rows: a refused or timed-out load does not keep the entries from
        // being read.
        EXPECT_EQ(list.size(), 1u);
        if (c.waits_full)
            EXPECT_GE(ms, c.timeout_ms);
        else
            EXPECT_LT(ms, 30000);
    }
}

TEST_F(SoftRecommendTest, RunReportsBecomeMessages) {
    // A report line gives state, done and total. A percentage is posted only when it exceeds the
    // largest so far in that state, starting from 0: reports of 10, 10, 9 and 55 of 100 post 10%
    // and 55%. States 4 and 5 end the run and post twice. Huge values are capped at 2147483647,
    // and -1 arrives as the unsigned 32-bit 4294967295, not sign-extended.
    struct Case {
        const char* name;
        std::string reports;
        std::vector<std::pair<uintptr_t, std::string>> expected;  // type, text ("" for none)
    } cases[] = {
        {"download maxima", "report 1 10 100\nreport 1 10 100\nreport 1 9 100\nreport 1 55 100\nreport 4 0 0\n",
         {{1, "正在下载中 10%"}, {1, "正在下载中 55%"}, {4, ""}, {4, ""}}},
        {"check maxima apart", "report 1 50 100\nreport 2 3 4\nreport 2 1 4\nreport 2 4 4\nreport 5 0 0\n",
         {{1, "正在下载中 50%"}, {2, "正在校正MD5 75%"}, {2, "正在校正MD5 100%"}, {5, ""}, {5, ""}}},
        {"total 0 is 0 percent, never posted", "report 1 5 0\nreport 2 5 0\nreport 4 0 0\n",
         {{4, ""}, {4, ""}}},
        {"states 0, 3 and -1 post once", "report 0 0 0\nreport 3 0 0\nreport -1 0 0\nreport 4 0 0\n",
         {{0, ""}, {3, ""}, {uintptr_t(uint32_t(-1)), ""}, {4, ""}, {4, ""}}},
        {"foreign numbers", "report 1 200 100\nreport 1 -5 100\nreport 1 9223372036854775807 1\nreport 1 1 -1\nreport 4 0 0\n",
         {{1, "正在下载中 200%"}, {1, "正在下载中 2147483647%"}, {4, ""}, {4, ""}}},
    };
    for (const Case& c : cases) {
        for (const char* thread : {"", " thread"}) {
            SCOPED_TRACE(std::string(c.name) + thread);
            Script("load 1 1\nentry 1 A a l u\nrun 1" + std::string(thread) + "\n" + c.reports);
            SoftRecommendService service(Options());
            Recorder recorder;
            service.SetMainWindow(recorder.poster());
            service.Run(1);
            // The second post of a final state may trail the wake-up.
            kesto::test::WaitUntil([&] { return recorder.posts().size() >= c.expected.size(); });
            std::vector<Posted> posts = recorder.posts();
            // The wait above ends at "at least" the expected number, so this exact check catches
            // both a shortfall and surplus posts already there.
            ASSERT_EQ(posts.size(), c.expected.size());
            for (size_t i = 0; i < posts.size(); ++i) {
                EXPECT_EQ(posts[i].msg, UM_SOFT_DOWNLOAD_EVENT);
                EXPECT_EQ(posts[i].type, c.expected[i].first) << i;
                EXPECT_EQ(posts[i].text, c.expected[i].second) << i;
                EXPECT_EQ(posts[i].has_text, !c.expected[i].second.empty()) << i;
            }
        }
    }
}

TEST_F(SoftRecommendTest, MaximaResetAtEachRun) {
    Script("load 1 1\nentry 1 A a l u\nrun 1\nreport 1 40 100\nreport 4 0 0\n");
    SoftRecommendService service(Options());
    Recorder recorder;
    service.SetMainWindow(recorder.poster());
    service.Run(1);
    service.Run(1);
    std::vector<Posted> posts = recorder.posts();
    // Each run posts 40% and then state 4 twice, so two runs give six and index 3 is the second
    // run's first. With the maximum carried over, the second 40% would not exceed it and only five
    // would come.
    ASSERT_EQ(posts.size(), 6u);
    EXPECT_EQ(posts[3].text, "正在下载中 40%");
}

TEST_F(SoftRecommendTest, RefusedOrSilentRunsEnd) {
    // SPRun refuses: the run ends at once, nothing posted.
    Script("load 1 1\nentry 1 A a l u\nrun 0\nreport 4 0 0\n");
    {
        // The 60-second run time-out is twice the bound checked below, so a run that waited for it
        // would fail.
        SoftRecommendService service(Options(5000, 60000));
        Recorder recorder;
        service.SetMainWindow(recorder.poster());
        auto start = std::chrono::steady_clock::now();
        service.Run(1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_TRUE(recorder.posts().empty());
    }
    // No final state: the run ends at its time-out.
    Script("load 1 1\nentry 1 A a l u\nrun 1\nreport 1 10 100\n");
    {
        SoftRecommendService service(Options(5000, 100));
        Recorder recorder;
        service.SetMainWindow(recorder.poster());
        service.Run(1);
        EXPECT_EQ(recorder.posts().size(), 1u);
    }
    // Reports without a main window are dropped, their texts freed.
    Script("load 1 1\nentry 1 A a l u\nrun 1\nreport 1 10 100\nreport 4 0 0\n");
    // No main window is set here. Nothing is asserted either: the run has to come back by itself,
    // and a text left unfreed would show only under a leak checker.
    SoftRecommendService service(Options());
    service.Run(1);
}

TEST_F(SoftRecommendTest, WithoutTheLibraryNothingWaits) {
    for (const char* path : {"", "/nonexistent/libsoftpr.so"}) {
        // Both time-outs lie well above the 30-second bound, so a single wait in the constructor,
        // the list call or the run would fail the test.
        SoftRecommendService::Options o = Options(60000, 600000);
        o.library_path = path;
        auto start = std::chrono::steady_clock::now();
        SoftRecommendService service(o);
        Json::Value list;
        service.GetSoftList(list);
        service.Run(1);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        // The value passed in starts as JSON null, so it must be turned into an empty array even
        // with no library.
        EXPECT_TRUE(list.isArray());
        EXPECT_EQ(list.size(), 0u);
    }
    EXPECT_EQ(fake_.creates(), 0);
}

TEST_F(SoftRecommendTest, NegativeCountListsNothing) {
    // The entry is there on purpose: the empty list can then come only from the count of -3, which
    // must not be taken as a huge unsigned size.
    Script("load 1 1\ncount -3\nentry 1 A a l u\n");
    SoftRecommendService service(Options());
    Json::Value list;
    service.GetSoftList(list);
    EXPECT_EQ(list.size(), 0u);
}

}  // namespace
