// A data move cut by SIGKILL in the middle of its copy: a child process selects a user, writes
// books through the bridge and asks for the move (run on "asio" as the hub runs it); the parent
// kills it once the copy has begun and before it reached the user's folder, then opens the data
// folder the settings file names, as the next start does. Runs in the release pass only (its
// test names hold "Crash").

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/data_move/user_data_move.h"
#include "base/config/app_config.h"
#include "base/config/data_move_record.h"
#include "base/messages/app_message.h"
#include "bridge/notes_group.h"
#include "model/mexports.h"
#include "tests/bridge/harness.h"
#include "tests/support/spawn_self.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using kesto::test::WaitUntil;

constexpr auto kCrashBound = std::chrono::seconds(120);
constexpr char kUser[] = "96001";
constexpr int kBooks = 3;
// Files directly in the data folder are copied before any user's folder: enough of them that the
// kill lands among them.
constexpr int kBulkFiles = 20000;

std::string crash_env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string crash_quoted(const std::string& text) { return bridge_test::text_of(Json::Value(text)); }

std::string book_params(int i) {
    return R"({"parent_id":"00000000000000000000000000000000","name":"book-)" + std::to_string(i) + R"("})";
}

// ---- the child ------------------------------------------------------------------------------------

TEST(DataMoveCrashChild, Moves) {
    const std::string appdata = crash_env("KESTO_MOVE_APPDATA");
    if (appdata.empty()) GTEST_SKIP() << "started by DataMoveCrashTest only";
    // The parent's application folder, before anything reads it: the settings file lives there.
    ::setenv("APPDATA", appdata.c_str(), 1);
    const std::string old_dir = crash_env("KESTO_MOVE_OLD"), new_dir = crash_env("KESTO_MOVE_NEW");
    BridgeHarness h({bridge::RegisterKestoFunctions});
    AppConfig::instance().set_user_data_dir(old_dir);
    std::atomic<bool> moved{false};
    h.take_messages(UM_MOVE_DATA_BEGIN, [&](uintptr_t w, intptr_t l) {
        std::unique_ptr<std::string> to(reinterpret_cast<std::string*>(w)), from(reinterpret_cast<std::string*>(l));
        h.run_on(bridge::Loop::kAsio, [&moved, to = *to, from = *from] {
            MoveUserData(to, from);
            moved = true;
        }, false);
    });
    ASSERT_TRUE(h.call("set_user_id", crash_quoted(kUser)).flag);
    for (int i = 0; i < kBooks; ++i) ASSERT_TRUE(h.call("kesto_create_directory_with_parent_id", book_params(i)).flag);
    for (int i = 0; i < kBulkFiles; ++i)
        kesto::test::write_file(fs::path(old_dir) / ("bulk-" + std::to_string(i)), std::string(512, 'x'));
    ASSERT_EQ(h.call("set_app_data_dir", crash_quoted(new_dir)).json["ec"], 0);
    ASSERT_TRUE(WaitUntil([&] { return moved.load(); }, kCrashBound));
}

// ---- the parent -----------------------------------------------------------------------------------


bool has_entries(const fs::path& folder) {
    std::error_code ec;
    return fs::directory_iterator(folder, ec) != fs::directory_iterator();
}

// What lies below `folder`, as paths relative to it.
std::vector<std::string> tree_of(const fs::path& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        paths.push_back(entry.path().lexically_relative(folder).string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Killed once the copy has begun, before it reached the user's folder: the next start finds every
// book of the user, in a data folder that is whole. What the copy left in the new folder is
// removed by that start, or by the next move into that folder; either way choosing the folder
// again moves the data into it, not into a "kesto" of its own.
TEST(DataMoveCrashTest, AMoveKilledDuringItsCopyStartsNextTimeWithEveryBookAndLeavesNoHalfCopy) {
    kesto::test::TempDir tmp;
    BridgeHarness h({bridge::RegisterKestoFunctions});
    // The hub's part, for the moves this process asks for.
    std::atomic<int> ended{0};
    h.take_messages(UM_MOVE_DATA_BEGIN, [&](uintptr_t w, intptr_t l) {
        std::unique_ptr<std::string> to(reinterpret_cast<std::string*>(w)), from(reinterpret_cast<std::string*>(l));
        h.run_on(bridge::Loop::kAsio, [&ended, to = *to, from = *from] {
            RunDataMove(to, from);
            ++ended;
        }, false);
    });
    const struct {
        const char* name;
        bool start_takes_back;  // else the next move into the folder meets the half copy
    } cases[] = {{"the next start", true}, {"the next move into the folder", false}};
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool cut = false;
        // The kill may come late on a loaded machine: the copy then reached the user; try again.
        for (int attempt = 1; attempt <= 5 && !cut; ++attempt) {
            SCOPED_TRACE("attempt " + std::to_string(attempt));
            const std::string n = std::to_string(++serial);
            const fs::path appdata = tmp.path() / ("appdata" + n), old_dir = tmp.path() / ("old" + n),
                           new_dir = tmp.path() / ("new" + n);
            fs::create_directories(appdata);
            fs::create_directories(old_dir);
            const pid_t child = kesto::test::SpawnSelf(
                "DataMoveCrashChild.Moves", {"KESTO_MOVE_APPDATA=" + appdata.string(),
                                             "KESTO_MOVE_OLD=" + old_dir.string(), "KESTO_MOVE_NEW=" + new_dir.string()});
            ASSERT_GT(child, 0);
            int status = 0;
            bool gone = false;
            const bool copying = WaitUntil(
                [&] {
                    gone = gone || ::waitpid(child, &status, WNOHANG) == child;
                    return gone || has_entries(new_dir);
                },
                kCrashBound);
            ::kill(child, SIGKILL);
            if (!gone) ::waitpid(child, &status, 0);
            ASSERT_TRUE(copying) << "the copy did not begin";
            if (gone || fs::exists(new_dir / kUser)) continue;
            cut = true;

            // The next start: the child's settings, the data folder they name, the user's stores
            // opened afresh.
            const fs::path settings_folder = appdata / "kesto";
            const std::string settings = kesto::test::read_file(settings_folder / "gen_cfg.json");
            const std::string folder = bridge_test::parse(settings)["user_data_dir"].asString();
            EXPECT_NE(folder, new_dir.string()) << "a half-copied folder is in effect";
            // What the child noted beside its settings, where this process's start looks.
            std::error_code no_note;
            fs::copy_file(settings_folder / DataMoveRecord::kFileName, DataMoveRecord::path(),
                          fs::copy_options::overwrite_existing, no_note);
            AppConfig::instance().set_user_data_dir(folder);
            if (c.start_takes_back) {
                EXPECT_TRUE(TakeBackUnfinishedDataMoves());
                EXPECT_FALSE(has_entries(new_dir)) << "the half copy stays";
                EXPECT_TRUE(DataMoveRecord::Read().empty());
            }
            MExports::release_user();
            ASSERT_TRUE(h.call("set_user_id", crash_quoted(kUser)).flag);
            std::string books = h.call("kesto_get_all_dir_objects", "").text;
            for (int i = 0; i < kBooks; ++i)
                EXPECT_NE(books.find("book-" + std::to_string(i)), std::string::npos) << "book-" << i << " in " << books;
            // The old folder is the one in effect: choosing it again moves nothing into its "kesto".
            EXPECT_EQ(h.call("set_app_data_dir", crash_quoted(old_dir.string())).json["ec"], 1);
            EXPECT_EQ(AppConfig::instance().get_user_data_dir(), folder);
            EXPECT_FALSE(fs::exists(old_dir / "kesto"));

            // The bulk files dropped from both trees alike, before anything is flushed: the move
            // below stays small, and a tree flushed to disk is slow to delete on some disks.
            for (int i = c.start_takes_back ? 0 : 100; i < kBulkFiles; ++i) {
                fs::remove(old_dir / ("bulk-" + std::to_string(i)));
                fs::remove(new_dir / ("bulk-" + std::to_string(i)));
            }
            // The new folder chosen again: the data goes into it, whole, and nothing else stays.
            const int ended_before = ended;
            const CallResult again = h.call("set_app_data_dir", crash_quoted(new_dir.string()));
            EXPECT_EQ(again.json["ec"], 0) << again.text;
            ASSERT_TRUE(WaitUntil([&] { return ended > ended_before; }, kCrashBound));
            ASSERT_TRUE(h.settle());
            EXPECT_EQ(AppConfig::instance().get_user_data_dir(), new_dir.string());
            EXPECT_FALSE(fs::exists(new_dir / "kesto")) << "moved into a \"kesto\" of the half copy";
            EXPECT_TRUE(DataMoveRecord::Read().empty());
            books = h.call("kesto_get_all_dir_objects", "").text;
            for (int i = 0; i < kBooks; ++i)
                EXPECT_NE(books.find("book-" + std::to_string(i)), std::string::npos) << "book-" << i << " in " << books;
            MExports::release_user();
            EXPECT_EQ(tree_of(new_dir), tree_of(old_dir));
        }
        EXPECT_TRUE(cut) << "no kill landed inside the copy";
    }
    AppConfig::instance().set_user_data_dir(h.data_dir());
}

}  // namespace
