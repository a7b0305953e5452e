// Tooltips on the GTK backend: wrapped at their width or a fixed one, placed below their tool or
// above it at the work area's foot, and always inside the work area. Also run under openbox.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_backend.h"
#include "platform/window/desktop.h"
#include "platform/window/services.h"
#include "platform/window/window.h"
#include "base/string_util.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/ui_gui/gtk_test_util.h"
#include <X11/extensions/XTest.h>
#include "tests/support/window_manager.h"

namespace {

using namespace platform;
using ui::test::RunUntil;
using ui::test::Settle;
using ui::test::XDisplay;

LResult Proc(WindowHandle h, uint32_t m, WParam w, LParam l) { return DefWindowProc(h, m, w, l); }

class Tooltips : public ::testing::Test {
protected:
    void SetUp() override {
        WindowClass c;
        c.name = u"TooltipHost";
        c.procedure = &Proc;
        RegisterClass(c);
    }
    void TearDown() override {
        for (WindowHandle h : made_) DestroyWindow(h);
        Settle(50);
    }
    WindowHandle Make(Rect r) {
        const WindowHandle h = CreateWindowEx(0, u"TooltipHost", u"tip", WS_POPUP | WS_VISIBLE, r.left, r.top,
                                              r.width(), r.height(), {}, nullptr);
        made_.push_back(h);
        EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(gtk::NativeWindow(h)) != FALSE; }));
        return h;
    }
    // Moves the pointer to a client point of `h` and lets the motion arrive.
    void Hover(WindowHandle h, int x, int y) {
        Point p{x, y};
        ClientToScreen(h, &p);
        XTestFakeMotionEvent(XDisplay(), -1, p.x, p.y, CurrentTime);
        XFlush(XDisplay());
        Settle(50);
    }

    std::vector<WindowHandle> made_;
};

// The shown tooltip window's screen rectangle (empty when none shows).
Rect ShownTooltip() {
    Rect out;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
        GtkWidget* w = GTK_WIDGET(l->data);
        if (gtk_window_get_window_type(GTK_WINDOW(w)) != GTK_WINDOW_POPUP || !gtk_widget_get_mapped(w)) continue;
        GdkWindow* gw = gtk_widget_get_window(w);
        int x = 0, y = 0;
        gdk_window_get_origin(gw, &x, &y);
        out = Rect{x, y, x + gdk_window_get_width(gw), y + gdk_window_get_height(gw)};
    }
    g_list_free(tops);
    return out;
}

// A notice row's tooltip with a 300-character title at the screen's right edge, with and without
// a width of its own, and a bottom bar's tooltip at the screen's foot: wrapped, and inside the
// work area (1280x1024 alone, 1366x768 under scripts/wm-run.sh).
TEST_F(Tooltips, PlacementTooltipsWrapAndStayInsideTheWorkArea) {
    MonitorInfo info;
    ASSERT_TRUE(GetMonitorInfo(PrimaryMonitor(), &info));
    const Rect work = info.work;
    std::u16string title;
    for (int i = 0; i < 30; ++i) title += u"写周报并提交给部门经理审阅";  // 13 characters each
    title.resize(300);
    const WindowHandle row = Make({work.right - 420, 200, work.right, 260});
    struct Case {
        const char* what;
        WindowHandle window;
        Rect tool;
        Point pointer;  // client coordinates
        int32_t max_width;
    };
    const WindowHandle bar = Make({work.left + 100, work.bottom - 40, work.left + 520, work.bottom});
    const Case cases[] = {
        {"notice row, its own width", row, {0, 0, 420, 60}, {370, 30}, 300},
        {"notice row, no width", row, {0, 0, 420, 60}, {370, 30}, -1},
        {"bottom bar", bar, {300, 4, 340, 36}, {320, 30}, 300},
    };
    for (const Case& c : cases) {
        Hover(c.window, c.pointer.x, c.pointer.y);
        const std::u16string text = c.window == bar ? u"下载手机版，随时查看待办" : title;
        ASSERT_TRUE(ShowTooltip(c.window, TooltipInfo{text, c.tool, c.max_width})) << c.what;
        Rect shown;
        ASSERT_TRUE(RunUntil([&] { return !(shown = ShownTooltip()).empty(); })) << c.what;
        Settle(200);
        shown = ShownTooltip();
        EXPECT_GE(shown.left, work.left) << c.what << " " << shown.left << "," << shown.top << " " << shown.width() << "x" << shown.height();
        EXPECT_GE(shown.top, work.top) << c.what;
        EXPECT_LE(shown.right, work.right) << c.what << " " << shown.left << "," << shown.top << " " << shown.width() << "x" << shown.height();
        EXPECT_LE(shown.bottom, work.bottom) << c.what;
        if (c.window == row) {
            // Wrapped at its width (or the fixed one) and its padding: several lines.
            EXPECT_LE(shown.width(), (c.max_width > 0 ? c.max_width : kDefaultTooltipWidth) + 16) << c.what;
            EXPECT_GT(shown.height(), 60) << c.what;
        } else {
            Point tool_top{0, c.tool.top};
            ClientToScreen(c.window, &tool_top);
            EXPECT_LE(shown.bottom, tool_top.y) << "above the bar";
        }
        HideTooltip(c.window);
        Settle(50);
    }
}

// One tooltip window shows tips one after another: each box fits its own text, one line high
// for a short text, whatever the tip before it was.
TEST_F(Tooltips, EachTipsBoxFitsItsTextAfterAnyTipBeforeIt) {
    const WindowHandle h = Make({200, 200, 600, 260});
    std::u16string long_tip;
    for (int i = 0; i < 8; ++i) long_tip += u"写周报并提交给部门经理审阅 weekly report ";
    struct Step {
        std::u16string text;
        bool one_line;
    };
    const Step steps[] = {
        {u"关闭", true}, {u"锁定位置", true}, {long_tip, false}, {u"写周报 weekly report", true},
        {u"关闭", true}, {long_tip, false}, {u"锁定位置", true},
    };
    Hover(h, 20, 20);
    for (const Step& step : steps) {
        ASSERT_TRUE(ShowTooltip(h, TooltipInfo{step.text, Rect{0, 0, 40, 40}, -1}));
        Settle(150);
        const Rect shown = ShownTooltip();
        ASSERT_FALSE(shown.empty());
        // The text as the tooltip's label lays it out, unwrapped.
        GtkWidget* probe = gtk_label_new("");
        PangoLayout* layout = gtk_widget_create_pango_layout(probe, vbase::Utf16ToUtf8(step.text).c_str());
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        g_object_unref(layout);
        g_object_ref_sink(probe);
        g_object_unref(probe);
        const std::string what = vbase::Utf16ToUtf8(step.text).substr(0, 30) + " shown " + std::to_string(shown.width()) + "x" +
                                 std::to_string(shown.height()) + ", text " + std::to_string(width) + "x" +
                                 std::to_string(height);
        if (step.one_line) {
            EXPECT_LE(shown.height(), height + 12) << what;
            EXPECT_GE(shown.width(), width) << what;
            EXPECT_LE(shown.width(), width + 16) << what;
        } else {
            // Wrapped at the fixed width: as many lines as that width needs, and one spare.
            const int lines = (width + kDefaultTooltipWidth - 1) / kDefaultTooltipWidth;
            EXPECT_GT(shown.height(), 2 * height) << what;
            EXPECT_LE(shown.height(), (lines + 1) * height + 12) << what;
            EXPECT_LE(shown.width(), kDefaultTooltipWidth + 16) << what;
        }
        HideTooltip(h);
        Settle(50);
    }
}

// A window that hides, is minimised (by the program or, under a manager, by the manager) or is
// disabled while its tip shows takes the tip with it: no leave comes from a window that went from
// under the pointer. Also run under openbox.
TEST_F(Tooltips, PlacementAWindowThatGoesTakesItsTipWithIt) {
    struct Case {
        const char* what;
        std::function<void(WindowHandle)> go;
        bool needs_manager;
    };
    const Case cases[] = {
        {"hidden", [](WindowHandle h) { ShowWindow(h, SW_HIDE); }, false},
        {"hidden by its position",
         [](WindowHandle h) { SetWindowPos(h, {}, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER); },
         false},
        {"minimised", [](WindowHandle h) { ShowWindow(h, SW_MINIMIZE); }, false},
        {"disabled", [](WindowHandle h) { EnableWindow(h, false); }, false},
        {"minimised by the manager", [](WindowHandle h) { gtk_window_iconify(GTK_WINDOW(gtk::NativeWindow(h))); }, true},
    };
    for (const Case& c : cases) {
        if (c.needs_manager && !kesto::test::WindowManagerRuns()) continue;
        const WindowHandle h = Make({300, 300, 500, 360});
        Hover(h, 20, 20);
        ASSERT_TRUE(ShowTooltip(h, TooltipInfo{u"关闭", Rect{0, 0, 40, 40}, -1})) << c.what;
        ASSERT_TRUE(RunUntil([&] { return !ShownTooltip().empty(); })) << c.what;
        c.go(h);
        EXPECT_TRUE(RunUntil([&] { return ShownTooltip().empty(); })) << c.what;
        DestroyWindow(h);
        Settle(50);
    }
}

// A tip of many lines shows, cut to the work area's height; one of a few lines shows whole.
TEST_F(Tooltips, PlacementATipTallerThanTheWorkAreaIsCutToIt) {
    MonitorInfo info;
    ASSERT_TRUE(GetMonitorInfo(PrimaryMonitor(), &info));
    const Rect work = info.work;
    const WindowHandle h = Make({work.left + 100, work.top + 100, work.left + 520, work.top + 160});
    Hover(h, 20, 20);
    for (int feeds : {3, 99, 100, 150, 1000}) {
        std::u16string text = u"待办";
        for (int i = 0; i < feeds; ++i) text += u"\n第" + vbase::Utf8ToUtf16(std::to_string(i + 1)) + u"行";
        const std::string what = std::to_string(feeds) + " line feeds";
        ASSERT_TRUE(ShowTooltip(h, TooltipInfo{text, Rect{0, 0, 40, 40}, 300})) << what;
        Rect shown;
        ASSERT_TRUE(RunUntil([&] { return !(shown = ShownTooltip()).empty(); })) << what;
        Settle(200);
        shown = ShownTooltip();
        EXPECT_GE(shown.top, work.top) << what;
        EXPECT_LE(shown.bottom, work.bottom) << what << " " << shown.top << "-" << shown.bottom;
        if (feeds == 3) {
            EXPECT_LT(shown.height(), 120) << what;
        }
        if (feeds >= 100) {
            EXPECT_GT(shown.height(), work.height() / 2) << what;
        }
        HideTooltip(h);
        ASSERT_TRUE(RunUntil([&] { return ShownTooltip().empty(); })) << what;
    }
}

}  // namespace
