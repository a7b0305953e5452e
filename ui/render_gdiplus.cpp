/*
 * Implements the pens, brushes, matrices and paths of the render interface on cairo, and the
 * factory that hands them out. A path is recorded as a flat list of typed points, and lines,
 * curves, boxes and arcs are all reduced to start, line and Bézier points. Replay turns that list
 * back into cairo calls, and the bounds and hit tests run it on a throwaway context. Pens write
 * their settings onto a cairo context, while brushes hold a ready cairo pattern. Whether the next
 * point joins the current figure or opens a new one depends on state kept between the Add calls,
 * so their order matters.
 */
#include "ui/render_gdiplus.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "ui/gdi_bitmap.h"
#include "ui/render_context_gdiplus.h"

namespace ui {
namespace {

constexpr double kPi = std::numbers::pi;

double Radians(double degrees) { return degrees * kPi / 180.0; }

// The anchor variants of round and square get the plain cap of the same shape, and any cap not
// listed ends flush with the line.
cairo_line_cap_t ToCairo(LineCap cap) {
    switch (cap) {
        case LineCap::kRound:
        case LineCap::kRoundAnchor:
            return CAIRO_LINE_CAP_ROUND;
        case LineCap::kSquare:
        case LineCap::kSquareAnchor:
            return CAIRO_LINE_CAP_SQUARE;
        default:
            return CAIRO_LINE_CAP_BUTT;
    }
}

cairo_line_cap_t ToCairo(DashCap cap) {
    return cap == DashCap::kRound ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t ToCairo(LineJoin join) {
    switch (join) {
        case LineJoin::kBevel:
            return CAIRO_LINE_JOIN_BEVEL;
        case LineJoin::kRound:
            return CAIRO_LINE_JOIN_ROUND;
        default:
            return CAIRO_LINE_JOIN_MITER;
    }
}

// A cairo context for geometry questions only; no pixel is ever drawn on it.
class ScratchContext {
public:
    // One alpha pixel is enough, because cairo computes path extents and in-fill or in-stroke
    // tests without regard to the surface size or the clip.
    ScratchContext()
        : surface_(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1)), cr_(cairo_create(surface_)) {}
    ~ScratchContext() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    // A copy would destroy the same context and surface a second time.
    ScratchContext(const ScratchContext&) = delete;
    ScratchContext& operator=(const ScratchContext&) = delete;
    cairo_t* get() const { return cr_; }

private:
    // Declared before cr_ because members are initialised in this order and the context is created
    // on the surface.
    cairo_surface_t* surface_;
    cairo_t* cr_;
};

// Null both for a null pen and for a pen of another implementation, so callers test the result
// only once.
const Pen_GdiPlus* AsPen(const IPen* pen) { return dynamic_cast<const Pen_GdiPlus*>(pen); }

}  // namespace

// cairo_set_source takes its own reference, so the destroy here gives up only the one that came
// with creation.
void SetSourceArgb(cairo_t* cr, uint32_t argb) {
    cairo_pattern_t* pattern = CreateSolidPattern(argb);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
}

// The caller owns the pattern. Channels are passed unpremultiplied, as cairo expects here:
// 0x80FF0000 gives red 1.0, green and blue 0, and alpha 128/255, about 0.5.
cairo_pattern_t* CreateSolidPattern(uint32_t argb) {
    return cairo_pattern_create_rgba(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                                     (argb & 0xFF) / 255.0, (argb >> 24) / 255.0);
}

// ---- Pen -----------------------------------------------------------------------------------

std::unique_ptr<IPen> Pen_GdiPlus::Clone() const { return std::make_unique<Pen_GdiPlus>(*this); }

// Sets colour, width, join, dashes and cap in one go, so it has to run before any stroke or stroke
// query on the context.
void Pen_GdiPlus::Apply(cairo_t* cr) const {
    SetSourceArgb(cr, color_);
    // Pens thinner than one unit count as one unit wide. The dash lengths below use this raised
    // width too.
    const double width = std::max(1.0f, width_);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, ToCairo(line_join_));
    // Dash lengths are multiples of the pen width, as in GDI+.
    static const double kDash[] = {3, 1};
    // Entries alternate between drawn and skipped lengths, beginning with a drawn one, so each
    // pattern needs an even count to repeat in the same phase.
    static const double kDot[] = {1, 1};
    static const double kDashDot[] = {3, 1, 1, 1};
    static const double kDashDotDot[] = {3, 1, 1, 1, 1, 1};
    std::span<const double> pattern;
    switch (dash_style_) {
        case DashStyle::kDash: pattern = kDash; break;
        case DashStyle::kDot: pattern = kDot; break;
        case DashStyle::kDashDot: pattern = kDashDot; break;
        case DashStyle::kDashDotDot: pattern = kDashDotDot; break;
        default: break;
    }
    if (!pattern.empty()) {
        // Sized for the longest pattern above, the six entries of kDashDotDot; a longer pattern
        // needs a larger array. With a width of 2, kDashDot becomes 6, 2, 2, 2.
        double dashes[6];
        for (size_t i = 0; i < pattern.size(); ++i) dashes[i] = pattern[i] * width;
        cairo_set_dash(cr, dashes, static_cast<int>(pattern.size()), 0);
        // Cairo has one cap setting for line ends and dash ends alike, so a dashed line takes the
        // dash cap and a solid one the start cap.
        cairo_set_line_cap(cr, ToCairo(dash_cap_));
    } else {
        // Clears dashes that an earlier pen may have left on the same context.
        cairo_set_dash(cr, nullptr, 0, 0);
        cairo_set_line_cap(cr, ToCairo(start_cap_));
    }
}

// ---- Brush ---------------------------------------------------------------------------------

Brush_Gdiplus::Brush_Gdiplus(uint32_t argb) : color_(argb), solid_(CreateSolidPattern(argb)) {}

// Makes a brush that tiles the picture. A null, failed, non-image or empty surface, or a failed
// copy, is reported through status_, and the constructor returns before a texture is made.
Brush_Gdiplus::Brush_Gdiplus(BitmapHandle bitmap) {
    if (!bitmap || cairo_surface_status(bitmap) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(bitmap) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_width(bitmap) <= 0 || cairo_image_surface_get_height(bitmap) <= 0) {
        status_ = RenderStatus::kInvalidParameter;
        return;
    }
    // The brush keeps its own copy: later drawing on the picture does not change the brush.
    const int width = cairo_image_surface_get_width(bitmap);
    const int height = cairo_image_surface_get_height(bitmap);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        status_ = RenderStatus::kOutOfMemory;
        return;
    }
    // Completes any drawing cairo still holds back for the picture before its pixels are read.
    cairo_surface_flush(bitmap);
    cairo_t* cr = cairo_create(copy);
    // Takes colour and alpha over as they are instead of blending them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, bitmap, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    texture_ = cairo_pattern_create_for_surface(copy);
    // The pattern holds its own reference, so the copy lives exactly as long as patterns use it.
    cairo_surface_destroy(copy);
    // Without this the pattern would be transparent outside the picture's own area.
    cairo_pattern_set_extend(texture_, CAIRO_EXTEND_REPEAT);
}

Brush_Gdiplus::~Brush_Gdiplus() {
    if (solid_) cairo_pattern_destroy(solid_);
    if (texture_) cairo_pattern_destroy(texture_);
}

// Colour and status are carried over as well, so the clone of a brush that failed reports the same
// failure.
std::unique_ptr<IBrush> Brush_Gdiplus::Clone() const {
    std::unique_ptr<Brush_Gdiplus> copy(new Brush_Gdiplus());
    copy->color_ = color_;
    copy->status_ = status_;
    if (solid_) {
        copy->solid_ = CreateSolidPattern(color_);
    } else if (texture_) {
        // The texture's picture never changes after the brush is made, so clones share it.
        cairo_surface_t* surface = nullptr;
        // The surface comes back borrowed and must not be destroyed here; the new pattern takes
        // its own reference.
        cairo_pattern_get_surface(texture_, &surface);
        copy->texture_ = cairo_pattern_create_for_surface(surface);
        // The extend mode belongs to the pattern, not to the shared surface, so it has to be set
        // again.
        cairo_pattern_set_extend(copy->texture_, CAIRO_EXTEND_REPEAT);
    }
    return copy;
}

// ---- Matrix --------------------------------------------------------------------------------

void Matrix_Gdiplus::Translate(float dx, float dy) { cairo_matrix_translate(&matrix_, dx, dy); }

// Like the other matrix steps, this is put in front of what the matrix already holds: the newest
// step acts on a point first.
void Matrix_Gdiplus::Scale(float sx, float sy) { cairo_matrix_scale(&matrix_, sx, sy); }

void Matrix_Gdiplus::Rotate(float degrees) { cairo_matrix_rotate(&matrix_, Radians(degrees)); }

// Since the last step acts first, a point is moved so that the centre is at the origin, turned,
// then moved back. From an identity matrix, 90 degrees about (10, 10) takes (20, 10) to (10, 0),
// then (0, 10), then (10, 20).
void Matrix_Gdiplus::RotateAt(float degrees, PointF centre) {
    Translate(centre.x, centre.y);
    Rotate(degrees);
    Translate(-centre.x, -centre.y);
}

PointF Matrix_Gdiplus::TransformPoint(PointF point) const {
    double x = point.x;
    double y = point.y;
    cairo_matrix_transform_point(&matrix_, &x, &y);
    return {static_cast<float>(x), static_cast<float>(y)};
}

// ---- Path ----------------------------------------------------------------------------------

RenderStatus Path_Gdiplus::Status(RenderStatus status) {
    // Remembers the last failure; passing kOk does not clear an earlier one.
    if (status != RenderStatus::kOk) status_ = status;
    return status;
}

std::unique_ptr<IPath> Path_Gdiplus::Clone() const { return std::make_unique<Path_Gdiplus>(*this); }

void Path_Gdiplus::Reset() {
    points_.clear();
    new_figure_ = true;
    fill_mode_ = FillMode::kAlternate;
}

// Opens a figure at the point, or joins the point to the open figure by a line. After a line from
// (0, 0) to (10, 0), beginning at (10, 0) adds nothing, while beginning at (12, 0) first adds a
// line to there.
void Path_Gdiplus::Begin(double x, double y) {
    if (new_figure_ || points_.empty()) {
        Push(x, y, kStart);
        new_figure_ = false;
        return;
    }
    const PathPoint& last = points_.back();
    if (last.x != x || last.y != y) Push(x, y, kLine);
}

// Adds the three points Replay reads as one curve, so they must stay together. The curve starts at
// the point already last in the list, which the caller must have put there.
void Path_Gdiplus::BezierTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    Push(x1, y1, kBezier);
    Push(x2, y2, kBezier);
    Push(x3, y3, kBezier);
}

// The flag goes on the last point whatever its kind; for a Bézier that is the third of its group,
// which is where Replay looks for it.
void Path_Gdiplus::CloseCurrent() {
    if (!points_.empty()) points_.back().type |= kCloseFlag;
    new_figure_ = true;
}

// A figure that is already finished is left alone, so a second call changes nothing.
void Path_Gdiplus::CloseFigure() {
    if (!new_figure_ && !points_.empty()) CloseCurrent();
    new_figure_ = true;
}

RenderStatus Path_Gdiplus::AddLine(float x1, float y1, float x2, float y2) {
    Begin(x1, y1);
    Push(x2, y2, kLine);
    return RenderStatus::kOk;
}

RenderStatus Path_Gdiplus::AddLines(const PointF* points, int count) {
    // A single point is accepted: it opens a figure or draws the joining line, and the loop adds
    // nothing.
    if (!points || count < 1) return Status(RenderStatus::kInvalidParameter);
    Begin(points[0].x, points[0].y);
    for (int i = 1; i < count; ++i) Push(points[i].x, points[i].y, kLine);
    return RenderStatus::kOk;
}

RenderStatus Path_Gdiplus::AddBezier(PointF p1, PointF p2, PointF p3, PointF p4) {
    Begin(p1.x, p1.y);
    BezierTo(p2.x, p2.y, p3.x, p3.y, p4.x, p4.y);
    return RenderStatus::kOk;
}

// Each span of a cardinal spline becomes one Bézier whose inner points lie a third of the
// tension times the neighbours' distance along the tangent; the ends use their own segment.
RenderStatus Path_Gdiplus::AddCurve(const PointF* points, int count) {
    if (!points || count < 2) return Status(RenderStatus::kInvalidParameter);
    constexpr double kTension = 0.5;
    const double k = kTension / 3.0;
    // The index is clamped, so at either end the missing neighbour is the end point itself. For
    // (0, 0), (6, 0), (12, 6), k is 1/6 and the tangents at the first two points are (1, 0) and
    // (2, 1), so the first span gets the inner points (1, 0) and (4, -1).
    const auto tangent = [&](int i) {
        const PointF& before = points[std::max(i - 1, 0)];
        const PointF& after = points[std::min(i + 1, count - 1)];
        return PointF{static_cast<float>(k * (after.x - before.x)),
                      static_cast<float>(k * (after.y - before.y))};
    };
    Begin(points[0].x, points[0].y);
    for (int i = 0; i + 1 < count; ++i) {
        const PointF t0 = tangent(i);
        const PointF t1 = tangent(i + 1);
        const PointF& p0 = points[i];
        const PointF& p1 = points[i + 1];
        BezierTo(p0.x + t0.x, p0.y + t0.y, p1.x - t1.x, p1.y - t1.y, p1.x, p1.y);
    }
    return RenderStatus::kOk;
}

RenderStatus Path_Gdiplus::AddRect(const Rect& rect) { return AddBoxFigure(rect, false); }

RenderStatus Path_Gdiplus::AddRect(int left, int top, int right, int bottom) {
    return AddBoxFigure(Rect(left, top, right, bottom), false);
}

RenderStatus Path_Gdiplus::AddEllipse(const Rect& rect) { return AddBoxFigure(rect, true); }

RenderStatus Path_Gdiplus::AddEllipse(int left, int top, int right, int bottom) {
    return AddBoxFigure(Rect(left, top, right, bottom), true);
}

// The box's rectangle, or its ellipse from the right middle point on, as a closed figure.
RenderStatus Path_Gdiplus::AddBoxFigure(const Rect& box, bool ellipse) {
    // Widened before subtracting, so that edges far apart cannot overflow an integer.
    const double x = box.left, y = box.top, w = static_cast<double>(box.right) - box.left,
                 h = static_cast<double>(box.bottom) - box.top;
    if (ellipse) {
        // An ellipse needs a positive size, while a rectangle with swapped edges is accepted and
        // simply runs the other way round.
        if (w <= 0 || h <= 0) return Status(RenderStatus::kInvalidParameter);
        // Pushed directly rather than through Begin, so the box never gets joined to a figure
        // still open. ArcSegments adds only curves and needs this point, which is angle 0, to
        // start from.
        Push(x + w, y + h / 2, kStart);
        ArcSegments(x, y, w, h, 0, 360);
    } else {
        if (w == 0 || h == 0) return RenderStatus::kOk;  // an empty rectangle adds nothing
        Push(x, y, kStart);
        Push(x + w, y, kLine);
        Push(x + w, y + h, kLine);
        Push(x, y + h, kLine);
    }
    CloseCurrent();
    return RenderStatus::kOk;
}

namespace {

// The parameter t of the ellipse point (a·cos t, b·sin t) that lies in the direction of
// `degrees` from the centre, on the same turn as that angle.
double EllipseParameter(double a, double b, double degrees) {
    // With a = 2 and b = 1, 45 degrees gives atan2(2, 1), about 63.4 degrees, whose point (0.89,
    // 0.89) does lie on the diagonal.
    const double theta = Radians(degrees);
    const double t = std::atan2(a * std::sin(theta), b * std::cos(theta));
    // atan2 knows only one turn, so whole turns are added back. Otherwise 360 degrees would come
    // out as 0 and a full ellipse would have no span.
    return t + 2 * kPi * std::round((theta - t) / (2 * kPi));
}

}  // namespace

// Appends the arc as Béziers from the current last point, which must already be the arc's start.
// The sign of the sweep carries through span, step and handle, so negative sweeps need no separate
// case.
void Path_Gdiplus::ArcSegments(double x, double y, double width, double height, double start,
                               double sweep) {
    const double a = width / 2, b = height / 2;
    const double cx = x + a, cy = y + b;
    const double t_start = EllipseParameter(a, b, start);
    const double t_end = EllipseParameter(a, b, start + sweep);
    const double span = t_end - t_start;
    // Pieces of at most a quarter turn keep the Bézier within a fraction of a pixel.
    const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(span) / (kPi / 2) - 1e-9)));
    const double step = span / pieces;
    // Length of the inner-point handles on a unit circle, about 0.5523 for a quarter turn.
    const double handle = 4.0 / 3.0 * std::tan(step / 4);
    for (int i = 0; i < pieces; ++i) {
        const double t0 = t_start + step * i;
        // The last piece ends on t_end itself, so rounding in the steps does not shift the arc's
        // end.
        const double t1 = i + 1 == pieces ? t_end : t0 + step;
        const double c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
        // The inner points lie along the ellipse's tangents, forward from the start and backward
        // from the end, so neighbouring pieces meet smoothly.
        BezierTo(cx + a * (c0 - handle * s0), cy + b * (s0 + handle * c0),
                 cx + a * (c1 + handle * s1), cy + b * (s1 - handle * c1), cx + a * c1, cy + b * s1);
    }
}

RenderStatus Path_Gdiplus::AddArc(float x, float y, float width, float height, float start_angle,
                                  float sweep_angle) {
    return AddArcOrPie(x, y, width, height, start_angle, sweep_angle, false);
}

RenderStatus Path_Gdiplus::AddPie(float x, float y, float width, float height, float start_angle,
                                  float sweep_angle) {
    return AddArcOrPie(x, y, width, height, start_angle, sweep_angle, true);
}

// An arc joins the open figure; a pie is a closed figure from the centre along the arc.
RenderStatus Path_Gdiplus::AddArcOrPie(double x, double y, double width, double height,
                                       double start, double sweep, bool pie) {
    if (width <= 0 || height <= 0) return Status(RenderStatus::kInvalidParameter);
    // More than one full turn would only retrace the same outline.
    sweep = std::clamp(sweep, -360.0, 360.0);
    const double a = width / 2, b = height / 2;
    const double t = EllipseParameter(a, b, start);
    const double sx = x + a + a * std::cos(t), sy = y + b + b * std::sin(t);
    if (pie) {
        Push(x + a, y + b, kStart);
        Push(sx, sy, kLine);
    } else {
        // In an open figure this draws a line from its last point to the arc's start.
        Begin(sx, sy);
    }
    // With a zero sweep an arc leaves just its start point, and a pie just the closed line from
    // the centre to the rim.
    if (sweep != 0) ArcSegments(x, y, width, height, start, sweep);
    if (pie) CloseCurrent();
    return RenderStatus::kOk;
}

RenderStatus Path_Gdiplus::AddPolygon(const PointF* points, int count) {
    if (!points || count < 3) return Status(RenderStatus::kInvalidParameter);
    // A polygon is a figure of its own, so it bypasses Begin and leaves a figure still open
    // unjoined.
    Push(points[0].x, points[0].y, kStart);
    for (int i = 1; i < count; ++i) Push(points[i].x, points[i].y, kLine);
    CloseCurrent();
    return RenderStatus::kOk;
}

// Adds to whatever path the context already has and leaves its fill rule set, so that later fills
// and in-fill tests follow this path's mode.
void Path_Gdiplus::Replay(cairo_t* cr) const {
    cairo_set_fill_rule(cr, fill_mode_ == FillMode::kAlternate ? CAIRO_FILL_RULE_EVEN_ODD
                                                               : CAIRO_FILL_RULE_WINDING);
    for (size_t i = 0; i < points_.size(); ++i) {
        const PathPoint& p = points_[i];
        uint8_t type = p.type & ~kCloseFlag;
        uint8_t flags = p.type;
        if (type == kStart) {
            cairo_move_to(cr, p.x, p.y);
        } else if (type == kBezier && i + 2 < points_.size()) {
            const PathPoint& q = points_[i + 1];
            const PathPoint& r = points_[i + 2];
            cairo_curve_to(cr, p.x, p.y, q.x, q.y, r.x, r.y);
            // The close flag of a curve sits on its third point, and the index skips the two
            // points consumed here.
            flags = r.type;
            i += 2;
        } else {
            cairo_line_to(cr, p.x, p.y);
        }
        if (flags & kCloseFlag) cairo_close_path(cr);
    }
}

// With a usable pen the bounds cover the stroke, with its width, joins and caps; otherwise they
// cover the bare outline. An empty path gives an empty rectangle at the origin.
Rect Path_Gdiplus::GetBounds(const IPen* pen) const {
    ScratchContext scratch;
    cairo_t* cr = scratch.get();
    Replay(cr);
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    if (const Pen_GdiPlus* p = AsPen(pen)) {
        p->Apply(cr);
        cairo_stroke_extents(cr, &x1, &y1, &x2, &y2);
    } else {
        cairo_path_extents(cr, &x1, &y1, &x2, &y2);
    }
    const int32_t x = static_cast<int32_t>(std::lround(x1));
    const int32_t y = static_cast<int32_t>(std::lround(y1));
    // The size is rounded by itself, not taken from rounded edges: from 0.4 to 2.6, x is 0 and the
    // width 2.2 becomes 2, so the right edge is 2.
    const int32_t w = static_cast<int32_t>(std::lround(x2 - x1));
    const int32_t h = static_cast<int32_t>(std::lround(y2 - y1));
    return Rect(x, y, x + w, y + h);
}

bool Path_Gdiplus::ContainsPoint(float x, float y) const {
    ScratchContext scratch;
    Replay(scratch.get());
    // Uses the fill rule Replay has set, and cairo treats open figures as closed for this test.
    return cairo_in_fill(scratch.get(), x, y);
}

bool Path_Gdiplus::StrokeContainsPoint(float x, float y, const IPen* pen) const {
    const Pen_GdiPlus* p = AsPen(pen);
    if (!p) return false;
    ScratchContext scratch;
    Replay(scratch.get());
    // Width, dashes and caps decide what the stroke covers, so the pen must be applied before the
    // test.
    p->Apply(scratch.get());
    return cairo_in_stroke(scratch.get(), x, y);
}

void Path_Gdiplus::Transform(const IMatrix* matrix) {
    const auto* m = dynamic_cast<const Matrix_Gdiplus*>(matrix);
    if (!m) {
        Status(RenderStatus::kInvalidParameter);
        return;
    }
    // Moves the stored points in place and leaves their types alone. This is exact for curves too,
    // because an affine map of a Bézier's control points gives the mapped curve.
    for (PathPoint& p : points_) cairo_matrix_transform_point(&m->GetCairoMatrix(), &p.x, &p.y);
}

// ---- Factory -------------------------------------------------------------------------------

std::unique_ptr<IPen> RenderFactory_GdiPlus::CreatePen(uint32_t argb, float width) {
    return std::make_unique<Pen_GdiPlus>(argb, width);
}

// Returns a brush even when the bitmap cannot be used; the failure shows only in the brush's
// status.
std::unique_ptr<IBrush> RenderFactory_GdiPlus::CreateBrush(BitmapHandle bitmap) {
    return std::make_unique<Brush_Gdiplus>(bitmap);
}

std::unique_ptr<IBrush> RenderFactory_GdiPlus::CreateBrush(uint32_t argb) {
    return std::make_unique<Brush_Gdiplus>(argb);
}

std::unique_ptr<IMatrix> RenderFactory_GdiPlus::CreateMatrix() {
    return std::make_unique<Matrix_Gdiplus>();
}

std::unique_ptr<IPath> RenderFactory_GdiPlus::CreatePath() {
    return std::make_unique<Path_Gdiplus>();
}

std::unique_ptr<IBitmap> RenderFactory_GdiPlus::CreateBitmap() {
    return std::make_unique<GdiBitmap>();
}

std::unique_ptr<IRenderContext> RenderFactory_GdiPlus::CreateRenderContext() {
    return std::make_unique<RenderContext_GdiPlus>();
}

std::unique_ptr<IRenderFactory> CreateRenderFactory() { return std::make_unique<RenderFactory_GdiPlus>(); }

}  // namespace ui
