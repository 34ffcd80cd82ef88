/*
 * Builds and frees the interval lists behind a region's bands. Each appended band owns its own
 * copy of the list it is given, so the caller still owns, and must free, the one it passed in.
 */
#include "engine/content/band_region.h"

#include <new>

#include "engine/runtime/heap.h"

namespace lumora {
namespace raster {

IntervalList* BandRegion::newList() {
  IntervalList* list = static_cast<IntervalList*>(heap->allocate(sizeof(IntervalList)));
  try {
    new (list) IntervalList(heap);
  } catch (...) {
    // The constructor threw, so there is no object to destroy and just the raw block goes back.
    heap->free(list);
    throw;
  }
  return list;
}

BandRegion::BandRegion(Heap* h, const IntRect& rect) : heap(h), bounds(rect), bands(h, 10) {
  if (rect.isEmpty()) return;
  IntervalList* single = newList();
  try {
    single->intervals.push(BandInterval{rect.x0, rect.x1, 1});
    appendBand(rect.y0, rect.y1, *single);
  } catch (...) {
    // No destructor runs for a constructor that throws, so the bands already appended are freed
    // here too.
    destroyList(single);
    for (auto it = bands.begin(); it != bands.end(); ++it) destroyList((*it).intervals);
    throw;
  }
  destroyList(single);
}

BandRegion::~BandRegion() {
  for (auto it = bands.begin(); it != bands.end(); ++it) destroyList((*it).intervals);
}

void BandRegion::destroyList(IntervalList* list) {
  if (list == nullptr) return;
  list->~IntervalList();
  heap->free(list);
}

IntervalList* BandRegion::copyIntervals(const IntervalList& list) {
  IntervalList* copy = newList();
  try {
    for (auto it = list.intervals.begin(); it != list.intervals.end(); ++it) copy->intervals.push(*it);
  } catch (...) {
    destroyList(copy);
    throw;
  }
  copy->flag = list.flag;
  return copy;
}

void BandRegion::appendBand(int32_t y0, int32_t y1, const IntervalList& list) {
  IntervalList* copy = copyIntervals(list);
  try {
    bands.push(Band{y0, y1, copy, 0});
  } catch (...) {
    // A failed push leaves the copy without an owner.
    destroyList(copy);
    throw;
  }
}

}  // namespace raster
}  // namespace lumora
