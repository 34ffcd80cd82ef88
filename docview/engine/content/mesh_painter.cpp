/*
 * Turns a mesh shading into a finished pixel buffer and a compositing node that reads it.
 * createMeshShadingSource picks the data source for the shading type, wraps it in a converting
 * source for index-based colours and hands it to the matching painter. The painter's constructor
 * settles how corner colours become bytes and connects the canvas to the buffer and colour table;
 * then vertices or patches are pulled one at a time and rasterised until the source reports its
 * end. Sources are read once, front to back, and finish() comes last, after all painting.
 */
#include "engine/content/mesh_painter.h"

#include <cstring>

#include "engine/runtime/arena.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"

namespace lumora {
namespace shading {

namespace {

// The canvas knows its table only as an untyped pointer, so the cast holds only while
// canvas.lookupTable points at a ColorTable, as the painter's constructor sets it.
void lookupThroughTable(void* table, uint8_t* out, int32_t stride, const Fixed* inputs) {
  static_cast<ColorTable*>(table)->lookup(out, stride, inputs);
}

static_assert(static_cast<uint32_t>(kColorRunLanes) == ColorTable::kColorLanes &&
                  static_cast<uint32_t>(kMaxCornerInputs) <= ColorTable::kMaxRunInputs,
              "the canvas's runs are the colour table's lanes");
void lookupRunThroughTable(void* table, uint8_t* out, int32_t pixelStep, int32_t stride, const Fixed* inputs,
                           uint32_t count) {
  static_cast<ColorTable*>(table)->lookupRun(out, pixelStep, stride, inputs, count);
}

// An index value rounded to the nearest integer.
Fixed roundIndex(Fixed v) { return static_cast<Fixed>((static_cast<int64_t>(v) + 0x8000) & ~int64_t{0xFFFF}); }

void convertColor(color::ColorConverter* converter, bool indexed, Fixed* in, Fixed* out) {
  // Rounds in place, so callers pass a scratch copy. Adding half and clearing the fraction takes
  // 2.5 (0x28000) to 0x30000, which is index 3.
  if (indexed) in[0] = roundIndex(in[0]);
  converter->convertPixel(out, sizeof(Fixed), in, sizeof(Fixed));
}

}  // namespace

// ---- painter base ------------------------------------------------------------

MeshPainter::MeshPainter(const ShadingTarget& t, const ShadingDescription& d, int32_t inputs, bool inputsInTarget)
    : ShadingPainter(t, d),
      n(inputs),
      layout(t.space->componentCount(), 2, 2, 1, 0, 0),
      canvas(t.context->app(), &t.context->arena()) {
  raster::RasterContext* rc = t.context;
  if (inputsInTarget) {
    // The data source converts every vertex: the inputs are target
    // components, which the colour table only narrows to bytes.
    colors = ColorTable(rc, nullptr, t.space.get(), t.space.get());
  } else if (d.functions == nullptr && space->rangeCount() != 0) {
    ranges = space->rangeValues();
    rangeCount = space->rangeCount();
  }
  // With a Function a corner carries one parametric value whatever the space's component count;
  // otherwise the table takes all the inputs.
  colors.argumentCount = static_cast<uint32_t>(functions != nullptr && !inputsInTarget ? 1 : inputs);
  // Colours already in the target space (device components of the same
  // family, or converted per vertex) only need narrowing to bytes.
  if (inputsInTarget || (functions == nullptr && space->isSameAs(t.space.get()) &&
                         inputs == t.space->componentCount())) {
    canvas.directColor = 1;
  } else if (functions == nullptr && colors.converter != nullptr && colors.table == nullptr) {
    // A converter that only copies inputs (gray into RGB) is direct colour
    // too, with the inputs picked in target order.
    const color::ColorConverter& c = *colors.converter;
    // The shortcut needs a converter that does nothing but copy words, without linearising, into
    // at most four target components.
    bool copies = c.copiesComponents == color::ColorConverter::kCopiesWords && c.linearize == 0 &&
                  c.componentCount == colors.targetComponents && colors.targetComponents <= 4 &&
                  static_cast<uint32_t>(inputs) <= colors.inputWords;
    // Each picked input must exist in a corner's data. Gray into RGB has one input and copiedFrom
    // 0, 0, 0, which passes; a source index of 1 would point past that single input and keeps the
    // table route.
    for (int32_t k = 0; copies && k < colors.targetComponents; ++k) copies = c.copiedFrom[k] < inputs;
    if (copies) {
      canvas.directColor = 1;
      canvas.directCount = colors.targetComponents;
      for (int32_t k = 0; k < colors.targetComponents; ++k) canvas.directFrom[k] = c.copiedFrom[k];
    }
  }
  const raster::PaintBox& b = t.box;
  raster::RasterBuffer::create(&buffer, rc, &rc->arena(), b.bufferRect(), layout, true);
  canvas.matrix = matrix;
  // The columns are the overlap of the box and its row range: a box of 10..50 with rows of 14..40
  // gives 14..40. Ranges that do not meet leave x0 >= x1, an empty clip.
  canvas.clip = IntRect{b.x0 > b.rowX0 ? b.x0 : b.rowX0, b.y0, b.x1 < b.rowX1 ? b.x1 : b.rowX1, b.y1};
  canvas.lookup = lookupThroughTable;
  canvas.lookupRun = lookupRunThroughTable;
  // The canvas keeps the address of this painter's own table, so the painter must stay where it
  // was created for as long as the canvas is used.
  canvas.lookupTable = &colors;
  canvas.colorPlane = *buffer.writePlanes[2];
  canvas.opacityPlane = *buffer.writePlanes[0];
  // Runs last because it needs the clip and both planes set above, and before any triangle or
  // patch so that the mesh lands on top of the background.
  if (hasBackground && paints()) fillBackground();
}

MeshPainter::~MeshPainter() = default;

void MeshPainter::fillBackground() {
  const IntRect& c = canvas.clip;
  const raster::PlaneLayout& cl = *canvas.colorPlane.layout;
  const raster::PlaneLayout& ol = *canvas.opacityPlane.layout;
  for (int32_t y = c.y0; y < c.y1; ++y) {
    // With an empty clip, c.x0 may lie outside the buffer's columns, so no pixel address is
    // formed.
    if (c.x0 >= c.x1) break;
    uint8_t* colour = canvas.colorPlane.pixel(c.x0, y);
    uint8_t* opacity = canvas.opacityPlane.pixel(c.x0, y);
    for (int32_t x = c.x0; x < c.x1; ++x) {
      for (int32_t k = 0; k < colors.targetComponents; ++k) colour[k * cl.componentStep] = backgroundBytes[k];
      for (int32_t k = 0; k < ol.components(); ++k) opacity[k * ol.componentStep] = 255;
      colour += cl.pixelStep;
      opacity += ol.pixelStep;
    }
    // Yields once per row, with an amount that grows with the row's width: 200 columns count as
    // 20000.
    canvas.context->yieldPoint(100 * (c.x1 - c.x0));
  }
}

raster::PixelSource* MeshPainter::finish() {
  if (!paints()) return nullptr;
  raster::RasterContext* rc = target.context;
  raster::PixelSource* node =
      rc->createBufferSource(target.box.rect(), buffer.readPlanes[0], buffer.readPlanes[1], buffer.readPlanes[2]);
  return outputNode(target, this, node);
}

// ---- triangles ---------------------------------------------------------------

raster::PixelSource* TriangleMeshPainter::paintMesh(const ShadingTarget& target, const ShadingDescription& d,
                                                    MeshVertexSource* source, int32_t n, bool inputsInTarget) {
  auto* painter = target.context->create<TriangleMeshPainter>(target, d, n, inputsInTarget);
  // When nothing can be painted the source is not read any further, so a bad flag or a cut-off
  // triangle later in the data raises no error; finish() then returns null.
  if (painter->paints()) painter->paintTriangles(source);
  return painter->finish();
}

// Keeps a sliding window of three corners. Lattice data arrives as A0, B0, A1, B1: the first three
// fill the window as a new triangle, then B1 with flag 1 moves it on to B0, A1, B1.
void TriangleMeshPainter::paintTriangles(MeshVertexSource* source) {
  // The last triangle's corners and the vertices being read.
  MeshVertex last[3];
  MeshVertex next[3];
  bool haveLast = false;
  const bool transform = source->transformsCoordinates() != 0;
  for (;;) {
    int f = source->nextVertex(&next[0]);
    // The end marker is tested before the flag is interpreted, since 255 would otherwise end in
    // the bad-flag error below.
    if (f == 255) break;
    // With no triangle before it, a vertex that would share an edge starts
    // a new triangle.
    if ((f == 1 || f == 2) && !haveLast) f = 0;
    if (f == 0) {
      for (int i = 1; i < 3; ++i) {
        // The flags of a new triangle's second and third vertices are ignored except for the end
        // marker, which here means the triangle is incomplete.
        if (source->nextVertex(&next[i]) == 255) throwRuntimeError(kErrBadData);
      }
      for (int i = 0; i < 3; ++i) last[i] = next[i];
    } else if (f == 1) {
      // Flag 1 keeps the edge between the last two corners: A, B, C followed by D becomes B, C, D.
      // The moves must run in this order, or B would be overwritten before it is copied.
      last[0] = last[1];
      last[1] = last[2];
      last[2] = next[0];
    } else if (f == 2) {
      // Flag 2 keeps the first and third corners: A, B, C followed by D becomes A, C, D.
      last[1] = last[2];
      last[2] = next[0];
    } else {
      throwRuntimeError(kErrBadData);
    }
    haveLast = true;
    fillTriangle(TriangleCorner{last[0].x, last[0].y, 0, last[0].color},
                 TriangleCorner{last[1].x, last[1].y, 0, last[1].color},
                 TriangleCorner{last[2].x, last[2].y, 0, last[2].color}, transform);
  }
}

// ---- patches -----------------------------------------------------------------

void coonsToTensor(const CoonsPatchRecord& c, TensorPatchRecord* t, int32_t n) {
  // Coons point of each boundary cell of the 4 x 4 grid (-1: inner).
  static const int kFrom[16] = {0, 1, 2, 3, 11, -1, -1, 4, 10, -1, -1, 5, 9, 8, 7, 6};
  // Boundary cells must be filled first, because the inner points below are computed from the
  // tensor grid and not from the Coons record. Cell 4, p[1][0], for example, takes Coons point 11.
  for (int i = 0; i < 16; ++i) {
    if (kFrom[i] < 0) continue;
    t->x[i] = c.x[kFrom[i]];
    t->y[i] = c.y[kFrom[i]];
  }
  // p[1][1], p[1][2], p[2][1], p[2][2] from their corner (o), the two
  // neighbours of o (a), the two far corners beside it (b), the two points
  // next to the opposite sides (d) and the opposite corner (e).
  struct Terms {
    int at, o, a1, a2, b1, b2, d1, d2, e;
  };
  static const Terms kInner[4] = {{5, 0, 1, 4, 3, 12, 13, 7, 15},
                                  {6, 3, 2, 7, 0, 15, 14, 4, 12},
                                  {9, 12, 13, 8, 15, 0, 1, 11, 3},
                                  {10, 15, 14, 11, 12, 3, 2, 8, 0}};
  // Factors are 16.16, and the product is taken in 64 bits because the sum of two coordinates can
  // already exceed 32. The weights add up to exactly one: with every point at 65536 the terms give
  // -29127 + 87380 - 29126 + 43690 - 7281 = 65536.
  auto term = [](int64_t factor, int64_t v) { return (factor * v) >> 16; };
  for (const Terms& k : kInner) {
    for (int axis = 0; axis < 2; ++axis) {
      Fixed* p = axis == 0 ? t->x : t->y;
      const int64_t v = term(-29127, p[k.o]) + term(43690, static_cast<int64_t>(p[k.a1]) + p[k.a2]) -
                        term(14563, static_cast<int64_t>(p[k.b1]) + p[k.b2]) +
                        term(21845, static_cast<int64_t>(p[k.d1]) + p[k.d2]) - term(7281, p[k.e]);
      // Control points far out can push the result beyond 32 bits, so it is clamped symmetrically
      // instead of wrapping to the other side.
      p[k.at] = static_cast<Fixed>(v > INT32_MAX ? INT32_MAX : v < -INT32_MAX ? -INT32_MAX : v);
    }
  }
  // Corners need no reordering: Coons points 0, 3, 6 and 9 land in cells 0, 3, 15 and 12, the
  // tensor record's own corner order. Only the first n values of each corner are written.
  for (int k = 0; k < 4; ++k) std::memcpy(t->color[k], c.color[k], sizeof(Fixed) * static_cast<size_t>(n));
}

CoonsPatchPainter::CoonsPatchPainter(const ShadingTarget& t, const ShadingDescription& d,
                                     MeshPatchSource<CoonsPatchRecord>* source, int32_t inputs, bool inputsInTarget)
    : PatchPainter(t, d, inputs, inputsInTarget) {
  if (!paints()) return;
  // Declared outside the loop because a patch with edge flag 1 to 3 takes points and colours from
  // what the previous call left in the record.
  CoonsPatchRecord coons{};
  TensorPatchRecord tensor{};
  while (source->nextPatch(&coons) != 0) {
    coonsToTensor(coons, &tensor, n);
    paintTensorPatch(tensor);
  }
}

raster::PixelSource* CoonsPatchPainter::paintMesh(const ShadingTarget& target, const ShadingDescription& d,
                                                  MeshPatchSource<CoonsPatchRecord>* source, int32_t n,
                                                  bool inputsInTarget) {
  return target.context->create<CoonsPatchPainter>(target, d, source, n, inputsInTarget)->finish();
}

raster::PixelSource* TensorPatchPainter::paintMesh(const ShadingTarget& target, const ShadingDescription& d,
                                                   MeshPatchSource<TensorPatchRecord>* source, int32_t n,
                                                   bool inputsInTarget) {
  auto* painter = target.context->create<TensorPatchPainter>(target, d, n, inputsInTarget);
  if (painter->paints()) {
    TensorPatchRecord record{};
    while (source->nextPatch(&record) != 0) painter->paintTensorPatch(record);
  }
  return painter->finish();
}

// ---- index-converting sources ------------------------------------------------

int IndexedVertexSource::nextVertex(MeshVertex* vertex) {
  const int f = inner_->nextVertex(&own_);
  // At the end of data the caller's vertex is left untouched.
  if (f == 255) return f;
  vertex->x = own_.x;
  vertex->y = own_.y;
  Fixed in[kMaxMeshColors];
  std::memcpy(in, own_.color, sizeof in);
  convertColor(converter_, indexed_, in, vertex->color);
  return f;
}

template <typename Record>
int IndexedPatchSource<Record>::nextPatch(Record* record) {
  if (inner_->nextPatch(&own_) == 0) return 0;
  std::memcpy(record->x, own_.x, sizeof own_.x);
  std::memcpy(record->y, own_.y, sizeof own_.y);
  for (int k = 0; k < 4; ++k) {
    Fixed in[kMaxMeshColors];
    // The copy keeps the rounding out of own_. The next patch may share this corner, and it must
    // find the raw index there; a colour already converted would otherwise be converted again as
    // if it were an index.
    std::memcpy(in, own_.color[k], sizeof in);
    convertColor(converter_, indexed_, in, record->color[k]);
  }
  return 1;
}

// The template's body is in this source file, so both record types are instantiated here for code
// that sees only the header.
template class IndexedPatchSource<CoonsPatchRecord>;
template class IndexedPatchSource<TensorPatchRecord>;

// ---- entry -------------------------------------------------------------------

raster::PixelSource* createMeshShadingSource(const ShadingTarget& target, const ShadingDescription& d,
                                             int32_t type, const pdf::ObjectHandle& shading, int32_t n) {
  raster::RasterContext* rc = target.context;
  MemoryContext* arena = &rc->arena();
  // Index-based data is converted per vertex into the target space, so
  // that colours are interpolated there; with a Function the inputs are
  // parameters, which the function maps into the space.
  const bool convert = d.colorSpace->isIndexed() && d.functions == nullptr;
  color::ColorConverter* converter = nullptr;
  int32_t outputs = n;
  if (convert) {
    // An indexed target is refused, since interpolating between converted corners needs real
    // colour components.
    if (target.space->isIndexed()) return nullptr;
    converter = d.colorSpace->createConverter16(target.space.get(), false, arena);
    // The source still reads n inputs per corner while the painter gets the converted count: one
    // index into an RGB target means n = 1 and outputs = 3.
    outputs = target.space->componentCount();
  }
  switch (type) {
    case 4:
    case 5: {
      MeshVertexSource* source = nullptr;
      if (type == 4) {
        source = arena->create<FreeFormMeshSource>(arena, shading, n);
      } else {
        source = arena->create<LatticeMeshSource>(arena, shading, n);
      }
      if (convert) source = arena->create<IndexedVertexSource>(source, converter, true);
      return TriangleMeshPainter::paintMesh(target, d, source, outputs, convert);
    }
    case 6: {
      MeshPatchSource<CoonsPatchRecord>* source = arena->create<CoonsPatchSource>(arena, shading, n);
      if (convert) source = arena->create<IndexedCoonsPatchSource>(source, converter, true);
      return CoonsPatchPainter::paintMesh(target, d, source, outputs, convert);
    }
    // Type 7 comes here, as does any other value that is not 4, 5 or 6.
    default: {
      MeshPatchSource<TensorPatchRecord>* source = arena->create<TensorPatchSource>(arena, shading, n);
      if (convert) source = arena->create<IndexedTensorPatchSource>(source, converter, true);
      return TensorPatchPainter::paintMesh(target, d, source, outputs, convert);
    }
  }
}

}  // namespace shading
}  // namespace lumora
