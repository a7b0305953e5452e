/*
 * Sends mouse and keyboard messages to a test window and checks which events, states, texts and
 * pixels come back from buttons, check boxes and grouped options. The fixture prepares a skin
 * folder with plain one-colour images, a few named colours and an 800 x 600 root; small helpers
 * place controls along its top edge and send the messages. An event log collects tagged event
 * names that are compared as an exact sequence. The later tests strain the dispatch with skin
 * events that set each other off, groups of thousands and handlers that destroy their own control,
 * and they measure dispatches, log records and group lookups, not elapsed time.
 */
#include "ui/button.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"
#include "tests/ui/controls_test_util.h"
#include "tests/ui/ui_test_util.h"
#include "ui/check_box.h"
#include "ui/markup_builder.h"
#include "ui/dpi_scale.h"
#include "ui/list_box.h"
#include "ui/option.h"
#include "ui/slider.h"
#include "ui/tab_box.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"

namespace ui {
namespace {

using test::PointParam;
using test::Wide;
using Log = std::vector<std::string>;

// Remembers the context-menu requests that reach it.
class MenuBox : public Box {
public:
    void HandleEvent(EventArgs* args) override {
        // Counts the request and still passes it to the base class, so the root otherwise behaves
        // like an ordinary box.
        if (args->kind == EventKind::ContextMenuRequest) ++requests;
        Box::HandleEvent(args);
    }
    int requests = 0;
};

class ButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        DpiScale::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
        // The skin path is the test's temporary folder, so a file name such as red.png in the
        // markup resolves to the images written below.
        SkinRegistry::Startup(Wide(dir_.str() + "/"), nullptr, u"", u"lang");
        SkinRegistry::AddTextColor(u"textdefaultcolor", 0xFF000000);
        SkinRegistry::AddTextColor(u"red", 0xFFFF0000);
        SkinRegistry::AddTextColor(u"blue", 0xFF0000FF);
        SkinRegistry::AddTextColor(u"green", 0xFF00FF00);
        ASSERT_TRUE(test::WritePng((dir_ / "red.png").string(), 10, 10, 0xFFFF0000));
        ASSERT_TRUE(test::WritePng((dir_ / "blue.png").string(), 10, 10, 0xFF0000FF));
        // Larger than the other two on purpose: a width of 30 or 10 tells which image a control
        // took its size from.
        ASSERT_TRUE(test::WritePng((dir_ / "big.png").string(), 30, 20, 0xFF00FF00));
        // The window owns the root once it is set; the member is a borrowed pointer for adding and
        // counting children.
        root_ = new MenuBox();
        window_.SetRoot(root_);
        root_->SetPos(Rect(0, 0, 800, 600));
    }
    void TearDown() override {
        TimerQueue::GetInstance().ResetForTesting();
    }

    // Adds a control at (x, 0, x + 100, 30).
    template <typename C>
    C* Place(int x) {
        // The root owns the new control and the caller gets a borrowed pointer. A control placed
        // at 100 covers x from 100 to 200, so a click at 150 hits it.
        auto* control = new C();
        root_->Add(control);
        control->SetPos(Rect(x, 0, x + 100, 30));
        return control;
    }
    // A press and a release at the same point, since a click is made of both messages.
    void Click(int x, int y) {
        window_.HandleMessage(platform::WM_LBUTTONDOWN, 0, PointParam(x, y));
        window_.HandleMessage(platform::WM_LBUTTONUP, 0, PointParam(x, y));
    }
    // Focus is set first, because key messages go to the control that has it.
    void Key(Control* focus, char16_t key) {
        window_.SetFocusControl(focus);
        window_.HandleMessage(platform::WM_KEYDOWN, key, 0);
        window_.HandleMessage(platform::WM_KEYUP, key, 0);
    }
    // The menu request follows the release of the button, the order in which the platform sends
    // these messages.
    void RightClick(int x, int y) {
        window_.HandleMessage(platform::WM_RBUTTONDOWN, 0, PointParam(x, y));
        window_.HandleMessage(platform::WM_RBUTTONUP, 0, PointParam(x, y));
        window_.HandleMessage(platform::WM_CONTEXTMENU, 0, PointParam(x, y));
    }

    // Declared first and so destroyed last: the window and its controls still have a backend while
    // they are taken down.
    platform::ScopedFakeBackend fake_;
    kesto::test::TempDir dir_;
    test::HostWindow window_;
    MenuBox* root_ = nullptr;
    test::EventLog log_;
};

TEST_F(ButtonTest, SpaceAndEnterActivateAKeyboardEnabledButton) {
    auto* button = Place<Button>(0);
    log_.Watch(button, "b");
    // Three keys and two clicks: the letter does not activate the button.
    for (char16_t key : {u' ', u'\r', u'a'}) Key(button, key);
    EXPECT_EQ(log_.Take(), (Log{"b:Click", "b:Click"}));
    EXPECT_TRUE(button->IsTabStop());

    // Turning the keyboard off also takes the button out of the tab order, so focus does not stop
    // where no key would work.
    button->SetKeyboardEnabled(false);
    for (char16_t key : {u' ', u'\r'}) Key(button, key);
    EXPECT_TRUE(log_.Take().empty());
    EXPECT_FALSE(button->IsTabStop());

    button->SetKeyboardEnabled(true);
    // The keyboard setting is not enough by itself; a disabled button ignores the key and is no
    // tab stop either.
    button->SetEnabled(false);
    Key(button, u' ');
    EXPECT_TRUE(log_.Take().empty());
    EXPECT_FALSE(button->IsTabStop());

    button->SetEnabled(true);
    Click(50, 10);
    EXPECT_EQ(log_.Take(), (Log{"b:Click"}));
}

TEST_F(ButtonTest, ContextMenuRequestsStopAtButtons) {
    auto* plain = Place<Control>(0);
    auto* button = Place<Button>(100);
    auto* with_menu = Place<Button>(200);
    with_menu->SetContextMenuUsed(true);
    log_.Watch(with_menu, "m");
    // This button has no menu of its own, and the request still does not climb to the root.
    RightClick(150, 10);
    EXPECT_EQ(root_->requests, 0);
    // A plain control lets the request through, which shows that the root would have counted the
    // one before.
    RightClick(50, 10);
    EXPECT_EQ(root_->requests, 1);
    (void)plain;
    (void)button;
    // With its own menu in use the button raises Menu itself, and the root's count stays at 1.
    RightClick(250, 10);
    EXPECT_EQ(root_->requests, 1);
    EXPECT_EQ(log_.Take(), (Log{"m:Menu"}));
}

TEST_F(ButtonTest, CheckBoxTogglesWithoutClick) {
    auto* check = Place<CheckBox>(0);
    log_.Watch(check, "c");
    Click(50, 10);
    EXPECT_TRUE(check->IsSelected());
    Click(50, 10);
    EXPECT_FALSE(check->IsSelected());
    Key(check, u' ');
    EXPECT_EQ(log_.Take(), (Log{"c:Select", "c:Unselect", "c:Select"}));
    // The space key left the box selected. The first call clears it without an event, as its
    // second argument is false; the second call finds it clear already. So neither leaves anything
    // in the log.
    check->Selected(false, false);
    check->Selected(false, true);
    EXPECT_TRUE(log_.Take().empty());
    // Setting the state through the attribute does raise the event, unlike a call with a false
    // second argument.
    check->SetAttribute(u"selected", u"true");
    EXPECT_EQ(log_.Take(), (Log{"c:Select"}));
}

TEST_F(ButtonTest, SizingImageOrder) {
    struct Case {
        const char* name;
        const char16_t* attributes;
        // The width of the image expected to win; 0 means that no image may give the control its
        // size.
        int width;
    };
    // A row names the winner by its width, 30 for big.png and 10 for the others. The order is
    // background, then plain states, then selected states. A selected foreground image alone gives
    // no size.
    const Case cases[] = {
        {"background first", u"bkimage=\"big.png\" normalimage=\"red.png\" selectednormalimage=\"blue.png\"", 30},
        {"plain state images before selected ones", u"pushedimage=\"red.png\" selectednormalimage=\"big.png\"", 10},
        {"first plain state with a file", u"hotimage=\"big.png\" disabledimage=\"red.png\"", 30},
        {"selected images last", u"selectedhotimage=\"big.png\"", 30},
        {"none", u"selectedforenormalimage=\"big.png\"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckBox check;
        check.ApplyAttributeList(c.attributes);
        ImageSpec* image = check.GetSizingImage();
        if (c.width == 0) {
            EXPECT_EQ(image, nullptr);
            continue;
        }
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(check.EstimateSize(Size{800, 600}).cx, c.width);
    }
}

TEST_F(ButtonTest, SelectedImagesAndColoursReplaceThePlainOnes) {
    RenderContext_GdiPlus context;
    context.Resize(100, 30);
    auto pixel = [&context](int x, int y) {
        // A pixel takes four bytes in the order blue, green, red, alpha, and rows follow each
        // other without a gap. The bytes are put together as 0xAARRGGBB, the form of the expected
        // values.
        const uint8_t* p = context.GetBits() + (y * context.GetWidth() + x) * 4;
        return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    };
    struct Case {
        const char* name;
        const char16_t* attributes;
        bool selected;
        uint32_t at_image;   // (5, 5): inside the 10 x 10 dest
        // Lies outside the 10 x 10 image, so it shows the colour beneath, while the other point
        // shows the image.
        uint32_t at_colour;  // (50, 20)
    };
    // In the last row the control is selected but has no selected image or colour. The plain ones
    // are not used in their place, so the red background shows at both points, although a blue
    // image is set.
    const Case cases[] = {
        {"plain", u"normalcolor=\"green\" selectednormalcolor=\"blue\" normalimage=\"file='red.png' dest='0,0,10,10'\" "
                  u"selectednormalimage=\"file='blue.png' dest='0,0,10,10'\"",
         false, 0xFFFF0000, 0xFF00FF00},
        {"selected", u"normalcolor=\"green\" selectednormalcolor=\"blue\" normalimage=\"file='red.png' dest='0,0,10,10'\" "
                     u"selectednormalimage=\"file='blue.png' dest='0,0,10,10'\"",
         true, 0xFF0000FF, 0xFF0000FF},
        {"selected without selected images or colours", u"bkcolor=\"red\" normalcolor=\"green\" "
                                                        u"normalimage=\"file='blue.png' dest='0,0,10,10'\"",
         true, 0xFFFF0000, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheckBox check;
        check.ApplyAttributeList(c.attributes);
        check.SetPos(Rect(0, 0, 100, 30));
        // Sets the state without an event; only the painting matters here.
        check.Selected(c.selected, false);
        // The context is shared by the rows, so pixels of the row before must not remain.
        context.Clear();
        check.PaintWithAlpha(&context, Rect(0, 0, 100, 30));
        EXPECT_EQ(pixel(5, 5), c.at_image);
        EXPECT_EQ(pixel(50, 20), c.at_colour);
    }
}

TEST_F(ButtonTest, SelectedTextColour) {
    // Keeps the text calls with their parameters, so colour and style can be compared directly
    // instead of read from pixels.
    test::RecordingContext context;
    context.Resize(100, 30);
    CheckBox check;
    check.SetText(u"x");
    check.SetPos(Rect(0, 0, 100, 30));
    check.ApplyAttributeList(u"selectedtextcolor=\"red\" linelimit=\"true\" cleartype=\"false\"");
    // Painted once before and once after the selection, which gives the two records compared
    // below.
    check.PaintWithAlpha(&context, Rect(0, 0, 100, 30));
    check.Selected(true, false);
    check.PaintWithAlpha(&context, Rect(0, 0, 100, 30));
    ASSERT_EQ(context.texts.size(), 2u);
    // The unselected text takes the default text colour registered in SetUp.
    EXPECT_EQ(context.texts[0].argb, 0xFF000000u);
    EXPECT_EQ(context.texts[1].argb, 0xFFFF0000u);
    EXPECT_EQ(context.texts[1].style, 0x8125u);
    // The markup asks for a line limit and for no clear type, but the selected text is expected to
    // be drawn without taking over either setting.
    EXPECT_FALSE(context.texts[1].line_limit);
    EXPECT_TRUE(context.texts[1].clear_type);
}

TEST_F(ButtonTest, OptionGroupSequences) {
    struct Step {
        const char* what;
        Log events;
    };
    auto* a = Place<Option>(0);
    auto* b = Place<Option>(100);
    auto* other = Place<Option>(200);
    a->SetGroup(u"g");
    b->SetGroup(u"g");
    other->SetGroup(u"h");
    log_.Watch(a, "A");
    log_.Watch(b, "B");
    log_.Watch(other, "X");
    // Gives the sequence below its starting state, with A selected, and takes this event out of
    // the log.
    a->Selected(true, true);
    EXPECT_EQ(log_.Take(), (Log{"A:Select"}));

    // A state an option already has raises nothing; a click on the selected one still does.
    const Step steps[] = {
        {"click B while A is selected", {"B:Click", "A:Unselect", "B:Select"}},
        {"click B again", {"B:Click", "B:Select"}},
        {"Selected(true, true) on the selected B", {}},
        {"Selected(false, true) on the unselected A", {}},
        {"Selected(false, false) on B", {"B:Unselect"}},
        {"Selected(true, false) on A", {}},
        {"click the other group's option", {"X:Click", "X:Select"}},
    };
    // Matched to the steps above by index, so both lists must keep the same length and order.
    std::function<void()> actions[] = {
        [&] { Click(150, 10); },
        [&] { Click(150, 10); },
        [&] { b->Selected(true, true); },
        [&] { a->Selected(false, true); },
        [&] { b->Selected(false, false); },
        [&] { a->Selected(true, false); },
        [&] { Click(250, 10); },
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(steps[i].what);
        actions[i]();
        EXPECT_EQ(log_.Take(), steps[i].events);
    }
    // A was selected again by the last call on it. The third option is selected at the same time,
    // because groups do not affect each other.
    EXPECT_TRUE(a->IsSelected());
    EXPECT_FALSE(b->IsSelected());
    EXPECT_TRUE(other->IsSelected());
}

// Skin events that set each other's options: one click ends, whichever way the events are wired:
// settled by states that are already set, or with one record of the refused re-entry.
TEST_F(ButtonTest, SkinEventsThatSelectEachOtherEndWithOneRecord) {
    // One skin event: when the first option raises the kind, the attribute text is applied to the
    // option named in the third field.
    struct Wire {
        const char* from;
        EventKind kind;
        const char* to;
        const char16_t* apply;
    };
    struct Case {
        const char* name;
        bool grouped;
        std::vector<Wire> wires;
        bool bubbled;  // the root's bubbled events select both options on any select
        size_t records;  // of each click
    };
    // Without a group, a selects b and b finds a already set, so the chain ends by itself. In one
    // group, selecting b has cleared a, so a would be selected again while its own Select is still
    // running; that re-entry is refused and logged once. The ping-pong clears a through its wires
    // and comes to the same refusal.
    const Case cases[] = {
        {"each selects the other", false,
         {{"a", EventKind::Select, "b", u"selected=\"true\""}, {"b", EventKind::Select, "a", u"selected=\"true\""}}, false, 0},
        {"each selects the other in one group", true,
         {{"a", EventKind::Select, "b", u"selected=\"true\""}, {"b", EventKind::Select, "a", u"selected=\"true\""}}, false, 1},
        {"select and unselect ping-pong", false,
         {{"a", EventKind::Select, "b", u"selected=\"true\""},
          {"b", EventKind::Select, "a", u"selected=\"false\""},
          {"a", EventKind::Unselect, "b", u"selected=\"false\""},
          {"b", EventKind::Unselect, "a", u"selected=\"true\""}},
         false, 1},
        {"a selects itself", false, {{"a", EventKind::Select, "a", u"selected=\"true\""}}, false, 0},
        {"bubbled events of the parent", true, {}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = new Box();
        root_->Add(box);
        box->SetPos(Rect(0, 100, 800, 200));
        std::map<std::string, Option*> options;
        for (const char* name : {"a", "b"}) {
            auto* option = new Option();
            box->Add(option);
            option->SetName(Wide(name));
            if (c.grouped) option->SetGroup(u"g");
            options[name] = option;
        }
        options["a"]->SetPos(Rect(0, 100, 100, 130));
        options["b"]->SetPos(Rect(100, 100, 200, 130));
        // The options received their names after they had joined the tree, so the window's names
        // are entered here; the wires below address their targets by name.
        window_.InitControlNames(root_);
        for (const Wire& wire : c.wires) {
            options[wire.from]->AttachSkinEvent(wire.kind, options[wire.from]->BindApplyAttributeListTo(Wide(wire.to), wire.apply));
        }
        if (c.bubbled) {
            for (const char16_t* name : {u"a", u"b"}) {
                box->AttachXmlBubbledEvent(EventKind::Select, box->BindApplyAttributeListTo(name, u"selected=\"true\""));
            }
        }
        // Created just before the click, so the record count covers that click alone.
        kesto::test::LogCapture log;
        Click(50, 115);
        EXPECT_EQ(log.matching("Control::DispatchEvent").size(), c.records);
        // The same number as above, which means that the click logged nothing besides the refused
        // re-entries.
        EXPECT_EQ(log.records().size(), c.records);
        // The next click is refused afresh, and logged afresh.
        kesto::test::LogCapture again;
        Click(150, 115);
        EXPECT_EQ(again.matching("Control::DispatchEvent").size(), c.records);
        // Remove only queues the box. Handling the message deletes it now, so the next row can use
        // the names a and b and the group again.
        root_->Remove(box);
        window_.HandleMessage(kMsgDeleteLater, 0, 0);
    }
}

// Options whose skin events each select all the others (the reminder's "remind later" row, and
// larger): one click settles or is cut after a bounded number of dispatches, with one record
// of the cut at most, and the window answers the next click.
TEST_F(ButtonTest, SkinEventsThatFanOutToEachOtherAreBounded) {
    // Describes how many options select each other, on which events, and whether the chain is
    // expected to hit the limit.
    struct Case {
        const char* name;
        int options;
        bool grouped;
        std::vector<EventKind> kinds;  // the kinds whose skin events select the others
        bool cut;
    };
    // In a group a selection clears the others, so a nested one can again select those not yet in
    // the chain. The paths grow like a factorial: up to 4 x 3 x 2 = 24 for five options, but 7! =
    // 5040 for eight, far beyond the bound of 1000.
    const Case cases[] = {
        {"five remind-later options", 5, true, {EventKind::Select}, false},
        {"three on select and unselect", 3, false, {EventKind::Select, EventKind::Unselect}, false},
        {"eight in one group", 8, true, {EventKind::Select}, true},
        {"eight on select and unselect", 8, true, {EventKind::Select, EventKind::Unselect}, true},
    };
    // Control's bound on one event's chain; a count past three times that stops the chain here,
    // so that an unbounded chain fails instead of hanging.
    constexpr int kBound = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* box = new Box();
        root_->Add(box);
        box->SetPos(Rect(0, 100, 800, 200));
        std::vector<Option*> options;
        // Shared with the handlers, which hold their own copies and can live as long as the
        // options do.
        auto dispatched = std::make_shared<int>(0);
        for (int i = 0; i < c.options; ++i) {
            auto* option = new Option();
            box->Add(option);
            option->SetName(Wide("fan" + std::to_string(i)));
            if (c.grouped) option->SetGroup(u"fan");
            // Options are 50 wide and side by side, so the two clicks below, at x 25 and 75, hit
            // the first and the second.
            option->SetPos(Rect(i * 50, 100, i * 50 + 50, 130));
            option->AttachAllEvents([dispatched](EventArgs*) { return ++*dispatched <= 3 * kBound; });
            options.push_back(option);
        }
        window_.InitControlNames(root_);
        for (int i = 0; i < c.options; ++i) {
            for (int j = 0; j < c.options; ++j) {
                // An option does not select itself; it is wired to all the others.
                if (i == j) continue;
                for (EventKind kind : c.kinds) {
                    options[i]->AttachSkinEvent(kind, options[i]->BindApplyAttributeListTo(
                                                          Wide("fan" + std::to_string(j)), u"selected=\"true\""));
                }
            }
        }
        // The second click shows that a chain cut short leaves nothing behind that would block the
        // next one.
        for (int click : {0, 1}) {
            SCOPED_TRACE(click);
            kesto::test::LogCapture log;
            *dispatched = 0;
            Click(click * 50 + 25, 115);
            // A click raises Click, the Unselect of the option it replaces and Select, each a
            // chain of its own; one record for each chain cut.
            EXPECT_LE(*dispatched, 2 * kBound + 1);
            // More than the Click event alone must have been dispatched, or the upper limit would
            // hold without anything being tested.
            EXPECT_GT(*dispatched, 1);
            const size_t cuts = log.matching("too many events").size();
            if (c.cut) {
                EXPECT_GE(cuts, 1u);
                EXPECT_LE(cuts, 2u);
            } else {
                EXPECT_EQ(cuts, 0u);
            }
            // Whether or not the chain was cut, the group must end with exactly one selected
            // option.
            if (c.grouped) {
                EXPECT_EQ(std::count_if(options.begin(), options.end(), [](Option* o) { return o->IsSelected(); }), 1);
            }
        }
        // Deletes the options before the next row, which uses the same names and the same group.
        root_->Remove(box);
        window_.HandleMessage(kMsgDeleteLater, 0, 0);
    }
}

TEST_F(ButtonTest, SetGroupMovesBetweenGroups) {
    auto* a = Place<Option>(0);
    auto* b = Place<Option>(100);
    a->SetGroup(u"one");
    b->SetGroup(u"two");
    // Both can be selected at this point, as they are still in different groups.
    a->Selected(true, false);
    b->Selected(true, false);
    log_.Watch(a, "A");
    log_.Watch(b, "B");
    b->SetGroup(u"one");  // joins selected: A goes; B's own state has not changed
    EXPECT_EQ(log_.Take(), (Log{"A:Unselect"}));
    // The move left this group without members, so it no longer exists.
    EXPECT_EQ(window_.OptionGroupMembers(u"two"), nullptr);
    ASSERT_NE(window_.OptionGroupMembers(u"one"), nullptr);
    EXPECT_EQ(*window_.OptionGroupMembers(u"one"), (std::vector<Control*>{a, b}));
    // An empty name takes the option out of its group without putting it in another.
    b->SetGroup(u"");
    EXPECT_EQ(b->GetGroup(), u"");
    EXPECT_EQ(*window_.OptionGroupMembers(u"one"), (std::vector<Control*>{a}));
    // The attribute works like the call, and an option that joins again goes to the end of the
    // list.
    b->SetAttribute(u"group", u"one");
    EXPECT_EQ(*window_.OptionGroupMembers(u"one"), (std::vector<Control*>{a, b}));
}

TEST_F(ButtonTest, DestroyedOptionsLeaveTheirGroup) {
    auto* a = Place<Option>(0);
    auto* b = Place<OptionBox>(100);
    a->SetGroup(u"g");
    b->SetGroup(u"g");
    b->Selected(true, true);
    // Leaves the group while selected, so its later removal has nothing left to take out.
    b->SetGroup(u"");
    root_->Remove(b);
    ASSERT_TRUE(window_.OptionGroupMembers(u"g"));
    EXPECT_EQ(window_.OptionGroupMembers(u"g")->size(), 1u);
    root_->Remove(a);
    // The removed option leaves its group when it is destroyed, not when it is removed, so the
    // queued deletion has to run before the group is checked.
    window_.HandleMessage(kMsgDeleteLater, 0, 0);
    EXPECT_EQ(window_.OptionGroupMembers(u"g"), nullptr);
    auto* c = Place<Option>(0);
    c->SetGroup(u"g");
    c->Selected(true, true);  // would touch freed members if any were left
    EXPECT_EQ(window_.OptionGroupMembers(u"g")->size(), 1u);
}

// A skin may put thousands of options in one group: a selection walks its group once, asking the
// window for the members again only after a handler changed a group, so its time grows with the
// group, not with the group's square (the chain of dispatches is capped, not each one's work).
TEST_F(ButtonTest, ASelectionWalksItsGroupOnce) {
    // Large enough that one lookup for each member would stand out clearly from a few for each
    // selection.
    constexpr size_t kMembers = 3000;
    struct Case {
        const char* name;
        // Wires the members; the first member is then activated.
        std::function<void(std::vector<Option*>&)> wire;
        size_t least_selections;  // Select events of the activation
        size_t in_group;    // members left in the group
    };
    // Makes Remove delete at once, so the handler in the last row really frees members while the
    // group is being walked.
    root_->SetDelayedDestroy(false);
    const Case cases[] = {
        {"a click", [](std::vector<Option*>&) {}, 1, kMembers},
        {"each selection selects the next member (a damaged skin)",
         [](std::vector<Option*>& options) {
             // The last option has no next one, so the chain ends there if nothing stops it
             // earlier.
             for (size_t i = 0; i + 1 < options.size(); ++i) {
                 Option* next = options[i + 1];
                 options[i]->AttachEvent(EventKind::Select, [next](EventArgs*) {
                     next->Selected(true, true);
                     return true;
                 });
             }
         },
         100, kMembers},
        {"the unselected member takes the others out of the group or destroys them",
         [this](std::vector<Option*>& options) {
             // The handler reads the list by reference. That holds because the controls are
             // removed at the end of the row, before the list goes out of scope.
             options.back()->AttachEvent(EventKind::Unselect, [this, &options](EventArgs*) {
                 // Options 1 to 99 leave the group and 100 to 199 are destroyed: 99 + 100 = 199
                 // fewer, so 2801 of the 3000 remain. The first and the last stay, as they take
                 // part in the running selection.
                 for (size_t i = 1; i < 100; ++i) options[i]->SetGroup(u"");
                 for (size_t i = 100; i < 200; ++i) root_->Remove(options[i]);
                 return true;
             });
         },
         1, kMembers - 199},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Option*> options;
        for (size_t i = 0; i < kMembers; ++i) {
            options.push_back(Place<Option>(0));
            options.back()->SetGroup(u"big");
        }
        // Selects the last member without an event, so activating the first one has to reach the
        // far end of the group to clear it.
        options.back()->Selected(true, false);
        c.wire(options);
        size_t selections = 0;
        for (Option* option : options) {
            option->AttachEvent(EventKind::Select, [&selections](EventArgs*) {
                ++selections;
                return true;
            });
        }
        // The window counts its lookups from its creation, so the difference to this value is what
        // the activation cost.
        const uint64_t before = window_.OptionGroupLookups();
        options.front()->Activate();
        EXPECT_GE(selections, c.least_selections);
        // Two lookups for each selection are allowed, whatever the size of the group. A click that
        // selects once may thus ask twice, not 3000 times.
        EXPECT_LE(window_.OptionGroupLookups() - before, 2 * selections);
        ASSERT_TRUE(window_.OptionGroupMembers(u"big"));
        // Fetched after the activation, because handlers may have changed the group in the
        // meantime.
        const std::vector<Control*>& members = *window_.OptionGroupMembers(u"big");
        EXPECT_EQ(members.size(), c.in_group);
        // The cast is valid because options are all that joined this group.
        const auto selected = std::count_if(members.begin(), members.end(),
                                            [](Control* m) { return static_cast<Option*>(m)->IsSelected(); });
        EXPECT_EQ(selected, 1);
        while (root_->GetCount() > 0) root_->RemoveAt(0);
    }
}

TEST_F(ButtonTest, BuiltinClassNames) {
    for (const char16_t* name : {u"Label", u"LabelBox", u"Button", u"ButtonBox", u"CheckBox", u"CheckBoxBox",
                                 u"Option", u"OptionBox", u"TabBox", u"Progress", u"Slider", u"CircleProgress"}) {
        // The builder hands over a control that the caller has to delete.
        std::unique_ptr<Control> control(MarkupBuilder::CreateControl(name));
        EXPECT_NE(control, nullptr);
    }
    // An unknown class name gives null, with no substitute control.
    EXPECT_EQ(MarkupBuilder::CreateControl(u"NoSuchClass"), nullptr);
    std::unique_ptr<Control> box(MarkupBuilder::CreateControl(u"ButtonBox"));
    // The box form of a button is a real container and stretches to the width available by
    // default.
    EXPECT_NE(dynamic_cast<Box*>(box.get()), nullptr);
    EXPECT_EQ(box->GetFixedWidth(), PlaceHolder::kStretch);
}

// A handler that destroys its control at once (the parent deletes without delay) ends the
// dispatch: the control that raised the event touches nothing of itself afterwards. The
// sanitizer build reports any read of the freed control.
TEST_F(ButtonTest, HandlersThatDestroyTheirControlEndTheDispatch) {
    struct Case {
        const char* name;
        EventKind kind;
        // May return null when the row has attached the destroying handler itself; the loop below
        // then adds none.
        std::function<Control*()> make;  // the control whose handler destroys it
        std::function<void(Control*)> act;
    };
    // The point lies inside a control placed at 0, which covers 100 x 30.
    const auto click = [this](Control*) { Click(5, 15); };
    const Case cases[] = {
        {"check box", EventKind::Select, [this] { return Place<CheckBox>(0); }, click},
        {"check box box", EventKind::Select, [this] { return Place<CheckBoxBox>(0); }, click},
        {"check box unselect", EventKind::Unselect,
         [this] {
             auto* c = Place<CheckBox>(0);
             // Selected beforehand and without an event, so the click clears it and raises
             // Unselect.
             c->Selected(true, false);
             return c;
         },
         click},
        {"button", EventKind::Click, [this] { return Place<Button>(0); }, click},
        {"option click", EventKind::Click, [this] { return Place<Option>(0); }, click},
        {"option select", EventKind::Select, [this] { return Place<OptionBox>(0); }, click},
        {"slider button-up", EventKind::ValueChange, [this] { return Place<Slider>(0); }, click},
        {"list scrolled to a selected row", EventKind::ScrollChange,
         [this] {
             auto* list = new VListBox();
             list->SetAttribute(u"vscrollbar", u"true");
             root_->Add(list);
             // Twenty rows of 30 make 600 pixels in a list 100 high, so the End key has to scroll
             // and raises ScrollChange.
             for (int i = 0; i < 20; ++i) {
                 auto* row = new ListContainerElement();
                 row->SetFixedHeight(30, true);
                 list->Add(row);
             }
             list->SetPos(Rect(0, 0, 100, 100));
             return list;
         },
         [this](Control* list) {
             // The list needs the focus for the key to reach it.
             window_.SetFocusControl(list);
             window_.HandleMessage(platform::WM_KEYDOWN, platform::VK_END, 0);
         }},
        {"tab box whose focus moves", EventKind::KillFocus,
         [this]() -> Control* {
             auto* tabs = new TabBox();
             root_->Add(tabs);
             Button* first = nullptr;
             for (int i = 0; i < 2; ++i) {
                 auto* page = new Box();
                 auto* button = new Button();
                 button->SetAttribute(u"keyboard", u"true");
                 page->Add(button);
                 tabs->Add(page);
                 if (!first) first = button;
             }
             tabs->SetPos(Rect(0, 0, 100, 100));
             // The focused button sits on the first page. Selecting the second page takes the
             // focus away, and the handler then destroys the tab box while its SelectItem is still
             // running.
             window_.SetFocusControl(first);
             // The focused button's handler takes the whole tab box away.
             first->AttachEvent(EventKind::KillFocus, [this, tabs](EventArgs*) {
                 root_->Remove(tabs);
                 return true;
             });
             return nullptr;
         },
         [this](Control*) { static_cast<TabBox*>(root_->GetItemAt(0))->SelectItem(1); }},
    };
    // Remove deletes at once from here on, so a control is really gone when its handler returns.
    root_->SetDelayedDestroy(false);
    for (const Case& c : cases) {
        Control* control = c.make();
        if (control) {
            control->AttachEvent(c.kind, [this, control](EventArgs*) {
                // The handler may be freed together with the control that holds it, so after this
                // call it reads none of its captures and returns a constant.
                root_->Remove(control);
                return true;
            });
        }
        // Exactly one control before the action makes the 0 afterwards proof that the handler ran.
        ASSERT_EQ(root_->GetCount(), 1) << c.name;
        // After this call the pointer may be dead, so the check that follows asks the root alone.
        c.act(control);
        EXPECT_EQ(root_->GetCount(), 0) << c.name;
        while (root_->GetCount() > 0) root_->RemoveAt(0);
    }
}

}  // namespace
}  // namespace ui
