// Texts of any length that a page, a store, a skin or a language file may hand to a label or a tip:
// only what their box can show is handed to pango, after whole clusters.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/window/paint.h"
#include "tests/ui/fake_toolkit_test.h"
#include "tests/ui/test_window.h"
#include "ui/box.h"
#include "ui/label.h"
#include "ui/render_context_gdiplus.h"
#include "ui/string_helper.h"

namespace ui {
namespace {

struct LongText {
    const char* what;
    std::u16string text;
    size_t most_shown;  // the most of it a box may hold
};

std::u16string Repeated(const std::u16string& piece, size_t units) {
    std::u16string out;
    out.reserve(units + piece.size());
    while (out.size() < units) out += piece;
    return out;
}

// The shapes that held the UI for seconds; the megabyte of "line\n" hung pango for good, so it
// comes last.
std::vector<LongText> LongTexts() {
    const std::u16string acutes(32767, u'\u0301');
    return {
        {"a megabyte of words", Repeated(u"word 名字 ", 1 << 20), kMostShownUnits},
        // The lines of a screen with two to spare, in the stock font.
        {"10,000 short lines", Repeated(u"ab\n", 30000), 3 * (kShownScreenSide / kStockLineHeight + 2)},
        {"a and 32,767 acute accents", u"a" + acutes, kLongestShownCluster + 1},
        {"a name, then a long run of marks", u"Name 名字 a" + acutes + u" and more", 9 + kLongestShownCluster + 1},
        {"a megabyte of \"line\\n\"", Repeated(u"line\n", 1 << 20), 5 * (kShownScreenSide / kStockLineHeight + 2)},
    };
}

class ShownTextTest : public test::FakeToolkitTest {
protected:
    void SetUp() override {
        FakeToolkitTest::SetUp();
        SkinRegistry::AddTextColor(u"white", 0xFFFFFFFF);
    }
};

// The desktop widget's name label (auto width up to 140, one line, "…"): arranging and painting
// it hands pango at most what a screen-wide line holds, and draws it as the beginning of the name.
TEST_F(ShownTextTest, ALabelLaysOutOnlyWhatItsBoxCanShow) {
    test::TestWindow window;
    const platform::WindowHandle h = window.Make();
    ASSERT_TRUE(h);
    auto* root = new VBox();
    root->SetBkColor(u"white");
    auto* row = new HBox();
    row->SetFixedHeight(24);
    auto* label = new Label();
    label->SetAttribute(u"maxwidth", u"140");
    label->SetAttribute(u"align", u"right vcenter");
    label->SetAttribute(u"endellipsis", u"true");
    row->Add(new Control());
    row->Add(label);
    root->Add(row);
    window.SetRoot(root);
    fake_.RunUntilIdle();
    for (const LongText& c : LongTexts()) {
        SCOPED_TRACE(c.what);
        const uint64_t before = RenderContext_GdiPlus::GetLaidOutUnits();
        label->SetText(c.text);
        fake_.RunUntilIdle();
        platform::InvalidateRect(h, nullptr, false);
        fake_.RunUntilIdle();
        const uint64_t laid_out = RenderContext_GdiPlus::GetLaidOutUnits() - before;
        EXPECT_GT(laid_out, 0u);
        // One measure a screen wide and one draw in the box, each of a cut text.
        EXPECT_LE(laid_out, 2 * c.most_shown);
        EXPECT_GT(label->GetPos().GetWidth(), 0);
        EXPECT_LE(label->GetPos().GetWidth(), 140);
        label->SetText(u"");
        fake_.RunUntilIdle();
    }
}

// A tip of a skin's or a language file's text: the window hands the backend (which lays it out)
// only what a tip can show, the beginning of the text.
TEST_F(ShownTextTest, ATipIsCutToWhatItCanShowBeforeItIsShown) {
    test::TestWindow window;
    const platform::WindowHandle h = window.Make();
    ASSERT_TRUE(h);
    auto* root = new HBox();
    auto* tool = new Control();
    tool->SetFixedWidth(100);
    root->Add(tool);
    root->Add(new Control());
    window.SetRoot(root);
    fake_.RunUntilIdle();
    int x = 50;
    for (const LongText& c : LongTexts()) {
        SCOPED_TRACE(c.what);
        tool->SetToolTipText(c.text);
        fake_.Move(h, {150, 50});
        fake_.Move(h, {x++, 50});
        fake_.AdvanceClock(600);
        const auto* record = fake_.window(h);
        ASSERT_TRUE(record->tooltip.has_value());
        const std::u16string& shown = record->tooltip->text;
        EXPECT_GT(shown.size(), 0u);
        EXPECT_LE(shown.size(), c.most_shown);
        EXPECT_EQ(shown, c.text.substr(0, shown.size()));
    }
}

// A window title from a skin, a language file or a page: the system lays out one line of it a
// screen wide at most.
TEST_F(ShownTextTest, AWindowTitleIsCutToALineAScreenWide) {
    test::TestWindow window;
    const platform::WindowHandle h = window.Make();
    ASSERT_TRUE(h);
    for (const LongText& c : LongTexts()) {
        SCOPED_TRACE(c.what);
        SetShownTitle(h, c.text);
        const std::u16string& shown = fake_.window(h)->title;
        EXPECT_GT(shown.size(), 0u);
        EXPECT_LE(shown.size(), std::min<size_t>(c.most_shown, 2 * (kShownScreenSide / 2 + 2)));
        EXPECT_EQ(shown, c.text.substr(0, shown.size()));
    }
}

// The cut itself: whole clusters, at most the lines a box holds with two to spare, and at most
// what those lines hold.
TEST(BoxedTextEnd, CutsAfterWholeClustersAndLines) {
    const std::u16string acutes(100, u'\u0301');
    struct Case {
        const char* what;
        std::u16string text;
        int32_t width, height, line;
        size_t end;
    };
    const Case cases[] = {
        {"a short text whole", u"Saved 已保存", 140, 24, 12, 9},
        {"lines: 24 / 12 + 2", u"a\nb\nc\nd\ne\nf", 140, 24, 12, 8},
        {"CR LF is one break", u"a\r\nb\r\nc\r\nd\r\ne", 140, 24, 12, 12},
        {"units: (12 / 2 + 2) x 2 lines", u"abcdefghijklmnopqrstuvwxyz", 12, 0, 12, 16},
        {"a run of marks after its base", u"xy a" + acutes, 140, 24, 12, 3 + kLongestShownCluster},
        {"never a split pair", u"abcdefghijklmno\U0001F600z", 12, 0, 12, 15},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BoxedTextEnd(c.text, c.width, c.height, c.line), c.end) << c.what;
    }
    // Unbounded boxes are a screen's, and never more than kMostShownUnits.
    EXPECT_EQ(BoxedTextEnd(std::u16string(1 << 20, u'x'), -1, -1, 12), kMostShownUnits);
    EXPECT_EQ(BoxedTextEnd(std::u16string(1 << 20, u'x'), -1, 0, 0), kMostShownUnits);
}

}  // namespace
}  // namespace ui
