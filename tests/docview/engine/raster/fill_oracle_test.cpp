// rasterpath's fills against pycairo's A8 fills and the areas computed in
// Python (fill_oracle.py), through the tool's command line.
#include <gtest/gtest.h>

#include "docview/engine/compositing/raster_fixture.h"

namespace {

TEST(RasterpathOracle, FillsAgreeWithCairoAndTheArea) {
  rastertest::ScratchDir dir;
  bool ok = false;
  const std::string out = rastertest::runCommand(rastertest::pythonInterpreter() + " '" HN_SOURCE_DIR
                                                 "/tests/docview/engine/raster/fill_oracle.py' '" HN_BIN_DIR "/rasterpath' '" +
                                                     dir.path + "'",
                                                 &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("spiro rule=1 exact=1"), std::string::npos) << out;
}

}  // namespace
