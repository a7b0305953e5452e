#pragma once
// RepoTags: the user's to-do tags.
//
// A tag made here gets a new id, usn 0 and one "now" in last_use_time, create_time and
// modify_time, and must not repeat the name of an undeleted tag. A tag from the server is
// stored as given with modified false. soft_delete marks the row deleted and sets modified to
// the from-sync flag itself (the pages rely on that; it is not the to-do rule).
//
// Status convention as RepoBase: rule failures set their code and message, database failures
// are logged ("tags::<operation>发生异常:") and kept; failures return false or an empty list.

#include <memory>
#include <string>
#include <vector>

#include "storage/record_todo.h"
#include "storage/repo_base.h"
#include "todo/todo_db.h"

// The text of 903048 for a tag that is not there.
inline constexpr char kTagNotFound[] = "未能找到标签。";

class RepoTags : public RepoBase {
public:
    // "tags": the name its log records have always carried.
    explicit RepoTags(std::shared_ptr<TodoDB> database)
        : RepoBase(std::move(database), "tags") {}

    bool create_by_local(const std::string& name, KestoTagObj& out);
    bool create_by_remote(const KestoTagObj& tag, KestoTagObj& out);
    bool update(const KestoTagObj& tag);
    bool did_name_exist(const std::string& name, bool only_undeleted);
    // The first tag named exactly `name`; a warning is logged when several are. False with
    // status OK when none is.
    bool find_one_with_name(const std::string& name, KestoTagObj& out, bool only_undeleted);
    bool find_one(const std::string& id, KestoTagObj& out);
    std::vector<KestoTagObj> find_all(bool only_undeleted);
    bool soft_delete(const std::string& id, bool from_sync);
    bool hard_delete(const std::string& id);
    // Replaces `out` with the undeleted tags whose name contains the keyword.
    bool find_key_word_in_title(const std::string& keyword, std::vector<KestoTagObj>& out);

private:
    std::shared_ptr<TodoDB> todo_db() const { return db<TodoDB>(); }
};
