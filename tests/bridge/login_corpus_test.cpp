// Bad input over the 23 page functions of the login and QQ/WeChat windows: one reply each, valid
// JSON, and nothing handed to the desktop but web and mail links.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/config/user_info_store.h"
#include "base/string_helpers.h"
#include "bridge/login_group.h"
#include "tests/bridge/corpus.h"
#include "tests/bridge/harness.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using OwnWindow = BridgeHarness::OwnWindow;

TEST(LoginCorpusTest, EveryFunctionAnswersOnce) {
    // Parameter names by function, from which the corpus builds its inputs. A function missing
    // here is still called, with the inputs made for an empty list of names.
    const std::map<std::string, std::vector<std::string>> keys = {
        {"utils_make_sign_text", {"text"}},
        {"utils_kesto_base64_decode", {"text"}},
        {"utils_thirdparty_login_qq_wechat", {"html", "cx", "cy"}},
        {"xutils_open_web_link", {"url"}},
        {"xutils_add_statistics", {"id", "memo"}},
        {"xutils_base64_encode", {"ori"}},
    };
    std::vector<std::string> extra = {R"({"text":"####"})", R"({"text":"aGVs\u0000bG8="})"};
    // Each scheme gives two links: one full of shell characters, such as file:/a;b|c`d`$(e), and a
    // plain one with a host. The delimiter x is needed because the first text contains )", which
    // would end an ordinary raw string.
    for (const char* scheme : {"file", "ftp", "javascript", "data", "vbscript", "ssh", "smb", "x-exec", "about"}) {
        extra.push_back(std::string(R"({"url":")") + scheme + R"x(:/a;b|c`d`$(e)"})x");
        extra.push_back(std::string(R"({"url":")") + scheme + R"(://example.org/"})");
    }
    // The scheme here is an allowed one, so this link may be opened; the check below looks at the
    // scheme alone.
    extra.push_back(R"x({"url":"https://a.org/;rm -rf ~|`id`$(x)"})x");

    // The QQ/WeChat window's shared rows are the login window's handlers: they run once, in the
    // login window; the rows that depend on the kind run in both kinds.
    const std::set<std::string> by_kind = {"xutil_qq_wechat_pass_data_to_login", "utils_get_user_info",
                                           "xutils_base64_encode", "xutil_close_qq_wechat_login_window",
                                           "xutils_add_statistics"};
    // The two QQ/WeChat kinds share one registration, so they differ just by the kind set on the
    // harness.
    const struct {
        OwnWindow kind;
        void (*registration)(bridge::Registrar&, bridge::Host&);
    } windows[] = {
        {OwnWindow::kLogin, bridge::RegisterLoginFunctions},
        {OwnWindow::kQQWechatLogin, bridge::RegisterQQWechatFunctions},
        {OwnWindow::kQQWechatBinding, bridge::RegisterQQWechatFunctions},
    };
    const std::set<std::string> web = {"http", "https", "mailto"};
    for (const auto& w : windows) {
        // Each window gets a harness of its own, and its kind is set before the first call because
        // replies depend on it.
        BridgeHarness h({w.registration});
        h.set_own_window(w.kind);
        h.set_trace_capture(false);
        h.set_call_bound(std::chrono::minutes(1));
        for (const std::string& name : h.names()) {
            if (w.kind != OwnWindow::kLogin && !by_kind.count(name)) continue;
            auto it = keys.find(name);
            std::vector<std::string> texts;
            for (const bridge_test::CorpusEntry* entry :
                 bridge_test::ParameterCorpus(it == keys.end() ? std::vector<std::string>{} : it->second))
                texts.push_back(entry->text);
            texts.insert(texts.end(), extra.begin(), extra.end());
            // 16 << 20 is 16,777,216 bytes. This function takes its text as it stands, so the
            // input need not be JSON.
            if (name == "xutil_qq_wechat_pass_data_to_login") texts.push_back(std::string(16 << 20, 'd'));
            for (const std::string& text : texts) {
                CallResult r = h.call(name, text);
                // A wrong count ends the whole test at once. The input is cut to 60 bytes in the
                // message, since it may be megabytes long.
                ASSERT_EQ(r.reply_count, 1) << name << " " << text.substr(0, 60);
                EXPECT_FALSE(r.json.isNull()) << name;
                EXPECT_LE(r.messages.size(), 1u) << name;
                // Arrays and bare numbers parse as JSON too, but a call that reports success must
                // have left an object in the store.
                if (name == "utils_set_user_info" && r.flag) {
                    EXPECT_TRUE(UserInfoStore::get().isObject());
                }
                for (const auto& op : r.window_ops) {
                    if (op.name != "OpenWebLink") continue;
                    const std::string url = op.args.asString();
                    // The scheme is the part before the first colon, in lower case, so "HTTPS:"
                    // counts as https. With no colon, find gives npos and the whole link is looked
                    // up, which fails the check as it should.
                    EXPECT_TRUE(web.count(ToLower(url.substr(0, url.find(':'))))) << url;
                }
            }
        }
    }
}

}  // namespace
