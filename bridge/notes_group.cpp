/*
 * Binds the page's function names to the handlers of the notes group through one constant table. A
 * row gives the name, the loop its posted work runs on, the point at which the call is traced, and
 * the handler. The registrar is filled from the table, and KestoFunctionRows exposes the same
 * rows, so the two cannot drift apart. Work on the note tree and most attachment work is given to
 * kNoteAsio, while the task list and the search by checksum and size use kAsio.
 */
#include "bridge/notes_group.h"

#include "bridge/notes_handlers.h"

namespace bridge {
namespace {

using namespace notes;

// The registration table; a row joins when its function is built.
const Row kRows[] = {
    {"ShowMessageBox", Loop::kUI, TraceAt::kNone, ShowMessageBox},
    {"set_app_data_dir", Loop::kUI, TraceAt::kFirst, SetAppDataDir},
    {"kesto_get_app_resource_dir", Loop::kUI, TraceAt::kFirst, GetAppResourceDir},
    {"set_user_id", Loop::kNoteAsio, TraceAt::kByHandler, SetUserId},
    {"set_host", Loop::kNoteAsio, TraceAt::kFirst, SetHost},
    {"xutils_showline", Loop::kUI, TraceAt::kFirst, ShowLine},
    {"kesto_get_root_version", Loop::kNoteAsio, TraceAt::kFirst, GetRootVersion},
    {"kesto_set_root_version", Loop::kNoteAsio, TraceAt::kFirst, SetRootVersion},
    {"kesto_get_root_entry", Loop::kNoteAsio, TraceAt::kFirst, GetRootEntry},
    {"kesto_get_all_file_objects", Loop::kNoteAsio, TraceAt::kFirst, GetAllFileObjects},
    {"kesto_get_all_dir_objects", Loop::kNoteAsio, TraceAt::kFirst, GetAllDirObjects},
    {"kesto_list_sub_files_and_dirs", Loop::kNoteAsio, TraceAt::kAfterParse, ListSubFilesAndDirs},
    {"kesto_file_path_exist_with_id", Loop::kNoteAsio, TraceAt::kAfterParse, FilePathExistWithId},
    {"kesto_did_note_name_exists", Loop::kNoteAsio, TraceAt::kFirst, DidNoteNameExist},
    {"kesto_did_book_name_exists", Loop::kNoteAsio, TraceAt::kFirst, DidBookNameExist},
    {"kesto_get_file_object_with_id", Loop::kNoteAsio, TraceAt::kAfterParse, GetFileObjectWithId},
    {"kesto_get_dir_object_with_id", Loop::kNoteAsio, TraceAt::kFirst, GetDirObjectWithId},
    {"kesto_create_file_with_parent_id", Loop::kNoteAsio, TraceAt::kFirst, CreateFileWithParentId},
    {"kesto_create_file_with_obj", Loop::kNoteAsio, TraceAt::kFirst, CreateFileWithObj},
    {"kesto_create_directory_with_parent_id", Loop::kNoteAsio, TraceAt::kFirst, CreateDirectoryWithParentId},
    {"kesto_create_directory_with_obj", Loop::kNoteAsio, TraceAt::kFirst, CreateDirectoryWithObj},
    {"delete_book_recursively", Loop::kNoteAsio, TraceAt::kFirst, DeleteBookRecursively},
    {"kesto_delete_file", Loop::kNoteAsio, TraceAt::kFirst, DeleteFile},
    {"kesto_delete_direcory", Loop::kNoteAsio, TraceAt::kFirst, DeleteDirectory},
    {"kesto_update_file", Loop::kNoteAsio, TraceAt::kFirst, UpdateFile},
    {"kesto_update_directory", Loop::kNoteAsio, TraceAt::kFirst, UpdateDirectory},
    {"kesto_upsert_file_synchronous", Loop::kNoteAsio, TraceAt::kFirst, UpsertFileSynchronous},
    {"kesto_upsert_file", Loop::kNoteAsio, TraceAt::kFirst, UpsertFile},
    {"kesto_upsert_directory", Loop::kNoteAsio, TraceAt::kFirst, UpsertDirectory},
    {"kesto_set_attribute", Loop::kNoteAsio, TraceAt::kFirst, SetAttribute},
    {"kesto_set_content", Loop::kNoteAsio, TraceAt::kFirst, SetContent},
    {"kesto_move", Loop::kNoteAsio, TraceAt::kFirst, Move},
    {"kesto_move_ex", Loop::kNoteAsio, TraceAt::kFirst, MoveEx},
    {"kesto_rename", Loop::kNoteAsio, TraceAt::kFirst, Rename},
    {"kesto_trash", Loop::kNoteAsio, TraceAt::kFirst, Trash},
    {"kesto_restore", Loop::kNoteAsio, TraceAt::kFirst, Restore},
    {"kesto_restore_to", Loop::kNoteAsio, TraceAt::kFirst, RestoreTo},
    {"kesto_find_by_resource_id", Loop::kNoteAsio, TraceAt::kFirst, FindByResourceId},
    {"kesto_find_all_resources", Loop::kNoteAsio, TraceAt::kFirst, FindAllResources},
    {"kesto_find_all_modified_resources", Loop::kNoteAsio, TraceAt::kFirst, FindAllModifiedResources},
    {"kesto_save_resource", Loop::kNoteAsio, TraceAt::kFirst, SaveResource},
    {"get_update_resource_meta", Loop::kNoteAsio, TraceAt::kNone, GetUpdateResourceMeta},
    {"kesto_update_resource_meta", Loop::kNoteAsio, TraceAt::kFirst, UpdateResourceMeta},
    {"kesto_create_resource_from_file", Loop::kNoteAsio, TraceAt::kFirst, CreateResourceFromFile},
    {"kesto_delete_resource", Loop::kNoteAsio, TraceAt::kFirst, DeleteResource},
    {"kesto_detect_mime_type_and_save", Loop::kNoteAsio, TraceAt::kFirst, DetectMimeTypeAndSave},
    {"kesto_get_local_modified_meta", Loop::kNoteAsio, TraceAt::kFirst, GetLocalModifiedMeta},
    {"kesto_reset_all_resources_status", Loop::kNoteAsio, TraceAt::kFirst, ResetAllResourcesStatus},
    {"kesto_local_task_list_insert", Loop::kAsio, TraceAt::kFirst, LocalTaskListInsert},
    {"kesto_local_task_list_remove", Loop::kAsio, TraceAt::kFirst, LocalTaskListRemove},
    {"kesto_local_task_list_read", Loop::kAsio, TraceAt::kFirst, LocalTaskListRead},
    {"resource_find_all_with_md5_and_size", Loop::kAsio, TraceAt::kFirst, FindAllWithMd5AndSize},
};

}  // namespace

// RegisterRows takes the rows together with the host that the handlers later reach through Call.
// To add a function, declare its handler in notes_handlers.h, define it, and add a row; nothing
// here changes. The quoted names are what a page has to call, so they must be kept letter for
// letter even where they differ from the handler's name. Changing a row's loop moves its posted
// work out of the queue it shares with its neighbours, so an order between two functions that
// rests on a common loop would be lost.
void RegisterKestoFunctions(Registrar& registrar, Host& host) {
    RegisterRows(registrar, host, "CMainForm::RegisterKestoFunctions", kRows);
}

// Returns a view of the table and no copy. The table is constant and has static storage, so the
// view stays valid, and its length follows from the array, so a new row needs no count to be
// updated.
std::span<const Row> KestoFunctionRows() { return kRows; }

}  // namespace bridge
