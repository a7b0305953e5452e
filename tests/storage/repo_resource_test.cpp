/*
 * Checks a per-user resource store from outside: source files go in through create_from_file, and
 * the tests compare the returned row, the database row, the folder contents, the status and the
 * log text. A fixture builds a fresh database and repository over temporary folders for each test,
 * with the log file inside the same data folder. Stored files are found by their content, since a
 * name is made from the checksum and the size. Failure tests force errors with file permissions, a
 * file size limit or an SQL trigger, then check that nothing half-made stays behind. The last test
 * drives a delayed copy on a separate thread with a test clock.
 */
#include "storage/repo_resource.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/config/app_config.h"
#include "base/base64.h"
#include "base/date_time.h"
#include "base/framework_thread.h"
#include "base/logger.h"
#include "base/md5.h"
#include "base/string_helpers.h"
#include "base/text_conv.h"
#include "base/thread_registry.h"
#include "base/tick_clock.h"
#include "platform/trace.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_env.h"
#include "tests/support/thread_zero.h"
#include "tests/support/model_settings.h"
#include "tests/support/wait.h"

namespace XResource {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Eight bytes with no zero among them, so building the string from a plain literal keeps the whole
// signature.
const std::string kPngHead = "\x89PNG\r\n\x1a\n";

using kesto::test::read_file;
using kesto::test::write_file;

// Mirrors the store's naming: the lower-case checksum followed directly by the byte count in
// decimal. png_bytes gives 8 + 200 = 208 bytes, so such a file is named with 32 hex digits and
// then "208".
std::string stored_name(const std::string& bytes) {
    return ToLower(CMD5Checksum::GetMD5(bytes)) + std::to_string(bytes.size());
}

// A folder that cannot be opened, for example because it does not exist, yields an empty list
// through the error_code form instead of an exception. Callers that expect no files therefore pass
// whether or not the folder has been made. The names are sorted because directory iteration has no
// fixed order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::u16string wide(const fs::path& path) { return Utf8ToWide(path.string()); }

// A small PNG picture's bytes (only its head matters to the store).
std::string png_bytes(char fill) { return kPngHead + std::string(200, fill); }

using kesto::test::ScopedFileSizeLimit;
using kesto::test::ScopedNoReadOverride;
using kesto::test::ThreadZero;

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5000ms) {
    return kesto::test::WaitUntil(condition, limit);
}

// The database is shared between the fixture and the repository, so a test can change rows or add
// a trigger through db_ behind the repository's back and then see how the repository reacts.
class RepoResourceTest : public ::testing::Test {
protected:
    // The order matters: the data folder is set before user_data_dir() is asked for it, the log
    // file is chosen before the database and repository can write to it, and the database exists
    // before the repository that receives it.
    RepoResourceTest() {
        AppConfig::instance().set_user_data_dir(data_.str());
        Logger::instance().reset_for_testing();
        Logger::instance().setLogFileName((data_ / "commonlog.txt").string());
        db_ = std::make_shared<ResourceDB>(kesto::test::user_data_dir(), uid_);
        repo_ = std::make_unique<RepoResource>(kesto::test::user_data_dir(), uid_, db_);
    }
    // The repository goes first because it was given a share of the database; the fixture's own
    // reset can then be the last release. Both happen before the logger is reset, so the
    // database's closing log line still goes to this test's file while data_ exists.
    ~RepoResourceTest() override {
        repo_.reset();
        db_.reset();  // logs its destruction
        Logger::instance().reset_for_testing();
    }

    fs::path resource_dir() const { return repo_->resource_dir(); }
    fs::path thumb_dir() const { return repo_->thumb_dir(); }
    std::string log() const { return read_file(data_ / "commonlog.txt"); }

    // Adds a file; expects success.
    ResourceObject add(const fs::path& file, int32_t type_src = 1, bool* did_exist = nullptr,
                       const std::string& thumb = "") {
        // Uses EXPECT rather than ASSERT because the fatal form needs a function returning void.
        // After a failure the helper goes on and returns whatever the row holds.
        ResourceObject row;
        bool existed = false;
        EXPECT_TRUE(repo_->create_from_file(wide(file), type_src, row, existed, thumb))
            << repo_->status().code << " " << repo_->status().message;
        // Success must also leave a default status, so an error from an earlier call cannot
        // linger.
        EXPECT_EQ(repo_->status(), RepoStatus{});
        if (did_exist) *did_exist = existed;
        return row;
    }

    size_t row_count() {
        std::vector<ResourceObject> rows;
        db_->find_all(rows);
        return rows.size();
    }

    const std::string uid_ = "42";
    // Declared before db_ and repo_, so the folders are destroyed after them. Sources live in a
    // tree of their own, which keeps them out of the listings of the store's folders.
    kesto::test::TempDir data_;
    kesto::test::TempDir src_;
    std::shared_ptr<ResourceDB> db_;
    std::unique_ptr<RepoResource> repo_;
};

// Two sources with different names and folders but the same bytes must give two rows and one
// stored file.
TEST_F(RepoResourceTest, SameFileAddedTwiceIsStoredOnce) {
    const std::string bytes = png_bytes('a');
    write_file(src_ / "a.png", bytes);
    write_file(src_ / "sub" / "copy of a.png", bytes);

    // Starts at the opposite of the expected result, so the check below proves that the call wrote
    // the flag.
    bool did_exist = true;
    // Taken before the add as a lower bound for create_time; an exact value would depend on when
    // the second ticks over.
    const int64_t before = DateTime::now().to_time_t();
    const ResourceObject first = add(src_ / "a.png", 1, &did_exist);
    EXPECT_FALSE(did_exist);
    EXPECT_EQ(first.resource_id.size(), 32u);
    EXPECT_EQ(first.md5_checksum, ToLower(CMD5Checksum::GetMD5(bytes)));
    EXPECT_EQ(first.size, static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(first.media_type, "image/png");
    EXPECT_EQ(first.refer_name, "a.png");
    EXPECT_EQ(first.type_src, 1);
    EXPECT_TRUE(first.local_modified);
    EXPECT_GE(first.create_time, before);
    EXPECT_EQ(first.create_time, first.modify_time);
    EXPECT_EQ(first.thumb_local_url, "");

    // Passes kind 7 on purpose: the new row must still report 1, which shows that the value comes
    // from the row already stored.
    const ResourceObject second = add(src_ / "sub" / "copy of a.png", 7, &did_exist);
    EXPECT_TRUE(did_exist);
    EXPECT_NE(second.resource_id, first.resource_id);
    EXPECT_EQ(second.md5_checksum, first.md5_checksum);
    EXPECT_EQ(second.size, first.size);
    EXPECT_EQ(second.refer_name, "copy of a.png");
    EXPECT_EQ(second.type_src, 1);  // the stored row's kind, not the caller's
    EXPECT_EQ(second.media_type, "image/png");
    EXPECT_EQ(second.remote_url, "");
    EXPECT_EQ(second.usn, 0);

    EXPECT_EQ(names_in(resource_dir()), std::vector<std::string>{stored_name(bytes)});
    EXPECT_EQ(read_file(resource_dir() / stored_name(bytes)), bytes);
    EXPECT_EQ(row_count(), 2u);
    ResourceObject stored;
    ASSERT_TRUE(db_->find_one(second.resource_id, stored));
    // Comparing the JSON forms checks that the returned row matches what was written, not just the
    // fields tested one by one above.
    EXPECT_EQ(stored.to_json(), second.to_json());
}

// Separates what a new row inherits from what it must start afresh. The kind, remote thumbnail and
// duration carry over, while remote_url, usn and content_synced belong to the first row's own sync
// state and are cleared.
TEST_F(RepoResourceTest, RowOfEqualContentCopiesTheFoundRow) {
    write_file(src_ / "a.bin", png_bytes('b'));
    ResourceObject first = add(src_ / "a.bin", 3);
    first.remote_url = "http://remote/a";
    first.usn = 9;
    first.content_synced = true;
    first.thumb_remote_url = "http://remote/thumb";
    first.duration = 12;
    // Written straight to the database so that the next add finds these values when it looks for
    // equal content.
    db_->update(first);

    bool did_exist = false;
    const ResourceObject second = add(src_ / "a.bin", 5, &did_exist);
    EXPECT_TRUE(did_exist);
    EXPECT_EQ(second.type_src, 3);
    EXPECT_EQ(second.thumb_remote_url, "http://remote/thumb");
    EXPECT_EQ(second.duration, 12);
    EXPECT_EQ(second.remote_url, "");
    EXPECT_EQ(second.usn, 0);
    EXPECT_FALSE(second.content_synced);
    EXPECT_TRUE(second.local_modified);
}

// Each bad source has its own code and text, and fails before a row or a stored file is made. The
// caller's row must keep its old contents, which the "untouched" marker shows.
TEST_F(RepoResourceTest, SourceFailuresCarryTheirCodesAndTexts) {
    fs::create_directories(src_ / "folder");
    write_file(src_ / "empty.txt", "");
    const std::string empty_path = (src_ / "empty.txt").string();
    struct Case {
        const char* name;
        std::u16string path;
        int code;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty path", u"", 903042, "错误的参数，文件路径为空"},
        {"missing", wide(src_ / "nothing.png"), 903075, "未找到指定的资源文件"},
        {"folder", wide(src_ / "folder"), 903080, "资源不能是一个目录"},
        {"empty file", wide(src_ / "empty.txt"), 903083, "资源文件" + empty_path + "内容为空。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScopedTraceCapture trace;
        ResourceObject row;
        row.refer_name = "untouched";
        bool did_exist = true;
        EXPECT_FALSE(repo_->create_from_file(c.path, 1, row, did_exist, ""));
        EXPECT_EQ(repo_->status(), (RepoStatus{c.code, c.message}));
        EXPECT_EQ(row.refer_name, "untouched");
        // The empty file is the case whose trace text is checked as well; that text differs from
        // the status message.
        if (c.code == 903083) {
            EXPECT_EQ(trace.text(), "插入资源失败，因为资源文件:" + empty_path + "是空的\n");
        }
    }
    EXPECT_EQ(row_count(), 0u);
    EXPECT_TRUE(names_in(resource_dir()).empty());
}

TEST_F(RepoResourceTest, UnreadableSourceFailsThroughTheEmptyChecksum) {
    const fs::path locked = src_ / "locked.png";
    write_file(locked, png_bytes('c'));
    fs::permissions(locked, fs::perms::none);
    // Permission bits do not stop a process that holds the privilege to bypass them, such as one
    // run as root. If the file can still be opened after this, the test is skipped because the
    // failure cannot be produced.
    ScopedNoReadOverride no_override;
    if (std::ifstream(locked).is_open()) GTEST_SKIP() << "cannot make a file unreadable here";

    ResourceObject row;
    bool did_exist = false;
    EXPECT_FALSE(repo_->create_from_file(wide(locked), 1, row, did_exist, ""));
    // No separate "cannot read" status appears here: the unreadable file has an empty checksum,
    // and the lookup by checksum and size rejects that with code 4.
    // DatabaseFailuresBecomeTheStatus gets the same code by passing an empty checksum directly.
    EXPECT_EQ(repo_->status(),
              (RepoStatus{4, "RESOURCE_DB_ERR_INVALID_PARAM[4]: 无效的参数。"}));
    EXPECT_NE(log().find("XResource::RepoResource::create_from_file发生异常:"
                         "RESOURCE_DB_ERR_INVALID_PARAM[4]: 无效的参数。"),
              std::string::npos);

    std::string type = "untouched";
    int64_t size = -1;
    EXPECT_FALSE(repo_->detect_mime_type_and_size(locked.string(), type, size));
    EXPECT_EQ(repo_->status().code, 903082);
    EXPECT_EQ(repo_->status().message,
              "打开资源文件" + locked.string() + "失败了，错误码：" + std::to_string(EACCES));
    EXPECT_EQ(type, "untouched");
    // The size is filled in even though the call fails, because a file's size can be learned
    // without opening it. Here it changes from -1 to 208 while the type stays as it was.
    EXPECT_EQ(size, static_cast<int64_t>(png_bytes('c').size()));
}

// The row and the file are checked separately. The row still counts as equal content, so did_exist
// is true, yet the missing file has to be restored from the source.
TEST_F(RepoResourceTest, MissingStoredCopyIsCopiedAgain) {
    const std::string bytes = png_bytes('d');
    write_file(src_ / "d.png", bytes);
    add(src_ / "d.png");
    fs::remove(resource_dir() / stored_name(bytes));

    bool did_exist = false;
    add(src_ / "d.png", 1, &did_exist);
    EXPECT_TRUE(did_exist);
    EXPECT_EQ(read_file(resource_dir() / stored_name(bytes)), bytes);
    EXPECT_NE(log().find("但是文件" + (resource_dir() / stored_name(bytes)).string() +
                         "不存在！继续拷贝文件！"),
              std::string::npos);
}

TEST_F(RepoResourceTest, SoftDeletedRowDoesNotCountAsEqualContent) {
    write_file(src_ / "e.png", png_bytes('e'));
    const ResourceObject first = add(src_ / "e.png");
    // With false the row stays in the database, marked as deleted, and the stored file stays too.
    ASSERT_TRUE(repo_->remove(first.resource_id, false));

    bool did_exist = true;
    const ResourceObject second = add(src_ / "e.png", 1, &did_exist);
    // The deleted row is ignored as a match, but the file it left is reused. That is why the flag
    // says new while the log says that copying was skipped.
    EXPECT_FALSE(did_exist);
    EXPECT_NE(second.resource_id, first.resource_id);
    EXPECT_NE(log().find("已经存在！跳过拷贝文件！"), std::string::npos);
    EXPECT_EQ(names_in(resource_dir()).size(), 1u);
}

TEST_F(RepoResourceTest, CopyFailingPartWayLeavesNoStoredFile) {
    // 208 + 200000 = 200208 bytes, well over the 65536-byte limit set below, so the copy starts
    // and then fails in the middle.
    const std::string bytes = png_bytes('f') + std::string(200000, 'x');
    write_file(src_ / "big.png", bytes);
    platform::ScopedTraceCapture trace;
    ResourceObject row;
    bool did_exist = false;
    bool ok = true;
    {
        // The limit lives in its own block so that it is lifted before the database is read and
        // before the second attempt. The result is kept in ok and checked outside for the same
        // reason.
        ScopedFileSizeLimit limit(64 * 1024);
        ASSERT_TRUE(limit.active());
        ok = repo_->create_from_file(wide(src_ / "big.png"), 1, row, did_exist, "");
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(repo_->status(), (RepoStatus{EFBIG, "复制资源文件时发生错误"}));
    EXPECT_TRUE(names_in(resource_dir()).empty());  // no stored name, no temporary left over
    EXPECT_EQ(row_count(), 0u);
    EXPECT_NE(trace.text().find("复制资源文件:" + (src_ / "big.png").string() + " => " +
                                (resource_dir() / stored_name(bytes)).string() + "时发生错误" +
                                std::to_string(EFBIG)),
              std::string::npos);

    // Without the limit the same file goes in whole.
    add(src_ / "big.png");
    EXPECT_EQ(read_file(resource_dir() / stored_name(bytes)), bytes);
}

// The file and thumbnail are written before the row, so a refused row must take them away again.
// Three cases follow: a failing disk write, a refusing trigger, and equal content whose file was
// there before the call.
TEST_F(RepoResourceTest, ARowTheStoreRefusesLeavesNoFileBehind) {
    const std::string thumb_url = "data:image/png;base64," + Base64Encode(png_bytes('T'));
    // A full disk: the copy and the thumbnail fit, the database's journal does not.
    {
        const std::string bytes = png_bytes('g');
        write_file(src_ / "g.png", bytes);
        ResourceObject row;
        bool did_exist = false;
        bool ok = true;
        {
            // The picture and the decoded thumbnail are 208 bytes each and stay under 2048, which
            // moves the failure to the database step after both files have been written.
            ScopedFileSizeLimit full(2048);
            ASSERT_TRUE(full.active());
            ok = repo_->create_from_file(wide(src_ / "g.png"), 1, row, did_exist, thumb_url);
        }
        EXPECT_FALSE(ok);
        EXPECT_NE(repo_->status().code, 0);
        EXPECT_EQ(row_count(), 0u);
        EXPECT_TRUE(names_in(resource_dir()).empty());
        EXPECT_TRUE(names_in(thumb_dir()).empty());
    }
    // Refused by the store itself: an SVG gets no copy either.
    db_->connection().execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON resource BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END");
    {
        write_file(src_ / "s.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
        ResourceObject row;
        bool did_exist = false;
        EXPECT_FALSE(repo_->create_from_file(wide(src_ / "s.svg"), 1, row, did_exist, thumb_url));
        EXPECT_NE(repo_->status().message.find("refused"), std::string::npos);
        EXPECT_NE(log().find("XResource::RepoResource::create_from_file发生异常:"), std::string::npos);
        EXPECT_EQ(row_count(), 0u);
        EXPECT_TRUE(names_in(resource_dir()).empty());
        EXPECT_TRUE(names_in(thumb_dir()).empty());
    }
    // Equal content: the stored copy belongs to the row that has it and stays.
    db_->connection().execute("DROP TRIGGER refuse");
    const std::string bytes = png_bytes('h');
    write_file(src_ / "h.png", bytes);
    add(src_ / "h.png");
    db_->connection().execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON resource BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END");
    ResourceObject row;
    bool did_exist = false;
    EXPECT_FALSE(repo_->create_from_file(wide(src_ / "h.png"), 1, row, did_exist, thumb_url));
    EXPECT_EQ(row_count(), 1u);
    // Deleting the file here would break the first row, so clean-up may remove just what this call
    // created: the new thumbnail goes and the older copy stays.
    EXPECT_EQ(read_file(resource_dir() / stored_name(bytes)), bytes);
    EXPECT_TRUE(names_in(thumb_dir()).empty());
}

// These names contain quotes or equal the names of row fields, so they would come back changed if
// they were pasted into SQL or JSON without care. The contents are plain text, and "it's.png" is
// still text/plain: the extension does not override what the bytes show.
TEST_F(RepoResourceTest, FileNamesAreStoredAsGiven) {
    for (const std::string name : {"size", "say \"hi\".txt", "refer_name", "it's.png"}) {
        SCOPED_TRACE(name);
        write_file(src_ / name, "content of " + name);
        const ResourceObject row = add(src_ / name);
        ResourceObject stored;
        ASSERT_TRUE(repo_->find_one(row.resource_id, stored));
        EXPECT_EQ(stored.refer_name, name);
        EXPECT_EQ(stored.media_type, "text/plain");
    }
}

TEST_F(RepoResourceTest, NonAsciiNamesAndFolders) {
    // Declared before the local database and repository, so it is destroyed after them and the
    // folder outlasts its users.
    kesto::test::TempDir other;
    const fs::path root = other.path() / "我的 数据";
    // Must come before the two constructors below, which ask for the data folder again. The
    // fixture's own repository was built earlier with the previous folder.
    AppConfig::instance().set_user_data_dir(root.string());
    auto db = std::make_shared<ResourceDB>(kesto::test::user_data_dir(), "用户");
    RepoResource repo(kesto::test::user_data_dir(), "用户", db);
    EXPECT_EQ(repo.user_id_copy(), "用户");

    const std::string bytes = png_bytes('h');
    const fs::path source = src_ / "图片 文件夹" / "照片 一.png";
    write_file(source, bytes);
    const std::string thumb = png_bytes('t');
    ResourceObject row;
    bool did_exist = false;
    ASSERT_TRUE(repo.create_from_file(wide(source), 1, row, did_exist,
                                      "data:image/png;base64," + Base64Encode(thumb)));
    EXPECT_EQ(row.refer_name, "照片 一.png");
    // Spells out the folder layout by hand instead of asking resource_dir(), so a change of layout
    // fails here.
    const fs::path stored = root / "用户" / "note-data" / "resource" / stored_name(bytes);
    EXPECT_EQ(read_file(stored), bytes);
    const fs::path thumb_file =
        root / "用户" / "note-data" / "thumb" / (stored_name(thumb) + ".png");
    EXPECT_EQ(row.thumb_local_url, thumb_file.string());
    EXPECT_EQ(read_file(thumb_file), thumb);

    std::string type;
    int64_t size = 0;
    EXPECT_TRUE(repo.detect_mime_type_and_size(source.string(), type, size));
    // This call gives the short form "png", while the one below, working from the stored row,
    // replaces it with the full "image/png".
    EXPECT_EQ(type, "png");
    EXPECT_EQ(size, static_cast<int64_t>(bytes.size()));
    EXPECT_TRUE(repo.detect_mime_type_and_save(row.resource_id, "", type));
    EXPECT_EQ(type, "image/png");
}

TEST_F(RepoResourceTest, ThumbnailsFromDataUrls) {
    const std::string thumb = png_bytes('T');
    const std::string url = "data:image/png;base64," + Base64Encode(thumb);
    // Thumbnails are named like resources, from the decoded bytes rather than the base64 text,
    // with ".png" added. Two data URLs with the same picture therefore share one file.
    const fs::path thumb_file = thumb_dir() / (stored_name(thumb) + ".png");

    write_file(src_ / "i.png", png_bytes('i'));
    const ResourceObject first = add(src_ / "i.png", 1, nullptr, url);
    EXPECT_EQ(first.thumb_local_url, thumb_file.string());
    EXPECT_EQ(read_file(thumb_file), thumb);
    EXPECT_EQ(names_in(thumb_dir()), std::vector<std::string>{thumb_file.filename().string()});

    // Equal content whose row has a usable thumbnail keeps it.
    const ResourceObject second = add(src_ / "i.png", 1, nullptr, "data:x;base64,AAAA");
    EXPECT_EQ(second.thumb_local_url, thumb_file.string());

    // Another file with the same thumbnail: the same thumbnail file, no temporary left.
    write_file(src_ / "j.png", png_bytes('j'));
    const ResourceObject third = add(src_ / "j.png", 1, nullptr, url);
    EXPECT_EQ(third.thumb_local_url, thumb_file.string());
    EXPECT_EQ(names_in(thumb_dir()).size(), 1u);

    // Text that is no data URL gives no thumbnail; the file is added all the same.
    write_file(src_ / "k.png", png_bytes('k'));
    const ResourceObject fourth = add(src_ / "k.png", 1, nullptr, "not a data url");
    EXPECT_EQ(fourth.thumb_local_url, "");

    // Equal content without a thumbnail gets the one sent along now.
    const ResourceObject fifth = add(src_ / "k.png", 1, nullptr, url);
    EXPECT_EQ(fifth.thumb_local_url, thumb_file.string());
}

// The temporary path must be unused. When a file is already there the call fails, leaving both
// that file and the output string alone; the data itself is valid base64 for "ABC".
TEST_F(RepoResourceTest, SaveThumbnailRefusesAnExistingTemporaryPath) {
    const std::string temp = (thumb_dir() / "taken").string();
    write_file(temp, "occupied");
    std::string out = "untouched";
    EXPECT_FALSE(repo_->save_thumbnail(temp, "data:;base64,QUJD", out));
    EXPECT_EQ(out, "untouched");
    EXPECT_EQ(read_file(temp), "occupied");
}

TEST_F(RepoResourceTest, SvgPicturesGetASecondCopy) {
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";
    // Pads the picture to exactly 600 bytes. The opening text has 102 and "</svg>" has 6, so 492
    // spaces go between them.
    svg += std::string(600 - svg.size() - 6, ' ') + "</svg>";
    ASSERT_EQ(svg.size(), 600u);
    write_file(src_ / "pic.svg", svg);

    const ResourceObject row = add(src_ / "pic.svg");
    EXPECT_EQ(row.media_type, "image/svg+xml");
    const fs::path stored = resource_dir() / stored_name(svg);
    // The stored name has no extension, so the second copy is that full name with ".svg" appended.
    EXPECT_EQ(read_file(fs::path(stored.string() + ".svg")), svg);

    // Equal content re-makes a lost second copy.
    fs::remove(stored.string() + ".svg");
    add(src_ / "pic.svg");
    EXPECT_EQ(read_file(fs::path(stored.string() + ".svg")), svg);
}

TEST_F(RepoResourceTest, SniffedTypesAreRefinedByExtension) {
    // The length is given because the bytes contain a zero. Built from the bare literal, the
    // string would stop there after 10 bytes.
    const std::string asf("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    struct Case {
        const char* file;
        std::string bytes;
        const char* type;
    };
    // The padding lengths differ on purpose. With equal bytes, a later file would match an earlier
    // row and start from a copy of it, and its own extension would not be tested. The first two
    // files are 56 and 57 bytes, the three ".RMF" ones 44, 45 and 46. The upper-case ".WMV" also
    // shows that letter case does not matter.
    const std::vector<Case> cases = {
        {"clip.WMV", asf + std::string(40, '\0'), "video/x-ms-wma"},
        {"song.wma", asf + std::string(41, '\0'), "audio/x-ms-wma"},
        {"movie.rmvb", ".RMF" + std::string(40, '\0'), "video/x-pn-realaudio"},
        {"movie.rm", ".RMF" + std::string(41, '\0'), "video/x-pn-realaudio"},
        {"song.ra", ".RMF" + std::string(42, '\0'), "audio/x-pn-realaudio"},
        {"notes.txt", std::string(100, 'n'), "text/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        write_file(src_ / c.file, c.bytes);
        EXPECT_EQ(add(src_ / c.file).media_type, c.type);
    }
}

// Follows one row through its life: lookup, single-column updates, a full save, soft removal and
// real removal. The steps build on each other, so their order matters.
TEST_F(RepoResourceTest, RowOperations) {
    write_file(src_ / "r.png", png_bytes('r'));
    const ResourceObject row = add(src_ / "r.png");

    ResourceObject found;
    found.refer_name = "untouched";
    EXPECT_FALSE(repo_->find_one("no such id", found));
    // Finding no row returns false but is not an error: the status stays at its default and the
    // output row is not touched. Callers need the status to tell this from a failure.
    EXPECT_EQ(repo_->status(), RepoStatus{});
    EXPECT_EQ(found.refer_name, "untouched");

    EXPECT_TRUE(repo_->update_duration(row.resource_id, 30));
    EXPECT_TRUE(repo_->update_content_pulling(row.resource_id, true));
    EXPECT_TRUE(repo_->update_content_pushing(row.resource_id, true));
    // The quotes inside the value must survive the trip to the database and back.
    EXPECT_TRUE(repo_->update_col_data(row.resource_id, "remote_url", "http://x/\"q\""));
    ASSERT_TRUE(repo_->find_one(row.resource_id, found));
    EXPECT_EQ(found.duration, 30);
    EXPECT_TRUE(found.content_pulling);
    EXPECT_EQ(found.remote_url, "http://x/\"q\"");
    // Clears both transfer flags that were set above, while the row itself stays.
    EXPECT_TRUE(repo_->reset_all_resources_status());
    ASSERT_TRUE(repo_->find_one(row.resource_id, found));
    EXPECT_FALSE(found.content_pulling);
    EXPECT_FALSE(found.content_pushing);

    found.usn = 8;
    EXPECT_TRUE(repo_->save(found));
    std::vector<ResourceObject> list;
    EXPECT_TRUE(repo_->resource_find_all_with_md5_and_size(row.md5_checksum, row.size, list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].usn, 8);

    list.clear();
    EXPECT_TRUE(repo_->find_all_modified(list));
    EXPECT_EQ(list.size(), 1u);

    // Removal keeps the stored copy in both forms.
    EXPECT_TRUE(repo_->remove(row.resource_id, false));
    ASSERT_TRUE(repo_->find_one(row.resource_id, found));
    // After a soft removal find_one still returns the row, so callers must look at the deleted
    // flag themselves. It takes the call with true to make the lookup fail.
    EXPECT_TRUE(found.deleted);
    EXPECT_TRUE(repo_->remove(row.resource_id, true));
    EXPECT_FALSE(repo_->find_one(row.resource_id, found));
    EXPECT_TRUE(fs::exists(resource_dir() / (row.md5_checksum + std::to_string(row.size))));
    list.clear();
    EXPECT_TRUE(repo_->find_all(list));
    EXPECT_TRUE(list.empty());
}

// Errors raised in the database must not escape as exceptions. Each call returns false, sets the
// status, and logs a line with the method's own name and the same message. Empty ids and an empty
// checksum are the simplest way to trigger them.
TEST_F(RepoResourceTest, DatabaseFailuresBecomeTheStatus) {
    struct Case {
        const char* function;
        std::function<bool()> call;
        int code;
    };
    ResourceObject row;
    std::vector<ResourceObject> rows;
    const std::vector<Case> cases = {
        {"find_one", [&] { return repo_->find_one("", row); }, 3},
        {"save", [&] { return repo_->save(ResourceObject()); }, 3},
        {"update_col_data", [&] { return repo_->update_col_data("", "usn", "1"); }, 3},
        {"update_content_pulling", [&] { return repo_->update_content_pulling("", true); }, 3},
        {"update_content_pushing", [&] { return repo_->update_content_pushing("", true); }, 3},
        {"update_duration", [&] { return repo_->update_duration("", 3); }, 3},
        {"remove", [&] { return repo_->remove("", true); }, 4},
        {"resource_find_all_with_md5_and_size",
         [&] { return repo_->resource_find_all_with_md5_and_size("", 1, rows); }, 4},
    };
    // The calls run in order on one repository, so each check also shows that the status was
    // replaced when the code changes, as from 3 to 4 at "remove".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_FALSE(c.call());
        EXPECT_EQ(repo_->status().code, c.code);
        const std::string message = repo_->status().message;
        EXPECT_NE(log().find(std::string("XResource::RepoResource::") + c.function +
                             "发生异常:" + message),
                  std::string::npos);
    }
    // A statement SQLite refuses.
    EXPECT_FALSE(repo_->update_col_data("x", "no_such_column", "1"));
    EXPECT_EQ(repo_->status().code, 1);
    EXPECT_NE(repo_->status().message.find("no_such_column"), std::string::npos);
}

TEST_F(RepoResourceTest, SvgCopyNeverOverwrites) {
    const fs::path stored = resource_dir() / "abc";
    write_file(stored, "new");
    write_file(stored.string() + ".svg", "old");
    // Returns true although nothing was copied, because an existing second copy is left as it is.
    // True therefore does not mean that the copy was made now.
    EXPECT_TRUE(RepoResource::make_svg_copy(wide(stored), false));
    EXPECT_EQ(read_file(stored.string() + ".svg"), "old");

    // The folders above the path are made even when there is nothing to copy.
    const fs::path nowhere = resource_dir() / "new folder" / "x";
    // A missing source is no failure either, and no empty ".svg" file may appear for it.
    EXPECT_TRUE(RepoResource::make_svg_copy(wide(nowhere), false));
    EXPECT_TRUE(fs::is_directory(nowhere.parent_path()));
    EXPECT_FALSE(fs::exists(nowhere.string() + ".svg"));
}

// Deferred mode is for a file that arrives later: the call returns at once and a task on thread 0
// keeps checking for it after each delay. The test clock moves the 20 ms steps forward without
// waiting for them.
TEST_F(RepoResourceTest, DeferredSvgCopyWaitsForTheFile) {
    EXPECT_EQ(RepoResource::svg_copy_delay(), vbase::TimeDelta::OfSeconds(5));
    const vbase::TimeDelta delay = vbase::TimeDelta::OfMilliseconds(20);
    RepoResource::set_svg_copy_delay_for_testing(delay);
    // Declared outside the block below, so the clock outlives the thread that runs the delayed
    // task.
    vbase::TestTickClock clock;
    {
        ThreadZero ui;
        ASSERT_TRUE(ui.Start());
        const fs::path stored = resource_dir() / "late" / "0123svg";
        EXPECT_TRUE(RepoResource::make_svg_copy(wide(stored), true));
        EXPECT_TRUE(fs::is_directory(stored.parent_path()));

        // Several checks find nothing yet.
        for (int check = 0; check < 3; ++check) {
            // Three rounds cover 60 ms of test time. Letting thread 0 catch up after each step
            // makes the check run before the clock moves again, so the task has to schedule itself
            // anew.
            clock.Advance(delay);
            kesto::test::CatchUpThread0();
        }
        EXPECT_FALSE(fs::exists(stored.string() + ".svg"));

        // The repository may be gone by now: the task needs only the path.
        repo_.reset();
        // Arrives whole, as a finished download does (renamed over its name).
        write_file(stored.string() + ".part", "<svg/>");
        // A rename puts the full file in place in one step, so the check cannot find the name with
        // half of the content behind it.
        fs::rename(stored.string() + ".part", stored);
        clock.Advance(delay);
        EXPECT_TRUE(wait_for([&] { return fs::exists(stored.string() + ".svg"); }));
        // The name can appear before its bytes are written, so the content is waited for as well
        // and not read just once.
        EXPECT_TRUE(wait_for([&] { return read_file(stored.string() + ".svg") == "<svg/>"; }));
    }
    // The delay is set through a static method and outlives this test, so the 5 seconds checked at
    // the start are put back.
    RepoResource::set_svg_copy_delay_for_testing(vbase::TimeDelta::OfSeconds(5));
}

}  // namespace
}  // namespace XResource
