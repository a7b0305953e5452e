#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/date_time.h"
#include "storage/model_helpers.h"
#include "tests/todo/todo_test_util.h"
#include "todo/repo_todo_item.h"
#include "tests/support/model_settings.h"

namespace {

using namespace todo_test;

// MoveTo spells this id out as 0000000000000001 in its expected parents, because those fields are
// plain C strings. A change of the constant has to be carried over there by hand.
const std::string kBin = TODO_RECYCLE_BIN_ID;
const std::string kDefault = TODO_DEFAULT_FOLDER_ID;

// Gives each test a fresh store with two usable folders, tags and one usable template, plus one
// row of each kind that exists but is flagged deleted (fdel, gdel, pdel). The flagged rows
// separate "no such row" from "row marked deleted", which the repo does not treat alike
// everywhere.
class RepoTodoItemTest : public ::testing::Test {
protected:
    // The rows go in through db and not through the repo, so no repo status or log line exists
    // when a test body starts.
    void SetUp() override {
        db->insert_folder(make_folder("f1", "Work"));
        db->insert_folder(make_folder("f2", "Home"));
        TodoFolderObj gone = make_folder("fdel", "Gone");
        gone.deleted = true;
        db->insert_folder(gone);
        db->insert_tag(make_tag("g1", "one"));
        db->insert_tag(make_tag("g2", "two"));
        KestoTagObj gdel = make_tag("gdel", "gone");
        gdel.deleted = true;
        db->insert_tag(gdel);
        db->insert_template(make_template("p1", "Plan"));
        TodoTemplateObj pdel = make_template("pdel", "Gone");
        pdel.deleted = true;
        db->insert_template(pdel);
    }

    // A to-do in `folder`; `binned_from` puts it into the bin with that former folder.
    void add(const std::string& id, const std::string& folder = "f1", bool deleted = false,
             const std::string& binned_from = "") {
        // The id doubles as the name, and make_todo leaves the row unmodified with modify_time
        // 1700000000, the two values expect_untouched relies on.
        TodoObj t = make_todo(id, id, folder);
        t.deleted = deleted;
        // A former folder overrides `folder`: the row lands in the bin whatever was passed. To get
        // a binned to-do without a former folder, pass kBin as the folder and leave binned_from
        // empty, as the "lost" row does.
        if (!binned_from.empty()) {
            t.parent_id = kBin;
            t.del_parent_id = binned_from;
        }
        db->insert_todo(t);
    }
    TodoObj stored(const std::string& id) {
        TodoObj t;
        EXPECT_TRUE(db->find_todo(id, t)) << id;
        return t;
    }
    // The status belongs to the latest repo operation of the calling thread, so this has to follow
    // the call it judges before another repo call replaces it.
    void expect_status(int code, const std::string& message) {
        EXPECT_EQ(repo.code(), code);
        EXPECT_EQ(repo.message(), message);
    }
    // Still as make_todo wrote it (no local change recorded).
    void expect_untouched(const std::string& id) {
        // Both marks are checked because a local change sets the flag and moves the time together;
        // a write that altered just one of them would still be caught.
        const TodoObj t = stored(id);
        EXPECT_FALSE(t.modified) << id;
        EXPECT_EQ(t.modify_time, 1700000000) << id;
    }
    // `since` is taken before the change. Times are whole seconds, so a change within the same
    // second gives an equal value, hence "greater or equal".
    void expect_local_change(const std::string& id, int64_t since) {
        const TodoObj t = stored(id);
        EXPECT_TRUE(t.modified) << id;
        EXPECT_GE(t.modify_time, since) << id;
    }

    // Members are built from top to bottom and destroyed in reverse: the log capture and the
    // directory exist before db opens its file, and outlive both db and repo. Keep db above repo
    // as well, since repo is built from it.
    LogCapture log;
    UserDataDir dir;
    std::shared_ptr<TodoDB> db = std::make_shared<TodoDB>(kesto::test::user_data_dir(), "u");
    RepoTodoItem repo{db};
};

// ---------------------------------------------------------------------------------------------
// Creation

TEST_F(RepoTodoItemTest, NewTodoDefaults) {
    TodoObj out;
    // Taken before the call so that create_time has a lower bound; the two may be equal when both
    // fall in one second.
    const int64_t before = DateTime::now().to_time_t();
    ASSERT_TRUE(repo.create_by_local("Buy milk", "f1", "", {}, "一二三", out));
    expect_status(0, "OK");
    EXPECT_TRUE(std::regex_match(out.id, std::regex("[0-9a-f]{32}"))) << out.id;
    EXPECT_EQ(out.name, "Buy milk");
    EXPECT_EQ(out.parent_id, "f1");
    EXPECT_EQ(out.template_, "");
    EXPECT_TRUE(out.tags.empty());
    EXPECT_EQ(out.content, "一二三");
    EXPECT_EQ(out.resources, "[]");
    EXPECT_FALSE(out.deleted);
    EXPECT_EQ(out.del_parent_id, "");
    EXPECT_EQ(out.priority, 3);
    EXPECT_GE(out.create_time, before);
    EXPECT_EQ(out.modify_time, out.create_time);
    // A new to-do is due one hour after its creation: create_time 1700000000 would give end_time
    // 1700003600.
    EXPECT_EQ(out.end_time, out.create_time + 3600);
    EXPECT_EQ(out.notice_time, 0);
    EXPECT_EQ(out.notice_interval, -1);
    EXPECT_EQ(out.usn, 0);
    EXPECT_TRUE(out.modified);
    EXPECT_EQ(out.end_time_range_start, 0);
    EXPECT_EQ(out.end_time_range_end, 0);
    EXPECT_EQ(out.completion, 0);
    EXPECT_FALSE(out.is_top);
    EXPECT_EQ(out.top_time, 0);
    EXPECT_EQ(out.size, 9);  // bytes of the UTF-8 content
    EXPECT_EQ(out.content_words, 0);
    EXPECT_EQ(out.finish_time, "");
    // Comparing the JSON of both objects checks that the returned object and the stored row agree
    // in whatever fields to_json writes, without listing them again here.
    EXPECT_EQ(stored(out.id).to_json(), out.to_json());

    ASSERT_TRUE(repo.create_by_local("Tagged", "f1", "p1", {"g1", "g2"}, "", out));
    EXPECT_EQ(stored(out.id).tags, (std::vector<std::string>{"g1", "g2"}));
    EXPECT_EQ(stored(out.id).template_, "p1");
}

TEST_F(RepoTodoItemTest, CreateRules) {
    // Several cases break two rules on purpose. With folder "nofolder", template "nope" and tag
    // "nope" the expected 903044 shows that the folder is checked before the template, and "pdel"
    // with tag "nope" shows the template is checked before the tags.
    struct Case {
        const char* name;
        std::string todo_name, folder, tmpl;
        std::vector<std::string> tags;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"empty name", "", "f1", "", {}, 903042, "无效的参数"},
        {"empty folder", "n", "", "", {}, 903042, "无效的参数"},
        {"missing folder", "n", "nofolder", "", {}, 903044, "未能找到此待办指定的分类ID对应的分类对象"},
        {"deleted folder", "n", "fdel", "", {}, 903044, "未能找到此待办指定的分类ID对应的分类对象"},
        {"folder before template", "n", "nofolder", "nope", {"nope"}, 903044, "未能找到此待办指定的分类ID对应的分类对象"},
        {"missing template", "n", "f1", "nope", {}, 903049, "模板不存在"},
        {"deleted template", "n", "f1", "pdel", {}, 903049, "模板不存在"},
        {"template before tags", "n", "f1", "pdel", {"nope"}, 903049, "模板不存在"},
        {"missing tag", "n", "f1", "", {"g1", "nope"}, 903048, "标签不存在"},
        {"deleted tag", "n", "f1", "p1", {"gdel", "g1"}, 903048, "标签不存在"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TodoObj out;
        EXPECT_FALSE(repo.create_by_local(c.todo_name, c.folder, c.tmpl, c.tags, "x", out));
        expect_status(c.code, c.message);
    }
    // An empty folder id with the flag off lists the whole table, deleted rows included, so this
    // proves that no refused creation left a row behind.
    EXPECT_TRUE(db->find_all_todos("", false).empty());
    EXPECT_TRUE(log.records().empty());  // rule failures are not logged
}

TEST_F(RepoTodoItemTest, CreateIntoTheBinAndRestore) {
    TodoObj out;
    // The bin is accepted as a target folder, but no former folder is recorded. The restore below
    // therefore has nowhere to go back to and falls back to the default folder.
    ASSERT_TRUE(repo.create_by_local("n", kBin, "", {}, "", out));
    EXPECT_EQ(stored(out.id).parent_id, kBin);
    EXPECT_EQ(stored(out.id).del_parent_id, "");
    ASSERT_TRUE(repo.recycle_from_trash_box(out.id));
    EXPECT_EQ(stored(out.id).parent_id, kDefault);
}

TEST_F(RepoTodoItemTest, CreateByRemoteStoresAsGiven) {
    // The folder, template and tag named here have no rows. Data from the server is stored without
    // the checks create_by_local makes, because the things it refers to may arrive later or not at
    // all.
    TodoObj remote = make_todo("R1", "remote", "no-such-folder");
    remote.modified = true;
    remote.usn = 77;
    remote.template_ = "no-such-template";
    remote.tags = {"no-such-tag"};
    TodoObj out;
    ASSERT_TRUE(repo.create_by_remote(remote, out));
    // The incoming flag was true. It is cleared because a row just received holds no local change
    // waiting to be sent, while usn and modify_time keep the server's values.
    EXPECT_FALSE(out.modified);
    const TodoObj back = stored("r1");
    EXPECT_FALSE(back.modified);
    EXPECT_EQ(back.usn, 77);
    EXPECT_EQ(back.parent_id, "no-such-folder");
    EXPECT_EQ(back.modify_time, 1700000000);

    EXPECT_FALSE(repo.create_by_remote(remote, out));  // the same id again
    EXPECT_EQ(repo.code(), 19);
    // rfind with position 0 can match at the start alone, so this is a prefix test; the text
    // SQLite adds after the code is left open.
    EXPECT_EQ(repo.message().rfind("SQLITE_CONSTRAINT[19]: ", 0), 0u) << repo.message();
    EXPECT_EQ(log.matching("RepoTodoItem::create_by_remote: TodoItem::create_by_remote发生异常:SQLITE_CONSTRAINT[19]").size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Deletion and renaming

TEST_F(RepoTodoItemTest, SoftDeleteAndSyncFlag) {
    add("a");
    add("b");
    const int64_t before = DateTime::now().to_time_t();
    // The second argument says the deletion comes from a sync. With true the row is flagged
    // deleted but keeps modified and modify_time; with false, as for "b" below, it is marked as a
    // local change too.
    ASSERT_TRUE(repo.soft_delete("a", true));
    EXPECT_TRUE(stored("a").deleted);
    expect_untouched("a");
    EXPECT_EQ(stored("a").parent_id, "f1");
    ASSERT_TRUE(repo.soft_delete("b", false));
    EXPECT_TRUE(stored("b").deleted);
    expect_local_change("b", before);

    EXPECT_FALSE(repo.soft_delete("nobody", false));
    expect_status(903051, "待办不存在");
    EXPECT_TRUE(log.records().empty());

    EXPECT_TRUE(repo.hard_delete("A"));  // the stored "a"
    EXPECT_FALSE(repo.find_one("a", *std::make_unique<TodoObj>()));
    expect_status(0, "OK");
    EXPECT_FALSE(repo.hard_delete("a"));  // gone: a miss, not a deletion done
    expect_status(903051, "待办不存在");
    // The repo has no check of its own for an empty id here. The store throws, and the repo turns
    // that into code 4 and a log line, unlike the unlogged 903051 just above.
    EXPECT_FALSE(repo.hard_delete(""));
    expect_status(4, "TODO_DB_ERR_INVALID_PARAM[4]: invalid param");
    EXPECT_EQ(log.matching("RepoTodoItem::hard_delete: TodoItem::hard_delete发生异常:TODO_DB_ERR_INVALID_PARAM[4]: invalid param").size(), 1u);
}

TEST_F(RepoTodoItemTest, Rename) {
    add("a");
    add("d", "f1", true);
    add("b", kBin, false, "f1");
    const int64_t before = DateTime::now().to_time_t();
    struct Case {
        std::string id, name;
        int code;
        const char* message;
    };
    // A deleted to-do counts as not found for a rename, whereas one in the bin can be renamed. The
    // last case uses a column's name as the new text to show that it is stored as text.
    const Case cases[] = {
        {"", "x", 903042, "无效的参数"},
        {"a", "", 903042, "无效的参数"},
        {"nobody", "x", 903051, "未找到ID对应的待办对象"},
        {"d", "x", 903051, "未找到ID对应的待办对象"},
        {"b", "binned ok", 0, "OK"},
        {"a", "content", 0, "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + "/" + c.name);
        EXPECT_EQ(repo.rename(c.id, c.name, false), c.code == 0);
        expect_status(c.code, c.message);
        if (c.code == 0) {
            EXPECT_EQ(stored(c.id).name, c.name);
            expect_local_change(c.id, before);
        }
    }
    EXPECT_EQ(stored("a").content, "c");  // the name "content" did not touch the content
    add("s");
    // With the sync argument true the name changes but the local change marks stay as they were,
    // so the rename would not be sent back as a new change.
    ASSERT_TRUE(repo.rename("s", "from server", true));
    EXPECT_EQ(stored("s").name, "from server");
    expect_untouched("s");
}

// ---------------------------------------------------------------------------------------------
// Recycle bin and moves

TEST_F(RepoTodoItemTest, TrashAndRestore) {
    add("a", "f2");
    const int64_t before = DateTime::now().to_time_t();
    ASSERT_TRUE(repo.trash("a"));
    EXPECT_EQ(stored("a").parent_id, kBin);
    EXPECT_EQ(stored("a").del_parent_id, "f2");
    expect_local_change("a", before);
    ASSERT_TRUE(repo.recycle_from_trash_box("a"));
    EXPECT_EQ(stored("a").parent_id, "f2");
    EXPECT_EQ(stored("a").del_parent_id, "");

    // The former folder's row is gone: back into the default folder. A deleted folder row
    // still counts as present.
    ASSERT_TRUE(repo.trash("a"));
    // This removes the folder's row, unlike "fdel" whose row stays with its deleted flag set. The
    // difference decides where a restore puts the to-do.
    db->delete_folder("f2");
    ASSERT_TRUE(repo.recycle_from_trash_box("a"));
    EXPECT_EQ(stored("a").parent_id, kDefault);
    add("b", kBin, false, "fdel");
    ASSERT_TRUE(repo.recycle_from_trash_box("b"));
    EXPECT_EQ(stored("b").parent_id, "fdel");
}

TEST_F(RepoTodoItemTest, TrashAndRestoreRules) {
    add("a");
    add("d", "f1", true);
    add("db", kBin, true, "f1");  // deleted and in the bin
    add("b", kBin, false, "f1");
    add("loop", kBin, false, kBin);
    add("lost", kBin, false, "");
    struct Case {
        const char* op;
        std::string id;
        int code;
        const char* message;
    };
    // "db" is both deleted and binned, and both operations answer 903054, so the deleted check
    // comes before the check of the folder. "loop" names the bin as its own former folder;
    // restoring it is refused, since it would stay where it is.
    const Case cases[] = {
        {"trash", "", 903042, "无效的参数"},
        {"trash", "nobody", 903051, "未找到待办"},
        {"trash", "d", 903054, "此待办已删除，不能再将他放入垃圾箱中"},
        {"trash", "db", 903054, "此待办已删除，不能再将他放入垃圾箱中"},
        {"trash", "b", 903055, "拒绝移动到垃圾箱，因为待办已在垃圾箱中"},
        {"restore", "", 903042, "无效的参数"},
        {"restore", "nobody", 903051, "未找到待办"},
        {"restore", "db", 903054, "待办已删除"},
        {"restore", "a", 903056, "待办不在回收站中，无法回收。"},
        {"restore", "loop", 903057, "逻辑错误,恢复目录仍旧为垃圾箱"},
        {"restore", "lost", 0, "OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.id);
        const bool ok = std::string(c.op) == "trash" ? repo.trash(c.id)
                                                     : repo.recycle_from_trash_box(c.id);
        EXPECT_EQ(ok, c.code == 0);
        expect_status(c.code, c.message);
    }
    EXPECT_EQ(stored("lost").parent_id, kDefault);
    // The rows of the refused cases must keep their old time and flag. "lost" is missing from this
    // list because its restore succeeds and changes it.
    for (const char* id : {"a", "d", "db", "b", "loop"}) expect_untouched(id);
}

TEST_F(RepoTodoItemTest, MoveTo) {
    add("a", "f1");
    add("b", kBin, false, "f1");
    add("c", kBin, false, "f2");
    add("d", "f1", true);
    struct Case {
        std::string id, target;
        int code;
        const char* message;
        const char* parent_after;
    };
    // The cases share their rows and depend on this order. "a" starts in f1, moves to "no-row" and
    // then to the bin; "b" is refused twice while in the bin and then returns to f1; "d" moves to
    // f2, and the refused trash leaves it there. Reordering them would change the expected
    // parents.
    const Case cases[] = {
        {"", "f2", 903042, "无效的参数", nullptr},
        {"a", "", 903042, "无效的参数", nullptr},
        {"nobody", "f2", 903051, "需移动的源对象不存在", nullptr},
        {"a", "f1", 903053, "目标目录与源目录相同，无法移动。", "f1"},
        {"A", "F1", 903053, "目标目录与源目录相同，无法移动。", "f1"},  // the ids in any case
        {"b", kBin, 903053, "目标目录与源目录相同，无法移动。", "0000000000000001"},
        {"b", "f2", 903079, "无法将一个垃圾箱中的文件移动至除了原位置之外的地方", "0000000000000001"},
        {"B", "F1", 0, "OK", "f1"},  // back to its former folder, however spelled: a restore
        {"a", "no-row", 0, "OK", "no-row"},  // the target is not looked up
        {"a", kBin, 0, "OK", "0000000000000001"},  // to the bin: a trash
        {"d", "f2", 0, "OK", "f2"},  // deleted to-dos still move between folders
        {"d", kBin, 903054, "此待办已删除，不能再将他放入垃圾箱中", "f2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id + " -> " + c.target);
        EXPECT_EQ(repo.move_to(c.id, c.target), c.code == 0);
        expect_status(c.code, c.message);
        // Null marks cases where the parent is not looked at, such as the empty id or "nobody",
        // for which stored() would record a failure.
        if (c.parent_after) {
            EXPECT_EQ(stored(c.id).parent_id, c.parent_after);
        }
    }
    EXPECT_EQ(stored("b").del_parent_id, "");
    // Trashing records the current parent even when no such folder row exists, so the former
    // folder is "no-row" here.
    EXPECT_EQ(stored("a").del_parent_id, "no-row");
    EXPECT_TRUE(stored("d").modified);
    expect_untouched("c");
}

// ---------------------------------------------------------------------------------------------
// Attribute setters

struct Setter {
    // One setter with a fixed valid argument, the two messages in which setters differ, and a test
    // of the stored result. SetterRulesAndEffects runs the same sequence of ids through each of
    // them.
    const char* name;
    std::function<bool(RepoTodoItem&, const std::string&)> call;
    const char* id_message;
    const char* bin_message;
    std::function<void(const TodoObj&)> check;  // the field(s) after a successful call
};

TEST_F(RepoTodoItemTest, SetterRulesAndEffects) {
    // The table below keeps pointers into this string through c_str(), so it must stay unchanged
    // and be declared before the table, which is then destroyed first.
    const std::string kAttr = "垃圾箱中的待办无法修改其属性";
    // set_template takes "pdel", a template flagged deleted, although create_by_local refuses it:
    // the setter asks for an existing row alone. set_tags is stricter and refuses a deleted tag,
    // as SetterArgumentChecks shows.
    const Setter setters[] = {
        {"set_template", [](RepoTodoItem& r, const std::string& id) { return r.set_template(id, "pdel"); },
         "无效的参数", kAttr.c_str(), [](const TodoObj& t) { EXPECT_EQ(t.template_, "pdel"); }},
        {"set_tags", [](RepoTodoItem& r, const std::string& id) { return r.set_tags(id, {"g2", "g1"}); },
         "无效的参数", kAttr.c_str(),
         [](const TodoObj& t) { EXPECT_EQ(t.tags, (std::vector<std::string>{"g2", "g1"})); }},
        {"set_priority", [](RepoTodoItem& r, const std::string& id) { return r.set_priority(id, 0); },
         "无效的id参数", kAttr.c_str(), [](const TodoObj& t) { EXPECT_EQ(t.priority, 0); }},
        {"set_completion", [](RepoTodoItem& r, const std::string& id) { return r.set_completion(id, 2); },
         "无效的id参数", kAttr.c_str(),
         [](const TodoObj& t) {
             EXPECT_EQ(t.completion, 2);
             // Completion 2 leaves the finish time empty; the stamp comes with value 1.
             EXPECT_EQ(t.finish_time, "");
         }},
        {"set_notice_time", [](RepoTodoItem& r, const std::string& id) { return r.set_notice_time(id, 600); },
         "无效的id参数", kAttr.c_str(),
         [](const TodoObj& t) {
             EXPECT_EQ(t.notice_time, 600);
             EXPECT_EQ(t.notice_interval, -1);
         }},
        {"set_top", [](RepoTodoItem& r, const std::string& id) { return r.set_top(id, true); },
         "无效的id参数", "垃圾箱中的待办无法置顶",
         [](const TodoObj& t) {
             EXPECT_TRUE(t.is_top);
             // 1700000000 is the fixed time used by make_todo, so a larger value shows that the
             // clock was read at the call.
             EXPECT_GT(t.top_time, 1700000000);
         }},
        {"set_resources_ref",
         [](RepoTodoItem& r, const std::string& id) { return r.set_resources_ref(id, {"r1", "r2"}); },
         "无效的id参数", kAttr.c_str(),
         [](const TodoObj& t) { EXPECT_EQ(t.resources, resource_ids_to_json({"r1", "r2"})); }},
        {"set_content", [](RepoTodoItem& r, const std::string& id) { return r.set_content(id, "new text"); },
         "无效的id参数", "垃圾箱中的待办无法修改内容",
         [](const TodoObj& t) {
             EXPECT_EQ(t.content, "new text");
             EXPECT_EQ(t.size, 0);  // size and word count are set on their own
         }},
    };
    add("ok");
    add("del", "f1", true);
    add("bin", kBin, false, "f1");
    add("delbin", kBin, true, "f1");
    // The refused rows are reused for each setter, which works because a refusal must not alter
    // them. "delbin" expects the deleted message, so that check comes before the one for the bin.
    for (const auto& s : setters) {
        SCOPED_TRACE(s.name);
        EXPECT_FALSE(s.call(repo, ""));
        expect_status(903042, s.id_message);
        EXPECT_FALSE(s.call(repo, "nobody"));
        expect_status(903051, "待办不存在");
        EXPECT_FALSE(s.call(repo, "del"));
        expect_status(903054, "待办已删除");
        EXPECT_FALSE(s.call(repo, "delbin"));
        expect_status(903054, "待办已删除");
        EXPECT_FALSE(s.call(repo, "bin"));
        expect_status(903055, s.bin_message);
        for (const char* id : {"del", "bin", "delbin"}) expect_untouched(id);

        // Without this reset the flag left by the previous setter would still be set, and
        // expect_local_change could pass for a setter that marks nothing.
        db->update_todo(make_todo("ok", "ok"));  // fresh, unmodified
        const int64_t before = DateTime::now().to_time_t();
        EXPECT_TRUE(s.call(repo, "ok"));
        expect_status(0, "OK");
        s.check(stored("ok"));
        expect_local_change("ok", before);
    }
}

TEST_F(RepoTodoItemTest, SetterArgumentChecks) {
    add("a");
    add("bin", kBin, false, "f1");
    struct Case {
        const char* name;
        std::function<bool()> call;
        int code;
        const char* message;
    };
    // Each call breaks a rule before any write. Those naming "nobody" or "bin" expect the
    // argument's error and not the to-do's, which fixes the order: argument first, then the row.
    // The pin has no such argument check, and unpinning in the bin gets the same refusal as
    // pinning.
    const Case cases[] = {
        {"priority 4", [&] { return repo.set_priority("a", 4); }, 903042, "无效的优先级参数"},
        {"priority -1", [&] { return repo.set_priority("a", -1); }, 903042, "无效的优先级参数"},
        {"completion 3", [&] { return repo.set_completion("a", 3); }, 903042, "无效的完成状态参数"},
        {"completion -1", [&] { return repo.set_completion("a", -1); }, 903042, "无效的完成状态参数"},
        // The argument checks run before the to-do is looked up.
        {"priority before lookup", [&] { return repo.set_priority("nobody", 9); }, 903042, "无效的优先级参数"},
        {"missing template", [&] { return repo.set_template("a", "nope"); }, 903049, "无法为待办设置一个不存在的模板"},
        {"template before lookup", [&] { return repo.set_template("nobody", "nope"); }, 903049, "无法为待办设置一个不存在的模板"},
        {"template before bin", [&] { return repo.set_template("bin", "nope"); }, 903049, "无法为待办设置一个不存在的模板"},
        {"deleted tag", [&] { return repo.set_tags("a", {"g1", "gdel"}); }, 903048, "无法为待办设置一个不存在的标签"},
        {"missing tag", [&] { return repo.set_tags("nobody", {"nope"}); }, 903048, "无法为待办设置一个不存在的标签"},
        {"unpin in the bin", [&] { return repo.set_top("bin", false); }, 903055, "垃圾箱中的待办无法置顶"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.call());
        expect_status(c.code, c.message);
    }
    expect_untouched("a");
    EXPECT_EQ(stored("a").priority, 3);

    // An empty template id clears it; an empty tag list empties the tags.
    ASSERT_TRUE(repo.set_template("a", "p1"));
    ASSERT_TRUE(repo.set_template("a", ""));
    EXPECT_EQ(stored("a").template_, "");
    ASSERT_TRUE(repo.set_tags("a", {}));
    EXPECT_TRUE(stored("a").tags.empty());
}

TEST_F(RepoTodoItemTest, CompletionStampsFinishTimeAndTopTimeFollowsThePin) {
    add("a");
    ASSERT_TRUE(repo.set_completion("a", 1));
    const std::string finish = stored("a").finish_time;
    EXPECT_TRUE(std::regex_match(finish, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << finish;
    DateTime parsed;
    ASSERT_TRUE(DateTime::parse(finish, parsed));
    // The finish time is stored as text, so it is parsed back and compared with the clock. Five
    // seconds allow for a slow run; a mismatch of time zones between writing and parsing would be
    // far larger.
    EXPECT_NEAR(static_cast<double>(parsed.to_time_t()),
                static_cast<double>(DateTime::now().to_time_t()), 5);
    ASSERT_TRUE(repo.set_completion("a", 0));
    EXPECT_EQ(stored("a").finish_time, "");
    EXPECT_EQ(stored("a").completion, 0);

    ASSERT_TRUE(repo.set_top("a", true));
    EXPECT_GT(stored("a").top_time, 0);
    ASSERT_TRUE(repo.set_top("a", false));
    EXPECT_FALSE(stored("a").is_top);
    EXPECT_EQ(stored("a").top_time, 0);
}

TEST_F(RepoTodoItemTest, SizeAndWordCountWriteOnlyTheirColumn) {
    add("a");
    // These two setters skip the deleted and bin checks and leave the change marks alone, as
    // expect_untouched confirms for "a" below. Size and word count are derived figures and not
    // edits to be synced.
    add("bin", kBin, true, "f1");  // deleted and in the bin: still written
    EXPECT_TRUE(repo.set_size("a", 4096));
    EXPECT_TRUE(repo.set_content_words("a", 12));
    EXPECT_TRUE(repo.set_size("bin", 1));
    EXPECT_FALSE(repo.set_size("nobody", 1));
    expect_status(903051, "待办不存在");
    EXPECT_TRUE(repo.set_size("A", 8));  // the stored "a"
    expect_status(0, "OK");
    EXPECT_TRUE(repo.set_size("a", 4096));
    EXPECT_EQ(stored("a").size, 4096);
    EXPECT_EQ(stored("a").content_words, 12);
    EXPECT_EQ(stored("bin").size, 1);
    expect_untouched("a");
    EXPECT_FALSE(repo.set_size("", 1));
    expect_status(903042, "无效的id参数");
    EXPECT_FALSE(repo.set_content_words("", 1));
    expect_status(903042, "无效的id参数");

    // The size and word count updates use the connection as it stands, while other store calls
    // open it again. Closing it here is thus a way to make set_size fail inside the store.
    db->connection().close();  // not reopened by these two
    EXPECT_FALSE(repo.set_size("a", 1));
    expect_status(1000, "SQLITEDB_ERROR[1000]: Database not open");
    EXPECT_EQ(log.matching("RepoTodoItem::set_size: TodoItem::set_size发生异常:SQLITEDB_ERROR[1000]: Database not open").size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Reads

TEST_F(RepoTodoItemTest, ListingsAndSearches) {
    TodoObj t = make_todo("twice", "alpha");
    // The same tag is listed twice to show that the to-do still comes back once from
    // who_has_the_tag.
    t.tags = {"g1", "g2", "g1"};
    db->insert_todo(t);
    t = make_todo("gone", "alphabet");
    t.tags = {"g1"};
    t.deleted = true;
    db->insert_todo(t);
    t = make_todo("binned", "beta alpha", kBin);
    t.del_parent_id = "f1";
    t.tags = {"g1"};
    t.end_time = 150;
    db->insert_todo(t);
    t = make_todo("due", "gamma");
    t.end_time = 150;
    db->insert_todo(t);

    // The list starts with an entry because who_has_the_tag appends to it: "kept" must still be
    // first afterwards. The title search further down replaces the list instead, so "stale" must
    // vanish.
    std::vector<TodoObj> holders{make_todo("kept", "kept")};
    ASSERT_TRUE(repo.who_has_the_tag("g1", holders));
    std::vector<std::string> ids;
    for (auto& h : holders) ids.push_back(h.id);
    // The order of the found rows is not fixed, so they are sorted, but from the second element
    // on, to leave "kept" in its place.
    std::sort(ids.begin() + 1, ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"kept", "binned", "twice"}));

    std::vector<TodoObj> found{make_todo("stale", "stale")};
    ASSERT_TRUE(repo.find_all_todos_title_like("ALPHA", found));
    std::set<std::string> found_ids;
    for (auto& f : found) found_ids.insert(f.id);
    EXPECT_EQ(found_ids, (std::set<std::string>{"twice", "binned"}));

    // Of the four rows one is deleted, giving 3 without it and 4 with it. The binned row counts in
    // both.
    EXPECT_EQ(repo.find_all(true).size(), 3u);
    EXPECT_EQ(repo.find_all(false).size(), 4u);
    // "binned" is due at 150 as well, but having a former folder keeps it out of the range
    // listing.
    const auto due = repo.find_all_from_time_range("100", "200");
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].id, "due");

    EXPECT_TRUE(repo.did_name_exist(TODO_DEFAULT_FOLDER_ID, "gamma", true));
    EXPECT_FALSE(repo.did_name_exist(TODO_DEFAULT_FOLDER_ID, "alphabet", true));
    EXPECT_TRUE(repo.did_name_exist(TODO_DEFAULT_FOLDER_ID, "alphabet", false));
    // An empty folder id also yields false, so false alone does not mean the name is free; the
    // status below tells the two apart.
    EXPECT_FALSE(repo.did_name_exist("", "gamma", true));
    expect_status(4, "TODO_DB_ERR_INVALID_PARAM[4]: 查询待办名存在性时发现参数错误。");

    TodoObj one;
    EXPECT_TRUE(repo.find_one("gone", one));
    expect_status(0, "OK");
    EXPECT_TRUE(one.deleted);
}

TEST_F(RepoTodoItemTest, FailedListingsLeaveTheOutListAlone) {
    // Dropping the table makes each later query on to-dos fail inside SQLite while the connection
    // stays open.
    db->connection().execute("DROP TABLE todo");
    std::vector<TodoObj> list{make_todo("kept", "kept")};
    EXPECT_FALSE(repo.who_has_the_tag("g1", list));
    EXPECT_EQ(repo.code(), 1);
    EXPECT_FALSE(repo.find_all_todos_title_like("x", list));
    // One of the two calls appends and the other replaces, yet neither may touch the caller's list
    // on failure. find_all returns its list, so there a failure looks like an empty table unless
    // the status is read.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "kept");
    EXPECT_TRUE(repo.find_all(false).empty());
    EXPECT_EQ(log.matching("RepoTodoItem::find_all: TodoItem::find_all发生异常:SQLITE_ERROR[1]").size(), 1u);
}

TEST_F(RepoTodoItemTest, SaveAndUpdatePassThrough) {
    TodoObj t = make_todo("s", "first");
    ASSERT_TRUE(repo.save(t));
    t.name = "second";
    ASSERT_TRUE(repo.save(t));
    EXPECT_EQ(stored("s").name, "second");
    t.name = "third";
    ASSERT_TRUE(repo.update(t));
    EXPECT_EQ(stored("s").name, "third");

    // An invalid usn makes the whole record invalid, and the update is refused before it reaches
    // the table.
    t.usn = INVALID_INT32;
    EXPECT_FALSE(repo.update(t));
    expect_status(3, "TODO_DB_ERR_INVALID_DATA[3]: 无法更新一个无效的对象。");
    EXPECT_EQ(log.matching("RepoTodoItem::update: TodoItem::update发生异常:TODO_DB_ERR_INVALID_DATA[3]: 无法更新一个无效的对象。").size(), 1u);
    // The record still has its invalid usn, but code 4 is expected and not 3: save first asks
    // whether the id exists, and that question already fails on an empty id.
    t.id = "";
    EXPECT_FALSE(repo.save(t));
    expect_status(4, "TODO_DB_ERR_INVALID_PARAM[4]: 查询待办ID存在性时发现参数错误。");
    // The next success reads OK again.
    EXPECT_TRUE(repo.find_one("s", t));
    expect_status(0, "OK");
}

// Two threads changing different fields of one to-do: neither change is lost, and each thread
// reads the status of its own operations.
TEST_F(RepoTodoItemTest, ConcurrentChangesToOneTodoKeepBoth) {
    add("a");
    constexpr int kRounds = 50;
    // Priority and completion are each written by a single thread, so their last values are
    // predictable even though the two loops interleave freely on the same row. A change built on a
    // stale copy of the row could put the other field back to an older value.
    std::thread priorities([&] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_TRUE(repo.set_priority("a", i % 4));
            EXPECT_EQ(repo.code(), 0);
        }
    });
    std::thread completions([&] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_TRUE(repo.set_completion("a", i % 3));
            EXPECT_EQ(repo.message(), "OK");
        }
    });
    // This thread fails on purpose while the others succeed. If the status were shared between
    // threads, it would now and then read "OK", or the others would read its error.
    std::thread failures([&] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_FALSE(repo.set_priority("a", 7));
            EXPECT_EQ(repo.message(), "无效的优先级参数");
        }
    });
    priorities.join();
    completions.join();
    failures.join();
    const TodoObj t = stored("a");
    // The last round is i = 49, so both remainders come to 1: 49 % 4 and 49 % 3.
    EXPECT_EQ(t.priority, (kRounds - 1) % 4);
    EXPECT_EQ(t.completion, (kRounds - 1) % 3);
}

}  // namespace
