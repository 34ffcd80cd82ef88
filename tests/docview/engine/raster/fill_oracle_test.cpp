// rasterpath's fills against pycairo's A8 fills and the areas computed in
// Python (fill_oracle.py), through the tool's command line.
#include <gtest/gtest.h>

#include "docview/engine/compositing/raster_fixture.h"

namespace {

TEST(RasterpathOracle, FillsAgreeWithCairoAndTheArea) {
  rastertest::ScratchDir dir;
  std::string cmd = rastertest::pythonInterpreter() + " '" HN_SOURCE_DIR
                    "/tests/docview/engine/raster/fill_oracle.py' '" HN_BIN_DIR "/rasterpath' '" +
                    dir.path + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  EXPECT_NE(out.find("spiro rule=1 exact=1"), std::string::npos) << out;
}

}  // namespace
