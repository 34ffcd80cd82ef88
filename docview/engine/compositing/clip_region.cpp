/*
 * Stores a clip area as ascending x boundaries per row and answers, run by run, whether pixels lie
 * inside it. Each boundary flips the state, which starts outside at the left of a row. All rows
 * share one list of equal-sized arena chunks, indexed by a row table; a rectangle needs no table,
 * as its single pair serves every row. ClipRegionBuilder fills a region row by row from the top,
 * and finish completes the table before anything reads it. Readers then select a row with setRow
 * or nextRow and call clipRun from left to right.
 */
#include "engine/compositing/clip_region.h"

#include <algorithm>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {
namespace raster {

ClipRegion::ClipRegion(RasterContext* ctx, MemoryContext* a) : context(ctx), arena(a) {}

ClipRegion::ClipRegion(RasterContext* ctx, MemoryContext* a, const IntRect& r)
    : context(ctx), arena(a) {
  rect = r;
  // A rectangle empty only in width still spans rows, so its height is collapsed too and no row
  // counts as inside.
  if (rect.isEmpty()) rect.y1 = rect.y0;
  isRect = 1;
  chunkLength = 3;
  addBoundaryChunk();
  if (!r.isEmpty()) {
    appendBoundary(rect.x0);
    appendBoundary(rect.x1);
  }
}

// Every chunk has chunkLength slots because boundaryAt locates an index by subtracting that
// length, so the length has to be set before the first call and stay fixed. Only the first chunk
// becomes current here; later ones are just linked, and appendBoundary moves on to them.
void ClipRegion::addBoundaryChunk() {
  uint32_t bytes = checkedMulSize(chunkLength, 4).value;
  Chunk* c = static_cast<Chunk*>(arena->allocate(sizeof(Chunk)));
  c->begin = static_cast<int32_t*>(arena->allocate(bytes));
  c->end = c->begin + chunkLength;
  c->next = nullptr;
  c->previous = currentChunk;
  if (currentChunk == nullptr) {
    firstChunk = c;
    currentChunk = c;
    writePosition = c->begin;
  } else {
    currentChunk->next = c;
  }
}

void ClipRegion::appendBoundary(int32_t x) {
  *writePosition++ = x;
  ++boundaryCount;
  // The next chunk is linked while one slot is still free, so the step below finds it when the
  // last slot fills. With chunkLength 3, the second append links it and the third moves into it.
  if (currentChunk->end - writePosition <= 1 && currentChunk->next == nullptr) addBoundaryChunk();
  if (writePosition == currentChunk->end) {
    currentChunk = currentChunk->next;
    writePosition = currentChunk->begin;
  }
}

// The index counts across all rows and must be below boundaryCount. With 12 slots per chunk, index
// 14 is slot 2 of the second chunk.
int32_t ClipRegion::boundaryAt(uint32_t i) const {
  const Chunk* c = firstChunk;
  while (i >= chunkLength) {
    c = c->next;
    i -= chunkLength;
  }
  return c->begin[i];
}

uint32_t ClipRegion::rowStart(int32_t y) const {
  if (isRect) return 0;
  return static_cast<uint32_t>(rowTable[static_cast<uint32_t>(y - rect.y0)]);
}

uint32_t ClipRegion::rowBoundaryCount(int32_t y) const {
  if (y < rect.y0 || y >= rect.y1) return 0;
  if (isRect) return boundaryCount;
  uint32_t r = static_cast<uint32_t>(y - rect.y0);
  // The table holds one entry more than there are rows, so r + 1 is valid for the last row too.
  // Entries 0, 2, 2, 6 mean rows of 2, 0 and 4 boundaries.
  return static_cast<uint32_t>(rowTable[r + 1] - rowTable[r]);
}

void ClipRegion::setRow(int32_t y) {
  currentY = y;
  // Any nonzero state makes clipRun search from the start of the row; 0 means that position and
  // inside can be resumed.
  searchState = -2;
  lastX = INT32_MIN;
  rowInside = (rect.y0 <= y && y < rect.y1) ? 1 : 0;
}

void ClipRegion::nextRow() {
  ++currentY;
  if (rowInside) rowInside = currentY < rect.y1 ? 1 : 0;
  else rowInside = (rect.y0 <= currentY && currentY < rect.y1) ? 1 : 0;
  searchState = -2;
  lastX = INT32_MIN;
}

// Returns the end of the run that starts at x, at most xEnd, and stores its state; the caller
// continues from the returned x. With boundaries 10, 20, 30, 40, a call for 12..50 returns 20 as
// inside, and the next from 20 returns 30 as outside.
int32_t ClipRegion::clipRun(int32_t x, int32_t xEnd, bool* insideOut) {
  if (!rowInside) {
    searchState = -1;
    inside = 0;
    *insideOut = false;
    return xEnd;
  }
  // The saved position only helps when moving right; a smaller x may lie before boundaries already
  // passed.
  if (x < lastX) searchState = -1;
  lastX = x;
  if (x >= rect.x1) {
    inside = 0;
    searchState = -1;
    *insideOut = false;
    return xEnd;
  }
  if (isRect) {
    searchState = 0;
    position = 0;
    if (x < rect.x0) {
      inside = 0;
      *insideOut = false;
      return std::min(xEnd, rect.x0);
    }
    inside = 1;
    *insideOut = true;
    return std::min(xEnd, rect.x1);
  }
  uint32_t r = static_cast<uint32_t>(currentY - rect.y0);
  uint32_t end = static_cast<uint32_t>(rowTable[r + 1]);
  if (searchState != 0) {
    position = static_cast<uint32_t>(rowTable[r]);
    inside = 0;
  }
  // Walk the chunks from the element the search stands on.
  const Chunk* c = firstChunk;
  uint32_t local = position;
  while (local >= chunkLength) {
    c = c->next;
    local -= chunkLength;
  }
  for (uint32_t i = position; i < end; ++i) {
    int32_t b = c->begin[local];
    if (x < b) {
      searchState = 0;
      // The boundary at i is not yet counted in inside, so the next call tests it again and flips
      // there if x has reached it.
      position = i;
      *insideOut = inside != 0;
      return std::min(xEnd, b);
    }
    inside ^= 1;
    if (++local == chunkLength) {
      c = c->next;
      local = 0;
    }
  }
  // The loop has flipped inside beyond the saved position, so the two no longer agree and the next
  // call has to start the row afresh.
  searchState = -1;
  *insideOut = inside != 0;
  return xEnd;
}

ClipRegionBuilder::ClipRegionBuilder(RasterContext* context, MemoryContext* arena,
                                     const IntRect& rect) {
  region_ = arena->create<ClipRegion>(ClipRegion(context, arena));
  ClipRegion& g = *region_;
  g.rect = rect;
  if (rect.isEmpty()) g.rect.y1 = g.rect.y0;
  g.isRect = 0;
  uint32_t height = static_cast<uint32_t>(static_cast<int64_t>(g.rect.y1) - g.rect.y0);
  uint32_t entries = checkedAddSize(height, 1).value;
  g.chunkLength = checkedMulSize(4, entries).value;
  g.rowTable.init(context, arena, 0);
  // The table is sized once; its byte count is checked first.
  g.rowTable.begin = static_cast<int32_t*>(arena->allocate(checkedMulSize(entries, 4).value));
  g.rowTable.capacity = entries;
  g.addBoundaryChunk();
}

// Records where the row's boundaries start, so it has to precede them, once per row in ascending
// y.
void ClipRegionBuilder::beginRow() {
  region_->rowTable.push(static_cast<int32_t>(region_->boundaryCount));
  ++rowsBegun_;
}

ClipRegion* ClipRegionBuilder::finish() {
  ClipRegion& g = *region_;
  int32_t rows = g.rect.y1 - g.rect.y0;
  while (rowsBegun_ < rows) beginRow();
  // This closing entry ends the last row. With three rows and only the first begun, holding two
  // boundaries, the table becomes 0, 2, 2, 2. A second call to finish would push a surplus entry.
  g.rowTable.push(static_cast<int32_t>(g.boundaryCount));
  return region_;
}

namespace {

// Reads one row of a region's boundaries in order.
struct RowReader {
  const ClipRegion* region;
  uint32_t index;
  uint32_t end;
  bool inside = false;

  RowReader(const ClipRegion& r, int32_t y) : region(&r) {
    uint32_t n = r.rowBoundaryCount(y);
    index = n == 0 ? 0 : r.rowStart(y);
    end = index + n;
  }
  // INT32_MAX for an exhausted row lets the minimum taken by the merge ignore this reader.
  int32_t peek() const { return index < end ? region->boundaryAt(index) : INT32_MAX; }
  // Passes every boundary at or before x.
  void passTo(int32_t x) {
    while (index < end && region->boundaryAt(index) <= x) {
      inside = !inside;
      ++index;
    }
  }
};

}  // namespace

// Builds the intersection of a and b as a new region, sweeping both rows together and writing a
// boundary only where the joint state changes. A row of a with 0..10 and 20..30 against a
// rectangle 5..25 yields 5, 10, 20, 25.
ClipRegion* ClipRegion::initFromRect(RasterContext* context, MemoryContext* arena,
                                     const ClipRegion& a, const ClipRegion& b) {
  IntRect box;
  IntRect::intersect(&box, a.rect, b.rect);
  if (box.isEmpty() || (a.isRect && b.isRect)) {
    return arena->create<ClipRegion>(context, arena, box);
  }
  ClipRegionBuilder builder(context, arena, box);
  for (int32_t y = box.y0; y < box.y1; ++y) {
    builder.beginRow();
    RowReader ra(a, y);
    RowReader rb(b, y);
    int32_t x = box.x0;
    // Boundaries left of the box are passed first, so that both states are right at its left edge.
    ra.passTo(x);
    rb.passTo(x);
    bool state = false;
    for (;;) {
      bool now = ra.inside && rb.inside;
      if (now != state) {
        builder.addBoundary(x);
        state = now;
      }
      int32_t stop = std::min(std::min(ra.peek(), rb.peek()), box.x1);
      if (stop >= box.x1) break;
      x = stop;
      ra.passTo(x);
      rb.passTo(x);
    }
    // A run still open at the right edge is closed there, which keeps the row's boundary count
    // even.
    if (state) builder.addBoundary(box.x1);
  }
  return builder.finish();
}

}  // namespace raster
}  // namespace lumora
