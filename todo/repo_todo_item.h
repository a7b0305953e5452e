#pragma once
// RepoTodoItem: the to-do items and the recycle bin.
//
// Places of a to-do: in a folder (parent_id names it, del_parent_id ""), in the recycle bin
// (parent_id "0000000000000001", del_parent_id the folder it came from), and independently
// deleted (a tombstone kept for synchronisation until hard_delete). trash / move_to the bin
// puts a to-do into the bin; recycle_from_trash_box / move_to its former folder brings it
// back, into the default folder when that folder's row is gone.
//
// A local change marks the to-do modified and stamps modify_time with now; a change from
// synchronisation (create_by_remote, the from-sync flag of soft_delete and rename) leaves
// modified false and modify_time as it was. A deleted to-do refuses rename, trash, restore
// and the eight attribute setters; one in the bin refuses trash and the setters.
//
// Status convention as RepoBase: rule failures set their code (903042 up) and message and
// return false; database failures are logged ("TodoItem::<operation>发生异常:") and kept.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "storage/record_todo.h"
#include "storage/repo_base.h"
#include "todo/todo_db.h"

// 903051 and its text for a to-do that is not there (a look-up, an edit without a refusal of
// its own).
inline constexpr int kTodoNotFoundCode = 903051;
inline constexpr char kTodoNotFound[] = "待办不存在";

class RepoTodoItem : public RepoBase {
public:
    // "TodoItem": the name its log records have always carried.
    explicit RepoTodoItem(std::shared_ptr<TodoDB> database)
        : RepoBase(std::move(database), "TodoItem") {}

    // True and `out` when a row has the id; false with status OK when none has.
    bool find_one(const std::string& id, TodoObj& out);
    // Every to-do of every folder, the recycle bin included.
    std::vector<TodoObj> find_all(bool only_undeleted);
    // Bounds are decimal texts of epoch seconds, both inclusive (TodoDB::find_todos_in_time_range).
    std::vector<TodoObj> find_all_from_time_range(const std::string& begin, const std::string& end);
    bool did_name_exist(const std::string& folder_id, const std::string& name,
                        bool only_undeleted);

    // A new local to-do in an existing undeleted folder, naming only existing undeleted
    // template (may be empty) and tags: priority 3, due in one hour, no reminder interval.
    bool create_by_local(const std::string& name, const std::string& folder_id,
                         const std::string& template_id, const std::vector<std::string>& tag_ids,
                         const std::string& content, TodoObj& out);
    bool create_by_remote(const TodoObj& todo, TodoObj& out);
    bool save(const TodoObj& todo);
    bool update(const TodoObj& todo);

    // An edit or delete by id (any case) of a to-do that is not there: false with 903051.
    bool soft_delete(const std::string& id, bool from_sync);
    bool hard_delete(const std::string& id);
    bool rename(const std::string& id, const std::string& new_name, bool from_sync);
    bool move_to(const std::string& id, const std::string& target_folder_id);
    bool trash(const std::string& id);
    bool recycle_from_trash_box(const std::string& id);

    bool set_template(const std::string& id, const std::string& template_id);
    bool set_tags(const std::string& id, const std::vector<std::string>& tag_ids);
    bool set_priority(const std::string& id, int32_t priority);      // 0..3
    bool set_completion(const std::string& id, int32_t completion);  // 0..2; 1 stamps finish_time
    bool set_notice_time(const std::string& id, int32_t notice_time);
    bool set_top(const std::string& id, bool pinned);
    bool set_resources_ref(const std::string& id, const std::vector<std::string>& resource_ids);
    bool set_content(const std::string& id, const std::string& content);
    // Write one column only: no look-up, no bookkeeping; an unknown id gives 903051.
    bool set_size(const std::string& id, int64_t size);
    bool set_content_words(const std::string& id, int32_t content_words);

    // Appends every undeleted to-do whose tag list holds the id in any spelling (once each).
    bool who_has_the_tag(const std::string& tag_id, std::vector<TodoObj>& out);
    // Replaces `out` with the undeleted to-dos whose name contains the text.
    bool find_all_todos_title_like(const std::string& text, std::vector<TodoObj>& out);

private:
    // The shape shared by the eight attribute setters (see the .cpp).
    template <class Check, class Apply>
    bool run_setter(const char* function, const std::string& id,
                    const char* id_message, const char* bin_message, Check&& check,
                    Apply&& apply);

    std::shared_ptr<TodoDB> todo_db() const { return db<TodoDB>(); }
};
