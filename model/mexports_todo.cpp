// Exported operations over the to-do store, and the tag query across notes and to-dos.

#include "model/mexports.h"
#include "model/mexports_internal.h"

using namespace model_internal;

namespace {
// Forwards tag, template, folder and to-do operations to the selected user's repositories and
// answers one query that spans notes and to-dos. The single-repository functions go through call_r
// when the repository's bool is the answer and through call_c when a returned list has to be
// judged by the status code. Their main work is adapting arguments: integer flags become bools,
// and some out-objects change position on the way to the repository. who_has_the_tag uses neither
// helper, because it needs two repositories from the same snapshot, and so handles missing stores,
// exceptions and status copying itself.
constexpr auto kTags = &UserStores::repo_tags;
constexpr auto kTemplates = &UserStores::repo_templates;
constexpr auto kFolders = &UserStores::repo_category;
constexpr auto kTodos = &UserStores::repo_todo_item;
}  // namespace

namespace MExports {

// ---- tags ----

bool tags_find_one(const std::string& tag_id, KestoTagObj& tag, ModelError& error) {
    return call_r(kTags, error, [&](RepoTags& r) { return r.find_one(tag_id, tag); });
}

bool tags_find_one_with_name(const std::string& name, bool except_deleted, KestoTagObj& tag,
                             ModelError& error) {
    // The repository wants the out-object before except_deleted, the reverse of this function's
    // order. templates_find_one_with_name swaps them in the same way.
    return call_r(kTags, error,
                  [&](RepoTags& r) { return r.find_one_with_name(name, tag, except_deleted); });
}

bool tags_find_all(bool except_deleted, std::vector<KestoTagObj>& tags, ModelError& error) {
    // The list is replaced, not extended, and only once find_all has returned; if it throws, tags
    // keeps its old contents. No tags with code 0 is a success.
    return call_c(kTags, error, [&](RepoTags& r) { tags = r.find_all(except_deleted); });
}

// False alone does not prove that the name is free: a call without a selected user, or one that
// threw, also answers false. Look at error before creating something on the strength of it.
bool tags_did_name_exist(const std::string& name, bool except_deleted, ModelError& error) {
    return call_r(kTags, error,
                  [&](RepoTags& r) { return r.did_name_exist(name, except_deleted); });
}

bool tags_create_by_local(const std::string& name, KestoTagObj& tag, ModelError& error) {
    return call_r(kTags, error, [&](RepoTags& r) { return r.create_by_local(name, tag); });
}

// remote is read-only input and stored is the object the repository may fill. Both have the same
// type, so swapping two variables compiles.
bool tags_create_by_remote(const KestoTagObj& remote, KestoTagObj& stored, ModelError& error) {
    return call_r(kTags, error, [&](RepoTags& r) { return r.create_by_remote(remote, stored); });
}

bool tags_soft_delete(const std::string& tag_id, int32_t sync_flag, ModelError& error) {
    // 0 becomes false and any other value true, so 1 and -1 act alike. The other exports in this
    // group that take a sync_flag reduce it the same way.
    return call_r(kTags, error,
                  [&](RepoTags& r) { return r.soft_delete(tag_id, sync_flag != 0); });
}

// Unlike tags_soft_delete there is no sync_flag, so the caller cannot pass a synchronisation
// choice along with the deletion.
bool tags_hard_delete(const std::string& tag_id, ModelError& error) {
    return call_r(kTags, error, [&](RepoTags& r) { return r.hard_delete(tag_id); });
}

bool tags_update(const KestoTagObj& tag, ModelError& error) {
    return call_r(kTags, error, [&](RepoTags& r) { return r.update(tag); });
}

bool tags_find_key_word_in_title(const std::string& keyword, std::vector<KestoTagObj>& tags,
                                 ModelError& error) {
    return call_r(kTags, error,
                  [&](RepoTags& r) { return r.find_key_word_in_title(keyword, tags); });
}

// ---- templates ----

bool templates_find_one(const std::string& template_id, TodoTemplateObj& tmpl,
                        ModelError& error) {
    return call_r(kTemplates, error,
                  [&](RepoTemplates& r) { return r.find_one(template_id, tmpl); });
}

bool templates_find_one_with_name(const std::string& name, bool except_deleted,
                                  TodoTemplateObj& tmpl, ModelError& error) {
    return call_r(kTemplates, error, [&](RepoTemplates& r) {
        return r.find_one_with_name(name, tmpl, except_deleted);
    });
}

bool templates_find_all(bool except_deleted, std::vector<TodoTemplateObj>& templates,
                        ModelError& error) {
    return call_c(kTemplates, error,
                  [&](RepoTemplates& r) { templates = r.find_all(except_deleted); });
}

bool templates_did_name_exist(const std::string& name, bool except_deleted, ModelError& error) {
    return call_r(kTemplates, error,
                  [&](RepoTemplates& r) { return r.did_name_exist(name, except_deleted); });
}

// Name and content are neighbouring strings, so their order matters and the compiler cannot check
// it; tmpl is meaningful only after a true answer.
bool templates_create_by_local(const std::string& name, const std::string& content,
                               const std::vector<std::string>& tag_ids, TodoTemplateObj& tmpl,
                               ModelError& error) {
    return call_r(kTemplates, error, [&](RepoTemplates& r) {
        return r.create_by_local(name, content, tag_ids, tmpl);
    });
}

bool templates_create_by_remote(const TodoTemplateObj& remote, TodoTemplateObj& stored,
                                ModelError& error) {
    return call_r(kTemplates, error,
                  [&](RepoTemplates& r) { return r.create_by_remote(remote, stored); });
}

// As with the tags, the flag is narrowed to a bool before the repository sees it; a caller cannot
// pass finer distinctions through the integer.
bool templates_soft_delete(const std::string& template_id, int32_t sync_flag, ModelError& error) {
    return call_r(kTemplates, error,
                  [&](RepoTemplates& r) { return r.soft_delete(template_id, sync_flag != 0); });
}

bool templates_hard_delete(const std::string& template_id, ModelError& error) {
    return call_r(kTemplates, error, [&](RepoTemplates& r) { return r.hard_delete(template_id); });
}

bool templates_update(const TodoTemplateObj& tmpl, ModelError& error) {
    return call_r(kTemplates, error, [&](RepoTemplates& r) { return r.update(tmpl); });
}

// ---- folders ----

bool category_find_one(const std::string& folder_id, TodoFolderObj& folder, ModelError& error) {
    return call_r(kFolders, error, [&](RepoCategory& r) { return r.find_one(folder_id, folder); });
}

bool category_find_all(bool except_deleted, std::vector<TodoFolderObj>& folders,
                       ModelError& error) {
    // Judged by the status code, because the return value is the list itself and has no room for a
    // failure sign.
    return call_c(kFolders, error, [&](RepoCategory& r) { folders = r.find_all(except_deleted); });
}

bool category_did_name_exist(const std::string& name, bool except_deleted, ModelError& error) {
    return call_r(kFolders, error,
                  [&](RepoCategory& r) { return r.did_name_exist(name, except_deleted); });
}

bool category_create_by_local(const std::string& name, TodoFolderObj& folder, ModelError& error) {
    return call_r(kFolders, error, [&](RepoCategory& r) { return r.create_by_local(name, folder); });
}

bool category_create_by_remote(const TodoFolderObj& remote, TodoFolderObj& stored,
                               ModelError& error) {
    return call_r(kFolders, error,
                  [&](RepoCategory& r) { return r.create_by_remote(remote, stored); });
}

// This soft delete differs from those for tags, templates and to-dos: it takes no sync_flag and
// hands back a JSON value through moved_todo_ids. That argument stands after error, and it stays
// untouched when no user is selected.
bool category_soft_delete(const std::string& folder_id, ModelError& error,
                          Json::Value& moved_todo_ids) {
    return call_r(kFolders, error,
                  [&](RepoCategory& r) { return r.soft_delete(folder_id, moved_todo_ids); });
}

bool category_hard_delete(const std::string& folder_id, ModelError& error) {
    return call_r(kFolders, error, [&](RepoCategory& r) { return r.hard_delete(folder_id); });
}

bool category_update(const TodoFolderObj& folder, ModelError& error) {
    return call_r(kFolders, error, [&](RepoCategory& r) { return r.update(folder); });
}

bool category_rename(const std::string& folder_id, const std::string& new_name, int32_t sync_flag,
                     TodoFolderObj& folder, ModelError& error) {
    return call_r(kFolders, error, [&](RepoCategory& r) {
        return r.rename(folder_id, new_name, folder, sync_flag != 0);
    });
}

bool category_set_top(const std::string& folder_id, bool pinned, ModelError& error) {
    return call_r(kFolders, error, [&](RepoCategory& r) { return r.set_top(folder_id, pinned); });
}

// ---- to-do items ----

bool todo_item_find_one(const std::string& todo_id, TodoObj& todo, ModelError& error) {
    return call_r(kTodos, error, [&](RepoTodoItem& r) { return r.find_one(todo_id, todo); });
}

bool todo_item_find_all(bool except_deleted, std::vector<TodoObj>& todos, ModelError& error) {
    return call_c(kTodos, error, [&](RepoTodoItem& r) { todos = r.find_all(except_deleted); });
}

// The out-list comes first here, unlike in the other list functions. begin and end are strings
// forwarded without parsing or an order check, so the caller must supply them in the form and
// order the repository expects.
bool todo_item_find_all_from_time_range(std::vector<TodoObj>& todos, const std::string& begin,
                                        const std::string& end, ModelError& error) {
    return call_c(kTodos, error,
                  [&](RepoTodoItem& r) { todos = r.find_all_from_time_range(begin, end); });
}

bool todo_item_did_name_exist(const std::string& folder_id, const std::string& name,
                              bool except_deleted, ModelError& error) {
    return call_r(kTodos, error, [&](RepoTodoItem& r) {
        return r.did_name_exist(folder_id, name, except_deleted);
    });
}

bool todo_item_create_by_local(const std::string& name, const std::string& folder_id,
                               const std::string& template_id,
                               const std::vector<std::string>& tag_ids, const std::string& content,
                               TodoObj& todo, ModelError& error) {
    return call_r(kTodos, error, [&](RepoTodoItem& r) {
        // Name, folder and template are three strings in a row, followed by the tag list and
        // another string for the content. Only their positions tell them apart.
        return r.create_by_local(name, folder_id, template_id, tag_ids, content, todo);
    });
}

bool todo_item_create_by_remote(const TodoObj& remote, TodoObj& stored, ModelError& error) {
    return call_r(kTodos, error,
                  [&](RepoTodoItem& r) { return r.create_by_remote(remote, stored); });
}

bool todo_item_soft_delete(const std::string& todo_id, int32_t sync_flag, ModelError& error) {
    return call_r(kTodos, error,
                  [&](RepoTodoItem& r) { return r.soft_delete(todo_id, sync_flag != 0); });
}

bool todo_item_hard_delete(const std::string& todo_id, ModelError& error) {
    return call_r(kTodos, error, [&](RepoTodoItem& r) { return r.hard_delete(todo_id); });
}

bool todo_item_update(const TodoObj& todo, ModelError& error) {
    return call_r(kTodos, error, [&](RepoTodoItem& r) { return r.update(todo); });
}

bool todo_item_rename(const std::string& todo_id, const std::string& new_name, int32_t sync_flag,
                      ModelError& error) {
    return call_r(kTodos, error,
                  [&](RepoTodoItem& r) { return r.rename(todo_id, new_name, sync_flag != 0); });
}

// The item comes first and the destination folder second; both ids are strings, so a swap is not
// caught when compiling.
bool todo_item_move_to(const std::string& todo_id, const std::string& folder_id,
                       ModelError& error) {
    return call_r(kTodos, error, [&](RepoTodoItem& r) { return r.move_to(todo_id, folder_id); });
}

bool todo_item_trash(const std::string& todo_id, ModelError& error) {
    return call_r(kTodos, error, [&](RepoTodoItem& r) { return r.trash(todo_id); });
}

bool todo_item_recycle_from_trash_box(const std::string& todo_id, ModelError& error) {
    return call_r(kTodos, error,
                  [&](RepoTodoItem& r) { return r.recycle_from_trash_box(todo_id); });
}

bool todo_item_save(const TodoObj& todo, ModelError& error) {
    return call_r(kTodos, error, [&](RepoTodoItem& r) { return r.save(todo); });
}

bool todo_item_set_completion(const std::string& todo_id, int32_t completion, ModelError& error) {
    // The integer goes through unchanged, unlike the sync flags: a completion of 2 reaches the
    // repository as 2, not as true. Priority and notice time are passed raw in the same way, with
    // no range check here.
    return call_r(kTodos, error,
                  [&](RepoTodoItem& r) { return r.set_completion(todo_id, completion); });
}

bool todo_item_set_size(const std::string& todo_id, int64_t size, ModelError& error) {
    return call_r(kTodos, error, [&](RepoTodoItem& r) { return r.set_size(todo_id, size); });
}

bool todo_item_set_template(const std::string& todo_id, const std::string& template_id,
                            ModelError& error) {
    return call_r(kTodos, error,
                  [&](RepoTodoItem& r) { return r.set_template(todo_id, template_id); });
}

bool todo_item_set_tags(const std::string& todo_id, const std::vector<std::string>& tag_ids,
                        ModelError& error) {
    return call_r(kTodos, error, [&](RepoTodoItem& r) { return r.set_tags(todo_id, tag_ids); });
}

bool todo_item_set_priority(const std::string& todo_id, int32_t priority, ModelError& error) {
    return call_r(kTodos, error,
                  [&](RepoTodoItem& r) { return r.set_priority(todo_id, priority); });
}

bool todo_item_set_notice_time(const std::string& todo_id, int32_t notice_time,
                               ModelError& error) {
    return call_r(kTodos, error,
                  [&](RepoTodoItem& r) { return r.set_notice_time(todo_id, notice_time); });
}

bool todo_item_set_top(const std::string& todo_id, bool pinned, ModelError& error) {
    return call_r(kTodos, error, [&](RepoTodoItem& r) { return r.set_top(todo_id, pinned); });
}

bool todo_item_set_resources_ref(const std::string& todo_id,
                                 const std::vector<std::string>& resource_ids,
                                 ModelError& error) {
    return call_r(kTodos, error,
                  [&](RepoTodoItem& r) { return r.set_resources_ref(todo_id, resource_ids); });
}

// Only the content is forwarded. Size and word count have their own setters, so a caller that
// keeps them in step makes separate calls and checks each answer.
bool todo_item_set_content(const std::string& todo_id, const std::string& content,
                           ModelError& error) {
    return call_r(kTodos, error, [&](RepoTodoItem& r) { return r.set_content(todo_id, content); });
}

bool todo_item_set_content_words(const std::string& todo_id, int32_t count, ModelError& error) {
    return call_r(kTodos, error,
                  [&](RepoTodoItem& r) { return r.set_content_words(todo_id, count); });
}

bool find_all_todos_title_like(const std::string& keyword, std::vector<TodoObj>& todos,
                               ModelError& error) {
    return call_r(kTodos, error,
                  [&](RepoTodoItem& r) { return r.find_all_todos_title_like(keyword, todos); });
}

bool who_has_the_tag(const std::string& tag_id, std::vector<TodoObj>& todos,
                     std::vector<Kesto::FileObject>& notes, ModelError& error) {
    // Both repositories from one snapshot: the notes and the to-dos of the same user.
    ModelInstance* instance = model_instance();
    // Holding the snapshot keeps both repositories alive for the whole query, even if the user is
    // switched meanwhile. Two separate lookups could pair one user's notes with another's to-dos.
    std::shared_ptr<const UserStores> stores = instance ? instance->stores() : nullptr;
    // Both repositories are checked before either query runs, so a missing one leaves both lists
    // untouched. The null test on stores has to come first, because the others read through it.
    if (!stores || !stores->repo_note_fs || !stores->repo_todo_item) {
        error = model_not_ready();
        return false;
    }
    bool found = false;
    // A return inside the lambda leaves only the lambda, so ran is true even when a query failed.
    // found marks that both queries succeeded, while ran is false only after an exception, whose
    // text no_escape has already put into error.
    const bool ran = no_escape(error, [&] {
        if (!stores->repo_note_fs->who_has_the_tag(tag_id, notes)) {
            error = ModelError(stores->repo_note_fs->status());
            return;
        }
        // By now notes has been through a successful query, so a failure here can leave it filled
        // although the whole call answers false. Callers should use neither list unless the answer
        // is true.
        if (!stores->repo_todo_item->who_has_the_tag(tag_id, todos)) {
            error = ModelError(stores->repo_todo_item->status());
            return;
        }
        found = true;
    });
    // Success does not write to error, unlike in the functions built on call_r and call_c, so an
    // older pair may still be in it. Decide by the returned bool and read error only after false.
    return ran && found;
}

}  // namespace MExports
