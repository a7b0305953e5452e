// The local task list file and the utility exports: none of them needs a user.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <json/writer.h>

#include "base/config/app_config.h"
#include "model/local_task_list.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "model/statistics_repo.h"
#include "tests/model/model_test_util.h"
#include "tests/support/file_faults.h"
#include "tests/support/log_capture.h"
#include "tests/support/model_settings.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using model_test::read_file;
using model_test::write_file;

class LocalTaskListTest : public ::testing::Test {
protected:
    LocalTaskListTest() : path_(list_path()) { fs::remove_all(path_); }
    ~LocalTaskListTest() override { fs::remove_all(path_); }

    // The list's folder is the model's setting: the model is there first.
    static std::string list_path() {
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
        return local_task_list_path();
    }
    std::string content() const { return read_file(path_); }
    void store(const std::string& text) const { write_file(path_, text); }
    static std::string styled(const std::string& json) {
        Json::Value v;
        Json::Reader().parse(json, v);
        return Json::StyledWriter().write(v);
    }

    fs::path path_;
    ModelError error_{77, "stale"};
};

TEST_F(LocalTaskListTest, LivesInTheApplicationDataFolderWhateverTheUser) {
    EXPECT_EQ(path_.filename(), "local_task_list.json");
    EXPECT_EQ(path_.parent_path(), fs::path(AppConfig::instance().get("app_data_dir")));
}

TEST_F(LocalTaskListTest, InsertCreatesTheFileAndKeepsEachIdOnce) {
    EXPECT_TRUE(MExports::local_task_list_insert("task-a", error_));
    EXPECT_EQ(error_, ModelError(0, "OK"));
    EXPECT_EQ(content(), styled(R"(["task-a"])"));
    EXPECT_TRUE(MExports::local_task_list_insert("任务-b", error_));
    EXPECT_EQ(content(), styled(R"(["task-a", "任务-b"])"));

    // Already present: nothing appended, but the file is written again (here: restyled).
    store(R"(["task-a","任务-b"])");
    EXPECT_TRUE(MExports::local_task_list_insert("task-a", error_));
    EXPECT_EQ(content(), styled(R"(["task-a", "任务-b"])"));
}

TEST_F(LocalTaskListTest, ElementsAreComparedByTheirTextForm) {
    store("[5, true, null]");
    EXPECT_TRUE(MExports::local_task_list_insert("5", error_));
    EXPECT_TRUE(MExports::local_task_list_insert("true", error_));
    EXPECT_TRUE(MExports::local_task_list_insert("", error_));
    EXPECT_EQ(content(), styled("[5, true, null]"));

    std::vector<std::string> ids = {"kept"};
    EXPECT_TRUE(MExports::local_task_list_read(ids, error_));
    EXPECT_EQ(ids, (std::vector<std::string>{"kept", "5", "true", ""}));

    EXPECT_TRUE(MExports::local_task_list_remove("5", error_));
    EXPECT_EQ(content(), styled("[true, null]"));  // the others are copied as they were
}

TEST_F(LocalTaskListTest, RemoveDropsEveryEqualElement) {
    store(R"(["x", "y", "x"])");
    EXPECT_TRUE(MExports::local_task_list_remove("x", error_));
    EXPECT_EQ(error_, ModelError(0, "OK"));
    EXPECT_EQ(content(), styled(R"(["y"])"));
    // Nothing to drop: rewritten all the same.
    store(R"(["y"])");
    EXPECT_TRUE(MExports::local_task_list_remove("z", error_));
    EXPECT_EQ(content(), styled(R"(["y"])"));
}

TEST_F(LocalTaskListTest, MissingAndEmptyFiles) {
    EXPECT_TRUE(MExports::local_task_list_remove("x", error_));
    EXPECT_EQ(error_, ModelError(0, "OK"));
    EXPECT_FALSE(fs::exists(path_));

    std::vector<std::string> ids;
    EXPECT_FALSE(MExports::local_task_list_read(ids, error_));
    EXPECT_EQ(error_, ModelError(1, "文件不存在"));

    store("");
    EXPECT_TRUE(MExports::local_task_list_remove("x", error_));
    EXPECT_EQ(content(), "");
    EXPECT_TRUE(MExports::local_task_list_read(ids, error_));
    EXPECT_TRUE(ids.empty());
    EXPECT_TRUE(MExports::local_task_list_insert("first", error_));
    EXPECT_EQ(content(), styled(R"(["first"])"));
}

TEST_F(LocalTaskListTest, AFileWithoutAnArrayCountsAsAnEmptyList) {
    for (const char* text : {R"({"a": "b"})", "42", "not json at all"}) {
        SCOPED_TRACE(text);
        store(text);
        std::vector<std::string> ids;
        EXPECT_TRUE(MExports::local_task_list_read(ids, error_));
        EXPECT_TRUE(ids.empty());
        EXPECT_EQ(content(), text);  // reading writes nothing
        EXPECT_TRUE(MExports::local_task_list_insert("new", error_));
        EXPECT_EQ(content(), styled(R"(["new"])"));
        store(text);
        EXPECT_TRUE(MExports::local_task_list_remove("new", error_));
        EXPECT_EQ(content(), styled("[]"));
    }
}

// A list that is empty, not JSON (cut short, say) or holds no array gives way to the empty list: nothing of it is read or written back, and like a damaged
// settings file it is first kept as ".bad" with one warn record, however often it is read.
TEST_F(LocalTaskListTest, ADamagedFileIsKeptAsBadWithOneRecord) {
    const struct {
        const char* name;
        std::function<bool(ModelError&)> run;
        const char* written;  // the file afterwards; null: left as it was
    } ops[] = {
        {"read",
         [](ModelError& e) {
             std::vector<std::string> ids;
             return MExports::local_task_list_read(ids, e) && ids.empty();
         },
         nullptr},
        {"insert", [](ModelError& e) { return MExports::local_task_list_insert("t", e); }, R"(["t"])"},
        {"remove", [](ModelError& e) { return MExports::local_task_list_remove("t", e); }, "[]"},
    };
    const struct {
        const char* content;
        const char* reason;
    } files[] = {
        {"", "empty file"},
        {"\x93\x01garbage\xff{", "not JSON"},
        {R"({"a": "b"})", "not a list"},
        {R"(["a","b)", "not JSON"},
        {R"(["a", "b", )", "not JSON"},
        {R"(["a" "b"])", "not JSON"},
    };
    const std::string bad = path_.string() + ".bad";
    for (const auto& file : files) {
        for (const auto& op : ops) {
            SCOPED_TRACE(std::string(op.name) + " of " + file.content);
            fs::remove(bad);
            store(file.content);
            kesto::test::LogCapture log;
            EXPECT_TRUE(op.run(error_)) << error_.message;
            EXPECT_TRUE(op.run(error_)) << error_.message;  // read again: still one record
            ASSERT_TRUE(fs::exists(bad));
            EXPECT_EQ(read_file(bad), file.content);
            int records = 0;
            for (const std::string& r : log.records()) {
                if (r.find(path_.string()) == std::string::npos) continue;
                ++records;
                EXPECT_EQ(r.rfind("(warn)", 0), 0u) << r;
                EXPECT_NE(r.find(file.reason), std::string::npos) << r;
            }
            EXPECT_EQ(records, 1) << log.text();
            // Never written back in part; a remove leaves an empty file as it is.
            const bool rewritten = op.written && (*file.content || std::string(op.name) != "remove");
            EXPECT_EQ(content(), rewritten ? styled(op.written) : std::string(file.content));
        }
    }
    // A sound list is not kept.
    fs::remove(bad);
    store(R"(["a"])");
    std::vector<std::string> ids;
    EXPECT_TRUE(MExports::local_task_list_read(ids, error_));
    EXPECT_TRUE(MExports::local_task_list_insert("b", error_));
    EXPECT_FALSE(fs::exists(bad));
}

// Damaged again after a write made it whole: each damaged list is kept beside the earlier ones
// (".bad", ".bad.1", ...), never over them, an empty file too, each once however often it is read.
TEST_F(LocalTaskListTest, ADamagedListNeverReplacesAnEarlierDamagedCopy) {
    const std::string damaged[] = {R"(["a","b)", "", R"({"a": "b"})", ""};
    const std::string names[] = {".bad", ".bad.1", ".bad.2", ".bad.3"};
    const auto remove_copies = [this] {
        for (const auto& entry : fs::directory_iterator(path_.parent_path()))
            if (entry.path().filename().string().rfind(path_.filename().string() + ".bad", 0) == 0)
                fs::remove(entry.path());
    };
    remove_copies();
    for (const std::string& text : damaged) {
        SCOPED_TRACE("damaged: " + text);
        store(text);
        std::vector<std::string> ids;
        EXPECT_TRUE(MExports::local_task_list_read(ids, error_)) << error_.message;
        EXPECT_TRUE(MExports::local_task_list_read(ids, error_)) << error_.message;
        EXPECT_TRUE(ids.empty());
        EXPECT_TRUE(MExports::local_task_list_insert("t", error_)) << error_.message;
        EXPECT_EQ(content(), styled(R"(["t"])"));
    }
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_TRUE(fs::exists(path_.string() + names[i]));
        EXPECT_EQ(read_file(path_.string() + names[i]), damaged[i]);
    }
    EXPECT_FALSE(fs::exists(path_.string() + ".bad.4"));
    remove_copies();
}

TEST_F(LocalTaskListTest, AnObjectElementMakesTheOperationFailWithCode2) {
    const std::string text = R"(["a", {"b": 1}])";
    store(text);
    std::vector<std::string> ids;
    EXPECT_FALSE(MExports::local_task_list_read(ids, error_));
    EXPECT_EQ(error_.code, 2);
    EXPECT_EQ(error_.message.rfind("在读取任务列表文件时发生异常：", 0), 0u) << error_.message;
    EXPECT_GT(error_.message.size(), std::string("在读取任务列表文件时发生异常：").size());

    EXPECT_FALSE(MExports::local_task_list_remove("a", error_));
    EXPECT_EQ(error_.code, 2);
    EXPECT_EQ(error_.message.rfind("在处理任务列表文件时发生异常：", 0), 0u) << error_.message;

    EXPECT_FALSE(MExports::local_task_list_insert("c", error_));
    EXPECT_EQ(error_.code, 2);
    EXPECT_EQ(error_.message.rfind("在写入任务列表文件时发生异常：", 0), 0u) << error_.message;
    EXPECT_EQ(content(), text);  // never written

    // The walk stops at an equal element before it reaches the object.
    EXPECT_TRUE(MExports::local_task_list_insert("a", error_));
    EXPECT_EQ(error_, ModelError(0, "OK"));
}

// A folder in the file's place is set aside like any odd file, with one record, and the list
// is missing until the insert after it lands.
TEST_F(LocalTaskListTest, AFolderInPlaceOfTheFileIsSetAsideAndTheInsertLands) {
    write_file(path_ / "inside", "the user's");
    kesto::test::LogCapture log;
    std::vector<std::string> ids = {"kept"};
    EXPECT_FALSE(MExports::local_task_list_read(ids, error_));
    EXPECT_EQ(error_, ModelError(1, "文件不存在"));
    EXPECT_EQ(ids, std::vector<std::string>{"kept"});
    EXPECT_TRUE(MExports::local_task_list_insert("a", error_)) << error_.message;
    EXPECT_EQ(content(), styled(R"(["a"])"));
    const std::string aside = path_.string() + ".bad";
    EXPECT_EQ(read_file(fs::path(aside) / "inside"), "the user's");
    const std::vector<std::string> said = log.matching("damaged file " + path_.string() + " (a folder");
    ASSERT_EQ(said.size(), 1u) << log.text();
    EXPECT_NE(said[0].find("kept as " + aside), std::string::npos) << said[0];
    fs::remove_all(aside);
}

// A list that is there but cannot be read (here: mode 000 for a thread without the power to read
// any file) keeps the user's entries: the insert and the remove fail with the error and write
// nothing; "counts as empty" holds for a missing list only.
TEST_F(LocalTaskListTest, AListThatCannotBeReadIsNeverReplaced) {
    const std::string text = styled(R"(["first", "second"])");
    store(text);
    ASSERT_EQ(::chmod(path_.c_str(), 0), 0);
    const std::string eacces = std::to_string(EACCES);
    {
        kesto::test::ScopedNoReadOverride no_override;
        EXPECT_FALSE(MExports::local_task_list_insert("third", error_));
        EXPECT_EQ(error_, ModelError(3, "在打开要读取的文件时发生错误：" + eacces));
        EXPECT_FALSE(MExports::local_task_list_remove("first", error_));
        EXPECT_EQ(error_, ModelError(3, "在打开要读取的文件时发生错误：" + eacces));
        std::vector<std::string> ids;
        EXPECT_FALSE(MExports::local_task_list_read(ids, error_));
        EXPECT_EQ(error_, ModelError(3, "在打开要读取的任务列表文件时发生错误：" + eacces));
    }
    ASSERT_EQ(::chmod(path_.c_str(), 0600), 0);
    EXPECT_EQ(content(), text);
    EXPECT_FALSE(fs::exists(path_.string() + ".bad"));
}

// The list is no regular file of the user's: another user's file or a link to one, a pipe. Every
// operation answers at once as for a missing list, nothing of it is taken into the user's list,
// and it is set aside as it was (a link itself), what a link named untouched. A link to a list
// of the user's own is read like the list.
TEST_F(LocalTaskListTest, AListThatIsNoPlainFileOfTheUsersIsSetAsideUnread) {
    const fs::path foreign = path_.parent_path() / "another-user" / "tasks.json";
    write_file(foreign, R"(["foreign"])");
    ASSERT_EQ(::chown(foreign.c_str(), 4242, 4242), 0) << std::strerror(errno);
    const std::string bad = path_.string() + ".bad";
    enum class Kind { kOtherUsers, kOtherUsersLink, kPipe };
    const struct {
        const char* name;
        Kind kind;
        fs::file_type set_aside_as;
    } cases[] = {
        {"another user's file", Kind::kOtherUsers, fs::file_type::regular},
        {"a link to another user's file", Kind::kOtherUsersLink, fs::file_type::symlink},
        {"a pipe", Kind::kPipe, fs::file_type::fifo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(bad);
        switch (c.kind) {
            case Kind::kOtherUsers:
                store(R"(["theirs"])");
                ASSERT_EQ(::chown(path_.c_str(), 4242, 4242), 0) << std::strerror(errno);
                break;
            case Kind::kOtherUsersLink:
                fs::create_symlink(foreign, path_);
                break;
            case Kind::kPipe:
                ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
                break;
        }
        std::vector<std::string> ids;
        std::atomic<bool> done{false};
        bool read = true;
        std::thread reader([&] {
            read = MExports::local_task_list_read(ids, error_);
            done = true;
        });
        const bool answered = kesto::test::WaitUntil([&] { return done.load(); });
        if (!answered) {
            // A reader waiting on the pipe gets an end of file: the test ends, not the program.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
        reader.join();
        EXPECT_TRUE(answered) << "the read waited on the file";
        EXPECT_FALSE(read);
        EXPECT_EQ(error_, ModelError(1, "文件不存在"));
        EXPECT_EQ(ids, std::vector<std::string>{});
        EXPECT_EQ(fs::symlink_status(bad).type(), c.set_aside_as);
        EXPECT_TRUE(MExports::local_task_list_insert("mine", error_));
        EXPECT_EQ(content(), styled(R"(["mine"])"));
        EXPECT_EQ(read_file(foreign), R"(["foreign"])");
        fs::remove(path_);
    }
    fs::remove(bad);

    const fs::path own = path_.parent_path() / "dotfiles" / "tasks.json";
    write_file(own, R"(["a","b"])");
    fs::create_symlink(own, path_);
    std::vector<std::string> ids;
    EXPECT_TRUE(MExports::local_task_list_read(ids, error_));
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_FALSE(fs::exists(fs::symlink_status(bad)));
    fs::remove(path_);
    fs::remove_all(own.parent_path());
    fs::remove_all(foreign.parent_path());
}

TEST_F(LocalTaskListTest, AnIdThatIsNotUtf8IsRefusedUntouched) {
    store(R"(["a"])");
    for (const std::string id : {"\xff", "ab\xc0\x80", "\xed\xa0\x80", "\xe4\xbd"}) {
        EXPECT_FALSE(MExports::local_task_list_insert(id, error_));
        EXPECT_EQ(error_, ModelError(4, "无效的参数：标识不是有效的UTF-8文本"));
        EXPECT_FALSE(MExports::local_task_list_remove(id, error_));
        EXPECT_EQ(error_.code, 4);
    }
    EXPECT_EQ(content(), R"(["a"])");
    // Well-formed text of any script, and a zero byte, are ordinary ids.
    for (const std::string& id : {std::string("任务"), std::string("a\0b", 3)}) {
        EXPECT_TRUE(MExports::local_task_list_insert(id, error_)) << error_.message;
        std::vector<std::string> ids;
        EXPECT_TRUE(MExports::local_task_list_read(ids, error_));
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end());
        EXPECT_TRUE(MExports::local_task_list_remove(id, error_));
    }
}

TEST(UtilityExportsTest, Md5IsLowerCaseHexOfTheBytes) {
    struct Case {
        std::string text;
        const char* md5;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {std::string("a\0b", 3), "70350f6027bce3713f6b76473084309b"},
        {"打卡", "0d63c6b3db8e54b0f9724c55ff29b091"},
    };
    for (const Case& c : cases) EXPECT_EQ(MExports::calc_text_md5(c.text), c.md5);
}

TEST(UtilityExportsTest, Sha1IsTheRawDigest) {
    const std::string digest = MExports::sha1_of_text("abc");
    ASSERT_EQ(digest.size(), 20u);
    static const unsigned char expected[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81,
                                               0x6a, 0xba, 0x3e, 0x25, 0x71, 0x78, 0x50,
                                               0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    EXPECT_EQ(digest, std::string(reinterpret_cast<const char*>(expected), 20));
    EXPECT_EQ(MExports::sha1_of_text("").size(), 20u);
}

TEST(UtilityExportsTest, UuidsAre32LowerCaseHexDigitsAndDiffer) {
    const std::regex shape("^[0-9a-f]{32}$");
    const std::string first = MExports::make_uuid();
    const std::string second = MExports::make_uuid();
    EXPECT_TRUE(std::regex_match(first, shape)) << first;
    EXPECT_TRUE(std::regex_match(second, shape)) << second;
    EXPECT_NE(first, second);
}

TEST(UtilityExportsTest, StatisticsAreRecordedWithoutAUser) {
    // The store's folder is the model's setting.
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    // No "stastics" thread in this program: the upload marks the events and sends nothing.
    MExports::add_statistics("45D2262C-1F0E-4DD1-A3FE-E03512D93066", "The application is running.");
    MExports::post_statistics();
    Kesto::StatisticsRepo& repo = Kesto::StatisticsRepo::instance();
    std::vector<StatisticsRecord> pending;
    repo.get_all_not_synced_and_set(pending);
    EXPECT_TRUE(pending.empty());  // already taken by the upload

    // The start of the model layer makes them unsent again.
    if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    else repo.clear_sync_flag();
    repo.get_all_not_synced_and_set(pending);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].stat_id, "45D2262C-1F0E-4DD1-A3FE-E03512D93066");
    EXPECT_EQ(pending[0].stat_memo, "The application is running.");
}

}  // namespace
