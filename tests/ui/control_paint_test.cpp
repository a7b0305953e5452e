/*
 * Paints controls into a 200 x 150 off-screen bitmap on the fake platform backend and checks the
 * pixels, paint counts and image state that result; the last tests cover the shadow and the child
 * box. The fixture starts the skin registry on a temporary directory with three flat pictures and
 * takes the render context from it. A test places a control, paints it with PaintAll and reads
 * colours back with Pixel. The context keeps its pixels between paints, so tests call Clear where
 * an earlier paint would disturb the next check.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"
#include "ui/box.h"
#include "ui/child_box.h"
#include "ui/dpi_scale.h"
#include "ui/render_context.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"
#include "ui/window.h"

namespace ui {
namespace {

using test::Wide;

// Counts Paint calls.
class Counted : public Box {
public:
    void Paint(IRenderContext* context, const Rect& dirty) override {
        ++paints;
        Box::Paint(context, dirty);
    }
    int paints = 0;
};

// A minimal two-frame GIF (1 x 1, red then blue, `delay` hundredths each).
std::string TwoFrameGif(int delay) {
    std::string g = "GIF89a";
    // The explicit lengths matter: these pieces hold zero bytes, and without a length the string
    // would end at the first one.
    g += std::string("\x01\x00\x01\x00\x80\x00\x00", 7);
    g += std::string("\xFF\x00\x00\x00\x00\xFF", 6);
    g += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int i = 0; i < 2; ++i) {
        g += std::string("\x21\xF9\x04\x00", 4);
        g += static_cast<char>(delay & 0xFF);
        g += static_cast<char>(delay >> 8);
        g += std::string("\x00\x00", 2);
        g += std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        // Three 3-bit codes packed from the low bit up: frame 0 gives 4 + 0 + 320 = 0x144, written
        // as 44 01, and frame 1 gives 4 + 8 + 320 = 0x14C, written as 4C 01.
        const int bits = 4 | (i << 3) | (5 << 6);  // clear, pixel i, end
        g += std::string("\x02\x02", 2);
        g += static_cast<char>(bits & 0xFF);
        g += static_cast<char>(bits >> 8);
        g += '\0';
    }
    g += '\x3B';
    return g;
}

class ControlPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Scale, registry and timers are process-wide, so leftovers of an earlier test must go
        // before Startup fills the registry again.
        DpiScale::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::Startup(Wide(dir_.str() + "/"), nullptr, u"", u"lang");
        SkinRegistry::AddTextColor(u"red", 0xFFFF0000);
        SkinRegistry::AddTextColor(u"blue", 0xFF0000FF);
        SkinRegistry::AddTextColor(u"halfred", 0x80FF0000);
        // Each picture is one flat opaque colour, so a pixel tells which file it came from.
        ASSERT_TRUE(test::WritePng((dir_ / "white.png").string(), 10, 10, 0xFFFFFFFF));
        ASSERT_TRUE(test::WritePng((dir_ / "red.png").string(), 10, 10, 0xFFFF0000));
        ASSERT_TRUE(test::WritePng((dir_ / "blue.png").string(), 10, 10, 0xFF0000FF));
        context_ = SkinRegistry::CreateRenderContext();
        context_->Resize(200, 150);
        context_->Clear();
    }
    void TearDown() override {
        // The context came from the registry, so it is released before the registry is reset.
        context_.reset();
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
    }
    // BGRA of a pixel (premultiplied).
    uint32_t Pixel(int x, int y) {
        // Four bytes a pixel, rows without padding. Nothing checks the range: x must stay below
        // 200 and y below 150.
        const uint8_t* p = context_->GetBits() + (y * context_->GetWidth() + x) * 4;
        // In memory the bytes are B, G, R, A; with p[3] on top the result reads 0xAARRGGBB, like
        // the expected values.
        return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    // Goes through PaintWithAlpha rather than Paint, so alpha and cache handling are part of what
    // is tested.
    void PaintAll(Control& c, Rect dirty = Rect(0, 0, 200, 150)) { c.PaintWithAlpha(context_.get(), dirty); }

    platform::ScopedFakeBackend fake_;
    kesto::test::TempDir dir_;
    std::unique_ptr<IRenderContext> context_;
};

TEST_F(ControlPaintTest, AlphaZeroPaintsNothingChildrenIncluded) {
    test::HostWindow window;
    auto* box = new Box();
    window.SetRoot(box);
    box->SetBkColor(u"red");
    auto* child = new Control();
    box->Add(child);
    child->SetBkColor(u"blue");
    box->SetPos(Rect(0, 0, 50, 50));
    child->SetPos(Rect(10, 10, 20, 20));
    box->SetAlpha(0);
    PaintAll(*box);
    EXPECT_EQ(Pixel(5, 5), 0u);
    EXPECT_EQ(Pixel(15, 15), 0u);
    // The same tree at full alpha shows both colours, which proves that the zeros above came from
    // the alpha.
    box->SetAlpha(255);
    PaintAll(*box);
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(Pixel(15, 15), 0xFF0000FFu);
}

TEST_F(ControlPaintTest, TranslucentBackgroundFillsTheWholePosition) {
    Control c;
    c.SetPos(Rect(0, 0, 10, 10));
    c.SetBkColor(u"halfred");
    // Pixel (8, 8) is in the control but outside this dirty rectangle. A translucent fill reaches
    // it all the same, while the opaque fill below stops at the dirty edge. Red premultiplied is
    // 255 x 128 / 255 = 128, hence 0x80800000.
    PaintAll(c, Rect(0, 0, 5, 5));
    EXPECT_EQ(Pixel(8, 8), 0x80800000u);  // the colour's own alpha, premultiplied
    context_->Clear();
    c.SetBkColor(u"red");
    PaintAll(c, Rect(0, 0, 5, 5));
    EXPECT_EQ(Pixel(8, 8), 0u);
    EXPECT_EQ(Pixel(2, 2), 0xFFFF0000u);
}

TEST_F(ControlPaintTest, Borders) {
    Control uniform;
    uniform.SetPos(Rect(0, 0, 10, 10));
    uniform.SetBorderColor(u"red");
    uniform.SetBorderSize(3);
    PaintAll(uniform);
    for (int i = 0; i < 10; ++i) {
        // A width of 3 on a 10-pixel side covers 0 to 2 and 7 to 9. Row and column 5 lie clear of
        // the borders running along them, so only the two crossing bands count.
        const bool band = i <= 2 || i >= 7;
        EXPECT_EQ(Pixel(i, 5) != 0, band) << "column " << i;
        EXPECT_EQ(Pixel(5, i) != 0, band) << "row " << i;
    }

    context_->Clear();
    Control sides;
    sides.SetPos(Rect(20, 0, 30, 10));
    sides.SetBorderColor(u"blue");
    // Columns 20 to 29 get column 20 as the left border and 27 to 29 as the right one. Only the
    // wide band reaches the last row.
    sides.SetAttribute(u"leftbordersize", u"1");
    sides.SetAttribute(u"rightbordersize", u"3");
    PaintAll(sides);
    EXPECT_NE(Pixel(20, 0), 0u);
    EXPECT_NE(Pixel(20, 8), 0u);
    EXPECT_EQ(Pixel(20, 9), 0u);  // a 1-pixel line ends one short
    EXPECT_EQ(Pixel(26, 5), 0u);
    for (int x = 27; x < 30; ++x) EXPECT_NE(Pixel(x, 9), 0u) << x;
    EXPECT_EQ(Pixel(23, 5), 0u);
}

TEST_F(ControlPaintTest, ImageDestinationIsRelativeToThePosition) {
    Control c;
    c.SetPos(Rect(100, 50, 150, 100));
    // dest counts from the control's corner, so 100 + 10 and 50 + 10 make (110, 60) the first
    // pixel. Right and bottom are exclusive: (119, 69) is the last.
    c.SetBkImage(u"file='red.png' dest='10,10,20,20'");
    PaintAll(c);
    EXPECT_EQ(Pixel(110, 60), 0xFFFF0000u);
    EXPECT_EQ(Pixel(119, 69), 0xFFFF0000u);
    EXPECT_EQ(Pixel(120, 70), 0u);
    EXPECT_EQ(Pixel(109, 59), 0u);
}

TEST_F(ControlPaintTest, HotFadeBlends) {
    // One file for both looks: drawn once with the blended fade.
    Control same;
    same.SetPos(Rect(0, 0, 10, 10));
    same.SetAttribute(u"normalimage", u"file='white.png' fade='100'");
    same.SetAttribute(u"hotimage", u"file='white.png' fade='200'");
    same.SetHotAlpha(128);
    PaintAll(same);
    // About 49.8 + 100.4 = 150.2, cut to 150. The picture is opaque, so the pixel's alpha is the
    // fade itself.
    const int expected = static_cast<int>((1 - 128 / 255.0) * 100 + (128 / 255.0) * 200);  // 150
    EXPECT_NEAR(static_cast<int>(Pixel(5, 5) >> 24), expected, 1);

    // Two files: the normal one, then the hot one at hot fade x a / 255.
    context_->Clear();
    Control two;
    two.SetPos(Rect(0, 0, 10, 10));
    two.SetAttribute(u"normalimage", u"red.png");
    two.SetAttribute(u"hotimage", u"blue.png");
    two.SetHotAlpha(128);
    PaintAll(two);
    const uint32_t p = Pixel(5, 5);
    EXPECT_EQ(p >> 24, 255u);
    // Blue at 128 / 255 over opaque red leaves 127 of red; the tolerance allows for rounding.
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 127, 2);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 128, 2);

    // Pushed without a pushed image: the hot image at full opacity.
    context_->Clear();
    Control pushed;
    pushed.SetPos(Rect(0, 0, 10, 10));
    pushed.SetAttribute(u"normalimage", u"red.png");
    pushed.SetAttribute(u"hotimage", u"file='blue.png' fade='100'");
    pushed.SetState(ControlState::Pushed);
    PaintAll(pushed);
    EXPECT_EQ(Pixel(5, 5), 0xFF0000FFu);
}

TEST_F(ControlPaintTest, RoundedControlClipsItsCorners) {
    Control c;
    c.SetPos(Rect(0, 0, 40, 40));
    c.SetBkColor(u"red");
    c.SetAttribute(u"borderround", u"16,16");
    PaintAll(c);
    EXPECT_EQ(Pixel(0, 0), 0u);
    EXPECT_EQ(Pixel(39, 39), 0u);
    EXPECT_EQ(Pixel(20, 20), 0xFFFF0000u);
    EXPECT_EQ(Pixel(20, 0), 0xFFFF0000u);
}

TEST_F(ControlPaintTest, CachedAndTranslucentPainting) {
    Counted cached;
    cached.SetPos(Rect(0, 0, 20, 20));
    cached.SetBkColor(u"red");
    cached.SetAttribute(u"cache", u"true");
    PaintAll(cached);
    // Served from the cache, so the count stays at 1 until the cache is marked stale.
    PaintAll(cached);
    EXPECT_EQ(cached.paints, 1);
    EXPECT_EQ(Pixel(5, 5), 0xFFFF0000u);
    cached.SetCacheStale(true);
    PaintAll(cached);
    EXPECT_EQ(cached.paints, 2);

    // Translucent: a fresh cache every paint; the children are not faded.
    test::HostWindow window;
    auto* faded = new Counted();
    window.SetRoot(faded);
    faded->SetBkColor(u"red");
    auto* child = new Control();
    faded->Add(child);
    child->SetBkColor(u"blue");
    faded->SetPos(Rect(0, 0, 40, 40));
    child->SetPos(Rect(20, 20, 30, 30));
    faded->SetAlpha(128);
    context_->Clear();
    PaintAll(*faded);
    PaintAll(*faded);
    EXPECT_EQ(faded->paints, 2);
    EXPECT_EQ(faded->GetCacheRenderContext(), nullptr);
    EXPECT_EQ(Pixel(25, 25), 0xFF0000FFu);
    // Nothing clears the context between the two paints, so the exact alpha depends on how the
    // second lands on the first. A range is enough to show that the background was faded and the
    // child was not.
    EXPECT_LT(Pixel(5, 5) >> 24, 255u);
    EXPECT_GT(Pixel(5, 5) >> 24, 0u);
}

TEST_F(ControlPaintTest, GifPlayCounts) {
    const std::string gif = TwoFrameGif(10);  // 100 ms a frame
    FILE* f = fopen((dir_ / "two.gif").string().c_str(), "wb");
    fwrite(gif.data(), 1, gif.size(), f);
    fclose(f);
    struct Case {
        int playcount;
        bool playing_after;
        int frame_after;
    };
    // Two rounds of two 100 ms frames take 400 ms, well within the 2000 ms the clock moves, so
    // playcount 2 stops on the last frame, 1. With 0 it stays on frame 0. With -1 it is still
    // running, and a frame_after of -1 leaves the frame unchecked.
    for (const Case& c : {Case{2, false, 1}, Case{0, false, 0}, Case{-1, true, -1}}) {
        SCOPED_TRACE(c.playcount);
        Control control;
        control.SetPos(Rect(0, 0, 10, 10));
        control.SetBkImage(u"file='two.gif' playcount='" + Wide(std::to_string(c.playcount)) + u"'");
        PaintAll(control);
        ImageSpec& bk = control.GetBkImageSpec();
        ASSERT_NE(bk.picture, nullptr);
        ASSERT_EQ(bk.picture->frames.size(), 2u);
        if (c.playcount != 0) {
            EXPECT_TRUE(bk.playing);
        }
        fake_.AdvanceClock(2000);
        EXPECT_EQ(bk.playing, c.playing_after);
        if (c.frame_after >= 0) {
            EXPECT_EQ(bk.current_frame, c.frame_after);
        }
        if (c.playcount == 2) {
            EXPECT_EQ(bk.completed_loops, 2);
        }
        control.SetVisible(false);  // hiding stops it
        EXPECT_FALSE(bk.playing);
    }
}

TEST_F(ControlPaintTest, PictureThatFailsToLoadIsForgotten) {
    Control c;
    c.SetPos(Rect(0, 0, 10, 10));
    c.SetBkImage(u"missing.png");
    PaintAll(c);
    // A failed load wipes the file name, so the second paint has nothing left to load.
    EXPECT_EQ(c.GetBkImageSpec().file, u"");
    EXPECT_EQ(c.GetBkImage(), u"");
    PaintAll(c);
    EXPECT_EQ(Pixel(5, 5), 0u);
}

TEST_F(ControlPaintTest, ManyChildrenPaintOnlyWhereTheDirtyRectReaches) {
    test::HostWindow window;
    auto* column = new VBox();
    window.SetRoot(column);
    std::vector<Counted*> rows;
    for (int i = 0; i < 100; ++i) {
        auto* row = new Counted();
        row->SetFixedHeight(10);
        row->SetBkColor(u"red");
        column->Add(row);
        rows.push_back(row);
    }
    // Placing the column lays out its rows: row i covers 10i to 10i + 10. The dirty band 305 to
    // 315 thus touches row 30 (300 to 310) and row 31 (310 to 320).
    column->SetPos(Rect(0, 0, 50, 1000));
    // Reading also zeroes the counters, so each call reports only the paints since the one before.
    auto painted = [&rows] {
        std::vector<int> out;
        for (int i = 0; i < 100; ++i) {
            if (rows[i]->paints) out.push_back(i);
            rows[i]->paints = 0;
        }
        return out;
    };
    PaintAll(*column, Rect(0, 305, 50, 315));
    EXPECT_EQ(painted(), (std::vector<int>{30, 31}));
    // A row moved out of order: every row is tested again.
    rows[90]->SetPos(Rect(0, 300, 50, 310));
    PaintAll(*column, Rect(0, 305, 50, 315));
    EXPECT_EQ(painted(), (std::vector<int>{30, 31, 90}));
    // A hidden row is skipped, a floating one makes the walk plain.
    rows[31]->SetVisible(false);
    rows[5]->SetFloat(true);
    rows[5]->SetPos(Rect(0, 308, 50, 309));
    PaintAll(*column, Rect(0, 305, 50, 315));
    EXPECT_EQ(painted(), (std::vector<int>{5, 30, 90}));
}

// ---- child box and shadow ------------------------------------------------------------------------------

class CountingShadowBox : public ShadowBox {
public:
    void PaintBkImage(IRenderContext* context) override {
        ++draws;
        ShadowBox::PaintBkImage(context);
    }
    int draws = 0;
};

TEST_F(ControlPaintTest, ShadowBandPaintsOnlyForDirtyRectsReachingIt) {
    CountingShadowBox box;
    box.GetLayout()->SetPadding(Rect(14, 14, 14, 14), false);
    box.SetPos(Rect(0, 0, 100, 100));
    // With a padding of 14 the inner area runs from 14 to 86. A dirty rectangle from 20 to 40
    // stays inside it; the next one starts at 5 and crosses the left band.
    box.Paint(context_.get(), Rect(20, 20, 40, 40));
    EXPECT_EQ(box.draws, 0);
    box.Paint(context_.get(), Rect(5, 20, 40, 40));
    EXPECT_EQ(box.draws, 1);
}

TEST_F(ControlPaintTest, ShadowWrapsTheRoot) {
    Shadow shadow;
    auto* root = new Box();
    root->SetFixedWidth(400);
    root->SetFixedHeight(300);
    std::unique_ptr<Control> wrapped(shadow.AttachShadow(root));
    ASSERT_NE(wrapped.get(), root);
    // The wrapper adds the padding on both sides: 400 + 14 + 14 and 300 + 14 + 14.
    EXPECT_EQ(wrapped->GetFixedWidth(), 428);
    EXPECT_EQ(wrapped->GetFixedHeight(), 328);
    EXPECT_EQ(root->GetBorderRound(), (Size{3, 3}));
    ShadowBox* box = shadow.GetShadowBox();
    EXPECT_EQ(box->GetLayout()->GetPadding(), Rect(14, 14, 14, 14));
    EXPECT_EQ(box->GetBkImage(), Shadow::kDefaultImage);

    shadow.MaximizedOrRestored(true);
    EXPECT_EQ(box->GetLayout()->GetPadding(), Rect());
    EXPECT_EQ(shadow.GetShadowCorner(), Rect());
    EXPECT_EQ(root->GetBorderRound(), (Size{0, 0}));
    shadow.MaximizedOrRestored(false);
    EXPECT_EQ(box->GetLayout()->GetPadding(), Rect(14, 14, 14, 14));
    EXPECT_EQ(root->GetBorderRound(), (Size{3, 3}));

    Shadow off;
    off.SetShadowAttached(false);
    Box plain;
    // With the shadow off the control comes back unwrapped, so a stack object can be passed here.
    EXPECT_EQ(off.AttachShadow(&plain), &plain);
    off.MaximizedOrRestored(true);  // nothing to do
}

TEST_F(ControlPaintTest, ChildBoxWithoutABuildableFileStaysEmpty) {
    test::HostWindow window;
    auto* root = new Box();
    window.SetRoot(root);
    for (const char16_t* file : {u"missing.xml", u"", u"broken.xml"}) {
        auto* child = new ChildBox();
        // This child tells the outcomes apart: a named file that cannot be built empties the box,
        // an empty name leaves the child in place.
        child->Add(new Control());
        child->SetAttribute(u"xmlfile", file);
        root->Add(child);  // binds with init
        EXPECT_EQ(child->GetCount(), *file ? 0 : 1);
    }
    fake_.RunUntilIdle();
}

}  // namespace
}  // namespace ui
