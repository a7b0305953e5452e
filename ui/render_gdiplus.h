#pragma once
// The drawing objects on cairo. The class names are those of the GDI+ wrappers they stand for.
//
// Pens, brushes and matrices are cairo state applied to a cairo_t when drawing; a path is a
// recorded list of points (start, line and Bézier points, closing flags) replayed into a
// cairo_t, so transforms and hit tests need no device. Pen caps, joins and dashes map to cairo's
// nearest: cairo has one cap for both ends (the start cap; the dash cap for dashed pens), and no
// triangle or anchor caps (round anchors become round, square anchors square, the others flat).
// Pens narrower than one pixel draw one pixel wide, as in GDI+.

#include <cairo.h>

#include <vector>

#include "base/weak_callback.h"
#include "ui/render_objects.h"

namespace ui {

// Makes the ARGB colour the source of `cr`.
void SetSourceArgb(cairo_t* cr, uint32_t argb);
// A solid cairo pattern of the ARGB colour (owned by the caller).
cairo_pattern_t* CreateSolidPattern(uint32_t argb);

class Pen_GdiPlus final : public IPen, public vbase::SupportWeakCallback {
public:
    Pen_GdiPlus(uint32_t argb, float width) : color_(argb), width_(width) {}

    std::unique_ptr<IPen> Clone() const override;
    void SetWidth(float width) override { width_ = width; }
    float GetWidth() const override { return width_; }
    void SetColor(uint32_t argb) override { color_ = argb; }
    uint32_t GetColor() const override { return color_; }
    void SetStartCap(LineCap cap) override { start_cap_ = cap; }
    void SetEndCap(LineCap cap) override { end_cap_ = cap; }
    void SetDashCap(DashCap cap) override { dash_cap_ = cap; }
    LineCap GetStartCap() const override { return start_cap_; }
    LineCap GetEndCap() const override { return end_cap_; }
    DashCap GetDashCap() const override { return dash_cap_; }
    void SetLineJoin(LineJoin join) override { line_join_ = join; }
    LineJoin GetLineJoin() const override { return line_join_; }
    void SetDashStyle(DashStyle style) override { dash_style_ = style; }
    DashStyle GetDashStyle() const override { return dash_style_; }

    // Sets source colour, width, cap, join and dashes of `cr` from the pen.
    void Apply(cairo_t* cr) const;

private:
    uint32_t color_;
    float width_;
    LineCap start_cap_ = LineCap::kFlat;
    LineCap end_cap_ = LineCap::kFlat;
    DashCap dash_cap_ = DashCap::kFlat;
    LineJoin line_join_ = LineJoin::kMiter;
    DashStyle dash_style_ = DashStyle::kSolid;
};

class Brush_Gdiplus final : public IBrush, public vbase::SupportWeakCallback {
public:
    // A solid brush.
    explicit Brush_Gdiplus(uint32_t argb);
    // A tiled texture brush of a copy of the picture; neither brush is set (status
    // kInvalidParameter) when the handle is no picture.
    explicit Brush_Gdiplus(BitmapHandle bitmap);
    ~Brush_Gdiplus() override;
    Brush_Gdiplus(const Brush_Gdiplus&) = delete;
    Brush_Gdiplus& operator=(const Brush_Gdiplus&) = delete;

    std::unique_ptr<IBrush> Clone() const override;
    uint32_t GetColor() const override { return color_; }
    IBitmap* GetBitmap() const override { return bitmap_.get(); }

    // The solid pattern, else the texture pattern, else null; owned by the brush.
    cairo_pattern_t* GetPattern() const { return solid_ ? solid_ : texture_; }
    RenderStatus GetLastStatus() const { return status_; }

private:
    Brush_Gdiplus() = default;

    uint32_t color_ = 0;
    std::unique_ptr<IBitmap> bitmap_;
    cairo_pattern_t* solid_ = nullptr;
    cairo_pattern_t* texture_ = nullptr;
    RenderStatus status_ = RenderStatus::kOk;
};

class Matrix_Gdiplus final : public IMatrix, public vbase::SupportWeakCallback {
public:
    Matrix_Gdiplus() { cairo_matrix_init_identity(&matrix_); }

    void Translate(float dx, float dy) override;
    void Scale(float sx, float sy) override;
    void Rotate(float degrees) override;
    void RotateAt(float degrees, PointF centre) override;
    PointF TransformPoint(PointF point) const override;

    const cairo_matrix_t& GetCairoMatrix() const { return matrix_; }

private:
    cairo_matrix_t matrix_;
};

class Path_Gdiplus final : public IPath, public vbase::SupportWeakCallback {
public:
    Path_Gdiplus() = default;

    std::unique_ptr<IPath> Clone() const override;
    void Reset() override;
    void SetFillMode(FillMode mode) override { fill_mode_ = mode; }
    FillMode GetFillMode() const override { return fill_mode_; }
    void StartFigure() override { new_figure_ = true; }
    void CloseFigure() override;
    RenderStatus AddLine(float x1, float y1, float x2, float y2) override;
    RenderStatus AddLines(const PointF* points, int count) override;
    RenderStatus AddBezier(PointF p1, PointF p2, PointF p3, PointF p4) override;
    RenderStatus AddCurve(const PointF* points, int count) override;
    RenderStatus AddRect(const Rect& rect) override;
    RenderStatus AddRect(int left, int top, int right, int bottom) override;
    RenderStatus AddEllipse(const Rect& rect) override;
    RenderStatus AddEllipse(int left, int top, int right, int bottom) override;
    RenderStatus AddArc(float x, float y, float width, float height, float start_angle,
                        float sweep_angle) override;
    RenderStatus AddPie(float x, float y, float width, float height, float start_angle,
                        float sweep_angle) override;
    RenderStatus AddPolygon(const PointF* points, int count) override;
    Rect GetBounds(const IPen* pen) const override;
    bool ContainsPoint(float x, float y) const override;
    bool StrokeContainsPoint(float x, float y, const IPen* pen) const override;
    void Transform(const IMatrix* matrix) override;

    // Appends the path to the current path of `cr` and sets its fill rule.
    void Replay(cairo_t* cr) const;
    RenderStatus GetLastStatus() const { return status_; }

private:
    enum PointType : uint8_t { kStart = 0, kLine = 1, kBezier = 3, kCloseFlag = 0x80 };
    struct PathPoint {
        double x;
        double y;
        uint8_t type;
    };

    // The first point of a piece: starts a figure when none is open, else joins it by a line.
    void Begin(double x, double y);
    void Push(double x, double y, uint8_t type) { points_.push_back({x, y, type}); }
    void BezierTo(double x1, double y1, double x2, double y2, double x3, double y3);
    // Appends the arc's Béziers after its first point, which the caller has placed.
    void ArcSegments(double x, double y, double width, double height, double start, double sweep);
    void CloseCurrent();
    RenderStatus AddArcOrPie(double x, double y, double width, double height, double start,
                             double sweep, bool pie);
    RenderStatus AddBoxFigure(const Rect& box, bool ellipse);
    RenderStatus Status(RenderStatus status);

    std::vector<PathPoint> points_;
    bool new_figure_ = true;
    FillMode fill_mode_ = FillMode::kAlternate;
    RenderStatus status_ = RenderStatus::kOk;
};

class RenderFactory_GdiPlus : public IRenderFactory {
public:
    std::unique_ptr<IPen> CreatePen(uint32_t argb, float width) override;
    std::unique_ptr<IBrush> CreateBrush(BitmapHandle bitmap) override;
    std::unique_ptr<IBrush> CreateBrush(uint32_t argb) override;
    std::unique_ptr<IMatrix> CreateMatrix() override;
    std::unique_ptr<IPath> CreatePath() override;
    std::unique_ptr<IBitmap> CreateBitmap() override;
    std::unique_ptr<IRenderContext> CreateRenderContext() override;
};

}  // namespace ui
