// Walks path points front to back by the fill rules of the scan converters:
// a move closes the open subpath and starts another, a close closes it, a
// line or curve before any move is skipped and one after a close starts
// again at the last move point; the last subpath is closed at the end.
#pragma once

#include "engine/paths/path_points.h"
#include "engine/runtime/geometry.h"

namespace lumora {
namespace raster {

// Sink: moveTo(p) (after closing the open subpath itself), lineTo(p),
// curveTo(c1, c2, p), close(), and bool open() for whether a subpath is open.
template <typename Sink>
void walkPath(ArenaPathPointList::Iterator it, ArenaPathPointList::Iterator end, Sink& sink) {
  bool seenMove = false;
  FixedPoint lastMove{0, 0};
  auto point = [](const PackedPoint& p) { return FixedPoint{PathPoint::x(p), PathPoint::y(p)}; };
  while (it != end) {
    const PackedPoint& pp = *it;
    const int kind = PathPoint::kind(pp);
    const FixedPoint p = point(pp);
    ++it;
    if (kind == kPointMove) {
      sink.moveTo(p);
      lastMove = p;
      seenMove = true;
      continue;
    }
    if (kind == kPointClose) {
      sink.close();
      continue;
    }
    if (!sink.open()) {
      if (!seenMove) {
        for (int k = 0; kind == kPointCurve && k < 2 && it != end; ++k) ++it;
        continue;
      }
      sink.moveTo(lastMove);
    }
    if (kind == kPointLine) {
      sink.lineTo(p);
      continue;
    }
    if (it == end) break;
    const FixedPoint c2 = point(*it);
    ++it;
    if (it == end) break;
    const FixedPoint e = point(*it);
    ++it;
    sink.curveTo(p, c2, e);
  }
  sink.close();
}

}  // namespace raster
}  // namespace lumora
