// Outside checks of the PDF font objects through fontdump: program kinds
// and embedding against pdffonts, widths against qpdf --json and the URW
// metrics files, W arrays against a Python expansion, and the text of each
// fixture page against pdftotext -raw.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "docview/engine/store/io_support.h"

namespace {

TEST(FontOracle, FontdumpAgreesWithPdffontsQpdfAndPdftotext) {
  for (const char* tool : {"pdffonts", "pdftotext", "qpdf"}) {
    if (storetest::runCommand(std::string("command -v ") + tool + " >/dev/null").status != 0)
      storetest::runCommand("DEBIAN_FRONTEND=noninteractive apt-get install -y poppler-utils qpdf >/dev/null 2>&1");
  }
  if (storetest::runCommand("/usr/bin/python3 -c 'import cairo, fontTools' 2>/dev/null").status != 0)
    storetest::runCommand(
        "DEBIAN_FRONTEND=noninteractive apt-get install -y python3-cairo python3-fonttools >/dev/null 2>&1");
  for (const char* f : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                        "/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1",
                        "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf"}) {
    if (storetest::readFile(f).empty()) GTEST_SKIP() << f << " is missing (scripts/deps.sh installs it)";
  }
  char dir[] = "/tmp/font_oracle_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string command = std::string("/usr/bin/python3 ") + HN_SOURCE_DIR +
                        "/tests/docview/engine/fonts/font_oracle.py " + HN_BIN_DIR + "/fontdump " + dir +
                        " 2>&1";
  storetest::CommandResult r = storetest::runCommand(command);
  storetest::runCommand(std::string("rm -rf ") + dir);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("ok\n"), std::string::npos) << r.out;
}

}  // namespace
