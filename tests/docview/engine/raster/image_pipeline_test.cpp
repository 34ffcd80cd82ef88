// The image row pipeline (crop, colour key, unpack, Decode, conversion,
// reduction), the sampling plan, the image matrix and the scanners,
// checked on small images held in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/compositing/image_paint.h"
#include "engine/content/color_space.h"
#include "engine/content/image_description.h"
#include "engine/raster/image_renderer.h"
#include "engine/raster/image_row_pipeline.h"
#include "engine/raster/image_sampling.h"

using namespace lumora;
using namespace lumora::imaging;

namespace {

struct PipelineTest : rastertest::RasterFixture {
  graphics::ColorSpaceRef gray = graphics::defaultDeviceGray(&app);
  graphics::ColorSpaceRef rgb = graphics::defaultDeviceRGB(&app);

  ImageDescription image(int32_t w, int32_t h, int32_t bits, graphics::ColorSpaceRef space) {
    ImageDescription d;
    d.width = w;
    d.height = h;
    d.bitsPerComponent = bits;
    d.colorSpace.kind = graphics::kKindDirect;
    d.colorSpace.object = space;
    d.colorSpace.componentCount = space->componentCount();
    d.checkColorSpace();
    return d;
  }
  Fixed* decode(std::vector<Fixed> v) {
    Fixed* d = static_cast<Fixed*>(rc.allocate(v.size() * sizeof(Fixed)));
    for (size_t i = 0; i < v.size(); ++i) d[i] = v[i];
    return d;
  }
  static SamplingPlan whole(const ImageDescription& d, int32_t reductions = 0) {
    SamplingPlan p{};
    p.x1 = p.width = d.width;
    p.y1 = p.height = d.height;
    p.reductions = reductions;
    return p;
  }
  // Every row the pipeline gives for data, concatenated.
  std::vector<uint8_t> run(const ImageDescription& d, const std::vector<uint8_t>& data, const SamplingPlan& plan,
                           const graphics::ColorSpace* target, ImageRowSource** last = nullptr) {
    MemoryImageRows* base = rc.create<MemoryImageRows>(data.data(), d.rowBytes(), d.width, d.height);
    ImageRowSource* s = buildImageRowPipeline(&rc, base, d, plan, target, nullptr);
    if (last != nullptr) *last = s;
    std::vector<uint8_t> out;
    const IntRect b = s->bounds();
    for (int32_t y = b.y0; y < b.y1; ++y) {
      const uint8_t* r = s->nextRow();
      out.insert(out.end(), r, r + s->rowBytes());
    }
    return out;
  }
};

TEST_F(PipelineTest, StagesBySamples) {
  // A plain 8-bit device image needs no stage at all.
  {
    ImageDescription d = image(3, 2, 8, rgb);
    std::vector<uint8_t> data(18, 9);
    ImageRowSource* last = nullptr;
    run(d, data, whole(d), rgb.get(), &last);
    EXPECT_NE(dynamic_cast<MemoryImageRows*>(last), nullptr);
  }
  struct Case {
    const char* what;
    int32_t bits;
    std::vector<Fixed> decode;
    bool inverted;
    std::vector<uint8_t> data;
    int32_t width;
    std::vector<uint8_t> expect;
  } cases[] = {
      {"1-bit inverted", 1, {0x10000, 0}, true, {0xA0}, 4, {0, 255, 0, 255}},
      {"2-bit scaled", 2, {}, false, {0x1B}, 4, {0, 85, 170, 255}},
      {"4-bit inverted", 4, {0x10000, 0}, true, {0x0F}, 2, {255, 0}},
      {"8-bit Decode [1 0]", 8, {0x10000, 0}, true, {0, 10, 255}, 3, {255, 245, 0}},
      {"8-bit Decode [0 0.5]", 8, {0, 0x8000}, false, {0, 100, 255}, 3, {0, 50, 128}},
      {"16-bit high byte", 16, {}, false, {0x12, 0x34}, 1, {0x12}},
      {"16-bit inverted", 16, {0x10000, 0}, true, {0x12, 0x34}, 1, {0xED}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageDescription d = image(c.width, 1, c.bits, gray);
    if (!c.decode.empty()) d.decode = decode(c.decode);
    d.decodeIsInversion = c.inverted ? 1 : 0;
    EXPECT_EQ(run(d, c.data, whole(d), gray.get()), c.expect);
  }
}

TEST_F(PipelineTest, ColourKeyGivesAStencil) {
  ImageDescription d = image(3, 1, 8, rgb);
  int32_t key[6] = {10, 20, 10, 20, 10, 20};
  d.colorKey = key;
  // Inside in every component: masked (0); one component outside: kept.
  const std::vector<uint8_t> data = {15, 15, 15, 15, 21, 15, 10, 20, 10};
  EXPECT_EQ(run(d, data, whole(d), rgb.get()), (std::vector<uint8_t>{0, 255, 0}));
  ImageDescription d4 = image(2, 1, 4, gray);
  int32_t key4[2] = {3, 5};
  d4.colorKey = key4;
  EXPECT_EQ(run(d4, {0x4F}, whole(d4), gray.get()), (std::vector<uint8_t>{0, 255}));
}

TEST_F(PipelineTest, ReductionRepeatsTheLastPixelAndRow) {
  ImageDescription d = image(5, 3, 8, gray);
  const std::vector<uint8_t> data = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 100, 102, 104, 106, 108};
  ImageRowSource* last = nullptr;
  const std::vector<uint8_t> out = run(d, data, whole(d, 1), gray.get(), &last);
  EXPECT_EQ(last->bounds().x1, 3);
  EXPECT_EQ(last->bounds().y1, 2);
  // Row 0: rows 0 and 1 averaged in pairs, the odd fifth pixel doubled.
  EXPECT_EQ(out, (std::vector<uint8_t>{6, 10, 13, 101, 105, 108}));
}

TEST_F(PipelineTest, IndexedSamplesStayIndices) {
  // 4-bit indices under Decode [15 0] (stored as 1.0, 0) count down from 15.
  ImageDescription d = image(2, 1, 4, gray);
  d.isIndexed = 1;
  d.decode = decode({0x10000, 0});
  std::vector<uint8_t> rows;
  MemoryImageRows base((const uint8_t*)"\x2F", 1, 2, 1);
  ImageRowSource* s = buildImageRowPipeline(&rc, &base, d, whole(d), gray.get(), nullptr);
  const uint8_t* r = s->nextRow();
  EXPECT_EQ(r[0], 13);
  EXPECT_EQ(r[1], 0);
  ImageDescription bad = image(2, 1, 8, gray);
  bad.bitsPerComponent = 3;
  EXPECT_EQ(rastertest::runtimeCode([&] { buildImageRowPipeline(&rc, &base, bad, whole(bad), gray.get(), nullptr); }), 2);
}

TEST_F(PipelineTest, SamplingPlans) {
  ImageDescription d = image(1000, 1000, 8, gray);
  const IntRect page{0, 0, 2000, 2000};
  auto plan = [&](Fixed a, Fixed dd) {
    return planImageSampling(d, nullptr, page, Matrix{a, 0, 0, dd, 0, 0});
  };
  EXPECT_EQ(plan(19661, 19661).reductions, 1);  // 0.3 asks for 3: one halving
  EXPECT_EQ(plan(655, 655).reductions, 5);      // 0.01 asks for 32
  EXPECT_EQ(plan(0x10000, 6554).reductions, 0);  // s is |a|
  const SamplingPlan p = plan(19661, 19661);
  EXPECT_EQ(p.a, 2 * 19661);
  EXPECT_EQ(p.x1, 1000);
  // Only a corner is visible: the region shrinks, 1-bit samples align to 8.
  ImageDescription m = d;
  m.bitsPerComponent = 1;
  const SamplingPlan corner =
      planImageSampling(m, nullptr, IntRect{0, 0, 50, 50}, Matrix{0x20000, 0, 0, 0x20000, 0, 0});
  EXPECT_EQ(corner.x0, 0);
  EXPECT_EQ(corner.x1 % 8, 0);
  EXPECT_GE(corner.x1, 25);
  EXPECT_LT(corner.x1, 40);
  const SamplingPlan reduced =
      planImageSampling(m, nullptr, IntRect{500, 500, 600, 600}, Matrix{0x2000, 0, 0, 0x2000, 0, 0});
  EXPECT_EQ(reduced.reductions, 3);
  EXPECT_EQ(reduced.x0 % 8, 0);
}

TEST_F(PipelineTest, ImageMatrices) {
  Matrix m;
  ASSERT_TRUE(raster::ImageRenderer::imageMatrix(&m, 1, 1, Matrix{0x10000, 0, 0, 0x10000, 0, 0}));
  EXPECT_EQ(m.a, 0x10000);
  EXPECT_EQ(m.d, -0x10000);
  EXPECT_EQ(m.f, 0x10000);
  // 3000 x 2000 under a 300 x 200 page placement: corners within rounding.
  const Matrix ctm{300 << 16, 0, 0, 200 << 16, 10 << 16, 20 << 16};
  ASSERT_TRUE(raster::ImageRenderer::imageMatrix(&m, 3000, 2000, ctm));
  FixedPoint p;
  Matrix::transformPoint(&p, m, FixedPoint{0, 2000 << 16});
  EXPECT_NEAR(p.x / 65536.0, 10, 0.05);
  EXPECT_NEAR(p.y / 65536.0, 20, 0.05);
  Matrix::transformPoint(&p, m, FixedPoint{3000 << 16, 0});
  EXPECT_NEAR(p.x / 65536.0, 310, 0.05);
  EXPECT_NEAR(p.y / 65536.0, 220, 0.05);
  // 40000 samples wide: halved 14 times only, and still the image matrix.
  ASSERT_TRUE(raster::ImageRenderer::imageMatrix(&m, 40000, 1, Matrix{400 << 16, 0, 0, 0x10000, 0, 0}));
  Matrix::transformPoint(&p, m, FixedPoint{20000 << 16, 0});
  EXPECT_NEAR(p.x / 65536.0, 200, 0.2);  // 655/65536 px per sample, truncated
}

TEST_F(PipelineTest, NearestScannerStaysInsideTheImage) {
  // A 3 x 2 one-plane buffer with a border of 2, read under a matrix that
  // maps device pixels far outside: only image samples come back.
  std::vector<uint8_t> bytes(7 * 6, 0xEE);
  IntRect rect{-2, -2, 5, 4};
  raster::PlaneLayout layout{-1, 0, 0, 1, 7, 0};
  raster::PlaneDescriptor buffer{bytes.data(), &rect, &layout};
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) *buffer.pixel(x, y) = static_cast<uint8_t>(10 * y + x);
  }
  const IntRect clip{-50, -50, 50, 50};
  ScannerRequest request{Matrix{0x4000, 0, 0, 0x4000, 0, 0}, clip, IntRect{0, 0, 3, 2}, &buffer, nullptr};
  NearestImageScanner nearest(&rc, request, true);
  for (int32_t y = -50; y < 50; y += 7) {
    nearest.scanRow(y, -50, 50);
    for (int32_t x = 0; x < 100; ++x) EXPECT_NE(nearest.outputRow[x], 0xEE) << x << "," << y;
  }
  // Exactly on the right edge: the last column when strict, the border
  // column otherwise.
  ScannerRequest edge{Matrix{0x10000, 0, 0, 0x10000, -0x8000, 0}, clip, IntRect{0, 0, 3, 2}, &buffer, nullptr};
  NearestImageScanner strict(&rc, edge, true), loose(&rc, edge, false);
  strict.scanRow(0, 2, 3);
  loose.scanRow(0, 2, 3);
  EXPECT_EQ(strict.outputRow[2 + 50], 2);
  EXPECT_EQ(loose.outputRow[2 + 50], 0xEE);
}

TEST_F(PipelineTest, CellScannersWrapByTheirPeriod) {
  // A 4-sample cell of one row: column -1 reads column 3, column 5 reads 1.
  std::vector<uint8_t> bytes = {10, 11, 12, 13};
  IntRect rect{0, 0, 4, 1};
  raster::PlaneLayout layout{-1, 0, 0, 1, 4, 0};
  raster::PlaneDescriptor buffer{bytes.data(), &rect, &layout};
  ScannerRequest request{Matrix::identity(), IntRect{-4, 0, 8, 1}, rect, &buffer, nullptr, 0, 0, 4 << 16, 1 << 16};
  NearestCellScanner cell(&rc, request, false);
  cell.scanRow(0, -4, 8);
  EXPECT_EQ(std::vector<uint8_t>(cell.outputRow, cell.outputRow + 12),
            (std::vector<uint8_t>{10, 11, 12, 13, 10, 11, 12, 13, 10, 11, 12, 13}));
}

TEST_F(PipelineTest, ThreeComponentImageWithoutRoomGetsTheNearestScanner) {
  // A buffer without a border: the cubic filter cannot serve, and the
  // nearest scanner draws the image instead of nothing.
  std::vector<uint8_t> bytes(4 * 3, 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(40 + i);
  IntRect rect{0, 0, 2, 2};
  raster::PlaneLayout layout{3, 0, 4, 1, 2, 0};
  raster::PlaneDescriptor buffer{bytes.data(), &rect, &layout};
  ScannerRequest request{Matrix{0x20000, 0, 0, 0x20000, 0, 0}, IntRect{0, 0, 4, 4}, rect, &buffer, nullptr};
  ImageScanner* s = chooseImageScanner(&rc, request, 3, 2, true);
  EXPECT_NE(dynamic_cast<NearestImageScanner*>(s), nullptr);
  s->scanRow(3, 0, 4);
  EXPECT_EQ(s->outputRow[0], 42);  // plane 0, pixel (0, 1)
  EXPECT_EQ(s->outputRow[4 + 3], 47);  // plane 1, pixel (1, 1)
}

TEST_F(PipelineTest, OneSampleWideImagesAreClippedNotAntialiased) {
  // A 1 x 4 image on a white page at a fractional position: a hard edge.
  ImageDescription d = image(1, 4, 8, gray);
  std::vector<uint8_t> data = {0, 0, 0, 0};
  MemoryImageRows rows(data.data(), 1, 1, 4);
  std::vector<uint8_t> page(16 * 16 * 3, 255);
  IntRect pageRect{0, 0, 16, 16};
  raster::PlaneLayout pageLayout{3, 0, 1, 3, 48, 0};
  raster::PlaneDescriptor colour{page.data(), &pageRect, &pageLayout};
  raster::PlanePainter painter(&rc, nullptr, nullptr, &colour);
  const Matrix ctm{0x28000, 0, 0, 0xC0000, 0x48000, 0x20000};  // 2.5 x 12 at (4.5, 2)
  const IntRect painted = raster::ImagePainting::paintMaskedImage(
      &rc, raster::ImageDrawTarget{pageRect, rgb.get()}, ctm, d, &rows, nullptr, nullptr, nullptr, nullptr,
      &painter, nullptr);
  EXPECT_FALSE(painted.isEmpty());
  for (int x = 0; x < 16; ++x) {
    const uint8_t v = page[(8 * 16 + x) * 3];
    EXPECT_TRUE(v == 0 || v == 255) << x << ": " << int(v);
  }
}

}  // namespace

TEST_F(PipelineTest, IdentityWeightRowsShortenTheGatherBitForBit) {
  // The image filter at 1:1: its weight rows at whole-sample phases pass
  // one tap through, and the column, row and copy shortcuts the scanner
  // takes there give the full gather's bytes at every phase of the other
  // axis, clamping included (samples at 0 and 255 under negative lobes).
  ResamplingFilter filter{};
  initResamplingFilter(ResamplingParams{3, 2, kFixedOne, kFixedOne}, &filter);
  WeightTable table{};
  buildWeightTable(&table, &rc.arena(), filter);
  ASSERT_EQ(table.taps, 4);
  int32_t identityPhase = -1;
  for (int32_t p = 0; p <= table.phases; ++p) {
    if (identityTap(table, p) >= 0) identityPhase = p;
  }
  ASSERT_GE(identityPhase, 0);
  const int32_t j = identityTap(table, identityPhase);
  const int32_t stride = 24, count = 16;
  std::vector<uint8_t> src(stride * 8);
  for (size_t i = 0; i < src.size(); ++i) src[i] = (i * 7919 % 5 == 0) ? 0 : (i % 3 == 0 ? 255 : (i * 37) % 256);
  std::vector<GatherCoordinate> coords(count);
  std::vector<uint8_t> full(count), fast(count);
  for (int32_t p = 0; p <= table.phases; ++p) {
    // Every x row the identity: output i reads column 4 + i.
    for (int32_t i = 0; i < count; ++i) coords[i] = GatherCoordinate{4 + i - j, static_cast<int16_t>(identityPhase),
                                                                       static_cast<int16_t>(p)};
    gatherN(count, src.data(), stride, coords.data(), &table, &table, full.data());
    gatherColumns(count, src.data() + 4, stride, table.row(p), table.taps, fast.data());
    EXPECT_EQ(fast, full) << "y phase " << p;
    // The y row the identity, x phases varying along the row.
    for (int32_t i = 0; i < count; ++i) coords[i] = GatherCoordinate{i, static_cast<int16_t>((p + i) % (table.phases + 1)),
                                                                       static_cast<int16_t>(identityPhase)};
    gatherN(count, src.data(), stride, coords.data(), &table, &table, full.data());
    gatherAlongRow(count, src.data() + j * stride, coords.data(), &table, fast.data());
    EXPECT_EQ(fast, full) << "x phase " << p;
  }

  // A two-plane image with a border drawn at 1:1 on whole pixels, upright
  // and flipped: the scanner returns the samples themselves.
  const int32_t w = 20, h = 5, border = 3;
  IntRect rect{-border, -border, w + border, h + border};
  const int32_t rw = w + 2 * border, rh = h + 2 * border;
  std::vector<uint8_t> bytes(2 * rw * rh);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 53 + 11);
  raster::PlaneLayout layout{2, 0, rw * rh, 1, rw, 0};
  raster::PlaneDescriptor buffer{bytes.data(), &rect, &layout};
  for (const Matrix& m : {Matrix{0x10000, 0, 0, 0x10000, 5 << 16, 2 << 16},
                          Matrix{0x10000, 0, 0, -0x10000, 5 << 16, (2 + h) << 16}}) {
    ScannerRequest request{m, IntRect{5, 2, 5 + w, 2 + h}, IntRect{0, 0, w, h}, &buffer, nullptr};
    ImageScanner* s = chooseImageScanner(&rc, request, 3, 2, true);
    ASSERT_NE(dynamic_cast<FilteredImageScanner*>(s), nullptr);
    for (int32_t y = 0; y < h; ++y) {
      s->scanRow(2 + y, 5, 5 + w);
      const int32_t row = m.d > 0 ? y : h - 1 - y;
      for (int32_t k = 0; k < 2; ++k) {
        for (int32_t x = 0; x < w; ++x) {
          EXPECT_EQ(s->outputRow[k * w + x], *(buffer.pixel(x, row) + k * rw * rh)) << x << "," << y << "," << k;
        }
      }
    }
  }
}

TEST_F(PipelineTest, ColumnSumsInLanesMatchTheWideSums) {
  // Two-plane images of extreme samples (0 and 255 under negative lobes:
  // clamping at both ends) drawn larger and smaller at fractional offsets:
  // the column sums in 32-bit lanes and the row sums of eight bytes at a
  // time give the bytes of 64-bit sums over row sums taken tap by tap, for
  // rows of every length about four and sixteen columns.
  const int32_t w = 23, h = 17, border = 12;
  IntRect rect{-border, -border, w + border, h + border};
  const int32_t rw = w + 2 * border, rh = h + 2 * border;
  std::vector<uint8_t> bytes(2 * rw * rh);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (i * 7 / 3) % 4 < 2 ? 255 : (i % 11 == 0 ? 97 : 0);
  raster::PlaneLayout layout{2, 0, rw * rh, 1, rw, 0};
  raster::PlaneDescriptor buffer{bytes.data(), &rect, &layout};
  int32_t narrow = 0;
  for (const Fixed scale : {216000, 98304, 52000, 30000}) {
    const Matrix m{scale, 0, 0, scale, 0x31234, 0x2C000};
    const int32_t dw = static_cast<int32_t>((static_cast<int64_t>(w) * scale) >> 16);
    const int32_t dh = static_cast<int32_t>((static_cast<int64_t>(h) * scale) >> 16);
    const IntRect device{3, 2, 3 + dw, 2 + dh};
    ScannerRequest request{m, device, IntRect{0, 0, w, h}, &buffer, nullptr};
    auto* lanes = dynamic_cast<FilteredImageScanner*>(chooseImageScanner(&rc, request, 3, 2, true));
    auto* wide = dynamic_cast<FilteredImageScanner*>(chooseImageScanner(&rc, request, 3, 2, true));
    ASSERT_NE(lanes, nullptr);
    ASSERT_NE(wide, nullptr);
    narrow += lanes->narrowSums;
    wide->narrowSums = 0;
    wide->eightByteRows = 0;
    const int32_t width = device.x1 - device.x0;
    for (int32_t y = device.y0; y < device.y1; ++y) {
      for (int32_t end = device.x0 + 1; end <= device.x1; end += end - device.x0 < 9 ? 1 : 7) {
        lanes->scanRow(y, device.x0, end);
        wide->scanRow(y, device.x0, end);
        for (int32_t k = 0; k < 2; ++k) {
          for (int32_t x = 0; x < end - device.x0; ++x) {
            ASSERT_EQ(lanes->outputRow[k * width + x], wide->outputRow[k * width + x])
                << "scale " << scale << " row " << y << " to " << end << " x " << x << " plane " << k;
          }
        }
      }
    }
  }
  EXPECT_GE(narrow, 3);
}

TEST_F(PipelineTest, TurnedImagesGatherInLanesAsInWideSums) {
  // Two-plane images of extreme samples turned by several angles, larger
  // and smaller, with a wide border and a narrow one (taps near the right
  // edge of the buffer rows): the gathers in 32-bit lanes give the bytes of
  // the plain 64-bit sums, on runs of several lengths.
  const int32_t w = 23, h = 17;
  int32_t served = 0, narrow = 0;
  for (const int32_t border : {12, 3}) {
    IntRect rect{-border, -border, w + border, h + border};
    const int32_t rw = w + 2 * border, rh = h + 2 * border;
    std::vector<uint8_t> bytes(2 * rw * rh);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (i * 7 / 3) % 4 < 2 ? 255 : (i % 11 == 0 ? 97 : 0);
    raster::PlaneLayout layout{2, 0, rw * rh, 1, rw, 0};
    raster::PlaneDescriptor buffer{bytes.data(), &rect, &layout};
    for (const Fixed scale : {150000, 98304, 60000}) {
      for (const int32_t degrees : {30, 90, 200, 333}) {
        const double t = degrees * 3.14159265358979 / 180;
        const Fixed c = static_cast<Fixed>(scale * std::cos(t)), s = static_cast<Fixed>(scale * std::sin(t));
        const Matrix m{c, s, -s, c, 40 << 16, 40 << 16};
        const IntRect device{0, 0, 80, 80};
        ScannerRequest request{m, device, IntRect{0, 0, w, h}, &buffer, nullptr};
        auto* lanes = dynamic_cast<FilteredImageScanner*>(chooseImageScanner(&rc, request, 3, 2, true));
        auto* wide = dynamic_cast<FilteredImageScanner*>(chooseImageScanner(&rc, request, 3, 2, true));
        if (lanes == nullptr || wide == nullptr) continue;
        ++served;
        narrow += lanes->narrowSums;
        wide->narrowSums = 0;
        for (int32_t y = device.y0; y < device.y1; ++y) {
          for (const int32_t x0 : {0, 17, 33}) {
            lanes->scanRow(y, x0, device.x1);
            wide->scanRow(y, x0, device.x1);
            for (int32_t k = 0; k < 2; ++k) {
              for (int32_t x = x0; x < device.x1; ++x) {
                ASSERT_EQ(lanes->outputRow[k * 80 + x], wide->outputRow[k * 80 + x])
                    << "border " << border << " scale " << scale << " angle " << degrees << " row " << y
                    << " from " << x0 << " x " << x << " plane " << k;
              }
            }
          }
        }
      }
    }
  }
  EXPECT_GE(served, 12);
  EXPECT_GE(narrow, 12);
}

TEST_F(PipelineTest, ScalingAlongOneAxisGivesTheTransposeOfTheOther) {
  // An image stretched along x on whole rows (the y weights an identity:
  // a filter along each row) and its transpose stretched along y on whole
  // columns (a filter down the columns) give transposed pixels, row after
  // row of one scanner.
  const int32_t w = 14, h = 9, border = 6;
  auto image = [&](bool transposed) {
    const int32_t iw = transposed ? h : w, ih = transposed ? w : h;
    std::vector<uint8_t> bytes((iw + 2 * border) * (ih + 2 * border));
    for (int32_t y = -border; y < ih + border; ++y) {
      for (int32_t x = -border; x < iw + border; ++x) {
        const int32_t u = transposed ? y : x, v = transposed ? x : y;
        bytes[(y + border) * (iw + 2 * border) + x + border] =
            static_cast<uint8_t>((u * 7 + v * 3) % 5 == 0 ? 255 : (u * 41 + v * 13 + 7) % 256);
      }
    }
    return bytes;
  };
  const std::vector<uint8_t> plain = image(false), turned = image(true);
  const IntRect rect{-border, -border, w + border, h + border}, turnedRect{-border, -border, h + border, w + border};
  raster::PlaneLayout layout{1, 0, 0, 1, w + 2 * border, 0}, turnedLayout{1, 0, 0, 1, h + 2 * border, 0};
  raster::PlaneDescriptor buffer{const_cast<uint8_t*>(plain.data()), &rect, &layout};
  raster::PlaneDescriptor turnedBuffer{const_cast<uint8_t*>(turned.data()), &turnedRect, &turnedLayout};
  const Fixed scale = 151000, offset = 0x2A000;
  const int32_t along = static_cast<int32_t>((static_cast<int64_t>(w) * scale) >> 16);
  const IntRect device{2, 3, 2 + along, 3 + h}, turnedDevice{3, 2, 3 + h, 2 + along};
  ScannerRequest request{Matrix{scale, 0, 0, 0x10000, offset, 3 << 16}, device, IntRect{0, 0, w, h}, &buffer,
                         nullptr};
  ScannerRequest turnedRequest{Matrix{0x10000, 0, 0, scale, 3 << 16, offset}, turnedDevice, IntRect{0, 0, h, w},
                               &turnedBuffer, nullptr};
  ImageScanner* rows = chooseImageScanner(&rc, request, 3, 2, true);
  ImageScanner* columns = chooseImageScanner(&rc, turnedRequest, 3, 2, true);
  ASSERT_NE(dynamic_cast<FilteredImageScanner*>(rows), nullptr);
  ASSERT_NE(dynamic_cast<FilteredImageScanner*>(columns), nullptr);
  std::vector<uint8_t> byRows(along * h), byColumns(along * h);
  for (int32_t y = 0; y < h; ++y) {
    rows->scanRow(device.y0 + y, device.x0, device.x1);
    for (int32_t x = 0; x < along; ++x) byRows[y * along + x] = rows->outputRow[x];
  }
  for (int32_t x = 0; x < along; ++x) {
    columns->scanRow(turnedDevice.y0 + x, turnedDevice.x0, turnedDevice.x1);
    for (int32_t y = 0; y < h; ++y) byColumns[y * along + x] = columns->outputRow[y];
  }
  EXPECT_EQ(byRows, byColumns);
  EXPECT_GT(std::count(byRows.begin(), byRows.end(), 255), 0);
}

TEST_F(PipelineTest, UpscaledRowsGatherAlikeInAnyRunsOfColumns) {
  // A three-plane image drawn about 3.3 times larger at a fractional offset:
  // neighbouring output rows share buffer rows. Each row scanned in runs
  // that leave gaps, reach left and right of the columns seen before and
  // lie inside them gives the bytes of a fresh scanner taking the row whole.
  const int32_t w = 12, h = 9, border = 3;
  IntRect rect{-border, -border, w + border, h + border};
  const int32_t rw = w + 2 * border, rh = h + 2 * border;
  std::vector<uint8_t> bytes(3 * rw * rh);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i % 7 == 0 ? 255 : (i * 83 + 5) % 256);
  raster::PlaneLayout layout{3, 0, rw * rh, 1, rw, 0};
  raster::PlaneDescriptor buffer{bytes.data(), &rect, &layout};
  const Matrix m{216000, 0, 0, 216000, 0x31234, 0x2C000};
  const IntRect device{3, 2, 3 + 40, 2 + 30};
  ScannerRequest request{m, device, IntRect{0, 0, w, h}, &buffer, nullptr};
  ImageScanner* warm = chooseImageScanner(&rc, request, 3, 2, true);
  ASSERT_NE(dynamic_cast<FilteredImageScanner*>(warm), nullptr);
  const int32_t width = device.x1 - device.x0;
  const int32_t runs[][2] = {{10, 16}, {0, 4}, {30, 40}, {8, 12}, {2, 34}, {20, 22}, {0, 40}};
  for (int32_t y = device.y0; y < device.y1; ++y) {
    ImageScanner* fresh = chooseImageScanner(&rc, request, 3, 2, true);
    fresh->scanRow(y, device.x0, device.x1);
    const std::vector<uint8_t> whole(fresh->outputRow, fresh->outputRow + 3 * width);
    for (const auto& run : runs) {
      warm->scanRow(y, device.x0 + run[0], device.x0 + run[1]);
      for (int32_t k = 0; k < 3; ++k) {
        for (int32_t x = run[0]; x < run[1]; ++x) {
          ASSERT_EQ(warm->outputRow[k * width + x], whole[k * width + x])
              << "row " << y << " run " << run[0] << ".." << run[1] << " x " << x << " plane " << k;
        }
      }
    }
  }
}
