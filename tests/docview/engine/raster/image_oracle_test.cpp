// imagedraw's pages against ImageMagick's resizes and rotations
// (image_oracle.py): exact at the image's own size, PSNR 35 dB at 0.3 and
// 2.7 times, 30 dB at 30 degrees inside the image; 8-bit RGB, 16-bit gray
// and a stencil mask.
#include <gtest/gtest.h>

#include <unistd.h>

#include "docview/engine/compositing/raster_fixture.h"

namespace {

bool haveTools() {
  const std::string py = rastertest::pythonInterpreter();
  const std::string probe = py + " -c 'import numpy, PIL' >/dev/null 2>&1";
  auto ok = [&] { return access("/usr/bin/convert", X_OK) == 0 && std::system(probe.c_str()) == 0; };
  if (ok()) return true;
  if (std::system("apt-get install -y imagemagick python3-pil python3-numpy >/dev/null 2>&1") != 0) return false;
  return ok();
}

TEST(ImagedrawOracle, MatchesImageMagick) {
  if (!haveTools()) GTEST_SKIP() << "imagemagick, python3-pil or python3-numpy is missing";
  rastertest::ScratchDir dir;
  bool ok = false;
  const std::string out = rastertest::runCommand(rastertest::pythonInterpreter() + " '" HN_SOURCE_DIR
                                                 "/tests/docview/engine/raster/image_oracle.py' '" HN_BIN_DIR "/imagedraw' '" +
                                                     dir.path + "'",
                                                 &ok);
  EXPECT_TRUE(ok) << out;
  EXPECT_NE(out.find("all cases pass"), std::string::npos) << out;
  std::printf("%s", out.c_str());
}

}  // namespace
