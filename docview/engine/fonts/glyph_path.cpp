#include "engine/fonts/glyph_path.h"

namespace lumora {
namespace fonts {

namespace {

// 26.6 to 16.16 in 64 bits, so that sums of three points cannot wrap.
inline int64_t wide(int32_t v) { return static_cast<int64_t>(v) * 1024; }

inline Fixed narrow(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<Fixed>(v);
}

}  // namespace

int GlyphPath::addQuadraticContourPoint(const QuadPoint* contour, uint32_t first, uint32_t last,
                                        uint32_t index, QuadPoint* lastOut) {
  const QuadPoint& p = contour[index];
  if (p.onCurve) {
    addPoint(narrow(wide(p.x)), narrow(wide(p.y)), kPointLine);
    *lastOut = p;
    return 0;
  }
  const QuadPoint& a = contour[index == first ? last : index - 1];
  const QuadPoint& b = contour[index == last ? first : index + 1];
  int64_t px = wide(p.x), py = wide(p.y);
  int64_t ax = wide(a.x), ay = wide(a.y);
  int64_t bx = wide(b.x), by = wide(b.y);
  if (a.onCurve) {
    addPoint(narrow((ax + 2 * px) / 3), narrow((ay + 2 * py) / 3), kPointCurve);
  } else {
    addPoint(narrow((ax + 5 * px) / 6), narrow((ay + 5 * py) / 6), kPointCurve);
  }
  if (b.onCurve) {
    addPoint(narrow((bx + 2 * px) / 3), narrow((by + 2 * py) / 3), kPointCurve);
    addPoint(narrow(bx), narrow(by), kPointCurve);
    *lastOut = b;
    return 1;
  }
  addPoint(narrow((bx + 5 * px) / 6), narrow((by + 5 * py) / 6), kPointCurve);
  int64_t mx = (px + bx) / 2, my = (py + by) / 2;
  addPoint(narrow(mx), narrow(my), kPointCurve);
  lastOut->x = static_cast<int32_t>((wide(p.x) + wide(b.x)) / 2 / 1024);
  lastOut->y = static_cast<int32_t>((wide(p.y) + wide(b.y)) / 2 / 1024);
  lastOut->onCurve = 1;
  return 0;
}

}  // namespace fonts
}  // namespace lumora
