#pragma once
// The drawing objects shapes are made of, and the factory that makes them: pens, brushes,
// paths, matrices and the 32-bit picture. Colours are ARGB with alpha in the top byte, not
// premultiplied. Caps, joins, dash styles and fill modes keep the values of the GDI+
// enumerations, angles are degrees clockwise from the x axis, and matrices compose by
// prepending (the newest operation applies to points first).
//
// Ownership: every Create*/Clone result belongs to the caller. Thread: the UI thread only.

#include <cstdint>
#include <memory>

#include "ui/rect.h"

struct _cairo_surface;

namespace ui {

// A picture: a cairo image surface, ARGB32 premultiplied, top-down, stride width × 4. A handle
// handed out by DetachBitmap carries one reference that its new owner releases.
using BitmapHandle = _cairo_surface*;

// What a device-context handle points at; the render context defines it.
struct DrawTarget;

// The last failure of a drawing object (GDI+ status values).
enum class RenderStatus : int {
    kOk = 0,
    kGenericError = 1,
    kInvalidParameter = 2,
    kOutOfMemory = 3,
};

enum class LineCap : int {
    kFlat = 0,
    kSquare = 1,
    kRound = 2,
    kTriangle = 3,
    kNoAnchor = 0x10,
    kSquareAnchor = 0x11,
    kRoundAnchor = 0x12,
    kDiamondAnchor = 0x13,
    kArrowAnchor = 0x14,
};

enum class DashCap : int { kFlat = 0, kRound = 2, kTriangle = 3 };

enum class LineJoin : int { kMiter = 0, kBevel = 1, kRound = 2, kMiterClipped = 3 };

enum class DashStyle : int { kSolid = 0, kDash = 1, kDot = 2, kDashDot = 3, kDashDotDot = 4, kCustom = 5 };

// kAlternate fills by the even-odd rule, kWinding by the non-zero rule.
enum class FillMode : int { kAlternate = 0, kWinding = 1 };

struct PointF {
    float x = 0;
    float y = 0;
};

class IBitmap;
class IMatrix;
class IRenderContext;

class IPen {
public:
    virtual ~IPen() = default;
    virtual std::unique_ptr<IPen> Clone() const = 0;
    virtual void SetWidth(float width) = 0;
    virtual float GetWidth() const = 0;
    virtual void SetColor(uint32_t argb) = 0;
    virtual uint32_t GetColor() const = 0;
    virtual void SetStartCap(LineCap cap) = 0;
    virtual void SetEndCap(LineCap cap) = 0;
    virtual void SetDashCap(DashCap cap) = 0;
    virtual LineCap GetStartCap() const = 0;
    virtual LineCap GetEndCap() const = 0;
    virtual DashCap GetDashCap() const = 0;
    virtual void SetLineJoin(LineJoin join) = 0;
    virtual LineJoin GetLineJoin() const = 0;
    virtual void SetDashStyle(DashStyle style) = 0;
    virtual DashStyle GetDashStyle() const = 0;
};

class IBrush {
public:
    virtual ~IBrush() = default;
    virtual std::unique_ptr<IBrush> Clone() const = 0;
    // 0 for a texture brush.
    virtual uint32_t GetColor() const = 0;
    // The brush's own picture object, if it keeps one (the factory's brushes do not).
    virtual IBitmap* GetBitmap() const = 0;
};

// A path is a list of figures. Lines, curves and arcs extend the open figure (joined to it by a
// straight line); rectangles, ellipses, pies and polygons are closed figures of their own.
// Operations with bad arguments add nothing and return kInvalidParameter.
class IPath {
public:
    virtual ~IPath() = default;
    virtual std::unique_ptr<IPath> Clone() const = 0;
    // Empties the path and sets the fill mode back to kAlternate.
    virtual void Reset() = 0;
    virtual void SetFillMode(FillMode mode) = 0;
    virtual FillMode GetFillMode() const = 0;
    virtual void StartFigure() = 0;
    virtual void CloseFigure() = 0;
    virtual RenderStatus AddLine(float x1, float y1, float x2, float y2) = 0;
    virtual RenderStatus AddLines(const PointF* points, int count) = 0;
    virtual RenderStatus AddBezier(PointF p1, PointF p2, PointF p3, PointF p4) = 0;
    // A cardinal spline of tension 0.5 through the points.
    virtual RenderStatus AddCurve(const PointF* points, int count) = 0;
    virtual RenderStatus AddRect(const Rect& rect) = 0;
    virtual RenderStatus AddRect(int left, int top, int right, int bottom) = 0;
    virtual RenderStatus AddEllipse(const Rect& rect) = 0;
    virtual RenderStatus AddEllipse(int left, int top, int right, int bottom) = 0;
    // The arc of the ellipse inside (x, y, width, height); the angles are measured on the
    // ellipse itself, as GDI+ measures them.
    virtual RenderStatus AddArc(float x, float y, float width, float height, float start_angle,
                                float sweep_angle) = 0;
    virtual RenderStatus AddPie(float x, float y, float width, float height, float start_angle,
                                float sweep_angle) = 0;
    virtual RenderStatus AddPolygon(const PointF* points, int count) = 0;
    // The bounds of the path, widened by the pen when one is given, as (x, y, x + width,
    // y + height) with each of the four values rounded.
    virtual Rect GetBounds(const IPen* pen) const = 0;
    virtual bool ContainsPoint(float x, float y) const = 0;
    virtual bool StrokeContainsPoint(float x, float y, const IPen* pen) const = 0;
    virtual void Transform(const IMatrix* matrix) = 0;
};

class IMatrix {
public:
    virtual ~IMatrix() = default;
    virtual void Translate(float dx, float dy) = 0;
    virtual void Scale(float sx, float sy) = 0;
    virtual void Rotate(float degrees) = 0;
    virtual void RotateAt(float degrees, PointF centre) = 0;
    // Maps a point through the matrix.
    virtual PointF TransformPoint(PointF point) const = 0;
};

class IBitmap {
public:
    virtual ~IBitmap() = default;
    // Makes a transparent-black picture of width × height. Fails, leaving the bitmap empty,
    // without a device context, for a width or height of 0 or less, or when the picture cannot
    // be had. Pictures are always top-down; `flip` is kept for callers of the old bottom-up
    // form, which only raw row access could tell apart.
    virtual bool Init(DrawTarget* dc, int width, int height, bool flip) = 0;
    // Every byte of the picture becomes 0.
    virtual void Clear() = 0;
    // Hands the picture to the caller and forgets it.
    virtual BitmapHandle DetachBitmap() = 0;
    virtual BitmapHandle GetHBITMAP() const = 0;
    // Blue, green, red, alpha per pixel, rows from the top; null without a picture.
    virtual uint8_t* GetBits() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    // All four bytes of every pixel in the rectangle (clamped to the picture) become `value`.
    virtual void ClearAlpha(const Rect& rect, int value) = 0;
    // In the rectangle (clamped to the picture), outside the four corner squares the insets
    // give: alpha becomes 0 where key is not 0 and the alpha equals key, else 255. Colours stay.
    virtual void RestoreAlpha(const Rect& rect, const Rect& corner_insets, int key) = 0;
};

class IRenderFactory {
public:
    virtual ~IRenderFactory() = default;
    virtual std::unique_ptr<IPen> CreatePen(uint32_t argb, float width) = 0;
    // A tiled texture brush of a copy of the picture.
    virtual std::unique_ptr<IBrush> CreateBrush(BitmapHandle bitmap) = 0;
    virtual std::unique_ptr<IBrush> CreateBrush(uint32_t argb) = 0;
    virtual std::unique_ptr<IMatrix> CreateMatrix() = 0;
    virtual std::unique_ptr<IPath> CreatePath() = 0;
    virtual std::unique_ptr<IBitmap> CreateBitmap() = 0;
    virtual std::unique_ptr<IRenderContext> CreateRenderContext() = 0;
};

// The factory of the drawing objects on cairo.
std::unique_ptr<IRenderFactory> CreateRenderFactory();

// Drops the reference a picture's owner holds; nothing for null.
void ReleaseBitmap(BitmapHandle bitmap);
// The size of a picture in pixels; 0 × 0 for null.
Size GetBitmapSize(BitmapHandle bitmap);

}  // namespace ui
