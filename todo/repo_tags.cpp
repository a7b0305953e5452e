#include "todo/repo_tags.h"

#include "base/date_time.h"
#include "base/logger.h"
#include "storage/model_helpers.h"

bool RepoTags::create_by_local(const std::string& name, KestoTagObj& out) {
    reset_status();
    if (name.empty()) {
        set_error(903042, "参数错误，标签名不能为空。");
        return false;
    }
    auto held = todo_db()->hold();  // the name test and the insert as one step for other threads
    if (did_name_exist(name, true)) {
        // Set after did_name_exist has returned, because that call sets the status to OK when it
        // starts.
        set_error(903047, "同名标签已经存在");
        return false;
    }
    // A failed name test has logged itself; the creation goes on and reports its own outcome.
    return guarded("RepoTags::create_by_local", [&] {
        KestoTagObj tag;
        tag.id = make_object_id();
        tag.name = name;
        tag.usn = 0;
        tag.deleted = false;
        tag.modified = true;
        // A single clock reading fills all three times, so a new tag starts with them equal.
        tag.last_use_time = tag.create_time = tag.modify_time = DateTime::now().to_time_t();
        todo_db()->insert_tag(tag);
        out = tag;
        return true;
    });
}

// No name test here: a server tag may repeat a local name, and both rows then exist.
bool RepoTags::create_by_remote(const KestoTagObj& tag, KestoTagObj& out) {
    return guarded("RepoTags::create_by_remote", [&] {
        KestoTagObj copy = tag;
        copy.modified = false;
        todo_db()->insert_tag(copy);
        out = copy;
        return true;
    });
}

// Writes the tag as given, without touching modified or modify_time; an id that matches no row
// gives 903048.
bool RepoTags::update(const KestoTagObj& tag) {
    return guarded_edit("RepoTags::update", 903048, kTagNotFound, [&] { return todo_db()->update_tag(tag); });
}

bool RepoTags::did_name_exist(const std::string& name, bool only_undeleted) {
    return guarded("RepoTags::did_name_exist", [&] { return todo_db()->tag_name_exists(name, only_undeleted); });
}

bool RepoTags::find_one_with_name(const std::string& name, KestoTagObj& out,
                                  bool only_undeleted) {
    return guarded("RepoTags::find_one_with_name", [&] {
        const auto tags = todo_db()->find_tags_by_name(name, only_undeleted);
        if (tags.empty()) return false;
        if (tags.size() > 1) {
            LogSite("Common", LOG_LEVEL_WARN, "RepoTags::find_one_with_name")
                .writef("警告！数据库中标签名[%s]不唯一可能会造成不好的影响，请注意检查！",
                        name.c_str());
        }
        // With several matches the first one the database returned is used and the call still
        // succeeds. With none, `out` keeps its old value.
        out = tags.front();
        return true;
    });
}

bool RepoTags::find_one(const std::string& id, KestoTagObj& out) {
    return guarded("RepoTags::find_one", [&] { return todo_db()->find_tag(id, out); });
}

std::vector<KestoTagObj> RepoTags::find_all(bool only_undeleted) {
    return guarded("RepoTags::find_all", [&] { return todo_db()->find_all_tags(only_undeleted); });
}

bool RepoTags::soft_delete(const std::string& id, bool from_sync) {
    return guarded("RepoTags::soft_delete", [&] {
        // Covers the read and the write back of the whole row, so a change by another thread
        // cannot fall between them and be overwritten.
        auto held = todo_db()->hold();
        KestoTagObj tag;
        if (!todo_db()->find_tag(id, tag)) {
            LogSite("Common", LOG_LEVEL_ERROR, "RepoTags::soft_delete")
                .writef("删除Tag:[%s]失败，未能在数据库中找到它。", id.c_str());
            set_error(903048, kTagNotFound);
            return false;
        }
        tag.deleted = true;
        // The flag itself, as the pages expect for tags; modify_time stays.
        tag.modified = from_sync;
        todo_db()->update_tag(tag);
        return true;
    });
}

// Removes the row itself, where soft_delete keeps it with deleted set.
bool RepoTags::hard_delete(const std::string& id) {
    return guarded_edit("RepoTags::hard_delete", 903048, kTagNotFound, [&] { return todo_db()->delete_tag(id); });
}

bool RepoTags::find_key_word_in_title(const std::string& keyword, std::vector<KestoTagObj>& out) {
    return guarded("RepoTags::find_key_word_in_title", [&] {
        // An empty result is still a success: `out` becomes empty and the call returns true,
        // unlike find_one_with_name, which returns false.
        out = todo_db()->find_tags_name_like(keyword);
        return true;
    });
}
