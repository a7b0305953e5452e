/*
 * Gives the note-tree tests one shared table of calls and a counter for the trace lines a call
 * leaves. The query test walks the table by index beside the registered names, so an entry's place
 * matters, and compares TraceLines of each call's trace with the entry's trace_lines. The no-user
 * test sends the same calls and expects the model's not-ready status, which a call refused for its
 * parameters would not give.
 */
#pragma once
// One call per note-tree function of the notes group, in registration order, with parameters that
// pass the handler's own checks, so that each reaches the note loop.

#include <string>
#include <vector>

namespace bridge_test {

// The parameters are owned strings because some entries are joined at run time from the note and
// notebook records below.
struct TreeRowCase {
    const char* name;
    std::string params;
    int trace_lines;  // on a call that reaches the model: 1, or 2 with the reply trace
};

inline std::vector<TreeRowCase> NoteTreeRowCases() {
    // The ids n1, b1 and p need not exist in the store. The query test checks the reply count,
    // loops and trace of these calls, not their success.
    const std::string note =
        R"({"id":"n1","title":"t","parent_id":"p","del_parent_id":"","check_sum":"","resources":"[]",)"
        R"("usn":0,"create_time":1,"modify_time":1})";
    const std::string book = R"({"id":"b1","name":"b","parent_id":"p","create_time":1,"modify_time":1})";
    return {
        {"kesto_get_root_version", R"({"usn_type":0})", 1},
        {"kesto_set_root_version", R"({"usn_type":2,"usn":3})", 1},
        {"kesto_get_root_entry", "{}", 2},
        {"kesto_get_all_file_objects", "{}", 2},
        {"kesto_get_all_dir_objects", "{}", 2},
        {"kesto_list_sub_files_and_dirs", R"("p")", 2},
        {"kesto_file_path_exist_with_id", R"("p")", 1},
        {"kesto_did_note_name_exists", R"({"parent_id":"p","name":"a"})", 1},
        {"kesto_did_book_name_exists", R"({"name":"a"})", 1},
        {"kesto_get_file_object_with_id", R"("p")", 2},
        {"kesto_get_dir_object_with_id", R"("p")", 2},
        {"kesto_create_file_with_parent_id", R"({"parent_id":"p","name":"a"})", 2},
        {"kesto_create_file_with_obj", note, 1},
        {"kesto_create_directory_with_parent_id", R"({"parent_id":"p","name":"a"})", 1},
        {"kesto_create_directory_with_obj", book, 1},
        {"delete_book_recursively", R"({"book_obj":)" + book + "}", 1},
        {"kesto_delete_file", R"({"file_obj":)" + note + "}", 1},
        {"kesto_delete_direcory", R"({"book_obj":)" + book + "}", 1},
        {"kesto_update_file", note, 1},
        {"kesto_update_directory", book, 1},
        {"kesto_upsert_file_synchronous", note, 1},
        {"kesto_upsert_file", note, 1},
        {"kesto_upsert_directory", book, 1},
        {"kesto_set_attribute", R"({"id":"n1","content_changed":true})", 1},
        {"kesto_set_content", R"({"id":"n1","content":"c"})", 1},
        {"kesto_move", R"({"id":"n1","new_parent":"p"})", 1},
        {"kesto_move_ex", R"({"id":["n1"],"new_parent":"p"})", 1},
        {"kesto_rename", R"({"id":"n1","new_name":"x","is_file":true})", 1},
        {"kesto_trash", R"({"id":"n1","is_file":true})", 1},
        {"kesto_restore", R"({"id":"n1"})", 1},
        {"kesto_restore_to", R"({"note":"n1","book":"p"})", 1},
    };
}

// Trace lines in captured trace text.
inline int TraceLines(const std::string& trace) {
    // Counts line endings, not names: a longer run of equals signs still counts once, since the
    // match must end at the line break.
    int n = 0;
    for (size_t at = trace.find("===========\r\n"); at != std::string::npos;
         at = trace.find("===========\r\n", at + 1))
        ++n;
    return n;
}

}  // namespace bridge_test
