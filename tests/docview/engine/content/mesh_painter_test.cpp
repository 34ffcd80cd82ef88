// Mesh painters: a Coons patch paints exactly like the tensor patch built
// from it, the Coons-to-tensor inner points, and index-based colours
// converted per vertex into the target space.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/content/mesh_painter.h"
#include "function_fixture.h"

namespace {

using contenttest::ObjectDoc;
using lumora::Fixed;
using namespace lumora::shading;

Fixed fx(double v) { return static_cast<Fixed>(std::lround(v * 65536.0)); }

template <typename Record>
struct OneRecord final : MeshPatchSource<Record> {
  Record record{};
  bool done = false;
  int nextPatch(Record* out) override {
    if (done) return 0;
    *out = record;
    done = true;
    return 1;
  }
};

// A curved Coons patch over about 10..90 with red, green, blue and white
// corners.
CoonsPatchRecord curvedCoons() {
  const double pts[12][2] = {{10, 10}, {20, 40}, {5, 70}, {12, 90}, {40, 80}, {60, 98}, {90, 88},
                             {80, 60}, {95, 30}, {88, 12}, {60, 25}, {35, 2}};
  CoonsPatchRecord c{};
  for (int i = 0; i < 12; ++i) {
    c.x[i] = fx(pts[i][0]);
    c.y[i] = fx(pts[i][1]);
  }
  const double colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  for (int k = 0; k < 4; ++k) {
    for (int j = 0; j < 3; ++j) c.color[k][j] = fx(colours[k][j]);
  }
  return c;
}

struct PainterFixture {
  ObjectDoc doc{{"<< /ShadingType 6 /ColorSpace /DeviceRGB >>"}};
  lumora::raster::RasterContext rc{&doc.engine.context, &doc.engine.arena};
  ShadingDescription description{&doc.engine.context, &doc.engine.arena, true, nullptr, doc.object(3)};
  ShadingTarget target{&rc, lumora::raster::PaintBox{0, 0, 100, 100, 0, 100},
                       lumora::graphics::defaultDeviceRGB(&doc.engine.context), lumora::Matrix::identity(), 0, 0};
};

// Colour and shape bytes of a painted buffer source, row by row.
std::string pixels(lumora::raster::PixelSource* node) {
  std::string out;
  const lumora::raster::PlaneSet& set = node->activeSet();
  for (lumora::raster::PlaneCursor* c : {set.shape, set.colour}) {
    const lumora::raster::PlaneDescriptor d{c->base, c->rect, c->layout};
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) {
        const uint8_t* p = d.pixel(x, y);
        for (int k = 0; k < c->layout->components(); ++k) out.push_back(static_cast<char>(p[k * c->layout->componentStep]));
      }
    }
  }
  return out;
}

TEST(MeshPainter, CoonsPatchPaintsLikeItsTensorPatch) {
  PainterFixture f;
  OneRecord<CoonsPatchRecord> coons;
  coons.record = curvedCoons();
  OneRecord<TensorPatchRecord> tensor;
  coonsToTensor(coons.record, &tensor.record, 3);
  lumora::raster::PixelSource* a = CoonsPatchPainter::paintMesh(f.target, f.description, &coons, 3);
  lumora::raster::PixelSource* b = TensorPatchPainter::paintMesh(f.target, f.description, &tensor, 3);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::string pa = pixels(a);
  EXPECT_EQ(pa, pixels(b));
  // Something was painted, and not everything.
  EXPECT_NE(pa.find('\xff'), std::string::npos);
  EXPECT_NE(pa.find('\0'), std::string::npos);
}

TEST(MeshPainter, CoonsInnerPointsFollowTheCoonsSurface) {
  const CoonsPatchRecord c = curvedCoons();
  TensorPatchRecord t{};
  coonsToTensor(c, &t, 3);
  auto p = [&](const Fixed* v, int i, int j) { return v[4 * i + j] / 65536.0; };
  for (const Fixed* v : {t.x, t.y}) {
    // The inner points of the tensor form of a Coons surface.
    // Near corner (di, dj), far corner (fi, fj); the point's own row and
    // column are i and j.
    auto inner = [&](int i, int j) {
      const int di = i == 1 ? 0 : 3, dj = j == 1 ? 0 : 3;
      const int fi = 3 - di, fj = 3 - dj;
      const int ni = i, nj = j;
      return -4.0 / 9 * p(v, di, dj) + 2.0 / 3 * (p(v, di, nj) + p(v, ni, dj)) - 2.0 / 9 * (p(v, di, fj) + p(v, fi, dj)) +
             1.0 / 3 * (p(v, fi, nj) + p(v, ni, fj)) - 1.0 / 9 * p(v, fi, fj);
    };
    for (int i = 1; i <= 2; ++i) {
      for (int j = 1; j <= 2; ++j) EXPECT_NEAR(p(v, i, j), inner(i, j), 1.0 / 256) << i << j;
    }
  }
  // Boundary points and corner colours keep their places.
  EXPECT_EQ(t.x[4 * 3 + 0], c.x[9]);
  EXPECT_EQ(t.x[4 * 1 + 3], c.x[4]);
  EXPECT_EQ(t.y[4 * 2 + 0], c.y[10]);
  EXPECT_EQ(t.color[2][2], c.color[2][2]);
}

struct ListSource final : MeshVertexSource {
  std::vector<MeshVertex> v;
  size_t at = 0;
  int nextVertex(MeshVertex* out) override {
    if (at == v.size()) return 255;
    *out = v[at];
    return at++ == 0 ? 0 : 1;
  }
};

TEST(MeshPainter, IndexedVerticesAreRoundedAndConvertedIntoTheTarget) {
  ObjectDoc doc({"<< >>"});
  lumora::AppContext* ctx = &doc.engine.context;
  const uint8_t palette[] = {255, 0, 0, 0, 255, 0, 0, 0, 255};
  lumora::graphics::ColorSpaceRef indexed(
      doc.engine.context.heap.create<lumora::graphics::IndexedColorSpace>(ctx, lumora::graphics::defaultDeviceRGB(ctx),
                                                                          2, palette),
      &doc.engine.context.heap);
  lumora::graphics::ColorSpaceRef rgb = lumora::graphics::defaultDeviceRGB(ctx);
  ListSource inner;
  MeshVertex a{};
  a.x = fx(3);
  a.color[0] = fx(1.6);  // rounds to entry 2
  MeshVertex b{};
  b.color[0] = fx(0.4);  // entry 0
  inner.v = {a, b};
  IndexedVertexSource s(&inner, indexed->createConverter16(rgb.get(), false, &doc.engine.arena), true);
  MeshVertex out{};
  EXPECT_EQ(s.nextVertex(&out), 0);
  EXPECT_EQ(out.x, fx(3));
  EXPECT_EQ(out.color[0], 0);
  EXPECT_EQ(out.color[2], 0x10000);
  EXPECT_EQ(s.nextVertex(&out), 1);
  EXPECT_EQ(out.color[0], 0x10000);
  EXPECT_EQ(out.color[1], 0);
  EXPECT_EQ(s.nextVertex(&out), 255);
}

}  // namespace
