#include "todo/repo_todo_item.h"

#include <algorithm>

#include "base/date_time.h"
#include "storage/model_helpers.h"
#include "storage/stored_id.h"

namespace {

int64_t now_seconds() { return DateTime::now().to_time_t(); }

// The bin is told by the folder alone; the deleted flag plays no part, and callers test it
// separately.
bool in_bin(const TodoObj& todo) { return todo.parent_id == TODO_RECYCLE_BIN_ID; }

// Changes the object in memory only; the caller must still pass it to update_todo.
void mark_local_change(TodoObj& todo) {
    todo.modified = true;
    todo.modify_time = now_seconds();
}

// Rule codes.
constexpr int kInvalidParam = 903042;
constexpr int kFolderMissing = 903044;
constexpr int kTagMissing = 903048;
constexpr int kTemplateMissing = 903049;
constexpr int kTodoMissing = kTodoNotFoundCode;
// Given by move_to when the to-do is already in the target folder, the bin included.
constexpr int kSameFolder = 903053;
constexpr int kTodoDeleted = 903054;
constexpr int kInBin = 903055;
constexpr int kNotInBin = 903056;
// The remembered folder is the bin itself, so there is no place to restore to.
constexpr int kRestoreToBin = 903057;
// A to-do in the bin may be moved only to the folder it came from.
constexpr int kBinMoveElsewhere = 903079;

const char kMsgInvalidParam[] = "无效的参数";
const char kMsgInvalidId[] = "无效的id参数";
const char kMsgBinAttributes[] = "垃圾箱中的待办无法修改其属性";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reads and pass-through writes

bool RepoTodoItem::find_one(const std::string& id, TodoObj& out) {
    return guarded("RepoTodoItem::find_one", [&] { return todo_db()->find_todo(id, out); });
}

std::vector<TodoObj> RepoTodoItem::find_all(bool only_undeleted) {
    return guarded("RepoTodoItem::find_all", [&] { return todo_db()->find_all_todos("", only_undeleted); });
}

std::vector<TodoObj> RepoTodoItem::find_all_from_time_range(const std::string& begin,
                                                            const std::string& end) {
    return guarded("RepoTodoItem::find_all_from_time_range", [&] { return todo_db()->find_todos_in_time_range(begin, end); });
}

bool RepoTodoItem::did_name_exist(const std::string& folder_id, const std::string& name,
                                  bool only_undeleted) {
    return guarded("RepoTodoItem::did_name_exist", [&] { return todo_db()->todo_name_exists(folder_id, name, only_undeleted); });
}

// Stored as received apart from modified; the folder, template and tags it names are not looked up
// here as create_by_local does.
bool RepoTodoItem::create_by_remote(const TodoObj& todo, TodoObj& out) {
    return guarded("RepoTodoItem::create_by_remote", [&] {
        TodoObj copy = todo;
        copy.modified = false;
        todo_db()->insert_todo(copy);
        out = copy;
        return true;
    });
}

// The lambda passes no result on, so unlike update there is no "not found" outcome here.
bool RepoTodoItem::save(const TodoObj& todo) {
    return guarded("RepoTodoItem::save", [&] { todo_db()->save_todo(todo); });
}

bool RepoTodoItem::update(const TodoObj& todo) {
    return guarded_edit("RepoTodoItem::update", kTodoMissing, kTodoNotFound, [&] { return todo_db()->update_todo(todo); });
}

bool RepoTodoItem::hard_delete(const std::string& id) {
    return guarded_edit("RepoTodoItem::hard_delete", kTodoMissing, kTodoNotFound,
                        [&] { return todo_db()->delete_todo(id); });
}

bool RepoTodoItem::who_has_the_tag(const std::string& tag_id, std::vector<TodoObj>& out) {
    return guarded("RepoTodoItem::who_has_the_tag", [&] {
        auto todos = todo_db()->find_all_todos("", true);
        for (TodoObj& todo : todos) {
            if (holds_id(todo.tags, tag_id)) out.push_back(std::move(todo));
        }
        return true;
    });
}

bool RepoTodoItem::find_all_todos_title_like(const std::string& text, std::vector<TodoObj>& out) {
    return guarded("RepoTodoItem::find_all_todos_title_like", [&] {
        out = todo_db()->find_todos_name_like(text);
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Creation

bool RepoTodoItem::create_by_local(const std::string& name, const std::string& folder_id,
                                   const std::string& template_id,
                                   const std::vector<std::string>& tag_ids,
                                   const std::string& content, TodoObj& out) {
    // Name and folder are required; template, tags and content may be empty.
    if (name.empty() || folder_id.empty()) {
        set_error(kInvalidParam, kMsgInvalidParam);
        return false;
    }
    return guarded("RepoTodoItem::create_by_local", [&] {
        const auto db = todo_db();
        TodoFolderObj folder;
        // A deleted folder is refused like a missing one. The tests run in the order folder,
        // template, tags, and the first failure decides the code.
        if (!db->find_folder(folder_id, folder) || folder.deleted) {
            set_error(kFolderMissing, "未能找到此待办指定的分类ID对应的分类对象");
            return false;
        }
        // An empty id means no template and skips the look-up.
        if (!template_id.empty()) {
            TodoTemplateObj tmpl;
            if (!db->find_template(template_id, tmpl) || tmpl.deleted) {
                set_error(kTemplateMissing, "模板不存在");
                return false;
            }
        }
        // One missing or deleted tag refuses the whole to-do; nothing has been written yet.
        for (const std::string& tag_id : tag_ids) {
            KestoTagObj tag;
            if (!db->find_tag(tag_id, tag) || tag.deleted) {
                set_error(kTagMissing, "标签不存在");
                return false;
            }
        }
        // Read once, so that the end time and both stamps rest on the same moment: a to-do made at
        // 10:00:00 gets create_time and modify_time 10:00:00 and end_time 11:00:00.
        const DateTime now = DateTime::now();
        TodoObj todo;
        todo.id = make_object_id();
        todo.name = name;
        todo.parent_id = folder_id;
        todo.template_ = template_id;
        todo.tags = tag_ids;
        todo.content = content;
        // An empty JSON array as text, the form in which set_resources_ref writes its ids.
        todo.resources = "[]";
        todo.deleted = false;
        todo.del_parent_id = "";
        // The upper end of the range 0 to 3 that set_priority accepts.
        todo.priority = 3;
        todo.end_time = now.add_seconds(3600).to_time_t();
        todo.notice_time = 0;
        todo.notice_interval = -1;
        todo.usn = 0;
        todo.modified = true;
        todo.modify_time = todo.create_time = now.to_time_t();
        todo.end_time_range_start = 0;
        todo.end_time_range_end = 0;
        todo.completion = 0;
        todo.is_top = false;
        todo.top_time = 0;
        // Counts bytes, not characters: a Chinese character takes three in UTF-8. The word count
        // below starts at 0 until set_content_words is called.
        todo.size = static_cast<int32_t>(content.size());
        todo.content_words = 0;
        todo.finish_time = "";
        db->insert_todo(todo);
        out = todo;
        return true;
    });
}

// ---------------------------------------------------------------------------------------------
// Deletion, renaming and places

bool RepoTodoItem::soft_delete(const std::string& id, bool from_sync) {
    // Sets the flag and leaves parent_id alone, so this is not a move to the bin. A row that is
    // already deleted is accepted again.
    return guarded("RepoTodoItem::soft_delete", [&] {
        auto held = todo_db()->hold();
        TodoObj todo;
        if (!todo_db()->find_todo(id, todo)) {
            set_error(kTodoMissing, kTodoNotFound);
            return false;
        }
        todo.deleted = true;
        // A deletion from the server clears modified and keeps modify_time; a local one sets both.
        // Tags follow a different rule in RepoTags::soft_delete.
        if (from_sync) todo.modified = false;
        else mark_local_change(todo);
        todo_db()->update_todo(todo);
        return true;
    });
}

bool RepoTodoItem::rename(const std::string& id, const std::string& new_name, bool from_sync) {
    if (id.empty() || new_name.empty()) {
        set_error(kInvalidParam, kMsgInvalidParam);
        return false;
    }
    return guarded("RepoTodoItem::rename", [&] {
        auto held = todo_db()->hold();
        TodoObj todo;
        // A deleted to-do is reported as not found. One in the bin can still be renamed, while the
        // setters below refuse it.
        if (!todo_db()->find_todo(id, todo) || todo.deleted) {
            set_error(kTodoMissing, "未找到ID对应的待办对象");
            return false;
        }
        todo.name = new_name;
        if (from_sync) todo.modified = false;
        else mark_local_change(todo);
        todo_db()->update_todo(todo);
        return true;
    });
}

bool RepoTodoItem::trash(const std::string& id) {
    if (id.empty()) {
        set_error(kInvalidParam, kMsgInvalidParam);
        return false;
    }
    return guarded("RepoTodoItem::trash", [&] {
        auto held = todo_db()->hold();
        TodoObj todo;
        if (!todo_db()->find_todo(id, todo)) {
            set_error(kTodoMissing, "未找到待办");
            return false;
        }
        if (todo.deleted) {
            set_error(kTodoDeleted, "此待办已删除，不能再将他放入垃圾箱中");
            return false;
        }
        // Protects del_parent_id: binning a second time would overwrite the remembered folder with
        // the bin, and recycle_from_trash_box would then refuse with kRestoreToBin.
        if (in_bin(todo)) {
            set_error(kInBin, "拒绝移动到垃圾箱，因为待办已在垃圾箱中");
            return false;
        }
        // Must come before the next line, which overwrites the folder being remembered. A to-do in
        // folder A ends with parent_id the bin and del_parent_id A.
        todo.del_parent_id = todo.parent_id;
        todo.parent_id = TODO_RECYCLE_BIN_ID;
        mark_local_change(todo);
        todo_db()->update_todo(todo);
        return true;
    });
}

// The reverse of trash: puts the to-do back into the folder it remembers and empties that memory.
bool RepoTodoItem::recycle_from_trash_box(const std::string& id) {
    if (id.empty()) {
        set_error(kInvalidParam, kMsgInvalidParam);
        return false;
    }
    return guarded("RepoTodoItem::recycle_from_trash_box", [&] {
        const auto db = todo_db();
        auto held = db->hold();
        TodoObj todo;
        if (!db->find_todo(id, todo)) {
            set_error(kTodoMissing, "未找到待办");
            return false;
        }
        if (todo.deleted) {
            set_error(kTodoDeleted, "待办已删除");
            return false;
        }
        // Without this test a to-do outside the bin, whose del_parent_id is normally empty, would
        // be sent to the default folder.
        if (!in_bin(todo)) {
            set_error(kNotInBin, "待办不在回收站中，无法回收。");
            return false;
        }
        if (todo.del_parent_id == TODO_RECYCLE_BIN_ID) {
            set_error(kRestoreToBin, "逻辑错误,恢复目录仍旧为垃圾箱");
            return false;
        }
        TodoFolderObj folder;
        // Falls back to the default folder when none is remembered or its row is gone, for
        // instance after hard_delete of the folder, so the to-do does not point at a folder that
        // no longer exists.
        if (!todo.del_parent_id.empty() && db->find_folder(todo.del_parent_id, folder))
            todo.parent_id = todo.del_parent_id;
        else
            todo.parent_id = TODO_DEFAULT_FOLDER_ID;
        // Cleared only after it has been used above; the next trash fills it again.
        todo.del_parent_id = "";
        mark_local_change(todo);
        db->update_todo(todo);
        return true;
    });
}

// Picks the kind of move from the source and target folders. Moves into and out of the bin are
// left to trash and recycle_from_trash_box, which keep del_parent_id right.
bool RepoTodoItem::move_to(const std::string& id, const std::string& target_folder_id) {
    reset_status();
    if (id.empty() || target_folder_id.empty()) {
        set_error(kInvalidParam, kMsgInvalidParam);
        return false;
    }
    // Carries the decision out of the guarded step. Trash and Restore mean that nothing has been
    // written yet.
    enum class Next { Failed, Done, Trash, Restore };
    const Next next = guarded_step("RepoTodoItem::move_to", [&] {
        auto held = todo_db()->hold();
        TodoObj todo;
        if (!todo_db()->find_todo(id, todo)) {
            set_error(kTodoMissing, "需移动的源对象不存在");
            return Next::Failed;
        }
        // Tested first, so moving a binned to-do to the bin gives kSameFolder and does not reach
        // trash.
        if (same_id(todo.parent_id, target_folder_id)) {
            set_error(kSameFolder, "目标目录与源目录相同，无法移动。");
            return Next::Failed;
        }
        if (target_folder_id == TODO_RECYCLE_BIN_ID) return Next::Trash;
        if (!in_bin(todo)) {
            // A plain move leaves del_parent_id alone, as it matters only for to-dos in the bin.
            todo.parent_id = target_folder_id;
            mark_local_change(todo);
            todo_db()->update_todo(todo);
            return Next::Done;
        }
        // Example: a to-do trashed from folder A may go back to A, but a move from the bin to B is
        // refused.
        if (!same_id(target_folder_id, todo.del_parent_id)) {
            set_error(kBinMoveElsewhere, "无法将一个垃圾箱中的文件移动至除了原位置之外的地方");
            return Next::Failed;
        }
        return Next::Restore;
    });
    // The hold ended with the lambda. trash and recycle_from_trash_box take their own, read the
    // row again and repeat their tests, so they do not depend on the copy read above.
    switch (next) {
        case Next::Done: return true;
        case Next::Trash: return trash(id);
        case Next::Restore: return recycle_from_trash_box(id);
        // The step has already set the status, or its exception was recorded there, so only false
        // is left to return.
        case Next::Failed: break;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Attribute setters

// 1. empty id; 2. the setter's own check; 3. the to-do must exist, 4. not be deleted, 5. not be
// in the bin; 6. apply, mark the local change and write the whole row back.
template <class Check, class Apply>
bool RepoTodoItem::run_setter(const char* function, const std::string& id,
                              const char* id_message, const char* bin_message, Check&& check,
                              Apply&& apply) {
    // The message differs by setter, the code does not.
    if (id.empty()) {
        set_error(kInvalidParam, id_message);
        return false;
    }
    return guarded(function, [&] {
        const auto db = todo_db();
        // The whole row is written back at the end, so without the hold two setters running at
        // once could undo each other's field.
        auto held = db->hold();
        // Runs before the to-do is read, so a bad value is reported even when the to-do is missing
        // as well. A check that returns false sets the error itself. Its look-ups fall under the
        // same hold as the write.
        if (!check(*db)) return false;
        TodoObj todo;
        if (!db->find_todo(id, todo)) {
            set_error(kTodoMissing, kTodoNotFound);
            return false;
        }
        if (todo.deleted) {
            set_error(kTodoDeleted, "待办已删除");
            return false;
        }
        if (in_bin(todo)) {
            set_error(kInBin, bin_message);
            return false;
        }
        // Alters only the copy in memory; if it throws, update_todo is not reached and the stored
        // row stays as it was.
        apply(todo);
        mark_local_change(todo);
        db->update_todo(todo);
        return true;
    });
}

namespace {
// For setters whose value needs no look-up or range test before the to-do is read.
const auto kNoCheck = [](TodoDB&) { return true; };
}  // namespace

bool RepoTodoItem::set_template(const std::string& id, const std::string& template_id) {
    return run_setter(
        "RepoTodoItem::set_template", id, kMsgInvalidParam,
        kMsgBinAttributes,
        [&](TodoDB& db) {
            TodoTemplateObj tmpl;  // a deleted template still counts as present here
            // An empty template_id skips the look-up and takes the template off the to-do.
            if (!template_id.empty() && !db.find_template(template_id, tmpl)) {
                set_error(kTemplateMissing, "无法为待办设置一个不存在的模板");
                return false;
            }
            return true;
        },
        [&](TodoObj& todo) { todo.template_ = template_id; });
}

// Replaces the whole list instead of adding to it; an empty list passes the check and removes the
// tags.
bool RepoTodoItem::set_tags(const std::string& id, const std::vector<std::string>& tag_ids) {
    return run_setter(
        "RepoTodoItem::set_tags", id, kMsgInvalidParam, kMsgBinAttributes,
        [&](TodoDB& db) {
            for (const std::string& tag_id : tag_ids) {
                KestoTagObj tag;
                // Stricter than set_template: a deleted tag is refused too, and one bad id leaves
                // the old list in place.
                if (!db.find_tag(tag_id, tag) || tag.deleted) {
                    set_error(kTagMissing, "无法为待办设置一个不存在的标签");
                    return false;
                }
            }
            return true;
        },
        [&](TodoObj& todo) { todo.tags = tag_ids; });
}

bool RepoTodoItem::set_priority(const std::string& id, int32_t priority) {
    return run_setter(
        "RepoTodoItem::set_priority", id, kMsgInvalidId,
        kMsgBinAttributes,
        [&](TodoDB&) {
            // Accepts 0 to 3; -1 and 4 are refused with 903042 before the to-do is looked up.
            if (priority < 0 || priority > 3) {
                set_error(kInvalidParam, "无效的优先级参数");
                return false;
            }
            return true;
        },
        [&](TodoObj& todo) { todo.priority = priority; });
}

bool RepoTodoItem::set_completion(const std::string& id, int32_t completion) {
    return run_setter(
        "RepoTodoItem::set_completion", id, kMsgInvalidId,
        kMsgBinAttributes,
        [&](TodoDB&) {
            // Accepts 0, 1 and 2; of these only 1 records a finish time.
            if (completion < 0 || completion > 2) {
                set_error(kInvalidParam, "无效的完成状态参数");
                return false;
            }
            return true;
        },
        [&](TodoObj& todo) {
            todo.completion = completion;
            // Follows completion in both directions: setting 1 stores the current time as text,
            // and going back to 0 or on to 2 empties it. Setting 1 again replaces the earlier
            // time.
            todo.finish_time = completion == 1 ? DateTime::now().to_string() : std::string();
        });
}

bool RepoTodoItem::set_notice_time(const std::string& id, int32_t notice_time) {
    return run_setter("RepoTodoItem::set_notice_time", id,
                      kMsgInvalidId, kMsgBinAttributes, kNoCheck,
                      [&](TodoObj& todo) { todo.notice_time = notice_time; });
}

bool RepoTodoItem::set_top(const std::string& id, bool pinned) {
    return run_setter("RepoTodoItem::set_top", id, kMsgInvalidId,
                      "垃圾箱中的待办无法置顶", kNoCheck, [&](TodoObj& todo) {
                          todo.is_top = pinned;
                          // Pinning an already pinned to-do renews the time; unpinning resets it
                          // to 0, the value a new to-do has.
                          todo.top_time = pinned ? now_seconds() : 0;
                      });
}

bool RepoTodoItem::set_resources_ref(const std::string& id,
                                     const std::vector<std::string>& resource_ids) {
    return run_setter("RepoTodoItem::set_resources_ref", id,
                      kMsgInvalidId, kMsgBinAttributes, kNoCheck,
                      [&](TodoObj& todo) {
                          // Tested before the JSON writer could rewrite them.
                          if (!ids_are_utf8({}, resource_ids))
                              throw TodoDBException(TODO_DB_ERR_INVALID_PARAM, kIdNotUtf8);
                          // Replaces the earlier references. When the test above throws, this line
                          // and the write in run_setter are skipped.
                          todo.resources = resource_ids_to_json(resource_ids);
                      });
}

// Changes the text only; size and content_words keep their values until set_size and
// set_content_words are called.
bool RepoTodoItem::set_content(const std::string& id, const std::string& content) {
    return run_setter("RepoTodoItem::set_content", id, kMsgInvalidId,
                      "垃圾箱中的待办无法修改内容", kNoCheck,
                      [&](TodoObj& todo) { todo.content = content; });
}

// Does not go through run_setter, so there is no test here for a deleted or binned to-do, and
// mark_local_change is not called. Only an empty id or a missing row is refused by rule.
bool RepoTodoItem::set_size(const std::string& id, int64_t size) {
    if (id.empty()) {
        set_error(kInvalidParam, kMsgInvalidId);
        return false;
    }
    return guarded_edit("RepoTodoItem::set_size", kTodoMissing, kTodoNotFound,
                        [&] { return todo_db()->set_todo_size(id, size); });
}

// Works like set_size: the database call gets the id and the count, without the row being read and
// written back here.
bool RepoTodoItem::set_content_words(const std::string& id, int32_t content_words) {
    if (id.empty()) {
        set_error(kInvalidParam, kMsgInvalidId);
        return false;
    }
    return guarded_edit("RepoTodoItem::set_content_words", kTodoMissing, kTodoNotFound,
                        [&] { return todo_db()->set_todo_content_words(id, content_words); });
}
