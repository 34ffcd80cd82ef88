// Page rows over white: every record of the page group (blank, opaque,
// partly covered, and colour bytes above alpha, which saturate) written
// into each kind of output pixel, against the rule per pixel, for runs of
// every length and start; bytes outside the run and outside the channels
// keep what the target had.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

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
      {"XRGB", {4, 1, 2, 3, -1}}, {"L", {1, 0, 1, 2, 0}},    {"AL", {2, 0, 1, 2, 1}},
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

}  // namespace
