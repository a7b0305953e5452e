// The popup menu on the GTK backend under Xvfb: placed exactly at its point, it tells its owner
// the chosen item with one UM_MENU_CLICK and closes on a choice, a click elsewhere and Escape.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tests/support/window_shots.h"
#include "browser/windows/menu_wnd.h"
#include "platform/window/keys.h"
#include "platform/window/messages.h"
#include "platform/window/paint.h"
#include "platform/window/services.h"
#include "platform/window/window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/ui_gui/gtk_test_util.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Counts the allocations and frees of this program while `g_counting` is set.
namespace {
bool g_counting = false;
long g_live = 0;
}  // namespace

void* operator new(std::size_t size) {
    if (g_counting) ++g_live;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    if (g_counting && p) --g_live;
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace vux_comp {
namespace {

const std::string kData = KESTO_POPUP_TEST_DATA;

using ui::test::RunUntil;
using ui::test::Settle;
using ui::test::XDisplay;

// The window that opens menus: it keeps the texts of the UM_MENU_CLICKs it gets.
class Owner : public ui::WindowImplBase {
public:
    std::u16string WindowClassName() const override { return u"KestoMenuOwner"; }
    std::u16string GetSkinFolder() override { return u"host"; }
    std::u16string GetSkinFile() override { return u"below.xml"; }
    LResult HandleMessage(uint32_t m, WParam w, LParam l) override {
        if (m == UM_MENU_CLICK) {
            std::unique_ptr<std::u16string> name(reinterpret_cast<std::u16string*>(w));
            clicks.push_back(*name);
            lparams.push_back(l);
            return 0;
        }
        return WindowImplBase::HandleMessage(m, w, l);
    }
    std::vector<std::u16string> clicks;
    std::vector<LParam> lparams;
};

// A bound for what comes from the X server and the UI loop: generous, for a loaded machine; a
// success returns as soon as the state holds.
constexpr int kGenerousMs = 20000;

// Moves the pointer to (x, y) and waits until X has `window` under it: a click sent before the
// menu is mapped there would land on the owner and close the menu without a choice.
bool PointerOver(platform::WindowHandle window, int x, int y) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XFlush(XDisplay());
    return RunUntil([&] { return platform::WindowFromPoint(platform::Point{x, y}) == window; }, kGenerousMs);
}

void Click(int x, int y) {
    XTestFakeMotionEvent(XDisplay(), -1, x, y, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    XFlush(XDisplay());
}

using kesto::test::RectOf;
using kesto::test::SavePng;

class MenuGui : public ::testing::Test {
protected:
    void SetUp() override {
        ui::SkinRegistry::ResetForTesting();
        ui::StringTable::GetInstance().ResetForTesting();
        ui::TimerQueue::GetInstance().ResetForTesting();
        ui::SkinRegistry::Startup(ui::test::Wide(kData + "/"), nullptr, u"theme", u"lang");
        owner_ = new Owner;
        ASSERT_TRUE(owner_->Create({}, u"owner", platform::WS_POPUP | platform::WS_VISIBLE, 0, false,
                                   ui::Rect(0, 0, 400, 300)));
        owner_hwnd_ = owner_->GetHWND();
        platform::SetWindowPos(owner_hwnd_, platform::HWND_TOP, 100, 100, 0, 0, platform::SWP_NOSIZE);
        Settle(50);
    }
    // By its handle: a test may have destroyed the owner, which then deleted itself.
    void TearDown() override {
        if (platform::IsWindow(owner_hwnd_)) platform::DestroyWindow(owner_hwnd_);
    }

    // Opens the test menu at (x, y); its handle.
    platform::WindowHandle Open(int x, int y) {
        auto* menu = new CMenuWnd(owner_->GetHWND());
        menu->ShowAt(u"test_menu.xml", 0, x, y);
        const platform::WindowHandle h = menu->GetHWND();
        // A menu takes a click once its rows are laid out, which its first paint does: a click
        // before it finds no row and is lost.
        EXPECT_TRUE(RunUntil([&] {
            return platform::IsWindowVisible(h) && !platform::gtk::DrawnRectsForTesting(h).empty();
        }, kGenerousMs));
        Settle(50);
        return h;
    }

    Owner* owner_ = nullptr;
    platform::WindowHandle owner_hwnd_;
};

TEST_F(MenuGui, AChosenItemReachesTheOwnerOnceAndTheMenuCloses) {
    struct Case {
        int row;
        std::u16string name;
    };
    for (const Case& c : {Case{0, u"goto_notice_setting"}, Case{1, u""}, Case{2, u"quit"}}) {
        owner_->clicks.clear();
        const platform::WindowHandle menu = Open(200, 200);
        ASSERT_TRUE(menu);
        EXPECT_EQ(RectOf(menu).left, 200);
        EXPECT_EQ(RectOf(menu).top, 200);
        // On the label inside the first row: the row takes the click itself.
        ASSERT_TRUE(PointerOver(menu, 220, 200 + 30 * c.row + 15)) << c.row;
        Click(220, 200 + 30 * c.row + 15);
        ASSERT_TRUE(RunUntil([&] { return !platform::IsWindow(menu); }, kGenerousMs)) << c.row;
        ASSERT_TRUE(RunUntil([&] { return !owner_->clicks.empty(); }, kGenerousMs)) << c.row;
        Settle(50);
        ASSERT_EQ(owner_->clicks.size(), 1u) << c.row;
        EXPECT_EQ(owner_->clicks[0], c.name);
        EXPECT_EQ(owner_->lparams[0], 0);
    }
}

TEST_F(MenuGui, ShowsExactlyAtItsPointEvenOffTheScreen) {
    const platform::WindowHandle menu = Open(1280 - 40, 1024 - 20);
    EXPECT_EQ(RectOf(menu).left, 1240);
    EXPECT_EQ(RectOf(menu).top, 1004);
    EXPECT_EQ(RectOf(menu).width(), 160);
    platform::PostMessage(menu, platform::WM_KEYDOWN, platform::VK_ESCAPE, 0);
    ASSERT_TRUE(RunUntil([&] { return !platform::IsWindow(menu); }));
}

TEST_F(MenuGui, AClickElsewhereAndEscapeCloseWithoutAMessage) {
    platform::WindowHandle menu = Open(200, 200);
    Click(450, 450);  // on the owner, away from the menu
    EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(menu); }));

    menu = Open(200, 200);
    XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), XK_Escape), False, CurrentTime);
    XFlush(XDisplay());
    EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(menu); }));
    Settle(50);
    EXPECT_TRUE(owner_->clicks.empty());
}

TEST_F(MenuGui, AReleaseOnAnItemThatWasNotPressedDoesNothing) {
    const platform::WindowHandle menu = Open(200, 200);
    const platform::LParam at = platform::MakeLParam(20, 15);
    platform::SendMessage(menu, platform::WM_MOUSEMOVE, 0, at);
    platform::SendMessage(menu, platform::WM_LBUTTONUP, 0, at);
    Settle(100);
    SavePng(menu, "menu.png");
    EXPECT_TRUE(platform::IsWindow(menu));
    EXPECT_TRUE(owner_->clicks.empty());
    platform::PostMessage(menu, platform::WM_KEYDOWN, platform::VK_ESCAPE, 0);
    ASSERT_TRUE(RunUntil([&] { return !platform::IsWindow(menu); }));
}

TEST_F(MenuGui, AnOwnerGoneBeforeTheReleaseGetsNothingAndTheMenuCloses) {
    const platform::WindowHandle menu = Open(200, 200);
    XTestFakeMotionEvent(XDisplay(), -1, 220, 215, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
    XFlush(XDisplay());
    Settle(50);
    const platform::WindowHandle owner = owner_->GetHWND();
    platform::DestroyWindow(owner);
    XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
    XFlush(XDisplay());
    EXPECT_TRUE(RunUntil([&] { return !platform::IsWindow(menu); }));

    // The name's copy of a post that fails is freed at once, whatever its length.
    const std::u16string name(100000, u'n');
    g_counting = true;
    g_live = 0;
    const bool posted = PostMenuClick(owner, name);
    g_counting = false;
    EXPECT_FALSE(posted);
    EXPECT_EQ(g_live, 0);
}

TEST_F(MenuGui, NamesOfAnyLengthArriveUnchanged) {
    for (const std::u16string& name : {std::u16string(), std::u16string(u"\u4e2d\u6587 name"), std::u16string(70000, u'x')}) {
        owner_->clicks.clear();
        ASSERT_TRUE(PostMenuClick(owner_->GetHWND(), name));
        ASSERT_TRUE(RunUntil([&] { return owner_->clicks.size() == 1; }));
        EXPECT_EQ(owner_->clicks[0], name);
    }
}

TEST_F(MenuGui, AMissingOrBrokenSkinFailsCreationAndShowsNothing) {
    int boxes = 0;
    platform::SetMessageBoxHook([&](platform::WindowHandle, std::u16string_view, std::u16string_view, uint32_t) {
        ++boxes;
        return 1;
    });
    for (const char16_t* skin : {u"missing.xml", u"broken.xml"}) {
        auto* menu = new CMenuWnd(owner_->GetHWND());
        menu->ShowAt(skin, 0, 10, 10);  // deletes itself
    }
    platform::SetMessageBoxHook(nullptr);
    EXPECT_EQ(boxes, 2);
    EXPECT_FALSE(platform::FindWindow(u"MenuWnd"));
    EXPECT_TRUE(owner_->clicks.empty());
}

}  // namespace
}  // namespace vux_comp
