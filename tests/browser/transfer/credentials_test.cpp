// The user's access token reaches the service's origin only: never another host or port, not
// after a redirect, and nothing at all when the service is reached in clear text over the network.

#include "browser/transfer/update_tasks.h"
#include "tests/browser/transfer/transfer_test_util.h"

namespace transfer_test {
namespace {

class CredentialsTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        SetAppResourceDirProvider([folder = (dir_ / "res").string()] { return folder; });
        server_.set_default([](const HttpRequest& r) { return HttpReply::Text(200, "service " + r.path); });
        foreign_.set_default([](const HttpRequest& r) { return HttpReply::Text(200, "foreign " + r.path); });
    }
    void TearDown() override {
        SetAppResourceDirProvider(nullptr);
        TransferTest::TearDown();
    }
    // Every request either server saw since the marks that carried the header, as "server path".
    std::vector<std::string> TokenSeen(size_t service_from = 0, size_t foreign_from = 0) {
        std::vector<std::string> seen;
        const std::vector<HttpRequest> service = server_.requests();
        const std::vector<HttpRequest> foreign = foreign_.requests();
        for (size_t i = service_from; i < service.size(); ++i)
            if (service[i].has_header("access-token")) seen.push_back("service " + service[i].path);
        for (size_t i = foreign_from; i < foreign.size(); ++i)
            if (foreign[i].has_header("access-token")) seen.push_back("foreign " + foreign[i].path);
        return seen;
    }

    HttpTestServer foreign_;  // another origin on the same machine: another port
};

TEST_F(CredentialsTest, OnlyTheServiceOriginSeesTheToken) {
    server_.on("/to-foreign", HttpReply::Redirect(foreign_.url("/landed")));
    server_.on("/res/moved", HttpReply::Redirect(foreign_.url("/res-landed"), 307));
    server_.on("/to-self", HttpReply::Redirect("/self-landed", 301));
    server_.on("/api/v1/software/upgrade", HttpReply::Redirect(foreign_.url("/upgrade-landed"), 307));
    foreign_.on("/back", HttpReply::Redirect(server_.url("/returned")));
    struct Case {
        const char* label;
        std::function<std::shared_ptr<CefTask>(const DownloadCompletion&)> task;
        std::vector<std::string> token_seen;
        std::string body;  // what the download wrote ("": not looked at)
    };
    const std::string target = (dir_ / "pic").string();
    const Case cases[] = {
        {"foreign absolute address",
         [&](const DownloadCompletion& cb) {
             return std::make_shared<CefDownloadTask>(target, foreign_.url("/voucher"), "tk", cb);
         },
         {}, "foreign /voucher"},
        {"service path",
         [&](const DownloadCompletion& cb) { return std::make_shared<CefDownloadTask>(target, "/icon", "tk", cb); },
         {"service /icon"}, "service /icon"},
        {"service redirects elsewhere",
         [&](const DownloadCompletion& cb) { return std::make_shared<CefDownloadTask>(target, "/to-foreign", "tk", cb); },
         {"service /to-foreign"}, "foreign /landed"},
        {"service redirects to itself",
         [&](const DownloadCompletion& cb) { return std::make_shared<CefDownloadTask>(target, "/to-self", "tk", cb); },
         {"service /to-self", "service /self-landed"}, "service /self-landed"},
        {"foreign redirects to the service",
         [&](const DownloadCompletion& cb) {
             return std::make_shared<CefDownloadTask>(target, foreign_.url("/back"), "tk", cb);
         },
         {"service /returned"}, "service /returned"},
        {"attachment moved elsewhere",
         [&](const DownloadCompletion& cb) { return std::make_shared<CefDownloadResourceTask>("moved", "tk", cb); },
         {"service /res/moved"}, ""},
        {"update query moved elsewhere",
         [&](const DownloadCompletion& cb) { return std::make_shared<CefQueryUpdateTask>("tk", cb); },
         {"service /api/v1/software/upgrade"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t service_from = server_.request_count();
        const size_t foreign_from = foreign_.request_count();
        Recorder recorder;
        ASSERT_TRUE(cef_post_task(TID_UI, c.task(recorder.callback())));
        const Outcome o = recorder.first();
        EXPECT_EQ(o.code, 0);
        EXPECT_EQ(TokenSeen(service_from, foreign_from), c.token_seen);
        if (!c.body.empty()) {
            EXPECT_EQ(kesto::test::read_file(target), c.body);
        }
    }
    // The one request that reached the foreign server after the service's 307 kept its method.
    ASSERT_FALSE(foreign_.requests().empty());
    EXPECT_EQ(foreign_.requests().back().method, "POST");
}

// A service reached in clear text over the network (any host that is not a loopback address)
// gets no token, and neither does anything else.
TEST_F(CredentialsTest, NoTokenOverPlainHttpOffTheLoopback) {
    AppConfig::instance().value_ref(kApiOriginSetting) = "http://localhost:" + std::to_string(server_.port());
    EXPECT_EQ(CredentialOrigin(), "");
    Recorder recorder;
    ASSERT_TRUE(cef_post_task(TID_UI, std::make_shared<CefDownloadTask>((dir_ / "p").string(), "/icon", "tk",
                                                                        recorder.callback())));
    EXPECT_EQ(recorder.first().code, 0);
    ASSERT_EQ(server_.request_count(), 1u);
    EXPECT_TRUE(TokenSeen().empty());

    // What counts as the service: scheme, host and port, however the address spells them.
    AppConfig::instance().value_ref(kApiOriginSetting) = "https://API.Kesto.app/";
    EXPECT_EQ(CredentialOrigin(), "https://api.kesto.app:443");
    AppConfig::instance().value_ref(kApiOriginSetting) = "http://127.0.0.1:8080";
    EXPECT_EQ(CredentialOrigin(), "http://127.0.0.1:8080");
    for (const char* plain : {"http://api.kesto.app", "http://127.evil.example:80", "ftp://127.0.0.1", "api.kesto.app"}) {
        AppConfig::instance().value_ref(kApiOriginSetting) = plain;
        EXPECT_EQ(CredentialOrigin(), "") << plain;
    }
    EXPECT_EQ(platform::UrlOrigin("https://api.kesto.app@evil.example/x"), "https://evil.example:443");
    EXPECT_EQ(platform::UrlOrigin("https://api.kesto.app:443/res/a"), "https://api.kesto.app:443");
}

}  // namespace
}  // namespace transfer_test
