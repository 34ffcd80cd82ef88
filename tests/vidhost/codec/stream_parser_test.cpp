// The standalone stream parser: stream information and access units of a
// conformance file.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/stat.h>

#include "codec/common/stream_parser.h"
#include "decoder_harness.h"

namespace {

// An empty result means the file is absent, which the tests turn into a skip.
std::string Conformance(const char* name) {
  std::string p = std::string(HN_TESTDATA_DIR) + "/h264/" + name;
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? p : "";
}

TEST(StreamParser, InfoFromTheFirstSlice) {
  const std::string path = Conformance("BA_MW_D.264");
  if (path.empty()) GTEST_SKIP() << "no test data";
  const auto data = codectest::ReadFile(path);
  TLXVC::StreamParser p;
  TLXVC::StreamInfo info{};
  ASSERT_EQ(p.ParseBuffer(data.data(), static_cast<int32_t>(data.size()), &info), 0);
  EXPECT_EQ(info.width, 176);
  EXPECT_EQ(info.height, 144);
  EXPECT_EQ(info.frameNum, 0);
  // These bytes hold no start code. The parser already has the file's parameter sets, so -4 cannot
  // come from lacking them.
  const uint8_t none[] = {1, 2, 3, 4};
  EXPECT_EQ(p.ParseBuffer(none, 4, &info), -4);
  // A new parser is needed because the first one has seen parameter sets; here an IDR slice (0x65,
  // type 5) arrives with none.
  TLXVC::StreamParser fresh;
  const uint8_t slice[] = {0, 0, 1, 0x65, 0x88, 0x84};
  EXPECT_EQ(fresh.ParseBuffer(slice, sizeof(slice), &info), -2);  // no parameter sets
}

TEST(StreamParser, AccessUnitsOfAFile) {
  const std::string path = Conformance("BA_MW_D.264");
  if (path.empty()) GTEST_SKIP() << "no test data";
  const auto expected = codectest::FfmpegMd5s(path);
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  TLXVC::StreamParser p;
  const uint8_t* au = nullptr;
  int32_t len = 0;
  size_t count = 0;
  std::vector<uint8_t> joined;
  // au and len are set anew by each call, so every unit is appended to joined before the next
  // read.
  while (p.ReadAccessUnit(f, &au, &len) == 0) {
    ++count;
    joined.insert(joined.end(), au, au + len);
  }
  EXPECT_EQ(p.ReadAccessUnit(f, &au, &len), -2);
  fclose(f);
  // Without reference checksums only this comparison is dropped; the decode below still checks the
  // count.
  if (!expected.empty()) {
    EXPECT_EQ(count, expected.size());
  }
  // Decoding the access units one per call gives the pictures of the file.
  EXPECT_EQ(codectest::DecodeStream(joined).md5s.size(), count);
}

}  // namespace
