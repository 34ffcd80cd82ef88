/*
 * Pulls sources through Compositor::createLayer and calls SpanWriter directly, then compares the
 * destination bytes with a numpy result or with a plain loop. A pull sets the source's row, asks
 * prepareRun how far one plane set holds, and writes that run from the active set.
 * SpanWriter::choose picks a writer from the two plane sets, and write then reads their cursors,
 * so the cursors must stand on the right row by the time write is called. Destinations are filled
 * with a known pattern first, so a byte written outside the run or the box shows up as a
 * difference.
 */
#include "engine/compositing/compositor.h"

#include <cstring>
#include <random>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/compositing/constant_color.h"

namespace lumora {
namespace raster {
namespace {

using imaging::PixelLayout;
using rastertest::OwnedPlane;
using rastertest::RasterFixture;

// An odd width makes row padding matter: 45 five-byte pixels take 225 bytes in a row of 228, and
// the 3 spare bytes are compared too.
constexpr int32_t kW = 45, kH = 9;
// The box is 37 by 5 pixels and leaves untouched pixels on all four sides: 3 columns left, 5
// right, 2 rows above and 2 below.
const PaintBox kBox{3, 2, 40, 7, 0, kW};

// A source that counts its calls and answers runs of at most 5 pixels from
// one plane set (shape only, the full plane).
class CountingSource final : public PixelSource {
 public:
  // planeSets points at a member of this object, so a copied or moved source would still refer to
  // the old one.
  explicit CountingSource(RasterContext* rc) {
    set_ = PlaneSet{rc->cursorFor(rc->fullPlane()), nullptr, nullptr};
    planeSetCount = 1;
    planeSets = &set_;
  }
  void setRow(int32_t) override { ++rows; }
  void nextRow() override { ++rows; }
  // Returns the end of the run, not its length, and never goes past xEnd. The 37 pixels of kBox
  // thus take 8 calls: seven runs of 5 and one of 2.
  int32_t prepareRun(int32_t x, int32_t xEnd) override {
    ++runs;
    return std::min(xEnd, x + 5);
  }
  void collect(RowCollector* c) override { collectLeaf(c); }
  void resetCollect() override {}
  int rows = 0;
  int runs = 0;

 private:
  PlaneSet set_;
};

struct Destination {
  RasterBuffer buffer;
  const PlaneDescriptor* planes[3];
  // The planes are in the order shape, alpha, colour, the order createLayer is given them in. The
  // fill of 7 covers the whole capacity, so padding and pixels outside the box have a known value.
  Destination(RasterContext& rc, const PixelLayout& f) {
    RasterBuffer::create(&buffer, &rc, &rc.arena(), IntRect{0, 0, kW, kH}, f, false);
    std::memset(buffer.data, 7, buffer.capacity);
    for (int i = 0; i < 3; ++i) planes[i] = buffer.writePlanes[i];
  }
  // Copies the full capacity rather than the visible pixels, so that comparisons include the row
  // padding.
  std::vector<uint8_t> bytes() const {
    return std::vector<uint8_t>(buffer.data, buffer.data + buffer.capacity);
  }
};

// Colour sits in bytes 2, 1, 0 and alpha in byte 3, as in bgraLayout; the different second
// argument adds a shape byte at offset 4.
PixelLayout generalLayout() { return PixelLayout(3, 2, 3, 1, 0, 0); }  // 5-byte pixels
PixelLayout bgraLayout() { return PixelLayout(3, 0, 3, 1, 0, 0); }

// W, H, the box, the constant colour and the fill of 7 repeat values from the C++ side and must
// change together with them. The rule is plain replacement: colour and alpha are copied without
// blending, and a missing alpha or shape becomes 255. The reshape only splits the last axis, so px
// remains a view and assignments to it reach out, including when general rows carry padding.
const char kOracle[] = R"(
import numpy as np
W, H = 45, 9
x0, y0, x1, y1 = 3, 2, 40, 7
rgb_src = np.fromfile('rgb.bin', dtype=np.uint8).reshape(H, W, 3)
bgra_src = np.fromfile('bgra.bin', dtype=np.uint8).reshape(H, W, 4)
sources = {
  'const': (np.broadcast_to(np.array([200, 100, 50], np.uint8), (H, W, 3)), None),
  'rgb': (rgb_src, None),
  'bgra': (bgra_src[..., 2::-1], bgra_src[..., 3]),
}
for name, (rgb, alpha) in sources.items():
  for dst, bpp, row in (('bgra', 4, W * 4), ('general', 5, (W * 5 + 3) // 4 * 4)):
    out = np.full((H, row), 7, np.uint8)
    px = out[:, :W * bpp].reshape(H, W, bpp)
    box = (slice(y0, y1), slice(x0, x1))
    a = 255 if alpha is None else alpha[box]
    px[box + (2,)] = rgb[box + (0,)]
    px[box + (1,)] = rgb[box + (1,)]
    px[box + (0,)] = rgb[box + (2,)]
    px[box + (3,)] = a
    if bpp == 5:
      px[box + (4,)] = 255
    out.tofile('expect_%s_%s.bin' % (name, dst))
)";

TEST_F(RasterFixture, PullsMatchNumpy) {
  // The fixed seed gives the same source bytes on each run, so a mismatch can be reproduced.
  std::mt19937 rng(25);
  OwnedPlane rgb(IntRect{0, 0, kW, kH}, PlaneLayout{3, 0, 1, 3, kW * 3, 1}, kW * kH * 3, 0);
  // Component 0 is at byte 2 and the component step is -1, so components 0, 1, 2 are read from
  // bytes 2, 1, 0. Byte 3 is left to the alpha plane below.
  OwnedPlane bgra(IntRect{0, 0, kW, kH}, PlaneLayout{3, 2, -1, 4, kW * 4, 0}, kW * kH * 4, 0);
  for (uint8_t& b : rgb.bytes) b = static_cast<uint8_t>(rng());
  for (uint8_t& b : bgra.bytes) b = static_cast<uint8_t>(rng());
  // The alpha plane is a second view of the bgra bytes, starting at byte 3 with the same pixel
  // step. It borrows the bytes and the rectangle, so bgra has to outlive it.
  PlaneLayout bgraAlphaLayout{-1, 3, 0, 4, kW * 4, 0};
  PlaneDescriptor bgraAlpha{bgra.bytes.data(), &bgra.rect, &bgraAlphaLayout};

  // Both inputs must be on disk before the script runs, and the expected files exist only after it
  // has succeeded, hence the ASSERT on its status.
  rastertest::ScratchDir dir;
  rastertest::writeBytes(dir.file("rgb.bin"), rgb.bytes);
  rastertest::writeBytes(dir.file("bgra.bin"), bgra.bytes);
  int status;
  std::string log = rastertest::runPython(dir, kOracle, &status);
  ASSERT_EQ(status, 0) << log;

  const uint8_t colour[3] = {200, 100, 50};
  // Sources are made by a callback so that each pull gets a new one. The arguments after the
  // rectangle are shape, alpha and colour; the null ones must come out as 255.
  struct Case {
    const char* name;
    std::function<PixelSource*()> make;
  } sources[] = {
      {"const", [&] { return rc.createConstantColorSource(kBox.rect(), colour, colour + 3); }},
      {"rgb", [&] { return rc.createBufferSource(kBox.rect(), nullptr, nullptr, &rgb.desc); }},
      {"bgra",
       [&] { return rc.createBufferSource(kBox.rect(), nullptr, &bgraAlpha, &bgra.desc); }},
  };
  for (const Case& c : sources) {
    for (const char* dst : {"bgra", "general"}) {
      Destination d(rc, std::string(dst) == "bgra" ? bgraLayout() : generalLayout());
      Compositor::createLayer(&rc, kBox, d.planes, nullptr, c.make());
      std::string expectName = std::string("expect_") + c.name + "_" + dst + ".bin";
      EXPECT_EQ(d.bytes(), rastertest::readBytes(dir.file(expectName))) << c.name << " " << dst;
    }
  }
}

TEST_F(RasterFixture, WriterChoice) {
  Destination bgraDst(rc, bgraLayout());
  // The shape is null because the four-byte pixel has no byte for it.
  PlaneSet d{nullptr, rc.cursorFor(bgraDst.planes[1]), rc.cursorFor(bgraDst.planes[2])};
  Destination generalDst(rc, generalLayout());
  PlaneSet g{rc.cursorFor(generalDst.planes[0]), rc.cursorFor(generalDst.planes[1]),
             rc.cursorFor(generalDst.planes[2])};
  const uint8_t colour[3] = {1, 2, 3};
  BufferSource* constant = rc.createConstantColorSource(kBox.rect(), colour, colour + 3);
  OwnedPlane bgrx(IntRect{0, 0, kW, kH}, PlaneLayout{3, 2, -1, 4, kW * 4, 0}, kW * kH * 4, 0);
  PlaneCursor* zero = rc.cursorFor(rc.zeroPlane());

  // The constant source has a full shape and alpha, so one four-byte word describes the pixel.
  // With g the same source falls to the general writer, as the pixel is 5 bytes wide.
  EXPECT_EQ(SpanWriter::choose(d, constant->set).kind, SpanWriter::kOpaqueConstantBgra);
  EXPECT_EQ(SpanWriter::choose(g, constant->set).kind, SpanWriter::kGeneral);
  // Source and destination are the same cursors, so a copy would change no byte.
  EXPECT_EQ(SpanWriter::choose(d, d).kind, SpanWriter::kNothing);
  // A one-byte mask alone takes the shape writer; a 5-byte pixel does not.
  OwnedPlane mask(IntRect{0, 0, kW, kH}, PlaneLayout{1, 0, 0, 1, kW, 0}, kW * kH, 0);
  const PlaneSet maskOnly{rc.cursorFor(&mask.desc), nullptr, nullptr};
  EXPECT_EQ(SpanWriter::choose(maskOnly, PlaneSet{zero, zero, nullptr}).kind,
            SpanWriter::kShapeBytes);
  EXPECT_EQ(SpanWriter::choose(PlaneSet{g.shape, nullptr, nullptr}, PlaneSet{zero, zero, nullptr}).kind,
            SpanWriter::kGeneral);
  EXPECT_EQ(SpanWriter::choose(d, PlaneSet{zero, zero, constant->set.colour}).kind,
            SpanWriter::kConstantClearAlpha);
  EXPECT_EQ(SpanWriter::choose(d, PlaneSet{nullptr, zero, rc.cursorFor(&bgrx.desc)}).kind,
            SpanWriter::kBgrxClearAlpha);
  // A destination plane the source set lacks: general, absent shape and
  // alpha read as 255, absent colour as 0.
  SpanWriter w = SpanWriter::choose(g, PlaneSet{nullptr, nullptr, nullptr});
  EXPECT_EQ(w.kind, SpanWriter::kGeneral);
  // The cursors are moved after choose, so the writer has to use the row they stand on when write
  // is called.
  g.shape->setRow(3);
  g.alpha->setRow(3);
  g.colour->setRow(3);
  w.write(4, 6);
  // Pixel 4 of a five-byte row starts at byte 4 * 5 = 20 of row 3. The ten bytes compared are
  // pixels 4 and 5, and p[10] is the first byte of pixel 6, where the run ended.
  const uint8_t* p = generalDst.buffer.data + 3 * generalDst.buffer.layouts[2].rowStride + 4 * 5;
  EXPECT_EQ(std::vector<uint8_t>(p, p + 10),
            (std::vector<uint8_t>{0, 0, 0, 255, 255, 0, 0, 0, 255, 255}));
  EXPECT_EQ(p[10], 7);
  // A constant shape plane: its value into every pixel's shape byte.
  OwnedPlane shapeValue(IntRect{0, 0, kW, 1}, PlaneLayout{-1, 0, 0, 0, 0, 0}, 1, 123);
  // Pixel step and row stride are both 0, so the single byte 123 is read at any x.
  PlaneCursor* shape = rc.cursorFor(&shapeValue.desc);
  shape->setRow(0);
  w = SpanWriter::choose(g, PlaneSet{shape, nullptr, nullptr});
  EXPECT_EQ(w.kind, SpanWriter::kGeneral);
  w.write(6, 9);
  // This starts at pixel 5, one before the run. That pixel keeps the shape 255 of the earlier
  // write, while pixels 6 to 8 get 123 and pixel 9 stays at 7.
  p = generalDst.buffer.data + 3 * generalDst.buffer.layouts[2].rowStride + 5 * 5;
  EXPECT_EQ(std::vector<uint8_t>(p, p + 20), (std::vector<uint8_t>{0, 0, 0, 255, 255, 0, 0, 0, 255, 123, 0, 0, 0,
                                                                     255, 123, 0, 0, 0, 255, 123}));
  EXPECT_EQ(p[20], 7);

  // The packed tests themselves.
  EXPECT_TRUE(transparency::CompositePair::matchesPackedLayoutA(constant->set));
  EXPECT_TRUE(transparency::CompositePair::matchesPackedLayoutB(d));
  EXPECT_FALSE(transparency::CompositePair::matchesPackedLayoutBNoShape(g));
  EXPECT_FALSE(isPackedBgraPair(1, d.alpha, d.colour));
}

TEST_F(RasterFixture, PackedWritersFillEveryRun) {
  // The page's four-byte pixels from BGRX pixels of other rows and in
  // place (byte 3 cleared), and from a constant colour under a zero alpha
  // and opaque, runs of every length from 1 to kW at several starts: the
  // colour bytes, byte 3 as the writer makes it, every other byte as it was.
  Destination page(rc, bgraLayout());
  // The factor 37 is odd, so any 256 consecutive bytes are all different and a read from the wrong
  // offset shows. The destination uses the factor 11, which tells its own bytes from the page's.
  for (uint32_t i = 0; i < page.buffer.capacity; ++i) page.buffer.data[i] = static_cast<uint8_t>(i * 37 + 5);
  const uint8_t colour[3] = {10, 140, 250};
  BufferSource* constant = rc.createConstantColorSource(kBox.rect(), colour, colour + 3);
  PlaneCursor* zero = rc.cursorFor(rc.zeroPlane());
  const SpanWriter::Kind kinds[4] = {SpanWriter::kBgrxClearAlpha, SpanWriter::kBgrxClearAlpha,
                                     SpanWriter::kConstantClearAlpha, SpanWriter::kOpaqueConstantBgra};
  // Kind 0 copies from row 2 of the page, kind 1 uses the destination as its own source, kind 2 is
  // the constant under zero alpha and kind 3 the opaque constant.
  for (int32_t kind = 0; kind < 4; ++kind) {
    for (int32_t start : {0, 1, 5}) {
      for (int32_t end = start + 1; end <= kW; ++end) {
        Destination dst(rc, bgraLayout());
        for (uint32_t i = 0; i < dst.buffer.capacity; ++i) dst.buffer.data[i] = static_cast<uint8_t>(i * 11 + 3);
        // Taken after the fill and before the write, since the untouched bytes are judged against
        // it.
        const std::vector<uint8_t> before = dst.bytes();
        PlaneSet d{nullptr, rc.cursorFor(dst.planes[1]), rc.cursorFor(dst.planes[2])};
        d.alpha->setRow(4);
        d.colour->setRow(4);
        PlaneCursor* pixels = rc.cursorFor(kind == 0 ? page.planes[2] : dst.planes[2]);
        // In place the source must stand on row 4 like the destination; otherwise the test would
        // copy between two rows.
        pixels->setRow(kind == 0 ? 2 : 4);
        const PlaneSet s = kind < 2    ? PlaneSet{nullptr, zero, pixels}
                           : kind == 2 ? PlaneSet{zero, zero, constant->set.colour}
                                       : constant->set;
        const SpanWriter w = SpanWriter::choose(d, s);
        ASSERT_EQ(w.kind, kinds[kind]);
        w.write(start, end);
        std::vector<uint8_t> expect = before;
        uint8_t* row = expect.data() + 4 * dst.buffer.layouts[2].rowStride;
        // For kind 1 this points into the expected row itself, so the colour bytes are assigned to
        // themselves and only byte 3 changes.
        const uint8_t* from = kind == 0 ? page.buffer.data + 2 * page.buffer.layouts[2].rowStride : row;
        for (int32_t x = start; x < end; ++x) {
          // Component k goes to byte 2 - k of its pixel: at x = 5, colour[0] = 10 lands at byte 22
          // and colour[2] = 250 at byte 20.
          for (int32_t k = 0; k < 3; ++k) row[4 * x + 2 - k] = kind < 2 ? from[4 * x + 2 - k] : colour[k];
          row[4 * x + 3] = kind == 3 ? 255 : 0;
        }
        ASSERT_EQ(dst.bytes(), expect) << "kind " << kind << " run " << start << ".." << end;
      }
    }
  }
}

TEST_F(RasterFixture, GeneralWriterFillsFourBytePixelsFromColourPlanes) {
  // Three colour planes of one byte a pixel (a scanner's row) with an
  // absent alpha, a constant one and one of one byte a pixel, written
  // into the page's four-byte pixels in runs of every length from 1 to
  // kW at several starts: colour 0, 1, 2 at bytes 2, 1, 0, the alpha at
  // byte 3, every other byte as it was.
  OwnedPlane colours(IntRect{0, 0, kW, 1}, PlaneLayout{3, 0, kW, 1, 0, 0}, 3 * kW, 0);
  // One byte a pixel, against the pixel step of 0 in alphaValue, which repeats its one byte along
  // the row.
  OwnedPlane alphaRow(IntRect{0, 0, kW, 1}, PlaneLayout{-1, 0, 0, 1, 0, 0}, kW, 0);
  OwnedPlane alphaValue(IntRect{0, 0, kW, 1}, PlaneLayout{-1, 0, 0, 0, 0, 0}, 1, 99);
  for (int32_t i = 0; i < 3 * kW; ++i) colours.bytes[i] = static_cast<uint8_t>(i * 29 + 3);
  for (int32_t x = 0; x < kW; ++x) alphaRow.bytes[x] = static_cast<uint8_t>(x * 71 + 11);
  for (int32_t alphaKind = 0; alphaKind < 3; ++alphaKind) {
    for (int32_t start : {0, 1, 5}) {
      for (int32_t end = start + 1; end <= kW; ++end) {
        Destination dst(rc, bgraLayout());
        PlaneSet d{nullptr, rc.cursorFor(dst.planes[1]), rc.cursorFor(dst.planes[2])};
        d.alpha->setRow(4);
        d.colour->setRow(4);
        // The null alpha is a case of its own: it must be written as 255, and it has no cursor to
        // move.
        PlaneCursor* alpha = alphaKind == 0 ? nullptr : rc.cursorFor(alphaKind == 1 ? &alphaValue.desc : &alphaRow.desc);
        PlaneCursor* colour = rc.cursorFor(&colours.desc);
        if (alpha != nullptr) alpha->setRow(0);
        colour->setRow(0);
        const SpanWriter w = SpanWriter::choose(d, PlaneSet{nullptr, alpha, colour});
        // The colours lie kW bytes apart rather than side by side in a pixel, and the general
        // writer is expected for them.
        ASSERT_EQ(w.kind, SpanWriter::kGeneral);
        w.write(start, end);
        std::vector<uint8_t> expect(dst.buffer.capacity, 7);
        uint8_t* row = expect.data() + 4 * dst.buffer.layouts[2].rowStride;
        for (int32_t x = start; x < end; ++x) {
          // Component k of pixel x is at k * 45 + x: component 2 of pixel 5 comes from byte 95 and
          // goes to byte 20 of the row.
          for (int32_t k = 0; k < 3; ++k) row[4 * x + 2 - k] = colours.bytes[k * kW + x];
          row[4 * x + 3] = alphaKind == 0 ? 255 : alphaKind == 1 ? 99 : alphaRow.bytes[x];
        }
        ASSERT_EQ(dst.bytes(), expect) << "alpha " << alphaKind << " run " << start << ".." << end;
      }
    }
  }
}

TEST_F(RasterFixture, GeneralWriterFillsFiveByteRecordsFromFourBytePixels) {
  // The page's four-byte pixels (three colours and the alpha in the pixel
  // or an alpha of one value) into five-byte records under an absent shape
  // (255), a constant one and one of one byte a pixel, runs of every length
  // from 1 to kW at several starts: each record the pixel's colour bytes,
  // its alpha and the shape byte, every other byte as it was.
  Destination page(rc, bgraLayout());
  for (uint32_t i = 0; i < page.buffer.capacity; ++i) page.buffer.data[i] = static_cast<uint8_t>(i * 37 + 5);
  OwnedPlane alphaValue(IntRect{0, 0, kW, 1}, PlaneLayout{-1, 0, 0, 0, 0, 0}, 1, 77);
  OwnedPlane shapeValue(IntRect{0, 0, kW, 1}, PlaneLayout{-1, 0, 0, 0, 0, 0}, 1, 123);
  OwnedPlane shapeRow(IntRect{0, 0, kW, 1}, PlaneLayout{-1, 0, 0, 1, 0, 0}, kW, 0);
  for (int32_t x = 0; x < kW; ++x) shapeRow.bytes[x] = static_cast<uint8_t>(x * 53 + 1);
  // The source is row 2 and the destination row 4, so a writer that mixed up the two cursors' rows
  // would fail.
  const uint8_t* pageRow = page.buffer.data + 2 * page.buffer.layouts[2].rowStride;
  for (int32_t alphaKind = 0; alphaKind < 2; ++alphaKind) {
    for (int32_t shapeKind = 0; shapeKind < 3; ++shapeKind) {
      for (int32_t start : {0, 1, 6}) {
        for (int32_t end = start + 1; end <= kW; ++end) {
          Destination dst(rc, generalLayout());
          PlaneSet d{rc.cursorFor(dst.planes[0]), rc.cursorFor(dst.planes[1]), rc.cursorFor(dst.planes[2])};
          // With alphaKind 0 the alpha comes from the same four-byte pixels as the colour; with 1
          // it is a separate plane holding the single value 77.
          PlaneSet s{shapeKind == 0 ? nullptr : rc.cursorFor(shapeKind == 1 ? &shapeValue.desc : &shapeRow.desc),
                     rc.cursorFor(alphaKind == 0 ? page.planes[1] : &alphaValue.desc), rc.cursorFor(page.planes[2])};
          for (PlaneCursor* c : {d.shape, d.alpha, d.colour}) c->setRow(4);
          if (s.shape != nullptr) s.shape->setRow(0);
          // The one-value planes have a single row, so they stay on row 0 while planes of the page
          // go to row 2.
          s.alpha->setRow(alphaKind == 0 ? 2 : 0);
          s.colour->setRow(2);
          const SpanWriter w = SpanWriter::choose(d, s);
          ASSERT_EQ(w.kind, SpanWriter::kGeneral);
          w.write(start, end);
          std::vector<uint8_t> expect(dst.buffer.capacity, 7);
          uint8_t* row = expect.data() + 4 * dst.buffer.layouts[2].rowStride;
          for (int32_t x = start; x < end; ++x) {
            // Both layouts begin with the three colour bytes and the alpha in the same order, so
            // four bytes carry over directly. Pixel 6 goes from byte 24 to byte 30, and the
            // constant alpha then replaces its byte 33.
            std::memcpy(row + 5 * x, pageRow + 4 * x, 4);
            if (alphaKind == 1) row[5 * x + 3] = 77;
            row[5 * x + 4] = shapeKind == 0 ? 255 : shapeKind == 1 ? 123 : shapeRow.bytes[x];
          }
          ASSERT_EQ(dst.bytes(), expect) << "alpha " << alphaKind << " shape " << shapeKind << " run " << start
                                         << ".." << end;
        }
      }
    }
  }
}

// The constant writers into the page's four-byte pixels, runs of every
// length from 0 to 13 at every start: the run's pixels become the colour
// word (opaque, or with alpha 0), the pixels around it stay.
TEST_F(RasterFixture, ConstantWordWritersStoreRunsOfEveryLength) {
  Destination bgraDst(rc, bgraLayout());
  PlaneSet d{nullptr, rc.cursorFor(bgraDst.planes[1]), rc.cursorFor(bgraDst.planes[2])};
  const uint8_t colour[3] = {11, 22, 33};
  BufferSource* constant = rc.createConstantColorSource(kBox.rect(), colour, colour + 3);
  PlaneCursor* zero = rc.cursorFor(rc.zeroPlane());
  const ptrdiff_t stride = bgraDst.buffer.layouts[2].rowStride;
  for (bool opaque : {true, false}) {
    // One writer serves the whole set of runs below, with its cursors put back on row 4 before
    // each write.
    SpanWriter w = SpanWriter::choose(d, opaque ? constant->set : PlaneSet{zero, zero, constant->set.colour});
    ASSERT_EQ(w.kind, opaque ? SpanWriter::kOpaqueConstantBgra : SpanWriter::kConstantClearAlpha);
    for (int32_t length = 0; length <= 13; ++length) {
      // Starts advance by 3, so x modulo 4 goes through 0, 3, 2, 1 and runs begin at different
      // places within a group of four pixels.
      for (int32_t x = 0; x + length <= kW; x += 3) {
        // Refilled for each run, since pixels left by the previous one would otherwise count as
        // stray writes.
        std::memset(bgraDst.buffer.data, 7, bgraDst.buffer.capacity);
        d.alpha->setRow(4);
        d.colour->setRow(4);
        w.write(x, x + length);
        std::vector<uint8_t> expect(bgraDst.buffer.data, bgraDst.buffer.data + bgraDst.buffer.capacity);
        std::fill(expect.begin(), expect.end(), 7);
        for (int32_t i = x; i < x + length; ++i) {
          uint8_t* q = expect.data() + 4 * stride + 4 * i;
          // The colour 11, 22, 33 is stored with component 2 first, so the bytes read 33, 22, 11
          // and then the alpha.
          q[0] = 33, q[1] = 22, q[2] = 11, q[3] = opaque ? 255 : 0;
        }
        ASSERT_EQ(bgraDst.bytes(), expect) << x << " " << length << (opaque ? " opaque" : " clear");
      }
    }
  }
}

// Runs of lengths 1 to 19 from the zero plane, the full plane and a
// one-byte row plane in turn, as coverage sources hand them over.
class CyclingSource final : public PixelSource {
 public:
  // The caller's row cursor serves as both shape and alpha of the third set. planeSets points into
  // this object, so it must stay where it was created.
  CyclingSource(RasterContext* rc, PlaneCursor* row) {
    PlaneCursor* zero = rc->cursorFor(rc->zeroPlane());
    PlaneCursor* full = rc->cursorFor(rc->fullPlane());
    sets_[0] = PlaneSet{zero, zero, nullptr};
    sets_[1] = PlaneSet{full, full, nullptr};
    sets_[2] = PlaneSet{row, row, nullptr};
    planeSetCount = 3;
    planeSets = sets_;
  }
  void setRow(int32_t) override {}
  void nextRow() override {}
  int32_t prepareRun(int32_t x, int32_t xEnd) override {
    // The call count picks both the set and the length. As 3 and 19 share no factor, 57 calls in a
    // row pair each set with each length.
    activePlaneSet = static_cast<int32_t>(n_ % 3);
    const int32_t length = static_cast<int32_t>(n_ % 19) + 1;
    // The count also advances when xEnd cuts the run short, and it isn't reset between rows. The
    // expected loop in the test has to count the same way.
    ++n_;
    return std::min(xEnd, x + length);
  }
  void collect(RowCollector* c) override { collectLeaf(c); }
  void resetCollect() override {}

 private:
  PlaneSet sets_[3];
  uint32_t n_ = 0;
};

TEST_F(RasterFixture, ShapeByteWritersStoreRunsOfEveryLength) {
  // The mask's rectangle starts left of the box and its pixels one byte in,
  // so a writer that ignores either misplaces the runs.
  constexpr int32_t kWide = 200;
  // A row holds 203 pixels plus the leading byte, which is 204 = kWide + 4 bytes. Pixel x is at
  // byte x + 3 + 1, so the box's first pixel, x = 2, is at byte 6.
  const IntRect maskRect{-3, 0, kWide, kH};
  OwnedPlane mask(maskRect, PlaneLayout{1, 1, 0, 1, kWide + 4, 0}, (kWide + 4) * kH, 7);
  OwnedPlane row(IntRect{0, 0, kWide, 1}, PlaneLayout{1, 0, 0, 1, 0, 0}, kWide, 0);
  for (int32_t x = 0; x < kWide; ++x) row.bytes[x] = static_cast<uint8_t>(x * 5 + 1);
  const PaintBox box{2, 1, kWide - 3, kH - 1, 0, kWide};
  const PlaneDescriptor* dst[3] = {&mask.desc, nullptr, nullptr};
  CyclingSource* source = rc.create<CyclingSource>(&rc, rc.cursorFor(&row.desc));
  Compositor::createLayer(&rc, box, dst, nullptr, source);

  std::vector<uint8_t> expect(mask.bytes.size(), 7);
  uint32_t n = 0;
  // Replays the source's sequence. In the first row, run 0 writes 0 at x = 2, run 1 writes 255 at
  // x = 3 and 4, and run 2 copies row bytes for x = 5 to 7, the first being 5 * 5 + 1 = 26.
  for (int32_t y = box.y0; y < box.y1; ++y) {
    for (int32_t x = box.x0; x < box.x1;) {
      const int32_t end = std::min(box.x1, x + static_cast<int32_t>(n % 19) + 1);
      for (int32_t i = x; i < end; ++i) {
        const uint8_t v = n % 3 == 0 ? 0 : (n % 3 == 1 ? 255 : row.bytes[i]);
        expect[static_cast<size_t>(y) * (kWide + 4) + static_cast<size_t>(i - maskRect.x0) + 1] = v;
      }
      ++n;
      x = end;
    }
  }
  EXPECT_EQ(mask.bytes, expect);

  // An empty run writes nothing.
  PlaneCursor* maskCursor = rc.cursorFor(&mask.desc);
  // Row 0 lies above the box, so its bytes still hold the fill of 7 and a stray write would be
  // visible.
  maskCursor->setRow(0);
  const PlaneSet maskOnly{maskCursor, nullptr, nullptr};
  for (const PlaneSet& from : {source->planeSets[1], source->planeSets[2]}) {
    SpanWriter::choose(maskOnly, from).write(5, 5);
    EXPECT_EQ(mask.bytes[static_cast<size_t>(5 - maskRect.x0) + 1], 7);
  }
}

TEST_F(RasterFixture, ClipRegionsLimitThePull) {
  const uint8_t colour[3] = {9, 8, 7};
  // Rows 2..6 of a per-row region inside the box.
  ClipRegionBuilder b(&rc, &rc.arena(), IntRect{0, 2, kW, 7});
  // The numbers are pairs of start and excluded end: {3, 4, 5, 6} lets through pixels 3 and 5
  // only, and the empty list lets through none.
  std::vector<std::vector<int32_t>> rows = {{0, 4, 10, 12}, {}, {20, 45}, {3, 4, 5, 6}, {39, 41}};
  for (const auto& r : rows) {
    // Rows are taken in order from y = 2, so the empty row needs its beginRow as well; without it
    // the later rows would move up by one.
    b.beginRow();
    for (int32_t x : r) b.addBoundary(x);
  }
  ClipRegion* clip = b.finish();
  Destination d(rc, bgraLayout());
  Compositor::createLayer(&rc, kBox, d.planes, clip,
                          rc.createConstantColorSource(kBox.rect(), colour, colour + 3));
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      bool in = false;
      // The box cuts the clip further: {0, 4} leaves only pixel 3, {20, 45} ends at 40 and {39,
      // 41} leaves only pixel 39.
      if (y >= 2 && y < 7 && x >= kBox.x0 && x < kBox.x1) {
        const auto& r = rows[static_cast<size_t>(y - 2)];
        for (size_t i = 0; i + 1 < r.size(); i += 2) in = in || (x >= r[i] && x < r[i + 1]);
      }
      const uint8_t* p = d.buffer.data + y * kW * 4 + x * 4;
      // The third component equals the fill value 7, so it is the other three bytes that tell a
      // written pixel from an untouched one.
      std::vector<uint8_t> want = in ? std::vector<uint8_t>{7, 8, 9, 255}
                                     : std::vector<uint8_t>{7, 7, 7, 7};
      ASSERT_EQ(std::vector<uint8_t>(p, p + 4), want) << x << "," << y;
    }
  }
}

TEST_F(RasterFixture, EmptyBoxesClipsAndRepeatedPulls) {
  CountingSource* s = rc.create<CountingSource>(&rc);
  RasterBuffer shape;
  RasterBuffer::create(&shape, &rc, &rc.arena(), IntRect{0, 0, kW, kH},
                       PixelLayout(-1, 2, 0, 0, 0, 0), true);
  const PlaneDescriptor* dst[3] = {shape.writePlanes[0], nullptr, nullptr};
  // The clip begins at x = 100, right of the box, so the source must not be touched at all, not
  // even by setRow.
  ClipRegion outside(&rc, &rc.arena(), IntRect{100, 0, 200, 9});
  Compositor::createLayer(&rc, kBox, dst, &outside, s);
  EXPECT_EQ(s->runs, 0);
  EXPECT_EQ(s->rows, 0);

  // A row wholly outside the clip is skipped but its row sources still step.
  ClipRegionBuilder b(&rc, &rc.arena(), IntRect{0, 2, kW, 7});
  for (int i = 0; i < 5; ++i) {
    b.beginRow();
    // Index 1 is y = 3, which gets no boundaries and is therefore empty.
    if (i != 1) {
      b.addBoundary(0);
      b.addBoundary(kW);
    }
  }
  ClipRegion* clip = b.finish();
  // The second pass must give the same counts as the first, which shows that a source can be
  // pulled again once collectMark is back to null.
  for (int pass = 0; pass < 2; ++pass) {
    s->runs = s->rows = 0;
    Compositor::createLayer(&rc, kBox, dst, clip, s);
    EXPECT_EQ(s->rows, 6);        // setRow and five nextRow
    EXPECT_EQ(s->runs, 4 * 8);    // 37 pixels in runs of 5, four rows
    EXPECT_EQ(s->collectMark, nullptr);
  }
  // Rows of 45 one-byte pixels are padded to 48, so this is x = 5 of row 3, and the next check is
  // the same x in row 4, inside the clip.
  EXPECT_EQ(shape.data[3 * 48 + 5], 0);  // row 3 was outside the clip
  EXPECT_EQ(shape.data[4 * 48 + 5], 255);
}

}  // namespace
}  // namespace raster
}  // namespace lumora
