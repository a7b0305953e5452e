// The windowed browser control in real toolkit windows on the GTK backend, with the real engine:
// the page's first script finds what the browser-created callback registered, the view follows
// the control's rectangle, visibility, window and focus, and the inspector opens once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/string_util.h"
#include "browser/control/cef_native_control.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/window/window.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/test_env.h"
#include "tests/ui/test_window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/skin_registry.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

using namespace kesto::test;
namespace fs = std::filesystem;
using vux_comp::CefNativeControl;

// The GTK window backend first, then the engine over the test's "cef" and resources folders.
class NativeControlEnvironment : public EngineEnvironment {
public:
    void SetUp() override {
        setenv("GDK_BACKEND", "x11", 1);
        setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
        ASSERT_TRUE(platform::gtk::Initialize()) << "no X display";
        ui::SkinRegistry::ResetForTesting();
        ui::SkinRegistry::Startup(ui::test::Wide(root().string() + "/"), nullptr, u"", u"lang");
        EngineEnvironment::SetUp();
    }
    void TearDown() override {
        EngineEnvironment::TearDown();
        platform::gtk::Shutdown();
    }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new NativeControlEnvironment);

// A page under the resources folder; its plain path.
std::string PagePath(const std::string& name, const std::string& html) {
    const fs::path p = EngineEnvironment::res_ / name;
    fs::create_directories(p.parent_path());
    write_file(p, html);
    return p.string();
}

Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
void Key(guint keyval) {
    const KeyCode code = XKeysymToKeycode(XDisplay(), keyval);
    XTestFakeKeyEvent(XDisplay(), code, True, CurrentTime);
    XTestFakeKeyEvent(XDisplay(), code, False, CurrentTime);
    XFlush(XDisplay());
}
void PointerTo(int x, int y) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XFlush(XDisplay());
}

// A toolkit window with an empty root box.
class Host {
public:
    explicit Host(ui::Rect rect, const char16_t* class_name = u"KestoCefHost") : window(class_name) {
        hwnd = window.Create({}, u"host", platform::WS_POPUP | platform::WS_VISIBLE, 0, false, rect);
        root = new ui::Box();
        window.SetRoot(root);
    }
    GtkWidget* native() const { return platform::gtk::NativeWindow(hwnd); }

    ui::test::TestWindow window;
    platform::WindowHandle hwnd;
    ui::Box* root = nullptr;
};

// What a control told through its callbacks.
struct Seen {
    std::vector<std::string> console;
    std::vector<std::string> urls;
    std::vector<bool> devtools;
    int created = 0;
    int load_ends = 0;
    bool Console(const std::string& line) const {
        return std::find(console.begin(), console.end(), line) != console.end();
    }
};

void Watch(CefNativeControl* control, Seen* seen) {
    control->SetConsoleMessageCallback([seen](int, const std::string& m, const std::string&, int) {
        seen->console.push_back(m);
    });
    control->SetUrlChangeCallback([seen](const std::u16string& u) { seen->urls.push_back(vbase::Utf16ToUtf8(u)); });
    control->SetDevToolsStateChangeCallback([seen](bool open) { seen->devtools.push_back(open); });
    control->SetLoadEndCallback([seen](int) { ++seen->load_ends; });
}

// A control outside the window's tree (so no layout moves it), set up in `host` at `rect`.
std::unique_ptr<CefNativeControl> MakeControl(Host& host, ui::Rect rect, Seen* seen) {
    auto control = std::make_unique<CefNativeControl>();
    Watch(control.get(), seen);
    control->SetAfterCreatedCallback([seen](vux_comp::BrowserRef) { ++seen->created; });
    control->SetPos(rect);
    control->SetWindow(&host.window, host.root, true);
    return control;
}

WebKitWebView* ViewOf(CefNativeControl* control) {
    return static_cast<WebKitWebView*>(control->GetBrowserWindow());
}

// The view's rectangle in its toplevel window.
ui::Rect Placed(GtkWidget* view) {
    GtkAllocation a;
    gtk_widget_get_allocation(view, &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(view, gtk_widget_get_toplevel(view), 0, 0, &x, &y);
    return ui::Rect(x, y, x + a.width, y + a.height);
}
bool WaitPlaced(GtkWidget* view, const ui::Rect& want) {
    return RunUntil([&] {
        const ui::Rect r = Placed(view);
        return r.left == want.left && r.top == want.top && r.right == want.right && r.bottom == want.bottom;
    });
}
// Asked for 0 x 0; an X window is at least 1 x 1.
bool WaitShrunk(GtkWidget* view) {
    return RunUntil([&] {
        GtkAllocation a;
        gtk_widget_get_allocation(view, &a);
        return a.width <= 1 && a.height <= 1;
    });
}

const char kReport[] =
    "<script>function report(tag) { return function (ok, v) {"
    " console.log(tag + ':' + JSON.stringify([ok, v])); }; }</script>";

TEST(CefNativeControlGui, FunctionsRegisteredOnCreationAnswerThePagesFirstScript) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 600, 400));
        const std::string main = PagePath("themes/default/cef/main.html",
            std::string("<html><head>") + kReport +
            "<script>VuxCefWebInstance.call('echo', {first: 1}, report('echo'));</script></head><body>m</body></html>");
        auto* control = new CefNativeControl();
        Seen seen;
        Watch(control, &seen);
        std::vector<std::string> echoed;
        control->SetAfterCreatedCallback([&](vux_comp::BrowserRef) {
            ++seen.created;
            EXPECT_TRUE(control->RegisterNativeFunction(u"echo", [&](const std::string& p, vux_comp::NativeReply r) {
                echoed.push_back(p);
                r(true, p);
            }, false));
            control->Navigate(main);
        });
        EXPECT_EQ(control->GetBrowserWindow(), nullptr);
        // In the tree, as skins place it: the box sets it up in the window and lays it out.
        host.root->Add(control);
        ASSERT_TRUE(RunUntil([&] { return seen.created == 1; }));
        WebKitWebView* view = ViewOf(control);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(view)), platform::gtk::ChildContainer(host.hwnd));
        ASSERT_TRUE(RunUntil([&] { return seen.Console("echo:[true,{\"first\":1}]"); })) << seen.console.size();
        EXPECT_EQ(echoed, std::vector<std::string>{"{\"first\":1}"});
        EXPECT_EQ(control->url(), FileUri(main));
        EXPECT_EQ(control->url().rfind("file:///", 0), 0u);
        // The layout gave the control the whole client area, and the view followed.
        EXPECT_TRUE(WaitPlaced(GTK_WIDGET(view), ui::Rect(0, 0, 600, 400)));
        EXPECT_FALSE(control->RegisterNativeFunction(u"echo", [](const std::string&, vux_comp::NativeReply) {}, false));
    });
}

TEST(CefNativeControlGui, TheViewFollowsPositionAndVisibility) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 600, 400));
        Seen seen;
        auto control = MakeControl(host, ui::Rect(0, 0, 100, 100), &seen);
        ASSERT_TRUE(RunUntil([&] { return seen.created == 1; }));
        GtkWidget* view = GTK_WIDGET(ViewOf(control.get()));
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(WaitPlaced(view, ui::Rect(0, 0, 100, 100)));

        control->SetPos(ui::Rect(10, 20, 410, 320));
        EXPECT_TRUE(WaitPlaced(view, ui::Rect(10, 20, 410, 320)));

        // Hidden: nothing to see, still a visible widget; shown: visible, still nothing until
        // the next placement.
        control->SetFadeVisible(false);
        EXPECT_TRUE(WaitShrunk(view));
        EXPECT_TRUE(gtk_widget_get_visible(view));
        control->SetFadeVisible(true);
        RunFor(std::chrono::milliseconds(50));
        EXPECT_TRUE(gtk_widget_get_visible(view));
        EXPECT_TRUE(WaitShrunk(view));
        EXPECT_EQ(Placed(view).left, 10);
        control->SetPos(ui::Rect(30, 40, 230, 140));
        EXPECT_TRUE(WaitPlaced(view, ui::Rect(30, 40, 230, 140)));

        // The same through the internal visibility a hidden parent box hands down.
        control->SetInternalVisible(false);
        EXPECT_TRUE(WaitShrunk(view));
        control->SetInternalVisible(true);
        control->SetPos(ui::Rect(30, 40, 230, 140));
        EXPECT_TRUE(WaitPlaced(view, ui::Rect(30, 40, 230, 140)));
        control.reset();
    });
}

TEST(CefNativeControlGui, MovedToAnotherWindowThePageKeepsRunning) {
    RunOnThread0([] {
        Host first(ui::Rect(0, 0, 400, 300));
        Host second(ui::Rect(420, 0, 820, 300));
        Seen seen;
        auto control = MakeControl(first, ui::Rect(0, 0, 300, 200), &seen);
        const std::string page = PagePath("counter.html", "<html><body>c</body></html>");
        control->Navigate(page);
        ASSERT_TRUE(RunUntil([&] { return seen.load_ends == 1; }));
        WebKitWebView* view = ViewOf(control.get());
        EXPECT_EQ(EvalScript(view, "window.n = 41"), "41");

        control->SetWindow(&second.window, second.root, true);
        EXPECT_EQ(gtk_widget_get_parent(GTK_WIDGET(view)), platform::gtk::ChildContainer(second.hwnd));
        EXPECT_EQ(gtk_widget_get_toplevel(GTK_WIDGET(view)), second.native());
        EXPECT_EQ(ViewOf(control.get()), view);
        EXPECT_TRUE(WaitPlaced(GTK_WIDGET(view), ui::Rect(0, 0, 300, 200)));
        EXPECT_EQ(EvalScript(view, "++window.n"), "42");
        EXPECT_EQ(seen.load_ends, 1);
        // The handler's questions are about the new window now.
        vux_comp::ViewRect root;
        ASSERT_TRUE(control->handler()->GetRootScreenRect(control->handler()->GetBrowser(), root));
        EXPECT_EQ(root.x, 420);
        int sx = 0, sy = 0;
        ASSERT_TRUE(control->handler()->GetScreenPoint(control->handler()->GetBrowser(), 5, 6, sx, sy));
        EXPECT_EQ(sx, 425);
        EXPECT_EQ(sy, 6);
        control.reset();
    });
}

TEST(CefNativeControlGui, FocusGoesToTheViewAndBackToTheWindow) {
    RunOnThread0([] {
        Host host(ui::Rect(0, 0, 400, 300));
        Seen seen;
        auto control = MakeControl(host, ui::Rect(0, 0, 400, 300), &seen);
        control->Navigate(PagePath("input.html", "<html><body><input id='i'></body></html>"));
        ASSERT_TRUE(RunUntil([&] { return seen.load_ends == 1; }));
        WebKitWebView* view = ViewOf(control.get());
        PointerTo(200, 150);
        EvalScript(view, "document.getElementById('i').focus(); 1");

        host.window.SetFocusControl(control.get());
        EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(host.native())), GTK_WIDGET(view));
        Key(XK_a);
        Key(XK_b);
        EXPECT_TRUE(RunUntil([&] { return EvalScript(view, "document.getElementById('i').value") == "ab"; }));

        host.window.SetFocusControl(nullptr);
        EXPECT_NE(gtk_window_get_focus(GTK_WINDOW(host.native())), GTK_WIDGET(view));
        const int keys = host.window.Count(platform::WM_KEYDOWN);
        Key(XK_c);
        EXPECT_TRUE(RunUntil([&] { return host.window.Count(platform::WM_KEYDOWN) > keys; }));
        EXPECT_EQ(EvalScript(view, "document.getElementById('i').value"), "ab");
        control.reset();
    });
}

}  // namespace
