#pragma once
// MExports: every data operation the rest of the system may perform, over the stores of the
// user selected with MExports::set_user_id.
//
// Usage (any thread):
//   ModelError error;
//   std::vector<KestoTagObj> tags;
//   if (!MExports::tags_find_all(true, tags, error)) report(error.code, error.message);
//
// Convention: a store operation takes its own arguments, then `ModelError&` (a few take one
// more argument after it), and returns bool. Without a selected user it fails with
// {77889900, "The Model Layer Was Not Ready, Please Try To Set A User ID"} and leaves its
// out-arguments alone. Otherwise it runs the repository operation of the same name on one
// snapshot of the current user's repository, copies that call's status into the ModelError and
// answers by one of three rules:
//   R  the repository operation's own result (it may be false with code 0: "no such row");
//   C  true exactly when the code is 0;
//   T  true whenever the repository exists: every accounting operation; look at the code.
// The rule of each operation is noted after its declaration. Lists that a repository returns
// replace the caller's list; lists a repository fills as an out-argument are filled as it does
// (the attachment and accounting finds append).
//
// The local task list and the utilities at the end need no user.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "accounts/bill_records.h"
#include "model/model_error.h"
#include "storage/record_clock.h"
#include "storage/record_note.h"
#include "storage/record_todo.h"

class UserTurn;

namespace MExports {

// ---- the current user and the data folder -------------------------------------------------

// Switches, sign-outs and data moves take effect one at a time, in the order of their turns
// (model/user_turns.h): the forms without a turn take theirs when they are called; the page's
// calls take theirs where they arrive, so that each waits for what the page asked for before it.
// A booked move runs on "asio" once the main window has taken its message: never wait for a turn
// on the UI thread.

// "" selects the signed-out user "-100". Builds the user's stores (unless the id is the current
// one), then stores the id as the setting `uid`. False when a store could not be built: the
// previous user stays selected and `uid` is unchanged.
bool set_user_id(const std::string& user_id);
bool set_user_id(const std::string& user_id, const std::shared_ptr<UserTurn>& turn);
// Builds the user's stores anew even when the id is the current one (after the data folder
// moved), then stores the id as `uid`; "" is "-100". False as set_user_id.
bool reload_user_id(const std::string& user_id);
// Selects the signed-out user "-100" and stores it as `uid`. When its stores cannot be built the
// previous user's stores are released all the same (operations answer 77889900 until a switch
// succeeds) and the answer is false.
bool sign_out();
bool sign_out(const std::shared_ptr<UserTurn>& turn);
// The turn of a sign-out: from now until the sign-out has ended (or its turn goes unused) no
// operation reaches any user's stores; they answer 77889900. The page's calls sent before it are
// the exception: they act for their user, and the sign-out takes effect once they have run. The
// page's calls sent after it wait for it, as for a switch (model/user_turns.h).
std::shared_ptr<UserTurn> take_sign_out_turn();
// Releases the current user's stores and returns once no operation holds them, so that no
// database file of the user is open; operations answer 77889900 until a user is selected
// again. The released id ("" when none was selected).
std::string release_user();
// A move of the data folder to `new_dir` asked for now: it runs once every page call sent before
// it has run, and the page's calls, switches and sign-outs sent later wait until it has run (or
// has been dropped).
void book_data_move(const std::string& new_dir);
// The booked move to `new_dir` will not run: those behind it go on.
void drop_data_move(const std::string& new_dir);
// The targets of the moves booked and not yet ended (the running one among them), oldest first:
// the last one is the folder in effect once they have all run.
std::vector<std::string> booked_data_moves();
// Runs the move to `new_dir` in its turn (the one booked for it, else one taken now; listed by
// booked_data_moves until it has ended) with no store of any user open and no switch running:
// the user in effect is released, `work` runs (what it throws is logged and counts as false),
// then the same user is built again where `user_data_dir` then points and stored as `uid`.
// Whether `work` succeeded.
bool run_data_move(const std::string& new_dir, const std::function<bool()>& work);
// Stores the folder as the setting `user_data_dir`, then creates it; stores built afterwards use
// it. False when the setting could not be saved: it then keeps the folder it had, and the new
// one is not created.
bool set_app_data_dir(const std::string& folder);
// The current user's thumbnail and attachment folders; "" without a user.
std::string get_app_thumb_dir();
std::string get_app_resource_dir();
// "name:port" (two non-empty pieces between colons) is kept; anything else is refused with
// {1, "不是一个合法的host，必须是“域名:端口”或“IP地址:端口”的格式"}.
bool set_host(const std::string& host, ModelError& error);
// The last host text accepted by set_host ("" before any).
std::string get_host();

// ---- note tree -------------------------------------------------------------------------------

bool get_root_base_md5(std::string& base_md5, ModelError& error);                       // C
bool set_root_base_md5(const std::string& base_md5, ModelError& error);                 // C
bool get_root_version(int32_t& serial_number, int32_t serial_type, ModelError& error);  // C
bool set_root_version(int32_t serial_number, int32_t serial_type, ModelError& error);   // C
// Success sets {0, "OK"} itself.
bool get_root_entry(Kesto::NoteBookObject& root, ModelError& error);
bool get_all_file_objects(std::vector<Kesto::FileObject>& notes, ModelError& error);     // C
bool get_all_dir_objects(std::vector<Kesto::NoteBookObject>& books, ModelError& error);  // C
bool list_sub_files_and_dirs(const std::string& parent_id,
                             std::vector<Kesto::NoteBookObject>& books,
                             std::vector<Kesto::FileObject>& notes, ModelError& error);  // R
bool file_path_exist_with_id(const std::string& id, ModelError& error);                  // R
bool note_exist_with_name(const std::string& parent_id, const std::string& title,
                          ModelError& error);                                            // R
bool book_exist_with_name(const std::string& name, ModelError& error);                   // R
bool get_file_object_with_id(const std::string& id, Kesto::FileObject& note,
                             ModelError& error);                                         // R
bool get_dir_object_with_id(const std::string& id, Kesto::NoteBookObject& book,
                            ModelError& error);                                          // R
bool create_file_with_parent_id(const std::string& parent_id, const std::string& title,
                                Kesto::FileObject& note, ModelError& error);             // R
bool create_directory_with_parent_id(const std::string& parent_id, const std::string& name,
                                     Kesto::NoteBookObject& book, ModelError& error);    // R
bool create_file_with_obj(const Kesto::FileObject& note, ModelError& error);             // R
bool create_directory_with_obj(const Kesto::NoteBookObject& book, ModelError& error);    // R
bool delete_book_recursively(const std::string& book_id, bool soft, ModelError& error);  // C
bool delete_file(const std::string& note_id, bool soft, ModelError& error);              // R
bool delete_direcory(const std::string& book_id, bool soft, ModelError& error);          // R
// Always an ordinary (not synchronising) update.
bool update_file(const Kesto::FileObject& note, ModelError& error);                      // R
bool update_directory(const Kesto::NoteBookObject& book, ModelError& error);             // R
bool upsert_file(const Kesto::FileObject& note, int32_t update_flag, ModelError& error); // R
bool upsert_directory(const Kesto::NoteBookObject& book, ModelError& error);             // R
bool set_modified(const std::string& id, bool modified, bool is_file, ModelError& error);  // R
bool set_note_content_changed(const std::string& note_id, bool changed, ModelError& error);  // R
bool set_note_original_location(const std::string& note_id, const std::string& former_parent_id,
                                ModelError& error);                                      // R
bool set_note_check_sum(const std::string& note_id, const std::string& checksum,
                        ModelError& error);                                              // R
bool set_note_tags(const std::string& note_id, const std::vector<std::string>& tag_ids,
                   ModelError& error);                                                   // R
bool set_note_content(const std::string& note_id, const std::string& content,
                      ModelError& error);                                                // R
bool set_top(const std::string& id, bool pinned, bool is_file, ModelError& error);       // R
bool set_resources_ref(const std::string& note_id, const std::vector<std::string>& resource_ids,
                       ModelError& error);                                               // R
bool set_size(const std::string& note_id, int64_t size, ModelError& error);              // R
bool set_content_words(const std::string& note_id, int32_t count, ModelError& error);    // R
bool move(const std::string& note_id, const std::string& new_parent_id, ModelError& error);  // R
// `note_ids`: a JSON array text of note ids; all move or none.
bool move_ex(const std::string& note_ids, const std::string& new_parent_id,
             ModelError& error);                                                         // R
bool rename(const std::string& id, const std::string& new_name, bool is_file,
            ModelError& error);                                                          // R
bool trash(const std::string& id, bool is_note, ModelError& error);                      // R
bool restore(const std::string& note_id, ModelError& error);                             // R
bool restore_to(const std::string& note_id, const std::string& book_id, ModelError& error);  // R
bool get_local_modified_meta(std::vector<Kesto::FileObject>& notes,
                             std::vector<Kesto::NoteBookObject>& books, ModelError& error);  // R
bool get_widget_notes(std::vector<Kesto::FileObject>& notes, ModelError& error);         // R
bool find_all_notes_title_like(const std::string& keyword, std::vector<Kesto::FileObject>& notes,
                               ModelError& error);                                       // R

// ---- attachments -----------------------------------------------------------------------------

bool resource_find_one(const std::string& resource_id, XResource::ResourceObject& record,
                       ModelError& error);                                               // R
bool resource_find_all(std::vector<XResource::ResourceObject>& records, ModelError& error);  // R
bool resource_find_all_modified(std::vector<XResource::ResourceObject>& records,
                                ModelError& error);                                      // R
// R of the save; an "image/svg+xml" record also gets its deferred ".svg" copy, whatever the save
// answered.
bool resource_save(const XResource::ResourceObject& record, ModelError& error);
bool resource_update_content_pulling(const std::string& resource_id, int32_t value,
                                     ModelError& error);                                 // R
bool resource_update_content_pushing(const std::string& resource_id, int32_t value,
                                     ModelError& error);                                 // R
bool resource_update_duration(const std::string& resource_id, int32_t duration,
                              ModelError& error);                                        // R
bool resource_update_col_data(const std::string& resource_id, const std::string& column,
                              const std::string& value, ModelError& error);              // R
// `thumb_data`: a data URL of the thumbnail, or "".
bool resource_create_from_file(const std::u16string& path, int32_t type_src,
                               XResource::ResourceObject& record, bool& did_exist,
                               ModelError& error, const std::string& thumb_data);        // R
bool resource_remove(const std::string& resource_id, bool hard, ModelError& error);      // R
bool resource_detect_mime_type_and_size(std::string path, std::string& mime_type, int64_t& size,
                                        ModelError& error);                              // R
bool resource_detect_mime_type_and_save(const std::string& resource_id,
                                        const std::string& refer_name, std::string& mime_type,
                                        ModelError& error);                              // R
bool reset_all_resources_status(ModelError& error);                                      // C
bool resource_find_all_with_md5_and_size(const std::string& md5,
                                         std::vector<XResource::ResourceObject>& records,
                                         int64_t size, ModelError& error);               // C

// ---- to-do tags --------------------------------------------------------------------------------

bool tags_find_one(const std::string& tag_id, KestoTagObj& tag, ModelError& error);     // R
bool tags_find_one_with_name(const std::string& name, bool except_deleted, KestoTagObj& tag,
                             ModelError& error);                                         // R
bool tags_find_all(bool except_deleted, std::vector<KestoTagObj>& tags, ModelError& error);  // C
bool tags_did_name_exist(const std::string& name, bool except_deleted, ModelError& error);  // R
bool tags_create_by_local(const std::string& name, KestoTagObj& tag, ModelError& error);  // R
bool tags_create_by_remote(const KestoTagObj& remote, KestoTagObj& stored,
                           ModelError& error);                                           // R
bool tags_soft_delete(const std::string& tag_id, int32_t sync_flag, ModelError& error);  // R
bool tags_hard_delete(const std::string& tag_id, ModelError& error);                     // R
bool tags_update(const KestoTagObj& tag, ModelError& error);                             // R
bool tags_find_key_word_in_title(const std::string& keyword, std::vector<KestoTagObj>& tags,
                                 ModelError& error);                                     // R

// ---- to-do templates ---------------------------------------------------------------------------

bool templates_find_one(const std::string& template_id, TodoTemplateObj& tmpl,
                        ModelError& error);                                              // R
bool templates_find_one_with_name(const std::string& name, bool except_deleted,
                                  TodoTemplateObj& tmpl, ModelError& error);             // R
bool templates_find_all(bool except_deleted, std::vector<TodoTemplateObj>& templates,
                        ModelError& error);                                              // C
bool templates_did_name_exist(const std::string& name, bool except_deleted,
                              ModelError& error);                                        // R
bool templates_create_by_local(const std::string& name, const std::string& content,
                               const std::vector<std::string>& tag_ids, TodoTemplateObj& tmpl,
                               ModelError& error);                                       // R
bool templates_create_by_remote(const TodoTemplateObj& remote, TodoTemplateObj& stored,
                                ModelError& error);                                      // R
bool templates_soft_delete(const std::string& template_id, int32_t sync_flag,
                           ModelError& error);                                           // R
bool templates_hard_delete(const std::string& template_id, ModelError& error);           // R
bool templates_update(const TodoTemplateObj& tmpl, ModelError& error);                   // R

// ---- to-do folders (categories) ----------------------------------------------------------------

bool category_find_one(const std::string& folder_id, TodoFolderObj& folder,
                       ModelError& error);                                               // R
bool category_find_all(bool except_deleted, std::vector<TodoFolderObj>& folders,
                       ModelError& error);                                               // C
bool category_did_name_exist(const std::string& name, bool except_deleted,
                             ModelError& error);                                         // R
bool category_create_by_local(const std::string& name, TodoFolderObj& folder,
                              ModelError& error);                                        // R
bool category_create_by_remote(const TodoFolderObj& remote, TodoFolderObj& stored,
                               ModelError& error);                                       // R
// `moved_todo_ids` receives the ids of the to-dos moved into the recycle bin.
bool category_soft_delete(const std::string& folder_id, ModelError& error,
                          Json::Value& moved_todo_ids);                                  // R
bool category_hard_delete(const std::string& folder_id, ModelError& error);              // R
bool category_update(const TodoFolderObj& folder, ModelError& error);                    // R
bool category_rename(const std::string& folder_id, const std::string& new_name,
                     int32_t sync_flag, TodoFolderObj& folder, ModelError& error);       // R
bool category_set_top(const std::string& folder_id, bool pinned, ModelError& error);     // R

// ---- to-do items -------------------------------------------------------------------------------

bool todo_item_find_one(const std::string& todo_id, TodoObj& todo, ModelError& error);   // R
bool todo_item_find_all(bool except_deleted, std::vector<TodoObj>& todos, ModelError& error);  // C
bool todo_item_find_all_from_time_range(std::vector<TodoObj>& todos, const std::string& begin,
                                        const std::string& end, ModelError& error);      // C
bool todo_item_did_name_exist(const std::string& folder_id, const std::string& name,
                              bool except_deleted, ModelError& error);                   // R
bool todo_item_create_by_local(const std::string& name, const std::string& folder_id,
                               const std::string& template_id,
                               const std::vector<std::string>& tag_ids,
                               const std::string& content, TodoObj& todo,
                               ModelError& error);                                       // R
bool todo_item_create_by_remote(const TodoObj& remote, TodoObj& stored, ModelError& error);  // R
bool todo_item_soft_delete(const std::string& todo_id, int32_t sync_flag, ModelError& error);  // R
bool todo_item_hard_delete(const std::string& todo_id, ModelError& error);               // R
bool todo_item_update(const TodoObj& todo, ModelError& error);                           // R
bool todo_item_rename(const std::string& todo_id, const std::string& new_name, int32_t sync_flag,
                      ModelError& error);                                                // R
bool todo_item_move_to(const std::string& todo_id, const std::string& folder_id,
                       ModelError& error);                                               // R
bool todo_item_trash(const std::string& todo_id, ModelError& error);                     // R
bool todo_item_recycle_from_trash_box(const std::string& todo_id, ModelError& error);    // R
bool todo_item_save(const TodoObj& todo, ModelError& error);                             // R
bool todo_item_set_completion(const std::string& todo_id, int32_t completion,
                              ModelError& error);                                        // R
bool todo_item_set_size(const std::string& todo_id, int64_t size, ModelError& error);    // R
bool todo_item_set_template(const std::string& todo_id, const std::string& template_id,
                            ModelError& error);                                          // R
bool todo_item_set_tags(const std::string& todo_id, const std::vector<std::string>& tag_ids,
                        ModelError& error);                                              // R
bool todo_item_set_priority(const std::string& todo_id, int32_t priority, ModelError& error);  // R
bool todo_item_set_notice_time(const std::string& todo_id, int32_t notice_time,
                               ModelError& error);                                       // R
bool todo_item_set_top(const std::string& todo_id, bool pinned, ModelError& error);      // R
bool todo_item_set_resources_ref(const std::string& todo_id,
                                 const std::vector<std::string>& resource_ids,
                                 ModelError& error);                                     // R
bool todo_item_set_content(const std::string& todo_id, const std::string& content,
                           ModelError& error);                                           // R
bool todo_item_set_content_words(const std::string& todo_id, int32_t count,
                                 ModelError& error);                                     // R
bool find_all_todos_title_like(const std::string& keyword, std::vector<TodoObj>& todos,
                               ModelError& error);                                       // R
// Notes first, then to-dos; the first failure's status is copied. Success leaves `error` as
// it was.
bool who_has_the_tag(const std::string& tag_id, std::vector<TodoObj>& todos,
                     std::vector<Kesto::FileObject>& notes, ModelError& error);

// ---- check-in ----------------------------------------------------------------------------------

bool up_insert_clock_icon(const ClockIn::Clockin_Icon_Obj& icon, ModelError& error);     // R
bool up_insert_clock_icon_category(const ClockIn::Clockin_Icon_Category_Obj& category,
                                   ModelError& error);                                   // R
bool up_insert_clock_template(const ClockIn::Clockin_Template_Obj& tmpl, ModelError& error);  // R
bool up_insert_clock_template_category(const ClockIn::Clockin_Template_Category_Obj& category,
                                       ModelError& error);                               // R
bool edit_local_clock_in(ClockIn::ClockinObj& item, ModelError& error);                  // R
bool up_insert_clock(const ClockIn::ClockinObj& item, ModelError& error);                // R
bool up_insert_clock_log(const ClockIn::Clockin_Log_Obj& log, ModelError& error);        // R
bool up_insert_clock_log_arr(std::string logs, std::map<std::string, std::string>& ids,
                             ModelError& error);                                         // R
bool find_clock_in_by_id(const std::string& id, ClockIn::ClockinObj& item, ModelError& error);  // R
bool get_all_clock_icon_obj(std::vector<ClockIn::Clockin_Icon_Obj>& icons, ModelError& error);  // R
bool get_all_clock_icon_category_obj(std::vector<ClockIn::Clockin_Icon_Category_Obj>& categories,
                                     ModelError& error);                                 // R
bool clock_get_all_template_obj(std::vector<ClockIn::Clockin_Template_Obj>& templates,
                                ModelError& error);                                      // R
bool clock_find_one_template_obj_by_id(int id, ClockIn::Clockin_Template_Obj& tmpl,
                                       ModelError& error);                               // R
bool clock_get_all_template_category_obj(
    std::vector<ClockIn::Clockin_Template_Category_Obj>& categories, ModelError& error);  // R
bool get_all_clock_obj_by_time(std::vector<ClockIn::ClockinObj>& items, const std::string& btime,
                               const std::string& etime, std::string type,
                               ModelError& error);                                       // R
bool get_all_clock_obj(std::vector<ClockIn::ClockinObj>& items, int onlymodify,
                       ModelError& error);                                               // R
bool get_all_clock_obj_and_clock_day(std::vector<ClockIn::ClockinObj>& items, int status,
                                     ModelError& error);                                 // R
bool get_all_clock_log_obj(std::vector<ClockIn::Clockin_Log_Obj>& logs, int onlymodify,
                           ModelError& error);                                           // R
bool create_local_clock_log(const std::string& cid, ModelError& error);                  // R
bool create_local_clock_item(ClockIn::ClockinObj& item, ModelError& error);              // R
bool cancel_clock_log(const std::string& log_id, std::string& cid, int status,
                      ModelError& error);                                                // R
bool delete_clock(const std::string& id, ModelError& error);                             // R
// Whether the item's longest run is above zero; the run counts themselves are not passed on.
bool get_history_clockin_num(const std::string& id, ModelError& error);
bool get_clockin_clocked_count_and_count_of_day(const std::string& id, int64_t time, int& life,
                                                int& day, ModelError& error);            // R
bool get_clock_log_times_by_time(const std::string& cid, int64_t time, int& count,
                                 ModelError& error);                                     // R
bool get_all_notice_clock_obj_by_time(std::vector<ClockIn::ClockinObj>& items, std::string btime,
                                      std::string etime, bool isTg, std::string id,
                                      ModelError& error);                                // R
bool get_all_clock_log_obj_by_time_of_id(std::vector<ClockIn::Clockin_Log_Obj>& logs,
                                         const std::string& id, int64_t begin, int64_t end,
                                         ModelError& error);                             // R
bool get_clock_in_task(int64_t begin, int64_t end, Json::Value& task, ModelError& error);  // R
bool get_all_clockin_detail_by_time(const std::string& begin, const std::string& end,
                                    Json::Value& detail, ModelError& error);             // R
bool get_all_clockin_detail_by_time_mouth(std::string begin, std::string end, Json::Value& detail,
                                          std::string clockid, ModelError& error);       // R
bool get_all_clockin_detail_by_time_year(std::string year, Json::Value& detail,
                                         std::string clockid, ModelError& error);        // R
bool get_all_clock_in_detail_by_time(Json::Value& detail, int64_t begin, int64_t end,
                                     ModelError& error);                                 // C
bool get_all_clock_obj_by_title(std::vector<ClockIn::ClockinObj>& items, std::string title,
                                ModelError& error);                                      // C
bool clock_clear_base_data(ModelError& error);                                           // R
// Whether the local date of `time` is a check-in day of the item; false without a user.
bool is_valid_clock_log_day_check(const int64_t& time, const std::string& id);

// ---- accounting (all T) --------------------------------------------------------------------------

bool insert_update_bill_icon_by_arr(const std::string& json_text, ModelError& error);
bool billIcon_find_all(std::vector<BillIconObj>& icons, ModelError& error);
bool insert_update_bill_common_category_by_arr(const std::string& json_text, ModelError& error);
bool insert_update_bill_item_by_arr(const std::string& json_text, ModelError& error);
bool insert_update_bill_book_by_arr(const std::string& json_text, ModelError& error);
bool insert_update_bill_budget_by_arr(const std::string& json_text, ModelError& error);
bool insert_update_accounting_voucher_by_arr(const std::string& json_text, ModelError& error);
bool billitem_find_all_by_date(const std::string& days, int type, std::vector<BillItemObj>& items,
                               ModelError& error);
bool billusercategory_find_all_by_type_book(const std::string& condition,
                                            std::map<std::string, BillUserCategoryObj>& categories,
                                            ModelError& error);
bool billitem_find_all_by_biilitem_id(const std::string& id, BillItemObj& item, ModelError& error);
bool billbook_find_all(std::vector<BillBookObj>& books, ModelError& error);
bool billbook_view_find_all(std::vector<BillBookViewObj>& books, ModelError& error);
bool accountingvoucher_find_all(std::vector<AccountingVoucherObj>& vouchers, ModelError& error);
bool get_time_range_user_category_statistics(const std::string& begin, const std::string& end,
                                             int type, const std::string& book_id,
                                             std::vector<BillUserCategoryObj>& categories,
                                             ModelError& error);
bool get_time_range_expend_income_and_book_info(const std::string& begin, const std::string& end,
                                                const std::string& book_id, BillBookViewObj& book,
                                                ModelError& error);
bool get_list_of_accounting_objects(const std::string& begin, const std::string& end,
                                    const std::string& book_id, Json::Value& page,
                                    ModelError& error);
bool get_list_of_accounting_curvilinear_figure(const std::string& begin, const std::string& end,
                                               const std::string& book_id, int flag,
                                               Json::Value& page, ModelError& error);
bool get_list_of_time_range_biilitem_objects_by_category_id(const std::string& begin,
                                                            const std::string& end,
                                                            const std::string& category_id,
                                                            Json::Value& page, ModelError& error);
bool search_bill(const std::string& name, const std::string& remark, Json::Value& bills,
                 ModelError& error);
bool advanced_search_bills(const std::string& money, const std::string& record_date,
                           const std::string& book_id, const std::string& type,
                           const std::string& name, const Json::Value& params, Json::Value& bills,
                           ModelError& error);

// ---- local task list (no user needed) -----------------------------------------------------------
// "local_task_list.json" in the application data folder: a JSON array of task ids shared by
// every user. Each operation starts from {0, "OK"} and answers whether the code stayed 0
// (read: see its line).
// An id that is not well-formed UTF-8 is refused with {4, "无效的参数：标识不是有效的UTF-8文本"}:
// the file's JSON writer would store it changed, and it could never be removed again.
// The writes replace the file as a whole (a crash leaves the old list or the new one), and
// each read-modify-write is one step for the other threads. A list that is there but cannot be
// read (no permission, EIO, EMFILE) is never replaced: insert and remove answer
// {3, "在打开要读取的文件时发生错误：<errno>"}.

bool local_task_list_insert(const std::string& task_id, ModelError& error);
bool local_task_list_remove(const std::string& task_id, ModelError& error);
// Appends the ids to `ids` (not emptied first); a missing file is {1, "文件不存在"}.
bool local_task_list_read(std::vector<std::string>& ids, ModelError& error);

// ---- utilities (no user needed) ------------------------------------------------------------------

// 32 lower-case hexadecimal digits; "" when the digest fails.
std::string calc_text_md5(const std::string& text);
// The 20 raw bytes of the SHA-1 digest.
std::string sha1_of_text(const std::string& text);
// A new GUID as 32 lower-case hexadecimal digits; "" when none can be made.
std::string make_uuid();
// Records one usage event and starts the upload of the unsent ones, on the statistics thread
// when there is one (post_to_statistics_thread), else on the calling thread. The event waits in
// memory from the call on, so a quit right after it still keeps it.
void add_statistics(const std::string& stat_id, const std::string& memo);
// add_statistics in two steps: the event waits in memory (cheap, any thread; a quit from here on
// keeps it), then the waiting events are written and sent as add_statistics does.
void enqueue_statistics(const std::string& stat_id, const std::string& memo);
void record_statistics();
// Starts the upload of the unsent usage events.
void post_statistics();
// The quit's last step for usage events (any thread, a fraction of a second at most): those
// still waiting for a held "stat.db" are written now or kept for the next start.
void keep_statistics_before_exit();

}  // namespace MExports
