// Start-up and shutdown of the engine, and an extension of another version.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/transfers/browser_transfers.h"
#include "base/string_util.h"
#include "browser/bridge/own_pages.h"
#include "browser/transfer/transfer_threads.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

using namespace kesto::test;
namespace fs = std::filesystem;

// The trailing slash belongs to the value: path::string() gives none, and folder texts in this
// test are joined to names by plain appending.
std::u16string Dir(const fs::path& p) { return vbase::Utf8ToUtf16(p.string() + "/"); }

// A plain download through the page functions' transfers: started (true) or refused (false),
// and when started, the outcome code once it arrives.
struct Download {
    bool started = false;
    // -100 stands for "no completion ran", which keeps a refused or timed-out download apart from
    // a real outcome such as 0.
    int32_t code = -100;
};

Download DownloadThroughTransfers(const std::string& url, const fs::path& target) {
    BrowserTransfers transfers;
    // Shared with the completion, so one that arrives after the wait has given up still writes to
    // live memory. It is atomic because the writer may be on another thread than the waiter.
    auto done = std::make_shared<std::atomic<int32_t>>(-100);
    Download d;
    d.started = transfers.DownloadPlain(target.string(), url, [done](int32_t code, const std::string&) { *done = code; });
    // A refused download skips the wait, since nothing would ever change the -100 and the full
    // time limit would pass.
    if (d.started) kesto::test::WaitUntil([&] { return *done != -100; }, kesto::test::kStateWait);
    d.code = *done;
    return d;
}

TEST(EngineStartup, FolderModuleAndDataFolder) {
    // gtk_init_check reports a missing display by returning false, where gtk_init would end the
    // whole test program.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto* manager = vux_comp::CefManager::GetInstance();
    TempDir bare;
    struct Shown {
        std::string text, title;
        int exit_code = -1;
    };
    std::vector<Shown> shown;
    // The hook only records, so the test keeps running after the exit code is handed over and can
    // go on to the next folder.
    manager->SetMissingFolderHookForTesting([&](const std::string& text, const std::string& title, int code) {
        shown.push_back({text, title, code});
    });

    // No "cef" folder: the message, then exit code 0.
    manager->SetModuleDirectoryForTesting(Dir(bare.path()));
    manager->PrepareEnvironment();
    // Has to stop the test on failure, because the next lines read shown[0].
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "请解压Cef.rar压缩包");
    EXPECT_EQ(shown[0].title, "提示");
    EXPECT_EQ(shown[0].exit_code, 0);

    // "cef" without the module: prepared, but not initialised.
    fs::create_directories(bare.path() / "cef");
    // An empty "cef" folder is enough for this step: the count of messages stays at 1, and it is
    // Initialize that fails for want of the module.
    manager->PrepareEnvironment();
    EXPECT_EQ(shown.size(), 1u);
    const std::u16string data = vbase::TempDirectory() + u"kesto_cef_temp/";
    vux_comp::CefSettings settings;
    EXPECT_FALSE(manager->Initialize(data, settings));
    EXPECT_EQ(manager->web_context(), nullptr);

    // With the module beside the program.
    manager->SetModuleDirectoryForTesting(vbase::CurrentModuleDirectory());
    // The same manager is used after its failed Initialize, so this also checks that a failure
    // leaves it able to start later.
    manager->PrepareEnvironment();
    EXPECT_EQ(shown.size(), 1u);
    ASSERT_TRUE(manager->Initialize(data, settings));
    EXPECT_NE(manager->web_context(), nullptr);
    // Built from TMPDIR and not from `data`, so it also checks that vbase::TempDirectory() follows
    // that variable.
    const fs::path storage = fs::path(std::getenv("TMPDIR")) / "kesto_cef_temp" / "CefLocalStorage";
    EXPECT_TRUE(fs::is_directory(storage)) << storage;
    // Web storage and cookies are the user's alone (the private files' table lists them).
    EXPECT_EQ(kesto::test::file_mode(storage.parent_path()), 0700u);
    EXPECT_EQ(kesto::test::file_mode(storage), 0700u);
    // Initialize fills in the caller's settings; these are read back from the object passed to it.
    EXPECT_EQ(settings.cache_path, data + u"CefLocalStorage");
    EXPECT_EQ(settings.log_file, data + u"cef.log");
    EXPECT_EQ(settings.no_sandbox, 1);
    EXPECT_EQ(settings.multi_threaded_message_loop, 1);
    // The transfer loops run while the engine does: the page functions' downloads go through.
    EXPECT_TRUE(PostTransferTask(TID_UI, [] {}));
    EXPECT_TRUE(PostTransferTask(TID_FILE, [] {}));
    // Lives outside the block below because its request count is needed again after the shutdown.
    HttpTestServer server;
    server.on("/f.txt", HttpReply::Text(200, "transferred"));
    TempDir downloads;
    const Download running = DownloadThroughTransfers(server.url("/f.txt"), downloads / "f.txt");
    EXPECT_TRUE(running.started);
    EXPECT_EQ(running.code, 0);
    EXPECT_EQ(read_file(downloads / "f.txt"), "transferred");

    RunOnThread0([&] {
        TempDir res;
        vux_comp::SetOwnPagesFolder(res.str());
        // The script in the head stores the type while the page is still loading, so window.seen
        // tells whether the object was there before the page's own scripts ran.
        write_file(res / "p.html", "<html><head><script>window.seen = typeof VuxCefWebInstance;</script></head></html>");
        const std::string page = FileUri((res / "p.html").string());
        {
            // The scope closes this view before stderr is redirected. Its "object" is the
            // counterpart that gives the "undefined" further down its meaning.
            PageHost host;
            ASSERT_TRUE(host.Load(page));
            EXPECT_EQ(host.Eval("window.seen"), "object");
        }

        // A context that hands the extension another version: nothing installed, one trace
        // line from the web process (its stderr is ours).
        TempDir logs;
        const std::string log = (logs / "stderr.txt").string();
        // A child process takes over descriptor 2 and the environment when it starts, so the
        // redirection and KESTO_TRACE must both be in place before the new context starts its web
        // process. The saved copy restores stderr afterwards.
        const int saved = ::dup(2);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
        ::setenv("KESTO_TRACE", "1", 1);
        WebKitWebContext* other = webkit_web_context_new();
        webkit_web_context_set_web_extensions_directory(
            other, vbase::Utf16ToUtf8(vux_comp::CefManager::GetInstance()->CefFolder()).c_str());
        webkit_web_context_set_web_extensions_initialization_user_data(other, g_variant_new_string("0.0.0.9"));
        GtkWidget* window = gtk_offscreen_window_new();
        auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(other));
        vux_comp::ApplyViewSettings(view);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show_all(window);
        bool loaded = false;
        // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast;
        // it can capture nothing, so the flag travels as user data. WEBKIT_LOAD_FINISHED also
        // follows a failed load, so the flag means only that loading has ended.
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer flag) {
            if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(flag) = true;
        }), &loaded);
        webkit_web_view_load_uri(view, page.c_str());
        EXPECT_TRUE(RunUntil([&] { return loaded; }));
        const std::string seen = EvalScript(view, "window.seen");
        ::unsetenv("KESTO_TRACE");
        ::dup2(saved, 2);
        ::close(saved);
        EXPECT_EQ(seen, "undefined");
        const std::string text = read_file(log);
        const std::string line = "web extension: the application's version \"0.0.0.9\" is not this module's \"" +
                                 std::string(KESTO_VERSION) + "\"; nothing installed\n";
        size_t count = 0;
        // Counts occurrences, so a missing line (0) and a repeated one (2) both fail.
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        EXPECT_EQ(count, 1u) << text;
        g_signal_handlers_disconnect_by_data(view, &loaded);
        gtk_widget_destroy(window);
        // Destroying the window releases the view; the context's own reference from
        // webkit_web_context_new is dropped separately.
        g_object_unref(other);
    });

    vux_comp::cef_shutdown();
    EXPECT_EQ(manager->web_context(), nullptr);
    EXPECT_FALSE(PostTransferTask(TID_UI, [] {}));
    EXPECT_FALSE(PostTransferTask(TID_FILE, [] {}));
    // After shutdown a transfer is refused at once, its completion never runs, nothing is asked.
    const size_t asked = server.request_count();
    const Download stopped = DownloadThroughTransfers(server.url("/f.txt"), downloads / "g.txt");
    EXPECT_FALSE(stopped.started);
    EXPECT_EQ(stopped.code, -100);
    EXPECT_EQ(server.request_count(), asked);
    EXPECT_FALSE(fs::exists(downloads / "g.txt"));
    vux_comp::cef_shutdown();  // once more: nothing
}

}  // namespace
