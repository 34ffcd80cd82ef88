// rasterpath --stroke against pycairo's strokes of the same paths and line
// parameters (stroke_oracle.py), through the tool's command line.
#include <gtest/gtest.h>

#include "docview/engine/compositing/raster_fixture.h"

namespace {

TEST(RasterpathOracle, StrokesAgreeWithCairo) {
  rastertest::ScratchDir dir;
  std::string cmd = rastertest::pythonInterpreter() + " '" HN_SOURCE_DIR
                    "/tests/docview/engine/raster/stroke_oracle.py' '" HN_BIN_DIR "/rasterpath' '" +
                    dir.path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  std::printf("%s", out.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("hairline two-subpaths"), std::string::npos) << out;
}

}  // namespace
