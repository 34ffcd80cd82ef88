// Products of a source with a coverage source, run by run: each coverage
// plane set (zero, full, partial) against each plane set of a source that
// switches sets along the row, and the simple form under an opaque source
// and under a constant one over a long row.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/compositing/coverage_product.h"
#include "engine/compositing/image_paint.h"

namespace lumora {
namespace raster {
namespace {

constexpr int32_t kWidth = 8;

// One row of bytes with its cursor (pixel step 1 or 3, row stride 0).
struct Row {
  std::vector<uint8_t> bytes;
  IntRect rect{0, 0, kWidth, 1};
  PlaneLayout layout;
  PlaneCursor cursor;
  Row(std::vector<uint8_t> b, int32_t components)
      : bytes(std::move(b)),
        layout{components == 1 ? -1 : components, 0, 1, components, 0, 0},
        cursor{bytes.data(), bytes.data(), &rect, &layout} {}
};

// Plane sets chosen by runs: pixels before ends[k] use sets[k].
class RunSource final : public PixelSource {
 public:
  RunSource(std::vector<PlaneSet> sets, std::vector<std::pair<int32_t, int32_t>> runs)
      : sets_(std::move(sets)), runs_(std::move(runs)) {
    planeSetCount = static_cast<int32_t>(sets_.size());
    planeSets = sets_.data();
    flags = kNoRowState | (sets_.size() == 1 ? kSinglePlaneSet : 0);
  }
  void setRow(int32_t) override {}
  void nextRow() override {}
  int32_t prepareRun(int32_t x, int32_t xEnd) override {
    for (const auto& r : runs_) {
      if (x < r.first) {
        activePlaneSet = r.second;
        return r.first < xEnd ? r.first : xEnd;
      }
    }
    return xEnd;
  }
  void collect(RowCollector*) override {}
  void resetCollect() override {}

 private:
  std::vector<PlaneSet> sets_;
  std::vector<std::pair<int32_t, int32_t>> runs_;
};

// What a pull of the whole row gives, pixel by pixel.
struct Pixel {
  int shape, alpha;
  const PlaneCursor* colour;
};

std::vector<Pixel> pull(PixelSource* s) {
  std::vector<Pixel> out;
  for (int32_t x = 0; x < kWidth;) {
    const int32_t end = s->prepareRun(x, kWidth);
    const PlaneSet& set = s->activeSet();
    for (; x < end; ++x) out.push_back(Pixel{*set.shape->at(x), *set.alpha->at(x), set.colour});
  }
  return out;
}

struct CoverageProductTest : rastertest::RasterFixture {
  PlaneCursor* full = rc.cursorFor(rc.fullPlane());
  PlaneCursor* zero = rc.cursorFor(rc.zeroPlane());
  Row partial{{0, 0, 0, 0, 128, 128, 64, 64}, 1};
  Row shapeA{{255, 255, 255, 255, 200, 200, 200, 200}, 1};
  Row alphaA{{100, 100, 100, 100, 100, 100, 100, 100}, 1};
  Row colourA{std::vector<uint8_t>(kWidth * 3, 10), 3};
  Row colourB{std::vector<uint8_t>(kWidth * 3, 20), 3};
  PaintBox box{0, 0, kWidth, 1, 0, kWidth};

  // Coverage: zero on [0, 2), full on [2, 4), partial on [4, 8).
  RunSource coverage{{{zero, zero, nullptr}, {full, full, nullptr}, {&partial.cursor, &partial.cursor, nullptr}},
                     {{2, 0}, {4, 1}, {8, 2}}};
};

TEST_F(CoverageProductTest, EachCoverageSetAgainstEachSourceSet) {
  // Source set 0 (own shape and alpha, colour A) on odd pixels, set 1
  // (full, colour B) on even ones.
  RunSource source({{&shapeA.cursor, &alphaA.cursor, &colourA.cursor}, {full, full, &colourB.cursor}},
                   {{1, 1}, {2, 0}, {3, 1}, {4, 0}, {5, 1}, {6, 0}, {7, 1}, {8, 0}});
  PixelSource* product = ImagePainting::createCoverageProductSource(&rc, box, &coverage, &source);
  const std::vector<Pixel> got = pull(product);
  const struct {
    int shape, alpha;
    const PlaneCursor* colour;
  } want[kWidth] = {
      {0, 0, nullptr},
      {0, 0, nullptr},
      {255, 255, &colourB.cursor},  // full coverage passes the active set
      {255, 100, &colourA.cursor},
      {128, 128, &colourB.cursor},  // partial coverage times 255
      {100, 50, &colourA.cursor},   // 128 x 200, 128 x 100
      {64, 64, &colourB.cursor},
      {50, 25, &colourA.cursor},
  };
  ASSERT_EQ(got.size(), static_cast<size_t>(kWidth));
  for (int32_t x = 0; x < kWidth; ++x) {
    SCOPED_TRACE(x);
    EXPECT_EQ(got[x].shape, want[x].shape);
    EXPECT_EQ(got[x].alpha, want[x].alpha);
    EXPECT_EQ(got[x].colour, want[x].colour);
  }
}

TEST_F(CoverageProductTest, FullCoverageLeavesTheSourceUnchanged) {
  RunSource onlyFull({{full, full, nullptr}}, {{kWidth, 0}});
  RunSource source({{&shapeA.cursor, &alphaA.cursor, &colourA.cursor}, {full, full, &colourB.cursor}},
                   {{3, 1}, {8, 0}});
  PixelSource* product = ImagePainting::createCoverageProductSource(&rc, box, &onlyFull, &source);
  ASSERT_EQ(product->planeSetCount, 2);
  for (int32_t x = 0; x < kWidth;) {
    x = product->prepareRun(x, kWidth);
    EXPECT_EQ(&product->activeSet(), &product->planeSets[source.activePlaneSet]);
    EXPECT_EQ(product->activeSet().shape, source.activeSet().shape);
    EXPECT_EQ(product->activeSet().colour, source.activeSet().colour);
  }
  BufferSource* opaque = rc.createOpaqueSource(IntRect{0, 0, kWidth, 1});
  EXPECT_EQ(ImagePainting::createCoverageProductSource(&rc, box, &onlyFull, opaque)->shapeIsFull, 1);
}

TEST_F(CoverageProductTest, OpaqueSourceGivesTheCoverageInOnePlane) {
  BufferSource* opaque = rc.createOpaqueSource(IntRect{0, 0, kWidth, 1});
  PixelSource* product = ImagePainting::createCoverageProductSource(&rc, box, &coverage, opaque);
  const std::vector<Pixel> got = pull(product);
  const int want[kWidth] = {0, 0, 255, 255, 128, 128, 64, 64};
  for (int32_t x = 0; x < kWidth; ++x) {
    EXPECT_EQ(got[x].shape, want[x]) << x;
    EXPECT_EQ(got[x].alpha, want[x]) << x;
  }
  EXPECT_EQ(product->planeSets[2].shape, product->planeSets[2].alpha);
  EXPECT_EQ(product->shapeIsFull, 0);
}

// The simple form over a long row: every coverage byte times a source
// shape and alpha of one value, from several starts.
TEST_F(CoverageProductTest, EveryCoverageByteTimesAConstantSource) {
  constexpr int32_t kLong = 256 + 21;
  std::vector<uint8_t> bytes(kLong);
  for (int32_t x = 0; x < kLong; ++x) bytes[x] = static_cast<uint8_t>(x < 256 ? x : x * 37);
  const IntRect rect{0, 0, kLong, 1};
  const PlaneLayout layout{-1, 0, 1, 1, 0, 0}, valueLayout{-1, 0, 1, 0, 0, 0};
  PlaneCursor cov{bytes.data(), bytes.data(), &rect, &layout};
  const PaintBox longBox{0, 0, kLong, 1, 0, kLong};
  for (uint8_t v : {0, 1, 77, 128, 200, 255}) {
    uint8_t value[1] = {v};
    PlaneCursor source{value, value, &rect, &valueLayout};
    RunSource coverageRow({{&cov, &cov, nullptr}}, {{kLong, 0}});
    RunSource constant({{&source, &source, &colourA.cursor}}, {{kLong, 0}});
    PixelSource* product = ImagePainting::createCoverageProductSource(&rc, longBox, &coverageRow, &constant);
    for (int32_t start : {0, 3, 250}) {
      ASSERT_EQ(product->prepareRun(start, kLong), kLong);
      const PlaneSet& set = product->activeSet();
      for (int32_t x = start; x < kLong; ++x) {
        const int32_t t = bytes[x] * v + 128;
        ASSERT_EQ(*set.shape->at(x), (t + (t >> 8)) >> 8) << "value " << int{v} << " pixel " << x;
        ASSERT_EQ(*set.alpha->at(x), (t + (t >> 8)) >> 8) << "value " << int{v} << " pixel " << x;
      }
    }
  }
}

}  // namespace
}  // namespace raster
}  // namespace lumora
