// Ids that differ only in case, and ids holding a NUL, through the page functions against the real
// stores. The stores keep an id lower-cased; a writer that did not fold (an older build, an
// import) can leave a row under the capitalised spelling beside it, and the check-in store keeps
// such logs apart. Each spelling names its own row: the row with exactly that spelling where there
// is one, else the lower-cased one. An id holding a NUL names no row at all.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <map>
#include <string>

#include "base/string_helpers.h"
#include "bridge/clock_group.h"
#include "bridge/notes_group.h"
#include "bridge/todo_group.h"
#include "model/mexports.h"
#include "storage/note_db.h"
#include "storage/record_clock.h"
#include "storage/record_todo.h"
#include "storage/sqlite_db.h"
#include "tests/bridge/harness.h"
#include "tests/bridge/record_values.h"
#include "tests/support/daily_checkin.h"

// Named: the sanitizer build compiles this file in one unit with its neighbours.
namespace record_id_twins {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using bridge_test::text_of;
using namespace record_values;

// {"key": value, ...} with text values.
std::string Object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    // Keys are plain C strings, but a value can be a std::string, a number, a bool or a nested
    // object. A string value keeps its full length, so an id with a NUL in the middle goes into
    // the request whole. A key given twice keeps its last value.
    Json::Value v(Json::objectValue);
    for (const auto& [key, value] : members) v[key] = value;
    return text_of(v);
}

// A daily item that started a week ago.
Json::Value ClockItem(const std::string& id, const std::string& title) {
    // The helper builds the item; its start is then moved back 604800 seconds from now, replacing
    // the start the helper gave. The id goes in as given, so any folding is left to the store.
    ClockIn::ClockinObj c = kesto::test::DailyCheckin(id, title, 1, "", 3);
    c.clockin_starttime = std::time(nullptr) - 7 * 86400;
    return c.to_json();
}

// A log of today, counted (status 1), of the item "twinitem".
Json::Value ClockLog(const std::string& id) {
    // The item "twinitem" is not made here. Two of the tests insert it before their logs, while
    // the twin test stores and cancels logs with no such item present.
    ClockIn::Clockin_Log_Obj log;
    log.id = id;
    log.cid = "twinitem";
    log.usn = 1;
    log.create_time = std::time(nullptr);
    // Copied rather than read from the clock again, so the two times stay equal even when a second
    // passes in between.
    log.modify_time = log.create_time;
    log.status = 1;
    return log.to_json();
}

// What a page function answers, for comparing a miss with a miss.
struct Answer {
    // The outcome, the code and the message are compared by value.
    bool flag;
    Json::Value ec;
    Json::Value desc;
    // Whether the reply has a "data" member at all. Its content is left out, so two replies whose
    // data differ still compare equal.
    bool has_data;
    bool operator==(const Answer&) const = default;
};
// The reply is const here, so reading an absent "ec" or "desc" gives a null value and adds nothing
// to it. Two replies that both lack a member therefore agree on it.
Answer AnswerOf(const CallResult& r) {
    return {r.flag, r.json["ec"], r.json["desc"], r.json.isMember("data")};
}
// Lets a failed EXPECT_EQ on two answers print their members instead of raw bytes. It has to stay
// in the namespace of Answer for the test library to find it.
std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << a.flag << " " << a.ec << " " << a.desc << " data:" << a.has_data;
}

// Gives each test its own user, and so its own store files. Tests act through the page functions
// and then look at the files directly, over a separate connection, so what a call answers and what
// it stored are checked independently.
class RecordIdTwinsTest : public ::testing::Test {
public:
    // The counter is static and outlives each fixture, so tests run in one process get users
    // "32011", "32012" and so on, and none sees rows another one left. The user must be set before
    // any other call, because file() looks for the stores under that user's directory.
    RecordIdTwinsTest() {
        static int next = 0;
        user_ = "3201" + std::to_string(++next);
        EXPECT_TRUE(h_.call("set_user_id", Quoted(user_)).flag);
    }

    // Checks that the function replied exactly once, whether it succeeded or not. The flag is left
    // to the caller, so this is the one to use where a refusal is expected or is judged
    // separately.
    CallResult call(const std::string& name, const std::string& params) {
        CallResult r = h_.call(name, params);
        EXPECT_EQ(r.reply_count, 1) << name;
        return r;
    }
    // For calls that must succeed, mostly set-up. The failure is non-fatal: the test goes on with
    // the failed reply, and the message shows the parameters and the answer.
    CallResult ok(const std::string& name, const std::string& params) {
        CallResult r = call(name, params);
        EXPECT_TRUE(r.flag) << name << " " << params << " -> " << r.text;
        return r;
    }

    // For user "32011" and suffix "_todo.db" this gives <data dir>/32011/32011_todo.db. The notes
    // file has the bare suffix ".db".
    std::string file(const std::string& suffix) const { return h_.data_dir() + "/" + user_ + "/" + user_ + suffix; }

    // A copy of the row `stored` under the id `twin`, with `column` set to `value`: what a writer
    // that keeps ids as given leaves beside the program's own row.
    void AddTwin(const std::string& suffix, const std::string& table, const std::string& key,
                 const std::string& stored, const std::string& twin, const std::string& column,
                 const std::string& value) {
        // A connection of its own to the file the program uses, so the row gets in without passing
        // through the code that folds ids. Table and column names are joined into the SQL because
        // identifiers cannot be bound; the ids and the value are bound.
        SQLiteDB db;
        db.open(file(suffix));
        SQLiteTransaction batch(db);
        // Copying with SELECT * keeps this independent of the table's columns: the temporary table
        // has the same ones in the same order, so the INSERT below lines up for any store.
        db.execute("CREATE TEMP TABLE twin AS SELECT * FROM " + table + " WHERE " + key + "=?", {stored});
        // No WHERE is needed, as the temporary table holds just the copied row. The id must change
        // before the row goes back, or it would be a second row under the stored id.
        db.execute("UPDATE twin SET " + key + "=?, " + column + "=?", {twin, value});
        // A count of 1 means the row `stored` was there; had it been missing, the copy would be
        // empty and nothing inserted. A failure here leaves this function only, and the calling
        // test carries on, so a caller that depends on the twin should check the rows itself.
        ASSERT_EQ(db.execute("INSERT INTO " + table + " SELECT * FROM twin", {}), 1);
        db.execute("DROP TABLE twin");
        batch.commit();
    }

    // Every row of the table whose id folds to `folded`: id -> `column`.
    std::map<std::string, std::string> Rows(const std::string& suffix, const std::string& table,
                                            const std::string& key, const std::string& column,
                                            const std::string& folded) {
        // Opened anew for each call, so the result is what the file holds at that moment. `folded`
        // must already be lower-case, since it is compared with lower(id). Values are read as
        // text, which is why callers expect "0" or "1" for number columns. With no match the map
        // is empty, as after a delete.
        SQLiteDB db;
        db.open(file(suffix));
        std::map<std::string, std::string> rows;
        for (SQLiteQuery q = db.query("SELECT " + key + ", " + column + " FROM " + table + " WHERE lower(" + key +
                                          ")=?",
                                      {folded});
             !q.at_end(); q.advance())
            rows[q.text_value(0)] = q.text_value(1);
        return rows;
    }

    // Set in the constructor body and read by file(); it is both the directory name and the start
    // of each store's file name.
    std::string user_;
    // Built before the constructor body runs, which is what lets the body call set_user_id. The
    // three groups cover the note, to-do and check-in functions the tests call.
    BridgeHarness h_{{bridge::RegisterKestoFunctions, bridge::RegisterXTodoFunctions, bridge::RegisterXClockFunctions}};
};

using Fixture = RecordIdTwinsTest;

// One kind of record: its store file and table, and the page functions that make, find, change
// and delete one by id. `label` is the column the test tells the rows apart by; `find` answers
// (id, label) of the record found.
struct Kind {
    // Shown in failure traces, and also compared by text: the NUL test picks out "notebook" to
    // give it a separate id, so renaming that entry changes which id it is created under.
    const char* name;
    // The suffix, table, key and label go to AddTwin and Rows as they are, so they must be the
    // real names in the store.
    const char* suffix;
    const char* table;
    const char* key;
    const char* label;
    // Returns nothing because it goes through ok(), which reports a failed create itself.
    std::function<void(Fixture&, const std::string& id, const std::string& label)> create;
    std::function<CallResult(Fixture&, const std::string& id)> find;  // null: no find by id
    // Takes (id, label) out of the reply of `find`, as the place differs by kind: an object for
    // most, the first element of a list for check-in items. Null where `find` is null, so test
    // `find` before calling it.
    std::function<std::pair<Json::Value, Json::Value>(const CallResult&)> found;
    // Must reach the row by id alone and set `label` to the given text. The twin test relies on
    // this to see which row was touched.
    std::function<CallResult(Fixture&, const std::string& id, const std::string& label)> edit;
    std::function<CallResult(Fixture&, const std::string& id)> remove;  // null: no delete of the row
    // The labels: made, the twin's, then one edit by each spelling.
    std::string made = "made", twin = "twin", by_twin = "by twin", by_own = "by own", by_other = "by other";
};

// A member the reply's data lacks comes back as null, so a miss shows up as a failed comparison.
std::pair<Json::Value, Json::Value> DataField(const CallResult& r, const char* id, const char* label) {
    return {r.json["data"][id], r.json["data"][label]};
}

// A to-do store record made through its "create_by_remote" from a local one's fields.
template <class Record>
Json::Value RemoteRecord(const Record& local, const std::string& id, const std::string& name) {
    // Starting from the JSON of a complete record gives the create all the fields such a record
    // has; just the id and the name are replaced. The id is not folded or cut here, so capitals
    // and NULs reach the page function.
    Json::Value v = local.to_json();
    v["id"] = id;
    v["name"] = name;
    return v;
}

// Has side effects: each call adds a category, a tag and a template to the current user's store,
// so the user must be set first. These serve as models for remote records and have ids of their
// own, which keeps them out of Rows, since that selects by id. The checks are EXPECT because a
// function that returns a value cannot use ASSERT.
std::vector<Kind> Kinds() {
    ModelError error;
    TodoFolderObj folder;
    EXPECT_TRUE(MExports::category_create_by_local("local folder", folder, error)) << error.message;
    KestoTagObj tag;
    EXPECT_TRUE(MExports::tags_create_by_local("local tag", tag, error)) << error.message;
    TodoTemplateObj tmpl;
    EXPECT_TRUE(MExports::templates_create_by_local("local template", "c", {}, tmpl, error)) << error.message;
    // The helpers from here on return closures that hold the `const char*` itself, not a copy of
    // the text. String literals live long enough for that; a temporary string's c_str() would
    // dangle once Kinds returns.
    const auto named = [](const char* id, const char* label) {
        return [id, label](const CallResult& r) { return DataField(r, id, label); };
    };
    // For functions that take just an id and a new name. The key here is "newName", while
    // kesto_rename below reads "new_name".
    const auto renamed = [](const char* function) {
        return [function](Fixture& t, const std::string& id, const std::string& label) {
            return t.call(function, Object({{"id", id}, {"newName", label}}));
        };
    };
    // For updates that take a whole record. The model's JSON is captured by value and copied on
    // each call, so an edit for one spelling leaves nothing behind for the next. The model's own
    // id is overwritten, so its row is not the one addressed.
    const auto record = [](const char* function, Json::Value base) {
        return [function, base](Fixture& t, const std::string& id, const std::string& label) {
            Json::Value v = base;
            v["id"] = id;
            v["name"] = label;
            return t.call(function, text_of(v));
        };
    };
    // Each entry follows the member order of Kind. Entries that stop after `remove` keep the
    // default label texts; the check-in log gives its own.
    return {
        {"note", ".db", "note", "note_id", "title",
         [](Fixture& t, const std::string& id, const std::string& label) {
             t.ok("kesto_create_file_with_obj", text_of(NoteRecord(id, Kesto::DEFAULT_BOOK_ID, label)));
         },
         [](Fixture& t, const std::string& id) { return t.call("kesto_get_file_object_with_id", Quoted(id)); },
         named("id", "title"),
         [](Fixture& t, const std::string& id, const std::string& label) {
             // "is_file" true makes the rename address a note. The same function with false
             // renames a notebook, as the NUL test does.
             return t.call("kesto_rename", Object({{"id", id}, {"new_name", label}, {"is_file", true}}));
         },
         [](Fixture& t, const std::string& id) {
             // The title is left empty because the delete has to find its row by the id; the label
             // would be no help, having changed with each edit.
             return t.call("kesto_delete_file", Object({{"file_obj", NoteRecord(id, Kesto::DEFAULT_BOOK_ID, "")}}));
         }},
        {"notebook", ".db", "note_book", "book_id", "name",
         [](Fixture& t, const std::string& id, const std::string& label) {
             t.ok("kesto_create_directory_with_obj", text_of(BookRecord(id, label)));
         },
         [](Fixture& t, const std::string& id) { return t.call("kesto_get_dir_object_with_id", Quoted(id)); },
         named("id", "name"),
         [](Fixture& t, const std::string& id, const std::string& label) {
             // The edit sends the full notebook record, not just the new name.
             return t.call("kesto_update_directory", text_of(BookRecord(id, label)));
         },
         [](Fixture& t, const std::string& id) {
             return t.call("kesto_delete_direcory", Object({{"book_obj", BookRecord(id, "")}}));
         }},
        {"to-do", "_todo.db", "todo", "id", "name",
         [](Fixture& t, const std::string& id, const std::string& label) {
             t.ok("xtodo_todo_item_create_by_remote", text_of(TodoRecord(id, label)));
         },
         [](Fixture& t, const std::string& id) { return t.call("xtodo_find_one_todo_item_by_id", Object({{"id", id}})); },
         named("id", "name"), renamed("xtodo_todo_item_rename"),
         [](Fixture& t, const std::string& id) { return t.call("xtodo_todo_item_hard_delete", Object({{"id", id}})); }},
        {"category", "_todo.db", "todo_folder", "id", "name",
         [folder](Fixture& t, const std::string& id, const std::string& label) {
             // `folder` is captured by copy, since the closure is called after this function has
             // returned. The tag and template entries do the same with their models.
             t.ok("xtodo_category_create_by_remote", text_of(RemoteRecord(folder, id, label)));
         },
         [](Fixture& t, const std::string& id) { return t.call("xtodo_find_one_category_by_id", Object({{"id", id}})); },
         named("id", "name"), renamed("xtodo_category_rename"),
         [](Fixture& t, const std::string& id) { return t.call("xtodo_category_hard_delete", Object({{"id", id}})); }},
        {"tag", "_todo.db", "todo_tags", "id", "name",
         [tag](Fixture& t, const std::string& id, const std::string& label) {
             t.ok("xtodo_tags_create_by_remote", text_of(RemoteRecord(tag, id, label)));
         },
         [](Fixture& t, const std::string& id) { return t.call("xtodo_find_one_tag_by_id", Object({{"id", id}})); },
         named("id", "name"), record("xtodo_tags_update", tag.to_json()),
         [](Fixture& t, const std::string& id) { return t.call("xtodo_tags_hard_delete", Object({{"id", id}})); }},
        {"template", "_todo.db", "todo_template", "id", "name",
         [tmpl](Fixture& t, const std::string& id, const std::string& label) {
             t.ok("xtodo_template_create_by_remote", text_of(RemoteRecord(tmpl, id, label)));
         },
         [](Fixture& t, const std::string& id) { return t.call("xtodo_find_one_template_by_id", Object({{"id", id}})); },
         named("id", "name"), record("xtodo_template_update", tmpl.to_json()),
         [](Fixture& t, const std::string& id) { return t.call("xtodo_template_hard_delete", Object({{"id", id}})); }},
        {"attachment", "_rss.db", "resource", "resource_id", "refer_name",
         [](Fixture& t, const std::string& id, const std::string& label) {
             t.ok("kesto_save_resource", Object({{"resource_id", id}, {"refer_name", label}, {"size", 5}}));
         },
         [](Fixture& t, const std::string& id) { return t.call("kesto_find_by_resource_id", Quoted(id)); },
         named("resource_id", "refer_name"),
         [](Fixture& t, const std::string& id, const std::string& label) {
             // The same call as the create: an id that has a row updates it. If a spelling missed
             // its row and a new one were inserted, Rows would show an extra or unchanged entry.
             return t.call("kesto_save_resource", Object({{"resource_id", id}, {"refer_name", label}, {"size", 5}}));
         },
         [](Fixture& t, const std::string& id) {
             // The hard delete is asked for because the test expects the row itself to be gone
             // from the table.
             return t.call("kesto_delete_resource", Object({{"resource_id", id}, {"is_hard_delete", true}}));
         }},
        {"check-in item", "_clockin.db", "clockin", "id", "title",
         [](Fixture& t, const std::string& id, const std::string& label) {
             t.ok("kesto_insertorupdata_clockin", text_of(ClockItem(id, label)));
         },
         [](Fixture& t, const std::string& id) {
             // The answer is a list even for one id, so the function after this one reads element
             // 0. An empty list gives nulls there and fails the comparison.
             return t.call("get_all_notice_clock_obj_by_time", Object({{"isTg", true}, {"id", id}}));
         },
         [](const CallResult& r) { return std::pair{r.json["data"][0]["id"], r.json["data"][0]["title"]}; },
         [](Fixture& t, const std::string& id, const std::string& label) {
             // Insert and update are one function for items too, so this differs from the create
             // only in returning the reply for the test to judge.
             return t.call("kesto_insertorupdata_clockin", text_of(ClockItem(id, label)));
         },
         nullptr},
        // A cancel sets the status it is given.
        {"check-in log", "_clockin.db", "clockin_log", "id", "status",
         [](Fixture& t, const std::string& id, const std::string&) {
             // The label is ignored: ClockLog sets status 1, which is the "1" this entry gives as
             // its `made` text.
             t.ok("kesto_insertorupdata_clock_log", text_of(ClockLog(id)));
         },
         nullptr, nullptr,
         [](Fixture& t, const std::string& id, const std::string& status) {
             // The status doubles as the label. The five texts at the end of this entry, 1, 5, 0,
             // 3 and 4, all differ, so each cancel leaves a visible mark, and they are digits
             // because Rows reads the column as text.
             return t.call("cancel_clock_log", Object({{"log_id", id}, {"status", status}}));
         },
         nullptr, "1", "5", "0", "3", "4"},
    };
}

// Two rows whose ids differ only in case: a find by either spelling answers that row under its
// stored id, a third spelling the lower-cased row; an edit or a delete by a spelling touches that
// spelling's row alone.
TEST_F(RecordIdTwinsTest, EachSpellingOfTwinIdsNamesItsOwnRow) {
    // Counts the kinds so that each gets ids of its own. Notes and notebooks need this, as they
    // share a file in which an id can name either.
    int n = 0;
    for (const Kind& k : Kinds()) {
        SCOPED_TRACE(k.name);
        // For the first kind the spellings begin 7e1a1b, 7E1A1B and 7e1A1b. All three fold to
        // `own`, but no row is stored under `other`, so it exercises the fallback to the
        // lower-cased row. The counter is raised here and only read in the next two lines.
        const std::string own = "7e1a" + std::to_string(++n) + "b0000000000000000000000000000ab";
        const std::string twin = "7E1A" + std::to_string(n) + "B0000000000000000000000000000AB";
        const std::string other = "7e1A" + std::to_string(n) + "b0000000000000000000000000000Ab";
        // Creating under the capitalised spelling also tests the folding: had the store kept the
        // capitals, AddTwin would find no row under `own` to copy.
        k.create(*this, twin, k.made);  // stored lower-cased
        AddTwin(k.suffix, k.table, k.key, own, twin, k.label, k.twin);
        // Reads the file again on each use, so every check below sees the state after the latest
        // call.
        const auto rows = [&] { return Rows(k.suffix, k.table, k.key, k.label, own); };
        // Fatal, because the checks below mean nothing unless both rows are there with different
        // labels. It also catches a failure inside AddTwin, which does not stop this test by
        // itself.
        ASSERT_EQ(rows(), (std::map<std::string, std::string>{{own, k.made}, {twin, k.twin}}));

        if (k.find) {
            // The members are references to the strings above and to the labels in `k`, all of
            // which outlive the loop.
            const struct {
                const std::string& spelling;
                const std::string& stored;
                const std::string& label;
            } finds[] = {{twin, twin, k.twin}, {own, own, k.made}, {other, own, k.made}};
            for (const auto& f : finds) {
                SCOPED_TRACE("find " + f.spelling);
                CallResult r = k.find(*this, f.spelling);
                EXPECT_TRUE(r.flag) << r.text;
                // Comparing the id as well as the label shows that the reply carries the stored
                // spelling: a find by `other` must answer `own`, not the spelling it was asked
                // with.
                EXPECT_EQ(k.found(r), (std::pair<Json::Value, Json::Value>{f.stored, f.label})) << r.text;
            }
        }

        // The edits build on each other. From (made, twin) the rows for (own, twin) go to (made,
        // by twin), then (by own, by twin), then (by other, by twin). Both rows are compared each
        // time, so an edit that hits the wrong row, or both, fails at that step.
        CallResult edit = k.edit(*this, twin, k.by_twin);
        EXPECT_TRUE(edit.flag) << edit.text;
        EXPECT_EQ(rows(), (std::map<std::string, std::string>{{own, k.made}, {twin, k.by_twin}}));
        edit = k.edit(*this, own, k.by_own);
        EXPECT_TRUE(edit.flag) << edit.text;
        EXPECT_EQ(rows(), (std::map<std::string, std::string>{{own, k.by_own}, {twin, k.by_twin}}));
        edit = k.edit(*this, other, k.by_other);
        EXPECT_TRUE(edit.flag) << edit.text;
        EXPECT_EQ(rows(), (std::map<std::string, std::string>{{own, k.by_other}, {twin, k.by_twin}}));

        if (k.remove) {
            // Left to the end, since it removes one of the two rows the earlier steps need. The
            // lower-cased row must survive with its last label.
            CallResult removed = k.remove(*this, twin);
            EXPECT_TRUE(removed.flag) << removed.text;
            EXPECT_EQ(rows(), (std::map<std::string, std::string>{{own, k.by_other}}));
        }
    }
}

// A log cancelled by the id its listing shows is that log, whichever of two twins it is; the item
// told about is the log's.
TEST_F(RecordIdTwinsTest, ACancelByAListedLogIdCancelsThatLog) {
    // The item goes in before its logs, so that a cancel can find the item its log belongs to.
    ok("kesto_insertorupdata_clockin", text_of(ClockItem("twinitem", "item")));
    ok("kesto_insertorupdata_clock_log", text_of(ClockLog("twinlog")));
    // The twin gets the same status, 1, as the stored log. At the start the two differ only in the
    // spelling of their ids, so nothing else can tell the cancel which one is meant.
    AddTwin("_clockin.db", "clockin_log", "id", "twinlog", "TwinLog", "status", "1");
    CallResult listed = ok("get_all_clock_log_obj", "{}");
    std::map<std::string, int> statuses;
    // Keyed by the id exactly as listed, which keeps the two spellings apart.
    for (const Json::Value& log : listed.json["data"]) statuses[log["id"].asString()] = log["status"].asInt();
    ASSERT_EQ(statuses, (std::map<std::string, int>{{"TwinLog", 1}, {"twinlog", 1}})) << listed.text;
    for (const char* id : {"TwinLog", "twinlog"}) {
        SCOPED_TRACE(id);
        ok("cancel_clock_log", Object({{"log_id", id}, {"status", "0"}}));
        // The expectation carries over: after the first pass it is TwinLog 0 and twinlog 1, after
        // the second both are 0. A cancel that reached both logs at once would fail in the first
        // pass.
        statuses[id] = 0;
        std::map<std::string, int> now;
        // Held in a variable because the loop below walks a part of it; looping over a member of
        // the temporary reply directly could leave the loop with a destroyed object.
        const CallResult after = ok("get_all_clock_log_obj", "{}");
        for (const Json::Value& log : after.json["data"]) now[log["id"].asString()] = log["status"].asInt();
        EXPECT_EQ(now, statuses);
    }
}

// An id holding a NUL names nothing: each call answers as it does for an id no record has, and the
// record named by the part before the NUL stays as it was.
TEST_F(RecordIdTwinsTest, AnIdHoldingANulNamesNothing) {
    // Notes and notebooks share a file whose ids name either: a notebook has an id of its own.
    const std::string id = "ab0000000000000000000000000000cd";
    const std::string book = "bb0000000000000000000000000000cd";
    // Differs from `id` in its last character and is never created, so its replies show what a
    // plain miss looks like.
    const std::string ghost = "ab0000000000000000000000000000ce";
    ok("kesto_insertorupdata_clockin", text_of(ClockItem("twinitem", "item")));
    // The kinds other than the notebook can share one id because each is looked up in its own
    // table. The log ignores "kept" and starts with status 1.
    for (const Kind& k : Kinds()) k.create(*this, std::string(k.name) == "notebook" ? book : id, "kept");

    using Params = std::function<std::string(const std::string& id)>;
    const struct {
        const char* function;
        // Builds the request from an id, so the missing id and the id with a NUL go through
        // identical parameters and any difference in the replies comes from the id.
        Params params;
        const char* suffix;
        const char* table;
        const char* key;
        // The column the call would change if it reached the record; for finds and deletes, one
        // that shows the row is still there.
        const char* column;
        // The value of `column` as made, in text form: "kept" for names, "" for a note's content,
        // "1" for a to-do's priority.
        const char* kept;
    } cases[] = {
        {"kesto_get_file_object_with_id", Quoted, ".db", "note", "note_id", "title", "kept"},
        {"kesto_set_content", [](const std::string& i) { return Object({{"id", i}, {"content", "changed"}}); }, ".db",
         "note", "note_id", "content", ""},
        {"kesto_rename", [](const std::string& i) { return Object({{"id", i}, {"new_name", "changed"}, {"is_file", true}}); },
         ".db", "note", "note_id", "title", "kept"},
        {"kesto_update_file",
         [](const std::string& i) { return text_of(NoteRecord(i, Kesto::DEFAULT_BOOK_ID, "changed")); }, ".db", "note",
         "note_id", "title", "kept"},
        {"kesto_set_attribute", [](const std::string& i) { return Object({{"id", i}, {"size", 77}}); }, ".db", "note",
         "note_id", "size", "0"},
        {"kesto_trash", [](const std::string& i) { return Object({{"id", i}, {"is_file", true}}); }, ".db", "note",
         "note_id", "trash", "0"},
        {"kesto_delete_file",
         [](const std::string& i) { return Object({{"file_obj", NoteRecord(i, Kesto::DEFAULT_BOOK_ID, "")}}); }, ".db",
         "note", "note_id", "title", "kept"},
        {"kesto_get_dir_object_with_id", Quoted, ".db", "note_book", "book_id", "name", "kept"},
        {"kesto_rename", [](const std::string& i) { return Object({{"id", i}, {"new_name", "changed"}, {"is_file", false}}); },
         ".db", "note_book", "book_id", "name", "kept"},
        {"kesto_update_directory", [](const std::string& i) { return text_of(BookRecord(i, "changed")); }, ".db",
         "note_book", "book_id", "name", "kept"},
        {"kesto_delete_direcory", [](const std::string& i) { return Object({{"book_obj", BookRecord(i, "")}}); }, ".db",
         "note_book", "book_id", "name", "kept"},
        {"xtodo_find_one_todo_item_by_id", [](const std::string& i) { return Object({{"id", i}}); }, "_todo.db", "todo",
         "id", "name", "kept"},
        {"xtodo_todo_item_update", [](const std::string& i) { return text_of(TodoRecord(i, "changed")); }, "_todo.db",
         "todo", "id", "name", "kept"},
        {"xtodo_todo_item_rename", [](const std::string& i) { return Object({{"id", i}, {"newName", "changed"}}); },
         "_todo.db", "todo", "id", "name", "kept"},
        {"kesto_set_todo_attribute", [](const std::string& i) { return Object({{"id", i}, {"priority", 3}}); },
         "_todo.db", "todo", "id", "priority", "1"},
        {"xtodo_todo_item_soft_delete", [](const std::string& i) { return Object({{"id", i}}); }, "_todo.db", "todo",
         "id", "deleted", "0"},
        {"xtodo_todo_item_hard_delete", [](const std::string& i) { return Object({{"id", i}}); }, "_todo.db", "todo",
         "id", "name", "kept"},
        {"xtodo_find_one_category_by_id", [](const std::string& i) { return Object({{"id", i}}); }, "_todo.db",
         "todo_folder", "id", "name", "kept"},
        {"xtodo_category_rename", [](const std::string& i) { return Object({{"id", i}, {"newName", "changed"}}); },
         "_todo.db", "todo_folder", "id", "name", "kept"},
        {"xtodo_category_hard_delete", [](const std::string& i) { return Object({{"id", i}}); }, "_todo.db",
         "todo_folder", "id", "name", "kept"},
        {"xtodo_find_one_tag_by_id", [](const std::string& i) { return Object({{"id", i}}); }, "_todo.db", "todo_tags",
         "id", "name", "kept"},
        {"xtodo_tags_hard_delete", [](const std::string& i) { return Object({{"id", i}}); }, "_todo.db", "todo_tags",
         "id", "name", "kept"},
        {"xtodo_find_one_template_by_id", [](const std::string& i) { return Object({{"id", i}}); }, "_todo.db",
         "todo_template", "id", "name", "kept"},
        {"xtodo_template_hard_delete", [](const std::string& i) { return Object({{"id", i}}); }, "_todo.db",
         "todo_template", "id", "name", "kept"},
        {"kesto_find_by_resource_id", Quoted, "_rss.db", "resource", "resource_id", "refer_name", "kept"},
        {"kesto_update_resource_meta", [](const std::string& i) { return Object({{"resource_id", i}, {"duration", 3}}); },
         "_rss.db", "resource", "resource_id", "duration", "0"},
        {"kesto_delete_resource",
         [](const std::string& i) { return Object({{"resource_id", i}, {"is_hard_delete", true}}); }, "_rss.db",
         "resource", "resource_id", "refer_name", "kept"},
        {"cancel_clock_log", [](const std::string& i) { return Object({{"log_id", i}, {"status", "0"}}); },
         "_clockin.db", "clockin_log", "id", "status", "1"},
    };
    // The cases share one set of rows and nothing is restored between them. That works because no
    // call here may change anything; if one does, later cases on the same table can fail with it.
    for (const auto& c : cases) {
        const std::string& named = std::string(c.table) == "note_book" ? book : id;
        // The NUL is added as a one-character string because a literal would end at it. The result
        // is the real id, a NUL and "x": code that stops at the NUL would see the real id and
        // reach the kept record.
        const std::string with_nul = named + std::string(1, '\0') + "x";
        SCOPED_TRACE(std::string(c.function) + " " + c.params(with_nul));
        // The expected answer is taken from the program itself, not written out. The flag is
        // checked first, since otherwise two calls that both wrongly succeed would compare equal.
        const Answer miss = AnswerOf(call(c.function, c.params(ghost)));
        EXPECT_FALSE(miss.flag);
        EXPECT_EQ(AnswerOf(call(c.function, c.params(with_nul))), miss);
        // Needed besides the reply: a call could answer with a miss and still have changed or
        // deleted the row.
        EXPECT_EQ(Rows(c.suffix, c.table, c.key, c.column, named),
                  (std::map<std::string, std::string>{{named, c.kept}}));
    }
}

// A create under an id holding a NUL answers the id its row is stored under, or is refused; it
// never answers an id that names nothing, and the record the part before the NUL names stays as
// it was.
TEST_F(RecordIdTwinsTest, ACreateUnderAnIdHoldingANulAnswersTheStoredIdOrNone) {
    // The models are made here directly, without Kinds, since just the four to-do store creates
    // are tested. ASSERT is usable in a test body and stops before a half-made model is used.
    ModelError error;
    TodoFolderObj folder;
    ASSERT_TRUE(MExports::category_create_by_local("local folder", folder, error)) << error.message;
    KestoTagObj tag;
    ASSERT_TRUE(MExports::tags_create_by_local("local tag", tag, error)) << error.message;
    TodoTemplateObj tmpl;
    ASSERT_TRUE(MExports::templates_create_by_local("local template", "c", {}, tmpl, error)) << error.message;
    using Make = std::function<Json::Value(const std::string& id, const std::string& name)>;
    const struct {
        const char* function;
        const char* table;
        Make record;
    } cases[] = {
        {"xtodo_todo_item_create_by_remote", "todo", TodoRecord},
        {"xtodo_category_create_by_remote", "todo_folder",
         [folder](const std::string& id, const std::string& name) { return RemoteRecord(folder, id, name); }},
        {"xtodo_tags_create_by_remote", "todo_tags",
         [tag](const std::string& id, const std::string& name) { return RemoteRecord(tag, id, name); }},
        {"xtodo_template_create_by_remote", "todo_template",
         [tmpl](const std::string& id, const std::string& name) { return RemoteRecord(tmpl, id, name); }},
    };
    // Rows stored under exactly `id`, every byte of it.
    const auto stored_under = [this](const char* table, const std::string& id) {
        SQLiteDB db;
        db.open(file("_todo.db"));
        // No folding here, unlike Rows: the id must match as it was answered. A count query yields
        // one row even when nothing matches, so column 0 can be read without checking for the end.
        return db.query(std::string("SELECT count(*) FROM ") + table + " WHERE id = ?", {id}).int64_value(0);
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        // For the first case the ids begin 9a111 and 9b111. Both are lower-case already, so
        // folding does not change them. Only `kept` gets a record.
        const std::string kept = "9a11" + std::to_string(++n) + "00000000000000000000000000cd";
        const std::string fresh = "9b11" + std::to_string(n) + "00000000000000000000000000cd";
        ok(c.function, text_of(c.record(kept, "kept")));
        // After a stored record's id, and after a part that names nothing.
        for (const std::string& id : {kept + std::string(1, '\0') + "x", fresh + std::string(1, '\0') + "x"}) {
            SCOPED_TRACE(text_of(Json::Value(id)));
            // The name ends in the first four characters of the id, "with a NUL 9a11" or "with a
            // NUL 9b11", so the two creates in a table differ in name and neither can be taken for
            // "kept".
            const CallResult r = call(c.function, text_of(c.record(id, "with a NUL " + id.substr(0, 4))));
            // Either outcome is accepted, but each has to be consistent with the store.
            if (r.flag) {
                EXPECT_EQ(r.json["ec"], 0) << r.text;
                // The answered id may differ from the one sent; what counts is that exactly one
                // row is stored under it. An answer that echoes the NUL while the row was saved
                // under a shortened id fails here.
                EXPECT_EQ(stored_under(c.table, r.json["data"]["id"].asString()), 1) << r.text;
            } else {
                EXPECT_NE(r.json["ec"], 0) << r.text;
                // A refusal must leave no row under the part before the NUL. The check has its
                // force in the second round, where the id sent begins with `fresh`.
                EXPECT_EQ(stored_under(c.table, fresh), 0) << r.text;
            }
            // Checked after success and refusal alike: a create that cut the id at the NUL would
            // have overwritten this record's name in the first round.
            EXPECT_EQ(Rows("_todo.db", c.table, "id", "name", kept),
                      (std::map<std::string, std::string>{{kept, "kept"}}));
        }
    }
}

}  // namespace record_id_twins
