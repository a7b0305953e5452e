/*
 * Checks how a control behaves alone and inside a window: attributes, event dispatch, pressed and
 * hot states, focus, size estimation and positioning. Small subclasses expose what the tests need
 * to see, by recording calls, counting activations or setting the window's hover pointer.
 * Attribute tests mostly use a bare control, while focus and name lookup go through the fixture's
 * window and a root made by MakeRoot. Scale, skins, timers and strings are process-wide, so the
 * fixture resets them before a test starts. Several tests walk a table and start each row from a
 * fresh control.
 */
#include "ui/control.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "platform/window/window.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"
#include "ui/window.h"

namespace ui {
namespace {

using test::Wide;

// A window whose tracking pointers the test may set.
class TestWindow : public Window {
public:
    // With the shadow detached the root is not wrapped in a shadow box, so the tree holds just the
    // controls a test adds.
    TestWindow() { shadow_.SetShadowAttached(false); }
    // Writes the pointer directly, without a mouse event, so a test can pick a hover control that
    // disagrees with the events it sends.
    void SetHover(Control* c) { hover_ = c; }
};

// A box whose children are added and deleted at once.
class Container : public Box {
public:
    // Removal has to delete at once: tests look at the window right after Drop and expect the dead
    // child to be forgotten already.
    Container() { SetDelayedDestroy(false); }
    // Ownership passes from the caller to the box. The returned pointer is only a view and dangles
    // once the child is dropped.
    Control* Add(std::unique_ptr<Control> child) {
        Control* raw = child.release();
        Box::Add(raw);
        return raw;
    }
    void Drop(Control* child) { Remove(child); }
};

// Records the names and values handed to SetAttribute.
class Recorder : public Control {
public:
    // ApplyAttributeList feeds each parsed pair through this virtual method, so `seen` shows what
    // the parser produced, including names that match no attribute. The base call still applies
    // the value.
    void SetAttribute(const std::u16string& name, const std::u16string& value) override {
        seen.push_back(name + u"=" + value);
        Control::SetAttribute(name, value);
    }
    std::vector<std::u16string> seen;
};

// Notes that the default handling ran.
class Probe : public Control {
public:
    // The base call has to stay: it is what passes the event up to the parent, and
    // DispatchOrderAsATable compares the flags of both.
    void HandleEvent(EventArgs* args) override {
        handled = true;
        Control::HandleEvent(args);
    }
    bool handled = false;
};

// Counts activations.
class Activated : public Control {
public:
    // Replaces the base behaviour instead of extending it, so a click has no effect here but the
    // count.
    void Activate() override { ++activations; }
    int activations = 0;
};

class ControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These objects live as long as the process; a scale or class list set by one test would
        // otherwise show up in the next.
        DpiScale::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
        StringTable::GetInstance().ResetForTesting();
    }
    void TearDown() override {
        DpiScale::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
    }
    // A root container bound to `window_`.
    Container* MakeRoot() {
        auto* root = new Container();
        window_.SetRoot(root);
        return root;
    }

    // Declared before window_, so the backend is there when the window is built and still there
    // when it is destroyed.
    platform::ScopedFakeBackend fake_;
    TestWindow window_;
};

// Each row sets one attribute on a fresh control and asks the getters. Names and values compare
// exactly: "Hot" leaves the state normal, "TRUE" does not read as true and "Width" sets nothing.
// An unknown word falls back, as "middle" does to left for halign.
TEST_F(ControlTest, AttributeTable) {
    struct Case {
        const char16_t* name;
        const char16_t* value;
        std::function<bool(Control&)> check;
    };
    // Missing places in a number list read as 0: "1,,3" gives 1, 0, 3, 0. For sizes -1 is stretch
    // and -2 is auto; another negative such as -7 becomes -1, and a number too large for int stops
    // at 2147483647. One number for bordersize sets the uniform width, four set the sides, and the
    // form not used reads as zero. Hot colours and images also switch the hot fade on.
    const Case cases[] = {
        {u"halign", u"center", [](Control& c) { return c.GetHorAlignType() == PlaceHolder::HorAlign::kCenter; }},
        {u"halign", u"middle", [](Control& c) { return c.GetHorAlignType() == PlaceHolder::HorAlign::kLeft; }},
        {u"valign", u"bottom", [](Control& c) { return c.GetVerAlignType() == PlaceHolder::VerAlign::kBottom; }},
        {u"margin", u"1,2,3,4", [](Control& c) { return c.GetMargin() == Rect(1, 2, 3, 4); }},
        {u"margin", u"1, 2", [](Control& c) { return c.GetMargin() == Rect(1, 2, 0, 0); }},
        {u"margin", u"1,,3", [](Control& c) { return c.GetMargin() == Rect(1, 0, 3, 0); }},
        {u"bkcolor", u"  \tblue", [](Control& c) { return c.GetBkColor() == u"blue"; }},
        {u"bkcolor1", u"red", [](Control& c) { return c.GetBkColor() == u"red"; }},
        {u"bordersize", u"3", [](Control& c) { return c.GetBorderSize() == 3 && c.GetBorderSizes() == Rect(); }},
        {u"bordersize", u"1,2,3,4", [](Control& c) { return c.GetBorderSize() == 0 && c.GetBorderSizes() == Rect(1, 2, 3, 4); }},
        {u"borderround", u"5,6", [](Control& c) { return c.GetBorderRound() == Size{5, 6}; }},
        {u"width", u" 12px", [](Control& c) { return c.GetFixedWidth() == 12; }},
        {u"width", u"x", [](Control& c) { return c.GetFixedWidth() == 0; }},
        {u"width", u"stretch", [](Control& c) { return c.GetFixedWidth() == -1; }},
        {u"width", u"auto", [](Control& c) { return c.GetFixedWidth() == -2; }},
        {u"width", u"99999999999", [](Control& c) { return c.GetFixedWidth() == 2147483647; }},
        {u"height", u"auto", [](Control& c) { return c.GetFixedHeight() == -2; }},
        {u"height", u"-7", [](Control& c) { return c.GetFixedHeight() == -1; }},
        {u"maxwidth", u"stretch", [](Control& c) { return c.GetMaxWidth() == -1; }},
        {u"maxheight", u"auto", [](Control& c) { return c.GetMaxHeight() == -2; }},
        {u"minwidth", u"30", [](Control& c) { return c.GetMinWidth() == 30; }},
        {u"minheight", u"-4", [](Control& c) { return c.GetMinHeight() == -1; }},
        {u"state", u"hot", [](Control& c) { return c.GetState() == ControlState::Hot && c.GetHotAlpha() == 255; }},
        {u"state", u"pushed", [](Control& c) { return c.GetState() == ControlState::Pushed; }},
        {u"state", u"disabled", [](Control& c) { return c.GetState() == ControlState::Disabled; }},
        {u"state", u"Hot", [](Control& c) { return c.GetState() == ControlState::Normal; }},
        {u"cursortype", u"hand", [](Control& c) { return c.GetCursorType() == CursorType::Hand; }},
        {u"cursortype", u"ibeam", [](Control& c) { return c.GetCursorType() == CursorType::IBeam; }},
        {u"cursortype", u"wait", [](Control& c) { return c.GetCursorType() == CursorType::Arrow; }},
        {u"renderoffset", u"3,4", [](Control& c) { return c.GetRenderOffset() == Point{3, 4}; }},
        {u"normalcolor", u"n", [](Control& c) { return c.GetStateColor(ControlState::Normal) == u"n"; }},
        {u"hotcolor", u"h", [](Control& c) { return c.GetStateColor(ControlState::Hot) == u"h" && c.GetAnimator().IsFadeHot(); }},
        {u"pushedcolor", u"p", [](Control& c) { return c.GetStateColor(ControlState::Pushed) == u"p"; }},
        {u"disabledcolor", u"d", [](Control& c) { return c.GetStateColor(ControlState::Disabled) == u"d"; }},
        {u"bordercolor", u"b", [](Control& c) { return c.GetBorderColor() == u"b"; }},
        {u"leftbordersize", u"1", [](Control& c) { return c.GetBorderSizes() == Rect(1, 0, 0, 0); }},
        {u"topbordersize", u"2", [](Control& c) { return c.GetBorderSizes() == Rect(0, 2, 0, 0); }},
        {u"rightbordersize", u"3", [](Control& c) { return c.GetBorderSizes() == Rect(0, 0, 3, 0); }},
        {u"bottombordersize", u"4", [](Control& c) { return c.GetBorderSizes() == Rect(0, 0, 0, 4); }},
        {u"bkimage", u"file='a.png' playcount='0'", [](Control& c) { return c.GetBkImageSpec().file == u"a.png"; }},
        {u"name", u"ok", [](Control& c) { return c.GetName() == u"ok"; }},
        {u"tooltiptext", u"a<n>b", [](Control& c) { return c.GetToolTipText() == u"a\r\nb"; }},
        {u"dataid", u"d1", [](Control& c) { return c.GetDataID() == u"d1"; }},
        {u"enabled", u"false", [](Control& c) { return !c.IsEnabled() && c.GetState() == ControlState::Disabled; }},
        {u"enabled", u"TRUE", [](Control& c) { return !c.IsEnabled(); }},
        {u"mouse", u"false", [](Control& c) { return !c.IsMouseEnabled(); }},
        {u"keyboard", u"0", [](Control& c) { return !c.IsKeyboardEnabled(); }},
        {u"visible", u"false", [](Control& c) { return !c.IsVisible(); }},
        {u"fadevisible", u"false", [](Control& c) { return !c.IsVisible(); }},
        {u"float", u"true", [](Control& c) { return c.IsFloat(); }},
        {u"menu", u"true", [](Control& c) { return c.IsContextMenuUsed(); }},
        {u"cache", u"true", [](Control& c) { return c.IsCachedPainting(); }},
        {u"nofocus", u"false", [](Control& c) { return c.IsNoFocus(); }},
        {u"alpha", u"128", [](Control& c) { return c.GetAlpha() == 128; }},
        {u"normalimage", u"n.png", [](Control& c) { return c.GetStateImage(ControlState::Normal) == u"n.png"; }},
        {u"hotimage", u"h.png", [](Control& c) { return c.GetStateImage(ControlState::Hot) == u"h.png" && c.GetAnimator().IsFadeHot(); }},
        {u"pushedimage", u"p.png", [](Control& c) { return c.GetStateImage(ControlState::Pushed) == u"p.png"; }},
        {u"disabledimage", u"d.png", [](Control& c) { return c.GetStateImage(ControlState::Disabled) == u"d.png"; }},
        {u"forenormalimage", u"fn.png", [](Control& c) { return c.GetStateImage(ControlState::Normal, 1) == u"fn.png"; }},
        {u"forehotimage", u"fh.png", [](Control& c) { return c.GetStateImage(ControlState::Hot, 1) == u"fh.png" && c.GetAnimator().IsFadeHot(); }},
        {u"forepushedimage", u"fp.png", [](Control& c) { return c.GetStateImage(ControlState::Pushed, 1) == u"fp.png"; }},
        {u"foredisabledimage", u"fd.png", [](Control& c) { return c.GetStateImage(ControlState::Disabled, 1) == u"fd.png"; }},
        {u"fadealpha", u"true", [](Control& c) { return c.GetAnimator().GetPlayer(AnimationType::Alpha) && c.GetAlpha() == 0; }},
        {u"fadehot", u"true", [](Control& c) { return c.GetAnimator().IsFadeHot(); }},
        {u"fadewidth", u"true", [](Control& c) { return c.GetAnimator().GetPlayer(AnimationType::Width) != nullptr; }},
        {u"fadeheight", u"true", [](Control& c) { return c.GetAnimator().GetPlayer(AnimationType::Height) != nullptr; }},
        {u"fadeinoutxfromleft", u"true", [](Control& c) { return c.GetAnimator().GetPlayer(AnimationType::PosXFromLeft) != nullptr; }},
        {u"fadeinoutxfromright", u"true", [](Control& c) { return c.GetAnimator().GetPlayer(AnimationType::PosXFromRight) != nullptr; }},
        {u"fadeinoutyfromtop", u"true", [](Control& c) { return c.GetAnimator().GetPlayer(AnimationType::PosYFromTop) != nullptr; }},
        {u"fadeinoutyfrombottom", u"true", [](Control& c) { return c.GetAnimator().GetPlayer(AnimationType::PosYFromBottom) != nullptr; }},
        {u"receivepointer", u"false", [](Control& c) { return !c.IsReceivePointerMsg(); }},
        {u"Width", u"5", [](Control& c) { return c.GetFixedWidth() == -1; }},  // names are exact
    };
    for (const Case& c : cases) {
        // Narrows the UTF-16 texts one unit at a time for the trace message, which works because
        // the table holds only ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) + "=" +
                     std::string(c.value, c.value + std::char_traits<char16_t>::length(c.value)));
        Control control;
        control.SetAttribute(c.name, c.value);
        EXPECT_TRUE(c.check(control));
    }
}

TEST_F(ControlTest, ScaledAttributes) {
    DpiScale::GetInstance().SetEnabled(true);
    // At 150 percent 4 becomes 6 and 10 becomes 15, while 3 gives 4.5 and is rounded up to 5.
    DpiScale::GetInstance().SetScale(150);
    Control c;
    c.SetAttribute(u"margin", u"4,4,4,4");
    EXPECT_EQ(c.GetMargin(), Rect(6, 6, 6, 6));
    c.SetAttribute(u"bordersize", u"3");
    EXPECT_EQ(c.GetBorderSize(), 5);
    c.SetAttribute(u"alpha", u"100");
    EXPECT_EQ(c.GetAlpha(), 100);  // not scaled
    c.SetAttribute(u"width", u"10");
    EXPECT_EQ(c.GetFixedWidth(), 15);
    // Given unscaled and read back scaled: 300 x 1.5 = 450.
    c.SetToolTipWidth(300);
    EXPECT_EQ(c.GetToolTipWidth(), 450);
}

// Each rarely set field reads its default on a fresh control, and writing one leaves every
// other at its default.
TEST_F(ControlTest, RarelySetFieldsKeepTheirDefaultsUntilWritten) {
    // One row per field: a way to write it and a test for its default. A field without a row is
    // not checked against the others.
    struct Field {
        const char* name;
        std::function<void(Control&)> write;
        std::function<bool(Control&)> is_default;
    };
    // Pushed rather than Hot in the colour and image rows keeps the fields independent. As
    // attributes, a hot colour or image also turns the hot fade on, which the "fade" row would
    // report as a change.
    const std::vector<Field> fields = {
        {"tooltip", [](Control& c) { c.SetToolTipText(u"t"); },
         [](Control& c) { return c.GetToolTipText().empty(); }},
        {"tooltip width", [](Control& c) { c.SetToolTipWidth(120); },
         [](Control& c) { return c.GetToolTipWidth() == 300; }},
        {"data id", [](Control& c) { c.SetDataID(u"d"); }, [](Control& c) { return c.GetDataID().empty(); }},
        {"border colour", [](Control& c) { c.SetBorderColor(u"red"); },
         [](Control& c) { return c.GetBorderColor().empty(); }},
        {"border sizes", [](Control& c) { c.SetBorderSizes(Rect(1, 2, 3, 4)); },
         [](Control& c) { return c.GetBorderSizes() == Rect(); }},
        {"border round", [](Control& c) { c.SetBorderRound(Size{2, 2}); },
         [](Control& c) { return c.GetBorderRound() == Size{}; }},
        {"state colour", [](Control& c) { c.SetStateColor(ControlState::Pushed, u"blue"); },
         [](Control& c) { return c.GetStateColor(ControlState::Pushed).empty(); }},
        {"bk image", [](Control& c) { c.SetBkImage(u"a.png"); },
         [](Control& c) { return c.GetBkImage().empty() && c.GetSizingImage() == nullptr; }},
        {"state image", [](Control& c) { c.SetForeStateImage(ControlState::Pushed, u"b.png"); },
         [](Control& c) { return c.GetStateImage(ControlState::Pushed, 1).empty(); }},
        {"user data", [](Control& c) { c.SetUserData(std::make_unique<UserDataBase>()); },
         [](Control& c) { return c.GetUserData() == nullptr; }},
        {"fade", [](Control& c) { c.GetAnimator().SetFadeHot(true); },
         [](Control& c) { return !c.IsFadeHot() && !c.HasHotLook(); }},
        {"handler", [](Control& c) { c.AttachEvent(EventKind::Click, [](EventArgs*) { return true; }); },
         [](Control& c) { return c.GetEvents().empty() && c.GetSkinEvents().empty(); }},
    };
    Control fresh;
    // An untouched control goes first, so a wrong default is reported as such and not only as a
    // change made by some other field.
    for (const Field& f : fields) EXPECT_TRUE(f.is_default(fresh)) << f.name;
    for (const Field& written : fields) {
        Control c;
        written.write(c);
        // The write must be visible, or the checks that the other fields stayed put would prove
        // nothing.
        EXPECT_FALSE(written.is_default(c)) << written.name;
        for (const Field& other : fields) {
            // Rows are told apart by address, since two std::function objects cannot be compared.
            // Both loops therefore have to take references into the same vector.
            if (&other != &written) {
                EXPECT_TRUE(other.is_default(c)) << written.name << " changed " << other.name;
            }
        }
    }
}

TEST_F(ControlTest, MalformedValuesChangeNothingOrReadZero) {
    const char16_t* values[] = {u"", u",", u",,,,,,,", u"-", u"+", u"--5", u"1,2,3,4,5,6",
                                u"99999999999999999999,-99999999999999999999", u"\u00a0 5", u"\"",
                                u"stretchy", u"auto ", u"0x10"};
    const char16_t* names[] = {u"margin", u"bordersize", u"borderround", u"width", u"height",
                               u"maxwidth", u"renderoffset", u"leftbordersize", u"alpha",
                               u"state", u"cursortype", u"minwidth", u"bkimage", u"class",
                               u"tooltiptext", u"halign"};
    for (const char16_t* name : names) {
        // 16 names and 13 values make 208 pairs, and each pair goes in by three routes. The loop
        // has no expectation about the result; a pair passes when the calls return.
        for (const char16_t* value : values) {
            Control c;
            c.SetAttribute(name, value);
            // Opens a quote that stays unclosed unless the value brings one along; the next line
            // leaves out the quotes altogether.
            c.ApplyAttributeList(std::u16string(name) + u"=\"" + value);
            c.ApplyAttributeList(std::u16string(name) + u"=" + value);
        }
    }
    Control c;
    c.SetAttribute(u"margin", u"99999999999999999999,-99999999999999999999");
    // Both numbers lie outside int and are clamped to its two ends. The lower end is written as a
    // subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(c.GetMargin(), Rect(2147483647, -2147483647 - 1, 0, 0));
}

TEST_F(ControlTest, AttributeListParsing) {
    Recorder r;
    // One blank is skipped after a closing quote. The second blank before `name` therefore becomes
    // part of the name, which then matches no attribute, and parsing carries on with alpha.
    r.ApplyAttributeList(u"width=\"10\" height=\"20\"  name=\"x\" alpha=\"5\"");
    EXPECT_EQ(r.seen, (std::vector<std::u16string>{u"width=10", u"height=20", u" name=x", u"alpha=5"}));
    EXPECT_EQ(r.GetName(), u"");  // " name" is no name
    EXPECT_EQ(r.GetAlpha(), 5);

    Recorder missing;
    // The opening quote of height is missing. Parsing stops there, so the well-formed alpha behind
    // it is lost too.
    missing.ApplyAttributeList(u"width=\"10\" height=20\" alpha=\"5\"");
    EXPECT_EQ(missing.seen, std::vector<std::u16string>{u"width=10"});

    Recorder unclosed;
    // A value without its closing quote is not handed over, but the pair before it has already
    // been applied.
    unclosed.ApplyAttributeList(u"width=\"10\" height=\"20");
    EXPECT_EQ(unclosed.seen, std::vector<std::u16string>{u"width=10"});

    Recorder glued;
    // With no blank after the first closing quote, the rest of the list is dropped.
    glued.ApplyAttributeList(u"width=\"10\"height=\"20\"");
    EXPECT_EQ(glued.seen, std::vector<std::u16string>{u"width=10"});

    Recorder trailing;
    // A blank at the end must not produce an entry with an empty name.
    trailing.ApplyAttributeList(u"width=\"10\" ");
    EXPECT_EQ(trailing.seen, std::vector<std::u16string>{u"width=10"});
}

TEST_F(ControlTest, ClassesTakeTheGlobalListBeforeTheWindows) {
    // Both lists define "wide". The width ends up as 100 and not 5, so the global class hides the
    // window's class of the same name; "tall", which only the window knows, is still found.
    SkinRegistry::AddClass(u"wide", u"width=\"100\"");
    window_.AddClass(u"wide", u"width=\"5\"");
    window_.AddClass(u"tall", u"height=\"7\"");
    Control c;
    c.SetWindow(&window_, nullptr, false);
    // The doubled blank and the unknown class must be passed over without disturbing the classes
    // around them.
    c.SetAttribute(u"class", u"wide  tall unknown");
    EXPECT_EQ(c.GetFixedWidth(), 100);
    EXPECT_EQ(c.GetFixedHeight(), 7);
}

TEST_F(ControlTest, ApplyAttributeListToFindsReceivers) {
    Container* root = MakeRoot();
    Control* sender = root->Add(std::make_unique<Container>());
    Control* below = static_cast<Container*>(sender)->Add(std::make_unique<Control>());
    below->SetName(u"Target");
    Control* named = root->Add(std::make_unique<Control>());
    named->SetName(u"other");
    // Fills the window's name table from the tree, so it comes after the names are set. The plain
    // name "other" is looked up there.
    window_.InitControlNames(root);

    EventArgs args;
    EventCallback handler = sender->BindApplyAttributeListTo(u"./target", u"width=\"33\"");
    EXPECT_TRUE(handler(&args));
    EXPECT_EQ(below->GetFixedWidth(), 33);
    EXPECT_TRUE(sender->BindApplyAttributeListTo(u".\\TARGET", u"height=\"34\"")(&args));
    EXPECT_EQ(below->GetFixedHeight(), 34);
    EXPECT_TRUE(sender->BindApplyAttributeListTo(u"other", u"width=\"35\"")(&args));
    EXPECT_EQ(named->GetFixedWidth(), 35);
    // The name table is exact.
    sender->BindApplyAttributeListTo(u"Other", u"width=\"36\"")(&args);
    EXPECT_EQ(named->GetFixedWidth(), 35);

    // Bound weakly: nothing once the sender is gone.
    root->Drop(sender);
    EXPECT_FALSE(handler(&args));
    EXPECT_EQ(window_.FindControl(u"Target"), nullptr);
}

TEST_F(ControlTest, ToolTipTextsAndIds) {
    Control c;
    // Each <n> reads back as CR LF, including the one at the very end.
    c.SetToolTipText(u"one<n>two<n>");
    EXPECT_EQ(c.GetToolTipText(), u"one\r\ntwo\r\n");
    EXPECT_EQ(c.GetUTF8ToolTipText(), "one\r\ntwo\r\n");
    c.SetUTF8ToolTipText("");
    EXPECT_EQ(c.GetToolTipText(), u"");

    kesto::test::TempDir dir;
    const std::string file = (dir / "s.ini").string();
    FILE* f = fopen(file.c_str(), "wb");
    fputs("tip=from table\n", f);
    fclose(f);
    ASSERT_TRUE(StringTable::GetInstance().LoadFromFile(Wide(file)));
    c.SetToolTipTextId(u"tip");
    EXPECT_EQ(c.GetToolTipText(), u"from table");
    // A text set directly takes the place of the one looked up by id.
    c.SetToolTipText(u"own");
    EXPECT_EQ(c.GetToolTipText(), u"own");
}

// ---- dispatch ---------------------------------------------------------------------------------------------

TEST_F(ControlTest, DispatchOrderAsATable) {
    // Each vector holds the return values of one handler list in the order of attachment. `calls`
    // is the expected trace: the letter names the list, the digit the position in it.
    struct Case {
        const char* name;
        std::vector<bool> code;      // results of the code handlers of the kind
        std::vector<bool> code_all;  // of "all"
        std::vector<bool> skin;
        std::vector<bool> skin_all;
        std::string calls;
        bool handled;  // HandleEvent ran
    };
    // A false ends its own list: in the second row c1 never runs. The "all" list still runs, and
    // its true lets the skin lists and the default handling follow. In the third row the "all"
    // list answers false, so a1, the skin list and HandleEvent are all left out. The skin pair
    // follows the same pattern, and an event without handlers goes straight to HandleEvent.
    const Case cases[] = {
        {"all true", {true}, {true}, {true}, {true}, "c0 a0 s0 S0", true},
        {"kind false then all true", {false, true}, {true}, {true}, {}, "c0 a0 s0", true},
        {"all false", {true}, {false, true}, {true}, {}, "c0 a0", false},
        {"skin false", {}, {}, {false, true}, {true}, "s0 S0", true},
        {"skin all false", {}, {}, {true}, {false}, "s0 S0", false},
        {"no lists", {}, {}, {}, {}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe parent;
        Probe child;
        // No window is needed; the parent pointer is enough for the event to be passed up.
        child.SetWindow(nullptr, &parent, false);
        std::string calls;
        bool parent_lists = false;
        parent.AttachEvent(EventKind::Select, [&](EventArgs*) { parent_lists = true; return true; });
        auto add = [&](bool skin, EventKind kind, const std::vector<bool>& results, char tag) {
            for (size_t i = 0; i < results.size(); ++i) {
                // tag, i and r are copied because the callback runs long after the loop step has
                // ended. `calls` is shared by reference, so the four lists write one common trace.
                EventCallback cb = [&calls, tag, i, r = results[i]](EventArgs*) {
                    calls += (calls.empty() ? "" : " ") + std::string(1, tag) + std::to_string(i);
                    return r;
                };
                skin ? child.AttachSkinEvent(kind, cb) : child.AttachEvent(kind, cb);
            }
        };
        add(false, EventKind::Select, c.code, 'c');
        add(false, EventKind::All, c.code_all, 'a');
        add(true, EventKind::Select, c.skin, 's');
        add(true, EventKind::All, c.skin_all, 'S');
        child.SendEvent(EventKind::Select);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(child.handled, c.handled);
        // Passed up by the default handling: the parent's default handling sees it, its own
        // lists do not (the sender is the child).
        EXPECT_EQ(parent.handled, c.handled);
        EXPECT_FALSE(parent_lists);
    }
}

TEST_F(ControlTest, InternalKindsGoStraightToHandleEvent) {
    // These four kinds bypass the handler lists, so a handler attached to one of them is not
    // called. ContextMenuRequest leads to a Menu event, which is dispatched normally: the Menu
    // handler and the "all" handler run once each.
    for (EventKind kind : {EventKind::RawDoubleClick, EventKind::ContextMenuRequest,
                           EventKind::FocusGained, EventKind::FocusLost}) {
        Control c;
        c.SetContextMenuUsed(true);
        int calls = 0;
        c.AttachEvent(kind, [&](EventArgs*) { ++calls; return true; });
        c.AttachEvent(EventKind::All, [&](EventArgs*) { ++calls; return true; });
        int menus = 0;
        c.AttachEvent(EventKind::Menu, [&](EventArgs*) { ++menus; return true; });
        c.SendEvent(kind);
        EXPECT_EQ(calls, kind == EventKind::ContextMenuRequest ? 1 : 0);  // the "all" list sees Menu
        EXPECT_EQ(menus, kind == EventKind::ContextMenuRequest ? 1 : 0);
    }
    Control focus;
    // Gaining the focus also makes the control hot, and losing it brings the normal state back.
    focus.SendEvent(EventKind::FocusGained);
    EXPECT_TRUE(focus.IsFocused());
    EXPECT_EQ(focus.GetState(), ControlState::Hot);
    focus.SendEvent(EventKind::FocusLost);
    EXPECT_FALSE(focus.IsFocused());
    EXPECT_EQ(focus.GetState(), ControlState::Normal);
}

TEST_F(ControlTest, HandlerDeletingItsControlEndsDispatch) {
    auto owned = std::make_unique<Control>();
    Control* c = owned.get();
    int later = 0;
    // Returning true would normally let dispatch go on, so the deletion alone has to stop the
    // three handlers below. After SendEvent `c` dangles, and the test looks only at `owned` and
    // `later`.
    c->AttachEvent(EventKind::Select, [&](EventArgs*) { owned.reset(); return true; });
    c->AttachEvent(EventKind::Select, [&](EventArgs*) { ++later; return true; });
    c->AttachEvent(EventKind::All, [&](EventArgs*) { ++later; return true; });
    c->AttachSkinEvent(EventKind::Select, [&](EventArgs*) { ++later; return true; });
    c->SendEvent(EventKind::Select);
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(later, 0);

    // Deleted by an "all" handler: the skin lists never run.
    owned = std::make_unique<Control>();
    // The old pointer refers to the deleted control, so it has to be set anew.
    c = owned.get();
    c->AttachEvent(EventKind::All, [&](EventArgs*) { owned.reset(); return true; });
    c->AttachSkinEvent(EventKind::All, [&](EventArgs*) { ++later; return true; });
    c->SendEvent(EventKind::ButtonDown);
    EXPECT_EQ(later, 0);
}

TEST_F(ControlTest, MouseKindsOnAControlWithoutMouseGoToTheParent) {
    Control parent, child;
    child.SetWindow(nullptr, &parent, false);
    // The child turns mouse events down, so its ButtonDown goes to the parent, which becomes
    // pushed even though the sender is the child.
    child.SetMouseEnabled(false);
    child.SendEvent(EventKind::ButtonDown);
    EXPECT_EQ(child.GetState(), ControlState::Normal);
    EXPECT_FALSE(child.IsMouseDown());
    EXPECT_EQ(parent.GetState(), ControlState::Pushed);  // the parent handled the record
    // A key kind goes up too (not handled here), a focus kind does not.
    child.SendEvent(EventKind::FocusGained);
    EXPECT_TRUE(child.IsFocused());
    EXPECT_FALSE(parent.IsFocused());
}

TEST_F(ControlTest, SkinNamesOfEventKinds) {
    // Skin names compare exactly, and a name that is not known yields None instead of an error.
    EXPECT_EQ(EventKindFromSkinName(u"click"), EventKind::None);  // nothing raises kind 4
    EXPECT_EQ(EventKindFromSkinName(u"select"), EventKind::Select);
    EXPECT_EQ(EventKindFromSkinName(u"all"), EventKind::All);
    EXPECT_EQ(EventKindFromSkinName(u"buttonup"), EventKind::ButtonUp);
    EXPECT_EQ(EventKindFromSkinName(u"Select"), EventKind::None);
    EXPECT_EQ(EventKindFromSkinName(u"rbuttonup"), EventKind::None);
    // Pins two numeric values, so a kind inserted ahead of them that shifts the numbering fails
    // here.
    EXPECT_EQ(static_cast<int>(EventKind::PosChanged), 52);
    EXPECT_EQ(static_cast<int>(EventKind::Click), 41);
}

TEST_F(ControlTest, SetCursorShowsTheCursorOfTheType) {
    platform::WindowClass wc;
    wc.name = u"ControlTestWindow";
    wc.procedure = platform::DefWindowProc;
    ASSERT_TRUE(platform::RegisterClass(wc));
    Control c;
    // The second row shows that a disabled control gets the arrow even though its type is Hand.
    for (auto [type, enabled, cursor] :
         {std::tuple{CursorType::Hand, true, platform::IDC_HAND},
          std::tuple{CursorType::Hand, false, platform::IDC_ARROW},
          std::tuple{CursorType::IBeam, true, platform::IDC_IBEAM},
          std::tuple{CursorType::Wait, true, platform::IDC_WAIT},
          std::tuple{CursorType::Arrow, true, platform::IDC_ARROW}}) {
        c.SetCursorType(type);
        c.SetEnabled(enabled);
        // No row expects the cross, so a row in which the event sets no cursor cannot pass on what
        // the row before left behind.
        platform::SetCursor(platform::IDC_CROSS);
        c.SendEvent(EventKind::SetCursor);
        // SetCursor returns the cursor it replaces, which here is the one the event has just set.
        EXPECT_EQ(platform::SetCursor(platform::IDC_CROSS), cursor);
    }
}

// ---- state machine ----------------------------------------------------------------------------------

TEST_F(ControlTest, ClickStateMachine) {
    // `result` is what ButtonUp returns; in these rows it is true exactly when the control was
    // activated.
    struct Case {
        const char* name;
        EventKind up;
        Point point;
        bool pressed_first;
        bool result;
        ControlState state;
        int activations;
    };
    // The control covers 10 to 30 on both axes, so (15, 15) is inside and (50, 15) outside.
    // Activation takes an earlier press and a release inside. After it a ButtonUp leaves the
    // control hot, a PointerUp leaves it normal.
    const Case cases[] = {
        {"release inside", EventKind::ButtonUp, {15, 15}, true, true, ControlState::Hot, 1},
        {"release outside", EventKind::ButtonUp, {50, 15}, true, false, ControlState::Normal, 0},
        {"pointer up inside", EventKind::PointerUp, {15, 15}, true, true, ControlState::Normal, 1},
        {"no press", EventKind::ButtonUp, {15, 15}, false, false, ControlState::Normal, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Activated a;
        a.SetWindow(&window_, nullptr, false);
        a.SetPos(Rect(10, 10, 30, 30));
        if (c.pressed_first) {
            a.SendEvent(EventKind::ButtonDown, 0, 0, 0, 0, {15, 15});
            EXPECT_EQ(a.GetState(), ControlState::Pushed);
        }
        // The record is filled in by hand because ButtonUp is called directly and not through
        // SendEvent; that is how the test gets at its return value.
        EventArgs up;
        up.kind = c.up;
        up.sender = &a;
        up.mouse_point = c.point;
        EXPECT_EQ(a.ButtonUp(&up), c.result);
        EXPECT_EQ(a.GetState(), c.state);
        EXPECT_EQ(a.activations, c.activations);
        EXPECT_FALSE(a.IsMouseDown());
    }
}

TEST_F(ControlTest, EnablingAndHover) {
    Control c;
    c.SendEvent(EventKind::MouseEnter);
    EXPECT_EQ(c.GetState(), ControlState::Hot);
    c.SetEnabled(false);
    EXPECT_EQ(c.GetState(), ControlState::Disabled);
    // Leaving must not replace Disabled with Normal, and the press that follows must not register.
    c.SendEvent(EventKind::MouseLeave);
    EXPECT_EQ(c.GetState(), ControlState::Disabled);
    c.SendEvent(EventKind::ButtonDown);
    EXPECT_FALSE(c.IsMouseDown());
    // Enabling leads to Normal and not back to the Hot state held before, and the hot fade stands
    // at 0 again.
    c.SetEnabled(true);
    EXPECT_EQ(c.GetState(), ControlState::Normal);
    EXPECT_EQ(c.GetHotAlpha(), 0);
    c.SendEvent(EventKind::MouseEnter);
    c.SendEvent(EventKind::MouseLeave);
    EXPECT_EQ(c.GetState(), ControlState::Normal);
}

TEST_F(ControlTest, BubbledMouseEnterFollowsTheHoverControl) {
    Container* root = MakeRoot();
    Control* child = root->Add(std::make_unique<Control>());
    // Shares the window but not the root's tree, so as the hover control it tells the root that
    // the mouse is not over the child.
    Control other;  // outside the root
    other.SetWindow(&window_, nullptr, false);
    // The hover is elsewhere: the parent ignores the child's enter.
    window_.SetHover(&other);
    child->SendEvent(EventKind::MouseEnter);
    EXPECT_EQ(child->GetState(), ControlState::Hot);
    EXPECT_EQ(root->GetState(), ControlState::Normal);
    // Now the window agrees with the event: the hover is the child, so the enter passed up makes
    // the root hot too.
    window_.SetHover(child);
    child->SendEvent(EventKind::MouseEnter);
    EXPECT_EQ(root->GetState(), ControlState::Hot);
    // Leaving the child while it is still the hover: the parent stays hot.
    child->SendEvent(EventKind::MouseLeave);
    EXPECT_EQ(child->GetState(), ControlState::Normal);
    EXPECT_EQ(root->GetState(), ControlState::Hot);
    // With no hover control left, the same leave event takes the root back to normal.
    window_.SetHover(nullptr);
    child->SendEvent(EventKind::MouseEnter);
    child->SendEvent(EventKind::MouseLeave);
    EXPECT_EQ(root->GetState(), ControlState::Normal);
}

TEST_F(ControlTest, FocusMovesThroughTheWindow) {
    Container* root = MakeRoot();
    Control* a = root->Add(std::make_unique<Control>());
    Control* b = root->Add(std::make_unique<Control>());
    std::vector<std::string> seen;
    for (auto [c, tag] : {std::pair{a, "a"}, std::pair{b, "b"}}) {
        // The init capture copies the tag, since before C++20 a lambda cannot capture a structured
        // binding directly.
        c->AttachEvent(EventKind::SetFocus, [&seen, t = tag](EventArgs*) { seen.push_back(std::string("set ") + t); return true; });
        c->AttachEvent(EventKind::KillFocus, [&seen, t = tag](EventArgs*) { seen.push_back(std::string("kill ") + t); return true; });
    }
    a->SetFocus();
    b->SetFocus();
    EXPECT_EQ(window_.GetFocus(), b);
    EXPECT_FALSE(a->IsFocused());
    EXPECT_TRUE(b->IsFocused());
    b->SetVisible(false);  // hiding the focus hands it away
    EXPECT_EQ(window_.GetFocus(), nullptr);
    // The old control hears of its loss before the new one hears of its gain. The final "kill b"
    // comes from hiding b, after which no other control takes over the focus.
    EXPECT_EQ(seen, (std::vector<std::string>{"set a", "kill a", "set b", "kill b"}));
    a->SetNoFocus();
    // Has no effect after SetNoFocus, so the window stays without a focus.
    a->SetFocus();
    EXPECT_EQ(window_.GetFocus(), nullptr);
}

TEST_F(ControlTest, ForgetControlClearsTrackingAndTheName) {
    Container* root = MakeRoot();
    Control* a = root->Add(std::make_unique<Control>());
    Control* b = root->Add(std::make_unique<Control>());
    a->SetName(u"same");
    b->SetName(u"same");
    // The table keeps one entry per name, so b replaces a during this walk.
    window_.InitControlNames(root);
    EXPECT_EQ(window_.FindControl(u"same"), b);  // the later one wins
    a->SetFocus();
    window_.SetHover(a);
    // The entry is dropped by name and not by pointer, so b can no longer be found although it is
    // alive. Focus and hover must be cleared as well, or the window would keep pointers to a
    // deleted control.
    root->Drop(a);  // dies: the entry goes although it names b
    EXPECT_EQ(window_.FindControl(u"same"), nullptr);
    EXPECT_EQ(window_.GetFocus(), nullptr);
    EXPECT_EQ(window_.GetHoverControl(), nullptr);
}

// ---- size and position ------------------------------------------------------------------------------

TEST_F(ControlTest, EstimateSize) {
    kesto::test::TempDir dir;
    // Width and height differ, so mixed-up axes would show in the estimates.
    ASSERT_TRUE(test::WritePng((dir / "bk.png").string(), 40, 20, 0xFF336699));
    SkinRegistry::SetResourcePath(Wide(dir.str()));

    Control fixed;
    fixed.SetFixedWidth(30);
    // The -1 for stretch comes back as it is and is not replaced by the 500 available.
    fixed.SetFixedHeight(-1);
    EXPECT_EQ(fixed.EstimateSize(Size{500, 500}), (Size{30, -1}));

    Control picture;
    picture.SetAttribute(u"width", u"auto");
    picture.SetAttribute(u"height", u"auto");
    picture.SetAttribute(u"bkimage", u"bk.png");
    EXPECT_EQ(picture.EstimateSize(Size{500, 500}), (Size{40, 20}));
    EXPECT_FALSE(picture.IsNeedEstimate());
    // The cached estimate stays while need-estimate is clear.
    picture.GetBkImageSpec().picture.reset();
    picture.GetBkImageSpec().file = u"missing.png";
    EXPECT_EQ(picture.EstimateSize(Size{500, 500}), (Size{40, 20}));
    picture.SetNeedEstimate(true);
    EXPECT_EQ(picture.EstimateSize(Size{500, 500}), (Size{0, 0}));

    // A state image decides when there is no background image.
    Control state;
    state.SetAttribute(u"width", u"auto");
    // Only the width is auto. The height keeps its default of stretch, so the picture's 20 is not
    // used.
    state.SetAttribute(u"hotimage", u"bk.png");
    EXPECT_EQ(state.EstimateSize(Size{500, 500}), (Size{40, -1}));

    // A fully given source rectangle becomes the fixed size.
    Control source;
    source.SetAttribute(u"width", u"auto");
    // 25 - 5 = 20 and 12 - 2 = 10. Both become fixed sizes, the height too, although only the
    // width was auto.
    source.SetAttribute(u"bkimage", u"file='bk.png' source='5,2,25,12'");
    EXPECT_EQ(source.EstimateSize(Size{500, 500}), (Size{20, 10}));
    EXPECT_EQ(source.GetFixedWidth(), 20);
    EXPECT_EQ(source.GetFixedHeight(), 10);
}

TEST_F(ControlTest, SetPosRaisesAndRepairs) {
    Control c;
    c.SetWindow(&window_, nullptr, false);
    int changes = 0;
    c.AttachEvent(EventKind::PosChanged, [&](EventArgs*) {
        // The condition lets only the first event re-enter. The nested SetPos takes effect without
        // an event of its own, so `changes` stays at 1 and the nested rectangle is the one that
        // remains.
        if (++changes == 1) c.SetPos(Rect(0, 0, 50, 50));  // inside the handler: no second event
        return true;
    });
    c.SetPos(Rect(10, 10, 5, 2));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(c.GetPos(), Rect(0, 0, 50, 50));
    // Right 5 is less than left 10 and bottom 2 less than top 10, so both are raised to 10. The
    // result is an empty rectangle instead of a negative size.
    c.SetPos(Rect(10, 10, 5, 2));
    EXPECT_EQ(c.GetPos(), Rect(10, 10, 10, 10));  // right and bottom raised
    EXPECT_EQ(changes, 2);
    c.SetArrangePending(true);
    // A real move again, which raises the third and last event.
    c.SetPos(Rect(0, 0, 50, 50));
    c.SetArrangePending(true);
    c.SetPos(Rect(0, 0, 50, 50));  // unchanged: only clears arrange-pending
    EXPECT_FALSE(c.IsArrangePending());
    EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace ui
