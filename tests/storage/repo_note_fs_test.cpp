// Note-tree repository: every rule as one table, the bookkeeping of each operation, the dustbin,
// deletion, reads, the root row and the reporting of database failures.

#include "storage/repo_note_fs.h"

#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/text_conv.h"
#include "storage/model_helpers.h"
#include "storage/user_file_store.h"
#include "tests/storage/note_test_util.h"
#include "tests/support/model_settings.h"

namespace {

using namespace notes_test;
using Kesto::DataBase;
using Kesto::DEFAULT_BOOK_ID;
using Kesto::DUSTBIN_ID;
using Kesto::FileObject;
using Kesto::LOGIC_ROOT_ID;
using Kesto::NoteBookObject;
using Kesto::RepoNoteFs;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

// A time far in the past, so that a kept modify_time can be told from a stamped one by a plain
// comparison. TrashThenRestoreANote expects it on a note whose time that test never sets, so the
// notes built by make_note have to carry this same value; changing one side alone breaks that
// test.
const int64_t kOld = 1600000000;

// The tree every test starts from:
//   book_a, book_b          user notebooks
//   book_del               a deleted notebook
//   n, n2 (in book_a)      ordinary notes
//   n_del (book_a)          deleted
//   n_trash                in the dustbin, from book_a
//   n_trash_del             in the dustbin and deleted
//   n_no_origin             in the dustbin without a former notebook
//   n_dust_parent           parent is the dustbin but trash is clear
//   n_trash_flag            trash set but still in book_a
//   n_root                 directly under the logic root
class RepoTest : public NotesFixture {
protected:
    // The repository and the tests share one DataBase, so a row written through repo_ can be read
    // back, or spoiled on purpose, through db_ on the same connection. The tree is seeded through
    // db_ because the repository would refuse part of it: create_file_with_parent_id accepts
    // neither the logic root nor the dustbin as a parent.
    void SetUp() override {
        db_ = std::make_shared<DataBase>(kesto::test::user_data_dir(), "repo");
        repo_ = std::make_unique<RepoNoteFs>(kesto::test::user_data_dir(), "repo", db_);
        // One transaction spans all the inserts and takes effect at commit() below. An insert
        // added after that call would be outside the batch.
        SQLiteTransaction batch(db_->connection());
        db_->insert_book(make_book("book_a", "A"));
        db_->insert_book(make_book("book_b", "B"));
        NoteBookObject del = make_book("book_del", "D");
        del.deleted = true;
        db_->insert_book(del);
        add("n", "book_a");
        add("n2", "book_a");
        add("n_del", "book_a", [](FileObject& f) { f.deleted = true; });
        add("n_trash", DUSTBIN_ID, [](FileObject& f) { f.trash = true, f.del_parent_id = "book_a"; });
        add("n_trash_del", DUSTBIN_ID, [](FileObject& f) {
            f.trash = f.deleted = true;
            f.del_parent_id = "book_a";
        });
        add("n_no_origin", DUSTBIN_ID, [](FileObject& f) { f.trash = true; });
        add("n_dust_parent", DUSTBIN_ID);
        add("n_trash_flag", "book_a", [](FileObject& f) { f.trash = true; });
        add("n_root", LOGIC_ROOT_ID);
        batch.commit();
    }

    // The title is derived from the id, for example "title n_del" for n_del. The title search and
    // the look-up by name in ReadsOfNotesAndNotebooks depend on this pattern, and so do their
    // counts.
    void add(const std::string& id, const std::string& parent,
             const std::function<void(FileObject&)>& adjust = {}) {
        FileObject f = make_note(id, parent, "title " + id);
        // An empty std::function throws std::bad_function_call when called, and the default
        // argument is an empty one, hence the test before the call.
        if (adjust) adjust(f);
        db_->insert_note(f);
    }

    // Every row of both tables, to show that nothing changed.
    std::string snapshot() {
        // The fixed ORDER BY makes two snapshots equal exactly when the rows read the same,
        // whatever order SQLite would otherwise return them in. The root table is not included, so
        // changes to versions or the base md5 do not show here.
        std::string all;
        for (const char* sql : {"SELECT * FROM note ORDER BY note_id", "SELECT * FROM note_book ORDER BY book_id"}) {
            SQLiteQuery q = db_->connection().query(sql);
            for (; !q.at_end(); q.advance()) {
                for (int c = 0; c < q.column_count(); ++c) all += q.text_value(c) + "|";
                all += "\n";
            }
        }
        return all;
    }

    // The status belongs to the last repository call made on this thread, so this has to come
    // before the next call on repo_. Reads through db_ in between do no harm:
    // AFailurePartWayKeepsWhatRanBeforeIt reads a note's content first and still finds code 19.
    void expect_status(int code, const std::string& message) {
        EXPECT_EQ(repo_->code(), code);
        EXPECT_EQ(repo_->message(), message);
    }
    void expect_ok() { expect_status(0, "OK"); }

    // Held jointly with repo_, which received the same pointer. Triggers, raw updates and commit
    // hooks placed on this connection therefore act on the repository's own statements.
    std::shared_ptr<DataBase> db_;
    std::unique_ptr<RepoNoteFs> repo_;
};

// One unset field is enough to spoil the record. The two ways in report it differently:
// create_file_with_obj refuses it with the repository's code 903068, while update_file passes on
// the store's code 3.
FileObject invalid_note() {
    FileObject f = make_note("bad", "book_a");
    f.check_sum = INVALID_STRING;
    return f;
}

// ---------------------------------------------------------------------------------------------
// Rules: operation and setup -> code and message; nothing changes, only the creation by parent
// id logs its refusals.

TEST_F(RepoTest, EveryRuleRefusesWithItsCodeAndMessageAndChangesNothing) {
    // The reserved notebook name in GBK bytes. The name check has to recognise both encodings,
    // since the UTF-8 and the GBK spelling share no bytes that a plain comparison could match.
    const std::string gbk_reserved = Utf8ToAnsi("收集箱", platform::kCodePageGbk);
    // The third argument puts this notebook under the default notebook, which makes it a second
    // level and brings the depth refusal 903084. The reserved record below leaves the parent out
    // and is refused for its name instead, so the default parent passes the depth check.
    NoteBookObject deep = make_book("deep", "x", DEFAULT_BOOK_ID);
    NoteBookObject reserved = make_book("resv", "收集箱");
    NoteBookObject bad_book = make_book("badb", "x");
    bad_book.create_time = INVALID_INT64;
    // Targets for the creation calls. The lambdas in the table capture them by reference, so they
    // have to be declared before the table and live as long as it does.
    FileObject out = make_note("out", "x");
    NoteBookObject out_book = make_book("outb", "x");
    std::vector<NoteBookObject> books;
    std::vector<FileObject> notes;

    struct Case {
        const char* name;
        std::function<bool(RepoNoteFs&)> op;
        int code;
        const char* message;
        // Rows that give four values leave this null, and the loop then demands that the refusal
        // adds no error line to the log. A row with a fifth value demands exactly one.
        const char* log = nullptr;  // the refusal's own log record, when it has one
    };
    // Many rows break two rules at once to pin the order of the checks. Moving "nope" to an empty
    // target gives 903042, so arguments are checked before any look-up. For n_trash_del, which is
    // both trashed and deleted, tags and rename report the dustbin first (903072 and 903066),
    // while trash and restore report the deletion (903071). Reordering checks in the repository
    // changes these answers.
    const Case cases[] = {
        // creation
        {"file under root", [&](RepoNoteFs& r) { return r.create_file_with_parent_id(LOGIC_ROOT_ID, "t", out); },
         903062, "试图在根目录下建立文件。", "创建文件失败，不允许在根目录下新建文件。"},
        {"file in dustbin", [&](RepoNoteFs& r) { return r.create_file_with_parent_id(DUSTBIN_ID, "t", out); },
         903086, "不允许在回收站中建立笔记。", "创建文件失败，不允许在回收站中建立笔记。"},
        {"file in missing book", [&](RepoNoteFs& r) { return r.create_file_with_parent_id("nope", "t", out); },
         903063, "无法定位父目录", "创建文件失败，父目录不存在。"},
        {"file under a note", [&](RepoNoteFs& r) { return r.create_file_with_parent_id("n", "t", out); },
         903063, "无法定位父目录", "创建文件失败，父目录不存在。"},
        {"invalid note", [&](RepoNoteFs& r) { return r.create_file_with_obj(invalid_note()); },
         903068, "无效的文件对象"},
        {"book under default", [&](RepoNoteFs& r) { return r.create_directory_with_parent_id(DEFAULT_BOOK_ID, "x", out_book); },
         903084, "无法在这个父目录下创建目录。"},
        {"book parent checked before name", [&](RepoNoteFs& r) { return r.create_directory_with_parent_id("", "收集箱", out_book); },
         903084, "无法在这个父目录下创建目录。"},
        {"reserved name utf-8", [&](RepoNoteFs& r) { return r.create_directory_with_parent_id(LOGIC_ROOT_ID, "收集箱", out_book); },
         903065, "文件夹已存在。"},
        {"reserved name gbk", [&](RepoNoteFs& r) { return r.create_directory_with_parent_id(LOGIC_ROOT_ID, gbk_reserved, out_book); },
         903065, "文件夹已存在。"},
        {"invalid book", [&](RepoNoteFs& r) { return r.create_directory_with_obj(bad_book); },
         903068, "无效的目录对象"},
        {"nested book", [&](RepoNoteFs& r) { return r.create_directory_with_obj(deep); },
         903084, "受到笔记本目录深度的限制，无法创建多级目录。"},
        {"reserved book record", [&](RepoNoteFs& r) { return r.create_directory_with_obj(reserved); },
         903065, "文件夹已存在。"},
        // tags and content
        {"tags: missing", [&](RepoNoteFs& r) { return r.set_note_tags("nope", {"t"}); }, 903070, "未找到需要更新的笔记"},
        {"tags: in dustbin", [&](RepoNoteFs& r) { return r.set_note_tags("n_trash", {"t"}); }, 903072, "无法修改在回收站中的对象"},
        {"tags: dustbin parent", [&](RepoNoteFs& r) { return r.set_note_tags("n_dust_parent", {"t"}); }, 903072, "无法修改在回收站中的对象"},
        {"tags: trash and deleted", [&](RepoNoteFs& r) { return r.set_note_tags("n_trash_del", {"t"}); }, 903072, "无法修改在回收站中的对象"},
        {"tags: deleted", [&](RepoNoteFs& r) { return r.set_note_tags("n_del", {"t"}); }, 903071, "无法修改一个已删除的对象。"},
        {"content: missing", [&](RepoNoteFs& r) { return r.set_note_content("nope", "c"); }, 903070, "未找到需要更新的笔记"},
        {"content: trash flag", [&](RepoNoteFs& r) { return r.set_note_content("n_trash_flag", "c"); }, 903072, "无法修改在回收站中的对象"},
        {"content: deleted", [&](RepoNoteFs& r) { return r.set_note_content("n_del", "c"); }, 903071, "无法修改一个已删除的对象。"},
        // pinning
        {"top note: missing", [&](RepoNoteFs& r) { return r.set_top("nope", true, true); }, 903070, "未找到需要置顶或取消置顶的笔记。"},
        {"top note: dustbin", [&](RepoNoteFs& r) { return r.set_top("n_dust_parent", true, true); }, 903072, "无法修改回收站中笔记的置顶状态。"},
        {"top note: deleted", [&](RepoNoteFs& r) { return r.set_top("n_del", true, true); }, 903071, "无法修改已删除对象的置顶状态。"},
        {"top book: missing", [&](RepoNoteFs& r) { return r.set_top("n", true, false); }, 903069, "未能找到需要置顶或取消置顶的笔记本。"},
        {"top book: deleted", [&](RepoNoteFs& r) { return r.set_top("book_del", false, false); }, 903071, "无法修改已删除对象的置顶状态。"},
        // attachments
        {"resources: missing", [&](RepoNoteFs& r) { return r.set_resources_ref("nope", {"r"}); }, 903070, "未找到笔记。"},
        {"resources: dustbin", [&](RepoNoteFs& r) { return r.set_resources_ref("n_trash", {"r"}); }, 903072, "无法修改回收站中笔记的资源引用列表。"},
        {"resources: deleted", [&](RepoNoteFs& r) { return r.set_resources_ref("n_del", {"r"}); }, 903071, "无法修改已删除对象的资源引用列表。"},
        // move
        {"move: empty target", [&](RepoNoteFs& r) { return r.move("nope", ""); }, 903042, "参数错误，目录名不可以为空。"},
        {"move: missing", [&](RepoNoteFs& r) { return r.move("nope", "book_b"); }, 903070, "未找到需要移动的源文件"},
        {"move: from root", [&](RepoNoteFs& r) { return r.move("n_root", "book_b"); }, 903066, "禁止移动根目录，回收站和null对象下的文件。"},
        {"move: from dustbin", [&](RepoNoteFs& r) { return r.move("n_dust_parent", "book_b"); }, 903066, "禁止移动根目录，回收站和null对象下的文件。"},
        {"move: trash flag", [&](RepoNoteFs& r) { return r.move("n_trash_flag", "book_b"); }, 903066, "禁止移动根目录，回收站和null对象下的文件。"},
        {"move: deleted", [&](RepoNoteFs& r) { return r.move("n_del", "book_b"); }, 903071, "无法移动一个已删除的对象。"},
        {"move: to root", [&](RepoNoteFs& r) { return r.move("n", LOGIC_ROOT_ID); }, 903066, "无法移动笔记到根目录、回收站或null对象下"},
        {"move: to dustbin", [&](RepoNoteFs& r) { return r.move("n", DUSTBIN_ID); }, 903066, "无法移动笔记到根目录、回收站或null对象下"},
        {"move: to nowhere", [&](RepoNoteFs& r) { return r.move("n", "nope"); }, 903063, "无法定位新的父目录"},
        {"move_ex: empty target", [&](RepoNoteFs& r) { return r.move_ex("[\"n\"]", ""); }, 903042, "参数错误，目录名不可以为空。"},
        {"move_ex: to dustbin", [&](RepoNoteFs& r) { return r.move_ex("[\"n\"]", DUSTBIN_ID); }, 903066, "无法移动笔记到根目录、回收站或null对象下"},
        {"move_ex: to root", [&](RepoNoteFs& r) { return r.move_ex("[\"n\"]", LOGIC_ROOT_ID); }, 903066, "无法移动笔记到根目录、回收站或null对象下"},
        {"move_ex: to nowhere", [&](RepoNoteFs& r) { return r.move_ex("[\"n\"]", "nope"); }, 903063, "无法定位新的父目录"},
        // rename
        {"rename: empty name", [&](RepoNoteFs& r) { return r.rename("nope", "", true); }, 903042, "新文件或目录名不可以为空。"},
        {"rename: missing note", [&](RepoNoteFs& r) { return r.rename("book_a", "x", true); }, 903070, "未找到需要重命名的源文件"},
        {"rename: missing book", [&](RepoNoteFs& r) { return r.rename("n", "x", false); }, 903069, "未找到需要重命名的源目录"},
        {"rename: default book", [&](RepoNoteFs& r) { return r.rename(DEFAULT_BOOK_ID, "x", false); }, 903066, "重命名失败，不能编辑收集箱文件夹。"},
        {"rename: dustbin", [&](RepoNoteFs& r) { return r.rename(DUSTBIN_ID, "x", false); }, 903066, "重命名失败，不能编辑垃圾箱文件夹。"},
        {"rename: trashed note", [&](RepoNoteFs& r) { return r.rename("n_trash_del", "x", true); }, 903066, "禁止重命名回收站下的文件。"},
        {"rename: deleted note", [&](RepoNoteFs& r) { return r.rename("n_del", "x", true); }, 903071, "重命名失败，无法重命名一个已删除的对象。"},
        {"rename: deleted book", [&](RepoNoteFs& r) { return r.rename("book_del", "x", false); }, 903071, "重命名失败，无法重命名一个已删除的对象。"},
        // dustbin
        {"trash note: missing", [&](RepoNoteFs& r) { return r.trash("book_a", true); }, 903070, "未找到需要删除的文件"},
        {"trash note: deleted", [&](RepoNoteFs& r) { return r.trash("n_del", true); }, 903071, "对象已删除"},
        {"trash note: trash and deleted", [&](RepoNoteFs& r) { return r.trash("n_trash_del", true); }, 903071, "对象已删除"},
        {"trash note: already", [&](RepoNoteFs& r) { return r.trash("n_trash", true); }, 903072, "对象已在回收站中"},
        {"trash book: missing", [&](RepoNoteFs& r) { return r.trash("n", false); }, 903069, "未找到需要删除的源目录"},
        {"trash book: default", [&](RepoNoteFs& r) { return r.trash(DEFAULT_BOOK_ID, false); }, 903066, "不可以将系统目录放到回收站中"},
        {"trash book: dustbin", [&](RepoNoteFs& r) { return r.trash(DUSTBIN_ID, false); }, 903066, "不可以将系统目录放到回收站中"},
        {"trash book: root", [&](RepoNoteFs& r) { return r.trash(LOGIC_ROOT_ID, false); }, 903066, "不可以将系统目录放到回收站中"},
        {"trash book: deleted", [&](RepoNoteFs& r) { return r.trash("book_del", false); }, 903071, "对象已删除"},
        {"restore: missing", [&](RepoNoteFs& r) { return r.restore("nope"); }, 903070, "未找到需要恢复的文件"},
        {"restore: not trashed", [&](RepoNoteFs& r) { return r.restore("n_dust_parent"); }, 903073, "对象不在回收站中"},
        {"restore: deleted", [&](RepoNoteFs& r) { return r.restore("n_trash_del"); }, 903071, "对象已被删除"},
        {"restore: no origin", [&](RepoNoteFs& r) { return r.restore("n_no_origin"); }, 903074, "原位置未设置"},
        {"restore_to: empty note", [&](RepoNoteFs& r) { return r.restore_to("", ""); }, 903042, "参数错误，笔记ID不可以为空。"},
        {"restore_to: empty book", [&](RepoNoteFs& r) { return r.restore_to("n_trash", ""); }, 903042, "参数错误，目录ID不可以为空。"},
        {"restore_to: missing", [&](RepoNoteFs& r) { return r.restore_to("nope", "book_a"); }, 903070, "未找到需要恢复的文件"},
        {"restore_to: not trashed", [&](RepoNoteFs& r) { return r.restore_to("n", "book_a"); }, 903073, "对象不在回收站中"},
        {"restore_to: deleted", [&](RepoNoteFs& r) { return r.restore_to("n_trash_del", "book_a"); }, 903071, "对象已被删除"},
        {"restore_to: no target", [&](RepoNoteFs& r) { return r.restore_to("n_trash", "nope"); }, 903071, "目标目录不存在"},
        {"restore_to: deleted target", [&](RepoNoteFs& r) { return r.restore_to("n_trash", "book_del"); }, 903071, "目标目录已被删除"},
        // deletion
        {"delete default book", [&](RepoNoteFs& r) { return r.delete_direcory(DEFAULT_BOOK_ID, true); }, 903066, "无法删除系统目录"},
        {"delete dustbin", [&](RepoNoteFs& r) { return r.delete_direcory(DUSTBIN_ID, false); }, 903066, "无法删除系统目录"},
        {"delete root", [&](RepoNoteFs& r) { return r.delete_direcory(LOGIC_ROOT_ID, true); }, 903066, "无法删除系统目录"},
        // names
        {"path instead of id", [&](RepoNoteFs& r) { return r.note_exist_with_name("book_a/x", "t"); }, 903042, "需要输入id但是似乎输入了路径。"},
    };

    // Taken once for the whole table. The rows share one tree, and since each is meant to change
    // nothing, none depends on those before it and rows can be added or moved freely.
    const std::string before = snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log keeps growing through the test, so each row is judged by the difference in the
        // count and not by the total.
        const int errors_before = log_.count("(error)");
        // Two rows expect the same record, the missing notebook and the note used as a parent. The
        // second one starts from a count of 1 and has to end at 2, so an expected total of 1 would
        // fail.
        const int own_before =
            c.log ? log_.count(std::string("Kesto::RepoNoteFs::create_file_with_parent_id: ") + c.log) : 0;
        // A failed expectation does not stop the loop; the trace with the row's name tells which
        // rule broke, and the remaining rows still run.
        EXPECT_FALSE(c.op(*repo_));
        expect_status(c.code, c.message);
        if (c.log) {
            EXPECT_EQ(log_.count("(error)"), errors_before + 1);
            EXPECT_EQ(log_.count(std::string("Kesto::RepoNoteFs::create_file_with_parent_id: ") + c.log),
                      own_before + 1);
        } else {
            EXPECT_EQ(log_.count("(error)"), errors_before);
        }
        // The next operation starts from {0, "OK"} again.
        EXPECT_TRUE(repo_->file_path_exist_with_id("n"));
        // A successful look-up has to wipe the refusal before it. If the old code survived, a
        // caller that checks code() after a good call would see a failure that is not its own.
        expect_ok();
    }
    // Compared after the last row, so a difference shows that some row wrote to the tables but not
    // which one.
    EXPECT_EQ(snapshot(), before);
}

// An edit or deletion of a record that is not there is refused with the store's not-found code,
// and changes nothing; a look-up that finds nothing stays a plain false.
TEST_F(RepoTest, EditsOfAMissingRecordAreRefusedAsMisses) {
    const std::string before = snapshot();
    // The ghost is a complete record with an existing parent, so the missing id is the one thing
    // that can be refused. An invalid field would bring the store's code 3 instead of 903070.
    FileObject ghost = make_note("nope", "book_a", "t");
    NoteBookObject ghost_book = make_book("nope", "G");
    const char* const kNote = Kesto::kNoteToEditNotFoundText;
    const char* const kBook = Kesto::kBookNotFoundText;
    struct Case {
        const char* name;
        std::function<bool(RepoNoteFs&)> op;
        int code;
        const char* message;
    };
    // Where one method serves both kinds, its last flag selects the table: true means a note and a
    // miss gives 903070, false means a notebook and gives 903069. In the two delete methods the
    // flag means soft deletion instead, and both modes have to report the miss, although an UPDATE
    // or DELETE that matches no row is no error to SQLite.
    const Case cases[] = {
        {"update", [&](RepoNoteFs& r) { return r.update_file(ghost, false); }, 903070, kNote},
        {"notebook update", [&](RepoNoteFs& r) { return r.update_directory(ghost_book); }, 903069, kBook},
        {"note modified", [&](RepoNoteFs& r) { return r.set_modified("nope", true, true); }, 903070, kNote},
        {"notebook modified", [&](RepoNoteFs& r) { return r.set_modified("nope", true, false); }, 903069, kBook},
        {"content changed", [&](RepoNoteFs& r) { return r.set_note_content_changed("nope", true); }, 903070, kNote},
        {"original place", [&](RepoNoteFs& r) { return r.set_note_original_location("nope", "book_a"); }, 903070, kNote},
        {"checksum", [&](RepoNoteFs& r) { return r.set_note_check_sum("nope", "x"); }, 903070, kNote},
        {"size", [&](RepoNoteFs& r) { return r.set_size("nope", 5); }, 903070, kNote},
        {"word count", [&](RepoNoteFs& r) { return r.set_content_words("nope", 5); }, 903070, kNote},
        {"soft delete", [&](RepoNoteFs& r) { return r.delete_file("nope", true); }, 903070, kNote},
        {"hard delete", [&](RepoNoteFs& r) { return r.delete_file("nope", false); }, 903070, kNote},
        {"notebook soft delete", [&](RepoNoteFs& r) { return r.delete_direcory("nope", true); }, 903069, kBook},
        {"notebook hard delete", [&](RepoNoteFs& r) { return r.delete_direcory("nope", false); }, 903069, kBook},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.op(*repo_));
        expect_status(c.code, c.message);
    }
    // A miss in a read is an answer and not a failure: the result is false, yet the status stays
    // {0, "OK"}. Callers need both values to tell a missing note from a database that cannot be
    // read.
    FileObject note;
    EXPECT_FALSE(repo_->get_file_object_with_id("nope", note));
    expect_ok();
    EXPECT_EQ(snapshot(), before);
}

// Records stored lower-cased are found, edited, moved and deleted by their id in any case; a
// listing by a parent id spelled in capitals finds its children.
TEST_F(RepoTest, IdsMatchWhateverTheirCase) {
    FileObject note;
    // The request says "N2" and the record comes back with "n2": the id in the result is the
    // stored spelling, not the one that was asked for.
    ASSERT_TRUE(repo_->get_file_object_with_id("N2", note));
    EXPECT_EQ(note.id, "n2");
    NoteBookObject book;
    ASSERT_TRUE(repo_->get_dir_object_with_id("Book_A", book));
    EXPECT_EQ(book.id, "book_a");
    EXPECT_TRUE(repo_->set_size("N2", 42));
    EXPECT_EQ(note_text(*db_, "n2", "size"), "42");
    // The target is given in capitals and the listing below asks for "book_b", so the child has to
    // be found whichever spelling the move left in its parent id.
    EXPECT_TRUE(repo_->move("N2", "BOOK_B"));
    std::vector<NoteBookObject> books;
    std::vector<FileObject> notes;
    ASSERT_TRUE(repo_->list_sub_files_and_dirs("book_b", books, notes));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, "n2");
    // Trashing the notebook has to find its notes through the capital spelling. If that listing
    // came back empty, the call would still mark the notebook, and n2 would stay behind without
    // its trash flag.
    EXPECT_TRUE(repo_->trash("BOOK_B", false));
    ASSERT_TRUE(repo_->get_file_object_with_id("n2", note));
    EXPECT_TRUE(note.trash);
    EXPECT_TRUE(repo_->delete_file("N2", false));
    EXPECT_FALSE(repo_->file_path_exist_with_id("n2"));
    expect_ok();
}

// These cases pin leniency that callers may rely on. A stricter check added to one of these
// operations would show up here as a refusal.
TEST_F(RepoTest, OperationsThatLookOddButSucceed) {
    FileObject out;
    NoteBookObject book_out;
    struct Case {
        const char* name;
        std::function<bool(RepoNoteFs&)> op;
    };
    // The rows run in order on one tree. Moving n2 under the note n succeeds because the target
    // merely has to exist, whereas create_file_with_parent_id refuses the same "n" as a parent
    // with 903063. A dustbin parent is likewise refused when given by id but accepted inside a
    // whole record.
    const Case cases[] = {
        {"note in a deleted notebook", [&](RepoNoteFs& r) { return r.create_file_with_parent_id("book_del", "t", out); }},
        {"second notebook of a taken name", [&](RepoNoteFs& r) { return r.create_directory_with_parent_id(LOGIC_ROOT_ID, "A", book_out); }},
        {"note record under the dustbin", [&](RepoNoteFs& r) { return r.create_file_with_obj(make_note("direct", DUSTBIN_ID)); }},
        {"pin the dustbin", [&](RepoNoteFs& r) { return r.set_top(DUSTBIN_ID, true, false); }},
        {"rename the logic root", [&](RepoNoteFs& r) { return r.rename(LOGIC_ROOT_ID, "Root", false); }},
        {"move under a note", [&](RepoNoteFs& r) { return r.move("n2", "n"); }},
        {"restore into the default notebook", [&](RepoNoteFs& r) { return r.restore_to("n_trash", DEFAULT_BOOK_ID); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.op(*repo_));
        expect_ok();
    }
    EXPECT_EQ(note_text(*db_, "n2", "parent_id"), "n");
    EXPECT_EQ(note_text(*db_, "direct", "parent_id"), DUSTBIN_ID);
    // The seeded book_a already has the name "A", so a count of 2 shows that the second notebook
    // was really added and the first one was not reused.
    EXPECT_EQ(cell(*db_, "SELECT count(*) FROM note_book WHERE name='A'"), "2");
    EXPECT_EQ(out.parent_id, "book_del");
}

// ---------------------------------------------------------------------------------------------
// Bookkeeping: modified, modify_time, checksum_local

TEST_F(RepoTest, EachOperationKeepsItsBookkeeping) {
    // The expected effect on the two derived columns. kKept means modify_time still equals kOld
    // and kNow that it was stamped during the call; kStale means checksum_local still holds the
    // marker text and kFresh that it was computed again.
    enum Time { kKept, kNow };
    enum Sum { kStale, kFresh };
    struct Case {
        const char* name;
        std::function<bool(RepoNoteFs&)> op;
        int modified;
        Time time;
        Sum sum;
    };
    FileObject record = make_note("n", "book_a", "whole");
    // update_file stores the record as given, so the flag has to be false here for the row to
    // expect modified = 0. The method does not mark the note by itself, unlike rename or move.
    record.modified = false;
    // The three effects do not go together. Setting tags marks the note but leaves both time and
    // checksum, trash marks it and renews the checksum but keeps the time, and set_modified stamps
    // the time even when it clears the flag. Each combination is expected as it stands, so one
    // shared bookkeeping step for all operations would break rows here.
    const Case cases[] = {
        {"set_modified true", [](RepoNoteFs& r) { return r.set_modified("n", true, true); }, 1, kNow, kStale},
        {"set_modified false", [](RepoNoteFs& r) { return r.set_modified("n", false, true); }, 0, kNow, kStale},
        {"content_changed", [](RepoNoteFs& r) { return r.set_note_content_changed("n", true); }, 0, kKept, kStale},
        {"original location", [](RepoNoteFs& r) { return r.set_note_original_location("n", "x"); }, 0, kKept, kStale},
        {"check_sum", [](RepoNoteFs& r) { return r.set_note_check_sum("n", "cs"); }, 0, kKept, kStale},
        {"size", [](RepoNoteFs& r) { return r.set_size("n", 9); }, 0, kKept, kStale},
        {"content_words", [](RepoNoteFs& r) { return r.set_content_words("n", 9); }, 0, kKept, kStale},
        {"tags", [](RepoNoteFs& r) { return r.set_note_tags("n", {"x"}); }, 1, kKept, kStale},
        {"content", [](RepoNoteFs& r) { return r.set_note_content("n", "new"); }, 1, kNow, kFresh},
        {"top", [](RepoNoteFs& r) { return r.set_top("n", true, true); }, 0, kKept, kStale},
        {"resources", [](RepoNoteFs& r) { return r.set_resources_ref("n", {"r"}); }, 0, kKept, kStale},
        {"move", [](RepoNoteFs& r) { return r.move("n", "book_b"); }, 1, kNow, kFresh},
        {"move_ex", [](RepoNoteFs& r) { return r.move_ex("[\"n\"]", "book_b"); }, 1, kNow, kFresh},
        {"rename", [](RepoNoteFs& r) { return r.rename("n", "renamed", true); }, 1, kNow, kFresh},
        {"trash", [](RepoNoteFs& r) { return r.trash("n", true); }, 1, kKept, kFresh},
        {"update_file", [&](RepoNoteFs& r) { return r.update_file(record, false); }, 0, kKept, kFresh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the note back before every row, since the rows share it. After the move row, for
        // instance, it would lie in book_b, and after the trash row in the dustbin with the flag
        // set. Title, tags and content are not reset because no expectation here looks at them.
        db_->connection().execute(
            "UPDATE note SET modified=0, modify_time=?, checksum_local='STALE', parent_id='book_a', "
            "trash=0, del_parent_id='' WHERE note_id='n'",
            {kOld});
        // Read before the call and compared with >=, because the stamp has a resolution of one
        // second and often equals it. A time that was wrongly kept would be kOld and fall far
        // below.
        const int64_t before = now_s();
        ASSERT_TRUE(c.op(*repo_));
        expect_ok();
        EXPECT_EQ(note_int(*db_, "n", "modified"), c.modified);
        if (c.time == kKept) {
            EXPECT_EQ(note_int(*db_, "n", "modify_time"), kOld);
        } else {
            EXPECT_GE(note_int(*db_, "n", "modify_time"), before);
        }
        if (c.sum == kStale) {
            EXPECT_EQ(note_text(*db_, "n", "checksum_local"), "STALE");
        } else {
            EXPECT_EQ(note_text(*db_, "n", "checksum_local"), expected_checksum(*db_, "n"));
        }
    }

    // Notebooks: rename marks and stamps; set_modified(false) still stamps.
    const int64_t before = now_s();
    ASSERT_TRUE(repo_->rename("book_a", "A2", false));
    EXPECT_EQ(book_int(*db_, "book_a", "modified"), 1);
    EXPECT_GE(book_int(*db_, "book_a", "modify_time"), before);
    // The rename has just stamped the notebook with a time that already meets the bound below.
    // Without going back to kOld, the check would pass even if set_modified(false) stamped
    // nothing.
    db_->connection().execute("UPDATE note_book SET modify_time=? WHERE book_id='book_a'", {kOld});
    ASSERT_TRUE(repo_->set_modified("book_a", false, false));
    EXPECT_EQ(book_int(*db_, "book_a", "modified"), 0);
    EXPECT_GE(book_int(*db_, "book_a", "modify_time"), before);
}

TEST_F(RepoTest, CreationFillsTheNewRecords) {
    const int64_t before = now_s();
    FileObject note;
    // The default notebook takes notes although it refuses notebooks below it, and an empty title
    // is accepted, while rename refuses an empty name.
    ASSERT_TRUE(repo_->create_file_with_parent_id(DEFAULT_BOOK_ID, "", note));
    EXPECT_EQ(note.id.size(), 32u);
    EXPECT_EQ(note.title, "");
    EXPECT_EQ(note.parent_id, DEFAULT_BOOK_ID);
    EXPECT_TRUE(note.modified);
    EXPECT_EQ(note.create_time, note.modify_time);
    EXPECT_GE(note.create_time, before);
    EXPECT_EQ(note.resources, "[]");
    EXPECT_EQ(note.usn, 0);
    EXPECT_EQ(note.del_parent_id, "");
    EXPECT_EQ(note.check_sum, "");
    // The record handed back has no local checksum, but the stored row does. The next line
    // computes the checksum from the returned record and finds it in the row, so a caller that
    // needs the value has to read the note again.
    EXPECT_EQ(note.checksum_local, "");
    EXPECT_EQ(note_text(*db_, note.id, "checksum_local"), Kesto::note_checksum_local(note));

    NoteBookObject book;
    ASSERT_TRUE(repo_->create_directory_with_parent_id(LOGIC_ROOT_ID, "新笔记本", book));
    EXPECT_EQ(book.id.size(), 32u);
    EXPECT_EQ(book.parent_id, LOGIC_ROOT_ID);
    EXPECT_TRUE(book.modified);
    EXPECT_EQ(book.create_time, book.modify_time);
    EXPECT_TRUE(db_->book_exists(book.id));
    EXPECT_TRUE(repo_->book_exist_with_name("新笔记本"));

    // A record whose id is taken stands as SQLite's constraint failure.
    EXPECT_FALSE(repo_->create_file_with_obj(make_note("n", "book_a")));
    // 19 is SQLite's own SQLITE_CONSTRAINT. Failures from the database keep their small codes,
    // while the repository's own refusals use the 903xxx range, so the two kinds can be told apart
    // by number.
    EXPECT_EQ(repo_->code(), 19);
    EXPECT_THAT(repo_->message(), HasSubstr("SQLITE_CONSTRAINT[19]: "));
    EXPECT_EQ(log_.count("Kesto::RepoNoteFs::create_file_with_obj发生异常:SQLITE_CONSTRAINT[19]"), 1);
}

TEST_F(RepoTest, UpsertsInsertOrUpdate) {
    FileObject fresh = make_note("newone", "book_a");
    ASSERT_TRUE(repo_->upsert_file(fresh, true));
    EXPECT_EQ(note_text(*db_, "newone", "checksum_remote"), "");  // synchronous ignored on insert
    // The title changes between the two calls, so that the second one demonstrably updates the
    // row. With the flag true, that update also leaves the remote checksum equal to the local one,
    // which the insert before it did not do.
    fresh.title = "second";
    ASSERT_TRUE(repo_->upsert_file(fresh, true));
    EXPECT_EQ(note_text(*db_, "newone", "title"), "second");
    EXPECT_EQ(note_text(*db_, "newone", "checksum_remote"), note_text(*db_, "newone", "checksum_local"));

    NoteBookObject book = make_book("book_new", "N");
    ASSERT_TRUE(repo_->upsert_directory(book));
    book.name = "N2";
    // An upsert carries the deleted flag with the rest of the record, so it can delete an existing
    // notebook softly without going through delete_direcory.
    book.deleted = true;
    ASSERT_TRUE(repo_->upsert_directory(book));
    EXPECT_EQ(cell(*db_, "SELECT name FROM note_book WHERE book_id='book_new'"), "N2");
    EXPECT_EQ(book_int(*db_, "book_new", "deleted"), 1);

    // A whole-record store refused by the database.
    EXPECT_FALSE(repo_->update_file(invalid_note(), false));
    EXPECT_EQ(repo_->code(), 3);
    EXPECT_EQ(repo_->message(), "NOTE_DB_ERR_INVALID_DATA[3]: 无效的对象。");
}

// ---------------------------------------------------------------------------------------------
// Dustbin and deletion

TEST_F(RepoTest, TrashThenRestoreANote) {
    ASSERT_TRUE(repo_->trash("n", true));
    EXPECT_EQ(note_text(*db_, "n", "parent_id"), DUSTBIN_ID);
    EXPECT_EQ(note_text(*db_, "n", "del_parent_id"), "book_a");
    EXPECT_EQ(note_int(*db_, "n", "trash"), 1);
    EXPECT_EQ(note_int(*db_, "n", "modified"), 1);
    // Going to the dustbin does not count as an edit: the time stays as it was. Restoring does
    // stamp a new one, as checked below.
    EXPECT_EQ(note_int(*db_, "n", "modify_time"), kOld);

    const int64_t before = now_s();
    ASSERT_TRUE(repo_->restore("n"));
    expect_ok();
    EXPECT_EQ(note_text(*db_, "n", "parent_id"), "book_a");
    EXPECT_EQ(note_int(*db_, "n", "trash"), 0);
    // The former notebook is forgotten once the note is back. Were it kept, a later read could not
    // tell a note in its place from one that still has somewhere to return to.
    EXPECT_EQ(note_text(*db_, "n", "del_parent_id"), "");
    EXPECT_EQ(note_int(*db_, "n", "modified"), 1);
    EXPECT_GE(note_int(*db_, "n", "modify_time"), before);
    EXPECT_EQ(note_text(*db_, "n", "checksum_local"), expected_checksum(*db_, "n"));
}

TEST_F(RepoTest, TrashANotebookThenRestoreItsNotes) {
    ASSERT_TRUE(repo_->trash("book_a", false));
    expect_ok();
    // All four children of book_a, with no exception for their state. n_del is taken along here
    // although trash("n_del", true) is refused with 903071 when the note is named directly, so the
    // rules for a single note do not apply to the children of a trashed notebook.
    for (const char* id : {"n", "n2", "n_del", "n_trash_flag"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(note_text(*db_, id, "parent_id"), DUSTBIN_ID);
        EXPECT_EQ(note_text(*db_, id, "del_parent_id"), "book_a");
        EXPECT_EQ(note_int(*db_, id, "trash"), 1);
        EXPECT_EQ(note_int(*db_, id, "modified"), 1);
    }
    EXPECT_EQ(book_int(*db_, "book_a", "deleted"), 1);
    EXPECT_EQ(book_int(*db_, "book_a", "modified"), 1);

    // The notebook is deleted, so restore hands the note to the default notebook.
    ASSERT_TRUE(repo_->restore("n"));
    EXPECT_EQ(note_text(*db_, "n", "parent_id"), DEFAULT_BOOK_ID);
    // An explicit target wins over the remembered notebook: n2 goes to book_b and is not sent to
    // the default notebook as n was.
    ASSERT_TRUE(repo_->restore_to("n2", "book_b"));
    EXPECT_EQ(note_text(*db_, "n2", "parent_id"), "book_b");
    EXPECT_EQ(note_int(*db_, "n2", "trash"), 0);
    EXPECT_EQ(note_text(*db_, "n2", "del_parent_id"), "");
    EXPECT_EQ(note_text(*db_, "n2", "checksum_local"), expected_checksum(*db_, "n2"));
}

TEST_F(RepoTest, SoftAndHardDeletion) {
    ASSERT_TRUE(repo_->delete_file("n_trash", true));
    EXPECT_EQ(note_int(*db_, "n_trash", "deleted"), 1);
    // Soft deletion records the parent the note had at that moment. For this note that is the
    // dustbin, which overwrites the earlier "book_a", so the original notebook is no longer known
    // from the row.
    EXPECT_EQ(note_text(*db_, "n_trash", "del_parent_id"), DUSTBIN_ID);
    // Hard deletion also works on a row that is already marked as deleted, and it removes the row
    // itself.
    ASSERT_TRUE(repo_->delete_file("n_trash", false));
    EXPECT_FALSE(db_->note_exists("n_trash"));

    ASSERT_TRUE(repo_->delete_direcory("book_b", true));
    EXPECT_EQ(book_int(*db_, "book_b", "deleted"), 1);
    EXPECT_EQ(book_int(*db_, "book_b", "modified"), 1);
    ASSERT_TRUE(repo_->delete_direcory("book_b", false));
    EXPECT_FALSE(db_->book_exists("book_b"));

    // This method returns nothing, so its outcome can be learned from the status alone, which has
    // to be checked right after it.
    repo_->delete_book_recursively("book_a", false);
    expect_ok();
    EXPECT_FALSE(db_->book_exists("book_a"));
    // The count takes in n_del and n_trash_flag: notes that are deleted or flagged as trash go
    // too, as long as their parent is still the notebook.
    EXPECT_EQ(cell(*db_, "SELECT count(*) FROM note WHERE parent_id='book_a'"), "0");
    EXPECT_TRUE(db_->note_exists("n_trash_del"));  // in the dustbin, not in book_a
}

TEST_F(RepoTest, RecursiveDeletionOfTheLogicRootOrTheDustbinIsRefusedUntouched) {
    const std::string before = snapshot();
    for (const std::string& id : {LOGIC_ROOT_ID, DUSTBIN_ID}) {
        for (bool soft : {true, false}) {
            SCOPED_TRACE(id + (soft ? " soft" : " hard"));
            repo_->delete_book_recursively(id, soft);
            expect_status(903066, "无法删除系统目录");
            // Compared inside the loop, so a change is reported with the id and the mode that
            // caused it. Four combinations are tried, two ids in soft and hard mode.
            EXPECT_EQ(snapshot(), before);
        }
    }
}

// Identifiers reach the pages through the JSON writer, which would rewrite ill-formed UTF-8: such
// an identifier is refused; free text is stored byte for byte.
TEST_F(RepoTest, IdentifiersThatAreNotUtf8AreRefusedFreeTextIsKept) {
    // The byte 0xFF does not occur in well-formed UTF-8, so the tag is ill-formed whatever
    // surrounds it.
    const std::string bad = "tag\xff";
    const std::string before = snapshot();
    // One ill-formed entry refuses the whole list. The valid "ok" is not stored either, which the
    // snapshot comparison below confirms.
    EXPECT_FALSE(repo_->set_note_tags("n", {"ok", bad}));
    expect_status(4, "NOTE_DB_ERR_INVALID_PARAM[4]: 无效的参数：标识不是有效的UTF-8文本");
    EXPECT_FALSE(repo_->set_resources_ref("n", {bad}));
    EXPECT_EQ(repo_->code(), 4);
    FileObject note = make_note("fresh", "book_a", "t");
    note.tags = {bad};
    EXPECT_FALSE(repo_->create_file_with_obj(note));
    EXPECT_EQ(repo_->code(), 4);
    // The tags are emptied before the id is spoiled, so that the second refusal can come from the
    // id alone.
    note.tags = {};
    // C0 80 is an overlong form of the zero byte. It has the pattern of a two-byte sequence but is
    // not valid UTF-8, so a check that looks only at lead and continuation bits would let it
    // through.
    note.id = "id\xc0\x80";
    EXPECT_FALSE(repo_->create_file_with_obj(note));
    EXPECT_EQ(repo_->code(), 4);
    EXPECT_EQ(snapshot(), before);

    // E9 announces a three-byte sequence, but a space follows, so this is not UTF-8 either. It has
    // to come back unchanged from both the content and the title.
    const std::string text = "caf\xe9 \xff";
    ASSERT_TRUE(repo_->set_note_content("n", text));
    ASSERT_TRUE(repo_->rename("n", text, true));
    FileObject stored;
    ASSERT_TRUE(repo_->get_file_object_with_id("n", stored));
    EXPECT_EQ(stored.content, text);
    EXPECT_EQ(stored.title, text);
}

// Failures of the database while trashing or moving are reported, not hidden.
TEST_F(RepoTest, TrashReportsAFailedStoreOrChecksumStep) {
    // The trigger fires for the note n alone and only when its parent is written, which hits the
    // store step of trash. RAISE(ABORT) undoes that single statement and surfaces as code 19 with
    // the given text as its message.
    db_->connection().execute(
        "CREATE TRIGGER refuse_n BEFORE UPDATE OF parent_id ON note WHEN OLD.note_id='n' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string before = note_text(*db_, "n", "parent_id");
    EXPECT_FALSE(repo_->trash("n", true));
    expect_status(19, "SQLITE_CONSTRAINT[19]: refused");
    EXPECT_EQ(note_text(*db_, "n", "parent_id"), before);

    // A notebook whose notes fail in part: the others are still trashed, the notebook is still
    // marked, and the first failure is the outcome.
    EXPECT_FALSE(repo_->trash("book_a", false));
    expect_status(19, "SQLITE_CONSTRAINT[19]: refused");
    // The refused note keeps pointing at a notebook that is now marked as deleted. A partial
    // failure therefore leaves a mixed state, and the returned code is the sign of it.
    EXPECT_EQ(note_text(*db_, "n", "parent_id"), "book_a");
    EXPECT_EQ(note_text(*db_, "n2", "parent_id"), DUSTBIN_ID);
    EXPECT_EQ(book_int(*db_, "book_a", "deleted"), 1);
    db_->connection().execute("DROP TRIGGER refuse_n");

    // The checksum step alone fails (the store changes the parent, the checksum step does not).
    db_->connection().execute(
        "CREATE TRIGGER refuse_sum BEFORE UPDATE OF checksum_local ON note "
        "WHEN NEW.parent_id = OLD.parent_id BEGIN SELECT RAISE(ABORT, 'no sum'); END");
    // n can be trashed again because both earlier attempts left it in book_a. If either had moved
    // it, this call would be refused with 903072 before it reached the checksum step.
    EXPECT_FALSE(repo_->trash("n", true));
    expect_status(19, "SQLITE_CONSTRAINT[19]: no sum");
    // The method name appears twice on purpose: once as the prefix of the log record and once
    // inside the text made from the exception.
    EXPECT_EQ(log_.count("Kesto::RepoNoteFs::trash: Kesto::RepoNoteFs::trash发生异常:SQLITE_CONSTRAINT[19]: no sum"), 1);
    EXPECT_EQ(note_text(*db_, "n", "parent_id"), DUSTBIN_ID);  // the store stays
}

TEST_F(RepoTest, TrashOfANotebookWhoseListingFailsChangesNothing) {
    // With the table under another name, every query on note fails with SQLITE_ERROR, code 1. This
    // breaks the listing of the children, which comes before any write.
    db_->connection().execute("ALTER TABLE note RENAME TO note_away");
    EXPECT_FALSE(repo_->trash("book_a", false));
    EXPECT_EQ(repo_->code(), 1);
    EXPECT_THAT(repo_->message(), HasSubstr("no such table: note"));
    db_->connection().execute("ALTER TABLE note_away RENAME TO note");
    // A failed listing has to stop the operation, unlike the failure of a single note in the test
    // above. If the notebook were marked anyway, its notes would stay behind under a deleted
    // parent.
    EXPECT_EQ(book_int(*db_, "book_a", "deleted"), 0);
}

TEST_F(RepoTest, MoveExIsAllOrNothing) {
    // move_ex takes the ids as the text of a JSON array, not as a list of strings. The bare JSON
    // string tried further down is refused with code 4.
    ASSERT_TRUE(repo_->move_ex(string_list_to_json_text({"n", "n2"}), "book_b"));
    EXPECT_EQ(note_text(*db_, "n", "parent_id"), "book_b");
    EXPECT_EQ(note_text(*db_, "n2", "parent_id"), "book_b");

    // A note in the dustbin is moved without its dustbin marks changing.
    ASSERT_TRUE(repo_->move_ex("[\"n_trash\"]", "book_b"));
    EXPECT_EQ(note_int(*db_, "n_trash", "trash"), 1);
    EXPECT_EQ(note_text(*db_, "n_trash", "del_parent_id"), "book_a");

    // "n" exists and is listed before the missing id, so its own move has to be taken back. It
    // lies in book_b at this point, and the check below finds it there still.
    EXPECT_FALSE(repo_->move_ex(string_list_to_json_text({"n", "ghost"}), "book_a"));
    expect_status(4, "NOTE_DB_ERR_INVALID_PARAM[4]: 没有找到note_id。");
    EXPECT_EQ(note_text(*db_, "n", "parent_id"), "book_b");
    EXPECT_EQ(log_.count("Kesto::RepoNoteFs::move_ex发生异常:NOTE_DB_ERR_INVALID_PARAM[4]"), 1);

    EXPECT_FALSE(repo_->move_ex("\"n\"", "book_a"));
    EXPECT_EQ(repo_->code(), 4);

    db_->connection().execute(
        "CREATE TRIGGER refuse BEFORE UPDATE ON note WHEN OLD.note_id='n2' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The same rule for a failure raised by the database: n comes first and could be moved, the
    // trigger stops n2, and n has to end up in book_b as before. The single move differs, since it
    // keeps the steps that ran before a failure.
    EXPECT_FALSE(repo_->move_ex(string_list_to_json_text({"n", "n2"}), "book_a"));
    expect_status(19, "SQLITE_CONSTRAINT[19]: refused");
    EXPECT_EQ(note_text(*db_, "n", "parent_id"), "book_b");
}

// ---------------------------------------------------------------------------------------------
// One commit per operation, with the outcomes of separate statements

// Counts the commits made on a connection while it lives.
class CommitCounter {
public:
    // SQLite keeps one commit hook per connection and a new one replaces the old, so two counters
    // on the same connection must not overlap. The hook holds the address of this object, which
    // therefore has to stay where it is.
    explicit CommitCounter(DataBase& db) : db_(db) {
        sqlite3_commit_hook(db_.connection().handle(), &CommitCounter::on_commit, this);
    }
    // Takes the hook off again; otherwise the next commit on the connection would call on_commit
    // with a pointer to an object that is gone.
    ~CommitCounter() { sqlite3_commit_hook(db_.connection().handle(), nullptr, nullptr); }
    int count() const { return commits_; }

private:
    // Static, because SQLite wants a plain function pointer and passes the object back as the void
    // pointer. The result has to be 0: any other value makes SQLite turn the commit into a
    // rollback.
    static int on_commit(void* self) {
        ++static_cast<CommitCounter*>(self)->commits_;
        return 0;
    }
    DataBase& db_;
    int commits_ = 0;
};

TEST_F(RepoTest, EachMultiStatementOperationCommitsOnce) {
    struct Case {
        const char* name;
        std::function<bool(RepoNoteFs&)> op;
    };
    // The order of the rows matters: restore needs the n that the row before it trashed, and the
    // deletion of book_b comes last because earlier rows put notes there. By then n has gone from
    // book_a to book_b, to the dustbin and back to book_b.
    const Case cases[] = {
        {"move", [](RepoNoteFs& r) { return r.move("n", "book_b"); }},
        {"rename note", [](RepoNoteFs& r) { return r.rename("n", "renamed", true); }},
        {"rename notebook", [](RepoNoteFs& r) { return r.rename("book_b", "B2", false); }},
        {"set_modified", [](RepoNoteFs& r) { return r.set_modified("n", false, true); }},
        {"set_note_content", [](RepoNoteFs& r) { return r.set_note_content("n", "new"); }},
        {"trash note", [](RepoNoteFs& r) { return r.trash("n", true); }},
        {"restore", [](RepoNoteFs& r) { return r.restore("n"); }},
        {"restore_to", [](RepoNoteFs& r) { return r.restore_to("n_trash", "book_b"); }},
        {"trash notebook", [](RepoNoteFs& r) { return r.trash("book_a", false); }},
        {"recursive deletion", [](RepoNoteFs& r) {
             // There is no return value to pass on, so success is read from the status instead.
             r.delete_book_recursively("book_b", true);
             return r.code() == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new counter for each row starts at 0 and removes its hook at the end of the iteration.
        // Statements that each committed by themselves would raise the count above 1.
        CommitCounter commits(*db_);
        ASSERT_TRUE(c.op(*repo_));
        expect_ok();
        EXPECT_EQ(commits.count(), 1);
        EXPECT_NE(sqlite3_get_autocommit(db_->connection().handle()), 0);  // nothing left open
    }

    // A listing whose modified notes already carry their current checksum writes nothing.
    db_->connection().execute("UPDATE note SET modified=1 WHERE parent_id='book_b'");
    std::vector<NoteBookObject> books;
    std::vector<FileObject> notes;
    // This first listing is not counted: it may still write checksums for the notes that were just
    // marked as modified. The counter is created after it, so that it sees the second listing
    // alone.
    ASSERT_TRUE(repo_->list_sub_files_and_dirs("book_b", books, notes));
    CommitCounter commits(*db_);
    ASSERT_TRUE(repo_->list_sub_files_and_dirs("book_b", books, notes));
    EXPECT_EQ(commits.count(), 0);
    for (const FileObject& note : notes) {
        EXPECT_EQ(note.checksum_local, expected_checksum(*db_, note.id)) << note.id;
    }
}

// A failure part-way keeps the statements before it, as separate statements would, and the
// transaction does not outlive the operation: another connection sees the kept changes.
TEST_F(RepoTest, AFailurePartWayKeepsWhatRanBeforeIt) {
    // Any write to the local checksum of n is refused from here on. The steps before it, such as
    // the new parent, the mark and the time, do not touch that column and go through.
    db_->connection().execute(
        "CREATE TRIGGER refuse_sum BEFORE UPDATE OF checksum_local ON note "
        "WHEN OLD.note_id='n' BEGIN SELECT RAISE(ABORT, 'no sum'); END");
    const int64_t before = now_s();
    EXPECT_FALSE(repo_->move("n", "book_b"));
    expect_status(19, "SQLITE_CONSTRAINT[19]: no sum");
    EXPECT_EQ(log_.count("Kesto::RepoNoteFs::move发生异常:SQLITE_CONSTRAINT[19]: no sum"), 1);
    EXPECT_NE(sqlite3_get_autocommit(db_->connection().handle()), 0);

    // A connection sees its own uncommitted changes, so reading through db_ would prove nothing. A
    // second connection shows only what has been committed to the file.
    SQLiteDB other;
    other.open(db_->db_path());
    SQLiteQuery q = other.query(
        "SELECT parent_id, modified, modify_time, checksum_local FROM note WHERE note_id='n'");
    ASSERT_FALSE(q.at_end());
    EXPECT_EQ(q.text_value(0), "book_b");
    EXPECT_EQ(q.int_value(1), 1);
    EXPECT_GE(q.int64_value(2), before);
    EXPECT_NE(q.text_value(3), expected_checksum(*db_, "n"));  // the failed step stays undone
    // Ends the read on the second connection before the repository writes again, since an
    // unfinished read can hold a lock that keeps the other connection from committing.
    q.finish();

    // The same for a rename and a content edit.
    EXPECT_FALSE(repo_->rename("n", "renamed", true));
    EXPECT_EQ(note_text(*db_, "n", "title"), "renamed");
    EXPECT_FALSE(repo_->set_note_content("n", "kept content"));
    EXPECT_EQ(note_text(*db_, "n", "content"), "kept content");
    EXPECT_EQ(repo_->code(), 19);
}

// Called inside a transaction the caller runs on the connection, an operation joins it: the
// caller's rollback undoes it.
TEST_F(RepoTest, AnOperationInsideACallersTransactionJoinsIt) {
    {
        // SQLite does not allow BEGIN inside an open transaction, so an operation has to notice
        // the caller's transaction and run in it without starting one of its own.
        SQLiteTransaction outer(db_->connection());
        ASSERT_TRUE(repo_->move("n", "book_b"));
        ASSERT_TRUE(repo_->rename("n2", "inside", true));
        // A zero here means that the outer transaction is still open after two operations. Had one
        // of them committed at its end, the rollback below would have nothing left to undo.
        EXPECT_EQ(sqlite3_get_autocommit(db_->connection().handle()), 0);
        outer.rollback();
    }
    EXPECT_EQ(note_text(*db_, "n", "parent_id"), "book_a");
    EXPECT_EQ(note_text(*db_, "n2", "title"), "title n2");
}

// ---------------------------------------------------------------------------------------------
// Reads and the root row

TEST_F(RepoTest, RootRowByKind) {
    for (int kind : {0, 1, 2, 3, 4, 5, 7}) {
        // Each kind gets its own number, for example 103 for kind 3, so that a value left over
        // from the kind before cannot satisfy the read.
        repo_->set_root_version(100 + kind, kind);
        expect_ok();
        EXPECT_EQ(repo_->get_root_version(kind), 100 + kind);
    }
    // Kind 6 has no version of its own: the write is accepted without an error and dropped, and
    // the read gives 0. The query below makes sure that 999 did not land in the column of another
    // kind.
    repo_->set_root_version(999, 6);
    expect_ok();
    EXPECT_EQ(repo_->get_root_version(6), 0);
    expect_ok();
    EXPECT_EQ(cell(*db_, "SELECT count(*) FROM root WHERE usn_note=999 OR usn_todo=999 OR "
                         "usn_tag=999 OR usn_resource=999 OR usn_user=999 OR usn_clock=999 OR "
                         "usn_bill=999"),
              "0");

    // Both quote characters are in the value, so it comes back intact only if it reaches SQLite as
    // a value and not as part of the SQL text.
    repo_->set_root_base_md5("abc'\"");
    EXPECT_EQ(repo_->get_root_base_md5(), "abc'\"");

    NoteBookObject root;
    ASSERT_TRUE(repo_->get_root_entry(root));
    EXPECT_EQ(root.id, LOGIC_ROOT_ID);
    EXPECT_EQ(root.name, "LogicRoot");
}

TEST_F(RepoTest, ReadsOfNotesAndNotebooks) {
    // The object is filled beforehand to show that a miss leaves the caller's variable alone. A
    // caller may reuse one object over several look-ups and has to go by the returned bool.
    FileObject keep = make_note("keep", "x");
    EXPECT_FALSE(repo_->get_file_object_with_id("nope", keep));
    expect_ok();
    EXPECT_EQ(keep.id, "keep");
    NoteBookObject keep_book = make_book("keepb", "x");
    EXPECT_FALSE(repo_->get_dir_object_with_id("nope", keep_book));
    EXPECT_EQ(keep_book.id, "keepb");
    ASSERT_TRUE(repo_->get_file_object_with_id("n", keep));
    EXPECT_EQ(keep.title, "title n");

    // One look-up serves both kinds of id: the dustbin is a notebook and n is a note, and both are
    // found.
    EXPECT_TRUE(repo_->file_path_exist_with_id(DUSTBIN_ID));
    EXPECT_TRUE(repo_->file_path_exist_with_id("n"));
    EXPECT_FALSE(repo_->file_path_exist_with_id("nope"));

    std::vector<NoteBookObject> books;
    std::vector<FileObject> notes;
    ASSERT_TRUE(repo_->list_sub_files_and_dirs(LOGIC_ROOT_ID, books, notes));
    std::vector<std::string> ids;
    for (auto& b : books) ids.push_back(b.id);
    EXPECT_THAT(ids, UnorderedElementsAre(DEFAULT_BOOK_ID, DUSTBIN_ID, "book_a", "book_b", "book_del"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, "n_root");
    // The vectors still hold the result of the previous listing, five notebooks and one note. The
    // empty notebook list shows that a listing replaces their contents. The four notes include
    // n_trash_del, so deleted notes are listed too.
    ASSERT_TRUE(repo_->list_sub_files_and_dirs(DUSTBIN_ID, books, notes));
    EXPECT_TRUE(books.empty());
    EXPECT_EQ(notes.size(), 4u);
    EXPECT_FALSE(repo_->list_sub_files_and_dirs("", books, notes));
    EXPECT_EQ(repo_->code(), 4);
    EXPECT_EQ(repo_->message(), "NOTE_DB_ERR_INVALID_PARAM[4]: 无效的父目录ID");

    EXPECT_TRUE(repo_->note_exist_with_name("book_a", "title n"));
    // Names are treated differently for the two kinds: the title of a deleted note counts as free,
    // while the name of the deleted notebook "D" still counts as taken.
    EXPECT_FALSE(repo_->note_exist_with_name("book_a", "title n_del"));
    EXPECT_TRUE(repo_->book_exist_with_name("D"));

    std::vector<FileObject> found;
    // The search text is in capitals and the titles are not, so the match ignores case. Nine notes
    // are seeded and n_del and n_trash_del are left out, which gives seven; notes in the dustbin
    // are included.
    ASSERT_TRUE(repo_->find_all_notes_title_like("TITLE N", found));
    EXPECT_EQ(found.size(), 7u);  // every undeleted note

    EXPECT_EQ(repo_->get_all_file_objects().size(), 9u);
    // The five notebooks listed under the root and the root itself, which is a notebook record
    // too. Deleted records are counted here, as they are in the nine notes above.
    EXPECT_EQ(repo_->get_all_dir_objects().size(), 6u);

    std::vector<FileObject> modified_notes;
    std::vector<NoteBookObject> modified_books;
    // Two notes are marked but one is expected: n_root lies directly under the logic root and is
    // left out of the local changes.
    db_->connection().execute("UPDATE note SET modified=1 WHERE note_id IN ('n','n_root')");
    ASSERT_TRUE(repo_->get_local_modified_meta(modified_notes, modified_books));
    ASSERT_EQ(modified_notes.size(), 1u);
    EXPECT_EQ(modified_notes[0].id, "n");

    std::vector<FileObject> widget;
    db_->connection().execute("UPDATE note SET is_top=1 WHERE note_id='n2'");
    ASSERT_TRUE(repo_->get_widget_notes(widget));
    ASSERT_EQ(widget.size(), 1u);
    EXPECT_EQ(widget[0].id, "n2");
}

TEST_F(RepoTest, WhoHasTheTag) {
    // The tag is given twice to show that a note is returned once, however often it carries the
    // tag. Of the others, the deleted note is left out and the trashed one is kept.
    db_->set_note_tags("n", {"work", "work"});
    db_->set_note_tags("n_del", {"work"});
    db_->set_note_tags("n_trash", {"work"});
    db_->set_note_tags("n2", {"Work"});
    // The list is not empty at the start, because this method adds to what the caller passes in,
    // whereas list_sub_files_and_dirs replaces it. Reusing a vector here without clearing it
    // gathers results.
    std::vector<FileObject> notes = {make_note("already", "x")};
    ASSERT_TRUE(repo_->who_has_the_tag("work", notes));
    std::vector<std::string> ids;
    for (auto& n : notes) ids.push_back(n.id);
    EXPECT_THAT(ids, UnorderedElementsAre("already", "n", "n_trash", "n2"));  // a tag id in any case
}

TEST_F(RepoTest, AFailingDatabaseIsReportedByEveryKindOfOperation) {
    // The user data folder lies below a plain file: the file cannot be created or opened.
    const std::string blocker = (dir_ / "blocker").string();
    { std::ofstream(blocker) << "x"; }
    AppConfig::instance().set_user_data_dir(blocker + "/data");
    // A store that cannot be opened does not make the constructor fail; the problem is logged, and
    // each later operation reports it through its own status.
    auto broken = std::make_shared<DataBase>(kesto::test::user_data_dir(), "u");
    EXPECT_THAT(log_.text(), HasSubstr("打开存储文件时发生错误:"));
    RepoNoteFs repo(kesto::test::user_data_dir(), "u", broken);

    // On a failure the caller's list stays as it was, with the one note put in here.
    std::vector<FileObject> notes = {make_note("kept", "x")};
    EXPECT_FALSE(repo.find_all_notes_title_like("a", notes));
    EXPECT_NE(repo.code(), 0);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, "kept");
    EXPECT_EQ(log_.count("Kesto::RepoNoteFs::find_all_notes_title_like: "
                         "Kesto::RepoNoteFs::find_all_notes_title_like发生异常:"),
              1);

    // These getters have no way to signal a failure in their result: 0, an empty string and an
    // empty list are also ordinary answers. The code has to be read to tell them apart, as kind 6
    // also gives 0 but with an OK status.
    EXPECT_EQ(repo.get_root_version(0), 0);
    EXPECT_NE(repo.code(), 0);
    EXPECT_EQ(repo.get_root_base_md5(), "");
    EXPECT_TRUE(repo.get_all_file_objects().empty());
    EXPECT_NE(repo.code(), 0);
    FileObject out;
    EXPECT_FALSE(repo.create_file_with_parent_id(DEFAULT_BOOK_ID, "t", out));
    // Its notebook cannot be read, which is not a notebook that does not exist.
    EXPECT_NE(repo.code(), 0);
    EXPECT_NE(repo.code(), 903063);
    EXPECT_FALSE(repo.set_size("n", 1));
    EXPECT_NE(repo.code(), 0);
}

TEST_F(RepoTest, EachThreadReadsTheStatusOfItsOwnOperations) {
    // Both threads add to this, hence the atomic. The outcome is collected in one number and
    // checked after the threads have ended, so a broken status shows as a count and not as a flood
    // of messages.
    std::atomic<int> mismatches{0};
    // One loop is refused every time and the other succeeds every time, on the same repository
    // object. With one status shared by all threads, the success of one would reset the code to 0
    // between the refusal and the read of the other.
    auto refuse_loop = [&] {
        for (int i = 0; i < 50; ++i) {
            if (repo_->trash(DUSTBIN_ID, false) || repo_->code() != 903066) ++mismatches;
        }
    };
    auto succeed_loop = [&] {
        for (int i = 0; i < 50; ++i) {
            if (!repo_->file_path_exist_with_id("n") || repo_->code() != 0) ++mismatches;
        }
    };
    std::thread a(refuse_loop), b(succeed_loop);
    // Both joins have to come before the counter is read and before the function returns, since
    // the lambdas refer to locals of this test.
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Uses no fixture, because nothing but the composed path strings is looked at and no database is
// needed.
TEST(UserFileStoreTest, FoldersOfAUser) {
    struct Case {
        const char* root;
        const char* expected_resource;
    };
    // A trailing slash on the root must not lead to a double slash, and a root with non-ASCII
    // characters has to pass through unchanged.
    const Case cases[] = {{"/data", "/data/42/note-data/resource"},
                          {"/data/", "/data/42/note-data/resource"},
                          {"/数据", "/数据/42/note-data/resource"}};
    for (const Case& c : cases) {
        UserFileStore store(c.root, "42");
        EXPECT_EQ(store.resource_dir(), c.expected_resource) << c.root;
    }
    UserFileStore store("/data", "42");
    EXPECT_EQ(store.thumb_dir(), "/data/42/note-data/thumb");
    // An empty sub-folder gives the folder itself without a slash at the end.
    EXPECT_EQ(store.note_data_dir(""), "/data/42/note-data");
    EXPECT_EQ(store.user_id(), "42");
}

}  // namespace
