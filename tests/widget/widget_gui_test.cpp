// The desktop widget as the program makes it, on the GTK backend with the real engine: the
// window's hints, its two pages and their page functions, and a picture of the widget.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include <json/reader.h>

#include "base/config/app_config.h"
#include "base/config/cached_json_config.h"
#include "base/config/user_info_store.h"
#include "base/messages/app_message.h"
#include "base/string_util.h"
#include "browser/bridge/own_pages.h"
#include "browser/control/cef_control.h"
#include "browser/engine/web_view_browser.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "platform/window_directory.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/window_manager.h"
#include "tests/support/message_recorder.h"
#include "tests/support/program_run.h"
#include "tests/support/test_env.h"
#include "tests/support/thread_zero.h"
#include "tests/support/x11_windows.h"
#include "tests/support/x_errors.h"
#include "ui/label.h"
#include "ui/render_context_gdiplus.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"
#include "widget/desktop_widget.h"
#include "tests/support/wait.h"
#include <X11/Xatom.h>
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

extern char** environ;

namespace {

using namespace kesto::test;
namespace fs = std::filesystem;

class WidgetEnvironment : public EngineEnvironment {
public:
    void SetUp() override {
        setenv("GDK_BACKEND", "x11", 1);
        ASSERT_TRUE(platform::gtk::Initialize()) << "no X display";
        EngineEnvironment::SetUp();
        // The widget's pages are the program's own: they may call its functions.
        vux_comp::SetOwnPagesFolder(vbase::Utf16ToUtf8(vbase::CurrentModuleDirectory()) + "resources");
        ui::SkinRegistry::Startup(vbase::CurrentModuleDirectory() + u"resources/", nullptr, u"themes/default",
                                  u"lang/zh_CN");
    }
    void TearDown() override {
        ui::SkinRegistry::Shutdown();
        EngineEnvironment::TearDown();
        platform::gtk::Shutdown();
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new WidgetEnvironment);

// The main window as the widget sees it.
using Posted = kesto_test::RecordedMessage;
std::vector<Posted>& g_posted = kesto_test::RecordedAppMessages();
using kesto_test::RecorderProc;

Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
void PointerTo(int x, int y) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XFlush(XDisplay());
}
void Button(unsigned button, bool down) {
    XTestFakeButtonEvent(XDisplay(), button, down ? True : False, CurrentTime);
    XFlush(XDisplay());
}

// A GTK menu mapped anywhere in the process (the engine's context menu).
bool MenuShown() {
    bool found = false;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next) {
        GtkWidget* child = GTK_IS_BIN(w->data) ? gtk_bin_get_child(GTK_BIN(w->data)) : nullptr;
        if (child && GTK_IS_MENU(child) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) found = true;
    }
    g_list_free(all);
    return found;
}

platform::Rect Bounds(platform::WindowHandle hwnd) {
    platform::Rect r;
    platform::GetWindowRect(hwnd, &r);
    return r;
}

// The screen point at the middle of a control of the widget.
platform::Point ScreenCentre(DesktopWidgetWndEx* widget, const char16_t* name) {
    const ui::Rect pos = widget->FindControl(name)->GetPos();
    platform::Point p{(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2};
    platform::ClientToScreen(widget->GetHWND(), &p);
    return p;
}

WebKitWebView* ViewOf(ui::Control* control) {
    auto* cef = dynamic_cast<vux_comp::CefControlBase*>(control);
    if (!cef || !cef->handler()) return nullptr;
    auto browser = std::dynamic_pointer_cast<vux_comp::WebViewBrowser>(cef->handler()->GetBrowser());
    return browser ? browser->view() : nullptr;
}

// The widget made as the UI thread makes it, with a recording main window.
struct Made {
    Made() {
        platform::WindowClass wc;
        wc.name = u"KestoWidgetGuiMain";
        wc.procedure = &RecorderProc;
        platform::RegisterClass(wc);
        main = platform::CreateWindowEx(0, wc.name, u"main", platform::WS_POPUP, 0, 0, 100, 100, {}, nullptr);
        widget = new DesktopWidgetWndEx();
        widget->SetMainWindow(main);
        hwnd = widget->Create({}, DesktopWidgetWndEx::kClassName, 0xCE0000, platform::WS_EX_TOOLWINDOW, true);
    }
    ~Made() {
        if (platform::IsWindow(hwnd)) platform::DestroyWindow(hwnd);
        platform::DestroyWindow(main);
        RunFor(std::chrono::milliseconds(50));
    }
    bool PageLoaded(const char16_t* name, const char* path_end) {
        return RunUntil([&] {
            WebKitWebView* view = ViewOf(widget->FindControl(name));
            if (!view || webkit_web_view_is_loading(view)) return false;
            const char* uri = webkit_web_view_get_uri(view);
            const std::string u = uri ? uri : "";
            return u.size() >= std::strlen(path_end) && u.compare(u.size() - std::strlen(path_end), std::string::npos, path_end) == 0;
        });
    }
    platform::WindowHandle main;
    platform::WindowHandle hwnd;
    DesktopWidgetWndEx* widget = nullptr;
};

TEST(WidgetGui, CreatedHiddenAsAnUnownedToolWindowWithItsPages) {
    RunOnThread0([] {
        g_posted.clear();
        AppConfig::instance().set("locked", "0");
        Made made;
        ASSERT_TRUE(made.hwnd);
        int qr_loads = 0;
        dynamic_cast<vux_comp::CefControlBase*>(made.widget->FindControl(u"cef_control_qrencode"))
            ->SetLoadEndCallback([&](int) { ++qr_loads; });
        GtkWidget* native = platform::gtk::NativeWindow(made.hwnd);
        ASSERT_NE(native, nullptr);
        EXPECT_FALSE(gtk_widget_get_visible(native));
        EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(GTK_WINDOW(native)));
        EXPECT_TRUE(gtk_window_get_skip_pager_hint(GTK_WINDOW(native)));
        EXPECT_EQ(gtk_window_get_type_hint(GTK_WINDOW(native)), GDK_WINDOW_TYPE_HINT_UTILITY);
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(native)), nullptr);
        EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(native)));
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(native)), "Tovani便签");

        platform::PostMessage(made.hwnd, UM_SHOW_DESKWIDGET, 1, 0);
        ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_visible(native) == TRUE; }));
        EXPECT_NE(gdk_screen_get_rgba_visual(gtk_widget_get_screen(native)), nullptr);

        // The entry page: Enter hands the text over as a new to-do, an empty one nothing.
        ASSERT_TRUE(made.PageLoaded(u"cef_control", "desktop_widget/ex/c3.html"));
        WebKitWebView* entry = ViewOf(made.widget->FindControl(u"cef_control"));
        EvalScript(entry, "var e = document.getElementById('entry'); e.value = 'buy milk';"
                          "e.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter'})); 1");
        ASSERT_TRUE(RunUntil([] { return !g_posted.empty(); }));
        ASSERT_EQ(g_posted.size(), 1u);
        EXPECT_EQ(g_posted[0].msg, UM_WIDGET_NEW_TASK);
        EXPECT_EQ(g_posted[0].l.text, "buy milk");
        EXPECT_EQ(EvalScript(entry, "document.getElementById('entry').value"), "");
        EvalScript(entry, "VuxCefWebInstance.call('create_new_todo', {content: ''}, function () {});"
                          "VuxCefWebInstance.call('create_new_todo', {content: 5}, function () {}); 1");
        RunFor(std::chrono::milliseconds(300));
        EXPECT_EQ(g_posted.size(), 1u);

        // The QR page: loaded after its wait, showing the two download links it asked for.
        ASSERT_TRUE(made.PageLoaded(u"cef_control_qrencode", "desktop_widget/ex/codes/code.html"));
        WebKitWebView* qr = ViewOf(made.widget->FindControl(u"cef_control_qrencode"));
        const Json::Value links = QrCodeConfig::get();
        EXPECT_TRUE(RunUntil([&] {
            return EvalScript(qr, "document.getElementById('android').textContent") == links["androidLink"].asString();
        }));
        EXPECT_EQ(EvalScript(qr, "document.getElementById('ios').textContent"), links["iosLink"].asString());
        RunFor(std::chrono::milliseconds(500));
        EXPECT_EQ(qr_loads, 1);
        EvalScript(qr, "VuxCefWebInstance.call('get_burying_point', 'x', function (ok, v) {"
                       " document.title = 'bad:' + ok + ':' + v.ec; }); 1");
        EXPECT_TRUE(RunUntil([&] { return EvalScript(qr, "document.title") == "bad:false:87"; }));

        // Open the panel and take a picture of the whole widget.
        made.widget->FindControl(u"mobile_download")->SendEvent(ui::EventKind::Click);
        RunFor(std::chrono::milliseconds(500));
        if (const char* out = std::getenv("KESTO_UI_PNG_DIR")) {
            cairo_surface_t* s = platform::GetWindowSurface(made.hwnd);
            if (s) cairo_surface_write_to_png(s, (std::string(out) + "/desktop_widget_qr.png").c_str());
            made.widget->FindControl(u"mobile_download")->SendEvent(ui::EventKind::Click);
            RunFor(std::chrono::milliseconds(300));
            s = platform::GetWindowSurface(made.hwnd);
            if (s) cairo_surface_write_to_png(s, (std::string(out) + "/desktop_widget.png").c_str());
        }
        EXPECT_TRUE(made.widget->qr_open() || std::getenv("KESTO_UI_PNG_DIR"));
    });
}

TEST(WidgetGui, DocksByThePointerAndShowsNoContextMenu) {
    RunOnThread0([] {
        AppConfig::instance().set("locked", "0");
        Made made;
        platform::PostMessage(made.hwnd, UM_SHOW_DESKWIDGET, 1, 0);
        ASSERT_TRUE(made.PageLoaded(u"cef_control", "desktop_widget/ex/c3.html"));

        // A right click on the entry page: the engine's menu is emptied, so none shows.
        const platform::Point entry = ScreenCentre(made.widget, u"cef_control");
        PointerTo(entry.x, entry.y);
        RunFor(std::chrono::milliseconds(50));
        Button(3, true);
        Button(3, false);
        RunFor(std::chrono::milliseconds(500));
        EXPECT_FALSE(MenuShown());

        // Against the left edge with the pointer elsewhere: out within a second of the edge watch.
        const platform::Rect r = Bounds(made.hwnd);
        platform::MoveWindow(made.hwnd, 3, 300, r.width(), r.height(), true);
        PointerTo(900, 900);
        ASSERT_TRUE(RunUntil([&] { return Bounds(made.hwnd).right == 33; }));
        EXPECT_TRUE(made.widget->FindControl(u"h_right")->IsVisible());
        RunFor(std::chrono::milliseconds(100));
        ASSERT_TRUE(made.widget->FindControl(u"bnt_right")->IsVisible());

        // The pointer on the handle: back on screen shortly after.
        const platform::Point handle = ScreenCentre(made.widget, u"bnt_right");
        PointerTo(handle.x, handle.y);
        ASSERT_TRUE(RunUntil([&] { return Bounds(made.hwnd).left == 0; }));
        EXPECT_FALSE(made.widget->FindControl(u"h_right")->IsVisible());

        // Locked, it stays when the pointer leaves.
        AppConfig::instance().set("locked", "1");
        PointerTo(900, 900);
        RunFor(std::chrono::milliseconds(1500));
        EXPECT_EQ(Bounds(made.hwnd).left, 0);
        AppConfig::instance().set("locked", "0");
    });
}

// The quick-add box's page sits on the widget's body: every pixel of the window at its control
// is opaque once the page shows, so nothing of it shows black where no compositor blends the
// window's transparent pixels (the box's margins and rounded corners did), nor the desktop
// through the widget where one does. Also run under xfwm4 at 1920x1080.
TEST(WidgetGui, TheQuickAddBoxIsOpaqueOnTheWidgetsBody) {
    RunOnThread0([] {
        AppConfig::instance().set("locked", "0");
        Made made;
        platform::PostMessage(made.hwnd, UM_SHOW_DESKWIDGET, 1, 0);
        ASSERT_TRUE(made.PageLoaded(u"cef_control", "desktop_widget/ex/c3.html"));
        const ui::Rect box = made.widget->FindControl(u"cef_control")->GetPos();
        const auto pixel = [&](int x, int y) {
            cairo_surface_t* s = platform::GetWindowSurface(made.hwnd);
            cairo_surface_flush(s);
            return *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s) +
                                                      y * cairo_image_surface_get_stride(s) + x * 4);
        };
        // The page's frame is in: the text field's light grey top border, two pixels down.
        const int mid = (box.left + box.right) / 2;
        ASSERT_TRUE(RunUntil([&] { return pixel(mid, box.top + 2) == 0xFFD5DBE2u; }, std::chrono::seconds(60)));
        int clear = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) clear += (pixel(x, y) >> 24) != 0xFF;
        EXPECT_EQ(clear, 0) << "pixels of the quick-add box that are not opaque";
        // The margin above the field shows the widget's body, as the window shows it.
        EXPECT_EQ(pixel(mid, box.top), pixel(mid, box.top - 1));
        platform::Point above{mid, box.top};
        platform::ClientToScreen(made.hwnd, &above);
        ASSERT_TRUE(RunUntil([&] { return kesto::test::ShownPixel(above.x, above.y + 2) == 0xD5DBE2u; },
                             std::chrono::seconds(60)));
        EXPECT_EQ(kesto::test::ShownPixel(above.x, above.y), pixel(mid, box.top - 1) & 0xFFFFFFu);
        if (const char* out = std::getenv("KESTO_UI_PNG_DIR")) kesto::test::SaveScreenPng(std::string(out) + "/quick_add_screen.png");
    });
}

// A nickname of any length or shape in the header ("utils_set_user_info" saves what the page
// gives): the name label lays out only what it can show of it, a screen-wide line to measure and
// its 140 pixels to draw, and the widget answers within a bound that only a hang exceeds.
TEST(WidgetGui, AMegabyteNicknameIsLaidOutOnlyAsFarAsTheHeaderShowsIt) {
    RunOnThread0([] {
        AppConfig::instance().set("locked", "0");
        Made made;
        platform::PostMessage(made.hwnd, UM_SHOW_DESKWIDGET, 1, 0);
        ASSERT_TRUE(RunUntil([&] { return platform::IsWindowVisible(made.hwnd); }));
        auto* label = dynamic_cast<ui::Label*>(made.widget->FindControl(u"nick_name_label"));
        ASSERT_NE(label, nullptr);
        const auto repeated = [](const std::u16string& piece) {
            std::u16string out;
            while (out.size() < (1u << 20)) out += piece;
            return out;
        };
        const std::u16string acutes(32767, u'\u0301');
        // Of each cut name, for measuring and drawing it: at most kMostShownUnits, the lines of
        // a screen, or a few dozen units of one cluster.
        constexpr size_t kScreenLines = ui::kShownScreenSide / 12 + 2;
        struct Case {
            const char* what;
            std::u16string name;
            size_t most_shown;
        };
        const Case cases[] = {
            {"a megabyte of words", repeated(u"word 名字 "), ui::kMostShownUnits},
            {"10,000 short lines", repeated(u"ab\n").substr(0, 30000), 3 * kScreenLines},
            {"a and 32,767 acute accents", u"a" + acutes, 64},
            {"a name, then 32,767 acute accents", u"小明 a" + acutes, 64},
            {"a megabyte of \"line\\n\"", repeated(u"line\n"), 5 * kScreenLines},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Json::Value user = UserInfoStore::get();
            user["id"] = 12;
            user["nickname"] = vbase::Utf16ToUtf8(c.name);
            UserInfoStore::set(user);
            const uint64_t before = ui::RenderContext_GdiPlus::GetLaidOutUnits();
            const auto asked = std::chrono::steady_clock::now();
            platform::PostMessage(made.hwnd, UM_DESKWIDGET_USER_CHANGED, 0, 0);
            ASSERT_TRUE(RunUntil([&] { return label->IsVisible() && label->GetText() == c.name; }));
            platform::InvalidateRect(made.hwnd, nullptr, false);
            platform::SendMessage(made.hwnd, platform::WM_PAINT, 0, 0);
            const auto took = std::chrono::steady_clock::now() - asked;
            EXPECT_LT(took, std::chrono::seconds(10));
            const uint64_t laid_out = ui::RenderContext_GdiPlus::GetLaidOutUnits() - before;
            // One measure a screen wide and one draw in the label's box, and the header's other
            // texts that change with the name.
            EXPECT_LE(laid_out, 2 * c.most_shown + 512);
            EXPECT_GT(label->GetPos().GetWidth(), 0);
            EXPECT_LE(label->GetPos().GetWidth(), 140);
            if (const char* out = std::getenv("KESTO_UI_PNG_DIR")) {
                cairo_surface_t* s = platform::GetWindowSurface(made.hwnd);
                const std::string name = "/desktop_widget_long_name_" + std::to_string(&c - cases) + ".png";
                if (s) cairo_surface_write_to_png(s, (std::string(out) + name).c_str());
            }
        }
        UserInfoStore::set(Json::Value(Json::objectValue));
    });
}

// ---- the program itself

fs::path ProgramFolder() { return kesto::test::SharedProgramFolder(KESTO_PROGRAM); }

// Starts the program with a main page that, when `ask`, asks for the widget after three seconds.
pid_t StartProgram(bool ask) {
    write_file(ProgramFolder() / "resources/themes/default/cef/main.html",
               std::string("<html><head><script>") +
                   (ask ? "setTimeout(function () { VuxCefWebInstance.call('xutils_show_desktop_widget',"
                          " {visible: true}, function () {}); }, 3000);"
                        : "") +
                   "</script></head><body>main</body></html>");
    const pid_t pid = kesto::test::SpawnProgram(ProgramFolder());
    EXPECT_GT(pid, 0);
    return pid;
}

void StopProgram(pid_t pid) {
    ::kill(pid, SIGTERM);
    int status = 0;
    kesto::test::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(20));
}

// The program's utility windows titled "Tovani便签": how many exist and how many are mapped.
struct Found {
    int exist = 0;
    int mapped = 0;
};
Found ProgramWidgets(Display* d, pid_t pid) {
    Found found;
    for (Window w : kesto::test::ProgramTopLevels(d, pid, "Tovani便签")) {
        if (!kesto::test::IsUtilityWindow(d, w)) continue;
        ++found.exist;
        if (kesto::test::Viewable(d, w)) ++found.mapped;
    }
    return found;
}

template <typename F>
bool PollFor(F done, std::chrono::seconds limit) {
    return kesto::test::WaitUntil(done, limit);
}

TEST(WidgetGui, TheProgramMakesTheWidgetHiddenAndShowsItWhenAsked) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const fs::path app = fs::path(std::getenv("APPDATA")) / "kesto";
    fs::create_directories(app);
    const platform::WindowDirectory directory;

    // "show_deskwidget" "0": the widget is made but stays hidden until the page asks for it.
    write_file(app / "gen_cfg.json", R"({"show_deskwidget":"0"})");
    pid_t pid = StartProgram(true);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(PollFor([&] { return directory.Find("KKestoMainForm"); }, std::chrono::minutes(1)));
    ASSERT_TRUE(PollFor([&] { return ProgramWidgets(d, pid).exist == 1; }, std::chrono::minutes(1)));
    const Found hidden = ProgramWidgets(d, pid);
    EXPECT_EQ(hidden.exist, 1);
    EXPECT_EQ(hidden.mapped, 0);
    EXPECT_TRUE(PollFor([&] { return ProgramWidgets(d, pid).mapped == 1; }, std::chrono::minutes(1)))
        << "\"xutils_show_desktop_widget\" did not show the widget";
    StopProgram(pid);

    // "show_deskwidget" "1": shown from the start.
    write_file(app / "gen_cfg.json", R"({"show_deskwidget":"1"})");
    pid = StartProgram(false);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(PollFor([&] { return ProgramWidgets(d, pid).mapped == 1; }, std::chrono::minutes(1)));
    StopProgram(pid);
    XCloseDisplay(d);
}

}  // namespace

