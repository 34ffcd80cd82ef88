// Luma predictions read from the half-sample planes against the six-tap
// motion compensation the decoder forms: equal for every fraction, block
// shape and place the planes hold, up to their area's edges.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "codec/common/dpb.h"
#include "codec/common/inter_prediction.h"
#include "codec/kernels/dsp_table.h"
#include "half_pel_test_plane.h"

namespace {

TEST(LumaFromHalfPelPlanes, EqualsTheSixTapPredictionForEveryFractionAndShape) {
  struct Shape {
    int32_t w, h;
  };
  const Shape shapes[] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
  const TLXVC::DspTable& dsp = TLXVC::InitializedDsp();
  std::mt19937 rng(48);
  // Textured content with steep edges, whose six-tap sums leave 0..255
  // before they are clipped.
  enctest::HalfPelTestPlane p(64, 48);
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x) *p.At(0, x, y) = static_cast<uint8_t>((rng() & 1) ? 255 : rng() & 63);
  p.Finish();
  TLXVC::FrameStore ref;
  memset(&ref, 0, sizeof(ref));
  ref.luma = p.At(0, 0, 0);
  const TLXVC::HalfPelPlaneSet planes = p.Planes();
  for (const Shape& s : shapes)
    for (int32_t frac = 0; frac < 16; ++frac)
      for (int trial = 0; trial < 12; ++trial) {
        // Whole-sample places over the planes' area, -4 .. size + 3 (its
        // first and last places every few trials).
        auto place = [&](int32_t span, int32_t k) {
          return -4 + (k == 0 ? 0 : k == 1 ? span : static_cast<int32_t>(rng() % (span + 1)));
        };
        const int32_t xi = place(p.width + 7 - s.w, trial % 3), yi = place(p.height + 7 - s.h, trial % 4);
        const int32_t fx = frac & 3, fy = frac >> 2;
        const int16_t mv[2] = {static_cast<int16_t>(4 * xi + fx), static_cast<int16_t>(4 * yi + fy)};
        uint8_t want[16 * 16], got[16 * 16];
        memset(want, 0, sizeof(want));
        memset(got, 1, sizeof(got));
        TLXVC::PredictLumaBlock(dsp, ref, p.width, p.height, p.stride, 0, 0, s.w, s.h, mv, want, 16, 16);
        TLXVC::LumaFromHalfPelPlanes(dsp, planes, p.stride, xi, yi, fx, fy, s.w, s.h, got, 16);
        for (int32_t y = 0; y < s.h; ++y)
          ASSERT_EQ(0, memcmp(want + 16 * y, got + 16 * y, static_cast<size_t>(s.w)))
              << s.w << "x" << s.h << " at (" << xi << ", " << yi << ") fraction (" << fx << ", " << fy << ") row "
              << y;
      }
}

}  // namespace
