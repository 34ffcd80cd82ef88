// Decodes the shared test files and compares with their true bitmap and with
// the outside decoder.
#include <gtest/gtest.h>

#include "jbig2_fixtures.h"

using namespace jbig2test;

namespace {

// Both files encode one picture, so each must reproduce a bitmap that no JBIG2 decoder made.
TEST(Jbig2Files, AmbEncodingsDecodeToTheTrueBitmap) {
  std::string bmp = testdata("amb.bmp");
  // An absent folder skips the test. A missing file in a present folder reads as empty and fails
  // below.
  if (bmp.empty()) GTEST_SKIP() << "testdata/jbig2 is absent";
  Page truth;
  ASSERT_TRUE(readBmp(readFile(bmp), &truth));
  for (const char* name : {"amb_1.jb2", "amb_2.jb2"}) {
    SCOPED_TRACE(name);
    auto segs = splitFile(readFile(testdata(name)));
    ASSERT_FALSE(segs.empty());
    Bytes globals, stream;
    embeddedPage(segs, 1, &globals, &stream);
    Page page;
    ASSERT_TRUE(decode(globals, stream, &page));
    // Pages of unequal size give -1, so they fail here too.
    EXPECT_EQ(differences(page, truth), 0);
    if (hasOracle()) {
      Page oracle;
      ASSERT_TRUE(oracleDecode(globals, stream, &oracle));
      EXPECT_EQ(differences(page, oracle), 0);
    }
  }
}

// There is no true bitmap here: without the outside decoder only successful decoding and the size
// of page 1 are checked.
TEST(Jbig2Files, AnnexHPagesMatchTheOracle) {
  std::string path = testdata("annex-h.jbig2");
  if (path.empty()) GTEST_SKIP() << "testdata/jbig2 is absent";
  auto segs = splitFile(readFile(path));
  ASSERT_FALSE(segs.empty());
  for (uint32_t p = 1; p <= 3; ++p) {
    SCOPED_TRACE(p);
    Bytes globals, stream;
    // Page p is renumbered to 1 on the way out, so the decoder sees a one-page stream each time.
    embeddedPage(segs, p, &globals, &stream);
    Page page;
    ASSERT_TRUE(decode(globals, stream, &page));
    if (p == 1) {
      EXPECT_EQ(page.width, 64u);
      EXPECT_EQ(page.height, 56u);
    }
    if (hasOracle()) {
      Page oracle;
      ASSERT_TRUE(oracleDecode(globals, stream, &oracle));
      EXPECT_EQ(differences(page, oracle), 0);
    }
  }
}

}  // namespace
