// Decodes the shared conformance streams and compares every picture with
// ffmpeg's framemd5 output.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "decoder_harness.h"

namespace {

bool Exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// The parameter is a file name below the h264 directory of HN_TESTDATA_DIR.
class Conformance : public ::testing::TestWithParam<const char*> {};

TEST_P(Conformance, MatchesFfmpegFrameMd5) {
  const std::string path = std::string(HN_TESTDATA_DIR) + "/h264/" + GetParam();
  // Absent data or an absent reference skips the test, so a pass count alone does not show that
  // streams were compared.
  if (!Exists(path)) GTEST_SKIP() << "no test data at " << path;
  const auto expected = codectest::FfmpegMd5s(path);
  if (expected.empty()) GTEST_SKIP() << "ffmpeg gave no reference";
  const auto data = codectest::ReadFile(path);
  // The default arguments feed the stream in one call with concealment 0.
  const auto got = codectest::DecodeStream(data);
  // Asserted before the loop, since a shorter result would be indexed past its end.
  ASSERT_EQ(got.md5s.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got.md5s[i], expected[i]) << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Cavlc, Conformance,
                         ::testing::Values("BA_MW_D.264", "BANM_MW_D.264", "BA1_Sony_D.jsv", "BAMQ1_JVC_C.264",
                                           "SVA_BA1_B.264", "CVPCMNL1_SVA_C.264"));
INSTANTIATE_TEST_SUITE_P(Cabac, Conformance, ::testing::Values("test_qcif_cabac.264"));

}  // namespace
