/*
 * Checks the console log end to end: its level tables, the text of its records, rolling files,
 * dropped records and the thread that writes. The fixture runs its own "file_io" thread; a record
 * written from the test thread is posted to that thread's message loop, passes log4cpp's "console"
 * category and lands both in console.log, inside a temporary folder, and in a probe appender.
 * Writing happens later than the call, so tests drain the loop before they read the results. The
 * category and the "file_io" pointer are shared by the whole process, so teardown puts both away
 * before the thread stops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>

#include "app/console_log.h"
#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using kesto::test::read_file;

// What a probe appender saw: each event's message and the thread that wrote it.
struct Seen {
    // Held for both vectors, which grow together: index i in each describes the same event.
    // "file_io" appends while the test thread may be reading.
    std::mutex lock;
    std::vector<std::string> messages;
    std::vector<std::thread::id> threads;
};

// Added beside the file appender; the category owns it, the test keeps the record.
class ProbeAppender : public log4cpp::AppenderSkeleton {
public:
    explicit ProbeAppender(std::shared_ptr<Seen> seen)
        : AppenderSkeleton("probe"), seen_(std::move(seen)) {}
    void close() override {}
    // The probe stores the bare event message, so its texts carry no date, level or category,
    // unlike the lines of console.log.
    bool requiresLayout() const override { return false; }
    // log4cpp hands the layout's ownership to the appender; with no use for it, the probe must
    // delete it or it leaks.
    void setLayout(log4cpp::Layout* layout) override { delete layout; }

protected:
    // Runs on the thread that calls the category, so the id stored here is the writer's and not
    // the poster's.
    void _append(const log4cpp::LoggingEvent& event) override {
        std::lock_guard<std::mutex> guard(seen_->lock);
        seen_->messages.push_back(event.message);
        seen_->threads.push_back(std::this_thread::get_id());
    }

private:
    std::shared_ptr<Seen> seen_;
};

class ConsoleLogTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test posts to a thread that did
    // not start.
    void SetUp() override { ASSERT_TRUE(file_io_.Start()); }

    void TearDown() override {
        // The order matters: posted records are written while the category still has its
        // appenders, then the log shuts down, then the pointer goes so that nothing can be posted
        // to a thread about to stop.
        drain();
        ConsoleLog::shutdown();
        set_file_io_thread(nullptr);
        file_io_.Stop();
    }

    // Sets the log up in the test's folder, with "file_io" present, and a probe beside it.
    void open(const std::string& level) {
        ConsoleLog::setup(dir_.str(), level);
        set_file_io_thread(&file_io_);
        // Added after setup(), which leaves the category with exactly one appender, as
        // SetupSetsTheCategory checks.
        log4cpp::Category::getInstance("console").addAppender(new ProbeAppender(seen_));
    }

    // Waits until everything posted to "file_io" so far has run.
    void drain() {
        std::promise<void> done;
        // Relies on the loop running tasks in posting order: once this last one has set the
        // promise, the earlier ones are done. The wait also keeps the promise, captured by
        // reference, alive until then.
        file_io_.message_loop()->Post([&done] { done.set_value(); });
        done.get_future().wait();
    }

    std::string log_text() { return read_file(dir_ / "console.log"); }

    // The lines of console.log.
    std::vector<std::string> lines() {
        // Empty lines are kept, but a final line feed adds none: "a\n\nb\n" gives "a", "" and "b".
        // A last line without a line feed is taken up to the end of the text.
        std::vector<std::string> out;
        const std::string text = log_text();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }

    std::vector<std::string> seen_messages() {
        // Returns a copy made under the lock, so the caller can compare it without holding up the
        // writer.
        std::lock_guard<std::mutex> guard(seen_->lock);
        return seen_->messages;
    }

    // Declared first and so destroyed last: the folder outlives the thread that writes into it.
    kesto::test::TempDir dir_;
    vbase::FrameworkThread file_io_{"file_io"};
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
};

TEST(ConsoleLogLevelsTest, SetupAndPageTables) {
    // The numbers are log4cpp priorities, where a lower one is more severe. A text that is not
    // known gives 400, the same as "warn": "fatal" shows it, as it does not give 0.
    const std::pair<const char*, int> setup[] = {
        {"warn", 400}, {"error", 300}, {"info", 600}, {"debug", 700},
        {"verbose", 700}, {"", 400}, {"WARN", 400}, {"fatal", 400},
    };
    for (const auto& [text, priority] : setup) EXPECT_EQ(ConsoleLog::setup_priority(text), priority) << text;

    // Levels 1 to 5 run from 700 down to 0; every other number here gives 600. The two extremes
    // would expose a table indexed without a range check.
    const std::pair<int32_t, int> page[] = {
        {1, 700}, {2, 600}, {3, 400}, {4, 300}, {5, 0},
        {0, 600}, {6, 600}, {-1, 600}, {INT32_MAX, 600}, {INT32_MIN, 600},
    };
    for (const auto& [level, priority] : page) EXPECT_EQ(ConsoleLog::page_priority(level), priority) << level;
}

TEST_F(ConsoleLogTest, SetupSetsTheCategory) {
    kesto::test::TempDir other;
    for (const auto& [text, priority] : {std::pair<const char*, int>{"error", 300}, {"verbose", 700}, {"x", 400}}) {
        ConsoleLog::setup(other.str(), text);
        log4cpp::Category& category = log4cpp::Category::getInstance("console");
        EXPECT_EQ(category.getPriority(), priority) << text;
        // With additivity off, records do not travel on to the root category's appenders.
        EXPECT_FALSE(category.getAdditivity());
        ASSERT_EQ(category.getAllAppenders().size(), 1u) << "setup again replaces the appender";
        EXPECT_EQ(category.getAppender("rollfileAppender") != nullptr, true);
    }
    EXPECT_TRUE(fs::exists(other / "console.log"));
    // The user's alone (the private files' table lists it).
    EXPECT_EQ(fs::status(other / "console.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// At "warn" a record passes when its priority is at most 400: page levels 3 (400), 4 (300) and 5
// (0) stay, while 1 (700), 2 (600) and the start line, written as INFO, are dropped.
TEST_F(ConsoleLogTest, WarnKeepsWarningsAndErrorsOnly) {
    open("warn");
    ConsoleLog::write(kConsoleLogStartLine);
    for (int level = 1; level <= 5; ++level)
        ConsoleLog::write_page_message(level, "level " + std::to_string(level), "file:///p/a.js", 7);
    drain();
    const std::string text = log_text();
    EXPECT_EQ(text.find("Console-File logger starts!"), std::string::npos);
    EXPECT_EQ(text.find("level 1"), std::string::npos);
    EXPECT_EQ(text.find("level 2"), std::string::npos);
    EXPECT_NE(text.find("|WARN|console||/a.js:7|level 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("|ERROR|console||/a.js:7|level 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("|FATAL|console||/a.js:7|level 5\n"), std::string::npos) << text;
}

TEST_F(ConsoleLogTest, InfoKeepsTheStartLine) {
    open("info");
    ConsoleLog::write(kConsoleLogStartLine);
    ConsoleLog::write_page_message(1, "verbose", "file:///p/a.js", 1);
    drain();
    // The start line's own line feed and the layout's give two in a row, which lines() turns into
    // the text and one empty line. The page message has priority 700 against a limit of 600 and
    // adds nothing.
    const std::vector<std::string> l = lines();
    ASSERT_EQ(l.size(), 2u) << log_text();  // the start line ends in its own line feed
    EXPECT_TRUE(std::regex_match(l[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}\|INFO\|console\|\|Console-File logger starts!)")))
        << l[0];
    EXPECT_EQ(l[1], "");
}

TEST_F(ConsoleLogTest, RecordText) {
    open("warn");
    const struct {
        const char* source;
        uint32_t line;
        const char* message;
        const char* expected;
    } cases[] = {
        {"file:///x/y/main.js", 12, "abc", "/main.js:12|abc"},
        {"", 12, "abc", "unknown:12|abc"},
        {"main.js", 3, "abc", "unknown:3|abc"},
        {"https://host/app/", 0, "", "/:0|"},
        {"file:///x/\xe7\xac\x94\xe8\xae\xb0.js", 5, "\xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c\xe4\xb8\x96\xe7\x95\x8c",
         "/\xe7\xac\x94\xe8\xae\xb0.js:5|\xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x8c\xe4\xb8\x96\xe7\x95\x8c"},
        {"file:///a.js", UINT32_MAX, "%s%n%d", "/a.js:4294967295|%s%n%d"},
    };
    for (const auto& c : cases) ConsoleLog::write_page_message(3, c.message, c.source, c.line);
    drain();
    const std::vector<std::string> l = lines();
    // Fatal on a mismatch, because the loop below pairs line i with case i.
    ASSERT_EQ(l.size(), std::size(cases)) << log_text();
    const std::regex head(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}\|WARN\|console\|\|)");
    for (size_t i = 0; i < l.size(); ++i) {
        std::smatch m;
        // match_continuous ties the match to the start of the line, so the suffix is exactly the
        // record without its date, level and category.
        ASSERT_TRUE(std::regex_search(l[i], m, head, std::regex_constants::match_continuous)) << l[i];
        EXPECT_EQ(m.suffix().str(), cases[i].expected);
    }
}

TEST_F(ConsoleLogTest, RollsOverKeepingThreeBackups) {
    open("warn");
    // 5120 records of 1023 characters, each with its head, source and line feed, come to more than
    // 5 MiB.
    const std::string block(1023, 'x');
    for (int i = 0; i < 5 * 1024; ++i) ConsoleLog::write_page_message(4, block, "file:///m.js", i);
    drain();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        names.push_back(entry.path().filename().string());
        // A file may pass the limit by the record that fills it; 2048 leaves room for one block of
        // 1023 and its head.
        EXPECT_LE(fs::file_size(entry.path()), kConsoleLogMaxFileSize + 2048) << names.back();
    }
    // A directory iterator gives names in no set order, so they are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"console.log", "console.log.1", "console.log.2",
                                                "console.log.3"}));
    // The newest record is in the current file.
    EXPECT_NE(log_text().find("/m.js:5119|"), std::string::npos);
}

TEST_F(ConsoleLogTest, DroppedWithoutFileIoAndAfterShutdown) {
    ConsoleLog::setup(dir_.str(), "warn");
    // Without the thread a record is dropped and not kept for later: "before" must stay missing
    // even though the thread is set again below.
    set_file_io_thread(nullptr);
    ConsoleLog::write_page_message(4, "before", "file:///a.js", 1);
    ConsoleLog::write("before");
    set_file_io_thread(&file_io_);
    ConsoleLog::write_page_message(4, "during", "file:///a.js", 2);
    drain();
    ConsoleLog::shutdown();
    // The thread pointer is still set here, so it is shutdown() alone that keeps "after" out of
    // the file. The drain that follows gives a record posted by mistake the time to show up.
    ConsoleLog::write_page_message(4, "after", "file:///a.js", 3);
    drain();
    const std::string text = log_text();
    EXPECT_EQ(text.find("before"), std::string::npos);
    EXPECT_NE(text.find("during"), std::string::npos);
    EXPECT_EQ(text.find("after"), std::string::npos);
}

// Two posting threads: each one's records keep their order, and only "file_io" writes.
TEST_F(ConsoleLogTest, WrittenInPostingOrderOnFileIoOnly) {
    open("warn");
    constexpr int kCount = 500;
    // The empty source makes each message "unknown:<i>|<tag><i>", so the number after the bar
    // tells the posting order within one thread.
    auto post = [](const std::string& tag) {
        for (int i = 0; i < kCount; ++i) ConsoleLog::write_page_message(3, tag + std::to_string(i), "", i);
    };
    std::thread a(post, "a"), b(post, "b");
    a.join();
    b.join();
    drain();

    const std::thread::id writer = file_io_.thread_id();
    std::vector<std::string> messages;
    {
        std::lock_guard<std::mutex> guard(seen_->lock);
        messages = seen_->messages;
        for (const auto& id : seen_->threads) EXPECT_EQ(id, writer);
    }
    ASSERT_EQ(messages.size(), 2u * kCount);
    // The two threads may interleave in any way; only each tag's own numbers must run 0, 1, 2 and
    // so on up to 499.
    int next_a = 0, next_b = 0;
    for (const auto& m : messages) {
        // For "unknown:12|a12" the tail is "a12": its first letter picks the counter, and the rest
        // must equal that counter.
        const size_t bar = m.find('|');
        const std::string tail = m.substr(bar + 1);
        int& next = tail[0] == 'a' ? next_a : next_b;
        EXPECT_EQ(tail.substr(1), std::to_string(next)) << m;
        ++next;
    }
    // The file holds the same order.
    const std::vector<std::string> l = lines();
    ASSERT_EQ(l.size(), 2u * kCount);
    for (size_t i = 0; i < l.size(); ++i) EXPECT_NE(l[i].find("||" + messages[i]), std::string::npos);
}

// Texts from pages, whatever they hold: one record each, nothing on stdout.
TEST_F(ConsoleLogTest, HostileInputGivesOneRecordEach) {
    // "debug" lets priorities up to 700 through, so the odd levels 0, 6 and -7, which map to 600,
    // are written as well.
    open("debug");
    const std::string mib(1 << 20, 'm');
    const std::string long_source = "file:///" + std::string(64 * 1024, 's');
    // The explicit lengths 10 and 12 keep the NUL bytes and what follows them; built from the bare
    // literals, the strings would end at the NUL.
    const struct {
        int32_t level;
        std::string message;
        std::string source;
        uint32_t line;
    } cases[] = {
        {3, mib, "file:///a.js", 1},
        {3, "bad \xff\xfe\xc3 utf8", "file:///a\xff.js", 2},
        {3, std::string("nul\0inside", 10), std::string("file:///\0.js", 12), 3},
        {3, "cr\rlf\nend", "file:///a.js", 4},
        {3, "%s%n%x%p%%", "file:///%s%n.js", 5},
        {3, "no slash", "source-without-slash", 6},
        {3, "long source", long_source, 7},
        {0, "level 0", "file:///a.js", 8},
        {6, "level 6", "file:///a.js", 9},
        {-7, "level -7", "file:///a.js", 10},
        {3, "max line", "file:///a.js", UINT32_MAX},
    };
    // gtest redirects stdout for the whole process, so output from "file_io" is caught too, as
    // long as the drain comes before the capture is read.
    testing::internal::CaptureStdout();
    for (const auto& c : cases) ConsoleLog::write_page_message(c.level, c.message, c.source, c.line);
    drain();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    const std::vector<std::string> messages = seen_messages();
    ASSERT_EQ(messages.size(), std::size(cases));
    // The full size, the 8 characters of "/a.js:1|" plus 1 MiB, shows that a long message is not
    // cut.
    EXPECT_EQ(messages[0].size(), std::string("/a.js:1|").size() + mib.size());
    EXPECT_EQ(messages[4], "/%s%n.js:5|%s%n%x%p%%");
    EXPECT_EQ(messages[5], "unknown:6|no slash");
    EXPECT_EQ(messages[6].size(), std::string("/:7|long source").size() + 64 * 1024);
    EXPECT_EQ(messages[10], "/a.js:4294967295|max line");
    EXPECT_NE(log_text().find("/%s%n.js:5|%s%n%x%p%%\n"), std::string::npos);
}

}  // namespace
