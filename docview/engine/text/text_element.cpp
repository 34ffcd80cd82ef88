/*
 * Records where the glyphs and placed items of extracted text lie. The constructors derive
 * saturated extents, begin prepares a start, and recordLocation does the placing. Both element
 * kinds write to one shared ElementState: first its run, then, if there is a node list and no run
 * is just starting, a location entry and clipped boxes for the content positions carried. Glyph
 * elements read the run.second that a placed item leaves behind. markRecorded must come before
 * recordLocation for an entry to be written.
 */
#include "engine/text/text_element.h"

#include "engine/runtime/error.h"

namespace lumora {
namespace text {

namespace {

constexpr Fixed kThousand = 1000 * kFixedOne;

// Callers must widen to 64 bits before they add or negate: negating INT32_MIN then gives
// 2147483648, which comes back as INT32_MAX.
Fixed clampedSum(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<Fixed>(v));
}

Matrix translation(Fixed x, Fixed y) { return Matrix{kFixedOne, 0, 0, kFixedOne, x, y}; }

// m followed by the translations (x1, y1) and (x2, y2).
Matrix thenTranslate(const Matrix& m, Fixed x1, Fixed y1, Fixed x2, Fixed y2) {
  Matrix a, b;
  Matrix::concat(&a, m, translation(x1, y1));
  Matrix::concat(&b, a, translation(x2, y2));
  return b;
}

FixedPoint mapped(const Matrix& m, Fixed x, Fixed y) {
  FixedPoint p;
  Matrix::transformPoint(&p, m, FixedPoint{x, y});
  return p;
}

}  // namespace

LocationNodeList::Record& LocationNodeList::at(uint32_t position) {
  if (position >= records.size()) throwRuntimeError(kErrBadData);
  return records[position];
}

// A negative advance is stored as its size and the sign moves to flag 14: -3 becomes 3 with the
// flag set.
GlyphElement::GlyphElement(ElementState* state, const Glyph& glyph, Fixed startX, Fixed centreY,
                           Fixed advance, Fixed below, Fixed above, Fixed lineRise, Fixed metricCentre,
                           uint8_t handlerFlag0, uint8_t handlerFlag1)
    : state_(state),
      glyph_(glyph),
      startX_(startX),
      centreY_(centreY),
      advance_(advance < 0 ? clampedSum(-static_cast<int64_t>(advance)) : advance),
      below_(below),
      above_(above),
      lineRise_(lineRise),
      metricCentre_(metricCentre) {
  flags[0] = handlerFlag0;
  flags[1] = handlerFlag1;
  flags[10] = 1;
  flags[11] = 1;
  flags[14] = advance < 0 ? 1 : 0;
}

// Flag 12 sends the next recordLocation down its run-start path, which returns before the node
// list is touched.
void GlyphElement::begin() {
  advance_ = 0;
  flags[15] = 1;
  flags[12] = 1;
  flags[5] = 0;
  flags[9] = 0;
}

void GlyphElement::recordLocation(Fixed x, Fixed y, bool newEntry) {
  ElementRun& run = state_->run;
  const ElementTextObject& object = *glyph_.textObject;
  const bool sameKey = run.started && run.key == glyph_.key;
  const FixedPoint device = mapped(object.matrix, glyph_.originX, glyph_.originY);
  if (flags[12]) {
    // A run starts here: elements are kept relative to (1000, 1000).
    if (sameKey) {
      // Taking off the glyph's device position and adding 1000 puts its origin at 1000: 300 - 300
      // + 1000. Entries hold the address of run.matrix, not a copy, so earlier entries with that
      // address see this new value too.
      run.matrix = thenTranslate(object.matrix, clampedSum(-static_cast<int64_t>(device.x)),
                                 clampedSum(-static_cast<int64_t>(device.y)), kThousand, kThousand);
      run.entries.push_back(ElementRun::Entry{&run.matrix, 0, 0, 1});
    } else {
      run.restart(glyph_.key);
      // Here the entry's offset does the moving: if run.second puts the origin at x = 300, dx is
      // 700, which again gives 1000.
      const FixedPoint p = mapped(run.second, glyph_.originX, glyph_.originY);
      run.entries.push_back(ElementRun::Entry{&run.second, clampedSum(int64_t{kThousand} - p.x),
                                              clampedSum(int64_t{kThousand} - p.y), 1});
    }
    return;
  }
  x = clampedSum(int64_t{x} + glyph_.offsetX);
  y = clampedSum(int64_t{y} + glyph_.offsetY);
  if (sameKey) {
    // The glyph's origin ends up at (x, y): 300 + 120 - 300 = 120.
    run.matrix = thenTranslate(object.matrix, x, y, clampedSum(-static_cast<int64_t>(device.x)),
                               clampedSum(-static_cast<int64_t>(device.y)));
    run.entries.push_back(ElementRun::Entry{&run.matrix, 0, 0, 1});
  } else {
    run.restart(glyph_.key);
    const FixedPoint p = mapped(run.second, glyph_.originX, glyph_.originY);
    if (newEntry || run.entries.empty()) {
      run.entries.push_back(ElementRun::Entry{&run.second, clampedSum(int64_t{x} - p.x),
                                              clampedSum(int64_t{y} - p.y), 1});
    } else {
      run.entries.back().count += 1;
    }
  }
  LocationNodeList* nodes = state_->nodes;
  if (nodes == nullptr) return;
  // The entry has to precede the boxes, because addEntry sets the marker that the loop below
  // stores with each box. Without a new entry the boxes carry the marker already there.
  if (object.recordsLocations && flags[13]) {
    nodes->addEntry(LocationNodeList::Entry{object.id, run.lastEntry(), clampedSum(int64_t{y} + below_),
                                            clampedSum(int64_t{below_} + above_), 0});
  }
  // Each position's rectangle at the glyph, kept where it covers more than
  // half the glyph box's height.
  const FixedRect glyphBox{x, clampedSum(int64_t{y} - above_), clampedSum(int64_t{x} + advance_),
                           clampedSum(int64_t{y} + below_)};
  Matrix at = run.second;
  at.e = x;
  at.f = y;
  for (uint32_t p = glyph_.first; p < glyph_.end; ++p) {
    LocationNodeList::Record& record = nodes->at(p);
    FixedRect r, meet;
    FixedRect::transformedBounds(&r, record.rect, at);
    FixedRect::intersect(&meet, r, glyphBox);
    const int64_t h = int64_t{meet.y1} - meet.y0;
    // Exactly half is not enough: in a box 12 high, an overlap of 6 gives 12 <= 12 and is skipped,
    // while 7 gives 14 and is kept.
    if (meet.isEmpty() || 2 * h <= int64_t{glyphBox.y1} - glyphBox.y0) continue;
    record.boxes.push_back(meet);
    record.indices.push_back(nodes->marker);
  }
}

// Unless clamped, below_ and above_ add up to the box height: height 20 with d = -15 gives 5 below
// and 15 above.
PlacedElement::PlacedElement(ElementState* state, const Item& item, Fixed d, uint8_t flag)
    : state_(state),
      item_(item),
      below_(clampedSum(int64_t{item.box.y1} - item.box.y0 + d)),
      above_(clampedSum(-static_cast<int64_t>(d))),
      lineRise_(d),
      flag_(flag) {}

Fixed PlacedElement::advance() const { return clampedSum(int64_t{item_.box.x1} - item_.box.x0); }

void PlacedElement::begin() {
  begun_ = 1;
  begunBox_ = item_.box;
  ElementRun& run = state_->run;
  run.restart(ElementFontKey{});
  const FixedPoint o = mapped(item_.textObject->matrix, item_.originX, item_.originY);
  run.matrix = translation(o.x, o.y);
}

// Adds no run entry and ignores the last argument, but replaces run.second even without a node
// list. Any overlap of positive height is kept, unlike the half-height rule for glyphs.
void PlacedElement::recordLocation(Fixed x, Fixed y, bool) {
  ElementRun& run = state_->run;
  const ElementTextObject& object = *item_.textObject;
  const FixedPoint o = mapped(object.matrix, item_.originX, item_.originY);
  const Fixed ex = clampedSum(int64_t{x} + item_.offsetX), ey = clampedSum(int64_t{y} + item_.offsetY);
  const Matrix m = thenTranslate(object.matrix, clampedSum(-static_cast<int64_t>(o.x)),
                                 clampedSum(-static_cast<int64_t>(o.y)), ex, ey);
  run.second = m;
  LocationNodeList* nodes = state_->nodes;
  if (nodes == nullptr) return;
  const Fixed h = clampedSum(int64_t{item_.box.y1} - item_.box.y0);
  if (object.recordsLocations && recordLocations_) {
    nodes->addEntry(LocationNodeList::Entry{object.id, run.lastEntry(), clampedSum(int64_t{ey} + h), h, 0});
  }
  FixedRect deviceBox;
  FixedRect::transformedBounds(&deviceBox, item_.box, m);
  for (uint32_t p = item_.first; p < item_.end; ++p) {
    LocationNodeList::Record& record = nodes->at(p);
    FixedRect r, meet;
    FixedRect::transformedBounds(&r, record.rect, m);
    FixedRect::intersect(&meet, r, deviceBox);
    if (meet.isEmpty() || meet.y1 - meet.y0 <= 0) continue;
    record.boxes.push_back(meet);
    record.indices.push_back(nodes->marker);
  }
}

}  // namespace text
}  // namespace lumora
