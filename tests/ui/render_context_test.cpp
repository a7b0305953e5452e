/*
 * Draws into memory bitmaps through a render context built on cairo and pango, and checks pixels,
 * measured rectangles and cache counters. A test sizes a context, draws, and reads back single
 * pixels, the bounding box of the ink or the sum of its alpha. Shapes and pictures are mostly
 * compared with exact colours. Text is checked with tolerances, or by sending the same text down
 * two paths, one of them with a shortcut switched off, and asking for equal results. Fonts,
 * colours and the DPI scale live in process-wide singletons, which the fixture resets around each
 * test.
 */
#include "ui/render_context_gdiplus.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ui/dpi_scale.h"
#include "ui/render_gdiplus.h"
#include "ui/skin_registry.h"

namespace ui {
namespace {

// The fields stand in the byte order of the bitmap, so a pixel can be filled in by index. Colours
// are premultiplied by alpha: half-transparent red is {0, 0, 128, 128}, not {0, 0, 255, 128}.
struct Bgra {
    uint8_t b, g, r, a;
    bool operator==(const Bgra&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Bgra& p) {
    // Without the int casts the stream would print the bytes as characters and a failed comparison
    // would be unreadable.
    return os << "(b" << int(p.b) << " g" << int(p.g) << " r" << int(p.r) << " a" << int(p.a) << ")";
}

// Takes a row to be width * 4 bytes with no padding. Coordinates are not checked, and the context
// must have a bitmap: GetBits is null after Resize(0, 0).
Bgra At(IRenderContext& c, int x, int y) {
    const uint8_t* p = c.GetBits() + (static_cast<size_t>(y) * c.GetWidth() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

constexpr Bgra kClear{0, 0, 0, 0};
constexpr Bgra kRed{0, 0, 255, 255};
constexpr Bgra kGreen{0, 255, 0, 255};
constexpr Bgra kBlue{255, 0, 0, 255};

// The bounding box of every pixel with some alpha; empty when nothing was drawn.
Rect Ink(IRenderContext& c) {
    // Starts inside out, with left and top at the far side and right and bottom at 0, so the first
    // inked pixel sets all four sides. Right and bottom are exclusive, hence the + 1. With no ink
    // the rectangle stays inside out and is turned into a plain empty one, which tests can compare
    // with Rect().
    Rect r(c.GetWidth(), c.GetHeight(), 0, 0);
    for (int y = 0; y < c.GetHeight(); ++y) {
        for (int x = 0; x < c.GetWidth(); ++x) {
            if (At(c, x, y).a == 0) continue;
            r.left = std::min(r.left, x);
            r.top = std::min(r.top, y);
            r.right = std::max(r.right, x + 1);
            r.bottom = std::max(r.bottom, y + 1);
        }
    }
    return r.IsEmpty() ? Rect() : r;
}

// Tells apart drawings whose bounding boxes may be alike, such as the same word in lighter or
// heavier strokes, or a text cut with and without an ellipsis.
long AlphaSum(IRenderContext& c) {
    long sum = 0;
    for (int y = 0; y < c.GetHeight(); ++y) {
        for (int x = 0; x < c.GetWidth(); ++x) sum += At(c, x, y).a;
    }
    return sum;
}

class RenderContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        SkinRegistry::ResetForTesting();
        DpiScale::GetInstance().ResetForTesting();
        SkinRegistry::AddFont(u"f", u"system", 16, false, false, false, true);
        SkinRegistry::AddFont(u"big", u"system", 40, true, false, false, false);
        context_ = std::make_unique<RenderContext_GdiPlus>();
    }
    void TearDown() override {
        // The context goes first, while the fonts it was drawing with are still registered.
        context_.reset();
        SkinRegistry::ResetForTesting();
        DpiScale::GetInstance().ResetForTesting();
    }
    // Resize returns false for an unchanged size too, so the width is checked and not the result.
    // Clear matters for tests that call this in a loop with one size: Resize then keeps the
    // bitmap, and the drawing of the last round would still be in it.
    RenderContext_GdiPlus& Make(int w, int h) {
        context_->Resize(w, h);
        EXPECT_EQ(context_->GetWidth(), w);
        context_->Clear();
        return *context_;
    }
    // A picture of the given size filled by `paint`.
    static std::unique_ptr<RenderContext_GdiPlus> Picture(int w, int h, uint32_t argb) {
        auto p = std::make_unique<RenderContext_GdiPlus>();
        p->Resize(w, h);
        p->Clear();
        // Drawn over a cleared bitmap, a colour with alpha is stored premultiplied: 0x80FF0000
        // leaves red 128 and alpha 128 in every pixel.
        p->DrawColor(Rect(0, 0, w, h), argb);
        return p;
    }

    std::unique_ptr<RenderContext_GdiPlus> context_;
};

TEST_F(RenderContextTest, ResizeCloneDetach) {
    RenderContext_GdiPlus& c = Make(10, 10);
    c.DrawColor(Rect(0, 0, 10, 10), 0xFFFF0000u);
    EXPECT_FALSE(c.Resize(10, 10));  // same size: nothing happens
    EXPECT_EQ(At(c, 5, 5), kRed);

    // The clone needs pixels of its own: c gives up its bitmap below, and the clone's must still
    // be there to detach.
    auto clone = c.Clone();
    EXPECT_EQ(clone->GetWidth(), 10);
    EXPECT_EQ(At(*clone, 9, 9), kRed);

    EXPECT_FALSE(c.Resize(0, 0));
    EXPECT_EQ(c.GetBits(), nullptr);
    c.DrawColor(Rect(0, 0, 10, 10), 0xFFFF0000u);  // draws nothing, breaks nothing

    // Detaching hands the surface to the caller. The clone is left without bits and with width 0,
    // and the test has to destroy the surface itself.
    BitmapHandle handle = clone->DetachBitmap();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(clone->GetBits(), nullptr);
    EXPECT_EQ(clone->GetWidth(), 0);
    cairo_surface_destroy(handle);
}

TEST_F(RenderContextTest, DrawColorScalesTheAlpha) {
    RenderContext_GdiPlus& c = Make(4, 4);
    // The colour's own alpha and the extra one multiply: 128 * 128 / 255 = 64. The right edge is
    // exclusive, so column 2 stays clear.
    c.DrawColor(Rect(0, 0, 2, 4), 0x80FF0000u, 128);
    EXPECT_EQ(At(c, 0, 0), (Bgra{0, 0, 64, 64}));  // premultiplied red, alpha 64
    EXPECT_EQ(At(c, 2, 0), kClear);

    SkinRegistry::AddTextColor(u"green", 0xFF00FF00);
    c.DrawColor(Rect(2, 0, 4, 4), u"green");
    EXPECT_EQ(At(c, 3, 3), kGreen);
    c.DrawColor(Rect(0, 0, 4, 4), u"");  // an empty name draws nothing
    EXPECT_EQ(At(c, 3, 3), kGreen);
}

TEST_F(RenderContextTest, DrawRectPutsPixelCentresOnIntegers) {
    RenderContext_GdiPlus& c = Make(12, 12);
    // A pen 3 wide is centred on each edge: the edge at 1 covers pixels 0, 1 and 2, the edge at 8
    // covers 7, 8 and 9. With pixel centres on halves the band would run from -0.5 to 2.5 and
    // leave half-covered pixels, which the exact comparison would reject.
    c.DrawRect(Rect(1, 1, 8, 8), 3, 0xFF0000FF);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool band_x = x <= 2 || (x >= 7 && x <= 9);
            const bool band_y = y <= 2 || (y >= 7 && y <= 9);
            // Cuts the bands off at the frame's outer corner; without it they would be expected to
            // run on to the end of the bitmap.
            const bool inside = x <= 9 && y <= 9;
            const bool covered = inside && (band_x || band_y);
            ASSERT_EQ(At(c, x, y), covered ? kBlue : kClear) << x << "," << y;
        }
    }
}

TEST_F(RenderContextTest, ShapesAndPaths) {
    RenderContext_GdiPlus& c = Make(40, 40);
    c.FillEllipse(Rect(0, 0, 20, 20), 0xFFFF0000);
    EXPECT_EQ(At(c, 10, 10), kRed);
    EXPECT_EQ(At(c, 1, 1), kClear);

    c.Clear();
    c.DrawEllipse(Rect(0, 0, 20, 20), 2, 0xFFFF0000);
    EXPECT_EQ(At(c, 10, 10), kClear);
    // Curves are antialiased, so the outline is checked for strong alpha and not for the exact
    // colour.
    EXPECT_GT(At(c, 10, 0).a, 128);
    EXPECT_GT(At(c, 0, 10).a, 128);

    c.Clear();
    c.DrawRoundRect(Rect(0, 0, 30, 20), Size{10, 10}, 2, 0xFF0000FF);
    EXPECT_GT(At(c, 15, 0).a, 128);   // top side
    // The right side is found at x = 30 itself and not at 29, since the outline is centred on the
    // edge coordinate.
    EXPECT_GT(At(c, 30, 10).a, 128);  // right side
    EXPECT_LT(At(c, 0, 0).a, 64);     // the corner is rounded off
    EXPECT_EQ(At(c, 15, 10), kClear);

    RenderFactory_GdiPlus factory;
    auto path = factory.CreatePath();
    path->AddRect(Rect(2, 2, 12, 12));
    auto solid = factory.CreateBrush(0xFF00FF00u);
    c.Clear();
    c.FillPath(path.get(), solid.get());
    EXPECT_EQ(At(c, 7, 7), kGreen);
    EXPECT_EQ(At(c, 20, 20), kClear);

    auto tile = Picture(2, 2, 0xFF0000FF);
    // The picture is 2 x 2 and the path starts at (2, 2), so the blue at (7, 7) shows that the
    // brush repeats its picture. The tile owns the surface and stays alive while the brush is in
    // use.
    auto texture = factory.CreateBrush(tile->GetDC()->surface());
    c.Clear();
    c.FillPath(path.get(), texture.get());
    EXPECT_EQ(At(c, 7, 7), kBlue);

    auto pen = factory.CreatePen(0xFFFF0000, 1);
    c.Clear();
    c.DrawPath(path.get(), pen.get());
    EXPECT_EQ(At(c, 7, 7), kClear);
    EXPECT_GT(At(c, 2, 7).a, 0);
    c.Clear();
    // The rectangle carries two end points here, (0, 30) and (39, 30), and not an area; as a box
    // it would be empty. A width of 1 fills row 30 exactly and leaves row 31 untouched.
    c.DrawLine(Rect(0, 30, 39, 30), 1, 0xFFFF0000);
    EXPECT_EQ(At(c, 20, 30), kRed);
    EXPECT_EQ(At(c, 20, 31), kClear);
}

// Dashes and gaps are multiples of the pen's width. A 2-wide line along y = 10 from x = 0 runs
// from x = 0.5; each row names pixels wholly inside a dash (true) or a gap (false).
TEST_F(RenderContextTest, DashPatternsScaleWithThePenWidth) {
    // Worked for kDash with a pen of 2: the dash is 3 widths, from 0.5 to 6.5, and the gap one
    // width, up to 8.5. Pixel 3 is therefore inked and pixel 7 clear; the next dash runs to 14.5
    // and takes in pixel 11. Pixels that straddle a boundary, such as 6 or 8, are partly covered
    // and left out of the table.
    const struct {
        DashStyle style;
        std::vector<std::pair<int, bool>> pixels;
    } cases[] = {
        {DashStyle::kSolid, {{3, true}, {7, true}, {11, true}, {15, true}}},
        {DashStyle::kDash, {{3, true}, {7, false}, {11, true}, {15, false}}},
        {DashStyle::kDot, {{1, true}, {3, false}, {5, true}, {7, false}}},
        {DashStyle::kDashDot, {{3, true}, {7, false}, {9, true}, {11, false}, {15, true}}},
        {DashStyle::kDashDotDot, {{3, true}, {7, false}, {9, true}, {11, false}, {13, true}, {15, false}, {19, true}}},
    };
    RenderFactory_GdiPlus factory;
    for (const auto& row : cases) {
        SCOPED_TRACE(static_cast<int>(row.style));
        RenderContext_GdiPlus& c = Make(40, 20);
        auto pen = factory.CreatePen(0xFFFF0000, 2);
        pen->SetDashStyle(row.style);
        c.DrawLine(pen.get(), 0, 10, 39, 10);
        for (const auto& [x, inked] : row.pixels) {
            if (inked) {
                EXPECT_EQ(At(c, x, 10), kRed) << x;
            } else {
                EXPECT_EQ(At(c, x, 10), kClear) << x;
            }
        }
    }
}

TEST_F(RenderContextTest, ClipsAndOrigin) {
    RenderContext_GdiPlus& c = Make(20, 20);
    {
        // Nested clips intersect: the red reaches only 5 to 10 on both axes. When the inner guard
        // ends, the outer clip holds alone, so the green covers the red at (7, 7) and also (2, 2),
        // but not (15, 15).
        AutoClip outer(&c, Rect(0, 0, 10, 10));
        {
            AutoClip inner(&c, Rect(5, 5, 20, 20));
            c.DrawColor(Rect(0, 0, 20, 20), 0xFFFF0000u);
        }
        c.DrawColor(Rect(0, 0, 20, 20), 0xFF00FF00u);  // the outer clip is back
    }
    EXPECT_EQ(At(c, 7, 7), kGreen);
    EXPECT_EQ(At(c, 2, 2), kGreen);
    EXPECT_EQ(At(c, 15, 15), kClear);

    c.Clear();
    // Both calls that move the origin return the one before, which is how the test sees the steps
    // from (0, 0) to (5, 5).
    EXPECT_EQ(c.OffsetWindowOrg({5, 5}), (Point{0, 0}));
    c.SetClip(Rect(5, 5, 10, 10));  // logical: device (0, 0)-(5, 5)
    // Moved while the clip is set, so that ClearClip has a different origin to bring back.
    EXPECT_EQ(c.SetWindowOrg({0, 0}), (Point{5, 5}));
    c.ClearClip();  // restores the origin of the SetClip too
    EXPECT_EQ(c.GetWindowOrg(), (Point{5, 5}));
    // With the origin at (5, 5) again, logical (5, 5) is device (0, 0); had the origin stayed at
    // (0, 0), the red pixel would be at (5, 5).
    c.DrawColor(Rect(5, 5, 6, 6), 0xFFFF0000u);
    EXPECT_EQ(At(c, 0, 0), kRed);
    c.SetWindowOrg({0, 0});

    c.Clear();
    {
        AutoClip round(&c, Rect(0, 0, 19, 19), 10, 10);
        c.DrawColor(Rect(0, 0, 20, 20), 0xFF0000FFu);
    }
    EXPECT_EQ(At(c, 10, 10), kBlue);
    EXPECT_EQ(At(c, 0, 0), kClear);
    EXPECT_EQ(At(c, 19, 19), kClear);
    EXPECT_EQ(At(c, 19, 10), kBlue);  // the region reaches right + 1

    c.Clear();
    // Two clips are set and none is cleared, so RestoreDC must drop both at once. With one of them
    // left, the fill would touch no pixel but (0, 0).
    c.SaveDC();
    c.SetClip(Rect(0, 0, 1, 1));
    c.SetClip(Rect(0, 0, 1, 1));
    c.RestoreDC();  // back to before both clips
    c.DrawColor(Rect(0, 0, 20, 20), 0xFFFF0000u);
    EXPECT_EQ(At(c, 15, 15), kRed);
}

TEST_F(RenderContextTest, BlitsAndBlends) {
    RenderContext_GdiPlus& c = Make(10, 10);
    auto source = Picture(4, 4, 0x80FF0000);
    c.DrawColor(Rect(0, 0, 10, 10), 0xFF00FF00u);
    // Takes 2 x 2 pixels from (1, 1) of the source. The copy replaces alpha as well, so a
    // half-transparent hole appears in the opaque green, while (2, 2) lies just outside it.
    c.BitBlt(0, 0, 2, 2, source->GetDC(), 1, 1);
    EXPECT_EQ(At(c, 1, 1), (Bgra{0, 0, 128, 128}));  // copied, not blended
    EXPECT_EQ(At(c, 2, 2), kGreen);
    // Blended over opaque green, the source gives red 128 and lets through 255 - 128 = 127 of the
    // green, and alpha stays 255. The checks allow 1 either way for rounding.
    c.AlphaBlend(4, 4, 4, 4, source->GetDC(), 0, 0, 4, 4, 255);
    const Bgra blended = At(c, 5, 5);
    EXPECT_EQ(blended.a, 255);
    EXPECT_NEAR(blended.r, 128, 1);
    EXPECT_NEAR(blended.g, 127, 1);
}

TEST_F(RenderContextTest, PresentCopiesTheDirtyRectangleIntoTheSurface) {
    RenderContext_GdiPlus& c = Make(10, 10);
    c.DrawColor(Rect(0, 0, 10, 10), 0x80FF0000u);
    cairo_surface_t* backing = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    auto fill_backing = [backing] {
        cairo_t* cr = cairo_create(backing);
        cairo_set_source_rgba(cr, 0, 0, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
        // cairo may hold back drawing; the flush is needed before the surface's bytes are read
        // directly.
        cairo_surface_flush(backing);
    };
    auto backing_at = [backing](int x, int y) {
        // Uses the stride of the surface, which cairo chooses and which need not be width * 4.
        const uint8_t* p = cairo_image_surface_get_data(backing) + y * cairo_image_surface_get_stride(backing) + x * 4;
        return Bgra{p[0], p[1], p[2], p[3]};
    };
    fill_backing();
    // The window origin and clip of the drawing do not move or cut the copy.
    c.SetWindowOrg(Point{3, 3});
    AutoClip clip(&c, Rect(0, 0, 1, 1));
    // The rectangle covers x from 2 to 5 and y from 3 to 6. The first two probes are its opposite
    // corners, and the four after them lie one pixel outside each side. The clip of one pixel at
    // the origin is still set, so obeying it would copy nothing.
    ASSERT_TRUE(c.PresentTo(backing, Rect(2, 3, 6, 7)));
    EXPECT_EQ(backing_at(2, 3), (Bgra{0, 0, 128, 128}));  // replaced, not blended
    EXPECT_EQ(backing_at(5, 6), (Bgra{0, 0, 128, 128}));
    for (const auto& [x, y] : {std::pair{1, 3}, {6, 3}, {2, 2}, {2, 7}}) EXPECT_EQ(backing_at(x, y), kBlue) << x << "," << y;

    fill_backing();
    // No width, no target, and below a context that was never sized: each returns false and must
    // leave the blue as it was.
    EXPECT_FALSE(c.PresentTo(backing, Rect(4, 4, 4, 8)));
    EXPECT_FALSE(c.PresentTo(nullptr, Rect(0, 0, 5, 5)));
    RenderContext_GdiPlus empty;
    EXPECT_FALSE(empty.PresentTo(backing, Rect(0, 0, 5, 5)));
    EXPECT_EQ(backing_at(4, 4), kBlue);
    cairo_surface_destroy(backing);
}

TEST_F(RenderContextTest, ArcsRunFromTheirStartEitherWay) {
    // The ring about (20.5, 20.5) of radius 15, 4 wide, from the top (270 degrees).
    struct Case {
        double sweep;
        bool top_right;
        bool top_left;
        bool bottom;
    };
    // Angles start at the right and grow clockwise, as y points down, so 270 is the top. A sweep
    // of 90 then runs through the top right quarter and -90 through the top left; 360 closes the
    // ring and 0 draws nothing.
    const Case cases[] = {{90, true, false, false}, {-90, false, true, false}, {360, true, true, true}, {0, false, false, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sweep);
        RenderContext_GdiPlus& c = Make(41, 41);
        c.DrawArc(Rect(5, 5, 35, 35), 270, k.sweep, 4, 0xFFFF0000u);
        // Half-way along each quarter, on the ring.
        EXPECT_EQ(At(c, 31, 10) == kRed, k.top_right);
        EXPECT_EQ(At(c, 10, 10) == kRed, k.top_left);
        EXPECT_EQ(At(c, 20, 35) == kRed, k.bottom);
        EXPECT_EQ(At(c, 20, 20), kClear);  // a ring, not a pie
    }
    RenderContext_GdiPlus& c = Make(41, 41);
    // The box has no width, so even a full sweep must leave no ink.
    c.DrawArc(Rect(5, 5, 5, 35), 270, 360, 4, 0xFFFF0000u);
    EXPECT_TRUE(Ink(c).IsEmpty());

    // A gradient from red at the top to blue at the bottom, pure at its two ends.
    const VerticalGradient gradient{5, 36, 0xFFFF0000u, 0xFF0000FFu, {{0, 0}, {1, 1}}};
    // Green is passed as the plain colour together with the gradient. The check that the top has
    // no green shows that the gradient takes its place and is not mixed with it.
    c.DrawArc(Rect(5, 5, 35, 35), 270, 360, 4, 0xFF00FF00u, &gradient);
    const Bgra top = At(c, 20, 5);
    const Bgra bottom = At(c, 20, 35);
    EXPECT_GT(top.r, 200);
    EXPECT_LT(top.b, 40);
    EXPECT_GT(bottom.b, 200);
    EXPECT_LT(bottom.r, 40);
    EXPECT_EQ(top.g, 0);
}

TEST_F(RenderContextTest, RotatedImagesTurnAboutTheirCentre) {
    // A 10 × 2 bar, turned a quarter about its centre: it stands upright there.
    auto bar = Picture(10, 2, 0xFF00FF00u);
    RenderContext_GdiPlus& c = Make(20, 20);
    // The bar covers (5, 9) to (15, 11), with its centre at (10, 10). After a quarter turn its 10
    // px are upright, from 5 to 15, and its 2 px lie across, from 9 to 11. The ink box must match
    // exactly, so no blurred pixels may spill over the edges.
    c.DrawRotatedImage(bar->GetDC()->surface(), Point{5, 9}, 90, Point{10, 10});
    EXPECT_EQ(Ink(c), Rect(9, 5, 11, 15));
    EXPECT_EQ(At(c, 10, 6), kGreen);
    c.Clear();
    c.DrawRotatedImage(bar->GetDC()->surface(), Point{5, 9}, 0, Point{10, 10});
    EXPECT_EQ(Ink(c), Rect(5, 9, 15, 11));
}

TEST_F(RenderContextTest, DrawImageKeepsCornersAndTiles) {
    // 20 × 20: red corners of 5 × 5, blue elsewhere.
    auto picture = Picture(20, 20, 0xFF0000FF);
    for (const Rect& r : {Rect(0, 0, 5, 5), Rect(15, 0, 20, 5), Rect(0, 15, 5, 20),
                          Rect(15, 15, 20, 20)}) {
        picture->DrawColor(r, 0xFFFF0000u);
    }
    RenderContext_GdiPlus& c = Make(100, 40);
    // The corners stay 5 x 5 while the 10 x 10 middle is stretched to 90 x 30. The probes sit on
    // both sides of the cuts: (4, 4) is the last corner pixel and (5, 5) the first of the middle,
    // and both must be pure, so scaling may not mix colours across a cut.
    c.DrawImage(Rect(0, 0, 100, 40), picture->GetDC()->surface(), false, Rect(0, 0, 100, 40),
                Rect(0, 0, 20, 20), Rect(5, 5, 5, 5));
    for (const auto& [x, y] : {std::pair{0, 0}, {4, 4}, {95, 0}, {99, 4}, {0, 35}, {99, 39}}) {
        EXPECT_EQ(At(c, x, y), kRed) << x << "," << y;
    }
    for (const auto& [x, y] : {std::pair{5, 5}, {50, 20}, {94, 34}, {50, 0}, {0, 20}}) {
        EXPECT_EQ(At(c, x, y), kBlue) << x << "," << y;
    }

    // A 30-pixel tile whose first column is red, laid four times into 100.
    auto tile = Picture(30, 10, 0xFF0000FF);
    tile->DrawColor(Rect(0, 0, 1, 10), 0xFFFF0000u);
    c.Clear();
    // Copies start at 0, 30, 60 and 90, each with its red first column; the last is cut at 100
    // after 10 px. The destination is 10 px high, so (50, 20) stays clear although the paint
    // rectangle reaches it.
    c.DrawImage(Rect(0, 0, 100, 40), tile->GetDC()->surface(), false, Rect(0, 0, 100, 10),
                Rect(0, 0, 30, 10), Rect(), 255, true, false);
    for (int x = 0; x < 100; ++x) {
        EXPECT_EQ(At(c, x, 5), x % 30 == 0 ? kRed : kBlue) << x;
    }
    EXPECT_EQ(At(c, 50, 20), kClear);

    // Nothing outside the paint rectangle's reach, nothing without a picture.
    c.Clear();
    // The paint rectangle, from 200 on, does not meet the destination, so the picture is skipped.
    c.DrawImage(Rect(200, 200, 300, 300), picture->GetDC()->surface(), false, Rect(0, 0, 100, 40),
                Rect(0, 0, 20, 20), Rect());
    c.DrawImage(Rect(0, 0, 100, 40), nullptr, false, Rect(0, 0, 100, 40), Rect(0, 0, 20, 20),
                Rect());
    EXPECT_EQ(Ink(c), Rect());
}

TEST_F(RenderContextTest, DrawImageBlendsOrCopies) {
    // A fully transparent picture over green: a copy clears, a blend leaves the green.
    auto clear = Picture(4, 4, 0x00000000);
    struct Case {
        bool transparent;
        bool has_alpha;
        uint8_t fade;
        int dest_size;
        bool blend;
    };
    // The first row is the one that copies: an opaque target, a picture without alpha, full fade
    // and a size that changes from 4 to 8. Each later row alters one of these, so its blend shows
    // that this alone is enough. In the last row that is the size: drawn 4 x 4 from 4 x 4, the
    // picture is blended.
    const Case cases[] = {
        {false, false, 255, 8, false}, {true, false, 255, 8, true},  {false, true, 255, 8, true},
        {false, false, 254, 8, true},  {false, false, 255, 4, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.transparent << k.has_alpha << int(k.fade) << k.dest_size);
        RenderContext_GdiPlus& c = Make(8, 8);
        c.SetRenderTransparent(k.transparent);
        c.DrawColor(Rect(0, 0, 8, 8), 0xFF00FF00u);
        c.DrawImage(Rect(0, 0, 8, 8), clear->GetDC()->surface(), k.has_alpha,
                    Rect(0, 0, k.dest_size, k.dest_size), Rect(0, 0, 4, 4), Rect(), k.fade);
        EXPECT_EQ(At(c, 1, 1), k.blend ? kGreen : kClear);
        c.SetRenderTransparent(false);
    }
}

TEST_F(RenderContextTest, MeasureText) {
    RenderContext_GdiPlus& c = Make(10, 10);
    const Rect probe = c.MeasureText(u"测试", u"f", DT_SINGLELINE, -1);
    const Rect line = c.MeasureText(u"Hello", u"f", DT_SINGLELINE, 100);
    // A single line is as high as the probe whatever its letters are, so lines in different
    // scripts get the same height.
    EXPECT_EQ(line.GetHeight(), probe.GetHeight());  // "测试" + 1
    EXPECT_GT(probe.GetHeight(), 16);
    EXPECT_EQ(line.left, 0);

    const std::u16string text = u"a long text that wraps into several lines at a narrow width";
    const Rect natural = c.MeasureText(text, u"f", 0, -1);
    // A width of 0 means no limit, just as -1 does.
    EXPECT_EQ(c.MeasureText(text, u"f", 0, 0), natural);
    const Rect narrow = c.MeasureText(text, u"f", 0, 80);
    // Measured sizes are one more than the text needs, so a wrap width of 80 allows 81. For the
    // same reason the next check takes 1 off the natural height to get one line's height.
    EXPECT_LE(narrow.GetWidth(), 81);
    EXPECT_GT(narrow.GetHeight(), 2 * (natural.GetHeight() - 1));
    // A single line does not wrap; wider than the limit, it reports the limit plus one, 81, and
    // keeps the height of one line.
    const Rect cut = c.MeasureText(text, u"f", DT_SINGLELINE, 80);
    EXPECT_EQ(cut.GetWidth(), 81);
    EXPECT_EQ(cut.GetHeight(), probe.GetHeight());
    // An id without a font measures in the stock font.
    EXPECT_GT(c.MeasureText(u"x", u"nofont", DT_SINGLELINE, -1).GetWidth(), 1);
}

// Boxes and fonts past pango's unit range (2,097,151 px): sizes saturate instead of overflowing
// (the sanitizer build reports the overflow), and a box wider than the text measures as no box.
TEST_F(RenderContextTest, BoxesAndFontsPastPangoUnitsSaturate) {
    SkinRegistry::AddFont(u"huge", u"system", 99999999, false, false, false, false);
    RenderContext_GdiPlus& c = Make(60, 30);
    const std::u16string text = u"two words";
    // Pango counts 1024 units to a pixel in a 32-bit int. 2097151 * 1024 = 2147482624 still fits;
    // 2097152 * 1024 is 2^31, one past the largest int, and 4194304 * 1024 is 2^32, which would
    // wrap to 0.
    const int widths[] = {2097151, 2097152, 4194304, INT32_MAX - 1, INT32_MAX};
    for (const char16_t* font : {u"f", u"huge"}) {
        for (uint32_t style : {0u, DT_END_ELLIPSIS, DT_SINGLELINE | DT_END_ELLIPSIS, DT_RIGHT | DT_VCENTER}) {
            for (int width : widths) {
                SCOPED_TRACE(std::to_string(width) + " px, style " + std::to_string(style));
                const Rect measured = c.MeasureText(text, font, style, width);
                EXPECT_GE(measured.GetWidth(), 1);
                EXPECT_GE(measured.GetHeight(), 1);
                // Compared as strings, since == on two char16_t pointers would compare addresses.
                // The huge font is left out because its text may really be wider than the box.
                if (font == std::u16string(u"f")) {
                    EXPECT_EQ(measured, c.MeasureText(text, font, style, -1));
                }
                for (int height : {30, 2097152, INT32_MAX}) {
                    // Centres the box on 0 without losing a pixel: for INT32_MAX the sides are
                    // -1073741823 and 1073741824, exactly INT32_MAX apart. Plain halves on both
                    // sides would make an odd width one short.
                    c.DrawText(Rect(-width / 2, 0, width - width / 2, height / 2 + 1), text, 0xFF000000, font, style);
                    c.DrawText(Rect(0, 0, width, height), text, 0xFF000000, font, style, 255, true);
                }
            }
        }
    }
    // Boxes turned inside out across the whole range, centred and aligned to their far side.
    for (uint32_t style : {DT_CENTER | DT_VCENTER | DT_SINGLELINE, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, DT_CENTER | DT_VCENTER}) {
        // The width would be INT32_MIN - INT32_MAX, which no int32 holds, and the next line has
        // the same distance the other way round. No pixels are checked, as the point is that the
        // arithmetic of aligning does not overflow.
        c.DrawText(Rect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN), text, 0xFF000000, u"f", style);
        c.DrawText(Rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), text, 0xFF000000, u"f", style);
    }
    // The ordinary font still draws where a huge box starts.
    c.Clear();
    c.DrawText(Rect(0, 0, INT32_MAX, INT32_MAX), u"W", 0xFF000000, u"f", 0);
    EXPECT_GT(AlphaSum(c), 0);
}

TEST_F(RenderContextTest, LayoutCacheKeepsEachKeyApartAndStaysBounded) {
    RenderContext_GdiPlus& c = Make(10, 10);
    // More texts than the cache holds, each in two fonts and at two wrap widths: measured
    // again in the other order (most now laid out anew), every one measures as it did.
    struct Case {
        std::u16string text;
        const char16_t* font;
        int width;
        Rect first;
    };
    // 1,100 texts in 2 fonts at 2 widths make 4,400 keys against 2,048 places, so at least 2,352
    // of them must be laid out again on the way back. The varying number of w's gives texts
    // different widths, which makes a mixed-up entry show.
    std::vector<Case> cases;
    for (int i = 0; i < 1100; ++i) {
        std::u16string text = u"row ";
        for (char digit : std::to_string(i)) text += static_cast<char16_t>(digit);
        text += u" of the list " + std::u16string(static_cast<size_t>(i % 5), u'w');
        for (const char16_t* font : {u"f", u"big"})
            for (int width : {-1, 60}) cases.push_back({text, font, width, Rect()});
    }
    for (Case& k : cases) k.first = c.MeasureText(k.text, k.font, 0, k.width);
    // Each text adds four cases in this order: f unlimited, f at 60, big unlimited, big at 60.
    // Cases 0 and 2 thus differ in the font alone, and 2 and 3 in the width alone.
    EXPECT_NE(cases[0].first, cases[2].first);  // the font is part of the key
    EXPECT_NE(cases[2].first, cases[3].first);  // and so is the width
    EXPECT_EQ(c.GetLayoutCacheSize(), 2048u);
    // The index is unsigned, so it is tested before it is lowered: the loop runs from the last
    // case to 0 and ends without wrapping round.
    for (size_t i = cases.size(); i-- > 0;) {
        const Case& k = cases[i];
        ASSERT_EQ(c.MeasureText(k.text, k.font, 0, k.width), k.first) << i;
    }
    EXPECT_EQ(c.GetLayoutCacheSize(), 2048u);
}

TEST_F(RenderContextTest, TextAlphaAndClearType) {
    RenderContext_GdiPlus& c = Make(120, 60);
    // A solid square in a large font is sure to contain fully covered pixels, so the maximum is
    // that of full coverage and not of an antialiased edge.
    c.DrawText(Rect(0, 0, 120, 60), u"■一", 0xFFFF0000, u"big", DT_SINGLELINE);
    uint8_t max_alpha = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 120; ++x) max_alpha = std::max(max_alpha, At(c, x, y).a);
    }
    EXPECT_EQ(max_alpha, 254);  // 255 × 255 / 255 is lowered to 254

    c.Clear();
    // The two drawings differ in the last flag alone, and without it the same letters must carry
    // more alpha in total. How much more depends on the font, so the order is checked and not a
    // ratio.
    c.DrawText(Rect(0, 0, 120, 60), u"abc", 0xFF000000, u"f", DT_SINGLELINE, 255, false, true);
    const long once = AlphaSum(c);
    c.Clear();
    c.DrawText(Rect(0, 0, 120, 60), u"abc", 0xFF000000, u"f", DT_SINGLELINE, 255, false, false);
    EXPECT_GT(AlphaSum(c), once);
    EXPECT_GT(once, 0);
    c.Clear();
    c.DrawText(Rect(0, 0, 120, 60), u"", 0xFF000000, u"f", 0);
    EXPECT_EQ(AlphaSum(c), 0);
}

TEST_F(RenderContextTest, TextAlignmentFlags) {
    const std::u16string word = u"Wij";
    const std::u16string long_text = u"one two three four five six seven eight nine ten";
    RenderContext_GdiPlus& c = Make(200, 60);
    const auto ink = [&](const std::u16string& text, const Rect& box, uint32_t style,
                         bool line_limit = false) {
        c.Clear();
        c.DrawText(box, text, 0xFF000000, u"f", style, 255, line_limit);
        return Ink(c);
    };
    const Rect left = ink(word, Rect(0, 0, 200, 60), DT_SINGLELINE);
    EXPECT_LT(left.left, 5);
    EXPECT_LT(left.top, 20);
    const Rect centre = ink(word, Rect(0, 0, 200, 60), DT_SINGLELINE | DT_CENTER);
    // The ink of a word does not fill its measured box evenly, because letters have side bearings,
    // dots and descenders. The alignment checks therefore allow a few pixels around the ideal
    // place.
    EXPECT_NEAR((centre.left + centre.right) / 2, 100, 3);
    const Rect right = ink(word, Rect(0, 0, 200, 60), DT_SINGLELINE | DT_RIGHT);
    EXPECT_GT(right.right, 195);
    const Rect vcentre = ink(word, Rect(0, 0, 200, 60), DT_SINGLELINE | DT_VCENTER);
    EXPECT_NEAR((vcentre.top + vcentre.bottom) / 2, 30, 4);
    const Rect bottom = ink(word, Rect(0, 0, 200, 60), DT_SINGLELINE | DT_BOTTOM);
    EXPECT_GT(bottom.bottom, 52);

    // Multi-line text wraps in the box; single-line text stays on one line, cut at the box.
    const Rect wrapped = ink(long_text, Rect(0, 0, 100, 60), 0);
    EXPECT_GT(wrapped.bottom, 30);
    EXPECT_LE(wrapped.right, 100);
    const Rect one_line = ink(long_text, Rect(0, 0, 100, 60), DT_SINGLELINE);
    EXPECT_LT(one_line.bottom, 25);
    EXPECT_LE(one_line.right, 100);
    // The bitmap is 200 wide and the box 100, so ink beyond 150 shows that the text really leaves
    // the box and is not cut there.
    const Rect unclipped = ink(long_text, Rect(0, 0, 100, 60), DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(unclipped.right, 150);

    // The ellipsis makes the text end inside the box instead of at its edge.
    const Rect ellipsis = ink(long_text, Rect(0, 0, 100, 60), DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_LE(ellipsis.right, 100);
    c.Clear();
    c.DrawText(Rect(0, 0, 100, 60), long_text, 0xFF000000, u"f", DT_SINGLELINE);
    const long plain_sum = AlphaSum(c);
    c.Clear();
    c.DrawText(Rect(0, 0, 100, 60), long_text, 0xFF000000, u"f", DT_SINGLELINE | DT_END_ELLIPSIS);
    // Both drawings end within 100 px, so their bounding boxes may agree; the total ink tells that
    // the end of the line was drawn differently.
    EXPECT_NE(AlphaSum(c), plain_sum);

    // A box one and a half lines high: the line limit shows the first line only.
    const int line_height = c.MeasureText(u"测试", u"f", DT_SINGLELINE, -1).GetHeight() - 1;
    const Rect box(0, 0, 100, line_height * 3 / 2);
    const Rect partial = ink(long_text, box, 0);
    const Rect limited = ink(long_text, box, 0, true);
    EXPECT_GT(partial.bottom, line_height);
    EXPECT_LE(limited.bottom, line_height);
}

// A line of plain characters is shaped without a layout; every text, in every font and style,
// must measure and draw to the same pixels as through its layout.
TEST_F(RenderContextTest, SingleRunsMeasureAndDrawAsTheirLayouts) {
    SkinRegistry::AddFont(u"plain", u"system", 13, false, false, false, false);
    SkinRegistry::AddFont(u"bold", u"system", 15, true, false, false, false);
    SkinRegistry::AddFont(u"italic", u"system", 11, false, false, true, false);
    SkinRegistry::AddFont(u"under", u"system", 14, false, true, false, false);
    SkinRegistry::AddFont(u"cjk", u"新宋体", 12, false, false, false, false);
    struct Text {
        std::u16string text;
        bool plain;  // shaped without a layout (in a font without underline)
    };
    // In this table the lines marked plain are ASCII with at least one letter or digit. Blank and
    // empty texts, tabs, line breaks and anything beyond ASCII, even a single accented letter, go
    // through a layout.
    const Text texts[] = {
        {u"Row 12 title", true},
        {u"detail 9999 of the list", true},
        {u"AV AVAWAY To Ty LT Wa yo", true},  // kerning pairs
        {u"office affluent fjord", true},       // ligatures
        {u"x", true},
        {u"  leading and trailing  ", true},
        {u"12:30 (+5%) #1 *2 ~3 @4 [5] {6} |7| \\8/ ^_`'\"", true},  // Common script only
        {u"0", true},
        {u"a", true},
        {u"   ", false},
        {u"", false},
        {u"测试", false},
        {u"mixed 汉字 text", false},
        {u"emoji 😀 face", false},
        {u"שלום world", false},
        {u"عربي", false},
        {u"e\u0301 combining", false},
        {u"caf\u00e9", false},
        {u"tab\there", false},
        {u"two\nlines", false},
        {u"a long single line that is much wider than any of the narrow boxes below", true},
    };
    // The last name is not registered, so it takes the stock font along the same two paths.
    const char16_t* fonts[] = {u"plain", u"bold", u"italic", u"under", u"cjk", u"nofont"};
    const uint32_t styles[] = {
        DT_SINGLELINE,
        DT_SINGLELINE | DT_VCENTER,
        DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_END_ELLIPSIS,
        DT_SINGLELINE | DT_END_ELLIPSIS | DT_CENTER,
        DT_SINGLELINE | DT_CENTER | DT_VCENTER,
        DT_SINGLELINE | DT_RIGHT | DT_BOTTOM,
        DT_VCENTER,
    };
    // A box with room to spare, one of 60 px that cuts most texts, and one without any width.
    const Rect boxes[] = {Rect(3, 2, 397, 40), Rect(5, 4, 65, 30), Rect(0, 0, 0, 20)};
    RenderContext_GdiPlus plain;
    RenderContext_GdiPlus layout;
    // This context is the reference: with plain runs off it sends every text through a layout. The
    // count checked at the end of the test proves it, as otherwise the short path might be
    // compared with itself.
    layout.SetPlainRunsEnabled(false);
    for (RenderContext_GdiPlus* c : {&plain, &layout}) c->Resize(400, 44);
    const auto bits = [](RenderContext_GdiPlus& c) {
        return std::vector<uint8_t>(c.GetBits(), c.GetBits() + c.GetWidth() * c.GetHeight() * 4);
    };
    for (const Text& t : texts) {
        for (const char16_t* font : fonts) {
            // Copying char16_t into a std::string keeps the low byte of each unit, so non-ASCII
            // texts are garbled in the trace; it serves just to find the row.
            SCOPED_TRACE(testing::Message() << std::string(t.text.begin(), t.text.end()) << " / "
                                            << std::string(font, font + std::char_traits<char16_t>::length(font)));
            const size_t runs = plain.GetPlainRunCount();
            for (uint32_t style : {DT_SINGLELINE, 0u}) {
                for (int width : {-1, 0, 60, 400}) {
                    EXPECT_EQ(plain.MeasureText(t.text, font, style, width),
                              layout.MeasureText(t.text, font, style, width))
                        << style << " " << width;
                }
            }
            const bool underlined = std::u16string(font) == u"under";
            // The counter must move during the measuring above if the text is plain, and stand
            // still if not. An underlined font always needs the layout, whatever the text.
            EXPECT_EQ(plain.GetPlainRunCount() > runs, t.plain && !underlined);
            for (uint32_t style : styles) {
                for (const Rect& box : boxes) {
                    for (bool clear_type : {true, false}) {
                        for (RenderContext_GdiPlus* c : {&plain, &layout}) {
                            c->Clear();
                            // Alpha 200 and a colour with three different channels are used so
                            // that a difference in blending or channel order shows too, and not
                            // merely one in coverage.
                            c->DrawText(box, t.text, 0xFF102030, font, style, 200, false, clear_type);
                        }
                        ASSERT_EQ(bits(plain), bits(layout)) << style << " " << box.left << " " << clear_type;
                    }
                }
            }
        }
    }
    EXPECT_EQ(layout.GetPlainRunCount(), 0u);
}

// A run joined from kept pieces has exactly the glyphs of the run shaped whole: glyphs,
// advances, offsets and clusters, with kerning and ligatures on both sides of every cut.
TEST_F(RenderContextTest, RunsFromPiecesShapeAsWholeRuns) {
    SkinRegistry::AddFont(u"plain", u"system", 13, false, false, false, false);
    SkinRegistry::AddFont(u"bold", u"system", 15, true, false, false, false);
    SkinRegistry::AddFont(u"italic", u"system", 11, false, false, true, false);
    SkinRegistry::AddFont(u"serif", u"DejaVu Serif", 17, false, false, true, false);
    SkinRegistry::AddFont(u"mono", u"DejaVu Sans Mono", 12, false, false, false, false);
    SkinRegistry::AddFont(u"cjk", u"新宋体", 12, false, false, false, false);
    SkinRegistry::AddFont(u"serifcjk", u"Noto Serif CJK SC", 14, true, false, false, false);
    const char16_t* fonts[] = {u"plain", u"bold", u"italic", u"serif", u"mono", u"cjk", u"serifcjk", u"nofont"};
    // Words that kern, join or look around at their ends, next to spaces, digits and signs.
    const std::u16string words[] = {
        u"AV", u"To", u"Ty", u"LT", u"Wa", u"yo", u"office", u"fi", u"ffl", u"Row", u"title", u"detail", u"of",
        u"the", u"list", u"12:30", u"(+5%)", u"#1", u"x", u"V.", u"P,", u"r.", u"f)", u"'A'", u"\"Yes\"", u"W", u"A",
        u"1st", u"T1", u"A1", u"1A", u"7/11", u"0.5", u"-4", u"1,000", u"Y2K", u"L'", u"F.", u"y,", u"11", u"1f",
    };
    // The empty join and the bare digit put two words together without a space, where kerning and
    // ligatures can act across the place of a cut.
    const std::u16string joins[] = {u" ", u"  ", u"", u"1", u" 7 "};
    std::vector<std::u16string> texts = {u"Row 12 title", u"detail 9999 of the list", u" leading", u"trailing ",
                                         u"  both  ", u"1", u"1 ", u" 1", u"1234567890"};
    const size_t n = std::size(words);
    for (size_t i = 0; i < n; ++i) {
        // Every third partner is taken to keep the number of texts down; since the sum i + j picks
        // both the join and the second word, the pairs still vary from row to row.
        for (size_t j = 0; j < n; j += 3) {
            texts.push_back(words[i] + joins[(i + j) % std::size(joins)] + words[(i + j) % n]);
        }
        texts.push_back(words[i] + u" " + words[(i + 1) % n] + u" " + words[(i * 7 + 3) % n] + u" " + words[i]);
    }
    RenderContext_GdiPlus pieced;
    RenderContext_GdiPlus whole;
    // The reference shapes each text in one go. That it never joined pieces is checked after the
    // loops.
    whole.SetRunPiecesEnabled(false);
    for (const char16_t* font : fonts) {
        for (const std::u16string& text : texts) {
            SCOPED_TRACE(testing::Message() << std::string(text.begin(), text.end()) << " / "
                                            << std::string(font, font + std::char_traits<char16_t>::length(font)));
            const PangoGlyphString* a = pieced.GetRunGlyphs(text, font);
            const PangoGlyphString* b = whole.GetRunGlyphs(text, font);
            ASSERT_TRUE(a && b);
            // The loop below indexes both strings by the count of the first, so a different count
            // has to stop the test here.
            ASSERT_EQ(a->num_glyphs, b->num_glyphs);
            for (int k = 0; k < a->num_glyphs; ++k) {
                const PangoGlyphInfo& x = a->glyphs[k];
                const PangoGlyphInfo& y = b->glyphs[k];
                EXPECT_EQ(x.glyph, y.glyph) << k;
                EXPECT_EQ(x.geometry.width, y.geometry.width) << k;
                EXPECT_EQ(x.geometry.x_offset, y.geometry.x_offset) << k;
                EXPECT_EQ(x.geometry.y_offset, y.geometry.y_offset) << k;
                EXPECT_EQ(x.attr.is_cluster_start, y.attr.is_cluster_start) << k;
                EXPECT_EQ(x.attr.is_color, y.attr.is_color) << k;
                // Clusters are byte offsets into the text. A piece shaped alone counts from 0, so
                // joining must shift them by where the piece begins in the whole run.
                EXPECT_EQ(a->log_clusters[k], b->log_clusters[k]) << k;
            }
        }
    }
    EXPECT_EQ(whole.GetPiecedRunCount(), 0u);
    // Most texts are cut somewhere that joins; every font uses pieces.
    EXPECT_GT(pieced.GetPiecedRunCount(), texts.size() * std::size(fonts) / 4) << pieced.GetPiecedRunCount() << " of " << texts.size() * std::size(fonts);
}

// What measuring hands out draws its own text, in its own font, on its own context, after the
// cache has let the run go and without shaping it again; anything else is drawn as if it were not
// there.
TEST_F(RenderContextTest, MeasuredTextDrawsItsOwnTextWithoutShapingAgain) {
    SkinRegistry::AddFont(u"plain", u"system", 13, false, false, false, false);
    SkinRegistry::AddFont(u"bold", u"system", 15, true, false, false, false);
    const std::u16string text = u"Row 17 title";
    RenderContext_GdiPlus own;
    RenderContext_GdiPlus other;
    RenderContext_GdiPlus fresh;
    for (RenderContext_GdiPlus* c : {&own, &other, &fresh}) c->Resize(300, 40);
    std::shared_ptr<const MeasuredText> kept;
    EXPECT_EQ(own.MeasureText(text, u"plain", DT_SINGLELINE, 0, &kept), fresh.MeasureText(text, u"plain", DT_SINGLELINE, 0));
    ASSERT_TRUE(kept);
    // Texts a layout draws hand nothing out.
    for (const auto& [t, style, width] : {std::tuple{u"测试", DT_SINGLELINE, 0}, {u"two words", 0u, 30}}) {
        // Starts as a copy of the kept run, so an empty pointer afterwards shows that measuring
        // cleared it and did not just leave it alone.
        std::shared_ptr<const MeasuredText> none = kept;
        own.MeasureText(t, u"plain", style, width, &none);
        EXPECT_FALSE(none) << std::string(t, t + 2);
    }
    // 2,100 different texts, more than the 2,048 places of the cache, push out the run measured
    // first. Each is unique: the letter changes with i % 26 and the number of x's with i / 26.
    for (int i = 0; i < 2100; ++i) {
        const std::u16string filler = u"filler " + std::u16string(1, u'a' + i % 26) + u" " + std::u16string(i / 26 + 1, u'x');
        own.MeasureText(filler, u"plain", DT_SINGLELINE, 0);
    }
    // Gives the other context a run in the same font first, so that it has the font at hand when
    // it is later offered a run measured elsewhere.
    other.MeasureText(u"warm", u"plain", DT_SINGLELINE, 0);

    const auto bits = [](RenderContext_GdiPlus& c) {
        return std::vector<uint8_t>(c.GetBits(), c.GetBits() + c.GetWidth() * c.GetHeight() * 4);
    };
    struct Case {
        const char* what;
        RenderContext_GdiPlus* context;
        std::u16string text;
        const char16_t* font;
        uint32_t style;
        bool shaped;  // drawing shaped the text again
    };
    // The kept run is passed in every row, but only the first two match it in text, font and
    // context; the others must ignore it and shape their own text. The ellipsis row also matches,
    // because 292 px are wide enough and nothing is cut.
    const Case cases[] = {
        {"its own text", &own, text, u"plain", DT_SINGLELINE | DT_VCENTER, false},
        {"with an ellipsis that does not cut", &own, text, u"plain", DT_SINGLELINE | DT_END_ELLIPSIS, false},
        {"another text", &own, u"Row 18 title", u"plain", DT_SINGLELINE, true},
        {"another font", &own, text, u"bold", DT_SINGLELINE, true},
        {"another context", &other, text, u"plain", DT_SINGLELINE, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const size_t shaped = k.context->GetPiecedRunCount();
        k.context->Clear();
        k.context->DrawText(Rect(4, 2, 296, 38), k.text, 0xFF102030, k.font, k.style, 255, false, true, kept.get());
        EXPECT_EQ(k.context->GetPiecedRunCount() > shaped, k.shaped);
        // The reference draws the same text without the kept run, so a row passes only if taking
        // or refusing the run makes no difference to the pixels.
        fresh.Clear();
        fresh.DrawText(Rect(4, 2, 296, 38), k.text, 0xFF102030, k.font, k.style);
        EXPECT_EQ(bits(*k.context), bits(fresh));
    }
    // The cache had let the run go: without what was kept, the text is shaped again.
    const size_t shaped = own.GetPiecedRunCount();
    own.DrawText(Rect(4, 2, 296, 38), text, 0xFF102030, u"plain", DT_SINGLELINE);
    // Exactly one more also shows that the draws from the kept run did not put it back into the
    // cache.
    EXPECT_EQ(own.GetPiecedRunCount(), shaped + 1);
    // A context that lays every text out does not take a run.
    own.SetPlainRunsEnabled(false);
    own.Clear();
    own.DrawText(Rect(4, 2, 296, 38), text, 0xFF102030, u"plain", DT_SINGLELINE, 255, false, true, kept.get());
    // The reference still holds the last row of the table, which has this same text, font and
    // style, so it need not be drawn again.
    EXPECT_EQ(bits(own), bits(fresh));
    EXPECT_EQ(own.GetPlainRunCount(), own.GetLayoutCacheSize() - 1);  // one layout more, no run
}

// Text drawn under a window origin lands where the same text drawn at the moved box does, to the
// byte, for runs and layouts and for origins either way.
TEST_F(RenderContextTest, TextUnderAWindowOriginDrawsAsAtTheMovedBox) {
    SkinRegistry::AddFont(u"plain", u"system", 13, false, false, false, false);
    RenderContext_GdiPlus moved;
    RenderContext_GdiPlus plain;
    for (RenderContext_GdiPlus* c : {&moved, &plain}) c->Resize(200, 60);
    const auto bits = [](RenderContext_GdiPlus& c) {
        return std::vector<uint8_t>(c.GetBits(), c.GetBits() + c.GetWidth() * c.GetHeight() * 4);
    };
    const Rect box(20, 10, 180, 40);
    // The origins stand for no move, a list scrolled far down, and moves to either side; the
    // negative one would expose rounding that goes a different way below 0.
    for (const Point origin : {Point{0, 0}, Point{0, 4837}, Point{-7, -3}, Point{13, 5}}) {
        // The first text is drawn as a plain run, the second needs a layout because of its Chinese
        // characters.
        for (const char16_t* text : {u"Row 12 title", u"混合 text"}) {
            for (bool clear_type : {true, false}) {
                SCOPED_TRACE(testing::Message() << origin.x << "," << origin.y << " " << clear_type);
                moved.Clear();
                moved.SetWindowOrg(origin);
                // The origin is subtracted when drawing, so adding it here brings both drawings to
                // the same device pixels: for (13, 5) the box becomes (33, 15) to (193, 45) and
                // lands on (20, 10) to (180, 40) again.
                const Rect at(box.left + origin.x, box.top + origin.y, box.right + origin.x, box.bottom + origin.y);
                // The clip is taken in logical coordinates, so the origin has to be set before it
                // and the moved box passed.
                moved.SetClip(at);
                moved.DrawText(at, text, 0xFF102030, u"plain", DT_SINGLELINE | DT_VCENTER, 200, false, clear_type);
                // Must come before the origin is reset: ClearClip brings back the origin that held
                // at SetClip, and in the other order the moved origin would survive into the next
                // round.
                moved.ClearClip();
                moved.SetWindowOrg(Point{0, 0});
                plain.Clear();
                plain.SetClip(box);
                plain.DrawText(box, text, 0xFF102030, u"plain", DT_SINGLELINE | DT_VCENTER, 200, false, clear_type);
                plain.ClearClip();
                EXPECT_EQ(bits(moved), bits(plain));
                // Two blank bitmaps would be equal as well, so this makes sure that there was
                // something to compare.
                EXPECT_FALSE(Ink(plain).IsEmpty());
            }
        }
    }
}

}  // namespace
}  // namespace ui
