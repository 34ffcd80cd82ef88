// Set-up outcomes of the exported interface on real and broken streams.
#include <gtest/gtest.h>

#include <string>

#include "jpx_test_support.h"

namespace {

std::string Data(const char* name) { return std::string(HN_TESTDATA_DIR) + "/jpx/" + name; }

// Runs set-up only, without decoding a tile, and returns its code. Along the way it checks that
// the image's error record agrees with that code.
int32_t Open(const std::vector<uint8_t>& bytes, bool seekable = true) {
  jpxtest::InstallHeap();
  jpxtest::MemStream s;
  s.bytes = bytes;
  s.seekable = seekable;
  JP2KImage* image = JP2KImageCreate();
  JP2KDecOpt* opt = JP2KDecOptCreate();
  JP2KDecOptInitToDefaults(opt);
  int32_t r = JP2KImageInitDecoderEx(image, &s, jpxtest::MemProcs(), opt, nullptr);
  IJP2KException e;
  JP2KImageGetErrorDetails(image, &e);
  EXPECT_EQ(e.code, r);
  // A failure must also name a source file and carry severity 3.
  if (r != 0) {
    EXPECT_NE(e.file, nullptr);
    EXPECT_EQ(e.severity, 3);
  }
  // Image and options are destroyed after a refused set-up as well, so failing cases exercise that
  // path too.
  JP2KImageDestroy(image);
  JP2KDecOptDestroy(opt);
  return r;
}

}  // namespace

TEST(JpxSetup, SignedComponentsAreRefused) {
  std::vector<uint8_t> b = jpxtest::ReadFile(Data("p0_03.j2k"));
  if (b.empty()) GTEST_SKIP();
  EXPECT_EQ(Open(b), 29);
}

// With seeking, bytes that match no known signature give 17, and so does an empty stream. The
// non-seekable case only demands some nonzero code.
TEST(JpxSetup, NotJpeg2000) {
  EXPECT_EQ(Open({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}), 17);
  // Without seeking the signature test is skipped; the box reader refuses it.
  EXPECT_NE(Open({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}, false), 0);
  EXPECT_EQ(Open({}), 17);
}

// Both ways of reading must give identical samples, not merely succeed, so the whole image is
// decoded twice at full resolution in 8 bits.
TEST(JpxSetup, RawStreamOpensSeekableOrNot) {
  std::vector<uint8_t> b = jpxtest::ReadFile(Data("p0_01.j2k"));
  if (b.empty()) GTEST_SKIP();
  EXPECT_EQ(Open(b, true), 0);
  EXPECT_EQ(Open(b, false), 0);
  jpxtest::Decoded a = jpxtest::DecodeAll(b, 0, 8, true);
  jpxtest::Decoded n = jpxtest::DecodeAll(b, 0, 8, false);
  ASSERT_EQ(a.code, 0);
  ASSERT_EQ(n.code, 0);
  EXPECT_EQ(a.samples, n.samples);
}

// The line field tells an untouched record from one left by a successful set-up: 0 on a new image,
// -1 afterwards, with code 0 in both.
TEST(JpxSetup, FreshAndOpenedErrorRecords) {
  jpxtest::InstallHeap();
  JP2KImage* image = JP2KImageCreate();
  IJP2KException e;
  JP2KImageGetErrorDetails(image, &e);
  EXPECT_EQ(e.code, 0);
  EXPECT_EQ(e.line, 0);
  EXPECT_EQ(e.file, nullptr);
  std::vector<uint8_t> b = jpxtest::ReadFile(Data("p0_01.j2k"));
  if (!b.empty()) {
    jpxtest::MemStream s;
    s.bytes = b;
    JP2KDecOpt* opt = JP2KDecOptCreate();
    JP2KDecOptInitToDefaults(opt);
    ASSERT_EQ(JP2KImageInitDecoderEx(image, &s, jpxtest::MemProcs(), opt, nullptr), 0);
    JP2KImageGetErrorDetails(image, &e);
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(e.line, -1);
    JP2KImageDestroy(image);
    JP2KDecOptDestroy(opt);
  } else {
    // Without the data file the test still covers the fresh record, and the image is released here
    // instead.
    JP2KImageDestroy(image);
  }
}
