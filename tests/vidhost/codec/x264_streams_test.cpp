// Streams made with x264 for the tools the decoder supports, compared with
// ffmpeg's framemd5; B-slice pictures are refused as specified.
#include <gtest/gtest.h>

#include <cstdio>

#include "decoder_harness.h"

namespace {

struct StreamCase {
  const char* name;
  int w, h, frames;
  const char* args;
};

class X264Exact : public ::testing::TestWithParam<StreamCase> {};

TEST_P(X264Exact, MatchesFfmpegFrameMd5) {
  const StreamCase& c = GetParam();
  const std::string path = codectest::MakeX264Stream(c.name, c.w, c.h, c.frames, c.args);
  if (path.empty()) GTEST_SKIP() << "x264 or ffmpeg not available";
  const auto expected = codectest::FfmpegMd5s(path);
  const auto got = codectest::DecodeStream(codectest::ReadFile(path));
  remove(path.c_str());
  ASSERT_EQ(static_cast<int>(expected.size()), c.frames);
  ASSERT_EQ(got.md5s.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(got.md5s[i], expected[i]) << "frame " << i;
  for (int id : got.frameIds) EXPECT_EQ(id, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cavlc, X264Exact,
    ::testing::Values(
        StreamCase{"baseline_qvga", 320, 240, 8, "--profile baseline --ref 3 --keyint 5"},
        StreamCase{"baseline_720p", 1280, 720, 2, "--profile baseline --preset veryfast"},
        StreamCase{"baseline_slices", 320, 240, 5, "--profile baseline --slices 3 --ref 2"},
        StreamCase{"baseline_sizelimited", 320, 240, 4, "--profile baseline --slice-max-size 400"},
        StreamCase{"main_cavlc_weightp", 320, 240, 6,
                   "--profile main --no-cabac --bframes 0 --weightp 2 --ref 3"},
        StreamCase{"high_cavlc_8x8", 320, 240, 6,
                   "--profile high --no-cabac --bframes 0 --8x8dct --weightp 2 --ref 4"},
        StreamCase{"high_cavlc_720p", 1280, 720, 2, "--profile high --no-cabac --bframes 0 --preset veryfast"},
        StreamCase{"cropped", 200, 120, 4, "--profile baseline"},
        StreamCase{"high_intra_only", 176, 144, 3, "--profile high --no-cabac --keyint 1 --8x8dct"},
        // Pictures of many more slices than a fixed table would hold: RTP
        // size-limited slices, one macroblock row, one macroblock.
        StreamCase{"baseline_720p_rtp_slices", 1280, 720, 3,
                   "--profile baseline --preset veryfast --bitrate 1500 --slice-max-size 388"},
        StreamCase{"baseline_720p_row_slices", 1280, 720, 2, "--profile baseline --preset veryfast --slice-max-mbs 80"},
        StreamCase{"baseline_1080p_mb_slices", 1920, 1080, 2,
                   "--profile baseline --preset veryfast --slice-max-mbs 1"}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Cabac, X264Exact,
    ::testing::Values(
        StreamCase{"main_qvga", 320, 240, 8, "--profile main --bframes 0 --ref 3 --keyint 5 --weightp 2"},
        StreamCase{"main_720p", 1280, 720, 2, "--profile main --bframes 0 --preset veryfast"},
        StreamCase{"main_slices_qp", 320, 240, 6, "--profile main --bframes 0 --slices 3 --qp 12"},
        StreamCase{"main_lowrate", 320, 240, 6, "--profile main --bframes 0 --qp 45 --ref 2"},
        StreamCase{"high_qvga_8x8", 320, 240, 8, "--profile high --bframes 0 --8x8dct --ref 4 --weightp 2"},
        StreamCase{"high_720p", 1280, 720, 2, "--profile high --bframes 0 --preset veryfast"},
        StreamCase{"high_intra_8x8", 176, 144, 3, "--profile high --keyint 1 --8x8dct --qp 20"},
        StreamCase{"high_sizelimited", 320, 240, 4, "--profile high --bframes 0 --slice-max-size 600"},
        StreamCase{"main_1080p_rtp_slices", 1920, 1080, 2,
                   "--profile main --bframes 0 --preset veryfast --bitrate 1500 --slice-max-size 388"}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

TEST(X264Refused, BSlicePicturesAreNotOutput) {
  const std::string path =
      codectest::MakeX264Stream("main_b", 176, 144, 7, "--profile main --no-cabac --bframes 2 --b-pyramid none");
  if (path.empty()) GTEST_SKIP() << "x264 not available";
  const auto expected = codectest::FfmpegMd5s(path);
  const auto got = codectest::DecodeStream(codectest::ReadFile(path));
  remove(path.c_str());
  EXPECT_LT(got.md5s.size(), expected.size());
  ASSERT_FALSE(got.md5s.empty());
  EXPECT_EQ(got.md5s[0], expected[0]);  // the IDR picture still decodes
}

}  // namespace
