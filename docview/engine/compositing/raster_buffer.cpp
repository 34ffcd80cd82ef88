/*
 * Turns a pixel format and a rectangle into plane layouts over one arena block, so that nodes can
 * reach shape, alpha and colour bytes by offsets and steps. Size arithmetic is checked and throws
 * before the storage is touched; only then is the block reused or replaced and are the descriptors
 * rebuilt over it. Those descriptors point at the rect and layouts inside their own record, so a
 * record must stay at its address while they are in use. RasterBuffer handles up to three planes
 * this way, PixelBufferView one.
 */
#include "engine/compositing/raster_buffer.h"

#include <cstring>

#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"

namespace lumora {

namespace imaging {

static int32_t positive(int32_t n) { return n > 0 ? n : 0; }

int32_t PixelLayout::shapeComponents() const {
  if (shapeMode == 2) return 1;
  if (shapeMode >= 3) return positive(colourCount);
  return 0;
}

int32_t PixelLayout::alphaComponents() const {
  if (alphaMode == 3) return 1;
  if (alphaMode >= 4) return positive(colourCount);
  return 0;
}

PixelLayout::PixelLayout(int32_t n, int32_t shape, int32_t alpha, int32_t colour, uint8_t cx,
                         uint8_t cy)
    : first(0),
      colourCount(n),
      components(0),
      reversed(1),
      arrangement(0),
      constantInX(cx),
      constantInY(cy),
      shapeMode(shape),
      alphaMode(alpha),
      hasColour(colour) {
  // Padding goes in front: three colours without shape or alpha give total 3, components 4 and
  // first 1, while adding one alpha channel gives 4, 4 and 0.
  int32_t total = shapeComponents() + alphaComponents() + colourComponents();
  int32_t bytes = total;
  if (hasColour && colourCount == 3) {
    bytes = total < 4 ? 4 : total;
  } else if (!hasColour) {
    bytes = total < 1 ? 1 : total;
  }
  components = bytes;
  first = bytes - total;
}

// Modes other than 0 pass through, so a full plane stays unstored. The format's constant flags and
// arrangement are not carried over.
PixelLayout PixelLayout::forFormat(int32_t n, const PixelLayout& format, bool wantShape) {
  int32_t shape = (format.shapeMode == 0 && wantShape) ? 2 : format.shapeMode;
  int32_t alpha = format.alphaMode == 0 ? 3 : format.alphaMode;
  return PixelLayout(n, shape, alpha, 1, 0, 0);
}

}  // namespace imaging

namespace raster {

uint32_t bufferProduct(uint32_t a, uint32_t b) {
  uint32_t out;
  if (!safeMul32(a, b, &out)) throwRuntimeError(kErrEnvironment);
  return out;
}

uint32_t paddedRowBytes(uint32_t bytes) {
  // The bound keeps the addition from wrapping: 4294967291 + 3 still fits and rounds down to
  // 4294967292.
  if (bytes > 4294967291u) throwRuntimeError(kErrEnvironment);
  return (bytes + 3u) & ~3u;
}

// A row size used as a signed stride.
static uint32_t strideBytes(uint32_t bytes) {
  uint32_t padded = paddedRowBytes(bytes);
  // Layout strides are signed, so a larger row would turn negative in the callers' casts.
  if (padded > static_cast<uint32_t>(INT32_MAX)) throwRuntimeError(kErrEnvironment);
  return padded;
}

static uint32_t bufferSum(uint32_t a, uint32_t b) {
  if (a > UINT32_MAX - b) throwRuntimeError(kErrEnvironment);
  return a + b;
}

// Extent in one direction: 1 when constant, else the (non-negative) size.
static uint32_t extent(int32_t lo, int32_t hi, bool constant) {
  if (constant) return 1;
  // Widened because INT32_MAX - INT32_MIN overflows a signed 32-bit difference. Equal edges give
  // 0, which is accepted.
  int64_t d = static_cast<int64_t>(hi) - lo;
  if (d < 0) throwRuntimeError(kErrEnvironment);
  if (d > INT32_MAX) throwRuntimeError(kErrEnvironment);
  return static_cast<uint32_t>(d);
}

// Makes room for size bytes: a new block only when capacity is too small
// (the old pointer is dropped first), then optionally clears the capacity.
static uint8_t* ensureStorage(MemoryContext* arena, uint8_t** data, uint32_t* capacity,
                              uint32_t size, bool zero) {
  // Old contents are not carried over. Pointer and capacity are reset first, so if the allocation
  // throws, the record describes empty storage instead of a stale size.
  if (size > *capacity) {
    *data = nullptr;
    *capacity = 0;
    *data = static_cast<uint8_t*>(arena->allocate(size));
    *capacity = size;
  }
  if (zero && *capacity != 0) std::memset(*data, 0, *capacity);
  return *data;
}

// The record may be raw arena memory, as in createForSource, so the fields that layOut reads have
// to be set here first.
void RasterBuffer::create(RasterBuffer* b, RasterContext* context, MemoryContext* arena,
                          const IntRect& rect, const imaging::PixelLayout& format, bool zero) {
  b->arena = arena;
  b->data = nullptr;
  b->capacity = 0;
  b->fullPlane = *context->fullPlane();
  b->layOut(context, rect, format, zero);
}

void RasterBuffer::layOut(RasterContext* context, const IntRect& r,
                          const imaging::PixelLayout& f, bool zero) {
  rect = r;
  const bool cx = f.constantInX != 0;
  const bool cy = f.constantInY != 0;
  const uint32_t w = extent(r.x0, r.x1, cx);
  const uint32_t h = extent(r.y0, r.y1, cy);
  const uint32_t rows = cy ? 1 : h;
  const int32_t nShape = f.shapeComponents();
  const int32_t nAlpha = f.alphaComponents();
  const int32_t nColour = f.colourComponents();
  const bool storeShape = nShape > 0;
  const bool storeAlpha = nAlpha > 0;
  const bool storeColour = f.hasColour != 0;
  const int storedPlanes = (storeShape ? 1 : 0) + (storeAlpha ? 1 : 0) + (storeColour ? 1 : 0);
  const int32_t comps = f.components;
  // With four components and first 1, reversed storage starts at byte 2 and runs 2, 1, 0, leaving
  // byte 3 as padding.
  const int32_t reversedStart = comps - 1 - f.first;
  uint32_t offsets[3] = {0, 0, 0};  // start of each plane's storage
  uint32_t size = 0;

  auto plainLayout = [](int32_t count, int32_t offset, int32_t step, int32_t pixel,
                        int32_t stride) { return PlaneLayout{count, offset, step, pixel, stride, 0}; };

  // Here o walks through the record as planes are placed. Reversed, with one alpha channel and
  // three colours, alpha takes byte 3 and colour bytes 2, 1, 0.
  if (f.arrangement == 0) {
    const int32_t u = f.reversed ? -1 : 1;
    int32_t o = f.reversed ? reversedStart : f.first;
    const int32_t pixelStep = cx ? 0 : comps;
    const uint32_t rowBytes = strideBytes(bufferProduct(w, static_cast<uint32_t>(comps)));
    const int32_t stride = cy ? 0 : static_cast<int32_t>(rowBytes);
    size = bufferProduct(rows, rowBytes);
    if (storeShape) {
      // A single channel gets count -1 and step 0, so each component index lands on the same byte.
      layouts[0] = plainLayout(nShape == 1 && f.shapeMode == 2 ? -1 : nShape, o,
                               f.shapeMode == 2 ? 0 : u, pixelStep, stride);
      o += u * nShape;
    }
    if (storeAlpha) {
      layouts[1] = plainLayout(f.alphaMode == 3 ? -1 : nAlpha, o, f.alphaMode == 3 ? 0 : u,
                               pixelStep, stride);
      o += u * nAlpha;
    }
    if (storeColour) layouts[2] = plainLayout(nColour, o, u, pixelStep, stride);
    const uint8_t ex = storedPlanes == 1 ? 1 : 0;
    for (PlaneLayout& l : layouts) l.exclusive = ex;
  } else if (f.arrangement == 1) {
    const int32_t u = f.reversed ? -1 : 1;
    const int32_t o = f.reversed ? reversedStart : f.first;
    const int32_t multiStep = cx ? 0 : comps;
    const uint32_t singleRow = strideBytes(w);
    const uint32_t multiRow = strideBytes(bufferProduct(w, static_cast<uint32_t>(comps)));
    // Each plane gets its own block, and the running size is the next block's offset. At width 10
    // and 2 rows, one alpha channel takes 24 bytes; a four-component colour block then starts at
    // 24 with 40-byte rows, 104 bytes in all.
    auto block = [&](int plane, bool single, int32_t count) {
      uint32_t rowBytes = single ? singleRow : multiRow;
      int32_t stride = cy ? 0 : static_cast<int32_t>(rowBytes);
      if (single) {
        layouts[plane] = PlaneLayout{-1, 0, 0, cx ? 0 : 1, stride, 1};
      } else {
        layouts[plane] = PlaneLayout{count, o, u, multiStep, stride, 1};
      }
      offsets[plane] = size;
      size = bufferSum(size, bufferProduct(rows, rowBytes));
    };
    if (storeShape) block(0, f.shapeMode == 2, nShape);
    if (storeAlpha) block(1, f.alphaMode == 3, nAlpha);
    if (storeColour) block(2, false, nColour);
  } else {
    // One plane per stored component, in the order shape, alpha, colour.
    // Planes are numbered over the stored components so that every offset
    // stays inside the block whatever the format's component count.
    const uint32_t planeRow = cx ? 4 : strideBytes(w);
    const uint32_t planeBytes = bufferProduct(rows, planeRow);
    const int32_t planes = nShape + nAlpha + nColour;
    size = bufferProduct(static_cast<uint32_t>(planes), planeBytes);
    if (planeBytes > static_cast<uint32_t>(INT32_MAX)) throwRuntimeError(kErrEnvironment);
    // The component step is a whole plane. With 24-byte planes, one alpha channel and three
    // colours reversed, alpha starts at 72 and colour at 48, stepping by -24 down to 0.
    const int32_t step = f.reversed ? -static_cast<int32_t>(planeBytes)
                                    : static_cast<int32_t>(planeBytes);
    int32_t o = f.reversed ? (planes - 1) * static_cast<int32_t>(planeBytes) : 0;
    const int32_t pixelStep = cx ? 0 : 1;
    const int32_t stride = cy ? 0 : static_cast<int32_t>(planeRow);
    const uint8_t ex = storedPlanes == 1 ? 1 : 0;
    if (storeShape) {
      layouts[0] = PlaneLayout{f.shapeMode == 2 ? -1 : nShape, o, step, pixelStep, stride, ex};
      o += step * nShape;
    }
    if (storeAlpha) {
      layouts[1] = PlaneLayout{f.alphaMode == 3 ? -1 : nAlpha, o, step, pixelStep, stride, ex};
      o += step * nAlpha;
    }
    if (storeColour) layouts[2] = PlaneLayout{nColour, o, step, pixelStep, stride, ex};
  }

  ensureStorage(arena, &data, &capacity, size, zero);

  for (int i = 0; i < 3; ++i) {
    // Rebuilt after ensureStorage, which may have changed data. Offsets differ from 0 only for
    // plane blocks; the other arrangements separate planes by firstOffset.
    stored[i] = PlaneDescriptor{data + offsets[i], &rect, &layouts[i]};
    readPlanes[i] = nullptr;
    writePlanes[i] = nullptr;
  }
  if (storeShape) readPlanes[0] = writePlanes[0] = &stored[0];
  else if (f.shapeMode == 1) readPlanes[0] = &fullPlane;
  if (storeAlpha) readPlanes[1] = writePlanes[1] = &stored[1];
  else if (f.alphaMode == 1) readPlanes[1] = &fullPlane;
  else if (f.alphaMode == 2) {
    // Shape has to be settled first, because alpha copies whatever it resolved to: stored, full or
    // null.
    readPlanes[1] = readPlanes[0];
    writePlanes[1] = writePlanes[0];
  }
  if (storeColour) readPlanes[2] = writePlanes[2] = &stored[2];
  (void)context;
}

// Compares the write planes with the first one found. Constant directions (step 0), separate
// blocks (another data pointer) and differing strides answer false, as does a buffer that stores
// nothing.
bool RasterBuffer::hasPixelRecords() const {
  int32_t pixel = 0, row = 0;
  for (const PlaneDescriptor* p : writePlanes) {
    if (p == nullptr) continue;
    const PlaneLayout& l = *p->layout;
    if (p->data != data || l.pixelStep <= 0 || l.rowStride <= 0) return false;
    if (pixel == 0) pixel = l.pixelStep, row = l.rowStride;
    if (l.pixelStep != pixel || l.rowStride != row) return false;
    // Both ends of the component walk must fall inside one pixel: offset 2 and step -1 over three
    // components end at 0 and pass, while planes 24 bytes apart with a pixel step of 1 fail.
    const int32_t last = l.firstOffset + l.componentStep * (l.components() - 1);
    if (l.firstOffset < 0 || l.firstOffset >= pixel || last < 0 || last >= pixel) return false;
  }
  return pixel != 0;
}

// Relies on hasPixelRecords being true: only then do one write plane's steps serve for all of
// them.
void RasterBuffer::clearRecords(const IntRect& area) {
  IntRect r;
  IntRect::intersect(&r, area, rect);
  if (r.isEmpty()) return;
  const PlaneLayout* l = nullptr;
  for (const PlaneDescriptor* p : writePlanes)
    if (p != nullptr) l = p->layout;
  if (l == nullptr) return;
  const size_t bytes = static_cast<size_t>(r.x1 - r.x0) * static_cast<size_t>(l->pixelStep);
  // Leaving out firstOffset gives the record's first byte, so padding is cleared too. Pixels 2 to
  // 4 of a rectangle starting at 0, four bytes each, are 12 bytes from offset 8.
  uint8_t* row = data + planeOffset(*l, rect, r.x0, r.y0);
  for (int32_t y = r.y0; y < r.y1; ++y, row += l->rowStride) std::memset(row, 0, bytes);
}

PlaneSet RasterBuffer::createForSource(RasterContext* context,
                                       const imaging::PixelLayout& format, const PaintBox& box) {
  imaging::PixelLayout rowFormat = format;
  // One row serves the whole box: the row stride becomes 0, so a RowCollector does not step these
  // cursors and each row overwrites the last.
  rowFormat.constantInY = 1;
  RasterBuffer* b = static_cast<RasterBuffer*>(context->allocate(sizeof(RasterBuffer)));
  create(b, context, &context->arena(), box.bufferRect(), rowFormat, false);
  return PlaneSet{context->cursorFor(b->writePlanes[0]), context->cursorFor(b->writePlanes[1]),
                  context->cursorFor(b->writePlanes[2])};
}

void PixelBufferView::init(const IntRect& r, const ViewFormat& f, bool zero) {
  rect = r;
  const uint32_t w = extent(r.x0, r.x1, f.constantInX != 0);
  const uint32_t h = extent(r.y0, r.y1, f.constantInY != 0);
  const int32_t n = f.sharedSample ? 1 : f.components;
  if (n < 0) throwRuntimeError(kErrEnvironment);
  uint32_t rowBytes;
  uint32_t size;
  int32_t componentStep;
  int32_t pixelStep;
  if (!f.planar) {
    rowBytes = paddedRowBytes(bufferProduct(w, static_cast<uint32_t>(n)));
    size = bufferProduct(h, rowBytes);
    componentStep = f.sharedSample ? 0 : 1;
    pixelStep = f.constantInX ? 0 : n;
  } else {
    rowBytes = paddedRowBytes(w);
    const uint32_t planeBytes = bufferProduct(h, rowBytes);
    size = bufferProduct(planeBytes, static_cast<uint32_t>(n));
    if (planeBytes > static_cast<uint32_t>(INT32_MAX)) throwRuntimeError(kErrEnvironment);
    componentStep = f.sharedSample ? 0 : static_cast<int32_t>(planeBytes);
    pixelStep = f.constantInX ? 0 : 1;
  }
  if (rowBytes > static_cast<uint32_t>(INT32_MAX)) throwRuntimeError(kErrEnvironment);
  int32_t firstOffset = f.first;
  // Component 0 moves to the high end: four interleaved components with first 1 start at offset 2
  // and step by -1. For a shared sample the step is 0, and so is the offset.
  if (f.reversed) {
    firstOffset = componentStep * (n - 1 - f.first);
    componentStep = -componentStep;
  }
  layout = PlaneLayout{f.colourCount, firstOffset, componentStep, pixelStep,
                       f.constantInY ? 0 : static_cast<int32_t>(rowBytes), 1};
  ensureStorage(arena, &data, &capacity, size, zero);
  // Taken last, since ensureStorage may replace data. It points at this view's rect and layout, so
  // the next init changes what its holders see.
  self = descriptor();
}

}  // namespace raster
}  // namespace lumora
