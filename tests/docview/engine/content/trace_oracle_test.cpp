// Outside checks of contenttrace: an independent tokenisation of generated
// pages (normalised by qpdf) against the traces, split and coalesced
// contents, a stream failing part-way, and painted paths against mutool.
#include <gtest/gtest.h>

#include <string>

#include "docview/engine/store/io_support.h"

namespace {

TEST(TraceOracle, GeneratedPagesMatchTheTokenisationAndMutool) {
  // mutool comes from mupdf-tools.
  if (storetest::runCommand("command -v mutool >/dev/null").status != 0)
    storetest::runCommand("DEBIAN_FRONTEND=noninteractive apt-get install -y mupdf-tools >/dev/null 2>&1");
  char dir[] = "/tmp/trace_oracle_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string command = std::string("python3 ") + HN_SOURCE_DIR + "/tests/docview/engine/content/trace_oracle.py " +
                        HN_BIN_DIR + "/contenttrace " + dir + " 300 2>&1";
  storetest::CommandResult r = storetest::runCommand(command);
  storetest::runCommand(std::string("rm -rf ") + dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ok\n"), std::string::npos) << r.out;
}

}  // namespace
