// A skin whose option events fan out over thousands of options in one group: one click, or one
// selection when the window starts, touches only the members whose state changes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/ui/fake_toolkit_test.h"
#include "tests/ui/test_window.h"
#include "ui/box.h"
#include "ui/markup_builder.h"
#include "ui/option.h"

namespace ui {
namespace {

// What one user event did to the options of the skin.
struct FanCounts {
    size_t selections = 0;    // Select events
    size_t made_selected = 0;  // members that became selected (events or not: a cut chain's
                               // handlers still run to their end)
    size_t unselections = 0;  // Unselect events
    size_t deselections = 0;  // members asked to deselect as their group's member
    size_t invalidations = 0;
};

// An option of the skin ("FanOption") that counts what its group asks of it.
class FanOption : public Option {
public:
    explicit FanOption(FanCounts* counts) : counts_(counts) {
        AttachEvent(EventKind::Select, [this](EventArgs*) {
            ++counts_->selections;
            return true;
        });
        AttachEvent(EventKind::Unselect, [this](EventArgs*) {
            ++counts_->unselections;
            return true;
        });
    }
    void Selected(bool select, bool notify) override {
        counts_->made_selected += select && !IsSelected();
        Option::Selected(select, notify);
    }
    void DeselectAsGroupMember(bool notify) override {
        ++counts_->deselections;
        Option::DeselectAsGroupMember(notify);
    }
    void Invalidate() override {
        ++counts_->invalidations;
        Option::Invalidate();
    }

private:
    FanCounts* counts_;
};

class OptionFanTest : public test::FakeToolkitTest {};

// `count` options 20 px wide in rows of 40, all in group "fan"; the skin events of option i
// select the `fan` options after it (wrapping round).
std::u16string FanSkin(int count, int fan) {
    std::string xml = "<Window><TileBox itemsize=\"20,20\" columns=\"40\">";
    for (int i = 0; i < count; ++i) {
        xml += "<FanOption name=\"fan" + std::to_string(i) + "\" group=\"fan\" width=\"20\" height=\"20\">";
        std::string receivers;
        for (int j = 1; j <= fan; ++j) receivers += " fan" + std::to_string((i + j) % count);
        xml += "<Event type=\"select\" receiver=\"" + receivers.substr(1) +
               "\" applyattribute=\"selected=&quot;true&quot;\"/></FanOption>";
    }
    xml += "</TileBox></Window>";
    return test::Wide(xml);
}

// Each selection deselects only the member that was selected, so one event's work is a bounded
// number of selections (the dispatch bound cuts the fan) times a constant, whatever the size of
// the group: no member whose state stays is notified, invalidated or painted for, nor one that
// the event selected and deselected again.
TEST_F(OptionFanTest, ASelectionTouchesOnlyTheMembersWhoseStateChanges) {
    struct Case {
        const char* what;
        int options;
        int fan;
        bool click;  // a click on the first option; else the window selects it as it starts
    };
    const Case cases[] = {
        {"2,500 options, each selecting ten others, one click", 2500, 10, true},
        {"a chain of 5,000 selected when the window starts", 5000, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FanCounts counts;
        test::TestWindow window;
        const platform::WindowHandle h = window.Make(true, Rect(0, 0, 800, 600));
        ASSERT_TRUE(h);
        auto* root = new VBox();
        window.SetRoot(root);
        MarkupBuilder builder;
        builder.Create(
            FanSkin(c.options, c.fan),
            [&counts](const std::u16string& name) -> Control* {
                return name == u"FanOption" ? new FanOption(&counts) : nullptr;
            },
            &window, root);
        window.InitControlNames(root);
        const std::vector<Control*>* members = window.OptionGroupMembers(u"fan");
        ASSERT_NE(members, nullptr);
        ASSERT_EQ(members->size(), static_cast<size_t>(c.options));
        auto* first = static_cast<FanOption*>(members->front());
        fake_.RunUntilIdle();
        counts = FanCounts{};
        window.messages.clear();
        if (c.click) {
            ASSERT_EQ(window.FindControlAt(Point{10, 10}), first);
            fake_.Click(h, {10, 10});
        } else {
            first->Selected(true, true);
        }
        fake_.RunUntilIdle();
        EXPECT_GE(counts.selections, 100u);
        // The chain's dispatches are cut after a bound; each handler selects at most `fan`.
        EXPECT_LE(counts.selections, 2000u);
        EXPECT_LE(counts.made_selected, 2000u * c.fan);
        // Only the member that was selected is deselected: one for each selection.
        EXPECT_LE(counts.deselections, counts.made_selected + 1);
        EXPECT_LE(counts.unselections, counts.made_selected + 1);
        // Only what ends changed is repainted: the member selected first, the one it replaced
        // and the one selected last (and the clicked one's hot and pushed looks), however many
        // the chain selected and deselected meanwhile.
        EXPECT_LE(counts.invalidations, 8u);
        // A layered window is posted one paint while one is pending, however many invalidations.
        EXPECT_LE(window.Count(platform::WM_PAINT), 2);
        size_t selected = 0;
        for (Control* member : *window.OptionGroupMembers(u"fan")) selected += static_cast<FanOption*>(member)->IsSelected();
        EXPECT_EQ(selected, 1u);
    }
}

}  // namespace
}  // namespace ui
