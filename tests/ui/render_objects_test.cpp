/*
 * Checks the cairo-backed bitmap, matrix, pen, path and brush classes by what they return and by
 * the bytes they leave in memory. The bitmap tests paint with cairo straight into the bitmap's
 * surface and then read single bytes, so a wrong row order, rectangle edge or channel shows up as
 * a pixel mismatch. The geometry tests mostly take their objects from a RenderFactory_GdiPlus and
 * ask for transformed points, bounds and hits, with a pen giving the outline its width. Brushes
 * are judged by painting their pattern onto a small surface. Each test builds its own objects, so
 * none depends on another having run.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "ui/gdi_bitmap.h"
#include "ui/render_gdiplus.h"

namespace ui {
namespace {

// Init only asks whether a device context is there; nothing is drawn through this one.
DrawTarget* SomeDc() {
    // A static gives an address that is never null and stays valid for the whole run. Only one
    // char lies behind it, so the pointer may be compared with null but never read through.
    static char target;
    return reinterpret_cast<DrawTarget*>(&target);
}

// Rows follow each other without padding, so in a picture 4 wide the pixel (3, 2) starts at byte
// (2 * 4 + 3) * 4 = 44. The coordinates are not checked: they must lie inside a bitmap that has
// bits.
const uint8_t* Pixel(const IBitmap& bitmap, int x, int y) {
    return bitmap.GetBits() + (static_cast<size_t>(y) * bitmap.GetWidth() + x) * 4;
}

void FillWithCairo(IBitmap& bitmap, double x, double y, double w, double h, double r, double g,
                   double b, double a) {
    cairo_t* cr = cairo_create(bitmap.GetHBITMAP());
    // SOURCE replaces the pixels, alpha included, instead of blending, so the result does not
    // depend on what the bitmap held before.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, r, g, b, a);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    // The tests read the memory directly afterwards, so cairo has to finish any pending drawing
    // first.
    cairo_surface_flush(bitmap.GetHBITMAP());
}

TEST(GdiBitmap, InitPutsTheTopRowFirstWhateverTheFlip) {
    for (bool flip : {true, false}) {
        SCOPED_TRACE(flip);
        GdiBitmap bitmap;
        ASSERT_TRUE(bitmap.Init(SomeDc(), 4, 3, flip));
        EXPECT_EQ(bitmap.GetWidth(), 4);
        EXPECT_EQ(bitmap.GetHeight(), 3);
        // 4 pixels of 4 bytes make 16. Pixel() depends on there being no gap between rows.
        EXPECT_EQ(cairo_image_surface_get_stride(bitmap.GetHBITMAP()), 16);
        EXPECT_EQ(Pixel(bitmap, 3, 2)[3], 0);  // starts transparent black
        // Only row 0 is painted, so finding red at the very first byte proves that the top row
        // comes first. A bottom-up layout would have it in the last row instead.
        FillWithCairo(bitmap, 0, 0, 4, 1, 1, 0, 0, 1);
        const uint8_t* first = bitmap.GetBits();
        EXPECT_EQ(first[0], 0);    // blue
        EXPECT_EQ(first[2], 255);  // red
        EXPECT_EQ(first[3], 255);  // alpha
        EXPECT_EQ(Pixel(bitmap, 0, 1)[3], 0);
    }
}

TEST(GdiBitmap, FailedInitLeavesTheBitmapEmpty) {
    struct Case {
        bool dc;
        int width;
        int height;
    };
    // The last case fails by size alone: 40000 is more than the 32767 pixels cairo accepts for one
    // side of an image.
    const Case cases[] = {{true, 0, 5}, {true, 5, 0}, {true, -1, 5}, {false, 5, 5},
                          {true, 40000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        GdiBitmap bitmap;
        // A working picture is made first, so the checks below show that a failed Init also drops
        // the old picture instead of keeping it.
        ASSERT_TRUE(bitmap.Init(SomeDc(), 2, 2, true));
        EXPECT_FALSE(bitmap.Init(c.dc ? SomeDc() : nullptr, c.width, c.height, true));
        EXPECT_EQ(bitmap.GetHBITMAP(), nullptr);
        EXPECT_EQ(bitmap.GetBits(), nullptr);
        EXPECT_EQ(bitmap.GetWidth(), 0);
        EXPECT_EQ(bitmap.GetHeight(), 0);
        bitmap.ClearAlpha(Rect(0, 0, 2, 2), 0);  // harmless without a picture
        bitmap.Clear();
    }
}

TEST(GdiBitmap, DetachHandsOverThePicture) {
    GdiBitmap bitmap;
    ASSERT_TRUE(bitmap.Init(SomeDc(), 3, 3, true));
    BitmapHandle handle = bitmap.DetachBitmap();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(bitmap.GetHBITMAP(), nullptr);
    EXPECT_EQ(bitmap.GetWidth(), 0);
    EXPECT_EQ(cairo_image_surface_get_width(handle), 3);
    // After DetachBitmap the surface belongs to the caller, who has to destroy it; the bitmap
    // itself has already gone back to empty.
    cairo_surface_destroy(handle);
}

TEST(GdiBitmap, ClearAlphaMakesTheRectTransparentBlack) {
    GdiBitmap bitmap;
    ASSERT_TRUE(bitmap.Init(SomeDc(), 8, 8, true));
    FillWithCairo(bitmap, 0, 0, 8, 8, 1, 1, 1, 1);
    // Right and bottom are exclusive, so columns and rows 2 to 4 are cleared and 5 keeps its 255.
    // The value goes into all four bytes of a pixel, not just alpha, which is why the loop
    // compares every channel.
    bitmap.ClearAlpha(Rect(2, 2, 5, 5), 0);
    bitmap.ClearAlpha(Rect(6, 6, 20, 20), 0x11);  // cut at the picture's edge
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const bool cleared = x >= 2 && x < 5 && y >= 2 && y < 5;
            const bool set = x >= 6 && y >= 6;
            const uint8_t expected = cleared ? 0 : set ? 0x11 : 255;
            for (int b = 0; b < 4; ++b) ASSERT_EQ(Pixel(bitmap, x, y)[b], expected) << x << "," << y;
        }
    }
}

TEST(GdiBitmap, RestoreAlphaLeavesTheCornerSquares) {
    GdiBitmap bitmap;
    ASSERT_TRUE(bitmap.Init(SomeDc(), 20, 20, true));
    bitmap.ClearAlpha(Rect(0, 0, 20, 20), 0x40);
    // The second Rect is no area: its members are the widths and heights of the corner squares at
    // the left, top, right and bottom. With 4 on each side of a 20 wide picture, columns 0 to 3
    // and 16 to 19 are corner columns.
    bitmap.RestoreAlpha(Rect(0, 0, 20, 20), Rect(4, 4, 4, 4), 0);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool corner = (x < 4 || x >= 16) && (y < 4 || y >= 16);
            const uint8_t* p = Pixel(bitmap, x, y);
            ASSERT_EQ(p[3], corner ? 0x40 : 255) << x << "," << y;
            ASSERT_EQ(p[0], 0x40);  // colours stay
        }
    }

    // A rectangle inside the picture: outside it and in its corner squares alpha stays.
    bitmap.ClearAlpha(Rect(0, 0, 20, 20), 0x40);
    // Four different insets catch swapped sides. The left corner columns end at 2 + 3 = 5, the
    // right ones start at 17 - 4 = 13, the top rows end at 3 + 2 = 5 and the bottom row starts at
    // 18 - 1 = 17.
    bitmap.RestoreAlpha(Rect(2, 3, 17, 18), Rect(3, 2, 4, 1), 0);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 2 && x < 17 && y >= 3 && y < 18;
            const bool corner = (x < 5 || x >= 13) && (y < 5 || y >= 17);
            ASSERT_EQ(Pixel(bitmap, x, y)[3], inside && !corner ? 255 : 0x40) << x << "," << y;
        }
    }

    // With a key, alpha equal to the key becomes 0, any other 255.
    bitmap.ClearAlpha(Rect(0, 0, 20, 20), 0x80);
    bitmap.ClearAlpha(Rect(0, 0, 10, 20), 0x40);
    // Columns 0 to 9 hold the key 0x40 and the rest 0x80. Zero insets leave no corner squares, and
    // the rectangle ends at 19 so that column 19 shows what an untouched pixel keeps.
    bitmap.RestoreAlpha(Rect(0, 0, 19, 20), Rect(0, 0, 0, 0), 0x40);
    EXPECT_EQ(Pixel(bitmap, 3, 3)[3], 0);
    EXPECT_EQ(Pixel(bitmap, 3, 3)[2], 0x40);
    EXPECT_EQ(Pixel(bitmap, 15, 3)[3], 255);
    EXPECT_EQ(Pixel(bitmap, 18, 3)[3], 255);  // the row's last pixels, after the whole steps of four
    EXPECT_EQ(Pixel(bitmap, 19, 3)[3], 0x80);
}

TEST(Matrix, RotateAtAndPrependOrder) {
    RenderFactory_GdiPlus factory;
    auto rotate = factory.CreateMatrix();
    // The point (20, 10) lies 10 to the right of the centre and ends 10 below it, at (10, 20). As
    // y grows downwards, a positive angle turns clockwise on the screen.
    rotate->RotateAt(90, {10, 10});
    const PointF p = rotate->TransformPoint({20, 10});
    EXPECT_NEAR(p.x, 10, 1e-4);
    EXPECT_NEAR(p.y, 20, 1e-4);

    // The newest operation applies first: scale, then translate.
    auto m = factory.CreateMatrix();
    m->Translate(10, 0);
    m->Scale(2, 2);
    // (1, 1) is scaled to (2, 2) and then moved to (12, 2). The other order would give (22, 2).
    const PointF q = m->TransformPoint({1, 1});
    EXPECT_FLOAT_EQ(q.x, 12);
    EXPECT_FLOAT_EQ(q.y, 2);
}

TEST(Pen, CloneIsIndependent) {
    RenderFactory_GdiPlus factory;
    auto pen = factory.CreatePen(0xFF112233, 2);
    // Set before cloning, so the copy must bring it along; width and colour are changed on the
    // copy afterwards and must not reach the original.
    pen->SetDashStyle(DashStyle::kDot);
    auto copy = pen->Clone();
    copy->SetWidth(5);
    copy->SetColor(0x80000000);
    EXPECT_EQ(pen->GetWidth(), 2);
    EXPECT_EQ(pen->GetColor(), 0xFF112233u);
    EXPECT_EQ(copy->GetWidth(), 5);
    EXPECT_EQ(copy->GetDashStyle(), DashStyle::kDot);
}

// The two answers are independent: a point on the edge can be in both the fill and the stroke.
struct HitCase {
    float x;
    float y;
    bool fill;
    bool stroke;
};

void ExpectHits(const IPath& path, const IPen& pen, std::initializer_list<HitCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(path.ContainsPoint(c.x, c.y), c.fill);
        EXPECT_EQ(path.StrokeContainsPoint(c.x, c.y, &pen), c.stroke);
    }
}

TEST(Path, RectangleBoundsAndHits) {
    RenderFactory_GdiPlus factory;
    auto pen = factory.CreatePen(0xFF000000, 2);
    auto path = factory.CreatePath();
    path->AddRect(Rect(10, 10, 30, 40));
    EXPECT_EQ(path->GetBounds(nullptr), Rect(10, 10, 30, 40));
    // A pen 2 wide reaches 1 to either side of the outline, so each edge moves out by 1. For the
    // same reason (30.5, 25) below hits the stroke, while (20, 41.5) is already 1.5 away.
    EXPECT_EQ(path->GetBounds(pen.get()), Rect(9, 9, 31, 41));
    ExpectHits(*path, *pen, {{20, 20, true, false}, {5, 5, false, false}, {10, 20, true, true},
                             {30.5f, 25, false, true}, {20, 41.5f, false, false}});

    auto moved = path->Clone();
    auto m = factory.CreateMatrix();
    m->Translate(5, -5);
    moved->Transform(m.get());
    EXPECT_EQ(moved->GetBounds(nullptr), Rect(15, 5, 35, 35));
    EXPECT_EQ(path->GetBounds(nullptr), Rect(10, 10, 30, 40));
}

// (2, 2) and (98, 48) lie inside the bounding box but outside the curve, so a hit test that looked
// only at the bounds would fail here.
TEST(Path, EllipseBoundsAndHits) {
    RenderFactory_GdiPlus factory;
    auto pen = factory.CreatePen(0xFF000000, 2);
    auto path = factory.CreatePath();
    path->AddEllipse(0, 0, 100, 50);
    EXPECT_EQ(path->GetBounds(nullptr), Rect(0, 0, 100, 50));
    // Points on the outline count as inside the fill too.
    ExpectHits(*path, *pen, {{50, 25, true, false}, {2, 2, false, false}, {98, 48, false, false},
                             {100, 25, true, true}, {50, 0, true, true}, {0, 25, true, true},
                             {50, 50, true, true}, {50, 51.5f, false, false}});
}

TEST(Path, CurveRunsThroughItsPoints) {
    RenderFactory_GdiPlus factory;
    auto pen = factory.CreatePen(0xFF000000, 2);
    auto path = factory.CreatePath();
    const PointF points[] = {{0, 0}, {50, 50}, {100, 0}, {150, 40}};
    path->AddCurve(points, 4);
    for (const PointF& p : points) EXPECT_TRUE(path->StrokeContainsPoint(p.x, p.y, pen.get()));
    EXPECT_FALSE(path->StrokeContainsPoint(50, 10, pen.get()));
    const Rect bounds = path->GetBounds(nullptr);
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.right, 150);
    EXPECT_EQ(bounds.top, 0);
    // A smooth curve may swing a little past its lowest point at (50, 50), so the bounds get two
    // pixels of room rather than an exact value.
    EXPECT_GE(bounds.bottom, 50);
    EXPECT_LE(bounds.bottom, 52);
}

TEST(Path, ArcAnglesAreClockwiseAndMeasuredOnTheEllipse) {
    RenderFactory_GdiPlus factory;
    auto pen = factory.CreatePen(0xFF000000, 1);
    auto arc = factory.CreatePath();
    // Angle 0 is the middle of the right side, (100, 50), and a sweep of 90 ends at the bottom,
    // (50, 100). The point 85.355 is 50 + 50 * cos 45°, halfway along the arc.
    arc->AddArc(0, 0, 100, 100, 0, 90);
    ExpectHits(*arc, *pen, {{100, 50, true, true}, {50, 100, true, true},
                            {85.355f, 85.355f, false, true}, {50, 0, false, false}});

    // On a 200 × 100 ellipse the 45° point lies on the diagonal through the centre.
    auto pie = factory.CreatePath();
    pie->AddPie(0, 0, 200, 100, 45, 0);
    // The distance from the centre to the ellipse at a true 45°: 5000 / sqrt(1250 + 5000) is about
    // 63.2, which makes d about 44.7. The point refused below is where 45° would land if the angle
    // were taken on a circle and then stretched.
    const float r = 100.0f * 50.0f / std::sqrt(50.0f * 50.0f / 2 + 100.0f * 100.0f / 2);
    const float d = r / std::sqrt(2.0f);
    EXPECT_TRUE(pie->StrokeContainsPoint(100 + d, 50 + d, pen.get()));
    EXPECT_FALSE(pie->StrokeContainsPoint(170.71f, 85.36f, pen.get()));

    auto quarter = factory.CreatePath();
    quarter->AddPie(0, 0, 100, 100, 270, 90);  // the top right quarter
    EXPECT_TRUE(quarter->ContainsPoint(70, 30));
    EXPECT_FALSE(quarter->ContainsPoint(30, 30));
    EXPECT_FALSE(quarter->ContainsPoint(70, 70));
}

TEST(Path, FillModesAndFigures) {
    RenderFactory_GdiPlus factory;
    auto path = factory.CreatePath();
    path->AddRect(0, 0, 100, 100);
    path->AddRect(25, 25, 75, 75);
    EXPECT_EQ(path->GetFillMode(), FillMode::kAlternate);
    EXPECT_FALSE(path->ContainsPoint(50, 50));  // even-odd: the inner square is a hole
    // Both rectangles are added in the same direction, so the inner area is wound twice, which is
    // not zero, and the hole fills up.
    path->SetFillMode(FillMode::kWinding);
    EXPECT_TRUE(path->ContainsPoint(50, 50));
    // Reset puts the fill mode back to its default as well as dropping the figures.
    path->Reset();
    EXPECT_EQ(path->GetFillMode(), FillMode::kAlternate);
    EXPECT_EQ(path->GetBounds(nullptr), Rect(0, 0, 0, 0));

    // Lines join the open figure; a closed figure fills as a triangle.
    path->AddLine(0, 0, 100, 0);
    path->AddLine(100, 100, 0, 100);
    path->CloseFigure();
    EXPECT_TRUE(path->ContainsPoint(50, 50));
    auto pen = factory.CreatePen(0xFF000000, 2);
    EXPECT_TRUE(path->StrokeContainsPoint(100, 50, pen.get()));  // the joining line
    EXPECT_TRUE(path->StrokeContainsPoint(0, 50, pen.get()));    // the closing line

    const PointF triangle[] = {{0, 0}, {10, 0}, {0, 10}};
    auto polygon = factory.CreatePath();
    EXPECT_EQ(polygon->AddPolygon(triangle, 3), RenderStatus::kOk);
    // The slanted side is x + y = 10: the point (2, 2) sums to 4 and is inside, (8, 8) sums to 16
    // and is outside.
    EXPECT_TRUE(polygon->ContainsPoint(2, 2));
    EXPECT_FALSE(polygon->ContainsPoint(8, 8));
}

TEST(Path, BadArgumentsAddNothing) {
    RenderFactory_GdiPlus factory;
    Path_Gdiplus path;
    const PointF one[] = {{1, 1}};
    EXPECT_EQ(path.AddLines(nullptr, 3), RenderStatus::kInvalidParameter);
    EXPECT_EQ(path.AddCurve(one, 1), RenderStatus::kInvalidParameter);
    EXPECT_EQ(path.AddPolygon(one, 1), RenderStatus::kInvalidParameter);
    EXPECT_EQ(path.AddArc(0, 0, 0, 10, 0, 90), RenderStatus::kInvalidParameter);
    // The arguments are edges, so a right of 5 before a left of 10 is refused. Refused calls leave
    // the path empty, as the bounds below show.
    EXPECT_EQ(path.AddEllipse(10, 10, 5, 20), RenderStatus::kInvalidParameter);
    EXPECT_EQ(path.GetLastStatus(), RenderStatus::kInvalidParameter);
    EXPECT_EQ(path.GetBounds(nullptr), Rect(0, 0, 0, 0));
    EXPECT_FALSE(path.StrokeContainsPoint(1, 1, nullptr));
}

// Paints the brush's pattern over a 4 × 4 picture and returns its first pixel.
uint32_t PaintedPixel(const Brush_Gdiplus& brush) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    cairo_t* cr = cairo_create(s);
    cairo_set_source(cr, brush.GetPattern());
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    // An ARGB32 pixel read as a whole word is 0xAARRGGBB whatever the byte order. Colours are
    // premultiplied, so only opaque ones can be compared directly as here.
    const uint32_t pixel = *reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    cairo_surface_destroy(s);
    return pixel;
}

TEST(Brush, SolidAndTextureBrushes) {
    RenderFactory_GdiPlus factory;
    auto solid = factory.CreateBrush(0xFF00FF00u);
    EXPECT_EQ(solid->GetColor(), 0xFF00FF00u);
    EXPECT_EQ(solid->GetBitmap(), nullptr);
    EXPECT_EQ(PaintedPixel(static_cast<const Brush_Gdiplus&>(*solid)), 0xFF00FF00u);

    GdiBitmap picture;
    ASSERT_TRUE(picture.Init(SomeDc(), 2, 2, true));
    FillWithCairo(picture, 0, 0, 2, 2, 0, 0, 1, 1);
    auto texture = factory.CreateBrush(picture.GetHBITMAP());
    EXPECT_EQ(texture->GetColor(), 0u);
    // The brush took a copy: painting the picture afterwards does not change it.
    FillWithCairo(picture, 0, 0, 2, 2, 1, 0, 0, 1);
    auto clone = texture->Clone();
    // The clone has to keep the picture alive by itself once the brush it came from is gone.
    texture.reset();
    EXPECT_EQ(PaintedPixel(static_cast<const Brush_Gdiplus&>(*clone)), 0xFF0000FFu);

    // A null bitmap still gives a brush object; the failure shows only in its missing pattern and
    // its status, so callers must check those.
    auto none = factory.CreateBrush(BitmapHandle{nullptr});
    EXPECT_EQ(static_cast<const Brush_Gdiplus&>(*none).GetPattern(), nullptr);
    EXPECT_EQ(static_cast<const Brush_Gdiplus&>(*none).GetLastStatus(),
              RenderStatus::kInvalidParameter);
}

}  // namespace
}  // namespace ui
