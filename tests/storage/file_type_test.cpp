/*
 * Pins down how a file's type is decided from its leading bytes, its name and its sniffed media
 * type. The first two tests call detect_image_type and refine_media_type directly with tables of
 * hits and near misses. The fixture then runs the repository's operations on local files and on
 * stored attachments, where those rules show up combined. The expected strings are exact,
 * including the mix of short names such as "png" and full media types such as "image/gif". Failure
 * cases also check the repository status and that outputs keep their earlier values.
 */
#include "storage/file_type.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/config/app_config.h"
#include "base/logger.h"
#include "base/md5.h"
#include "base/string_helpers.h"
#include "base/text_conv.h"
#include "storage/repo_resource.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Takes ints because a value such as 0xFF in a list of char would be a narrowing error where char
// is signed. Zero bytes are kept, whereas a string built from a plain literal would end at the
// first one.
std::string bytes_of(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

using kesto::test::read_file;
using kesto::test::write_file;

// Has both the XML declaration and an svg element with xmlns, so it meets the signature check of
// detect_image_type as well as the text/plain rule of refine_media_type.
const std::string kSvgText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"></svg>\n";

TEST(DetectImageTypeTest, SignaturesOfTheFirst32Bytes) {
    kesto::test::TempDir dir;
    // Fills bytes 4 to 7 of a RIFF file, which puts the format name at byte 8. That is where
    // "WEBP" has to stand: the same word at byte 0 gives "Unknown".
    const std::string riff_size = bytes_of({0x24, 0x08, 0x00, 0x00});
    struct Case {
        const char* name;
        std::string bytes;
        const char* answer;
        bool is_picture;
    };
    // Most hits have a near miss beside them: an icon with image count 1 against count 2, GIF89a
    // against GIF87a, WEBP against WAVE and AVI. Loosening a signature makes one of the "Unknown"
    // rows fail.
    const std::vector<Case> cases = {
        {"png", "\x89PNG\r\n\x1a\n" + std::string(100, 'x'), "png", true},
        {"jpeg", bytes_of({0xFF, 0xD8, 0xFF, 0xE0}) + "JFIF", "JPEG", true},
        {"ico", bytes_of({0, 0, 1, 0, 1, 0, 0, 0, 0x10, 0x10}), "ico", true},
        {"two-image ico", bytes_of({0, 0, 1, 0, 2, 0, 0, 0}), "Unknown", false},
        {"bmp of two bytes", "BM", "bmp", true},
        {"gif89a", "GIF89a" + std::string(10, '\0'), "gif", true},
        {"gif87a is not", "GIF87a" + std::string(10, '\0'), "Unknown", false},
        {"webp", "RIFF" + riff_size + "WEBPVP8 ", "webp", true},
        {"wav is not webp", "RIFF" + riff_size + "WAVEfmt ", "Unknown", false},
        {"avi is not webp", "RIFF" + riff_size + "AVI LIST", "Unknown", false},
        {"WEBP at the start is not webp", "WEBPVP8 " + std::string(8, '\0'), "Unknown", false},
        {"xml declaration", "<?xml version=\"1.0\"?><rss/>", "svg", true},
        {"svg with xmlns", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "svg", true},
        {"svg with version", "<svg version=\"1.1\"/>", "svg", true},
        {"svg with width first", "<svg width=\"1\"/>", "Unknown", false},
        {"tiff little-endian", "II*" + std::string(1, '\0'), "tiff", true},
        {"tiff big-endian", bytes_of({'M', 'M', 0, '*'}), "tiff", true},
        {"text", "hello world", "Unknown", false},
        {"empty", "", "Unknown", false},
        {"svg with a byte-order mark", "\xEF\xBB\xBF" + kSvgText, "Unknown", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The names f0, f1 and so on have no extension, so only the contents can decide the
        // answer.
        const fs::path path = dir / ("f" + std::to_string(n++));
        write_file(path, c.bytes);
        // Starts as the opposite of the expected flag, so the check fails if the function leaves
        // it unwritten.
        bool is_picture = !c.is_picture;
        EXPECT_EQ(detect_image_type(path.string(), is_picture), c.answer);
        EXPECT_EQ(is_picture, c.is_picture);
    }
    // Starts as true to show that a file that can't be read clears the flag and doesn't just leave
    // it alone.
    bool is_picture = true;
    EXPECT_EQ(detect_image_type((dir / "missing").string(), is_picture), "Unknown");
    EXPECT_FALSE(is_picture);
}

TEST(RefineMediaTypeTest, ExtensionAndSvgRules) {
    struct Case {
        const char* type;
        const char* path;
        // The start of the file's contents. It is empty in the rows where only the extension
        // matters.
        std::string head;
        const char* refined;
    };
    // The extension rows turn two audio types into video, ignoring case, and leave video/mp4
    // alone. The contents matter only for text/plain, and then both a lower-case XML declaration
    // and an svg element are needed: svg without the declaration, or the declaration followed by
    // html, stays text/plain.
    const std::vector<Case> cases = {
        {"audio/x-ms-wma", "/m/clip.WMV", "", "video/x-ms-wma"},
        {"audio/x-ms-wma", "/m/clip.wmv", "", "video/x-ms-wma"},
        {"audio/x-ms-wma", "/m/song.wma", "", "audio/x-ms-wma"},
        {"audio/x-pn-realaudio", "/m/movie.rmvb", "", "video/x-pn-realaudio"},
        {"audio/x-pn-realaudio", "/m/movie.RM", "", "video/x-pn-realaudio"},
        {"audio/x-pn-realaudio", "/m/song.ra", "", "audio/x-pn-realaudio"},
        {"video/mp4", "/m/clip.wmv", "", "video/mp4"},
        // The extension is taken after the last "." of the whole path.
        {"audio/x-ms-wma", "/m.wmv/clip", "", "audio/x-ms-wma"},
        {"text/plain", "/p/a.txt", kSvgText, "image/svg+xml"},
        {"text/plain", "/p/a.txt", "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org\"/>",
         "image/svg+xml"},
        {"text/plain", "/p/a.txt", "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org\"/>",
         "text/plain"},
        {"text/plain", "/p/a.txt", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "text/plain"},
        {"text/plain", "/p/a.txt", "<?XML VERSION=\"1.0\"?><svg xmlns=\"http://www.w3.org\"/>",
         "text/plain"},
        {"application/octet-stream", "/p/a.svg", kSvgText, "application/octet-stream"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.path);
        EXPECT_EQ(refine_media_type(c.type, c.path, c.head), c.refined);
    }
}

// The repository's two type operations.
class DetectTypeTest : public ::testing::Test {
protected:
    // The data folder is set before the database and repository are created, and the logger is
    // reset before it gets its new file, so that log() reads only from this test's folder.
    DetectTypeTest() {
        AppConfig::instance().set_user_data_dir(data_.str());
        Logger::instance().reset_for_testing();
        Logger::instance().setLogFileName((data_ / "commonlog.txt").string());
        db_ = std::make_shared<XResource::ResourceDB>("5");
        repo_ = std::make_unique<XResource::RepoResource>("5", db_);
    }
    ~DetectTypeTest() override {
        // The repository shares the database, so it goes first. All this runs before the members
        // are destroyed, data_ among them, so the repository and database are released while their
        // folder object still exists.
        repo_.reset();
        db_.reset();
        Logger::instance().reset_for_testing();
    }

    std::string log() const { return read_file(data_ / "commonlog.txt"); }

    XResource::ResourceObject add(const fs::path& file) {
        XResource::ResourceObject row;
        bool did_exist = false;
        // A fatal ASSERT needs a function returning void, so a failed creation is only recorded
        // here and the caller gets the row as it stands.
        EXPECT_TRUE(
            repo_->create_from_file(Utf8ToWide(file.string()), 1, row, did_exist, ""));
        return row;
    }

    kesto::test::TempDir data_;
    kesto::test::TempDir src_;
    std::shared_ptr<XResource::ResourceDB> db_;
    std::unique_ptr<XResource::RepoResource> repo_;
};

TEST_F(DetectTypeTest, TypeAndSizeOfLocalFiles) {
    // The length is given because byte 10 is zero: without it the string would end after 10 of its
    // 16 bytes.
    const std::string asf(
        "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    struct Case {
        const char* file;
        std::string bytes;
        const char* type;
    };
    // Files that detect_image_type recognises report its short name, as a.png and plain.svg do.
    // GIF87a and an SVG behind a byte-order mark are "Unknown" to it and get full media types
    // here. clip.WMV ends as video/x-ms-wma, the type that the extension rule makes of
    // audio/x-ms-wma.
    const std::vector<Case> cases = {
        {"a.png", "\x89PNG\r\n\x1a\n" + std::string(50, 'p'), "png"},
        {"a.jpg", bytes_of({0xFF, 0xD8, 0xFF, 0xE1}) + std::string(50, '\0'), "JPEG"},
        {"old.gif", "GIF87a" + std::string(50, '\0'), "image/gif"},
        {"sound.wav", "RIFF" + bytes_of({1, 2, 0, 0}) + "WAVEfmt " + std::string(40, '\0'),
         "audio/wav"},
        {"a.txt", std::string(100, 'a'), "text/plain"},
        {"bom.svg", "\xEF\xBB\xBF" + kSvgText, "image/svg+xml"},
        {"plain.svg", kSvgText, "svg"},
        {"clip.WMV", asf + std::string(40, '\0'), "video/x-ms-wma"},
        {"报告.docx", bytes_of({0x50, 0x4B, 3, 4, 0x14, 0, 6, 0}) + std::string(40, '\0'),
         "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = src_ / "目录" / c.file;
        write_file(path, c.bytes);
        std::string type;
        // -1 can't be a real size, so the comparison below proves that it was written. For a.png
        // it is 8 signature bytes plus 50, thus 58.
        int64_t size = -1;
        EXPECT_TRUE(repo_->detect_mime_type_and_size(path.string(), type, size));
        EXPECT_EQ(repo_->status(), RepoStatus{});
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, static_cast<int64_t>(c.bytes.size()));
    }
}

// The .png name doesn't help a file that isn't there: the call fails with ENOENT, and neither the
// type nor the size is overwritten.
TEST_F(DetectTypeTest, MissingLocalFileFailsOnItsSize) {
    std::string type = "untouched";
    int64_t size = 77;
    EXPECT_FALSE(repo_->detect_mime_type_and_size((src_ / "gone.png").string(), type, size));
    EXPECT_EQ(repo_->status(), (RepoStatus{ENOENT, "获取文件大小时发生错误"}));
    EXPECT_EQ(type, "untouched");
    EXPECT_EQ(size, 77);
}

TEST_F(DetectTypeTest, TypeOfStoredAttachments) {
    // These eight bytes open the compound file format that older Office documents share, so the
    // contents alone can't tell a spreadsheet from another document and the name has to decide.
    write_file(src_ / "doc.bin", bytes_of({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}) +
                                     std::string(100, '\0'));
    const XResource::ResourceObject doc = add(src_ / "doc.bin");
    EXPECT_EQ(doc.media_type, "application/octet-stream");

    std::string type;
    EXPECT_TRUE(repo_->detect_mime_type_and_save(doc.resource_id, "", type));
    EXPECT_EQ(type, "application/octet-stream");  // the row's name has no Office extension
    // An upper-case extension counts as well. The name is an argument of this call only, and the
    // stored row is compared with its first state at the end.
    EXPECT_TRUE(repo_->detect_mime_type_and_save(doc.resource_id, "Report.XLS", type));
    EXPECT_EQ(type, "application/vnd.ms-excel");  // the given name is used
    EXPECT_EQ(repo_->status(), RepoStatus{});

    // No refinement and the sniffer's own flag: a short text is not settled, status stays OK.
    write_file(src_ / "clip.wmv", std::string(100, 'w'));
    const XResource::ResourceObject text = add(src_ / "clip.wmv");
    // Cleared so that the text/plain below must come from this call and not from the one before.
    type.clear();
    // False doesn't mean an error here: the type is filled in and the status is OK. A caller has
    // to read the return value, the type and the status together.
    EXPECT_FALSE(repo_->detect_mime_type_and_save(text.resource_id, "", type));
    EXPECT_EQ(type, "text/plain");
    EXPECT_EQ(repo_->status(), RepoStatus{});

    // Nothing changed in the rows.
    XResource::ResourceObject row;
    // This is the row to compare, since its last detection gave application/vnd.ms-excel while it
    // was stored as application/octet-stream.
    ASSERT_TRUE(repo_->find_one(doc.resource_id, row));
    EXPECT_EQ(row.to_json(), doc.to_json());
}

TEST_F(DetectTypeTest, StoredAttachmentFailures) {
    // The same variable passes through all the failing calls and is checked once at the end, so
    // none of them may write to it.
    std::string type = "untouched";
    EXPECT_FALSE(repo_->detect_mime_type_and_save("no such id", "", type));
    EXPECT_EQ(repo_->status(), (RepoStatus{903081, "此ID对应的资源对象不存在。"}));

    // The empty id fails its read first (logged), then counts as missing.
    EXPECT_FALSE(repo_->detect_mime_type_and_save("", "", type));
    EXPECT_EQ(repo_->status(), (RepoStatus{903081, "此ID对应的资源对象不存在。"}));
    // The status shows only that the object is missing, so the log is the one place where the
    // failed read of the empty id can be seen.
    EXPECT_NE(log().find("XResource::RepoResource::detect_mime_type_and_save发生异常:"
                         "RESOURCE_DB_ERR_INVALID_DATA[3]: 无效的资源对象。"),
              std::string::npos);

    const std::string bytes = "\x89PNG\r\n\x1a\n" + std::string(60, 'q');
    write_file(src_ / "q.png", bytes);
    const XResource::ResourceObject row = add(src_ / "q.png");
    // A stored file is named by its checksum followed directly by its decimal size. The 8
    // signature bytes and 60 more make 68, so this name ends in 68.
    const fs::path stored = fs::path(repo_->resource_dir()) /
                            (row.md5_checksum + std::to_string(row.size));
    // Confirms that the path built above is the real one. Otherwise removing it would prove
    // nothing about a missing file.
    ASSERT_EQ(read_file(stored), bytes);
    fs::remove(stored);
    EXPECT_FALSE(repo_->detect_mime_type_and_save(row.resource_id, "", type));
    EXPECT_EQ(repo_->status(),
              (RepoStatus{903082, "无法打开资源文件" + stored.string() +
                                      "查看它的mime类型，因为文件不存在。"}));

    // The row and the file both exist again, but the file has no bytes. That is a failure with its
    // own code, 903083, apart from 903082 for a missing file and 903081 for a missing row.
    write_file(stored, "");
    EXPECT_FALSE(repo_->detect_mime_type_and_save(row.resource_id, "", type));
    EXPECT_EQ(repo_->status(), (RepoStatus{903083, "资源文件" + stored.string() + "内容为空。"}));
    EXPECT_EQ(type, "untouched");
}

}  // namespace
