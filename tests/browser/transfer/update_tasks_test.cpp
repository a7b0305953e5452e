/*
 * Tests the update query, the choice of the installer's path, the installer download and the MD5
 * check against a loopback server and real files. A download first compares an installer already
 * on disk with the expected MD5 and fetches it only when they differ, so the tests prepare the
 * update folder before starting the task. That folder is shared by the whole machine user and not
 * part of the test's own directory, which is why the fixture empties it on both sides of a test.
 * Tasks run on the transfer threads, and results come back through a Recorder or a promise.
 */
#include <sys/stat.h>

#include "base/md5.h"
#include "base/string_helpers.h"
#include "base/string_util.h"
#include "base/text_conv.h"
#include "browser/common/request_sign.h"
#include "browser/transfer/update_tasks.h"
#include "platform/trace.h"
#include "tests/browser/transfer/transfer_test_util.h"

namespace transfer_test {
namespace {

using kesto::test::read_file;
using kesto::test::write_file;

class UpdateTasksTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        // An installer left by an earlier run could be taken for the current one or show up in the
        // folder listings.
        std::filesystem::remove_all(UpdateFolder());
    }
    void TearDown() override {
        std::filesystem::remove_all(UpdateFolder());
        TransferTest::TearDown();
    }

    struct Download {
        std::vector<std::pair<int64_t, int64_t>> progress;
        Outcome outcome;
    };
    // Runs one update download to its completion; with `cancel` the client is cancelled at the
    // first progress report (the flag is read right after it).
    Download RunDownload(const std::string& url, const std::string& md5, bool cancel = false) {
        // Shared with the progress callback, so a late report never writes into a stack frame that
        // is gone.
        auto result = std::make_shared<Download>();
        // The callback has to reach a task that does not exist yet, so the pointer is filled in
        // after construction. It is weak because the task holds the callback, and a strong pointer
        // back would keep both alive for good.
        auto self = std::make_shared<std::weak_ptr<CefDownloadUpdateTask>>();
        Recorder recorder;
        auto task = std::make_shared<CefDownloadUpdateTask>(
            url, md5,
            [result, self, cancel](int64_t c, int64_t t) {
                result->progress.emplace_back(c, t);
                auto task = self->lock();
                // Progress is also reported when no request is made, as for an installer already
                // verified, so the client is tested before use.
                if (cancel && task && task->client()) task->client()->Cancel();
            },
            recorder.callback());
        *self = task;
        PostTransferTask(TID_UI, [task] { task->Start(); });
        result->outcome = recorder.first();
        EXPECT_TRUE(result->outcome.on_ui);
        // Lets the UI thread finish what followed the completion before the result is copied out.
        RunOn(TID_UI, [] {});
        return *result;
    }
};

TEST_F(UpdateTasksTest, QueryIsSignedAndCarriesTheToken) {
    server_.on("/api/v1/software/upgrade", HttpReply::Text(200, "{\"version\":\"2\"}"));
    for (const char* token : {"", "t"}) {
        SCOPED_TRACE(token);
        Recorder recorder;
        ASSERT_TRUE(cef_post_task(TID_UI, std::make_shared<CefQueryUpdateTask>(token, recorder.callback())));
        const Outcome o = recorder.first();
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.data, "{\"version\":\"2\"}");
        EXPECT_TRUE(o.on_ui);
        const HttpRequest r = server_.requests().back();
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/api/v1/software/upgrade");
        EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded;charset=utf-8");
        EXPECT_EQ(r.header("accept"), "*/*");
        EXPECT_EQ(r.header("user-agent"), "cef-requests/2.28.1");
        EXPECT_EQ(r.header("accept-encoding"), "gzip, deflate");
        // The header is there even with an empty token, as for the resource downloads.
        EXPECT_TRUE(r.has_header("access-token"));
        EXPECT_EQ(r.header("access-token"), token);
        EXPECT_FALSE(r.has_header("expect"));
        // The server's own check: the text before "&sign=" signed with the shared key.
        const size_t at = r.body.rfind("&sign=");
        ASSERT_NE(at, std::string::npos);
        const std::string text = r.body.substr(0, at);
        // The text "&sign=" has six characters, so at + 6 is where the signature begins.
        EXPECT_EQ(r.body.substr(at + 6), MakeRequestSign(text));
        const std::vector<std::string> pairs = SplitString(text, "&");
        // Splitting at the ampersand works here because none of the values contains one.
        ASSERT_EQ(pairs.size(), 8u);
        // The names are in alphabetical order, and the loop checks each pair at its own position,
        // so a reordered body fails.
        const char* names[] = {"app_version=", "appid=", "bits=", "channel=", "driver_code=", "echostr=", "platform=", "timestamp="};
        for (size_t i = 0; i < 8; ++i) EXPECT_EQ(pairs[i].rfind(names[i], 0), 0u) << pairs[i];
        EXPECT_EQ(pairs[0], std::string("app_version=") + KESTO_VERSION);
        EXPECT_EQ(pairs[2], "bits=32");
        EXPECT_EQ(pairs[6], "platform=win");
        // The timestamp is whole seconds times a thousand, so its last three digits are zeros.
        EXPECT_EQ(pairs[7].substr(pairs[7].size() - 3), "000");
    }
}

// Unlike the picture downloads, the query passes on the body with code 0 even for status 500 and a
// text that starts with 404. A failed connection gives the network error and no data.
TEST_F(UpdateTasksTest, QueryHandsOverTheBodyOrTheNetworkError) {
    server_.on("/api/v1/software/upgrade", HttpReply::Text(500, "404 x"));
    Recorder recorder;
    cef_post_task(TID_UI, std::make_shared<CefQueryUpdateTask>("", recorder.callback()));
    Outcome o = recorder.first();
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.data, "404 x");

    AppConfig::instance().value_ref(kApiOriginSetting) = "http://127.0.0.1:" + std::to_string(kesto::test::ClosedPort());
    Recorder refused;
    cef_post_task(TID_UI, std::make_shared<CefQueryUpdateTask>("", refused.callback()));
    o = refused.first();
    EXPECT_EQ(o.code, -102);
    EXPECT_EQ(o.data, "");
}

TEST(UpdateInstallerPath, NameFromTheUrlOrTheFallback) {
    const std::string folder = UpdateFolder();
    struct Case {
        std::string url, fallback, name;
    };
    // The last part of the address is used when it ends in .exe, in upper or lower case, otherwise
    // the fallback plus .exe. With a.exe?x=1 the query spoils the ending, so the fallback is
    // taken. The part ..%5C..%5Cx.exe decodes to backslashes, which become underscores, so the
    // result .._.._x.exe stays inside the folder; the fallback gets the same treatment.
    const Case cases[] = {
        {"http://h/d/Setup%20V2.EXE", "ABC", "Setup V2.EXE"},
        {"http://h/d/", "ABC", "ABC.exe"},
        {"http://h/d/a.exe?x=1", "ABC", "ABC.exe"},
        {"http://h/d/a.zip", "ABC", "ABC.exe"},
        {"http://h/d/..%5C..%5Cx.exe", "ABC", ".._.._x.exe"},
        {"http://h/d/", "../../y", ".._.._y.exe"},
        {"http://h/d/%zz.exe", "ABC", "ABC.exe"},  // a zero byte is no name
        {"", "", ".exe"},
    };
    for (const Case& c : cases) EXPECT_EQ(get_update_installer_path(c.url, c.fallback), folder + c.name) << c.url;
}

TEST_F(UpdateTasksTest, DownloadWithProgressIntoTheUpdateFolder) {
    server_.on("/d/Setup%20V2.EXE", HttpReply::Generated(300000));
    const Download d = RunDownload(server_.url("/d/Setup%20V2.EXE"), "whatever");
    const std::string path = UpdateFolder() + "Setup V2.EXE";
    EXPECT_EQ(d.outcome.code, 0);
    EXPECT_EQ(d.outcome.data, path);
    ASSERT_FALSE(d.progress.empty());
    EXPECT_EQ(d.progress.back(), std::make_pair(int64_t{300000}, int64_t{300000}));
    // The escape is decoded for the local file name alone; the server must see the address as it
    // was given.
    EXPECT_EQ(server_.requests().back().target, "/d/Setup%20V2.EXE");
    EXPECT_EQ(std::filesystem::file_size(path), 300000u);
}

TEST_F(UpdateTasksTest, AVerifiedInstallerIsNotFetchedAgain) {
    const std::string body = kesto::test::PatternBytes(12345);
    const std::string path = UpdateFolder() + "app.exe";
    write_file(path, body);
    const std::string md5 = ToLower(CMD5Checksum::GetMD5(body));
    server_.on("/app.exe", HttpReply::Text(200, "new installer"));

    Download d = RunDownload(server_.url("/app.exe"), CMD5Checksum::GetMD5(body));  // upper case
    // This value reports that the installer on disk already has the expected MD5. It differs from
    // 0, so a caller can tell a reused file from a fetched one.
    EXPECT_EQ(d.outcome.code, 996997998);
    EXPECT_EQ(d.outcome.data, path);
    // A single report with both numbers at the file's size, 12345, stands in for the transfer that
    // did not happen.
    ASSERT_EQ(d.progress.size(), 1u);
    EXPECT_EQ(d.progress[0], std::make_pair(int64_t{12345}, int64_t{12345}));
    EXPECT_EQ(server_.request_count(), 0u);

    // Now the expected MD5 does not match, so the same file is fetched and replaced, and the
    // server sees its first request.
    d = RunDownload(server_.url("/app.exe"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(d.outcome.code, 0);
    EXPECT_EQ(read_file(path), "new installer");
    EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(UpdateTasksTest, CancelLeavesNoPartialInstaller) {
    server_.on("/app.exe", HttpReply::Generated(1 << 20));
    const std::string path = UpdateFolder() + "app.exe";
    write_file(path, "old installer");
    Download d = RunDownload(server_.url("/app.exe"), "0123456789abcdef0123456789abcdef", true);
    EXPECT_EQ(d.outcome.code, -3);
    // The cancel came during the first report, and no further one may follow it.
    EXPECT_EQ(d.progress.size(), 1u);
    EXPECT_EQ(read_file(path), "old installer");
    EXPECT_EQ(FilesIn(UpdateFolder()), std::vector<std::string>{"app.exe"});

    // The same again without an old file: then the folder has to end up empty.
    std::filesystem::remove(path);
    d = RunDownload(server_.url("/app.exe"), "x", true);
    EXPECT_EQ(d.outcome.code, -3);
    EXPECT_TRUE(FilesIn(UpdateFolder()).empty());

    // A cancel after the last report changes nothing.
    Recorder recorder;
    auto self = std::make_shared<std::weak_ptr<CefDownloadUpdateTask>>();
    auto late = std::make_shared<CefDownloadUpdateTask>(
        server_.url("/app.exe"), "x",
        [self](int64_t c, int64_t t) {
            // Waits for the final report, where both numbers are equal, and posts the cancel
            // instead of calling it, so it runs once the report has returned.
            if (c != t) return;
            PostTransferTask(TID_UI, [self] {  // after the report
                if (auto task = self->lock())
                    if (task->client()) task->client()->Cancel();
            });
        },
        recorder.callback());
    *self = late;
    PostTransferTask(TID_UI, [late] { late->Start(); });
    const Outcome o = recorder.first();
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(std::filesystem::file_size(path), 1u << 20);
    // Gives the posted cancel its turn before the test ends.
    RunOn(TID_UI, [] {});
}

// An installer path that cannot be read gives an empty MD5, which never matches an empty
// expected one: the task goes on to the download (which here cannot replace a folder).
TEST_F(UpdateTasksTest, AnUnreadableInstallerIsNeverVerified) {
    // The address ends in a slash and the fallback is empty, so the installer's path is the folder
    // plus ".exe". A directory of that name can be neither read nor replaced by a file.
    std::filesystem::create_directories(UpdateFolder() + ".exe");
    const Download d = RunDownload(server_.url("/"), "");
    EXPECT_NE(d.outcome.code, 996997998);
    EXPECT_EQ(d.outcome.code, -9);
    EXPECT_TRUE(d.progress.empty());
}

TEST_F(UpdateTasksTest, Md5CheckTaskRunsOnTheFileThread) {
    write_file(dir_ / "f.bin", "abc");
    const std::string md5 = CMD5Checksum::GetMD5("abc");
    struct Case {
        std::string path, md5;
        bool expected;
    };
    // The comparison ignores case, so both spellings of the digest match. A file that does not
    // exist gives false even when the expected text is empty.
    const Case cases[] = {
        {(dir_ / "f.bin").string(), ToLower(md5), true},
        {(dir_ / "f.bin").string(), md5, true},
        {(dir_ / "f.bin").string(), "900150983cd24fb0d6963f7d28e17f72", true},
        {(dir_ / "f.bin").string(), "00000000000000000000000000000000", false},
        {(dir_ / "missing").string(), "", false},
    };
    for (const Case& c : cases) {
        // Shared because the callback is copied with the task and may outlive this loop if the
        // wait fails. The pair carries the thread check too, since that has to be made inside the
        // callback.
        auto result = std::make_shared<std::promise<std::pair<bool, bool>>>();
        auto f = result->get_future();
        cef_post_task(TID_FILE, std::make_shared<CefFileMd5CheckTask>(c.path, c.md5, [result](bool match) {
                          result->set_value({match, CefCurrentlyOn(TID_FILE)});
                      }));
        ASSERT_EQ(f.wait_for(kTransferWait), std::future_status::ready);
        const auto [match, on_file] = f.get();
        EXPECT_EQ(match, c.expected) << c.path << " " << c.md5;
        EXPECT_TRUE(on_file);
    }
}

}  // namespace
}  // namespace transfer_test
