// The geometry of mesh shadings (ShadingType 4 to 7) read from the shading
// stream: vertex sources of free-form (4) and lattice-form (5) triangle
// meshes, and patch sources of Coons (6) and tensor-product (7) patch
// meshes. Values are read most significant bit first, mapped onto their
// Decode ranges and kept as 16.16 in shading space; every vertex and patch
// starts on a byte boundary. Sources are made in an arena (arena->create)
// and keep their data stream and lattice rows there, registered for
// destruction with it. Used under the engine mutex.
#pragma once

#include <cstdint>

#include "engine/content/color_space.h"
#include "engine/runtime/fixed.h"
#include "engine/store/dataio/data_stream.h"
#include "engine/store/pdf/handle.h"

namespace lumora {
class MemoryContext;
namespace shading {

// Most colour inputs of one vertex or corner.
constexpr int32_t kMaxMeshColors = graphics::kMaxColorants;

// One vertex: position and n colour inputs (one parametric value t when the
// shading has a Function).
struct MeshVertex {
  Fixed x, y;
  Fixed color[kMaxMeshColors];
};

// Twelve boundary points in stream order and the corner colours at points
// 0, 3, 6 and 9.
struct CoonsPatchRecord {
  Fixed x[12];
  Fixed y[12];
  Fixed color[4][kMaxMeshColors];
};

// Sixteen control points p[i][j] at index 4 i + j (i along u, j along v)
// and the corner colours at p[0][0], p[0][3], p[3][3], p[3][0].
struct TensorPatchRecord {
  Fixed x[16];
  Fixed y[16];
  Fixed color[4][kMaxMeshColors];
};

// What every mesh stream holds: the bit layout keys, the Decode ranges and
// the bit reader over the decoded stream.
class MeshStreamReader {
 public:
  // Opens the decoded data of stream (error 2 when it is not a stream) over
  // a data stream made in arena. decode is the Decode array; n the colour
  // inputs per vertex (0..32, else error 2).
  MeshStreamReader(MemoryContext* arena, const pdf::ObjectHandle& stream, int32_t bitsPerCoordinate,
                   int32_t bitsPerComponent, const pdf::ArrayHandle& decode, int32_t n);
  MeshStreamReader(const MeshStreamReader&) = delete;
  MeshStreamReader& operator=(const MeshStreamReader&) = delete;

  // x then y of one point.
  void readPoint(Fixed* x, Fixed* y);
  // n colour values (none when n is 0).
  void readColor(Fixed* color);
  // readPoint, readColor, then the rest of a started byte is dropped.
  void readVertex(MeshVertex* vertex);
  uint32_t readFlag(int32_t bits) { return bits_.readBits(bits); }
  // Drops the unread bits of a started byte.
  void align() { bits_.align(); }
  bool atEnd() { return bits_.atEnd(); }
  int32_t colorCount() const { return n_; }

 private:
  // Decode entry i; error 2 when the array has no number there.
  Fixed decode(int32_t i) const;

  dataio::DataStream* stream_;
  dataio::BitReader bits_;
  int32_t bitsPerCoordinate_;
  int32_t bitsPerComponent_;
  int32_t n_;
  int32_t decodeCount_;
  Fixed decode_[4 + 2 * kMaxMeshColors];
};

// Vertices of a triangle mesh, one at a time.
class MeshVertexSource {
 public:
  virtual ~MeshVertexSource() = default;
  // 1: coordinates are in shading space and go through the painter's matrix.
  virtual int transformsCoordinates() const { return 1; }
  // The next vertex and its edge flag (0..254), or 255 at the end of data.
  virtual int nextVertex(MeshVertex* vertex) = 0;
};

// Type 4: [flag][x][y][colour], each vertex byte-aligned.
class FreeFormMeshSource final : public MeshVertexSource {
 public:
  // Reads BitsPerCoordinate, BitsPerComponent, Decode, opens the stream,
  // then BitsPerFlag. Error 2 for a missing or non-integer key, a bit count
  // outside 1..32 or a Decode that is not an array.
  FreeFormMeshSource(MemoryContext* arena, const pdf::ObjectHandle& stream, int32_t n);
  int nextVertex(MeshVertex* vertex) override;

 private:
  MeshStreamReader* reader_;
  int32_t bitsPerFlag_;
};

// Type 5: rows of VerticesPerRow vertices without flags, handed out in
// pairs of rows as A0 (flag 0), B0, A1, B1, ... (flag 1).
class LatticeMeshSource final : public MeshVertexSource {
 public:
  // As type 4 with VerticesPerRow (N) last; the first two rows are read at
  // once. Error 2 for a negative N, error 6 when N x 8 leaves 32 bits.
  LatticeMeshSource(MemoryContext* arena, const pdf::ObjectHandle& stream, int32_t n);
  int nextVertex(MeshVertex* vertex) override;

 private:
  void readRow(MeshVertex** row);


  MeshStreamReader* reader_;
  int32_t perRow_;
  int32_t index_ = 0;
  MeshVertex** rowA_ = nullptr;
  MeshVertex** rowB_ = nullptr;
};

// Patches of a patch mesh, one at a time, into a record that keeps the
// previous patch (edge flags 1 to 3 reuse its data).
template <typename Record>
class MeshPatchSource {
 public:
  virtual ~MeshPatchSource() = default;
  // 1 when a patch was read into record, 0 at the end of data.
  virtual int nextPatch(Record* record) = 0;
};

// Shared layout of types 6 and 7: BitsPerCoordinate, BitsPerComponent,
// BitsPerFlag, Decode, then the stream. The first patch of a stream counts
// as flag 0 whatever its flag says (there is no previous patch to share).
class PatchStreamSource {
 protected:
  PatchStreamSource(MemoryContext* arena, const pdf::ObjectHandle& stream, int32_t n);
  // The flag of the next patch, or -1 at the end of data.
  int32_t beginPatch();
  // Shared corner colours by flag f, then c2 and c3 read into color[4].
  void readColors(Fixed (*color)[kMaxMeshColors], uint32_t f);

  int32_t bitsPerFlag_;  // set while reader_ is made
  MeshStreamReader* reader_;
  bool first_ = true;
};

class CoonsPatchSource final : public MeshPatchSource<CoonsPatchRecord>, private PatchStreamSource {
 public:
  CoonsPatchSource(MemoryContext* arena, const pdf::ObjectHandle& stream, int32_t n)
      : PatchStreamSource(arena, stream, n) {}
  int nextPatch(CoonsPatchRecord* record) override;
};

class TensorPatchSource final : public MeshPatchSource<TensorPatchRecord>, private PatchStreamSource {
 public:
  TensorPatchSource(MemoryContext* arena, const pdf::ObjectHandle& stream, int32_t n)
      : PatchStreamSource(arena, stream, n) {}
  int nextPatch(TensorPatchRecord* record) override;
};

}  // namespace shading
}  // namespace lumora
