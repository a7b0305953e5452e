#pragma once
// The drawing surface of windows and controls: an off-screen 32-bit picture with a window origin
// and a stack of clips, on which controls draw colours, images (nine-part, tiled), shapes, paths
// and text.
//
// Blits and images work in pixel edges; shapes and paths put pixel centres on integer
// coordinates, as GDI+ does (they draw half a pixel down and right), anti-aliased except the
// plain DrawLine and DrawRect. Colours are ARGB, not premultiplied; the picture is premultiplied
// BGRA, rows from the top.
//
// Ownership: a context is owned by its window or control. Thread: the UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/weak_callback.h"
#include "platform/window/window_defs.h"
#include "ui/rect.h"
#include "ui/render_objects.h"

namespace ui {

// Text styles (the platform's text-format flags).
inline constexpr uint32_t DT_CENTER = 0x1;
inline constexpr uint32_t DT_RIGHT = 0x2;
inline constexpr uint32_t DT_VCENTER = 0x4;
inline constexpr uint32_t DT_BOTTOM = 0x8;
inline constexpr uint32_t DT_SINGLELINE = 0x20;
inline constexpr uint32_t DT_NOCLIP = 0x100;
inline constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

// The raster operation of a plain copy.
inline constexpr uint32_t SRCCOPY = 0x00CC0020;

// A vertical linear gradient as GDI+ makes it with a blend: from `top` to `bottom` (logical y)
// the colour goes from `from` to `to` (ARGB), at each blend point (position along the line, 0 to
// 1) mixed by its factor (0 = `from`, 1 = `to`); it repeats above and below.
struct VerticalGradient {
    double top = 0;
    double bottom = 0;
    uint32_t from = 0;
    uint32_t to = 0;
    std::vector<std::pair<double, double>> blend;
};

// What measuring a text left for drawing it: a control keeps it, so that the text it measured is
// neither looked up nor shaped again when it is drawn. Opaque; only the context that made it uses
// it, and only for the same text in the same font.
class MeasuredText {
public:
    virtual ~MeasuredText() = default;
};

class IRenderContext : public vbase::SupportWeakCallback {
public:
    ~IRenderContext() override = default;

    virtual DrawTarget* GetDC() = 0;
    // False without change when the picture already has that size; otherwise makes a new
    // picture (content undefined) and returns whether that worked.
    virtual bool Resize(int width, int height, bool flip = true) = 0;
    virtual void Clear() = 0;
    // A new context of the same size with this picture copied in.
    virtual std::unique_ptr<IRenderContext> Clone() = 0;
    // Hands the picture to the caller; the context has none afterwards.
    virtual BitmapHandle DetachBitmap() = 0;
    virtual uint8_t* GetBits() = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    virtual void ClearAlpha(const Rect& rect, int alpha = 0) = 0;
    virtual void RestoreAlpha(const Rect& rect, const Rect& corner_insets, int key = 0) = 0;
    virtual bool IsRenderTransparent() const = 0;
    // Returns the old value.
    virtual bool SetRenderTransparent(bool transparent) = 0;

    virtual void SaveDC() = 0;
    virtual void RestoreDC() = 0;
    // Moves the window origin; returns the old origin.
    virtual Point OffsetWindowOrg(Point delta) = 0;
    virtual Point SetWindowOrg(Point origin) = 0;
    virtual Point GetWindowOrg() const = 0;
    // Each SetClip and SetRoundClip is matched by one ClearClip (AutoClip does this by scope).
    virtual void SetClip(const Rect& rect) = 0;
    virtual void SetRoundClip(const Rect& rect, int corner_width, int corner_height) = 0;
    virtual void ClearClip() = 0;

    virtual bool BitBlt(int x, int y, int width, int height, DrawTarget* source, int source_x,
                        int source_y, uint32_t rop = SRCCOPY) = 0;
    virtual bool AlphaBlend(int x, int y, int width, int height, DrawTarget* source,
                            int source_x, int source_y, int source_width, int source_height,
                            uint8_t alpha = 255) = 0;
    virtual void DrawImage(const Rect& paint_rect, BitmapHandle bitmap, bool has_alpha,
                           const Rect& dest, const Rect& source, const Rect& corner,
                           uint8_t fade = 255, bool x_tiled = false, bool y_tiled = false) = 0;
    // A colour of the skin's colour table; nothing for an empty name.
    virtual void DrawColor(const Rect& rect, const std::u16string& color_name,
                           uint8_t alpha = 255) = 0;
    virtual void DrawColor(const Rect& rect, uint32_t argb, uint8_t alpha = 255) = 0;
    virtual void DrawLine(const IPen* pen, int x1, int y1, int x2, int y2) = 0;
    // The line from (left, top) to (right, bottom).
    virtual void DrawLine(const Rect& points, int width, uint32_t argb) = 0;
    virtual void DrawBezier(const IPen* pen, PointF p1, PointF p2, PointF p3, PointF p4) = 0;
    virtual void DrawRect(const Rect& rect, int width, uint32_t argb) = 0;
    virtual void DrawRoundRect(const Rect& rect, const Size& corner, int width,
                               uint32_t argb) = 0;
    virtual void DrawText(const Rect& rect, const std::u16string& text, uint32_t argb,
                          const std::u16string& font_id, uint32_t style, uint8_t alpha = 255,
                          bool line_limit = false, bool clear_type = true) = 0;
    virtual void DrawEllipse(const Rect& rect, int width, uint32_t argb) = 0;
    virtual void FillEllipse(const Rect& rect, uint32_t argb) = 0;
    // The box the text takes: (0, 0, width + 1, height + 1). A width limit of -1 measures
    // without a box, 0 without a width limit.
    virtual Rect MeasureText(const std::u16string& text, const std::u16string& font_id,
                             uint32_t style, int width = -1) = 0;
    // MeasureText; `kept` receives what DrawText may reuse for the same text, or null.
    virtual Rect MeasureText(const std::u16string& text, const std::u16string& font_id, uint32_t style,
                             int width, std::shared_ptr<const MeasuredText>* kept) {
        if (kept) kept->reset();
        return MeasureText(text, font_id, style, width);
    }
    // DrawText, from `kept` where it serves.
    virtual void DrawText(const Rect& rect, const std::u16string& text, uint32_t argb,
                          const std::u16string& font_id, uint32_t style, uint8_t alpha, bool line_limit,
                          bool clear_type, const MeasuredText* /*kept*/) {
        DrawText(rect, text, argb, font_id, style, alpha, line_limit, clear_type);
    }
    virtual void DrawPath(const IPath* path, const IPen* pen) = 0;
    virtual void FillPath(const IPath* path, const IBrush* brush) = 0;
    // The arc of the ellipse in `box`, from `start` degrees (clockwise from the x axis) through
    // `sweep` degrees (negative: the other way), stroked `width` wide with flat ends, anti-aliased,
    // in the colour or, when given, the gradient. Nothing for an empty box.
    virtual void DrawArc(const Rect& box, double start, double sweep, int width, uint32_t argb,
                         const VerticalGradient* gradient = nullptr) = 0;
    // The picture with its top left at `at`, turned by `degrees` clockwise about `centre`,
    // blended over what is there.
    virtual void DrawRotatedImage(BitmapHandle picture, Point at, double degrees, Point centre) = 0;

    // ---- presenting: a window's paint hands the picture on through these calls, so that
    // windows never touch surfaces themselves. Rectangles are in pixels of the picture.
    // Copies the dirty rectangle of the picture into the same place of `surface`, a window's
    // backing surface as BeginPaint hands it out, replacing the pixels there. False, copying
    // nothing, without a picture, a surface or a dirty area.
    virtual bool PresentTo(BitmapHandle surface, const Rect& dirty) = 0;
    // Hands the picture to a layered window as its content (platform::UpdateLayeredWindow): the
    // window placed at `position` with `size`, the constant alpha, and only `dirty` changed
    // since the last call. False without a picture.
    virtual bool PresentLayered(platform::WindowHandle window, Point position, Size size,
                                uint8_t alpha, const Rect& dirty) = 0;
};

// Sets a clip for the life of the object (when enabled) and clears it at the end.
class AutoClip : public vbase::SupportWeakCallback {
public:
    AutoClip(IRenderContext* context, const Rect& rect, bool enabled = true);
    AutoClip(IRenderContext* context, const Rect& rect, int corner_width, int corner_height,
             bool enabled = true);
    ~AutoClip() override;
    AutoClip(const AutoClip&) = delete;
    AutoClip& operator=(const AutoClip&) = delete;

private:
    IRenderContext* context_;
    bool clipped_;
};

}  // namespace ui
