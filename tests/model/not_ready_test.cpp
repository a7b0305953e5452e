// The model layer before any user is selected: every store operation refuses with the
// not-ready pair and touches nothing; the operations that need no user work.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/config/app_config.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "tests/model/model_test_util.h"

namespace {

namespace fs = std::filesystem;

// Calls the exported MExports operations on a model instance that exists but has no stores,
// because no user was chosen. One table of name and call pairs drives the refusal check, and a
// second test passes preset out arguments to a few of the same operations and compares them
// afterwards. The last test runs operations that must succeed without stores. They share the
// process-wide model instance and AppConfig, so they hold only while nothing in the same process
// has selected a user.
class NotReadyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The instance belongs to the whole process, so an earlier suite may have created it
        // already; it is built here only when absent. No user is set, which is what keeps stores()
        // null for the tests below.
        if (model_instance() == nullptr) init_model_instance();
    }
};

// Every exported store operation, each with throw-away arguments.
std::vector<std::pair<std::string, std::function<bool(ModelError&)>>> all_store_operations() {
    // The variables are static because the lambdas in the table capture nothing and run after this
    // function has returned. Plain locals could not be named inside them without a capture, and
    // capturing them by reference would leave dangling references. Entries share these objects, so
    // a value written by one call would be seen by the later ones.
    static std::string s;
    static int32_t i32 = 0;
    static int64_t i64 = 0;
    // Passed for two parameters of get_clockin_clocked_count_and_count_of_day at once. That is
    // enough here, since this table is used to check the refusal and not the results.
    static int ii = 0;
    static bool flag = false;
    static std::vector<std::string> texts;
    static Kesto::FileObject note;
    static Kesto::NoteBookObject book;
    static std::vector<Kesto::FileObject> notes;
    static std::vector<Kesto::NoteBookObject> books;
    static XResource::ResourceObject resource;
    static std::vector<XResource::ResourceObject> resources;
    static KestoTagObj tag;
    static std::vector<KestoTagObj> tags;
    static TodoTemplateObj tmpl;
    static std::vector<TodoTemplateObj> tmpls;
    static TodoFolderObj folder;
    static std::vector<TodoFolderObj> folders;
    static TodoObj todo;
    static std::vector<TodoObj> todos;
    // Shared by operations that place it differently: category_soft_delete takes it after the
    // error, the bill and clock-in queries before it, and advanced_search_bills takes it twice.
    static Json::Value json;
    static ClockIn::ClockinObj item;
    static std::vector<ClockIn::ClockinObj> items;
    static ClockIn::Clockin_Log_Obj log;
    static std::vector<ClockIn::Clockin_Log_Obj> logs;
    static ClockIn::Clockin_Icon_Obj icon;
    static std::vector<ClockIn::Clockin_Icon_Obj> icons;
    static ClockIn::Clockin_Icon_Category_Obj icon_category;
    static std::vector<ClockIn::Clockin_Icon_Category_Obj> icon_categories;
    static ClockIn::Clockin_Template_Obj clock_template;
    static std::vector<ClockIn::Clockin_Template_Obj> clock_templates;
    static ClockIn::Clockin_Template_Category_Obj template_category;
    static std::vector<ClockIn::Clockin_Template_Category_Obj> template_categories;
    static std::map<std::string, std::string> id_map;
    static std::vector<BillIconObj> bill_icons;
    static std::vector<BillItemObj> bill_items;
    static BillItemObj bill_item;
    static std::map<std::string, BillUserCategoryObj> user_categories;
    static std::vector<BillUserCategoryObj> user_category_list;
    static std::vector<BillBookObj> bill_books;
    static std::vector<BillBookViewObj> bill_book_views;
    static BillBookViewObj bill_book_view;
    static std::vector<AccountingVoucherObj> vouchers;

// Builds one table entry: #name turns the operation's name into the text used for tracing, and the
// lambda makes the call. OP(set_top, s, true, true, e) becomes {"set_top", a lambda returning
// MExports::set_top(s, true, true, e)}. Each entry writes e itself because the error is not the
// last argument everywhere, as in resource_create_from_file, so the lambda's parameter must keep
// that name. Writing out a real call also lets the compiler choose overloads and fill in default
// arguments.
#define OP(name, ...) {#name, [](ModelError& e) { return MExports::name(__VA_ARGS__); }}
    // The list is kept by hand: a new store operation is covered only once it has a line here.
    // Building the table calls nothing; the operations run when the test invokes the entries, in
    // this order. The arguments only need to have the right types, since a refusal must come
    // whatever they hold.
    return {
        OP(get_root_base_md5, s, e),
        OP(set_root_base_md5, s, e),
        OP(get_root_version, i32, 0, e),
        OP(set_root_version, 1, 0, e),
        OP(get_root_entry, book, e),
        OP(get_all_file_objects, notes, e),
        OP(get_all_dir_objects, books, e),
        OP(list_sub_files_and_dirs, s, books, notes, e),
        OP(file_path_exist_with_id, s, e),
        OP(note_exist_with_name, s, s, e),
        OP(book_exist_with_name, s, e),
        OP(get_file_object_with_id, s, note, e),
        OP(get_dir_object_with_id, s, book, e),
        OP(create_file_with_parent_id, s, s, note, e),
        OP(create_directory_with_parent_id, s, s, book, e),
        OP(create_file_with_obj, note, e),
        OP(create_directory_with_obj, book, e),
        OP(delete_book_recursively, s, true, e),
        OP(delete_file, s, true, e),
        OP(delete_direcory, s, true, e),
        OP(update_file, note, e),
        OP(update_directory, book, e),
        OP(upsert_file, note, 0, e),
        OP(upsert_directory, book, e),
        OP(set_modified, s, true, true, e),
        OP(set_note_content_changed, s, true, e),
        OP(set_note_original_location, s, s, e),
        OP(set_note_check_sum, s, s, e),
        OP(set_note_tags, s, texts, e),
        OP(set_note_content, s, s, e),
        OP(set_top, s, true, true, e),
        OP(set_resources_ref, s, texts, e),
        OP(set_size, s, 1, e),
        OP(set_content_words, s, 1, e),
        OP(move, s, s, e),
        OP(move_ex, s, s, e),
        OP(rename, s, s, true, e),
        OP(trash, s, true, e),
        OP(restore, s, e),
        OP(restore_to, s, s, e),
        OP(get_local_modified_meta, notes, books, e),
        OP(get_widget_notes, notes, e),
        OP(find_all_notes_title_like, s, notes, e),
        OP(resource_find_one, s, resource, e),
        OP(resource_find_all, resources, e),
        OP(resource_find_all_modified, resources, e),
        OP(resource_save, resource, e),
        OP(resource_update_content_pulling, s, 1, e),
        OP(resource_update_content_pushing, s, 1, e),
        OP(resource_update_duration, s, 1, e),
        OP(resource_update_col_data, s, s, s, e),
        OP(resource_create_from_file, u"", 1, resource, flag, e, s),
        OP(resource_remove, s, true, e),
        OP(resource_detect_mime_type_and_size, s, s, i64, e),
        OP(resource_detect_mime_type_and_save, s, s, s, e),
        OP(reset_all_resources_status, e),
        OP(resource_find_all_with_md5_and_size, s, resources, 0, e),
        OP(tags_find_one, s, tag, e),
        OP(tags_find_one_with_name, s, true, tag, e),
        OP(tags_find_all, true, tags, e),
        OP(tags_did_name_exist, s, true, e),
        OP(tags_create_by_local, s, tag, e),
        OP(tags_create_by_remote, tag, tag, e),
        OP(tags_soft_delete, s, 0, e),
        OP(tags_hard_delete, s, e),
        OP(tags_update, tag, e),
        OP(tags_find_key_word_in_title, s, tags, e),
        OP(templates_find_one, s, tmpl, e),
        OP(templates_find_one_with_name, s, true, tmpl, e),
        OP(templates_find_all, true, tmpls, e),
        OP(templates_did_name_exist, s, true, e),
        OP(templates_create_by_local, s, s, texts, tmpl, e),
        OP(templates_create_by_remote, tmpl, tmpl, e),
        OP(templates_soft_delete, s, 0, e),
        OP(templates_hard_delete, s, e),
        OP(templates_update, tmpl, e),
        OP(category_find_one, s, folder, e),
        OP(category_find_all, true, folders, e),
        OP(category_did_name_exist, s, true, e),
        OP(category_create_by_local, s, folder, e),
        OP(category_create_by_remote, folder, folder, e),
        OP(category_soft_delete, s, e, json),
        OP(category_hard_delete, s, e),
        OP(category_update, folder, e),
        OP(category_rename, s, s, 0, folder, e),
        OP(category_set_top, s, true, e),
        OP(todo_item_find_one, s, todo, e),
        OP(todo_item_find_all, true, todos, e),
        OP(todo_item_find_all_from_time_range, todos, s, s, e),
        OP(todo_item_did_name_exist, s, s, true, e),
        OP(todo_item_create_by_local, s, s, s, texts, s, todo, e),
        OP(todo_item_create_by_remote, todo, todo, e),
        OP(todo_item_soft_delete, s, 0, e),
        OP(todo_item_hard_delete, s, e),
        OP(todo_item_update, todo, e),
        OP(todo_item_rename, s, s, 0, e),
        OP(todo_item_move_to, s, s, e),
        OP(todo_item_trash, s, e),
        OP(todo_item_recycle_from_trash_box, s, e),
        OP(todo_item_save, todo, e),
        OP(todo_item_set_completion, s, 1, e),
        OP(todo_item_set_size, s, 1, e),
        OP(todo_item_set_template, s, s, e),
        OP(todo_item_set_tags, s, texts, e),
        OP(todo_item_set_priority, s, 1, e),
        OP(todo_item_set_notice_time, s, 1, e),
        OP(todo_item_set_top, s, true, e),
        OP(todo_item_set_resources_ref, s, texts, e),
        OP(todo_item_set_content, s, s, e),
        OP(todo_item_set_content_words, s, 1, e),
        OP(find_all_todos_title_like, s, todos, e),
        OP(who_has_the_tag, s, todos, notes, e),
        OP(up_insert_clock_icon, icon, e),
        OP(up_insert_clock_icon_category, icon_category, e),
        OP(up_insert_clock_template, clock_template, e),
        OP(up_insert_clock_template_category, template_category, e),
        OP(edit_local_clock_in, item, e),
        OP(up_insert_clock, item, e),
        OP(up_insert_clock_log, log, e),
        OP(up_insert_clock_log_arr, "[]", id_map, e),
        OP(find_clock_in_by_id, s, item, e),
        OP(get_all_clock_icon_obj, icons, e),
        OP(get_all_clock_icon_category_obj, icon_categories, e),
        OP(clock_get_all_template_obj, clock_templates, e),
        OP(clock_find_one_template_obj_by_id, 1, clock_template, e),
        OP(clock_get_all_template_category_obj, template_categories, e),
        OP(get_all_clock_obj_by_time, items, s, s, "day", e),
        OP(get_all_clock_obj, items, 0, e),
        OP(get_all_clock_obj_and_clock_day, items, 0, e),
        OP(get_all_clock_log_obj, logs, 0, e),
        OP(create_local_clock_log, s, e),
        OP(create_local_clock_item, item, e),
        OP(cancel_clock_log, s, s, 1, e),
        OP(delete_clock, s, e),
        OP(get_history_clockin_num, s, e),
        OP(get_clockin_clocked_count_and_count_of_day, s, 0, ii, ii, e),
        OP(get_clock_log_times_by_time, s, 0, ii, e),
        OP(get_all_notice_clock_obj_by_time, items, "0", "1", true, "", e),
        OP(get_all_clock_log_obj_by_time_of_id, logs, s, 0, 1, e),
        OP(get_clock_in_task, 0, 1, json, e),
        OP(get_all_clockin_detail_by_time, "0", "1", json, e),
        OP(get_all_clockin_detail_by_time_mouth, "2024-01", "", json, "", e),
        OP(get_all_clockin_detail_by_time_year, "2024", json, "", e),
        OP(get_all_clock_in_detail_by_time, json, 0, 1, e),
        OP(get_all_clock_obj_by_title, items, "x", e),
        OP(clock_clear_base_data, e),
        OP(insert_update_bill_icon_by_arr, "[]", e),
        OP(billIcon_find_all, bill_icons, e),
        OP(insert_update_bill_common_category_by_arr, "[]", e),
        OP(insert_update_bill_item_by_arr, "[]", e),
        OP(insert_update_bill_book_by_arr, "[]", e),
        OP(insert_update_bill_budget_by_arr, "[]", e),
        OP(insert_update_accounting_voucher_by_arr, "[]", e),
        OP(billitem_find_all_by_date, "2024-01-01", 0, bill_items, e),
        OP(billusercategory_find_all_by_type_book, s, user_categories, e),
        OP(billitem_find_all_by_biilitem_id, s, bill_item, e),
        OP(billbook_find_all, bill_books, e),
        OP(billbook_view_find_all, bill_book_views, e),
        OP(accountingvoucher_find_all, vouchers, e),
        OP(get_time_range_user_category_statistics, "2024-01-01", "2024-01-31", 0, s,
           user_category_list, e),
        OP(get_time_range_expend_income_and_book_info, "2024-01-01", "2024-01-31", s,
           bill_book_view, e),
        OP(get_list_of_accounting_objects, "2024-01-01", "2024-01-31", s, json, e),
        OP(get_list_of_accounting_curvilinear_figure, "2024-01-01", "2024-01-31", s, 0, json, e),
        OP(get_list_of_time_range_biilitem_objects_by_category_id, "2024-01-01", "2024-01-31", s,
           json, e),
        OP(search_bill, s, s, json, e),
        OP(advanced_search_bills, s, s, s, s, s, json, json, e),
    };
#undef OP
}

TEST_F(NotReadyTest, EveryStoreOperationRefusesWithTheNotReadyPair) {
    // Fatal on failure, because the next line dereferences the pointer.
    ASSERT_NE(model_instance(), nullptr);
    // The precondition for everything below: with stores present, the operations would have
    // something to work on and the refusals would not be expected.
    EXPECT_EQ(model_instance()->stores(), nullptr);
    const auto ops = all_store_operations();
    // A lower bound, so new entries need no edit here, while a table that shrinks below 160
    // entries fails instead of quietly testing less.
    EXPECT_GE(ops.size(), 160u);
    for (const auto& [name, call] : ops) {
        // The checks in this loop are the same lines for each operation, so the trace is what
        // tells which one failed.
        SCOPED_TRACE(name);
        // A fresh error that starts out as success: the code and message checked below can then
        // come only from this call, not from the previous operation's refusal.
        ModelError error(0, "OK");
        // Non-fatal, like the checks after it, so one operation that does not refuse still leaves
        // the rest of the table to be tested.
        EXPECT_FALSE(call(error));
        EXPECT_EQ(error.code, 77889900);
        EXPECT_EQ(error.message, "The Model Layer Was Not Ready, Please Try To Set A User ID");
        // Pins the length apart from the wording: 30 characters up to and including the comma,
        // then 28 from the space to the end. A change of text made in both the program and the
        // line above still has to be accounted for here.
        EXPECT_EQ(error.message.size(), 58u);
    }
}

// Each out argument is given a value that a cleared, defaulted or refilled result would not have,
// and is compared after the refusal. The table test cannot show this, as it never looks at its
// arguments again.
TEST_F(NotReadyTest, OutArgumentsStayAsTheCallerPassedThem) {
    ModelError error;
    // Two elements with a title on the first: clearing or appending would change the size, and
    // rebuilding the list at the same size would lose the title.
    std::vector<Kesto::FileObject> notes(2);
    notes[0].title = "kept";
    EXPECT_FALSE(MExports::get_all_file_objects(notes, error));
    // Fatal on failure, since notes[0] would be out of range if the list had been emptied.
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].title, "kept");

    // Not zero, so that resetting the number to 0 before refusing would be noticed.
    int32_t version = 41;
    EXPECT_FALSE(MExports::get_root_version(version, 0, error));
    EXPECT_EQ(version, 41);

    std::string md5 = "before";
    EXPECT_FALSE(MExports::get_root_base_md5(md5, error));
    EXPECT_EQ(md5, "before");

    std::vector<KestoTagObj> tags(1);
    // Passes false where the table passes true, so the refusal is seen for both values of this
    // flag.
    EXPECT_FALSE(MExports::tags_find_all(false, tags, error));
    EXPECT_EQ(tags.size(), 1u);

    Json::Value moved = "untouched";
    // The error comes before the out argument in this operation, unlike in the other calls of this
    // test.
    EXPECT_FALSE(MExports::category_soft_delete("0000000000000000", error, moved));
    // A null stored by the operation would read back as empty text and fail the comparison.
    EXPECT_EQ(moved.asString(), "untouched");

    int count = 7;
    EXPECT_FALSE(MExports::get_clock_log_times_by_time("id", 0, count, error));
    EXPECT_EQ(count, 7);

    std::vector<BillIconObj> icons(3);
    EXPECT_FALSE(MExports::billIcon_find_all(icons, error));
    EXPECT_EQ(icons.size(), 3u);
}

// Covers the operations that must not go through the user's stores: folder getters, host setting,
// digests, ids, the local task list and the choice of the data folder. The final check confirms
// that none of them created the stores on the way.
TEST_F(NotReadyTest, OperationsWithoutAUserStillWork) {
    EXPECT_EQ(MExports::get_app_resource_dir(), "");
    EXPECT_EQ(MExports::get_app_thumb_dir(), "");
    // A fixed time instead of the current one, so the answer does not vary with the day the test
    // runs.
    const int64_t now = 1700000000;
    EXPECT_FALSE(MExports::is_valid_clock_log_day_check(now, "any"));

    // Starts as a failure, the reverse of the refusal test: success must write (0, "OK") itself,
    // and an error left untouched would fail the comparison below.
    ModelError error(5, "x");
    EXPECT_TRUE(MExports::set_host("example.com:8080", error));
    EXPECT_EQ(error, ModelError(0, "OK"));

    EXPECT_EQ(MExports::calc_text_md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    // A UUID has 128 bits, which is 32 hex digits; the usual form with four hyphens would be 36
    // characters long.
    EXPECT_EQ(MExports::make_uuid().size(), 32u);
    // SHA-1 gives 160 bits, so 20 is the size of the raw digest in bytes. Hex text would be 40
    // characters, which means the result is binary and may contain zero bytes.
    EXPECT_EQ(MExports::sha1_of_text("abc").size(), 20u);

    error = ModelError(5, "x");
    // Insert, read and remove depend on this order. The read expects exactly one id, so the list
    // must be empty beforehand, and the removal takes "t1" out again so that it does not remain
    // for later users of the list.
    EXPECT_TRUE(MExports::local_task_list_insert("t1", error));
    std::vector<std::string> ids;
    EXPECT_TRUE(MExports::local_task_list_read(ids, error));
    EXPECT_EQ(ids, std::vector<std::string>{"t1"});
    EXPECT_TRUE(MExports::local_task_list_remove("t1", error));

    kesto::test::TempDir data;
    // Two nested names below the temporary folder, neither created by this test, so the directory
    // check passes only if set_app_data_dir also makes missing parents.
    const std::string folder = (data / "deeper" / "kesto").string();
    MExports::set_app_data_dir(folder);
    EXPECT_TRUE(fs::is_directory(folder));
    // The configured folder must come back as the same text that was passed in, without an added
    // separator or other rewriting.
    EXPECT_EQ(AppConfig::instance().get_user_data_dir(), folder);
    // Still no user: choosing the folder builds nothing.
    EXPECT_EQ(model_instance()->stores(), nullptr);
}

}  // namespace
