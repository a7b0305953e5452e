#pragma once
// A plain GTK window with one WebKit view for the page-bridge tests: thread 0 on this thread,
// the view's messages routed to a bridge, console lines and focus reports collected, and
// bounded waits that run the GLib main context.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/framework_thread.h"
#include "base/message_loop.h"
#include "base/string_util.h"
#include "base/thread_registry.h"
#include "browser/bridge/cef_js_bridge.h"
#include "browser/engine/cef_manager.h"
#include "browser/engine/web_view_browser.h"
#include "browser/wire/message_codec.h"
#include "browser/bridge/own_pages.h"
#include "tests/support/test_env.h"
#include "tests/support/thread_zero.h"
#include "tests/support/wait.h"

namespace kesto::test {

// One web context for the program, over the test's own "cef" folder; pages live in res_.
class EngineEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        res_ = root() / "resources";
        std::filesystem::create_directories(res_);
        vux_comp::SetOwnPagesFolder(res_.string());
        vux_comp::CefSettings settings;
        ASSERT_TRUE(vux_comp::CefManager::GetInstance()->Initialize(
            vbase::TempDirectory() + u"kesto_cef_temp/", settings));
    }
    void TearDown() override { vux_comp::cef_shutdown(); }
    static inline std::filesystem::path res_;
};

// Runs the main context (and thread 0's tasks) until `done` or the limit; false on time-out. The
// limit is generous: a web process started on two busy cores takes its time, and a success
// returns as soon as the state holds. After a failure the test's waits share a short span
// (WithinTheTestsBudget).
inline bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return RunLoopUntil(done, limit);
}

// Runs the context for a while, for things that must not happen.
inline void RunFor(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    RunUntil([&] { return std::chrono::steady_clock::now() > end; }, span + std::chrono::seconds(1));
}

// Runs `script` in the view's main frame and waits for its value as text ("" for an exception or
// a wait that ran out; the answer may still come after that, and then goes nowhere).
inline std::string EvalScript(WebKitWebView* view, const std::string& script) {
    struct Result {
        bool done = false;
        std::string text;
    };
    auto result = std::make_shared<Result>();
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* r, gpointer data) {
            std::unique_ptr<std::shared_ptr<Result>> out(static_cast<std::shared_ptr<Result>*>(data));
            if (JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), r, nullptr)) {
                char* s = jsc_value_to_string(v);
                (*out)->text = s ? s : "";
                g_free(s);
                g_object_unref(v);
            }
            (*out)->done = true;
        }, new std::shared_ptr<Result>(result));
    RunUntil([&] { return result->done; });
    return result->done ? result->text : std::string();
}

class PageHost {
public:
    PageHost() {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
        view_ = vux_comp::CreateWebView();
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);
        gtk_widget_grab_focus(GTK_WIDGET(view_));
        browser_ = vux_comp::WebViewBrowser::Create(view_);
        browser_->SetMessageSink([this](const vux_comp::ProcessMessage& m) {
            if (m.name == vux_comp::kFocusedNodeChanged)
                focus.push_back(*m.Get<bool>(0));
            else if (m.name == vux_comp::kPongMessage)
                pongs.push_back(*m.Get<std::string>(0));
            else
                vux_comp::RouteToBridge(bridge, browser_, m);
        });
        browser_->SetConsoleSink([this](const vux_comp::ConsoleLine& l) { console.push_back(l.text); });
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
            if (e == WEBKIT_LOAD_FINISHED) ++static_cast<PageHost*>(self)->loads_;
        }), this);
    }
    ~PageHost() {
        g_signal_handlers_disconnect_by_data(view_, this);
        browser_.reset();
        gtk_widget_destroy(window_);
    }
    PageHost(const PageHost&) = delete;
    PageHost& operator=(const PageHost&) = delete;

    // Loads `uri` and waits for its end.
    bool Load(const std::string& uri) {
        const int before = loads_;
        webkit_web_view_load_uri(view_, uri.c_str());
        return RunUntil([&] { return loads_ > before; });
    }
    // Waits for a console line equal to `text`.
    bool WaitForConsole(const std::string& text) {
        return RunUntil([&] { return HasConsole(text); });
    }
    bool HasConsole(const std::string& text) const {
        for (const auto& l : console)
            if (l == text) return true;
        return false;
    }
    // Runs `script` in the main frame and waits for its value as text ("" for an exception).
    std::string Eval(const std::string& script) { return EvalScript(view_, script); }

    WebKitWebView* view() const { return view_; }
    GtkWidget* window() const { return window_; }
    const std::shared_ptr<vux_comp::WebViewBrowser>& browser() const { return browser_; }

    vux_comp::CefJSBridge bridge;
    std::vector<std::string> console;
    std::vector<bool> focus;
    std::vector<std::string> pongs;

private:
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::shared_ptr<vux_comp::WebViewBrowser> browser_;
    int loads_ = 0;
};

// The file:// address of a path.
inline std::string FileUri(const std::string& path) {
    char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    std::string out = uri ? uri : "";
    g_free(uri);
    return out;
}

}  // namespace kesto::test
