/*
 * Unpacks stored points, undoing a scale if there is one, and gives a heap list's segments back to
 * its heap, all at destruction or all but the first on clearing.
 */
#include "engine/paths/path_points.h"

namespace lumora {

void PathPoint::decode(const PackedPoint& p, Fixed scale, Fixed* outX, Fixed* outY) {
  Fixed px = x(p);
  Fixed py = y(p);
  if (scale != kFixedOne) {
    px = FixedDiv(px, scale);
    py = FixedDiv(py, scale);
  }
  *outX = px;
  *outY = py;
}

HeapPathPointList::~HeapPathPointList() {
  Segment* s = first_;
  while (s != nullptr) {
    Segment* next = s->next;
    source_.give(s->begin);
    source_.give(s);
    s = next;
  }
}

void HeapPathPointList::clear() {
  Segment* s = first_->next;
  while (s != nullptr) {
    Segment* next = s->next;
    source_.give(s->begin);
    source_.give(s);
    s = next;
  }
  first_->next = nullptr;
  // The old cursor may point into a segment freed above, so it must return to the kept one.
  cursorSeg_ = first_;
  cursor_ = first_->begin;
  count_ = 0;
}

}  // namespace lumora
