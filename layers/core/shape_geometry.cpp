#include "layers/core/shape_geometry.h"

#include <algorithm>
#include <cmath>

#include "errors/error_codes.h"
#include "graphics/draw/draw_style.h"

namespace {

// Renderer coordinates name pixel centres: a shape spanning centres lo..hi
// covers the pixels floor(lo) .. ceil(hi). The slack keeps table sines and
// cosines that miss a whole number by a rounding error on it.
constexpr double kSlack = 1e-7;

bool Finite(double v) { return std::isfinite(v) && std::fabs(v) <= CX_SHAPE_MAXCOORD; }

struct Span {
    double lo = INFINITY, hi = -INFINITY;
    void Add(double v) { lo = std::min(lo, v), hi = std::max(hi, v); }
};

// The point of the ellipse at angle a (degrees) as the renderer takes it:
// whole degrees from its tables.
void OnEllipse(const cxShape &s, double a, Span &x, Span &y) {
    double d = std::fmod(a, 360.0);
    if (d < 0) d += 360.0;
    double c, n;
    if (d == std::floor(d)) {
        c = GetCosineTable()[int(d)], n = GetSineTable()[int(d)];
    } else {
        const double r = d * (M_PI / 180.0);
        c = std::cos(r), n = std::sin(r);
    }
    x.Add(s.x + s.width * c), y.Add(s.y + s.height * n);
}

// The arc's points as the renderer walks them: from a to b (b > a) with
// the quarter points between, which are its extremes.
void ArcSpan(const cxShape &s, bool filled, Span &x, Span &y) {
    double a = s.clockwise ? s.startAngle : s.endAngle, b = s.clockwise ? s.endAngle : s.startAngle;
    a = std::fmod(a, 360.0), b = std::fmod(b, 360.0);
    if (a < 0) a += 360;
    if (b < 0) b += 360;
    if (b <= a) b += 360;
    OnEllipse(s, a, x, y);
    OnEllipse(s, b, x, y);
    for (double q = std::floor(a / 90) * 90 + 90; q < b; q += 90) OnEllipse(s, q, x, y);
    if (filled) x.Add(s.x), y.Add(s.y);
}

void ToBox(const Span &s, int32_t *at, int32_t *size) {
    const double lo = std::floor(s.lo + kSlack), hi = std::ceil(s.hi - kSlack);
    *at = int32_t(lo);
    *size = hi >= lo ? int32_t(hi - lo + 1) : 0;
}

}  // namespace

extern "C" int GetShapeBox(const cxShape *shape, uint32_t fillStyle, int32_t *outX, int32_t *outY, int32_t *outW,
                           int32_t *outH) {
    *outX = *outY = *outW = *outH = 0;
    const cxShape &s = *shape;
    for (double v : {s.x, s.y, s.width, s.height, s.x2, s.y2})
        if (!Finite(v)) return ERR_WRONGUSAGE;
    Span x, y;
    switch (s.kind) {
    case CX_SHAPE_BOX:
        // Nothing is drawn below one pixel: an empty box where it starts.
        x.Add(s.x), y.Add(s.y);
        if (s.width >= 1) x.Add(s.x + s.width - 1);
        if (s.height >= 1) y.Add(s.y + s.height - 1);
        ToBox(x, outX, outW);
        ToBox(y, outY, outH);
        if (s.width < 1) *outW = 0;
        if (s.height < 1) *outH = 0;
        return 0;
    case CX_SHAPE_CIRCLE:
        x.Add(s.x - s.width), x.Add(s.x + s.width);
        y.Add(s.y - s.width), y.Add(s.y + s.width);
        break;
    case CX_SHAPE_ELLIPSE:
        x.Add(s.x - s.width), x.Add(s.x + s.width);
        y.Add(s.y - s.height), y.Add(s.y + s.height);
        break;
    case CX_SHAPE_ARC:
        if (!std::isfinite(s.startAngle) || !std::isfinite(s.endAngle)) return ERR_WRONGUSAGE;
        ArcSpan(s, fillStyle != CX_FILLNONE, x, y);
        break;
    case CX_SHAPE_LINE:
    case CX_SHAPE_PLOT:
        x.Add(s.x), y.Add(s.y);
        if (s.kind == CX_SHAPE_LINE) x.Add(s.x2), y.Add(s.y2);
        break;
    case CX_SHAPE_POLYGON:
        if (!s.points || s.pointCount < 1 || s.pointCount > CX_SHAPE_MAXPOINTS) return ERR_WRONGUSAGE;
        for (int32_t i = 0; i < s.pointCount; ++i) {
            const double px = s.x + s.points[2 * i], py = s.y + s.points[2 * i + 1];
            if (!Finite(px) || !Finite(py)) return ERR_WRONGUSAGE;
            x.Add(px), y.Add(py);
        }
        break;
    default: return ERR_WRONGUSAGE;
    }
    if (!Finite(x.lo) || !Finite(x.hi) || !Finite(y.lo) || !Finite(y.hi)) return ERR_WRONGUSAGE;
    ToBox(x, outX, outW);
    ToBox(y, outY, outH);
    return 0;
}

extern "C" void ScaleShape(const cxShape *shape, double sx, double sy, double px, double py, cxShape *out,
                           double *points) {
    *out = *shape;
    // A centre coordinate c names the pixel edge c + 0.5.
    auto cx = [&](double c) { return px + sx * (c + 0.5 - px) - 0.5; };
    auto cy = [&](double c) { return py + sy * (c + 0.5 - py) - 0.5; };
    // A half-extent about a centre (a radius r spans r + 0.5 pixels).
    auto rx = [&](double r) { return std::max(0.0, sx * (r + 0.5) - 0.5); };
    auto ry = [&](double r) { return std::max(0.0, sy * (r + 0.5) - 0.5); };
    const cxShape &s = *shape;
    switch (s.kind) {
    case CX_SHAPE_BOX: {
        // The box's x is its left edge; whole edges keep it crisp.
        const double l = std::round(px + sx * (s.x - px)), r = std::round(px + sx * (s.x + s.width - px));
        const double t = std::round(py + sy * (s.y - py)), b = std::round(py + sy * (s.y + s.height - py));
        out->x = l, out->width = r - l;
        out->y = t, out->height = b - t;
        break;
    }
    case CX_SHAPE_CIRCLE:
        out->x = cx(s.x), out->y = cy(s.y);
        out->width = rx(s.width), out->height = ry(s.width);
        if (out->width != out->height) out->kind = CX_SHAPE_ELLIPSE;
        break;
    case CX_SHAPE_ELLIPSE:
    case CX_SHAPE_ARC:
        out->x = cx(s.x), out->y = cy(s.y);
        out->width = rx(s.width), out->height = ry(s.height);
        break;
    case CX_SHAPE_LINE:
        out->x = cx(s.x), out->y = cy(s.y);
        out->x2 = cx(s.x2), out->y2 = cy(s.y2);
        break;
    case CX_SHAPE_POLYGON:
        out->x = cx(s.x), out->y = cy(s.y);
        for (int32_t i = 0; s.points && i < s.pointCount; ++i)
            points[2 * i] = sx * s.points[2 * i], points[2 * i + 1] = sy * s.points[2 * i + 1];
        out->points = points;
        break;
    default: out->x = cx(s.x), out->y = cy(s.y); break;
    }
}
