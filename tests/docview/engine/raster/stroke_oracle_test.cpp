// rasterpath --stroke against pycairo's strokes of the same paths and line
// parameters (stroke_oracle.py), through the tool's command line.
#include <gtest/gtest.h>

#include "docview/engine/compositing/raster_fixture.h"

namespace {

TEST(RasterpathOracle, StrokesAgreeWithCairo) {
  rastertest::ScratchDir dir;
  bool ok = false;
  const std::string out = rastertest::runCommand(
      rastertest::pythonInterpreter() + " '" HN_SOURCE_DIR "/tests/docview/engine/raster/stroke_oracle.py' '" HN_BIN_DIR
      "/rasterpath' '" + dir.path + "'",
      &ok);
  std::printf("%s", out.c_str());
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("hairline two-subpaths"), std::string::npos) << out;
}

}  // namespace
