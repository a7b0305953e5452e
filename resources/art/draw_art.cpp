// Draws every picture of the installation: the window shadow, the scroll bar, check box,
// option and caption button parts, and the program icon.
//
//   kesto_draw_art <resources folder>
//
// Writes <folder>/themes/default/icon.png (the window and tray icon, beside the skins, where
// the windows look for it) and <folder>/themes/default/public/... ; exits non-zero when a
// picture cannot be written.

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Rgba {
    double r, g, b, a;
};

constexpr Rgba kAccent{0x3A / 255.0, 0x6E / 255.0, 0xA5 / 255.0, 1};
constexpr Rgba kAccentDark{0x2B / 255.0, 0x56 / 255.0, 0x85 / 255.0, 1};
constexpr Rgba kBorder{0x9A / 255.0, 0xA3 / 255.0, 0xAD / 255.0, 1};
constexpr Rgba kBorderHot{0x3A / 255.0, 0x6E / 255.0, 0xA5 / 255.0, 1};
constexpr Rgba kDisabled{0xC8 / 255.0, 0xCC / 255.0, 0xD0 / 255.0, 1};
constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kGlyph{0x55 / 255.0, 0x5B / 255.0, 0x62 / 255.0, 1};
constexpr Rgba kHotBack{0, 0, 0, 0.08};
constexpr Rgba kPushedBack{0, 0, 0, 0.16};
constexpr Rgba kCloseHot{0xE8 / 255.0, 0x11 / 255.0, 0x23 / 255.0, 1};
constexpr Rgba kClosePushed{0xB0 / 255.0, 0x0D / 255.0, 0x1A / 255.0, 1};

fs::path g_root;
int g_failures = 0;

void Source(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::min({r, w / 2, h / 2});
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Makes a transparent w x h picture, lets `draw` paint it and writes it under the root.
void Picture(const std::string& relative, int w, int h, const std::function<void(cairo_t*)>& draw) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    draw(cr);
    cairo_destroy(cr);
    const fs::path path = g_root / relative;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ++g_failures;
    }
    cairo_surface_destroy(surface);
}

struct Pt {
    double x, y;
};

// Adds lines through each run of points, a new sub-path per run.
void Lines(cairo_t* cr, std::initializer_list<std::initializer_list<Pt>> runs) {
    for (const auto& run : runs) {
        const Pt* p = run.begin();
        cairo_move_to(cr, p->x, p->y);
        for (++p; p != run.end(); ++p) cairo_line_to(cr, p->x, p->y);
    }
}

// Strokes the path with round ends and joins.
void StrokeRound(cairo_t* cr, double width, const Rgba& color) {
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    Source(cr, color);
    cairo_stroke(cr);
}

void FillRounded(cairo_t* cr, double x, double y, double w, double h, double r, const Rgba& color) {
    RoundedRect(cr, x, y, w, h, r);
    Source(cr, color);
    cairo_fill(cr);
}

// How one state of a button looks: its back and its glyph's colour.
struct StateLook {
    const char* state;
    Rgba back;
    Rgba glyph;
};

// One w x h picture a state, named <prefix><state>.png.
void StatePictures(const std::string& prefix, int w, int h, std::initializer_list<StateLook> looks,
                   const std::function<void(cairo_t*, const StateLook&)>& draw) {
    for (const StateLook& look : looks) {
        Picture(prefix + look.state + ".png", w, h, [&](cairo_t* cr) { draw(cr, look); });
    }
}

// A soft shadow around a window whose content starts 14 pixels in; drawn per pixel from the
// distance to the content's rounded rectangle. 64 x 64, stretched with corner 30,30,30,30.
void Shadow() {
    constexpr int kSize = 64;
    constexpr double kInset = 14;
    constexpr double kRadius = 3;
    Picture("themes/default/public/bk/bk_shadow.png", kSize, kSize, [&](cairo_t* cr) {
        cairo_surface_t* surface = cairo_get_target(cr);
        cairo_surface_flush(surface);
        unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const double lo = kInset + kRadius;
        const double hi = kSize - kInset - kRadius;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const double px = x + 0.5, py = y + 0.5;
                const double dx = std::max({lo - px, 0.0, px - hi});
                const double dy = std::max({lo - py, 0.0, py - hi});
                const double d = std::max(0.0, std::hypot(dx, dy) - kRadius);
                const double t = std::clamp(d / kInset, 0.0, 1.0);
                const double alpha = 0.28 * (1 - t) * (1 - t);
                const auto a = static_cast<uint32_t>(std::lround(alpha * 255));
                // Premultiplied black: only the alpha byte is set.
                reinterpret_cast<uint32_t*>(data + y * stride)[x] = a << 24;
            }
        }
        cairo_surface_mark_dirty(surface);
    });
}

void ScrollBar() {
    const std::string dir = "themes/default/public/scrollbar/";
    const struct {
        const char* name;
        int w, h;
    } bars[] = {{"v_", 8, 32}, {"h_", 32, 8}};
    for (const auto& bar : bars) {
        const auto track = [&](cairo_t* cr, const Rgba& color) {
            FillRounded(cr, 1, 1, bar.w - 2, bar.h - 2, 3, color);
        };
        StatePictures(dir + bar.name + "thumb_", bar.w, bar.h,
                      {{"normal", {0, 0, 0, 0.25}, {}}, {"hot", {0, 0, 0, 0.40}, {}}, {"pushed", {0, 0, 0, 0.55}, {}}},
                      [&](cairo_t* cr, const StateLook& look) { track(cr, look.back); });
        Picture(dir + bar.name + "bk.png", bar.w, bar.h, [&](cairo_t* cr) { track(cr, {0, 0, 0, 0.06}); });
    }
}

// Fills the path and draws its outline.
void FillOutlined(cairo_t* cr, const Rgba& fill, const Rgba& border, double width) {
    Source(cr, fill);
    cairo_fill_preserve(cr);
    Source(cr, border);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

void Tick(cairo_t* cr, const Rgba& color) {
    Lines(cr, {{{4, 8.5}, {7, 11.5}, {12.5, 5}}});
    StrokeRound(cr, 2, color);
}

// 16 x 16 marks: an empty box or ring, a filled box with a tick, a ring with a dot.
void Marks() {
    const struct {
        const char* state;
        Rgba border;
        Rgba fill;
        bool selected;
    } checks[] = {
        {"normal", kBorder, kWhite, false},         {"hot", kBorderHot, kWhite, false},
        {"disabled", kDisabled, {0.96, 0.96, 0.96, 1}, false}, {"selected", kAccent, kAccent, true},
        {"selected_hot", kAccentDark, kAccentDark, true},      {"selected_disabled", kDisabled, kDisabled, true},
    };
    for (const auto& c : checks) {
        Picture(std::string("themes/default/public/checkbox/check_") + c.state + ".png", 16, 16, [&](cairo_t* cr) {
            RoundedRect(cr, 1.5, 1.5, 13, 13, 2.5);
            FillOutlined(cr, c.fill, c.border, 1);
            if (c.selected) Tick(cr, kWhite);
        });
        Picture(std::string("themes/default/public/option/option_") + c.state + ".png", 16, 16, [&](cairo_t* cr) {
            cairo_arc(cr, 8, 8, 6.5, 0, 2 * M_PI);
            FillOutlined(cr, c.selected ? kWhite : c.fill, c.border, 1);
            if (c.selected) {
                cairo_arc(cr, 8, 8, 3.5, 0, 2 * M_PI);
                Source(cr, c.fill);
                cairo_fill(cr);
            }
        });
    }
}

// 30 x 30 caption buttons: a glyph on a clear, light or dark back; close turns red.
void CaptionButtons() {
    using Glyph = std::function<void(cairo_t*)>;
    const Glyph close = [](cairo_t* cr) { Lines(cr, {{{10.5, 10.5}, {19.5, 19.5}}, {{19.5, 10.5}, {10.5, 19.5}}}); };
    const Glyph minimise = [](cairo_t* cr) { Lines(cr, {{{10, 15.5}, {20, 15.5}}}); };
    const Glyph maximise = [](cairo_t* cr) { cairo_rectangle(cr, 10.5, 10.5, 9, 9); };
    const Glyph restore = [](cairo_t* cr) {
        cairo_rectangle(cr, 10.5, 12.5, 7, 7);
        Lines(cr, {{{12.5, 12.5}, {12.5, 10.5}, {19.5, 10.5}, {19.5, 17.5}, {17.5, 17.5}}});
    };
    const struct {
        const char* name;
        const Glyph* glyph;
    } buttons[] = {{"close", &close}, {"min", &minimise}, {"max", &maximise}, {"restore", &restore}};
    for (const auto& button : buttons) {
        const bool is_close = std::string(button.name) == "close";
        StatePictures(std::string("themes/default/public/caption/btn_") + button.name + "_", 30, 30,
                      {
                          {"normal", {0, 0, 0, 0}, kGlyph},
                          {"hot", is_close ? kCloseHot : kHotBack, is_close ? kWhite : kGlyph},
                          {"pushed", is_close ? kClosePushed : kPushedBack, is_close ? kWhite : kGlyph},
                      },
                      [&](cairo_t* cr, const StateLook& s) {
                          cairo_rectangle(cr, 0, 0, 30, 30);
                          Source(cr, s.back);
                          cairo_fill(cr);
                          (*button.glyph)(cr);
                          cairo_set_line_width(cr, 1);
                          Source(cr, s.glyph);
                          cairo_stroke(cr);
                      });
    }
}

// 20 x 20 close buttons of the toast: a light cross on its dark body, on a lighter round back
// while hot or pushed.
void ToastClose() {
    StatePictures("themes/default/toast/btn_close_", 20, 20,
                  {
                      {"normal", {0, 0, 0, 0}, {1, 1, 1, 0.7}},
                      {"hot", {1, 1, 1, 0.18}, kWhite},
                      {"pushed", {1, 1, 1, 0.30}, kWhite},
                  },
                  [](cairo_t* cr, const StateLook& s) {
                      cairo_arc(cr, 10, 10, 10, 0, 2 * 3.14159265358979);
                      Source(cr, s.back);
                      cairo_fill(cr);
                      Lines(cr, {{{6.5, 6.5}, {13.5, 13.5}}, {{13.5, 6.5}, {6.5, 13.5}}});
                      StrokeRound(cr, 1.5, s.glyph);
                  });
}

// 64 x 64: a blue rounded square holding a note with a ticked line and two plain ones.
void Icon() {
    Picture("themes/default/icon.png", 64, 64, [](cairo_t* cr) {
        RoundedRect(cr, 2, 2, 60, 60, 12);
        cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 2, 0, 62);
        cairo_pattern_add_color_stop_rgb(gradient, 0, 0x4A / 255.0, 0x86 / 255.0, 0xC5 / 255.0);
        cairo_pattern_add_color_stop_rgb(gradient, 1, kAccentDark.r, kAccentDark.g, kAccentDark.b);
        cairo_set_source(cr, gradient);
        cairo_fill(cr);
        cairo_pattern_destroy(gradient);
        FillRounded(cr, 15, 12, 34, 40, 4, kWhite);
        Lines(cr, {{{20, 23}, {24, 27}, {31, 19}}});
        StrokeRound(cr, 3, {0x2E / 255.0, 0xA0 / 255.0, 0x5A / 255.0, 1});
        Lines(cr, {{{21, 34}, {43, 34}}, {{21, 42}, {43, 42}}, {{35, 23}, {43, 23}}});
        StrokeRound(cr, 2.5, kBorder);
    });
}


// The reminder pop-up: a red 30 x 16 count badge, the 30 x 30 settings button (three dots) and
// the default 34 x 34 check-in icon (a ticked circle).
void RemindArt() {
    Picture("themes/default/remind_widget/notice/1-1.png", 34, 34, [](cairo_t* cr) {
        cairo_arc(cr, 17, 17, 16, 0, 2 * M_PI);
        Source(cr, kAccent);
        cairo_fill(cr);
        Lines(cr, {{{10, 17.5}, {15, 22.5}, {24.5, 12}}});
        StrokeRound(cr, 3, kWhite);
    });
    Picture("themes/default/remind_widget/badge.png", 30, 16,
            [](cairo_t* cr) { FillRounded(cr, 0, 0, 30, 16, 8, kCloseHot); });
    StatePictures("themes/default/remind_widget/btn_set_", 30, 30,
                  {{"normal", {0, 0, 0, 0}, kGlyph}, {"hot", kHotBack, kGlyph}, {"pushed", kPushedBack, kGlyph}},
                  [](cairo_t* cr, const StateLook& s) {
                      cairo_rectangle(cr, 0, 0, 30, 30);
                      Source(cr, s.back);
                      cairo_fill(cr);
                      Source(cr, s.glyph);
                      for (double x : {9.0, 15.0, 21.0}) {
                          cairo_arc(cr, x, 15, 1.6, 0, 2 * M_PI);
                          cairo_fill(cr);
                      }
                  });
}

// ---- The desktop widget's pictures: glyph buttons (white on the header, grey on the light
// rows), the two avatars and the three pull handles.

using Glyph = std::function<void(cairo_t*)>;

constexpr const char* kDeskWidgetDir = "themes/default/desktop_widget/";

// A glyph drawn in a 24 x 24 box, centred in a size x size button and stroked with the colour
// on a clear or hot back, in its three states.
void GlyphButton(const std::string& name, int size, const Rgba& color, const Rgba& hot_back, const Glyph& glyph) {
    StatePictures(kDeskWidgetDir + name, size, size,
                  {{"_n", {0, 0, 0, 0}, color}, {"_h", hot_back, color}, {"_p", hot_back, color}}, [&](cairo_t* cr, const StateLook& s) {
                      FillRounded(cr, 0, 0, size, size, 4, s.back);
                      cairo_translate(cr, (size - 24) / 2.0, (size - 24) / 2.0);
                      glyph(cr);
                      StrokeRound(cr, 1.6, s.glyph);
                  });
}

void LockGlyph(cairo_t* cr) {
    RoundedRect(cr, 6.5, 11.5, 11, 8, 1.5);
    cairo_move_to(cr, 8.5, 11.5);
    cairo_arc(cr, 12, 8.5, 3.5, M_PI, 2 * M_PI);
    cairo_line_to(cr, 15.5, 11.5);
}

void UnlockGlyph(cairo_t* cr) {
    RoundedRect(cr, 6.5, 11.5, 11, 8, 1.5);
    cairo_move_to(cr, 8.5, 11.5);
    cairo_arc(cr, 12, 8.5, 3.5, M_PI, 1.75 * M_PI);
}

void ChevronUpGlyph(cairo_t* cr) { Lines(cr, {{{7, 14}, {12, 9}, {17, 14}}}); }
void ChevronDownGlyph(cairo_t* cr) { Lines(cr, {{{7, 10}, {12, 15}, {17, 10}}}); }
void BarUpGlyph(cairo_t* cr) { Lines(cr, {{{7, 7.5}, {17, 7.5}}, {{7, 16}, {12, 11}, {17, 16}}}); }
void BarDownGlyph(cairo_t* cr) { Lines(cr, {{{7, 16.5}, {17, 16.5}}, {{7, 8}, {12, 13}, {17, 8}}}); }
void CloseGlyph(cairo_t* cr) { Lines(cr, {{{8, 8}, {16, 16}}, {{16, 8}, {8, 16}}}); }
void PlusGlyph(cairo_t* cr) { Lines(cr, {{{12, 6}, {12, 18}}, {{6, 12}, {18, 12}}}); }

void SearchGlyph(cairo_t* cr) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 11, 11, 5, 0, 2 * M_PI);
    Lines(cr, {{{14.8, 14.8}, {18.5, 18.5}}});
}

void HelpGlyph(cairo_t* cr) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 12, 7.5, 0, 2 * M_PI);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 12, 10, 2.5, M_PI, 2.4 * M_PI);
    cairo_line_to(cr, 12, 13.8);
    Lines(cr, {{{12, 16.2}, {12, 16.6}}});
}

void MobileGlyph(cairo_t* cr) {
    RoundedRect(cr, 8, 4.5, 8, 15, 1.5);
    Lines(cr, {{{11, 16.5}, {13, 16.5}}});
}

void DeskWidgetButtons() {
    const Rgba light_hot{1, 1, 1, 0.2};
    const struct {
        const char* name;
        int size;
        Rgba color;
        Rgba hot_back;
        void (*glyph)(cairo_t*);
    } buttons[] = {
        {"ex/lock", 24, kWhite, light_hot, LockGlyph},
        {"ex/unlock", 24, kWhite, light_hot, UnlockGlyph},
        {"ex/pickup", 24, kWhite, light_hot, BarUpGlyph},
        {"ex/unfold", 24, kWhite, light_hot, BarDownGlyph},
        {"put_away", 24, kWhite, light_hot, ChevronUpGlyph},
        {"expand", 24, kWhite, light_hot, ChevronDownGlyph},
        {"ex/close", 24, kWhite, light_hot, CloseGlyph},
        {"ex/search", 28, kGlyph, kHotBack, SearchGlyph},
        {"ex/new", 28, kGlyph, kHotBack, PlusGlyph},
        {"ex/help", 28, kGlyph, kHotBack, HelpGlyph},
        {"ex/mobile", 28, kGlyph, kHotBack, MobileGlyph},
    };
    for (const auto& b : buttons) GlyphButton(b.name, b.size, b.color, b.hot_back, b.glyph);
}

// 36 x 36 avatars: a head and shoulders in a ring, grey when signed out.
void DeskWidgetAvatars() {
    const struct {
        const char* name;
        Rgba back;
    } avatars[] = {{"ex/avatar_not_login.png", {0xB8 / 255.0, 0xC0 / 255.0, 0xC8 / 255.0, 1}},
                   {"ex/avatar_logined.png", {0xF2 / 255.0, 0xA6 / 255.0, 0x3B / 255.0, 1}}};
    for (const auto& a : avatars) {
        Picture(std::string(kDeskWidgetDir) + a.name, 36, 36, [&](cairo_t* cr) {
            cairo_arc(cr, 18, 18, 17, 0, 2 * M_PI);
            FillOutlined(cr, a.back, kWhite, 1.5);
            cairo_arc(cr, 18, 14, 6, 0, 2 * M_PI);
            cairo_fill(cr);
            cairo_save(cr);
            cairo_arc(cr, 18, 18, 16, 0, 2 * M_PI);
            cairo_clip(cr);
            cairo_arc(cr, 18, 33, 11, M_PI, 2 * M_PI);
            cairo_fill(cr);
            cairo_restore(cr);
        });
    }
}

// Pull handles: a white arrow toward the screen's middle on a rounded tab.
void DeskWidgetHandles() {
    const struct {
        const char* name;
        int w, h;
        double angle;  // of the arrow, pointing right at 0
    } handles[] = {{"ex/handle_right.png", 33, 96, 0}, {"ex/handle_left.png", 33, 96, M_PI},
                   {"ex/handle_top.png", 96, 33, M_PI / 2}};
    for (const auto& h : handles) {
        Picture(std::string(kDeskWidgetDir) + h.name, h.w, h.h, [&](cairo_t* cr) {
            FillRounded(cr, 2, 2, h.w - 4, h.h - 4, 6, kAccentDark);
            cairo_translate(cr, h.w / 2.0, h.h / 2.0);
            cairo_rotate(cr, h.angle);
            Lines(cr, {{{-3, -7}, {4, 0}, {-3, 7}}});
            StrokeRound(cr, 2.5, kWhite);
        });
    }
}

void DeskWidget() {
    DeskWidgetButtons();
    DeskWidgetAvatars();
    DeskWidgetHandles();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    Shadow();
    ScrollBar();
    Marks();
    CaptionButtons();
    ToastClose();
    Icon();
    RemindArt();
    DeskWidget();
    return g_failures == 0 ? 0 : 1;
}
