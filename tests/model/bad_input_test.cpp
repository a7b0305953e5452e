// Hostile input through every exported operation that takes text, JSON or a number the page
// chooses, as one table: no crash (the sanitizer build runs it), no row of another object
// changed, and every failure reported with a code, never as success.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "accounts/bill_db.h"
#include "base/string_util.h"
#include "base/text_conv.h"
#include "checkin/clockin_db.h"
#include "model/local_task_list.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/note_db.h"
#include "storage/resource_db.h"
#include "todo/todo_db.h"
#include "tests/model/model_test_util.h"
#include "tests/support/model_settings.h"

namespace {

using model_test::daily_clock_item;

// Ids that start with "a" belong to targets, the objects that operations are pointed at and may
// change or delete. Ids that start with "b" belong to witnesses, whose rows must read the same
// after every call. Tags, templates, folders and to-dos have no constants here, because seed()
// takes their ids from the objects that the create calls fill in.
const std::string kLogicRoot = "00000000000000000000000000000000";
// Rows that create a to-do or move one pass this folder as the valid argument while another
// parameter is hostile. snapshot() also reads its row, so such a call must leave the folder's own
// columns as they were.
const std::string kDefaultFolder = "0000000000000000";
const std::string kTargetNote = "a0000000000000000000000000000001";
const std::string kTargetBook = "a0000000000000000000000000000002";
const std::string kWitnessNote = "b0000000000000000000000000000001";
const std::string kWitnessBook = "b0000000000000000000000000000002";
const std::string kTargetItem = "a0000000000000000000000000000003";
const std::string kWitnessItem = "b0000000000000000000000000000003";
// The log entry hangs on kWitnessItem. The number test cancels kWitnessLog + "x", an id one
// character longer, so a lookup that matched by prefix would reach this row and show up in the
// snapshot.
const std::string kWitnessLog = "b0000000000000000000000000000004";
const std::string kWitnessResource = "b0000000000000000000000000000005";
const std::string kTargetResource = "a0000000000000000000000000000005";
const std::string kWitnessBill = "b0000000000000000000000000000006";
const std::string kWitnessBillBook = "b0000000000000000000000000000007";
// The task list is a file and not a table, so this witness is looked for as quoted text in the
// file's bytes instead of being read through rows().
const std::string kWitnessTask = "witness-task";

// Writes all the openers first and then all the closers, so depth 3 with "[" and "]" gives
// "[[[]]]". With 10000 brackets that is 20000 bytes of well-formed JSON, which strains a parser's
// recursion and not its error handling. The "{\"a\":" form gives 60000 bytes, and its innermost
// object has a key without a value, so that text is deep and malformed at once.
std::string nested(size_t depth, const char* open, const char* close) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += open;
    for (size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// 1 MiB of quotes, double quotes, backslashes and letters.
std::string big_text() {
    // The repeated piece is 12 bytes long and the loop stops at the first size that reaches
    // 1048576. That takes 87382 pieces, so the text is 1048584 bytes, slightly over 1 MiB, and it
    // ends on a whole piece.
    std::string text;
    while (text.size() < (1u << 20)) text += "Tom's \"x\" \\ ";
    return text;
}

// The texts every text parameter receives, in two parts: a short one of each kind of hostile
// text that the sanitizer build runs, and the rest, which only the release build runs (every
// call is followed by a look at every store, which the sanitizers make slow).
std::vector<std::string> text_corpus(bool short_part) {
    // Twelve inputs. The string with a NUL is built with an explicit length of 3, because building
    // it from the literal alone would stop at the NUL and leave just "a". The bytes 0xff and 0xfe
    // can't occur in UTF-8, which makes that entry the one here that the stored-identifier check
    // in run_corpus() acts on. The JSON entry has the array shape that the bulk inserts take, but
    // an object where the id should be a string.
    if (short_part) {
        return {
            "'", "\"", "x'); DELETE FROM note; --", "%", "", big_text(), "\xff\xfe",
            std::string("a\0b", 3), "99999999999999999999999", nested(10000, "[", "]"),
            R"([{"id": {}}])", "2024-13-45 99:99:99",
        };
    }
    // Fragments such as "1=1) OR (1=1" do harm only if they are pasted into SQL. A WHERE clause
    // widened that way would hit the witness rows too, and the snapshot would differ. The three
    // byte strings are malformed UTF-8 of different kinds: an overlong form of NUL, an encoded
    // surrogate after two good letters, and a three-byte character cut after its second byte. The
    // JSON entries run from unfinished text to valid JSON of the wrong shape, and to an array
    // whose money is a word where seed() writes 1250.
    return {
        "Tom's", "title", "id", "deleted", "content", "usn", "name",
        "' OR '1'='1", "\" OR \"1\"=\"1", "1=1", "1=1) OR (1=1",
        "_", "\\",
        "\xc0\x80", "ab\xed\xa0\x80", "\xe4\xbd",
        "-1", "-9223372036854775808", "1e999",
        "{", "[]", "null", "[", "{}", "[1, 2]", R"({"id": 5})", R"([null])",
        R"([{"id": "x", "money": "lots"}])", "true",
        nested(10000, "{\"a\":", "}"),
        "0000-00-00", "9999-12-31 23:59:59", "2024-02",
    };
}

// The numbers every numeric parameter that a page chooses receives.
std::vector<int64_t> number_corpus() {
    // Zero and its neighbours, the ends of both integer widths, and the values one step inside the
    // 64-bit ends, where adding or subtracting one still fits but anything larger overflows.
    // 32535216000 is one second past the last check-in instant that is accepted, the value kLast +
    // 1 in the last test. 1700000000 is the ordinary time used by the seeded records.
    return {0, -1, 1, INT32_MIN, INT32_MAX, INT64_MIN, INT64_MAX, INT64_MIN + 1, INT64_MAX - 1,
            32535216000, -62135596800, 1700000000};
}

// Says what judge() demands of a call's answer. With kOwn the operation must overwrite the error
// it was given, and may not return true together with a nonzero code. With kAlwaysTrue it must
// return true whatever the input, may leave the error alone, and reports trouble through the code
// and message. With kLeavesError neither the result nor the error is looked at. The comparison of
// witness rows applies under each of the three.
enum Rule { kOwn, kAlwaysTrue, kLeavesError };

// One row of the table: a hostile text goes in through `call`, which supplies valid values for the
// other arguments. A row whose name starts with "#" is a section header with an empty `call`.
// Invoking an empty std::function throws, so run_corpus() filters headers out before it calls
// anything.
struct TextOp {
    const char* name;
    std::function<bool(const std::string&, ModelError&)> call;
    // Rows that need `stores_id` have to spell out the rule as well, since the fields are filled
    // by position. That is why many rows end in "kOwn, true" although kOwn is already the default.
    Rule rule = kOwn;
    bool stores_id = false;  // the text becomes a stored identifier
};

// The counterpart of TextOp for numbers. The value arrives as 64 bits, and a lambda whose
// operation takes a narrower type casts it itself, so the operation sees the wrapped value and not
// the one printed in the breach text.
struct NumberOp {
    const char* name;
    std::function<bool(int64_t, ModelError&)> call;
    Rule rule = kOwn;
};

// Builds a complete note, so that a row of the table can spoil one field and leave the rest valid.
// `resources` is the text of an empty JSON array, the shape that the "create_file_with_obj
// resources" row replaces with hostile text. The fixed times keep the record the same from call to
// call.
Kesto::FileObject note_record(const std::string& id, const std::string& parent,
                              const std::string& title) {
    Kesto::FileObject n;
    n.id = id;
    n.title = title;
    n.parent_id = parent;
    n.del_parent_id = "";
    n.check_sum = "";
    n.resources = "[]";
    n.usn = 0;
    n.create_time = n.modify_time = 1700000000;
    return n;
}

// Every book made here sits directly under kLogicRoot, so the rows that create or update books
// through it vary only the id or the name. The root's own row is in the snapshot, so adding a
// child must not alter it.
Kesto::NoteBookObject book_record(const std::string& id, const std::string& name) {
    Kesto::NoteBookObject b;
    b.id = id;
    b.name = name;
    b.parent_id = kLogicRoot;
    b.create_time = b.modify_time = 1700000000;
    return b;
}


// Gives a resource record with a fixed type and checksum text. The number test searches for the
// same checksum, "00", so its extreme sizes are combined with a checksum that the seeded resources
// were saved with.
XResource::ResourceObject resource_record(const std::string& id, const std::string& name) {
    XResource::ResourceObject r;
    r.resource_id = id;
    r.refer_name = name;
    r.media_type = "text/plain";
    r.md5_checksum = "00";
    return r;
}

// GoogleTest builds a new fixture object for each test, and the constructor gives it a new
// directory, a new user and freshly seeded stores. Within one test nothing is reset: objects made
// by an earlier call stay, and the target keeps the last name or parent that a call managed to
// set. What holds steady is the set of witness rows, which snapshot() reads and judge() compares
// after each call.
class BadInputTest : public ::testing::Test {
protected:
    // Runs once before the first test of each suite, and the plain fixture and the parameterized
    // one are separate suites. The model instance is shared by the whole process, so the null
    // check stops the second suite from initializing it again.
    static void SetUpTestSuite() {
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    }

    // The setup is in the constructor and its order matters: the data directory is set before the
    // user is chosen, the stores are fetched after that, and the seed rows are written last, when
    // the connections have their fast settings.
    BadInputTest() {
        MExports::set_app_data_dir(data_.str());
        static int serial = 0;
        // The counter is static, so it goes on across fixture objects: the first test in the
        // process runs as "hostile1", the next as "hostile2". EXPECT is used because the ASSERT
        // macros contain a return that doesn't compile inside a constructor.
        EXPECT_TRUE(MExports::set_user_id("hostile" + std::to_string(++serial)));
        // Thousands of small commits: durability is not what this test is about.
        const auto stores = model_instance()->stores();
        // Both settings belong to a connection and not to the database file, so they have to be
        // applied to each of the five connections, and again for each new user. A store added to
        // the fixture needs its connection listed here, or its commits will go on waiting for the
        // disk.
        for (SQLiteDB* db : {&stores->note_db->connection(), &stores->todo_db->connection(),
                             &stores->resource_db->connection(), &stores->clockin_db->connection(),
                             &stores->bill_db->connection()})
            db->execute("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;");
        // Seeding is a separate void function because the ASSERT macros can't be used in the
        // constructor itself. A failed ASSERT inside it ends the seeding there and marks the test
        // as failed.
        seed();
    }

    // Creates a witness and a target of most kinds through the same exported operations that are
    // under test. The order follows the references: books come before the notes in them, and tags,
    // templates and folders before the to-dos, because the to-do calls need ids that the earlier
    // calls fill in.
    void seed() {
        ModelError e;
        ASSERT_TRUE(MExports::create_directory_with_obj(book_record(kWitnessBook, "witness"), e)) << e.message;
        ASSERT_TRUE(MExports::create_directory_with_obj(book_record(kTargetBook, "target"), e)) << e.message;
        Kesto::FileObject witness = note_record(kWitnessNote, kWitnessBook, "witness");
        witness.content = "keep me";
        ASSERT_TRUE(MExports::create_file_with_obj(witness, e)) << e.message;
        ASSERT_TRUE(MExports::create_file_with_obj(note_record(kTargetNote, kTargetBook, "target"), e)) << e.message;

        ASSERT_TRUE(MExports::tags_create_by_local("witness tag", witness_tag_, e)) << e.message;
        ASSERT_TRUE(MExports::tags_create_by_local("target tag", target_tag_, e)) << e.message;
        // The witness objects are linked to each other: this template carries the witness tag, and
        // the witness to-do below carries the folder, the template and the tag. If a call on some
        // other id spread along such links by mistake, for example by clearing a tag from
        // everything that uses it, one of these rows would change.
        ASSERT_TRUE(MExports::templates_create_by_local("witness template", "c", {witness_tag_.id},
                                                        witness_template_, e)) << e.message;
        ASSERT_TRUE(MExports::templates_create_by_local("target template", "c", {}, target_template_, e)) << e.message;
        ASSERT_TRUE(MExports::category_create_by_local("witness folder", witness_folder_, e)) << e.message;
        ASSERT_TRUE(MExports::category_create_by_local("target folder", target_folder_, e)) << e.message;
        ASSERT_TRUE(MExports::todo_item_create_by_local("witness todo", witness_folder_.id, witness_template_.id,
                                                        {witness_tag_.id}, "keep", witness_todo_, e)) << e.message;
        // The target to-do has a folder but no template, tags or content. The table's lambdas copy
        // this object and spoil one field of the copy, so each call starts from the seeded values
        // and not from what the store holds by then.
        ASSERT_TRUE(MExports::todo_item_create_by_local("target todo", target_folder_.id, "", {}, "",
                                                        target_todo_, e)) << e.message;

        ASSERT_TRUE(MExports::resource_save(resource_record(kWitnessResource, "witness.txt"), e)) << e.message;
        ASSERT_TRUE(MExports::resource_save(resource_record(kTargetResource, "target.txt"), e)) << e.message;

        ASSERT_TRUE(MExports::up_insert_clock(daily_clock_item(kWitnessItem, "witness"), e)) << e.message;
        ASSERT_TRUE(MExports::up_insert_clock(daily_clock_item(kTargetItem, "target"), e)) << e.message;
        // The log belongs to the witness check-in item and not to the target, so operations that
        // add, cancel or delete logs for kTargetItem have no reason to touch it.
        ClockIn::Clockin_Log_Obj log;
        log.id = kWitnessLog;
        log.cid = kWitnessItem;
        log.status = 1;
        log.usn = 0;
        log.create_time = log.modify_time = 1700000000;
        ASSERT_TRUE(MExports::up_insert_clock_log(log, e)) << e.message;

        // The raw strings are cut inside the quotes of each value, so the id lands between them
        // and the result reads [{"id":"b000...","name":"witness book","is_default":0}]. The book
        // goes in before the bill because the bill names it in bill_book_id.
        ASSERT_TRUE(MExports::insert_update_bill_book_by_arr(
            R"([{"id":")" + kWitnessBillBook + R"(","name":"witness book","is_default":0}])", e));
        // The bulk bill inserts are expected to return true even when they fail, as their
        // kAlwaysTrue rows in the table say. The ASSERT_TRUE before this line therefore doesn't
        // show that the row was written, and the code has to be checked as well.
        ASSERT_EQ(e.code, 0) << e.message;
        ASSERT_TRUE(MExports::insert_update_bill_item_by_arr(
            R"([{"id":")" + kWitnessBill + R"(","bill_book_id":")" + kWitnessBillBook +
                R"(","record_time":"2024-07-09 10:00:00","money":1250,"type":0,"remark":"lunch"}])", e));
        ASSERT_EQ(e.code, 0) << e.message;

        ASSERT_TRUE(MExports::local_task_list_insert(kWitnessTask, e)) << e.message;
    }

    // Returns the chosen rows as text: each column followed by "|" and each row by a line break.
    // Table and column names can't be bound as parameters, so they are pasted into the SQL and
    // must be fixed names from snapshot(). The ids are bound. An id without a row adds nothing, so
    // a deleted witness shows up as missing text.
    static std::string rows(SQLiteDB& db, const std::string& table, const std::string& column,
                            const std::vector<std::string>& ids) {
        std::string sql = "SELECT * FROM " + table + " WHERE " + column + " IN (";
        SQLiteValues values;
        for (const std::string& id : ids) {
            // `values` is still empty for the first id, which is what leaves out the leading
            // comma. Three ids give "IN (?,?,?)". The test must come before emplace_back, or the
            // first placeholder would get a comma too.
            sql += values.empty() ? "?" : ",?";
            values.emplace_back(id);
        }
        // Without an ordering SQLite may return rows in whichever order its query plan visits
        // them, and a mere change of order would look like a changed row when the two texts are
        // compared.
        sql += ") ORDER BY " + column;
        std::string all;
        // The query is tested for its end before the first read, so an empty result skips the
        // loop. The inner loop takes every column that SELECT * yields, so a column added to a
        // table later is compared without a change here.
        for (SQLiteQuery q = db.query(sql, values); !q.at_end(); q.advance()) {
            for (int c = 0; c < q.column_count(); ++c) all += q.text_value(c) + "|";
            all += "\n";
        }
        return all;
    }

    // Every witness row of every store, and the witness task id.
    std::string snapshot() {
        // The stores are asked for again on each snapshot instead of being kept from the
        // constructor, so the rows come from whichever stores are current after the call being
        // judged.
        const auto stores = model_instance()->stores();
        std::string all;
        all += rows(stores->note_db->connection(), "note", "note_id", {kWitnessNote});
        // Beside the witness book this reads the rows of the built-in books. No corpus text equals
        // one of their ids, so a hostile argument can't name them properly, and a change to one of
        // these rows counts as damage to another object.
        all += rows(stores->note_db->connection(), "note_book", "book_id",
                    {kWitnessBook, Kesto::DEFAULT_BOOK_ID, Kesto::DUSTBIN_ID, kLogicRoot});
        all += rows(stores->todo_db->connection(), "todo", "id", {witness_todo_.id});
        all += rows(stores->todo_db->connection(), "todo_tags", "id", {witness_tag_.id});
        all += rows(stores->todo_db->connection(), "todo_template", "id", {witness_template_.id});
        // Two of these folder ids are not made by seed(). If a store has no such row the query
        // just returns less text, and if a call makes the row appear the snapshot changes, which
        // judge() reports.
        all += rows(stores->todo_db->connection(), "todo_folder", "id",
                    {witness_folder_.id, kDefaultFolder, "0000000000000001"});
        all += rows(stores->resource_db->connection(), "resource", "resource_id", {kWitnessResource});
        all += rows(stores->clockin_db->connection(), "clockin", "id", {kWitnessItem});
        all += rows(stores->clockin_db->connection(), "clockin_log", "id", {kWitnessLog});
        all += rows(stores->bill_db->connection(), "billitem", "id", {kWitnessBill});
        all += rows(stores->bill_db->connection(), "billbook", "id", {kWitnessBillBook});
        // The file's bytes: parsing it after every call would cost more than the call.
        const std::string tasks = kesto::test::read_file(local_task_list_path());
        all += tasks.find("\"" + kWitnessTask + "\"") != std::string::npos ? "task\n" : "task missing\n";
        return all;
    }

    // The checks of one call; false when the call broke a rule (the first breach is recorded).
    // `before` is the snapshot before the call, replaced with the one after it.
    bool judge(const std::string& what, Rule rule, bool result, const ModelError& e,
               std::string& before) {
        // Holds the first broken rule, and an empty string means that none was broken. Later
        // checks run only while it is empty, so a call counts as one breach at most, however many
        // rules it broke.
        std::string fault;
        // These operations may leave the incoming code in place, and the stale error passes the
        // second test because its message isn't empty. What fails is a false answer, or a nonzero
        // code whose message was blanked.
        if (rule == kAlwaysTrue) {
            // For example, a call that returns true with code 4 and a message passes here, while
            // under kOwn the same answer would be "failure reported as success".
            if (!result) fault = "answered false";
            else if (e.code != 0 && e.message.empty()) fault = "a code without a text";
        } else if (rule == kOwn) {
            // The number is the code that the callers put into the error beforehand, so finding it
            // here means that the operation wrote nothing. The other cases: false with code 0
            // passes, since many operations are questions whose honest answer is no. True with
            // code 4 is a failure reported as success. False with code 4 and an empty message is a
            // code without a text.
            if (e.code == 123456) fault = "left the error untouched";
            else if (result && e.code != 0) fault = "failure reported as success";
            else if (e.code != 0 && e.message.empty()) fault = "a code without a text";
        }
        // Taken even when a fault has already been found. The new text becomes `before` for the
        // next call, and without that refresh a single changed row would be blamed on every later
        // call as well.
        std::string after = snapshot();
        if (fault.empty() && after != before) fault = "changed another object's row";
        // `before` is overwritten here, after the comparison on the line above. The move avoids
        // copying the whole snapshot once per call, and `after` isn't read again.
        before = std::move(after);
        if (fault.empty()) return true;
        // The message is cut to 200 bytes because an operation may echo its input, and one of the
        // inputs is over a megabyte long.
        note_breach(what + ": " + fault + " {" + std::to_string(e.code) + ", " +
                    e.message.substr(0, 200) + "}");
        return false;
    }

    model_test::LogCapture log_;
    // Declared as a member so that it is built before the constructor body reads its path and
    // lasts until the test is over.
    kesto::test::TempDir data_;
    // Filled by the create calls in seed(). The witness objects give snapshot() the ids to read,
    // and the target objects serve as valid templates that the operation tables copy and spoil.
    KestoTagObj witness_tag_, target_tag_;
    TodoTemplateObj witness_template_, target_template_;
    TodoFolderObj witness_folder_, target_folder_;
    TodoObj witness_todo_, target_todo_;
    // A member function because its lambdas need the target objects of this fixture. Some of them
    // capture `this`, so the table must not be used after the fixture that made it is gone.
    std::vector<TextOp> text_ops();

    // Each breach is counted but only the first 20 are written out. With the 21st the count goes
    // on to 21 and the text stays as it was, so a fault common to a whole section can't flood the
    // report.
    void note_breach(const std::string& text) {
        if (++breaches_ <= 20) breach_list_ += text + "\n";
    }

    int breaches_ = 0;
    std::string breach_list_;
};

// Makes an input fit for a one-line report. Bytes outside printable ASCII become \x and two hex
// digits, so a NUL reads \x00 and the byte 0xe4 reads \xe4. Quotes and backslashes are copied as
// they are.
std::string printable(const std::string& text) {
    std::string out;
    // The cut at 40 counts bytes, so it may split a character, which does no harm because each
    // such byte is escaped by itself. The loop variable has to be unsigned: as a signed char 0xff
    // would be -1, and the shift below would give a negative index into the digit string.
    for (unsigned char c : text.substr(0, 40)) {
        // For the byte 0xe4 the high half is 14 and picks "e", and the low half is 4 and picks
        // "4". The first digit is wrapped in a std::string so that the plus signs join text
        // instead of doing pointer arithmetic.
        if (c >= 0x20 && c < 0x7f) out += static_cast<char>(c);
        else out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    }
    // The full size is added only when something was cut. The big text, for example, ends in
    // "...(1048584 bytes)", while an input of exactly 40 bytes is shown without a size.
    if (text.size() > 40) out += "...(" + std::to_string(text.size()) + " bytes)";
    return out;
}

// The table of text operations, in sections that start with a "#name" row (each section runs
// as its own test, on a fresh user, so that they run side by side).
std::vector<TextOp> BadInputTest::text_ops() {
    // Local copies of the target ids. The lambdas that use them capture by value, so they stay
    // valid after this function has returned and the locals are gone.
    const std::string tag = target_tag_.id, tmpl = target_template_.id, folder = target_folder_.id,
                      todo = target_todo_.id;
    using S = const std::string&;
    using E = ModelError&;
    // An operation with several text parameters usually gets one row for each, with valid values
    // in the other places, so a breach names the parameter at fault. Rows that create objects
    // often take a new id from make_uuid(), because with a fixed id or name later inputs would
    // meet the object left by the first. Outputs go into locals and are dropped, as the checks
    // look at the result, the error and the stores. A new row belongs below the header of its
    // section.
    return {
        // ---- note tree
        {"#notes", {}},
        {"set_root_base_md5", [](S s, E e) { return MExports::set_root_base_md5(s, e); }},
        {"list_sub_files_and_dirs", [](S s, E e) { std::vector<Kesto::NoteBookObject> b; std::vector<Kesto::FileObject> n; return MExports::list_sub_files_and_dirs(s, b, n, e); }},
        {"file_path_exist_with_id", [](S s, E e) { return MExports::file_path_exist_with_id(s, e); }},
        {"note_exist_with_name parent", [](S s, E e) { return MExports::note_exist_with_name(s, "witness", e); }},
        {"note_exist_with_name title", [](S s, E e) { return MExports::note_exist_with_name(kWitnessBook, s, e); }},
        {"book_exist_with_name", [](S s, E e) { return MExports::book_exist_with_name(s, e); }},
        {"get_file_object_with_id", [](S s, E e) { Kesto::FileObject n; return MExports::get_file_object_with_id(s, n, e); }},
        {"get_dir_object_with_id", [](S s, E e) { Kesto::NoteBookObject b; return MExports::get_dir_object_with_id(s, b, e); }},
        {"create_file_with_parent_id parent", [](S s, E e) { Kesto::FileObject n; return MExports::create_file_with_parent_id(s, "t", n, e); }},
        {"create_file_with_parent_id title", [](S s, E e) { Kesto::FileObject n; return MExports::create_file_with_parent_id(kTargetBook, s, n, e); }},
        {"create_directory_with_parent_id parent", [](S s, E e) { Kesto::NoteBookObject b; return MExports::create_directory_with_parent_id(s, "n", b, e); }},
        {"create_directory_with_parent_id name", [](S s, E e) { Kesto::NoteBookObject b; return MExports::create_directory_with_parent_id(kLogicRoot, s, b, e); }},
        {"create_file_with_obj id", [](S s, E e) { return MExports::create_file_with_obj(note_record(s, kTargetBook, "t"), e); }, kOwn, true},
        {"create_file_with_obj tags", [](S s, E e) { auto n = note_record(MExports::make_uuid(), kTargetBook, s); n.tags = {s}; return MExports::create_file_with_obj(n, e); }, kOwn, true},
        {"create_file_with_obj resources", [](S s, E e) { auto n = note_record(MExports::make_uuid(), kTargetBook, "t"); n.resources = s; return MExports::create_file_with_obj(n, e); }, kOwn, true},
        {"create_directory_with_obj id", [](S s, E e) { return MExports::create_directory_with_obj(book_record(s, "n"), e); }, kOwn, true},
        {"create_directory_with_obj name", [](S s, E e) { return MExports::create_directory_with_obj(book_record(MExports::make_uuid(), s), e); }},
        {"delete_book_recursively soft", [](S s, E e) { return MExports::delete_book_recursively(s, true, e); }},
        {"delete_book_recursively hard", [](S s, E e) { return MExports::delete_book_recursively(s, false, e); }},
        {"delete_file", [](S s, E e) { return MExports::delete_file(s, false, e); }},
        {"delete_direcory", [](S s, E e) { return MExports::delete_direcory(s, false, e); }},
        {"update_file title", [](S s, E e) { return MExports::update_file(note_record(kTargetNote, kTargetBook, s), e); }},
        {"update_file tags", [](S s, E e) { auto n = note_record(kTargetNote, kTargetBook, "t"); n.tags = {s}; return MExports::update_file(n, e); }, kOwn, true},
        {"update_file parent", [](S s, E e) { return MExports::update_file(note_record(kTargetNote, s, "t"), e); }, kOwn, true},
        {"update_directory", [](S s, E e) { return MExports::update_directory(book_record(kTargetBook, s), e); }},
        {"upsert_file", [](S s, E e) { return MExports::upsert_file(note_record(s, kTargetBook, s), 1, e); }, kOwn, true},
        {"upsert_directory", [](S s, E e) { return MExports::upsert_directory(book_record(s, s), e); }, kOwn, true},
        {"set_modified note", [](S s, E e) { return MExports::set_modified(s, true, true, e); }},
        {"set_modified book", [](S s, E e) { return MExports::set_modified(s, true, false, e); }},
        {"set_note_content_changed", [](S s, E e) { return MExports::set_note_content_changed(s, true, e); }},
        {"set_note_original_location id", [](S s, E e) { return MExports::set_note_original_location(s, kTargetBook, e); }},
        {"set_note_original_location parent", [](S s, E e) { return MExports::set_note_original_location(kTargetNote, s, e); }},
        {"set_note_check_sum id", [](S s, E e) { return MExports::set_note_check_sum(s, "00", e); }},
        {"set_note_check_sum value", [](S s, E e) { return MExports::set_note_check_sum(kTargetNote, s, e); }},
        {"set_note_tags id", [](S s, E e) { return MExports::set_note_tags(s, {}, e); }},
        {"set_note_tags tag", [](S s, E e) { return MExports::set_note_tags(kTargetNote, {s}, e); }, kOwn, true},
        {"set_note_content id", [](S s, E e) { return MExports::set_note_content(s, "x", e); }},
        {"set_note_content text", [](S s, E e) { return MExports::set_note_content(kTargetNote, s, e); }},
        {"set_top note", [](S s, E e) { return MExports::set_top(s, true, true, e); }},
        {"set_top book", [](S s, E e) { return MExports::set_top(s, true, false, e); }},
        {"set_resources_ref id", [](S s, E e) { return MExports::set_resources_ref(s, {}, e); }},
        {"set_resources_ref ref", [](S s, E e) { return MExports::set_resources_ref(kTargetNote, {s}, e); }, kOwn, true},
        {"set_size", [](S s, E e) { return MExports::set_size(s, 5, e); }},
        {"set_content_words", [](S s, E e) { return MExports::set_content_words(s, 5, e); }},
        {"move id", [](S s, E e) { return MExports::move(s, kTargetBook, e); }},
        {"move target", [](S s, E e) { return MExports::move(kTargetNote, s, e); }},
        {"move_ex ids", [](S s, E e) { return MExports::move_ex(s, kTargetBook, e); }},
        {"move_ex target", [](S s, E e) { return MExports::move_ex("[\"" + kTargetNote + "\"]", s, e); }},
        {"rename note id", [](S s, E e) { return MExports::rename(s, "x", true, e); }},
        {"rename note name", [](S s, E e) { return MExports::rename(kTargetNote, s, true, e); }},
        {"rename book name", [](S s, E e) { return MExports::rename(kTargetBook, s, false, e); }},
        {"trash note", [](S s, E e) { return MExports::trash(s, true, e); }},
        {"trash book", [](S s, E e) { return MExports::trash(s, false, e); }},
        {"restore", [](S s, E e) { return MExports::restore(s, e); }},
        {"restore_to id", [](S s, E e) { return MExports::restore_to(s, kTargetBook, e); }},
        {"restore_to book", [](S s, E e) { return MExports::restore_to(kTargetNote, s, e); }},
        {"find_all_notes_title_like", [](S s, E e) { std::vector<Kesto::FileObject> n; return MExports::find_all_notes_title_like(s, n, e); }},
        // ---- attachments
        {"#attachments", {}},
        {"resource_find_one", [](S s, E e) { XResource::ResourceObject r; return MExports::resource_find_one(s, r, e); }},
        {"resource_save id", [](S s, E e) { return MExports::resource_save(resource_record(s, "n"), e); }, kOwn, true},
        {"resource_save name", [](S s, E e) { return MExports::resource_save(resource_record(kTargetResource, s), e); }},
        {"resource_update_content_pulling", [](S s, E e) { return MExports::resource_update_content_pulling(s, 1, e); }},
        {"resource_update_content_pushing", [](S s, E e) { return MExports::resource_update_content_pushing(s, 1, e); }},
        {"resource_update_duration", [](S s, E e) { return MExports::resource_update_duration(s, 1, e); }},
        {"resource_update_col_data id", [](S s, E e) { return MExports::resource_update_col_data(s, "refer_name", "x", e); }},
        {"resource_update_col_data column", [](S s, E e) { return MExports::resource_update_col_data(kTargetResource, s, "x", e); }},
        {"resource_update_col_data value", [](S s, E e) { return MExports::resource_update_col_data(kTargetResource, "refer_name", s, e); }},
        {"resource_create_from_file path", [](S s, E e) { XResource::ResourceObject r; bool d = false; return MExports::resource_create_from_file(Utf8ToWide(s), 1, r, d, e, ""); }},
        {"resource_remove", [](S s, E e) { return MExports::resource_remove(s, true, e); }},
        {"resource_detect_mime_type_and_size", [](S s, E e) { std::string m; int64_t n = 0; return MExports::resource_detect_mime_type_and_size(s, m, n, e); }},
        {"resource_detect_mime_type_and_save id", [](S s, E e) { std::string m; return MExports::resource_detect_mime_type_and_save(s, "a.txt", m, e); }},
        {"resource_detect_mime_type_and_save name", [](S s, E e) { std::string m; return MExports::resource_detect_mime_type_and_save(kTargetResource, s, m, e); }},
        {"resource_find_all_with_md5_and_size", [](S s, E e) { std::vector<XResource::ResourceObject> r; return MExports::resource_find_all_with_md5_and_size(s, r, 5, e); }},
        // ---- tags
        {"#todo-meta", {}},
        {"tags_find_one", [](S s, E e) { KestoTagObj t; return MExports::tags_find_one(s, t, e); }},
        {"tags_find_one_with_name", [](S s, E e) { KestoTagObj t; return MExports::tags_find_one_with_name(s, true, t, e); }},
        {"tags_did_name_exist", [](S s, E e) { return MExports::tags_did_name_exist(s, true, e); }},
        {"tags_create_by_local", [](S s, E e) { KestoTagObj t; return MExports::tags_create_by_local(s, t, e); }},
        {"tags_create_by_remote id", [](S s, E e) { KestoTagObj r, t; r.id = s; r.name = "remote"; r.usn = 1; return MExports::tags_create_by_remote(r, t, e); }, kOwn, true},
        {"tags_soft_delete", [](S s, E e) { return MExports::tags_soft_delete(s, 0, e); }},
        {"tags_hard_delete", [](S s, E e) { return MExports::tags_hard_delete(s, e); }},
        {"tags_update name", [=, this](S s, E e) { KestoTagObj t = target_tag_; t.name = s; return MExports::tags_update(t, e); }},
        {"tags_find_key_word_in_title", [](S s, E e) { std::vector<KestoTagObj> t; return MExports::tags_find_key_word_in_title(s, t, e); }},
        // ---- templates
        {"templates_find_one", [](S s, E e) { TodoTemplateObj t; return MExports::templates_find_one(s, t, e); }},
        {"templates_find_one_with_name", [](S s, E e) { TodoTemplateObj t; return MExports::templates_find_one_with_name(s, true, t, e); }},
        {"templates_did_name_exist", [](S s, E e) { return MExports::templates_did_name_exist(s, true, e); }},
        {"templates_create_by_local name", [](S s, E e) { TodoTemplateObj t; return MExports::templates_create_by_local(s, "c", {}, t, e); }},
        {"templates_create_by_local content", [](S s, E e) { TodoTemplateObj t; return MExports::templates_create_by_local("n" + MExports::make_uuid(), s, {}, t, e); }},
        {"templates_create_by_local tags", [](S s, E e) { TodoTemplateObj t; return MExports::templates_create_by_local("n" + MExports::make_uuid(), "c", {s}, t, e); }, kOwn, true},
        {"templates_create_by_remote id", [](S s, E e) { TodoTemplateObj r, t; r.id = s; r.name = "remote" + MExports::make_uuid(); r.content = ""; r.usn = 1; return MExports::templates_create_by_remote(r, t, e); }, kOwn, true},
        {"templates_soft_delete", [](S s, E e) { return MExports::templates_soft_delete(s, 0, e); }},
        {"templates_hard_delete", [](S s, E e) { return MExports::templates_hard_delete(s, e); }},
        {"templates_update name", [=, this](S s, E e) { TodoTemplateObj t = target_template_; t.name = s; return MExports::templates_update(t, e); }},
        {"templates_update tags", [=, this](S s, E e) { TodoTemplateObj t = target_template_; t.tags = {s}; return MExports::templates_update(t, e); }, kOwn, true},
        // ---- categories
        {"category_find_one", [](S s, E e) { TodoFolderObj f; return MExports::category_find_one(s, f, e); }},
        {"category_did_name_exist", [](S s, E e) { return MExports::category_did_name_exist(s, true, e); }},
        {"category_create_by_local", [](S s, E e) { TodoFolderObj f; return MExports::category_create_by_local(s, f, e); }},
        {"category_create_by_remote id", [](S s, E e) { TodoFolderObj r, f; r.id = s; r.name = "remote" + MExports::make_uuid(); r.usn = 1; return MExports::category_create_by_remote(r, f, e); }, kOwn, true},
        {"category_soft_delete", [](S s, E e) { Json::Value ids; return MExports::category_soft_delete(s, e, ids); }},
        {"category_hard_delete", [](S s, E e) { return MExports::category_hard_delete(s, e); }},
        {"category_update name", [=, this](S s, E e) { TodoFolderObj f = target_folder_; f.name = s; return MExports::category_update(f, e); }},
        {"category_rename id", [](S s, E e) { TodoFolderObj f; return MExports::category_rename(s, "x", 0, f, e); }},
        {"category_rename name", [=, this](S s, E e) { TodoFolderObj f; return MExports::category_rename(folder, s, 0, f, e); }},
        {"category_set_top", [](S s, E e) { return MExports::category_set_top(s, true, e); }},
        // ---- to-dos
        {"#todos", {}},
        {"todo_item_find_one", [](S s, E e) { TodoObj t; return MExports::todo_item_find_one(s, t, e); }},
        {"todo_item_find_all_from_time_range begin", [](S s, E e) { std::vector<TodoObj> t; return MExports::todo_item_find_all_from_time_range(t, s, "1800000000", e); }},
        {"todo_item_find_all_from_time_range end", [](S s, E e) { std::vector<TodoObj> t; return MExports::todo_item_find_all_from_time_range(t, "0", s, e); }},
        {"todo_item_did_name_exist folder", [](S s, E e) { return MExports::todo_item_did_name_exist(s, "x", true, e); }},
        {"todo_item_did_name_exist name", [](S s, E e) { return MExports::todo_item_did_name_exist(kDefaultFolder, s, true, e); }},
        {"todo_item_create_by_local name", [](S s, E e) { TodoObj t; return MExports::todo_item_create_by_local(s, kDefaultFolder, "", {}, "", t, e); }},
        {"todo_item_create_by_local folder", [](S s, E e) { TodoObj t; return MExports::todo_item_create_by_local("n", s, "", {}, "", t, e); }, kOwn, true},
        {"todo_item_create_by_local template", [](S s, E e) { TodoObj t; return MExports::todo_item_create_by_local("n", kDefaultFolder, s, {}, "", t, e); }, kOwn, true},
        {"todo_item_create_by_local tags", [](S s, E e) { TodoObj t; return MExports::todo_item_create_by_local("n", kDefaultFolder, "", {s}, "", t, e); }, kOwn, true},
        {"todo_item_create_by_local content", [](S s, E e) { TodoObj t; return MExports::todo_item_create_by_local("n", kDefaultFolder, "", {}, s, t, e); }},
        {"todo_item_create_by_remote id", [=, this](S s, E e) { TodoObj r = target_todo_, t; r.id = s; return MExports::todo_item_create_by_remote(r, t, e); }, kOwn, true},
        {"todo_item_soft_delete", [](S s, E e) { return MExports::todo_item_soft_delete(s, 0, e); }},
        {"todo_item_hard_delete", [](S s, E e) { return MExports::todo_item_hard_delete(s, e); }},
        {"todo_item_update name", [=, this](S s, E e) { TodoObj t = target_todo_; t.name = s; return MExports::todo_item_update(t, e); }},
        {"todo_item_update tags", [=, this](S s, E e) { TodoObj t = target_todo_; t.tags = {s}; return MExports::todo_item_update(t, e); }, kOwn, true},
        {"todo_item_update resources", [=, this](S s, E e) { TodoObj t = target_todo_; t.resources = s; return MExports::todo_item_update(t, e); }, kOwn, true},
        {"todo_item_rename id", [](S s, E e) { return MExports::todo_item_rename(s, "x", 0, e); }},
        {"todo_item_rename name", [=, this](S s, E e) { return MExports::todo_item_rename(todo, s, 0, e); }},
        {"todo_item_move_to id", [](S s, E e) { return MExports::todo_item_move_to(s, kDefaultFolder, e); }},
        {"todo_item_move_to folder", [=, this](S s, E e) { return MExports::todo_item_move_to(todo, s, e); }},
        {"todo_item_trash", [](S s, E e) { return MExports::todo_item_trash(s, e); }},
        {"todo_item_recycle_from_trash_box", [](S s, E e) { return MExports::todo_item_recycle_from_trash_box(s, e); }},
        {"todo_item_save id", [=, this](S s, E e) { TodoObj t = target_todo_; t.id = s; return MExports::todo_item_save(t, e); }, kOwn, true},
        {"todo_item_set_completion", [](S s, E e) { return MExports::todo_item_set_completion(s, 1, e); }},
        {"todo_item_set_size", [](S s, E e) { return MExports::todo_item_set_size(s, 1, e); }},
        {"todo_item_set_template id", [=, this](S s, E e) { return MExports::todo_item_set_template(s, tmpl, e); }},
        {"todo_item_set_template template", [=, this](S s, E e) { return MExports::todo_item_set_template(todo, s, e); }, kOwn, true},
        {"todo_item_set_tags id", [](S s, E e) { return MExports::todo_item_set_tags(s, {}, e); }},
        {"todo_item_set_tags tag", [=, this](S s, E e) { return MExports::todo_item_set_tags(todo, {s}, e); }, kOwn, true},
        {"todo_item_set_priority", [](S s, E e) { return MExports::todo_item_set_priority(s, 1, e); }},
        {"todo_item_set_notice_time", [](S s, E e) { return MExports::todo_item_set_notice_time(s, 1, e); }},
        {"todo_item_set_top", [](S s, E e) { return MExports::todo_item_set_top(s, true, e); }},
        {"todo_item_set_resources_ref id", [](S s, E e) { return MExports::todo_item_set_resources_ref(s, {}, e); }},
        {"todo_item_set_resources_ref ref", [=, this](S s, E e) { return MExports::todo_item_set_resources_ref(todo, {s}, e); }, kOwn, true},
        {"todo_item_set_content id", [](S s, E e) { return MExports::todo_item_set_content(s, "x", e); }},
        {"todo_item_set_content text", [=, this](S s, E e) { return MExports::todo_item_set_content(todo, s, e); }},
        {"todo_item_set_content_words", [](S s, E e) { return MExports::todo_item_set_content_words(s, 1, e); }},
        {"find_all_todos_title_like", [](S s, E e) { std::vector<TodoObj> t; return MExports::find_all_todos_title_like(s, t, e); }},
        {"who_has_the_tag", [](S s, E e) { std::vector<TodoObj> t; std::vector<Kesto::FileObject> n; return MExports::who_has_the_tag(s, t, n, e); }, kLeavesError},
        // ---- check-in
        {"#checkin", {}},
        // (the reads first: the writes add items that every later statistic would go over)
        {"find_clock_in_by_id", [](S s, E e) { ClockIn::ClockinObj c; return MExports::find_clock_in_by_id(s, c, e); }},
        {"get_all_clock_obj_by_time begin", [](S s, E e) { std::vector<ClockIn::ClockinObj> c; return MExports::get_all_clock_obj_by_time(c, s, "1800000000", "day", e); }},
        {"get_all_clock_obj_by_time end", [](S s, E e) { std::vector<ClockIn::ClockinObj> c; return MExports::get_all_clock_obj_by_time(c, "0", s, "", e); }},
        {"get_all_clock_obj_by_time type", [](S s, E e) { std::vector<ClockIn::ClockinObj> c; return MExports::get_all_clock_obj_by_time(c, "0", "1800000000", s, e); }},
        {"get_history_clockin_num", [](S s, E e) { return MExports::get_history_clockin_num(s, e); }},
        {"get_clockin_clocked_count_and_count_of_day", [](S s, E e) { int l = 0, d = 0; return MExports::get_clockin_clocked_count_and_count_of_day(s, 1700000000, l, d, e); }},
        {"get_clock_log_times_by_time", [](S s, E e) { int n = 0; return MExports::get_clock_log_times_by_time(s, 1700000000, n, e); }},
        {"get_all_notice_clock_obj_by_time begin", [](S s, E e) { std::vector<ClockIn::ClockinObj> c; return MExports::get_all_notice_clock_obj_by_time(c, s, "1800000000", true, "", e); }},
        {"get_all_notice_clock_obj_by_time id", [](S s, E e) { std::vector<ClockIn::ClockinObj> c; return MExports::get_all_notice_clock_obj_by_time(c, "", "", true, s, e); }},
        {"get_all_clock_log_obj_by_time_of_id", [](S s, E e) { std::vector<ClockIn::Clockin_Log_Obj> l; return MExports::get_all_clock_log_obj_by_time_of_id(l, s, 0, 1800000000, e); }},
        {"get_all_clockin_detail_by_time begin", [](S s, E e) { Json::Value d; return MExports::get_all_clockin_detail_by_time(s, "200000", d, e); }},
        {"get_all_clockin_detail_by_time end", [](S s, E e) { Json::Value d; return MExports::get_all_clockin_detail_by_time("0", s, d, e); }},
        {"get_all_clockin_detail_by_time_mouth begin", [](S s, E e) { Json::Value d; return MExports::get_all_clockin_detail_by_time_mouth(s, "", d, "", e); }},
        {"get_all_clockin_detail_by_time_mouth clockid", [](S s, E e) { Json::Value d; return MExports::get_all_clockin_detail_by_time_mouth("2024-02", "", d, s, e); }},
        {"get_all_clockin_detail_by_time_year", [](S s, E e) { Json::Value d; return MExports::get_all_clockin_detail_by_time_year(s, d, "", e); }},
        {"get_all_clock_obj_by_title", [](S s, E e) { std::vector<ClockIn::ClockinObj> c; return MExports::get_all_clock_obj_by_title(c, s, e); }},
        {"is_valid_clock_log_day_check", [](S s, E) { return !MExports::is_valid_clock_log_day_check(1700000000, s) || true; }, kAlwaysTrue},
        {"up_insert_clock id", [](S s, E e) { return MExports::up_insert_clock(daily_clock_item(s, "t"), e); }, kOwn, true},
        {"up_insert_clock title", [](S s, E e) { return MExports::up_insert_clock(daily_clock_item(kTargetItem, s), e); }},
        {"up_insert_clock days", [](S s, E e) { auto c = daily_clock_item(kTargetItem, "t"); c.cycle_weeks = s; c.cycle_month = s; c.cycle_type = 2; return MExports::up_insert_clock(c, e); }},
        {"up_insert_clock_log id", [](S s, E e) { ClockIn::Clockin_Log_Obj l; l.id = s; l.cid = kTargetItem; l.status = 1; l.usn = 0; return MExports::up_insert_clock_log(l, e); }, kOwn, true},
        {"up_insert_clock_log cid", [](S s, E e) { ClockIn::Clockin_Log_Obj l; l.id = MExports::make_uuid(); l.cid = s; l.status = 1; l.usn = 0; return MExports::up_insert_clock_log(l, e); }, kOwn, true},
        {"up_insert_clock_log_arr", [](S s, E e) { std::map<std::string, std::string> ids; return MExports::up_insert_clock_log_arr(s, ids, e); }},
        {"create_local_clock_log", [](S s, E e) { return MExports::create_local_clock_log(s, e); }},
        {"create_local_clock_item title", [](S s, E e) { auto c = daily_clock_item("", s); return MExports::create_local_clock_item(c, e); }},
        {"create_local_clock_item days", [](S s, E e) { auto c = daily_clock_item("", "t"); c.cycle_weeks = s; return MExports::create_local_clock_item(c, e); }},
        {"edit_local_clock_in title", [](S s, E e) { auto c = daily_clock_item(kTargetItem, s); return MExports::edit_local_clock_in(c, e); }},
        {"cancel_clock_log", [](S s, E e) { std::string cid; return MExports::cancel_clock_log(s, cid, 0, e); }},
        {"delete_clock", [](S s, E e) { return MExports::delete_clock(s, e); }},
        // ---- accounting
        {"#accounting", {}},
        {"insert_update_bill_icon_by_arr", [](S s, E e) { return MExports::insert_update_bill_icon_by_arr(s, e); }, kAlwaysTrue},
        {"insert_update_bill_common_category_by_arr", [](S s, E e) { return MExports::insert_update_bill_common_category_by_arr(s, e); }, kAlwaysTrue},
        {"insert_update_bill_item_by_arr", [](S s, E e) { return MExports::insert_update_bill_item_by_arr(s, e); }, kAlwaysTrue},
        {"insert_update_bill_book_by_arr", [](S s, E e) { return MExports::insert_update_bill_book_by_arr(s, e); }, kAlwaysTrue},
        {"insert_update_bill_budget_by_arr", [](S s, E e) { return MExports::insert_update_bill_budget_by_arr(s, e); }, kAlwaysTrue},
        {"insert_update_accounting_voucher_by_arr", [](S s, E e) { return MExports::insert_update_accounting_voucher_by_arr(s, e); }, kAlwaysTrue},
        {"billitem_find_all_by_date", [](S s, E e) { std::vector<BillItemObj> i; return MExports::billitem_find_all_by_date(s, 0, i, e); }, kAlwaysTrue},
        {"billusercategory_find_all_by_type_book", [](S s, E e) { std::map<std::string, BillUserCategoryObj> c; return MExports::billusercategory_find_all_by_type_book(s, c, e); }, kAlwaysTrue},
        {"billitem_find_all_by_biilitem_id", [](S s, E e) { BillItemObj i; return MExports::billitem_find_all_by_biilitem_id(s, i, e); }, kAlwaysTrue},
        {"get_time_range_user_category_statistics begin", [](S s, E e) { std::vector<BillUserCategoryObj> c; return MExports::get_time_range_user_category_statistics(s, "2024-07-31", 0, kWitnessBillBook, c, e); }, kAlwaysTrue},
        {"get_time_range_user_category_statistics book", [](S s, E e) { std::vector<BillUserCategoryObj> c; return MExports::get_time_range_user_category_statistics("2024-07-01", "2024-07-31", 0, s, c, e); }, kAlwaysTrue},
        {"get_time_range_expend_income_and_book_info begin", [](S s, E e) { BillBookViewObj b; return MExports::get_time_range_expend_income_and_book_info(s, "2024-07-31", kWitnessBillBook, b, e); }, kAlwaysTrue},
        {"get_time_range_expend_income_and_book_info end", [](S s, E e) { BillBookViewObj b; return MExports::get_time_range_expend_income_and_book_info("2024-07-01", s, s, b, e); }, kAlwaysTrue},
        {"get_list_of_accounting_objects begin", [](S s, E e) { Json::Value p; return MExports::get_list_of_accounting_objects(s, "2024-07-31", kWitnessBillBook, p, e); }, kAlwaysTrue},
        {"get_list_of_accounting_objects end", [](S s, E e) { Json::Value p; return MExports::get_list_of_accounting_objects("2024-07-01", s, s, p, e); }, kAlwaysTrue},
        {"get_list_of_accounting_curvilinear_figure begin", [](S s, E e) { Json::Value p; return MExports::get_list_of_accounting_curvilinear_figure(s, "2024-07-31", kWitnessBillBook, 0, p, e); }, kAlwaysTrue},
        {"get_list_of_accounting_curvilinear_figure end", [](S s, E e) { Json::Value p; return MExports::get_list_of_accounting_curvilinear_figure("2024-07-01", s, s, 1, p, e); }, kAlwaysTrue},
        {"get_list_of_time_range_biilitem_objects_by_category_id begin", [](S s, E e) { Json::Value p; return MExports::get_list_of_time_range_biilitem_objects_by_category_id(s, "2024-07-31", "c", p, e); }, kAlwaysTrue},
        {"get_list_of_time_range_biilitem_objects_by_category_id category", [](S s, E e) { Json::Value p; return MExports::get_list_of_time_range_biilitem_objects_by_category_id("2024-07-01", s, s, p, e); }, kAlwaysTrue},
        {"search_bill name", [](S s, E e) { Json::Value b; return MExports::search_bill(s, "", b, e); }, kAlwaysTrue},
        {"search_bill remark", [](S s, E e) { Json::Value b; return MExports::search_bill("", s, b, e); }, kAlwaysTrue},
        {"advanced_search_bills money", [](S s, E e) { Json::Value b; return MExports::advanced_search_bills(s, "", "", "", "", Json::Value(), b, e); }, kAlwaysTrue},
        {"advanced_search_bills all", [](S s, E e) { Json::Value b, p; p["remark"] = s; return MExports::advanced_search_bills("", s, s, s, s, p, b, e); }, kAlwaysTrue},
        // ---- task list and utilities
        {"#list", {}},
        {"local_task_list_insert", [](S s, E e) { return MExports::local_task_list_insert(s, e); }, kOwn, true},
        {"local_task_list_remove", [](S s, E e) { return MExports::local_task_list_remove(s, e); }},
        {"set_host", [](S s, E e) { return MExports::set_host(s, e); }},
        {"calc_text_md5", [](S s, E) { return MExports::calc_text_md5(s).size() == 32; }, kAlwaysTrue},
        {"sha1_of_text", [](S s, E) { return MExports::sha1_of_text(s).size() == 20; }, kAlwaysTrue},
    };

}

// Adds a parameter to the fixture: the section name without its "#". Each section becomes a test
// of its own with its own user, so what one section leaves in the stores can't affect another.
class BadInputTextTest : public BadInputTest, public ::testing::WithParamInterface<const char*> {
protected:
    // Returns void because it uses ASSERT_FALSE, which needs a plain return. The operation count
    // and the breaches are reported from inside it.
    void run_corpus(const std::vector<std::string>& corpus);
};

// Picks the rows of one section, then gives each of them every input in turn. One snapshot is
// taken at the start, and after that judge() carries it along, so each call costs one look at the
// stores and not two.
void BadInputTextTest::run_corpus(const std::vector<std::string>& corpus) {
    const std::string section = std::string("#") + GetParam();
    std::vector<TextOp> ops;
    // Starts out false, so rows placed before the first header would belong to no section and
    // would not run.
    bool inside = false;
    // The table is a temporary that lives as long as the loop does, so its rows can be moved out.
    // The names are pointers to string literals and stay valid after the table is gone.
    for (TextOp& op : text_ops()) {
        if (op.name[0] == '#') inside = op.name == section;
        else if (inside) ops.push_back(std::move(op));
    }
    // A parameter that matches no header would otherwise make no calls at all and pass.
    ASSERT_FALSE(ops.empty());
    int calls = 0;
    std::string before = snapshot();
    for (const TextOp& op : ops) {
        for (const std::string& input : corpus) {
            const std::string what = std::string(op.name) + "(\"" + printable(input) + "\")";
            // The error starts out dirty. An operation that forgets to reset it on success would
            // leave 123456 behind, and judge() can tell that from a proper zero. It is built anew
            // for each input, so a code from one call can't be taken for the result of the next.
            ModelError error(123456, "stale");
            const bool result = op.call(input, error);
            ++calls;
            // After a breach the identifier check is skipped, which keeps the count at one breach
            // per call.
            if (!judge(what, op.rule, result, error, before)) continue;
            // An identifier that the JSON writer would change is refused, never stored.
            if (op.stores_id && !input.empty() && !vbase::IsUtf8(input) && (result || error.code == 0))
                note_breach(what + ": a non-UTF-8 identifier was accepted");
        }
    }
    // Breaches are gathered and reported once at the end, so a single run shows the faults of many
    // operations instead of stopping at the first.
    EXPECT_EQ(breaches_, 0) << breach_list_;
    std::printf("text corpus, %s: %zu operations x %zu inputs = %d calls\n", GetParam(), ops.size(),
                corpus.size(), calls);
}

// Twelve inputs for each operation of the section. It includes the 1 MiB text and the 10000 nested
// brackets, so the largest input is met here and not in the slow test.
TEST_P(BadInputTextTest, EveryTextOperationSurvivesTheShortCorpus) {
    run_corpus(text_corpus(true));
}

// The other 33 inputs, on a user of their own. The two halves don't overlap, so an input belongs
// in just one branch of text_corpus().
TEST_P(BadInputTextTest, EveryTextOperationSurvivesTheRestOfTheCorpusSlow) {
    run_corpus(text_corpus(false));
}

// These values must match the "#" headers in text_ops(). A name without a header fails on the
// check for an empty operation list, but a header that is missing from this list goes unnoticed,
// because its rows are just not run.
INSTANTIATE_TEST_SUITE_P(Sections, BadInputTextTest,
                         ::testing::Values("notes", "attachments", "todo-meta", "todos", "checkin",
                                           "accounting", "list"));

// The same scheme as the text test, with numbers: a dirty error before each call, then judge()
// with the snapshot carried along. There are no sections here, so all rows share one user, and the
// changes made to the targets add up from row to row.
TEST_F(BadInputTest, EveryNumberOperationSurvivesExtremeNumbers) {
    using N = int64_t;
    using E = ModelError&;
    // The lambdas below capture this by reference, which is sound because the table and the loop
    // that calls it are in the same function.
    const std::string todo = target_todo_.id;
    // Casts to 32 bits keep the low half of the number, so the extremes turn into other values on
    // the way: INT64_MAX arrives as -1, INT64_MIN as 0, INT64_MIN + 1 as 1 and 32535216000 as
    // -1824522368. Times that are passed as int64_t arrive whole. Rows that could destroy
    // something name an object that seed() doesn't create, such as "no-such-tag". A begin of 0
    // with the fixed end 1700100000 spans about 19677 days, so the range rows also test long day
    // lists.
    const std::vector<NumberOp> ops = {
        {"set_root_version", [](N n, E e) { return MExports::set_root_version(static_cast<int32_t>(n), static_cast<int32_t>(n), e); }},
        {"get_root_version", [](N n, E e) { int32_t v = 0; return MExports::get_root_version(v, static_cast<int32_t>(n), e); }},
        {"set_size", [](N n, E e) { return MExports::set_size(kTargetNote, n, e); }},
        {"set_content_words", [](N n, E e) { return MExports::set_content_words(kTargetNote, static_cast<int32_t>(n), e); }},
        {"upsert_file flag", [](N n, E e) { return MExports::upsert_file(note_record(kTargetNote, kTargetBook, "t"), static_cast<int32_t>(n), e); }},
        {"resource_update_content_pulling", [](N n, E e) { return MExports::resource_update_content_pulling(kTargetResource, static_cast<int32_t>(n), e); }},
        {"resource_update_duration", [](N n, E e) { return MExports::resource_update_duration(kTargetResource, static_cast<int32_t>(n), e); }},
        {"resource_find_all_with_md5_and_size", [](N n, E e) { std::vector<XResource::ResourceObject> r; return MExports::resource_find_all_with_md5_and_size("00", r, n, e); }},
        {"tags_soft_delete flag", [](N n, E e) { return MExports::tags_soft_delete("no-such-tag", static_cast<int32_t>(n), e); }},
        {"todo_item_set_completion", [&](N n, E e) { return MExports::todo_item_set_completion(todo, static_cast<int32_t>(n), e); }},
        {"todo_item_set_size", [&](N n, E e) { return MExports::todo_item_set_size(todo, n, e); }},
        {"todo_item_set_priority", [&](N n, E e) { return MExports::todo_item_set_priority(todo, static_cast<int32_t>(n), e); }},
        {"todo_item_set_notice_time", [&](N n, E e) { return MExports::todo_item_set_notice_time(todo, static_cast<int32_t>(n), e); }},
        {"todo_item_update times", [&](N n, E e) { TodoObj t = target_todo_; t.end_time = n; t.end_time_range_start = n; t.end_time_range_end = n; return MExports::todo_item_update(t, e); }},
        {"up_insert_clock times", [](N n, E e) { auto c = daily_clock_item(kTargetItem, "t"); c.clockin_starttime = n; c.clockin_endtime = n; return MExports::up_insert_clock(c, e); }},
        {"up_insert_clock repeats", [](N n, E e) { auto c = daily_clock_item(kTargetItem, "t"); c.repeats = static_cast<int32_t>(n); return MExports::up_insert_clock(c, e); }},
        {"up_insert_clock_log times", [](N n, E e) { ClockIn::Clockin_Log_Obj l; l.id = MExports::make_uuid(); l.cid = kTargetItem; l.status = 1; l.usn = 0; l.create_time = l.modify_time = n; return MExports::up_insert_clock_log(l, e); }},
        {"clock_find_one_template_obj_by_id", [](N n, E e) { ClockIn::Clockin_Template_Obj t; return MExports::clock_find_one_template_obj_by_id(static_cast<int>(n), t, e); }},
        {"get_all_clock_obj", [](N n, E e) { std::vector<ClockIn::ClockinObj> c; return MExports::get_all_clock_obj(c, static_cast<int>(n), e); }},
        {"get_all_clock_obj_and_clock_day", [](N n, E e) { std::vector<ClockIn::ClockinObj> c; return MExports::get_all_clock_obj_and_clock_day(c, static_cast<int>(n), e); }},
        {"cancel_clock_log status", [](N n, E e) { std::string cid; return MExports::cancel_clock_log(kWitnessLog + "x", cid, static_cast<int>(n), e); }},
        {"get_clockin_clocked_count_and_count_of_day", [](N n, E e) { int l = 0, d = 0; return MExports::get_clockin_clocked_count_and_count_of_day(kTargetItem, n, l, d, e); }},
        {"get_clock_log_times_by_time", [](N n, E e) { int c = 0; return MExports::get_clock_log_times_by_time(kTargetItem, n, c, e); }},
        {"get_all_clock_log_obj_by_time_of_id begin", [](N n, E e) { std::vector<ClockIn::Clockin_Log_Obj> l; return MExports::get_all_clock_log_obj_by_time_of_id(l, kTargetItem, n, 1800000000, e); }},
        {"get_all_clock_log_obj_by_time_of_id end", [](N n, E e) { std::vector<ClockIn::Clockin_Log_Obj> l; return MExports::get_all_clock_log_obj_by_time_of_id(l, kTargetItem, 0, n, e); }},
        {"get_clock_in_task begin", [](N n, E e) { Json::Value t; return MExports::get_clock_in_task(n, 1700100000, t, e); }},
        {"get_clock_in_task end", [](N n, E e) { Json::Value t; return MExports::get_clock_in_task(1700000000, n, t, e); }},
        {"get_all_clockin_detail_by_time begin", [](N n, E e) { Json::Value d; return MExports::get_all_clockin_detail_by_time(std::to_string(n), "1700100000", d, e); }},
        {"get_all_clockin_detail_by_time end", [](N n, E e) { Json::Value d; return MExports::get_all_clockin_detail_by_time("1700000000", std::to_string(n), d, e); }},
        {"get_all_clock_in_detail_by_time begin", [](N n, E e) { Json::Value d; return MExports::get_all_clock_in_detail_by_time(d, n, 1700100000, e); }},
        {"get_all_clock_in_detail_by_time end", [](N n, E e) { Json::Value d; return MExports::get_all_clock_in_detail_by_time(d, 1700000000, n, e); }},
        {"get_all_clock_obj_by_time day", [](N n, E e) { std::vector<ClockIn::ClockinObj> c; return MExports::get_all_clock_obj_by_time(c, std::to_string(n), std::to_string(n), "day", e); }},
        {"is_valid_clock_log_day_check", [](N n, E) { MExports::is_valid_clock_log_day_check(n, kTargetItem); return true; }, kAlwaysTrue},
        {"billitem_find_all_by_date type", [](N n, E e) { std::vector<BillItemObj> i; return MExports::billitem_find_all_by_date("2024-07-09", static_cast<int>(n), i, e); }, kAlwaysTrue},
        {"get_time_range_user_category_statistics type", [](N n, E e) { std::vector<BillUserCategoryObj> c; return MExports::get_time_range_user_category_statistics("2024-07-01", "2024-07-31", static_cast<int>(n), kWitnessBillBook, c, e); }, kAlwaysTrue},
        {"get_list_of_accounting_curvilinear_figure flag", [](N n, E e) { Json::Value p; return MExports::get_list_of_accounting_curvilinear_figure("2024-07-01", "2024-07-31", kWitnessBillBook, static_cast<int>(n), p, e); }, kAlwaysTrue},
    };
    const std::vector<int64_t> corpus = number_corpus();
    int calls = 0;
    std::string before = snapshot();
    for (const NumberOp& op : ops) {
        for (int64_t n : corpus) {
            const std::string what = std::string(op.name) + "(" + std::to_string(n) + ")";
            ModelError error(123456, "stale");
            const bool result = op.call(n, error);
            ++calls;
            // The answer of judge() isn't needed here, since no further check follows as it does
            // for stored identifiers. A breach has already been recorded inside it.
            judge(what, op.rule, result, error, before);
        }
    }
    EXPECT_EQ(breaches_, 0) << breach_list_;
    std::printf("number corpus: %zu operations x %zu numbers = %d calls\n", ops.size(), corpus.size(), calls);
}

// Check-in times outside the supported instants are refused with the store's invalid-parameter
// code before any day list is built, and a range is bounded by those instants.
TEST_F(BadInputTest, CheckInTimesOutsideTheSupportedInstantsAreRefused) {
    // Wraps operations with different signatures in one shape, so the same bounds can be tried on
    // each. Operations that take a single time ignore the first number and use the second.
    struct Case {
        const char* name;
        std::function<bool(int64_t, int64_t, ModelError&)> call;  // begin, end (or the time)
    };
    // get_all_clockin_detail_by_time takes its bounds as decimal text, so there the extremes also
    // pass through string parsing. INT64_MAX arrives as "9223372036854775807" and has to be
    // refused as out of range like the others.
    const std::vector<Case> cases = {
        {"get_clock_in_task", [](int64_t b, int64_t t, ModelError& e) { Json::Value v; return MExports::get_clock_in_task(b, t, v, e); }},
        {"get_all_clockin_detail_by_time", [](int64_t b, int64_t t, ModelError& e) { Json::Value v; return MExports::get_all_clockin_detail_by_time(std::to_string(b), std::to_string(t), v, e); }},
        {"get_all_clock_log_obj_by_time_of_id", [](int64_t b, int64_t t, ModelError& e) { std::vector<ClockIn::Clockin_Log_Obj> l; return MExports::get_all_clock_log_obj_by_time_of_id(l, kTargetItem, b, t, e); }},
        {"get_clockin_clocked_count_and_count_of_day", [](int64_t, int64_t t, ModelError& e) { int l = 0, d = 0; return MExports::get_clockin_clocked_count_and_count_of_day(kTargetItem, t, l, d, e); }},
        {"get_clock_log_times_by_time", [](int64_t, int64_t t, ModelError& e) { int c = 0; return MExports::get_clock_log_times_by_time(kTargetItem, t, c, e); }},
    };
    // The last accepted second, so the range includes both of its ends. One more second,
    // 32535216000, is the first value refused on the upper side, as -1 is on the lower side.
    constexpr int64_t kLast = 32535215999;  // 3000-12-31 23:59:59 UTC
    for (const Case& c : cases) {
        // The braces around -1 give it the type int64_t. The loop deduces one type for the whole
        // list, and a plain int among the 64-bit values wouldn't compile.
        for (int64_t t : {int64_t{-1}, INT64_MIN, INT64_MAX, kLast + 1}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(t));
            ModelError error;
            // The begin is the smaller of t and 0, so it is never later than the end. For t = -1
            // both bounds are -1. For kLast + 1 the begin is 0, which is accepted, and so the
            // refusal must come from checking the end.
            EXPECT_FALSE(c.call(std::min<int64_t>(t, 0), t, error));
            // The error is created inside the loop, so this code can only come from the call just
            // made.
            EXPECT_EQ(error.code, 4);
            // Compares the fixed part of the message up to and including its colon. What the store
            // adds after the colon is free to vary. The dates in the text have to agree with the
            // bound in kLast, so a change of range means changing both.
            EXPECT_NE(error.message.find(
                          "时间超出支持的范围（1970-01-01 00:00:00 至 3000-12-31 23:59:59 UTC）："),
                      std::string::npos)
                << error.message;
        }
        // The opposite case: a range of 3 * 86400 = 259200 seconds that ends on the last accepted
        // second, from 3000-12-28 23:59:59 on. It fails if the upper bound is made exclusive by
        // mistake, and being short it needs a list of only a few days.
        ModelError error;
        EXPECT_TRUE(c.call(kLast - 3 * 86400, kLast, error)) << c.name << ": " << error.message;
    }
    // This check has no error argument, so a time outside the range can be reported only by the
    // answer false. The two ends of the 64-bit range are tried because date arithmetic on them
    // could overflow.
    EXPECT_FALSE(MExports::is_valid_clock_log_day_check(INT64_MAX, kTargetItem));
    EXPECT_FALSE(MExports::is_valid_clock_log_day_check(INT64_MIN, kTargetItem));
}

}  // namespace
