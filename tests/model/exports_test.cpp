// Each exported operation reaches its store and follows the convention: the result by its rule,
// the repository's code and message copied into the ModelError.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/framework_thread.h"
#include "base/md5.h"
#include "base/string_helpers.h"
#include "base/text_conv.h"
#include "base/thread_registry.h"
#include "base/tick_clock.h"
#include "model/mexports.h"
#include "model/mexports_internal.h"
#include "model/model_instance.h"
#include "storage/repo_resource.h"
#include "tests/model/model_test_util.h"
#include "tests/support/thread_zero.h"
#include "tests/support/model_settings.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using model_test::OpCase;
using model_test::run_cases;

// Drives the model layer through its exported functions against real store files and checks the
// result, the error pair and the caller's output arguments. The fixture shares one model instance
// between tests and gives each test its own data folder and user, so stores start fresh while
// process-wide settings carry over. Long tests hand tables of calls to run_cases, where later rows
// use ids and objects that earlier rows left in captured variables, so row order matters. Shorter
// tests cover list replacement or appending, delayed copies, store files overwritten with junk,
// and exceptions turned into error pairs.
const std::string kLogicRoot = "00000000000000000000000000000000";
// Notebook ids here have 32 digits. The logic root above holds notebooks but refuses notes
// (903062), so tests that need a parent for a note use this default notebook, which a fresh user
// already has.
const std::string kDefaultBook = "00000000000000000000000000000001";
// To-do folder ids are a separate, 16 digit kind. This folder exists for a fresh user, accepts
// to-dos, and cannot be deleted: category_soft_delete refuses it with 903046.
const std::string kDefaultFolder = "0000000000000000";
const std::string kRecycleBin = "0000000000000001";

// Construction order matters: the members exist before the constructor body runs, so data_ has a
// path when the model is pointed at it and the user is selected. Nothing here switches back to an
// earlier user, so a test must not count on data from the one before.
class ExportsTest : public ::testing::Test {
protected:
    // googletest calls this once per suite, and BrokenStoreTest inherits it, so it can run more
    // than once in a process. The null check keeps the second suite on the instance the first one
    // created instead of initialising it again.
    static void SetUpTestSuite() {
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    }
    // A fresh user (and folder) per test.
    ExportsTest() {
        // The data directory has to be set before the user is selected, because the user's store
        // files live below it. With the two calls swapped, the user would be opened under the
        // directory of the previous test.
        MExports::set_app_data_dir(data_.str());
        // Static, so the counter runs on across fixtures, including those of BrokenStoreTest. The
        // first fixture in the process gets user1 and the next user2, and no name is used twice in
        // one run.
        static int serial = 0;
        user_ = "user" + std::to_string(++serial);
        // EXPECT rather than ASSERT, since googletest's ASSERT macros return from the function and
        // cannot be used in a constructor. A failed switch marks the test as failed, but its body
        // still runs.
        EXPECT_TRUE(MExports::set_user_id(user_));
    }

    // Declared first, so it is in place before the constructor body touches the model and is
    // destroyed after the other members. The exception test reads it to count the lines that the
    // export layer wrote.
    model_test::LogCapture log_;
    kesto::test::TempDir data_;
    // Names both the user's folder and the store files inside it. For user3 the to-do store is
    // user3/user3_todo.db below data_, which is the path break_file builds.
    std::string user_;
};

// Polls for something another thread brings about. It returns as soon as the condition holds and
// answers false when the limit of five seconds by default runs out, so wrap the call in an
// expectation.
bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    return kesto::test::WaitUntil(condition, limit);
}

using kesto::test::ThreadZero;

// Walks one note and one notebook through their life: created, looked up, changed, moved, trashed,
// restored and deleted. The output variables are declared outside the table, so the checks after
// it can look at what the last successful writer left in them.
TEST_F(ExportsTest, NoteTreeOperations) {
    Kesto::NoteBookObject root, book, found_book;
    Kesto::FileObject note, other, found_note;
    std::vector<Kesto::FileObject> notes;
    std::vector<Kesto::NoteBookObject> books;
    std::string md5;
    // Starts at a value the test never stores, so the 42 expected at the end must have been
    // written by get_root_version.
    int32_t version = -1;

    // Each row gives a name, the call, the expected result, code and message. False with 0 and OK
    // means the question was answered with no, as for an unknown id; false with a 903xxx code
    // means the call was refused. Rows build on each other: the note must be in the trash before
    // restore and again before restore_to, and the last restore puts it in the default notebook,
    // outside the notebook that is then deleted recursively.
    run_cases({
        {"get_root_entry", [&](ModelError& e) { return MExports::get_root_entry(root, e); }, true, 0, "OK"},
        {"set_root_base_md5", [&](ModelError& e) { return MExports::set_root_base_md5("abc", e); }, true, 0, "OK"},
        {"get_root_base_md5", [&](ModelError& e) { return MExports::get_root_base_md5(md5, e); }, true, 0, "OK"},
        {"set_root_version", [&](ModelError& e) { return MExports::set_root_version(42, 1, e); }, true, 0, "OK"},
        {"get_root_version", [&](ModelError& e) { return MExports::get_root_version(version, 1, e); }, true, 0, "OK"},
        {"create_directory_with_parent_id",
         [&](ModelError& e) { return MExports::create_directory_with_parent_id(kLogicRoot, "Travel", book, e); },
         true, 0, "OK"},
        {"create_file_with_parent_id under the root",
         [&](ModelError& e) { return MExports::create_file_with_parent_id(kLogicRoot, "x", other, e); },
         false, 903062, ""},
        {"create_file_with_parent_id",
         [&](ModelError& e) { return MExports::create_file_with_parent_id(book.id, "Trip", note, e); },
         true, 0, "OK"},
        {"create_file_with_parent_id second",
         [&](ModelError& e) { return MExports::create_file_with_parent_id(kDefaultBook, "Other", other, e); },
         true, 0, "OK"},
        {"create_file_with_obj invalid", [&](ModelError& e) { return MExports::create_file_with_obj(Kesto::FileObject(), e); }, false, 903068, ""},
        {"create_directory_with_obj invalid", [&](ModelError& e) { return MExports::create_directory_with_obj(Kesto::NoteBookObject(), e); }, false, 903068, "无效的目录对象"},
        {"create_directory_with_obj", [&](ModelError& e) {
             // Works on a copy so that book keeps the id the later rows pass on. Id and name are
             // both replaced, which makes this a second notebook beside Travel and not another
             // write of the same one.
             Kesto::NoteBookObject copy = book;
             copy.id = "0123456789abcdef0123456789abcdef";
             copy.name = "Copy";
             return MExports::create_directory_with_obj(copy, e); }, true, 0, "OK"},
        {"create_file_with_obj", [&](ModelError& e) {
             // The copy keeps the note's other fields and changes id and title alone. The captured
             // note stays as it was, so the rows below still address the original.
             Kesto::FileObject copy = note;
             copy.id = "fedcba9876543210fedcba9876543210";
             copy.title = "Copied";
             return MExports::create_file_with_obj(copy, e); }, true, 0, "OK"},
        {"update_directory", [&](ModelError& e) { book.name = "Journeys"; return MExports::update_directory(book, e); }, true, 0, "OK"},
        {"upsert_directory", [&](ModelError& e) { book.name = "Travel"; return MExports::upsert_directory(book, e); }, true, 0, "OK"},
        {"file_path_exist_with_id", [&](ModelError& e) { return MExports::file_path_exist_with_id(note.id, e); }, true, 0, "OK"},
        {"file_path_exist_with_id none", [&](ModelError& e) { return MExports::file_path_exist_with_id("nothing", e); }, false, 0, "OK"},
        {"note_exist_with_name", [&](ModelError& e) { return MExports::note_exist_with_name(book.id, "Trip", e); }, true, 0, "OK"},
        {"note_exist_with_name path", [&](ModelError& e) { return MExports::note_exist_with_name("a/b", "Trip", e); }, false, 903042, ""},
        {"book_exist_with_name", [&](ModelError& e) { return MExports::book_exist_with_name("Travel", e); }, true, 0, "OK"},
        {"get_file_object_with_id", [&](ModelError& e) { return MExports::get_file_object_with_id(note.id, found_note, e); }, true, 0, "OK"},
        {"get_dir_object_with_id", [&](ModelError& e) { return MExports::get_dir_object_with_id(book.id, found_book, e); }, true, 0, "OK"},
        {"get_dir_object_with_id empty", [&](ModelError& e) { return MExports::get_dir_object_with_id("", found_book, e); }, false, 0, "OK"},
        {"list_sub_files_and_dirs", [&](ModelError& e) { return MExports::list_sub_files_and_dirs(book.id, books, notes, e); }, true, 0, "OK"},
        {"set_note_tags", [&](ModelError& e) { return MExports::set_note_tags(note.id, {"tag-1"}, e); }, true, 0, "OK"},
        {"set_note_content", [&](ModelError& e) { return MExports::set_note_content(note.id, "hello", e); }, true, 0, "OK"},
        {"set_note_content missing", [&](ModelError& e) { return MExports::set_note_content("missing", "x", e); }, false, 903070, ""},
        {"set_note_content_changed", [&](ModelError& e) { return MExports::set_note_content_changed(note.id, true, e); }, true, 0, "OK"},
        {"set_note_original_location", [&](ModelError& e) { return MExports::set_note_original_location(note.id, book.id, e); }, true, 0, "OK"},
        {"set_note_check_sum", [&](ModelError& e) { return MExports::set_note_check_sum(note.id, "sum", e); }, true, 0, "OK"},
        {"set_modified", [&](ModelError& e) { return MExports::set_modified(note.id, true, true, e); }, true, 0, "OK"},
        {"set_top", [&](ModelError& e) { return MExports::set_top(note.id, true, true, e); }, true, 0, "OK"},
        {"set_resources_ref", [&](ModelError& e) { return MExports::set_resources_ref(note.id, {"r1"}, e); }, true, 0, "OK"},
        {"set_size", [&](ModelError& e) { return MExports::set_size(note.id, 1234, e); }, true, 0, "OK"},
        {"set_content_words", [&](ModelError& e) { return MExports::set_content_words(note.id, 5, e); }, true, 0, "OK"},
        {"rename", [&](ModelError& e) { return MExports::rename(note.id, "Renamed", true, e); }, true, 0, "OK"},
        {"move empty target", [&](ModelError& e) { return MExports::move(note.id, "", e); }, false, 903042, "参数错误，目录名不可以为空。"},
        {"move", [&](ModelError& e) { return MExports::move(note.id, kDefaultBook, e); }, true, 0, "OK"},
        {"move_ex", [&](ModelError& e) { return MExports::move_ex("[\"" + note.id + "\"]", book.id, e); }, true, 0, "OK"},
        {"trash", [&](ModelError& e) { return MExports::trash(note.id, true, e); }, true, 0, "OK"},
        {"restore", [&](ModelError& e) { return MExports::restore(note.id, e); }, true, 0, "OK"},
        {"trash again", [&](ModelError& e) { return MExports::trash(note.id, true, e); }, true, 0, "OK"},
        {"restore_to", [&](ModelError& e) { return MExports::restore_to(note.id, kDefaultBook, e); }, true, 0, "OK"},
        {"delete_direcory system", [&](ModelError& e) { return MExports::delete_direcory(kLogicRoot, true, e); }, false, 903066, "~无法删除系统目录"},
        {"delete_file", [&](ModelError& e) { return MExports::delete_file(other.id, true, e); }, true, 0, "OK"},
        {"get_local_modified_meta", [&](ModelError& e) { return MExports::get_local_modified_meta(notes, books, e); }, true, 0, "OK"},
        {"get_widget_notes", [&](ModelError& e) { return MExports::get_widget_notes(notes, e); }, true, 0, "OK"},
        {"find_all_notes_title_like", [&](ModelError& e) { return MExports::find_all_notes_title_like("Renam", notes, e); }, true, 0, "OK"},
        {"delete_book_recursively", [&](ModelError& e) { return MExports::delete_book_recursively(book.id, true, e); }, true, 0, "OK"},
        {"delete_book_recursively system", [&](ModelError& e) { return MExports::delete_book_recursively(kLogicRoot, true, e); }, false, 903066, ""},
    });
    EXPECT_EQ(root.id, kLogicRoot);
    EXPECT_EQ(md5, "abc");
    // The version was stored and read back with the same second argument, 1. Keep the two rows
    // paired if that argument changes.
    EXPECT_EQ(version, 42);
    // The lookup ran before the rename row, so the object holds the old title. It is a snapshot
    // that later changes in the store do not reach.
    EXPECT_EQ(found_note.title, "Trip");
    // The notebook was renamed to Journeys by update_directory and back to Travel by
    // upsert_directory before it was read. The row with an empty id was then given the same
    // object, so this also shows that a lookup without a hit leaves the name in place.
    EXPECT_EQ(found_book.name, "Travel");
    // Several rows write to this list, and find_all_notes_title_like is the last of them. It looks
    // for Renam, which fits the note titled Renamed but not the one titled Copied. Adding a row
    // below it that fills notes would break this check.
    ASSERT_EQ(notes.size(), 1u);  // the title search
    EXPECT_EQ(notes[0].id, note.id);
}

// The lists are given default elements before each call, so replacing and appending produce
// different sizes. The accounting finds behave the other way round, as a later test shows.
TEST_F(ExportsTest, ListsReturnedByTheStoreReplaceTheCallersList) {
    std::vector<Kesto::FileObject> notes(5);
    std::vector<Kesto::NoteBookObject> books(7);
    ModelError error;
    ASSERT_TRUE(MExports::get_all_dir_objects(books, error));
    // Appending to the seven elements already there would give 10, so 3 proves that the old
    // content was dropped.
    EXPECT_EQ(books.size(), 3u);  // logic root, default notebook, dustbin
    ASSERT_TRUE(MExports::get_all_file_objects(notes, error));
    // The user has no notes yet, and an empty answer must still clear the five elements passed in.
    // A list left alone when nothing is found would keep its size of 5.
    EXPECT_TRUE(notes.empty());
    Kesto::FileObject note;
    ASSERT_TRUE(MExports::create_file_with_parent_id(kDefaultBook, "only", note, error));
    // Fills the list up again, because the call above emptied it. With four elements before the
    // call and one note in the store, replacing gives 1 and appending would give 4 or more.
    notes.resize(4);
    ASSERT_TRUE(MExports::get_all_file_objects(notes, error));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, note.id);

    std::vector<KestoTagObj> tags(3);
    ASSERT_TRUE(MExports::tags_find_all(false, tags, error));
    EXPECT_TRUE(tags.empty());
    std::vector<TodoFolderObj> folders(1);
    ASSERT_TRUE(MExports::category_find_all(false, folders, error));
    // A fresh user already has two to-do folders. The list started with one element, so an
    // appending call would have returned 3.
    EXPECT_EQ(folders.size(), 2u);
}

// Saves the same note three times with different content and watches checksum_remote. Plain saves
// must leave it as it was; a save flagged as synchronising must bring it level with
// checksum_local.
TEST_F(ExportsTest, UpdateFileIsNeverASynchronisingUpdateAndUpsertPassesItsFlag) {
    ModelError error;
    Kesto::FileObject note;
    ASSERT_TRUE(MExports::create_file_with_parent_id(kDefaultBook, "Sync", note, error));
    // Reads the note back through the full list, so the comparisons use what the store holds and
    // not the object the test has just edited.
    auto stored = [&] {
        std::vector<Kesto::FileObject> all;
        EXPECT_TRUE(MExports::get_all_file_objects(all, error));
        for (auto& n : all)
            if (n.id == note.id) return n;
        // Reached when no id matches. The default object has an empty checksum_remote, which the
        // non-empty check at the end of the test rejects.
        return Kesto::FileObject();
    };
    // Continues from the stored form of the note, so that the saves below differ from it in
    // content and not in fields the store filled in while creating it.
    note = stored();
    const std::string remote_before = note.checksum_remote;
    note.content = "changed once";
    ASSERT_TRUE(MExports::update_file(note, error));
    EXPECT_EQ(stored().checksum_remote, remote_before);
    note.content = "changed twice";
    // Flag 0 is the ordinary save and must act like update_file above: the content changes while
    // the remote checksum stays at remote_before.
    ASSERT_TRUE(MExports::upsert_file(note, 0, error));
    EXPECT_EQ(stored().checksum_remote, remote_before);
    note.content = "synchronised";
    // Flag 1 marks content that came from synchronisation. Local and remote are then the same by
    // definition, which is why the store is expected to set both checksums to one value.
    ASSERT_TRUE(MExports::upsert_file(note, 1, error));
    const Kesto::FileObject after = stored();
    // Needed beside the comparison below, because two empty checksums would also be equal and
    // would hide a save that set neither.
    EXPECT_FALSE(after.checksum_remote.empty());
    EXPECT_EQ(after.checksum_remote, after.checksum_local);
}

// Creates two records from one source file, reads and updates the first, soft-removes the second,
// and then checks the stored file and the search by checksum and size.
TEST_F(ExportsTest, AttachmentOperations) {
    kesto::test::TempDir files;
    const fs::path source = files / "picture.png";
    // Eight bytes of PNG signature followed by 20 characters of text, 28 bytes in total. The
    // literal contains no zero byte, so the string takes in all of it, and size must come back as
    // 28.
    const std::string bytes = "\x89PNG\r\n\x1a\nnot really a picture";
    model_test::write_file(source, bytes);

    XResource::ResourceObject record, again, found;
    std::vector<XResource::ResourceObject> records;
    bool did_exist = true;
    std::string type;
    int64_t size = 0;
    // Creation refuses an empty path with 903042 and a path without a file with 903075, so callers
    // can tell the two apart. Looking up an unknown id is no error and answers false with 0 and
    // OK, whereas detecting and saving a type for an unknown id fails with 903081, since there is
    // no record to write to.
    run_cases({
        {"create_from_file empty path",
         [&](ModelError& e) { return MExports::resource_create_from_file(u"", 1, record, did_exist, e, ""); },
         false, 903042, "错误的参数，文件路径为空"},
        {"create_from_file missing",
         [&](ModelError& e) { return MExports::resource_create_from_file(u"/no/such/file", 1, record, did_exist, e, ""); },
         false, 903075, "未找到指定的资源文件"},
        {"create_from_file",
         [&](ModelError& e) { return MExports::resource_create_from_file(Utf8ToWide(source.string()), 1, record, did_exist, e, ""); },
         true, 0, "OK"},
        {"find_one", [&](ModelError& e) { return MExports::resource_find_one(record.resource_id, found, e); }, true, 0, "OK"},
        {"find_one missing", [&](ModelError& e) { return MExports::resource_find_one("missing", found, e); }, false, 0, "OK"},
        {"find_all", [&](ModelError& e) { return MExports::resource_find_all(records, e); }, true, 0, "OK"},
        {"update_content_pulling", [&](ModelError& e) { return MExports::resource_update_content_pulling(record.resource_id, 1, e); }, true, 0, "OK"},
        {"update_content_pushing", [&](ModelError& e) { return MExports::resource_update_content_pushing(record.resource_id, 1, e); }, true, 0, "OK"},
        {"update_duration", [&](ModelError& e) { return MExports::resource_update_duration(record.resource_id, 9, e); }, true, 0, "OK"},
        {"update_col_data", [&](ModelError& e) { return MExports::resource_update_col_data(record.resource_id, "refer_name", "named", e); }, true, 0, "OK"},
        {"reset_all_resources_status", [&](ModelError& e) { return MExports::reset_all_resources_status(e); }, true, 0, "OK"},
        {"detect_mime_type_and_size", [&](ModelError& e) { return MExports::resource_detect_mime_type_and_size(source.string(), type, size, e); }, true, 0, "OK"},
        {"detect_mime_type_and_save", [&](ModelError& e) { return MExports::resource_detect_mime_type_and_save(record.resource_id, "", type, e); }, true, 0, "OK"},
        {"detect_mime_type_and_save missing", [&](ModelError& e) { return MExports::resource_detect_mime_type_and_save("missing", "", type, e); }, false, 903081, "此ID对应的资源对象不存在。"},
        {"create_from_file again",
         [&](ModelError& e) { return MExports::resource_create_from_file(Utf8ToWide(source.string()), 1, again, did_exist, e, ""); },
         true, 0, "OK"},
        {"remove soft", [&](ModelError& e) { return MExports::resource_remove(again.resource_id, false, e); }, true, 0, "OK"},
        {"find_all_modified", [&](ModelError& e) { return MExports::resource_find_all_modified(records, e); }, true, 0, "OK"},
    });
    // Several create rows receive this flag, and the last of them is the second creation from the
    // same file. The call still succeeds and gives a record; the flag reports that the content was
    // already there.
    EXPECT_TRUE(did_exist);  // the second copy of the same content
    EXPECT_EQ(size, static_cast<int64_t>(bytes.size()));
    // The lookup of the missing id received the same object after the successful one, so this also
    // shows that a miss does not overwrite the id in it.
    EXPECT_EQ(found.resource_id, record.resource_id);
    // The stored file is named by the checksum followed directly by the size, with no separator or
    // extension. For this source the name is the MD5 text and then 28, so files with equal content
    // map to one name.
    EXPECT_TRUE(fs::is_regular_file(fs::path(MExports::get_app_resource_dir()) /
                                    (record.md5_checksum + std::to_string(record.size))));

    // The first with this checksum and size, as a list of at most one; the list is appended to.
    std::vector<XResource::ResourceObject> same(1);
    ModelError error;
    EXPECT_TRUE(MExports::resource_find_all_with_md5_and_size(record.md5_checksum, same,
                                                              record.size, error));
    // One default element was in the list before and one match was added, so the match sits at
    // index 1. The second record made from the same file does not add a third element.
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[1].md5_checksum, record.md5_checksum);
}

// Two saves under a controlled clock: an SVG record without an id, which is refused yet still gets
// its copy, and a valid PNG record, which must not get one. Time moves by clock.Advance, so the
// test does not have to sleep through the delay.
TEST_F(ExportsTest, SavingAnSvgRecordSchedulesItsCopyEvenWhenTheSaveFails) {
    const vbase::TimeDelta delay = vbase::TimeDelta::OfMilliseconds(20);
    // Set before any save, and on the class instead of an object, so it holds for the whole
    // process. That is why the test sets the delay once more on its last line.
    XResource::RepoResource::set_svg_copy_delay_for_testing(delay);
    // Declared outside the inner block so that it outlives the thread started there. Moved inside
    // and below ui, it would be destroyed while that thread could still be using it.
    vbase::TestTickClock clock;
    {
        // The delayed copy needs a running thread 0. The block limits the thread's life, so it is
        // gone before the delay is changed again and before the clock is destroyed.
        ThreadZero ui;
        ASSERT_TRUE(ui.Start());
        const fs::path folder = MExports::get_app_resource_dir();

        XResource::ResourceObject refused;  // no id: the store refuses it
        refused.media_type = "image/svg+xml";
        // Although the record is refused, its type, checksum and size must be filled in: the type
        // makes it an SVG, and the other two give the name of the file to copy.
        refused.md5_checksum = "0123456789abcdef0123456789abcdef";
        refused.size = 6;
        // The 6 is the record's size and also the length of the text written below, so the name
        // follows the checksum and size rule for stored files.
        const fs::path stored = folder / (refused.md5_checksum + "6");
        ModelError error;
        EXPECT_FALSE(MExports::resource_save(refused, error));
        EXPECT_NE(error.code, 0);
        // Written after the save has returned. This works because the copy is put off until the
        // delay has passed, so the file has to exist by then and not at the time of the call.
        model_test::write_file(stored, "<svg/>");
        clock.Advance(delay);
        // Advancing the clock makes the copy due, but another thread carries it out, so the result
        // has to be waited for. The copy lies beside the stored file with .svg added to its full
        // name.
        EXPECT_TRUE(wait_for([&] { return fs::exists(stored.string() + ".svg"); }));

        XResource::ResourceObject png;
        png.resource_id = "0123456789abcdef0123456789abcdee";
        png.media_type = "image/png";
        png.md5_checksum = "fedcba9876543210fedcba9876543210";
        png.size = 3;
        const fs::path png_stored = folder / (png.md5_checksum + "3");
        // The file is in place before the save this time. If no copy appears, the reason is the
        // media type and not a missing source.
        model_test::write_file(png_stored, "png");
        EXPECT_TRUE(MExports::resource_save(png, error)) << error.message;
        // The error object still held the refusal from the first record, so this also checks that
        // a successful save overwrites it.
        EXPECT_EQ(error, ModelError(0, "OK"));
        // No copy is due, however long one would have waited.
        clock.Advance(vbase::TimeDelta::OfMilliseconds(200));
        // A copy that must not appear cannot be polled for. The clock has moved by 200 ms, ten
        // times the delay, and thread 0 is allowed to catch up before looking, so a copy scheduled
        // by mistake would be visible.
        kesto::test::CatchUpThread0();
        EXPECT_FALSE(fs::exists(png_stored.string() + ".svg"));
    }
    // Leaves a delay of five seconds for later tests in this process, which would otherwise run
    // with the 20 ms chosen here.
    XResource::RepoResource::set_svg_copy_delay_for_testing(vbase::TimeDelta::OfSeconds(5));
}

// Builds a tag, a template that uses the tag, a folder, and a to-do that refers to all three. The
// parts are created in that order because a to-do is refused when its folder does not exist
// (903044), and so is setting a template (903049) or tag (903048) that does not exist.
TEST_F(ExportsTest, ToDoOperations) {
    KestoTagObj tag, found_tag, remote_tag, stored_tag;
    std::vector<KestoTagObj> tags;
    TodoTemplateObj tmpl, found_tmpl;
    std::vector<TodoTemplateObj> tmpls;
    TodoFolderObj folder, renamed, found_folder;
    std::vector<TodoFolderObj> folders;
    TodoObj todo, found_todo;
    std::vector<TodoObj> todos;
    Json::Value moved;

    run_cases({
        {"tags_create_by_local empty", [&](ModelError& e) { return MExports::tags_create_by_local("", tag, e); }, false, 903042, "参数错误，标签名不能为空。"},
        {"tags_create_by_local", [&](ModelError& e) { return MExports::tags_create_by_local("work", tag, e); }, true, 0, "OK"},
        {"tags_create_by_local taken", [&](ModelError& e) { return MExports::tags_create_by_local("work", found_tag, e); }, false, 903047, "同名标签已经存在"},
        {"tags_find_one", [&](ModelError& e) { return MExports::tags_find_one(tag.id, found_tag, e); }, true, 0, "OK"},
        {"tags_find_one_with_name", [&](ModelError& e) { return MExports::tags_find_one_with_name("work", true, found_tag, e); }, true, 0, "OK"},
        {"tags_find_all", [&](ModelError& e) { return MExports::tags_find_all(true, tags, e); }, true, 0, "OK"},
        {"tags_did_name_exist", [&](ModelError& e) { return MExports::tags_did_name_exist("work", true, e); }, true, 0, "OK"},
        {"tags_did_name_exist not", [&](ModelError& e) { return MExports::tags_did_name_exist("play", true, e); }, false, 0, "OK"},
        {"tags_find_key_word_in_title", [&](ModelError& e) { return MExports::tags_find_key_word_in_title("or", tags, e); }, true, 0, "OK"},
        {"tags_update", [&](ModelError& e) { return MExports::tags_update(tag, e); }, true, 0, "OK"},
        {"tags_create_by_remote", [&](ModelError& e) {
             // Id and name are both changed, since the name work is already taken by the local
             // tag. The fixed id lets the delete rows name this tag without reading stored_tag.
             remote_tag = tag;
             remote_tag.id = "remote-tag";
             remote_tag.name = "remote";
             return MExports::tags_create_by_remote(remote_tag, stored_tag, e); }, true, 0, "OK"},
        {"tags_soft_delete", [&](ModelError& e) { return MExports::tags_soft_delete("remote-tag", 1, e); }, true, 0, "OK"},
        {"tags_soft_delete missing", [&](ModelError& e) { return MExports::tags_soft_delete("none", 0, e); }, false, 903048, "未能找到标签。"},
        {"tags_hard_delete", [&](ModelError& e) { return MExports::tags_hard_delete("remote-tag", e); }, true, 0, "OK"},

        {"templates_create_by_local empty", [&](ModelError& e) { return MExports::templates_create_by_local("", "c", {}, tmpl, e); }, false, 903042, "无效的参数，模板名字为空"},
        {"templates_create_by_local", [&](ModelError& e) { return MExports::templates_create_by_local("weekly", "c", {tag.id}, tmpl, e); }, true, 0, "OK"},
        {"templates_find_one", [&](ModelError& e) { return MExports::templates_find_one(tmpl.id, found_tmpl, e); }, true, 0, "OK"},
        {"templates_find_one_with_name", [&](ModelError& e) { return MExports::templates_find_one_with_name("weekly", true, found_tmpl, e); }, true, 0, "OK"},
        {"templates_find_all", [&](ModelError& e) { return MExports::templates_find_all(true, tmpls, e); }, true, 0, "OK"},
        {"templates_did_name_exist", [&](ModelError& e) { return MExports::templates_did_name_exist("weekly", true, e); }, true, 0, "OK"},
        {"templates_did_name_exist empty", [&](ModelError& e) { return MExports::templates_did_name_exist("", true, e); }, false, 903042, ""},
        {"templates_update", [&](ModelError& e) { return MExports::templates_update(tmpl, e); }, true, 0, "OK"},
        {"templates_create_by_remote", [&](ModelError& e) {
             // Just the id is changed, so the new template shares the name weekly with the local
             // one and is still accepted. A folder is treated differently: creating one by remote
             // under an existing name fails with 903078.
             TodoTemplateObj remote = tmpl;
             remote.id = "remote-template";
             return MExports::templates_create_by_remote(remote, found_tmpl, e); }, true, 0, "OK"},
        {"templates_soft_delete", [&](ModelError& e) { return MExports::templates_soft_delete("remote-template", 0, e); }, true, 0, "OK"},
        {"templates_hard_delete", [&](ModelError& e) { return MExports::templates_hard_delete("remote-template", e); }, true, 0, "OK"},

        {"category_create_by_local", [&](ModelError& e) { return MExports::category_create_by_local("Home", folder, e); }, true, 0, "OK"},
        {"category_find_one", [&](ModelError& e) { return MExports::category_find_one(folder.id, found_folder, e); }, true, 0, "OK"},
        {"category_did_name_exist", [&](ModelError& e) { return MExports::category_did_name_exist("Home", true, e); }, true, 0, "OK"},
        {"category_rename empty", [&](ModelError& e) { return MExports::category_rename(folder.id, "", 0, renamed, e); }, false, 903042, "重命名时发现无效的参数，新名字为空"},
        {"category_rename", [&](ModelError& e) { return MExports::category_rename(folder.id, "House", 0, renamed, e); }, true, 0, "OK"},
        {"category_set_top", [&](ModelError& e) { return MExports::category_set_top(folder.id, true, e); }, true, 0, "OK"},
        {"category_update", [&](ModelError& e) { return MExports::category_update(renamed, e); }, true, 0, "OK"},
        {"category_create_by_remote taken", [&](ModelError& e) { return MExports::category_create_by_remote(renamed, found_folder, e); }, false, 903078, "已存在同名分类"},

        {"todo_item_create_by_local", [&](ModelError& e) { return MExports::todo_item_create_by_local("Buy milk", folder.id, tmpl.id, {tag.id}, "2 l", todo, e); }, true, 0, "OK"},
        {"todo_item_create_by_local missing folder", [&](ModelError& e) { return MExports::todo_item_create_by_local("x", "nowhere", "", {}, "", found_todo, e); }, false, 903044, ""},
        {"todo_item_find_one", [&](ModelError& e) { return MExports::todo_item_find_one(todo.id, found_todo, e); }, true, 0, "OK"},
        {"todo_item_find_all", [&](ModelError& e) { return MExports::todo_item_find_all(true, todos, e); }, true, 0, "OK"},
        {"todo_item_find_all_from_time_range", [&](ModelError& e) { return MExports::todo_item_find_all_from_time_range(todos, "0", "1", e); }, true, 0, "OK"},
        {"todo_item_did_name_exist", [&](ModelError& e) { return MExports::todo_item_did_name_exist(folder.id, "Buy milk", true, e); }, true, 0, "OK"},
        {"todo_item_set_completion no id", [&](ModelError& e) { return MExports::todo_item_set_completion("", 1, e); }, false, 903042, "无效的id参数"},
        {"todo_item_set_completion", [&](ModelError& e) { return MExports::todo_item_set_completion(todo.id, 1, e); }, true, 0, "OK"},
        {"todo_item_set_priority bad", [&](ModelError& e) { return MExports::todo_item_set_priority(todo.id, 9, e); }, false, 903042, "无效的优先级参数"},
        {"todo_item_set_priority", [&](ModelError& e) { return MExports::todo_item_set_priority(todo.id, 1, e); }, true, 0, "OK"},
        {"todo_item_set_template missing", [&](ModelError& e) { return MExports::todo_item_set_template(todo.id, "none", e); }, false, 903049, "无法为待办设置一个不存在的模板"},
        {"todo_item_set_tags missing", [&](ModelError& e) { return MExports::todo_item_set_tags(todo.id, {"none"}, e); }, false, 903048, "无法为待办设置一个不存在的标签"},
        {"todo_item_set_tags", [&](ModelError& e) { return MExports::todo_item_set_tags(todo.id, {tag.id}, e); }, true, 0, "OK"},
        {"todo_item_set_notice_time", [&](ModelError& e) { return MExports::todo_item_set_notice_time(todo.id, 15, e); }, true, 0, "OK"},
        {"todo_item_set_top", [&](ModelError& e) { return MExports::todo_item_set_top(todo.id, true, e); }, true, 0, "OK"},
        {"todo_item_set_resources_ref", [&](ModelError& e) { return MExports::todo_item_set_resources_ref(todo.id, {"r"}, e); }, true, 0, "OK"},
        {"todo_item_set_content", [&](ModelError& e) { return MExports::todo_item_set_content(todo.id, "3 l", e); }, true, 0, "OK"},
        {"todo_item_set_content_words", [&](ModelError& e) { return MExports::todo_item_set_content_words(todo.id, 2, e); }, true, 0, "OK"},
        {"todo_item_set_size", [&](ModelError& e) { return MExports::todo_item_set_size(todo.id, 77, e); }, true, 0, "OK"},
        {"todo_item_set_size no id", [&](ModelError& e) { return MExports::todo_item_set_size("", 77, e); }, false, 903042, "无效的id参数"},
        {"todo_item_rename", [&](ModelError& e) { return MExports::todo_item_rename(todo.id, "Buy oat milk", 0, e); }, true, 0, "OK"},
        {"todo_item_move_to same", [&](ModelError& e) { return MExports::todo_item_move_to(todo.id, folder.id, e); }, false, 903053, "目标目录与源目录相同，无法移动。"},
        {"todo_item_move_to", [&](ModelError& e) { return MExports::todo_item_move_to(todo.id, kDefaultFolder, e); }, true, 0, "OK"},
        {"todo_item_trash", [&](ModelError& e) { return MExports::todo_item_trash(todo.id, e); }, true, 0, "OK"},
        {"todo_item_trash again", [&](ModelError& e) { return MExports::todo_item_trash(todo.id, e); }, false, 903055, "拒绝移动到垃圾箱，因为待办已在垃圾箱中"},
        {"todo_item_recycle_from_trash_box", [&](ModelError& e) { return MExports::todo_item_recycle_from_trash_box(todo.id, e); }, true, 0, "OK"},
        {"todo_item_recycle_from_trash_box not in bin", [&](ModelError& e) { return MExports::todo_item_recycle_from_trash_box(todo.id, e); }, false, 903056, "待办不在回收站中，无法回收。"},
        {"find_all_todos_title_like", [&](ModelError& e) { return MExports::find_all_todos_title_like("oat", todos, e); }, true, 0, "OK"},
        {"todo_item_update", [&](ModelError& e) { found_todo.id = todo.id; return MExports::todo_item_find_one(todo.id, found_todo, e) && MExports::todo_item_update(found_todo, e); }, true, 0, "OK"},
        {"todo_item_save", [&](ModelError& e) { return MExports::todo_item_save(found_todo, e); }, true, 0, "OK"},
        {"todo_item_create_by_remote", [&](ModelError& e) {
             // Starts from the stored to-do, so folder, tags and text are kept and the id alone is
             // new. The call's output goes to found_todo, which therefore no longer describes the
             // local to-do after this row.
             TodoObj remote = found_todo;
             remote.id = "remote-todo";
             return MExports::todo_item_create_by_remote(remote, found_todo, e); }, true, 0, "OK"},
        {"todo_item_soft_delete", [&](ModelError& e) { return MExports::todo_item_soft_delete("remote-todo", 0, e); }, true, 0, "OK"},
        {"todo_item_hard_delete", [&](ModelError& e) { return MExports::todo_item_hard_delete("remote-todo", e); }, true, 0, "OK"},
        {"category_soft_delete system", [&](ModelError& e) { return MExports::category_soft_delete(kDefaultFolder, e, moved); }, false, 903046, "无法删除系统分类"},
        {"category_soft_delete", [&](ModelError& e) { return MExports::todo_item_move_to(todo.id, folder.id, e) && MExports::category_soft_delete(folder.id, e, moved); }, true, 0, "OK"},
        {"category_hard_delete", [&](ModelError& e) { return MExports::category_hard_delete(folder.id, e); }, true, 0, "OK"},
    });
    // The search for oat is the last row that fills this list. It runs before the remote copy with
    // the same name is created; placed after that row, it could return two to-dos.
    ASSERT_EQ(todos.size(), 1u);  // the title search
    EXPECT_EQ(todos[0].name, "Buy oat milk");
    // Deleting a folder reports the ids of its to-dos as a JSON array. The to-do had been moved to
    // the default folder, so the delete row first moves it back; without that step the array would
    // have nothing to hold.
    ASSERT_TRUE(moved.isArray());
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].asString(), todo.id);
}

// Puts one tag on a note and on a to-do, then asks for both at once. This operation differs from
// the others in that it does not write 0 and OK on success.
TEST_F(ExportsTest, WhoHasTheTagAsksNotesThenToDosAndLeavesTheErrorOnSuccess) {
    ModelError error;
    KestoTagObj tag;
    ASSERT_TRUE(MExports::tags_create_by_local("shared", tag, error));
    Kesto::FileObject note;
    ASSERT_TRUE(MExports::create_file_with_parent_id(kDefaultBook, "Tagged", note, error));
    // Notes take their tags through a separate call once they exist, while the to-do below gets
    // its tag on creation. Both refer to the tag by id, not by name.
    ASSERT_TRUE(MExports::set_note_tags(note.id, {tag.id}, error));
    TodoObj todo;
    ASSERT_TRUE(MExports::todo_item_create_by_local("Tagged too", kDefaultFolder, "", {tag.id}, "",
                                                    todo, error));

    std::vector<TodoObj> todos;
    std::vector<Kesto::FileObject> notes;
    // A pair that no store reports here. Finding it unchanged after the call proves that success
    // does not touch the error, so a caller must go by the result and not by the code, which may
    // be left from an earlier call.
    error = ModelError(55, "left alone");
    EXPECT_TRUE(MExports::who_has_the_tag(tag.id, todos, notes, error));
    EXPECT_EQ(error, ModelError(55, "left alone"));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].id, note.id);
    ASSERT_EQ(todos.size(), 1u);
    EXPECT_EQ(todos[0].id, todo.id);
}

// Puts the id into the text as well, so items stay distinguishable and the title search for daily
// has something to find. An empty id is allowed and is used for items that are passed to
// create_local_clock_item.
ClockIn::ClockinObj daily_item(const std::string& id) {
    return model_test::daily_clock_item(id, "daily " + id);
}

// A complete template whose id, 5, is the one looked up in the check-in table; the lookup of 99
// there is the miss. It is built by hand so that the row does not depend on data delivered with
// the application.
ClockIn::Clockin_Template_Obj clock_template() {
    ClockIn::Clockin_Template_Obj t;
    t.id = 5;
    t.title = "早起";
    t.icon_id = 1;
    // Matches the id given by template_category below. The table inserts the template before that
    // category and expects success, so the link need not resolve at the time of insertion.
    t.category_id = 4;
    t.cycle_type = 1;
    t.cycle_weeks = "1,2";
    t.cycle_month = "";
    t.is_migration = 0;
    t.repeats = 1;
    t.tips_times = "07:00";
    t.deleted = 0;
    t.usn = 0;
    t.weight = 1;
    return t;
}

// Must keep id 4 to stay the category that clock_template points to.
ClockIn::Clockin_Template_Category_Obj template_category() {
    ClockIn::Clockin_Template_Category_Obj c;
    c.id = 4;
    c.name = "habits";
    c.weight = 1;
    c.deleted = 0;
    return c;
}

// Must keep id 3 to stay the category that icon below points to. As with templates, the table
// inserts the icon first and its category afterwards.
ClockIn::Clockin_Icon_Category_Obj icon_category() {
    ClockIn::Clockin_Icon_Category_Obj c;
    c.id = 3;
    c.name = "icons";
    c.weight = 1;
    c.deleted = 0;
    return c;
}

// Filled in completely because a default-constructed icon is refused with code 4, as the row
// before its insertion shows.
ClockIn::Clockin_Icon_Obj icon() {
    ClockIn::Clockin_Icon_Obj i;
    i.id = 7;
    i.category_id = 3;
    i.path = "http://127.0.0.1/icon.png";
    i.weight = 0;
    i.deleted = 0;
    return i;
}

// Takes one daily item through check-in, counting, cancelling, reports and deletion, and inserts
// an icon, a template and their categories along the way. Items and logs go to the check-in store,
// whose errors use small codes such as 4 instead of the 903xxx range.
TEST_F(ExportsTest, CheckInOperations) {
    ClockIn::ClockinObj item = daily_item("c0ffee00c0ffee00c0ffee00c0ffee00");
    ClockIn::ClockinObj found;
    std::vector<ClockIn::ClockinObj> items;
    std::vector<ClockIn::Clockin_Log_Obj> logs;
    std::vector<ClockIn::Clockin_Icon_Obj> icons;
    std::vector<ClockIn::Clockin_Icon_Category_Obj> icon_categories;
    std::vector<ClockIn::Clockin_Template_Obj> templates;
    std::vector<ClockIn::Clockin_Template_Category_Obj> template_categories;
    ClockIn::Clockin_Template_Obj one_template;
    std::map<std::string, std::string> ids;
    // One value per report, each starting as JSON null. JsonCpp lets a null value become an object
    // or an array on first use, which a text value does not allow; a later test depends on that
    // difference.
    Json::Value detail, task, month, year, by_time;
    std::string cid;
    int life = 0, day = 0, count = 0;
    // Taken once, so the ranges in the table share one reference point. The check-ins themselves
    // are created a moment later, which is why one log query reaches to now + 10.
    const int64_t now = time(nullptr);

    // The history number counts completed days. After one check-in it is zero, so the call answers
    // false with 0 and OK; after the second it answers true. The rows between the two check-ins
    // therefore cannot be moved freely. Likewise the lists of icons and templates are read before
    // clock_clear_base_data, and found is filled near the top for the edit near the end.
    run_cases({
        {"up_insert_clock", [&](ModelError& e) { return MExports::up_insert_clock(item, e); }, true, 0, "OK"},
        {"find_clock_in_by_id", [&](ModelError& e) { return MExports::find_clock_in_by_id(item.id, found, e); }, true, 0, "OK"},
        {"create_local_clock_log", [&](ModelError& e) { return MExports::create_local_clock_log(item.id, e); }, true, 0, "OK"},
        {"get_clock_log_times_by_time", [&](ModelError& e) { return MExports::get_clock_log_times_by_time(item.id, now, count, e); }, true, 0, "OK"},
        {"get_clockin_clocked_count_and_count_of_day", [&](ModelError& e) { return MExports::get_clockin_clocked_count_and_count_of_day(item.id, now, life, day, e); }, true, 0, "OK"},
        {"get_history_clockin_num not yet a full day", [&](ModelError& e) { return MExports::get_history_clockin_num(item.id, e); }, false, 0, "OK"},
        {"create_local_clock_log second", [&](ModelError& e) { return MExports::create_local_clock_log(item.id, e); }, true, 0, "OK"},
        {"get_history_clockin_num", [&](ModelError& e) { return MExports::get_history_clockin_num(item.id, e); }, true, 0, "OK"},
        {"get_all_clock_log_obj", [&](ModelError& e) { return MExports::get_all_clock_log_obj(logs, 0, e); }, true, 0, "OK"},
        {"cancel_clock_log", [&](ModelError& e) { return MExports::cancel_clock_log(logs.at(0).id, cid, 0, e); }, true, 0, "OK"},
        {"get_all_clock_log_obj_by_time_of_id", [&](ModelError& e) { return MExports::get_all_clock_log_obj_by_time_of_id(logs, item.id, 0, now + 10, e); }, true, 0, "OK"},
        {"up_insert_clock_log invalid", [&](ModelError& e) { return MExports::up_insert_clock_log(ClockIn::Clockin_Log_Obj(), e); }, false, 4, "CLOCKIN_DB_ERR_INVALID_PARAM[4]: Invalid param"},
        {"up_insert_clock_log", [&](ModelError& e) {
             // A log for the day before, now minus 86400 seconds, tied to the item by cid. The row
             // before it passes an empty log and is refused with code 4, so these fields have to
             // be set.
             ClockIn::Clockin_Log_Obj log;
             log.id = "10g0000000000000000000000000000a";
             log.cid = item.id;
             log.status = 1;
             log.usn = 0;
             log.create_time = now - 86400;
             log.modify_time = now - 86400;
             return MExports::up_insert_clock_log(log, e); }, true, 0, "OK"},
        {"up_insert_clock_log_arr", [&](ModelError& e) { return MExports::up_insert_clock_log_arr("[]", ids, e); }, true, 0, "OK"},
        {"get_all_clock_obj", [&](ModelError& e) { return MExports::get_all_clock_obj(items, 0, e); }, true, 0, "OK"},
        {"get_all_clock_obj_and_clock_day", [&](ModelError& e) { return MExports::get_all_clock_obj_and_clock_day(items, 0, e); }, true, 0, "OK"},
        {"get_all_clock_obj_by_time", [&](ModelError& e) { return MExports::get_all_clock_obj_by_time(items, std::to_string(now - 10), std::to_string(now), "day", e); }, true, 0, "OK"},
        {"get_all_notice_clock_obj_by_time", [&](ModelError& e) { return MExports::get_all_notice_clock_obj_by_time(items, std::to_string(now - 10), std::to_string(now), true, "", e); }, true, 0, "OK"},
        {"get_clock_in_task", [&](ModelError& e) { return MExports::get_clock_in_task(now - 86400, now, task, e); }, true, 0, "OK"},
        {"get_all_clockin_detail_by_time", [&](ModelError& e) { return MExports::get_all_clockin_detail_by_time(std::to_string(now - 86400), std::to_string(now), detail, e); }, true, 0, "OK"},
        {"get_all_clockin_detail_by_time_mouth", [&](ModelError& e) { return MExports::get_all_clockin_detail_by_time_mouth("2024-02", "", month, "", e); }, true, 0, "OK"},
        {"get_all_clockin_detail_by_time_year", [&](ModelError& e) { return MExports::get_all_clockin_detail_by_time_year("2024", year, "", e); }, true, 0, "OK"},
        {"get_all_clock_in_detail_by_time", [&](ModelError& e) { return MExports::get_all_clock_in_detail_by_time(by_time, now - 86400, now, e); }, true, 0, "OK"},
        {"get_all_clock_obj_by_title", [&](ModelError& e) { return MExports::get_all_clock_obj_by_title(items, "daily", e); }, true, 0, "OK"},
        {"up_insert_clock_icon invalid", [&](ModelError& e) { return MExports::up_insert_clock_icon(ClockIn::Clockin_Icon_Obj(), e); }, false, 4, "CLOCKIN_DB_ERR_INVALID_PARAM[4]: Invalid param"},
        {"up_insert_clock_icon", [&](ModelError& e) { return MExports::up_insert_clock_icon(icon(), e); }, true, 0, "OK"},
        {"get_all_clock_icon_obj", [&](ModelError& e) { return MExports::get_all_clock_icon_obj(icons, e); }, true, 0, "OK"},
        {"up_insert_clock_icon_category", [&](ModelError& e) { return MExports::up_insert_clock_icon_category(icon_category(), e); }, true, 0, "OK"},
        {"get_all_clock_icon_category_obj", [&](ModelError& e) { return MExports::get_all_clock_icon_category_obj(icon_categories, e); }, true, 0, "OK"},
        {"up_insert_clock_template", [&](ModelError& e) { return MExports::up_insert_clock_template(clock_template(), e); }, true, 0, "OK"},
        {"clock_get_all_template_obj", [&](ModelError& e) { return MExports::clock_get_all_template_obj(templates, e); }, true, 0, "OK"},
        {"clock_find_one_template_obj_by_id", [&](ModelError& e) { return MExports::clock_find_one_template_obj_by_id(5, one_template, e); }, true, 0, "OK"},
        {"clock_find_one_template_obj_by_id missing", [&](ModelError& e) { return MExports::clock_find_one_template_obj_by_id(99, one_template, e); }, false, 0, "OK"},
        {"up_insert_clock_template_category", [&](ModelError& e) { return MExports::up_insert_clock_template_category(template_category(), e); }, true, 0, "OK"},
        {"clock_get_all_template_category_obj", [&](ModelError& e) { return MExports::clock_get_all_template_category_obj(template_categories, e); }, true, 0, "OK"},
        {"clock_clear_base_data", [&](ModelError& e) { return MExports::clock_clear_base_data(e); }, true, 0, "OK"},
        {"edit_local_clock_in", [&](ModelError& e) { found.title = "edited"; return MExports::edit_local_clock_in(found, e); }, true, 0, "OK"},
        {"create_local_clock_item", [&](ModelError& e) { ClockIn::ClockinObj fresh = daily_item(""); return MExports::create_local_clock_item(fresh, e); }, true, 0, "OK"},
        {"delete_clock", [&](ModelError& e) { return MExports::delete_clock(item.id, e); }, true, 0, "OK"},
    });
    // Read between the first and the second check-in. Moving that row below the second one would
    // change the expected number.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(found.id, item.id);
    // Cancelling takes the id of a log and hands back the id of the item it belonged to, so a
    // caller can tell which item to refresh.
    EXPECT_EQ(cid, item.id);
    // Exactly one of each shows that a fresh user's check-in store has no icons or templates of
    // its own, and that the refused default icon left nothing behind.
    EXPECT_TRUE(icons.size() == 1 && icon_categories.size() == 1 && templates.size() == 1 &&
                template_categories.size() == 1);
    // This function has no error argument; its answer is all the caller gets. It is asked after
    // the delete_clock row and is still expected to say yes for the day of now.
    EXPECT_TRUE(MExports::is_valid_clock_log_day_check(now, item.id));
}

TEST_F(ExportsTest, CheckInRuleFailuresArriveUnchanged) {
    // An interval without a check-in day: the creation refuses with the repository's status.
    ClockIn::ClockinObj item = daily_item("");
    // The range is 172800 seconds long, exactly two days, and runs from Friday to Sunday. The next
    // Monday begins after it ends, so the item could not be checked in on any day.
    item.cycle_weeks = "1";  // Mondays only...
    item.clockin_starttime = 1700179200;  // Friday 2023-11-17 08:00 +08
    item.clockin_endtime = 1700352000;    // ...between Friday and Sunday
    ModelError error;
    EXPECT_FALSE(MExports::create_local_clock_item(item, error));
    // The check-in store's own small code reaches the caller as it is, with no mapping to the
    // 903xxx range or to -1.
    EXPECT_EQ(error.code, 1);
    // Searches for the rule's text instead of comparing the whole message, so text around it does
    // not matter to this test.
    EXPECT_NE(error.message.find("请选择合理的日期创建打卡"), std::string::npos) << error.message;
}

// Accounting calls follow a rule of their own: they answer true even when the store failed, and
// the failure shows in the code alone. Callers must therefore look at error.code after each of
// them.
TEST_F(ExportsTest, AccountingOperationsAnswerTrueOnceTheBookExists) {
    std::vector<BillIconObj> icons;
    std::vector<BillItemObj> items;
    BillItemObj item;
    std::map<std::string, BillUserCategoryObj> categories;
    std::vector<BillUserCategoryObj> category_list;
    std::vector<BillBookObj> books;
    std::vector<BillBookViewObj> views;
    BillBookViewObj view;
    std::vector<AccountingVoucherObj> vouchers;
    Json::Value page, bills;
    // Created explicitly as an empty object: no extra search conditions. The test for failing
    // accounting calls passes a null value in the same place.
    Json::Value params(Json::objectValue);

    // The batch inserts come first because the finds and statistics use their ids: book, item and
    // the date 2024-07-09. Failing rows expect true with -1 and the fixed text ERROR, so the cause
    // is not passed on, except for the empty category id, which has its own message. A successful
    // row after a failing one expects 0 and OK again.
    run_cases({
        {"insert_update_bill_icon_by_arr", [&](ModelError& e) { return MExports::insert_update_bill_icon_by_arr(R"([{"id":1,"path":"p1"}])", e); }, true, 0, "OK"},
        {"billIcon_find_all", [&](ModelError& e) { return MExports::billIcon_find_all(icons, e); }, true, 0, "OK"},
        {"insert_update_bill_common_category_by_arr", [&](ModelError& e) { return MExports::insert_update_bill_common_category_by_arr(R"([{"id":1,"name":"food","type":0}])", e); }, true, 0, "OK"},
        {"insert_update_bill_common_category_by_arr wrong id type", [&](ModelError& e) { return MExports::insert_update_bill_common_category_by_arr(R"([{"id":"cc"}])", e); }, true, -1, "ERROR"},
        {"insert_update_bill_book_by_arr", [&](ModelError& e) { return MExports::insert_update_bill_book_by_arr(R"([{"id":"book","name":"daily"}])", e); }, true, 0, "OK"},
        {"insert_update_bill_item_by_arr", [&](ModelError& e) { return MExports::insert_update_bill_item_by_arr(R"([{"id":"item","bill_book_id":"book","record_time":"2024-07-09 10:00:00","money":1250,"type":0,"remark":"lunch"}])", e); }, true, 0, "OK"},
        {"insert_update_bill_budget_by_arr", [&](ModelError& e) { return MExports::insert_update_bill_budget_by_arr(R"([{"id":"budget","bill_book_id":"book"}])", e); }, true, 0, "OK"},
        {"insert_update_accounting_voucher_by_arr", [&](ModelError& e) { return MExports::insert_update_accounting_voucher_by_arr(R"([{"id":"v","bill_item_id":"item"}])", e); }, true, 0, "OK"},
        {"billitem_find_all_by_date", [&](ModelError& e) { return MExports::billitem_find_all_by_date("2024-07-09", 0, items, e); }, true, 0, "OK"},
        {"billitem_find_all_by_biilitem_id", [&](ModelError& e) { return MExports::billitem_find_all_by_biilitem_id("item", item, e); }, true, 0, "OK"},
        {"billusercategory_find_all_by_type_book", [&](ModelError& e) { return MExports::billusercategory_find_all_by_type_book("('book')", categories, e); }, true, 0, "OK"},
        {"billusercategory_find_all_by_type_book broken", [&](ModelError& e) { return MExports::billusercategory_find_all_by_type_book("('book'", categories, e); }, true, -1, "ERROR"},
        {"billbook_find_all", [&](ModelError& e) { return MExports::billbook_find_all(books, e); }, true, 0, "OK"},
        {"billbook_view_find_all", [&](ModelError& e) { return MExports::billbook_view_find_all(views, e); }, true, 0, "OK"},
        {"accountingvoucher_find_all", [&](ModelError& e) { return MExports::accountingvoucher_find_all(vouchers, e); }, true, 0, "OK"},
        {"get_time_range_user_category_statistics", [&](ModelError& e) { return MExports::get_time_range_user_category_statistics("2024-07-01", "2024-07-31", 0, "book", category_list, e); }, true, 0, "OK"},
        {"get_time_range_expend_income_and_book_info", [&](ModelError& e) { return MExports::get_time_range_expend_income_and_book_info("2024-07-01", "2024-07-31", "book", view, e); }, true, 0, "OK"},
        {"get_list_of_accounting_objects", [&](ModelError& e) { return MExports::get_list_of_accounting_objects("2024-07-01", "2024-07-31", "book", page, e); }, true, 0, "OK"},
        {"get_list_of_accounting_curvilinear_figure", [&](ModelError& e) { return MExports::get_list_of_accounting_curvilinear_figure("2024-07-01", "2024-07-31", "book", 0, page, e); }, true, 0, "OK"},
        {"get_list_of_time_range_biilitem_objects_by_category_id empty id", [&](ModelError& e) { return MExports::get_list_of_time_range_biilitem_objects_by_category_id("2024-07-01", "2024-07-31", "", page, e); }, true, -1, "category_id 为空"},
        {"search_bill", [&](ModelError& e) { return MExports::search_bill("", "lunch", bills, e); }, true, 0, "OK"},
        {"advanced_search_bills", [&](ModelError& e) { return MExports::advanced_search_bills("", "", "", "", "", params, bills, e); }, true, 0, "OK"},
    });
    EXPECT_EQ(icons.size(), 1u);
    // The query asks for 2024-07-09 and type 0. The item recorded at 10:00:00 on that day matches,
    // so the date is compared without the time of day.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].remark, "lunch");
    EXPECT_EQ(item.remark, "lunch");
    // Checks for some book instead of a fixed number, so the test does not depend on whether the
    // store adds books of its own.
    EXPECT_FALSE(books.empty());
}

}  // namespace

namespace {

// Makes the repository fail inside an otherwise valid call by giving it an output value it cannot
// use. The folder has to contain a to-do, since without one there would be no id to append and
// nothing to throw.
TEST_F(ExportsTest, AnExceptionTheRepositoryLetsThroughBecomesAFailedCall) {
    // The folder's to-do ids go into the caller's JSON value; a text value cannot take them.
    ModelError error;
    TodoFolderObj folder;
    TodoObj todo;
    ASSERT_TRUE(MExports::category_create_by_local("Doomed", folder, error));
    ASSERT_TRUE(MExports::todo_item_create_by_local("inside", folder.id, "", {}, "", todo, error));
    // JsonCpp throws when something is appended to a value that is neither null nor an array, and
    // that exception starts below the export layer.
    Json::Value not_a_list = "text";
    // Set to the opposite of the expected answer, so that false can come from the call alone.
    bool result = true;
    EXPECT_NO_THROW(result = MExports::category_soft_delete(folder.id, error, not_a_list));
    EXPECT_FALSE(result);
    // The exception is not one of the store exceptions that bring their own code, so it is
    // reported as -1. NoEscapeTest at the end checks this mapping type by type.
    EXPECT_EQ(error.code, -1);
    EXPECT_FALSE(error.message.empty());
    // The failure is logged once. A second line would mean that the exception was caught and
    // reported at two levels.
    EXPECT_EQ(log_.matching("MExports: 发生异常:").size(), 1u);
}

}  // namespace

namespace {

// A store whose file has been overwritten by bytes that are no database: every statement fails,
// so the result rules can be seen on real failures.
class BrokenStoreTest : public ExportsTest {
protected:
    // Takes the ending of the store to destroy: .db for notes, _todo.db for to-dos, _clockin.db
    // for check-ins. Each store has its own file, so the others keep working. The assertion inside
    // returns from this helper only; the calling test is marked as failed but goes on.
    void break_file(const std::string& suffix) {
        const fs::path file = data_.path() / user_ / (user_ + suffix);
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        // Writes 65536 letters, which replaces the database header as well as the pages after it.
        // SQLite recognises a database by that header.
        model_test::write_file(file, std::string(64 * 1024, 'x'));
    }
};

// Breaks the to-do store alone and calls the list operations on it. The lists start with two
// default elements, so one that was replaced can be told from one that was left alone.
TEST_F(BrokenStoreTest, ListRulesFailExactlyOnANonZeroCode) {
    // Rule C over a list the store hands back: an empty list comes back with the failure code,
    // and the result follows the code, not the list.
    break_file("_todo.db");
    std::vector<KestoTagObj> tags(2);
    std::vector<TodoTemplateObj> templates(2);
    std::vector<TodoFolderObj> folders(2);
    std::vector<TodoObj> todos(2);
    ModelError error;
    EXPECT_FALSE(MExports::tags_find_all(false, tags, error));
    EXPECT_NE(error.code, 0);
    EXPECT_TRUE(tags.empty());  // replaced by what the store returned
    EXPECT_FALSE(MExports::templates_find_all(false, templates, error));
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(MExports::category_find_all(false, folders, error));
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(MExports::todo_item_find_all(false, todos, error));
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(MExports::todo_item_find_all_from_time_range(todos, "0", "1", error));
    EXPECT_NE(error.code, 0);

    // Rule R: the store's own answer, with its status.
    TodoObj todo;
    // Here the failing lookup has a non-zero code and a message. That is how a caller tells a
    // broken store from an unknown id, which gives false with 0 and OK.
    EXPECT_FALSE(MExports::todo_item_find_one("0123456789abcdef", todo, error));
    EXPECT_NE(error.code, 0);
    EXPECT_FALSE(error.message.empty());

    // The next successful call of another store reports {0, "OK"} again.
    Kesto::NoteBookObject root;
    // Reads from the note store, whose file is intact, with the error still holding the to-do
    // failure. The pair must be overwritten by the success, so a stale code does not survive into
    // the next call.
    EXPECT_TRUE(MExports::get_root_entry(root, error));
    EXPECT_EQ(error, ModelError(0, "OK"));
}

// Breaks the note store and checks what reaches the caller: the status is copied, while output
// arguments keep the values they had.
TEST_F(BrokenStoreTest, NoteStoreFailuresCopyTheStatus) {
    break_file(".db");
    ModelError error;
    Kesto::NoteBookObject root;
    // A marker to show that a failed read does not clear or half fill the caller's object.
    root.name = "untouched";
    EXPECT_FALSE(MExports::get_root_entry(root, error));
    EXPECT_NE(error.code, 0);
    EXPECT_EQ(root.name, "untouched");

    std::string md5 = "before";
    // Clears the status of the previous failure, so the code checked next must have been set by
    // this call.
    error = ModelError();
    EXPECT_FALSE(MExports::get_root_base_md5(md5, error));  // rule C
    EXPECT_NE(error.code, 0);

    // The notes are asked first: their failure ends the query with their status, and the
    // to-dos are not asked.
    std::vector<TodoObj> todos(1);
    todos[0].name = "caller's";
    std::vector<Kesto::FileObject> notes;
    ModelError tag_error(55, "stale");
    EXPECT_FALSE(MExports::who_has_the_tag("tag", todos, notes, tag_error));
    // The reference code comes from the failed checksum read above, also on the note store. Equal
    // codes show that the status came from the notes; 55 was there before the call and must be
    // gone.
    EXPECT_EQ(tag_error.code, error.code);
    // The list still has its one element with its own name. An answer from the to-do store, even
    // an empty one, would have replaced it.
    ASSERT_EQ(todos.size(), 1u);
    EXPECT_EQ(todos[0].name, "caller's");
}

// The opposite case: the notes answer normally and the to-do store fails. The earlier success must
// not hide the later failure, so the result is false although half the question was answered.
TEST_F(BrokenStoreTest, WhoHasTheTagReportsTheToDoStoresFailure) {
    break_file("_todo.db");
    std::vector<TodoObj> todos;
    std::vector<Kesto::FileObject> notes;
    ModelError error(55, "stale");
    EXPECT_FALSE(MExports::who_has_the_tag("tag", todos, notes, error));
    EXPECT_NE(error.code, 0);
    // Rules out the value that was passed in. On success this operation leaves the error alone, so
    // a check for a non-zero code would pass on the stale 55 as well.
    EXPECT_NE(error.code, 55);
}

TEST_F(BrokenStoreTest, CheckInReadsOfABrokenStoreAnswerTheFailure) {
    break_file("_clockin.db");
    ModelError error;
    std::vector<ClockIn::ClockinObj> items;
    EXPECT_FALSE(MExports::get_all_clock_obj(items, 0, error));  // rule R
    // Kept as the reference. The following calls hit the same broken file and are expected to give
    // the same code and message.
    const ModelError failure = error;
    EXPECT_NE(failure.code, 0);

    // The search and the detail answer the store's failure too, not an empty success.
    error = ModelError();
    EXPECT_FALSE(MExports::get_all_clock_obj_by_title(items, "x", error));
    EXPECT_EQ(error, failure);
    error = ModelError();
    Json::Value detail;
    EXPECT_FALSE(MExports::get_all_clock_in_detail_by_time(detail, 1700000000, 1700086400, error));
    EXPECT_EQ(error, failure);

    // Whatever the code, a zero count is false.
    EXPECT_FALSE(MExports::get_history_clockin_num("c0ffee00c0ffee00c0ffee00c0ffee00", error));
}

TEST_F(ExportsTest, AccountingAnswersTrueWithTheFailurePair) {
    // Conditions the page writes that are no SQL, and a batch of the wrong shape: the store
    // fails, the operation still answers true and the caller decides by the code.
    ModelError error;
    Json::Value bills;
    // The condition ends after the operator, so the statement built from it cannot be parsed. The
    // database refuses it and the caller sees true with -1 and ERROR.
    EXPECT_TRUE(MExports::advanced_search_bills("money >", "", "", "", "", Json::Value(), bills,
                                                error));
    EXPECT_EQ(error, ModelError(-1, "ERROR"));
    EXPECT_TRUE(MExports::search_bill("", "lunch", bills, error));  // recovers: {0, "OK"}
    EXPECT_EQ(error, ModelError(0, "OK"));
    // The id is an array where a text is expected, so the record cannot be read. As with the
    // broken condition, the result stays true and the code alone gives the failure away.
    EXPECT_TRUE(MExports::insert_update_bill_item_by_arr(R"([{"id":["not","a","text"]}])", error));
    EXPECT_EQ(error, ModelError(-1, "ERROR"));
}

// These finds add to the list they are given, unlike the note, tag and folder lists, which are
// replaced. A caller that reuses a vector must clear it first or it will see old entries again.
TEST_F(ExportsTest, AccountingFindsAppendToTheCallersList) {
    ModelError error;
    ASSERT_TRUE(MExports::insert_update_bill_icon_by_arr(R"([{"id":1,"path":"p1"}])", error));
    ASSERT_EQ(error.code, 0);
    std::vector<BillIconObj> icons(2);
    EXPECT_TRUE(MExports::billIcon_find_all(icons, error));
    EXPECT_EQ(error, ModelError(0, "OK"));
    // Two default elements plus the one stored icon give 3. A replacing call would give 1.
    EXPECT_EQ(icons.size(), 3u);
}

}  // namespace

namespace {

// The same idea as the folder deletion test, now on the check-in side: the stores are intact, and
// the failure comes from the caller's own output value.
TEST_F(ExportsTest, CheckInDetailFailsWhenTheRepositoryLetsAnExceptionThrough) {
    // The report goes into the caller's JSON value; a text value cannot take its members.
    ModelError error;
    // JsonCpp lets members be set on null or object values; doing so on a text value throws. The
    // null values used in the check-in table avoid this.
    Json::Value not_an_object = "text";
    bool result = true;
    // The range is 86400 seconds, one day. For this user it holds no check-ins, so the failure
    // does not depend on there being data to report.
    EXPECT_NO_THROW(result = MExports::get_all_clock_in_detail_by_time(not_an_object, 1700000000,
                                                                       1700086400, error));
    EXPECT_FALSE(result);
    EXPECT_NE(error.code, 0);
}

}  // namespace

namespace {

// Passes an empty item id to three functions that let the database's exception rise as far as the
// export layer, and expects an ordinary failed answer from each.
TEST_F(ExportsTest, StoreExceptionsNeverLeaveAnExportedOperation) {
    // The day counts read the item without catching the database's own failures; an empty id
    // is refused by the database with its exception.
    ModelError error;
    bool result = true;
    int life = 0, day = 0;
    EXPECT_NO_THROW(result = MExports::get_history_clockin_num("", error));
    EXPECT_FALSE(result);
    // Code 4 belongs to the exception itself. The handler for store exceptions must keep it;
    // falling through to the general one would give -1.
    EXPECT_EQ(error.code, 4) << error.message;
    EXPECT_NO_THROW(result = MExports::get_clockin_clocked_count_and_count_of_day("", 1700000000,
                                                                                   life, day, error));
    EXPECT_FALSE(result);
    EXPECT_EQ(error.code, 4) << error.message;
    // Without an error argument the function has no way to report the cause, so a refused id and a
    // day that is not valid look the same to the caller: both give false.
    EXPECT_NO_THROW(result = MExports::is_valid_clock_log_day_check(1700000000, ""));
    EXPECT_FALSE(result);
}

}  // namespace

namespace {

// Tests the wrapper by itself with functions that do nothing but throw, so no fixture, user or
// store is needed.
TEST(NoEscapeTest, EveryExceptionBecomesTheCallersError) {
    // One kind of exception with the pair it must produce. An empty message means that the text is
    // not fixed and must merely contain the word given to the exception.
    struct Case {
        const char* name;
        std::function<void()> fn;
        int32_t code;
        std::string message;
    };
    // Store exceptions keep their own code, for instance 5 with the text SQLITE_BUSY[5]: busy.
    // Other standard exceptions become -1 with their what() text, and a thrown value that is no
    // exception, here the int 42, becomes -1 with unknown exception. A new store exception type
    // needs a row of its own, or losing its code would go unnoticed.
    const Case cases[] = {
        {"sqlite", [] { throw SQLiteException(5, "busy"); }, 5, "SQLITE_BUSY[5]: busy"},
        {"notes", [] { throw Kesto::NoteDBException(4, "bad"); }, 4, ""},
        {"resources", [] { throw XResource::ResourceDBException(3, "bad"); }, 3, ""},
        {"to-dos", [] { throw TodoDBException(2, "bad"); }, 2, ""},
        {"check-in", [] { throw ClockinDBException(1, "bad"); }, 1, ""},
        {"standard", [] { throw std::runtime_error("plain"); }, -1, "plain"},
        {"anything", [] { throw 42; }, -1, "unknown exception"},
    };
    for (const Case& c : cases) {
        // Adds the row's name to failure messages, since the expectations below are shared by the
        // whole table.
        SCOPED_TRACE(c.name);
        // Starts as a success and ran starts as true, so both must be changed by the wrapper for
        // the checks to pass.
        ModelError error(0, "OK");
        bool ran = true;
        EXPECT_NO_THROW(ran = model_internal::no_escape(error, c.fn));
        EXPECT_FALSE(ran);
        EXPECT_EQ(error.code, c.code);
        if (c.message.empty()) {
            // The exact text around the word is left open for the four store types, whose messages
            // may add a name and code in front as the SQLite one does.
            EXPECT_NE(error.message.find("bad"), std::string::npos) << error.message;
        } else {
            EXPECT_EQ(error.message, c.message);
        }
    }
    // When nothing is thrown the wrapper answers true and does not touch the error. True therefore
    // means that the function ran to its end and says nothing about success; the wrapped function
    // has to set the status itself.
    ModelError untouched(7, "seven");
    EXPECT_TRUE(model_internal::no_escape(untouched, [] {}));
    EXPECT_EQ(untouched, ModelError(7, "seven"));
}

}  // namespace
