// h264dec against ffmpeg's framemd5: the shared conformance streams and a
// matrix of x264 streams, decoded whole and fed one byte at a time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include "encoder_harness.h"
#include "vidhost/codec/md5.h"

namespace {

// Per-picture MD5s of an I420 file of w x h pictures.
std::vector<std::string> FileMd5s(const std::string& path, int w, int h) {
  const auto data = codectest::ReadFile(path);
  // One I420 picture is a full luma plane plus two chroma planes halved both ways: 176x144 gives
  // 25344 + 2 * 88 * 72 = 38016 bytes. An odd width or height rounds down for chroma.
  const size_t frame = static_cast<size_t>(w * h + 2 * (w / 2) * (h / 2));
  std::vector<std::string> out;
  // A zero picture size would never advance pos, so it ends the loop at once. Trailing bytes short
  // of a whole picture get no hash.
  for (size_t pos = 0; frame && pos + frame <= data.size(); pos += frame) {
    testmd5::Md5 m;
    m.Update(data.data() + pos, frame);
    out.push_back(m.Hex());
  }
  return out;
}

// Visible size from ffprobe.
bool ProbeSize(const std::string& path, int* w, int* h) {
  const std::string s =
      enctest::Run("ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 '" + path + "'");
  // Both numbers must parse; empty ffprobe output makes sscanf return EOF and the probe fail.
  return sscanf(s.c_str(), "%d,%d", w, h) == 2;
}

// A failed ASSERT here leaves only this helper, so the caller still goes on to its own cleanup.
void CheckStream(const std::string& path) {
  const auto expected = codectest::FfmpegMd5s(path);
  // Without this check, a missing reference would equal the hashes of an empty output and the test
  // would pass.
  ASSERT_FALSE(expected.empty()) << "ffmpeg gave no reference for " << path;
  int w = 0, h = 0;
  ASSERT_TRUE(ProbeSize(path, &w, &h));
  const std::string out = enctest::TempPath("dec.yuv");
  // The leading space separates the option from the program name. Both runs write the same output
  // path and are held to the same reference.
  for (const char* chunk : {"", " --chunk 1"}) {
    const std::string cmd =
        std::string(HN_BIN_DIR) + "/h264dec" + chunk + " '" + path + "' '" + out + "' 2>/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    // Comparing whole vectors checks the picture count and order as well as the samples.
    EXPECT_EQ(FileMd5s(out, w, h), expected) << path << chunk;
  }
  remove(out.c_str());
}

class H264decConformance : public ::testing::TestWithParam<const char*> {};

TEST_P(H264decConformance, MatchesFfmpeg) {
  if (!codectest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not available";
  const std::string path = std::string(HN_TESTDATA_DIR) + "/h264/" + GetParam();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) GTEST_SKIP() << "no test data at " << path;
  CheckStream(path);
}

INSTANTIATE_TEST_SUITE_P(Shared, H264decConformance,
                         ::testing::Values("BA_MW_D.264", "BANM_MW_D.264", "BA1_Sony_D.jsv", "BAMQ1_JVC_C.264",
                                           "SVA_BA1_B.264", "CVPCMNL1_SVA_C.264", "test_qcif_cabac.264"));

// The name becomes both part of the stream's file name and the test's suffix, so it must be unique
// and hold only letters, digits and underscores.
struct X264Case {
  const char* name;
  int w, h, frames;
  const char* args;
};

class H264decX264 : public ::testing::TestWithParam<X264Case> {};

TEST_P(H264decX264, MatchesFfmpeg) {
  const X264Case& c = GetParam();
  const std::string path = codectest::MakeX264Stream(std::string("dec_") + c.name, c.w, c.h, c.frames, c.args);
  if (path.empty()) GTEST_SKIP() << "x264 or ffmpeg not available";
  CheckStream(path);
  remove(path.c_str());
}

// The 200x120 case is no multiple of 16 either way: it is coded as 208x128 and cropped, so the
// output must have the visible size for the hashes to match.
INSTANTIATE_TEST_SUITE_P(
    Matrix, H264decX264,
    ::testing::Values(X264Case{"baseline", 320, 240, 6, "--profile baseline --ref 3 --keyint 4"},
                      X264Case{"baseline_slices", 176, 144, 4, "--profile baseline --slices 3"},
                      X264Case{"cropped", 200, 120, 4, "--profile baseline"},
                      X264Case{"main_cabac", 320, 240, 6, "--profile main --bframes 0 --weightp 2 --ref 2"},
                      X264Case{"high_8x8", 176, 144, 5, "--profile high --bframes 0 --8x8dct --qp 24"}),
    [](const ::testing::TestParamInfo<X264Case>& i) { return std::string(i.param.name); });

TEST(H264decTool, InfoPrintsOneLinePerPicture) {
  const std::string path = std::string(HN_TESTDATA_DIR) + "/h264/BA_MW_D.264";
  struct stat st;
  if (stat(path.c_str(), &st) != 0) GTEST_SKIP() << "no test data at " << path;
  const std::string out = enctest::TempPath("info.yuv");
  const std::string text =
      enctest::Run(std::string(HN_BIN_DIR) + "/h264dec --info --conceal 1 '" + path + "' '" + out + "'");
  // The size is fixed here rather than probed, and must be the stream's own, or the picture count
  // below would be wrong.
  const auto md5s = FileMd5s(out, 176, 144);
  remove(out.c_str());
  ASSERT_FALSE(md5s.empty());
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), md5s.size());
  // The compared prefix is exactly 16 characters long, and picture numbers start at 0.
  EXPECT_EQ(text.compare(0, 16, "frame 0 quality "), 0) << text.substr(0, 80);
}

TEST(H264decTool, ErrorsGoToStandardErrorWithExitStatus) {
  const std::string bin = std::string(HN_BIN_DIR) + "/h264dec";
  EXPECT_NE(system((bin + " 2>/dev/null").c_str()), 0);
  EXPECT_NE(system((bin + " --chunk 0 a b 2>/dev/null").c_str()), 0);
  const std::string out = enctest::TempPath("none.yuv");
  // The arguments are well formed here, so the failure has to come from opening the input.
  EXPECT_NE(system((bin + " /nonexistent/x.264 '" + out + "' 2>/dev/null").c_str()), 0);
  remove(out.c_str());
}

TEST(H264encTool, ReconstructionsStatsAndErrors) {
  const std::string bin = std::string(HN_BIN_DIR) + "/h264enc";
  const std::string yuv = enctest::TempPath("tool.yuv"), out = enctest::TempPath("tool.264"),
                    recon = enctest::TempPath("tool_recon.yuv");
  // Three 40x24 pictures of 1440 bytes each, 4320 in all.
  enctest::WriteFile(yuv, enctest::Bytes(static_cast<size_t>(40 * 24 * 3 / 2 * 3), 90));
  const std::string stats = enctest::Run(bin + " --size 40x24 --qp 30 --stats --recon '" + recon + "' '" + yuv +
                                         "' '" + out + "'");
  EXPECT_EQ(std::count(stats.begin(), stats.end(), '\n'), 3);
  // With numbering from 0, the third picture is number 2.
  EXPECT_NE(stats.find("out_display_num 2"), std::string::npos) << stats;
  // Neither side is a multiple of 16, so this also shows that the reconstruction is written at the
  // visible size, not at the padded 48x32.
  EXPECT_EQ(codectest::ReadFile(recon).size(), static_cast<size_t>(40 * 24 * 3 / 2 * 3));
  EXPECT_EQ(codectest::ReadFile(out).size() > 0, true);
  // Usage and input errors end with a non-zero status.
  EXPECT_NE(system((bin + " --qp 30 --bitrate 100 a b 2>/dev/null").c_str()), 0);
  EXPECT_NE(system((bin + " --size 40 '" + yuv + "' '" + out + "' 2>/dev/null").c_str()), 0);
  EXPECT_NE(system((bin + " --set \"NO_SUCH_KEY 1\" '" + yuv + "' '" + out + "' 2>/dev/null").c_str()), 0);
  // A 64x64 picture needs 6144 bytes and the file holds 4320, so not even one can be read.
  EXPECT_NE(system((bin + " --size 64x64 '" + yuv + "' '" + out + "' 2>/dev/null").c_str()), 0);  // partial picture
  // The input stays until here so that the calls above fail for their arguments, not for a missing
  // file.
  remove(yuv.c_str());
  remove(out.c_str());
  remove(recon.c_str());
}

}  // namespace
