// pdfdump function against the PDF definitions of sampled, exponential and
// stitching functions computed in Python (function_oracle.py).
#include <gtest/gtest.h>

#include "docview/engine/compositing/raster_fixture.h"
#include "docview/engine/store/io_support.h"

namespace {

TEST(FunctionOracle, RandomFunctionsAgreeWithThePdfDefinitions) {
  rastertest::ScratchDir dir;
  ASSERT_FALSE(dir.path.empty());
  storetest::CommandResult r = storetest::runCommand(
      rastertest::pythonInterpreter() + " '" HN_SOURCE_DIR "/tests/docview/engine/content/function_oracle.py' '" HN_BIN_DIR
      "/pdfdump' '" + dir.path + "' 2>&1");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("failures=0"), std::string::npos) << r.out;
}

}  // namespace
