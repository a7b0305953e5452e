// Exported operations from many threads while the user changes underneath them: every call
// finishes against the stores it started with and sees its own status, never another call's.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/config/app_config.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "tests/model/model_test_util.h"

namespace {

const std::string kLogicRoot = "00000000000000000000000000000000";
const std::string kDefaultFolder = "0000000000000000";

// One operation and the one answer it must give for every user.
struct Expected {
    // Used only to label the failure report; it plays no part in the comparison.
    const char* name;
    // Runs on eight threads at once through one shared table, so a callable must keep no state of
    // its own. The lambdas below capture nothing and build their output objects locally on each
    // call.
    std::function<bool(ModelError&)> call;
    bool result;
    int32_t code;
    // An empty string means the text is not compared, so only result and code count, as in the
    // delete_direcory entry.
    std::string message;
};

// Each answer has to hold for all users in the test and at any moment of a switch, so the table is
// limited to rejected arguments and to lookups whose checked outcome doesn't depend on stored
// data. An entry whose answer changed with the user or with earlier calls would make the test fail
// at random.
std::vector<Expected> mixed_operations() {
    return {
        {"tags_create_by_local empty",
         [](ModelError& e) { KestoTagObj t; return MExports::tags_create_by_local("", t, e); },
         false, 903042, "参数错误，标签名不能为空。"},
        {"tags_find_all",
         [](ModelError& e) { std::vector<KestoTagObj> t; return MExports::tags_find_all(false, t, e); },
         true, 0, "OK"},
        {"category_soft_delete system",
         [](ModelError& e) { Json::Value ids; return MExports::category_soft_delete(kDefaultFolder, e, ids); },
         false, 903046, "无法删除系统分类"},
        {"category_find_one",
         [](ModelError& e) { TodoFolderObj f; return MExports::category_find_one(kDefaultFolder, f, e); },
         true, 0, "OK"},
        {"todo_item_set_completion no id",
         [](ModelError& e) { return MExports::todo_item_set_completion("", 1, e); },
         false, 903042, "无效的id参数"},
        {"todo_item_find_all",
         [](ModelError& e) { std::vector<TodoObj> t; return MExports::todo_item_find_all(true, t, e); },
         true, 0, "OK"},
        {"get_root_entry",
         [](ModelError& e) {
             Kesto::NoteBookObject root;
             // The id check is folded into the returned bool, so a wrong root shows up as a
             // mismatch in result even when the status is OK.
             return MExports::get_root_entry(root, e) && root.id == kLogicRoot;
         },
         true, 0, "OK"},
        {"delete_direcory system",
         [](ModelError& e) { return MExports::delete_direcory(kLogicRoot, true, e); },
         false, 903066, ""},
        {"move empty target",
         [](ModelError& e) { return MExports::move("some-note", "", e); },
         false, 903042, "参数错误，目录名不可以为空。"},
        {"resource_create_from_file empty path",
         [](ModelError& e) {
             XResource::ResourceObject r;
             bool did_exist = false;
             return MExports::resource_create_from_file(u"", 1, r, did_exist, e, "");
         },
         false, 903042, "错误的参数，文件路径为空"},
        {"resource_find_all",
         [](ModelError& e) { std::vector<XResource::ResourceObject> r; return MExports::resource_find_all(r, e); },
         true, 0, "OK"},
        {"up_insert_clock_icon invalid",
         [](ModelError& e) { return MExports::up_insert_clock_icon(ClockIn::Clockin_Icon_Obj(), e); },
         false, 4, "CLOCKIN_DB_ERR_INVALID_PARAM[4]: Invalid param"},
        {"get_all_clock_obj",
         [](ModelError& e) { std::vector<ClockIn::ClockinObj> c; return MExports::get_all_clock_obj(c, 0, e); },
         true, 0, "OK"},
        {"billusercategory_find_all_by_type_book broken",
         [](ModelError& e) {
             std::map<std::string, BillUserCategoryObj> c;
             // The unbalanced parenthesis breaks the lookup, and the expected answer is still
             // true, with the failure visible only in code -1. Result and code are therefore
             // compared separately.
             return MExports::billusercategory_find_all_by_type_book("('book'", c, e);
         },
         true, -1, "ERROR"},
        {"who_has_the_tag leaves the error alone",
         [](ModelError& e) {
             std::vector<TodoObj> t;
             std::vector<Kesto::FileObject> n;
             // This call is expected to leave the error untouched, so the expected code and
             // message are the values the worker seeds before each call.
             return MExports::who_has_the_tag("no-such-tag", t, n, e) && t.empty() && n.empty();
         },
         true, 123456, "stale"},
        {"get_all_clock_obj_by_title",
         [](ModelError& e) { std::vector<ClockIn::ClockinObj> c; return MExports::get_all_clock_obj_by_title(c, "x", e); },
         true, 0, "OK"},
        {"billbook_find_all",
         [](ModelError& e) { std::vector<BillBookObj> b; return MExports::billbook_find_all(b, e); },
         true, 0, "OK"},
    };
}

TEST(ModelConcurrencyTest, MixedOperationsWhileTheUserChanges) {
    // The instance is process-wide and may already exist when other tests have run first.
    if (model_instance() == nullptr) init_model_instance();
    model_test::LogCapture log;
    kesto::test::TempDir data;
    MExports::set_app_data_dir(data.str());
    const std::vector<std::string> users = {"-100", "alice", "bob", "carol"};
    // Visits each user once on a single thread, so a failure here ends the test before any worker
    // has started.
    for (const std::string& id : users) ASSERT_TRUE(MExports::set_user_id(id));

    const std::vector<Expected> ops = mixed_operations();
    std::atomic<bool> switching_done{false};
    std::atomic<int> calls{0};
    std::atomic<int> wrong{0};
    std::atomic<int> calls_while_switching{0};
    std::mutex first_wrong_mutex;
    std::string first_wrong;

    // Captures the locals by reference, so each thread must be joined before the test body
    // returns.
    auto worker = [&](size_t offset) {
        size_t i = offset;
        int rounds = 0;
        // At least a few rounds, and keep going until the switching has finished.
        while (!switching_done.load() || rounds < 3) {
            // k bounds a round to one pass over the table while i runs on across rounds, so each
            // round calls every entry once, whatever the starting offset.
            for (size_t k = 0; k < ops.size(); ++k, ++i) {
                const Expected& op = ops[i % ops.size()];
                // Seeded with values that differ from a normal status, so a call that forgets to
                // write its own status is caught as a mismatch.
                ModelError error(123456, "stale");
                const bool result = op.call(error);
                calls.fetch_add(1);
                const bool matches = result == op.result && error.code == op.code &&
                                     (op.message.empty() || error.message == op.message);
                if (!matches) {
                    wrong.fetch_add(1);
                    std::lock_guard<std::mutex> lock(first_wrong_mutex);
                    // Keeps the first mismatch only; later ones just raise the count.
                    if (first_wrong.empty()) {
                        first_wrong = std::string(op.name) + ": " + (result ? "true" : "false") +
                                      " {" + std::to_string(error.code) + ", " + error.message + "}";
                    }
                }
            }
            ++rounds;
        }
    };

    std::vector<std::thread> workers;
    // Offsets 0, 2, 4 up to 14 start the threads on different entries, so different operations run
    // side by side.
    for (size_t t = 0; t < 8; ++t) workers.emplace_back(worker, t * 2);

    std::thread switcher([&] {
        for (int n = 0; n < 100; ++n) {
            const std::string& id = users[n % users.size()];
            // A non-fatal check matters here: a fatal one would return from the lambda before
            // switching_done is set, and the workers would loop forever.
            EXPECT_TRUE(MExports::set_user_id(id));
            // The folder queries see a whole user, never a mixture.
            const std::string dir = MExports::get_app_resource_dir();
            bool known = false;
            // Compares the complete path with that of each user, so a path built from parts of two
            // users matches none.
            for (const std::string& u : users)
                known = known || dir == (data.path() / u / "note-data" / "resource").string();
            EXPECT_TRUE(known) << dir;
        }
        // Taken before the flag is raised, so calls made in the workers' remaining rounds are not
        // counted.
        calls_while_switching.store(calls.load());
        switching_done.store(true);
    });

    switcher.join();
    for (std::thread& t : workers) t.join();

    // first_wrong is read without the mutex, which is sound because all workers have been joined.
    EXPECT_EQ(wrong.load(), 0) << first_wrong;
    // Eight threads times at least three rounds times the table size: with 17 entries, 408 calls.
    EXPECT_GE(calls.load(), 8 * 3 * static_cast<int>(ops.size()));
    EXPECT_GT(calls_while_switching.load(), 100);  // the calls really overlapped the switches
    // The last pass has n = 99, and 99 % 4 = 3, so the final user is "carol", both in the instance
    // and in the stored configuration.
    EXPECT_EQ(model_instance()->user_id(), users[99 % users.size()]);
    EXPECT_EQ(AppConfig::instance().get("uid"), users[99 % users.size()]);
    EXPECT_TRUE(log.matching("ModelInstance::switch_user").empty());
}

}  // namespace
