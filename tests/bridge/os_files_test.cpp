// The system group's registration and its file functions, through the harness on real files in
// a temporary folder.

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/sys_util.h"
#include "bridge/os_group.h"
#include "bridge/styled_text.h"
#include "tests/bridge/harness.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using kesto::test::read_file;
using kesto::test::TempDir;
using kesto::test::write_file;

// Turns any text into a JSON string literal, so that paths holding quotes, backslashes or a zero
// byte can be put into a parameter text unharmed.
std::string quoted(const std::string& text) {
    std::string out;
    bridge::StyledText::AppendQuoted(out, text);
    return out;
}

using bridge_test::parse;

// LastErrorText is given only the operation, so the code reaches it through errno, which must be
// set directly before the call. Errno stays changed afterwards.
std::string errno_text(int code, const char* operation) {
    errno = code;
    return LastErrorText(operation);
}

// Googletest builds a new fixture for each test, so every test has its own harness and its own
// empty folder, and no files carry over between tests.
class OsFilesTest : public ::testing::Test {
protected:
    // Checks the reply count on every call, so the tests need not repeat it. Savethumbnail is
    // expected to stay silent; a call where it does reply has to go to h_.call directly.
    CallResult call(const std::string& name, const std::string& params) {
        CallResult r = h_.call(name, params);
        EXPECT_EQ(r.reply_count, name == "os_js_register_savethumbnail" ? 0 : 1) << name;
        return r;
    }
    // A path function's call with the path as a JSON string.
    CallResult on(const std::string& name, const fs::path& path) {
        return call(name, quoted(path.string()));
    }
    // A file system failure shows in three places that must agree: a false flag, the errno value
    // in ec, and a desc equal to the text built here for the same code and operation. The
    // operation string is therefore part of the expected output.
    void expect_errno(const CallResult& r, int code, const char* operation) {
        EXPECT_FALSE(r.flag) << r.text;
        EXPECT_EQ(r.json["ec"].asInt(), code) << r.text;
        EXPECT_EQ(r.json["desc"].asString(), errno_text(code, operation)) << r.text;
    }

    BridgeHarness h_{{bridge::RegisterOsFunctions}};
    TempDir dir_;
};

// Checks the order of the rows, the loop each is bound to, the trace line, and the thread that
// answers. The place numbers are not compared with real positions, only with each other.
TEST_F(OsFilesTest, RowsSitAtTheirPlacesOnTheirLoopsAndTraceFirst) {
    // The group's rows among the system group's 43, by their place in the full list.
    const std::vector<std::pair<int, std::string>> places = {
        {1, "os_delete_temp_file"},        {7, "os_js_register_savethumbnail"},
        {11, "os_file_remove"},            {12, "os_file_stat"},
        {13, "os_md5_of_file"},            {14, "utils_sha1_of_text"},
        {15, "utils_make_sign_text"},      {16, "utils_kesto_aes_encrypt_text"},
        {17, "utils_kesto_aes_decrypt_text"}, {18, "xutils_get_device_code"},
        {19, "xutils_get_app_version"},    {20, "xutils_get_appid"},
        {21, "xutils_get_channel"},        {22, "xutils_get_access_token"},
        {29, "os_file_exist"},             {30, "os_file_copy"},
        {42, "xutils_add_statistics"},     {43, "xutils_do_post_statistics"},
    };
    // Rows of other functions sit between them; these keep their order.
    std::vector<std::string> names;
    // Keeps the registration order while dropping rows that are not in the table.
    for (const std::string& name : h_.names())
        if (std::any_of(places.begin(), places.end(), [&](const auto& p) { return p.second == name; }))
            names.push_back(name);
    // A missing or doubly registered row changes the count. This has to be an ASSERT, because the
    // loop below indexes names by the size of places.
    ASSERT_EQ(names.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(names[i], places[i].second);
        // Guards the table itself: its numbers must rise, or the order compared above would not be
        // the order of the places.
        if (i > 0) {
            EXPECT_LT(places[i - 1].first, places[i].first);
        }
    }
    const auto rows = bridge::OsFunctionRows();
    for (const bridge::Row& row : rows) {
        const std::string name = row.name;
        if (std::none_of(places.begin(), places.end(), [&](const auto& p) { return p.second == name; })) continue;
        // Compared as a boolean against the row's loop, so the check fails both ways: when a
        // listed row is not on the task thread, and when any other row of the table is.
        const bool worker = name == "os_file_remove" || name == "os_file_stat" ||
                            name == "os_md5_of_file" || name == "os_file_exist" ||
                            name == "os_file_copy" || name == "xutils_add_statistics" ||
                            name == "xutils_do_post_statistics";
        EXPECT_EQ(row.loop == bridge::Loop::kOsTaskThread, worker) << name;
    }
    // Every call writes its line before anything else, refused ones included.
    for (const char* name : {"os_file_stat", "utils_sha1_of_text", "xutils_get_appid"}) {
        // The text looked for is, for example, ",os_file_stat,not json": the raw parameters must
        // be in the trace even though they do not parse.
        CallResult r = call(name, "not json");
        EXPECT_NE(r.trace.find(std::string(",") + name + ",not json"), std::string::npos) << name;
    }
    // The worker rows run on "osTaskThread" and answer on thread 0; the others stay on thread 0.
    write_file(dir_ / "f", "abc");
    CallResult stat = on("os_file_stat", dir_ / "f");
    EXPECT_EQ(stat.loops_used["osTaskThread"], 1);
    EXPECT_EQ(stat.reply_thread, "ui");
    CallResult sha = call("utils_sha1_of_text", "{}");
    // Uses count() because the index operator would add an entry for a loop that was not used.
    EXPECT_EQ(sha.loops_used.count("osTaskThread"), 0u);
    EXPECT_EQ(sha.reply_thread, "ui");
}

TEST_F(OsFilesTest, DeleteTempFile) {
    EXPECT_EQ(call("os_delete_temp_file", "{}").text,
              "{\n   \"info\" : \"\\u6587\\u4ef6\\u4e0d\\u5b58\\u5728\",\n   \"res\" : false\n}\n");
    CallResult missing = call("os_delete_temp_file", R"({"path":")" + (dir_ / "none").string() + "\"}");
    // The flag is true although there was nothing to delete; this function tells its outcome
    // through info and res.
    EXPECT_TRUE(missing.flag);
    EXPECT_EQ(missing.json["info"], "文件不存在");

    // A tree with read-only files and a link to a file outside: the tree goes, the target stays.
    const fs::path tree = dir_ / "tree";
    write_file(tree / "a/ro.txt", "x");
    write_file(dir_ / "outside.txt", "keep");
    ::chmod((tree / "a/ro.txt").c_str(), 0444);
    ::chmod((tree / "a").c_str(), 0555);
    // The link is placed in the tree's top folder because "a" is already 0555, which refuses new
    // entries to an ordinary user. For the same reason the delete must make "a" writable before it
    // can unlink ro.txt.
    fs::create_symlink(dir_ / "outside.txt", tree / "link");
    CallResult r = call("os_delete_temp_file", R"({"path":")" + tree.string() + "\"}");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"info":"","res":true})"));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(read_file(dir_ / "outside.txt"), "keep");

    // A zero byte makes the path missing, never a shorter path.
    write_file(dir_ / "z", "x");
    // The escape decodes to a path of "z", a zero byte and "/x". Code that treats it as a C string
    // would stop at "z" and delete that file, which must still exist afterwards.
    CallResult zero = call("os_delete_temp_file", R"({"path":")" + (dir_ / "z").string() + "\\u0000/x\"}");
    EXPECT_EQ(zero.json["info"], "文件不存在");
    EXPECT_TRUE(fs::exists(dir_ / "z"));
}

// Both delete functions must refuse these folders however the path is spelled. The file written to
// the home folder also shows whether its contents were emptied while the folder itself stayed.
TEST_F(OsFilesTest, TheUsersFoldersAreNeverRemoved) {
    write_file(fs::path(home_dir()) / "precious.txt", "x");
    fs::create_directories(app_data_dir());
    const fs::path link = dir_ / "to_home";
    fs::create_symlink(home_dir(), link);
    // Comparing the strings would not be enough: the list reaches the home folder through "/./"
    // and through a link, and it holds folders above it ("/" and ".."), whose removal would take
    // the home folder along.
    const std::vector<std::string> kept = {
        "/", home_dir(), home_dir() + "/./", app_data_dir(), (fs::path(home_dir()) / "..").string(),
        link.string(), kesto::test::root().string(), h_.data_dir()};
    for (const std::string& path : kept) {
        SCOPED_TRACE(path);
        // The two functions refuse in different ways. This one keeps the flag true, with res false
        // and an empty info, which sets it apart from the missing file answer; os_file_remove
        // fails with EACCES.
        CallResult temp = call("os_delete_temp_file", R"({"path":)" + quoted(path) + "}");
        EXPECT_TRUE(temp.flag);
        EXPECT_EQ(temp.json, parse(R"({"info":"","res":false})"));
        CallResult remove = call("os_file_remove", quoted(path));
        expect_errno(remove, EACCES, "执行删除操作");
    }
    EXPECT_EQ(read_file(fs::path(home_dir()) / "precious.txt"), "x");
    EXPECT_TRUE(fs::exists(app_data_dir()));
}

TEST_F(OsFilesTest, FileRemove) {
    write_file(dir_ / "f", "x");
    CallResult ok = on("os_file_remove", dir_ / "f");
    EXPECT_TRUE(ok.flag);
    // On success the reply holds ec alone, with no desc.
    EXPECT_EQ(ok.text, "{\n   \"ec\" : 0\n}\n");
    EXPECT_FALSE(fs::exists(dir_ / "f"));

    // Two refusals share ec 87 and differ in desc: valid JSON that is not a string gets the text
    // ending in 1, and text that does not parse gets the one without it.
    CallResult object = call("os_file_remove", R"({"path":"/tmp/x"})");
    EXPECT_FALSE(object.flag);
    EXPECT_EQ(object.json, parse(R"({"desc":"输入参数格式有误1","ec":87})"));
    CallResult not_json = call("os_file_remove", "not json");
    EXPECT_EQ(not_json.json, parse(R"({"desc":"输入参数格式有误","ec":87})"));

    expect_errno(on("os_file_remove", dir_ / "missing"), ENOENT, "执行删除操作");
    // An empty path passes the parameter check and fails like a missing file, with ENOENT and not
    // 87.
    expect_errno(call("os_file_remove", "\"\""), ENOENT, "执行删除操作");

    // A folder goes with its tree; a link goes as a link.
    write_file(dir_ / "d/e/f", "x");
    write_file(dir_ / "target", "keep");
    fs::create_symlink(dir_ / "target", dir_ / "d/link");
    EXPECT_TRUE(on("os_file_remove", dir_ / "d").flag);
    EXPECT_FALSE(fs::exists(dir_ / "d"));
    EXPECT_EQ(read_file(dir_ / "target"), "keep");
}

TEST_F(OsFilesTest, FileStat) {
    write_file(dir_ / "f", "hello");
    struct stat st;
    // A direct stat gives the reference values for the fields that the test cannot know
    // beforehand, such as inode and device.
    ASSERT_EQ(::stat((dir_ / "f").c_str(), &st), 0);
    CallResult r = on("os_file_stat", dir_ / "f");
    ASSERT_TRUE(r.flag) << r.text;
    EXPECT_EQ(r.json["ec"], 0);
    EXPECT_EQ(r.json["desc"], "OK");
    const Json::Value& data = r.json["data"];
    // JsonCpp returns member names sorted, so this shows only which keys are present. Their order
    // in the reply needs the search through the raw text below.
    EXPECT_EQ(data.getMemberNames(),
              (std::vector<std::string>{"st_atime", "st_ctime", "st_dev", "st_gid", "st_ino",
                                        "st_mode", "st_mtime", "st_nlink", "st_rdev", "st_size",
                                        "st_uid"}));
    // The keys come out in that order in the text itself.
    size_t last = 0;
    for (const std::string& key : data.getMemberNames()) {
        const size_t at = r.text.find("\"" + key + "\"");
        // Each key must start further along than the one before it. Starting from 0 works for the
        // first key, since the opening brace comes before it.
        EXPECT_GT(at, last) << key;
        last = at;
    }
    EXPECT_EQ(data["st_size"].asInt64(), 5);
    EXPECT_EQ(data["st_mtime"].asInt64(), st.st_mtime);
    EXPECT_EQ(data["st_ino"].asUInt64(), st.st_ino);
    EXPECT_EQ(data["st_dev"].asUInt64(), st.st_dev);
    EXPECT_EQ(data["st_mode"].asUInt64(), st.st_mode);
    EXPECT_EQ(data["st_uid"].asUInt64(), st.st_uid);

    // Sizes beyond 32 bits (a sparse file: no space used).
    const fs::path big = dir_ / "big";
    write_file(big, "");
    // 5 << 30 is 5,368,709,120 bytes. Cut to 32 bits it would read as 1,073,741,824, so a narrow
    // field anywhere on the way would show.
    fs::resize_file(big, 5ull << 30);
    EXPECT_EQ(on("os_file_stat", big).json["data"]["st_size"].asInt64(), 5ll << 30);

    CallResult missing = on("os_file_stat", dir_ / "missing");
    EXPECT_FALSE(missing.flag);
    EXPECT_EQ(missing.json["ec"], 2);
    // rfind with position 0 tests for a prefix. The doubled 执行 is expected: one belongs to the
    // fixed sentence and the other to the operation name put into it.
    EXPECT_EQ(missing.json["desc"].asString().rfind("在执行执行stat操作时发生错误[2]:", 0), 0u);
    expect_errno(missing, ENOENT, "执行stat操作");
    // A link loop.
    fs::create_symlink(dir_ / "loop2", dir_ / "loop1");
    // The two links point at each other, so following them never ends. A link may be created
    // before its target exists, which is why loop1 can come first.
    fs::create_symlink(dir_ / "loop1", dir_ / "loop2");
    expect_errno(on("os_file_stat", dir_ / "loop1"), ELOOP, "执行stat操作");
}

TEST_F(OsFilesTest, Md5OfFile) {
    write_file(dir_ / "empty", "");
    write_file(dir_ / "abc", "abc");
    CallResult empty = on("os_md5_of_file", dir_ / "empty");
    EXPECT_TRUE(empty.flag);
    // An empty file is a success and gives the MD5 of zero bytes.
    EXPECT_EQ(empty.json, parse(R"({"data":"d41d8cd98f00b204e9800998ecf8427e","desc":"OK","ec":0})"));
    EXPECT_EQ(on("os_md5_of_file", dir_ / "abc").json["data"], "900150983cd24fb0d6963f7d28e17f72");
    // ".." goes through the file system as it is.
    fs::create_directory(dir_ / "x");
    // Folder x has to exist for this: the system enters it before going back up, whereas a path
    // shortened as text would not need it.
    EXPECT_EQ(on("os_md5_of_file", dir_ / "x" / ".." / "abc").json["data"],
              "900150983cd24fb0d6963f7d28e17f72");

    expect_errno(on("os_md5_of_file", dir_ / "missing"), ENOENT, "执行md5操作");
    expect_errno(on("os_md5_of_file", dir_.path()), EISDIR, "执行md5操作");
    // A FIFO is never opened: the worker would block on it.
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    expect_errno(on("os_md5_of_file", dir_ / "fifo"), EINVAL, "执行md5操作");
    // This device never reports an end of file, so hashing it would not finish. Like the FIFO, it
    // must be turned away with EINVAL for not being a regular file.
    expect_errno(on("os_md5_of_file", fs::path("/dev/zero")), EINVAL, "执行md5操作");
    write_file(dir_ / "locked", "x");
    ::chmod((dir_ / "locked").c_str(), 0);
    // Root may read a file whatever its mode bits say, so the EACCES case is tried only for other
    // users.
    if (::geteuid() != 0) expect_errno(on("os_md5_of_file", dir_ / "locked"), EACCES, "执行md5操作");
}

// The answer is carried by the flag alone: the JSON is the same, with ec 0, whether the path
// exists or not. The dangling link counts as missing because the check follows links to their
// target.
TEST_F(OsFilesTest, FileExist) {
    write_file(dir_ / "f", "x");
    fs::create_symlink(dir_ / "gone", dir_ / "dangling");
    const std::vector<std::pair<std::string, bool>> cases = {
        {dir_.str(), true},
        {(dir_ / "f").string(), true},
        {(dir_ / "missing").string(), false},
        {(dir_ / "dangling").string(), false},
        {"", false},
    };
    for (const auto& [path, exists] : cases) {
        CallResult r = call("os_file_exist", quoted(path));
        EXPECT_EQ(r.flag, exists) << path;
        EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})")) << path;
    }
    // With a zero byte at the end this is not the name of "f", though a C string would end before
    // that byte and find the file.
    EXPECT_FALSE(call("os_file_exist", quoted((dir_ / "f").string() + std::string(1, '\0'))).flag);
}

TEST_F(OsFilesTest, FileCopy) {
    write_file(dir_ / "from", "new content");
    write_file(dir_ / "to", "old");
    // Both paths are quoted separately into one object, as this function takes from and to by key.
    auto copy = [&](const fs::path& from, const fs::path& to) {
        return call("os_file_copy", R"({"from":)" + quoted(from.string()) + R"(,"to":)" +
                                        quoted(to.string()) + "}");
    };
    CallResult r = copy(dir_ / "from", dir_ / "to");
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    EXPECT_EQ(read_file(dir_ / "to"), "new content");
    EXPECT_TRUE(copy(dir_ / "from", dir_ / "fresh").flag);
    EXPECT_EQ(read_file(dir_ / "fresh"), "new content");
    // Onto itself: nothing is lost.
    EXPECT_TRUE(copy(dir_ / "from", dir_ / "from").flag);
    // Opening the target with truncation before reading would have emptied the file here, since
    // source and target are the same.
    EXPECT_EQ(read_file(dir_ / "from"), "new content");

    expect_errno(copy(dir_ / "missing", dir_ / "to"), ENOENT, "CopyFile");
    fs::create_directory(dir_ / "folder");
    // A folder as target is an error; the file is not placed inside it under its own name, so the
    // folder must stay empty.
    expect_errno(copy(dir_ / "from", dir_ / "folder"), EISDIR, "CopyFile");
    EXPECT_TRUE(fs::is_empty(dir_ / "folder"));
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    expect_errno(copy(dir_ / "fifo", dir_ / "to"), EINVAL, "CopyFile");
    // Two failed copies have named "to" as their target by now, from a missing source and from a
    // FIFO. Neither may have truncated or replaced it.
    EXPECT_EQ(read_file(dir_ / "to"), "new content");
    // No temporary copies are left behind.
    int entries = 0;
    // Each comparison adds 0 or 1, which counts the names containing ".copy-" directly in the test
    // folder.
    for (const auto& e : fs::directory_iterator(dir_.path())) entries += e.path().string().find(".copy-") != std::string::npos;
    EXPECT_EQ(entries, 0);

    // A from that is an object and not a string is refused with ec 87, before any errno text comes
    // into play.
    CallResult wrong = call("os_file_copy", R"({"from":{},"to":"x"})");
    EXPECT_FALSE(wrong.flag);
    EXPECT_EQ(wrong.json["ec"], 87);
}

// The four texts cover data with the base64 marker, data without it, no data key, and a marker
// with nothing after it. The helper expects no reply for each of them.
TEST_F(OsFilesTest, SaveThumbnailAnswersNothingAndWritesNothing) {
    for (const char* params : {R"({"data":"data:image/png;base64,iVBOR"})", R"({"data":"no marker"})",
                               "{}", R"({"data":"base64,"})"}) {
        CallResult r = call("os_js_register_savethumbnail", params);
        EXPECT_FALSE(r.replied) << params;
    }
    EXPECT_TRUE(fs::is_empty(dir_.path()));
    // Goes around the call() helper, which expects silence from this function: text that does not
    // parse is answered once, with ec 87.
    CallResult bad = h_.call("os_js_register_savethumbnail", "not json");
    EXPECT_EQ(bad.reply_count, 1);
    EXPECT_EQ(bad.json["ec"], 87);
}

}  // namespace
