// An option group in a real window on the GTK 3 backend under Xvfb, opaque and layered: a click
// (XTest) whose skin events select other members on the way, or whose handlers hide and show
// members, ends with the right member selected and shown so on the display; each member is told
// of each change of its own once, and a member that ends as it started is not painted again.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "tests/support/test_env.h"
#include "tests/support/window_shots.h"
#include "tests/ui/test_window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/markup_builder.h"
#include "ui/option.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"
// Last: the X11 headers define macros (None, Bool) that the names above use.
#include "tests/ui_gui/gtk_test_util.h"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace ui {
namespace {

using test::RunUntil;
using test::XDisplay;

constexpr uint32_t kOffPixel = 0xD0D4D8;
constexpr uint32_t kOnPixel = 0x2060A0;
constexpr int kMembers = 200;  // 20 x 20 tiles, 20 a row: 400 x 200
constexpr int kWait = 60000;

// What the group did to one member.
struct MemberLog {
    int selects = 0;
    int unselects = 0;
    int paints = 0;
};

// An option of the skin ("GroupOption") that logs its events and paints.
class GroupOption : public Option {
public:
    explicit GroupOption(MemberLog* log) : log_(log) {
        AttachEvent(EventKind::Select, [this](EventArgs*) { return ++log_->selects, true; });
        AttachEvent(EventKind::Unselect, [this](EventArgs*) { return ++log_->unselects, true; });
    }
    void Paint(IRenderContext* context, const Rect& dirty) override {
        ++log_->paints;
        Option::Paint(context, dirty);
    }

private:
    MemberLog* log_;
};

// The colour the display shows at a screen point.
uint32_t ScreenPixel(int x, int y) {
    XImage* image = XGetImage(XDisplay(), DefaultRootWindow(XDisplay()), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// A window at (100, 100) holding a group of kMembers options ("m0".."m199"); the skin events of
// member i select, in order, the members `fans[i]` names.
class GroupRig {
public:
    GroupRig(bool layered, const std::map<int, std::vector<int>>& fans) : logs_(kMembers) {
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::Startup(test::Wide(dir_.str() + "/"), nullptr, u"", u"lang");
        SkinRegistry::AddTextColor(u"page", 0xFFFFFFFF);
        SkinRegistry::AddTextColor(u"off", 0xFF000000 | kOffPixel);
        SkinRegistry::AddTextColor(u"on", 0xFF000000 | kOnPixel);
        h_ = window_.Create({}, u"group", platform::WS_POPUP | platform::WS_VISIBLE, 0, layered,
                            Rect(100, 100, 500, 300));
        auto* root = new VBox();
        root->SetBkColor(u"page");
        window_.SetRoot(root);
        std::string xml = "<Window><TileBox itemsize=\"20,20\" columns=\"20\">";
        for (int i = 0; i < kMembers; ++i) {
            xml += "<GroupOption name=\"m" + std::to_string(i) +
                   "\" group=\"g\" width=\"20\" height=\"20\" normalcolor=\"off\" selectednormalcolor=\"on\">";
            if (auto it = fans.find(i); it != fans.end()) {
                std::string receivers;
                for (int j : it->second) receivers += " m" + std::to_string(j);
                xml += "<Event type=\"select\" receiver=\"" + receivers.substr(1) +
                       "\" applyattribute=\"selected=&quot;true&quot;\"/>";
            }
            xml += "</GroupOption>";
        }
        MarkupBuilder builder;
        int made = 0;
        builder.Create(
            test::Wide(xml + "</TileBox></Window>"),
            [this, &made](const std::u16string& name) -> Control* {
                return name == u"GroupOption" ? new GroupOption(&logs_[made++]) : nullptr;
            },
            &window_, root);
        window_.InitControlNames(root);
        platform::InvalidateRect(h_, nullptr, false);
    }
    ~GroupRig() {
        if (platform::IsWindow(h_)) platform::DestroyWindow(h_);
        test::Settle(20);
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
    }

    platform::WindowHandle handle() const { return h_; }
    test::TestWindow& window() { return window_; }
    Option* Member(int i) { return static_cast<Option*>(window_.OptionGroupMembers(u"g")->at(i)); }
    MemberLog& Log(int i) { return logs_[i]; }
    void ClearLogs() { logs_.assign(kMembers, MemberLog{}); }

    // Whether the display shows every member that shows in the window as its state is.
    bool ShowsTheGroup() {
        for (int i = 0; i < kMembers; ++i) {
            Option* member = Member(i);
            const Rect r = member->GetPos(true);
            if (!member->IsVisible() || r.right > 400 || r.bottom > 200) continue;
            platform::Point at{r.left + 1, r.top + 1};
            platform::ClientToScreen(h_, &at);
            if (ScreenPixel(at.x, at.y) != (member->IsSelected() ? kOnPixel : kOffPixel)) return false;
        }
        return true;
    }

    // The loop has nothing left to do for the window: no ready source, no damage to paint.
    bool Idle() const { return !g_main_context_pending(nullptr) && !platform::GetUpdateRect(h_, nullptr, false); }

    // Waits until the window has faded in, the display shows the group as it is and the loop is
    // idle.
    bool Settled() {
        return RunUntil([&] { return window_.GetAlpha() == 255 && Idle() && ShowsTheGroup(); }, kWait);
    }

    // A real click on member i, once the pointer rests on it.
    bool Click(int i) {
        Option* member = Member(i);
        const Rect r = member->GetPos(true);
        platform::Point at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        platform::ClientToScreen(h_, &at);
        // From outside the window: a window made under the resting pointer has no hover yet.
        XTestFakeMotionEvent(XDisplay(), -1, 0, 0, CurrentTime);
        XTestFakeMotionEvent(XDisplay(), -1, at.x, at.y, CurrentTime);
        XFlush(XDisplay());
        if (!RunUntil([&] { return window_.GetHoverControl() == member && Idle(); }, kWait)) return false;
        ClearLogs();
        XTestFakeButtonEvent(XDisplay(), 1, True, CurrentTime);
        XTestFakeButtonEvent(XDisplay(), 1, False, CurrentTime);
        XFlush(XDisplay());
        return true;
    }

    std::vector<int> SelectedMembers() {
        std::vector<int> out;
        for (int i = 0; i < kMembers; ++i)
            if (Member(i)->IsSelected()) out.push_back(i);
        return out;
    }

private:
    kesto::test::TempDir dir_;
    test::TestWindow window_{u"KestoOptionGroupGui"};
    platform::WindowHandle h_{};
    std::vector<MemberLog> logs_;
};

struct ClickCase {
    const char* what;
    std::map<int, std::vector<int>> fans;
    int selected_before;  // -1: none
    int click;
    int selected_after;
    std::set<int> selects;    // told Select once each; every other member never
    std::set<int> unselects;  // told Unselect once each; every other member never
    std::set<int> unpainted;  // ended as they started, far from what changed: not painted
};

// Each case in an opaque and in a layered window.
TEST(OptionGroupGui, AClickEndsWithTheRightMemberShownAndTellsAndPaintsOnlyWhatChanged) {
    const ClickCase cases[] = {
        {"a plain click", {}, 0, 5, 5, {5}, {0}, {150, 170, 199}},
        {"a plain click, nothing selected before", {}, -1, 5, 5, {5}, {}, {0, 150, 199}},
        {"a chain that settles", {{5, {6}}, {6, {7}}, {7, {8}}}, 0, 5, 8, {5, 6, 7, 8}, {0, 5, 6, 7}, {150, 199}},
        // 150 and 170 are selected and deselected again within the click: they end as they began.
        {"a fan over far members that ends near", {{1, {150, 170, 2}}}, 0, 1, 2, {1, 150, 170, 2}, {0, 1, 150, 170},
         {150, 170, 199}},
        {"a fan that comes back to where it started", {{3, {160, 0}}}, 0, 3, 0, {3, 160, 0}, {0, 3, 160}, {160, 199}},
    };
    for (bool layered : {false, true}) {
        for (const ClickCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (layered ? ", layered" : ", opaque"));
            GroupRig rig(layered, c.fans);
            ASSERT_TRUE(rig.handle());
            if (c.selected_before >= 0) rig.Member(c.selected_before)->Selected(true, false);
            ASSERT_TRUE(rig.Settled());
            ASSERT_TRUE(rig.Click(c.click));
            ASSERT_TRUE(RunUntil([&] { return rig.Log(c.click).selects > 0 || !c.selects.count(c.click); }, kWait));
            ASSERT_TRUE(rig.Settled());
            EXPECT_EQ(rig.SelectedMembers(), std::vector<int>{c.selected_after});
            const std::vector<Control*>* marked = rig.window().OptionGroupSelected(u"g");
            ASSERT_NE(marked, nullptr);
            EXPECT_EQ(*marked, std::vector<Control*>{rig.Member(c.selected_after)});
            for (int i = 0; i < kMembers; ++i) {
                SCOPED_TRACE("member " + std::to_string(i));
                EXPECT_EQ(rig.Log(i).selects, c.selects.count(i) ? 1 : 0);
                EXPECT_EQ(rig.Log(i).unselects, c.unselects.count(i) ? 1 : 0);
            }
            // What changed was painted (the display shows it, above); what did not, was not.
            for (int i : c.unpainted) EXPECT_EQ(rig.Log(i).paints, 0) << "member " << i;
        }
    }
}

// Every member selects the ten after it: the chain is cut by the dispatch bound, one member ends
// selected, and the display shows exactly that; also when the handlers hide and show members on
// the way (the tiles move: each shows its state where it now is), when a handler runs a nested
// loop until the display shows its member selected, and when code selects a member outside any
// event.
TEST(OptionGroupGui, AFannedGroupEndsWithOneMemberShownSelected) {
    std::map<int, std::vector<int>> fanned;
    for (int i = 0; i < kMembers; ++i)
        for (int j = 1; j <= 10; ++j) fanned[i].push_back((i + j) % kMembers);
    for (bool layered : {false, true}) {
        SCOPED_TRACE(layered ? "layered" : "opaque");
        {
            SCOPED_TRACE("fanned");
            GroupRig rig(layered, fanned);
            rig.Member(40)->Selected(true, false);
            ASSERT_TRUE(rig.Settled());
            ASSERT_TRUE(rig.Click(3));
            ASSERT_TRUE(RunUntil([&] { return rig.Log(3).selects > 0; }, kWait));
            ASSERT_TRUE(rig.Settled());
            EXPECT_EQ(rig.SelectedMembers().size(), 1u);
            kesto::test::SavePng(rig.handle(), layered ? "option_group_fanned_layered.png" : "option_group_fanned.png");
        }
        {
            SCOPED_TRACE("fanned, handlers hide and show members again");
            GroupRig rig(layered, fanned);
            for (int i = 0; i < kMembers; ++i) {
                rig.Member(i)->AttachEvent(EventKind::Select, [&rig, i](EventArgs*) {
                    for (int j = 11; j <= 30; ++j) rig.Member((i + j) % kMembers)->SetVisible(false);
                    for (int j = 11; j <= 30; ++j) rig.Member((i + j) % kMembers)->SetVisible(true);
                    return true;
                });
            }
            ASSERT_TRUE(rig.Settled());
            ASSERT_TRUE(rig.Click(3));
            ASSERT_TRUE(RunUntil([&] { return rig.Log(3).selects > 0; }, kWait));
            ASSERT_TRUE(rig.Settled());
            EXPECT_EQ(rig.SelectedMembers().size(), 1u);
        }
        {
            SCOPED_TRACE("a chain whose handler hides members: the tiles move");
            GroupRig rig(layered, {{5, {6}}, {6, {27}}});
            rig.Member(6)->AttachEvent(EventKind::Select, [&rig](EventArgs*) {
                for (int j = 0; j < 4; ++j) rig.Member(j)->SetVisible(false);
                return true;
            });
            rig.Member(30)->Selected(true, false);
            ASSERT_TRUE(rig.Settled());
            ASSERT_TRUE(rig.Click(5));
            ASSERT_TRUE(RunUntil([&] { return rig.Log(27).selects > 0; }, kWait));
            ASSERT_TRUE(rig.Settled());
            EXPECT_EQ(rig.SelectedMembers(), std::vector<int>{27});
            // Member 27 now sits where 23 was: the display shows it there, and 30 unselected.
            EXPECT_EQ(rig.Member(27)->GetPos(true).left, 3 * 20);
            kesto::test::SavePng(rig.handle(), layered ? "option_group_moved_layered.png" : "option_group_moved.png");
        }
        {
            SCOPED_TRACE("a handler that runs a nested loop");
            GroupRig rig(layered, {{7, {9}}});
            bool shown_inside = false;
            rig.Member(9)->AttachEvent(EventKind::Select, [&](EventArgs*) {
                // As a dialog's own loop would: the display must show the new selection meanwhile.
                shown_inside = RunUntil([&] { return rig.ShowsTheGroup(); }, kWait);
                return true;
            });
            rig.Member(0)->Selected(true, false);
            ASSERT_TRUE(rig.Settled());
            ASSERT_TRUE(rig.Click(7));
            ASSERT_TRUE(RunUntil([&] { return rig.Log(9).selects > 0; }, kWait));
            ASSERT_TRUE(rig.Settled());
            EXPECT_TRUE(shown_inside);
            EXPECT_EQ(rig.SelectedMembers(), std::vector<int>{9});
        }
        {
            SCOPED_TRACE("selected by code, outside any event");
            GroupRig rig(layered, {{7, {9}}});
            rig.Member(0)->Selected(true, false);
            ASSERT_TRUE(rig.Settled());
            rig.ClearLogs();
            rig.Member(7)->Selected(true, true);
            // Painted before the loop runs again: the damage is there at once.
            EXPECT_TRUE(platform::GetUpdateRect(rig.handle(), nullptr, false));
            ASSERT_TRUE(rig.Settled());
            EXPECT_EQ(rig.SelectedMembers(), std::vector<int>{9});
            EXPECT_EQ(rig.Log(0).unselects, 1);
            EXPECT_EQ(rig.Log(7).selects, 1);
            EXPECT_EQ(rig.Log(9).selects, 1);
        }
    }
}

}  // namespace
}  // namespace ui
