#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/todo/todo_test_util.h"
#include "todo/repo_tags.h"
#include "todo/repo_templates.h"
#include "tests/support/model_settings.h"

namespace {

using namespace todo_test;

// `log` and `dir` come first so that they exist before `db` is opened and outlive it; both
// repositories share that one database.
class RepoTagsTest : public ::testing::Test {
protected:
    LogCapture log;
    UserDataDir dir;
    std::shared_ptr<TodoDB> db = std::make_shared<TodoDB>(kesto::test::user_data_dir(), "u");
    RepoTags tags{db};
    RepoTemplates templates{db};

    KestoTagObj stored_tag(const std::string& id) {
        KestoTagObj t;
        EXPECT_TRUE(db->find_tag(id, t)) << id;
        return t;
    }
    TodoTemplateObj stored_template(const std::string& id) {
        TodoTemplateObj t;
        EXPECT_TRUE(db->find_template(id, t)) << id;
        return t;
    }
};

// A macro serves both repository types and reports a failure at the line of the test that used it.
// The do/while makes it a single statement; `repo` is evaluated twice, so pass a plain object, not
// a call.
#define EXPECT_STATUS(repo, c, m)         \
    do {                                  \
        EXPECT_EQ((repo).code(), (c));    \
        EXPECT_EQ((repo).message(), (m)); \
    } while (0)

// ---------------------------------------------------------------------------------------------
// Tags

TEST_F(RepoTagsTest, CreateTagByLocal) {
    KestoTagObj out;
    EXPECT_FALSE(tags.create_by_local("", out));
    EXPECT_STATUS(tags, 903042, "参数错误，标签名不能为空。");

    ASSERT_TRUE(tags.create_by_local("urgent", out));
    EXPECT_STATUS(tags, 0, "OK");
    EXPECT_TRUE(std::regex_match(out.id, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(out.usn, 0);
    EXPECT_TRUE(out.modified);
    EXPECT_FALSE(out.deleted);
    // A new tag gets one moment for all three times.
    EXPECT_EQ(out.last_use_time, out.create_time);
    EXPECT_EQ(out.modify_time, out.create_time);
    EXPECT_GT(out.create_time, 1700000000);
    EXPECT_EQ(stored_tag(out.id).to_json(), out.to_json());

    KestoTagObj twin;
    // The name test sees the tag stored just before; the refusal comes from the repository's rule,
    // with its own code.
    EXPECT_FALSE(tags.create_by_local("urgent", twin));
    EXPECT_STATUS(tags, 903047, "同名标签已经存在");

    // Column names and quotes are names like any other.
    for (const char* name : {"name", "deleted", "Tom's", "a \"b\""}) {
        // In SQL text put together by hand, the quote in Tom's would end the string early, and a
        // word such as name could be read as a column. The stored name has to come back unchanged.
        SCOPED_TRACE(name);
        EXPECT_TRUE(tags.create_by_local(name, twin));
        EXPECT_EQ(stored_tag(twin.id).name, name);
    }
}

TEST_F(RepoTagsTest, DeletedTagDoesNotBlockItsNameAndLookupWarns) {
    KestoTagObj first, second, out;
    ASSERT_TRUE(tags.create_by_local("work", first));
    ASSERT_TRUE(tags.soft_delete(first.id, false));
    ASSERT_TRUE(tags.create_by_local("work", second));

    // With true, deleted tags are left out: only `second` matches, so the id is certain and no
    // warning is due.
    ASSERT_TRUE(tags.find_one_with_name("work", out, true));
    EXPECT_EQ(out.id, second.id);
    EXPECT_TRUE(log.matching("不唯一").empty());

    // With false, both rows called "work" match. Which one is returned is left open, so the test
    // looks at the name and not the id.
    ASSERT_TRUE(tags.find_one_with_name("work", out, false));
    EXPECT_EQ(out.name, "work");
    const auto warned = log.matching(
        "RepoTags::find_one_with_name: 警告！数据库中标签名[work]不唯一可能会造成不好的影响，请注意检查！");
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].rfind("(warn)", 0), 0u);

    EXPECT_FALSE(tags.find_one_with_name("none", out, false));
    EXPECT_STATUS(tags, 0, "OK");
}

TEST_F(RepoTagsTest, SoftDeleteSetsModifiedToTheSyncFlag) {
    db->insert_tag(make_tag("a", "A"));
    db->insert_tag(make_tag("b", "B"));
    // The flag is written to `modified` as given: true for "a", false for "b". The modify time
    // stays as it was planted.
    ASSERT_TRUE(tags.soft_delete("a", true));
    EXPECT_TRUE(stored_tag("a").deleted);
    EXPECT_TRUE(stored_tag("a").modified);
    EXPECT_EQ(stored_tag("a").modify_time, 1700000000);
    ASSERT_TRUE(tags.soft_delete("b", false));
    EXPECT_TRUE(stored_tag("b").deleted);
    EXPECT_FALSE(stored_tag("b").modified);

    EXPECT_FALSE(tags.soft_delete("nobody", false));
    EXPECT_STATUS(tags, 903048, "未能找到标签。");
    EXPECT_EQ(log.matching("RepoTags::soft_delete: 删除Tag:[nobody]失败，未能在数据库中找到它。").size(), 1u);

    // Every tag with its own deleted value.
    const auto all = tags.find_all(false);
    // Both tags are deleted by now, yet find_all(false) still lists them; find_all(true) leaves
    // them out.
    ASSERT_EQ(all.size(), 2u);
    for (const auto& t : all) EXPECT_TRUE(t.deleted) << t.id;
    EXPECT_TRUE(tags.find_all(true).empty());
}

TEST_F(RepoTagsTest, TagPassThroughs) {
    // Made with the id "R" but looked up below as "r", which is also the id that the keyword
    // search returns.
    KestoTagObj remote = make_tag("R", "Remote");
    remote.modified = true;
    KestoTagObj out;
    ASSERT_TRUE(tags.create_by_remote(remote, out));
    EXPECT_FALSE(out.modified);
    EXPECT_FALSE(stored_tag("r").modified);
    ASSERT_TRUE(tags.create_by_remote(make_tag("s", "Remote"), out));  // a repeated name is accepted

    EXPECT_TRUE(tags.did_name_exist("Remote", true));
    EXPECT_FALSE(tags.did_name_exist("", true));
    EXPECT_STATUS(tags, 4, "TODO_DB_ERR_INVALID_PARAM[4]: Invalid param");
    EXPECT_EQ(log.matching("RepoTags::did_name_exist: tags::did_name_exist发生异常:TODO_DB_ERR_INVALID_PARAM[4]: Invalid param").size(), 1u);

    // Also refills `out`, which the creation of "s" had overwritten, for the update further down.
    EXPECT_TRUE(tags.find_one("r", out));
    // A miss leaves `out` as it was: the update below still works on the tag "r".
    EXPECT_FALSE(tags.find_one("nobody", out));
    EXPECT_STATUS(tags, 0, "OK");

    out.name = "Renamed";
    EXPECT_TRUE(tags.update(out));
    EXPECT_EQ(stored_tag("r").name, "Renamed");
    EXPECT_FALSE(tags.update(KestoTagObj()));
    EXPECT_STATUS(tags, 3, "TODO_DB_ERR_INVALID_DATA[3]: Invalid data");

    // Starts with one empty tag, so an appending search would end with 2 entries. "name" occurs in
    // "Renamed" but not in "Remote", which leaves 1.
    std::vector<KestoTagObj> found{KestoTagObj()};
    EXPECT_TRUE(tags.find_key_word_in_title("name", found));
    ASSERT_EQ(found.size(), 1u);  // replaced, not appended
    EXPECT_EQ(found[0].id, "r");
    EXPECT_FALSE(tags.find_key_word_in_title("", found));
    EXPECT_STATUS(tags, 4, "TODO_DB_ERR_INVALID_PARAM[4]: invalid param");
    // The failed search did not touch the earlier result.
    EXPECT_EQ(found.size(), 1u);

    EXPECT_TRUE(tags.hard_delete("r"));
    EXPECT_FALSE(tags.find_one("r", out));
    EXPECT_FALSE(tags.hard_delete(""));
    EXPECT_STATUS(tags, 4, "TODO_DB_ERR_INVALID_PARAM[4]: invalid param");
}

// A failed name test logs itself; the creation goes on and reports its own outcome.
TEST_F(RepoTagsTest, FailingNameTestDoesNotStopTheCreation) {
    // Without the table both steps fail: the name test logs its error and answers false, then the
    // insert fails too. The two log lines show that both ran, and code 1 is what the creation
    // reports.
    db->connection().execute("DROP TABLE todo_tags");
    KestoTagObj out;
    EXPECT_FALSE(tags.create_by_local("x", out));
    EXPECT_EQ(tags.code(), 1);
    EXPECT_EQ(log.matching("RepoTags::did_name_exist: tags::did_name_exist发生异常:SQLITE_ERROR[1]").size(), 1u);
    EXPECT_EQ(log.matching("RepoTags::create_by_local: tags::create_by_local发生异常:SQLITE_ERROR[1]").size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Templates

TEST_F(RepoTagsTest, CreateTemplates) {
    TodoTemplateObj out;
    EXPECT_FALSE(templates.create_by_local("", "c", {}, out));
    EXPECT_STATUS(templates, 903042, "无效的参数，模板名字为空");

    // Nothing was stored under "g1" or "missing" in this test; the creation succeeds all the same.
    ASSERT_TRUE(templates.create_by_local("Plan", "body", {"g1", "missing"}, out));
    EXPECT_STATUS(templates, 0, "OK");
    EXPECT_TRUE(std::regex_match(out.id, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(out.usn, 0);
    // Templates track sync the other way round from tags: a local one starts with `synced` false,
    // where a tag starts with `modified` true.
    EXPECT_FALSE(out.synced);
    EXPECT_FALSE(out.deleted);
    EXPECT_EQ(stored_template(out.id).to_json(), out.to_json());
    TodoTemplateObj twin;
    ASSERT_TRUE(templates.create_by_local("Plan", "other", {}, twin));  // names may repeat

    TodoTemplateObj remote = make_template("rt", "Remote");
    // Set to false so that the true expected below must come from the repository.
    remote.synced = false;
    ASSERT_TRUE(templates.create_by_remote(remote, out));
    EXPECT_TRUE(out.synced);
    EXPECT_TRUE(stored_template("rt").synced);
}

TEST_F(RepoTagsTest, TemplateRulesAndLookups) {
    // The repository itself refuses the empty name here, with its own code; the tag repository
    // passes it on and reports the database's code 4.
    EXPECT_FALSE(templates.did_name_exist("", true));
    EXPECT_STATUS(templates, 903042, "invalid param");
    EXPECT_TRUE(log.records().empty());  // refused before any query

    db->insert_template(make_template("a", "Plan"));
    db->insert_template(make_template("b", "Plan"));
    TodoTemplateObj out;
    // Neither template is deleted, so even with true two rows match and the warning is logged.
    ASSERT_TRUE(templates.find_one_with_name("Plan", out, true));
    EXPECT_EQ(out.name, "Plan");
    EXPECT_EQ(log.matching("RepoTemplates::find_one_with_name: 警告！数据库中模板名[Plan]不唯一可能会造成不好的影响，请注意检查！").size(), 1u);
    EXPECT_FALSE(templates.find_one_with_name("none", out, true));
    EXPECT_STATUS(templates, 0, "OK");
    // Unlike did_name_exist, this look-up lets the empty name reach the database.
    EXPECT_FALSE(templates.find_one_with_name("", out, true));
    EXPECT_STATUS(templates, 4, "TODO_DB_ERR_INVALID_PARAM[4]: invalid param");

    // soft_delete: synced takes the flag; an unknown id is a miss and logs nothing.
    const size_t records = log.records().size();
    EXPECT_FALSE(templates.soft_delete("nobody", true));
    EXPECT_STATUS(templates, 903049, "模板不存在");
    // Compared with the count from just before the call, as the look-ups above have logged
    // already.
    EXPECT_EQ(log.records().size(), records);
    ASSERT_TRUE(templates.soft_delete("a", true));
    EXPECT_TRUE(stored_template("a").deleted);
    EXPECT_TRUE(stored_template("a").synced);
    ASSERT_TRUE(templates.soft_delete("b", false));
    EXPECT_FALSE(stored_template("b").synced);

    // Both "Plan" templates are deleted now: false still counts them, true does not.
    EXPECT_TRUE(templates.did_name_exist("Plan", false));
    EXPECT_FALSE(templates.did_name_exist("Plan", true));
    EXPECT_EQ(templates.find_all(false).size(), 2u);
    EXPECT_TRUE(templates.find_all(true).empty());
    // find_one also returns a deleted template. The miss after it leaves `out` alone, so the
    // update below writes to "a".
    EXPECT_TRUE(templates.find_one("a", out));
    EXPECT_FALSE(templates.find_one("zz", out));

    out.content = "new";
    EXPECT_TRUE(templates.update(out));
    EXPECT_EQ(stored_template("a").content, "new");
    EXPECT_FALSE(templates.update(TodoTemplateObj()));
    EXPECT_STATUS(templates, 3, "TODO_DB_ERR_INVALID_DATA[3]: Invalid data");
    EXPECT_EQ(log.matching("RepoTemplates::update: Templates::update发生异常:TODO_DB_ERR_INVALID_DATA[3]: Invalid data").size(), 1u);

    EXPECT_TRUE(templates.hard_delete("a"));
    // After a soft delete find_one still found this row; after the hard delete it is gone.
    EXPECT_FALSE(templates.find_one("a", out));
    EXPECT_FALSE(templates.hard_delete(""));
    EXPECT_STATUS(templates, 4, "TODO_DB_ERR_INVALID_PARAM[4]: invalid param");
}

}  // namespace
