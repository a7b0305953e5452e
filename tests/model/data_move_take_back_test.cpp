// What a start does with the note of a data move that did not end ("data_move.json"): it takes
// back what that move's copy wrote, and nothing else. A copy cut short by a kill is made by a
// child process that kills itself once its copy has written a chosen number of files.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data_move/user_data_move.h"
#include "base/config/app_config.h"
#include "base/config/data_move_record.h"
#include "model/model_instance.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_settings.h"
#include "tests/support/spawn_self.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using kesto::test::read_file;
using kesto::test::write_file;

std::string take_back_env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// ---- the child: a move that kills itself once its copy has written a number of files ----------

TEST(DataMoveTakeBackChild, CopiesUntilKilled) {
    const std::string appdata = take_back_env("KESTO_TAKE_BACK_APPDATA");
    if (appdata.empty()) GTEST_SKIP() << "started by DataMoveTakeBackTest only";
    // The parent's application folder, before anything reads it: the move's note is written there.
    ::setenv("APPDATA", appdata.c_str(), 1);
    const std::string from = take_back_env("KESTO_TAKE_BACK_FROM"), to = take_back_env("KESTO_TAKE_BACK_TO");
    const int kill_at = std::atoi(take_back_env("KESTO_TAKE_BACK_KILL_AT").c_str());
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    AppConfig::instance().set_user_data_dir(from);
    auto copied = std::make_shared<std::atomic<int>>(0);
    // 0: as the journal's file is made in the target, before its token is in it.
    SetDataMoveObserverForTesting([copied, kill_at](DataMoveStep step, const std::string&) {
        if (kill_at == 0 ? step == DataMoveStep::kJournalMade
                         : step == DataMoveStep::kFileCopied && ++*copied == kill_at)
            ::raise(SIGKILL);
    });
    MoveUserData(to, from);
    FAIL() << "the copy ended before its kill at " << kill_at;
}

// ---- the start after it ------------------------------------------------------------------------

// What lies below `folder`: each path (relative) with its file's bytes, "<folder>" for a folder.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(folder).generic_string();
        tree[rel] = it->is_directory() ? "<folder>" : read_file(it->path());
    }
    return tree;
}

class DataMoveTakeBackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    }
    DataMoveTakeBackTest() : in_effect_(AppConfig::instance().get_user_data_dir()) {
        // Every folder a case names lies in its sandbox; the folder in effect is none of them.
        AppConfig::instance().set_user_data_dir((tmp_.path() / "in-effect").string());
        forget_record();
    }
    ~DataMoveTakeBackTest() override {
        forget_record();
        AppConfig::instance().set_user_data_dir(in_effect_);
    }

    // The note and every copy a damaged one left beside it.
    static void forget_record() {
        const fs::path record = DataMoveRecord::path();
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(record.parent_path(), ec))
            if (entry.path().filename().string().rfind(DataMoveRecord::kFileName, 0) == 0) fs::remove(entry.path(), ec);
    }
    static void write_record(const std::string& json) { write_file(DataMoveRecord::path(), json); }
    static std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

    // A move from `from` into `to` in a child process, which kills itself once its copy has
    // written `kill_at` files (0: as its journal is made); its note then stands where this
    // process's start reads it.
    void killed_copy(const fs::path& from, const fs::path& to, int kill_at) {
        const fs::path appdata = tmp_.path() / ("child-appdata-" + std::to_string(++children_));
        fs::create_directories(appdata);
        const pid_t child = kesto::test::SpawnSelf(
            "DataMoveTakeBackChild.CopiesUntilKilled",
            {"KESTO_TAKE_BACK_APPDATA=" + appdata.string(), "KESTO_TAKE_BACK_FROM=" + from.string(),
             "KESTO_TAKE_BACK_TO=" + to.string(), "KESTO_TAKE_BACK_KILL_AT=" + std::to_string(kill_at)});
        ASSERT_GT(child, 0);
        int status = 0;
        const bool ended = kesto::test::WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                                                  std::chrono::seconds(60));
        if (!ended) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        }
        ASSERT_TRUE(ended && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed in its copy";
        std::error_code ec;
        fs::copy_file(appdata / "kesto" / DataMoveRecord::kFileName, DataMoveRecord::path(),
                      fs::copy_options::overwrite_existing, ec);
        ASSERT_FALSE(ec) << "the child noted no move: " << ec.message();
    }

    std::vector<std::string> left_as_is(const fs::path& folder) {
        return log_.matching("[" + folder.string() + "]");
    }

    std::string in_effect_;
    kesto::test::LogCapture log_;
    kesto::test::TempDir tmp_;
    int children_ = 0;
};

// A note that was edited, restored from a backup of the settings folder, or carried to another
// account names a folder this program never copied into: the start leaves that folder as it is,
// whether the folder the note names as the source is there or not, and drops the note.
TEST_F(DataMoveTakeBackTest, ARecordNamingAFolderTheProgramDidNotCopyIntoRemovesNothing) {
    const fs::path from = tmp_.path() / "old", gone = tmp_.path() / "gone", look_alike = tmp_.path() / "look-alike";
    for (const char* name : {"12345.db", "12345/note-data/resource/picture.png", "gen.txt"}) {
        write_file(from / name, "old folder's");
        write_file(look_alike / name, "the user's");
    }
    write_file(look_alike / "mine.txt", "the user's");
    const fs::path home = tmp_.path() / "home";
    write_file(home / ".bashrc", "export PATH");
    write_file(home / "Documents" / "report.txt", "report");
    ASSERT_EQ(fs::path(home).lexically_relative(kesto::test::root()).begin()->string(), "t") << "outside the sandbox";
    kesto::test::ScopedEnv fake_home("HOME", home.string());

    const struct {
        const char* name;
        fs::path to;
        fs::path from;
        std::string extra;  // more keys of the note
    } cases[] = {
        {"look-alike files, the source there", look_alike, from, R"(,"kept":[])"},
        {"look-alike files, the source missing", look_alike, gone, R"(,"kept":["mine.txt"])"},
        {"a marker the folder does not hold, the source there", look_alike, from,
         R"(,"marker":"0123456789abcdef0123456789abcdef")"},
        {"a home folder, the source missing", home, gone, R"(,"kept":[])"},
        {"a home folder, a marker it does not hold", home, from, R"(,"marker":"0123456789abcdef0123456789abcdef")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = tree_of(c.to);
        write_record(R"([{"to":)" + quoted(c.to) + R"(,"from":)" + quoted(c.from) + c.extra + "}]");
        TakeBackUnfinishedDataMoves();
        EXPECT_EQ(tree_of(c.to), before);
        EXPECT_TRUE(DataMoveRecord::Read().empty()) << "the note stays for the next start";
        EXPECT_FALSE(left_as_is(c.to).empty()) << "left without a word";
        // The next start finds nothing more to say about it.
        const size_t said = log_.records().size();
        TakeBackUnfinishedDataMoves();
        EXPECT_EQ(log_.records().size(), said);
    }
    EXPECT_EQ(tree_of(from).size(), 6u);
}

// A copy killed part-way, and the user then put files of their own into the target (one of them
// under a name the old folder has too, where the copy had not yet come) and rewrote one the copy
// had written: the next start removes what the copy wrote and keeps the user's files and what the
// folder held before, also when the old folder is gone meanwhile.
TEST_F(DataMoveTakeBackTest, AKilledCopyIsTakenBackAndWhatTheUserAddedSinceStays) {
    for (const bool source_gone : {false, true}) {
        SCOPED_TRACE(source_gone ? "the old folder gone" : "the old folder there");
        const fs::path from = tmp_.path() / (source_gone ? "old-gone" : "old");
        const fs::path to = tmp_.path() / (source_gone ? "new-gone" : "new");
        for (const char* name : {"a.txt", "b.txt", "c.txt", "sub/x.txt", "sub/y.txt"}) write_file(from / name, "copied");
        write_file(to / "mine.txt", "held before");
        write_file(to / "a.txt", "held before");
        // The folder's three files, then the first of its sub-folder's.
        killed_copy(from, to, 4);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(fs::exists(to / "b.txt") && fs::exists(to / "c.txt"));
        const std::string reached = fs::exists(to / "sub" / "x.txt") ? "x.txt" : "y.txt";
        const std::string not_reached = reached == "x.txt" ? "y.txt" : "x.txt";
        ASSERT_FALSE(fs::exists(to / "sub" / not_reached));
        write_file(to / "added.txt", "the user's");
        write_file(to / "sub" / "added.txt", "the user's");
        write_file(to / "sub" / not_reached, "the user's");
        // And rewrites a file the copy wrote, later than anything the copy wrote (on the clock of
        // the file system, which may be coarse).
        fs::file_time_type copy_ended = fs::file_time_type::min();
        for (const auto& entry : fs::recursive_directory_iterator(to))
            if (entry.is_regular_file() && entry.path().filename() != "b.txt")
                copy_ended = std::max(copy_ended, entry.last_write_time());
        ASSERT_TRUE(kesto::test::WaitUntil([&] {
            write_file(to / "b.txt", "the user's");
            return fs::last_write_time(to / "b.txt") > copy_ended;
        }));
        if (source_gone) fs::remove_all(from);

        EXPECT_TRUE(TakeBackUnfinishedDataMoves());
        const std::map<std::string, std::string> expected = {
            {"a.txt", "copied"},  // held before, overwritten by the copy: kept all the same
            {"added.txt", "the user's"},
            {"b.txt", "the user's"},
            {"mine.txt", "held before"},
            {"sub", "<folder>"},
            {"sub/added.txt", "the user's"},
            {"sub/" + not_reached, "the user's"},
        };
        EXPECT_EQ(tree_of(to), expected);
        EXPECT_TRUE(DataMoveRecord::Read().empty());
    }
}

// A copy killed as its journal is made in the target, before the journal holds its token: the
// next start, or the next move into that folder, finds what the copy left there as the copy's own
// and removes it; what the folder held before stays.
TEST_F(DataMoveTakeBackTest, ACopyKilledAsItsJournalIsMadeLeavesNothingOfItInTheTarget) {
    for (const bool next_move : {false, true}) {
        SCOPED_TRACE(next_move ? "the next move into the folder" : "the next start");
        const fs::path from = tmp_.path() / (next_move ? "old-moved" : "old");
        const fs::path to = tmp_.path() / (next_move ? "new-moved" : "new");
        for (const char* name : {"a.txt", "sub/x.txt"}) write_file(from / name, "copied");
        write_file(to / "mine.txt", "held before");
        killed_copy(from, to, 0);
        if (HasFatalFailure()) return;
        std::map<std::string, std::string> expected = {{"mine.txt", "held before"}};
        if (next_move) {
            AppConfig::instance().set_user_data_dir(from.string());
            EXPECT_TRUE(MoveUserData(to.string(), from.string()));
            expected.insert({{"a.txt", "copied"}, {"sub", "<folder>"}, {"sub/x.txt", "copied"}});
        } else {
            EXPECT_TRUE(TakeBackUnfinishedDataMoves());
            EXPECT_TRUE(left_as_is(to).empty()) << "taken for another's: " << left_as_is(to).front();
        }
        // The files of the folder and of "sub": the folder of the user in effect, built there
        // after a move, is no matter here.
        std::map<std::string, std::string> files;
        for (const auto& [path, bytes] : tree_of(to)) {
            const bool top_file = path.find('/') == std::string::npos && bytes != "<folder>";
            if (top_file || path == "sub" || path.rfind("sub/", 0) == 0) files.emplace(path, bytes);
        }
        EXPECT_EQ(files, expected);
        EXPECT_TRUE(DataMoveRecord::Read().empty());
    }
}

// A data folder holding a pipe (as the program leaves one it set aside in place of a file of its
// own): the move neither waits on it nor fails for it; the pipe stays behind, the data goes.
TEST_F(DataMoveTakeBackTest, APipeInTheDataFolderIsLeftOutOfTheMove) {
    const fs::path from = tmp_.path() / "old", to = tmp_.path() / "new";
    for (const char* name : {"a.txt", "sub/x.txt"}) write_file(from / name, "copied");
    ASSERT_EQ(::mkfifo((from / "stat.db.waiting.bad").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((from / "sub" / "pipe").c_str(), 0600), 0);
    AppConfig::instance().set_user_data_dir(from.string());
    EXPECT_TRUE(MoveUserData(to.string(), from.string()));
    EXPECT_EQ(AppConfig::instance().get_user_data_dir(), to.string());
    for (const char* name : {"a.txt", "sub/x.txt"}) EXPECT_EQ(read_file(to / name), "copied") << name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(to / "stat.db.waiting.bad")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(to / "sub" / "pipe")));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(from / "stat.db.waiting.bad")));
    EXPECT_TRUE(DataMoveRecord::Read().empty());
}

// The root folder and a home folder are never taken back from: not even a copy this program made
// there, and not a note naming the root.
TEST_F(DataMoveTakeBackTest, TheRootAndAHomeFolderAreNeverActedOn) {
    const fs::path home = tmp_.path() / "home", from = tmp_.path() / "old";
    ASSERT_EQ(fs::path(home).lexically_relative(kesto::test::root()).begin()->string(), "t") << "outside the sandbox";
    write_file(home / ".bashrc", "export PATH");
    write_file(home / "Documents" / "report.txt", "report");
    for (const char* name : {"notes.db", "todo.db", "sub/picture.png"}) write_file(from / name, "copied");
    killed_copy(from, home, 2);
    if (HasFatalFailure()) return;
    const auto before = tree_of(home);
    ASSERT_EQ(before.count("notes.db"), 1u);
    {
        kesto::test::ScopedEnv fake_home("HOME", home.string());
        TakeBackUnfinishedDataMoves();
    }
    EXPECT_EQ(tree_of(home), before);
    EXPECT_FALSE(left_as_is(home).empty());

    // The root, with a source whose names lie nowhere below it.
    write_file(tmp_.path() / "unique" / "kesto-take-back-nowhere-else.txt", "x");
    write_record(R"([{"to":"/","from":)" + quoted(tmp_.path() / "unique") +
                 R"(,"marker":"0123456789abcdef0123456789abcdef"}])");
    TakeBackUnfinishedDataMoves();
    EXPECT_FALSE(left_as_is("/").empty());
    EXPECT_TRUE(DataMoveRecord::Read().empty());
}

// A target the take-back cannot remove from: one line for the lot, with the count and the first
// few paths, at each try. The next move into it fails there too, and what both copies wrote stays
// listed: once the folder can be written again, the next start removes all of it.
TEST_F(DataMoveTakeBackTest, ATakeBackThatCannotRemoveSaysSoInOneLineWithACount) {
    {
        kesto::test::ScopedNoPermissionOverride probe;
        if (!probe.held()) GTEST_SKIP() << "a read-only folder cannot refuse this process";
    }
    const fs::path from = tmp_.path() / "old", to = tmp_.path() / "new";
    constexpr int kFiles = 40;
    for (int i = 0; i < kFiles; ++i) write_file(from / "many" / ("f" + std::to_string(100 + i)), "copied");
    killed_copy(from, to, kFiles);
    if (HasFatalFailure()) return;
    fs::permissions(to / "many", fs::perms::owner_read | fs::perms::owner_exec);
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const size_t said = log_.records().size();
        {
            kesto::test::ScopedNoPermissionOverride read_only;
            EXPECT_FALSE(TakeBackUnfinishedDataMoves());
        }
        std::vector<std::string> lines;
        const std::vector<std::string> records = log_.records();
        for (size_t i = said; i < records.size(); ++i)
            if (records[i].find((to / "many").string()) != std::string::npos) lines.push_back(records[i]);
        ASSERT_EQ(lines.size(), 1u) << "one line per file";
        EXPECT_NE(lines[0].find(std::to_string(kFiles)), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("many/f1"), std::string::npos) << lines[0];
        EXPECT_EQ(DataMoveRecord::Read().size(), 1u);
    }
    // A move into the folder (its copy writes a file, then fails in the read-only folder).
    const fs::path other = tmp_.path() / "other";
    write_file(other / "extra.txt", "copied");
    write_file(other / "many" / "new", "copied");
    AppConfig::instance().set_user_data_dir(other.string());
    {
        kesto::test::ScopedNoPermissionOverride read_only;
        EXPECT_FALSE(MoveUserData(to.string(), other.string()));
    }
    EXPECT_FALSE(fs::exists(to / "extra.txt"));
    EXPECT_EQ(DataMoveRecord::Read().size(), 1u);

    fs::permissions(to / "many", fs::perms::owner_all);
    EXPECT_TRUE(TakeBackUnfinishedDataMoves());
    EXPECT_EQ(tree_of(to), (std::map<std::string, std::string>{}));
    EXPECT_TRUE(DataMoveRecord::Read().empty());
}

// A damaged note is set aside once: the next start neither reads nor reports it again.
TEST_F(DataMoveTakeBackTest, ADamagedRecordIsSetAsideOnce) {
    const std::string record = DataMoveRecord::path();
    for (const std::string& text : std::vector<std::string>{R"([{"to":"/tmp/x",)", "{}", ""}) {
        SCOPED_TRACE("\"" + text + "\"");
        forget_record();
        write_record(text);
        const size_t reported = log_.matching("damaged file " + record + " (").size();
        TakeBackUnfinishedDataMoves();
        EXPECT_EQ(log_.matching("damaged file " + record + " (").size(), reported + 1);
        EXPECT_FALSE(fs::exists(record)) << "left in place";
        EXPECT_EQ(read_file(record + ".bad"), text) << "not kept";
        TakeBackUnfinishedDataMoves();
        EXPECT_TRUE(DataMoveRecord::Read().empty());
        EXPECT_EQ(log_.matching("damaged file " + record + " (").size(), reported + 1) << "reported again";
    }
}

}  // namespace
