#pragma once
// Toolkit windows on the GTK backend with the real engine, for the windowed browser control's
// tests: the environment, a window with an empty root box, a control's callbacks recorded, and
// waits on the view's placement and on the inspector's windows.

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

namespace kesto::test {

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

// A page under the resources folder; its plain path.
inline std::string PagePath(const std::string& name, const std::string& html) {
    const std::filesystem::path p = EngineEnvironment::res_ / name;
    std::filesystem::create_directories(p.parent_path());
    write_file(p, html);
    return p.string();
}

inline Display* XDisplay() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }
inline void Key(guint keyval) {
    const KeyCode code = XKeysymToKeycode(XDisplay(), keyval);
    XTestFakeKeyEvent(XDisplay(), code, True, CurrentTime);
    XTestFakeKeyEvent(XDisplay(), code, False, CurrentTime);
    XFlush(XDisplay());
}
inline void PointerTo(int x, int y) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XFlush(XDisplay());
}
// A real XTest press and release at (x, y) of the screen, once the pointer is there.
inline void ClickAt(int x, int y) {
    PointerTo(x, y);
    RunFor(std::chrono::milliseconds(50));
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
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

inline void Watch(CefNativeControl* control, Seen* seen) {
    control->SetConsoleMessageCallback([seen](int, const std::string& m, const std::string&, int) {
        seen->console.push_back(m);
    });
    control->SetUrlChangeCallback([seen](const std::u16string& u) { seen->urls.push_back(vbase::Utf16ToUtf8(u)); });
    control->SetDevToolsStateChangeCallback([seen](bool open) { seen->devtools.push_back(open); });
    control->SetLoadEndCallback([seen](int) { ++seen->load_ends; });
}

// A control outside the window's tree (so no layout moves it), set up in `host` at `rect`.
inline std::unique_ptr<CefNativeControl> MakeControl(Host& host, ui::Rect rect, Seen* seen) {
    auto control = std::make_unique<CefNativeControl>();
    Watch(control.get(), seen);
    control->SetAfterCreatedCallback([seen](vux_comp::BrowserRef) { ++seen->created; });
    control->SetPos(rect);
    control->SetWindow(&host.window, host.root, true);
    return control;
}

inline WebKitWebView* ViewOf(CefNativeControl* control) {
    return static_cast<WebKitWebView*>(control->GetBrowserWindow());
}

// The view's rectangle in its toplevel window.
inline ui::Rect Placed(GtkWidget* view) {
    GtkAllocation a;
    gtk_widget_get_allocation(view, &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(view, gtk_widget_get_toplevel(view), 0, 0, &x, &y);
    return ui::Rect(x, y, x + a.width, y + a.height);
}
inline bool WaitPlaced(GtkWidget* view, const ui::Rect& want) {
    return RunUntil([&] {
        const ui::Rect r = Placed(view);
        return r.left == want.left && r.top == want.top && r.right == want.right && r.bottom == want.bottom;
    });
}
// Asked for 0 x 0; an X window is at least 1 x 1.
inline bool WaitShrunk(GtkWidget* view) {
    return RunUntil([&] {
        GtkAllocation a;
        gtk_widget_get_allocation(view, &a);
        return a.width <= 1 && a.height <= 1;
    });
}

// Shown toplevel windows titled "cef_devtools".
inline std::vector<GtkWidget*> DevToolsWindows() {
    std::vector<GtkWidget*> out;
    GList* all = gtk_window_list_toplevels();
    for (GList* w = all; w; w = w->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
        if (title && std::string(title) == "cef_devtools" && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            out.push_back(GTK_WIDGET(w->data));
    }
    g_list_free(all);
    return out;
}
inline bool WaitDevToolsWindows(size_t n) {
    return RunUntil([&] { return DevToolsWindows().size() == n; });
}

inline int Children(GtkWidget* container) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(container));
    const int n = static_cast<int>(g_list_length(children));
    g_list_free(children);
    return n;
}

inline const char kReport[] =
    "<script>function report(tag) { return function (ok, v) {"
    " console.log(tag + ':' + JSON.stringify([ok, v])); }; }</script>";

}  // namespace kesto::test
