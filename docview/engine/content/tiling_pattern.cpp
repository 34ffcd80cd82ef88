/*
 * Turns a pattern dictionary into checked fixed-point geometry, then works out in double precision
 * which cells cover an interval and how large one cell's tile is. planTile takes the finished
 * pattern and can rely on its nonzero steps, while tileIndexRange handles one axis at a time on
 * plain numbers. Both limits are mutable globals; the tile limit is read at each call, so a change
 * affects later plans only.
 */
#include "engine/content/tiling_pattern.h"

#include <cmath>

#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace graphics {

uint32_t tilingCellLimit = 20000;
uint32_t tilingTileBytes = 200000;

namespace {

[[noreturn]] void bad() { throwRuntimeError(kErrBadData); }

constexpr double kUnit = 1.0 / 65536;

Fixed saturatedFixed(double v) {
  // The negated comparison also catches NaN, so lround is given only values that fit 16.16.
  if (!(v > -32767.0)) return kFixedMin;
  if (v > 32767.0) return kFixedMax;
  return static_cast<Fixed>(std::lround(v * 65536.0));
}

int32_t requiredInteger(const pdf::ObjectHandle& dict, const char* key) {
  const pdf::ObjectHandle v = pdf::Dictionary::get(dict, key);
  if (v.type() != pdf::kInteger) bad();
  return pdf::Dictionary::getRequiredInteger(dict, key);
}

Fixed requiredStep(const pdf::ObjectHandle& dict, const char* key) {
  const pdf::ObjectHandle v = pdf::Dictionary::get(dict, key);
  if (v.type() != pdf::kInteger && v.type() != pdf::kReal) bad();
  const Fixed step = pdf::Dictionary::getRequiredNumber(dict, key);
  if (step == 0) bad();
  return step;
}

int32_t clampIndex(double v) {
  if (!(v > -32767.0)) return -32767;
  if (v > 32767.0) return 32767;
  return static_cast<int32_t>(v);
}

}  // namespace

TilingPattern::TilingPattern(const pdf::ObjectHandle& dict, const Matrix& base) {
  if (dict.type() != pdf::kDictionary) bad();
  Matrix m = Matrix::identity();
  const pdf::ObjectHandle array = pdf::Dictionary::get(dict, "Matrix");
  if (!array.isNull()) {
    if (array.type() != pdf::kArray || pdf::Array::count(array) != 6) bad();
    m = pdf::Array::toMatrix(array);
  }
  const int32_t paint = requiredInteger(dict, "PaintType");
  const int32_t tiling = requiredInteger(dict, "TilingType");
  if ((paint != 1 && paint != 2) || tiling < 1 || tiling > 3) bad();
  xStep = requiredStep(dict, "XStep");
  yStep = requiredStep(dict, "YStep");
  // Whole cells move the origin near the device origin: the tiling is the
  // same, and coordinates far out on a page stay small.
  const double a = m.a * kUnit, b = m.b * kUnit, c = m.c * kUnit, d = m.d * kUnit;
  const double e = m.e * kUnit, f = m.f * kUnit, xs = xStep * kUnit, ys = yStep * kUnit;
  const double det = a * d - c * b;
  if (det != 0) {
    // u and v are the whole steps along x and y that bring the pattern origin nearest the origin
    // of the space m maps into; base is applied afterwards. With a = d = 1, b = c = 0, XStep 10
    // and e = 37, u is floor(-3.7 + 0.5) = -4 and e becomes -3.
    const double u = std::floor((c * f - d * e) / (det * xs) + 0.5);
    const double v = std::floor((b * e - a * f) / (det * ys) + 0.5);
    if (std::fabs(u) < 32768 && std::fabs(v) < 32768) {
      m.e = saturatedFixed(e + v * c * ys + u * a * xs);
      m.f = saturatedFixed(f + v * d * ys + u * b * xs);
    }
  }
  Matrix::concat(&matrix, m, base);
  bbox = pdf::Array::toRect(pdf::Dictionary::getRequiredArray(dict, "BBox"));
  uncoloured = paint == 2;
}

// With the interval 0..25, the box 0..10 and step 10, first is floor(-1) + 1 = 0 and last is
// ceil(2.5) = 3, so cells 0, 1 and 2. Cell -1 only touches the interval at 0 and is left out.
CellRange tileIndexRange(double lo, double hi, double b0, double b1, double step) {
  return CellRange{clampIndex(std::floor((lo - b1) / step) + 1), clampIndex(std::ceil((hi - b0) / step))};
}

int64_t tileCachePixels(int32_t planes) {
  return planes < 1 ? 0 : (static_cast<int64_t>(tilingTileBytes) + planes - 1) / planes;
}

TileLayout planTile(const TilingPattern& p, double factor, int32_t planes) {
  TileLayout t;
  const double bx0 = p.bbox.x0 * kUnit, by0 = p.bbox.y0 * kUnit, bx1 = p.bbox.x1 * kUnit, by1 = p.bbox.y1 * kUnit;
  const double xs = std::fabs(p.xStep * kUnit), ys = std::fabs(p.yStep * kUnit);
  const double vx1 = std::fmin(bx1, bx0 + xs), vy1 = std::fmin(by1, by0 + ys);
  const Matrix& m = p.matrix;
  const double a = m.a * kUnit, b = m.b * kUnit, c = m.c * kUnit, d = m.d * kUnit;
  const double det = a * d - c * b;
  // This test must come before the skew: a nonzero det also means sx and sy are nonzero, so the
  // division there is defined.
  if (!(bx1 > bx0 && by1 > by0) || !(vx1 > bx0 && vy1 > by0) || det == 0) return t;
  t.usable = true;
  t.x0 = bx0;
  t.y0 = by0;
  t.w = vx1 - bx0;
  t.h = vy1 - by0;
  const double sx = std::hypot(a, b), sy = std::hypot(c, d);
  // This is the square root of the sine of the angle between the axes, applied to both sides so
  // that the pixel count follows the cell's area. Axes 30 degrees apart give about 0.71 per side,
  // half the pixels.
  const double skew = std::fmin(1.0, std::sqrt(std::fabs(det) / (sx * sy)));
  auto pixels = [&](double device) {
    const double v = device * factor;
    if (!(v >= 8.0)) return 8;
    return v >= 32767.0 ? 32767 : static_cast<int32_t>(std::ceil(v));
  };
  t.width = pixels(sx * t.w * skew);
  t.height = pixels(sy * t.h * skew);
  t.cached = static_cast<int64_t>(t.width) * t.height <= tileCachePixels(planes);
  return t;
}

}  // namespace graphics
}  // namespace lumora
