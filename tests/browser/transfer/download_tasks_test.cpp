/*
 * Runs the download tasks against a loopback HTTP server and checks the completion code, the data
 * handed over, the request the server saw and the files left on disk. Most tests hand a task to
 * the fixture's Run, which posts it to the UI thread, waits on a Recorder and checks that the
 * completion came once and on that thread. Replies are registered before the task is posted,
 * because an unregistered path is answered with 200 and a text naming the path. The size cap and a
 * simulated full disk are tested last; there the file from an earlier download has to survive.
 */
#include <signal.h>
#include <sys/resource.h>

#include "base/string_util.h"
#include "base/text_conv.h"
#include "browser/transfer/update_tasks.h"
#include "tests/browser/transfer/transfer_test_util.h"

namespace transfer_test {
namespace {

using kesto::test::read_file;
using kesto::test::write_file;

// Files larger than `bytes` cannot be written while it lives: a disk that fills up mid-way.
class ScopedFileSizeLimit {
public:
    // The limit and the signal action belong to the whole process, so writes on the transfer
    // threads fail as well, not just those of the thread that makes this object. Keep the scope
    // short for that reason.
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        // Set before the limit drops; the other way round, a write on another thread could meet
        // the limit while the signal still ends the process.
        old_handler_ = ::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
        rlimit small = old_;
        // Just the soft limit is lowered. The hard limit keeps its old value, so the destructor
        // can raise the soft one again without privileges.
        small.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    // Undoes the constructor in reverse: the limit goes back first, so the signal is still ignored
    // for as long as a write can fail on it.
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, old_handler_);
    }
    // A copy would restore the old limit when it dies, while the first object still counts on the
    // small one.
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit old_{};
    sighandler_t old_handler_;
};

// Adds an attachment folder inside the test's temporary directory and a default reply that names
// the requested path, so the content of a downloaded file tells which address was fetched.
class DownloadTasksTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        // The folder is named here but not created. Downloads have to make it themselves, and a
        // test below takes its absence as proof that nothing was written.
        const std::string folder = (dir_ / "res").string();
        SetAppResourceDirProvider([folder] { return folder; });
        server_.set_default([](const HttpRequest& r) { return HttpReply::Text(200, "content of " + r.path); });
    }
    void TearDown() override {
        // The provider is set through a free function and would outlive the fixture, giving the
        // next user a folder in a directory that belonged to this test.
        SetAppResourceDirProvider(nullptr);
        TransferTest::TearDown();
    }
    // Posts the task and waits for its one completion.
    Outcome Run(std::shared_ptr<CefTask> task, Recorder& recorder) {
        // Not an ASSERT, because gtest's fatal assertions return without a value and this method
        // returns an Outcome.
        EXPECT_TRUE(cef_post_task(TID_UI, std::move(task)));
        Outcome o = recorder.first();
        // This wait is meant to time out, so every call of Run costs 100 ms. A second completion
        // that comes later than that is not noticed here.
        EXPECT_FALSE(recorder.wait(2, 100ms));  // exactly once
        EXPECT_TRUE(o.on_ui);
        return o;
    }
};

// Runs with a token and with an empty one; both must fetch /res/n1 from the service and store it
// under the resource's name in the provider's folder.
TEST_F(DownloadTasksTest, ResourceTaskFetchesIntoTheAttachmentFolder) {
    for (const char* token : {"tok", ""}) {
        SCOPED_TRACE(token);
        Recorder recorder;
        const Outcome o = Run(std::make_shared<CefDownloadResourceTask>("n1", token, recorder.callback()), recorder);
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.data, (dir_ / "res" / "n1").string());
        EXPECT_EQ(read_file(dir_ / "res" / "n1"), "content of /res/n1");
        const HttpRequest r = server_.requests().back();
        EXPECT_EQ(r.target, "/res/n1");
        // With the empty token the header is still sent, with an empty value. CefDownloadTask
        // differs: it leaves the header out when its token is empty.
        EXPECT_TRUE(r.has_header("access-token"));
        EXPECT_EQ(r.header("access-token"), token);
    }
}

TEST_F(DownloadTasksTest, UnusableResourceNamesAndFoldersAskNothing) {
    // The last name is built with an explicit length of 3 to keep the zero byte and the b behind
    // it. Without the length it would be the text "a", an ordinary name.
    for (const std::string& name : {std::string("../x"), std::string("a/b"), std::string(""), std::string("."),
                                    std::string(".."), std::string("a\\b"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        Recorder recorder;
        const Outcome o = Run(std::make_shared<CefDownloadResourceTask>(name, "t", recorder.callback()), recorder);
        EXPECT_EQ(o.code, -4);
        EXPECT_EQ(o.data, "");
    }
    // Now the name is fine but the folder is not: first there is no provider at all, then one that
    // returns an empty text. Both end in -4 like a bad name.
    for (bool with_provider : {false, true}) {
        SetAppResourceDirProvider(with_provider ? ResourceDirProvider([] { return std::string(); }) : nullptr);
        Recorder recorder;
        const Outcome o = Run(std::make_shared<CefDownloadResourceTask>("n1", "t", recorder.callback()), recorder);
        EXPECT_EQ(o.code, -4);
    }
    // Counted after both loops, so it covers the bad names as well as the unusable folders.
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "res"));
    // This is where "../x" would have landed: res/../x is x next to the attachment folder.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

// A path that starts with a slash goes to the service, while an absolute address is requested as
// it stands. The token header is expected exactly when the token is not empty, which here includes
// the absolute address on the service's own origin.
TEST_F(DownloadTasksTest, DownloadTaskAddressesAndToken) {
    const std::string port = std::to_string(server_.port());
    struct Case {
        std::string url;
        std::string token;
        std::string target_seen;  // "" when the server must see nothing
    };
    const Case cases[] = {
        {"/res/x", "", "/res/x"},
        {"/res/x", "t", "/res/x"},
        {"http://127.0.0.1:" + port + "/abs", "t", "/abs"},
        {"http://localhost:" + port + "/local", "", "/local"},  // absolute: as it is
        {"https://cdn.example/x", "", ""},
        {"/a?next=https://cdn.example/", "", "/a?next=https://cdn.example/"},  // "://" in the query
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const size_t before = server_.request_count();
        // Each case gets a file of its own (d/0, d/1 and so on), so no case can pass on the file
        // of another. The folder d is not made by the test; the download has to create it.
        const std::string target = (dir_ / "d" / std::to_string(n++)).string();
        Recorder recorder;
        const Outcome o = Run(std::make_shared<CefDownloadTask>(target, c.url, c.token, recorder.callback()), recorder);
        // The completion carries the target path on failure too, so the caller can tell which
        // download ended.
        EXPECT_EQ(o.data, target);
        if (c.target_seen.empty()) {
            // The .example names are reserved and belong to no real host. Which network error
            // results depends on the machine, so just the sign of the code is checked.
            EXPECT_LT(o.code, 0);
            EXPECT_EQ(server_.request_count(), before);
            continue;
        }
        EXPECT_EQ(o.code, 0);
        // Exactly one request more than before: a retry or a second fetch would fail here.
        ASSERT_EQ(server_.request_count(), before + 1);
        const HttpRequest r = server_.requests().back();
        EXPECT_EQ(r.target, c.target_seen);
        EXPECT_EQ(r.has_header("access-token"), !c.token.empty());
        if (!c.token.empty()) {
            EXPECT_EQ(r.header("access-token"), c.token);
        }
    }
}

TEST_F(DownloadTasksTest, DownloadTaskSTakesTheUrlAsItIsWithoutToken) {
    Recorder recorder;
    const std::string target = (dir_ / "s" / "p.png").string();
    const Outcome o =
        Run(std::make_shared<CefDownloadTask_S>(target, server_.url("/pic.png"), recorder.callback()), recorder);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(read_file(target), "content of /pic.png");
    // The address is on the service's own server, so the header is absent because this task has no
    // token to send, not because the host is foreign.
    EXPECT_FALSE(server_.requests().back().has_header("access-token"));
}

// Whatever the outcome, each task calls back once, on "browser-ui".
TEST_F(DownloadTasksTest, EveryOutcomeArrivesOnceOnTheUiLoop) {
    // Both replies have status 200, but their bodies count as errors: the bare text 404 gives code
    // 404, and a JSON body with the server's error sign gives the value of its code field, here 3.
    server_.on("/404", HttpReply::Text(200, "404"));
    server_.on("/err", HttpReply::Text(200, std::string("{\"code\":3,\"msg\":\"x\",\"sign\":\"") + kServerErrorSign + "\"}"));
    server_.on("/cut", HttpReply::CloseAtOnce());
    // Nothing listens on this port, so the connection is refused at once, which is -102 in
    // Chromium's network error numbering.
    const std::string closed = "http://127.0.0.1:" + std::to_string(kesto::test::ClosedPort());
    struct Case {
        std::shared_ptr<CefTask> task;
        int32_t code;
    };
    // One recorder serves all the tasks, which may finish in a different order than they were
    // posted. That is why the codes are compared as multisets below and not one by one.
    Recorder recorder;
    auto cb = recorder.callback();
    const Case cases[] = {
        {std::make_shared<CefDownloadTask>((dir_ / "o1").string(), "/404", "t", cb), 404},
        {std::make_shared<CefDownloadTask>((dir_ / "o2").string(), "/err", "", cb), 3},
        {std::make_shared<CefDownloadTask_S>((dir_ / "o3").string(), server_.url("/cut"), cb), -324},
        {std::make_shared<CefDownloadTask_S>((dir_ / "o4").string(), closed + "/x", cb), -102},
        {std::make_shared<CefDownloadTask_S>((dir_ / "o5").string(), "", cb), -300},
        {std::make_shared<CefDownloadTask_S>("", server_.url("/x"), cb), -9},
        {std::make_shared<CefDownloadResourceTask>("../n", "", cb), -4},
    };
    for (const Case& c : cases) ASSERT_TRUE(cef_post_task(TID_UI, c.task));
    ASSERT_TRUE(recorder.wait(std::size(cases)));
    // With seven tasks this waits for an eighth outcome and expects none. The codes in the table
    // all differ, so a task that called twice while another stayed silent would show up in the
    // comparison.
    EXPECT_FALSE(recorder.wait(std::size(cases) + 1, 200ms));
    std::multiset<int32_t> codes, expected;
    for (const Case& c : cases) expected.insert(c.code);
    for (const Outcome& o : recorder.outcomes()) {
        codes.insert(o.code);
        EXPECT_TRUE(o.on_ui);
    }
    EXPECT_EQ(codes, expected);
    // The files o1 and o2 must be absent although their replies were complete with status 200: an
    // error body must not be left behind as a picture.
    for (const char* f : {"o1", "o2", "o3", "o4", "o5"}) EXPECT_FALSE(std::filesystem::exists(dir_ / f)) << f;
}

// A picture answered with an error status fails with that status, whatever the body says, and
// the picture already there keeps its bytes; a 200 with a body replaces it.
TEST_F(DownloadTasksTest, PictureErrorStatusesFailAndKeepTheOldFile) {
    struct Case {
        int status;
        const char* body;
        int32_t code;
    };
    // The 500 carries a body that claims success with code 0, and the status still wins. A 204 is
    // a success status but brings no body, so it fails with 204 and an empty reply cannot wipe out
    // the picture.
    const Case cases[] = {
        {404, "no", 404}, {500, "{\"code\":0}", 500}, {403, "", 403}, {302, "moved", 302},
        {200, "new", 0},  {204, "", 204},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (bool plain : {false, true}) {
            SCOPED_TRACE(std::to_string(c.status) + (plain ? " CefDownloadTask_S" : " CefDownloadTask"));
            // Six cases with two task classes make twelve runs, each on its own path from
            // /status/0 to /status/11, so a reply registered for one run cannot answer another.
            const std::string path = "/status/" + std::to_string(n++);
            HttpReply reply = HttpReply::Text(c.status, c.body);
            server_.on(path, reply);
            const std::filesystem::path target = dir_ / "pics" / "icon.png";
            // Written anew for every run, because the 200 case replaces the file and the 204 case
            // after it needs the old content again.
            write_file(target, "old picture");
            Recorder recorder;
            std::shared_ptr<CefTask> task;
            if (plain)
                task = std::make_shared<CefDownloadTask_S>(target.string(), server_.url(path), recorder.callback());
            else
                task = std::make_shared<CefDownloadTask>(target.string(), path, "tk", recorder.callback());
            const Outcome o = Run(task, recorder);
            EXPECT_EQ(o.code, c.code);
            EXPECT_EQ(o.data, target.string());
            EXPECT_EQ(read_file(target), c.code == 0 ? std::string(c.body) : "old picture");
            EXPECT_EQ(FilesIn(target.parent_path()).size(), 1u);  // no temporary file left
        }
    }
}

// Pictures stop at the cap, whether the body announces its size or never ends; the file of an
// earlier download stays and nothing else is left in its folder.
TEST_F(DownloadTasksTest, PicturesStopAtTheCapAndLeaveNothingBehind) {
    server_.on("/endless.png", HttpReply::Endless());
    // One byte above the cap has to fail and exactly the cap has to pass, so the two replies pin
    // the limit as inclusive.
    server_.on("/big.png", HttpReply::Generated(kPictureSizeLimit + 1));
    server_.on("/full.png", HttpReply::Generated(kPictureSizeLimit));
    const std::filesystem::path folder = dir_ / "pictures";
    write_file(folder / "old.png", "old picture");
    struct Case {
        const char* name;
        std::function<std::shared_ptr<CefTask>(const std::string& target, DownloadCompletion)> task;
    };
    // The tasks are made by functions, since the recorder whose callback they need does not exist
    // until the loop below creates it.
    const Case cases[] = {
        {"/endless.png", [&](const std::string& t, DownloadCompletion cb) { return std::make_shared<CefDownloadTask>(t, "/endless.png", "", cb); }},
        {"/big.png S", [&](const std::string& t, DownloadCompletion cb) { return std::make_shared<CefDownloadTask_S>(t, server_.url("/big.png"), cb); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        const Outcome o = Run(c.task((folder / "old.png").string(), recorder.callback()), recorder);
        EXPECT_EQ(o.code, platform::kNetFileTooBig);
        EXPECT_EQ(read_file(folder / "old.png"), "old picture");
        // The folder listing also catches a temporary file under some other name, which a check of
        // the target alone would not see.
        EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"old.png"});
    }
    // Exactly the cap is still a picture.
    Recorder recorder;
    const Outcome o = Run(std::make_shared<CefDownloadTask_S>((folder / "old.png").string(), server_.url("/full.png"), recorder.callback()), recorder);
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(std::filesystem::file_size(folder / "old.png"), static_cast<uintmax_t>(kPictureSizeLimit));
    EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"old.png"});

    // What crossed before the transfer stopped, for the record.
    Recorder counted;
    // Atomic because the progress callback writes it on a transfer thread while the test reads it
    // here, and shared so that it stays alive as long as the callback does.
    auto received = std::make_shared<std::atomic<int64_t>>(0);
    // Calls StartFileDownload directly to attach a progress callback, which the picture tasks
    // above are not given. RunOn returns once the download has been started; its end is awaited
    // through the recorder.
    RunOn(TID_UI, [target = (folder / "counted.png").string(), url = server_.url("/endless.png"),
                   done = counted.callback(), received] {
        StartFileDownload(target, url, {}, done, [received](int64_t current, int64_t) { *received = current; },
                          kPictureSizeLimit);
    });
    EXPECT_EQ(counted.first().code, platform::kNetFileTooBig);
    // The last reported count may not pass the cap even though the reply has no end.
    EXPECT_LE(*received, kPictureSizeLimit);
    std::printf("endless picture: %lld bytes received before the cap of %lld\n", static_cast<long long>(received->load()),
                static_cast<long long>(kPictureSizeLimit));
}

// Attachments and installers have no fixed cap; a disk that fills up ends them cleanly: a
// failure, no partial file at the target, and the file downloaded before kept.
TEST_F(DownloadTasksTest, AFullDiskEndsAttachmentAndUpdateDownloadsCleanly) {
    // Both bodies are 4 MiB (4194304 bytes) and the limit below is 1 MiB (1048576), so writing
    // fails about a quarter of the way, well after the transfer has begun.
    server_.on("/res/a.bin", HttpReply::Generated(4 << 20));
    server_.on("/setup.exe", HttpReply::Generated(4 << 20));
    const std::filesystem::path attachments = dir_ / "res";
    write_file(attachments / "a.bin", "old attachment");
    // The update folder is under the system's temporary directory and not under dir_, so the test
    // has to empty it before and after itself.
    const std::string update_folder = WideToAnsi(vbase::TempDirectory()) + "derezove_update/";
    std::filesystem::remove_all(update_folder);
    write_file(update_folder + "setup.exe", "old installer");
    std::vector<Outcome> outcomes;
    {
        // Starts after the old files are in place and ends with the block, before they are read
        // back, so it covers the two downloads and little else.
        ScopedFileSizeLimit disk(1 << 20);
        Recorder recorder;
        outcomes.push_back(Run(std::make_shared<CefDownloadResourceTask>("a.bin", "", recorder.callback()), recorder));
        Recorder update;
        // The expected MD5 does not match the old installer's bytes. With a match the file on disk
        // would be accepted as it is and nothing would be downloaded.
        auto task = std::make_shared<CefDownloadUpdateTask>(server_.url("/setup.exe"), "0123456789abcdef0123456789abcdef",
                                                            nullptr, update.callback());
        PostTransferTask(TID_UI, [task] { task->Start(); });
        outcomes.push_back(update.first());
        // An empty task queued behind the completion lets the UI thread finish what it was doing
        // before the size limit is lifted.
        RunOn(TID_UI, [] {});
    }
    for (const Outcome& o : outcomes) EXPECT_EQ(o.code, platform::kNetFailed) << o.data;
    EXPECT_EQ(read_file(attachments / "a.bin"), "old attachment");
    EXPECT_EQ(FilesIn(attachments), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(read_file(update_folder + "setup.exe"), "old installer");
    EXPECT_EQ(FilesIn(update_folder), std::vector<std::string>{"setup.exe"});
    std::filesystem::remove_all(update_folder);
}

}  // namespace
}  // namespace transfer_test
