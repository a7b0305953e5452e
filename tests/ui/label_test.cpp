/*
 * Checks how a label turns its attributes and text into style bits, a measured size and drawn
 * text. Most tests set the text and attributes, ask EstimateSize for the size, or call SetPos and
 * then PaintWithAlpha and read what a recording context has noted down. The fixture registers the
 * default colours first, because a label without a colour of its own takes them from the shared
 * skin registry. CountingLabel stands in where the number of layout and repaint requests matters.
 * The last test uses a window on the fake backend and compares real pixels.
 */
#include "ui/label.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "tests/support/test_env.h"
#include "tests/ui/controls_test_util.h"
#include "tests/ui/test_window.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/check_box.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "ui/string_table.h"
#include "ui/timer_queue.h"

namespace ui {
namespace {

using test::Wide;

// Counts the arrange and invalidate requests a label makes.
class CountingLabel : public Label {
public:
    // Neither override calls the base class, so a request is counted and goes no further; no
    // window or parent is needed.
    void ArrangeAncestor() override { ++arranges; }
    void Invalidate() override { ++invalidates; }
    int arranges = 0;
    int invalidates = 0;
};

// Gives each test fresh shared state, a small set of known colours and a cleared recording
// context.
class LabelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These objects live for the whole process, so they are reset before Startup to drop what
        // an earlier test has left.
        DpiScale::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
        StringTable::GetInstance().ResetForTesting();
        // The resource folder is a fresh temporary one and no theme is named, so the colours the
        // tests compare are the ones added below.
        SkinRegistry::Startup(Wide(dir_.str() + "/"), nullptr, u"", u"lang");
        SkinRegistry::AddTextColor(u"textdefaultcolor", 0xFF000000);
        SkinRegistry::AddTextColor(u"textdefaultdisablecolor", 0xFF808080);
        SkinRegistry::AddTextColor(u"red", 0xFFFF0000);
        SkinRegistry::AddTextColor(u"blue", 0xFF0000FF);
        // The canvas is as large as the paint rectangle most tests pass, 300 by 100.
        context_.Resize(300, 100);
        context_.Clear();
    }
    void TearDown() override {
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
    }

    platform::ScopedFakeBackend fake_;
    kesto::test::TempDir dir_;
    test::RecordingContext context_;
};

TEST_F(LabelTest, AlignWordsGiveStyleBits) {
    // The styles build on the default 0x8120: "center" adds 1, "right" 2, "vcenter" 4 and "bottom"
    // 8. So "right vcenter" is 0x8120 + 2 + 4 + 1 = 0x8127, the 1 coming from the "center" inside
    // "vcenter". "left" alone drops 0x20, while an unknown or empty word leaves the default.
    struct Case {
        const char16_t* align;
        uint32_t style;
    };
    const Case cases[] = {
        {u"center", 0x8121},
        {u"right top", 0x8122},
        {u"vcenter", 0x8125},
        {u"left_vcenter", 0x8124},
        {u"right vcenter", 0x8127},  // "vcenter" holds "center" too
        {u"bottom", 0x8128},
        {u"left", 0x8100},
        {u"nowhere", 0x8120},
        {u"", 0x8120},
    };
    for (const Case& c : cases) {
        // Each UTF-16 unit is narrowed to one char, which is enough because the words are plain
        // ASCII.
        SCOPED_TRACE(std::string(c.align, c.align + std::char_traits<char16_t>::length(c.align)));
        Label label;
        // A new label for each case keeps bits of the previous one out of the result; this line
        // proves the starting point.
        EXPECT_EQ(label.GetTextStyle(), 0x8120u);
        label.SetAttribute(u"align", c.align);
        EXPECT_EQ(label.GetTextStyle(), c.style);
    }
    Label label;
    label.SetAttribute(u"endellipsis", u"false");
    // Turning the ellipsis off clears 0x8000 and keeps the rest: 0x8120 becomes 0x0120.
    EXPECT_EQ(label.GetTextStyle(), 0x0120u);
}

TEST_F(LabelTest, MultiLineAutoLabelWrapsOnlyWithAStretchMaximum) {
    const std::u16string text = u"several words that make a line much wider than one hundred pixels";
    Label wide;
    wide.SetText(text);
    // The label has automatic width and one line, so it reports its full text width although just
    // 100 pixels are offered.
    const int unwrapped = wide.EstimateSize(Size{100, 1000}).cx;
    ASSERT_GT(unwrapped, 100);

    Label wrapped;
    // The padding takes 5 pixels on each side, which leaves 100 of the offered 110 for the text.
    wrapped.ApplyAttributeList(u"singleline=\"false\" maxwidth=\"stretch\" textpadding=\"5,2,5,2\"");
    wrapped.SetText(text);
    const Size size = wrapped.EstimateSize(Size{110, 1000});
    EXPECT_EQ(size.cx, 110);
    const int one_line = wide.EstimateSize(Size{100, 1000}).cy;
    // More than twice the height of one line shows that the text was really broken and not just
    // cut at 110.
    EXPECT_GT(size.cy, 2 * one_line);

    Label other_max;
    other_max.ApplyAttributeList(u"singleline=\"false\" maxwidth=\"500\"");
    other_max.SetText(text);
    // A maximum given as a number does not make the text wrap at the offered 100 pixels: the width
    // is the same as for the single line.
    EXPECT_EQ(other_max.EstimateSize(Size{100, 1000}).cx, unwrapped);
}

TEST_F(LabelTest, SameTextTwiceArrangesOnce) {
    // New text can change the size of an automatic label, so it asks for a new arrangement and not
    // for a repaint. The second, equal text must ask for nothing.
    CountingLabel automatic;
    automatic.SetText(u"a");
    automatic.SetText(u"a");
    EXPECT_EQ(automatic.arranges, 1);
    EXPECT_EQ(automatic.invalidates, 0);

    CountingLabel fixed;
    fixed.SetFixedWidth(50);
    fixed.SetFixedHeight(20);
    // The size setters may have raised the counters themselves, so both start again from zero.
    fixed.invalidates = fixed.arranges = 0;
    fixed.SetText(u"b");
    fixed.SetText(u"b");
    fixed.SetTextId(u"id");
    fixed.SetTextId(u"id");
    EXPECT_EQ(fixed.arranges, 0);
    // With both sides fixed a new text cannot move anything and a repaint is enough. One comes
    // from the text and one from the text id; the repeats add none.
    EXPECT_EQ(fixed.invalidates, 2);
}

TEST_F(LabelTest, ColourOfTheStateAndTheHotFade) {
    struct Case {
        const char* name;
        const char16_t* attributes;
        bool disabled;
        ControlState state;
        int hot_alpha;
        // The expected draws are in paint order: where a fade takes part, the normal colour lies
        // below at full alpha and the hot colour is drawn over it with the fade's alpha.
        std::vector<std::pair<uint32_t, int>> draws;  // colour, alpha
    };
    const Case cases[] = {
        {"normal", u"", false, ControlState::Normal, 0, {{0xFF000000, 255}}},
        {"disabled uses the skin's disabled colour", u"", true, ControlState::Normal, 0, {{0xFF808080, 255}}},
        {"disabled colour named", u"disabledtextcolor=\"blue\"", true, ControlState::Normal, 0, {{0xFF0000FF, 255}}},
        {"pushed falls back to hot", u"hottextcolor=\"red\"", false, ControlState::Pushed, 255,
         {{0xFF000000, 255}, {0xFFFF0000, 255}}},
        {"pushed colour", u"hottextcolor=\"red\" pushedtextcolor=\"blue\"", false, ControlState::Pushed, 255,
         {{0xFF0000FF, 255}}},
        {"hot without a hot colour", u"", false, ControlState::Hot, 255, {{0xFF000000, 255}}},
        {"hot fade half way: two draws", u"hottextcolor=\"red\"", false, ControlState::Hot, 128,
         {{0xFF000000, 255}, {0xFFFF0000, 128}}},
        {"hot fade at 0: the normal colour only", u"hottextcolor=\"red\"", false, ControlState::Normal, 0,
         {{0xFF000000, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Label label;
        label.ApplyAttributeList(c.attributes);
        label.SetText(u"Text");
        label.SetPos(Rect(0, 0, 100, 20));
        // For a disabled case the state column is not used.
        if (c.disabled) label.SetEnabled(false);
        else label.SetState(c.state);
        // Setting the alpha by hand puts the fade at a known step, such as 128 for half way,
        // without running a timer.
        label.SetHotAlpha(c.hot_alpha);
        // The cases share one context, so the draws of the previous case have to go before the
        // count is compared.
        context_.texts.clear();
        label.PaintWithAlpha(&context_, Rect(0, 0, 300, 100));
        // This has to stop the test on a mismatch, since the loop below indexes both lists by the
        // same count.
        ASSERT_EQ(context_.texts.size(), c.draws.size());
        for (size_t i = 0; i < c.draws.size(); ++i) {
            EXPECT_EQ(context_.texts[i].argb, c.draws[i].first);
            EXPECT_EQ(context_.texts[i].alpha, c.draws[i].second);
        }
    }
}

TEST_F(LabelTest, NothingShownWithoutText) {
    Label empty;
    Label unknown_id;
    unknown_id.SetTextId(u"NO_SUCH_STRING");
    // A label whose id has no string must behave as one without text: zero width and nothing
    // drawn.
    for (Label* label : {&empty, &unknown_id}) {
        label->SetPos(Rect(0, 0, 100, 20));
        label->PaintWithAlpha(&context_, Rect(0, 0, 300, 100));
        EXPECT_EQ(label->EstimateSize(Size{300, 100}).cx, 0);
    }
    EXPECT_TRUE(context_.texts.empty());
}

TEST_F(LabelTest, PaddingMovesTheTextAndAddsToTheSize) {
    Label label;
    label.SetText(u"Text");
    const Size plain = label.EstimateSize(Size{300, 100});
    Label padded;
    padded.SetText(u"Text");
    // The padding is given as left, top, right, bottom, so the width grows by 10 + 6 = 16 and the
    // height by 4 + 2 = 6.
    padded.SetAttribute(u"textpadding", u"10,4,6,2");
    const Size size = padded.EstimateSize(Size{300, 100});
    EXPECT_EQ(size.cx, plain.cx + 16);
    EXPECT_EQ(size.cy, plain.cy + 6);
    padded.SetPos(Rect(20, 10, 120, 40));
    padded.PaintWithAlpha(&context_, Rect(0, 0, 300, 100));
    ASSERT_EQ(context_.texts.size(), 1u);
    // The text box is the position less the padding: 20 + 10 = 30, 10 + 4 = 14, 120 - 6 = 114 and
    // 40 - 2 = 38.
    EXPECT_EQ(context_.texts[0].rect, Rect(30, 14, 114, 38));
}

TEST_F(LabelTest, BadTextsMeasureAndDraw) {
    std::u16string huge(1 << 19, u'x');  // 1 MiB of UTF-16
    // The second text needs its explicit length of 3, or it would end at the zero inside it. The
    // last two hold halves of a surrogate pair without their partner, which is not valid UTF-16.
    const std::u16string odd[] = {huge, std::u16string(u"a\0b", 3), std::u16string(1, char16_t(0xD800)),
                                  std::u16string(1, char16_t(0xDC00)) + u"z"};
    for (const std::u16string& text : odd) {
        // Single-line and wrapped text are both tried. Apart from a width that is not negative,
        // the calls just have to come to an end.
        for (bool single : {true, false}) {
            Label label;
            label.SetSingleLine(single);
            label.SetText(text);
            label.SetPos(Rect(0, 0, 200, 40));
            const Size size = label.EstimateSize(Size{200, 100});
            EXPECT_GE(size.cx, 0);
            label.PaintWithAlpha(&context_, Rect(0, 0, 300, 100));
        }
    }
}

// Pango adds a line up in int units of 1/1024 px: past about two million pixels the sum wraps
// around. A label measures only what a screen can show of its text: an auto-width label of
// 200,000 "W" measures at least a screen wide and at least as wide as one of 2,000, and stays
// below the width where the sum would wrap.
TEST_F(LabelTest, HugeWidthsSaturateInsteadOfWrapping) {
    Label short_label;
    short_label.SetText(std::u16string(2000, u'W'));
    const int64_t short_width = short_label.EstimateSize(Size{100, 100}).cx;
    // The short text must itself be wide, or being at least as wide would say little about the
    // long one.
    ASSERT_GT(short_width, 2000);
    Label long_label;
    long_label.SetText(std::u16string(200000, u'W'));
    const int64_t long_width = long_label.EstimateSize(Size{100, 100}).cx;
    EXPECT_GE(long_width, std::max<int64_t>(short_width, kShownScreenSide));
    // The limit is 2147483647 / 1024, which is 2097151 whole pixels.
    EXPECT_LT(long_width, INT32_MAX / 1024);
}

// Text paddings at the 32-bit limits (a damaged skin): the text box saturates instead of
// overflowing (the sanitizer build reports an overflow), for labels and check boxes alike.
TEST_F(LabelTest, TextPaddingsAtTheLimitsSaturate) {
    const char16_t* paddings[] = {u"2147483647,2147483647,2147483647,2147483647",
                                  u"-2147483648,-2147483648,-2147483648,-2147483648", u"0,2147483647,-2147483648,5"};
    for (const char16_t* padding : paddings) {
        Label label;
        CheckBox check;
        // Both pointers are cast to the base class because a braced list needs a single element
        // type.
        for (Control* control : {static_cast<Control*>(&label), static_cast<Control*>(&check)}) {
            control->SetAttribute(u"text", u"padded");
            control->SetAttribute(u"textpadding", padding);
            // This box is 2147483700 wide, already more than the 2147483647 an int32 can hold,
            // before any padding is taken off.
            control->SetPos(Rect(-100, -100, 2147483600, 2147483600));
            control->EstimateSize(Size{200, 100});
            control->PaintWithAlpha(&context_, Rect(0, 0, 300, 100));
        }
    }
}

// A label in a window draws its text from what measuring it kept: after the window's context has
// measured a few thousand other texts, a repaint shapes nothing again and draws the same pixels.
TEST_F(LabelTest, ALabelInAWindowDrawsTheRunItMeasured) {
    // The label and the filler texts below use this same named font, so they differ in nothing but
    // their words.
    SkinRegistry::AddFont(u"plain", u"system", 13, false, false, false, false);
    test::TestWindow window;
    const platform::WindowHandle h = window.Make();
    ASSERT_TRUE(h);
    auto* root = new VBox();
    root->SetBkColor(u"blue");  // each paint starts afresh
    auto* label = new Label();
    label->SetFont(u"plain");
    label->SetText(u"Row 4321 title");
    root->Add(label);
    window.SetRoot(root);
    // Running the queue until it is idle lets the first layout and paint happen before anything is
    // compared.
    fake_.RunUntilIdle();
    // The pixel access and the run counter belong to the concrete context, hence the cast; a
    // different context stops the test.
    auto* context = dynamic_cast<RenderContext_GdiPlus*>(window.GetRenderContext());
    ASSERT_TRUE(context);
    const auto bits = [context] {
        // The pixels are copied, four bytes each, since the next paint overwrites the context's
        // own buffer.
        return std::vector<uint8_t>(context->GetBits(), context->GetBits() + context->GetWidth() * context->GetHeight() * 4);
    };
    const auto repaint = [&] {
        // A null rectangle invalidates the whole window, and the paint itself happens when the
        // queue runs.
        platform::InvalidateRect(h, nullptr, false);
        fake_.RunUntilIdle();
    };
    repaint();
    const std::vector<uint8_t> first = bits();
    repaint();
    // Two paints in a row must already agree, or the comparison after the filler texts would prove
    // nothing.
    ASSERT_EQ(bits(), first);
    ASSERT_GT(label->GetPos().GetWidth(), 0);
    // The letter follows i % 26 and the number of x's i / 26 + 1, so no text repeats: 0 gives
    // "filler ax" and 26 gives "filler axx".
    for (int i = 0; i < 2100; ++i) {
        context->MeasureText(u"filler " + std::u16string(1, u'a' + i % 26) + std::u16string(i / 26 + 1, u'x'), u"plain",
                             DT_SINGLELINE, 0);
    }
    // The count is taken after the fillers, so any increase comes from the repaint alone.
    const size_t shaped = context->GetPiecedRunCount();
    repaint();
    EXPECT_EQ(context->GetPiecedRunCount(), shaped);
    EXPECT_EQ(bits(), first);
    // A new text is measured and drawn anew.
    label->SetText(u"Row 4322 title");
    fake_.RunUntilIdle();
    // The new text costs exactly one more run: measuring makes it and drawing uses it again.
    EXPECT_EQ(context->GetPiecedRunCount(), shaped + 1);
    EXPECT_NE(bits(), first);
}

}  // namespace
}  // namespace ui
