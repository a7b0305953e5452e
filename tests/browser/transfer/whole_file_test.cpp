// Every road that fetches a whole file (an attachment, a picture by either task, the update
// installer) takes only a 200 with a body: any other reply fails with its status, an empty 200
// with -324, and the file there before keeps its bytes.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "base/text_conv.h"
#include "browser/transfer/update_tasks.h"
#include "tests/browser/transfer/transfer_test_util.h"

namespace transfer_test {
namespace {

namespace fs = std::filesystem;
using kesto::test::read_file;
using kesto::test::write_file;

// A download road: where the file `name` lands, and how a task fetches it from `path` on the
// server.
struct Road {
    // Goes only into the trace of a failure, next to the name of the case.
    const char* name;
    // `dir` is the test's own directory. The installer's road ignores it, because that task saves
    // in UpdateFolder().
    std::function<fs::path(const fs::path& dir, const std::string& name)> target;
    // The result starts with a slash and has no origin. The test registers its reply under this
    // path.
    std::function<std::string(const std::string& name)> path;
    // `url` receives what `path` returned, so a road whose task wants a full address puts the
    // origin in front itself. Each road leaves the arguments it has no use for unnamed.
    std::function<void(const std::string& url, const fs::path& target, const std::string& name, DownloadCompletion)> start;
};

class WholeFileTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        const std::string folder = (dir_ / "res").string();
        // The attachment task is given a name and no folder, so the folder must come from here. It
        // has to be the same "res" that the attachment road's `target` names, or the test would
        // look at the wrong file.
        SetAppResourceDirProvider([folder] { return folder; });
        // The installers' folder is not derived from `dir_`. A file left there by an earlier run
        // could make the check that a refused reply creates no file fail.
        fs::remove_all(UpdateFolder());
    }
    void TearDown() override {
        fs::remove_all(UpdateFolder());
        // Later tests in the same process must not be handed this test's folder.
        SetAppResourceDirProvider(nullptr);
        TransferTest::TearDown();
    }

    std::vector<Road> Roads() {
        // The lambdas capture this string by value, so the roads hold no reference to the fixture.
        const std::string origin = server_.origin();
        return {
            {"attachment", [](const fs::path& dir, const std::string& n) { return dir / "res" / n; },
             [](const std::string& n) { return "/res/" + n; },
             [](const std::string&, const fs::path&, const std::string& n, DownloadCompletion cb) {
                 // Neither address nor target is passed: the task must arrive by itself at what
                 // the road's other two functions say, for "f0" the path "/res/f0" and the file
                 // "res/f0".
                 cef_post_task(TID_UI, std::make_shared<CefDownloadResourceTask>(n, "tk", cb));
             }},
            {"picture on the service", [](const fs::path& dir, const std::string& n) { return dir / "icons" / (n + ".png"); },
             [](const std::string& n) { return "/icons/" + n + ".png"; },
             [](const std::string& url, const fs::path& target, const std::string&, DownloadCompletion cb) {
                 // A path: the task puts the service's origin in front.
                 cef_post_task(TID_UI, std::make_shared<CefDownloadTask>(target.string(), url, "tk", cb));
             }},
            {"picture by address", [](const fs::path& dir, const std::string& n) { return dir / "avatar" / (n + ".jpg"); },
             [](const std::string& n) { return "/a/" + n + ".jpg"; },
             [origin](const std::string& url, const fs::path& target, const std::string&, DownloadCompletion cb) {
                 cef_post_task(TID_UI, std::make_shared<CefDownloadTask_S>(target.string(), origin + url, cb));
             }},
            {"update installer", [](const fs::path&, const std::string& n) { return fs::path(UpdateFolder()) / (n + ".exe"); },
             [](const std::string& n) { return "/pkg/" + n + ".exe"; },
             [origin](const std::string& url, const fs::path&, const std::string&, DownloadCompletion cb) {
                 // Another checksum than the old installer's: it is fetched again.
                 auto task = std::make_shared<CefDownloadUpdateTask>(origin + url, "0123456789abcdef0123456789abcdef",
                                                                     nullptr, cb);
                 // The lambda holds a share of the task, which keeps it alive until Start() has
                 // been called on the UI thread.
                 PostTransferTask(TID_UI, [task] { task->Start(); });
             }},
        };
    }
};

// Works on its own copy of the reply and adds the header behind those already there, so it can be
// used inside the table of cases.
HttpReply WithHeader(HttpReply r, std::string name, std::string value) {
    r.headers.emplace_back(std::move(name), std::move(value));
    return r;
}

HttpReply Shaped(HttpReply r, const std::function<void(HttpReply&)>& shape) {
    shape(r);
    return r;
}

TEST_F(WholeFileTest, OnlyA200WithABodyReplacesTheFile) {
    // Longer than each body that may replace it: if the 18 bytes of `fresh` were written over
    // these 20 without cutting the file, two old bytes would remain and the comparison would fail.
    const std::string old_bytes = "old file of 20 bytes";
    ASSERT_EQ(old_bytes.size(), 20u);
    struct Case {
        const char* name;
        HttpReply reply;
        int32_t code;                // 0: the body replaces the file
        std::string body;            // what a success leaves
        HttpReply final_reply = {};  // behind a redirect, when `reply` is one
    };
    // The 203 and the 500 carry this same body, so only their status can be the reason for
    // refusing them.
    const std::string fresh = "the whole new file";
    // The empty 200 comes in four forms because a look at Content-Length alone would not catch
    // them all: the length can be absent, and an empty gzip stream still has bytes of its own.
    // Behind a redirect the last status counts, hence 206 as the code there.
    const Case cases[] = {
        {"204", HttpReply::Text(204, ""), 204, ""},
        {"206 unasked", WithHeader(HttpReply::Text(206, "PART"), "Content-Range", "bytes 0-3/100"), 206, ""},
        {"205", HttpReply::Text(205, ""), 205, ""},
        {"201", HttpReply::Text(201, "created"), 201, ""},
        {"203", HttpReply::Text(203, fresh), 203, ""},
        {"200 empty", HttpReply::Text(200, ""), platform::kNetEmptyResponse, ""},
        {"200 empty to the close", Shaped(HttpReply::Text(200, ""), [](HttpReply& r) { r.no_content_length = true; }),
         platform::kNetEmptyResponse, ""},
        {"200 empty chunked", Shaped(HttpReply::Text(200, ""), [](HttpReply& r) { r.chunked = true; }),
         platform::kNetEmptyResponse, ""},
        {"200 empty gzip", Shaped(HttpReply::Text(200, ""), [](HttpReply& r) { r.gzip = true; }),
         platform::kNetEmptyResponse, ""},
        {"redirect to 206", HttpReply::Redirect("final"), 206, "",
         WithHeader(HttpReply::Text(206, "PART"), "Content-Range", "bytes 0-3/100")},
        {"500", HttpReply::Text(500, fresh), 500, ""},
        {"200", HttpReply::Text(200, fresh), 0, fresh},
        {"200 gzip", Shaped(HttpReply::Text(200, fresh), [](HttpReply& r) { r.gzip = true; }), 0, fresh},
        {"200 one byte", HttpReply::Text(200, "x"), 0, "x"},
        {"redirect to 200", HttpReply::Redirect("final"), 0, fresh, HttpReply::Text(200, fresh)},
    };
    // Runs on across the roads, so no two transfers share a file or a path: with 15 cases the
    // second road starts at "f15".
    int n = 0;
    for (const Road& road : Roads()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.name) + ", " + c.name);
            const std::string name = "f" + std::to_string(n++);
            const fs::path target = road.target(dir_.path(), name);
            const std::string path = road.path(name);
            // For "/icons/f15.png" the redirect leads to "/icons/final". All cases of a road share
            // that address, so it is set anew each time, even where nothing redirects to it.
            server_.on(path, c.reply);
            // A relative "Location" resolves beside the file.
            server_.on(path.substr(0, path.rfind('/') + 1) + "final", c.final_reply);
            write_file(target, old_bytes);
            // Without this count, a transfer that sent no request would go unnoticed below, and
            // the last request of an earlier case would be examined in its place.
            const size_t before = server_.request_count();

            Recorder recorder;
            road.start(path, target, name, recorder.callback());
            const Outcome o = recorder.first();
            // A second call is waited for in vain, so a passing run spends the 100 ms on each of
            // the 60 transfers, about 6 seconds in all.
            EXPECT_FALSE(recorder.wait(2, 100ms));  // exactly once
            EXPECT_TRUE(o.on_ui);
            EXPECT_EQ(o.code, c.code);
            // The completion names the target on failure too.
            EXPECT_EQ(o.data, target.string());
            EXPECT_EQ(read_file(target), c.code == 0 ? c.body : old_bytes);
            // No range is ever asked, and no temporary file outlives its transfer.
            const std::vector<HttpRequest> requests = server_.requests();
            ASSERT_GT(requests.size(), before);
            EXPECT_FALSE(requests.back().has_header("range"));
            // A temporary file is recognised by the leading dot of its name, in the folder where
            // the target lies.
            for (const std::string& file : FilesIn(target.parent_path())) EXPECT_NE(file[0], '.') << file;
        }
    }
}

// Without a file there before, a refused reply leaves none.
TEST_F(WholeFileTest, ARefusedReplyMakesNoFile) {
    const HttpReply replies[] = {HttpReply::Text(204, ""),
                                 WithHeader(HttpReply::Text(206, "PART"), "Content-Range", "bytes 0-3/100"),
                                 HttpReply::Text(200, "")};
    int n = 0;
    for (const Road& road : Roads()) {
        for (const HttpReply& reply : replies) {
            SCOPED_TRACE(std::string(road.name) + ", " + std::to_string(reply.status));
            const std::string name = "g" + std::to_string(n++);
            const fs::path target = road.target(dir_.path(), name);
            server_.on(road.path(name), reply);
            Recorder recorder;
            road.start(road.path(name), target, name, recorder.callback());
            // Any failure will do here, since the test above checks the exact codes.
            EXPECT_NE(recorder.first().code, 0);
            EXPECT_FALSE(fs::exists(target));
            for (const std::string& file : FilesIn(target.parent_path())) EXPECT_NE(file[0], '.') << file;
        }
    }
}

}  // namespace
}  // namespace transfer_test
