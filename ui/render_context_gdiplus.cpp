/*
 * Draws shapes, pictures and text with cairo and pango into a bitmap the context owns, then copies
 * the result to another surface or hands it to a layered window. Resize makes the bitmap and
 * attaches it to dc_, through which the drawing goes, so it has to come before drawing. Text takes
 * one of two paths: a simple single line becomes a shaped run of glyphs, the rest a pango layout.
 * Both kinds share one cache, a list in order of use with a map into it, and measuring and drawing
 * use the same entries. Clips and saved states work as a stack, so calls that set and clear them
 * must pair.
 */
#include "ui/render_context_gdiplus.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/code_page.h"
#include "platform/window/paint.h"
#include "ui/dpi_scale.h"
#include "ui/render_gdiplus.h"
#include "ui/pango_units.h"
#include "ui/skin_registry.h"
#include "ui/string_helper.h"

namespace ui {

// The code below mixes the helpers of ui/pango_units.h with PANGO_SCALE itself, so the two scales
// have to be equal or measured sizes and layout widths would drift apart.
static_assert(kPangoScale == PANGO_SCALE);
namespace {

// Layouts kept per context.
constexpr size_t kMaxLayouts = 2048;
// The probe whose height is the height of a single line.
constexpr char16_t kProbeText[] = u"测试";

// UTF-16 units handed to pango by every context.
std::atomic<uint64_t> render_laid_out_units{0};

// The font of an id: the registry's, else the stock GUI font.
const FontInfo* ResolveFont(const std::u16string& font_id) {
    // The returned address matters as well as the contents: layout keys and kept runs identify a
    // font by its pointer.
    if (const FontInfo* font = SkinRegistry::GetFont(font_id)) return font;
    // Built once, on the first id the registry does not know, and kept for the life of the
    // process, so its address can serve in cache keys.
    static FontInfo* stock = [] {
        auto* info = new FontInfo();
        info->size = SkinRegistry::kStockFontSize;
        info->font = pango_font_description_new();
        pango_font_description_set_family(info->font, SkinRegistry::kCjkFace);
        pango_font_description_set_absolute_size(info->font, PangoFontSize(info->size));
        return info;
    }();
    return stock;
}

// The rounded-rectangle outline of the GDI+ context: four quarter arcs of the corner box,
// joined by the four sides.
void AddRoundRect(Path_Gdiplus& path, const Rect& r, const Size& corner) {
    const float l = r.left, t = r.top, rt = r.right, b = r.bottom;
    const float cw = corner.cx, ch = corner.cy;
    // The angles run clockwise from the left end of the top left corner, and the sides come
    // between the arcs in the same order. The outline is one continuous walk; a changed order
    // would draw lines across the shape.
    path.AddArc(l, t, cw, ch, 180, 90);
    path.AddLine(l + cw, t, rt - cw, t);
    path.AddArc(rt - cw, t, cw, ch, 270, 90);
    path.AddLine(rt, t + ch, rt, b - ch);
    path.AddArc(rt - cw, b - ch, cw, ch, 0, 90);
    path.AddLine(rt - cw, b, l + cw, b);
    path.AddArc(l, b - ch, cw, ch, 90, 90);
    path.AddLine(l, b - ch, l, t + ch);
    path.CloseFigure();
}

// The second rectangle holds four margins, not a position: 0..100 with margins of 10 gives 10..90.
// Margins wider than the rectangle leave right below left, which DrawImage's pieces catch with
// their IsEmpty checks.
Rect Deflate(const Rect& r, const Rect& insets) {
    return Rect(r.left + insets.left, r.top + insets.top, r.right - insets.right,
                r.bottom - insets.bottom);
}

// ---- single runs ---------------------------------------------------------------------------

// The key style of a single run: no drawing flag, so no layout key has it.
constexpr uint32_t kPlainRunKey = 0x80000000u;

// Numbers the contexts as they are made, the first one 1. A run carries the number of its context,
// which tells contexts apart even where a new one lands at the address of a deleted one.
uint64_t g_context_serial = 0;

}  // namespace

// The caller owns the description and gives it back through FreeFontDescription.
PangoFontDescription* DescribeFont(const FontInfo& info) {
    PangoFontDescription* font = pango_font_description_new();
    // A family list: the face itself first, the CJK face for whatever it lacks.
    const std::string family = SkinRegistry::ResolveFontFamily(info.face_name);
    // The CJK face is not named twice when it is already the font's own face.
    const std::string families = family == SkinRegistry::kCjkFace ? family : family + "," + SkinRegistry::kCjkFace;
    pango_font_description_set_family(font, families.c_str());
    // An absolute size is in device units, so pango applies no points-to-pixels resolution to it.
    pango_font_description_set_absolute_size(font, PangoFontSize(info.size));
    // Weights collapse to two steps: 600 is drawn normal, 700 and above bold.
    pango_font_description_set_weight(font, info.weight >= 700 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, info.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return font;
}

void FreeFontDescription(PangoFontDescription* font) { pango_font_description_free(font); }

// The caller owns the returned reference; the context's destructor drops it.
PangoContext* CreatePangoContext() {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // Without metric hinting, advances stay fractional instead of being rounded to whole pixels,
    // which is why widths are kept in pango units and rounded late.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    // Pango takes its own copy of the options, so they can be destroyed straight after.
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    return context;
}

// shaper_ is built from pango_, so pango_ must be declared before it in the class: members are
// initialised in declaration order, whatever the order of this list.
RenderContext_GdiPlus::RenderContext_GdiPlus()
    : pango_(CreatePangoContext()), shaper_(pango_), serial_(++g_context_serial) {}

// The run owns one reference to its font, taken over from the shaper in ShapeRun. It can outlive
// its cache entry when a caller of MeasureText keeps it.
RenderContext_GdiPlus::PlainRun::~PlainRun() {
    if (font) g_object_unref(font);
}

// The sizes are compared first because std::equal with three iterators reads as many units from
// text as other has.
bool RenderContext_GdiPlus::PlainRun::Holds(const std::u16string& other) const {
    return other.size() == text.size() && std::equal(other.begin(), other.end(), text.begin());
}

// Unpacks a run's compact glyphs into one pango string shared by the whole context. The result
// belongs to the context and holds until the next call, which overwrites it, so a caller must
// finish with one run before asking for another.
PangoGlyphString* RenderContext_GdiPlus::RunGlyphString(const PlainRun& run) {
    if (!run_glyphs_) run_glyphs_ = pango_glyph_string_new();
    const int count = static_cast<int>(run.glyphs.size());
    pango_glyph_string_set_size(run_glyphs_, count);
    for (int i = 0; i < count; ++i) {
        const RunGlyph& g = run.glyphs[i];
        PangoGlyphInfo& info = run_glyphs_->glyphs[i];
        info.glyph = g.glyph;
        info.geometry = PangoGlyphGeometry{g.width, g.x_offset, run.y_offset};
        // The string is reused, so the flags of the glyph that stood here before must be wiped
        // before the two that matter are set.
        info.attr = PangoGlyphVisAttr{};
        info.attr.is_cluster_start = g.cluster_start;
        info.attr.is_color = g.color;
        run_glyphs_->log_clusters[i] = g.cluster;
    }
    return run_glyphs_;
}

RenderContext_GdiPlus::~RenderContext_GdiPlus() {
    // The entries hold layouts as raw references, so destroying the list alone would not give them
    // back.
    for (CachedLayout& entry : used_) Release(entry);
    if (run_glyphs_) pango_glyph_string_free(run_glyphs_);
    g_object_unref(pango_);
}

// Returns true only when a new bitmap was made; false means either that the size already matched
// or that Init failed. In the first case the old pixels stay, and a different flip alone does not
// cause a new bitmap.
bool RenderContext_GdiPlus::Resize(int width, int height, bool flip) {
    if (bitmap_.GetHBITMAP() && bitmap_.GetWidth() == width && bitmap_.GetHeight() == height) {
        return false;
    }
    // The dc lets go of the old surface before Init replaces it, and takes up the new one
    // afterwards.
    dc_.SetSurface(nullptr);
    const bool made = bitmap_.Init(&dc_, width, height, flip);
    dc_.SetSurface(bitmap_.GetHBITMAP());
    return made;
}

void RenderContext_GdiPlus::Clear() { bitmap_.Clear(); }

// Copies the pixels only: the clip, the window origin and the transparent flag of this context are
// not carried over.
std::unique_ptr<IRenderContext> RenderContext_GdiPlus::Clone() {
    auto copy = std::make_unique<RenderContext_GdiPlus>();
    copy->Resize(GetWidth(), GetHeight(), true);
    if (bitmap_.GetHBITMAP() && copy->GetDC()->cr()) {
        cairo_t* cr = copy->GetDC()->cr();
        cairo_save(cr);
        // The copy is made pixel for pixel, so no matrix may shift it, and the SOURCE operator
        // carries the alpha over instead of blending it.
        cairo_identity_matrix(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, bitmap_.GetHBITMAP(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
    }
    return copy;
}

BitmapHandle RenderContext_GdiPlus::DetachBitmap() {
    // The dc must drop the surface before the handle leaves the bitmap. Resize is what attaches a
    // surface again.
    dc_.SetSurface(nullptr);
    return bitmap_.DetachBitmap();
}

void RenderContext_GdiPlus::ClearAlpha(const Rect& rect, int alpha) {
    bitmap_.ClearAlpha(rect, alpha);
}

void RenderContext_GdiPlus::RestoreAlpha(const Rect& rect, const Rect& corner_insets, int key) {
    bitmap_.RestoreAlpha(rect, corner_insets, key);
}

// Hands back the previous value so that a caller can restore it. DrawImage reads the flag when it
// chooses between blending and overwriting.
bool RenderContext_GdiPlus::SetRenderTransparent(bool transparent) {
    const bool old = transparent_;
    transparent_ = transparent;
    return old;
}

// There is one slot for the saved state, so a second SaveDC before RestoreDC replaces the first
// one's value.
void RenderContext_GdiPlus::SaveDC() { saved_state_ = dc_.Save(); }

void RenderContext_GdiPlus::RestoreDC() { dc_.Restore(saved_state_); }

// Returns the origin from before the move, which SetWindowOrg can put back.
Point RenderContext_GdiPlus::OffsetWindowOrg(Point delta) {
    const Point old = dc_.GetOrigin();
    dc_.SetOrigin({old.x + delta.x, old.y + delta.y});
    return old;
}

Point RenderContext_GdiPlus::SetWindowOrg(Point origin) { return dc_.SetOrigin(origin); }

void RenderContext_GdiPlus::SetClip(const Rect& rect) {
    // Saved before the check for a cairo context, here and in SetRoundClip, because ClearClip
    // restores unconditionally: one ClearClip then answers one clip call even when nothing could
    // be clipped.
    dc_.Save();
    if (cairo_t* cr = dc_.cr()) {
        cairo_rectangle(cr, rect.left, rect.top, rect.GetWidth(), rect.GetHeight());
        cairo_clip(cr);
    }
}

void RenderContext_GdiPlus::SetRoundClip(const Rect& rect, int corner_width, int corner_height) {
    dc_.Save();
    cairo_t* cr = dc_.cr();
    if (!cr) return;
    // The platform's rounded region reaches one pixel further right and down.
    const Rect region(rect.left, rect.top, rect.right + 1, rect.bottom + 1);
    Path_Gdiplus path;
    // A corner is at most as large as the region: a rectangle 20 wide gives a region of 21, so a
    // corner width of 30 becomes 21. If either size is zero or less, the plain rectangle is used.
    const float w = static_cast<float>(std::min(corner_width, region.GetWidth()));
    const float h = static_cast<float>(std::min(corner_height, region.GetHeight()));
    const float l = region.left, t = region.top, r = region.right, b = region.bottom;
    if (w > 0 && h > 0) {
        path.AddArc(l, t, w, h, 180, 90);
        path.AddArc(r - w, t, w, h, 270, 90);
        path.AddArc(r - w, b - h, w, h, 0, 90);
        path.AddArc(l, b - h, w, h, 90, 90);
        path.CloseFigure();
    } else {
        path.AddRect(region);
    }
    // Cairo's path is not part of the saved state, so the outline survives the restore while
    // changes Replay makes to the state are undone.
    cairo_save(cr);
    cairo_new_path(cr);
    path.Replay(cr);
    cairo_restore(cr);
    // Without antialiasing a pixel is either inside or outside, as with a GDI region. The default
    // is put back so that what is drawn under the clip keeps smooth edges.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
}

void RenderContext_GdiPlus::ClearClip() { dc_.Restore(); }

bool RenderContext_GdiPlus::BitBlt(int x, int y, int width, int height, DrawTarget* source,
                                   int source_x, int source_y, uint32_t rop) {
    return ui::BitBlt(&dc_, x, y, width, height, source, source_x, source_y);
}

bool RenderContext_GdiPlus::AlphaBlend(int x, int y, int width, int height, DrawTarget* source,
                                       int source_x, int source_y, int source_width,
                                       int source_height, uint8_t alpha) {
    if (!dc_.cr() || !source || !source->surface()) return false;
    if (width <= 0 || height <= 0 || source_width <= 0 || source_height <= 0) return false;
    // Source coordinates are given in the source's own shifted space, and subtracting its origin
    // turns them into surface pixels: with an origin of 10, a source_x of 30 reads from pixel 20.
    const Point so = source->GetOrigin();
    BlitPiece(source->surface(), Rect(x, y, x + width, y + height),
              Rect(source_x - so.x, source_y - so.y, source_x - so.x + source_width,
                   source_y - so.y + source_height),
              alpha, true);
    return true;
}

// Draws one rectangle of a picture into one rectangle of the target, stretching as needed. With
// blend false the destination is overwritten, its alpha included, and the alpha argument has no
// effect.
void RenderContext_GdiPlus::BlitPiece(cairo_surface_t* picture, const Rect& dest,
                                      const Rect& source, uint8_t alpha, bool blend) {
    cairo_t* cr = dc_.cr();
    if (!cr || dest.IsEmpty() || source.IsEmpty()) return;
    // Cutting the piece out as its own surface, together with PAD below, makes smoothing at its
    // edge repeat the edge pixels. Sampling the whole picture would let neighbouring pixels, such
    // as those of the next border piece, bleed in.
    cairo_surface_t* piece = cairo_surface_create_for_rectangle(
        picture, source.left, source.top, source.GetWidth(), source.GetHeight());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(piece);
    cairo_matrix_t m;
    // A pattern matrix maps the target back to the picture. For a target of 100..200 and a source
    // 50 wide the scale is 0.5, and since the translation applies first, 100 maps to 0 and 200 to
    // 50.
    cairo_matrix_init_scale(&m, static_cast<double>(source.GetWidth()) / dest.GetWidth(),
                            static_cast<double>(source.GetHeight()) / dest.GetHeight());
    cairo_matrix_translate(&m, -dest.left, -dest.top);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    const bool same_size =
        source.GetWidth() == dest.GetWidth() && source.GetHeight() == dest.GetHeight();
    // At equal sizes nearest sampling copies pixels unchanged; smoothing is needed only when
    // stretching.
    cairo_pattern_set_filter(pattern, same_size ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_save(cr);
    cairo_rectangle(cr, dest.left, dest.top, dest.GetWidth(), dest.GetHeight());
    // Paint has no shape of its own, so the clip is what keeps the SOURCE operator from
    // overwriting the rest of the target.
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    if (blend) {
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_paint_with_alpha(cr, alpha / 255.0);
    } else {
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
    }
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(piece);
}

// Draws a picture as a grid of nine: the corners keep their place, the edges stretch along the
// sides, and the middle is stretched or tiled. paint_rect only decides which parts are worth
// drawing; a part that touches it is drawn whole, and cutting is left to the clip.
void RenderContext_GdiPlus::DrawImage(const Rect& paint_rect, BitmapHandle bitmap, bool has_alpha,
                                      const Rect& dest, const Rect& source, const Rect& corner,
                                      uint8_t fade, bool x_tiled, bool y_tiled) {
    if (!bitmap || !paint_rect.Intersect(dest) || !dc_.cr()) return;
    cairo_surface_flush(bitmap);
    // The target's margins go through DpiScale while the source's stay in picture pixels. Where
    // the scale turns 4 into 6, a corner of 4 picture pixels is drawn 6 wide.
    Rect dest_corner = corner;
    DpiScale::GetInstance().ScaleRect(dest_corner);
    const Rect inner_dest = Deflate(dest, dest_corner);
    const Rect inner_source = Deflate(source, corner);
    const auto piece = [&](const Rect& d, const Rect& s) {
        if (d.IsEmpty() || s.IsEmpty()) return;
        const bool same_size = d.GetWidth() == s.GetWidth() && d.GetHeight() == s.GetHeight();
        // Only an opaque picture at full fade that is being stretched overwrites the target; the
        // other cases blend. BlitPiece ignores fade when it overwrites, so fade below 255 has to
        // force blending.
        const bool blend = transparent_ || has_alpha || fade < 255 || same_size;
        BlitPiece(bitmap, d, s, fade, blend);
    };

    if (paint_rect.Intersect(inner_dest)) {
        const int tile_w = inner_source.GetWidth();
        const int tile_h = inner_source.GetHeight();
        if (!x_tiled && !y_tiled) {
            piece(inner_dest, inner_source);
        } else if (tile_w > 0 && tile_h > 0) {
            // Rows of tiles (one row stretched to the full height when only x is tiled), each
            // row of tiles along x (one tile stretched to the full width when only y is tiled);
            // the last tile of each direction is cut at the edge and takes the matching part
            // of the source.
            for (int top = inner_dest.top; top < inner_dest.bottom;) {
                const int h = y_tiled ? std::min(tile_h, inner_dest.bottom - top)
                                      : inner_dest.GetHeight();
                for (int left = inner_dest.left; left < inner_dest.right;) {
                    // With tiles 40 wide and 100 to fill, the widths are 40, 40 and 20, and the
                    // last tile reads 20 source columns, so it is cut and not squeezed. Because
                    // tile_w is above zero here, the width is at least 1 and the loop ends.
                    const int w = x_tiled ? std::min(tile_w, inner_dest.right - left)
                                          : inner_dest.GetWidth();
                    const int sw = x_tiled ? w : tile_w;
                    const int sh = y_tiled ? h : tile_h;
                    piece(Rect(left, top, left + w, top + h),
                          Rect(inner_source.left, inner_source.top, inner_source.left + sw,
                               inner_source.top + sh));
                    left += w;
                }
                top += h;
            }
        }
    }

    // The eight border pieces, corners unscaled from the source's corner squares: the cells of
    // the grid the inner rectangles cut, row by row, the middle one aside.
    const int32_t dest_x[] = {dest.left, inner_dest.left, inner_dest.right, dest.right};
    const int32_t dest_y[] = {dest.top, inner_dest.top, inner_dest.bottom, dest.bottom};
    const int32_t source_x[] = {source.left, inner_source.left, inner_source.right, source.right};
    const int32_t source_y[] = {source.top, inner_source.top, inner_source.bottom, source.bottom};
    // Neighbouring entries of the arrays bound one cell. For a target of 0..100 with margins of 10
    // the columns are 0..10, 10..90 and 90..100, so row 0, column 1 is the top edge.
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (row == 1 && col == 1) continue;
            const Rect d(dest_x[col], dest_y[row], dest_x[col + 1], dest_y[row + 1]);
            const Rect s(source_x[col], source_y[row], source_x[col + 1], source_y[row + 1]);
            // With zero margins the border cells are empty and drop out here, leaving the middle
            // piece as the whole picture.
            if (d.IsEmpty() || s.IsEmpty() || !paint_rect.Intersect(d)) continue;
            piece(d, s);
        }
    }
}

void RenderContext_GdiPlus::DrawColor(const Rect& rect, const std::u16string& color_name,
                                      uint8_t alpha) {
    if (color_name.empty()) return;
    DrawColor(rect, SkinRegistry::GetTextColor(color_name), alpha);
}

void RenderContext_GdiPlus::DrawColor(const Rect& rect, uint32_t argb, uint8_t alpha) {
    cairo_t* cr = dc_.cr();
    if (!cr) return;
    uint32_t color = argb;
    if (alpha != 255) {
        // The colour's own alpha and the argument multiply: 128 with 128 gives 128 * 128 / 255 =
        // 64. The colour channels stay as they are.
        const uint32_t a = (argb >> 24) * alpha / 255;
        color = (a << 24) | (argb & 0x00FFFFFF);
    }
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    SetSourceArgb(cr, color);
    cairo_rectangle(cr, rect.left, rect.top, rect.GetWidth(), rect.GetHeight());
    cairo_fill(cr);
    cairo_restore(cr);
}

// Opens the state for one shape and must be closed by EndShape. Neither checks for a cairo
// context, so the caller does it first.
void RenderContext_GdiPlus::BeginShape(bool antialias) {
    cairo_t* cr = dc_.cr();
    cairo_save(cr);
    cairo_new_path(cr);
    // Moves whole coordinates to pixel centres: a line one pixel wide at x = 10 then covers 10 to
    // 11 instead of half of two columns.
    cairo_translate(cr, 0.5, 0.5);
    cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void RenderContext_GdiPlus::EndShape() {
    // Restoring the state does not drop the path, so leftovers would join the next shape.
    cairo_new_path(dc_.cr());
    cairo_restore(dc_.cr());
}

// The frame shared by the outline methods: add_path supplies the geometry, the pen the line
// settings. A null pen or one of another class gives a null cast, and nothing is drawn.
template <typename AddPath>
void RenderContext_GdiPlus::Stroke(const IPen* pen, bool antialias, AddPath&& add_path) {
    const auto* p = dynamic_cast<const Pen_GdiPlus*>(pen);
    if (!p || !dc_.cr()) return;
    BeginShape(antialias);
    add_path(dc_.cr());
    p->Apply(dc_.cr());
    cairo_stroke(dc_.cr());
    EndShape();
}

void RenderContext_GdiPlus::DrawLine(const IPen* pen, int x1, int y1, int x2, int y2) {
    Stroke(pen, true, [&](cairo_t* cr) {
        cairo_move_to(cr, x1, y1);
        cairo_line_to(cr, x2, y2);
    });
}

// The rectangle carries two end points, left/top and right/bottom, and not a box, so the line may
// run backwards. Unlike the overload that takes a pen, it is drawn without antialiasing.
void RenderContext_GdiPlus::DrawLine(const Rect& points, int width, uint32_t argb) {
    const Pen_GdiPlus pen(argb, static_cast<float>(width));
    Stroke(&pen, false, [&](cairo_t* cr) {
        cairo_move_to(cr, points.left, points.top);
        cairo_line_to(cr, points.right, points.bottom);
    });
}

void RenderContext_GdiPlus::DrawBezier(const IPen* pen, PointF p1, PointF p2, PointF p3,
                                       PointF p4) {
    Stroke(pen, true, [&](cairo_t* cr) {
        cairo_move_to(cr, p1.x, p1.y);
        cairo_curve_to(cr, p2.x, p2.y, p3.x, p3.y, p4.x, p4.y);
    });
}

void RenderContext_GdiPlus::DrawRect(const Rect& rect, int width, uint32_t argb) {
    const Pen_GdiPlus pen(argb, static_cast<float>(width));
    Stroke(&pen, false, [&](cairo_t* cr) {
        // The pen is centred on the edge. With a rectangle of 0..10 and a width of 1 it covers
        // columns 0 and 10, one pixel past the rectangle's right side, and likewise at the bottom.
        cairo_rectangle(cr, rect.left, rect.top, rect.GetWidth(), rect.GetHeight());
    });
}

void RenderContext_GdiPlus::DrawRoundRect(const Rect& rect, const Size& corner, int width,
                                          uint32_t argb) {
    if (!dc_.cr()) return;
    Path_Gdiplus path;
    AddRoundRect(path, rect, corner);
    Pen_GdiPlus pen(argb, static_cast<float>(width));
    // Going through DrawPath makes the outline antialiased, which DrawRect's is not.
    DrawPath(&path, &pen);
}

void RenderContext_GdiPlus::DrawEllipse(const Rect& rect, int width, uint32_t argb) {
    if (!dc_.cr()) return;
    Path_Gdiplus path;
    path.AddEllipse(rect);
    Pen_GdiPlus pen(argb, static_cast<float>(width));
    DrawPath(&path, &pen);
}

void RenderContext_GdiPlus::FillEllipse(const Rect& rect, uint32_t argb) {
    if (!dc_.cr()) return;
    Path_Gdiplus path;
    path.AddEllipse(rect);
    Brush_Gdiplus brush(argb);
    FillPath(&path, &brush);
}

void RenderContext_GdiPlus::DrawPath(const IPath* path, const IPen* pen) {
    const auto* p = dynamic_cast<const Path_Gdiplus*>(path);
    if (!p) return;
    Stroke(pen, true, [p](cairo_t* cr) { p->Replay(cr); });
}

void RenderContext_GdiPlus::FillPath(const IPath* path, const IBrush* brush) {
    const auto* p = dynamic_cast<const Path_Gdiplus*>(path);
    const auto* b = dynamic_cast<const Brush_Gdiplus*>(brush);
    // A null or foreign path or brush, or a brush without a pattern, leaves the target untouched.
    if (!p || !b || !b->GetPattern() || !dc_.cr()) return;
    BeginShape(true);
    p->Replay(dc_.cr());
    cairo_set_source(dc_.cr(), b->GetPattern());
    cairo_fill(dc_.cr());
    EndShape();
}

namespace {

double ArcRadians(double degrees) { return degrees * 3.14159265358979323846 / 180.0; }

}  // namespace

// Angles are in degrees from the right-hand end of the box, clockwise for a positive sweep because
// y grows downwards. With a gradient given, argb is not used.
void RenderContext_GdiPlus::DrawArc(const Rect& box, double start, double sweep, int width,
                                    uint32_t argb, const VerticalGradient* gradient) {
    cairo_t* cr = dc_.cr();
    if (!cr || box.GetWidth() <= 0 || box.GetHeight() <= 0) return;
    const double w = box.GetWidth();
    const double h = box.GetHeight();
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_line_width(cr, std::max(width, 0));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_new_path(cr);
    // The unit circle scaled to the box, pixel centres on whole coordinates; the pen stays
    // round because the scale is undone before stroking.
    cairo_save(cr);
    // Cairo applies the scale to the unit circle first and the move after it. For a box of 0..100
    // the radius is 50 and the centre 50.5.
    cairo_translate(cr, box.left + w / 2 + 0.5, box.top + h / 2 + 0.5);
    cairo_scale(cr, w / 2, h / 2);
    // cairo_arc adds full turns until the end lies past the start: from 0 with a sweep of -90 it
    // would draw the other 270 degrees. A negative sweep therefore needs the call that runs the
    // other way.
    if (sweep >= 0) {
        cairo_arc(cr, 0, 0, 1, ArcRadians(start), ArcRadians(start + sweep));
    } else {
        cairo_arc_negative(cr, 0, 0, 1, ArcRadians(start), ArcRadians(start + sweep));
    }
    cairo_restore(cr);
    if (gradient) {
        cairo_pattern_t* pattern = cairo_pattern_create_linear(0, gradient->top, 0, gradient->bottom);
        const uint32_t from = gradient->from;
        const uint32_t to = gradient->to;
        for (const auto& [offset, f] : gradient->blend) {
            // Mixes one channel, picked by the shift, from a at f = 0 to b at f = 1, and brings it
            // to cairo's 0..1 range: 0 and 255 at f = 0.4 give 102 / 255 = 0.4.
            auto mix = [f](uint32_t a, uint32_t b, int shift) {
                return (((a >> shift) & 0xFF) * (1 - f) + ((b >> shift) & 0xFF) * f) / 255.0;
            };
            cairo_pattern_add_color_stop_rgba(pattern, offset, mix(from, to, 16), mix(from, to, 8),
                                              mix(from, to, 0), mix(from, to, 24));
        }
        // Beyond gradient->top and gradient->bottom the colours start over instead of ending.
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_set_source(cr, pattern);
        // The cairo context holds its own reference to the pattern, so this one can go before the
        // stroke.
        cairo_pattern_destroy(pattern);
    } else {
        SetSourceArgb(cr, argb);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
}

void RenderContext_GdiPlus::DrawRotatedImage(BitmapHandle picture, Point at, double degrees,
                                             Point centre) {
    cairo_t* cr = dc_.cr();
    if (!cr || !picture) return;
    cairo_save(cr);
    // Cairo applies the last transformation to the coordinates first: the centre moves to the
    // origin, the picture turns there, and the centre moves back. The point at is therefore the
    // picture's place before the turn.
    cairo_translate(cr, centre.x, centre.y);
    cairo_rotate(cr, ArcRadians(degrees));
    cairo_translate(cr, -centre.x, -centre.y);
    cairo_set_source_surface(cr, picture, at.x, at.y);
    cairo_paint(cr);
    cairo_restore(cr);
}

bool RenderContext_GdiPlus::PresentTo(BitmapHandle surface, const Rect& dirty) {
    cairo_surface_t* source = dc_.surface();
    if (!source || !surface || dirty.IsEmpty()) return false;
    cairo_surface_flush(source);
    // A fresh cairo context on the target keeps this context's clip and origin out of the copy.
    // The dirty rectangle names the same pixels on both surfaces.
    cairo_t* cr = cairo_create(surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_rectangle(cr, dirty.left, dirty.top, dirty.GetWidth(), dirty.GetHeight());
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_mark_dirty(surface);
    return true;
}

// A result of true says that there was a surface to hand over; the outcome of the window update is
// not looked at.
bool RenderContext_GdiPlus::PresentLayered(platform::WindowHandle window, Point position, Size size,
                                           uint8_t alpha, const Rect& dirty) {
    cairo_surface_t* source = dc_.surface();
    if (!source) return false;
    cairo_surface_flush(source);
    const platform::Point where{position.x, position.y};
    const platform::Size extent{size.cx, size.cy};
    const platform::Rect changed{dirty.left, dirty.top, dirty.right, dirty.bottom};
    platform::UpdateLayeredWindow(window, &where, &extent, source, platform::Point{}, alpha, &changed);
    return true;
}

RenderContext_GdiPlus::CachedLayout* RenderContext_GdiPlus::Find(const LayoutKey& key) {
    const auto it = layouts_.find(key);
    if (it == layouts_.end()) return nullptr;
    // Moves the entry to the front as the most recently used. Splicing relinks the node without
    // copying it, so the list iterators stored in layouts_ stay valid.
    used_.splice(used_.begin(), used_, it->second);
    return &*it->second;
}

// Puts a new entry at the front, dropping the least recently used one when the cache is full. The
// key must not be present yet, so callers try Find first. An entry left with neither layout nor
// run records that the text needs a layout.
RenderContext_GdiPlus::CachedLayout& RenderContext_GdiPlus::Insert(const std::u16string& text,
                                                                   const LayoutKey& key,
                                                                   std::shared_ptr<const PlainRun> run) {
    if (layouts_.size() >= kMaxLayouts) {
        CachedLayout& oldest = used_.back();
        // The map goes first: its key views the text stored in the entry, which Release clears.
        layouts_.erase(oldest.key);
        Release(oldest);
        used_.pop_back();
    }
    if (run) ++plain_runs_;
    used_.push_front(CachedLayout{text, key, nullptr, std::move(run)});
    CachedLayout& entry = used_.front();
    // The caller's text may be a temporary, such as the cut string in GetLayout. The key is
    // pointed at the entry's own copy, once that copy sits at its final address in the list,
    // before the map takes it.
    entry.key.text = entry.text;
    layouts_.emplace(entry.key, used_.begin());
    return entry;
}

// Gives up the cache's share only: a run that a caller kept from measuring lives on. Clearing the
// entry also prevents a second release of the same layout.
void RenderContext_GdiPlus::Release(CachedLayout& entry) {
    if (entry.layout) g_object_unref(entry.layout);
    if (entry.run) --plain_runs_;
    entry = CachedLayout{};
}

// Returns a layout owned by the cache. It must not be unreferenced and may vanish at a later
// insertion, so callers use it at once.
PangoLayout* RenderContext_GdiPlus::GetLayout(const std::u16string& whole, const FontInfo* font,
                                              uint32_t style, int width, int height) {
    const bool single_line = style & DT_SINGLELINE;
    const bool ellipsis = style & DT_END_ELLIPSIS;
    // Only what the box can show is laid out: lines run on past an unset width, and past the
    // height of a box of several lines where the text is not clipped to it or is placed from its
    // middle or foot (a single line shows its first lines only).
    const bool bounded_across = width >= 0 && (!single_line || ellipsis);
    const bool bounded_down = height >= 0 && (single_line || ellipsis ||
                                              !(style & (DT_NOCLIP | DT_VCENTER | DT_BOTTOM)));
    const size_t end = BoxedTextEnd(whole, bounded_across ? width : -1, bounded_down ? height : -1, font->size);
    std::u16string cut;
    if (end < whole.size()) cut.assign(whole, 0, end);
    const std::u16string& text = end < whole.size() ? cut : whole;
    // The key holds the text after cutting and just the flags that change the layout. Vertical
    // placement is left out, so text drawn at the top and the same text centred vertically can
    // share one entry.
    const LayoutKey key{text, font, style & (DT_SINGLELINE | DT_END_ELLIPSIS | DT_CENTER | DT_RIGHT), width,
                        height};
    if (CachedLayout* cached = Find(key)) return cached->layout;
    render_laid_out_units.fetch_add(text.size(), std::memory_order_relaxed);
    PangoLayout* layout = pango_layout_new(pango_);
    const std::string utf8 = platform::WideToMultiByte(platform::kCodePageUtf8, text);
    pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
    pango_layout_set_font_description(layout, font->font);
    if (font->underline) {
        PangoAttrList* attrs = pango_attr_list_new();
        // The list takes over the attribute and the layout takes its own reference to the list, so
        // the list is the one thing to release here.
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    // Without a width pango has nothing to align within, so a plain single line is left unaligned
    // here and DrawTextIn places it through TextOrigin.
    if (bounded_across) {
        pango_layout_set_width(layout, PangoUnits(width));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_alignment(layout, (style & DT_CENTER)  ? PANGO_ALIGN_CENTER
                                           : (style & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                                                : PANGO_ALIGN_LEFT);
        if (ellipsis) {
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            // Multi-line text keeps the lines that fit; single-line text one line.
            pango_layout_set_height(layout, single_line || height < 0 ? -1 : PangoUnits(height));
        }
    }
    Insert(text, key).layout = layout;
    return layout;
}

// Finds or shapes the run for a text and keeps it in the cache. Null means the text has to go
// through GetLayout. The result points into a cache entry, so it holds only until that entry is
// dropped.
const std::shared_ptr<const RenderContext_GdiPlus::PlainRun>* RenderContext_GdiPlus::GetPlainRun(
    const std::u16string& text, const FontInfo* font) {
    bool letters = false;
    if (!shaper_.MayBeRun(text, *font, &letters)) return nullptr;
    // A run does not depend on a box, so width and height are fixed at -1 and boxes of different
    // sizes share it.
    const LayoutKey key{text, font, kPlainRunKey, -1, -1};
    // An entry without a run is the note ShapeRun left that this text needs a layout, which spares
    // shaping it again.
    if (const CachedLayout* cached = Find(key)) return cached->run ? &cached->run : nullptr;
    std::shared_ptr<const PlainRun> run = ShapeRun(text, font, letters, key);
    return run ? &Insert(text, key, std::move(run)).run : nullptr;
}

std::shared_ptr<const RenderContext_GdiPlus::PlainRun> RenderContext_GdiPlus::RunToKeep(const std::u16string& text,
                                                                                       const FontInfo* font) {
    bool letters = false;
    if (!shaper_.MayBeRun(text, *font, &letters)) return nullptr;
    const LayoutKey key{text, font, kPlainRunKey, -1, -1};
    // A run already cached is shared; one shaped below is not inserted, so the caller's pointer is
    // what keeps it alive.
    if (const CachedLayout* cached = Find(key)) return cached->run;
    return ShapeRun(text, font, letters, key);
}

// Shapes the text and packs the result into a run of its own, without caching that run. Null
// covers two outcomes: kNotARun leaves no trace, while kNeedsLayout inserts an empty entry under
// the key.
std::shared_ptr<const RenderContext_GdiPlus::PlainRun> RenderContext_GdiPlus::ShapeRun(const std::u16string& text,
                                                                                      const FontInfo* font,
                                                                                      bool letters, const LayoutKey& key) {
    ShapedRun shaped;
    render_laid_out_units.fetch_add(text.size(), std::memory_order_relaxed);
    switch (shaper_.Shape(text, *font, letters, &shaped)) {
    case TextShaper::Outcome::kNotARun:
        return nullptr;
    case TextShaper::Outcome::kNeedsLayout:
        // Remembered, so that the text is not shaped again.
        Insert(text, key);
        return nullptr;
    case TextShaper::Outcome::kShaped:
        break;
    }
    auto run = std::make_shared<PlainRun>();
    run->text.assign(text.begin(), text.end());
    run->font_info = font;
    run->context = serial_;
    const PangoGlyphString* glyphs = shaped.glyphs;
    run->glyphs.reserve(glyphs->num_glyphs);
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
        const PangoGlyphInfo& info = glyphs->glyphs[i];
        run->glyphs.push_back(RunGlyph{info.glyph, info.geometry.width, info.geometry.x_offset,
                                       static_cast<uint16_t>(glyphs->log_clusters[i]), info.attr.is_cluster_start != 0,
                                       info.attr.is_color != 0});
    }
    // One vertical offset stands for the whole run, and RunGlyphString writes it back to each
    // glyph. A run without glyphs gets 0.
    run->y_offset = glyphs->num_glyphs > 0 ? glyphs->glyphs[0].geometry.y_offset : 0;
    pango_glyph_string_free(shaped.glyphs);
    // Takes over the shaper's font reference without adding one; the run's destructor gives it
    // back.
    run->font = shaped.font;
    run->width = shaped.width;
    run->height = shaped.height;
    return run;
}


const PangoGlyphString* RenderContext_GdiPlus::GetRunGlyphs(const std::u16string& text,
                                                           const std::u16string& font_id) {
    const std::shared_ptr<const PlainRun>* run = GetPlainRun(text, ResolveFont(font_id));
    return run ? RunGlyphString(**run) : nullptr;
}


// Sums over all contexts what was actually laid out or shaped; cache hits add nothing. It is a
// mere counter that orders no other data, so relaxed access is enough.
uint64_t RenderContext_GdiPlus::GetLaidOutUnits() { return render_laid_out_units.load(std::memory_order_relaxed); }

size_t RenderContext_GdiPlus::LayoutKeyHash::operator()(const LayoutKey& key) const noexcept {
    // Hashes the characters, so equal texts at different addresses meet, whereas the font goes in
    // by address.
    size_t h = std::hash<std::u16string_view>()(key.text);
    for (const size_t part : {reinterpret_cast<size_t>(key.font), size_t{key.style}, static_cast<size_t>(key.width),
                              static_cast<size_t>(key.height)})
        h = (h ^ part) * 0x100000001B3ull;
    return h;
}

Rect RenderContext_GdiPlus::MeasureText(const std::u16string& text, const std::u16string& font_id,
                                        uint32_t style, int width) {
    return MeasureText(text, font_id, style, width, nullptr);
}

// Returns the size as a rectangle from 0, 0. A width of 0 or less means no limit. With kept given,
// the run is left there for a later DrawText, or null when the text wraps or needs a layout.
Rect RenderContext_GdiPlus::MeasureText(const std::u16string& text, const std::u16string& font_id, uint32_t style,
                                        int width, std::shared_ptr<const MeasuredText>* kept) {
    const FontInfo* font = ResolveFont(font_id);
    const bool single_line = style & DT_SINGLELINE;
    const int wrap_width = (width > 0 && !single_line) ? width : -1;
    PangoRectangle logical{};
    // Text that does not wrap is the one line of its layout.
    const PlainRun* run = nullptr;
    if (wrap_width >= 0) {
        if (kept) kept->reset();
    } else if (!kept) {
        const std::shared_ptr<const PlainRun>* cached = GetPlainRun(text, font);
        run = cached ? cached->get() : nullptr;
    } else if (!(run = KeptRun(kept->get(), text, font))) {
        // The caller keeps the run: it need not take a place in the cache.
        *kept = RunToKeep(text, font);
        // A static cast will do, since the pointer came from RunToKeep just now. KeptRun has to
        // check the type because its object comes from outside.
        run = static_cast<const PlainRun*>(kept->get());
    }
    double w = 0;
    double h = 0;
    if (run) {
        // The sizes are copied out here, before the probe below asks for a layout: that insertion
        // may drop the cache entry that owns the run.
        w = static_cast<double>(run->width) / PANGO_SCALE;
        h = static_cast<double>(run->height) / PANGO_SCALE;
    } else {
        PangoLayout* layout = GetLayout(text, font, style & DT_SINGLELINE, wrap_width, -1);
        pango_layout_get_extents(layout, nullptr, &logical);
        w = static_cast<double>(logical.width) / PANGO_SCALE;
        h = static_cast<double>(logical.height) / PANGO_SCALE;
        // Pango adds a line up in int units, which wrap past about two million pixels.
        int64_t wide = 0;
        int64_t tall = 0;
        for (GSList* l = pango_layout_get_lines_readonly(layout); l; l = l->next) {
            auto* line = static_cast<PangoLayoutLine*>(l->data);
            int64_t line_width = 0;
            // Adds up the glyph advances in 64 bits, because the line's own width would already
            // have wrapped. Heights of single lines are small, so only their sum needs the wider
            // type.
            for (GSList* r = line->runs; r; r = r->next) {
                const PangoGlyphString* glyphs = static_cast<PangoGlyphItem*>(r->data)->glyphs;
                for (int i = 0; i < glyphs->num_glyphs; ++i) line_width += glyphs->glyphs[i].geometry.width;
            }
            PangoRectangle line_box;
            pango_layout_line_get_extents(line, nullptr, &line_box);
            wide = std::max(wide, line_width);
            tall += line_box.height;
        }
        // The 64-bit sum replaces pango's figure only when that cannot be right: past INT32_MAX
        // units, about 2,097,151 pixels, or when it came out negative.
        if (wide > INT32_MAX || logical.width < 0) w = static_cast<double>(wide) / PANGO_SCALE;
        if (tall > INT32_MAX || logical.height < 0) h = static_cast<double>(tall) / PANGO_SCALE;
    }
    if (width > 0) {
        w = std::min(w, static_cast<double>(width));
        if (single_line) {
            PangoLayout* probe = GetLayout(kProbeText, font, DT_SINGLELINE, -1, -1);
            PangoRectangle probe_box;
            pango_layout_get_extents(probe, nullptr, &probe_box);
            // Caps a single line at the probe's height, so glyphs from a taller fallback font do
            // not make the line higher.
            h = std::min(h, static_cast<double>(probe_box.height) / PANGO_SCALE);
        }
    }
    // Adds one and cuts off the fraction: 10.0 and 10.2 both become 11, and an empty extent 1. The
    // result can thus exceed a given width by one pixel. The clamp keeps the conversion within
    // int32_t.
    const auto pixels = [](double v) {
        return static_cast<int32_t>(std::clamp(v + 1, 0.0, static_cast<double>(INT32_MAX)));
    };
    return Rect(0, 0, pixels(w), pixels(h));
}

namespace {

// Where a block of text of this size starts in the box by the alignment flags (whole pixels, as
// the sizes are); `align_x` false keeps the left edge, for a layout that places its own lines.
std::pair<double, double> TextOrigin(const Rect& box, uint32_t style, int width, int height, bool align_x) {
    // In 64 bits: boxes from skins may span the whole 32-bit range.
    double x = box.left;
    // A box of 100 and a text of 31 give an offset of 69 / 2 = 34. A text of 130 gives -15, so it
    // sticks out evenly on both sides.
    if (align_x && (style & DT_CENTER)) x += static_cast<double>((int64_t{box.GetWidth()} - width) / 2);
    if (align_x && (style & DT_RIGHT)) x += static_cast<double>(int64_t{box.GetWidth()} - width);
    double y = box.top;
    if (style & DT_VCENTER) y += static_cast<double>((int64_t{box.GetHeight()} - height) / 2);
    if (style & DT_BOTTOM) y += static_cast<double>(int64_t{box.GetHeight()} - height);
    return {x, y};
}

// Clips to a rectangle taken within the current clip first: cairo keeps coordinates in 24.8
// fixed point, so a box millions of pixels wide would wrap around and clip everything away.
void ClipTo(cairo_t* cr, double x, double y, double width, double height) {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    const double left = std::max(x, x1), top = std::max(y, y1);
    const double right = std::min(x + width, x2), bottom = std::min(y + height, y2);
    // When box and clip do not meet, the size becomes zero instead of negative, and the clip hides
    // everything.
    cairo_rectangle(cr, left, top, std::max(0.0, right - left), std::max(0.0, bottom - top));
    cairo_clip(cr);
}

// Saves the state and clips to the box unless the style says not to.
void BeginText(cairo_t* cr, const Rect& box, uint32_t style) {
    // The caller restores the state after drawing, which also removes the clip.
    cairo_save(cr);
    if (!(style & DT_NOCLIP)) ClipTo(cr, box.left, box.top, box.GetWidth(), box.GetHeight());
}

}  // namespace

void RenderContext_GdiPlus::DrawText(const Rect& rect, const std::u16string& text, uint32_t argb,
                                     const std::u16string& font_id, uint32_t style,
                                     uint8_t alpha, bool line_limit, bool clear_type) {
    DrawTextIn(rect, text, argb, ResolveFont(font_id), style, alpha, line_limit, clear_type, nullptr);
}

void RenderContext_GdiPlus::DrawText(const Rect& rect, const std::u16string& text, uint32_t argb,
                                     const std::u16string& font_id, uint32_t style, uint8_t alpha,
                                     bool line_limit, bool clear_type, const MeasuredText* kept) {
    // What the caller kept from measuring serves while it is this context's run of the text;
    // anything else takes the plain call, which a derived context may watch.
    const FontInfo* font = kept ? ResolveFont(font_id) : nullptr;
    const PlainRun* run = KeptRun(kept, text, font);
    if (!run) {
        DrawText(rect, text, argb, font_id, style, alpha, line_limit, clear_type);
        return;
    }
    DrawTextIn(rect, text, argb, font, style, alpha, line_limit, clear_type, run);
}

// Decides whether a run kept by a caller still fits: same context, same font object, runs still
// enabled and the same text. The text comes last because comparing it costs most. A null kept
// gives null.
const RenderContext_GdiPlus::PlainRun* RenderContext_GdiPlus::KeptRun(const MeasuredText* kept,
                                                                      const std::u16string& text,
                                                                      const FontInfo* font) const {
    const auto* run = dynamic_cast<const PlainRun*>(kept);
    if (!run || run->context != serial_ || run->font_info != font || !shaper_.RunsEnabled() || !run->Holds(text))
        return nullptr;
    return run;
}

void RenderContext_GdiPlus::DrawTextIn(const Rect& rect, const std::u16string& text, uint32_t argb,
                                       const FontInfo* font, uint32_t style, uint8_t alpha, bool line_limit,
                                       bool clear_type, const PlainRun* kept) {
    cairo_t* cr = dc_.cr();
    if (text.empty() || !cr) return;
    // The two alphas multiply: a colour alpha of 255 with an argument of 128 gives 128. Full
    // strength is lowered to 254, so text is drawn with at most that.
    uint32_t a = static_cast<uint32_t>((argb >> 24) / 255.0 * alpha);
    if (a == 255) a = 254;
    const uint32_t color = (a << 24) | (argb & 0x00FFFFFF);

    Rect box = rect;
    // Moves text in this face down one pixel when the box has at least two to spare: at size 12 a
    // box 14 high is moved, one 13 high is not. The box keeps its height.
    if ((style & DT_VCENTER) && font->face_name == u"新宋体" &&
        rect.GetHeight() >= font->size + 2) {
        box.top += 1;
        box.bottom += 1;
    }
    // A negative width would read as no limit in GetLayout, so an inverted box counts as 0 wide.
    const int width = std::max(box.GetWidth(), 0);
    const bool ellipsis = style & DT_END_ELLIPSIS;
    // A single line that needs no cutting, placed as its layout would be: pango places text
    // with a width (an ellipsis) only from the left.
    if ((style & DT_SINGLELINE) && !line_limit && !(ellipsis && (style & (DT_CENTER | DT_RIGHT)))) {
        const PlainRun* run = kept;
        if (!run) {
            if (const std::shared_ptr<const PlainRun>* cached = GetPlainRun(text, font)) run = cached->get();
        }
        // With an ellipsis the run serves only if it is narrower than the box, otherwise the
        // layout has to cut it. At a width of 100 the limit is 102400 units, and a run of exactly
        // that goes to the layout. The product is in 64 bits because it would overflow int for
        // very wide boxes.
        if (run && (!ellipsis || run->width < int64_t{width} * PANGO_SCALE)) {
            DrawRun(*run, box, style, color, clear_type);
            return;
        }
    }
    PangoLayout* layout = GetLayout(text, font, style, width, std::max(box.GetHeight(), 0));
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    int text_height = logical.height;
    if (line_limit) {
        // Only lines that fit whole are shown.
        int fit = 0;
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        do {
            int y0 = 0, y1 = 0;
            pango_layout_iter_get_line_yrange(iter, &y0, &y1);
            // In a box 40 high with lines ending at 18, 36 and 54, fit stays at 36. If even the
            // first line is too tall it stays 0, and the clip below hides the text.
            if (PANGO_PIXELS_CEIL(y1) > box.GetHeight()) break;
            fit = PANGO_PIXELS_CEIL(y1);
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
        text_height = std::min(text_height, fit);
    }

    // A layout with a width has already aligned its lines inside it, so moving it sideways again
    // would shift them twice.
    const auto [x, y] = TextOrigin(box, style, logical.width, text_height, pango_layout_get_width(layout) < 0);
    BeginText(cr, box, style);
    // The layout still contains the lines that did not fit; this clip hides them.
    if (line_limit) ClipTo(cr, box.left, y, box.GetWidth(), text_height);
    SetSourceArgb(cr, color);
    // Without ClearType the text is drawn three times, which makes anti-aliased text on a
    // transparent picture solid.
    const int passes = clear_type ? 1 : 3;
    for (int i = 0; i < passes; ++i) {
        cairo_move_to(cr, x, y);
        pango_cairo_show_layout(cr, layout);
    }
    // Showing the text leaves a current point, and restoring the state would not remove it.
    cairo_new_path(cr);
    cairo_restore(cr);
}

// Draws a run where the layout of the same text would stand, using the context's shared glyph
// string. Nothing may call RunGlyphString between filling that string and the last pass.
void RenderContext_GdiPlus::DrawRun(const PlainRun& run, const Rect& box, uint32_t style,
                                    uint32_t color, bool clear_type) {
    cairo_t* cr = dc_.cr();
    // The layout's pixel extents: from 0, rounded out.
    const int text_width = PANGO_PIXELS_CEIL(run.width);
    const int text_height = PANGO_PIXELS_CEIL(run.height);
    auto [x, y] = TextOrigin(box, style, text_width, text_height, true);
    PangoGlyphString* glyphs = RunGlyphString(run);
    BeginText(cr, box, style);
    // Cairo finds the font it drew with last without a search only for a matrix without a
    // translation: a whole-pixel window origin goes into the position instead (the same sums).
    cairo_matrix_t matrix;
    cairo_get_matrix(cr, &matrix);
    if (matrix.xx == 1 && matrix.yy == 1 && matrix.xy == 0 && matrix.yx == 0 && (matrix.x0 != 0 || matrix.y0 != 0) &&
        matrix.x0 == std::trunc(matrix.x0) && matrix.y0 == std::trunc(matrix.y0)) {
        // This comes after BeginText, which sets the clip in the old coordinates; cairo keeps a
        // clip in device space, so the new matrix does not move it. With a translation of 5 an x
        // of 10 becomes 15, and the restore below brings the matrix back.
        cairo_identity_matrix(cr);
        x += matrix.x0;
        y += matrix.y0;
    }
    SetSourceArgb(cr, color);
    const int passes = clear_type ? 1 : 3;
    for (int i = 0; i < passes; ++i) {
        cairo_move_to(cr, x, y);
        pango_cairo_show_glyph_string(cr, run.font, glyphs);
    }
    cairo_new_path(cr);
    cairo_restore(cr);
}

// ---- AutoClip ------------------------------------------------------------------------------

AutoClip::AutoClip(IRenderContext* context, const Rect& rect, bool enabled)
    : context_(context), clipped_(enabled && context) {
    // Neither guard clips when it is disabled or has no context, and clipped_ records that for the
    // destructor. The context has to outlive the guard.
    if (clipped_) context_->SetClip(rect);
}

AutoClip::AutoClip(IRenderContext* context, const Rect& rect, int corner_width,
                   int corner_height, bool enabled)
    : context_(context), clipped_(enabled && context) {
    if (clipped_) context_->SetRoundClip(rect, corner_width, corner_height);
}

AutoClip::~AutoClip() {
    // ClearClip undoes the latest saved state, so guards must end in the reverse order of their
    // creation, and saves made within their scope must be restored before it ends.
    if (clipped_) context_->ClearClip();
}

}  // namespace ui
