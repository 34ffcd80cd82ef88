// Mesh painters of shading types 4 to 7: the whole mesh is rasterised at
// once into the painter's own buffer (colour planes of the target space and
// one opacity plane, cleared, or filled with the Background of a pattern
// fill), triangles by Gouraud filling and patches by subdivision, and the
// compositing graph then reads the finished buffer. Index-based shading
// spaces are converted per vertex into the target space by wrapping the
// data source, so that colours are interpolated in the target space.
// Painters and wrappers are objects of the raster arena of one painting
// operation, destroyed with it. Engine mutex held.
#pragma once

#include <cstdint>

#include "engine/compositing/raster_buffer.h"
#include "engine/content/mesh_data.h"
#include "engine/content/shading_painter.h"
#include "engine/raster/gouraud_fill.h"
#include "engine/raster/tensor_patch.h"

namespace lumora {
namespace shading {

class MeshPainter : public ShadingPainter {
 public:
  // The painter base, then the cleared buffer over the target box's rows
  // and its rowX0..rowX1 columns; with Background values (pattern fills)
  // the box is filled with them at full opacity. inputsInTarget: the colour
  // inputs are already target-space components (index-converted data).
  MeshPainter(const ShadingTarget& target, const ShadingDescription& description, int32_t n,
              bool inputsInTarget);
  ~MeshPainter() override;

  void fillTriangle(const TriangleCorner& a, const TriangleCorner& b, const TriangleCorner& c, bool transform) {
    canvas.fillTriangle(a, b, c, n, transform);
  }
  // Whether anything can be painted (an invertible matrix, a BBox that
  // leaves part of the box).
  bool paints() const { return empty == 0 && clipEmpty == 0; }
  // outputNode of a buffer source over the painted planes (null when
  // nothing is painted).
  raster::PixelSource* finish();

  int32_t n;
  imaging::PixelLayout layout;
  raster::RasterBuffer buffer;
  MeshCanvas canvas;
  // Range values that scale a patch's colour twist (Lab inputs), or null.
  const Fixed* ranges = nullptr;
  uint32_t rangeCount = 0;

 private:
  void fillBackground();
};

// Types 4 and 5.
class TriangleMeshPainter final : public MeshPainter {
 public:
  using MeshPainter::MeshPainter;
  // Builds the painter, paints every triangle of source and returns the
  // node (null when nothing is painted). Runtime error 2 for a vertex flag
  // other than 0, 1, 2 and 255 and for data ending inside a new triangle;
  // the first vertex that would share an edge starts a new triangle.
  static raster::PixelSource* paintMesh(const ShadingTarget& target, const ShadingDescription& description,
                                        MeshVertexSource* source, int32_t n, bool inputsInTarget = false);
  void paintTriangles(MeshVertexSource* source);
};

// Base of types 6 and 7: patches through the patch rasteriser.
class PatchPainter : public MeshPainter {
 public:
  PatchPainter(const ShadingTarget& target, const ShadingDescription& description, int32_t n, bool inputsInTarget)
      : MeshPainter(target, description, n, inputsInTarget), rasterizer(&canvas) {}
  void paintTensorPatch(const TensorPatchRecord& record) {
    rasterizer.paintTensorPatch(record, n, ranges, rangeCount);
  }
  PatchRasterizer rasterizer;
};

class CoonsPatchPainter final : public PatchPainter {
 public:
  // Builds the painter and paints every patch of source.
  CoonsPatchPainter(const ShadingTarget& target, const ShadingDescription& description,
                    MeshPatchSource<CoonsPatchRecord>* source, int32_t n, bool inputsInTarget);
  static raster::PixelSource* paintMesh(const ShadingTarget& target, const ShadingDescription& description,
                                        MeshPatchSource<CoonsPatchRecord>* source, int32_t n,
                                        bool inputsInTarget = false);
};

class TensorPatchPainter final : public PatchPainter {
 public:
  using PatchPainter::PatchPainter;
  static raster::PixelSource* paintMesh(const ShadingTarget& target, const ShadingDescription& description,
                                        MeshPatchSource<TensorPatchRecord>* source, int32_t n,
                                        bool inputsInTarget = false);
};

// The tensor-product form of a Coons patch: the boundary points in place,
// the four inner points from the Coons formula (16.16 thirds and ninths,
// each product floored), the corner colours in the same order.
void coonsToTensor(const CoonsPatchRecord& coons, TensorPatchRecord* tensor, int32_t n);

// Vertices of an index-based space converted into the target space: the
// first input rounded to an integer index, then the converter.
class IndexedVertexSource final : public MeshVertexSource {
 public:
  IndexedVertexSource(MeshVertexSource* inner, color::ColorConverter* converter, bool indexed)
      : inner_(inner), converter_(converter), indexed_(indexed) {}
  int transformsCoordinates() const override { return inner_->transformsCoordinates(); }
  int nextVertex(MeshVertex* vertex) override;

 private:
  MeshVertexSource* inner_;
  color::ColorConverter* converter_;
  bool indexed_;
  MeshVertex own_{};
};

// Patches of an index-based space converted into the target space; the
// inner source reads into a record of its own, so edge flags reuse the
// unconverted data.
template <typename Record>
class IndexedPatchSource final : public MeshPatchSource<Record> {
 public:
  IndexedPatchSource(MeshPatchSource<Record>* inner, color::ColorConverter* converter, bool indexed)
      : inner_(inner), converter_(converter), indexed_(indexed) {}
  int nextPatch(Record* record) override;

 private:
  MeshPatchSource<Record>* inner_;
  color::ColorConverter* converter_;
  bool indexed_;
  Record own_{};
};

typedef IndexedPatchSource<CoonsPatchRecord> IndexedCoonsPatchSource;
typedef IndexedPatchSource<TensorPatchRecord> IndexedTensorPatchSource;

}  // namespace shading
}  // namespace lumora
