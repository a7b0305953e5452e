// Selecting the current user: what is built, where, when nothing is rebuilt, and what a failed
// switch leaves behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "app/data_move/user_data_move.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "platform/private_files.h"
#include "tests/model/model_test_util.h"
#include "tests/support/file_faults.h"
#include "tests/support/model_settings.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using model_test::LogCapture;

class UserSwitchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    }
    UserSwitchTest() { MExports::set_app_data_dir(data_.str()); }

    fs::path user_dir(const std::string& id) const { return data_.path() / id; }

    LogCapture log_;
    kesto::test::TempDir data_;
};

void expect_store_files(const fs::path& folder, const std::string& id) {
    for (const char* suffix : {".db", "_rss.db", "_todo.db", "_clockin.db", "_account.db"}) {
        EXPECT_TRUE(fs::is_regular_file(folder / (id + suffix))) << id + suffix;
    }
}

TEST_F(UserSwitchTest, EmptyIdSelectsTheSignedOutUserAndBuildsEveryStore) {
    EXPECT_TRUE(MExports::set_user_id(""));
    EXPECT_EQ(model_instance()->user_id(), "-100");
    EXPECT_EQ(AppConfig::instance().get("uid"), "-100");
    expect_store_files(user_dir("-100"), "-100");

    auto stores = model_instance()->stores();
    ASSERT_NE(stores, nullptr);
    EXPECT_TRUE(stores->note_db && stores->todo_db && stores->resource_db && stores->repo_note_fs &&
                stores->repo_resource && stores->repo_category && stores->repo_tags &&
                stores->repo_templates && stores->repo_todo_item && stores->clockin_db &&
                stores->clock_repo && stores->bill_db && stores->bill_repo);
    // The four to-do repositories share one database.
    EXPECT_EQ(stores->repo_tags->database(), stores->repo_todo_item->database());
    EXPECT_EQ(stores->repo_category->database(), stores->repo_templates->database());

    EXPECT_EQ(MExports::get_app_resource_dir(),
              (user_dir("-100") / "note-data" / "resource").string());
    EXPECT_EQ(MExports::get_app_thumb_dir(), (user_dir("-100") / "note-data" / "thumb").string());
}

TEST_F(UserSwitchTest, TheSameIdTwiceBuildsOnce) {
    ASSERT_TRUE(MExports::set_user_id("same-user"));
    auto first = model_instance()->stores();
    ASSERT_TRUE(MExports::set_user_id("same-user"));
    EXPECT_EQ(model_instance()->stores(), first);

    ASSERT_TRUE(MExports::set_user_id("-100"));
    auto signed_out = model_instance()->stores();
    ASSERT_TRUE(MExports::set_user_id(""));  // "" is "-100": nothing changes
    EXPECT_EQ(model_instance()->stores(), signed_out);
}

TEST_F(UserSwitchTest, IdsAreComparedExactly) {
    ASSERT_TRUE(MExports::set_user_id("CaseUser"));
    auto upper = model_instance()->stores();
    ASSERT_TRUE(MExports::set_user_id("caseuser"));
    EXPECT_NE(model_instance()->stores(), upper);
    EXPECT_EQ(model_instance()->user_id(), "caseuser");
    expect_store_files(user_dir("caseuser"), "caseuser");
}

TEST_F(UserSwitchTest, ThePreviousUsersObjectsGoWithTheSwitch) {
    ASSERT_TRUE(MExports::set_user_id("old-user"));
    std::weak_ptr<const UserStores> old_stores = model_instance()->stores();
    std::weak_ptr<TodoDB> old_todo_db = model_instance()->stores()->todo_db;
    std::weak_ptr<CBillDB> old_bill_db = model_instance()->stores()->bill_db;

    // An operation holding a snapshot keeps its store alive across the switch.
    auto held = model_instance()->repo_category();
    ASSERT_TRUE(MExports::set_user_id("new-user"));
    EXPECT_TRUE(old_stores.expired());
    EXPECT_FALSE(old_todo_db.expired());
    EXPECT_TRUE(old_bill_db.expired());
    EXPECT_FALSE(held->find_all(false).empty());  // the old user's database still answers
    held.reset();
    EXPECT_TRUE(old_todo_db.expired());
}

TEST_F(UserSwitchTest, AFailedSwitchKeepsThePreviousUserAndCanBeRetried) {
    ASSERT_TRUE(MExports::set_user_id("good-user"));
    auto good = model_instance()->stores();

    // A plain file where the user's folder belongs: the databases cannot be made.
    model_test::write_file(user_dir("blocked"), "not a folder");
    EXPECT_FALSE(MExports::set_user_id("blocked"));
    EXPECT_EQ(model_instance()->user_id(), "good-user");
    EXPECT_EQ(model_instance()->stores(), good);
    EXPECT_EQ(AppConfig::instance().get("uid"), "good-user");
    const auto failures = log_.matching("ModelInstance::switch_user");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].rfind("(error)", 0), 0u) << failures[0];

    // Operations keep working on the previous user.
    ModelError error;
    Kesto::NoteBookObject root;
    EXPECT_TRUE(MExports::get_root_entry(root, error));

    // The same id can be selected again once the obstacle is gone.
    fs::remove(user_dir("blocked"));
    EXPECT_TRUE(MExports::set_user_id("blocked"));
    EXPECT_EQ(model_instance()->user_id(), "blocked");
    EXPECT_EQ(AppConfig::instance().get("uid"), "blocked");
    expect_store_files(user_dir("blocked"), "blocked");
}

// A full disk while a user's store makes its tables: the user is refused and the previous one
// stays; once there is room, selecting the user again builds it, and each store takes writes.
TEST_F(UserSwitchTest, AStoreWhoseTablesCannotBeMadeRefusesTheUserUntilTheyCanBe) {
    const struct {
        const char* name;
        const char* suffix;  // the one store made anew; null: all five
    } cases[] = {
        {"notes", ".db"},          {"attachments", "_rss.db"},   {"to-dos", "_todo.db"},
        {"check-ins", "_clockin.db"}, {"accounts", "_account.db"}, {"a new user", nullptr},
    };
    ASSERT_TRUE(MExports::set_user_id("steady"));
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string user = "filled" + std::to_string(++serial);
        if (c.suffix) {
            ASSERT_TRUE(MExports::set_user_id(user));
            ASSERT_TRUE(MExports::set_user_id("steady"));  // the user's files are closed
            ASSERT_TRUE(fs::remove(user_dir(user) / (user + c.suffix)));
        }
        {
            kesto::test::ScopedFileSizeLimit full(8);
            ASSERT_TRUE(full.active());
            EXPECT_FALSE(MExports::set_user_id(user));
        }
        EXPECT_EQ(model_instance()->user_id(), "steady");
        EXPECT_EQ(AppConfig::instance().get("uid"), "steady");

        ASSERT_TRUE(MExports::set_user_id(user));
        EXPECT_EQ(model_instance()->user_id(), user);
        ModelError error;
        Kesto::FileObject note;
        EXPECT_TRUE(MExports::create_file_with_parent_id(Kesto::DEFAULT_BOOK_ID, "n", note, error))
            << error.message;
        TodoObj todo;
        EXPECT_TRUE(MExports::todo_item_create_by_local("t", "0000000000000000", "", {}, "", todo, error))
            << error.message;
        ClockIn::ClockinObj item = model_test::daily_clock_item("", "run");
        EXPECT_TRUE(MExports::create_local_clock_item(item, error)) << error.message;
        EXPECT_TRUE(MExports::insert_update_bill_item_by_arr(R"([{"id":"i1","bill_book_id":"b"}])", error));
        EXPECT_EQ(error.code, 0) << error.message;
        EXPECT_TRUE(model_instance()->stores()->resource_db->connection().has_table("resource"));
        ASSERT_TRUE(MExports::set_user_id("steady"));
    }
}

TEST_F(UserSwitchTest, ANewDataFolderIsUsedByTheNextUserOnly) {
    ASSERT_TRUE(MExports::set_user_id("folder-user"));
    kesto::test::TempDir other;
    const std::string moved = (other / "kesto").string();
    MExports::set_app_data_dir(moved);
    EXPECT_TRUE(fs::is_directory(moved));
    EXPECT_EQ(AppConfig::instance().get("user_data_dir"), moved);

    // Re-selecting the current user rebuilds nothing: still the old folder.
    ASSERT_TRUE(MExports::set_user_id("folder-user"));
    EXPECT_EQ(MExports::get_app_resource_dir(),
              (user_dir("folder-user") / "note-data" / "resource").string());
    EXPECT_FALSE(fs::exists(fs::path(moved) / "folder-user"));

    ASSERT_TRUE(MExports::set_user_id("next-user"));
    expect_store_files(fs::path(moved) / "next-user", "next-user");
    EXPECT_FALSE(fs::exists(user_dir("next-user")));
    const auto set_dir = log_.matching("MExports::set_app_data_dir");
    ASSERT_FALSE(set_dir.empty());
    EXPECT_NE(set_dir.back().find("用户数据目录:" + moved), std::string::npos);
}

// The accounting icons live where the model's settings say, whatever the settings object holds.
TEST_F(UserSwitchTest, AccountingIconsTakeTheFolderOfTheModelsSettings) {
    kesto::test::TempDir icons;
    const std::string folder = (icons / "billIcon").string() + "/";
    ModelSettings settings = kesto::test::model_settings();
    settings.bill_icon_dir = [folder] { return folder; };
    ModelInstance instance(settings);
    ASSERT_TRUE(instance.switch_user("icon-user"));
    ASSERT_TRUE(instance.bill_repo()->insert_update_bill_icon_by_arr(
        R"([{"id":3,"path":"p3"},{"id":4,"path":"p4","localPath":"/kept/4.png"}])"));
    EXPECT_TRUE(fs::is_directory(folder));
    fs::remove_all(folder);

    std::vector<BillIconObj> found;
    ASSERT_TRUE(instance.bill_repo()->billIcon_find_all(found));
    ASSERT_EQ(found.size(), 2u);
    std::map<uint32_t, std::string> paths;
    for (const BillIconObj& icon : found) paths[icon.id] = icon.localPath;
    EXPECT_EQ(paths[3], folder + "3.png");
    EXPECT_EQ(paths[4], "/kept/4.png");
    EXPECT_TRUE(fs::is_directory(folder));  // reading the icons makes the folder again
    EXPECT_NE(folder, kesto::test::bill_icon_dir());
}

TEST_F(UserSwitchTest, ASecondInitialisationChangesNothing) {
    ASSERT_TRUE(MExports::set_user_id("init-user"));
    ModelInstance* instance = model_instance();
    auto stores = instance->stores();
    init_model_instance(kesto::test::model_settings());
    EXPECT_EQ(model_instance(), instance);
    EXPECT_EQ(model_instance()->stores(), stores);
    const auto records = log_.matching("init_model_instance");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("错误！不能重复调用初始化模型对象的接口，请检查逻辑。"), std::string::npos);
    EXPECT_EQ(records[0].rfind("(error)", 0), 0u);
}

TEST(SetHostTest, AcceptsExactlyTwoPiecesBetweenColons) {
    const std::string refusal =
        "不是一个合法的host，必须是“域名:端口”或“IP地址:端口”的格式";
    struct Case {
        const char* host;
        bool accepted;
    };
    const Case cases[] = {
        {"example.com:8080", true}, {"127.0.0.1:80", true}, {":example.com:80", true},
        {"example.com::80", true},  {"example.com", false}, {"a:b:c", false},
        {":", false},               {"", false},            {"host:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        ModelError error(9, "old");
        EXPECT_EQ(MExports::set_host(c.host, error), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(error, ModelError(0, "OK"));
            EXPECT_EQ(MExports::get_host(), c.host);
        } else {
            EXPECT_EQ(error, ModelError(1, refusal));
            EXPECT_NE(MExports::get_host(), c.host);
        }
    }
}

TEST(ModelErrorTest, MoveAssignmentToItselfChangesNothing) {
    ModelError error(903042, "参数错误");
    ModelError& same = error;
    error = std::move(same);
    EXPECT_EQ(error, ModelError(903042, "参数错误"));
    RepoStatus status{-1, "ERROR"};
    EXPECT_EQ(ModelError(status), ModelError(-1, "ERROR"));
}

// The data folder moves under a user with a note and a to-do.
class DataMoveTest : public UserSwitchTest {
protected:
    // Each case builds its user under its own folder.
    DataMoveTest() { MExports::release_user(); }

    static constexpr const char* kBook = "00000000000000000000000000000000";
    static constexpr const char* kTodoFolder = "0000000000000000";

    void add_data(const std::string& tag) {
        ModelError error;
        Kesto::NoteBookObject book;
        ASSERT_TRUE(MExports::create_directory_with_parent_id(kBook, "Book " + tag, book, error)) << error.message;
        Kesto::FileObject note;
        ASSERT_TRUE(MExports::create_file_with_parent_id(book.id, "Note " + tag, note, error)) << error.message;
        TodoObj todo;
        ASSERT_TRUE(MExports::todo_item_create_by_local("Todo " + tag, kTodoFolder, "", {}, "", todo, error))
            << error.message;
    }
    // Whether the current stores hold the note and the to-do of `tag`.
    bool has_data(const std::string& tag) {
        ModelError error;
        std::vector<Kesto::FileObject> notes;
        std::vector<TodoObj> todos;
        if (!MExports::get_all_file_objects(notes, error) || !MExports::todo_item_find_all(true, todos, error))
            return false;
        bool note = false, todo = false;
        for (const auto& n : notes) note = note || n.title == "Note " + tag;
        for (const auto& t : todos) todo = todo || t.name == "Todo " + tag;
        return note && todo;
    }
    std::string moved_to(const std::string& name) { return (target_.path() / name).string(); }

    kesto::test::TempDir target_;
};

TEST_F(DataMoveTest, TheUsersDataMovesAndTheOldTreeStays) {
    ASSERT_TRUE(MExports::set_user_id("12345"));
    add_data("a");
    const std::string old_dir = data_.str();
    const std::string new_dir = moved_to("kesto");
    // The setting still names the old folder: the move stores the new one once its copy is whole.

    EXPECT_TRUE(MoveUserData(new_dir, old_dir));
    EXPECT_EQ(AppConfig::instance().get_user_data_dir(), new_dir);
    EXPECT_EQ(model_instance()->user_id(), "12345");
    EXPECT_EQ(MExports::get_app_resource_dir(), (fs::path(new_dir) / "12345" / "note-data" / "resource").string());
    EXPECT_TRUE(has_data("a"));
    expect_store_files(fs::path(new_dir) / "12345", "12345");
    expect_store_files(user_dir("12345"), "12345");  // left in place

    // Later changes go to the new folder only.
    add_data("b");
    ASSERT_TRUE(MExports::set_user_id("other"));
    MExports::set_app_data_dir(old_dir);
    ASSERT_TRUE(MExports::set_user_id("12345"));
    EXPECT_TRUE(has_data("a"));
    EXPECT_FALSE(has_data("b"));
}

TEST_F(DataMoveTest, TheSignedOutUserIsBuiltAgainUnderTheNewFolder) {
    ASSERT_TRUE(MExports::set_user_id("-100"));
    add_data("a");
    const std::string new_dir = moved_to("signed-out");
    EXPECT_TRUE(MoveUserData(new_dir, data_.str()));
    EXPECT_EQ(MExports::get_app_thumb_dir(), (fs::path(new_dir) / "-100" / "note-data" / "thumb").string());
    add_data("after");
    // The next start looks in the new folder and finds both.
    ASSERT_TRUE(MExports::set_user_id("other"));
    ASSERT_TRUE(MExports::set_user_id("-100"));
    EXPECT_TRUE(has_data("a"));
    EXPECT_TRUE(has_data("after"));
}

TEST_F(DataMoveTest, AFailedCopyPutsTheFolderBackAndKeepsTheOldStores) {
    ASSERT_TRUE(MExports::set_user_id("12345"));
    add_data("a");
    const std::string old_dir = data_.str();
    // A file where the new folder should be: nothing can be made below it, root or not.
    kesto::test::write_file(target_.path() / "plain-file", "x");
    const std::string new_dir = moved_to("plain-file/kesto");

    EXPECT_FALSE(MoveUserData(new_dir, old_dir));
    EXPECT_EQ(AppConfig::instance().get_user_data_dir(), old_dir);
    EXPECT_EQ(model_instance()->user_id(), "12345");
    EXPECT_EQ(MExports::get_app_resource_dir(), (user_dir("12345") / "note-data" / "resource").string());
    add_data("b");
    EXPECT_TRUE(has_data("a"));
    EXPECT_TRUE(has_data("b"));
}

TEST_F(DataMoveTest, ANewFolderInsideTheOldOneIsNotCopiedIntoItself) {
    ASSERT_TRUE(MExports::set_user_id("12345"));
    add_data("a");
    const std::string old_dir = data_.str();
    const std::string new_dir = (data_.path() / "kesto").string();
    EXPECT_TRUE(MoveUserData(new_dir, old_dir));
    EXPECT_FALSE(fs::exists(fs::path(new_dir) / "kesto"));
    EXPECT_TRUE(has_data("a"));
}

TEST_F(DataMoveTest, ReleasingWaitsForEveryHeldStoreWhileCallsAnswerNotReady) {
    ASSERT_TRUE(MExports::set_user_id("12345"));
    std::shared_ptr<Kesto::RepoNoteFs> held = model_instance()->repo_note_fs();
    ASSERT_NE(held, nullptr);
    std::atomic<bool> returned{false};
    std::string released;
    std::thread release([&] {
        released = MExports::release_user();
        returned = true;
    });
    ModelError error;
    Kesto::NoteBookObject root;
    // The stores are gone for callers at once; the release still waits for the held one.
    while (MExports::get_root_entry(root, error)) std::this_thread::yield();
    EXPECT_EQ(error.code, 77889900);
    EXPECT_FALSE(returned);
    held.reset();
    release.join();
    EXPECT_EQ(released, "12345");
    EXPECT_EQ(model_instance()->stores(), nullptr);
    // The same id is built again on request.
    EXPECT_TRUE(MExports::reload_user_id("12345"));
    auto first = model_instance()->stores();
    EXPECT_TRUE(MExports::reload_user_id("12345"));
    EXPECT_NE(model_instance()->stores(), first);
    EXPECT_TRUE(MExports::get_root_entry(root, error));
}

// A switch or a sign-out asked for while the move copies: it waits for the move and holds after
// it, and what is written after it stays with its user, also after the stores are opened again.
TEST_F(DataMoveTest, ASwitchOrSignOutDuringTheCopyWaitsAndHoldsAfterTheMove) {
    const struct {
        const char* name;
        bool sign_out;
    } cases[] = {{"sign-in", false}, {"sign-out", true}};
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string a = "7100" + std::to_string(++serial), b = "7200" + std::to_string(serial);
        ASSERT_TRUE(MExports::set_user_id(b));
        add_data("b-before");
        ASSERT_TRUE(MExports::set_user_id(a));
        add_data("a");
        const std::string old_dir = data_.str();
        // Enough to copy that the switch lands inside the copy.
        for (int i = 0; i < 3000; ++i)
            kesto::test::write_file(data_.path() / "bulk" / std::to_string(i), std::string(4096, 'x'));
        const std::string new_dir = moved_to("kesto" + std::to_string(serial));

        std::atomic<bool> moved{false};
        std::thread move([&] { moved = MoveUserData(new_dir, old_dir); });
        ASSERT_TRUE(kesto::test::WaitUntil([&] { return fs::exists(fs::path(new_dir) / "bulk"); }));
        const bool switched = c.sign_out ? MExports::sign_out() : MExports::set_user_id(b);
        move.join();
        ASSERT_TRUE(moved);
        EXPECT_TRUE(switched);
        const std::string last = c.sign_out ? "-100" : b;
        EXPECT_EQ(model_instance()->user_id(), last);
        EXPECT_EQ(AppConfig::instance().get("uid"), last);
        EXPECT_EQ(MExports::get_app_resource_dir(), (fs::path(new_dir) / last / "note-data" / "resource").string());
        add_data("after");

        // Opened again, as after a restart.
        ASSERT_TRUE(MExports::set_user_id("someone-else"));
        ASSERT_TRUE(MExports::set_user_id(last));
        EXPECT_TRUE(has_data("after"));
        if (!c.sign_out) {
            EXPECT_TRUE(has_data("b-before"));
        }
        ASSERT_TRUE(MExports::set_user_id(a));
        EXPECT_TRUE(has_data("a"));
        EXPECT_FALSE(has_data("after"));
        fs::remove_all(data_.path() / "bulk");
        MExports::set_app_data_dir(old_dir);
    }
}

// The settings file refused the last switch's `uid`: the move still ends on the user in effect.
TEST_F(DataMoveTest, TheMoveEndsOnTheUserInEffectNotTheOneOnDisk) {
    ASSERT_TRUE(MExports::set_user_id("73001"));
    const fs::path settings = AppConfig::instance().get_settings_file_path();
    ASSERT_TRUE(AppConfig::instance().save());
    // Refused like a program folder that is not one: no save reaches the file.
    EXPECT_FALSE(platform::SecureProgramFolder(settings.string(), false));
    const bool switched = MExports::set_user_id("73002");
    platform::ResetRefusedFoldersForTesting();
    ASSERT_TRUE(switched);
    ASSERT_EQ(AppConfig::instance().get("uid"), "73001");
    add_data("b");

    const std::string new_dir = moved_to("kesto");
    EXPECT_TRUE(MoveUserData(new_dir, data_.str()));
    EXPECT_EQ(model_instance()->user_id(), "73002");
    EXPECT_EQ(AppConfig::instance().get("uid"), "73002");
    EXPECT_TRUE(has_data("b"));
}

// A copy that fails part-way: what it made in the new folder goes, what was there stays, and the
// old tree is untouched.
TEST_F(DataMoveTest, AFailedCopyTakesBackWhatItMadeAndNothingElse) {
    ASSERT_TRUE(MExports::set_user_id("74001"));
    add_data("a");
    const std::string old_dir = data_.str();
    kesto::test::write_file(data_.path() / "74001" / "unreadable", "secret");
    fs::permissions(data_.path() / "74001" / "unreadable", fs::perms::none);
    const fs::path new_dir = target_.path() / "kesto";
    // Already in the new folder before the move: a file, and a user's folder with a file of its own.
    kesto::test::write_file(new_dir / "mine.txt", "mine");
    kesto::test::write_file(new_dir / "74001" / "mine.txt", "mine too");

    bool moved = true;
    {
        kesto::test::ScopedNoReadOverride unreadable;  // this thread copies
        moved = MoveUserData(new_dir.string(), old_dir);
    }
    EXPECT_FALSE(moved);
    EXPECT_EQ(AppConfig::instance().get_user_data_dir(), old_dir);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(target_.path()))
        left.push_back(fs::relative(entry.path(), target_.path()).string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"kesto", "kesto/74001", "kesto/74001/mine.txt", "kesto/mine.txt"}));
    EXPECT_EQ(kesto::test::read_file(new_dir / "74001" / "mine.txt"), "mine too");
    expect_store_files(user_dir("74001"), "74001");
    EXPECT_EQ(model_instance()->user_id(), "74001");
    EXPECT_TRUE(has_data("a"));
    fs::permissions(data_.path() / "74001" / "unreadable", fs::perms::owner_all);
}

}  // namespace
