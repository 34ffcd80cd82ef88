// The radial painter's solution of a pixel: the largest usable parameter of
// the circles through its centre and that parameter's table index, for one
// pixel (the plain path) and, in SSE2 builds, for several pixels at once in
// lanes with exactly the plain path's operations in the same order, so that
// their chains of square root and divisions overlap.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/content/shading_painter.h"

namespace lumora {
namespace shading {

// The circles and ends of one radial run: the start circle (cx0, cy0, cr0),
// the change to the end circle (cdx, cdy, dr), a = cdx^2 + cdy^2 - dr^2,
// linear when |a| is too small to divide by, the extends, and the
// parameters of the ends.
struct RadialRun {
  double cx0, cy0, cr0, cdx, cdy, dr, a;
  bool linear, before, after;
  Fixed first, last;
};

// The largest s whose circle passes through (u, v) with a radius not below
// 0, within [0, 1] or beyond an extended end, in *out; false when none.
__attribute__((always_inline)) inline bool solveRadialPixel(const RadialRun& r, double u, double v, double* out) {
  const double pdx = u - r.cx0, pdy = v - r.cy0;
  const double b = pdx * r.cdx + pdy * r.cdy + r.cr0 * r.dr;
  const double c = pdx * pdx + pdy * pdy - r.cr0 * r.cr0;
  auto usable = [&](double s) { return !(r.cr0 + s * r.dr < 0) && !(s < 0 && !r.before) && !(s > 1 && !r.after); };
  if (r.linear) {
    if (b == 0) return false;
    const double s = c / (2 * b);
    if (!usable(s)) return false;
    *out = s;
    return true;
  }
  const double disc = b * b - r.a * c;
  if (disc < 0) return false;
  const double q = std::sqrt(disc);
  // The larger root first: (b + q) / a for a > 0, (b - q) / a for a < 0;
  // the smaller one is only computed when the larger cannot be used.
  const double hi = r.a > 0 ? b + q : b - q;
  double s = hi / r.a;
  if (!usable(s)) {
    s = (r.a > 0 ? b - q : b + q) / r.a;
    if (!usable(s)) return false;
  }
  *out = s;
  return true;
}

// The colour parameter of root s: s clamped to [0, 1] along [first, last],
// rounded half away from zero.
__attribute__((always_inline)) inline Fixed radialParameter(const RadialRun& r, double s) {
  const double c = s < 0 ? 0 : s > 1 ? 1 : s;
  const int64_t t = roundHalfAway(r.first + c * (static_cast<double>(r.last) - r.first));
  return t > kFixedMax ? kFixedMax : t < kFixedMin ? kFixedMin : static_cast<Fixed>(t);
}

#if defined(__SSE2__)
constexpr bool kRadialLanesBuilt = true;
#else
constexpr bool kRadialLanesBuilt = false;
#endif

// The most pixels solveRadialLanes takes at once.
constexpr int32_t kRadialLanes = 16;

// For the count (1 to kRadialLanes) pixels at (u[j], v[j]): state[j] 0
// when solveRadialPixel finds no parameter, 1 when it does, with index[j]
// table.indexOf(radialParameter(r, s)), and 2 when the root is not a
// number (the caller takes the plain path for that pixel). Only in SSE2
// builds (kRadialLanesBuilt).
void solveRadialLanes(const RadialRun& r, const LookupTable257& table, const double* u, const double* v,
                      int32_t count, uint8_t* state, int32_t* index);

}  // namespace shading
}  // namespace lumora
