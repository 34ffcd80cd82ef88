// The CMYK grid against LittleCMS's transicc with the profile it was made
// from, and the interpolation between grid points on a finer grid.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "docview/engine/compositing/raster_fixture.h"
#include "docview/engine/store/io_support.h"
#include "engine/raster/cmyk_to_rgb.h"

using namespace lumora::color;

namespace {

const char kProfile[] = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

bool forcedPoint(int c, int m, int y, int k) {
  int inks = (c == 0 || c == 8) + (m == 0 || m == 8) + (y == 0 || y == 8) + (k == 0 || k == 8);
  bool corner = inks == 4 && (k == 0 || (c == 8 && m == 8 && y == 8) || (c + m + y == 0));
  bool ramp = (c + m + y == 0) || (m + y + k == 0);
  return corner || ramp || (c == 4 && m == 4 && y == 4 && k == 0);
}

TEST(CmykOracle, GridFollowsTheProfile) {
  if (access(kProfile, R_OK) != 0 || storetest::runCommand("command -v transicc").status != 0)
    GTEST_SKIP() << "transicc or the profile is not installed";
  rastertest::ScratchDir dir;
  std::string points;
  for (int i = 0; i < 6561; ++i)
    points += std::to_string(i / 729 * 12.5) + " " + std::to_string(i / 81 % 9 * 12.5) + " " +
              std::to_string(i / 9 % 9 * 12.5) + " " + std::to_string(i % 9 * 12.5) + "\n";
  storetest::writeFile(dir.file("in.txt"), points);
  std::string out = storetest::commandOutput(std::string("transicc -i ") + kProfile + " -o '*sRGB' -t 0 -n < '" +
                                             dir.file("in.txt") + "' 2>/dev/null");
  std::istringstream lines(out);
  int i = 0, compared = 0;
  for (std::string line; std::getline(lines, line) && i < 6561;) {
    std::istringstream f(line);
    double v[3];
    if (!(f >> v[0] >> v[1] >> v[2])) continue;
    int c = i / 729, m = i / 81 % 9, y = i / 9 % 9, k = i % 9;
    if (!forcedPoint(c, m, y, k)) {
      ++compared;
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(cmykGridTable[i][ch], std::min(255.0, std::max(0.0, v[ch])), 1.0) << c << m << y << k << " " << ch;
    }
    ++i;
  }
  EXPECT_EQ(i, 6561);
  EXPECT_GT(compared, 6400);
}

// On a 17^4 grid every result lies within the range of its cell's corners,
// and adding ink does not make the colour lighter by more than 12/255 of
// luma: the profile itself lightens green a little where yellow joins
// magenta, and the reference black and magenta are darker than the
// profile's grid points next to them.
TEST(CmykOracle, InterpolationStaysInsideItsCell) {
  auto luma = [](uint32_t rgb) {
    return 299 * ((rgb >> 8) & 255) + 587 * ((rgb >> 16) & 255) + 114 * ((rgb >> 24) & 255);
  };
  auto value = [](int i) { return std::min(255, i * 16); };
  int violations = 0;
  for (int c = 0; c < 17; ++c)
    for (int m = 0; m < 17; ++m)
      for (int y = 0; y < 17; ++y)
        for (int k = 0; k < 17; ++k) {
          int v[4] = {value(c), value(m), value(y), value(k)};
          uint32_t rgb = cmykPixelToRgb(uint32_t(v[0]) | uint32_t(v[1]) << 8 | uint32_t(v[2]) << 16 | uint32_t(v[3]) << 24);
          int g[4];
          for (int a = 0; a < 4; ++a) g[a] = v[a] * 257 >> 13;
          for (int ch = 0; ch < 3; ++ch) {
            int lo = 255, hi = 0;
            for (int corner = 0; corner < 16; ++corner) {
              int idx = 0;
              const int step[4] = {729, 81, 9, 1};
              for (int a = 0; a < 4; ++a) idx += (g[a] + ((corner >> a) & 1)) * step[a];
              lo = std::min<int>(lo, cmykGridTable[idx][ch]);
              hi = std::max<int>(hi, cmykGridTable[idx][ch]);
            }
            int got = (rgb >> (8 * (ch + 1))) & 255;
            EXPECT_TRUE(got >= lo && got <= hi) << c << " " << m << " " << y << " " << k;
          }
          // One step less of each ink.
          for (int a = 0; a < 4; ++a) {
            if (v[a] == 0) continue;
            int w[4] = {v[0], v[1], v[2], v[3]};
            w[a] = value((a == 0 ? c : a == 1 ? m : a == 2 ? y : k) - 1);
            uint32_t lighter = cmykPixelToRgb(uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 | uint32_t(w[3]) << 24);
            if (luma(lighter) + 12000 < luma(rgb)) ++violations;
          }
        }
  EXPECT_EQ(violations, 0);
}

}  // namespace
