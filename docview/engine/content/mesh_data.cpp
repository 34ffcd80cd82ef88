/*
 * Reads the packed bit streams of mesh shadings and hands them out as vertices or patches. A
 * shared reader scales raw coordinates and colours through the Decode array, and the sources above
 * it add the grammar of each mesh kind: flagged vertices, rows of a lattice, or patches that share
 * an edge with the one before. Patch sources keep no copy of the previous patch, so the caller
 * must pass the same record to successive nextPatch calls.
 */
#include "engine/content/mesh_data.h"

#include <cstring>

#include "engine/runtime/arena.h"
#include "engine/runtime/checked_size.h"
#include "engine/runtime/error.h"
#include "engine/store/pdf/access.h"
#include "engine/store/pdf/stream.h"

namespace lumora {
namespace shading {

namespace {

// A bit count of the layout keys: an integer from 1 to 32.
int32_t bitCount(const pdf::ObjectHandle& dict, const char* key) {
  const int32_t bits = pdf::ObjectHandle::intValue(pdf::Dictionary::get(dict, key).value);
  if (bits < 1 || bits > 32) throwRuntimeError(kErrBadData);
  return bits;
}

int32_t integerKey(const pdf::ObjectHandle& dict, const char* key) {
  return pdf::ObjectHandle::intValue(pdf::Dictionary::get(dict, key).value);
}

dataio::BlockSourceRef openMeshStream(const pdf::ObjectHandle& stream) {
  if (stream.type() != pdf::kDictionary || !stream.value->container->isStream()) throwRuntimeError(kErrBadData);
  // Data already held in memory is preferred; otherwise the stream is decoded from the file.
  if (stream.value->container->inMemoryData != nullptr) return pdf::Stream::openDecodedFromMemory(stream);
  return pdf::Stream::openDecodedFromFile(stream, false, nullptr);
}

void copyPoint(Fixed* x, Fixed* y, int to, int from) {
  x[to] = x[from];
  y[to] = y[from];
}

}  // namespace

// ---- stream reader -----------------------------------------------------------

MeshStreamReader::MeshStreamReader(MemoryContext* arena, const pdf::ObjectHandle& stream,
                                   int32_t bitsPerCoordinate, int32_t bitsPerComponent,
                                   const pdf::ArrayHandle& decode, int32_t n)
    : stream_(nullptr),
      bits_(nullptr),
      bitsPerCoordinate_(bitsPerCoordinate),
      bitsPerComponent_(bitsPerComponent),
      n_(n),
      decodeCount_(0) {
  // Colour buffers hold kMaxMeshColors entries, and readColor writes n of them without a further
  // check.
  if (n < 0 || n > kMaxMeshColors) throwRuntimeError(kErrBadData);
  // Only the entries a vertex reads are kept; a missing one is an error
  // when it is first needed.
  const uint32_t present = pdf::Array::count(decode);
  // Four entries for x and y, then a pair per colour: with n = 3 that is 10, and further entries
  // are ignored.
  const uint32_t wanted = static_cast<uint32_t>(4 + 2 * n);
  decodeCount_ = static_cast<int32_t>(present < wanted ? present : wanted);
  for (int32_t i = 0; i < decodeCount_; ++i) decode_[i] = pdf::Array::getNumber(decode, static_cast<uint32_t>(i));
  stream_ = arena->create<dataio::SourceDataStream>(openMeshStream(stream));
  bits_ = dataio::BitReader(stream_);
}

Fixed MeshStreamReader::decode(int32_t i) const {
  if (i >= decodeCount_) throwRuntimeError(kErrBadData);
  return decode_[i];
}

// Decode entries 0 and 1 are the range of x, 2 and 3 that of y. The two reads must stay in this
// order, as both advance the same bit position.
void MeshStreamReader::readPoint(Fixed* x, Fixed* y) {
  *x = bits_.readScaled(bitsPerCoordinate_, decode(0), decode(1));
  *y = bits_.readScaled(bitsPerCoordinate_, decode(2), decode(3));
}

void MeshStreamReader::readColor(Fixed* color) {
  // Component k takes its range from entries 4 + 2k and 5 + 2k, so the third component uses 8 and
  // 9.
  for (int32_t k = 0; k < n_; ++k) color[k] = bits_.readScaled(bitsPerComponent_, decode(4 + 2 * k), decode(5 + 2 * k));
}

void MeshStreamReader::readVertex(MeshVertex* vertex) {
  readPoint(&vertex->x, &vertex->y);
  readColor(vertex->color);
  // Vertices are padded to whole bytes; without this the next vertex or flag would start in the
  // padding bits.
  bits_.align();
}

// ---- triangle meshes ---------------------------------------------------------

namespace {

// BitsPerCoordinate, BitsPerComponent, BitsPerFlag when flag is given
// (patch meshes read it here), Decode, then the stream.
MeshStreamReader* openReader(MemoryContext* arena, const pdf::ObjectHandle& stream, int32_t n, int32_t* flag) {
  const int32_t coordinate = bitCount(stream, "BitsPerCoordinate");
  const int32_t component = bitCount(stream, "BitsPerComponent");
  if (flag != nullptr) *flag = bitCount(stream, "BitsPerFlag");
  pdf::ArrayHandle decode = pdf::Dictionary::getRequiredArray(stream, "Decode");
  return arena->create<MeshStreamReader>(arena, stream, coordinate, component, decode, n);
}

}  // namespace

FreeFormMeshSource::FreeFormMeshSource(MemoryContext* arena, const pdf::ObjectHandle& stream, int32_t n)
    : reader_(openReader(arena, stream, n, nullptr)), bitsPerFlag_(bitCount(stream, "BitsPerFlag")) {}

// Returns 255 at the end of the data. The flag is cut to its low eight bits, so a stored 0x102
// comes back as 2.
int FreeFormMeshSource::nextVertex(MeshVertex* vertex) {
  if (reader_->atEnd()) return 255;
  const uint32_t flag = reader_->readFlag(bitsPerFlag_);
  reader_->readVertex(vertex);
  return static_cast<int>(flag & 0xFF);
}

// Keeps two rows in memory at a time and presents the lattice as strips of triangles, one strip
// per pair of neighbouring rows.
LatticeMeshSource::LatticeMeshSource(MemoryContext* arena, const pdf::ObjectHandle& stream, int32_t n)
    : reader_(openReader(arena, stream, n, nullptr)) {
  perRow_ = integerKey(stream, "VerticesPerRow");
  if (perRow_ < 0) throwRuntimeError(kErrBadData);
  // Keeps later sums such as 2 * perRow_ within a signed 32-bit integer.
  if (perRow_ > INT32_MAX / 8) throwRuntimeError(kErrOverflow);
  const uint32_t count = checkedMulSize(static_cast<uint32_t>(perRow_), 2).value;
  MeshVertex* records = static_cast<MeshVertex*>(arena->allocate(checkedMulSize(count, sizeof(MeshVertex)).value));
  MeshVertex** tables = static_cast<MeshVertex**>(arena->allocate(checkedMulSize(count, sizeof(MeshVertex*)).value));
  // Rows are reached through pointer tables, so nextVertex can exchange them without moving vertex
  // data.
  for (uint32_t i = 0; i < count; ++i) tables[i] = records + i;
  rowA_ = tables;
  rowB_ = tables + perRow_;
  // The first two rows are read without an end test, since a lattice needs both; later rows are
  // read one at a time.
  readRow(rowA_);
  readRow(rowB_);
}

void LatticeMeshSource::readRow(MeshVertex** row) {
  for (int32_t i = 0; i < perRow_; ++i) reader_->readVertex(row[i]);
}

int LatticeMeshSource::nextVertex(MeshVertex* vertex) {
  if (perRow_ == 0) return 255;
  // Both rows are used up. The lower row becomes the upper row of the next strip, and the old
  // upper row's storage receives the new one.
  if (index_ == 2 * perRow_) {
    if (reader_->atEnd()) return 255;
    MeshVertex** old = rowA_;
    rowA_ = rowB_;
    rowB_ = old;
    readRow(rowB_);
    index_ = 0;
  }
  // Alternates between the rows: indexes 0, 1, 2, 3 give A0, B0, A1, B1. Index 0 gets flag 0 to
  // start a strip, and the others get 1 to continue it.
  const MeshVertex* from = (index_ & 1) == 0 ? rowA_[index_ / 2] : rowB_[index_ / 2];
  vertex->x = from->x;
  vertex->y = from->y;
  std::memcpy(vertex->color, from->color, sizeof(Fixed) * static_cast<size_t>(reader_->colorCount()));
  const int flag = index_ == 0 ? 0 : 1;
  ++index_;
  return flag;
}

// ---- patch meshes ------------------------------------------------------------

PatchStreamSource::PatchStreamSource(MemoryContext* arena, const pdf::ObjectHandle& stream, int32_t n)
    : reader_(openReader(arena, stream, n, &bitsPerFlag_)) {}

int32_t PatchStreamSource::beginPatch() {
  if (reader_->atEnd()) return -1;
  uint32_t f = reader_->readFlag(bitsPerFlag_);
  // The first patch has no edge to share: whatever its flag, it is read
  // whole.
  if (first_) f = 0;
  first_ = false;
  // Flags may be up to 32 bits wide. Clamping keeps a large one such as 0xFFFFFFFF from turning
  // negative, which the callers take as the end of the data.
  return static_cast<int32_t>(f > 0x7FFFFFFF ? 0x7FFFFFFF : f);
}

// Moves the two corner colours of the shared edge to slots 0 and 1, then reads the two new ones.
// From old colours A, B, C, D, flag 1 keeps B, C, flag 2 keeps C, D and flag 3 keeps D, A.
void PatchStreamSource::readColors(Fixed (*color)[kMaxMeshColors], uint32_t f) {
  const size_t bytes = sizeof(Fixed) * static_cast<size_t>(reader_->colorCount());
  switch (f) {
    case 0:
      reader_->readColor(color[0]);
      reader_->readColor(color[1]);
      break;
    case 1:
      std::memmove(color[0], color[1], bytes);
      std::memmove(color[1], color[2], bytes);
      break;
    case 2:
      std::memmove(color[0], color[2], bytes);
      std::memmove(color[1], color[3], bytes);
      break;
    case 3:
      // Slot 0 must be saved to slot 1 before it is overwritten with slot 3.
      std::memmove(color[1], color[0], bytes);
      std::memmove(color[0], color[3], bytes);
      break;
    default:
      break;
  }
  reader_->readColor(color[2]);
  reader_->readColor(color[3]);
}

int CoonsPatchSource::nextPatch(CoonsPatchRecord* r) {
  const int32_t f = beginPatch();
  if (f < 0) return 0;
  Fixed* x = r->x;
  Fixed* y = r->y;
  int first = 4;
  switch (f) {
    case 0:
      first = 0;
      break;
    case 1:
      // Copying upwards is fine although the ranges meet at point 3: it is read for point 0 before
      // it is overwritten.
      for (int i = 0; i < 4; ++i) copyPoint(x, y, i, 3 + i);
      break;
    case 2:
      for (int i = 0; i < 4; ++i) copyPoint(x, y, i, 6 + i);
      break;
    case 3: {
      // The shared edge is points 9, 10, 11 and 0. Point 0 is overwritten by the first copy, so it
      // is saved beforehand.
      const Fixed x0 = x[0], y0 = y[0];
      for (int i = 0; i < 3; ++i) copyPoint(x, y, i, 9 + i);
      x[3] = x0;
      y[3] = y0;
      break;
    }
    default:
      break;
  }
  // Reads all 12 boundary points for a whole patch, or the 8 from point 4 on when an edge is
  // carried over.
  for (int i = first; i < 12; ++i) reader_->readPoint(&x[i], &y[i]);
  readColors(r->color, static_cast<uint32_t>(f));
  reader_->align();
  return 1;
}

int TensorPatchSource::nextPatch(TensorPatchRecord* r) {
  // Stream order of the points after row 0.
  static const int kOrder[12] = {7, 11, 15, 14, 13, 12, 8, 4, 5, 6, 10, 9};
  const int32_t f = beginPatch();
  if (f < 0) return 0;
  Fixed* x = r->x;
  Fixed* y = r->y;
  // Old points that become p[0][0..3] for flags 1, 2 and 3.
  static const int kShared[3][4] = {{3, 7, 11, 15}, {15, 14, 13, 12}, {12, 8, 4, 0}};
  if (f == 0) {
    for (int j = 0; j < 4; ++j) reader_->readPoint(&x[j], &y[j]);
  } else if (f <= 3) {
    // Goes through temporaries because for flag 3 the old point 0 is needed last but would be
    // overwritten first.
    Fixed sx[4], sy[4];
    for (int j = 0; j < 4; ++j) {
      sx[j] = x[kShared[f - 1][j]];
      sy[j] = y[kShared[f - 1][j]];
    }
    for (int j = 0; j < 4; ++j) {
      x[j] = sx[j];
      y[j] = sy[j];
    }
  }
  // Points are stored by row, index = 4 * row + column. The stream goes down column 3 (7, 11, 15),
  // back along row 3 (14, 13, 12), up column 0 (8, 4), then through the inner points 5, 6, 10, 9.
  for (int i = 0; i < 12; ++i) reader_->readPoint(&x[kOrder[i]], &y[kOrder[i]]);
  readColors(r->color, static_cast<uint32_t>(f));
  // Padding comes once per patch, after the colours, not after each point as in the vertex meshes.
  reader_->align();
  return 1;
}

}  // namespace shading
}  // namespace lumora
