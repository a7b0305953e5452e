// The program itself under Xvfb, in a copy of its folder: a main window skin that does not load
// ends the program after its box (status 1, one error record), also when a quit signal closes the
// box, a page that selects a user over and over shows one first-run guide, not one per
// selection, and a note of an unfinished data move that this program did not write removes
// nothing at the start.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/program_run.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_errors.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace {

namespace fs = std::filesystem;
using kesto::test::read_file;
using kesto::test::root;
using kesto::test::write_file;

using kesto::test::EndsAtScopeExit;
using kesto::test::WaitFor;

// A fresh copy of the program's folder (the program, its "cef" and "resources").
fs::path ProgramFolder(const std::string& name) {
    fs::remove_all(root() / name);
    return kesto::test::CopyProgramFolder(KESTO_PROGRAM, root() / name);
}

fs::path AppData() { return kesto::test::ProgramAppData(); }

pid_t Start(const fs::path& folder) {
    const pid_t pid = kesto::test::SpawnProgram(folder);
    EXPECT_GT(pid, 0);
    return pid;
}

Display* XDisplay() {
    setenv("GDK_BACKEND", "x11", 1);
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return gdk_x11_display_get_xdisplay(gdk_display_get_default());
}

using kesto::test::Viewable;

// Asks the window to close as a window manager's close button does.
void SendClose(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    kesto::test::Trapped([&] { return XSendEvent(d, w, False, NoEventMask, &e); });
    XFlush(d);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The main window's skin cut short: its box is shown; once the box is closed the program ends
// with status 1 and one error record, instead of staying alive with no window, tray or widget.
// A quit signal while the box is up (a logout, Ctrl+C, a closed terminal) closes the box and ends
// the program the same way, by its own exit, not by the signal's default action.
TEST(StartGuardsGui, AMainSkinThatDoesNotLoadEndsTheProgramAfterItsBox) {
    Display* d = XDisplay();
    ASSERT_NE(d, nullptr) << "no X display";
    const fs::path folder = ProgramFolder("cut_skin");
    const fs::path skin = folder / "resources/themes/default/cef/daiban.xml";
    const std::string whole = read_file(skin);
    ASSERT_GT(whole.size(), 100u);
    write_file(skin, whole.substr(0, whole.size() / 2));
    fs::create_directories(AppData());
    for (const int signal : {0, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal ? "signal " + std::to_string(signal) : std::string("box closed"));
        fs::remove(AppData() / "commonlog.txt");
        const pid_t pid = Start(folder);
        const EndsAtScopeExit ends(pid);
        ASSERT_GT(pid, 0);
        Window box = 0;
        ASSERT_TRUE(WaitFor([&] {
            for (Window w : kesto::test::ProgramTopLevels(d, pid, "VuxUI"))
                if (Viewable(d, w)) box = w;
            return box != 0;
        })) << "no box";
        int status = 0;
        if (signal) {
            ::kill(pid, signal);
        } else {
            SendClose(d, box);
        }
        ASSERT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }))
            << "the program stayed alive";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1)
            << status << (WIFSIGNALED(status) ? " ended by signal " + std::to_string(WTERMSIG(status)) : "");
        const std::string log = read_file(AppData() / "commonlog.txt");
        EXPECT_EQ(Count(log, "Failed to load xml file"), 1u) << log;
        EXPECT_EQ(Count(log, "(error)") + Count(log, "(ERROR)"), Count(log, "Failed to load xml file")) << log;
    }
}

// A page selecting a user whose record has no "first_login":0 thirty times: one guide (with its
// one shadow) is open at the end, raised, not thirty.
TEST(StartGuardsGui, AUserSelectedOverAndOverShowsOneGuide) {
    Display* d = XDisplay();
    ASSERT_NE(d, nullptr) << "no X display";
    const fs::path folder = ProgramFolder("guide_loop");
    write_file(folder / "resources/themes/default/cef/main.html", R"(<html><head><script>
var left = 30;
function next() {
  if (left-- <= 0) { console.warn('users selected'); return; }
  VuxCefWebInstance.call('set_user_id', '7', function () { next(); });
}
next();
</script></head><body>main</body></html>)");
    fs::create_directories(AppData());
    fs::remove(AppData() / "console.log");
    write_file(AppData() / "user.json", R"({"user_id":7,"first_login":"1"})");
    write_file(AppData() / "gen_cfg.json", R"({"show_deskwidget":"0"})");
    const pid_t pid = Start(folder);
    const EndsAtScopeExit ends(pid);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([] { return read_file(AppData() / "console.log").find("users selected") != std::string::npos; }))
        << read_file(AppData() / "console.log");
    std::vector<Window> guides;
    // What the selections made has been mapped by now: a later look sees the same.
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<Window> now = kesto::test::ProgramTopLevels(d, pid, "GuidUI");
        const bool same = !now.empty() && now == guides;
        guides = now;
        return same;
    }));
    EXPECT_EQ(guides.size(), 1u);
    int viewable = 0;
    for (Window w : guides) viewable += Viewable(d, w) ? 1 : 0;
    EXPECT_EQ(viewable, 1);
    ::kill(pid, SIGTERM);
    int status = 0;
    EXPECT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
    fs::remove(AppData() / "gen_cfg.json");
    fs::remove(AppData() / "user.json");
}

// What lies below `folder`: each path (relative) with its file's bytes, "<folder>" for a folder.
std::map<std::string, std::string> TreeOf(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        tree[it->path().lexically_relative(folder).generic_string()] =
            it->is_directory() ? "<folder>" : read_file(it->path());
    return tree;
}

// "data_move.json" edited, restored from a backup of the settings folder, or carried from another
// account names folders this program never copied into, one with the old folder there and one
// without: the program starts, and both keep every file.
TEST(StartGuardsGui, ADataMoveNoteTheProgramDidNotWriteRemovesNothingAtStart) {
    ASSERT_NE(XDisplay(), nullptr) << "no X display";
    const fs::path folder = ProgramFolder("foreign_move_note");
    write_file(folder / "resources/themes/default/cef/main.html",
               R"(<html><head><script>console.warn('page ready');</script></head><body>main</body></html>)");
    const fs::path files = root() / "foreign_move_note_files";
    fs::remove_all(files);
    const fs::path from = files / "old", look_alike = files / "look-alike", other = files / "another-account";
    for (const char* name : {"12345.db", "12345/note-data/resource/picture.png", "gen.txt"}) {
        write_file(from / name, "old folder's");
        write_file(look_alike / name, "the user's");
    }
    write_file(other / ".bashrc", "export PATH");
    write_file(other / "Documents" / "report.txt", "report");
    const auto look_alike_before = TreeOf(look_alike), other_before = TreeOf(other);
    fs::create_directories(AppData());
    for (const char* name : {"console.log", "commonlog.txt", "data_move.json.bad"}) fs::remove(AppData() / name);
    write_file(AppData() / "gen_cfg.json", R"({"show_deskwidget":"0"})");
    write_file(AppData() / "data_move.json", R"([{"to":")" + look_alike.string() + R"(","from":")" + from.string() +
                                                 R"(","kept":[]},{"to":")" + other.string() + R"(","from":")" +
                                                 (files / "gone").string() + R"(","kept":[]}])");
    const pid_t pid = Start(folder);
    const EndsAtScopeExit ends(pid);
    ASSERT_GT(pid, 0);
    // The take-back runs before any window: by the page's first line it is over.
    ASSERT_TRUE(WaitFor([] { return read_file(AppData() / "console.log").find("page ready") != std::string::npos; }))
        << read_file(AppData() / "console.log");
    EXPECT_EQ(TreeOf(look_alike), look_alike_before);
    EXPECT_EQ(TreeOf(other), other_before);
    EXPECT_FALSE(fs::exists(AppData() / "data_move.json")) << "read again at every start";
    const std::string log = read_file(AppData() / "commonlog.txt");
    EXPECT_NE(log.find("[" + look_alike.string() + "]"), std::string::npos) << log;
    EXPECT_NE(log.find("[" + other.string() + "]"), std::string::npos) << log;
    ::kill(pid, SIGTERM);
    int status = 0;
    EXPECT_TRUE(WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }));
    fs::remove(AppData() / "gen_cfg.json");
}

}  // namespace
