// The compositing graph's node interface: planes and their cursors, pixel
// sources pulled run by run, the collector of one pull, the plain buffer
// source, the raster context that creates nodes, and the small growable
// arena lists of combining nodes. Everything lives in the raster arena of one
// painting operation and is never freed one by one; engine mutex held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/runtime/app_context.h"
#include "engine/runtime/arena.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/geometry.h"
#include "engine/runtime/plane_layout.h"

namespace lumora {
namespace raster {

// Byte offset of pixel (x, y) from a plane's origin (x0, y0). Formed in 64
// bits: planes addressed against the unbounded rectangle (x0 = -2^31) would
// overflow a 32-bit difference; their steps are 0, so the offset is 0.
inline ptrdiff_t planeOffset(const PlaneLayout& l, const IntRect& r, int32_t x, int32_t y) {
  int64_t off = static_cast<int64_t>(l.rowStride) * (static_cast<int64_t>(y) - r.y0) +
                static_cast<int64_t>(l.pixelStep) * (static_cast<int64_t>(x) - r.x0);
  return static_cast<ptrdiff_t>(off);
}
inline ptrdiff_t columnOffset(const PlaneLayout& l, const IntRect& r, int32_t x) {
  return static_cast<ptrdiff_t>(static_cast<int64_t>(l.pixelStep) *
                                (static_cast<int64_t>(x) - r.x0));
}

// One plane: data points at the pixel of rect's corner (x0, y0).
struct PlaneDescriptor {
  uint8_t* data;
  const IntRect* rect;
  const PlaneLayout* layout;

  // Address of component 0 of pixel (x, y).
  uint8_t* pixel(int32_t x, int32_t y) const {
    return data + planeOffset(*layout, *rect, x, y) + layout->firstOffset;
  }
};

// A descriptor copied into the arena with a row pointer that moves during
// one pull. row points at pixel (rect.x0, current y).
struct PlaneCursor {
  uint8_t* row;
  uint8_t* base;
  const IntRect* rect;
  const PlaneLayout* layout;

  void setRow(int32_t y) {
    row = base + static_cast<ptrdiff_t>(static_cast<int64_t>(layout->rowStride) *
                                        (static_cast<int64_t>(y) - rect->y0));
  }
  void advance() { row += layout->rowStride; }
  // Byte of component 0 of pixel x in the current row.
  uint8_t* at(int32_t x) const { return row + columnOffset(*layout, *rect, x) + layout->firstOffset; }
};

// Output of a source for one kind of run: shape, alpha, colour (any null).
struct PlaneSet {
  PlaneCursor* shape;
  PlaneCursor* alpha;
  PlaneCursor* colour;
};

class RowCollector;
class RasterContext;

// Node of the compositing graph. Operations run once per run or row, never
// per pixel. Nodes live in the raster arena (no destructor is ever run).
class PixelSource {
 public:
  enum : uint8_t {
    kSinglePlaneSet = 1,  // one plane set, activePlaneSet always 0
    kNoRowState = 2,      // needs no setRow / nextRow
  };

  // Positions the node at row y.
  virtual void setRow(int32_t y) = 0;
  // Advances the node by one row.
  virtual void nextRow() = 0;
  // Makes pixels [x, runEnd) of the current row available, x < runEnd <= xEnd,
  // and sets activePlaneSet to the set describing them.
  virtual int32_t prepareRun(int32_t x, int32_t xEnd) = 0;
  // Registers what must be stepped per row and visits the inputs.
  virtual void collect(RowCollector* collector) = 0;
  // Clears the marks of the inputs after a pass; leaves do nothing.
  virtual void resetCollect() = 0;

  // collect of leaf nodes that are not buffer sources: appends the node to
  // the row sources unless the collector is null or it has no row state.
  void collectLeaf(RowCollector* collector);
  // Visits one input of a combining node: marks and collects it unless it is
  // already marked (a node reachable along two paths is registered once).
  static void collectInput(PixelSource* input, RowCollector* collector);
  // resetCollect of one input: clears its mark and resets it when marked.
  static void resetInput(PixelSource* input);

  const PlaneSet& activeSet() const { return planeSets[activePlaneSet]; }

  RowCollector* collectMark = nullptr;
  int32_t planeSetCount = 0;
  PlaneSet* planeSets = nullptr;
  IntRect box{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
  uint8_t flags = 0;
  uint8_t shapeIsFull = 0;
  uint8_t alphaIsFull = 0;
  int32_t activePlaneSet = 0;

 protected:
  PixelSource() = default;
};

// Growable array in an arena; on a full append a new array of (count +
// growth) entries (twice the count when growth is 0) takes the old entries
// and the old one is abandoned.
template <typename T>
struct ArenaList {
  RasterContext* context = nullptr;
  MemoryContext* arena = nullptr;
  T* begin = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
  uint32_t growth = 11;

  void init(RasterContext* ctx, MemoryContext* a, uint32_t initialCapacity);
  // Index of the appended entry.
  uint32_t push(const T& value) {
    if (count == capacity) grow();
    begin[count] = value;
    return count++;
  }
  void grow();
  T& operator[](uint32_t i) const { return begin[i]; }
};

// What one collect pass found: cursors with a non-zero row stride and nodes
// with per-row state, each registered once.
class RowCollector {
 public:
  RowCollector(RasterContext* context, uint32_t initialCapacity = 8);
  void addCursor(PlaneCursor* cursor) {
    if (cursor != nullptr && cursor->layout->rowStride != 0) steppedCursors.push(cursor);
  }
  void addSource(PixelSource* source) { rowSources.push(source); }
  // Positions cursors and row sources at row y / advances them one row.
  void setRow(int32_t y);
  void nextRow() {
    for (uint32_t i = 0; i < steppedCursors.count; ++i) steppedCursors[i]->advance();
    for (uint32_t i = 0; i < rowSources.count; ++i) rowSources[i]->nextRow();
  }

  ArenaList<PlaneCursor*> steppedCursors;
  ArenaList<PixelSource*> rowSources;
};

// A pixel source over three given planes without row state of its own.
class BufferSource final : public PixelSource {
 public:
  // Copies the present descriptors into arena cursors.
  BufferSource(RasterContext* context, const PlaneDescriptor* shape,
               const PlaneDescriptor* alpha, const PlaneDescriptor* colour);
  void setRow(int32_t) override {}
  void nextRow() override {}
  int32_t prepareRun(int32_t, int32_t xEnd) override { return xEnd; }
  void collect(RowCollector* collector) override;
  void resetCollect() override {}

  PlaneSet set;
  PlaneCursor* cursors[3];
};

// Arena list of nodes, selectors or kernels of a combining node.
struct NodeList {
  NodeList(void* owner, RasterContext* context, uint32_t capacity);
  void* owner;
  ArenaList<void*> items;
};

// Plane sets of a combining node: kernels push a copy of outputPlanes and
// publish its index as their output plane set.
struct PlaneSetList {
  PlaneSetList(const PlaneSet& output, RasterContext* context, uint32_t capacity);
  // Appends and returns the index of the new entry.
  uint32_t push(const PlaneSet& planeSet) { return sets.push(planeSet); }
  PlaneSet& operator[](uint32_t i) const { return sets[i]; }

  PlaneSet outputPlanes;
  ArenaList<PlaneSet> sets;
};

// The engine context in its compositing role: the raster arena (the arena
// of the thread holding the engine, or one given), the constant full (255)
// and zero (0) planes, and the node factories.
class RasterContext {
 public:
  // The arena is the current engine thread's; runtime error 1 without one.
  explicit RasterContext(AppContext* app);
  RasterContext(AppContext* app, MemoryContext* arena);

  AppContext* app() const { return app_; }
  MemoryContext& arena() const { return *arena_; }
  const PlaneLayout* constantLayout() const { return &app_->constantPlaneLayout; }
  const IntRect* unboundedRect() const { return &app_->unboundedRect; }
  // The single shared bytes behind every full and zero plane; code
  // recognises the constant planes by these addresses.
  static uint8_t* fullByte();
  static uint8_t* zeroByte();
  const PlaneDescriptor* fullPlane() const { return &full_; }
  const PlaneDescriptor* zeroPlane() const { return &zero_; }
  static bool isFull(const PlaneCursor* c) { return c != nullptr && c->base == fullByte(); }
  static bool isZero(const PlaneCursor* c) { return c != nullptr && c->base == zeroByte(); }

  // Spends units of the engine's work budget (may yield the engine mutex).
  void spend(int32_t units) { app_->yieldPoint(units); }

  // Storage of n bytes in the raster arena (out of memory: error 0).
  void* allocate(size_t n) { return arena_->allocate(n); }
  template <typename T, typename... Args>
  T* create(Args&&... args) {
    return arena_->create<T>(static_cast<Args&&>(args)...);
  }
  // A cursor over a descriptor (null for null).
  PlaneCursor* cursorFor(const PlaneDescriptor* d);

  // A buffer source over the planes (each may be null). The box is not
  // used: the node is unbounded.
  BufferSource* createBufferSource(const IntRect& box, const PlaneDescriptor* shape,
                                   const PlaneDescriptor* alpha, const PlaneDescriptor* colour);
  // Full coverage at full opacity, no colour.
  BufferSource* createOpaqueSource(const IntRect& box);
  // One colour everywhere (bytes [begin, end)) with full shape and alpha.
  BufferSource* createConstantColorSource(const IntRect& box, const uint8_t* begin,
                                          const uint8_t* end);

 private:
  AppContext* app_;
  MemoryContext* arena_;
  PlaneDescriptor full_;
  PlaneDescriptor zero_;
};

// Anything that holds pixels and can be read back.
class PlaneTarget {
 public:
  // What lies under a new painting operation in box, colour in colourSpace.
  virtual PixelSource* backdropSource(const IntRect& box, const void* colourSpace,
                                      int32_t initial) = 0;
  // The target's own contents in box, converted to colourSpace.
  virtual PixelSource* contentSource(const IntRect& box, const void* colourSpace) = 0;

 protected:
  PlaneTarget() = default;
};

// Three plain planes; both operations give a buffer source over them.
class PlainPlaneTarget final : public PlaneTarget {
 public:
  PlainPlaneTarget(RasterContext* context, const PlaneDescriptor* shape,
                   const PlaneDescriptor* alpha, const PlaneDescriptor* colour)
      : context_(context), shape_(shape), alpha_(alpha), colour_(colour) {}
  PixelSource* backdropSource(const IntRect& box, const void*, int32_t) override;
  PixelSource* contentSource(const IntRect& box, const void*) override;

 private:
  RasterContext* context_;
  const PlaneDescriptor* shape_;
  const PlaneDescriptor* alpha_;
  const PlaneDescriptor* colour_;
};

template <typename T>
void ArenaList<T>::init(RasterContext* ctx, MemoryContext* a, uint32_t initialCapacity) {
  context = ctx;
  arena = a;
  count = 0;
  capacity = initialCapacity;
  begin = initialCapacity == 0
              ? nullptr
              : static_cast<T*>(a->allocate(checkedMulSize(initialCapacity, sizeof(T)).value));
}

template <typename T>
void ArenaList<T>::grow() {
  uint32_t grown = growth != 0 ? checkedAddSize(count, growth).value
                               : checkedAddSize(count, count < 8 ? 8 : count).value;
  T* fresh = static_cast<T*>(arena->allocate(checkedMulSize(grown, sizeof(T)).value));
  for (uint32_t i = 0; i < count; ++i) fresh[i] = begin[i];
  begin = fresh;
  capacity = grown;
}

}  // namespace raster
}  // namespace lumora
