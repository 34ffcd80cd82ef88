// Caller pixel layouts: every channel string receives the same painted
// image with its bytes permuted, the padding byte or a scratch plane takes
// the alpha, and malformed strings give their messages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "engine/compositing/compositor.h"
#include "engine/raster/pixel_layout.h"

using namespace lumora;
using lumora::raster::PixelLayout;

namespace {

// Holds one source image with its plane layouts, which paint sends through parse, a buffer source
// and the compositor. At no pixel do two of the four values agree (the last pixel is 42, 104, 198
// with alpha 44), so a swapped channel shows wherever it is checked.
struct PixelLayoutTest : rastertest::RasterFixture {
  // A 5 x 3 source: colour (r, g, b) = (10 x + y, 100 + x, 200 - y), alpha 40 + x.
  std::vector<uint8_t> colour = std::vector<uint8_t>(5 * 3 * 3);
  std::vector<uint8_t> alpha = std::vector<uint8_t>(5 * 3);
  IntRect rect{0, 0, 5, 3};
  raster::PlaneLayout colourLayout{3, 0, 1, 3, 15, 0};
  raster::PlaneLayout alphaLayout{-1, 0, 0, 1, 5, 0};
  PixelLayoutTest() {
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        uint8_t* c = &colour[(y * 5 + x) * 3];
        c[0] = static_cast<uint8_t>(10 * x + y);
        c[1] = static_cast<uint8_t>(100 + x);
        c[2] = static_cast<uint8_t>(200 - y);
        alpha[y * 5 + x] = static_cast<uint8_t>(40 + x);
      }
    }
  }
  // Pulls the source into a buffer of the format; returns its bytes.
  std::vector<uint8_t> paint(int32_t code, PixelLayout* layout) {
    // The string's length is the number of bytes per pixel: four letters give rows of 20 bytes and
    // a buffer of 60.
    const int32_t n = static_cast<int32_t>(std::strlen(PixelLayout::channelString(code)));
    // No source value equals 0xAA (170), so a byte left unwritten cannot pass for a painted one.
    std::vector<uint8_t> out(static_cast<size_t>(5 * n * 3), 0xAA);
    // Parse must come first, because the descriptors below take their pointers and layouts from
    // its result. The colour pointer leads into out, so a caller that drops the returned vector
    // may read only offsets and steps.
    layout->parse(&app, code, out.data(), 5 * n, rect, false);
    raster::PlaneDescriptor src[2] = {{colour.data(), &rect, &colourLayout}, {alpha.data(), &rect, &alphaLayout}};
    raster::PixelSource* s = rc.createBufferSource(rect, nullptr, &src[1], &src[0]);
    raster::PlaneDescriptor dstColour{layout->colourData, &layout->rect, &layout->colour};
    raster::PlaneDescriptor dstAlpha{layout->alphaData, &layout->rect, &layout->alpha};
    // The slots are shape, alpha and colour; an absent alpha plane becomes a null slot, not a
    // descriptor with null data.
    const raster::PlaneDescriptor* dst[3] = {nullptr, layout->alphaData != nullptr ? &dstAlpha : nullptr, &dstColour};
    raster::Compositor::createLayer(&rc, raster::PaintBox{0, 0, 5, 3, 0, 5}, dst, nullptr, s);
    return out;
  }
};

TEST_F(PixelLayoutTest, ChannelStringsPermuteTheSameImage) {
  const int32_t codes[] = {1, 2, 17, 18, 33, 34, 257, 258, 513, 514};
  for (int32_t code : codes) {
    const std::string s = PixelLayout::channelString(code);
    SCOPED_TRACE(s);
    PixelLayout layout;
    const std::vector<uint8_t> out = paint(code, &layout);
    const size_t n = s.size();
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) {
        const uint8_t* px = &out[(y * 5 + x) * n];
        const uint8_t* c = &colour[(y * 5 + x) * 3];
        for (size_t i = 0; i < n; ++i) {
          switch (s[i]) {
            case 'R': EXPECT_EQ(px[i], c[0]); break;
            case 'G': EXPECT_EQ(px[i], c[1]); break;
            case 'B': EXPECT_EQ(px[i], c[2]); break;
            case 'A':
            case 'X': EXPECT_EQ(px[i], alpha[y * 5 + x]); break;
          }
        }
      }
    }
    // With neither letter present the alpha lands in the layout's own scratch plane, one byte per
    // pixel: 5 x 3 = 15 bytes, and index 14 = 2 * 5 + 4 is the bottom right pixel.
    if (s.find('A') == std::string::npos && s.find('X') == std::string::npos) {
      ASSERT_NE(layout.scratch, nullptr);
      EXPECT_EQ(layout.scratchCapacity, 15u);
      EXPECT_EQ(layout.scratch[14], alpha[14]);
    }
  }
  PixelLayout bgra;
  paint(34, &bgra);
  // Colour is addressed from red: byte 2, then a step of -1 to green at 1 and blue at 0, which
  // leaves byte 3 for alpha.
  EXPECT_EQ(bgra.colour.firstOffset, 2);
  EXPECT_EQ(bgra.colour.componentStep, -1);
  EXPECT_EQ(bgra.colour.pixelStep, 4);
  EXPECT_EQ(bgra.alpha.firstOffset, 3);
  PixelLayout argb;
  paint(17, &argb);
  EXPECT_EQ(argb.colour.firstOffset, 1);
  EXPECT_EQ(argb.alpha.firstOffset, 0);
  PixelLayout xbgr;
  paint(258, &xbgr);
  EXPECT_EQ(xbgr.alpha.firstOffset, 0);
  EXPECT_EQ(xbgr.colour.exclusive, 0);
  // Gray: one colour byte, scratch alpha.
  uint8_t gray[15];
  PixelLayout l;
  l.parse(&app, 0, gray, 5, rect, true);
  EXPECT_EQ(l.colour.count, 1);
  EXPECT_EQ(l.alphaData, nullptr);
}

TEST_F(PixelLayoutTest, MalformedFormatsGiveTheirMessages) {
  struct Case {
    int32_t code;
    const char* message;
  } cases[] = {
      {32, "Unsupported monocrhome channel format."},
      {16, "Unsupported monocrhome channel format."},
      {3, "Unrecognized channel in channel format."},
      {99, "Unrecognized channel in channel format."},
  };
  uint8_t buf[64];
  for (const Case& c : cases) {
    PixelLayout l;
    try {
      l.parse(&app, c.code, buf, 8, IntRect{0, 0, 2, 2}, true);
      // Reached only when parse does not throw; the failure is recorded without ending the test,
      // so the remaining codes still run.
      ADD_FAILURE() << c.code << " was accepted";
    } catch (const error& e) {
      // The message travels in domain and is compared as text, while code stays 0 in each case.
      EXPECT_STREQ(e.domain, c.message) << c.code;
      EXPECT_EQ(e.code, 0);
    }
  }
}

}  // namespace
