#pragma once
// RepoTemplates: the user's to-do templates.
//
// A template made here gets a new id, usn 0 and synced false; one from the server is stored
// with synced true. Names need not be unique and tag ids are not checked. soft_delete marks the
// row deleted and sets synced to the from-sync flag. An edit or delete by id (any case) of a
// template that is not there is false with 903049.
//
// Status convention as RepoBase; database failures are logged as
// "Templates::<operation>发生异常:".

#include <memory>
#include <string>
#include <vector>

#include "storage/record_todo.h"
#include "storage/repo_base.h"
#include "todo/todo_db.h"

// The text of 903049 for a template that is not there.
inline constexpr char kTemplateNotFound[] = "模板不存在";

class RepoTemplates : public RepoBase {
public:
    // "Templates": the name its log records have always carried.
    explicit RepoTemplates(std::shared_ptr<TodoDB> database)
        : RepoBase(std::move(database), "Templates") {}

    bool create_by_local(const std::string& name, const std::string& content,
                         const std::vector<std::string>& tag_ids, TodoTemplateObj& out);
    bool create_by_remote(const TodoTemplateObj& tmpl, TodoTemplateObj& out);
    bool update(const TodoTemplateObj& tmpl);
    bool did_name_exist(const std::string& name, bool only_undeleted);
    bool find_one_with_name(const std::string& name, TodoTemplateObj& out, bool only_undeleted);
    bool find_one(const std::string& id, TodoTemplateObj& out);
    std::vector<TodoTemplateObj> find_all(bool only_undeleted);
    bool soft_delete(const std::string& id, bool from_sync);
    bool hard_delete(const std::string& id);

private:
    std::shared_ptr<TodoDB> todo_db() const { return db<TodoDB>(); }
};
