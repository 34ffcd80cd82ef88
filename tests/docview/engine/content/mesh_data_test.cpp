// Mesh shading streams read through the vertex and patch sources: bit
// layout and byte alignment, edge flags and the data they reuse, the end of
// data, lattice rows and the malformed keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/content/mesh_data.h"
#include "function_fixture.h"

namespace {

using contenttest::ObjectDoc;
using contenttest::errorCode;
using contenttest::streamObject;
using lumora::Fixed;
using namespace lumora::shading;

// Packs values most significant bit first; align starts the next byte.
struct Bits {
  std::string bytes;
  int used = 0;
  Bits& put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (used == 0) bytes.push_back('\0');
      bytes.back() = static_cast<char>(bytes.back() | (((v >> i) & 1u) << (7 - used)));
      used = (used + 1) % 8;
    }
    return *this;
  }
  Bits& align() {
    used = 0;
    return *this;
  }
};

double real(Fixed v) { return v / 65536.0; }

// A mesh stream of type with the given layout keys; sources made from it
// live in the document's engine arena.
struct Mesh {
  ObjectDoc doc;
  lumora::pdf::ObjectHandle stream;
  Mesh(const std::string& dict, const std::string& data) : doc({streamObject(dict, data)}), stream(doc.object(3)) {}
  lumora::MemoryContext* arena() { return &doc.engine.arena; }
};

const char* kLayout8 = "/ShadingType 4 /BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 "
                       "/Decode [0 255 0 255 0 1]";

TEST(MeshData, FreeFormVerticesAreByteAlignedAndFlagsKeepTheirLowByte) {
  // 4-bit flags, coordinates and one component: 16 bits a vertex for the
  // first layout; a 2-bit flag leaves 14 bits, padded to 16.
  Bits b;
  b.put(0, 2).put(15, 4).put(0, 4).put(8, 4).align();
  b.put(1, 2).put(0, 4).put(15, 4).put(15, 4).align();
  Mesh m("/BitsPerCoordinate 4 /BitsPerComponent 4 /BitsPerFlag 2 /Decode [0 30 0 15 0 1]", b.bytes);
  FreeFormMeshSource* s = m.arena()->create<FreeFormMeshSource>(m.arena(), m.stream, 1);
  MeshVertex v{};
  EXPECT_EQ(s->nextVertex(&v), 0);
  EXPECT_NEAR(real(v.x), 30.0, 1e-3);
  EXPECT_NEAR(real(v.y), 0.0, 1e-3);
  EXPECT_NEAR(real(v.color[0]), 8 / 15.0, 1e-3);
  EXPECT_EQ(s->nextVertex(&v), 1);
  EXPECT_NEAR(real(v.y), 15.0, 1e-3);
  EXPECT_EQ(v.color[0], lumora::kFixedOne);
  EXPECT_EQ(s->nextVertex(&v), 255);

  // 16-bit flags: 256 counts as 0, 0x1FF as 255 (the end marker).
  Bits w;
  w.put(256, 16).put(1, 8).put(2, 8).put(255, 8);
  w.put(0x1FF, 16).put(0, 8).put(0, 8).put(0, 8);
  Mesh wide("/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 16 /Decode [0 255 0 255 0 1]", w.bytes);
  FreeFormMeshSource* ws = wide.arena()->create<FreeFormMeshSource>(wide.arena(), wide.stream, 1);
  EXPECT_EQ(ws->nextVertex(&v), 0);
  EXPECT_EQ(ws->nextVertex(&v), 255);
}

TEST(MeshData, WideValuesKeepTheirTop15Bits) {
  // 32-bit coordinates: the all-ones value reaches the top of the range and
  // the low 17 bits are not significant.
  Bits b;
  b.put(0, 8).put(0xFFFFFFFFu, 32).put(0x80000000u, 32).put(1, 16);
  Mesh m("/BitsPerCoordinate 32 /BitsPerComponent 16 /BitsPerFlag 8 /Decode [0 100 0 100 0 1]", b.bytes);
  FreeFormMeshSource* s = m.arena()->create<FreeFormMeshSource>(m.arena(), m.stream, 1);
  MeshVertex v{};
  EXPECT_EQ(s->nextVertex(&v), 0);
  EXPECT_NEAR(real(v.x), 100.0, 1e-3);
  EXPECT_NEAR(real(v.y), 50.0, 0.01);
  EXPECT_EQ(v.color[0], 0);
}

TEST(MeshData, FunctionShadingsReadOneValueWithTheFifthAndSixthDecodeEntries) {
  Bits b;
  b.put(0, 8).put(0, 8).put(0, 8).put(255, 8);
  Mesh m("/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 2 4 9 9]", b.bytes);
  FreeFormMeshSource* s = m.arena()->create<FreeFormMeshSource>(m.arena(), m.stream, 1);
  MeshVertex v{};
  EXPECT_EQ(s->nextVertex(&v), 0);
  EXPECT_NEAR(real(v.color[0]), 4.0, 1e-3);
  EXPECT_EQ(s->nextVertex(&v), 255);
}

TEST(MeshData, MalformedLayoutsAndTruncatedData) {
  Bits one;
  one.put(0, 8).put(1, 8).put(2, 8).put(3, 8);
  const struct {
    const char* what;
    std::string dict;
    std::string data;
    int code;
  } cases[] = {
      {"no BitsPerFlag", "/BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 1 0 1 0 1]", one.bytes, 2},
      {"real BitsPerCoordinate", "/BitsPerCoordinate 8.5 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1]",
       one.bytes, 2},
      {"BitsPerComponent 0", "/BitsPerCoordinate 8 /BitsPerComponent 0 /BitsPerFlag 8 /Decode [0 1 0 1 0 1]",
       one.bytes, 2},
      {"BitsPerCoordinate 33", "/BitsPerCoordinate 33 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1]",
       one.bytes, 2},
      {"Decode not an array", "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode 1", one.bytes, 2},
      {"Decode too short", "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1]", one.bytes, 2},
      {"vertex cut short", kLayout8, one.bytes.substr(0, 3), 2},
  };
  for (const auto& c : cases) {
    Mesh m(c.dict, c.data);
    EXPECT_EQ(errorCode([&] {
                FreeFormMeshSource* s = m.arena()->create<FreeFormMeshSource>(m.arena(), m.stream, 1);
                MeshVertex v{};
                while (s->nextVertex(&v) != 255) {
                }
              }),
              c.code)
        << c.what;
  }
}

// A lattice of rows of perRow vertices whose x is the column and y the row.
std::string latticeRows(int rows, int perRow) {
  Bits b;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < perRow; ++c) b.put(static_cast<uint32_t>(c), 8).put(static_cast<uint32_t>(r), 8).put(0, 8);
  }
  return b.bytes;
}

std::string latticeDict(const std::string& perRow) {
  return "/ShadingType 5 /BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 255 0 255 0 1] /VerticesPerRow " +
         perRow;
}

// "flag:x,y" for each vertex until the end marker.
std::string latticeOrder(Mesh& m) {
  LatticeMeshSource* s = m.arena()->create<LatticeMeshSource>(m.arena(), m.stream, 1);
  std::string out;
  MeshVertex v{};
  for (int f; (f = s->nextVertex(&v)) != 255;) {
    out += std::to_string(f) + ":" + std::to_string(static_cast<int>(real(v.x) + 0.5)) + "," +
           std::to_string(static_cast<int>(real(v.y) + 0.5)) + " ";
  }
  return out;
}

TEST(MeshData, LatticeRowsComeInPairs) {
  Mesh two(latticeDict("3"), latticeRows(2, 3));
  EXPECT_EQ(latticeOrder(two), "0:0,0 1:0,1 1:1,0 1:1,1 1:2,0 1:2,1 ");
  Mesh three(latticeDict("2"), latticeRows(3, 2));
  EXPECT_EQ(latticeOrder(three), "0:0,0 1:0,1 1:1,0 1:1,1 0:0,1 1:0,2 1:1,1 1:1,2 ");
  Mesh none(latticeDict("0"), latticeRows(2, 2));
  EXPECT_EQ(latticeOrder(none), "");
}

TEST(MeshData, LatticeRowCountsThatCannotBeRead) {
  const struct {
    const char* perRow;
    std::string data;
    int code;
  } cases[] = {
      {"-2", latticeRows(2, 2), 2},
      {"268435456", latticeRows(2, 2), 6},
      {"2.5", latticeRows(2, 2), 2},
      {"3", latticeRows(1, 3), 2},  // the second row is cut short
  };
  for (const auto& c : cases) {
    Mesh m(latticeDict(c.perRow), c.data);
    EXPECT_EQ(errorCode([&] { latticeOrder(m); }), c.code) << c.perRow;
  }
}

// Patch streams with 8-bit values: points are (x, y) pairs, colours one
// value each.
const char* kPatchLayout = "/BitsPerCoordinate 8 /BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 255]";

void putPoints(Bits& b, int from, int count) {
  for (int i = from; i < from + count; ++i) b.put(static_cast<uint32_t>(i), 8).put(static_cast<uint32_t>(100 + i), 8);
}

std::vector<int> coonsX(const CoonsPatchRecord& r) {
  std::vector<int> out;
  for (int i = 0; i < 12; ++i) out.push_back(static_cast<int>(real(r.x[i]) + 0.5));
  return out;
}

std::vector<int> cornerColours(const Fixed (*c)[kMaxMeshColors]) {
  std::vector<int> out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<int>(real(c[i][0]) + 0.5));
  return out;
}

TEST(MeshData, CoonsFlagsShareTheEdgeOfThePreviousPatch) {
  // A first patch whose flag is 2 is read whole; the next patches share
  // edges by flags 1, 2, 3 and 7 (points 0..3 kept).
  Bits b;
  b.put(2, 8);
  putPoints(b, 0, 12);
  b.put(10, 8).put(11, 8).put(12, 8).put(13, 8).align();
  const int flags[] = {1, 2, 3, 7};
  for (int k = 0; k < 4; ++k) {
    b.put(static_cast<uint32_t>(flags[k]), 8);
    putPoints(b, 20 + 10 * k, 8);
    b.put(static_cast<uint32_t>(50 + 2 * k), 8).put(static_cast<uint32_t>(51 + 2 * k), 8).align();
  }
  Mesh m(std::string("/ShadingType 6 ") + kPatchLayout, b.bytes);
  CoonsPatchSource* s = m.arena()->create<CoonsPatchSource>(m.arena(), m.stream, 1);
  CoonsPatchRecord r{};
  ASSERT_EQ(s->nextPatch(&r), 1);
  EXPECT_EQ(coonsX(r), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_EQ(cornerColours(r.color), (std::vector<int>{10, 11, 12, 13}));
  ASSERT_EQ(s->nextPatch(&r), 1);  // flag 1: old 3..6
  EXPECT_EQ(coonsX(r), (std::vector<int>{3, 4, 5, 6, 20, 21, 22, 23, 24, 25, 26, 27}));
  EXPECT_EQ(cornerColours(r.color), (std::vector<int>{11, 12, 50, 51}));
  ASSERT_EQ(s->nextPatch(&r), 1);  // flag 2: old 6..9
  EXPECT_EQ(coonsX(r), (std::vector<int>{22, 23, 24, 25, 30, 31, 32, 33, 34, 35, 36, 37}));
  EXPECT_EQ(cornerColours(r.color), (std::vector<int>{50, 51, 52, 53}));
  ASSERT_EQ(s->nextPatch(&r), 1);  // flag 3: old 9, 10, 11, 0
  EXPECT_EQ(coonsX(r), (std::vector<int>{35, 36, 37, 22, 40, 41, 42, 43, 44, 45, 46, 47}));
  EXPECT_EQ(cornerColours(r.color), (std::vector<int>{53, 50, 54, 55}));
  ASSERT_EQ(s->nextPatch(&r), 1);  // flag 7: points 0..3 and c0, c1 stay
  EXPECT_EQ(coonsX(r), (std::vector<int>{35, 36, 37, 22, 50, 51, 52, 53, 54, 55, 56, 57}));
  EXPECT_EQ(cornerColours(r.color), (std::vector<int>{53, 50, 56, 57}));
  EXPECT_EQ(s->nextPatch(&r), 0);
}

TEST(MeshData, TensorFlagsShareTheEdgeOfThePreviousPatch) {
  Bits b;
  b.put(0, 8);
  putPoints(b, 0, 16);  // stream order: row 0, then 13 23 33 32 31 30 20 10 11 12 22 21
  b.put(1, 8).put(2, 8).put(3, 8).put(4, 8).align();
  b.put(2, 8);
  putPoints(b, 40, 12);
  b.put(5, 8).put(6, 8).align();
  Mesh m(std::string("/ShadingType 7 ") + kPatchLayout, b.bytes);
  TensorPatchSource* s = m.arena()->create<TensorPatchSource>(m.arena(), m.stream, 1);
  TensorPatchRecord r{};
  ASSERT_EQ(s->nextPatch(&r), 1);
  auto at = [&](int i, int j) { return static_cast<int>(real(r.x[4 * i + j]) + 0.5); };
  EXPECT_EQ((std::vector<int>{at(0, 0), at(0, 3), at(1, 3), at(3, 3), at(3, 0), at(1, 0), at(1, 1), at(2, 1)}),
            (std::vector<int>{0, 3, 4, 6, 9, 11, 12, 15}));
  ASSERT_EQ(s->nextPatch(&r), 1);  // flag 2: row 0 = old p33 p32 p31 p30
  EXPECT_EQ((std::vector<int>{at(0, 0), at(0, 1), at(0, 2), at(0, 3), at(1, 3), at(2, 1)}),
            (std::vector<int>{6, 7, 8, 9, 40, 51}));
  EXPECT_EQ(cornerColours(r.color), (std::vector<int>{3, 4, 5, 6}));
  EXPECT_EQ(s->nextPatch(&r), 0);
}

TEST(MeshData, PatchCutShortIsAnError) {
  Bits b;
  b.put(0, 8);
  putPoints(b, 0, 12);
  b.put(1, 8);
  Mesh m(std::string("/ShadingType 6 ") + kPatchLayout, b.bytes);
  CoonsPatchSource* s = m.arena()->create<CoonsPatchSource>(m.arena(), m.stream, 1);
  CoonsPatchRecord r{};
  EXPECT_EQ(errorCode([&] { s->nextPatch(&r); }), 2);
  // Without colour inputs no colour is read.
  Bits plain;
  plain.put(0, 8);
  putPoints(plain, 0, 12);
  Mesh n(std::string("/ShadingType 6 ") + kPatchLayout, plain.bytes);
  CoonsPatchSource* t = n.arena()->create<CoonsPatchSource>(n.arena(), n.stream, 0);
  EXPECT_EQ(t->nextPatch(&r), 1);
  EXPECT_EQ(t->nextPatch(&r), 0);
}

}  // namespace
