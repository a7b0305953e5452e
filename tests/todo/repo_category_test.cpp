#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>
#include <string>

#include "base/date_time.h"
#include "tests/todo/todo_test_util.h"
#include "todo/repo_category.h"
#include "tests/support/model_settings.h"

namespace {

using namespace todo_test;

// Members are built top down and destroyed bottom up: `log` and `dir` stand before `db` asks for
// user_data_dir(), and outlive `db` and `repo`. Keep this order when adding members.
class RepoCategoryTest : public ::testing::Test {
protected:
    LogCapture log;
    UserDataDir dir;
    std::shared_ptr<TodoDB> db = std::make_shared<TodoDB>(kesto::test::user_data_dir(), "u");
    RepoCategory repo{db};

    void expect_status(int code, const std::string& message) {
        EXPECT_EQ(repo.code(), code);
        EXPECT_EQ(repo.message(), message);
    }
    // Reads the row past the repository. An unknown id fails the test but does not stop it; the
    // caller then gets a default-made folder, so later mismatches may follow from that first one.
    TodoFolderObj stored(const std::string& id) {
        TodoFolderObj f;
        EXPECT_TRUE(db->find_folder(id, f)) << id;
        return f;
    }
};

TEST_F(RepoCategoryTest, CreateByLocal) {
    TodoFolderObj out;
    EXPECT_FALSE(repo.create_by_local("", out));
    expect_status(903042, "错误的参数");
    // The refused call stored nothing: a new database already holds two folders.
    EXPECT_EQ(db->find_all_folders(false).size(), 2u);

    // Taken before the call, so the lower bound on create_time holds even when the clock moves on
    // during it.
    const int64_t before = DateTime::now().to_time_t();
    ASSERT_TRUE(repo.create_by_local("Work", out));
    expect_status(0, "OK");
    EXPECT_TRUE(std::regex_match(out.id, std::regex("[0-9a-f]{32}"))) << out.id;
    EXPECT_EQ(out.name, "Work");
    // A local creation starts as modified with usn 0; a remote one, tested below, is stored
    // unmodified and keeps the usn it came with.
    EXPECT_TRUE(out.modified);
    EXPECT_FALSE(out.deleted);
    EXPECT_EQ(out.usn, 0);
    EXPECT_EQ(out.create_time, out.modify_time);
    EXPECT_GE(out.create_time, before);
    // Comparing the JSON checks in one step that the returned folder and the stored row agree in
    // what to_json writes.
    EXPECT_EQ(stored(out.id).to_json(), out.to_json());

    // Local folders may share a name.
    TodoFolderObj twin;
    EXPECT_TRUE(repo.create_by_local("Work", twin));
    EXPECT_NE(twin.id, out.id);
}

TEST_F(RepoCategoryTest, CreateByRemote) {
    TodoFolderObj local;
    ASSERT_TRUE(repo.create_by_local("Work", local));

    TodoFolderObj remote = make_folder("r1", "Work");
    // Set on purpose: the false expected further down then shows that the repository clears the
    // flag and does not just copy it.
    remote.modified = true;
    remote.usn = 42;
    TodoFolderObj out;
    EXPECT_FALSE(repo.create_by_remote(remote, out));
    expect_status(903078, "已存在同名分类");
    const auto logged = log.matching("RepoCategory::create_by_remote: 已存在同名目录Work");
    ASSERT_EQ(logged.size(), 1u);
    // With position 0, rfind can match only at the start, so this is a test for the prefix.
    EXPECT_EQ(logged[0].rfind("(error)", 0), 0u);

    // Once the other folder is deleted the name is free; the folder is stored unmodified.
    local.deleted = true;
    ASSERT_TRUE(repo.update(local));
    ASSERT_TRUE(repo.create_by_remote(remote, out));
    expect_status(0, "OK");
    EXPECT_FALSE(out.modified);
    EXPECT_EQ(out.usn, 42);
    EXPECT_FALSE(stored("r1").modified);
    // The creation time is the one the remote folder brought along, not the time of this call.
    EXPECT_EQ(stored("r1").create_time, 1700000000);
}

TEST_F(RepoCategoryTest, SoftDeleteRules) {
    struct Case {
        const char* id;
        int code;
        const char* message;
        const char* log_text;
    };
    // Three ways to fail: the two system ids are refused by rule, "nobody" is missed in the
    // look-up, and the empty id raises a database error whose text becomes the message.
    const Case cases[] = {
        {"0000000000000001", 903046, "无法删除系统分类",
         "RepoCategory::soft_delete: 删除待办分类:[0000000000000001]失败，因为它是一个系统目录。"},
        {"0000000000000000", 903046, "无法删除系统分类",
         "RepoCategory::soft_delete: 删除待办分类:[0000000000000000]失败，因为它是一个系统目录。"},
        {"nobody", 903044, "待办分类未找到，无法删除。",
         "RepoCategory::soft_delete: 删除待办分类:[nobody]失败，未能在数据库中找到它。"},
        {"", 4, "TODO_DB_ERR_INVALID_PARAM[4]: Invalid param",
         "RepoCategory::soft_delete: Category::soft_delete发生异常:TODO_DB_ERR_INVALID_PARAM[4]: Invalid param"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Json::Value ids(Json::arrayValue);
        EXPECT_FALSE(repo.soft_delete(c.id, ids));
        expect_status(c.code, c.message);
        // The log grows over the whole loop; one match per case works because no two cases expect
        // the same text.
        EXPECT_EQ(log.matching(c.log_text).size(), 1u);
        EXPECT_EQ(ids.size(), 0u);
    }
    EXPECT_FALSE(stored("0000000000000001").deleted);
}

TEST_F(RepoCategoryTest, SoftDeleteBinsTheUndeletedTodos) {
    TodoFolderObj folder;
    ASSERT_TRUE(repo.create_by_local("Work", folder));
    db->insert_todo(make_todo("a", "a", folder.id));
    db->insert_todo(make_todo("b", "b", folder.id));
    // Already deleted, so the folder's deletion must pass it by: it stays out of `ids` and keeps
    // its parent.
    TodoObj gone = make_todo("c", "c", folder.id);
    gone.deleted = true;
    db->insert_todo(gone);
    db->insert_todo(make_todo("d", "d", TODO_DEFAULT_FOLDER_ID));

    Json::Value ids(Json::arrayValue);
    ids.append("already");
    const int64_t before = DateTime::now().to_time_t();
    ASSERT_TRUE(repo.soft_delete(folder.id, ids));
    expect_status(0, "OK");
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0].asString(), "already");
    // The order of the moved ids is not part of the rule, hence the set.
    std::set<std::string> moved{ids[1].asString(), ids[2].asString()};
    EXPECT_EQ(moved, (std::set<std::string>{"a", "b"}));

    for (const char* id : {"a", "b"}) {
        TodoObj t;
        ASSERT_TRUE(db->find_todo(id, t));
        EXPECT_EQ(t.parent_id, TODO_RECYCLE_BIN_ID);
        EXPECT_EQ(t.del_parent_id, TODO_DEFAULT_FOLDER_ID);
        EXPECT_TRUE(t.modified);
        EXPECT_GE(t.modify_time, before);
    }
    TodoObj c;
    ASSERT_TRUE(db->find_todo("c", c));
    EXPECT_EQ(c.parent_id, folder.id);
    TodoObj d;
    ASSERT_TRUE(db->find_todo("d", d));
    EXPECT_EQ(d.parent_id, TODO_DEFAULT_FOLDER_ID);

    const TodoFolderObj after = stored(folder.id);
    EXPECT_TRUE(after.deleted);
    EXPECT_TRUE(after.modified);
    EXPECT_GE(after.modify_time, before);
}

TEST_F(RepoCategoryTest, RenameRules) {
    TodoFolderObj work, home, old;
    ASSERT_TRUE(repo.create_by_local("Work", work));
    ASSERT_TRUE(repo.create_by_local("Home", home));
    ASSERT_TRUE(repo.create_by_local("Old", old));
    old.deleted = true;
    ASSERT_TRUE(repo.update(old));

    struct Case {
        std::string id;
        std::string name;
        int code;
        const char* message;
    };
    // The cases run in order on the same rows, and a success changes what follows: `work` must
    // still be called "Work" for the same-name case and `home` "Home" for the clash, so their
    // successful renames come last. "Old" is free because its folder is deleted.
    const Case cases[] = {
        {work.id, "", 903042, "重命名时发现无效的参数，新名字为空"},
        {"nobody", "X", 903044, "未找到与ID相符的分类"},
        {"", "X", 903044, "未找到与ID相符的分类"},
        {work.id, "Work", 903042, "重命名时发现无效的参数，目标与源同名"},
        {work.id, "Home", 903043, "已有与目标同名的对象"},
        {work.id, "Old", 0, "OK"},
        {home.id, "name", 0, "OK"},  // a column's name is a name like any other
        {TODO_RECYCLE_BIN_ID, "Bin", 0, "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " -> " + c.name);
        TodoFolderObj out;
        EXPECT_EQ(repo.rename(c.id, c.name, out, false), c.code == 0);
        expect_status(c.code, c.message);
        if (c.code == 0) {
            EXPECT_EQ(out.name, c.name);
            EXPECT_EQ(stored(c.id).name, c.name);
            EXPECT_TRUE(stored(c.id).modified);
        }
    }
    // The empty id failed inside the look-up, which logged it under its own name.
    EXPECT_EQ(log.matching("RepoCategory::find_one: Category::find_one发生异常:TODO_DB_ERR_INVALID_PARAM[4]: Invalid param").size(), 1u);
}

TEST_F(RepoCategoryTest, RenameFromSyncKeepsTheBookkeeping) {
    TodoFolderObj f = make_folder("f", "A");
    // A time long past, which no call could set from the clock, so both "kept" and "renewed" can
    // be told apart.
    f.modify_time = 1234;
    db->insert_folder(f);
    TodoFolderObj out;
    // The last argument marks a rename that comes from sync: the name changes, while the modified
    // flag and time stay.
    ASSERT_TRUE(repo.rename("f", "B", out, true));
    EXPECT_FALSE(stored("f").modified);
    EXPECT_EQ(stored("f").modify_time, 1234);
    EXPECT_EQ(out.to_json(), stored("f").to_json());

    ASSERT_TRUE(repo.rename("f", "C", out, false));
    EXPECT_TRUE(stored("f").modified);
    EXPECT_GT(stored("f").modify_time, 1234);
}

TEST_F(RepoCategoryTest, PassThroughOperations) {
    TodoFolderObj out;
    // A miss is no error: the result is false but the status stays OK.
    EXPECT_FALSE(repo.find_one("nobody", out));
    expect_status(0, "OK");
    EXPECT_TRUE(repo.find_one(TODO_DEFAULT_FOLDER_ID, out));
    EXPECT_EQ(out.name, "默认待办");

    EXPECT_TRUE(repo.did_name_exist("回收站", true));
    // False here means the query failed, not that the name is free; only the status tells the two
    // apart.
    EXPECT_FALSE(repo.did_name_exist("", true));
    expect_status(4, "TODO_DB_ERR_INVALID_PARAM[4]: Invalid param");
    const auto logged = log.matching(
        "RepoCategory::did_name_exist: Category::did_name_exist发生异常:TODO_DB_ERR_INVALID_PARAM[4]: Invalid param");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].rfind("(error)", 0), 0u);
    EXPECT_NE(logged[0].find("[Common]"), std::string::npos);

    // A success after a failure reads OK again.
    EXPECT_EQ(repo.find_all(true).size(), 2u);
    expect_status(0, "OK");

    TodoFolderObj invalid;
    EXPECT_FALSE(repo.update(invalid));
    expect_status(3, "TODO_DB_ERR_INVALID_DATA[3]: Invalid data");

    EXPECT_TRUE(repo.set_top(TODO_DEFAULT_FOLDER_ID, true));
    EXPECT_TRUE(stored(TODO_DEFAULT_FOLDER_ID).is_top);
    EXPECT_FALSE(repo.set_top("nobody", true));
    expect_status(903044, "未找到与ID相符的分类");

    // No rule protects the system folders from a hard delete.
    EXPECT_TRUE(repo.hard_delete(TODO_DEFAULT_FOLDER_ID));
    EXPECT_FALSE(repo.find_one(TODO_DEFAULT_FOLDER_ID, out));
    EXPECT_FALSE(repo.hard_delete(""));
    expect_status(4, "TODO_DB_ERR_INVALID_PARAM[4]: 无效的参数。");
}

TEST_F(RepoCategoryTest, SqliteFailureBecomesTheStatus) {
    // Breaks the connection's schema under the repository, so the next query fails inside SQLite
    // itself.
    db->connection().execute("DROP TABLE todo_folder");
    // A failed listing looks like an empty one; callers have to read the code to know.
    EXPECT_TRUE(repo.find_all(false).empty());
    EXPECT_EQ(repo.code(), 1);
    // Only the start is compared, since the rest is SQLite's own wording.
    EXPECT_EQ(repo.message().rfind("SQLITE_ERROR[1]: ", 0), 0u) << repo.message();
    EXPECT_EQ(log.matching("RepoCategory::find_all: Category::find_all发生异常:SQLITE_ERROR[1]").size(), 1u);
    TodoFolderObj out;
    EXPECT_FALSE(repo.create_by_local("x", out));
    EXPECT_EQ(repo.code(), 1);
}

}  // namespace
