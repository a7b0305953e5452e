/*
 * Runs the three download tasks, CefDownloadResourceTask, CefDownloadTask and CefDownloadTask_S,
 * against a local HTTP server and checks the code, the data, the file on disk and the request that
 * the server saw. The fixture points the resource folder at a place under the test directory and
 * makes the server echo the request path, so a file's content shows which path filled it. Single
 * tasks go through Run, which posts to TID_UI and waits on a Recorder; the last test posts a whole
 * batch onto one shared Recorder instead.
 */
#include "tests/transfer/transfer_test_util.h"

namespace transfer_test {
namespace {

using kesto::test::read_file;

class DownloadTasksTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        const std::string folder = (dir_ / "res").string();
        // The lambda holds its own copy of the path, as it is called after SetUp has returned.
        SetAppResourceDirProvider([folder] { return folder; });
        server_.set_default([](const HttpRequest& r) { return HttpReply::Text(200, "content of " + r.path); });
    }
    void TearDown() override {
        // The provider is set outside the fixture object, so it would otherwise outlast this test
        // and its directory.
        SetAppResourceDirProvider(nullptr);
        TransferTest::TearDown();
    }
    // Posts the task and waits for its one completion.
    Outcome Run(std::shared_ptr<CefTask> task, Recorder& recorder) {
        EXPECT_TRUE(cef_post_task(TID_UI, std::move(task)));
        Outcome o = recorder.first();
        // Here false is the good result: a second completion within 100 ms would make the wait
        // succeed. Every Run therefore costs that pause.
        EXPECT_FALSE(recorder.wait(2, 100ms));  // exactly once
        EXPECT_TRUE(o.on_ui);
        return o;
    }
};

TEST_F(DownloadTasksTest, ResourceTaskFetchesIntoTheAttachmentFolder) {
    // An empty token still sends the access-token header, with an empty value; CefDownloadTask
    // leaves the header out in that case.
    for (const char* token : {"tok", ""}) {
        SCOPED_TRACE(token);
        Recorder recorder;
        const Outcome o = Run(std::make_shared<CefDownloadResourceTask>("n1", token, recorder.callback()), recorder);
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(o.data, (dir_ / "res" / "n1").string());
        EXPECT_EQ(read_file(dir_ / "res" / "n1"), "content of /res/n1");
        const HttpRequest r = server_.requests().back();
        EXPECT_EQ(r.target, "/res/n1");
        EXPECT_TRUE(r.has_header("access-token"));
        EXPECT_EQ(r.header("access-token"), token);
    }
}

TEST_F(DownloadTasksTest, UnusableResourceNamesAndFoldersAskNothing) {
    // The explicit length 3 keeps the NUL and the b; without it the string would end at "a", an
    // acceptable name.
    for (const std::string& name : {std::string("../x"), std::string("a/b"), std::string(""), std::string("."),
                                    std::string(".."), std::string("a\\b"), std::string("a\0b", 3)}) {
        SCOPED_TRACE(name);
        Recorder recorder;
        const Outcome o = Run(std::make_shared<CefDownloadResourceTask>(name, "t", recorder.callback()), recorder);
        EXPECT_EQ(o.code, -4);
        EXPECT_EQ(o.data, "");
    }
    // Two ways to have no folder: no provider at all, and a provider that returns an empty path.
    // Both replace the one from SetUp.
    for (bool with_provider : {false, true}) {
        SetAppResourceDirProvider(with_provider ? ResourceDirProvider([] { return std::string(); }) : nullptr);
        Recorder recorder;
        const Outcome o = Run(std::make_shared<CefDownloadResourceTask>("n1", "t", recorder.callback()), recorder);
        EXPECT_EQ(o.code, -4);
    }
    // Covers both loops above. The name "../x" would have landed in dir_ / "x", one level above
    // the resource folder.
    EXPECT_EQ(server_.request_count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "res"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

TEST_F(DownloadTasksTest, DownloadTaskAddressesAndToken) {
    const std::string port = std::to_string(server_.port());
    struct Case {
        std::string url;
        std::string token;
        std::string target_seen;  // "" when the server must see nothing
    };
    // A path starting with a slash goes to the test server, while an absolute URL keeps its own
    // host. The last row has "://" only in its query, so it must still count as a path and arrive
    // with the query intact.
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
        // Requests add up over the rows, so each row compares with the count just before it.
        const size_t before = server_.request_count();
        const std::string target = (dir_ / "d" / std::to_string(n++)).string();
        Recorder recorder;
        const Outcome o = Run(std::make_shared<CefDownloadTask>(target, c.url, c.token, recorder.callback()), recorder);
        // The target path is reported on failure too, unlike the resource task's empty data for a
        // bad name.
        EXPECT_EQ(o.data, target);
        if (c.target_seen.empty()) {
            EXPECT_LT(o.code, 0);
            EXPECT_EQ(server_.request_count(), before);
            continue;
        }
        EXPECT_EQ(o.code, 0);
        // Fatal, because back() below needs a request, and it must be this row's.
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
    EXPECT_FALSE(server_.requests().back().has_header("access-token"));
}

// Whatever the outcome, each task calls back once, on "browser-ui".
TEST_F(DownloadTasksTest, EveryOutcomeArrivesOnceOnTheUiLoop) {
    // Both replies have HTTP status 200, so the expected codes 404 and 3 can only come from the
    // body.
    server_.on("/404", HttpReply::Text(200, "404"));
    server_.on("/err", HttpReply::Text(200, std::string("{\"code\":3,\"msg\":\"x\",\"sign\":\"") + kServerErrorSign + "\"}"));
    server_.on("/cut", HttpReply::CloseAtOnce());
    const std::string closed = "http://127.0.0.1:" + std::to_string(kesto::test::ClosedPort());
    struct Case {
        std::shared_ptr<CefTask> task;
        int32_t code;
    };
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
    // With seven cases, this waits for an eighth completion that must not come.
    EXPECT_FALSE(recorder.wait(std::size(cases) + 1, 200ms));
    // Multisets compare the codes without assuming an order of completion, yet still notice a
    // missing or repeated one.
    std::multiset<int32_t> codes, expected;
    for (const Case& c : cases) expected.insert(c.code);
    for (const Outcome& o : recorder.outcomes()) {
        codes.insert(o.code);
        EXPECT_TRUE(o.on_ui);
    }
    EXPECT_EQ(codes, expected);
    // A failed download leaves no file, even where the server did send a body, as for o1 and o2.
    for (const char* f : {"o1", "o2", "o3", "o4", "o5"}) EXPECT_FALSE(std::filesystem::exists(dir_ / f)) << f;
}

}  // namespace
}  // namespace transfer_test
