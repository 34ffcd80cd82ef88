// Page rows over white: every record of the page group (blank, opaque,
// partly covered, and colour bytes above alpha, which saturate) written
// into each kind of output pixel, against the rule per pixel, for runs of
// every length and start; bytes outside the run and outside the channels
// keep what the target had; a translucent pixel among opaque ones at every
// place of a row. A page group cleared on demand, its storage
// filled with garbage first, against one cleared at once under the same
// painting: fills growing its cleared area every way, a group opened and
// composited over it and a blend that reads its backdrop.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/compositing/blend_mode.h"
#include "engine/compositing/group_target.h"
#include "engine/content/page_drawing.h"
#include "function_fixture.h"

using namespace lumora;

namespace {

TEST(PageRowOverWhite, EveryChannelLayoutMatchesTheRuleForEveryRun) {
  contenttest::Engine engine;
  AppContext* app = &engine.context;
  raster::RasterContext rc(app);
  constexpr int32_t kWidth = 23;
  const raster::PaintBox box{0, 0, kWidth, 1, 0, kWidth};
  raster::GroupTarget* page = raster::createPageGroup(&rc, box, imaging::PixelLayout(3, 0, 3, 1, 0, 0),
                                                      graphics::defaultDeviceRGB(app), false);
  // (r, g, b, alpha): four blank pixels, four opaque ones, mixed coverage,
  // colour above alpha, then blank and opaque pixels apart.
  const uint8_t pixels[kWidth][4] = {
      {0, 0, 0, 0},       {0, 0, 0, 0},       {0, 0, 0, 0},     {0, 0, 0, 0},     {255, 0, 10, 255},
      {1, 2, 3, 255},     {0, 0, 0, 255},     {9, 200, 7, 255}, {64, 32, 0, 128}, {0, 0, 0, 0},
      {200, 10, 90, 100}, {255, 255, 255, 1}, {5, 6, 7, 255},   {0, 0, 0, 0},     {0, 0, 0, 0},
      {0, 0, 0, 0},       {0, 0, 0, 0},       {12, 0, 0, 12},   {0, 0, 0, 0},     {30, 60, 90, 255},
      {30, 60, 90, 255},  {30, 60, 90, 255},  {30, 60, 90, 255},
  };
  const raster::PlaneDescriptor* colour = page->writePlanes[2];
  const int32_t step = colour->layout->componentStep;
  for (int32_t x = 0; x < kWidth; ++x) {
    uint8_t* c = colour->pixel(x, 0);
    for (int32_t n = 0; n < 3; ++n) c[n * step] = pixels[x][n];
    *page->writePlanes[1]->pixel(x, 0) = pixels[x][3];
  }
  auto over = [&](int32_t x, int32_t n) {
    const int32_t v = pixels[x][n] + 255 - pixels[x][3];
    return v > 255 ? 255 : v;
  };
  struct Layout {
    const char* what;
    content::OutputChannels channels;
  };
  const Layout layouts[] = {
      {"RGB", {3, 0, 1, 2, -1}}, {"BGR", {3, 2, 1, 0, -1}}, {"BGRA", {4, 2, 1, 0, -1}},
      {"XRGB", {4, 1, 2, 3, -1}}, {"XBGR", {4, 3, 2, 1, -1}}, {"L", {1, 0, 1, 2, 0}},
      {"AL", {2, 0, 1, 2, 1}},
  };
  constexpr uint8_t kUntouched = 0x5A;
  for (const Layout& l : layouts) {
    const content::OutputChannels& ch = l.channels;
    for (int32_t x0 = 0; x0 < kWidth; ++x0) {
      for (int32_t x1 = x0 + 1; x1 <= kWidth; ++x1) {
        // One spare pixel either side of the run.
        std::vector<uint8_t> out(static_cast<size_t>((x1 - x0 + 2) * ch.bytes), kUntouched);
        content::pageRowOverWhite(page, 0, x0, x1, out.data() + ch.bytes, ch);
        for (int32_t i = 0; i < x1 - x0 + 2; ++i) {
          const int32_t x = x0 + i - 1;
          const bool inside = i > 0 && i <= x1 - x0;
          for (int32_t k = 0; k < ch.bytes; ++k) {
            int32_t want = kUntouched;
            if (inside && ch.gray >= 0 && k == ch.gray) {
              want = (over(x, 0) * 77 + over(x, 1) * 151 + over(x, 2) * 28 + 128) >> 8;
            } else if (inside && ch.gray < 0) {
              if (k == ch.red) want = over(x, 0);
              if (k == ch.green) want = over(x, 1);
              if (k == ch.blue) want = over(x, 2);
            }
            ASSERT_EQ(out[static_cast<size_t>(i * ch.bytes + k)], want)
                << l.what << " run " << x0 << ".." << x1 << " pixel " << x << " byte " << k;
          }
        }
      }
    }
  }
}

// Every (colour byte, alpha) pair, each colour channel a different byte,
// in one row, with a run of blank records: the saturating sum of each
// output layout's fast path.
TEST(PageRowOverWhite, EveryColourByteUnderEveryAlpha) {
  contenttest::Engine engine;
  AppContext* app = &engine.context;
  raster::RasterContext rc(app);
  constexpr int32_t kWidth = 256 * 256;
  const raster::PaintBox box{0, 0, kWidth, 1, 0, kWidth};
  raster::GroupTarget* page = raster::createPageGroup(&rc, box, imaging::PixelLayout(3, 0, 3, 1, 0, 0),
                                                      graphics::defaultDeviceRGB(app), false);
  const raster::PlaneDescriptor* colour = page->writePlanes[2];
  const int32_t step = colour->layout->componentStep;
  // Pixels 128..255 (alpha 0) are blank records; the alpha 255 row opaque.
  auto component = [](int32_t x, int32_t n) {
    return x >= 128 && x < 256 ? uint8_t{0} : static_cast<uint8_t>((x & 255) * (2 * n + 1) + 85 * n);
  };
  for (int32_t x = 0; x < kWidth; ++x) {
    uint8_t* c = colour->pixel(x, 0);
    for (int32_t n = 0; n < 3; ++n) c[n * step] = component(x, n);
    *page->writePlanes[1]->pixel(x, 0) = static_cast<uint8_t>(x >> 8);
  }
  const content::OutputChannels layouts[] = {
      {3, 0, 1, 2, -1}, {3, 2, 1, 0, -1}, {4, 2, 1, 0, -1}, {4, 1, 2, 3, -1}, {4, 3, 2, 1, -1}, {1, 0, 1, 2, 0},
  };
  for (const content::OutputChannels& ch : layouts) {
    std::vector<uint8_t> out(static_cast<size_t>(kWidth * ch.bytes));
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i * 37);
    const std::vector<uint8_t> before = out;
    content::pageRowOverWhite(page, 0, 0, kWidth, out.data(), ch);
    for (int32_t x = 0; x < kWidth; ++x) {
      int32_t v[3];
      for (int32_t n = 0; n < 3; ++n) {
        const int32_t s = component(x, n) + 255 - (x >> 8);
        v[n] = s > 255 ? 255 : s;
      }
      for (int32_t k = 0; k < ch.bytes; ++k) {
        const size_t i = static_cast<size_t>(x * ch.bytes + k);
        int32_t want = before[i];
        if (ch.gray >= 0 && k == ch.gray) want = (v[0] * 77 + v[1] * 151 + v[2] * 28 + 128) >> 8;
        if (ch.gray < 0 && k == ch.red) want = v[0];
        if (ch.gray < 0 && k == ch.green) want = v[1];
        if (ch.gray < 0 && k == ch.blue) want = v[2];
        ASSERT_EQ(out[i], want) << ch.bytes << "-byte pixels, colour " << (x & 255) << " alpha " << (x >> 8)
                                << " byte " << k;
      }
    }
  }
}

// Rows of opaque pixels with one translucent pixel at each place of the
// row in turn (row y holds it at x = y): the fast paths that take opaque
// blocks as they stand must notice it wherever it is.
TEST(PageRowOverWhite, OneTranslucentPixelAmongOpaqueOnes) {
  contenttest::Engine engine;
  AppContext* app = &engine.context;
  raster::RasterContext rc(app);
  constexpr int32_t kWidth = 37;
  const raster::PaintBox box{0, 0, kWidth, kWidth, 0, kWidth};
  raster::GroupTarget* page = raster::createPageGroup(&rc, box, imaging::PixelLayout(3, 0, 3, 1, 0, 0),
                                                      graphics::defaultDeviceRGB(app), false);
  const raster::PlaneDescriptor* colour = page->writePlanes[2];
  const int32_t step = colour->layout->componentStep;
  auto component = [](int32_t x, int32_t y, int32_t n) {
    return static_cast<uint8_t>(x == y ? 20 * n + 30 : (x * 7 + y * 3) * (2 * n + 1));
  };
  for (int32_t y = 0; y < kWidth; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      uint8_t* c = colour->pixel(x, y);
      for (int32_t n = 0; n < 3; ++n) c[n * step] = component(x, y, n);
      *page->writePlanes[1]->pixel(x, y) = x == y ? 100 : 255;
    }
  }
  const content::OutputChannels layouts[] = {
      {3, 0, 1, 2, -1}, {3, 2, 1, 0, -1}, {4, 2, 1, 0, -1}, {4, 1, 2, 3, -1}, {4, 3, 2, 1, -1}, {1, 0, 1, 2, 0},
  };
  for (const content::OutputChannels& ch : layouts) {
    for (int32_t y = 0; y < kWidth; ++y) {
      std::vector<uint8_t> out(static_cast<size_t>(kWidth * ch.bytes), 0);
      content::pageRowOverWhite(page, y, 0, kWidth, out.data(), ch);
      for (int32_t x = 0; x < kWidth; ++x) {
        int32_t v[3];
        for (int32_t n = 0; n < 3; ++n) v[n] = x == y ? component(x, y, n) + 155 : component(x, y, n);
        const uint8_t* o = out.data() + x * ch.bytes;
        if (ch.gray >= 0) {
          ASSERT_EQ(o[ch.gray], (v[0] * 77 + v[1] * 151 + v[2] * 28 + 128) >> 8) << "row " << y << " pixel " << x;
        } else {
          ASSERT_EQ(o[ch.red], v[0]) << ch.bytes << "-byte pixels, row " << y << " pixel " << x;
          ASSERT_EQ(o[ch.green], v[1]) << ch.bytes << "-byte pixels, row " << y << " pixel " << x;
          ASSERT_EQ(o[ch.blue], v[2]) << ch.bytes << "-byte pixels, row " << y << " pixel " << x;
        }
      }
    }
  }
}

// Paints the same things into a page group: opaque and half-opaque
// fills, a non-isolated group opened over the page and composited back,
// and a Multiply fill that reads the page as its backdrop.
void paintScene(raster::RasterContext* rc, raster::GroupTarget* page) {
  using namespace raster;
  graphics::ColorSpaceRef rgb = page->colourSpace;
  RenderState rs{rc};
  rs.currentGroup = page;
  auto fill = [&](const IntRect& r, uint8_t red, uint8_t green, uint8_t blue, Fixed opacity) {
    uint8_t* bytes = static_cast<uint8_t*>(rc->allocate(3));
    bytes[0] = red;
    bytes[1] = green;
    bytes[2] = blue;
    rs.fillOpacity = opacity;
    rs.clip = rc->create<ClipRegion>(rc, &rc->arena(), r);
    rs.paintWithBlend(PaintBox{0, 0, 40, 30, 0, 40}, rc->createOpaqueSource(r), rs.paintSource(false),
                      rc->createConstantColorSource(r, bytes, bytes + 3));
  };
  fill(IntRect{12, 8, 20, 14}, 255, 0, 0, kFixedOne);
  fill(IntRect{16, 11, 27, 20}, 0, 0, 255, 0x8000);  // grows right and down
  fill(IntRect{3, 2, 14, 10}, 0, 200, 0, 0xC000);    // left and up
  const PaintBox groupBox{2, 16, 10, 26, 2, 10};
  GroupTarget* g = rs.beginGroup(page, groupBox, false, false, false, rgb);
  rs.currentGroup = g;
  fill(IntRect{4, 18, 9, 25}, 90, 10, 200, 0x8000);
  rs.currentGroup = page;
  rs.fillOpacity = kFixedOne;
  rs.clip = nullptr;
  rs.compositeLayer(nullptr, page, g, false);
  rs.blendMode = transparency::kBlendMultiply;
  fill(IntRect{18, 0, 36, 13}, 250, 120, 30, kFixedOne);
}

TEST(PageGroupClearedOnDemand, PaintsAndReadsAsIfClearedAtOnce) {
  contenttest::Engine engine;
  AppContext* app = &engine.context;
  raster::RasterContext rc(app);
  const raster::PaintBox box{0, 0, 40, 30, 0, 40};
  const imaging::PixelLayout layout(3, 0, 3, 1, 0, 0);
  raster::GroupTarget* eager = raster::createPageGroup(&rc, box, layout, graphics::defaultDeviceRGB(app), false);
  raster::GroupTarget* lazy =
      raster::createPageGroup(&rc, box, layout, graphics::defaultDeviceRGB(app), false, true);
  ASSERT_TRUE(lazy->clearsOnDemand());
  EXPECT_FALSE(eager->clearsOnDemand());
  EXPECT_TRUE(lazy->clearedArea().isEmpty());
  std::memset(lazy->buffer.data, 0xA5, lazy->buffer.capacity);
  paintScene(&rc, eager);
  paintScene(&rc, lazy);
  const IntRect c = lazy->clearedArea();
  EXPECT_EQ(c.x0, 2);
  EXPECT_EQ(c.y0, 0);
  EXPECT_EQ(c.x1, 36);
  EXPECT_EQ(c.y1, 26);
  const raster::PlaneDescriptor* ec = eager->writePlanes[2];
  const raster::PlaneDescriptor* lc = lazy->writePlanes[2];
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
      for (int32_t k = -2; k < 2; ++k) {  // the four bytes of the record
        const uint8_t e = ec->pixel(x, y)[k];
        if (inside) {
          ASSERT_EQ(lc->pixel(x, y)[k], e) << x << "," << y << " byte " << k;
        } else {
          ASSERT_EQ(e, 0) << "painting outside the cleared area at " << x << "," << y;
        }
      }
    }
  }
  const content::OutputChannels channels[] = {{3, 0, 1, 2, -1}, {4, 2, 1, 0, -1}, {1, 0, 1, 2, 0}};
  for (const content::OutputChannels& ch : channels) {
    for (int32_t y = 0; y < 30; ++y) {
      std::vector<uint8_t> want(static_cast<size_t>(40 * ch.bytes), 7), got(want);
      content::pageRowOverWhite(eager, y, 0, 40, want.data(), ch);
      content::pageRowOverWhite(lazy, y, 0, 40, got.data(), ch);
      ASSERT_EQ(got, want) << "row " << y << " of " << ch.bytes << "-byte pixels";
      std::vector<uint8_t> part(static_cast<size_t>(40 * ch.bytes), 7);
      content::pageRowOverWhite(lazy, y, 5, 33, part.data() + 5 * ch.bytes, ch);
      for (size_t i = 0; i < part.size(); ++i) {
        const bool run = i >= static_cast<size_t>(5 * ch.bytes) && i < static_cast<size_t>(33 * ch.bytes);
        ASSERT_EQ(part[i], run ? want[i] : 7) << "row " << y << " byte " << i;
      }
    }
  }
}

}  // namespace
