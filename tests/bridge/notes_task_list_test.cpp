// The local task list of the notes group: the outcomes the page sees, through the harness against
// the real list file in the application data folder. Before any user is set and across a change
// of user (a program of its own: the current user is process-wide).

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/config/app_config.h"
#include "bridge/notes_group.h"
#include "bridge/params.h"
#include "model/local_task_list.h"
#include "model/model_instance.h"
#include "platform/damaged_file.h"
#include "tests/bridge/harness.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;

using bridge_test::parse;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs first: no user has been set in this program yet.
TEST(NotesResourceNoUserTest, AttachmentsAnswerTheModelsNotReadyStatus) {
    BridgeHarness h({bridge::RegisterKestoFunctions});
    ASSERT_EQ(model_instance()->user_id(), "");
    const char* const rows[][2] = {
        {"kesto_find_by_resource_id", R"("r")"},
        {"kesto_find_all_resources", "{}"},
        {"kesto_find_all_modified_resources", "{}"},
        {"kesto_save_resource", R"({"resource_id":"r"})"},
        {"kesto_update_resource_meta", R"({"resource_id":"r","duration":1})"},
        {"kesto_create_resource_from_file", R"({"file_path":"/tmp"})"},
        {"kesto_delete_resource", R"({"resource_id":"r"})"},
        {"kesto_detect_mime_type_and_save", R"({"id":"r"})"},
        {"kesto_get_local_modified_meta", "{}"},
        {"kesto_reset_all_resources_status", "{}"},
        {"resource_find_all_with_md5_and_size", R"({"md5":"m","size":1})"},
    };
    const Json::Value not_ready = parse(
        R"({"desc":"The Model Layer Was Not Ready, Please Try To Set A User ID","ec":77889900})");
    for (const auto& row : rows) {
        SCOPED_TRACE(row[0]);
        const CallResult r = h.call(row[0], row[1]);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json, not_ready);
    }
    // The bare shape, and no trace line.
    const CallResult meta = h.call("get_update_resource_meta", R"({"path":"/etc/hostname"})");
    EXPECT_FALSE(meta.flag);
    EXPECT_EQ(meta.text, "{\n   \"data\" : {\n      \"size\" : 0,\n      \"type\" : \"\"\n   }\n}\n");
    EXPECT_EQ(meta.trace, "");
}

class NotesTaskListTest : public ::testing::Test {
protected:
    NotesTaskListTest() : path_(local_task_list_path()) {
        fs::permissions(path_.parent_path(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(path_);
    }
    ~NotesTaskListTest() override {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
        fs::permissions(path_.parent_path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }

    CallResult insert(const std::string& params) {
        return h_.call("kesto_local_task_list_insert", params);
    }
    CallResult remove(const std::string& params) {
        return h_.call("kesto_local_task_list_remove", params);
    }
    CallResult read() { return h_.call("kesto_local_task_list_read", "{}"); }
    void store(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }

    BridgeHarness h_{{bridge::RegisterKestoFunctions}};
    fs::path path_;
};

TEST_F(NotesTaskListTest, AnswersTheListsOutcomesBeforeAndAfterAUserIsSet) {
    ASSERT_EQ(model_instance()->user_id(), "");
    const Json::Value ok = parse(R"({"desc":"OK","ec":0})");

    const CallResult missing = read();
    EXPECT_FALSE(missing.flag);
    EXPECT_EQ(missing.json, parse(R"({"desc":"文件不存在","ec":1})"));

    const CallResult removed_nothing = remove(R"({"task":"a"})");
    EXPECT_TRUE(removed_nothing.flag);
    EXPECT_EQ(removed_nothing.json, ok);
    EXPECT_FALSE(fs::exists(path_));

    struct Step {
        const char* params;
        bool flag;
        const char* list_after;  // the file's array
    };
    const Step inserts[] = {
        {R"({"task":"a"})", true, R"(["a"])"},
        {R"({"task":"a"})", true, R"(["a"])"},  // once only
        {"{}", true, R"(["a",""])"},
        {R"({"task":null})", true, R"(["a",""])"},
        {R"({"task":5})", true, R"(["a","","5"])"},
        {R"({"task":"任务\"q"})", true, R"(["a","","5","任务\"q"])"},
    };
    for (const Step& s : inserts) {
        SCOPED_TRACE(s.params);
        const CallResult r = insert(s.params);
        EXPECT_EQ(r.flag, s.flag);
        EXPECT_EQ(r.json, ok);
        EXPECT_EQ(parse(read_file(path_)), parse(s.list_after));
    }
    for (const char* refused : {R"({"task":[1]})", R"({"task":{"a":1}})", "[1]", "not json"}) {
        SCOPED_TRACE(refused);
        const CallResult r = insert(refused);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], 87);
        EXPECT_EQ(r.loops_used.count("asio"), 0u);
    }
    EXPECT_EQ(insert("not json").json["desc"], bridge::kBadParamsText);
    EXPECT_EQ(insert(R"({"task":[1]})").json["desc"],
              bridge_test::ExceptionText([] { Json::Value(Json::arrayValue).asString(); }));

    const CallResult listed = read();
    EXPECT_TRUE(listed.flag);
    EXPECT_EQ(listed.json, parse(R"({"data":["a","","5","任务\"q"],"desc":"OK","ec":0})"));
    EXPECT_TRUE(remove(R"({"task":5})").flag);
    EXPECT_EQ(read().json["data"], parse(R"(["a","","任务\"q"])"));

    // A change of user keeps the list: it belongs to the installation.
    ASSERT_TRUE(h_.call("set_user_id", R"("40001")").flag);
    EXPECT_EQ(read().json["data"], parse(R"(["a","","任务\"q"])"));
    ASSERT_TRUE(h_.call("set_user_id", R"("40002")").flag);
    EXPECT_TRUE(insert(R"({"task":"b"})").flag);
    EXPECT_EQ(read().json["data"], parse(R"(["a","","任务\"q","b"])"));
}

TEST_F(NotesTaskListTest, FilesThatHoldNoListOrCannotBeUsed) {
    // An object reads as empty; the next insert replaces it.
    store(R"({"a":1})");
    EXPECT_EQ(read().json, parse(R"({"data":[],"desc":"OK","ec":0})"));
    EXPECT_TRUE(insert(R"({"task":"x"})").flag);
    EXPECT_EQ(parse(read_file(path_)), parse(R"(["x"])"));

    // An entry the text conversion refuses.
    store(R"(["x",{"k":1}])");
    const CallResult bad_entry = read();
    EXPECT_FALSE(bad_entry.flag);
    EXPECT_EQ(bad_entry.json["ec"], 2);

    // A folder at the path: set aside like any odd file, with what it holds, and the insert
    // after it lands.
    fs::remove_all(path_);
    fs::create_directories(path_);
    std::ofstream(fs::path(path_) / "inside") << "the user's";
    const std::string aside = platform::FreeDamagedCopyName(fs::path(path_).string());
    EXPECT_TRUE(insert(R"({"task":"x"})").flag);
    EXPECT_EQ(parse(read_file(path_)), parse(R"(["x"])"));
    EXPECT_EQ(read_file(fs::path(aside) / "inside"), "the user's");
    fs::remove_all(path_);
    fs::remove_all(aside);

    // A data folder that cannot hold files (its parent is a file): writing fails with 1.
    {
        kesto::test::TempDir dir;
        std::ofstream(dir / "plain") << "x";
        const std::string saved = AppConfig::instance().get("app_data_dir");
        AppConfig::instance().set("app_data_dir", (dir / "plain" / "sub").string());
        const CallResult r = insert(R"({"task":"x"})");
        AppConfig::instance().set("app_data_dir", saved);
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json["ec"], 1) << r.text;
    }

    // Permission bits: only an unprivileged user sees them.
    if (geteuid() == 0) return;
    store(R"(["x"])");
    fs::permissions(path_, fs::perms::none);
    EXPECT_EQ(remove(R"({"task":"x"})").json["ec"], 3);
    EXPECT_EQ(read().json["ec"], 3);
    fs::permissions(path_, fs::perms::owner_read);
    fs::permissions(path_.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(insert(R"({"task":"y"})").json["ec"], 1);
}

}  // namespace
