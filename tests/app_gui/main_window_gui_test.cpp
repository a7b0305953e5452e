// The program itself: a copy of its folder with a fixture main page is started; the page calls
// one function of each group and a name no group has, the replies reach the console log, the
// main window is found by its class name, and a start after SIGTERM finds no stale socket; a file
// list this process puts on the clipboard comes back from "os_read_clipboard", and
// "os_deskwidget_set" shows the program's widget and ticks the header's check box. Second starts
// hand their view and the extension's clipping to the running window, a recommended software
// run reaches the page, and the quit ends the program and its own helpers, never another
// process of its name. The page's reminders show the real pop-up: to-do rows (clicked through
// XTest) and a check-in card that a clock-in on the desktop widget refreshes. The window comes
// back painted and taking clicks after its close button, whatever brings it back; quit signals
// run the ordinary quit; the first-run guide opens above the main window with the keys; a start
// registers the extension host that a browser then launches; the window starts inside the screen.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <json/reader.h>
#include <sqlite3.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/extension_frame.h"
#include "platform/window/window_defs.h"
#include "platform/window_directory.h"
#include "tests/support/program_run.h"
#include "tests/support/test_env.h"
#include "tests/support/x11_windows.h"
#include "tests/support/wait.h"
// Last: the X11 headers define macros (Bool, None) that other headers use as names.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kesto::test::read_file;
using kesto::test::root;
using kesto::test::write_file;

// Each group's function, then one that none has; every reply goes to the console as a warning.
const char kMainPage[] = R"(<html><head><script>
function report(tag) { return function (ok, v) { console.warn('reply:' + tag + ':' + JSON.stringify([ok, v])); }; }
var calls = ['kesto_get_app_resource_dir', 'os_js_register_ready', 'xtodo_find_all_template',
             'xutils_make_uuid', 'get_all_clock_obj_by_title', 'billicon_find_all', 'no_such_function'];
for (var i = 0; i < calls.length; ++i) VuxCefWebInstance.call(calls[i], {}, report(calls[i]));
</script></head><body>main</body></html>)";

const char* const kGroupFunctions[] = {"kesto_get_app_resource_dir", "os_js_register_ready",
                                       "xtodo_find_all_template",    "xutils_make_uuid",
                                       "get_all_clock_obj_by_title", "billicon_find_all"};

using kesto::test::ConsoleLog;
using kesto::test::EndsAtScopeExit;
using kesto::test::WaitFor;

// A copy of the program's folder (the program, its "cef" and "resources") with the fixture page.
fs::path ProgramFolder() { return kesto::test::SharedProgramFolder(KESTO_PROGRAM); }

fs::path AppData() { return kesto::test::ProgramAppData(); }

// Starts the program on `main_page`; its standard error goes to `errors` when given.
pid_t Start(const std::string& main_page = kMainPage, const fs::path& errors = {}) {
    write_file(ProgramFolder() / "resources/themes/default/cef/main.html", main_page);
    const pid_t pid = kesto::test::SpawnProgram(ProgramFolder(), errors);
    EXPECT_GT(pid, 0);
    return pid;
}

void Terminate(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20)));
}

std::string ReplyLine(const std::string& log, const std::string& name) {
    const size_t at = log.find("reply:" + name + ":");
    if (at == std::string::npos) return {};
    return log.substr(at, log.find('\n', at) - at);
}

TEST(MainWindowGui, GroupsAnswerThePageFirstScriptAndTheWindowIsFound) {
    // A stored user record that is not an object and a huge setting: the window opens all the same.
    fs::create_directories(AppData());
    write_file(AppData() / "user.json", "[1, 2");
    write_file(AppData() / "gen_cfg.json", "{\"autorun_tray\":\"" + std::string(1 << 20, '2') + "\"}");
    const platform::WindowDirectory directory;
    const pid_t pid = Start();
    const EndsAtScopeExit ends(pid);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(WaitFor([&] { return directory.Find("KKestoMainForm"); }));
    // The functions on workers answer after those on the UI thread: wait for every reply.
    const auto all_replied = [] {
        const std::string log = ConsoleLog();
        for (const char* name : kGroupFunctions)
            if (ReplyLine(log, name).empty()) return false;
        return !ReplyLine(log, "no_such_function").empty();
    };
    EXPECT_TRUE(WaitFor(all_replied)) << ConsoleLog();
    const std::string log = ConsoleLog();
    for (const char* name : kGroupFunctions) {
        const std::string line = ReplyLine(log, name);
        EXPECT_FALSE(line.empty()) << name << "\n" << log;
        EXPECT_EQ(line.find("Function does not exist."), std::string::npos) << line;
    }
    EXPECT_NE(ReplyLine(log, "no_such_function").find("Function does not exist."), std::string::npos);
    Terminate(pid);

    // Killed, it leaves its socket behind; the next start is a first one all the same.
    const pid_t again = Start();
    ASSERT_GT(again, 0);
    EXPECT_TRUE(WaitFor([&] { return directory.Find("KKestoMainForm"); }));
    Terminate(again);
}

// Reads the clipboard every 300 ms and logs each new reply; once the reply holds a path, asks
// for the widget.
const char kClipboardPage[] = R"(<html><head><script>
var last = null;
function poll() {
  VuxCefWebInstance.call('os_read_clipboard', {}, function (ok, v) {
    var line = JSON.stringify([ok, v]);
    if (line !== last) console.warn('reply:os_read_clipboard:' + line);
    last = line;
    if (line.indexOf('/') >= 0) {
      VuxCefWebInstance.call('os_deskwidget_set', {show: true}, function () {});
      console.warn('asked:widget');
    } else {
      setTimeout(poll, 300);
    }
  });
}
poll();
</script></head><body>main</body></html>)";

// The program's mapped top-level windows titled "Tovani便签" (by _NET_WM_PID): the main window
// and whether the widget (a utility window) is among them.
struct ProgramWindows {
    Window main = 0;
    int width = 0;
    bool widget = false;
};
ProgramWindows FindProgramWindows(Display* d, pid_t pid) {
    ProgramWindows found;
    for (Window w : kesto::test::ProgramTopLevels(d, pid, "Tovani便签")) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) continue;
        if (kesto::test::IsUtilityWindow(d, w)) {
            found.widget = true;
        } else {
            found.main = w;
            found.width = a.width;
        }
    }
    return found;
}

// A rectangle of `w` as the screen shows it now, read from X itself: GDK keeps a foreign window's
// size from when it first met the window's id, and the ids of one program run come back in the
// next. Null when the window is gone or the rectangle leaves it.
GdkPixbuf* Grab(Window w, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return nullptr;
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    XImage* image = XGetImage(gdk_x11_display_get_xdisplay(display), w, x, y, width, height, AllPlanes, ZPixmap);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!image) return nullptr;
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        return static_cast<guchar>(mask ? (pixel & mask) >> __builtin_ctzl(mask) : 0);
    };
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* row = gdk_pixbuf_get_pixels(p);
    for (int j = 0; j < height; ++j, row += gdk_pixbuf_get_rowstride(p)) {
        for (int i = 0; i < width; ++i) {
            const unsigned long pixel = XGetPixel(image, i, j);
            row[3 * i] = channel(pixel, image->red_mask);
            row[3 * i + 1] = channel(pixel, image->green_mask);
            row[3 * i + 2] = channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return p;
}

// The main window's header band (the top 32 rows), saved as `name` in $KESTO_UI_PNG_DIR when set.
GdkPixbuf* Header(Window xid, int width, const char* name) {
    GdkPixbuf* band = Grab(xid, 0, 0, width, 32);
    if (const char* out = std::getenv("KESTO_UI_PNG_DIR"); band && out)
        gdk_pixbuf_save(band, (fs::path(out) / name).c_str(), "png", nullptr, nullptr);
    return band;
}

std::string Pixels(GdkPixbuf* p) {
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(p)), gdk_pixbuf_get_byte_length(p));
}

// The text this process offers as "text/uri-list" while it owns the clipboard.
std::string g_offered;

TEST(MainWindowGui, ClipboardFilesReachThePageAndThePageShowsTheWidget) {
    setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    kesto::test::TempDir dir;
    std::ofstream(dir / "a b.txt") << "a";
    std::ofstream(dir / "c.png") << "c";
    const std::string a = (dir / "a b.txt").string(), c = (dir / "c.png").string();
    fs::create_directories(AppData());
    fs::remove(AppData() / "console.log");
    write_file(AppData() / "gen_cfg.json", R"({"show_deskwidget":"0"})");

    const platform::WindowDirectory directory;
    const pid_t pid = Start(kClipboardPage);
    const EndsAtScopeExit ends(pid);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return directory.Find("KKestoMainForm"); }));
    // Nothing on the clipboard yet: the page has its first, empty reply and the widget is hidden.
    ASSERT_TRUE(WaitFor([] { return !ReplyLine(ConsoleLog(), "os_read_clipboard").empty(); })) << ConsoleLog();
    EXPECT_EQ(ReplyLine(ConsoleLog(), "os_read_clipboard"), "reply:os_read_clipboard:[true,[]]");
    ProgramWindows windows;
    ASSERT_TRUE(WaitFor([&] { return (windows = FindProgramWindows(d, pid)).width > 0; }));
    EXPECT_FALSE(windows.widget);
    GdkPixbuf* before = Header(windows.main, windows.width, "main_header_before.png");

    // Two files on the clipboard (the order kept, the web address left out).
    gchar* ua = g_filename_to_uri(a.c_str(), nullptr, nullptr);
    gchar* uc = g_filename_to_uri(c.c_str(), nullptr, nullptr);
    g_offered = std::string(uc) + "\r\n" + ua + "\r\nhttp://x.org/\r\n";
    g_free(ua);
    g_free(uc);
    GtkTargetEntry entry{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_clipboard_set_with_data(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), &entry, 1,
        [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
            gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                   reinterpret_cast<const guchar*>(g_offered.data()), static_cast<gint>(g_offered.size()));
        },
        nullptr, nullptr);
    ASSERT_TRUE(WaitFor([] { return ConsoleLog().find("asked:widget") != std::string::npos; })) << ConsoleLog();
    const std::string log = ConsoleLog();
    const size_t reply = log.rfind("reply:os_read_clipboard:");
    const std::string line = log.substr(reply, log.find('\n', reply) - reply);
    const size_t at_c = line.find("\"" + c + "\""), at_a = line.find("\"" + a + "\"");
    EXPECT_NE(at_c, std::string::npos) << line;
    EXPECT_NE(at_a, std::string::npos) << line;
    EXPECT_LT(at_c, at_a) << line;
    EXPECT_EQ(line.find("x.org"), std::string::npos) << line;
    // The change time closes the array.
    EXPECT_NE(line.find_last_of("0123456789"), std::string::npos);

    // The widget is shown and the header's check box ticked (the band changes; nothing else in
    // it does without the pointer).
    EXPECT_TRUE(WaitFor([&] { return FindProgramWindows(d, pid).widget; })) << "the widget was not shown";
    WaitFor([] { return false; }, std::chrono::seconds(1));
    GdkPixbuf* after = Header(windows.main, windows.width, "main_header_after.png");
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(Pixels(before) != Pixels(after)) << "the check box did not change";
    // The stored setting is left alone.
    EXPECT_EQ(read_file(AppData() / "gen_cfg.json").find("\"show_deskwidget\" : \"1\""), std::string::npos);
    g_object_unref(before);
    g_object_unref(after);
    Terminate(pid);
    fs::remove(AppData() / "gen_cfg.json");
}

// The page functions the hub calls, each logged as "call:<name>:<parameter>"; then one run of
// recommended software.
const char kHubPage[] = R"(<html><head><script>
['jsf_app_redirect_event', 'jsf_create_note_with_extension', 'jsf_soft_download_event'].forEach(function (name) {
  VuxCefWebInstance.register(name, function (p) { console.warn('call:' + name + ':' + JSON.stringify(p)); });
});
console.warn('hub page ready');
VuxCefWebInstance.call('os_soft_recommend_run', {id: 7}, function () { console.warn('run ended'); });
</script></head><body>hub</body></html>)";

// The recommendation library's stand-in: one entry, whose run reports three downloads (one not a
// new maximum), state 0, and the final state 4 that ends the run.
const char kSoftScript[] = "load 1 1\nentry 7 Seven app7 logo7 http://x/7\nrun 1 thread\n"
                           "report 1 10 100\nreport 1 9 100\nreport 1 55 100\nreport 0 100 100\nreport 4 100 100\n";

// A copy of the program under a name of its own: the quit ends every process of that name.
fs::path HubProgram() {
    static const fs::path program = [] {
        const fs::path folder = ProgramFolder();
        const fs::path copy = folder / ("kesto-hub-" + std::to_string(::getpid()));
        fs::copy_file(folder / "kesto", copy, fs::copy_options::overwrite_existing);
        return copy;
    }();
    return program;
}

// Starts `program` with `args`; `input` (when given) is its standard input.
pid_t StartWith(const fs::path& program, const std::vector<std::string>& args, const std::string* input = nullptr) {
    std::vector<std::string> all = {program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_fds[2] = {-1, -1};
    if (input) {
        EXPECT_EQ(::pipe(pipe_fds), 0);
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], 0);
        posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
    }
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (input) {
        ::close(pipe_fds[0]);
        EXPECT_EQ(::write(pipe_fds[1], input->data(), input->size()), static_cast<ssize_t>(input->size()));
        ::close(pipe_fds[1]);
    }
    return pid;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The live processes whose parent is `parent`.
std::vector<pid_t> ChildrenOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const size_t paren = line.rfind(')');
        if (paren == std::string::npos || line.size() < paren + 4 || line[paren + 2] == 'Z') continue;
        if (std::atol(line.c_str() + paren + 4) == parent) found.push_back(std::atoi(name.c_str()));
    }
    return found;
}

// Neither gone nor a zombie.
bool LiveProcess(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] != 'Z';
}

bool Exited(pid_t pid, int* status) {
    return WaitFor([&] { return ::waitpid(pid, status, WNOHANG) == pid; }, std::chrono::seconds(40));
}

TEST(MainWindowGui, SecondStartsReachTheHubAndTheQuitEndsTheProgram) {
    fs::remove(AppData() / "user.json");
    fs::remove(AppData() / "gen_cfg.json");
    write_file(ProgramFolder() / "resources/themes/default/cef/main.html", kHubPage);
    fs::copy_file(FAKE_SOFTPR_PATH, ProgramFolder() / "libsoftpr.so", fs::copy_options::overwrite_existing);
    write_file(root() / "softpr-script.txt", kSoftScript);
    setenv("FAKE_SOFTPR_SCRIPT", (root() / "softpr-script.txt").c_str(), 1);
    fs::remove(AppData() / "console.log");
    const platform::WindowDirectory directory;
    const pid_t first = StartWith(HubProgram(), {});
    ASSERT_GT(first, 0);
    ASSERT_TRUE(WaitFor([&] { return ConsoleLog().find("hub page ready") != std::string::npos; })) << ConsoleLog();
    ASSERT_TRUE(directory.Find("KKestoMainForm"));

    // The run's reports reach the page through the hub: new download maxima, state 0, and state 4
    // twice (before and after the run ends).
    ASSERT_TRUE(WaitFor([&] { return ConsoleLog().find("run ended") != std::string::npos; })) << ConsoleLog();
    const std::string soft = "call:jsf_soft_download_event:";
    EXPECT_TRUE(WaitFor([&] { return Count(ConsoleLog(), soft) == 5; })) << ConsoleLog();
    const std::string log = ConsoleLog();
    const size_t at10 = log.find(soft + R"({"message":"正在下载中 10%","type":1})");
    const size_t at55 = log.find(soft + R"({"message":"正在下载中 55%","type":1})");
    const size_t at0 = log.find(soft + R"({"message":"","type":0})");
    const size_t at4 = log.find(soft + R"({"message":"","type":4})");
    EXPECT_TRUE(at10 < at55 && at55 < at0 && at0 < at4 && at4 != std::string::npos) << log;
    EXPECT_EQ(Count(log, soft + R"({"message":"","type":4})"), 2u);

    // A second start with "-todo": the running window redirects its page once.
    int status = -1;
    const pid_t todo = StartWith(HubProgram(), {"-todo"});
    ASSERT_TRUE(Exited(todo, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string redirect = R"(call:jsf_app_redirect_event:{"data":"todo"})";
    EXPECT_TRUE(WaitFor([&] { return Count(ConsoleLog(), redirect) > 0; })) << ConsoleLog();

    // A second start by the browser extension hands its clipping over.
    const std::string frame = platform::EncodeExtensionFrame(R"({"message":"abc"})");
    const pid_t clip = StartWith(HubProgram(), {"chrome-extension://kesto/"}, &frame);
    ASSERT_TRUE(Exited(clip, &status));
    const std::string note = R"(call:jsf_create_note_with_extension:{"data":"abc"})";
    EXPECT_TRUE(WaitFor([&] { return Count(ConsoleLog(), note) > 0; })) << ConsoleLog();
    EXPECT_EQ(Count(ConsoleLog(), redirect), 1u);
    EXPECT_EQ(Count(ConsoleLog(), note), 1u);

    // Two other processes of the program's name (stand-ins that only sleep, as another instance
    // would run), then the quit: it ends the program's own helpers, never those.
    const fs::path dummy_folder = root() / "dummies";
    fs::create_directories(dummy_folder);
    const fs::path dummy = dummy_folder / HubProgram().filename();
    fs::copy_file("/bin/sleep", dummy, fs::copy_options::overwrite_existing);
    const pid_t dummies[] = {StartWith(dummy, {"600"}), StartWith(dummy, {"600"})};
    for (pid_t pid : dummies) {
        ASSERT_TRUE(WaitFor([&] {
            std::error_code ec;
            return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == dummy;
        }));
    }
    const std::vector<pid_t> helpers = ChildrenOf(first);
    EXPECT_FALSE(helpers.empty()) << "the engine's processes were not found";
    platform::WindowRecord quit;
    quit.message = UM_QUIT_APP;
    EXPECT_TRUE(directory.Send("KKestoMainForm", quit).has_value());
    ASSERT_TRUE(Exited(first, &status));
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (pid_t pid : helpers) EXPECT_TRUE(WaitFor([&] { return !LiveProcess(pid); })) << pid;
    for (pid_t pid : dummies) {
        EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "another process of the program's name was ended";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    EXPECT_FALSE(directory.Find("KKestoMainForm"));
}

// Two to-do notices from the page, the second while the pop-up shows already; a second start
// ("-todo") makes the page sign out.
const char kNoticePage[] = R"(<html><head><script>
VuxCefWebInstance.register('jsf_on_todo_notice_complete', function (p) { console.warn('complete:' + JSON.stringify(p)); });
VuxCefWebInstance.register('jsf_app_redirect_event', function () {
  VuxCefWebInstance.call('utils_quit_current_user', {}, function (ok) { console.warn('signed out:' + ok); });
});
VuxCefWebInstance.call('xutils_notice_todo', {id: 't1', title: '买牛奶', time: '08:00'}, function (ok) {
  VuxCefWebInstance.call('xutils_notice_todo', {id: 't2', title: '交房租', time: '10:00'}, function (ok2) {
    console.warn('notices:' + ok + ',' + ok2);
  });
});
</script></head><body>notices</body></html>)";

// The program's mapped window that is transient for another one: the reminder pop-up.
Window FindPopup(Display* d, pid_t pid) {
    const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    Window root_return = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) return 0;
    for (unsigned int i = 0; i < n && !found; ++i) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &actual, &format, &count, &after,
                               &data) != Success || !data)
            continue;
        const bool ours = count == 1 && *reinterpret_cast<const long*>(data) == pid;
        XFree(data);
        Window owner = 0;
        XWindowAttributes a;
        if (ours && XGetTransientForHint(d, children[i], &owner) && owner &&
            XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// Rows of "stat.db" with `stat_id`, read beside the running program.
int StoredStatistics(const std::string& stat_id) {
    sqlite3* db = nullptr;
    int n = -1;
    if (sqlite3_open_v2((AppData() / "stat.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM statistics WHERE stat_id = ?", -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, stat_id.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW) n = sqlite3_column_int(st, 0);
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return n;
}

// The pop-up's pixels, saved as `name` in $KESTO_UI_PNG_DIR when set.
std::string PopupPixels(Window popup, const char* name) {
    GdkDisplay* display = gdk_display_get_default();
    XWindowAttributes a{};
    gdk_x11_display_error_trap_push(display);
    const Status known = XGetWindowAttributes(gdk_x11_display_get_xdisplay(display), popup, &a);
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!known) return {};
    GdkPixbuf* p = Grab(popup, 0, 0, a.width, a.height);
    if (const char* out = std::getenv("KESTO_UI_PNG_DIR"); p && out)
        gdk_pixbuf_save(p, (fs::path(out) / name).c_str(), "png", nullptr, nullptr);
    const std::string pixels = Pixels(p);
    if (p) g_object_unref(p);
    return pixels;
}

TEST(MainWindowGui, ThePageNoticesFillTheReminderPopupARealClickCompletesOneAndTheSignOutEmptiesIt) {
    setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    fs::create_directories(AppData());
    fs::remove(AppData() / "console.log");
    fs::remove(AppData() / "point.json");
    write_file(AppData() / "gen_cfg.json", R"({"show_deskwidget":"0"})");
    const std::string shown = "9c481633-76b9-4480-8536-4ebd01772697";
    const int before = std::max(StoredStatistics(shown), 0);

    const platform::WindowDirectory directory;
    const pid_t pid = Start(kNoticePage);
    const EndsAtScopeExit ends(pid);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([] { return ConsoleLog().find("notices:true,true") != std::string::npos; })) << ConsoleLog();
    Window popup = 0;
    ASSERT_TRUE(WaitFor([&] { return (popup = FindPopup(d, pid)) != 0; })) << "the pop-up did not show";
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(d, popup, &a));
    EXPECT_EQ(a.width, 340);
    EXPECT_EQ(a.height, 440);
    // Let the second notice's row and any late store settle before reading.
    WaitFor([] { return false; }, std::chrono::seconds(1));
    PopupPixels(popup, "program_reminder_popup.png");
    EXPECT_EQ(StoredStatistics(shown), before + 1);

    // Real clicks: the top row (10:00) ticked, then "btn_complete".
    int x = 0, y = 0;
    Window child = 0;
    ASSERT_TRUE(XTranslateCoordinates(d, popup, DefaultRootWindow(d), 0, 0, &x, &y, &child));
    for (const auto& [px, py] : {std::pair{20, 80}, std::pair{60, 415}}) {
        XTestFakeMotionEvent(d, -1, x + px, y + py, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XFlush(d);
        WaitFor([] { return false; }, std::chrono::seconds(1));
    }
    EXPECT_TRUE(WaitFor([] { return ConsoleLog().find(R"(complete:{"id":"t2"})") != std::string::npos; }))
        << ConsoleLog();
    EXPECT_EQ(ConsoleLog().find(R"(complete:{"id":"t1"})"), std::string::npos);

    // The page's sign-out empties and hides the pop-up.
    int status = -1;
    const pid_t second = StartWith(ProgramFolder() / "kesto", {"-todo"});
    ASSERT_TRUE(Exited(second, &status));
    ASSERT_TRUE(WaitFor([] { return ConsoleLog().find("signed out:true") != std::string::npos; })) << ConsoleLog();
    EXPECT_TRUE(WaitFor([&] { return FindPopup(d, pid) == 0; })) << "the pop-up still shows";
    Terminate(pid);
    fs::remove(AppData() / "gen_cfg.json");
}

// A signed-in user's check-in item, twice a day, and its notice; then the desktop widget. Each run
// has a user of its own ("@USER@"): the logs of a run stay.
const char kCardPage[] = R"(<html><head><script>
function call(name, p, next) {
  VuxCefWebInstance.call(name, p, function (ok, v) { console.warn('reply:' + name + ':' + JSON.stringify([ok, v])); next(ok); });
}
var item = {id: 'k1', title: '晨跑', icon_id: 1, template_id: '0', cycle_type: 1, cycle_weeks: '1,2,3,4,5,6,7',
            cycle_month: '', is_migration: 0, clockin_starttime: 1700000000, clockin_endtime: 0,
            tips_times: '08:00', repeats: 2, create_time: 1700000000};
call('set_user_id', '@USER@', function () {
  call('kesto_insertorupdata_clockin', item, function () {
    call('send_clockin_log_notice', {id: 'k1', title: '晨跑', icon_id: 1, shownoticewidow: true,
                                     time: Math.floor(Date.now() / 1000)}, function (ok) {
      console.warn('card:' + ok);
      VuxCefWebInstance.call('os_deskwidget_set', {show: true}, function () {});
    });
  });
});
</script></head><body>cards</body></html>)";

// The program's mapped utility window that is transient for none and 420 px wide: the desktop widget.
Window FindWidget(Display* d, pid_t pid) {
    const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    const Atom type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
    const Atom utility = XInternAtom(d, "_NET_WM_WINDOW_TYPE_UTILITY", False);
    Window root_return = 0, parent = 0, found = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) return 0;
    auto first_long = [&](Window w, Atom prop, Atom kind, long& out) {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, w, prop, 0, 1, False, kind, &actual, &format, &count, &after, &data) != Success ||
            !data)
            return false;
        const bool got = count == 1;
        if (got) out = *reinterpret_cast<const long*>(data);
        XFree(data);
        return got;
    };
    for (unsigned int i = 0; i < n && !found; ++i) {
        long p = 0, t = 0;
        Window owner = 0;
        XWindowAttributes a;
        if (first_long(children[i], wm_pid, XA_CARDINAL, p) && p == pid &&
            first_long(children[i], type, XA_ATOM, t) && t == long(utility) &&
            !(XGetTransientForHint(d, children[i], &owner) && owner) && XGetWindowAttributes(d, children[i], &a) &&
            a.map_state == IsViewable && a.width == 420)
            found = children[i];
    }
    if (children) XFree(children);
    return found;
}

// A real click of the left button at (x, y) of `w`.
void ClickAt(Display* d, Window w, int px, int py) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), px, py, &x, &y, &child);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

// The colour `name` of the program's theme (global.xml's TextColor table) as 0xRRGGBB.
uint32_t ThemeColour(const std::string& name) {
    const std::string xml = read_file(ProgramFolder() / "resources/themes/default/global.xml");
    const std::string key = "name=\"" + name + "\" value=\"#";
    const size_t at = xml.find(key);
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0xFF000000u : std::stoul(xml.substr(at + key.size() + 2, 6), nullptr, 16);
}

// The pixel (x, y) of `w` as the screen shows it now (0xRRGGBB), or ~0 when it cannot be read.
uint32_t ScreenColour(Window w, int x, int y) {
    GdkPixbuf* p = Grab(w, x, y, 1, 1);
    if (!p) return ~0u;
    const guchar* px = gdk_pixbuf_read_pixels(p);
    const uint32_t colour = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    g_object_unref(p);
    return colour;
}

// A band of `w` as the screen shows it now.
std::string BandPixels(Window w, int y, int width, int height) {
    GdkPixbuf* p = Grab(w, 0, y, width, height);
    const std::string pixels = Pixels(p);
    if (p) g_object_unref(p);
    return pixels;
}

// The whole screen as "program_screen.png" in $KESTO_UI_PNG_DIR when set: what covered what.
void SaveScreen() {
    const char* out = std::getenv("KESTO_UI_PNG_DIR");
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* p = out ? gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root))
                       : nullptr;
    if (p) gdk_pixbuf_save(p, (fs::path(out) / "program_screen.png").c_str(), "png", nullptr, nullptr);
    if (p) g_object_unref(p);
}

// `w`'s place on the screen and size.
struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};
Geometry GeometryOf(Display* d, Window w) {
    Geometry g;
    XWindowAttributes a;
    Window child = 0;
    if (!XGetWindowAttributes(d, w, &a) ||
        !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child))
        return {};
    g.width = a.width;
    g.height = a.height;
    return g;
}

// Raises the pop-up above the widget, which may cover its card (no window manager decides the
// stacking under Xvfb), and waits until two looks half a second apart agree.
std::string SettledPopupPixels(Display* d, Window popup, const char* name) {
    XTestFakeMotionEvent(d, -1, 0, 0, CurrentTime);
    XRaiseWindow(d, popup);
    XFlush(d);
    std::string last, now;
    WaitFor([&] {
        last = std::move(now);
        now = PopupPixels(popup, name);
        return !now.empty() && now == last;
    });
    return now;
}

// The widget's skin places the "打卡" tab's centre at (148, 120) and, on that tab (the entry box
// then shrinks to one pixel), the first row's button at (349, 192) to (405, 220) inside a row
// from y 178 to 234. Each click waits until the screen shows what it clicks there.
TEST(MainWindowGui, ThePageCheckinNoticeMakesACardThatAClockinOnTheWidgetRefreshes) {
    setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    fs::create_directories(AppData());
    fs::remove(AppData() / "console.log");
    write_file(AppData() / "gen_cfg.json", R"({"show_deskwidget":"0"})");
    const uint32_t selected = ThemeColour("link_blue"), row = ThemeColour("bk_widget_row"),
                   button = ThemeColour("white");

    const platform::WindowDirectory directory;
    static int runs = 0;
    std::string page = kCardPage;
    page.replace(page.find("@USER@"), 6, std::to_string(::getpid()) + std::to_string(++runs));
    const pid_t pid = Start(page);
    const EndsAtScopeExit ends(pid);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([] { return ConsoleLog().find("card:true") != std::string::npos; })) << ConsoleLog();
    // Not done yet: the pop-up shows on the check-in tab.
    Window popup = 0;
    ASSERT_TRUE(WaitFor([&] { return (popup = FindPopup(d, pid)) != 0; })) << "the pop-up did not show\n" << ConsoleLog();
    Window widget = 0;
    ASSERT_TRUE(WaitFor([&] { return (widget = FindWidget(d, pid)) != 0; })) << "the widget did not show";
    const std::string before = SettledPopupPixels(d, popup, "program_checkin_card_before.png");
    ASSERT_FALSE(before.empty());

    // The widget at its final place and size, painted on its first tab (its colour at "待办").
    Geometry last;
    const bool settled = WaitFor([&] {
        const Geometry now = GeometryOf(d, widget);
        const bool same = now == last && now.width == 420 && now.height == 600;
        last = now;
        return same && ScreenColour(widget, 20, 114) == selected;
    });
    if (!settled) SaveScreen();
    ASSERT_TRUE(settled) << "the widget did not settle on its first tab";
    ClickAt(d, widget, 148, 120);
    // The tab switched, laid out and its list filled on the widget's own tick: the row and its
    // button show where the button is clicked.
    const bool shown = WaitFor([&] {
        return ScreenColour(widget, 340, 205) == row && ScreenColour(widget, 353, 195) == button &&
               GeometryOf(d, widget) == last;
    });
    PopupPixels(widget, "program_widget_checkins.png");
    if (!shown) SaveScreen();
    ASSERT_TRUE(shown) << "the widget's check-in row did not show";

    // The clock-in changes the row (its count and ring; the button's hover left out), then the
    // card is rebuilt with the new count: its title, ring and badge change.
    const std::string row_before = BandPixels(widget, 178, 340, 56);
    // The pointer onto the button first: once the button shows its hover look the widget has
    // taken the pointer and the control under it is the live one, so the press and release that
    // follow reach it (on a loaded machine a click sent at once could meet a row still settling).
    const auto button_pixels = [&] {
        GdkPixbuf* p = Grab(widget, 349, 192, 56, 28);
        const std::string pixels = Pixels(p);
        if (p) g_object_unref(p);
        return pixels;
    };
    const std::string button_idle = button_pixels();
    int bx = 0, by = 0;
    Window child = 0;
    XTranslateCoordinates(d, widget, DefaultRootWindow(d), 377, 205, &bx, &by, &child);
    XTestFakeMotionEvent(d, -1, bx, by, CurrentTime);
    XFlush(d);
    ASSERT_TRUE(WaitFor([&] { return button_pixels() != button_idle; })) << "the button took no hover";
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    const bool changed = WaitFor([&] { return BandPixels(widget, 178, 340, 56) != row_before; });
    PopupPixels(widget, "program_widget_clocked_in.png");
    EXPECT_TRUE(changed) << "the row did not change";
    const bool refreshed =
        WaitFor([&] { return SettledPopupPixels(d, popup, "program_checkin_card_after.png") != before; });
    if (!changed || !refreshed) SaveScreen();
    EXPECT_TRUE(refreshed) << "the card was not refreshed";
    Terminate(pid);
    fs::remove(AppData() / "gen_cfg.json");
}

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

bool Viewable(Display* d, Window w) {
    XWindowAttributes a;
    GdkDisplay* display = gdk_display_get_default();
    gdk_x11_display_error_trap_push(display);
    const bool known = XGetWindowAttributes(d, w, &a);
    gdk_x11_display_error_trap_pop_ignored(display);
    return known && a.map_state == IsViewable;
}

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
    if (!XGetWindowAttributes(d, w, &a)) return {};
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
    setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    fs::create_directories(AppData());
    fs::remove(AppData() / "console.log");
    fs::remove(AppData() / "user.json");
    write_file(AppData() / "gen_cfg.json", R"({"show_deskwidget":"0"})");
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
    ASSERT_TRUE(XGetWindowAttributes(d, main, &a));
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
        const bool painted = WaitFor([&] { return ShowsThePage(main, width, height); }, std::chrono::seconds(10));
        const std::string again = WindowPixels(d, main, (std::string("main_live_") + way.name + ".png").c_str());
        EXPECT_TRUE(painted) << "the page did not paint again";
        // A real click in the page reaches it.
        ClickAt(d, main, width / 2, height / 2);
        ++presses;
        EXPECT_TRUE(WaitFor(
            [&] { return ConsoleLog().find("press:" + std::to_string(presses)) != std::string::npos; },
            std::chrono::seconds(10)))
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
    setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    fs::create_directories(AppData());
    fs::remove(AppData() / "user.json");
    write_file(AppData() / "gen_cfg.json", R"({"show_deskwidget":"0"})");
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
    setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    fs::create_directories(AppData());
    fs::remove(AppData() / "console.log");
    // A stored record whose user has not seen the guide yet.
    write_file(AppData() / "user.json", R"({"user_id":7,"first_login":"1"})");
    write_file(AppData() / "gen_cfg.json", R"({"show_deskwidget":"0"})");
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
    EXPECT_TRUE(WaitFor([&] { return StackIndex(d, guide) > StackIndex(d, main); }, std::chrono::seconds(5)))
        << "the guide is under the main window";
    EXPECT_TRUE(WaitFor([&] { return HasFocus(d, guide); }, std::chrono::seconds(5))) << "the guide has no focus";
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
    EXPECT_TRUE(WaitFor([&] { return WindowPixels(d, guide, "guide_page1.png") != before; }, std::chrono::seconds(10)))
        << "Tab did not turn the page";
    PressKeys(d, {XK_Escape});
    EXPECT_TRUE(WaitFor([&] { return !Viewable(d, guide); }, std::chrono::seconds(10))) << "Esc did not close the guide";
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
    setenv("GDK_BACKEND", "x11", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    fs::create_directories(AppData());
    fs::remove(AppData() / "console.log");
    fs::remove(AppData() / "user.json");
    write_file(AppData() / "gen_cfg.json", R"({"show_deskwidget":"0"})");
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
    if (screen_w == 1366 && screen_h == 768) EXPECT_EQ(now, (Geometry{45, 0, 1275, 768}));
    Terminate(pid);
    fs::remove(AppData() / "gen_cfg.json");
}

}  // namespace
