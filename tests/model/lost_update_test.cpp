// Two threads on one row, and many threads on the local task list: every write that was
// acknowledged stays, and a reader never sees an acknowledged value undone.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "model/local_task_list.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "tests/model/model_test_util.h"
#include "tests/support/model_settings.h"

namespace {

const std::string kDefaultBook = "00000000000000000000000000000001";
const std::string kDefaultFolder = "0000000000000000";
constexpr int kAcks = 40;       // acknowledged edits each editor makes
constexpr int kMostTries = 4000;

class LostUpdateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    }
    LostUpdateTest() {
        MExports::set_app_data_dir(data_.str());
        static int serial = 0;
        EXPECT_TRUE(MExports::set_user_id("race" + std::to_string(++serial)));
    }

    model_test::LogCapture log_;
    kesto::test::TempDir data_;
};

// One column of the row and the one thread that writes it: `edit` writes value i (false when
// refused, as in the bin), `stored` reads the column back.
struct Editor {
    std::function<bool(const std::string& value)> edit;
    std::function<std::string()> stored;
};

// Each editor thread writes its column and reads it back after every acknowledged write: as it
// alone writes that column, the read must give its last acknowledged value. Meanwhile one
// thread moves the row into the bin and out again, which reads and rewrites the row.
void run_race(const std::vector<Editor>& editors, const std::function<void()>& flip,
              int& acknowledged, std::string& first_fault) {
    std::atomic<int> running{static_cast<int>(editors.size())};
    std::atomic<int> acks{0};
    std::mutex fault_mutex;
    std::thread flipper([&] {
        while (running.load() > 0) flip();
    });
    std::vector<std::thread> threads;
    for (size_t k = 0; k < editors.size(); ++k) {
        threads.emplace_back([&, k] {
            const Editor& editor = editors[k];
            int mine = 0;
            for (int i = 0; i < kMostTries && mine < kAcks; ++i) {
                const std::string value = "v" + std::to_string(k) + "-" + std::to_string(i);
                if (!editor.edit(value)) continue;
                ++mine;
                const std::string seen = editor.stored();
                if (seen != value) {
                    std::lock_guard<std::mutex> lock(fault_mutex);
                    if (first_fault.empty())
                        first_fault = "editor " + std::to_string(k) + " wrote '" + value +
                                      "', then read '" + seen + "'";
                }
            }
            acks.fetch_add(mine);
            running.fetch_sub(1);
        });
    }
    for (std::thread& t : threads) t.join();
    flipper.join();
    acknowledged = acks.load();
}

TEST_F(LostUpdateTest, NoteEditsSurviveTrashAndRestore) {
    Kesto::FileObject note;
    ModelError error;
    ASSERT_TRUE(MExports::create_file_with_parent_id(kDefaultBook, "start", note, error));
    const std::string id = note.id;
    auto stored = [id] {
        ModelError e;
        Kesto::FileObject n;
        MExports::get_file_object_with_id(id, n, e);
        return n;
    };
    const std::vector<Editor> editors = {
        {[id](const std::string& v) { ModelError e; return MExports::rename(id, v, true, e); },
         [stored] { return stored().title; }},
        {[id](const std::string& v) { ModelError e; return MExports::set_note_content(id, v, e); },
         [stored] { return stored().content; }},
        {[id](const std::string& v) { ModelError e; return MExports::set_note_tags(id, {v}, e); },
         [stored] {
             const auto tags = stored().tags;
             return tags.size() == 1 ? tags[0] : std::string("?");
         }},
    };
    auto flip = [id] {
        ModelError e;
        MExports::trash(id, true, e);
        MExports::restore(id, e);
        MExports::trash(id, true, e);
        MExports::restore_to(id, kDefaultBook, e);
    };
    int acknowledged = 0;
    std::string fault;
    run_race(editors, flip, acknowledged, fault);
    EXPECT_TRUE(fault.empty()) << fault;
    EXPECT_GT(acknowledged, 0);
}

TEST_F(LostUpdateTest, TodoEditsSurviveTrashAndRecycle) {
    TodoObj todo;
    ModelError error;
    ASSERT_TRUE(MExports::todo_item_create_by_local("start", kDefaultFolder, "", {}, "", todo, error))
        << error.message;
    const std::string id = todo.id;
    auto stored = [id] {
        ModelError e;
        TodoObj t;
        MExports::todo_item_find_one(id, t, e);
        return t;
    };
    const std::vector<Editor> editors = {
        {[id](const std::string& v) { ModelError e; return MExports::todo_item_rename(id, v, 0, e); },
         [stored] { return stored().name; }},
        {[id](const std::string& v) { ModelError e; return MExports::todo_item_set_content(id, v, e); },
         [stored] { return stored().content; }},
    };
    auto flip = [id] {
        ModelError e;
        MExports::todo_item_trash(id, e);
        MExports::todo_item_recycle_from_trash_box(id, e);
    };
    int acknowledged = 0;
    std::string fault;
    run_race(editors, flip, acknowledged, fault);
    EXPECT_TRUE(fault.empty()) << fault;
    EXPECT_GT(acknowledged, 0);
}

TEST_F(LostUpdateTest, EightThreadsInsertingIntoTheTaskListLoseNoId) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 40;
    std::filesystem::remove(local_task_list_path());
    std::vector<std::vector<std::string>> acknowledged(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &acknowledged] {
            for (int i = 0; i < kPerThread; ++i) {
                const std::string id = "task-" + std::to_string(t) + "-" + std::to_string(i);
                ModelError e;
                if (MExports::local_task_list_insert(id, e)) acknowledged[t].push_back(id);
                // A reader in between sees a whole list, never a cut one.
                std::vector<std::string> ids;
                EXPECT_TRUE(MExports::local_task_list_read(ids, e)) << e.message;
            }
        });
    }
    for (std::thread& t : threads) t.join();

    std::vector<std::string> stored;
    ModelError error;
    ASSERT_TRUE(MExports::local_task_list_read(stored, error));
    const std::set<std::string> present(stored.begin(), stored.end());
    size_t total = 0;
    for (const auto& ids : acknowledged) {
        total += ids.size();
        for (const std::string& id : ids) EXPECT_TRUE(present.count(id)) << id;
    }
    EXPECT_EQ(total, size_t{kThreads * kPerThread});
    EXPECT_EQ(stored.size(), total);  // each id once
    // No temporary file is left beside the list.
    size_t files = 0;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(local_task_list_path()).parent_path()))
        files += entry.path().filename().string().rfind("local_task_list", 0) == 0;
    EXPECT_EQ(files, 1u);
}

}  // namespace
