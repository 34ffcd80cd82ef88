// Every profile at SPEED 0, 5, 9 and 15, with one and four partitions, with
// and without MAX_NALU_SIZE 1200, over 300 pictures of the camera-like clip
// (a noisy pattern panned by a moving crop, 320x240, 15 fps) at the host's
// 300 kbit/s with a 500 ms buffer: ffmpeg decodes each stream with error
// detection and no message to exactly the encoder's reconstructions, frame
// for frame, and h264dec writes the same bytes. Each combination is its own
// test, so that the suite runs them side by side. The 32-bit ARM build,
// which runs under an emulator, codes the first 30 pictures of each.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "encoder_harness.h"

namespace {

using Combination = std::tuple<const char*, int, int, int>;  // profile, SPEED, partitions, NAL unit limit

#if defined(__arm__)
constexpr int kPictures = 30;
#else
constexpr int kPictures = 300;
#endif

class ExactnessSweep : public ::testing::TestWithParam<Combination> {
 protected:
  static void SetUpTestSuite() {
    if (!codectest::HaveTool("ffmpeg")) return;
    clip_ = enctest::TempPath("sweep_camera.yuv");
    const std::string cmd =
        "ffmpeg -nostdin -v error -y -f lavfi -i \"testsrc2=size=480x360:rate=15,noise=alls=10:allf=t,"
        "crop=320:240:'mod(n*3,160)':'mod(n*2,120)'\" -frames:v " +
        std::to_string(kPictures) + " -pix_fmt yuv420p -f rawvideo '" + clip_ + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  static void TearDownTestSuite() {
    if (!clip_.empty()) remove(clip_.c_str());
  }
  void SetUp() override {
    if (!codectest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not available";
  }
  static std::string clip_;
};
std::string ExactnessSweep::clip_;

TEST_P(ExactnessSweep, EveryPictureDecodesToTheReconstruction) {
  const auto& [profile, speed, partitions, maxNalu] = GetParam();
  std::string args = std::string("--profile ") + profile + " --bitrate 300";
  if (maxNalu) args += " --max-nalu " + std::to_string(maxNalu);
  args += " --set 'HRD_BUFFER_SIZE 500 SPEED " + std::to_string(speed) + " MAX_NUM_THREADS " +
          std::to_string(partitions) + "'";
  enctest::ExpectExact(clip_, "320x240", kPictures, args);
}

std::string CombinationName(const ::testing::TestParamInfo<Combination>& info) {
  const auto& [profile, speed, partitions, maxNalu] = info.param;
  return std::string(profile) + "_speed" + std::to_string(speed) + "_partitions" + std::to_string(partitions) +
         (maxNalu ? "_nalu" + std::to_string(maxNalu) : "");
}

INSTANTIATE_TEST_SUITE_P(Combinations, ExactnessSweep,
                         ::testing::Combine(::testing::Values("baseline", "main", "high"),
                                            ::testing::Values(0, 5, 9, 15), ::testing::Values(1, 4),
                                            ::testing::Values(0, 1200)),
                         CombinationName);

}  // namespace
