/*
 * Checks the logger through the bytes it leaves in its file. A LogSite hands its record to the one
 * Logger of the process, which opens the named file only when the first record arrives. The tests
 * then read the file back and split it at CR LF. A new file begins with four header lines (name,
 * date, time, blank), so the first record is lines[4] and n one-line records give n + 4 lines.
 * Because the Logger is shared, the fixture resets it around each test.
 */
#include "base/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "base/date_time.h"
#include "platform/trace.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary mode so that CR LF is not translated on any platform. A file that cannot be
// opened gives an empty string.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a file whose every line ends with CR LF (fails the test otherwise).
std::vector<std::string> CrLfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    // For "a\r\nb\r\n" the first end is 1 and pos becomes 3; the next end is 4 and pos becomes 6,
    // the size, which stops the loop with "a" and "b". Empty text gives no lines.
    while (pos < text.size()) {
        const size_t end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            ADD_FAILURE() << "text after the last CR LF: " << text.substr(pos);
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    // The search splits at CR LF only, so a line feed without its CR would stay hidden inside a
    // line; this finds it.
    for (const auto& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    return lines;
}

class LoggerTest : public testing::Test {
protected:
    void SetUp() override { Logger::instance().reset_for_testing(); }
    // Runs before dir_ is destroyed and keeps a name or state set by one test from reaching the
    // next.
    void TearDown() override { Logger::instance().reset_for_testing(); }

    kesto::test::TempDir dir_;
};

}  // namespace

TEST_F(LoggerTest, RecordBeforeTheFileIsNamedGoesToStderrOnly) {
    testing::internal::CaptureStderr();
    LogSite("Common", LOG_LEVEL_ERROR, "RepoTags::find").write("lost");
    const std::string err = testing::internal::GetCapturedStderr();
    // The comparison is exact, so it also shows that the text "lost" itself is not printed.
    EXPECT_EQ(err, "*** Logger::log() called before Logger::setLogFileName() ***\n");
    EXPECT_EQ(Logger::instance().state(), Logger::kNoFileName);
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(LoggerTest, FirstRecordTruncatesTheFileAndWritesTheHeader) {
    const fs::path file = dir_ / "commonlog.txt";
    // The temporary stream closes at the end of this statement, so the old content is on disk
    // before the logger is given the name.
    std::ofstream(file) << "old content of a previous run\n";

    platform::ScopedTraceCapture trace;
    Logger::instance().setLogFileName(file.string());
    EXPECT_EQ(trace.text(), "日志文件名:" + file.string() + "\n");
    EXPECT_EQ(Logger::instance().state(), Logger::kNamed);
    EXPECT_EQ(ReadAll(file), "old content of a previous run\n");  // nothing opened yet

    // Taken before the records are written. The check below also accepts the date at that later
    // moment, so a run that crosses midnight still passes.
    const Date today = Date::today();
    LogSite("Common", LOG_LEVEL_ERROR, "RepoCategory::find_one")
        .write("Category::find_one发生异常:no such table");
    LogSite("Common", LOG_LEVEL_INFO, "CNoteDB::create_meta").write("second");
    EXPECT_EQ(Logger::instance().state(), Logger::kOpen);

    const auto lines = CrLfLines(ReadAll(file));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Log file=" + file.string());
    EXPECT_TRUE(lines[1] == "Date=" + today.to_string() ||
                lines[1] == "Date=" + Date::today().to_string())
        << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(Time=\d\d:\d\d:\d\d)"))) << lines[2];
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(std::regex_match(
        lines[4], std::regex(R"(\(error\) \d\d:\d\d:\d\d \[Common\] RepoCategory::find_one: )"
                             "Category::find_one发生异常:no such table")))
        << lines[4];
    EXPECT_TRUE(std::regex_match(
        lines[5], std::regex(R"(\(info\) \d\d:\d\d:\d\d \[Common\] CNoteDB::create_meta: second)")))
        << lines[5];
    // Nothing of the log reaches the trace sink.
    EXPECT_EQ(trace.text(), "日志文件名:" + file.string() + "\n");
}

TEST_F(LoggerTest, LevelNamesAndTheFileAndLinePart) {
    const fs::path file = dir_ / "levels.txt";
    Logger::instance().setLogFileName(file.string());
    struct Case {
        int32_t level;
        const char* name;
    };
    // Levels 0 to 3 have names of their own; other values, below or above, are written as "fatal".
    const Case cases[] = {{0, "debug"}, {1, "info"}, {2, "warn"}, {3, "error"},
                          {7, "fatal"}, {-1, "fatal"}, {4, "fatal"}};
    for (const auto& c : cases) LogSite("File", c.level, "F::g").write(c.name);
    LogSite("Common", 2, "H::k", "store.cpp", 42).write("with file");

    const auto lines = CrLfLines(ReadAll(file));
    ASSERT_EQ(lines.size(), 4u + std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string& line = lines[4 + i];
        // The time varies, so the line is checked in two parts around it. "(debug) 12:34:56 [File]
        // F::g: debug" gives "(debug)" up to the first space, and the rest from " [" on.
        EXPECT_EQ(line.substr(0, line.find(' ')), "(" + std::string(cases[i].name) + ")");
        EXPECT_EQ(line.substr(line.find(" [")), " [File] F::g: " + std::string(cases[i].name));
    }
    // When a file and line are given, they stand between the category and the function name.
    EXPECT_EQ(lines.back().substr(lines.back().find(" [")), " [Common] store.cpp:42 H::k: with file");
    EXPECT_STREQ(LogLevelName(3), "error");
    EXPECT_STREQ(LogLevelName(100), "fatal");
}

TEST_F(LoggerTest, WritefKeeps1022Characters) {
    const fs::path file = dir_ / "long.txt";
    Logger::instance().setLogFileName(file.string());
    const std::string long_text(2000, 'x');
    // The formatted text is cut to 1022 characters, so 978 of the 2000 are lost.
    LogSite("Common", 3, "F").writef("%s", long_text.c_str());
    LogSite("Common", 3, "F").writef("%d-%s", 7, "ok");
    LogSite("Common", 3, "F").write(long_text);  // write keeps everything

    const auto lines = CrLfLines(ReadAll(file));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[4].substr(lines[4].find("F: ") + 3), std::string(1022, 'x'));
    EXPECT_EQ(lines[5].substr(lines[5].find("F: ") + 3), "7-ok");
    EXPECT_EQ(lines[6].substr(lines[6].find("F: ") + 3), long_text);
}

TEST_F(LoggerTest, AFileThatCannotBeOpenedIsTriedAgainWithTheNextRecord) {
    // The folder "later" does not exist yet, which makes the first attempt to open the file fail.
    const fs::path file = dir_ / "later" / "commonlog.txt";
    Logger::instance().setLogFileName(file.string());
    LogSite("Common", 3, "F").write("dropped");
    EXPECT_EQ(Logger::instance().state(), Logger::kNamed);
    EXPECT_FALSE(fs::exists(file));

    fs::create_directories(file.parent_path());
    LogSite("Common", 3, "F").write("kept");
    EXPECT_EQ(Logger::instance().state(), Logger::kOpen);
    const auto lines = CrLfLines(ReadAll(file));
    // Four header lines and "kept": the record that met the failed open is not stored up and
    // written later.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_NE(lines[4].find("F: kept"), std::string::npos);
}

TEST_F(LoggerTest, EmptyNameTurnsLoggingOff) {
    // An empty name is a choice of its own, unlike never naming a file: records vanish without the
    // stderr message that an unnamed logger prints.
    Logger::instance().setLogFileName("");
    EXPECT_EQ(Logger::instance().state(), Logger::kOff);
    testing::internal::CaptureStderr();
    LogSite("Common", 3, "F").write("nothing");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(LoggerTest, TextsAreWrittenAsTheBytesTheyAreAndNonAsciiPathsWork) {
    const fs::path file = dir_ / "日志" / "commonlog.txt";
    fs::create_directories(file.parent_path());
    Logger::instance().setLogFileName(file.string());
    const std::string gbk("\xD6\xD0\xCE\xC4");  // a GBK message next to UTF-8 ones
    LogSite("Common", 3, "F").write(gbk + "|中文");
    const auto lines = CrLfLines(ReadAll(file));
    ASSERT_EQ(lines.size(), 5u);
    // The four GBK bytes are not valid UTF-8, so any conversion on the way to the file would
    // change them.
    EXPECT_EQ(lines[4].substr(lines[4].find("F: ") + 3), gbk + "|中文");
}

TEST_F(LoggerTest, RecordsFromManyThreadsNeverInterleave) {
    const fs::path file = dir_ / "threads.txt";
    Logger::instance().setLogFileName(file.string());
    constexpr int kThreads = 8;
    constexpr int kRecords = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each thread repeats its own letter: thread 0 writes 'a', thread 7 writes 'h'. With
            // its number the text stays below the limit of writef, so nothing is cut.
            const std::string payload(300, static_cast<char>('a' + t));
            for (int i = 0; i < kRecords; ++i) {
                LogSite("Common", 1, "T" + std::to_string(t)).writef("%d %s", i, payload.c_str());
            }
        });
    }
    for (auto& thread : threads) thread.join();

    const auto lines = CrLfLines(ReadAll(file));
    ASSERT_EQ(lines.size(), 4u + kThreads * kRecords);
    // The back-reference demands 299 more of the captured letter, 300 in all, so a single byte
    // from another thread breaks the match.
    const std::regex record(R"(\(info\) \d\d:\d\d:\d\d \[Common\] T(\d): \d+ ([a-h])\2{299})");
    for (size_t i = 4; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, record)) << lines[i];
        // The thread number and the letter must belong together: T3 goes with 'd', since both
        // differences are 3.
        EXPECT_EQ(m[1].str()[0] - '0', m[2].str()[0] - 'a');
    }
}

TEST_F(LoggerTest, LineFeedsInsideATextAreWrittenAsCrLf) {
    const fs::path file = dir_ / "lines.txt";
    Logger::instance().setLogFileName(file.string());
    LogSite("Common", 3, "F").write("first\nsecond");
    LogSite("Common", 3, "F").writef("%s", "a\r\nb");
    // Searched as raw text, because splitting at CR LF would turn one record into two lines.
    const std::string text = ReadAll(file);
    EXPECT_NE(text.find("F: first\r\nsecond\r\n"), std::string::npos) << text;
    // A text-mode stream turns the line feed of an existing CR LF into CR LF as well.
    EXPECT_NE(text.find("F: a\r\r\nb\r\n"), std::string::npos) << text;
    // Holds because each line feed in the file has a CR directly before it.
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
}

TEST_F(LoggerTest, NamingTheFileAgainStartsTheNewFile) {
    const fs::path first = dir_ / "first.txt";
    const fs::path second = dir_ / "second.txt";
    Logger::instance().setLogFileName(first.string());
    LogSite("Common", 1, "F").write("one");
    Logger::instance().setLogFileName(second.string());
    // A new name takes the logger back to waiting for a record, so the second file gets a header
    // of its own, and the first receives nothing more.
    EXPECT_EQ(Logger::instance().state(), Logger::kNamed);
    LogSite("Common", 1, "F").write("two");
    EXPECT_EQ(Logger::instance().state(), Logger::kOpen);
    const auto lines = CrLfLines(ReadAll(second));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Log file=" + second.string());
    EXPECT_NE(lines[4].find("F: two"), std::string::npos);
    EXPECT_EQ(ReadAll(first).find("two"), std::string::npos);
}
