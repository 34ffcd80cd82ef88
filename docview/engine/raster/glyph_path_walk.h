// Walks a glyph outline's points by the glyph rasterisers' rules: the walk
// needs a leading move (any other first point leaves the outline empty); a
// move closes the open contour and starts another, a close closes it, and a
// line or curve after a close starts again at the last move point. Points
// are taken with their kind bit cleared.
#pragma once

#include <algorithm>

#include "engine/fonts/glyph_path.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

// The box of an outline's points found from the points (closes carry
// none); empty (x0 > x1) for an outline without points. A close has both
// kind bits set; clearing the kind bit keeps the order of coordinates, so
// the box's sides are cleared once at the end. Out of line: TrueType
// outlines come with their box, so the mask path's code stays smaller.
__attribute__((noinline)) inline FixedRect scanGlyphPointsBounds(const fonts::GlyphPath& path) {
  auto it = path.points.begin();
  const auto end = path.points.end();
  FixedRect within{kFixedMax, kFixedMax, kFixedMin, kFixedMin};
  for (auto* seg = it.seg;; seg = seg->next) {
    const fonts::GlyphPoint* q = seg == it.seg ? it.p : seg->begin;
    const fonts::GlyphPoint* stop = seg == end.seg ? end.p : seg->end;
    for (; q < stop; ++q) {
      if ((q->x & q->y & 1) != 0) continue;
      within.x0 = std::min(within.x0, q->x);
      within.y0 = std::min(within.y0, q->y);
      within.x1 = std::max(within.x1, q->x);
      within.y1 = std::max(within.y1, q->y);
    }
    if (seg == end.seg) break;
  }
  if (within.x0 > within.x1) return within;
  return FixedRect{within.x0 & ~1, within.y0 & ~1, within.x1 & ~1, within.y1 & ~1};
}

// The box of an outline's points: the one its writer gave, as it is, else
// scanGlyphPointsBounds.
inline FixedRect glyphPointsBounds(const fonts::GlyphPath& path) {
  FixedRect known;
  if (path.knownBounds(&known)) return known;
  return scanGlyphPointsBounds(path);
}

// Functions of the glyph mask path are marked hot: the compiler places them
// together, so that a mask's code shares fewer instruction cache lines.

// The walk over points it to end (a segment list's iterators or plain
// pointers).
template <typename It, typename Sink>
__attribute__((hot))
bool walkGlyphPoints(It it, const It end, Sink& sink) {
  if (it == end || (*it).kind() != fonts::kPointMove) return true;
  bool seenMove = false;
  FixedPoint lastMove{0, 0};
  auto at = [](const fonts::GlyphPoint& p) { return FixedPoint{p.x & ~1, p.y & ~1}; };
  while (it != end) {
    const fonts::GlyphPoint& p = *it;
    const FixedPoint point = at(p);
    const uint32_t kind = p.kind();
    ++it;
    if (kind == fonts::kPointMove) {
      sink.moveTo(point);
      seenMove = true;
      lastMove = point;
      continue;
    }
    if (kind == fonts::kPointClose) {
      sink.close();
      continue;
    }
    if (!sink.open()) {
      if (!seenMove) break;
      sink.moveTo(lastMove);
    }
    if (kind == fonts::kPointLine) {
      sink.lineTo(point);
      continue;
    }
    // A curve point and the next two: control points and end.
    if (it == end) break;
    const fonts::GlyphPoint c2 = *it;
    ++it;
    if (it == end) break;
    const fonts::GlyphPoint e = *it;
    ++it;
    if (!sink.curveTo(point, at(c2), at(e))) return false;
  }
  return true;
}

// Sink: moveTo(p) (closing the open contour first), close(), bool open(),
// lineTo(p) and bool curveTo(c1, c2, p), whose false ends the walk. The
// walk does not close the last contour; it returns false when a curve
// ended it. An outline held in one segment is walked by plain pointers.
template <typename Sink>
bool walkGlyphPath(const fonts::GlyphPath& path, Sink& sink) {
  const auto it = path.points.begin();
  const auto end = path.points.end();
  if (it.seg == end.seg) return walkGlyphPoints<const fonts::GlyphPoint*>(it.p, end.p, sink);
  return walkGlyphPoints(it, end, sink);
}

}  // namespace raster
}  // namespace lumora
