// Damage, WM_PAINT, backing surfaces and layered windows.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/window/image_surface.h"
#include "tests/platform/window/window_test_util.h"

namespace kesto::test {
namespace {

using namespace platform;

// Returns the pixel as 0xAARRGGBB with premultiplied colour. The flush makes cairo finish pending
// drawing before the memory is read. Rows are a stride apart: at a stride of 800, pixel (30, 30)
// starts at byte 30 * 800 + 30 * 4 = 24120. Nothing checks x and y, so they must lie inside the
// surface.
uint32_t Pixel(cairo_surface_t* s, int x, int y) {
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    return *reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4);
}

void Fill(cairo_surface_t* s, const Rect& r, double red, double green, double blue, double alpha = 1.0) {
    cairo_t* cr = cairo_create(s);
    // SOURCE replaces the pixels, alpha included. Cairo's default operator would blend a
    // half-transparent fill with what was there, and the exact values expected below would be off.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, red, green, blue, alpha);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_fill(cr);
    cairo_destroy(cr);
}

// Window pictures, small and large (a large one has a mapping of its own): cleared ARGB32 with
// the DIB stride, drawable, readable after drawing, and released with the surface.
TEST(ImageSurface, SmallAndLargeSurfacesAreClearedDrawableArgb) {
    // 724 x 724 pixels take 2,096,704 bytes, just under 2 MiB; one more column makes 2,099,600,
    // just over it.
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {200, 100}, {724, 724}, {725, 724}, {1275, 813}, {3000, 2000}};
    for (const auto& [width, height] : sizes) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        cairo_surface_t* s = CreateArgbSurface(width, height);
        ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_ARGB32);
        EXPECT_EQ(cairo_image_surface_get_width(s), width);
        EXPECT_EQ(cairo_image_surface_get_height(s), height);
        // An assertion, because the count below walks the pixels as one block of width * height *
        // 4 bytes, which holds only without padding between rows.
        ASSERT_EQ(cairo_image_surface_get_stride(s), width * 4);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const size_t bytes = static_cast<size_t>(width) * height * 4;
        EXPECT_EQ(std::count(data, data + bytes, 0), static_cast<std::ptrdiff_t>(bytes)) << "not cleared";
        Fill(s, Rect{0, 0, width, height}, 0, 0, 1);
        EXPECT_EQ(Pixel(s, 0, 0), 0xFF0000FFu);
        // The far corner shows that the memory reaches to its last pixel. On the 1 x 1 surface
        // this is the pixel just checked for blue, so the order of the two checks matters.
        Fill(s, Rect{width - 1, height - 1, width, height}, 1, 0, 0);
        EXPECT_EQ(Pixel(s, width - 1, height - 1), 0xFFFF0000u);
        // A copy outlives nothing of the original.
        cairo_surface_t* copy = CreateArgbSurface(width, height);
        cairo_t* cr = cairo_create(copy);
        cairo_set_source_surface(cr, s, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        // The source goes before the copy is read, so the copy must hold pixels of its own.
        cairo_surface_destroy(s);
        EXPECT_EQ(Pixel(copy, width - 1, height - 1), 0xFFFF0000u);
        cairo_surface_destroy(copy);
    }
}

class Paint : public WindowTest {
protected:
    // A procedure that paints its update rectangle blue, as the toolkit's BitBlt would.
    void PaintBlue() {
        rec().handler = [this](const Msg& m) -> std::optional<LResult> {
            if (m.message != WM_PAINT) return std::nullopt;
            Rect update;
            // Read before BeginPaint, so that ps.paint can be compared with the damage as it stood
            // when the message came.
            GetUpdateRect(m.window, &update, false);
            updates.push_back(update);
            PaintStruct ps;
            cairo_surface_t* s = BeginPaint(m.window, &ps);
            EXPECT_EQ(ps.paint, update);
            Fill(s, ps.paint, 0, 0, 1);
            EndPaint(m.window, &ps);
            return 0;
        };
    }
    // One entry for each WM_PAINT handled, in order. Tests clear it after the first full paint so
    // that later counts start from nothing.
    std::vector<Rect> updates;
};

TEST_F(Paint, TwoInvalidationsGiveOnePaintOfTheirUnionPresentedOnce) {
    const WindowHandle h = Make({0, 0, 200, 100});
    PaintBlue();
    fake.RunUntilIdle();  // the first paint after showing covers everything
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Rect{0, 0, 200, 100}));
    updates.clear();
    const size_t presents = fake.window(h)->presents.size();

    // Blackens the backing directly, which adds no damage, so that blue pixels afterwards can only
    // come from the next paint.
    Fill(GetWindowSurface(h), Rect{0, 0, 200, 100}, 0, 0, 0);
    const Rect a{10, 10, 20, 20};
    const Rect b{50, 40, 60, 90};
    InvalidateRect(h, &a, true);
    InvalidateRect(h, &b, false);
    Rect update;
    EXPECT_TRUE(GetUpdateRect(h, &update, false));
    // The smallest box around both: left and top from a (10, 10), right and bottom from b (60,
    // 90). The differing erase arguments do not keep the two apart.
    EXPECT_EQ(update, (Rect{10, 10, 60, 90}));
    EXPECT_EQ(fake.RunUntilIdle(), 1);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Rect{10, 10, 60, 90}));
    EXPECT_FALSE(GetUpdateRect(h, nullptr, false));
    ASSERT_EQ(fake.window(h)->presents.size(), presents + 1);
    EXPECT_EQ(fake.window(h)->presents.back(), (Rect{10, 10, 60, 90}));
    cairo_surface_t* s = fake.BackingSurface(h);
    // (30, 30) lies in neither a nor b, only in the box around them, so damage is kept as one
    // rectangle and not as a list.
    EXPECT_EQ(Pixel(s, 30, 30), 0xFF0000FFu);  // inside the union: painted
    EXPECT_EQ(Pixel(s, 5, 5), 0xFF000000u);    // outside: untouched
    EXPECT_EQ(Pixel(s, 100, 50), 0xFF000000u);
}

TEST_F(Paint, ValidateRectCancelsThePaint) {
    const WindowHandle h = Make({0, 0, 200, 100});
    PaintBlue();
    fake.RunUntilIdle();
    updates.clear();
    const Rect a{10, 10, 20, 20};
    InvalidateRect(h, &a, false);
    // A null rectangle stands for the whole client area, and with no damage left the loop finds
    // nothing to do.
    ValidateRect(h, nullptr);
    EXPECT_EQ(fake.RunUntilIdle(), 0);
    EXPECT_TRUE(updates.empty());

    // Part of the damage validated: the bounding box of the rest remains.
    const Rect all{0, 0, 100, 100};
    const Rect top{0, 0, 100, 30};
    InvalidateRect(h, &all, false);
    ValidateRect(h, &top);
    Rect update;
    GetUpdateRect(h, &update, false);
    // Cutting rows 0 to 30 off the full width leaves a plain rectangle, 30 to 100.
    EXPECT_EQ(update, (Rect{0, 30, 100, 100}));
    // Invalidation is clipped to the client area.
    ValidateRect(h, nullptr);
    // The damage left from above was validated first; otherwise the union would be {0, 30, 200,
    // 100}. Of this rectangle only the part inside the 200 x 100 client area counts.
    const Rect outside{150, 50, 400, 400};
    InvalidateRect(h, &outside, false);
    GetUpdateRect(h, &update, false);
    EXPECT_EQ(update, (Rect{150, 50, 200, 100}));
}

TEST_F(Paint, HiddenWindowsArePaintedWhenShown) {
    const WindowHandle h = Make({0, 0, 50, 40}, u"Plain", WS_POPUP);
    PaintBlue();
    // Damage to a hidden window sends no WM_PAINT; showing it later brings a single paint of the
    // whole window.
    InvalidateRect(h, nullptr, false);
    fake.RunUntilIdle();
    EXPECT_TRUE(updates.empty());
    ShowWindow(h, SW_SHOWNA);
    fake.RunUntilIdle();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Rect{0, 0, 50, 40}));
}

TEST_F(Paint, DefaultProcessingValidates) {
    const WindowHandle h = Make({0, 0, 50, 40});
    // No handler is installed here, so default processing answers the WM_PAINT. It must clear the
    // damage itself, and UpdateWindow gets it there without the message loop.
    EXPECT_TRUE(UpdateWindow(h));  // paints at once
    EXPECT_FALSE(GetUpdateRect(h, nullptr, false));
    EXPECT_EQ(rec().Find(h, WM_PAINT).size(), 1u);
}

TEST_F(Paint, GrowingKeepsTheDrawingAndDamagesWhatIsNew) {
    const WindowHandle h = Make({0, 0, 50, 40});
    PaintBlue();
    fake.RunUntilIdle();
    updates.clear();
    // Only the address is used below; after the resize the old surface must not be drawn on or
    // read.
    cairo_surface_t* before = GetWindowSurface(h);
    SetWindowPos(h, {}, 0, 0, 80, 40, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    cairo_surface_t* after = GetWindowSurface(h);
    EXPECT_NE(before, after);
    EXPECT_EQ(cairo_image_surface_get_width(after), 80);
    EXPECT_EQ(Pixel(after, 10, 10), 0xFF0000FFu);
    Rect update;
    GetUpdateRect(h, &update, false);
    // The old 50 columns were carried over, so only the new strip from 50 to 80 needs painting.
    EXPECT_EQ(update, (Rect{50, 0, 80, 40}));
}

TEST_F(Paint, UpdateLayeredWindowReplacesTheBackingAndRecordsTheAlpha) {
    const WindowHandle h = Make({0, 0, 40, 30}, u"Plain", WS_POPUP | WS_VISIBLE, WS_EX_LAYERED);
    fake.RunUntilIdle();  // before the first UpdateLayeredWindow it is painted as any window
    EXPECT_EQ(rec().Find(h, WM_PAINT).size(), 1u);
    EXPECT_TRUE(fake.window(h)->flags.layered);

    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
    Fill(picture, Rect{0, 0, 40, 30}, 1, 0, 0, 0.5);  // half-transparent red
    const Point pos{5, 6};
    const Size size{40, 30};
    ASSERT_TRUE(UpdateLayeredWindow(h, &pos, &size, picture, Point{0, 0}, 128));
    // The test gives up its reference before looking at the backing, so a caller need not keep the
    // picture alive after the call.
    cairo_surface_destroy(picture);
    EXPECT_EQ(GetLayeredWindowAlpha(h), 128);
    EXPECT_EQ(fake.window(h)->present_alpha, 128);
    // Presents are in the window's own coordinates, so they start at 0, 0 although the window now
    // stands at 5, 6.
    EXPECT_EQ(fake.window(h)->presents.back(), (Rect{0, 0, 40, 30}));
    const uint32_t px = Pixel(fake.BackingSurface(h), 10, 10);
    // The window's alpha of 128 travels separately to the backend. Multiplied into the pixels, it
    // would have brought 0x80 down to about 0x40.
    EXPECT_EQ(px >> 24, 0x80u);       // alpha kept
    EXPECT_EQ((px >> 16) & 0xFF, 0x80u);  // premultiplied red
    Rect r;
    GetWindowRect(h, &r);
    EXPECT_EQ(r, (Rect{5, 6, 45, 36}));

    // With a dirty rectangle only that part is copied and presented; with another alpha all of it.
    cairo_surface_t* blue = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
    Fill(blue, Rect{0, 0, 40, 30}, 0, 0, 1, 1);
    // Reaches below the 30-pixel-high window on purpose: the bottom of 50 is cut to 30 in the
    // present.
    const Rect dirty{10, 5, 20, 50};
    ASSERT_TRUE(UpdateLayeredWindow(h, &pos, &size, blue, Point{0, 0}, 128, &dirty));
    EXPECT_EQ(fake.window(h)->presents.back(), (Rect{10, 5, 20, 30}));
    // The first and last pixels inside turn blue while the neighbours left, right and above keep
    // the old red: right and bottom edges are exclusive.
    EXPECT_EQ(Pixel(fake.BackingSurface(h), 10, 5), 0xFF0000FFu);
    EXPECT_EQ(Pixel(fake.BackingSurface(h), 19, 29), 0xFF0000FFu);
    EXPECT_EQ(Pixel(fake.BackingSurface(h), 9, 5), px);
    EXPECT_EQ(Pixel(fake.BackingSurface(h), 20, 5), px);
    EXPECT_EQ(Pixel(fake.BackingSurface(h), 10, 4), px);
    // The change from 128 to 200 affects every pixel on screen, so the dirty rectangle is set
    // aside and the whole picture is copied, pixel (0, 0) included.
    ASSERT_TRUE(UpdateLayeredWindow(h, &pos, &size, blue, Point{0, 0}, 200, &dirty));
    EXPECT_EQ(fake.window(h)->presents.back(), (Rect{0, 0, 40, 30}));
    EXPECT_EQ(Pixel(fake.BackingSurface(h), 0, 0), 0xFF0000FFu);
    cairo_surface_destroy(blue);

    // From now on only posted WM_PAINTs reach it; damage is still collected for them.
    Clear();
    InvalidateRect(h, nullptr, false);
    fake.RunUntilIdle();
    EXPECT_TRUE(rec().Find(h, WM_PAINT).empty());
    // The damage outlives the idle loop, so a WM_PAINT posted by the program still finds what to
    // paint.
    EXPECT_TRUE(GetUpdateRect(h, nullptr, false));
    PostMessage(h, WM_PAINT, 0, 0);
    fake.RunUntilIdle();
    EXPECT_EQ(rec().Find(h, WM_PAINT).size(), 1u);

    const WindowHandle plain = Make();
    // A window made without WS_EX_LAYERED is refused, even with a valid picture.
    EXPECT_FALSE(UpdateLayeredWindow(plain, nullptr, nullptr, GetWindowSurface(h), Point{}, 255));
}

}  // namespace
}  // namespace kesto::test
