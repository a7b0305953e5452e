/*
 * Drives the RichEdit control from outside: attributes arrive as strings, while keys, wheel,
 * clipboard and input-method events come through a fake window system, and some tests send
 * messages straight to the text engine. The fixture puts a control into a window, records a few
 * kinds of event and reads pixels from the window's own picture. Keys reach the control that has
 * the focus, so tests focus it before typing, and they call Settle before reading layout, scroll
 * ranges or pixels. Controls made on the stack, without a window, show how the class behaves while
 * it has no text engine.
 */
#include "ui/rich_edit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/message_loop.h"
#include "platform/trace.h"
#include "platform/window/keys.h"
#include "tests/ui/scroll_test_util.h"
#include "ui/markup_builder.h"
#include "ui/render_context_gdiplus.h"
#include "ui/text_services.h"
#include "ui/draw_target.h"
#include <cairo.h>

namespace ui {
namespace {

using platform::WindowHandle;

// These are X11 keysyms. Latin characters use their own code as keysym, which is why Type() and
// the key tables can pass plain characters to Press().
constexpr uint32_t kShiftKeysym = 0xffe1;
constexpr uint32_t kControlKeysym = 0xffe3;
constexpr uint32_t kReturnKeysym = 0xff0d;
constexpr uint32_t kTabKeysym = 0xff09;
constexpr uint32_t kBackSpaceKeysym = 0xff08;
constexpr uint32_t kInsertKeysym = 0xff63;

using Attributes = std::vector<std::pair<std::u16string, std::u16string>>;

// Adds named colours, a control factory, key helpers and pixel readers to the scroll fixture. The
// usual path is Make or MakeFocused, then input, then TakeEvents or Paint to see what came of it.
class RichEditTest : public test::ScrollFixture {
protected:
    void SetUp() override {
        test::ScrollFixture::SetUp();
        SkinRegistry::AddTextColor(u"black", 0xFF000000);
        SkinRegistry::AddTextColor(u"grey", 0xFF808080);
        SkinRegistry::AddTextColor(u"red", 0xFFFF0000);
        SkinRegistry::AddTextColor(u"white", 0xFFFFFFFF);
        // The white backdrop matters to the pixel checks: DarkPixels counts whatever is not light,
        // and a control without an image shows this colour.
        root_->SetBkColor(u"white");
    }

    // A 300 x 100 control at the top left of the window, initialised there.
    RichEdit* Make(const Attributes& attributes = {}, int width = 300, int height = 100) {
        auto* edit = new RichEdit();
        edit->SetFixedWidth(width);
        edit->SetFixedHeight(height);
        // Set ahead of the caller's attributes, so a test can still override it. All attributes
        // are applied before the control joins the window, so this also exercises values stored
        // until the control is initialised.
        edit->SetAttribute(u"normaltextcolor", u"black");
        for (const auto& [name, value] : attributes) edit->SetAttribute(name, value);
        // From here the control belongs to the tree under root_; the tests keep a plain pointer
        // and never delete it.
        root_->Add(edit);
        edit->AttachAllEvents([this, edit](EventArgs* args) {
            // Events sent by other controls are left out, so the recorded list holds only what
            // this control raised.
            if (args->sender != edit) return true;
            switch (args->kind) {
            case EventKind::Return: events_.push_back("Return"); break;
            case EventKind::Tab: events_.push_back("Tab"); break;
            case EventKind::TextChange: events_.push_back("TextChange"); break;
            case EventKind::LinkClick: events_.push_back("LinkClick"); break;
            default: break;
            }
            return true;
        });
        Settle();
        return edit;
    }
    RichEdit* MakeFocused(const Attributes& attributes = {}) {
        RichEdit* edit = Make(attributes);
        window_->SetFocusControl(edit);
        // Whatever creation and focusing raised is dropped, so a test sees only the events of its
        // own input.
        events_.clear();
        return edit;
    }
    // Shift goes down first, so the Control press already reports Shift as held. Free() undoes
    // this in reverse, and each release still carries its own modifier, because X11 reports the
    // state as it was just before the event.
    void Hold(bool shift, bool ctrl) {
        if (shift) fake_.KeyDown(hwnd(), kShiftKeysym);
        if (ctrl) fake_.KeyDown(hwnd(), kControlKeysym, shift ? platform::kModShift : 0);
    }
    void Free(bool shift, bool ctrl) {
        const uint32_t held = (shift ? platform::kModShift : 0);
        if (ctrl) fake_.KeyUp(hwnd(), kControlKeysym, held | platform::kModControl);
        if (shift) fake_.KeyUp(hwnd(), kShiftKeysym, platform::kModShift);
    }
    // A key pressed and released, with the modifiers held around it.
    void Press(uint32_t keysym, bool shift = false, bool ctrl = false) {
        Hold(shift, ctrl);
        const uint32_t mods = (shift ? platform::kModShift : 0) | (ctrl ? platform::kModControl : 0);
        fake_.KeyDown(hwnd(), keysym, mods);
        fake_.KeyUp(hwnd(), keysym, mods);
        Free(shift, ctrl);
    }
    void Type(const std::u16string& text) {
        for (char16_t c : text) Press(c);
    }
    std::vector<std::string> TakeEvents() {
        std::vector<std::string> out;
        // Swapping also empties events_, so each call returns only what happened since the last
        // one.
        out.swap(events_);
        return out;
    }
    // The window's own picture after it painted what is pending.
    IRenderContext* Paint() {
        Settle();
        // This is the window's live context, not a copy, so read its pixels before calling Paint()
        // again.
        return window_->GetRenderContext();
    }
    static uint32_t Pixel(IRenderContext* context, int x, int y) {
        const uint8_t* bits = context->GetBits();
        const int stride = context->GetWidth() * 4;
        // Rows are taken to be unpadded and stored top first, each pixel as blue, green, red,
        // alpha. The result is put together as 0xAARRGGBB, so opaque red reads 0xFFFF0000.
        const uint8_t* p = bits + y * stride + x * 4;
        return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    // Looks at the blue byte alone. Black text counts as dark, while white and pure blue both
    // count as light, so the caret can be found on the blue focus image too. Pure red would count
    // as dark.
    static int DarkPixels(IRenderContext* context, const Rect& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += (Pixel(context, x, y) & 0xFF) < 0x80;
        return n;
    }

    std::vector<std::string> events_;
};

// ---- attributes --------------------------------------------------------------------------------------

TEST_F(RichEditTest, AttributesAsTable) {
    using platform::WS_HSCROLL;
    using platform::WS_VSCROLL;
    // One row: the attributes are applied in the order given, so a later entry for the same name
    // shows how a value is changed or taken back.
    struct Case {
        const char* name;
        Attributes attributes;
        uint32_t style_set;    // bits that must be set
        uint32_t style_clear;  // bits that must be clear
    };
    // Values other than true and false are not treated alike: "yes" switches vscrollbar off, but
    // an unknown value leaves autovscroll and multiline as they were. For align, right wins over
    // hcenter in either order, so the two bits are never set together.
    const Case cases[] = {
        {"vscrollbar", {{u"vscrollbar", u"true"}}, WS_VSCROLL | ES_DISABLENOSCROLL, 0},
        {"vscrollbar other", {{u"vscrollbar", u"true"}, {u"vscrollbar", u"yes"}}, 0, WS_VSCROLL | ES_DISABLENOSCROLL},
        {"vscrollbar off keeps disable-no-scroll for the other bar",
         {{u"hscrollbar", u"true"}, {u"vscrollbar", u"true"}, {u"vscrollbar", u"false"}},
         WS_HSCROLL | ES_DISABLENOSCROLL, WS_VSCROLL},
        {"hscrollbar", {{u"hscrollbar", u"true"}}, WS_HSCROLL | ES_DISABLENOSCROLL, 0},
        {"hscrollbar off", {{u"hscrollbar", u"true"}, {u"hscrollbar", u"false"}}, 0, WS_HSCROLL | ES_DISABLENOSCROLL},
        {"hscrollbar off keeps disable-no-scroll for the other bar",
         {{u"vscrollbar", u"true"}, {u"hscrollbar", u"true"}, {u"hscrollbar", u"false"}},
         WS_VSCROLL | ES_DISABLENOSCROLL, WS_HSCROLL},
        {"autovscroll", {{u"autovscroll", u"true"}}, ES_AUTOVSCROLL, 0},
        {"autovscroll other", {{u"autovscroll", u"true"}, {u"autovscroll", u"x"}}, ES_AUTOVSCROLL, 0},
        {"autohscroll", {{u"autohscroll", u"true"}}, ES_AUTOHSCROLL, 0},
        {"autohscroll off", {{u"autohscroll", u"true"}, {u"autohscroll", u"false"}}, 0, ES_AUTOHSCROLL},
        {"multiline off", {{u"multiline", u"false"}}, 0, ES_MULTILINE},
        {"multiline other", {{u"multiline", u"no"}}, ES_MULTILINE, 0},
        {"readonly", {{u"readonly", u"true"}}, ES_READONLY, 0},
        {"password", {{u"password", u"true"}}, ES_PASSWORD, 0},
        {"number", {{u"number", u"true"}}, ES_NUMBER, 0},
        {"number then vscrollbar false", {{u"number", u"true"}, {u"vscrollbar", u"false"}}, 0, ES_NUMBER},
        {"align right vcenter", {{u"align", u"right vcenter"}}, ES_RIGHT, ES_CENTER},
        {"align hcenter right", {{u"align", u"hcenter right"}}, ES_RIGHT, ES_CENTER},
        {"align right hcenter", {{u"align", u"right hcenter"}}, ES_RIGHT, ES_CENTER},
        {"align hcenter", {{u"align", u"hcenter"}}, ES_CENTER, ES_RIGHT},
        {"align left", {{u"align", u"right"}, {u"align", u"left"}}, 0, ES_CENTER | ES_RIGHT},
    };
    for (const Case& c : cases) {
        RichEdit edit;
        for (const auto& [name, value] : c.attributes) edit.SetAttribute(name, value);
        // All the bits of style_set have to be there, not just one of them; a mask of 0 makes the
        // line pass by itself.
        EXPECT_EQ(edit.GetStyle() & c.style_set, c.style_set) << c.name;
        EXPECT_EQ(edit.GetStyle() & c.style_clear, 0u) << c.name;
    }

    RichEdit edit;
    edit.SetAttribute(u"number", u"true");
    edit.SetAttribute(u"vscrollbar", u"false");
    // IsNumberOnly does not follow the style bit: the table shows this same sequence clearing
    // ES_NUMBER, yet the control still reports number-only.
    EXPECT_TRUE(edit.IsNumberOnly());
    edit.SetAttribute(u"readonly", u"true");
    edit.SetAttribute(u"password", u"true");
    EXPECT_TRUE(edit.IsReadOnly() && edit.IsPassword());
    edit.SetAttribute(u"readonly", u"maybe");
    // An unknown value leaves the setting alone, so it stays on from the "true" before.
    EXPECT_TRUE(edit.IsReadOnly());
    edit.SetAttribute(u"align", u"right vcenter");
    // The vertical alignment is kept as a number apart from the style bits: 1 for vcenter, 2 for
    // bottom.
    EXPECT_EQ(edit.GetVerticalAlign(), 1);
    edit.SetAttribute(u"align", u"bottom");
    EXPECT_EQ(edit.GetVerticalAlign(), 2);
    // Leading spaces and tabs are skipped before the colour name is stored, here and for the other
    // colour attributes below.
    edit.SetAttribute(u"normaltextcolor", u"  \tred");
    EXPECT_EQ(edit.GetNormalTextColor(), u"red");
    EXPECT_EQ(edit.GetTextColor(), u"red");
    edit.SetAttribute(u"disabledtextcolor", u" grey");
    EXPECT_EQ(edit.GetDisabledTextColor(), u"grey");
    EXPECT_EQ(edit.GetTextColor(), u"red");  // enabled: not applied
    edit.SetAttribute(u"caretcolor", u" red");
    edit.SetAttribute(u"promptcolor", u"  grey");
    EXPECT_EQ(edit.GetCaretColor(), u"red");
    EXPECT_EQ(edit.GetPromptColor(), u"grey");
    edit.SetAttribute(u"promptmode", u"false");
    EXPECT_FALSE(edit.IsPromptMode());
    edit.SetAttribute(u"promptmode", u"true");
    EXPECT_TRUE(edit.IsPromptMode());
    EXPECT_TRUE(edit.IsWantTab());
    edit.SetAttribute(u"wanttab", u"false");
    EXPECT_FALSE(edit.IsWantTab());
    edit.SetAttribute(u"wantreturnmsg", u"true");
    edit.SetAttribute(u"returnmsgwantctrl", u"true");
    EXPECT_TRUE(edit.IsWantReturnMsg() && edit.IsReturnMsgWantCtrl());
    edit.SetAttribute(u"rich", u"true");
    EXPECT_TRUE(edit.IsRich());
    EXPECT_TRUE(edit.IsClearType());  // when not given
    edit.SetAttribute(u"cleartype", u"false");
    EXPECT_FALSE(edit.IsClearType());
    edit.SetAttribute(u"prompttext", u"Search");
    EXPECT_EQ(edit.GetPromptText(), u"Search");

    // The scrollable box's own attributes are not this control's.
    edit.SetAttribute(u"holdend", u"true");
    EXPECT_FALSE(edit.IsHoldEnd());
    edit.SetAttribute(u"vscrollbarstyle", u"width=\"20\"");
    EXPECT_EQ(edit.GetVerticalScrollBar(), nullptr);
}

TEST_F(RichEditTest, DefaultsAndText) {
    RichEdit before;
    EXPECT_EQ(before.GetStyle(), ES_MULTILINE);
    // With no text engine yet, reading gives an empty string, messages answer S_FALSE and sizes
    // are 0. The next block shows that text given before the control joins a window appears once
    // it is there.
    before.SetText(u"stored");
    EXPECT_EQ(before.GetText(), u"");
    EXPECT_EQ(before.GetSelText(), u"");
    EXPECT_EQ(before.TxSendMessage(EM_UNDO, 0, 0), S_FALSE);
    EXPECT_EQ(before.GetNaturalSize(300).cx, 0);

    RichEdit* edit = Make({{u"text", u"given before"}});
    ASSERT_NE(edit->GetTextHost(), nullptr);
    EXPECT_EQ(edit->GetText(), u"given before");
    // Word-wrapped, no bars, multi-line.
    EXPECT_TRUE(edit->GetTextHost()->GetHostFlags() & CTxtWinHost::kWordWrap);
    EXPECT_EQ(edit->GetVerticalScrollBar(), nullptr);
    EXPECT_EQ(edit->GetHorizontalScrollBar(), nullptr);

    edit->SetLinks({{0, 4, u"give"}});
    edit->SetText(u"first line\nsecond");
    EXPECT_EQ(edit->GetText(), u"first line\nsecond");
    // Links are character ranges into the old text, so setting new text must drop them.
    EXPECT_TRUE(edit->GetLinks().empty());
    EXPECT_EQ(edit->GetUTF8Text(), "first line\nsecond");
    // Three UTF-8 bytes for the single character U+4E2D, so a byte-by-byte conversion would be
    // caught.
    edit->SetUTF8Text("\xE4\xB8\xAD x");
    EXPECT_EQ(edit->GetText(), u"\u4E2D x");
    edit->SetSelAll();
    EXPECT_EQ(edit->GetSelText(), u"\u4E2D x");
    edit->SetSelNone();
    EXPECT_EQ(edit->GetSelText(), u"");

    // Tab characters go into the text by default: the window leaves the Tab key to the control.
    window_->SetFocusControl(edit);
    edit->SetText(u"");
    Press(kTabKeysym);
    EXPECT_EQ(edit->GetText(), u"\t");
    EXPECT_EQ(window_->GetFocus(), edit);
}

TEST_F(RichEditTest, BuiltFromMarkup) {
    // Outside a window the caller owns the new control, hence the unique_ptr. The cast checks that
    // the tag name gives the right class.
    std::unique_ptr<Control> made(MarkupBuilder::CreateControl(u"RichEdit"));
    EXPECT_NE(dynamic_cast<RichEdit*>(made.get()), nullptr);
}

// ---- keys ----------------------------------------------------------------------------------------------

TEST_F(RichEditTest, KeysAsTable) {
    // One key press with the modifiers held around it; a row plays its steps in order.
    struct Step {
        uint32_t keysym;
        bool shift, ctrl;
    };
    struct Case {
        const char* name;
        Attributes attributes;
        std::vector<Step> steps;
        std::u16string want_text;
        std::vector<std::string> want_events;
    };
    const Attributes ret{{u"wantreturnmsg", u"true"}};
    // This setting swaps the roles: normally plain Enter raises Return and Ctrl or Shift makes it
    // break the line, while here Ctrl+Enter raises Return and plain Enter breaks the line.
    const Attributes ret_ctrl{{u"wantreturnmsg", u"true"}, {u"returnmsgwantctrl", u"true"}};
    const Attributes number{{u"number", u"true"}};
    const Case cases[] = {
        {"enter inserts", {}, {{'a', false, false}, {kReturnKeysym, false, false}}, u"a\r", {"TextChange", "TextChange"}},
        {"enter raises return", ret, {{kReturnKeysym, false, false}}, u"", {"Return"}},
        {"ctrl+enter breaks the line", ret, {{kReturnKeysym, false, true}}, u"\r", {"TextChange"}},
        {"shift+enter breaks the line", ret, {{kReturnKeysym, true, false}}, u"\r", {"TextChange"}},
        {"ctrl wanted: ctrl+enter raises", ret_ctrl, {{kReturnKeysym, false, true}}, u"", {"Return"}},
        {"ctrl wanted: enter breaks", ret_ctrl, {{kReturnKeysym, false, false}}, u"\r", {"TextChange"}},
        {"number: a letter", number, {{'a', false, false}}, u"", {}},
        {"number: a digit", number, {{'7', false, false}}, u"7", {"TextChange"}},
    };
    for (const Case& c : cases) {
        RichEdit* edit = MakeFocused(c.attributes);
        for (const Step& s : c.steps) Press(s.keysym, s.shift, s.ctrl);
        std::u16string text = edit->GetText();
        // The engine keeps a line break as typed; compare breaks as one kind.
        for (char16_t& ch : text) if (ch == u'\n') ch = u'\r';
        EXPECT_EQ(text, c.want_text) << c.name;
        EXPECT_EQ(TakeEvents(), c.want_events) << c.name;
        // The control is taken out before the next row makes its own, so the rows do not pile up
        // in the window.
        root_->Remove(edit);
        Settle();
    }
}

TEST_F(RichEditTest, TabWithoutWantTabRaisesTab) {
    RichEdit* edit = MakeFocused({{u"wanttab", u"false"}});
    EXPECT_FALSE(edit->IsWantTab());
    // The Tab character reaching the control while the key is down.
    Press(kTabKeysym);
    EXPECT_EQ(edit->GetText(), u"");
    // The key must end up in exactly one place: the event is raised and the text stays empty.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"Tab"});
}

// The filter has to hold on every way into the engine, so each paste route runs against the same
// table of clipboard contents, followed by checks on undo, an empty clipboard and a read-only
// edit.
TEST_F(RichEditTest, NumberOnlyPasteTakesTheDigits) {
    RichEdit* edit = MakeFocused({{u"number", u"true"}});
    struct Case {
        std::u16string clipboard;
        std::u16string pasted;
    };
    // The explicit length 4 keeps the characters after the zero in the string, and the space after
    // \0 stops the escape from taking in the 2. Half surrogate pairs, as in the fourth row, are
    // dropped like letters.
    const Case cases[] = {
        {u"a1b2", u"12"},
        {u"abc", u""},
        {std::u16string(u"1\0 2", 4), u"1"},  // the clipboard text ends at its zero
        {u"\xD800x9\xDFFF", u"9"},
        {std::u16string(1024 * 1024, u'5'), std::u16string(32767, u'5')},  // cut at the limit
    };
    // Every way the engine pastes goes through the same filter.
    struct Path {
        // The routes are stored as functions, so a failure can name the one that let something
        // through.
        const char* name;
        std::function<void()> paste;
    };
    const Path paths[] = {
        {"ctrl+v", [this] { Press('v', false, true); }},
        {"shift+insert", [this] { Press(kInsertKeysym, true, false); }},
        {"paste message", [edit] { edit->TxSendMessage(platform::WM_PASTE, 0, 0); }},
    };
    for (const Path& path : paths) {
        for (const Case& c : cases) {
            // The long case once: it is the same filter on every path.
            if (c.clipboard.size() > 1024 && &path != &paths[0]) continue;
            // Without this the digits of the previous row would still be there and be counted as
            // pasted.
            edit->SetText(u"");
            fake_.SetClipboard(c.clipboard);
            path.paste();
            // Only the size is printed, as the longest case would flood the output with 32767
            // digits.
            EXPECT_EQ(edit->GetText(), c.pasted) << path.name << " " << c.pasted.size();
            // The clipboard keeps what it held.
            EXPECT_EQ(fake_.clipboard().substr(0, fake_.clipboard().find(u'\0')),
                      c.clipboard.substr(0, c.clipboard.find(u'\0')))
                << path.name;
        }
        // A paste is one step to undo.
        edit->SetText(u"4");
        fake_.SetClipboard(u"x7");
        path.paste();
        EXPECT_EQ(edit->GetText(), u"47") << path.name;
        // The "x" was filtered out and "7" put in after the "4". One undo must take back the whole
        // paste and leave "4", not an in-between state.
        edit->TxSendMessage(EM_UNDO, 0, 0);
        EXPECT_EQ(edit->GetText(), u"4") << path.name;
        // An empty clipboard (an owner that never answers gives one) pastes nothing.
        fake_.SetClipboard(u"");
        path.paste();
        EXPECT_EQ(edit->GetText(), u"4") << path.name;
    }
    // Letters still paste into an edit that takes any text, and nothing into a read-only one.
    RichEdit* any = MakeFocused({});
    fake_.SetClipboard(u"a1");
    Press(kInsertKeysym, true, false);
    EXPECT_EQ(any->GetText(), u"a1");
    RichEdit* fixed = MakeFocused({{u"number", u"true"}, {u"readonly", u"true"}});
    // The clipboard still holds "a1", so the digit 1 would appear if only the number filter were
    // at work; the empty text shows that read-only stops the paste.
    Press('v', false, true);
    EXPECT_EQ(fixed->GetText(), u"");
}

TEST_F(RichEditTest, CtrlWheelDoesNotScroll) {
    RichEdit* edit = MakeFocused({{u"vscrollbar", u"true"}});
    std::u16string text;
    for (int i = 0; i < 40; ++i) text += u"line\n";
    edit->SetText(text);
    Settle();
    // Without overflow the wheel could not move anything, and the Ctrl check below would pass for
    // the wrong reason.
    ASSERT_GT(edit->GetVerticalScrollBar()->GetScrollRange(), 0);
    edit->ScrollToTop();
    Hold(false, true);
    // One notch downwards with Ctrl held. The same notch is repeated later without Ctrl and must
    // scroll, which proves that the first one was ignored because of the key.
    Wheel(50, 50, -120);
    Free(false, true);
    Settle();
    EXPECT_EQ(edit->GetVerticalScrollBar()->GetScrollValue(), 0);
    Wheel(50, 50, -120);
    Advance(1000);
    Settle();
    EXPECT_GT(edit->GetVerticalScrollBar()->GetScrollValue(), 0);
}

// ---- focus and caret -----------------------------------------------------------------------------------

TEST_F(RichEditTest, FocusDrawsTheImageAndABlinkingCaret) {
    RichEdit* edit = Make({{u"focusedimage", u"file='blue.png'"}, {u"normalimage", u"file='red.png'"}});
    IRenderContext* before = Paint();
    // (150, 90) is inside the 300 x 100 control but far from the caret and any text, so it shows
    // only the state image or the background.
    EXPECT_EQ(Pixel(before, 150, 90), 0xFFFF0000u);
    window_->SetFocusControl(edit);
    Settle();
    EXPECT_TRUE(edit->IsFocused());
    EXPECT_TRUE(edit->IsCaretVisible());
    const Point caret = edit->GetCaretPos();
    ASSERT_GT(edit->GetCaretSize().cy, 0);
    auto on = Paint();
    EXPECT_EQ(Pixel(on, 150, 90), 0xFF0000FFu);
    // A strip one pixel wide along the caret, two pixels shorter at each end so that the exact
    // ends of the line do not matter.
    const Rect caret_column(caret.x, caret.y + 2, caret.x + 1, caret.y + edit->GetCaretSize().cy - 2);
    EXPECT_GT(DarkPixels(on, caret_column), 0);

    // Hidden after 600 ms and back after 1100 ms fits a caret that changes about every 500 ms: off
    // at 500, on again at 1000. A change to the blink time has to be matched here.
    Advance(600);
    EXPECT_FALSE(edit->IsCaretVisible());
    auto off = Paint();
    EXPECT_EQ(DarkPixels(off, caret_column), 0);
    Advance(500);
    EXPECT_TRUE(edit->IsCaretVisible());

    window_->SetFocusControl(nullptr);
    Settle();
    EXPECT_FALSE(edit->IsFocused());
    EXPECT_FALSE(edit->IsCaretVisible());
    // Longer than a full blink, so a timer left running after the focus went would turn the caret
    // on again and be noticed.
    Advance(1500);
    EXPECT_FALSE(edit->IsCaretVisible());
    auto lost = Paint();
    EXPECT_EQ(Pixel(lost, 150, 90), 0xFFFF0000u);
}

// The keyboard leaves the window (the user clicked another program) and comes back: the box
// keeps its focus in the window, but shows neither caret nor focus image while the keys go
// elsewhere.
TEST_F(RichEditTest, NoCaretOrFocusImageWhileTheWindowHasNoKeyboard) {
    RichEdit* edit = Make({{u"focusedimage", u"file='blue.png'"}});
    window_->SetFocusControl(edit);
    Settle();
    const Point caret = edit->GetCaretPos();
    ASSERT_GT(edit->GetCaretSize().cy, 0);
    const Rect caret_column(caret.x, caret.y + 2, caret.x + 1, caret.y + edit->GetCaretSize().cy - 2);
    // Starts with the loss, then the return, then a second loss, so going both ways is seen, and
    // also that coming back leaves no lasting state.
    for (const bool has_keyboard : {false, true, false}) {
        SCOPED_TRACE(has_keyboard ? "the keyboard back" : "the keyboard elsewhere");
        if (has_keyboard)
            fake_.FocusIn(hwnd());
        else
            fake_.FocusOut(hwnd());
        IRenderContext* shown = Paint();
        ASSERT_TRUE(edit->IsFocused());
        // The control's own state stays the same all through; only what is painted may differ.
        // That is why the pixels are compared and not the getters.
        ASSERT_TRUE(edit->IsCaretVisible());  // its blink is on
        // No normal image is set here, so without the keyboard the white of the root shows
        // through.
        EXPECT_EQ(Pixel(shown, 150, 90), has_keyboard ? 0xFF0000FFu : 0xFFFFFFFFu);
        EXPECT_EQ(DarkPixels(shown, caret_column) > 0, has_keyboard);
    }
}

TEST_F(RichEditTest, ReadOnlyControl) {
    RichEdit* edit = Make({{u"readonly", u"true"},
                           {u"text", u"fixed"},
                           {u"normalimage", u"file='red.png'"},
                           {u"prompttext", u"prompt"},
                           {u"promptcolor", u"grey"}});
    window_->SetFocusControl(edit);
    // A double click selects the word under the point, here the whole text, so selecting still
    // works in a read-only control. The typed letter must then not replace that selection.
    window_->HandleMessage(platform::WM_LBUTTONDBLCLK, 0, test::PointParam(20, 10));
    EXPECT_EQ(edit->GetSelText(), u"fixed");
    Type(u"x");
    EXPECT_EQ(edit->GetText(), u"fixed");
    auto picture = Paint();
    EXPECT_EQ(Pixel(picture, 150, 90), 0xFFFFFFFFu);  // no state image
    window_->SetFocusControl(nullptr);
    // Losing the focus drops the selection.
    EXPECT_EQ(edit->GetSelText(), u"");
}

TEST_F(RichEditTest, PromptTextNeedsItsColour) {
    RichEdit* without = Make({{u"prompttext", u"Type here"}});
    auto* recording = new test::RecordingContext();
    std::unique_ptr<test::RecordingContext> context(recording);
    context->Resize(800, 600);
    // Painted straight into a recording context instead of through the window, so the test can
    // look at each text drawn with its colour rather than guess from pixels.
    without->PaintWithAlpha(context.get(), Rect(0, 0, 800, 600));
    EXPECT_TRUE(context->texts.empty());
    without->SetAttribute(u"promptcolor", u"grey");
    without->PaintWithAlpha(context.get(), Rect(0, 0, 800, 600));
    ASSERT_EQ(context->texts.size(), 1u);
    EXPECT_EQ(context->texts[0].text, u"Type here");
    EXPECT_EQ(context->texts[0].argb, 0xFF808080u);
    // The record grows with each paint, so it is emptied to show only the next one. The list then
    // stays empty although the box holds "x", so the box's own text does not go through the
    // recorded calls.
    context->texts.clear();
    without->SetText(u"x");
    without->PaintWithAlpha(context.get(), Rect(0, 0, 800, 600));
    EXPECT_TRUE(context->texts.empty());
}

TEST_F(RichEditTest, DisablingSwitchesTheTextColour) {
    RichEdit* edit = Make({{u"disabledtextcolor", u"grey"}});
    EXPECT_EQ(edit->GetTextColor(), u"black");
    // Both colour names are kept, and the state picks which one is current, so enabling the
    // control again brings black back without setting it anew.
    edit->SetEnabled(false);
    EXPECT_EQ(edit->GetTextColor(), u"grey");
    EXPECT_EQ(edit->GetState(), ControlState::Disabled);
    edit->SetEnabled(true);
    EXPECT_EQ(edit->GetTextColor(), u"black");

    // By default the disabled colour is the default text colour name.
    RichEdit plain;
    EXPECT_EQ(plain.GetDisabledTextColor(), SkinRegistry::GetDefaultTextColorName());
}

TEST_F(RichEditTest, CompositionPlacesTheImePointAndHidesTheCaret) {
    RichEdit* edit = MakeFocused();
    Settle();
    ASSERT_TRUE(edit->IsCaretVisible());
    fake_.PreeditStart(hwnd());
    EXPECT_TRUE(edit->IsComposing());
    const auto* record = fake_.window(hwnd());
    // The rectangle exists only once a composition has placed it, so it is checked before it is
    // read below.
    ASSERT_TRUE(record && record->ime_rect);
    // The caret is at the control's top left (0, 0): clamped to 1.
    EXPECT_EQ(record->ime_rect->left, 1);
    EXPECT_EQ(record->ime_rect->top, 1);
    const Rect caret_column(0, 2, 2, edit->GetCaretSize().cy - 2);
    // The caret must vanish from the picture while the input method shows its own text there.
    EXPECT_EQ(DarkPixels(Paint(), caret_column), 0);
    fake_.ImeCommit(hwnd(), "\xE4\xB8\xAD");
    fake_.PreeditEnd(hwnd());
    EXPECT_FALSE(edit->IsComposing());
    EXPECT_EQ(edit->GetText(), u"\u4E2D");
}

// The byte FF cannot occur in UTF-8, and ED A0 80 would encode the lone surrogate U+D800. The
// pieces are joined from separate literals because 5 and a are hex digits, which the escape before
// them would otherwise swallow.
TEST_F(RichEditTest, BadInputMethodText) {
    // Invalid UTF-8 and an encoded lone surrogate from another program: mended, never refused.
    const std::string bad = std::string("\xFF") + "5" + "\xED\xA0\x80" + "a";
    RichEdit* number = MakeFocused({{u"number", u"true"}});
    fake_.ImeCommit(hwnd(), bad);
    // Only the digit is left: the letter goes to the number filter, and so does whatever the
    // broken bytes were turned into.
    EXPECT_EQ(number->GetText(), u"5");
    root_->Remove(number);
    Settle();
    RichEdit* plain = MakeFocused();
    fake_.ImeCommit(hwnd(), bad);
    const std::u16string text = plain->GetText();
    EXPECT_NE(text.find(u"5"), std::u16string::npos);
    EXPECT_EQ(text.back(), u'a');
    // No half pair may get into the text, whatever the bad bytes were replaced by.
    for (char16_t c : text) EXPECT_FALSE(c >= 0xD800 && c <= 0xDFFF);
}

// ---- scrolling and layout ------------------------------------------------------------------------------

TEST_F(RichEditTest, LongTextActivatesTheVerticalBar) {
    RichEdit* edit = Make({{u"vscrollbar", u"true"}});
    ScrollBar* bar = edit->GetVerticalScrollBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetScrollRange(), 0);
    // While everything fits, the bar takes no room and the text has the full 300. Once it
    // overflows, the text area shrinks by the bar's width, and it must grow back when the text is
    // short again.
    EXPECT_EQ(edit->GetTextHost()->GetClientRect().right, 300);
    std::u16string text;
    for (int i = 0; i < 50; ++i) text += u"line " + std::u16string(1, u'a' + i % 26) + u"\n";
    edit->SetText(text);
    Settle();
    ASSERT_GT(bar->GetScrollRange(), 0);
    EXPECT_EQ(edit->GetTextHost()->GetClientRect().right, 300 - bar->GetFixedWidth());
    EXPECT_EQ(bar->GetPos().left, 300 - bar->GetFixedWidth());

    edit->PageDown();
    const int64_t paged = bar->GetScrollValue();
    EXPECT_GT(paged, 0);
    edit->ScrollToTop();
    EXPECT_EQ(bar->GetScrollValue(), 0);
    edit->SetScrollPos(Point{0, 40});
    EXPECT_EQ(bar->GetScrollValue(), 40);

    edit->SetText(u"short");
    Settle();
    EXPECT_EQ(bar->GetScrollRange(), 0);
    EXPECT_EQ(edit->GetTextHost()->GetClientRect().right, 300);
}

TEST_F(RichEditTest, ScrollPositionBeyondSixteenBitsReachesTheEngine) {
    RichEdit* edit = Make({{u"vscrollbar", u"true"}});
    std::u16string text;
    for (int i = 0; i < 6000; ++i) text += u"x\n";
    edit->SetText(text);
    Settle();
    ScrollBar* bar = edit->GetVerticalScrollBar();
    // A precondition: 6000 lines must reach past 70000, which takes lines nearly 12 pixels high.
    // With a smaller font the test needs more lines.
    ASSERT_GT(bar->GetScrollRange(), 70000);
    edit->SetScrollPos(Point{0, 70000});
    EXPECT_EQ(bar->GetScrollValue(), 70000);
    // The engine draws from there: the first visible line is far down.
    platform::LResult index = 0;
    Point probe{5, 5};
    // The bar's value alone would not show what the engine did, so it is asked which character
    // lies near the top left corner.
    edit->TxSendMessage(EM_CHARFROMPOS, 0, reinterpret_cast<platform::LParam>(&probe), &index);
    EXPECT_GT(index, 2 * 3000);
}

TEST_F(RichEditTest, VerticalBarFixing) {
    // A text that overflows only at the narrower width the bar leaves.
    RichEdit* edit = Make({{u"vscrollbar", u"true"}}, 200, 60);
    ScrollBar* bar = edit->GetVerticalScrollBar();
    std::u16string text;
    for (int i = 0; i < 12; ++i) text += u"word ";
    edit->SetText(text);
    Settle();
    // Which width puts the text on the edge depends on the font, so the widths are tried in steps
    // of 2 until the control reports the state or the bar goes away.
    for (int width = 200; width <= 400 && !edit->IsVerticalBarFixing(); width += 2) {
        edit->SetFixedWidth(width);
        Settle();
        if (bar->GetScrollRange() == 0) break;
    }
    // Whatever width ended it, the bar and the text agree afterwards: a shown bar means overflow.
    const int32_t client = edit->GetTextHost()->GetClientRect().GetWidth();
    // Measured at the width the text really has now, with the bar's room already taken off, as the
    // wrapping and so the height depend on it.
    const Size natural = edit->GetNaturalSize(client);
    if (bar->GetScrollRange() > 0) {
        EXPECT_GT(natural.cy, edit->GetTextHost()->GetClientRect().GetHeight());
    } else {
        EXPECT_FALSE(edit->IsVerticalBarFixing());
    }
}

TEST_F(RichEditTest, SizeFromText) {
    RichEdit* toast = Make({}, 300, PlaceHolder::kAuto);
    toast->SetText(u"one\ntwo\nthree");
    const Size natural = toast->GetNaturalSize(300);
    EXPECT_LE(natural.cx, 300);
    RichEdit* one = Make({}, 300, PlaceHolder::kAuto);
    one->SetText(u"one");
    const int32_t line = one->GetNaturalSize(300).cy;
    EXPECT_GT(line, 8);
    // Three lines should be three times as high as one; the 3 pixels allow for rounding and for
    // spacing that is not repeated for each line.
    EXPECT_NEAR(natural.cy, 3 * line, 3);
    EXPECT_EQ(toast->EstimateSize(Size{800, 600}).cy, natural.cy);

    RichEdit* wide = Make({{u"padding", u"4,2,6,3"}}, PlaceHolder::kAuto, 40);
    wide->SetText(u"abc");
    const Size measured = wide->GetNaturalSize(0);
    EXPECT_GT(measured.cx, 0);
    const Size estimate = wide->EstimateSize(Size{800, 600});
    // The left padding 4 and the right padding 6 are added around the text for an automatic width.
    // The fixed height of 40 stays as it is, without the 2 and 3 from top and bottom.
    EXPECT_EQ(estimate.cx, 4 + measured.cx + 6);
    EXPECT_EQ(estimate.cy, 40);

    RichEdit unmade;
    unmade.SetFixedWidth(PlaceHolder::kAuto);
    // With no text engine there is nothing to measure, so the automatic width comes out as 0.
    EXPECT_EQ(unmade.EstimateSize(Size{800, 600}).cx, 0);
}

// ---- events and notifications --------------------------------------------------------------------------

TEST_F(RichEditTest, TextChangeOncePerChange) {
    RichEdit* edit = MakeFocused();
    Type(u"ab");
    EXPECT_EQ(TakeEvents(), (std::vector<std::string>{"TextChange", "TextChange"}));
    edit->SetText(u"new");
    // Replacing the whole text counts as one change, not as a removal followed by an insertion.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"TextChange"});
    Press(kBackSpaceKeysym);
    EXPECT_EQ(edit->GetText(), u"ne");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"TextChange"});
    // Without a window nothing is raised.
    RichEdit loose;
    std::vector<std::string> seen;
    loose.AttachAllEvents([&](EventArgs* args) {
        if (args->kind == EventKind::TextChange) seen.push_back("TextChange");
        return true;
    });
    // Called directly, as no engine would report a change here. The handler is attached, so an
    // event that was raised would be seen.
    loose.OnTextChanged();
    EXPECT_TRUE(seen.empty());
}

TEST_F(RichEditTest, LinkNotificationSelectsAndTraces) {
    RichEdit* edit = Make({{u"text", u"see https://x.test now"}});
    std::string traced;
    // The hook is global and its lambda refers to the local string, so the old one must be put
    // back before the test ends.
    platform::TraceHook old = platform::SetTraceHook([&](std::string_view t) { traced += t; });
    ENLINK link;
    link.msg = platform::WM_LBUTTONUP;
    // "see " takes characters 0 to 3 and the address is 14 long, so the range runs from 4 to 18
    // with the end left out.
    link.chrg = CHARRANGE{4, 18};
    edit->OnTxNotify(EN_LINK, &link);
    platform::SetTraceHook(old);
    EXPECT_EQ(edit->GetSelText(), u"https://x.test");
    EXPECT_EQ(traced, "[Link]https://x.test\n");

    // A pressed link raises LinkClick instead of moving the caret.
    edit->SetLinks({{4, 18, u"https://x.test"}});
    window_->HandleMessage(platform::WM_LBUTTONDOWN, 0, test::PointParam(60, 8));
    // The list was never emptied in this test, so it also shows that neither the initial text nor
    // the selection made above raised a recorded event.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{"LinkClick"});
}

}  // namespace
}  // namespace ui
