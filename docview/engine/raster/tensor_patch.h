// Tensor-product patch rasterisation: a patch of 4 x 4 control points with
// four corner colours is moved to device space and halved alternately along
// u and v until every piece is flat, small and smooth enough in colour;
// each piece is painted as two Gouraud triangles with bilinear corner
// colours. Corners on a straight edge of a larger piece are moved onto it so
// that pieces of different sizes meet without cracks, and a patch that
// folds over itself is painted again with the parameter test so that the
// part with the larger v is visible. Pieces live in nested arena scopes of
// the canvas's arena. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/content/mesh_data.h"
#include "engine/raster/gouraud_fill.h"

namespace lumora {
namespace shading {

// The limits of one painted patch (device pixels, 16.16).
struct PatchTolerances {
  Fixed tinyBoundary = 3 * kFixedOne;
  Fixed tinyInterior = 5 * kFixedOne;
  Fixed chordBoundary = kFixedOne;
  Fixed chordInterior = 4 * kFixedOne;
  Fixed spacingBoundary = 4 * kFixedOne;
  Fixed spacingInterior = 4 * kFixedOne;
  Fixed colorTolerance = 2048;  // 1/32
  const IntRect* clip = nullptr;
  int32_t orientation = 0;
  uint8_t folded = 0;
  uint8_t ignoreOrientation = 0;
};

// A piece of a patch: control points in device space, its parameter range
// within the patch and what is known about its curves.
struct TensorPatch {
  enum : uint8_t { kCulled = 2, kInside = 4, kLastSplitU = 8 };
  enum : uint8_t { kTiny = 1, kStraight = 2, kEvenlySpaced = 4, kFlat = 8 };
  // Curve flag slots: columns j (p[0][j]..p[3][j], along u), then rows i.
  static constexpr int kColumn = 0;
  static constexpr int kRow = 4;

  Fixed x[16];
  Fixed y[16];
  const TensorPatchRecord* record;
  PatchTolerances* tolerances;
  const TensorPatch* parent;
  uint8_t flags;
  uint8_t curves[8];
  Fixed twist;
  Fixed uStart, uEnd, vStart, vEnd;

  // Floor of the smallest and ceiling of the largest coordinates, 2 pixels
  // wider on every side.
  IntRect deviceBox() const;
  // Sets flag bits of one curve (points x0[0], x0[stride], ...).
  void testCurveFlatness(uint8_t* flag, uint8_t requested, const Fixed* x0, const Fixed* y0, int stride,
                         bool boundary) const;
  // Signs (-1, 0, 1) of the turns at p[0][0], p[0][3], p[3][3] and p[3][0].
  int firstCornerOrientation() const;
  int secondCornerOrientation() const;
  int startCornerOrientation() const;
  int endCornerOrientation() const;
  // Moves a corner onto the crossing of two chords (or an end point they
  // share) when it lies within 4 chord tolerances of it.
  void snapCorner(Fixed* cx, Fixed* cy, const FixedPoint& a0, const FixedPoint& a1, const FixedPoint& b0,
                  const FixedPoint& b1) const;
  // Two children in arena halving the u range (columns cut) or the v range
  // (rows cut); not yet classified.
  void splitU(MemoryContext* arena, TensorPatch** first, TensorPatch** second) const;
  void splitV(MemoryContext* arena, TensorPatch** first, TensorPatch** second) const;

  bool columnsFlat() const;
  bool rowsFlat() const;
};

// Colour at (u, v) of the corner colours c0 (0, 0), c1 (0, 1), c2 (1, 1) and
// c3 (1, 0): (1 - v)((1 - u) c0 + u c3) + v((1 - u) c1 + u c2).
Fixed bilinearColor(Fixed c0, Fixed c1, Fixed c2, Fixed c3, Fixed u, Fixed v);

// Paints tensor patches into a mesh canvas.
class PatchRasterizer {
 public:
  // Subdivision stops at this depth (a piece there is painted as flat):
  // halving saturated coordinates need not converge.
  static constexpr int kMaxDepth = 40;

  explicit PatchRasterizer(MeshCanvas* canvas) : canvas_(canvas) {}

  // Paints one patch with n colour inputs. ranges (count values, minimum
  // and maximum per input) scale the colour twist; null for none.
  void paintTensorPatch(const TensorPatchRecord& record, int32_t n, const Fixed* ranges, uint32_t rangeCount);
  // Classification of a piece: clip box test and the requested curve bits.
  void classifyPiece(TensorPatch* piece, uint8_t requested) const;
  void subdivide(PatchTolerances* tolerances, TensorPatch* piece, int32_t n, int depth);

  // Pieces painted (two triangles each) since the canvas was made.
  uint32_t piecesPainted = 0;

 private:
  void paintFlat(TensorPatch* piece, int32_t n);

  MeshCanvas* canvas_;
  Fixed corners_[4][kMaxCornerInputs];
};

}  // namespace shading
}  // namespace lumora
