#include "todo/repo_category.h"

#include "base/date_time.h"
#include "base/logger.h"
#include "storage/model_helpers.h"

namespace {

// Whole seconds, so two changes within the same second get equal times.
int64_t now_seconds() { return DateTime::now().to_time_t(); }

}  // namespace

bool RepoCategory::find_one(const std::string& id, TodoFolderObj& out) {
    return guarded("RepoCategory::find_one", [&] { return todo_db()->find_folder(id, out); });
}

std::vector<TodoFolderObj> RepoCategory::find_all(bool only_undeleted) {
    return guarded("RepoCategory::find_all", [&] { return todo_db()->find_all_folders(only_undeleted); });
}

bool RepoCategory::did_name_exist(const std::string& name, bool only_undeleted) {
    return guarded("RepoCategory::did_name_exist", [&] { return todo_db()->folder_name_exists(name, only_undeleted); });
}

// No name test is made here, unlike create_by_remote and rename; a caller that wants unique names
// asks did_name_exist first.
bool RepoCategory::create_by_local(const std::string& name, TodoFolderObj& out) {
    if (name.empty()) {
        set_error(903042, "错误的参数");
        return false;
    }
    return guarded("RepoCategory::create_by_local", [&] {
        TodoFolderObj folder;
        folder.id = make_object_id();
        folder.name = name;
        folder.deleted = false;
        folder.order_by = 0;
        folder.modified = true;
        folder.usn = 0;
        // One reading of the clock serves both fields, so a new folder has equal create and modify
        // times.
        folder.modify_time = folder.create_time = now_seconds();
        folder.is_top = false;
        folder.top_time = 0;
        todo_db()->insert_folder(folder);
        // Assigned after the insert, so when the insert throws the caller's object stays as it
        // was.
        out = folder;
        return true;
    });
}

bool RepoCategory::create_by_remote(const TodoFolderObj& folder, TodoFolderObj& out) {
    return guarded("RepoCategory::create_by_remote", [&] {
        // Held from the name test to the insert; otherwise another thread could store the same
        // name in between.
        auto held = todo_db()->hold();
        TodoFolderObj copy = folder;
        // Only undeleted folders block the name, so one that a deleted folder still carries can be
        // used again.
        if (todo_db()->folder_name_exists(copy.name, true)) {
            LogSite("Common", LOG_LEVEL_ERROR, "RepoCategory::create_by_remote")
                .writef("已存在同名目录%s", copy.name.c_str());
            set_error(903078, "已存在同名分类");
            return false;
        }
        // The row already matches the server, so it is not a local change; id, usn and times stay
        // as received.
        copy.modified = false;
        todo_db()->insert_folder(copy);
        out = copy;
        return true;
    });
}

bool RepoCategory::soft_delete(const std::string& id, Json::Value& todo_ids) {
    return guarded("RepoCategory::soft_delete", [&] {
        const auto db = todo_db();
        auto held = db->hold();
        TodoFolderObj folder;
        if (!db->find_folder(id, folder)) {
            LogSite("Common", LOG_LEVEL_ERROR, "RepoCategory::soft_delete")
                .writef("删除待办分类:[%s]失败，未能在数据库中找到它。", id.c_str());
            set_error(903044, "待办分类未找到，无法删除。");
            return false;
        }
        // Tested before the first write, so a refused delete leaves folder and to-dos untouched.
        if (folder.id == TODO_DEFAULT_FOLDER_ID || folder.id == TODO_RECYCLE_BIN_ID) {
            LogSite("Common", LOG_LEVEL_ERROR, "RepoCategory::soft_delete")
                .writef("删除待办分类:[%s]失败，因为它是一个系统目录。", id.c_str());
            set_error(903046, "无法删除系统分类");
            return false;
        }
        // The to-dos remember the default folder, not the deleted one, so that restoring
        // one of them puts it somewhere visible.
        for (TodoObj& todo : db->find_all_todos(id, true)) {
            todo.del_parent_id = TODO_DEFAULT_FOLDER_ID;
            todo.parent_id = TODO_RECYCLE_BIN_ID;
            todo.modified = true;
            todo.modify_time = now_seconds();
            db->update_todo(todo);
            todo_ids.append(todo.id);
        }
        // The row is kept and flagged as a local change; hard_delete is the call that removes it.
        folder.deleted = true;
        folder.modified = true;
        folder.modify_time = now_seconds();
        db->update_folder(folder);
        return true;
    });
}

bool RepoCategory::hard_delete(const std::string& id) {
    return guarded_edit("RepoCategory::hard_delete", 903044, "待办分类未找到，无法删除。",
                        [&] { return todo_db()->delete_folder(id); });
}

// Takes the object as given: modified and modify_time are not stamped here, so the caller sets
// them.
bool RepoCategory::update(const TodoFolderObj& folder) {
    return guarded_edit("RepoCategory::update", 903044, kFolderNotFound, [&] { return todo_db()->update_folder(folder); });
}

bool RepoCategory::rename(const std::string& id, const std::string& new_name, TodoFolderObj& out,
                          bool from_sync) {
    reset_status();
    if (new_name.empty()) {
        set_error(903042, "重命名时发现无效的参数，新名字为空");
        return false;
    }
    auto held = todo_db()->hold();  // the tests and the write as one step for other threads
    TodoFolderObj folder;
    if (!find_one(id, folder)) {
        // Not found only when the store answered: its own failure is kept as the status.
        if (status().ok() || id.empty()) set_error(903044, kFolderNotFound);
        return false;
    }
    // Comes before the name search, where an undeleted folder would find itself: renaming "A" to
    // "A" gives 903042 here instead of 903043 below.
    if (folder.name == new_name) {
        set_error(903042, "重命名时发现无效的参数，目标与源同名");
        return false;
    }
    return guarded_step("RepoCategory::rename", [&] {
        const auto db = todo_db();
        if (db->folder_name_exists(new_name, true)) {
            set_error(903043, "已有与目标同名的对象");
            return false;
        }
        folder.name = new_name;
        if (from_sync) {
            // A rename from the server keeps the old modify_time as well, since nothing was
            // changed locally.
            folder.modified = false;
        } else {
            folder.modified = true;
            folder.modify_time = now_seconds();
        }
        db->update_folder(folder);
        out = folder;
        return true;
    });
}

bool RepoCategory::set_top(const std::string& id, bool pin) {
    return guarded_edit("RepoCategory::set_top", 903044, kFolderNotFound, [&] { return todo_db()->set_folder_top(id, pin); });
}
