#pragma once
// RepoCategory: the to-do folders, which the pages call categories.
//
// Adds the rules of the folder tree to the database's folder operations: the two system
// folders cannot be deleted, a folder made here gets a new id and starts as a local change,
// a folder from the server must not repeat an undeleted name, renaming refuses empty,
// unchanged or taken names, and deleting a folder moves its to-dos into the recycle bin.
//
// Every operation first sets the calling thread's status to {0, "OK"}; a rule failure sets a
// code from 903042 up with its message, a database failure is logged and kept as the status
// (see RepoBase). Failures return false (find_all: an empty list).

#include <memory>
#include <string>
#include <vector>

#include <json/value.h>

#include "storage/record_todo.h"
#include "storage/repo_base.h"
#include "todo/todo_db.h"

// The text of 903044 for a folder that is not there (a look-up, an edit).
inline constexpr char kFolderNotFound[] = "未找到与ID相符的分类";

class RepoCategory : public RepoBase {
public:
    // "Category": the name its log records have always carried.
    explicit RepoCategory(std::shared_ptr<TodoDB> database)
        : RepoBase(std::move(database), "Category") {}

    // True and `out` when a folder row has the id (deleted or not); false with status OK when
    // none has.
    bool find_one(const std::string& id, TodoFolderObj& out);
    std::vector<TodoFolderObj> find_all(bool only_undeleted);
    bool did_name_exist(const std::string& name, bool only_undeleted);
    // A new local folder: new id, modified, usn 0, created and modified now.
    bool create_by_local(const std::string& name, TodoFolderObj& out);
    // Stores a folder from the server (modified false) unless an undeleted folder has its name.
    bool create_by_remote(const TodoFolderObj& folder, TodoFolderObj& out);
    // Marks the folder deleted and moves its undeleted to-dos into the recycle bin (their
    // former folder being the default folder); appends their ids to `todo_ids` (a JSON array).
    bool soft_delete(const std::string& id, Json::Value& todo_ids);
    bool hard_delete(const std::string& id);
    bool update(const TodoFolderObj& folder);
    bool rename(const std::string& id, const std::string& new_name, TodoFolderObj& out,
                bool from_sync);
    bool set_top(const std::string& id, bool pin);

private:
    std::shared_ptr<TodoDB> todo_db() const { return db<TodoDB>(); }
};
