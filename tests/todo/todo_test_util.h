#pragma once
// Shared by the to-do store's tests: a log file per test, and a fresh user data folder in which
// a TodoDB can be built.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/logger.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"
#include "todo/todo_db.h"

namespace todo_test {

using kesto::test::LogCapture;

// A user data folder of its own; the to-do database of `uid` lies in <folder>/<uid>/.
class UserDataDir {
public:
    UserDataDir() : previous_(AppConfig::instance().get_user_data_dir()) {
        AppConfig::instance().set_user_data_dir(dir_.str());
    }
    ~UserDataDir() { AppConfig::instance().set_user_data_dir(previous_); }

    std::string str() const { return dir_.str(); }
    std::string db_path(const std::string& uid) const {
        return (dir_.path() / uid / (uid + "_todo.db")).string();
    }

private:
    kesto::test::TempDir dir_;
    std::string previous_;
};

inline TodoFolderObj make_folder(const std::string& id, const std::string& name) {
    TodoFolderObj f;
    f.id = id;
    f.name = name;
    f.usn = 0;
    f.create_time = f.modify_time = 1700000000;
    return f;
}

inline KestoTagObj make_tag(const std::string& id, const std::string& name) {
    KestoTagObj t;
    t.id = id;
    t.name = name;
    t.usn = 0;
    t.create_time = t.modify_time = t.last_use_time = 1700000000;
    return t;
}

inline TodoTemplateObj make_template(const std::string& id, const std::string& name) {
    TodoTemplateObj t;
    t.id = id;
    t.name = name;
    t.content = "body";
    t.usn = 0;
    return t;
}

// A valid to-do in `folder`, outside the recycle bin.
inline TodoObj make_todo(const std::string& id, const std::string& name,
                         const std::string& folder = TODO_DEFAULT_FOLDER_ID) {
    TodoObj t;
    t.id = id;
    t.name = name;
    t.parent_id = folder;
    t.template_ = "";
    t.content = "c";
    t.del_parent_id = "";
    t.priority = 3;
    t.notice_time = 0;
    t.notice_interval = -1;
    t.usn = 0;
    t.create_time = t.modify_time = 1700000000;
    return t;
}

}  // namespace todo_test
