#include "todo/repo_templates.h"

#include "base/logger.h"
#include "storage/model_helpers.h"

bool RepoTemplates::create_by_local(const std::string& name, const std::string& content,
                                    const std::vector<std::string>& tag_ids,
                                    TodoTemplateObj& out) {
    // Refused before guarded is entered, so the database is not used for an empty name.
    if (name.empty()) {
        set_error(903042, "无效的参数，模板名字为空");
        return false;
    }
    return guarded("RepoTemplates::create_by_local", [&] {
        TodoTemplateObj tmpl;
        tmpl.id = make_object_id();
        tmpl.name = name;
        tmpl.content = content;
        tmpl.tags = tag_ids;
        tmpl.usn = 0;
        tmpl.deleted = false;
        tmpl.synced = false;
        todo_db()->insert_template(tmpl);
        // Filled after the insert, so a failed creation leaves the caller's object alone.
        out = tmpl;
        return true;
    });
}

bool RepoTemplates::create_by_remote(const TodoTemplateObj& tmpl, TodoTemplateObj& out) {
    return guarded("RepoTemplates::create_by_remote", [&] {
        TodoTemplateObj copy = tmpl;
        copy.synced = true;
        todo_db()->insert_template(copy);
        out = copy;
        return true;
    });
}

// Stores the template as given, synced included; a caller that edits locally clears that flag
// itself.
bool RepoTemplates::update(const TodoTemplateObj& tmpl) {
    return guarded_edit("RepoTemplates::update", 903049, kTemplateNotFound,
                        [&] { return todo_db()->update_template(tmpl); });
}

bool RepoTemplates::did_name_exist(const std::string& name, bool only_undeleted) {
    // False here does not mean the name is free; the status, 903042 or OK, tells the two apart.
    if (name.empty()) {
        set_error(903042, "invalid param");
        return false;
    }
    return guarded("RepoTemplates::did_name_exist", [&] { return todo_db()->template_name_exists(name, only_undeleted); });
}

bool RepoTemplates::find_one_with_name(const std::string& name, TodoTemplateObj& out,
                                       bool only_undeleted) {
    return guarded("RepoTemplates::find_one_with_name", [&] {
        const auto templates = todo_db()->find_templates_by_name(name, only_undeleted);
        if (templates.empty()) return false;
        if (templates.size() > 1) {
            LogSite("Common", LOG_LEVEL_WARN, "RepoTemplates::find_one_with_name")
                .writef("警告！数据库中模板名[%s]不唯一可能会造成不好的影响，请注意检查！",
                        name.c_str());
        }
        // Names may repeat, so this is the first match the database returned, after the warning
        // above.
        out = templates.front();
        return true;
    });
}

bool RepoTemplates::find_one(const std::string& id, TodoTemplateObj& out) {
    return guarded("RepoTemplates::find_one", [&] { return todo_db()->find_template(id, out); });
}

std::vector<TodoTemplateObj> RepoTemplates::find_all(bool only_undeleted) {
    return guarded("RepoTemplates::find_all", [&] { return todo_db()->find_all_templates(only_undeleted); });
}

bool RepoTemplates::soft_delete(const std::string& id, bool from_sync) {
    return guarded("RepoTemplates::soft_delete", [&] {
        // Keeps another thread from changing the row between the read and the write back, which
        // stores the whole template.
        auto held = todo_db()->hold();
        TodoTemplateObj tmpl;
        if (!todo_db()->find_template(id, tmpl)) {
            set_error(903049, kTemplateNotFound);
            return false;
        }
        tmpl.deleted = true;
        // A local delete leaves synced false, so the deletion counts as a local change; one from
        // the server leaves it true.
        tmpl.synced = from_sync;
        todo_db()->update_template(tmpl);
        return true;
    });
}

// Deletes the row for good instead of flagging it; when there is none the result is false with
// 903049.
bool RepoTemplates::hard_delete(const std::string& id) {
    return guarded_edit("RepoTemplates::hard_delete", 903049, kTemplateNotFound,
                        [&] { return todo_db()->delete_template(id); });
}
