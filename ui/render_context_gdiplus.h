#pragma once
// The render context on cairo and pango. The class name is that of the GDI+ context it stands
// for.
//
// Text is laid out by pango: one layout per (text, font, style, box) is kept in a small cache,
// because shaping is what text drawing costs; when it is full, the entry used longest ago goes.
// Single-line text does not wrap; multi-line text wraps at word or character boundaries at the
// box width; an end ellipsis cuts the last line; the line limit shows whole lines only.
//
// A single line of plain text is shaped as one run by the text shaper (text_shaper.h) and drawn as
// a glyph string; one cache entry serves both measuring and drawing. A control that measures its
// text keeps the run instead (MeasuredText) and draws from it: such a run takes no place in the
// cache, so measuring a long list does not push out what is drawn.

#include <pango/pango.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/draw_target.h"
#include "ui/gdi_bitmap.h"
#include "ui/render_context.h"
#include "ui/text_shaper.h"

namespace ui {

struct FontInfo;

// A pango context with the toolkit's font options (grey anti-aliasing, unhinted metrics), so
// that whatever measures text measures it as it is drawn. The caller owns it.
PangoContext* CreatePangoContext();

class RenderContext_GdiPlus : public IRenderContext {
public:
    RenderContext_GdiPlus();
    ~RenderContext_GdiPlus() override;

    DrawTarget* GetDC() override { return &dc_; }
    bool Resize(int width, int height, bool flip = true) override;
    void Clear() override;
    std::unique_ptr<IRenderContext> Clone() override;
    BitmapHandle DetachBitmap() override;
    uint8_t* GetBits() override { return bitmap_.GetBits(); }
    int GetWidth() override { return bitmap_.GetWidth(); }
    int GetHeight() override { return bitmap_.GetHeight(); }
    void ClearAlpha(const Rect& rect, int alpha = 0) override;
    void RestoreAlpha(const Rect& rect, const Rect& corner_insets, int key = 0) override;
    bool IsRenderTransparent() const override { return transparent_; }
    bool SetRenderTransparent(bool transparent) override;

    void SaveDC() override;
    void RestoreDC() override;
    Point OffsetWindowOrg(Point delta) override;
    Point SetWindowOrg(Point origin) override;
    Point GetWindowOrg() const override { return dc_.GetOrigin(); }
    void SetClip(const Rect& rect) override;
    void SetRoundClip(const Rect& rect, int corner_width, int corner_height) override;
    void ClearClip() override;

    bool BitBlt(int x, int y, int width, int height, DrawTarget* source, int source_x,
                int source_y, uint32_t rop = SRCCOPY) override;
    bool AlphaBlend(int x, int y, int width, int height, DrawTarget* source, int source_x,
                    int source_y, int source_width, int source_height,
                    uint8_t alpha = 255) override;
    void DrawImage(const Rect& paint_rect, BitmapHandle bitmap, bool has_alpha, const Rect& dest,
                   const Rect& source, const Rect& corner, uint8_t fade = 255,
                   bool x_tiled = false, bool y_tiled = false) override;
    void DrawColor(const Rect& rect, const std::u16string& color_name,
                   uint8_t alpha = 255) override;
    void DrawColor(const Rect& rect, uint32_t argb, uint8_t alpha = 255) override;
    void DrawLine(const IPen* pen, int x1, int y1, int x2, int y2) override;
    void DrawLine(const Rect& points, int width, uint32_t argb) override;
    void DrawBezier(const IPen* pen, PointF p1, PointF p2, PointF p3, PointF p4) override;
    void DrawRect(const Rect& rect, int width, uint32_t argb) override;
    void DrawRoundRect(const Rect& rect, const Size& corner, int width, uint32_t argb) override;
    void DrawText(const Rect& rect, const std::u16string& text, uint32_t argb,
                  const std::u16string& font_id, uint32_t style, uint8_t alpha = 255,
                  bool line_limit = false, bool clear_type = true) override;
    void DrawText(const Rect& rect, const std::u16string& text, uint32_t argb, const std::u16string& font_id,
                  uint32_t style, uint8_t alpha, bool line_limit, bool clear_type,
                  const MeasuredText* kept) override;
    void DrawEllipse(const Rect& rect, int width, uint32_t argb) override;
    void FillEllipse(const Rect& rect, uint32_t argb) override;
    Rect MeasureText(const std::u16string& text, const std::u16string& font_id, uint32_t style,
                     int width = -1) override;
    Rect MeasureText(const std::u16string& text, const std::u16string& font_id, uint32_t style, int width,
                     std::shared_ptr<const MeasuredText>* kept) override;
    void DrawPath(const IPath* path, const IPen* pen) override;
    void FillPath(const IPath* path, const IBrush* brush) override;
    void DrawArc(const Rect& box, double start, double sweep, int width, uint32_t argb,
                 const VerticalGradient* gradient = nullptr) override;
    void DrawRotatedImage(BitmapHandle picture, Point at, double degrees, Point centre) override;
    bool PresentTo(BitmapHandle surface, const Rect& dirty) override;
    bool PresentLayered(platform::WindowHandle window, Point position, Size size, uint8_t alpha,
                        const Rect& dirty) override;

    // UTF-16 units every render context has handed to pango to lay out or shape, since the
    // start (a test figure: texts are cut to what their box shows first).
    static uint64_t GetLaidOutUnits();
    // Layouts and runs kept for reuse (a test and benchmark figure).
    size_t GetLayoutCacheSize() const { return layouts_.size(); }
    // Of those, the single runs.
    size_t GetPlainRunCount() const { return plain_runs_; }
    // Off: every text goes through a layout (to compare the two ways).
    void SetPlainRunsEnabled(bool enabled) { shaper_.SetRunsEnabled(enabled); }
    // Runs joined from kept pieces.
    size_t GetPiecedRunCount() const { return shaper_.GetPiecedRunCount(); }
    // Off: every run is shaped whole (to compare the two ways).
    void SetRunPiecesEnabled(bool enabled) { shaper_.SetPiecesEnabled(enabled); }
    // The glyphs of the text's single run in the font, valid until the next text is drawn or
    // asked for; null when it is laid out.
    const PangoGlyphString* GetRunGlyphs(const std::u16string& text, const std::u16string& font_id);

private:
    // (text, font, style, width, height): width and height in pixels, -1 for none. The text
    // views the string its cache entry holds, so a lookup copies nothing.
    struct LayoutKey {
        std::u16string_view text;
        const void* font;
        uint32_t style;
        int width;
        int height;
        bool operator==(const LayoutKey&) const = default;
    };
    struct LayoutKeyHash {
        size_t operator()(const LayoutKey& key) const noexcept;
    };
    // A glyph of a single run, packed: controls keep runs for as long as they live.
    struct RunGlyph {
        PangoGlyph glyph;
        int32_t width;
        int32_t x_offset;
        uint16_t cluster;
        bool cluster_start;
        bool color;
    };
    // A single run: its text (printable ASCII) and font, its glyphs, all with the vertical offset
    // `y_offset` (the baseline, so that they are drawn from the line's top), their font, and its
    // logical width and height in pango units; `context` is the serial of the context that
    // shaped it.
    struct PlainRun : MeasuredText {
        PlainRun() = default;
        PlainRun(const PlainRun&) = delete;
        PlainRun& operator=(const PlainRun&) = delete;
        ~PlainRun() override;
        bool Holds(const std::u16string& other) const;
        std::string text;
        const FontInfo* font_info = nullptr;
        uint64_t context = 0;
        std::vector<RunGlyph> glyphs;
        PangoFont* font = nullptr;
        int y_offset = 0;
        int width = 0;
        int height = 0;
    };
    // A layout, or a single run. A run entry without a run marks a text that needs a layout
    // after all.
    struct CachedLayout {
        std::u16string text;
        LayoutKey key;
        PangoLayout* layout = nullptr;
        std::shared_ptr<const PlainRun> run;
    };

    // A layout of the text in the font; cached. Width -1 does not wrap or cut; height -1 does
    // not limit the lines an ellipsis keeps.
    PangoLayout* GetLayout(const std::u16string& text, const FontInfo* font, uint32_t style,
                           int width, int height);
    // The single run of the text in the font; cached. Null when the text needs a layout.
    const std::shared_ptr<const PlainRun>* GetPlainRun(const std::u16string& text, const FontInfo* font);
    // The run of the text measured or drawn from when the caller keeps one: a cached one, else
    // one shaped for the caller alone. Null when the text needs a layout.
    std::shared_ptr<const PlainRun> RunToKeep(const std::u16string& text, const FontInfo* font);
    // Shapes the run of the text, or remembers under `key` that it needs a layout (null).
    std::shared_ptr<const PlainRun> ShapeRun(const std::u16string& text, const FontInfo* font, bool letters,
                                             const LayoutKey& key);
    // The run the caller kept when it is this context's run of the text in the font; else null.
    const PlainRun* KeptRun(const MeasuredText* kept, const std::u16string& text, const FontInfo* font) const;
    // Finds a cached entry and makes it the most recently used.
    CachedLayout* Find(const LayoutKey& key);
    // Caches a new entry, dropping the one used longest ago when full.
    CachedLayout& Insert(const std::u16string& text, const LayoutKey& key,
                         std::shared_ptr<const PlainRun> run = nullptr);
    void Release(CachedLayout& entry);
    // DrawText in the resolved font, from the kept run when there is one.
    void DrawTextIn(const Rect& rect, const std::u16string& text, uint32_t argb, const FontInfo* font,
                    uint32_t style, uint8_t alpha, bool line_limit, bool clear_type, const PlainRun* kept);
    // The run's glyphs as a pango glyph string, valid until the next call.
    PangoGlyphString* RunGlyphString(const PlainRun& run);
    // Draws a single run in the box as DrawText draws its layout.
    void DrawRun(const PlainRun& run, const Rect& box, uint32_t style, uint32_t color,
                 bool clear_type);
    // One piece of an image: plain stretched copy, or a blend with the constant alpha.
    void BlitPiece(cairo_surface_t* picture, const Rect& dest, const Rect& source, uint8_t alpha,
                   bool blend);
    // Sets up a GDI+-like shape drawing: pixel centres on integers, anti-aliased or not.
    void BeginShape(bool antialias);
    void EndShape();
    // Strokes what `add_path` puts on the context with the pen, as a GDI+ shape.
    template <typename AddPath>
    void Stroke(const IPen* pen, bool antialias, AddPath&& add_path);

    DrawTarget dc_;
    bool transparent_ = false;
    // The identifier the last SaveDC returned.
    int saved_state_ = 0;
    GdiBitmap bitmap_;
    PangoContext* pango_ = nullptr;
    TextShaper shaper_;
    // Tells this context's runs from those of contexts gone before.
    const uint64_t serial_;
    PangoGlyphString* run_glyphs_ = nullptr;
    // Entries with glyphs.
    size_t plain_runs_ = 0;
    // Most recently used first; the index points into it.
    std::list<CachedLayout> used_;
    std::unordered_map<LayoutKey, std::list<CachedLayout>::iterator, LayoutKeyHash> layouts_;
};

}  // namespace ui
