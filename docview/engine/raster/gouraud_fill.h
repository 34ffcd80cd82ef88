// Gouraud triangle filling of mesh shadings: a triangle whose corners carry
// colour inputs is filled into a colour plane and an opacity plane,
// interpolating the inputs linearly and turning each pixel's inputs into
// bytes through the painter's colour lookup. Every row the triangle touches
// is covered from the leftmost to the rightmost point of its edges in that
// row, so neighbouring triangles overlap by up to a pixel and leave no gaps.
// An optional per-pixel parameter test lets the larger parameter win where
// pieces of a folded patch overlap. Engine mutex held; the filler spends the
// engine's work budget (200 units a span pixel) and may yield between rows.
#pragma once

#include <cstdint>

#include "engine/compositing/pixel_source.h"
#include "engine/runtime/fixed.h"
#include "engine/runtime/geometry.h"

namespace lumora {
class AppContext;
class MemoryContext;
namespace shading {

// Most colour inputs of a corner (the most colourants of a colour space).
constexpr int32_t kMaxCornerInputs = 32;

// A triangle corner: position (shading or device space), the parameter of
// the parameter test (16.16 in [0, 1.0]) and n colour inputs.
struct TriangleCorner {
  Fixed x, y;
  Fixed parameter;
  const Fixed* color;
};

}  // namespace shading

namespace raster {

// A computed point of an edge: position, parameter, inputs and the
// fraction along the edge at which it lies (the row crossings leave y
// unset: spans read only x).
struct GouraudPoint {
  Fixed x, y;
  Fixed parameter;
  Fixed fraction;
  Fixed color[shading::kMaxCornerInputs];
};

// One edge of a trapezoid walked row by row: the points where it crosses
// the current row's top and bottom lines.
class GouraudEdge {
 public:
  // Starts at row; copies the corners (an edge shorter than 1/8 pixel is
  // lengthened to that height).
  void start(const shading::TriangleCorner& from, const shading::TriangleCorner& to, int32_t row, int32_t n,
             bool parameter);
  // Notes whether the row lines from the current row to lastLine cross the
  // edge with no clamp to apply (lines, distances and fractions in range).
  void settleLines(int32_t lastLine);
  // Moves to the next row.
  void advance(int32_t n, bool parameter);
  // The same, kParameter: with the parameter.
  template <bool kParameter>
  void advanceBy(int32_t n);
  void reset() { rowState = 0; }

  // The end of the row's span on this edge: the point with the smaller
  // (left) or larger x, replaced by the corner it passed.
  const GouraudPoint& leftEnd() const { return clampedEnd(left); }
  const GouraudPoint& rightEnd() const { return clampedEnd(right); }

  int32_t rowState = 0;
  int32_t row = 0;
  GouraudPoint startPoint{};
  GouraudPoint endPoint{};
  GouraudPoint crossing[2]{};
  GouraudPoint* top = nullptr;
  GouraudPoint* bottom = nullptr;
  GouraudPoint* left = nullptr;
  GouraudPoint* right = nullptr;

 private:
  template <bool kParameter>
  void computeAt(GouraudPoint* p, int32_t line, int32_t n) const;
  const GouraudPoint& clampedEnd(const GouraudPoint* p) const {
    return p->fraction <= 0 ? startPoint : p->fraction >= kFixedOne ? endPoint : *p;
  }
  Fixed height_ = 0;
  bool unclamped_ = false;
};

}  // namespace raster

namespace shading {

// Writes one byte per target component for the inputs, stride bytes apart.
typedef void (*ColorLookupFn)(void* table, uint8_t* out, int32_t stride, const Fixed* inputs);
// Most lookups of one ColorRunFn call.
constexpr int32_t kColorRunLanes = 32;
// The same for count pixels pixelStep bytes apart (at most kColorRunLanes;
// input k of pixel j at inputs[k * kColorRunLanes + j]).
typedef void (*ColorRunFn)(void* table, uint8_t* out, int32_t pixelStep, int32_t stride, const Fixed* inputs,
                           uint32_t count);

// The pixels a mesh painter rasterises into: its colour and opacity planes
// over the clip rectangle, the colour lookup, the painter's matrix and the
// optional parameter buffer (heap storage, freed with the canvas).
class MeshCanvas {
 public:
  MeshCanvas(AppContext* context, MemoryContext* arena);
  ~MeshCanvas();
  MeshCanvas(const MeshCanvas&) = delete;
  MeshCanvas& operator=(const MeshCanvas&) = delete;

  // Fills the triangle (transformed by the matrix first when transform is
  // set).
  void fillTriangle(TriangleCorner a, TriangleCorner b, TriangleCorner c, int32_t n, bool transform);
  // Fills rows firstRow .. endRow - 1 between the left edge (ls to le) and
  // the right edge (rs to re), clipped to the clip rectangle.
  void fillTrapezoid(int32_t firstRow, int32_t endRow, const TriangleCorner& ls, const TriangleCorner& le,
                     const TriangleCorner& rs, const TriangleCorner& re, int32_t n);

  // Switches the parameter test on over box (cleared, grown when needed:
  // runtime error 6 when its size overflows) or off.
  void beginParameterTest(const IntRect& box);
  void endParameterTest() { parameterTest = nullptr; }

  AppContext* context;
  MemoryContext* arena;
  Matrix matrix = Matrix::identity();
  IntRect clip{0, 0, 0, 0};
  ColorLookupFn lookup = nullptr;
  // When set, spans outside the parameter test look their pixels up
  // through it, kColorRunLanes at a time, instead of one by one.
  ColorRunFn lookupRun = nullptr;
  void* lookupTable = nullptr;
  // When set, the inputs are the target components themselves: each is
  // clamped to [0, 1.0] and narrowed to a byte without the lookup (what
  // an identity conversion through the lookup gives).
  uint8_t directColor = 0;
  // With directColor and directCount set, the target components are
  // directCount inputs picked by directFrom (gray inputs repeated into
  // RGB, say) instead of the n inputs in order.
  int32_t directCount = 0;
  uint8_t directFrom[4] = {0, 1, 2, 3};
  raster::PlaneDescriptor colorPlane{};
  raster::PlaneDescriptor opacityPlane{};
  raster::GouraudEdge edges[2];
  uint32_t triangleCount = 0;
  // Parameter buffer: 16-bit values, one per pixel of parameterBox.
  uint16_t* parameters = nullptr;
  uint32_t parameterCapacity = 0;
  IntRect parameterBox{0, 0, 0, 0};
  uint16_t* parameterTest = nullptr;  // null: the test is off

 private:
  void paintSpan(int32_t y, int32_t first, int32_t last, int32_t n, bool parameter);
  // paintSpan's pixels through lookupRun, from colour and opacity on.
  void paintRunSpan(uint8_t* colour, uint8_t* opacity, int32_t first, int32_t last, int32_t n);
  // Three direct colours (running values and steps, the parameter's
  // fourth) into the four-byte records (B, G, R, opacity) of columns
  // first..last from record on; kTest: under the parameter test of the row
  // whose stored parameters tests holds for columns bx0..bx1 - 1.
  template <bool kTest>
  void paintRecordSpan(uint8_t* record, int32_t first, int32_t last, uint16_t* tests, int32_t bx0, int32_t bx1,
                       const int64_t* running, const int64_t* step);
  // Whether every span goes to the four-byte records (B, G, R, opacity) as
  // three direct colours.
  bool recordSpans(int32_t n) const;
  // fillTrapezoid's rows when recordSpans holds, its edges started: each
  // span's three colours (and, kParameter: with the parameter test on, its
  // parameter) set up in locals and written by paintRecordSpan.
  template <bool kParameter>
  void fillRecordRows(int32_t firstRow, int32_t endRow, int32_t n);

  // Running inputs of a span and their per-pixel increments (64-bit so that
  // wide Decode ranges cannot wrap).
  int64_t running_[kMaxCornerInputs + 1];
  int64_t step_[kMaxCornerInputs + 1];
  Fixed inputs_[kMaxCornerInputs];
  Fixed runInputs_[kMaxCornerInputs * kColorRunLanes];
};

}  // namespace shading
}  // namespace lumora
