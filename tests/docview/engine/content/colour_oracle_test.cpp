// pdfdump colour for Indexed, Separation and DeviceN spaces against
// ghostscript's rendering of pages filled with the same colours
// (colour_oracle.py).
#include <gtest/gtest.h>

#include "docview/engine/compositing/raster_fixture.h"
#include "docview/engine/store/io_support.h"

namespace {

TEST(ColourOracle, TintedSpacesAgreeWithGhostscript) {
  if (storetest::runCommand("gs --version").status != 0) GTEST_SKIP() << "ghostscript is not installed";
  rastertest::ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  storetest::CommandResult r = storetest::runCommand(
      rastertest::pythonInterpreter() + " '" HN_SOURCE_DIR "/tests/docview/engine/content/colour_oracle.py' '" HN_BIN_DIR
      "/pdfdump' '" + dir.path + "' 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("failures=0"), std::string::npos) << r.out;
}

}  // namespace
