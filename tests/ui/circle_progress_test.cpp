/*
 * Checks a ring-shaped progress control by painting it into a 100 x 100 bitmap and sampling single
 * pixels. The fixture fills the skin with three named colours and writes two small green images,
 * which the tests then name in attribute strings. Tests configure a control, call Paint and read
 * the result through At and the colour checks built on it, so a sample means nothing before a
 * Paint. The bitmap lasts for the whole test and holds only the control painted last.
 */
#include "ui/circle_progress.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/fake/fake_backend.h"
#include "tests/support/test_env.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dpi_scale.h"
#include "ui/render_context_gdiplus.h"
#include "ui/skin_registry.h"
#include "ui/timer_queue.h"

namespace ui {
namespace {

using test::Wide;

struct Rgb {
    int r, g, b, a;
};

class CircleProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The scale, the registry and the timer queue are shared by the whole process, so state
        // left by an earlier test has to go before Startup and the colours put in this test's own.
        DpiScale::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::Startup(Wide(dir_.str() + "/"), nullptr, u"", u"lang");
        SkinRegistry::AddTextColor(u"red", 0xFFFF0000);
        SkinRegistry::AddTextColor(u"blue", 0xFF0000FF);
        SkinRegistry::AddTextColor(u"grey", 0xFF808080);
        ASSERT_TRUE(test::WritePng((dir_ / "dot.png").string(), 10, 6, 0xFF00FF00));
        ASSERT_TRUE(test::WritePng((dir_ / "dot2.png").string(), 10, 6, 0xFF00FF00));
        context_.Resize(100, 100);
    }
    void TearDown() override { TimerQueue::GetInstance().ResetForTesting(); }

    void Paint(CircleProgress& c, const char* png = nullptr) {
        c.SetPos(Rect(0, 0, 100, 100));
        context_.Clear();
        c.PaintWithAlpha(&context_, Rect(0, 0, 100, 100));
        if (png) {
            const std::string dir = std::getenv("KESTO_TEST_PNG_DIR") ? std::getenv("KESTO_TEST_PNG_DIR") : "";
            if (!dir.empty()) {
                cairo_surface_flush(context_.GetDC()->surface());
                cairo_surface_write_to_png(context_.GetDC()->surface(), (dir + "/" + png).c_str());
            }
        }
    }
    Rgb At(int x, int y) {
        // Four bytes a pixel in blue, green, red, alpha order, with no padding between rows: in
        // the 100-wide bitmap, (52, 4) starts at byte (4 * 100 + 52) * 4 = 1808.
        const uint8_t* p = context_.GetBits() + (y * context_.GetWidth() + x) * 4;
        return Rgb{p[2], p[1], p[0], p[3]};
    }
    bool Red(int x, int y) {
        const Rgb c = At(x, y);
        return c.r > 200 && c.g < 60 && c.b < 60;
    }
    bool Green(int x, int y) {
        const Rgb c = At(x, y);
        return c.g > 200 && c.r < 60 && c.b < 60;
    }
    bool Empty(int x, int y) { return At(x, y).a == 0; }

    // Members are destroyed in reverse order, so the bitmap and the temporary directory go before
    // the fake backend does.
    platform::ScopedFakeBackend fake_;
    kesto::test::TempDir dir_;
    RenderContext_GdiPlus context_;
};

TEST_F(CircleProgressTest, HalfRingFromTheTopEitherWay) {
    // A ring of width 6 and radius 46 about (50.5, 50.5): its pen crosses x = 4 and 96.
    for (bool clockwise : {true, false}) {
        SCOPED_TRACE(clockwise);
        CircleProgress c;
        c.ApplyAttributeList(u"circlewidth=\"6\" fgcolor=\"red\" value=\"50\"");
        c.SetClockwise(clockwise);
        Paint(c, clockwise ? "circle_cw.png" : "circle_ccw.png");
        const int filled_x = clockwise ? 96 : 4;
        const int empty_x = clockwise ? 4 : 96;
        EXPECT_TRUE(Red(filled_x, 50));
        EXPECT_TRUE(Red(clockwise ? 52 : 48, 4));   // starts at the top
        EXPECT_TRUE(Red(clockwise ? 52 : 48, 96));  // ends at the bottom
        EXPECT_TRUE(Empty(clockwise ? 47 : 53, 96));
        EXPECT_TRUE(Empty(empty_x, 50));
        // (30, 8) is about 46.5 from the centre and so lies on the ring: it is empty because the
        // sweep goes the other way, not because the ring misses it.
        EXPECT_TRUE(Empty(clockwise ? 30 : 70, 8));
        EXPECT_TRUE(Empty(50, 50));
    }
    CircleProgress flat;
    flat.ApplyAttributeList(u"circular=\"false\" circlewidth=\"6\" fgcolor=\"red\" value=\"50\"");
    Paint(flat);
    EXPECT_TRUE(Empty(96, 50));
}

TEST_F(CircleProgressTest, BackgroundRingAndGradient) {
    CircleProgress c;
    // The name grey carries a leading space and must still resolve, which the 0x80 background
    // below shows.
    c.ApplyAttributeList(u"circlewidth=\"6\" bgcolor=\" grey\" fgcolor=\"red\" gradientcolor=\"blue\" value=\"50\"");
    Paint(c, "circle_gradient.png");
    const Rgb start = At(52, 4);
    const Rgb middle = At(96, 50);
    const Rgb end = At(52, 96);
    EXPECT_GT(start.r, 200);
    EXPECT_LT(start.b, 50);
    // The right edge is half way along the 50% sweep, so red and blue are mixed equally: 255 / 2
    // is about 128 in each channel.
    EXPECT_NEAR(middle.r, 128, 12);
    EXPECT_NEAR(middle.b, 128, 12);
    EXPECT_LT(end.r, 50);
    EXPECT_GT(end.b, 200);
    const Rgb background = At(4, 50);
    EXPECT_EQ(background.r, 0x80);
    EXPECT_EQ(background.g, 0x80);
}

TEST_F(CircleProgressTest, IndicatorRidesTheRing) {
    CircleProgress c;
    c.ApplyAttributeList(u"circlewidth=\"4\" fgcolor=\"red\" indicator=\"dot.png\" value=\"25\"");
    ASSERT_TRUE(c.HasIndicatorImage());
    Paint(c, "circle_indicator.png");
    // Turned 90 degrees with the sweep: at the right of the ring, not at the top.
    bool right = false;
    for (int x = 85; x < 100; ++x) right = right || Green(x, 50);
    EXPECT_TRUE(right);
    for (int y = 0; y < 15; ++y) EXPECT_FALSE(Green(50, y)) << y;
}

TEST_F(CircleProgressTest, MissingIndicatorAndReleasedImages) {
    CircleProgress missing;
    missing.ApplyAttributeList(u"circlewidth=\"6\" fgcolor=\"red\" value=\"50\" indicator=\"none.png\"");
    EXPECT_FALSE(missing.HasIndicatorImage());
    Paint(missing);
    EXPECT_TRUE(Red(96, 50));  // the circle width inset

    CircleProgress c;
    c.SetIndicator(u"dot.png");
    ASSERT_TRUE(c.HasIndicatorImage());
    c.ClearImageCache();
    EXPECT_FALSE(c.HasIndicatorImage());
    // dot.png is still on disk, yet naming the same image again does not reload it. A different
    // name does, even though its pixels are identical.
    c.SetIndicator(u"dot.png");
    EXPECT_FALSE(c.HasIndicatorImage());
    c.SetIndicator(u"dot2.png");
    EXPECT_TRUE(c.HasIndicatorImage());
}

TEST_F(CircleProgressTest, BadValuesDrawNoMatterWhat) {
    const char16_t* lists[] = {
        u"min=\"10\" max=\"0\" value=\"5\" circlewidth=\"6\" fgcolor=\"red\"",
        u"value=\"-100\" circlewidth=\"300\" fgcolor=\"red\"",
        u"value=\"nan\" circlewidth=\"-4\" gradientcolor=\"unknown\"",
        u"max=\"-2147483648\" min=\"2147483647\" circlewidth=\"2147483647\"",
    };
    for (const char16_t* list : lists) {
        CircleProgress c;
        c.ApplyAttributeList(list);
        Paint(c);
        // Both checks can hold only if the minimum is no greater than the maximum, so min=10 with
        // max=0 must have been reconciled by now.
        EXPECT_GE(c.GetValue(), c.GetMinValue());
        EXPECT_LE(c.GetValue(), c.GetMaxValue());
    }
}

}  // namespace
}  // namespace ui
