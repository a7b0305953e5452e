// The program's main window over its life: after its close button it comes back painted and
// taking clicks, whatever brings it back; quit signals run the ordinary quit; the first-run guide
// opens above the main window with the keys; a start registers the extension host that a browser
// then launches; the window starts inside the screen; the page's sign-out between two selections
// sent in one tick ends on the last selection; a selection sent with a data move in one tick takes
// effect after the move; usage events waiting for a held store outlive a quit.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <json/reader.h>
#include <sqlite3.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "base/messages/app_message.h"
#include "model/statistics_db.h"
#include "platform/extension_frame.h"
#include "platform/window/window_defs.h"
#include "platform/window_directory.h"
#include "tests/app_gui/main_window_program.h"
#include "tests/support/program_run.h"
#include "tests/support/test_env.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_errors.h"
#include "tests/support/wait.h"
// Last: the X11 headers define macros (Bool, None) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

extern char** environ;

namespace {

using namespace kesto::test::main_window;

}  // namespace

namespace {

// A page that fills the window in one colour and logs every press it gets.
const char kLivePage[] = R"(<html><head><style>html, body { margin: 0; height: 100%; background: #20c040; }</style>
<script>
var presses = 0;
document.addEventListener('mousedown', function (e) { console.warn('press:' + (++presses)); });
console.warn('live page ready');
</script></head><body></body></html>)";

// The program's main window, once mapped.
Window MainWindowOf(Display* d, pid_t pid) {
    Window main = 0;
    WaitFor([&] { return (main = FindProgramWindows(d, pid).main) != 0; });
    return main;
}

using kesto::test::Viewable;

void PressKeys(Display* d, const std::vector<KeySym>& syms) {
    std::vector<KeyCode> keys;
    for (KeySym s : syms) keys.push_back(XKeysymToKeycode(d, s));
    for (KeyCode k : keys) XTestFakeKeyEvent(d, k, True, CurrentTime);
    for (auto k = keys.rbegin(); k != keys.rend(); ++k) XTestFakeKeyEvent(d, *k, False, CurrentTime);
    XFlush(d);
}

// The whole of `w` as the screen shows it, saved as `name` in $KESTO_UI_PNG_DIR when set.
std::string WindowPixels(Display* d, Window w, const char* name) {
    XWindowAttributes a{};
    if (!kesto::test::WindowAttributes(d, w, a)) return {};
    GdkPixbuf* p = Grab(w, 0, 0, a.width, a.height);
    if (const char* out = std::getenv("KESTO_UI_PNG_DIR"); p && out)
        gdk_pixbuf_save(p, (fs::path(out) / name).c_str(), "png", nullptr, nullptr);
    const std::string pixels = Pixels(p);
    if (p) g_object_unref(p);
    return pixels;
}

// The page's colour fills the window below the header: sampled on a grid.
bool ShowsThePage(Window w, int width, int height) {
    const uint32_t page = 0x20c040;
    for (int y = 60; y < height - 10; y += (height - 70) / 4)
        for (int x = 10; x < width - 10; x += (width - 20) / 4)
            if (ScreenColour(w, x, y) != page) return false;
    return true;
}

// The main window hides through its own close button; the hot key, a second start and the tray's
// click bring it back, and each time it paints the page and the page takes a real click.
TEST(MainWindowGui, AfterItsCloseButtonTheWindowComesBackPaintedAndTakingInput) {
    Display* d = GtkX11Display();
    ASSERT_NE(d, nullptr) << "no X display";
    PrepareAppData({"console.log", "user.json"});
    const platform::WindowDirectory directory;
    // The program's trace goes to a file: each of its lines ends where it should.
    const fs::path trace = root() / "live-trace.txt";
    setenv("KESTO_TRACE", "1", 1);
    const pid_t pid = Start(kLivePage, trace);
    const EndsAtScopeExit ends(pid);
    unsetenv("KESTO_TRACE");
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([] { return ConsoleLog().find("live page ready") != std::string::npos; })) << ConsoleLog();
    const Window main = MainWindowOf(d, pid);
    ASSERT_NE(main, 0u);
    XWindowAttributes a;
    ASSERT_TRUE(kesto::test::WindowAttributes(d, main, a));
    const int width = a.width, height = a.height;
    ASSERT_TRUE(WaitFor([&] { return ShowsThePage(main, width, height); })) << "the page never showed";
    const std::string first = WindowPixels(d, main, "main_live_first.png");
    // The window carries the program's 64 x 64 icon.
    std::string icon;
    ASSERT_TRUE(kesto::test::ReadWindowProperty(d, main, XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, icon));
    ASSERT_GE(icon.size(), 2 * sizeof(long));
    EXPECT_EQ(reinterpret_cast<const long*>(icon.data())[0], 64);
    EXPECT_EQ(reinterpret_cast<const long*>(icon.data())[1], 64);

    struct Way {
        const char* name;
        std::function<void()> show;
    };
    const Way ways[] = {
        {"hot key", [&] { PressKeys(d, {XK_Control_L, XK_Alt_L, XK_y}); }},
        {"second start",
         [&] {
             int status = -1;
             const pid_t second = StartWith(ProgramFolder() / "kesto", {});
             ASSERT_TRUE(Exited(second, &status));
         }},
        {"tray click",
         [&] {
             platform::WindowRecord click;
             click.message = UM_TRAY_NOTIFY;
             click.lparam = platform::WM_LBUTTONDOWN;
             directory.Send("KKestoMainForm", click);
         }},
    };
    int presses = 0;
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The close button is the header's last, at its right end.
        ClickAt(d, main, width - 15, 15);
        ASSERT_TRUE(WaitFor([&] { return !Viewable(d, main); })) << "the close button did not hide the window";
        way.show();
        ASSERT_TRUE(WaitFor([&] { return Viewable(d, main); })) << "the window did not come back";
        const bool painted = WaitFor([&] { return ShowsThePage(main, width, height); });
        const std::string again = WindowPixels(d, main, (std::string("main_live_") + way.name + ".png").c_str());
        EXPECT_TRUE(painted) << "the page did not paint again";
        // A real click in the page reaches it.
        ClickAt(d, main, width / 2, height / 2);
        ++presses;
        EXPECT_TRUE(WaitFor(
            [&] { return ConsoleLog().find("press:" + std::to_string(presses)) != std::string::npos; }))
            << "the page took no click";
        presses = static_cast<int>(Count(ConsoleLog(), "press:"));
    }
    // A clipping that is no JSON from another start by the browser extension.
    int status = -1;
    const std::string frame = platform::EncodeExtensionFrame("no json");
    const pid_t clip = StartWith(ProgramFolder() / "kesto", {"chrome-extension://kesto/"}, &frame);
    ASSERT_TRUE(Exited(clip, &status));
    EXPECT_TRUE(WaitFor([&] { return read_file(trace).find("解析错误") != std::string::npos; }));
    const std::string traced = read_file(trace);
    for (const std::string line : {"收到消息，程序尝试启动但发现已有一个窗口，需要恢复旧窗口。", "解析错误"}) {
        EXPECT_GT(Count(traced, line), 0u) << line;
        EXPECT_EQ(Count(traced, line), Count(traced, line + "\n")) << line << "\n" << traced;
    }
    Terminate(pid);
    fs::remove(AppData() / "gen_cfg.json");
}

}  // namespace

namespace {

// A desktop session's logout (SIGTERM), Ctrl+C (SIGINT) and a closed terminal (SIGHUP) each run
// the ordinary quit once: the window hides, the program's helpers end, and the program exits 0.
// A second signal while the quit runs ends the process by that signal.
TEST(MainWindowGui, QuitSignalsRunTheOrdinaryQuitAndASecondOneEndsTheProcess) {
    Display* d = GtkX11Display();
    ASSERT_NE(d, nullptr) << "no X display";
    PrepareAppData({"user.json"});
    const platform::WindowDirectory directory;
    const struct {
        int first, second;
    } cases[] = {{SIGTERM, 0}, {SIGINT, 0}, {SIGHUP, SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.first)) + (c.second ? std::string(" then ") + strsignal(c.second) : ""));
        fs::remove(AppData() / "console.log");
        const pid_t pid = Start(kLivePage);
        const EndsAtScopeExit ends(pid);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitFor([] { return ConsoleLog().find("live page ready") != std::string::npos; })) << ConsoleLog();
        const Window main = MainWindowOf(d, pid);
        ASSERT_NE(main, 0u);
        const std::vector<pid_t> helpers = ChildrenOf(pid);
        ::kill(pid, c.first);
        // The quit hides the window first.
        EXPECT_TRUE(WaitFor([&] { return !Viewable(d, main); }));
        if (c.second) ::kill(pid, c.second);
        int status = 0;
        ASSERT_TRUE(Exited(pid, &status));
        if (c.second) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.second) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            for (pid_t helper : helpers) EXPECT_TRUE(WaitFor([&] { return !LiveProcess(helper); })) << helper;
        }
        // Either way the next start is a first one.
        EXPECT_TRUE(WaitFor([&] { return !directory.Find("KKestoMainForm"); }));
    }
    fs::remove(AppData() / "gen_cfg.json");
}

}  // namespace

namespace {

// Fifty usage events, each answered.
const char kEventsPage[] = R"(<html><head><script>
var answered = 0;
for (var i = 0; i < 50; ++i)
  VuxCefWebInstance.call('xutils_add_statistics', {id: 'held-' + i, memo: 'm'}, function () {
    if (++answered == 50) console.warn('events answered');
  });
</script></head><body></body></html>)";

// The rows of stat.db whose stat_id is LIKE `pattern`, and how many distinct ids they hold.
std::pair<int, int> EventRows(const std::string& pattern) {
    sqlite3* db = nullptr;
    std::pair<int, int> n{-1, -1};
    if (sqlite3_open_v2((AppData() / Kesto::StatisticsDB::kFileName).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*), COUNT(DISTINCT stat_id) FROM statistics WHERE stat_id LIKE ?", -1,
                               &st, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(st, 1, pattern.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            n = {sqlite3_column_int(st, 0), sqlite3_column_int(st, 1)};
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// Another process (this one) holds stat.db while the page records fifty usage events, and a
// logout's SIGTERM quits the program: it still exits 0, and no event is lost: the next start,
// with the store free again, writes every one of them, each once.
TEST(MainWindowGui, UsageEventsWaitingForAHeldStoreOutliveTheQuit) {
    PrepareAppData({"console.log", "stat.db", "stat.db-journal", "stat.db.waiting"});
    // Uploads fail (nothing listens on port 1), so the events stay in the store to be counted.
    write_file(AppData() / "gen_cfg.json", R"({"show_deskwidget":"0","statistics_origin":"127.0.0.1:1"})");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((AppData() / Kesto::StatisticsDB::kFileName).c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, Kesto::StatisticsDB::kCreateTableSql, nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    {
        const pid_t pid = Start(kEventsPage);
        const EndsAtScopeExit ends(pid);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitFor([] { return ConsoleLog().find("events answered") != std::string::npos; })) << ConsoleLog();
        ::kill(pid, SIGTERM);
        int status = 0;
        ASSERT_TRUE(Exited(pid, &status));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);

    const pid_t pid = Start("<html><body></body></html>");
    const EndsAtScopeExit ends(pid);
    ASSERT_GT(pid, 0);
    std::pair<int, int> rows;
    EXPECT_TRUE(WaitFor([&] { return (rows = EventRows("held-%")).first >= 50; })) << rows.first;
    EXPECT_EQ(rows, std::make_pair(50, 50));
    Terminate(pid);
    fs::remove(AppData() / "gen_cfg.json");
}

// One usage event of the run's own, answered.
const char kOwnEventPage[] = R"(<html><head><script>
VuxCefWebInstance.call('xutils_add_statistics', {id: 'own-run', memo: 'm'}, function () {
  console.warn('own event answered');
});
</script></head><body></body></html>)";

// Writes the events "kept-0" ... "kept-<count - 1>" to `path` as the quit keeps them.
void WriteKeptEvents(const fs::path& path, int count) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "[";
    for (int i = 0; i < count; ++i)
        out << (i ? "," : "") << R"({"stat_id":"kept-)" << i
            << R"(","stat_memo":"a usage event kept for the next start","create_time":"2026-12-01 10:00:00"})";
    out << "]";
}

// "stat.db.waiting" is no regular file of the user's within its bound: a pipe, a file of a
// million events, a link to another user's file elsewhere, another user's file. The program takes
// nothing from it and never waits on it: the run's own event is stored, its memory stays that of
// a plain run, a logout's SIGTERM quits it as promptly as ever, and the file is set aside as it was.
TEST(MainWindowGui, AKeptEventsFileThatIsNoPlainFileOfTheUsersIsSetAsideUnread) {
    enum class Kind { kPipe, kHuge, kLink, kOtherUsers };
    const struct {
        const char* name;
        Kind kind;
        mode_t set_aside_as;
    } cases[] = {
        {"a file of a million events", Kind::kHuge, S_IFREG},
        {"a link to another user's file elsewhere", Kind::kLink, S_IFLNK},
        {"another user's file", Kind::kOtherUsers, S_IFREG},
        // Last: a program that waits on it fails the case at a wait that shortens the later ones.
        {"a pipe", Kind::kPipe, S_IFIFO},
    };
    // Far above what the program takes on its own, far below what reading a million events takes.
    constexpr long kMemoryBoundKib = 600 * 1024;
    const fs::path waiting = AppData() / "stat.db.waiting";
    const fs::path elsewhere = root() / "elsewhere" / "events.json";
    fs::create_directories(elsewhere.parent_path());
    WriteKeptEvents(elsewhere, 3);
    // A link to a file of the user's own would be read like the file.
    ASSERT_EQ(::chown(elsewhere.c_str(), 4242, 4242), 0) << std::strerror(errno);
    const std::string elsewhere_text = read_file(elsewhere);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrepareAppData({"console.log", "stat.db", "stat.db-journal"});
        RemoveWithSetAside("stat.db.waiting");
        // Uploads fail (nothing listens on port 1), so the events stay in the store to be counted.
        write_file(AppData() / "gen_cfg.json", R"({"show_deskwidget":"0","statistics_origin":"127.0.0.1:1"})");
        switch (c.kind) {
            case Kind::kPipe:
                ASSERT_EQ(::mkfifo(waiting.c_str(), 0600), 0);
                break;
            case Kind::kHuge:
                WriteKeptEvents(waiting, 1000000);
                break;
            case Kind::kLink:
                fs::create_symlink(elsewhere, waiting);
                break;
            case Kind::kOtherUsers:
                WriteKeptEvents(waiting, 3);
                ASSERT_EQ(::chown(waiting.c_str(), 4242, 4242), 0) << std::strerror(errno);
                break;
        }
        const pid_t pid = Start(kOwnEventPage);
        const EndsAtScopeExit ends(pid);
        ASSERT_GT(pid, 0);
        const bool answered = WaitFor([] { return ConsoleLog().find("own event answered") != std::string::npos; });
        EXPECT_TRUE(answered) << ConsoleLog();
        if (!answered) continue;
        std::pair<int, int> own;
        EXPECT_TRUE(WaitFor([&] { return (own = EventRows("own-run")).first >= 1; })) << own.first;
        const long peak = PeakMemoryKib(pid);
        ::kill(pid, SIGTERM);
        int status = 0;
        // Far beyond the quit's second, far short of a quit that waits on the file.
        const bool quit = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        EXPECT_TRUE(quit) << "SIGTERM did not end the program";
        if (!quit) continue;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, kMemoryBoundKib);
        EXPECT_EQ(EventRows("own-run"), std::make_pair(1, 1));
        EXPECT_EQ(EventRows("kept-%").first, 0) << "kept events taken from it";
        EXPECT_EQ(KindAt(waiting), 0u) << "left in place";
        EXPECT_EQ(KindAt(waiting.string() + ".bad"), c.set_aside_as);
        EXPECT_EQ(read_file(elsewhere), elsewhere_text);
    }
    fs::remove(AppData() / "gen_cfg.json");
}

}  // namespace

namespace {

// The page selects a user.
const char kGuidePage[] = R"(<html><head><style>html, body { margin: 0; height: 100%; background: #20c040; }</style>
<script>
VuxCefWebInstance.call('set_user_id', '7' + Date.now(), function (ok) { console.warn('user set:' + ok); });
</script></head><body></body></html>)";

// The index of `w` among the root's children, bottom first; -1 when it is not one.
int StackIndex(Display* d, Window w) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    int index = -1;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) return -1;
    for (unsigned int i = 0; i < n; ++i)
        if (children[i] == w) index = static_cast<int>(i);
    if (children) XFree(children);
    return index;
}

// Whether the keyboard focus is `w` or inside it.
bool HasFocus(Display* d, Window w) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    const kesto::test::XErrorTrap trap;  // the window focused may go meanwhile
    while (focus && focus != PointerRoot && focus != DefaultRootWindow(d)) {
        if (focus == w) return true;
        Window root_return = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, focus, &root_return, &parent, &children, &n)) return false;
        if (children) XFree(children);
        focus = parent;
    }
    return false;
}

// The first-run guide opens above the main window with the keyboard focus: real keys turn its
// page (Tab) and close it (Esc).
TEST(MainWindowGui, TheFirstRunGuideShowsAboveTheMainWindowAndTakesTheKeys) {
    Display* d = GtkX11Display();
    ASSERT_NE(d, nullptr) << "no X display";
    PrepareAppData({"console.log"});
    // A stored record whose user has not seen the guide yet.
    write_file(AppData() / "user.json", R"({"user_id":7,"first_login":"1"})");
    const pid_t pid = Start(kGuidePage);
    const EndsAtScopeExit ends(pid);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([] { return ConsoleLog().find("user set:true") != std::string::npos; })) << ConsoleLog();
    const Window main = MainWindowOf(d, pid);
    ASSERT_NE(main, 0u);
    Window guide = 0;
    ASSERT_TRUE(WaitFor([&] {
        for (Window w : kesto::test::ProgramTopLevels(d, pid, "GuidUI"))
            if (Viewable(d, w)) guide = w;
        return guide != 0;
    })) << "the guide did not show";
    EXPECT_TRUE(WaitFor([&] { return StackIndex(d, guide) > StackIndex(d, main); }))
        << "the guide is under the main window";
    EXPECT_TRUE(WaitFor([&] { return HasFocus(d, guide); })) << "the guide has no focus";
    SaveScreen();

    // The pointer stays off the guide: only the keys act.
    XTestFakeMotionEvent(d, -1, 0, 0, CurrentTime);
    std::string before;
    ASSERT_TRUE(WaitFor([&] {
        const std::string now = WindowPixels(d, guide, "guide_page0.png");
        const bool same = !now.empty() && now == before;
        before = now;
        return same;
    }));
    PressKeys(d, {XK_Tab});
    EXPECT_TRUE(WaitFor([&] { return WindowPixels(d, guide, "guide_page1.png") != before; }))
        << "Tab did not turn the page";
    PressKeys(d, {XK_Escape});
    EXPECT_TRUE(WaitFor([&] { return !Viewable(d, guide); })) << "Esc did not close the guide";
    Terminate(pid);
    fs::remove(AppData() / "gen_cfg.json");
    fs::remove(AppData() / "user.json");
}

}  // namespace

namespace {

// A start registers the browser extension's host: every browser's "NativeMessagingHosts" folder
// gets the manifest naming the program itself, and the browser's launch of that path with a
// clipping on standard input reaches the running window's page.
TEST(MainWindowGui, AStartRegistersTheExtensionHostThatABrowserCanLaunch) {
    const fs::path config = std::getenv("XDG_CONFIG_HOME");
    // The browsers installed: their configuration folders exist.
    for (const char* browser : {"google-chrome", "chromium"}) fs::create_directories(config / browser);
    const fs::path shipped = ProgramFolder() / "resources/themes/default/cef/chrome-extensions-host.json";
    ASSERT_TRUE(fs::is_regular_file(shipped)) << "no manifest beside the program";
    fs::remove(AppData() / "user.json");
    fs::remove(AppData() / "gen_cfg.json");
    fs::remove(AppData() / "console.log");
    const pid_t pid = Start(kHubPage);
    const EndsAtScopeExit ends(pid);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return ConsoleLog().find("hub page ready") != std::string::npos; })) << ConsoleLog();

    Json::Value manifest;
    for (const char* browser : {"google-chrome", "chromium"}) {
        const fs::path copy = config / browser / "NativeMessagingHosts/com.qzt.lomavert.json";
        ASSERT_TRUE(WaitFor([&] { return fs::is_regular_file(copy); })) << copy;
        Json::Value m;
        ASSERT_TRUE(Json::Reader().parse(read_file(copy), m)) << read_file(copy);
        EXPECT_EQ(m["name"].asString(), "com.qzt.lomavert");
        EXPECT_EQ(m["type"].asString(), "stdio");
        EXPECT_EQ(m["description"].asString(), "电脑桌面日程待办事项，云备忘录笔记软件，记账管理打卡助手");
        ASSERT_EQ(m["allowed_origins"].size(), 1u);
        EXPECT_EQ(m["allowed_origins"][0].asString(), "chrome-extension://mhcjaoplgbekfinadpmcohlejbgfkdam/");
        EXPECT_EQ(fs::path(m["path"].asString()), fs::canonical(ProgramFolder() / "kesto"));
        manifest = m;
    }

    // The browser starts the host as the manifest says, the origin as its argument.
    int status = -1;
    const std::string frame = platform::EncodeExtensionFrame(R"({"message":"from the browser"})");
    const pid_t host = StartWith(manifest["path"].asString(), {"chrome-extension://mhcjaoplgbekfinadpmcohlejbgfkdam/"},
                                 &frame);
    ASSERT_TRUE(Exited(host, &status));
    EXPECT_TRUE(WaitFor([] {
        return ConsoleLog().find(R"(call:jsf_create_note_with_extension:{"data":"from the browser"})") !=
               std::string::npos;
    })) << ConsoleLog();
    Terminate(pid);
}

}  // namespace

namespace {

// The main window starts whole on the screen (whose work area, with no panels, is the screen):
// ctest runs this case on a 1366 x 768 screen too, where it takes the screen's full height.
TEST(MainWindowGui, TheMainWindowStartsInsideTheScreen) {
    Display* d = GtkX11Display();
    ASSERT_NE(d, nullptr) << "no X display";
    PrepareAppData({"console.log", "user.json"});
    const pid_t pid = Start(kLivePage);
    const EndsAtScopeExit ends(pid);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([] { return ConsoleLog().find("live page ready") != std::string::npos; })) << ConsoleLog();
    const Window main = MainWindowOf(d, pid);
    ASSERT_NE(main, 0u);
    const int screen_w = DisplayWidth(d, DefaultScreen(d)), screen_h = DisplayHeight(d, DefaultScreen(d));
    // Its place once its size has settled (two looks agree).
    Geometry last, now;
    ASSERT_TRUE(WaitFor([&] {
        last = now;
        now = GeometryOf(d, main);
        return now.width > 0 && now == last && ShowsThePage(main, now.width, now.height);
    }));
    SaveScreen();
    EXPECT_GE(now.x, 0);
    EXPECT_GE(now.y, 0);
    EXPECT_LE(now.x + now.width, screen_w);
    EXPECT_LE(now.y + now.height, screen_h) << "the window runs " << now.y + now.height - screen_h << " px below";
    if (screen_w == 1366 && screen_h == 768) {
        EXPECT_EQ(now, (Geometry{45, 0, 1275, 768}));
    }
    Terminate(pid);
    fs::remove(AppData() / "gen_cfg.json");
}

// Each round sends a selection, the sign-out and another selection in one tick, then asks a
// note-loop function and reads the user's folder: the user selected last is in effect.
const char kSwitchesPage[] = R"(<html><head><script>
function call(name, p) {
  return new Promise(function (done) { VuxCefWebInstance.call(name, p, function (ok, v) { done(ok); }); });
}
var rounds = 25, round = 0, wrong = [];
function next() {
  if (round === rounds) { console.warn('rounds done:' + JSON.stringify(wrong)); return; }
  ++round;
  Promise.all([call('set_user_id', '81001'), call('utils_quit_current_user', {}), call('set_user_id', '81002')])
    .then(function () { return call('set_host', {host: 'example.com:443'}); })
    .then(function () {
      VuxCefWebInstance.call('kesto_get_app_resource_dir', {}, function (ok, v) {
        if (JSON.stringify(v).indexOf('/81002/') < 0) wrong.push(round);
        next();
      });
    });
}
next();
</script></head><body>switches</body></html>)";

TEST(MainWindowGui, ASignOutBetweenTwoSelectionsInOneTickEndsOnTheLastSelection) {
    ASSERT_NE(GtkX11Display(), nullptr) << "no X display";
    PrepareAppData({"console.log"});
    const pid_t pid = Start(kSwitchesPage);
    const EndsAtScopeExit ends(pid);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([] { return ConsoleLog().find("rounds done:") != std::string::npos; },
                        std::chrono::seconds(180)))
        << ConsoleLog();
    EXPECT_NE(ConsoleLog().find("rounds done:[]"), std::string::npos) << "rounds that ended signed out: " << ConsoleLog();
    Terminate(pid);
    fs::remove(AppData() / "gen_cfg.json");
}

// Each round moves the data folder and, in the same tick, selects another user and writes a book
// for it; then the round waits for the move's end. A later start lists every book of both users.
const char kMovesPage[] = R"(<html><head><script>
function call(name, p) {
  return new Promise(function (done) { VuxCefWebInstance.call(name, p, function (ok, v) { done([ok, v]); }); });
}
function book(name) { return call('kesto_create_directory_with_parent_id', {parent_id: '00000000000000000000000000000000', name: name}); }
var ended = null;
VuxCefWebInstance.register('jsf_on_move_app_user_data_end', function (p) { if (ended) ended(p); return {}; });
var folders = FOLDERS, round = 0;
function next() {
  if (round === folders.length) { console.warn('moves done'); return; }
  var k = ++round;
  var end = new Promise(function (done) { ended = done; });
  call('set_user_id', '82001').then(function () { return book('a-' + k); }).then(function () {
    return Promise.all([call('set_app_data_dir', folders[k - 1]), call('set_user_id', '82002'), book('b-' + k)]);
  }).then(function (r) {
    console.warn('round ' + k + ' sent:' + JSON.stringify(r.map(function (x) { return x[0]; })));
    return end;
  }).then(function (p) { console.warn('round ' + k + ' end:' + JSON.stringify(p)); next(); });
}
next();
</script></head><body>moves</body></html>)";

const char kListPage[] = R"(<html><head><script>
function call(name, p) {
  return new Promise(function (done) { VuxCefWebInstance.call(name, p, function (ok, v) { done(v); }); });
}
var names = {};
function list(user) {
  return call('set_user_id', user).then(function () { return call('kesto_get_all_dir_objects', {}); }).then(function (v) {
    names[user] = (v.data || []).map(function (b) { return b.name; }).filter(function (n) { return n.indexOf('-') > 0; }).sort();
  });
}
list('82001').then(function () { return list('82002'); }).then(function () { console.warn('listed:' + JSON.stringify(names)); });
</script></head><body>list</body></html>)";

TEST(MainWindowGui, ASelectionSentWithTheDataMoveInOneTickTakesEffectAfterItAndKeepsItsBooks) {
    ASSERT_NE(GtkX11Display(), nullptr) << "no X display";
    const int rounds = 10;
    std::string folders = "[";
    for (int k = 1; k <= rounds; ++k)
        folders += std::string(k > 1 ? "," : "") + "\"" + (root() / "moves" / ("f" + std::to_string(k))).string() + "\"";
    folders += "]";
    std::string page = kMovesPage;
    page.replace(page.find("FOLDERS"), 7, folders);
    PrepareAppData({"console.log"});
    {
        const pid_t pid = Start(page);
        const EndsAtScopeExit ends(pid);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitFor([] { return ConsoleLog().find("moves done") != std::string::npos; }, std::chrono::seconds(180)))
            << ConsoleLog();
        EXPECT_EQ(Count(ConsoleLog(), "sent:[true,true,true]"), static_cast<size_t>(rounds)) << ConsoleLog();
        EXPECT_EQ(ConsoleLog().find("\"ec\""), std::string::npos) << "a move failed: " << ConsoleLog();
        Terminate(pid);
    }
    const std::string last = (root() / "moves" / ("f" + std::to_string(rounds))).string();
    EXPECT_NE(read_file(AppData() / "gen_cfg.json").find("\"user_data_dir\" : \"" + last + "\""), std::string::npos)
        << read_file(AppData() / "gen_cfg.json");
    fs::remove(AppData() / "console.log");
    {
        const pid_t pid = Start(kListPage);
        const EndsAtScopeExit ends(pid);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitFor([] { return ConsoleLog().find("listed:") != std::string::npos; }, std::chrono::seconds(120)))
            << ConsoleLog();
        // Sorted as texts: "a-10" before "a-2".
        std::vector<std::string> a, b;
        for (int k = 1; k <= rounds; ++k) {
            a.push_back("\"a-" + std::to_string(k) + "\"");
            b.push_back("\"b-" + std::to_string(k) + "\"");
        }
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        const auto joined = [](const std::vector<std::string>& v) {
            std::string out;
            for (const std::string& x : v) out += (out.empty() ? "" : ",") + x;
            return out;
        };
        const std::string want = "listed:{\"82001\":[" + joined(a) + "],\"82002\":[" + joined(b) + "]}";
        EXPECT_NE(ConsoleLog().find(want), std::string::npos) << "want " << want << "\n" << ConsoleLog();
        Terminate(pid);
    }
    fs::remove(AppData() / "gen_cfg.json");
}

}  // namespace
