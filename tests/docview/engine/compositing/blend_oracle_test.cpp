// Every blend mode through its blend object over 100,000 random premultiplied
// (backdrop, source) pairs in DeviceGray, DeviceRGB and DeviceCMYK, checked
// by blend_oracle.py against pycairo's operators (gray, RGB) and against the
// PDF blend definitions in floating point (CMYK).
#include <random>
#include <string>
#include <vector>

#include "docview/engine/compositing/blend_fixture.h"
#include "engine/compositing/blend_mode.h"
#include "engine/content/color_space.h"

namespace lumora {
namespace raster {
namespace {

using rastertest::PixelRow;

constexpr int32_t kPairs = 100000;

struct BlendOracle : rastertest::RasterFixture {};

TEST_F(BlendOracle, ModesMatchCairoAndTheFloatDefinitions) {
  rastertest::ScratchDir dir;
  std::vector<uint8_t> pairs, ours;
  // The fixed seed makes the bytes repeat from run to run, so a mismatch can be reproduced; adding
  // or reordering draws changes the data that follows.
  std::mt19937 rng(20261227);
  const graphics::ColorSpaceRef spaces[] = {graphics::defaultDeviceGray(&app),
                                            graphics::defaultDeviceRGB(&app),
                                            graphics::defaultDeviceCMYK(&app)};
  for (const graphics::ColorSpaceRef& space : spaces) {
    const int32_t n = space->componentCount();
    PixelRow back(kPairs, n), src(kPairs, n);
    auto fill = [&](PixelRow& row) {
      for (int32_t x = 0; x < kPairs; ++x) {
        const uint8_t a = static_cast<uint8_t>(rng() % 256);
        std::vector<uint8_t> c(static_cast<size_t>(n));
        // Each component is drawn from 0 to a, which keeps the pixel premultiplied: a = 100 gives
        // 0..100, and a = 0 forces every component to zero.
        for (uint8_t& v : c) v = static_cast<uint8_t>(rng() % (a + 1u));
        row.set(x, a, c);
      }
    };
    fill(back);
    fill(src);
    // The planes are appended without a header, backdrop alpha and colour before source alpha and
    // colour, space by space. The script can only find them by this order and the pair count.
    for (PixelRow* row : {&back, &src}) {
      pairs.insert(pairs.end(), row->alpha.bytes.begin(), row->alpha.bytes.end());
      pairs.insert(pairs.end(), row->colour.bytes.begin(), row->colour.bytes.end());
    }
    for (int32_t mode = 1; mode <= 15; ++mode) {
      ArenaMark scope(rc.arena());
      PixelRow out(kPairs, n);
      transparency::BlendMode* blend = transparency::BlendModeTable::objectFor(&rc, mode);
      PixelSource* node =
          blend->createNode(IntRect{0, 0, kPairs, 1}, transparency::BlendSpace{space.get(), &rc},
                            out.cursors(rc), back.source(rc), src.source(rc));
      rastertest::pullRow(node, kPairs);
      // Result alpha has to equal source alpha, so only colour goes into ours. A mismatch leaves
      // the test here, before the script runs.
      ASSERT_EQ(out.alpha.bytes, src.alpha.bytes);
      ours.insert(ours.end(), out.colour.bytes.begin(), out.colour.bytes.end());
    }
  }
  rastertest::writeBytes(dir.file("pairs.bin"), pairs);
  rastertest::writeBytes(dir.file("ours.bin"), ours);
  int status = 0;
  // Passing '__main__' as run_name makes a main guard in the script fire, as if it were started
  // from the command line.
  const std::string report = rastertest::runPython(
      dir,
      "import runpy, sys\nsys.argv = ['blend_oracle.py', '" + std::to_string(kPairs) +
          "']\nrunpy.run_path('" HN_SOURCE_DIR
          "/tests/docview/engine/compositing/blend_oracle.py', run_name='__main__')\n",
      &status);
  std::printf("%s", report.c_str());
  EXPECT_EQ(status, 0) << report;
}

}  // namespace
}  // namespace raster
}  // namespace lumora
