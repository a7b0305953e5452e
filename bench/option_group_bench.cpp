// One click in a large option group of a real window, painting included: a GTK window on the X
// display (run under xvfb-run with a screen of at least 800 x 600 at 24 bits), the click made
// through XTest, and the time counted until the display shows the new selection and the UI loop
// has nothing left to do. Three groups of 2,500 and of 5,000 options (20 x 20 tiles with a
// number, 40 a row):
//   plain     a click selects one option and deselects the one that was selected (the baseline);
//   fanned    each option's skin event selects the ten options after it, a chain the dispatch
//             bound cuts after a thousand events;
//   hide/show fanned, and each selection's handler also hides the twenty members after its fan
//             and shows them again (the group lays out anew).
// Each in an opaque and in a layered window. For every case: the first click after the window
// showed (the best of the windows made), and the later clicks (median and maximum), as UI-thread
// CPU time and as wall time from the click to the shown answer; each fanned case's ratio (the
// larger of its first click and later median, over the same of the plain group) is taken against
// the plain group of the same size and window in the same run. Aim: within two frames (33 ms) of
// CPU time.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/dev/bench/option_group_bench [--windows N] [--clicks N]
//       [--only TEXT]   (the cases whose "group window size" holds TEXT, e.g. "fanned layered")

#include <cairo.h>
#include <gtk/gtk.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_home.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "ui/box.h"
#include "ui/markup_builder.h"
#include "ui/option.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr uint32_t kPage = 0xFFFFFFFF;
constexpr uint32_t kOff = 0xFFD0D4D8;
constexpr uint32_t kOn = 0xFF2060A0;
constexpr int kTile = 20;
constexpr int kColumns = 40;
constexpr int kWidth = kTile * kColumns;
constexpr int kHeight = 600;

enum class Kind { Plain, Fanned, HideShow };

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Plain: return "plain";
    case Kind::Fanned: return "fanned";
    case Kind::HideShow: return "hide/show";
    }
    return "";
}

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double WallMs() { return g_get_monotonic_time() / 1e3; }

Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

// The colour the display shows at a screen point (24-bit visual).
uint32_t ScreenPixel(int x, int y) {
    Display* d = XDisplay();
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) | 0xFF000000u;
    XDestroyImage(image);
    return pixel;
}

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string GroupSkin(int count, bool fanned) {
    std::string xml = "<Window><TileBox itemsize=\"20,20\" columns=\"40\">";
    for (int i = 0; i < count; ++i) {
        xml += "<Option name=\"opt" + std::to_string(i) +
               "\" group=\"bench\" width=\"20\" height=\"20\" normalcolor=\"off\" selectednormalcolor=\"on\" text=\"" +
               std::to_string(i % 100) + "\">";
        if (fanned) {
            std::string receivers;
            for (int j = 1; j <= 10; ++j) receivers += " opt" + std::to_string((i + j) % count);
            xml += "<Event type=\"select\" receiver=\"" + receivers.substr(1) +
                   "\" applyattribute=\"selected=&quot;true&quot;\"/>";
        }
        xml += "</Option>";
    }
    return Wide(xml + "</TileBox></Window>");
}

// A plain toolkit window of its own class, bound as the skinned base binds itself.
class BenchWindow : public ui::Window {
public:
    BenchWindow() { shadow_.SetShadowAttached(false); }
    ~BenchWindow() override {
        if (platform::IsWindow(hwnd_)) {
            platform::SetWindowLongPtr(hwnd_, platform::GWL_USERDATA, 0);
            platform::DestroyWindow(hwnd_);
        }
    }
    std::u16string WindowClassName() const override { return u"KestoOptionGroupBench"; }
    platform::LResult HandleMessage(uint32_t m, platform::WParam w, platform::LParam l) override {
        if (m == platform::WM_CREATE) Init(hwnd_);
        return Window::HandleMessage(m, w, l);
    }
};

struct Clicks {
    double first_cpu = 0, first_wall = 0;
    std::vector<double> later_cpu, later_wall;
};

class GroupScene {
public:
    GroupScene(Kind kind, int count, bool layered) : kind_(kind), count_(count) {
        h_ = window_.Create({}, u"option group", platform::WS_POPUP | platform::WS_VISIBLE, 0, layered,
                            ui::Rect(0, 0, kWidth, kHeight));
        auto* root = new ui::VBox();
        root->SetBkColor(u"page");
        window_.SetRoot(root);
        ui::MarkupBuilder builder;
        builder.Create(GroupSkin(count, kind != Kind::Plain), nullptr, &window_, root);
        window_.InitControlNames(root);
        members_ = *window_.OptionGroupMembers(u"bench");
        for (size_t i = 0; i < members_.size(); ++i) {
            ui::Control* member = members_[i];
            member->AttachEvent(ui::EventKind::Click, [this](ui::EventArgs*) { return ++clicks_, true; });
            if (kind == Kind::HideShow) {
                member->AttachEvent(ui::EventKind::Select, [this, i](ui::EventArgs*) {
                    const size_t n = members_.size();
                    for (size_t j = 11; j <= 30; ++j) members_[(i + j) % n]->SetVisible(false);
                    for (size_t j = 11; j <= 30; ++j) members_[(i + j) % n]->SetVisible(true);
                    return true;
                });
            }
        }
        platform::InvalidateRect(h_, nullptr, false);
    }

    bool Valid() const { return h_ && members_.size() == static_cast<size_t>(count_); }

    // Until the window has faded in and the display shows it.
    bool WaitShown() {
        return Pump([&] { return window_.GetAlpha() == 255 && Shows(members_[0], false) && !Busy(); }, 20000);
    }

    // Clicks the `n`-th member that shows whole and is not selected; the CPU and wall time until
    // the display shows the outcome and the loop is idle. False when it never settled.
    bool Click(int n, double* cpu, double* wall) {
        std::vector<ui::Control*> candidates;
        for (ui::Control* member : members_) {
            if (!member->IsVisible() || static_cast<ui::Option*>(member)->IsSelected()) continue;
            const ui::Rect r = member->GetPos(true);
            if (r.left >= 0 && r.top >= 0 && r.right <= kWidth && r.bottom <= kHeight && r.GetWidth() > 0)
                candidates.push_back(member);
        }
        if (candidates.empty()) return false;
        ui::Control* target = candidates[(static_cast<size_t>(n) * 97) % candidates.size()];
        const ui::Rect r = target->GetPos(true);
        platform::Point at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        platform::ClientToScreen(h_, &at);
        // The pointer comes first and its hover settles outside the measure.
        XTestFakeMotionEvent(XDisplay(), -1, at.x, at.y, CurrentTime);
        XFlush(XDisplay());
        if (!Pump([&] { return window_.GetHoverControl() == target && !Busy(); }, 20000)) return false;
        const int clicks_before = clicks_;
        const double cpu0 = CpuMs(), wall0 = WallMs();
        XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        XFlush(XDisplay());
        const bool settled = Pump(
            [&] {
                if (clicks_ == clicks_before || Busy()) return false;
                // Every member the display shows must show its state.
                for (ui::Control* member : Selected())
                    if (!Shows(member, true)) return false;
                return Shows(target, static_cast<ui::Option*>(target)->IsSelected());
            },
            60000);
        *cpu = CpuMs() - cpu0;
        *wall = WallMs() - wall0;
        return settled;
    }

    ~GroupScene() {
        window_.SetRoot(nullptr);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

private:
    std::vector<ui::Control*> Selected() const {
        const std::vector<ui::Control*>* marked = window_.OptionGroupSelected(u"bench");
        return marked ? *marked : std::vector<ui::Control*>();
    }

    // Work left for the UI loop: a ready source, or damage not yet painted.
    bool Busy() const { return g_main_context_pending(nullptr) || platform::GetUpdateRect(h_, nullptr, false); }

    // Whether the display shows `member` in the given state (true for one it cannot show).
    bool Shows(ui::Control* member, bool selected) const {
        const ui::Rect r = member->GetPos(true);
        if (!member->IsVisible() || r.left < 0 || r.top < 0 || r.left + 2 >= kWidth || r.top + 2 >= kHeight) return true;
        platform::Point at{r.left + 1, r.top + 1};
        platform::ClientToScreen(h_, &at);
        return ScreenPixel(at.x, at.y) == (selected ? kOn : kOff);
    }

    template <typename Done>
    bool Pump(Done done, int timeout_ms) {
        const double end = WallMs() + timeout_ms;
        gdk_display_flush(gdk_display_get_default());
        while (!done()) {
            if (WallMs() > end) return false;
            // Blocks until a source is ready: X input, a posted message or the next frame.
            g_main_context_iteration(nullptr, TRUE);
        }
        return true;
    }

    Kind kind_;
    int count_;
    BenchWindow window_;
    platform::WindowHandle h_{};
    std::vector<ui::Control*> members_;
    int clicks_ = 0;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Max(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
    int windows = 3;
    int clicks = 5;
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--windows")) windows = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--clicks")) clicks = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--only")) only = argv[i + 1];
    }
    kesto::bench::BenchHome home("option_group");
    setenv("GDK_BACKEND", "x11", 1);
    if (!platform::gtk::Initialize()) {
        std::fprintf(stderr, "option_group_bench: no X display (run it under xvfb-run)\n");
        return 1;
    }
    const std::filesystem::path skins = std::filesystem::temp_directory_path() /
                                        ("kesto_option_group_skins_" + std::to_string(::getpid()));
    std::filesystem::create_directories(skins);
    ui::SkinRegistry::ResetForTesting();
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::Startup(Wide(skins.string() + "/"), nullptr, u"", u"lang");
    ui::SkinRegistry::AddTextColor(u"textdefaultcolor", 0xFF000000);
    ui::SkinRegistry::AddTextColor(u"page", kPage);
    ui::SkinRegistry::AddTextColor(u"off", kOff);
    ui::SkinRegistry::AddTextColor(u"on", kOn);

    struct Row {
        Kind kind;
        int count;
        bool layered;
        Clicks clicks;
        bool failed = false;
    };
    std::vector<Row> rows;
    for (bool layered : {false, true})
        for (int count : {2500, 5000})
            for (Kind kind : {Kind::Plain, Kind::Fanned, Kind::HideShow}) {
                const std::string name = std::string(KindName(kind)) + (layered ? " layered " : " opaque ") +
                                         std::to_string(count);
                if (name.find(only) != std::string::npos) rows.push_back(Row{kind, count, layered, {}});
            }

    // Rounds over all the cases, so that a busy machine weighs on each alike.
    for (int round = 0; round < windows; ++round) {
        for (Row& row : rows) {
            GroupScene scene(row.kind, row.count, row.layered);
            if (!scene.Valid() || !scene.WaitShown()) {
                row.failed = true;
                continue;
            }
            for (int c = 0; c <= clicks; ++c) {
                double cpu = 0, wall = 0;
                if (!scene.Click(round * (clicks + 1) + c, &cpu, &wall)) {
                    row.failed = true;
                    break;
                }
                if (c == 0) {
                    row.clicks.first_cpu = round == 0 ? cpu : std::min(row.clicks.first_cpu, cpu);
                    row.clicks.first_wall = round == 0 ? wall : std::min(row.clicks.first_wall, wall);
                } else {
                    row.clicks.later_cpu.push_back(cpu);
                    row.clicks.later_wall.push_back(wall);
                }
            }
        }
    }

    std::printf("\n%-9s %-8s %5s %11s %11s %11s %11s %11s %8s %8s\n", "group", "window", "size", "1st cpu ms",
                "1st wall ms", "cpu median", "cpu max", "wall median", "ratio", "aim");
    bool missed = false;
    for (const Row& row : rows) {
        if (row.failed) {
            std::printf("%-9s %-8s %5d  did not settle\n", KindName(row.kind), row.layered ? "layered" : "opaque",
                        row.count);
            missed = true;
            continue;
        }
        const Row* plain = nullptr;
        for (const Row& other : rows)
            if (other.kind == Kind::Plain && other.count == row.count && other.layered == row.layered) plain = &other;
        const double median = Median(row.clicks.later_cpu);
        const double worst = std::max(median, row.clicks.first_cpu);
        std::string ratio = "";
        if (plain && plain != &row && !plain->failed) {
            const double base = std::max(Median(plain->clicks.later_cpu), plain->clicks.first_cpu);
            ratio = base > 0 ? std::to_string(worst / base).substr(0, 5) : "";
        }
        const bool ok = worst <= 33.0;
        missed |= !ok;
        std::printf("%-9s %-8s %5d %11.1f %11.1f %11.1f %11.1f %11.1f %8s %8s%s\n", KindName(row.kind),
                    row.layered ? "layered" : "opaque", row.count, row.clicks.first_cpu, row.clicks.first_wall, median,
                    Max(row.clicks.later_cpu), Median(row.clicks.later_wall), ratio.c_str(), "33 ms",
                    ok ? "" : "  MISSED");
    }
    std::printf("ratio: the larger of the first click and the later median (CPU), over the plain group's\n");
    ui::TimerQueue::GetInstance().ResetForTesting();
    ui::SkinRegistry::ResetForTesting();
    platform::gtk::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(skins, ec);
    return missed ? 2 : 0;
}
