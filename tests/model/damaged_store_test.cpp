// A user whose database is damaged: the switch is refused as before, and the process log names
// the file and SQLite's reason at error level. An accounting book with damaged pages opens, and
// its quick check's findings are logged.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/store_file.h"
#include "tests/model/model_test_util.h"
#include "tests/support/file_faults.h"
#include "tests/support/model_settings.h"

namespace {

namespace fs = std::filesystem;

class DamagedStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (model_instance() == nullptr) init_model_instance(kesto::test::model_settings());
    }
    DamagedStoreTest() { MExports::set_app_data_dir(data_.str()); }

    // The user's folder with its five databases, written once and released.
    fs::path make_user(const std::string& user) {
        EXPECT_TRUE(MExports::set_user_id(user));
        ModelError e;
        std::string items = "[";
        for (int i = 0; i < 400; ++i) {
            items += R"({"id":"item)" + std::to_string(i) + R"(","bill_book_id":"b","money":100,"type":0,"remark":")" +
                     std::string(200, 'r') + R"(","record_time":"2024-07-09 10:00:00"})";
            items += i + 1 < 400 ? "," : "]";
        }
        EXPECT_TRUE(MExports::insert_update_bill_item_by_arr(items, e));
        EXPECT_EQ(e.code, 0) << e.message;
        MExports::release_user();
        return fs::path(store_file_path(data_.str(), user, user + ".db")).parent_path();
    }

    std::vector<std::string> error_records_naming(const std::string& file) const {
        std::vector<std::string> found;
        for (const std::string& r : log_.records())
            if (r.rfind("(error)", 0) == 0 && r.find(file) != std::string::npos) found.push_back(r);
        return found;
    }

    model_test::LogCapture log_;
    kesto::test::TempDir data_;
};

TEST_F(DamagedStoreTest, RefusedSwitchNamesTheFileAndSQLitesText) {
    const struct {
        const char* name;
        const char* file_suffix;
        void (*damage)(const fs::path& file);
    } cases[] = {
        {"truncated notes database", ".db",
         [](const fs::path& file) { fs::resize_file(file, 1000); }},
        {"garbled to-do database", "_todo.db",
         [](const fs::path& file) {
             std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(0);
             const std::string garbage(4096, '\x5a');
             f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
         }},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string user = "damaged" + std::to_string(++serial);
        const fs::path folder = make_user(user);
        const fs::path file = folder / (user + c.file_suffix);
        ASSERT_TRUE(fs::exists(file)) << file;
        c.damage(file);
        EXPECT_FALSE(MExports::set_user_id(user));
        const std::vector<std::string> records = error_records_naming(file.filename().string());
        ASSERT_FALSE(records.empty()) << log_.text();
        bool has_reason = false;
        for (const std::string& r : records)
            has_reason = has_reason || r.find("not a database") != std::string::npos ||
                         r.find("malformed") != std::string::npos;
        EXPECT_TRUE(has_reason) << log_.text();
    }
}

TEST_F(DamagedStoreTest, BookWithDamagedPagesOpensAndLogsItsQuickCheck) {
    const std::string user = "damagedbook";
    const fs::path folder = make_user(user);
    const fs::path file = folder / (user + "_account.db");
    ASSERT_GT(fs::file_size(file), 40000u);
    {
        // Garbage over pages in the middle of the item table, the schema page left whole.
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(fs::file_size(file) / 2));
        const std::string garbage(8192, '\x33');
        f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    ASSERT_TRUE(MExports::set_user_id(user));  // the book stays usable for what is readable
    std::vector<BillBookObj> books;
    ModelError e;
    EXPECT_TRUE(MExports::billbook_find_all(books, e));
    EXPECT_EQ(e.code, 0) << e.message;
    const std::vector<std::string> records = error_records_naming(file.filename().string());
    ASSERT_EQ(records.size(), 1u) << log_.text();
    EXPECT_NE(records[0].find("quick_check"), std::string::npos) << records[0];
    MExports::release_user();
}

// A full disk left every database of the user at 0 bytes: each store makes its tables anew and
// says so once, and the check-in store works again like the others.
TEST_F(DamagedStoreTest, EmptyDatabasesAreRebuiltWithOneWarnRecordEach) {
    const std::string user = "emptied";
    const fs::path folder = make_user(user);
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".db") files.push_back(entry.path());
    ASSERT_EQ(files.size(), 5u);
    for (const fs::path& file : files) fs::resize_file(file, 0);

    ASSERT_TRUE(MExports::set_user_id(user));
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::vector<std::string> warnings = log_.matching("存储文件缺少数据表，重新建表：" + file.string());
        ASSERT_EQ(warnings.size(), 1u) << log_.text();
        EXPECT_EQ(warnings[0].rfind("(warn)", 0), 0u) << warnings[0];
    }
    ModelError e;
    ClockIn::ClockinObj item = model_test::daily_clock_item("", "run");
    EXPECT_TRUE(MExports::create_local_clock_item(item, e)) << e.message;
    std::vector<ClockIn::ClockinObj> items;
    EXPECT_TRUE(MExports::get_all_clock_obj_by_title(items, "run", e)) << e.message;
    EXPECT_EQ(e.code, 0) << e.message;
    EXPECT_EQ(items.size(), 1u);
    MExports::release_user();
}

// A check-in file that cannot be read refuses the user like the other stores' files, with the
// file and SQLite's text in the log.
TEST_F(DamagedStoreTest, UnreadableCheckInStoreRefusesTheUser) {
    const struct {
        const char* name;
        void (*damage)(const fs::path& file);
    } cases[] = {
        {"a folder",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         }},
        {"not a database", [](const fs::path& file) { kesto::test::write_file(file, std::string(8192, 'z')); }},
        {"no read permission", [](const fs::path& file) { fs::permissions(file, fs::perms::none); }},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string user = "unreadable" + std::to_string(++serial);
        const fs::path file = make_user(user) / (user + "_clockin.db");
        ASSERT_TRUE(fs::exists(file));
        c.damage(file);
        bool selected = true;
        {
            kesto::test::ScopedNoReadOverride no_override;
            selected = MExports::set_user_id(user);
        }
        EXPECT_FALSE(selected);
        const std::vector<std::string> records = log_.matching("存储文件无法打开：" + file.string() + "：");
        ASSERT_EQ(records.size(), 1u) << log_.text();
        EXPECT_TRUE(records[0].find("unable to open database file") != std::string::npos ||
                    records[0].find("file is not a database") != std::string::npos)
            << records[0];
    }
}

// Damaged under an open store: the check-in reads answer the failure (flag false), and the
// record names the operation, SQLite's text and the file.
TEST_F(DamagedStoreTest, CheckInFileDamagedWhileInUseAnswersFailure) {
    const std::string user = "damagedlater";
    const fs::path file = make_user(user) / (user + "_clockin.db");
    ASSERT_TRUE(MExports::set_user_id(user));
    ModelError e;
    ClockIn::ClockinObj item = model_test::daily_clock_item("", "walk");
    ASSERT_TRUE(MExports::create_local_clock_item(item, e)) << e.message;
    kesto::test::write_file(file, std::string(static_cast<size_t>(fs::file_size(file)), 'z'));

    std::vector<ClockIn::ClockinObj> items;
    e = ModelError();
    EXPECT_FALSE(MExports::get_all_clock_obj_by_title(items, "walk", e));
    EXPECT_EQ(e.code, SQLITE_NOTADB) << e.message;
    EXPECT_TRUE(items.empty());
    Json::Value detail;
    e = ModelError();
    EXPECT_FALSE(MExports::get_all_clock_in_detail_by_time(detail, 1700000000, 1700086400, e));
    EXPECT_NE(e.code, 0) << e.message;
    EXPECT_EQ(e.message.find("MISUSE"), std::string::npos) << e.message;

    const std::vector<std::string> records =
        log_.matching("ClockOtherRepo::get_all_clock_obj_by_title: ClockOtherRepo::get_all_clock_obj_by_title发生异常:");
    ASSERT_EQ(records.size(), 1u) << log_.text();
    EXPECT_NE(records[0].find("file is not a database"), std::string::npos) << records[0];
    EXPECT_NE(records[0].find(file.string()), std::string::npos) << records[0];
    MExports::release_user();
}

}  // namespace
