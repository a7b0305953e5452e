// The program itself: a copy of its folder with a fixture main page is started; the page calls
// one function of each group and a name no group has, the replies reach the console log, the
// main window is found by its class name, and a start after SIGTERM finds no stale socket; a file
// list this process puts on the clipboard comes back from "os_read_clipboard", and
// "os_deskwidget_set" shows the program's widget and ticks the header's check box. Second starts
// hand their view and the extension's clipping to the running window, a recommended software
// run reaches the page, and the quit ends the program and its own helpers, never another
// process of its name. The page's reminders show the real pop-up: to-do rows (clicked through
// XTest) and a check-in card that a clock-in on the desktop widget refreshes.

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

// The text this process offers as "text/uri-list" while it owns the clipboard.
std::string g_offered;

TEST(MainWindowGui, ClipboardFilesReachThePageAndThePageShowsTheWidget) {
    Display* d = GtkX11Display();
    ASSERT_NE(d, nullptr) << "no X display";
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
    // The header as painted, its box not ticked: the band shows the header's colour beside its
    // first button (the whole window is painted at once).
    const uint32_t header = ThemeColour("link_blue");
    ASSERT_TRUE(WaitFor([&] { return ScreenColour(windows.main, 4, 16) == header; })) << "the header was not painted";
    GdkPixbuf* before = Header(windows.main, windows.width, "main_header_before.png");
    ASSERT_TRUE(before);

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
    const std::string unticked = Pixels(before);
    EXPECT_TRUE(WaitFor([&] { return BandPixels(windows.main, 0, windows.width, 32) != unticked; }))
        << "the check box did not change";
    GdkPixbuf* after = Header(windows.main, windows.width, "main_header_after.png");
    ASSERT_TRUE(after);
    // The stored setting is left alone.
    EXPECT_EQ(read_file(AppData() / "gen_cfg.json").find("\"show_deskwidget\" : \"1\""), std::string::npos);
    g_object_unref(before);
    g_object_unref(after);
    Terminate(pid);
    fs::remove(AppData() / "gen_cfg.json");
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

// The program's mapped utility window that reserves no strip at a screen edge: the reminder pop-up
// (the desktop widget, the other one, docks at the edges).
Window FindPopup(Display* d, pid_t pid) {
    const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    const kesto::test::XErrorTrap trap;  // a window listed may go before it is read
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
        std::string strut;
        XWindowAttributes a;
        if (ours && kesto::test::IsUtilityWindow(d, children[i]) &&
            !kesto::test::ReadWindowProperty(d, children[i], XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, strut) &&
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

// The pop-up's pixels, saved as `name` in $KESTO_UI_PNG_DIR when set; empty while any of it is
// unpainted.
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
    const std::string pixels = PaintedWhole(p) ? Pixels(p) : std::string();
    if (p) g_object_unref(p);
    return pixels;
}

TEST(MainWindowGui, ThePageNoticesFillTheReminderPopupARealClickCompletesOneAndTheSignOutEmptiesIt) {
    Display* d = GtkX11Display();
    ASSERT_NE(d, nullptr) << "no X display";
    PrepareAppData({"console.log", "point.json"});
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
    ASSERT_TRUE(kesto::test::WindowAttributes(d, popup, a));
    EXPECT_EQ(a.width, 340);
    EXPECT_EQ(a.height, 440);
    // One showing stored for both notices.
    EXPECT_TRUE(WaitFor([&] { return StoredStatistics(shown) > before; })) << "the showing was not stored";
    EXPECT_EQ(StoredStatistics(shown), before + 1);
    // Both rows painted, the later time (10:00) on top: the second row (y 105 to 141, inside the
    // border) shows its box and title on the white of the list, which is all white without it
    // (and black before the first paint).
    ASSERT_TRUE(WaitFor([&] { return MarksOnWhite(RectPixels(popup, 1, 107, 338, 32)); }))
        << "the second notice's row did not show";
    PopupPixels(popup, "program_reminder_popup.png");

    // Real clicks: the top row (10:00) ticked, then "btn_complete". The pointer onto the row
    // first: once its box shows the hover look the pop-up has taken the pointer, so the press
    // reaches the row; the box ticked is what the second click needs.
    const auto top_box = [&] { return RectPixels(popup, 10, 76, 22, 22); };
    const std::string idle = top_box();
    int x = 0, y = 0;
    ASSERT_TRUE(kesto::test::RootPosition(d, popup, x, y));
    XTestFakeMotionEvent(d, -1, x + 20, y + 80, CurrentTime);
    XFlush(d);
    ASSERT_TRUE(WaitFor([&] { return top_box() != idle; })) << "the top row took no hover";
    const std::string hover = top_box();
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
    ASSERT_TRUE(WaitFor([&] { return top_box() != hover; })) << "the top row was not ticked";
    ClickAt(d, popup, 60, 415);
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
    const kesto::test::XErrorTrap trap;  // a window listed may go before it is read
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

// Raises the pop-up above the widget, which may cover its card (no window manager decides the
// stacking under Xvfb), and waits until the screen shows it painted whole (nothing left unpainted
// where the widget was) and two looks in a row agree.
std::string SettledPopupPixels(Display* d, Window popup, const char* name) {
    XTestFakeMotionEvent(d, -1, 0, 0, CurrentTime);
    kesto::test::Trapped([&] { return XRaiseWindow(d, popup); });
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
    Display* d = GtkX11Display();
    ASSERT_NE(d, nullptr) << "no X display";
    PrepareAppData({"console.log"});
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
    // The card before the clock-in, painted: its row (y 69 to 131) shows on the list's white.
    std::string before;
    ASSERT_TRUE(WaitFor([&] {
        before = SettledPopupPixels(d, popup, "program_checkin_card_before.png");
        return !before.empty() && MarksOnWhite(RectPixels(popup, 1, 75, 338, 50));
    })) << "the card did not show";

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
    ASSERT_TRUE(kesto::test::RootPosition(d, widget, bx, by));
    bx += 377;
    by += 205;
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
