/*
 * Checks how a progress bar turns range and value into a filled rectangle and pixels, and how a
 * slider turns mouse input back into a value. The progress tests set attributes, paint into a
 * memory context and then read the getters, because painting is what repairs a bad range or value.
 * The slider tests reuse that fixture and add a host window with a box and a slider; mouse
 * messages go in through the window and events come out of a log. Skin registry, timer queue and
 * DPI scale are process-wide and are reset before each test.
 */
#include "ui/progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "platform/fake/fake_backend.h"
#include "tests/support/test_env.h"
#include "tests/ui/controls_test_util.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dpi_scale.h"
#include "ui/skin_registry.h"
#include "ui/slider.h"
#include "ui/timer_queue.h"

namespace ui {
namespace {

using test::PointParam;
using test::Wide;

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        DpiScale::GetInstance().ResetForTesting();
        SkinRegistry::ResetForTesting();
        TimerQueue::GetInstance().ResetForTesting();
        SkinRegistry::Startup(Wide(dir_.str() + "/"), nullptr, u"", u"lang");
        SkinRegistry::AddTextColor(u"red", 0xFFFF0000);
        SkinRegistry::AddTextColor(u"white", 0xFFFFFFFF);
        ASSERT_TRUE(test::WritePng((dir_ / "blue.png").string(), 100, 10, 0xFF0000FF));
        ASSERT_TRUE(test::WritePng((dir_ / "thumb.png").string(), 10, 10, 0xFF00FF00));
        ASSERT_TRUE(WriteHalves((dir_ / "halves.png").string()));
        std::FILE* f = std::fopen((dir_ / "corrupt.png").string().c_str(), "wb");
        std::fputs("\x89PNG not really", f);
        std::fclose(f);
        context_.Resize(220, 40);
        context_.Clear();
    }
    void TearDown() override { TimerQueue::GetInstance().ResetForTesting(); }

    // 100 x 10: the left half red, the right half blue.
    static bool WriteHalves(const std::string& path) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 10);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 0, 0, 50, 10);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_rectangle(cr, 50, 0, 50, 10);
        cairo_fill(cr);
        cairo_destroy(cr);
        const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(s);
        return ok;
    }
    // Joins the bytes, stored as blue, green, red, alpha, into 0xAARRGGBB. There is no bounds
    // check; a pixel untouched since Clear reads as 0.
    uint32_t Pixel(int x, int y) {
        const uint8_t* p = context_.GetBits() + (y * context_.GetWidth() + x) * 4;
        return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
    }
    void Paint(Control& c) {
        context_.Clear();
        c.PaintWithAlpha(&context_, Rect(0, 0, 220, 40));
    }

    platform::ScopedFakeBackend fake_;
    kesto::test::TempDir dir_;
    test::RecordingContext context_;
};

TEST_F(ProgressTest, RangeRepairedWhenPainting) {
    // fill_right is (value - min) / (max - min) of the 200 px width: 25 in 0 to 100 gives 50.
    struct Case {
        const char16_t* attributes;
        int32_t min, max;
        double value;
        int32_t fill_right;
    };
    // An empty or reversed range gets max = min + 1, so 50 to 10 becomes 50 to 51 and the value 3
    // is raised to 50. At the top of int32 max cannot grow, so min goes down by one instead. Text
    // that is no number leaves the value set before it.
    const Case cases[] = {
        {u"min=\"0\" max=\"0\"", 0, 1, 0, 0},
        {u"value=\"150\"", 0, 100, 100, 200},
        {u"value=\"25\"", 0, 100, 25, 50},
        {u"min=\"50\" max=\"10\" value=\"3\"", 50, 51, 50, 0},
        {u"value=\"-5\"", 0, 100, 0, 0},
        {u"value=\"40\" value=\"abc\"", 0, 100, 40, 80},
        {u"value=\"40\" value=\"\"", 0, 100, 40, 80},
        {u"min=\"2147483647\" max=\"2147483647\"", 2147483646, 2147483647, 2147483646, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attributes, c.attributes + std::char_traits<char16_t>::length(c.attributes)));
        Progress p;
        p.ApplyAttributeList(c.attributes);
        p.SetAttribute(u"progresscolor", u" \tred");
        p.SetPos(Rect(0, 0, 200, 12));
        Paint(p);
        EXPECT_EQ(p.GetMinValue(), c.min);
        EXPECT_EQ(p.GetMaxValue(), c.max);
        EXPECT_EQ(p.GetValue(), c.value);
        EXPECT_EQ(p.GetProgressRect().right, c.fill_right);
        // The last filled pixel is fill_right - 1 and the first bare one fill_right; the two
        // guards skip the one that an empty or a full bar does not have.
        if (c.fill_right > 0) {
            EXPECT_EQ(Pixel(c.fill_right - 1, 5), 0xFFFF0000u);
        }
        if (c.fill_right < 200) {
            EXPECT_EQ(Pixel(c.fill_right, 5), 0u);
        }
    }
    Progress p;
    // NaN compares unequal to and unordered with everything, so a plain clamp could let it
    // through; it is read back before any paint, so SetValue itself must turn it away.
    p.SetValue(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(p.GetValue(), 0);
    p.SetValue(1e300);
    p.SetPos(Rect(0, 0, 200, 12));
    Paint(p);
    EXPECT_EQ(p.GetValue(), 100);
}

TEST_F(ProgressTest, ForePictureStretchedOrCut) {
    // Value 50 fills 50 of 100 px. Stretched, the picture shrinks to half and changes colour at x
    // = 25, between the probes at 10 and 40; the probe at 60 lies beyond the fill.
    for (bool stretch : {true, false}) {
        SCOPED_TRACE(stretch);
        Progress p;
        p.SetAttribute(u"progressimage", u"halves.png");
        p.SetAttribute(u"isstretchfore", stretch ? u"true" : u"false");
        p.SetValue(50);
        p.SetPos(Rect(0, 0, 100, 10));
        Paint(p);
        // Stretched, both halves fit into the 50 px; cut, only the red half shows.
        EXPECT_EQ(Pixel(10, 5), 0xFFFF0000u);
        EXPECT_EQ(Pixel(40, 5), stretch ? 0xFF0000FFu : 0xFFFF0000u);
        EXPECT_EQ(Pixel(60, 5), 0u);
    }
    for (const char16_t* bad : {u"missing.png", u"corrupt.png"}) {
        Progress p;
        p.SetProgressImage(bad);
        p.SetValue(50);
        p.SetPos(Rect(0, 0, 100, 10));
        Paint(p);
        EXPECT_EQ(Pixel(10, 5), 0u);
    }
    Progress vertical;
    // A vertical bar fills from the bottom: 25 percent of 40 px is 10, so the fill starts at y =
    // 30.
    vertical.ApplyAttributeList(u"hor=\"false\" progresscolor=\"red\" value=\"25\"");
    vertical.SetPos(Rect(0, 0, 10, 40));
    Paint(vertical);
    EXPECT_EQ(vertical.GetProgressRect(), Rect(0, 30, 10, 40));
    EXPECT_EQ(Pixel(5, 29), 0u);
    EXPECT_EQ(Pixel(5, 30), 0xFFFF0000u);
}

// The slider is 110 px long and its thumb 10, which leaves 100 px of travel: with the range 0 to
// 100, one pixel is one unit.
class SliderTest : public ProgressTest {
protected:
    void SetUp() override {
        ProgressTest::SetUp();
        window_ = std::make_unique<test::HostWindow>();
        root_ = new Box();
        window_->SetRoot(root_);
        root_->SetPos(Rect(0, 0, 800, 600));
        slider_ = new Slider();
        root_->Add(slider_);
        slider_->SetPos(Rect(100, 0, 210, 20));
        slider_->SetValue(50);
        log_.Watch(slider_, "s");
    }
    void TearDown() override {
        window_.reset();
        ProgressTest::TearDown();
    }
    void Mouse(uint32_t message, int x, int y, platform::WParam w = 0) {
        window_->HandleMessage(message, w, PointParam(x, y));
    }

    std::unique_ptr<test::HostWindow> window_;
    Box* root_ = nullptr;
    Slider* slider_ = nullptr;
    test::EventLog log_;
};

TEST_F(SliderTest, ThumbAndProgressGeometry) {
    EXPECT_EQ(slider_->GetProgressRect().right, 55);
    // The thumb is given in the window's coordinates and the progress rectangle in the slider's
    // own, hence the 100 taken off here. The fill ends at 55, under the middle of the thumb.
    const Rect thumb = slider_->GetThumbRect();
    EXPECT_EQ(thumb.left - 100, 50);
    EXPECT_EQ(thumb.right - 100, 60);
    EXPECT_EQ(thumb.top, 5);
    slider_->ApplyAttributeList(u"hor=\"false\"");
    slider_->SetPos(Rect(0, 100, 20, 210));
    EXPECT_EQ(slider_->GetThumbRect(), Rect(5, 150, 15, 160));
    EXPECT_EQ(slider_->GetProgressRect().top, 55);
}

TEST_F(SliderTest, DraggingPastTheEndsGivesTheEndsAndOneChange) {
    Mouse(platform::WM_LBUTTONDOWN, 155, 10);  // on the thumb
    Mouse(platform::WM_MOUSEMOVE, 500, 10, platform::MK_LBUTTON);
    EXPECT_EQ(slider_->GetValue(), 100);
    // The thumb's centre follows the mouse: 150 is 50 inside the slider, less half a thumb gives
    // 45. The value changes with each move, but ValueChange waits for the release.
    Mouse(platform::WM_MOUSEMOVE, 150, 10, platform::MK_LBUTTON);
    EXPECT_DOUBLE_EQ(slider_->GetValue(), 45.0 * 100 / 100);
    Mouse(platform::WM_MOUSEMOVE, -50, 10, platform::MK_LBUTTON);
    EXPECT_EQ(slider_->GetValue(), 0);
    EXPECT_TRUE(log_.Take().empty());
    Mouse(platform::WM_LBUTTONUP, -50, 10);
    EXPECT_EQ(slider_->GetValue(), 0);
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"s:ValueChange"}));
}

TEST_F(SliderTest, TrackClickMovesTheThumbOnRelease) {
    // A press beside the thumb starts no drag, so the move is ignored; the release at 185 sets 85
    // - 5 = 80.
    Mouse(platform::WM_LBUTTONDOWN, 185, 10);  // off the thumb
    EXPECT_EQ(slider_->GetValue(), 50);
    Mouse(platform::WM_MOUSEMOVE, 190, 10, platform::MK_LBUTTON);
    EXPECT_EQ(slider_->GetValue(), 50);
    Mouse(platform::WM_LBUTTONUP, 185, 10);
    EXPECT_DOUBLE_EQ(slider_->GetValue(), 80.0);
    EXPECT_EQ(log_.Take(), (std::vector<std::string>{"s:ValueChange"}));
}

TEST_F(SliderTest, WheelStepsPastTheRangeUntilPainted) {
    slider_->SetAttribute(u"step", u"5");
    slider_->SetAttribute(u"step", u"x");  // not a number: kept
    slider_->SetValue(98);
    // 98 + 5 + 5 - 5 = 103: a notch does not clamp. Clamping at each step would end at 95.
    for (int notch : {120, 120, -120}) {
        // The wheel delta sits in the high 16 bits; going through uint16_t keeps the sign of -120
        // from spreading beyond them.
        const platform::WParam w = static_cast<platform::WParam>(static_cast<uint16_t>(notch)) << 16;
        Mouse(platform::WM_MOUSEWHEEL, 150, 10, w);
    }
    EXPECT_EQ(slider_->GetValue(), 103);
    EXPECT_EQ(log_.Take().size(), 3u);
    Paint(*slider_);
    EXPECT_EQ(slider_->GetValue(), 100);
}

TEST_F(SliderTest, NoRoomLeavesTheValue) {
    // min = max before any paint.
    slider_->ApplyAttributeList(u"min=\"7\" max=\"7\"");
    slider_->SetValue(7);
    Mouse(platform::WM_LBUTTONDOWN, 101, 10);
    Mouse(platform::WM_MOUSEMOVE, 160, 10, platform::MK_LBUTTON);
    Mouse(platform::WM_LBUTTONUP, 160, 10);
    EXPECT_GE(slider_->GetValue(), 7);
    EXPECT_LE(slider_->GetValue(), 8);
    // A thumb as wide as the slider.
    auto* wide = new Slider();
    // The thumb fills the 110 px, so the travel is 0 and a position cannot be turned into a value;
    // the old one has to stay.
    wide->SetAttribute(u"thumbsize", u"110,20");
    root_->Add(wide);
    wide->SetPos(Rect(100, 100, 210, 120));
    wide->SetValue(30);
    Mouse(platform::WM_LBUTTONDOWN, 150, 110);
    Mouse(platform::WM_MOUSEMOVE, 180, 110, platform::MK_LBUTTON);
    Mouse(platform::WM_LBUTTONUP, 180, 110);
    EXPECT_EQ(wide->GetValue(), 30);
}

TEST_F(SliderTest, ThumbPicturePushedWhileDown) {
    slider_->ApplyAttributeList(u"thumbnormalimage=\"thumb.png\" thumbpushedimage=\"missing.png\" progresscolor=\"red\"");
    slider_->SetPos(Rect(0, 0, 110, 20));
    Paint(*slider_);
    EXPECT_EQ(Pixel(55, 10), 0xFF00FF00u);
    EXPECT_EQ(Pixel(45, 10), 0xFFFF0000u);
    EXPECT_EQ(Pixel(70, 10), 0u);
    slider_->SetMouseDown(true);  // the pushed picture cannot load: the normal one shows
    Paint(*slider_);
    EXPECT_EQ(Pixel(55, 10), 0xFF00FF00u);
}

}  // namespace
}  // namespace ui
