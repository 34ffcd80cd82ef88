// The radial solution of several pixels at once against the one-pixel
// solution: circles apart, nested and of equal-radius change (the linear
// form), every pair of extends, parameter ranges whose quotients by the
// table's span are inexact, and groups of every size up to the lane count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/content/radial_lanes.h"
#include "function_fixture.h"

using namespace lumora;

namespace {

shading::RadialRun runOf(double x0, double y0, double r0, double x1, double y1, double r1, bool before, bool after,
                         Fixed first, Fixed last) {
  const double cdx = x1 - x0, cdy = y1 - y0, dr = r1 - r0;
  const double a = cdx * cdx + cdy * cdy - dr * dr;
  return shading::RadialRun{x0, y0, r0, cdx, cdy, dr, a, std::fabs(a) < 1e-9, before, after, first, last};
}

TEST(RadialLanes, EveryPixelMatchesTheOnePixelSolution) {
  if (!shading::kRadialLanesBuilt) GTEST_SKIP() << "built without SSE2 lanes";
  contenttest::Engine engine;
  raster::RasterContext rc(&engine.context);
  // Circles as x0 y0 r0 x1 y1 r1: apart, touching the axis, nested either
  // way, a point start, and equal distance and radius change (a = 0).
  const double circles[][6] = {{10, 10, 3, 40, 25, 8},  {30, 28, 26, 33, 31, 6}, {30, 30, 4, 26, 33, 27},
                               {31, 27, 0, 30, 30, 25}, {5, 30, 0, 55, 30, 10},  {10, 10, 5, 13, 14, 10}};
  // Parameter ends: the usual range either way, spans of 49 x 512 and
  // 103 x 512 units (whose inverses fall short enough that the truncated
  // product is one below some exact quotients), a negative span, the whole
  // 16.16 range, and one value (no bounds).
  const Fixed ends[][2] = {{0, 65536},  {65536, 0},          {0, 49 * 512},      {100 + 103 * 512, 100},
                           {12345, -7}, {kFixedMin, kFixedMax}, {9000, 9000}};
  uint32_t seed = 2024;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  int found = 0;
  for (const auto& c : circles) {
    for (int extend = 0; extend < 4; ++extend) {
      for (const auto& e : ends) {
        shading::LookupTable257 table = contenttest::rangeTable(e[0], e[1], &rc);
        const shading::RadialRun run =
            runOf(c[0], c[1], c[2], c[3], c[4], c[5], (extend & 1) != 0, (extend & 2) != 0, e[0], e[1]);
        for (int group = 0; group < 400; ++group) {
          const int32_t count = 1 + group % shading::kRadialLanes;
          double u[shading::kRadialLanes], v[shading::kRadialLanes];
          for (int32_t j = 0; j < count; ++j) {
            u[j] = -10 + static_cast<double>(next() >> 8) / (1 << 24) * 80;
            v[j] = -10 + static_cast<double>(next() >> 8) / (1 << 24) * 80;
          }
          // Centres on the circles' own points, and a position that is not a
          // number.
          if (group % 50 == 0) u[0] = c[0], v[0] = c[1];
          if (group % 50 == 1) u[count - 1] = c[3], v[count - 1] = c[4];
          if (group % 97 == 3) u[0] = std::numeric_limits<double>::quiet_NaN();
          uint8_t state[shading::kRadialLanes];
          int32_t index[shading::kRadialLanes];
          shading::solveRadialLanes(run, table, u, v, count, state, index);
          for (int32_t j = 0; j < count; ++j) {
            double s = 0;
            const bool in = shading::solveRadialPixel(run, u[j], v[j], &s);
            if (in && std::isnan(s)) {
              ASSERT_EQ(state[j], 2) << group << " " << j;
              continue;
            }
            ASSERT_EQ(state[j], in ? 1 : 0) << c[0] << " " << c[5] << " extend " << extend << " at " << u[j] << " "
                                            << v[j];
            if (!in) continue;
            ++found;
            ASSERT_EQ(index[j], table.indexOf(shading::radialParameter(run, s)))
                << e[0] << " " << e[1] << " s " << s << " at " << u[j] << " " << v[j];
          }
        }
      }
    }
  }
  EXPECT_GT(found, 100000);
}

}  // namespace
