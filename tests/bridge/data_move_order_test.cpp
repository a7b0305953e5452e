// The data move beside the page's switches and sign-outs, through the harness against the real
// model layer: the move runs on "asio" as the main window's hub runs it, once its message comes.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <filesystem>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <json/value.h>

#include "app/data_move/copy_journal.h"
#include "app/data_move/user_data_move.h"
#include "base/config/app_config.h"
#include "base/config/data_move_record.h"
#include "base/file.h"
#include "base/messages/app_message.h"
#include "bridge/notes_group.h"
#include "bridge/os_group.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "model/user_turns.h"
#include "platform/private_files.h"
#include "tests/bridge/harness.h"
#include "tests/support/file_faults.h"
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
            ++begun_;
            h_.run_on(
                bridge::Loop::kAsio,
                [this, new_dir, old_dir] {
                    const DataMoveEnd end = RunDataMove(*new_dir, *old_dir);
                    {
                        std::lock_guard<std::mutex> lock(ends_mutex_);
                        ends_.push_back({end.newdir, end.olddir});
                    }
                    moved_ = end.moved ? 1 : 2;
                    delete new_dir;
                    delete old_dir;
                },
                false);
        });
    }
    ~DataMoveOrderTest() override {
        SetDataMoveObserverForTesting(nullptr);
        h_.settle();
        h_.take_messages(UM_MOVE_DATA_BEGIN, nullptr);
        AppConfig::instance().set_user_data_dir(h_.data_dir());
    }

    // The end events so far, as the hub names them to the page: {newdir, olddir}.
    std::vector<std::pair<std::string, std::string>> ends() {
        std::lock_guard<std::mutex> lock(ends_mutex_);
        return ends_;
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

    // A call whose answer the test reads once it has come, the loops meanwhile left as they are.
    struct Asked {
        std::shared_ptr<std::atomic<int>> replies;
        std::shared_ptr<std::string> text;
        bool answered() const { return replies->load() >= 1; }
        Json::Value json() const { return bridge_test::parse(*text); }
    };
    Asked ask_folder(const std::string& folder) {
        auto text = std::make_shared<std::string>();
        auto replies = h_.call_no_wait("set_app_data_dir", move_quoted(folder),
                                       [text](bool, const std::string& reply) { *text = reply; });
        return {replies, text};
    }
    // Holds the next copy at the first file it has written, until the gate is let go: the copy has
    // begun and its target holds files. `reached` tells when it is held.
    std::shared_ptr<LoopGate> pause_copy(std::shared_ptr<std::atomic<bool>> reached) {
        auto gate = std::make_shared<LoopGate>();
        auto first = std::make_shared<std::atomic<bool>>(true);
        SetDataMoveObserverForTesting([gate, first, reached](DataMoveStep step, const std::string&) {
            if (step != DataMoveStep::kFileCopied || !first->exchange(false)) return;
            *reached = true;
            gate->hold();
        });
        return gate;
    }
    // A fresh data folder in effect, with user `user` selected and one book of its own.
    void start_in(const fs::path& folder, const std::string& user, const std::string& book) {
        fs::create_directories(folder);
        AppConfig::instance().set_user_data_dir(folder.string());
        ASSERT_TRUE(h_.call("set_user_id", move_quoted(user)).flag);
        ASSERT_TRUE(add_book(book));
    }

    std::atomic<int> moved_{0};   // of the last move: 1 moved, 2 failed
    std::atomic<int> begun_{0};   // moves asked of the main window
    std::mutex ends_mutex_;
    std::vector<std::pair<std::string, std::string>> ends_;  // guarded by ends_mutex_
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
        // Refused like a program folder that is not one: every write of it fails (a folder in
        // its place would be set aside and the save land).
        EXPECT_FALSE(platform::SecureProgramFolder(settings.string(), false));
        ASSERT_TRUE(platform::IsRefusedPath(settings.string()));
        busy->let_go();
        const bool ended = WaitUntil([&] { return moved_ != 0; }, kMoveBound);
        platform::ResetRefusedFoldersForTesting();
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

// Moves of the data folder asked for one after another, the second request sent while the first
// move waits for its turn (in the same tick) or while it copies.
enum class SecondRequest { kSameTick, kDuringCopy };

constexpr struct {
    const char* name;
    SecondRequest when;
} kSecondRequests[] = {{"in the same tick", SecondRequest::kSameTick}, {"during the copy", SecondRequest::kDuringCopy}};

// A folder asked for again is the move already booked for it; a folder inside the one that will
// be in effect once the booked moves have run is refused; and no copy lands in a "kesto" of its
// own target.
TEST_F(DataMoveOrderTest, AFolderAskedForAgainIsTheBookedMoveAndNothingNestsInIt) {
    enum class Second { kSameFolder, kItsKesto, kInside };
    const struct {
        const char* name;
        Second second;
    } requests[] = {
        {"the same folder again", Second::kSameFolder},
        {"an old folder holding files, then its \"kesto\"", Second::kItsKesto},
        {"a folder inside the first one", Second::kInside},
    };
    int serial = 0;
    for (const auto& when : kSecondRequests) {
        for (const auto& r : requests) {
            SCOPED_TRACE(std::string(r.name) + ", " + when.name);
            const std::string n = std::to_string(++serial);
            const std::string user = "9500" + n;
            const fs::path old_dir = tmp_.path() / ("old" + n);
            start_in(old_dir, user, "a-" + n);
            // The first request: an empty folder, or a folder of older data (its "kesto" then).
            fs::path first = tmp_.path() / ("t" + n);
            fs::path target = first;
            if (r.second == Second::kItsKesto) {
                kesto::test::write_file(first / "earlier" / "x.txt", "earlier data");
                target = first / "kesto";
            }
            const fs::path second = r.second == Second::kSameFolder ? first
                                    : r.second == Second::kItsKesto ? target
                                                                    : target / "sub";
            const int begun_before = begun_;
            const size_t ends_before = ends().size();

            auto reached = std::make_shared<std::atomic<bool>>(false);
            std::shared_ptr<LoopGate> gate = when.when == SecondRequest::kSameTick ? hold_asio() : pause_copy(reached);
            const Asked one = ask_folder(first.string());
            if (when.when == SecondRequest::kDuringCopy) {
                const bool copying = WaitUntil([&] { return reached->load(); }, kMoveBound);
                if (!copying) gate->let_go();
                ASSERT_TRUE(copying);
            }
            const Asked two = ask_folder(second.string());
            const bool answered = WaitUntil([&] { return one.answered() && two.answered(); }, kMoveBound);
            gate->let_go();
            ASSERT_TRUE(answered);
            ASSERT_TRUE(WaitUntil([&] { return ends().size() >= ends_before + 1 && user_turns_waiting() == 0; }, kMoveBound));
            ASSERT_TRUE(h_.settle());
            SetDataMoveObserverForTesting(nullptr);

            EXPECT_EQ(one.json()["ec"], 0) << *one.text;
            if (r.second == Second::kInside) {
                EXPECT_EQ(two.json()["ec"], 1) << *two.text;
                EXPECT_EQ(two.json()["data"], "新保存路径不能创建到旧保存路径内部");
            } else {
                EXPECT_EQ(two.json()["ec"], 0) << *two.text;
            }
            EXPECT_EQ(begun_ - begun_before, 1) << "one move asked of the main window";
            EXPECT_EQ(ends().size(), ends_before + 1);
            EXPECT_EQ(AppConfig::instance().get_user_data_dir(), target.string());
            EXPECT_EQ(move_saved_folder(), target.string());
            EXPECT_FALSE(fs::exists(target / "kesto")) << "a copy nested in its own target";
            EXPECT_FALSE(fs::exists(target / "sub"));
            EXPECT_TRUE(fs::exists(target / user / (user + ".db")));
            EXPECT_NE(books_after_restart(user).find("a-" + n), std::string::npos);
        }
    }
}

// Each move's end names the folder its copy came from and the folder in effect after it: a move
// asked for while another waited or copied came from that other's target; a failed one names the
// folder in effect twice.
TEST_F(DataMoveOrderTest, AQueuedMovesEndNamesTheFolderItsCopyCameFrom) {
    int serial = 0;
    for (const auto& when : kSecondRequests) {
        for (const bool second_fails : {false, true}) {
            SCOPED_TRACE(std::string(second_fails ? "the second copy fails, " : "both copies succeed, ") + when.name);
            const std::string n = std::to_string(++serial);
            const std::string user = "9600" + n;
            const fs::path old_dir = tmp_.path() / ("old" + n), a = tmp_.path() / ("a" + n), b = tmp_.path() / ("b" + n);
            start_in(old_dir, user, "book-" + n);
            const size_t ends_before = ends().size();

            auto reached = std::make_shared<std::atomic<bool>>(false);
            std::shared_ptr<LoopGate> gate = when.when == SecondRequest::kSameTick ? hold_asio() : pause_copy(reached);
            const Asked first = ask_folder(a.string());
            if (when.when == SecondRequest::kDuringCopy) {
                const bool copying = WaitUntil([&] { return reached->load(); }, kMoveBound);
                if (!copying) gate->let_go();
                ASSERT_TRUE(copying);
            }
            const Asked second = ask_folder(b.string());
            const bool answered = WaitUntil([&] { return first.answered() && second.answered(); }, kMoveBound);
            // A file where the user's folder goes makes the second copy fail.
            if (answered && second_fails) kesto::test::write_file(b / user, "in the way");
            gate->let_go();
            ASSERT_TRUE(answered);
            ASSERT_TRUE(WaitUntil([&] { return ends().size() >= ends_before + 2; }, kMoveBound));
            ASSERT_TRUE(h_.settle());
            SetDataMoveObserverForTesting(nullptr);

            const auto all = ends();
            const std::vector<std::pair<std::string, std::string>> got(all.begin() + ends_before, all.end());
            const std::vector<std::pair<std::string, std::string>> want = {
                {a.string(), old_dir.string()},
                second_fails ? std::make_pair(a.string(), a.string()) : std::make_pair(b.string(), a.string()),
            };
            EXPECT_EQ(got, want);
            const fs::path in_effect = second_fails ? a : b;
            EXPECT_EQ(AppConfig::instance().get_user_data_dir(), in_effect.string());
            EXPECT_NE(books_after_restart(user).find("book-" + n), std::string::npos);
        }
    }
}

// The copy is flushed to disk once every file of it is written, and before the settings file
// names the new folder: a power cut after the move never starts on a folder of empty files.
TEST_F(DataMoveOrderTest, TheCopyIsOnDiskBeforeTheSettingNamesIt) {
    const std::string a = "97001", b = "97002";
    const fs::path old_dir = tmp_.path() / "old", new_dir = tmp_.path() / "parent" / "new";
    start_in(old_dir, b, "b-book");
    start_in(old_dir, a, "a-book");
    kesto::test::write_file(old_dir / a / "note-data" / "resource" / "picture.png", std::string(100000, 'p'));
    fs::create_directories(old_dir / "empty");
    // What the copy makes: the old folder's tree under the new one.
    std::vector<std::pair<fs::path, fs::path>> copied;  // {source, target}
    for (const auto& entry : fs::recursive_directory_iterator(old_dir))
        copied.push_back({entry.path(), new_dir / entry.path().lexically_relative(old_dir)});
    struct Step {
        DataMoveStep step;
        std::string path;
        std::string saved_folder;  // what the settings file named at that moment
        std::vector<std::string> missing;  // at a flush: what of the copy was not yet written whole
    };
    auto steps = std::make_shared<std::vector<Step>>();
    auto steps_mutex = std::make_shared<std::mutex>();
    SetDataMoveObserverForTesting([&copied, steps, steps_mutex](DataMoveStep step, const std::string& path) {
        Step seen{step, path, move_saved_folder(), {}};
        if (step == DataMoveStep::kFlushed) {
            for (const auto& [source, target] : copied) {
                std::error_code ec;
                const bool whole = fs::is_directory(source) ? fs::is_directory(target, ec)
                                                            : fs::file_size(target, ec) == fs::file_size(source);
                if (!whole) seen.missing.push_back(target.string());
            }
        }
        std::lock_guard<std::mutex> lock(*steps_mutex);
        steps->push_back(std::move(seen));
    });
    moved_ = 0;
    ASSERT_EQ(h_.call("set_app_data_dir", move_quoted(new_dir.string())).json["ec"], 0);
    ASSERT_TRUE(WaitUntil([&] { return moved_ != 0; }, kMoveBound));
    ASSERT_TRUE(h_.settle());
    SetDataMoveObserverForTesting(nullptr);
    ASSERT_EQ(moved_, 1);
    EXPECT_EQ(move_saved_folder(), new_dir.string());

    std::lock_guard<std::mutex> lock(*steps_mutex);
    std::set<dev_t> flushed;
    for (const Step& step : *steps) {
        SCOPED_TRACE(step.path);
        EXPECT_EQ(step.saved_folder, old_dir.string()) << "the setting named the new folder before the copy was on disk";
        if (step.step != DataMoveStep::kFlushed) continue;
        EXPECT_EQ(step.missing, std::vector<std::string>{}) << "flushed before the copy was written";
        struct stat st {};
        ASSERT_EQ(::stat(step.path.c_str(), &st), 0);
        flushed.insert(st.st_dev);
    }
    // Every copied file and folder, and the new folder's own name, lies on a flushed file system.
    std::vector<fs::path> written = {new_dir, new_dir.parent_path()};
    for (const auto& pair : copied) written.push_back(pair.second);
    for (const fs::path& path : written) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(flushed.count(st.st_dev), 1u) << path << " never flushed";
    }
}

// What lies at and below `folder`, links not followed: each path (relative) with "<folder>", "->"
// and a link's target, or a file's bytes.
std::map<std::string, std::string> move_tree(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string rel = it->path().lexically_relative(folder).generic_string();
        if (it->is_symlink(ec))
            tree[rel] = "-> " + fs::read_symlink(it->path(), ec).string();
        else
            tree[rel] = it->is_directory(ec) ? "<folder>" : kesto::test::read_file(it->path());
    }
    return tree;
}

// The target's "kesto" folder holds links where the copy writes: the settings file linking to a
// document of the user's (symbolically or hard), the user's store linking to a file elsewhere, the
// user's folder linking to a folder elsewhere, or "kesto" itself a link. The move writes through
// none of them: it fails as a failed copy does (the old folder in effect, its end naming it
// twice), nothing outside the target changes, and the target holds what it held before. The
// settings save after a move that succeeds does not write through a link either.
TEST_F(DataMoveOrderTest, AMoveIntoATargetHoldingLinksWritesNothingThroughThem) {
    enum class Link { kSettingsFile, kSettingsHardLink, kStoreFile, kUserFolder, kKestoFolder };
    const struct {
        const char* name;
        Link link;
    } cases[] = {
        {"the settings file links to a document", Link::kSettingsFile},
        {"the settings file is a hard link to a document", Link::kSettingsHardLink},
        {"the user's store links to a file elsewhere", Link::kStoreFile},
        {"the user's folder links to a folder elsewhere", Link::kUserFolder},
        {"\"kesto\" links to a folder elsewhere", Link::kKestoFolder},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(++serial);
        const std::string user = "9900" + n;
        const fs::path old_dir = tmp_.path() / ("old" + n), chosen = tmp_.path() / ("chosen" + n);
        const fs::path outside = tmp_.path() / ("outside" + n), kesto = chosen / "kesto";
        start_in(old_dir, user, "book-" + n);
        // As in the application folder, when the data never moved from there.
        kesto::test::write_file(old_dir / "gen_cfg.json", R"({"show_deskwidget":"0"})");
        // A folder holding files: the data goes into its "kesto".
        kesto::test::write_file(chosen / "notes.txt", "the user's");
        kesto::test::write_file(outside / "document.txt", "the user's document");
        kesto::test::write_file(outside / "folder" / (user + ".db"), "someone else's store");
        fs::create_directories(kesto);
        switch (c.link) {
            case Link::kSettingsFile:
                fs::create_symlink(outside / "document.txt", kesto / "gen_cfg.json");
                break;
            case Link::kSettingsHardLink:
                fs::create_hard_link(outside / "document.txt", kesto / "gen_cfg.json");
                break;
            case Link::kStoreFile:
                fs::create_directories(kesto / user);
                fs::create_symlink(outside / "folder" / (user + ".db"), kesto / user / (user + ".db"));
                break;
            case Link::kUserFolder:
                fs::create_directory_symlink(outside / "folder", kesto / user);
                break;
            case Link::kKestoFolder:
                fs::remove(kesto);
                fs::create_directory_symlink(outside / "folder", kesto);
                break;
        }
        const auto outside_before = move_tree(outside);
        const auto chosen_before = move_tree(chosen);
        const size_t ends_before = ends().size();

        moved_ = 0;
        const CallResult asked = h_.call("set_app_data_dir", move_quoted(chosen.string()));
        EXPECT_EQ(asked.json["ec"], 0) << asked.text;
        ASSERT_TRUE(WaitUntil([&] { return moved_ != 0; }, kMoveBound));
        ASSERT_TRUE(h_.settle());

        EXPECT_EQ(moved_, 2) << "moved through a link";
        const auto all = ends();
        ASSERT_EQ(all.size(), ends_before + 1);
        EXPECT_EQ(all.back(), std::make_pair(old_dir.string(), old_dir.string()));
        EXPECT_EQ(AppConfig::instance().get_user_data_dir(), old_dir.string());
        EXPECT_EQ(move_saved_folder(), old_dir.string());
        EXPECT_EQ(move_tree(outside), outside_before) << "written through a link";
        EXPECT_EQ(move_tree(chosen), chosen_before);
        EXPECT_TRUE(DataMoveRecord::Read().empty());
        EXPECT_NE(books_after_restart(user).find("book-" + n), std::string::npos);
    }

    // The settings file that names the new folder once a move has copied into it: a link there to
    // a file of the user's (a dotfiles folder) is written through and stays.
    const fs::path settings = AppConfig::instance().get_settings_file_path();
    const fs::path document = tmp_.path() / "outside-settings" / "document.txt";
    kesto::test::write_file(document, "the user's document");
    const fs::path old_dir = tmp_.path() / "old-settings", new_dir = tmp_.path() / "new-settings";
    start_in(old_dir, "99100", "book");
    fs::remove(settings);
    fs::create_symlink(document, settings);
    moved_ = 0;
    EXPECT_EQ(h_.call("set_app_data_dir", move_quoted(new_dir.string())).json["ec"], 0);
    ASSERT_TRUE(WaitUntil([&] { return moved_ != 0; }, kMoveBound));
    ASSERT_TRUE(h_.settle());
    EXPECT_EQ(moved_, 1);
    EXPECT_TRUE(fs::is_symlink(settings));
    EXPECT_NE(kesto::test::read_file(document).find(new_dir.string()), std::string::npos)
        << kesto::test::read_file(document);
    EXPECT_EQ(move_saved_folder(), new_dir.string());
    fs::remove(settings);  // the document goes with the test's folder
}

// The folder the user chose is reached through a link (a data disk kept behind one): a link to
// an empty folder, a link to a folder holding files (the data goes to its "kesto"), a folder
// below a linked parent. Each move is done, the data lands in the real folder, and the user's
// notes are there at the next start.
TEST_F(DataMoveOrderTest, AChosenFolderReachedThroughALinkTakesTheData) {
    enum class Kind { kLinkToEmpty, kLinkToFilled, kUnderLinkedParent };
    const struct {
        const char* name;
        Kind kind;
    } cases[] = {
        {"a link to an empty folder", Kind::kLinkToEmpty},
        {"a link to a folder holding files", Kind::kLinkToFilled},
        {"a folder under a linked parent", Kind::kUnderLinkedParent},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(++serial);
        const std::string user = "9950" + n;
        const fs::path old_dir = tmp_.path() / ("old-linked" + n), disk = tmp_.path() / ("disk" + n);
        const fs::path link = tmp_.path() / ("link" + n);
        start_in(old_dir, user, "book-" + n);
        fs::create_directories(disk);
        fs::create_directory_symlink(disk, link);
        fs::path chosen = link, data = disk;
        switch (c.kind) {
            case Kind::kLinkToEmpty:
                break;
            case Kind::kLinkToFilled:
                kesto::test::write_file(disk / "notes.txt", "the user's");
                data = disk / "kesto";
                break;
            case Kind::kUnderLinkedParent:
                fs::create_directories(disk / "sub");
                chosen = link / "sub";
                data = disk / "sub";
                break;
        }

        moved_ = 0;
        const CallResult asked = h_.call("set_app_data_dir", move_quoted(chosen.string()));
        EXPECT_EQ(asked.json["ec"], 0) << asked.text;
        if (asked.json["ec"] != 0) continue;
        ASSERT_TRUE(WaitUntil([&] { return moved_ != 0; }, kMoveBound));
        ASSERT_TRUE(h_.settle());

        EXPECT_EQ(moved_, 1) << "refused";
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(data / user))) << "the data is not in the real folder";
        EXPECT_EQ(fs::canonical(AppConfig::instance().get_user_data_dir()), fs::canonical(data));
        EXPECT_EQ(fs::canonical(move_saved_folder()), fs::canonical(data));
        EXPECT_TRUE(DataMoveRecord::Read().empty());
        EXPECT_NE(books_after_restart(user).find("book-" + n), std::string::npos);
    }
}

// The target turns read-only during the copy: the copy fails, the old folder stays in effect,
// the take-back names in the process log what it could not remove (its copy's journal stays with
// its note), and the next start removes them.
TEST_F(DataMoveOrderTest, ATakeBackThatCannotRemoveSaysSoAndTheNextStartRemovesWhatStayed) {
    const std::string user = "98001";
    const fs::path old_dir = tmp_.path() / "old", new_dir = tmp_.path() / "new";
    start_in(old_dir, user, "book");
    // At the first file written, its folder is made read-only for the copy's thread.
    auto locked = std::make_shared<std::string>();
    auto dropped = std::make_shared<std::unique_ptr<kesto::test::ScopedNoReadOverride>>();
    SetDataMoveObserverForTesting([locked, dropped](DataMoveStep step, const std::string& path) {
        if (step != DataMoveStep::kFileCopied || !locked->empty()) return;
        *locked = fs::path(path).parent_path().string();
        fs::permissions(*locked, fs::perms::owner_read | fs::perms::owner_exec);
        *dropped = std::make_unique<kesto::test::ScopedNoReadOverride>();
    });
    moved_ = 0;
    ASSERT_EQ(h_.call("set_app_data_dir", move_quoted(new_dir.string())).json["ec"], 0);
    ASSERT_TRUE(WaitUntil([&] { return moved_ != 0; }, kMoveBound));
    ASSERT_TRUE(h_.settle());
    SetDataMoveObserverForTesting(nullptr);
    h_.run_on(bridge::Loop::kAsio, [dropped] { dropped->reset(); });
    ASSERT_FALSE(locked->empty());
    fs::permissions(*locked, fs::perms::owner_all);

    EXPECT_EQ(moved_, 2);
    EXPECT_EQ(AppConfig::instance().get_user_data_dir(), old_dir.string());
    EXPECT_EQ(move_saved_folder(), old_dir.string());
    std::vector<std::string> stayed;
    for (const auto& entry : fs::recursive_directory_iterator(new_dir))
        if (!entry.is_directory() && entry.path().filename() != kCopyJournalName) stayed.push_back(entry.path().string());
    ASSERT_FALSE(stayed.empty()) << "the read-only folder kept nothing";
    for (const std::string& path : stayed) EXPECT_FALSE(h_.log().matching(path).empty()) << path << " kept without a word";

    // The next start.
    EXPECT_TRUE(TakeBackUnfinishedDataMoves());
    EXPECT_FALSE(File(new_dir.string()).has_files());
    EXPECT_TRUE(DataMoveRecord::Read().empty());
    EXPECT_NE(books_after_restart(user).find("book"), std::string::npos);
}

}  // namespace
