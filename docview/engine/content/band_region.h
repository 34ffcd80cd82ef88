// An area of device space as horizontal bands, each a list of x-intervals,
// for the host's strip painter: built from a strip's device rectangle, on
// the engine heap. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/runtime/containers.h"
#include "engine/runtime/geometry.h"

namespace lumora {
class Heap;
namespace raster {

struct BandInterval {
  int32_t x0, x1;  // columns x0 .. x1 - 1
  uint8_t flag;    // 1: part of the region
};

// Intervals of one band, 10 a segment, with a trailing flag.
struct IntervalList {
  IntervalList(Heap* heap) : intervals(heap, 10) {}
  SegmentedQueue<BandInterval> intervals;
  uint8_t flag = 0;
};

struct Band {
  int32_t y0, y1;  // rows y0 .. y1 - 1
  IntervalList* intervals;
  uint8_t flag;
};

class BandRegion {
 public:
  // One band of one interval flagged 1 over rect; no band when rect is
  // empty. Heap exhaustion: runtime error 0, with everything freed.
  BandRegion(Heap* heap, const IntRect& rect);
  ~BandRegion();
  BandRegion(const BandRegion&) = delete;
  BandRegion& operator=(const BandRegion&) = delete;

  // Appends band y0 .. y1 - 1 with a copy of intervals.
  void appendBand(int32_t y0, int32_t y1, const IntervalList& intervals);
  // A copy of list on the same heap.
  IntervalList* copyIntervals(const IntervalList& list);

  Heap* heap;
  IntRect bounds;
  SegmentedQueue<Band> bands;
  uint8_t flag = 0;

 private:
  IntervalList* newList();
  void destroyList(IntervalList* list);
};

}  // namespace raster
}  // namespace lumora
