#pragma once
// The program itself for the main window's tests: a copy of its folder with fixture pages, its
// starts and ends, its windows found over Xlib and read back from the screen, and its processes.
// Include it from one source file of a program that defines KESTO_PROGRAM.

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
#include <initializer_list>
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
#include "platform/extension_frame.h"
#include "platform/window/window_defs.h"
#include "platform/window_directory.h"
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

namespace kesto::test::main_window {

namespace fs = std::filesystem;
using kesto::test::read_file;
using kesto::test::root;
using kesto::test::write_file;

// Each group's function, then one that none has; every reply goes to the console as a warning.
inline constexpr char kMainPage[] = R"(<html><head><script>
function report(tag) { return function (ok, v) { console.warn('reply:' + tag + ':' + JSON.stringify([ok, v])); }; }
var calls = ['kesto_get_app_resource_dir', 'os_js_register_ready', 'xtodo_find_all_template',
             'xutils_make_uuid', 'get_all_clock_obj_by_title', 'billicon_find_all', 'no_such_function'];
for (var i = 0; i < calls.length; ++i) VuxCefWebInstance.call(calls[i], {}, report(calls[i]));
</script></head><body>main</body></html>)";

inline constexpr const char* kGroupFunctions[] = {"kesto_get_app_resource_dir", "os_js_register_ready",
                                       "xtodo_find_all_template",    "xutils_make_uuid",
                                       "get_all_clock_obj_by_title", "billicon_find_all"};

using kesto::test::ConsoleLog;
using kesto::test::EndsAtScopeExit;
using kesto::test::WaitFor;

// A copy of the program's folder (the program, its "cef" and "resources") with the fixture page.
inline fs::path ProgramFolder() { return kesto::test::SharedProgramFolder(KESTO_PROGRAM); }

inline fs::path AppData() { return kesto::test::ProgramAppData(); }

// GTK up on the X display through its x11 backend; null without a display.
inline Display* GtkX11Display() {
    setenv("GDK_BACKEND", "x11", 1);
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

// The X server resets when its last client leaves and refuses connections while it does (a busy
// machine stretches that to many milliseconds): this process opens its display before the
// program's first start and holds it to the end, so that a program that has just ended never
// leaves the next start, or this process's own first look, to a server in reset.
class HeldDisplay : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_NE(GtkX11Display(), nullptr) << "no X display"; }
};
inline ::testing::Environment* const g_held_display = ::testing::AddGlobalTestEnvironment(new HeldDisplay);

// The program's data folder for a start that shows the main window only (the desktop widget
// off), without the `stale` files of an earlier start.
inline void PrepareAppData(std::initializer_list<const char*> stale) {
    fs::create_directories(AppData());
    for (const char* name : stale) fs::remove(AppData() / name);
    write_file(AppData() / "gen_cfg.json", R"({"show_deskwidget":"0"})");
}

// Removes the data folder's `name` and every file named after it (what a start set aside).
inline void RemoveWithSetAside(const std::string& name) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(AppData()))
        if (entry.path().filename().string().rfind(name, 0) == 0) fs::remove(entry.path(), ec);
}

// Starts the program on `main_page`; its standard error goes to `errors` when given.
inline pid_t Start(const std::string& main_page = kMainPage, const fs::path& errors = {}) {
    write_file(ProgramFolder() / "resources/themes/default/cef/main.html", main_page);
    const pid_t pid = kesto::test::SpawnProgram(ProgramFolder(), errors);
    EXPECT_GT(pid, 0);
    return pid;
}

inline void Terminate(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60)));
}

inline std::string ReplyLine(const std::string& log, const std::string& name) {
    const size_t at = log.find("reply:" + name + ":");
    if (at == std::string::npos) return {};
    return log.substr(at, log.find('\n', at) - at);
}


// The program's mapped top-level windows titled "Tovani便签" (by _NET_WM_PID): the main window
// and whether the widget (a utility window) is among them.
struct ProgramWindows {
    Window main = 0;
    int width = 0;
    bool widget = false;
};
inline ProgramWindows FindProgramWindows(Display* d, pid_t pid) {
    ProgramWindows found;
    for (Window w : kesto::test::ProgramTopLevels(d, pid, "Tovani便签")) {
        XWindowAttributes a;
        if (!kesto::test::WindowAttributes(d, w, a) || a.map_state != IsViewable) continue;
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
inline GdkPixbuf* Grab(Window w, int x, int y, int width, int height) {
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
inline GdkPixbuf* Header(Window xid, int width, const char* name) {
    GdkPixbuf* band = Grab(xid, 0, 0, width, 32);
    if (const char* out = std::getenv("KESTO_UI_PNG_DIR"); band && out)
        gdk_pixbuf_save(band, (fs::path(out) / name).c_str(), "png", nullptr, nullptr);
    return band;
}

inline std::string Pixels(GdkPixbuf* p) {
    if (!p) return {};
    return std::string(reinterpret_cast<const char*>(gdk_pixbuf_read_pixels(p)), gdk_pixbuf_get_byte_length(p));
}


// The page functions the hub calls, each logged as "call:<name>:<parameter>"; then one run of
// recommended software.
inline constexpr char kHubPage[] = R"(<html><head><script>
['jsf_app_redirect_event', 'jsf_create_note_with_extension', 'jsf_soft_download_event'].forEach(function (name) {
  VuxCefWebInstance.register(name, function (p) { console.warn('call:' + name + ':' + JSON.stringify(p)); });
});
console.warn('hub page ready');
VuxCefWebInstance.call('os_soft_recommend_run', {id: 7}, function () { console.warn('run ended'); });
</script></head><body>hub</body></html>)";

// The recommendation library's stand-in: one entry, whose run reports three downloads (one not a
// new maximum), state 0, and the final state 4 that ends the run.
inline constexpr char kSoftScript[] = "load 1 1\nentry 7 Seven app7 logo7 http://x/7\nrun 1 thread\n"
                           "report 1 10 100\nreport 1 9 100\nreport 1 55 100\nreport 0 100 100\nreport 4 100 100\n";

// A copy of the program under a name of its own: the quit ends every process of that name.
inline fs::path HubProgram() {
    static const fs::path program = [] {
        const fs::path folder = ProgramFolder();
        const fs::path copy = folder / ("kesto-hub-" + std::to_string(::getpid()));
        fs::copy_file(folder / "kesto", copy, fs::copy_options::overwrite_existing);
        return copy;
    }();
    return program;
}

// Starts `program` with `args`; `input` (when given) is its standard input.
inline pid_t StartWith(const fs::path& program, const std::vector<std::string>& args, const std::string* input = nullptr) {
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

inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The live processes whose parent is `parent`.
inline std::vector<pid_t> ChildrenOf(pid_t parent) {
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
inline bool LiveProcess(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const size_t paren = line.rfind(')');
    return paren != std::string::npos && line.size() > paren + 2 && line[paren + 2] != 'Z';
}

// The peak resident memory of process `pid` in KiB (VmHWM), -1 when unknown.
inline long PeakMemoryKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// What is at `path` itself (a link not followed): its file type, 0 when nothing.
inline mode_t KindAt(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

inline bool Exited(pid_t pid, int* status) {
    return WaitFor([&] { return ::waitpid(pid, status, WNOHANG) == pid; }, std::chrono::seconds(60));
}


// A real click of the left button at (x, y) of `w`; none once `w` is gone.
inline void ClickAt(Display* d, Window w, int px, int py) {
    int x = 0, y = 0;
    if (!kesto::test::RootPosition(d, w, x, y)) return;
    XTestFakeMotionEvent(d, -1, x + px, y + py, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XFlush(d);
}

// The colour `name` of the program's theme (global.xml's TextColor table) as 0xRRGGBB.
inline uint32_t ThemeColour(const std::string& name) {
    const std::string xml = read_file(ProgramFolder() / "resources/themes/default/global.xml");
    const std::string key = "name=\"" + name + "\" value=\"#";
    const size_t at = xml.find(key);
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0xFF000000u : std::stoul(xml.substr(at + key.size() + 2, 6), nullptr, 16);
}

// The pixel (x, y) of `w` as the screen shows it now (0xRRGGBB), or ~0 when it cannot be read.
inline uint32_t ScreenColour(Window w, int x, int y) {
    GdkPixbuf* p = Grab(w, x, y, 1, 1);
    if (!p) return ~0u;
    const guchar* px = gdk_pixbuf_read_pixels(p);
    const uint32_t colour = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
    g_object_unref(p);
    return colour;
}

// Whether a grab shows all of it painted: where the program has not painted a window yet (or not
// again since a window over it went) the screen shows black, a colour its skin never uses.
inline bool PaintedWhole(GdkPixbuf* p) {
    if (!p) return false;
    const guchar* row = gdk_pixbuf_read_pixels(p);
    for (int j = 0; j < gdk_pixbuf_get_height(p); ++j, row += gdk_pixbuf_get_rowstride(p))
        for (int i = 0; i < gdk_pixbuf_get_width(p); ++i)
            if (!row[3 * i] && !row[3 * i + 1] && !row[3 * i + 2]) return false;
    return true;
}

// Whether pixels show marks on white, as a list row does on its list (all white without the row,
// all black before the first paint).
inline bool MarksOnWhite(const std::string& pixels) {
    return pixels.find("\xff\xff\xff") != std::string::npos && pixels.find_first_not_of('\xff') != std::string::npos;
}

// A rectangle of `w` as the screen shows it now.
inline std::string RectPixels(Window w, int x, int y, int width, int height) {
    GdkPixbuf* p = Grab(w, x, y, width, height);
    const std::string pixels = Pixels(p);
    if (p) g_object_unref(p);
    return pixels;
}

// A band of `w` as the screen shows it now.
inline std::string BandPixels(Window w, int y, int width, int height) { return RectPixels(w, 0, y, width, height); }

// The whole screen as "program_screen.png" in $KESTO_UI_PNG_DIR when set: what covered what.
inline void SaveScreen() {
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
inline Geometry GeometryOf(Display* d, Window w) {
    Geometry g;
    XWindowAttributes a;
    if (!kesto::test::WindowAttributes(d, w, a) || !kesto::test::RootPosition(d, w, g.x, g.y)) return {};
    g.width = a.width;
    g.height = a.height;
    return g;
}

}  // namespace kesto::test::main_window
