// Lab to sRGB on a 33^3 grid, bytes and 16.16, with and without a Range,
// against the CIE formulas in Python (lab_oracle.py); converting the grid a
// second time (through the byte converter's cache) repeats every byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "docview/engine/compositing/raster_fixture.h"
#include "docview/engine/store/io_support.h"
#include "engine/raster/color_converter.h"
#include "engine/runtime/arena.h"

using namespace lumora;
using namespace lumora::color;

namespace {

// Writes each conversion as a text row, byte rows first and then fixed-point ones, and has a
// Python script judge the whole file in one run. On the C++ side the assertions cover
// repeatability only; whether the colours are right is decided by the script's exit status and its
// failures=0 text.
TEST(LabOracle, GridAgreesWithTheCieFormulas) {
  AppContext app;
  EngineLockScope lock(&app, 0, 16384, 4096);
  MemoryContext arena(&app, 16384, 4096);
  rastertest::ScratchDir dir;
  std::string rows;
  char line[256];

  ColorConverter* bytes = createDeviceConverter(&arena, kFamilyLab, nullptr, kFamilyRGB, true, false);
  std::vector<uint8_t> first;
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i <= 32; ++i)
      for (int j = 0; j <= 32; ++j)
        for (int k = 0; k <= 32; ++k) {
          // Integer division truncates, so step 16 gives 127 and step 32 gives 255. The row prints
          // these truncated bytes, so the script works from the input really converted.
          uint8_t in[3] = {static_cast<uint8_t>(i * 255 / 32), static_cast<uint8_t>(j * 255 / 32),
                           static_cast<uint8_t>(k * 255 / 32)};
          uint8_t out[3];
          bytes->convertPixel(out, 1, in, 1);
          if (pass == 0) {
            first.insert(first.end(), out, out + 3);
            snprintf(line, sizeof line, "byte %d %d %d %d %d %d\n", in[0], in[1], in[2], out[0], out[1], out[2]);
            rows += line;
          } else {
            // Matches the push order of pass 0, with k running fastest: i=1, j=0, k=0 starts at
            // byte 3 * 1089 = 3267.
            size_t at = 3 * static_cast<size_t>((i * 33 + j) * 33 + k);
            ASSERT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(first.begin() + at, first.begin() + at + 3));
          }
          // The same pixel twice in a row is a cache hit.
          uint8_t again[3];
          bytes->convertPixel(again, 1, in, 1);
          ASSERT_EQ(std::vector<uint8_t>(again, again + 3), std::vector<uint8_t>(out, out + 3));
        }

  const Fixed ranged[4] = {-100 * 65536, 100 * 65536, -50 * 65536, 80 * 65536};
  // The cast gives both list elements one pointer type; a bare nullptr beside the array would not
  // deduce.
  for (const Fixed* range : {static_cast<const Fixed*>(nullptr), ranged}) {
    ColorConverter* fixed = createDeviceConverter(&arena, kFamilyLab, range, kFamilyRGB, false, false);
    double lo[2] = {range ? range[0] / 65536.0 : -128.0, range ? range[2] / 65536.0 : -128.0};
    double hi[2] = {range ? range[1] / 65536.0 : 127.0, range ? range[3] / 65536.0 : 127.0};
    for (int i = 0; i <= 32; ++i)
      for (int j = 0; j <= 32; ++j)
        for (int k = 0; k <= 32; ++k) {
          // The largest product, 32 * 100 * 65536 = 209715200, still fits a 32-bit int.
          Fixed in[3] = {static_cast<Fixed>(i * 100 * 65536 / 32),
                         static_cast<Fixed>((lo[0] + (hi[0] - lo[0]) * j / 32) * 65536),
                         static_cast<Fixed>((lo[1] + (hi[1] - lo[1]) * k / 32) * 65536)};
          Fixed out[3];
          fixed->convertPixel(out, 4, in, 4);
          // Six decimals keep neighbouring 16.16 values apart, since one step is about 0.000015.
          // The bounds go into every row because both range settings share the file.
          snprintf(line, sizeof line, "fixed %.6f %.6f %.6f %.6f %.6f %.6f %.6f %d %d %d\n", in[0] / 65536.0,
                   in[1] / 65536.0, in[2] / 65536.0, lo[0], hi[0], lo[1], hi[1], out[0], out[1], out[2]);
          rows += line;
        }
  }
  storetest::writeFile(dir.file("lab.txt"), rows);
  // Standard error is folded into the output, so a Python traceback shows up in the failure
  // message.
  storetest::CommandResult r = storetest::runCommand(rastertest::pythonInterpreter() +
                                                     " '" HN_SOURCE_DIR "/tests/docview/engine/raster/lab_oracle.py' '" +
                                                     dir.file("lab.txt") + "' 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("failures=0"), std::string::npos) << r.out;
}

}  // namespace
