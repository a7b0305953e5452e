// How long the program takes from its exec to the first paint of its main window, beside the
// same for a bare GTK window holding a WebKit view (start_bench_window), measured in the same run
// on the same display:
//
//   xvfb-run -a build/dev/bench/start_bench [--runs N]
//
// Each run starts from a fresh data folder (a first start), the program on a copy of its folder
// whose main page is empty. The two are started in turn, N times each. A window's first paint is
// the first moment the display shows its own pixels at (20, 16): the header's colour for the main
// window (which draws its whole frame at once), anything but the black of an undrawn window for
// the baseline (GTK's window background comes before WebKit's first frame, so the baseline is
// not held up by the web process); the display is polled every millisecond, so both figures
// carry the same polling cost. Each started process is ended with SIGTERM and waited for
// before the next run. Prints the median, fastest and slowest run of each, and the ratio of the
// medians (program over baseline).

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr unsigned long kHeaderColour = 0x3A6EA5;  // "link_blue" of the theme
// Anything but the black of a window nothing has drawn yet.
constexpr unsigned long kAnyPainted = 0x1000000;
constexpr auto kLimit = std::chrono::seconds(60);

struct Scratch {
    fs::path root = fs::temp_directory_path() / ("kesto_start_bench_" + std::to_string(::getpid()));
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// A copy of the program's folder whose main page is empty.
fs::path ProgramCopy(const fs::path& root) {
    const fs::path from = fs::path(KESTO_PROGRAM).parent_path();
    const fs::path to = root / "program";
    fs::create_directories(to);
    fs::copy_file(KESTO_PROGRAM, to / "kesto", fs::copy_options::overwrite_existing);
    fs::copy(from / "cef", to / "cef", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy(from / "resources", to / "resources", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    std::ofstream(to / "resources/themes/default/cef/main.html") << "<html><body></body></html>";
    return to;
}

// The environment of one run: this one's, with a fresh home and data folders under `home`.
std::vector<std::string> RunEnvironment(const fs::path& home) {
    const char* const replaced[] = {"APPDATA", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                    "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "KESTO_REGISTRY", "KESTO_TRACE"};
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (std::find(std::begin(replaced), std::end(replaced), name) == std::end(replaced)) env.push_back(entry);
    }
    const std::pair<const char*, const char*> folders[] = {
        {"APPDATA", "appdata"}, {"HOME", "home"},       {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"}, {"XDG_RUNTIME_DIR", "run"},
    };
    for (const auto& [name, folder] : folders) {
        fs::create_directories(home / folder);
        env.push_back(std::string(name) + "=" + (home / folder).string());
    }
    fs::permissions(home / "run", fs::perms::owner_all);
    env.push_back("KESTO_REGISTRY=" + (home / "registry.json").string());
    return env;
}

pid_t Spawn(const std::string& program, const std::vector<std::string>& args, std::vector<std::string> env) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The viewable top-level windows of `pid` (by _NET_WM_PID) at least 200 px wide.
std::vector<Window> WindowsOf(Display* d, pid_t pid) {
    const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", False);
    std::vector<Window> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return found;
    for (unsigned int i = 0; i < n; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) != Success || !data)
            continue;
        const bool ours = count == 1 && *reinterpret_cast<const long*>(data) == pid;
        XFree(data);
        XWindowAttributes a;
        if (ours && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width >= 200)
            found.push_back(children[i]);
    }
    if (children) XFree(children);
    return found;
}

int IgnoreXErrors(Display*, XErrorEvent*) { return 0; }

// The colour at (20, 16) of `w` as the display shows it, or ~0 when it cannot be read.
unsigned long PixelAt(Display* d, Window w) {
    XImage* image = XGetImage(d, w, 20, 16, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0ul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Milliseconds from the exec of `program` to the first paint in `colour` of one of its windows;
// nothing when that did not happen within the limit. The process is ended either way.
std::optional<double> TimeToFirstPaint(Display* d, const std::string& program, const std::vector<std::string>& args,
                                       const fs::path& home, unsigned long colour) {
    std::vector<std::string> env = RunEnvironment(home);
    const Clock::time_point start = Clock::now();
    const pid_t pid = Spawn(program, args, std::move(env));
    if (pid <= 0) return std::nullopt;
    std::optional<double> ms;
    while (Clock::now() - start < kLimit) {
        for (Window w : WindowsOf(d, pid)) {
            const unsigned long pixel = PixelAt(d, w);
            if (colour == kAnyPainted ? pixel != 0 && pixel != ~0ul : pixel == colour) {
                ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                break;
            }
        }
        if (ms || ::waitpid(pid, nullptr, WNOHANG) == pid) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    while (::waitpid(pid, &status, WNOHANG) != pid) {
        if (Clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ms;
}

struct Row {
    const char* name;
    std::vector<double> ms;
    double Median() const {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "start_bench: no X display (run it under xvfb-run)\n");
        return 1;
    }
    XSetErrorHandler(IgnoreXErrors);
    Scratch scratch;
    const fs::path program = ProgramCopy(scratch.root) / "kesto";
    const fs::path page = scratch.root / "program/resources/themes/default/cef/main.html";

    Row kesto{"program: exec -> first paint of the main window", {}};
    Row baseline{"baseline: exec -> first paint of a GTK window with a WebKit view", {}};
    for (int i = 0; i < runs; ++i) {
        const fs::path home = scratch.root / ("run" + std::to_string(i));
        if (auto ms = TimeToFirstPaint(d, program.string(), {}, home / "kesto", kHeaderColour))
            kesto.ms.push_back(*ms);
        if (auto ms = TimeToFirstPaint(d, START_BASELINE, {page.string()}, home / "baseline", kAnyPainted))
            baseline.ms.push_back(*ms);
    }
    XCloseDisplay(d);
    if (kesto.ms.empty() || baseline.ms.empty()) {
        std::fprintf(stderr, "start_bench: a window never painted (%zu and %zu runs)\n", kesto.ms.size(),
                     baseline.ms.size());
        return 1;
    }
    std::printf("%-68s %10s %10s %10s %5s\n", "row", "median_ms", "min_ms", "max_ms", "runs");
    for (const Row* row : {&kesto, &baseline}) {
        std::printf("%-68s %10.1f %10.1f %10.1f %5zu\n", row->name, row->Median(),
                    *std::min_element(row->ms.begin(), row->ms.end()), *std::max_element(row->ms.begin(), row->ms.end()),
                    row->ms.size());
    }
    std::printf("%-68s %10.2f\n", "ratio program / baseline (medians)", kesto.Median() / baseline.Median());
    return 0;
}
