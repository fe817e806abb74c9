/*
 * Computes the positions of a move, step by step, from the record InitMovePath fills, with no
 * state outside it. Straight shapes keep the distance travelled along the major axis and derive
 * the other coordinate with BresenhamMinor. SMOOTHOUT, BOUNCE and DAMPED change the signed step to
 * slow down, overshoot or turn back. The wave shapes advance x by the speed and take y from a
 * table or a half sine arc. NextMovePosition latches done, after which it keeps returning the end
 * point.
 */
#include "layers/moves/move_path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double kSineStep = 0.08;
constexpr int64_t kSineAmplitude = 50;
constexpr double kCurveHeight = 150;

// Rounds toward minus infinity: FloorDiv(-7, 2) is -((7 + 1) / 2) = -4, where C++ division would
// give -3.
int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

bool StraightShape(int32_t shape) {
    return shape != CX_MOVE_SINE && shape != CX_MOVE_BIGSINE && shape != CX_MOVE_LOWERCURVE &&
           shape != CX_MOVE_UPPERCURVE;
}

// The turning points of BOUNCE, as multiples of s beyond the end (each
// aimed at with the step turned).
constexpr int64_t kBounce[] = {16, -8, 4, -2, 1, 0};

// travelled may pass length while BOUNCE or DAMPED overshoot, and BresenhamMinor extends the same
// line there. For (0,0) to (10,4) at travelled 5, the minor offset is ceil(30 / 20) = 2, giving
// (5,2).
void StraightPoint(const cxMovePath *p, int32_t *x, int32_t *y) {
    const int64_t major = p->travelled, minor = BresenhamMinor(major, p->length, p->minorLength);
    const int64_t mx = p->xMajor ? major : minor, my = p->xMajor ? minor : major;
    const int32_t sx = p->xMajor ? p->majorSign : p->minorSign, sy = p->xMajor ? p->minorSign : p->majorSign;
    *x = int32_t(p->x1 + sx * mx);
    *y = int32_t(p->y1 + sy * my);
}

// Moves along the line; 1 on the last step.
int StraightStep(cxMovePath *p) {
    const int64_t s = p->speed, end = p->length;
    switch (p->shape) {
    case CX_MOVE_SMOOTHOUT:
        // Within six speeds of the end, the step shrinks each call by a tenth of the speed,
        // rounded and at least 1, but never below 1, so the move still arrives. With s = 10 the
        // step falls by one per call from 10 and then stays at 1.
        if (end - p->travelled <= 6 * s) p->step = std::max<int64_t>(1, p->step - std::max<int64_t>(1, (s + 5) / 10));
        p->travelled += p->step;
        if (p->travelled < end) return 0;
        p->travelled = end;
        return 1;
    case CX_MOVE_BOUNCE: {
        p->travelled += p->step;
        // With s = 10 and length 100, the targets are 260, 20, 140, 80, 110 and 100. Each target
        // is snapped to once reached, and the step then turns; reaching the sixth ends the path.
        const int64_t target = end + kBounce[p->phase] * s;
        if (p->step > 0 ? p->travelled < target : p->travelled > target) return 0;
        p->travelled = target;
        if (++p->phase == int32_t(sizeof kBounce / sizeof kBounce[0])) return 1;
        p->step = -p->step;
        return 0;
    }
    case CX_MOVE_DAMPED:
        p->travelled += p->step;
        if (p->phase == 0) {
            // Past the end the step loses a quarter and runs on.
            if (p->travelled >= end) {
                // Phase 0 never ends the path. A step of 10 becomes 8 on passing the end, and the
                // move then runs on toward end + 8s.
                p->step = std::max<int64_t>(1, p->step - std::max<int64_t>(1, p->step / 4));
                p->phase = 1;
            }
            return 0;
        }
        if (p->phase == 1) {
            if (p->travelled < end + 8 * s) return 0;
            p->travelled = end + 8 * s;
            // After snapping at end + 8s, the move turns back at half the step, at least 1, so 8
            // becomes -4. Phase 2 ends on reaching the end.
            p->step = -std::max<int64_t>(1, p->step / 2);
            p->phase = 2;
            return 0;
        }
        if (p->travelled > end) return 0;
        p->travelled = end;
        return 1;
    default:
        p->travelled += p->step;
        if (p->travelled < end) return 0;
        p->travelled = end;
        return 1;
    }
}

// Moves along x with the wave or the arc; 1 on the last step.
int WaveStep(cxMovePath *p, int32_t *y) {
    // Wave shapes move only along x, toward x2. The step that would reach or pass x2 ends the path
    // without moving, so NextMovePosition reports (x2, y2); a dx of 0 ends at once.
    const int64_t dx = int64_t(p->x2) - p->x1;
    const int64_t next = int64_t(p->x) + (dx >= 0 ? p->speed : -int64_t(p->speed));
    if (dx == 0 || (dx > 0 ? next >= p->x2 : next <= p->x2)) return 1;
    p->x = int32_t(next);
    if (p->shape == CX_MOVE_SINE || p->shape == CX_MOVE_BIGSINE) {
        *y = int32_t(std::trunc(p->wave[p->index]));
        p->index = (p->index + 1) % CX_MOVE_SINE_STEPS;
    } else {
        const int64_t d = std::llabs(int64_t(p->x) - p->x1);
        // With dx = 200, the arc rises trunc(150 * sin((d + 1) * pi / 200)): 2 at d = 0 and 150 at
        // d = 99. LOWERCURVE adds the rise to y1 and UPPERCURVE subtracts it.
        const int64_t rise = int64_t(std::trunc(kCurveHeight * std::sin(double(d + 1) * p->angleStep)));
        *y = int32_t(p->shape == CX_MOVE_LOWERCURVE ? p->y1 + rise : p->y1 - rise);
    }
    return 0;
}

}  // namespace

extern "C" int32_t BoundMoveCoordinate(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, -CX_MOVE_COORD_LIMIT, CX_MOVE_COORD_LIMIT));
}

extern "C" int64_t BresenhamMinor(int64_t i, int64_t length, int64_t minor) {
    // The line's error term e = 2 minor - major, with a minor step whenever
    // it is positive, puts the minor coordinate at step i at
    // ceil((2 i minor - length) / (2 length)).
    if (length <= 0) return 0;
    return -FloorDiv(-(2 * i * minor - length), 2 * length);
}

extern "C" void InitMovePath(cxMovePath *p, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t shape,
                             int32_t speed, int32_t room) {
    *p = cxMovePath{};
    p->x1 = BoundMoveCoordinate(x1), p->y1 = BoundMoveCoordinate(y1);
    p->x2 = BoundMoveCoordinate(x2), p->y2 = BoundMoveCoordinate(y2);
    p->shape = shape;
    p->speed = std::clamp<int32_t>(speed, 1, CX_MOVE_SPEED_LIMIT);
    const int64_t dx = int64_t(p->x2) - p->x1, dy = int64_t(p->y2) - p->y1;
    // Ties go to x, so dx = 3, dy = -3 gives x major with majorSign 1 and minorSign -1. A zero
    // axis gets sign 1, which has no effect because its offsets are 0.
    p->xMajor = std::llabs(dx) >= std::llabs(dy);
    p->length = p->xMajor ? std::llabs(dx) : std::llabs(dy);
    p->minorLength = p->xMajor ? std::llabs(dy) : std::llabs(dx);
    const int64_t major = p->xMajor ? dx : dy, minor = p->xMajor ? dy : dx;
    p->majorSign = major < 0 ? -1 : 1;
    p->minorSign = minor < 0 ? -1 : 1;
    p->step = p->speed;
    p->x = p->x1;
    // BIGSINE swings half the room, halved in integers, so room 481 gives 240 and a negative room
    // gives 0. Other shapes use the fixed amplitude.
    const double amplitude = shape == CX_MOVE_BIGSINE ? double(std::max(room, 0) / 2) : double(kSineAmplitude);
    for (int i = 0; i < CX_MOVE_SINE_STEPS; ++i) p->wave[i] = p->y1 + amplitude * std::sin((i + 1) * kSineStep);
    p->angleStep = dx ? M_PI / double(std::llabs(dx)) : 0;
}

extern "C" int NextMovePosition(cxMovePath *p, int32_t *x, int32_t *y) {
    if (!p->done) {
        if (StraightShape(p->shape)) {
            // A zero-length straight path finishes on the first call and reports the end point.
            if (p->length == 0) p->done = 1;
            else p->done = StraightStep(p);
            StraightPoint(p, x, y);
            if (!p->done) return 0;
        } else if (!(p->done = WaveStep(p, y))) {
            *x = p->x;
            return 0;
        }
    }
    *x = p->x2, *y = p->y2;
    return 1;
}
