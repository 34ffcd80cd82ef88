// Camera-size selection of the producer: exact, double and quadruple sizes
// first, then the smallest excess with a centred crop.
#include <gtest/gtest.h>

#include <vector>

#include "host/producer.h"

namespace {

TEST(ProducerSelection, CameraSizes) {
  struct Case {
    std::vector<int32_t> sizes;
    int32_t w, h;
    bool ok;
    int32_t cw, ch, option, x, y, cropW, cropH;
  };
  const Case cases[] = {
      {{640, 480, 320, 240}, 320, 240, true, 320, 240, Producer::kNoScaling, 0, 0, 320, 240},  // exact beats double
      {{1280, 960, 640, 480}, 320, 240, true, 640, 480, 4, 0, 0, 640, 480},                   // double beats quadruple
      {{1280, 960}, 320, 240, true, 1280, 960, 3, 0, 0, 1280, 960},
      {{1280, 720, 800, 600}, 320, 240, true, 800, 600, 4, 80, 60, 640, 480},
      {{352, 288}, 320, 240, true, 352, 288, Producer::kNoScaling, 16, 24, 320, 240},
      {{176, 144}, 320, 240, false, 0, 0, 0, 0, 0, 0, 0},
      // Four times the area but too narrow for a 640-wide crop: unscaled crop.
      {{400, 800}, 320, 240, true, 400, 800, Producer::kNoScaling, 40, 280, 320, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sizes[0]);
    Producer p(nullptr);
    int32_t cw = 0, ch = 0;
    EXPECT_EQ(p.SelectCameraResolution(c.sizes.data(), int32_t(c.sizes.size() / 2), c.w, c.h, &cw, &ch), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(cw, c.cw);
    EXPECT_EQ(ch, c.ch);
    EXPECT_EQ(p.ScaleOption(), c.option);
    int32_t x, y, w, h;
    p.CropRect(&x, &y, &w, &h);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    EXPECT_EQ(w, c.cropW);
    EXPECT_EQ(h, c.cropH);
  }
}

}  // namespace
